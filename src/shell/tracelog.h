// The diagnostic logs: "Trace.log" and the other text logs of the log folder, one record per call, with date,
// time, user and the call stack. Every text that goes to a log first loses the secrets the log book was told
// of (passwords, the SMTP password), whatever is being dumped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_site.h"
#include "expr/value.h"

namespace fondaco::shell {

using fondaco::CallSite;

class LogBook {
 public:
  // The folder the logs go to; "" is the current folder.
  void setFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& folder() const { return folder_; }
  void setUser(std::string user) { user_ = std::move(user); }
  // A text that must never be written; blanks around it are ignored, and an empty one is ignored.
  void addSecret(std::string_view secret);
  void clearSecrets() { secrets_.clear(); }
  // The text with every known secret replaced by asterisks.
  std::string mask(std::string_view text) const;

  // The file system path of a log file of the folder.
  std::string pathOf(std::string_view file) const;

  // TRACELOG: appends a record: where it was called from and the callers above (at most `depth`), date,
  // time and user, then each value with its type. Returns false when the file could not be written.
  bool trace(const std::vector<expr::Value>& values, std::string_view file = "Trace.log", int depth = 20,
             CallSite where = CallSite::current()) const;
  // Appends a record of plain lines (with date, time and user) to a log of the folder.
  bool append(std::string_view file, const std::vector<std::string>& lines,
              CallSite where = CallSite::current()) const;
  // Empties a log (Trace.log at each start); false when it exists and could not be removed.
  bool clear(std::string_view file) const;
  // Starts this copy's log `file` for the run (Trace.log): it is emptied only when no other running copy
  // of the program writes to it, and is held until the log book goes, so that a copy started later keeps
  // this one's records. Returns "" or, in Italian, why the log cannot be written there.
  std::string startRun(std::string_view file);

  // How a value is written in a record: "Tipo var: C>>>text<<<" and its parts, without secrets.
  std::string describe(const expr::Value& v) const;

 private:
  std::string header(const CallSite& where, int depth) const;
  bool write(std::string_view file, const std::string& record) const;
  void dump(const expr::Value& v, std::string& out, int level) const;

  std::string folder_, user_;
  std::vector<std::string> secrets_;
  std::shared_ptr<int> held_;  // the log this copy holds for its run (its descriptor)
};

// KV_CALLEDFROM is declared with the application object (capp.h); it reads the same call stack as the log.
bool KV_CALLEDFROM(std::string_view name, bool exact);

// Whether a member's name says it holds a secret (password, SMTP password, key): such members are dumped as
// asterisks whatever their value.
bool isSecretName(std::string_view name);

}  // namespace fondaco::shell
