// The login and logout against the user profiles of table 3 (`KV_ID_PASS`, `KV_ID_CLOSE`), the special
// functions of table 2 (`KV_ABIFUNSPE`), and a profile's new password. Passwords are never stored or kept as
// typed: the profile holds their salted digest (docs/formats/passwords.md) and the program only the digest
// of the one typed at login; failed attempts are counted for the run and traced without the text typed.
#pragma once

#include <functional>
#include <string>

#include "data/workspace.h"
#include "ui/port.h"

namespace fondaco::shell {

class Login {
 public:
  struct Settings {
    int lenId = 10, lenPassword = 15;
    // [Settings] PasswordIniziale: what a MAIN profile without a password gets, and which its first login
    // asks to change.
    std::string initialPassword;
  };
  Login(data::Workspace& ws, ui::UserPort& port, Settings settings, std::function<void(const std::string&)> trace)
      : ws_(ws), port_(port), s_(std::move(settings)), trace_(std::move(trace)) {}

  // KV_ID_PASS: with a password given, checks the id and it; without one, the dialog "[ Id e Password ]"
  // asks them (an id given is looked up first). True when the user may work: the connection is recorded in
  // the profile, `id` holds the profile's id, `digest` what the password typed is stored as. False ends
  // the program (the user was told why): a wrong password at once, an unknown id the third time, access
  // withdrawn for anyone but MAIN and ACCLOCKED users (who may force it).
  bool KV_ID_PASS(std::string& id, const std::string& password, std::string* digest);
  // The failed attempts of this run.
  int failedIds() const { return ids_; }
  int failedPasswords() const { return passwords_; }

 private:
  enum class Found { kYes, kRetry, kEnd };
  Found lookUp(const std::string& id, bool final);
  bool checkPassword(const std::string& id, const std::string& password);
  bool forceOrEnd(const std::string& id);
  bool recordConnection(const std::string& id);
  void say(const std::string& text);
  std::string padId(const std::string& id) const;

  data::Workspace& ws_;
  ui::UserPort& port_;
  Settings s_;
  std::function<void(const std::string&)> trace_;
  int ids_ = 0, passwords_ = 0;
};

// What a password is stored as in the profiles of `id` (blank for no password).
std::string storedFor(const std::string& id, const std::string& password, int lenPassword = 15);

// KV_ID_CLOSE: the logout of `id`: one connection fewer, the time it ended. False when the profile was not
// found or could not be locked.
bool KV_ID_CLOSE(data::Workspace& ws, const std::string& id, int lenId = 10);

// KV_ABIFUNSPE: whether `user` has the special function `code` (table 2, `Abilitato` "S").
bool KV_ABIFUNSPE(data::Workspace& ws, const std::string& code, const std::string& user, int lenId = 10);

// The prompt "[ Nuova Password ]": a new password typed twice, not empty, and (when `refused` is given) not
// that one. The password chosen, or empty when abandoned. Says why it refuses what it refuses.
std::string askNewPassword(ui::UserPort& port, const std::string& refused = "");

// The profile of `id` gets the password (stored as its digest) under its lock; false when it could not.
bool setProfilePassword(data::Workspace& ws, const std::string& id, const std::string& password, int lenId = 10,
                        int lenPassword = 15);

}  // namespace fondaco::shell
