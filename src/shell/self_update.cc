// The self-update from a shared program folder: when a newer program is there, a script copies it in and
// starts it again. The decision (which copy is newer) and the script are here; CAPP::CtrlVersion runs them.
#include "shell/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "base/text.h"

namespace fondaco::shell {

namespace fs = std::filesystem;

namespace {

// A value for the shell: in single quotes, with each single quote closed, escaped and reopened.
std::string shellQuote(std::string_view s) {
  // Within single quotes the shell expands nothing, so spaces and "$" pass unchanged; it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string runningProgram() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Forks twice: the first child opens a new session and exits at once, leaving the script's process
// with neither this program as parent nor its terminal session. True means that the first fork
// worked, not that the script ran.
bool startDetached(const std::string& script) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    if (fork() == 0) {
      execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    }
    // Also reached by the second child when execl fails. _exit skips the exit handlers and stream
    // buffers inherited from the program.
    _exit(0);
  }
  return true;
}

}  // namespace

std::string runningProgramFile() { return runningProgram(); }

bool startDetachedScript(const std::string& script) { return startDetached(script); }

// Plain text comparison follows time order because both fields have fixed width with the largest
// unit first: "20250101" is after "20241231". Equal stamps are not due.
bool isUpdateDue(const FileStamp& running, const FileStamp& shared) {
  if (shared.date != running.date) return shared.date > running.date;
  return shared.time > running.time;
}

// Uses the modification time; nullopt when the file cannot be examined.
std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  return FileStamp{date, time};
}

std::string selfUpdateScript(const std::string& sharedDir, const std::string& programName,
                             const std::string& userId) {
  const std::string src = shellQuote(sharedDir);
  std::string s;
  s += "#!/bin/sh\n";
  s += "# Written by Fondaco for its self-update: waits for the program to end, copies the new version from\n";
  s += "# the shared program folder (the program last), deletes the catalogue and starts the program again.\n";
  s += "src=" + src + "\n";
  s += "sleep 3\n";
  // Takes files of the shared folder itself, not of its subfolders, whatever the case of their
  // names. They land in the script's working directory, so it must be started from the program's
  // folder.
  s += "copy() { find \"$src\" -maxdepth 1 -type f -iname \"$1\" -exec cp -f {} . \\; ; }\n";
  for (const char* pattern : {"update.ini", "*.dll", "*.txt", "*.bmp", "*.jpg", "*.png", "*.ico", "*.dbf", "*.pdf",
                              "*.xml", "*.html", "*.json"}) {
    s += std::string("copy '") + pattern + "'\n";
  }
  s += "sleep 3\n";
  s += "copy '*.exe'\n";
  const std::string prog = shellQuote(programName);
  // The copy goes to a ".new" name first and mv then renames it within the folder, so a failed
  // copy leaves the old program in place.
  s += "cp -f \"$src\"/" + prog + " ./" + shellQuote(programName + ".new") + " && mv -f ./" +
       shellQuote(programName + ".new") + " ./" + prog + "\n";
  // Comes after the "*.dbf" copy, so a tabfiles.dbf brought from the shared folder is deleted too.
  s += "find . -maxdepth 1 -type f -iname 'tabfiles.dbf' -delete\n";
  s += "echo 'aggiornamento eseguito.'\n";
  // A blank user id is still passed, as the empty argument ''.
  s += "exec ./" + prog + " " + shellQuote(std::string(trimBlanks(userId))) + "\n";
  return s;
}

}  // namespace fondaco::shell
