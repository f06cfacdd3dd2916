// Files replaced together, whatever stops the program halfway: an upgrade's new table with its memo and bag,
// or every file a restore brings back.
//
// Each new file is first written whole in a staging folder the swap makes beside the files it replaces
// ("<name>.tmp" in the folder). Nothing in use changes until commit():
//   1. every staged file is synced; the journal ("<name>.jnl") is rewritten to name every move (phase
//      "scambio"): from then on the swap is finished, never taken back;
//   2. the files being replaced (every file of the target's name, whatever its case, and the extra files
//      named) move into the staging folder, then the new files into their places;
//   3. phase "pulizia": the replaced files are removed, or kept under the names asked (an upgrade keeps the
//      old table whose values did not all go across), the staging folder and the journal go.
// recover() is called before a folder is used again: a journal in phase "preparazione" means nothing was
// changed yet and the staging folder is removed (taken back); "scambio" and "pulizia" are finished. Either
// way every file ends as it was before or as the swap makes it, and the only copy of a file's data is never
// removed before its replacement is in place.
//
// The journal is text, one line each, written to "<name>.jnl.new", synced and renamed over the journal:
//   FONDACO-SCAMBIO 1
//   etichetta <what the swap is, for the messages>
//   fase preparazione|scambio|pulizia
//   nuovo <staged file, relative to the staging folder>\t<target path>
//   vecchio <path replaced>\t<its place in the staging folder>\t<kept as, or empty to remove>
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace fondaco::data {

// The names of the swaps the program makes in a management's folder (and the installation's).
inline constexpr const char* kUpgradeSwap = "Aggiorna";
inline constexpr const char* kRestoreSwap = "Ripristino";

class FileSwap {
 public:
  // Starts a swap in `folder`. Refused when one of that name is pending there (recover() first) or the
  // staging folder cannot be made.
  static Result<std::unique_ptr<FileSwap>> begin(const std::string& folder, const std::string& name,
                                                 const std::string& label);
  ~FileSwap();  // a swap not committed is abandoned
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;

  // The staged path the new file for `target` is written to (it does not exist yet; files are created new,
  // never through a name already there). Staged files whose targets share a folder share one, so a table
  // created there finds its memo beside it. The target's folder is made when missing; refused when a file
  // stands where a folder of its path should be, when it lies on another disk than the staging folder, or
  // when the target was staged already (whatever its case).
  Result<std::string> stage(const std::string& target);
  // A file (any case) that goes with the swap although nothing takes its place: an old index bag, the old
  // memo of a table whose new layout has none. Kept as `keepAs` when that is given.
  void replaceToo(const std::string& path, const std::string& keepAs = "");
  // The file replaced at `target` is kept as `keepAs` instead of being removed (a name already there is
  // never overwritten: a number is added).
  void keepReplaced(const std::string& target, const std::string& keepAs);
  // Puts every staged file in its place (see above). A failure before the point of no return leaves
  // everything as it was; one after it leaves the journal for recover() to finish.
  Status commit();
  // Forgets the staged files: nothing in use was changed.
  void abandon();

  const std::string& stagingFolder() const { return staging_; }

  // Finishes or takes back the swap `name` a stopped program left in `folder`; nothing to do when there is
  // none. What was done, in Italian, goes to `report`.
  static Status recover(const std::string& folder, const std::string& name, std::vector<std::string>* report);
  // Whether a swap of that name was left in the folder.
  static bool pending(const std::string& folder, const std::string& name);

 private:
  FileSwap(std::string folder, std::string name, std::string label);
  struct Replaced {
    std::string path, slot, keepAs;
  };
  struct New {
    std::string staged, target;
  };
  Status writeJournal(const char* phase, const std::vector<New>& news, const std::vector<Replaced>& olds) const;

  std::string folder_, name_, label_, staging_;
  std::vector<New> staged_;                      // staged (relative) -> target as asked
  std::map<std::string, std::string> dirs_;      // target folder -> its staging subfolder
  std::vector<std::pair<std::string, std::string>> extra_;  // replaced too, kept as
  std::map<std::string, std::string> keep_;      // target (upper case) -> kept as
  bool done_ = false;
};

// Test hook: called with the name of each step of a swap (after the journal is written, after each move),
// so that a test can stop the process at a chosen moment. None by default.
void setSwapStepHook(std::function<void(std::string_view step)> hook);
void swapStep(std::string_view step);

}  // namespace fondaco::data
