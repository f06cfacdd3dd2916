// The users' screens: the profiles (`KV_RETE`, "Profili utente") with the administrator's commands, the
// global rights (`KV_LEVEL`), the rights per table (`KV_ACCES`) and the special functions (`KV_FUNSPE`).
// What they need of the running program (who is working, at which level, the digest of the password typed
// at login, the deleted records' visibility) comes through their hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::system {

struct UserHooks {
  std::string user;   // the running program's user, trimmed
  std::string level;  // its access level ("0": administrator)
  int lenId = 10, lenPassword = 15;
  // What the password typed at login is stored as, and the new one after F4 (the program keeps no password
  // as typed).
  std::function<std::string()> passwordDigest;
  std::function<void(const std::string& digest)> setPasswordDigest;
  // [Settings] PasswordIniziale: what F6 gives MAIN back.
  std::string initialPassword;
  // Records marked deleted hidden (true) or shown, program-wide, until the program ends.
  std::function<void(bool hidden)> setDeletedHidden;
  // The error log's file (F9).
  std::string errorLog;
};

const archive::Screen& profilesScreen();
const archive::Screen& rightsScreen();
const archive::Screen& tableRightsScreen();
const archive::Screen& specialFunctionsScreen();

// The screens, opened as the program's menu and commands open them; `user` is the profile a rights screen
// is about.
std::shared_ptr<archive::CVIEW> KV_RETE(archive::Host& host, UserHooks hooks, bool run = true);
std::shared_ptr<archive::CVIEW> KV_LEVEL(archive::Host& host, UserHooks hooks, const std::string& user);
std::shared_ptr<archive::CVIEW> KV_ACCES(archive::Host& host, UserHooks hooks, const std::string& user);
std::shared_ptr<archive::CVIEW> KV_FUNSPE(archive::Host& host, UserHooks hooks, const std::string& user);

// The rights rows of `user` in table 8 completed: one per row of the catalogue (1 to `tables`), the missing
// ones appended with the table's description and every right "N". How many were appended.
int completeTableRights(data::Workspace& ws, const data::CDATADICT& dict, const std::string& user, int tables,
                        int lenId = 10);

}  // namespace fondaco::system
