// Sorting the keys of a tag being built, in a bounded amount of memory: keys are gathered into runs of at
// most a fixed number of bytes; a full run is sorted and written to a temporary file, and the runs are merged
// while the tag's pages are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/cdx.h"
#include "xbase/file.h"

namespace fondaco::xbase {

class KeySorter {
 public:
  // `tempBase` names the temporary run files (".run1", ".run2", ... are added); `text` keys sort in the
  // Italian collation, others by bytes; `unique` keeps the first record of each key.
  KeySorter(Env* env, std::string tempBase, uint16_t keyLength, bool text, bool descending, bool unique,
            size_t budgetBytes);
  ~KeySorter();

  // How many keys are expected (at most): lets a run reserve its memory once.
  void expect(size_t keys) { reserveHint_ = std::max<size_t>(keys, 1); }
  Status add(std::string_view key, uint32_t recNo);
  // Ends the input; the keys can then be taken in order with next().
  Status finish();
  // The next key in the tag's order, as stored; false at the end.
  Result<bool> next(std::string* key, uint32_t* recNo);
  size_t runs() const { return runFiles_.size(); }

 private:
  struct Item {
    uint64_t prefix;
    uint32_t index;
  };
  void sortRun();
  Status spillRun();
  int compare(const char* a, uint32_t ra, const char* b, uint32_t rb) const;
  void restore(const char* weighted, std::string* out) const;

  Env* env_;
  std::string tempBase_;
  uint16_t kl_;
  bool text_, descending_, unique_;
  size_t budget_;
  unsigned char inverse_[256];

  // the run being gathered: keys (as sort bytes) and record numbers, and their order once sorted
  std::string flat_;
  std::vector<uint32_t> recs_;
  std::vector<Item> items_;
  size_t cursor_ = 0;  // next item when the only run stays in memory
  size_t reserveHint_ = 1024;

  struct RunReader;
  std::vector<std::string> runFiles_;
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<size_t> heap_;  // readers ordered by their current key (a binary heap)
  std::string last_;          // the previous key given, for unique tags
  bool haveLast_ = false;
  bool merging_ = false;
};

}  // namespace fondaco::xbase
