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

  // How many keys are expected (at most): a run then takes no more room than they need. Without it the
  // budget alone sizes a run.
  void expect(size_t keys) { reserveHint_ = std::max<size_t>(keys, 1); }
  Status add(std::string_view key, uint32_t recNo);
  // Ends the input; the keys can then be taken in order with next().
  Status finish();
  // The next keys in the tag's order, as stored: up to `room` of them, one after another in `keys` with their
  // records in `recNos`; how many were given, 0 at the end.
  Result<size_t> next(char* keys, uint32_t* recNos, size_t room);
  size_t runs() const { return runFiles_.size(); }

 private:
  // A key in a run: eight of its sort bytes (big-endian, so that integer order is their order), its record,
  // and where its sort bytes are stored; a key of up to twelve bytes keeps its last four there instead.
  struct Item {
    uint64_t prefix;
    uint32_t recNo;
    uint32_t index;
  };
  // Memory of a run, taken from the system in one piece so that a large run costs few page faults.
  class Region {
   public:
    Region() = default;
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    ~Region() { release(); }
    bool reserve(size_t bytes);
    void release();
    char* data() const { return data_; }

   private:
    char* data_ = nullptr;
    size_t size_ = 0;
  };
  size_t runCapacity() const;
  bool reserveRun();
  void sortItems(Item* a, Item* tmp, size_t n, size_t depth);
  void sortRun();
  void sortBytes(const Item& it, char* out) const;
  Status spillRun();
  int compare(const char* a, uint32_t ra, const char* b, uint32_t rb) const;

  Env* env_;
  std::string tempBase_;
  uint16_t kl_;
  size_t storedLength_;  // bytes stored for each key: keys of up to twelve bytes live in their items
  bool text_, descending_, unique_;
  size_t budget_;
  unsigned char weight_[256];
  unsigned char inverse_[256];

  // the run being gathered, and a second array of items for the sort to move them through
  Region itemMemory_, scratchMemory_, keyMemory_;
  Item* items_ = nullptr;
  Item* scratch_ = nullptr;
  char* keys_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
  size_t cursor_ = 0;  // next item when the only run stays in memory
  size_t reserveHint_ = SIZE_MAX;  // no hint: the budget alone sizes a run

  struct RunReader;
  std::vector<std::string> runFiles_;
  std::vector<std::unique_ptr<RunReader>> readers_;
  std::vector<size_t> heap_;  // readers ordered by their current key (a binary heap)
  std::string last_;          // the previous key given, for unique tags
  bool haveLast_ = false;
  bool merging_ = false;
};

}  // namespace fondaco::xbase
