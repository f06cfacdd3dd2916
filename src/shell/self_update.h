// The self-update from the shared program folder ([Path] Exe): which copy of the program is newer, and the
// script that replaces the running one and starts it again. CAPP::CtrlVersion decides and runs it.
#pragma once

#include <optional>
#include <string>

namespace fondaco::shell {

// What the self-update compares: a file's local date (yyyymmdd) and time (hh:mm:ss).
struct FileStamp {
  std::string date, time;
};
// Whether the shared copy is newer: a later date, or the same date and a later time.
bool isUpdateDue(const FileStamp& running, const FileStamp& shared);
std::optional<FileStamp> fileStamp(const std::string& path);

// The self-update script: waits, copies the listed file kinds from the shared folder, the program last,
// deletes the catalogue and restarts the program with the user id alone (never the password).
std::string selfUpdateScript(const std::string& sharedDir, const std::string& programName,
                             const std::string& userId);

// The file of the running program; "" when it cannot be known.
std::string runningProgramFile();
// Starts the script in a process of its own, detached from this one (it outlives the program).
bool startDetachedScript(const std::string& script);

}  // namespace fondaco::shell
