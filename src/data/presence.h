// Who works inside a management, and the marks a maintenance puts on the user profiles.
//
// Presence: every running program holds a shared lock on one byte of the file "Presenze.lck" in the data
// folder of the management it works in, for as long as it works there. The operating system drops the lock
// when the program ends, however it ends, so nobody is counted inside after a crash. Marks left by a killed
// maintenance are found stale by the next one (or the next start) that gets the management to itself. A backup, restore,
// deletion or upgrade asks for the same byte exclusively: it gets it only when no other program is inside,
// and holding it keeps others from entering until the maintenance is over.
//
// Profile marks (`KV_VERIF`, `KV_SETNORMAL`): during a maintenance the profiles of table 3 whose access is
// "S" are marked "C" (copy), "R" (restore) or "A" (update) with the management's code, so that nobody logs
// in or selects it meanwhile; the previous values are kept by user id and put back at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/workspace.h"
#include "xbase/file.h"

namespace fondaco::data {

class PresenceLock {
 public:
  static constexpr const char* kFileName = "Presenze.lck";
  PresenceLock() = default;
  ~PresenceLock();
  PresenceLock(const PresenceLock&) = delete;
  PresenceLock& operator=(const PresenceLock&) = delete;

  // Enters the management whose data folder is `folder` (made when missing). The previous presence is left
  // only once the new one is held; a lock conflict means a maintenance holds the management. Entering the
  // management this program is maintaining keeps it held exclusively until endMaintenance().
  xbase::Status enter(const std::string& folder);
  void leave();
  const std::string& folder() const { return folder_; }

  // For a maintenance of the management in `folder`: true when no other program is inside; the byte is then
  // held exclusively until endMaintenance(). False (nothing held) when another program is inside.
  bool beginMaintenance(const std::string& folder);
  // The management is open to others again (this program stays inside where it was).
  void endMaintenance();

 private:
  static xbase::Result<std::unique_ptr<xbase::File>> openLockFile(const std::string& folder);
  std::unique_ptr<xbase::File> file_;         // the presence held, on `folder_`
  std::unique_ptr<xbase::File> maintained_;   // the exclusive byte of another management's folder
  std::string folder_, maintainedFolder_;
  bool converted_ = false;  // our own presence was made exclusive
};

// The marks, by kind: 1 copy "C", 2 restore "R", 3 update "A".
class ProfileMarks {
 public:
  explicit ProfileMarks(Workspace& ws) : ws_(ws) {}
  // Marks every profile of table 3 for the management `code` (see above); the user's own profile (`ownId`)
  // is marked even when it names the management already. False, with every mark set so far put back, when a
  // profile cannot be locked or another user's profile already carries this management's code.
  bool KV_VERIF(int kind, const std::string& code, const std::string& ownId);
  // Writes back the saved values, each into the profile of the same user id, under its lock.
  void KV_SETNORMAL();
  bool marked() const { return !saved_.empty(); }
  // Marks ("C", "R", "A") left with the code of a management by a maintenance that never ended (its program
  // was killed): cleared, each profile given access "S" and no code again. Only for a caller that holds that
  // management's presence exclusively, so that no maintenance of it can be running. The ids cleared.
  std::vector<std::string> clearStale(const std::string& code);
  // The management codes the profiles carry with a mark, each once.
  std::vector<std::string> markedCodes();

 private:
  struct Saved {
    std::string id, access, gest;
  };
  Workspace& ws_;
  std::vector<Saved> saved_;
};

}  // namespace fondaco::data
