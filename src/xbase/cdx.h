// FoxPro compound index bags (CDX): tags, B-tree pages, seeks, ordered walks, builds and key updates.
//
// A bag holds a directory (a small tree of tag names pointing at tag headers) and, per tag, a header with the
// key and FOR expressions and a B-tree of 512-byte pages: interior pages hold each child's greatest key,
// leaf pages hold every key compressed. docs/formats/cdx.md describes the bytes. This layer knows keys only
// as fixed-length byte strings; evaluating key expressions over records is the table's job.
//
// Sharing: every change happens inside an update (beginUpdate/endUpdate) that holds the bag's lock at
// 0x7FFFFFFE and bumps the change counter at offset 8 of the bag. Reads work from cached pages while the
// counter stands still and read missing pages under a shared lock on the same byte; a reader that sees the
// counter changed drops every cached page, reloads the tags and starts its read again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbase/file.h"
#include "xbase/index_types.h"
#include "xbase/page_map.h"
#include "xbase/status.h"

namespace fondaco::xbase {

struct SortedKey {
  std::string key;  // exactly the tag's key length
  uint32_t recNo;
};

class IndexBag {
 public:
  static constexpr uint64_t kLockOffset = 0x7FFFFFFE;
  static constexpr int kMaxTags = 25;

  static Result<std::unique_ptr<IndexBag>> open(Env* env, const std::string& path, bool readOnly, bool exclusive);
  // A new empty bag (replacing any file there).
  static Result<std::unique_ptr<IndexBag>> create(Env* env, const std::string& path, bool exclusive);
  ~IndexBag();

  const std::string& path() const { return path_; }
  size_t tagCount() const { return tags_.size(); }
  const TagInfo& tag(size_t i) const { return tags_[i]; }
  // The tag's position (0-based) by name in any case, or -1.
  int findTag(std::string_view name) const;
  // Sets how a tag's keys compare (the table knows it from the key expression's type).
  void setKind(size_t tag, KeyKind kind) { tags_[tag].kind = kind; }

  // Re-reads the change counter; when another copy changed the bag, drops the cached pages and reloads
  // the tag list. Returns whether anything changed.
  Result<bool> refresh();
  uint32_t changeCounter() const { return counter_; }
  // The next read asks the change counter again (after the table locked a record, for instance).
  void distrust() { trustedUntil_ = 0; }

  // ---- reading (each takes the shared lock for its own duration in shared use) ----
  Status first(size_t tag, IndexPosition* pos);
  Status last(size_t tag, IndexPosition* pos);
  // The next (previous) entry; an invalid position past the end (before the start).
  Status next(size_t tag, IndexPosition* pos);
  Status prev(size_t tag, IndexPosition* pos);
  // The first entry whose key is >= `key` (comparing only key.size() bytes when `key` is shorter than the
  // tag's keys: a prefix), and >= recNo among equal keys when recNo > 0. Invalid when none.
  Status seek(size_t tag, std::string_view key, uint32_t recNo, IndexPosition* pos);
  // The first entry whose key, compared on the prefix's length, comes after `prefix` in the tag's order: one
  // past the last key beginning with it (the successor seek). Invalid when none.
  Status seekPast(size_t tag, std::string_view prefix, IndexPosition* pos);
  // Compares a key (or prefix) with a position's key in the tag's order: <0, 0, >0.
  int compare(size_t tag, std::string_view key, std::string_view other) const;
  // Number of keys from `from` (inclusive) to `to` (exclusive; an invalid `to` means the end), counted from
  // the leaves' key counts.
  Result<uint64_t> countBetween(size_t tag, const IndexPosition& from, const IndexPosition& to);
  // Sorts (key, record) entries as the tag orders them; the index is not read.
  void sortEntries(size_t tag, std::vector<std::pair<std::string, uint32_t>>* entries) const;
  // Walks the entries from the first one >= `from` while `within` holds for their keys, giving `visit` their
  // record numbers a run at a time (false from it stops); returns how many it gave. `within` must hold for a
  // stretch of keys from the first on and never again after it fails (a prefix, a range's upper end): the
  // tag's order then makes a leaf whose last key is within wholly within, and only the leaf where the stretch
  // ends is searched. A change by another copy met on the way starts the walk again, `start` told each time.
  Result<uint64_t> recordsFrom(size_t tag, std::string_view from, const std::function<bool(std::string_view key)>& within,
                               const std::function<bool(const uint32_t* recNos, size_t n)>& visit,
                               const std::function<void()>& start = {});
  // Walks the whole tag in order giving `visit` the record numbers of each leaf (their keys are not made),
  // until it answers false; returns how many it gave. A change by another copy met on the way starts the walk
  // again, `start` told at the beginning of every walk.
  Result<uint64_t> recordsOf(size_t tag, const std::function<bool(const uint32_t* recNos, size_t n)>& visit,
                             const std::function<void()>& start = {});
  // The entry n places after the first one >= `from` (a prefix; empty for the first of the tag), read in one
  // go; invalid past the end.
  Status seekNth(size_t tag, std::string_view from, uint64_t n, IndexPosition* pos);

  // ---- changes (only inside an update) ----
  Status beginUpdate();
  Status endUpdate();  // bumps the counter and releases the lock
  // Shared: writes the update's changes so far and moves the counter, keeping the lock for more changes
  // (a table takes a record's old keys out on the file before it writes the record). A failure drops the
  // update as cancelUpdate() does. Exclusive: nothing to do.
  Status commitPart();
  // Ends an update that failed part way. Shared, its changes are dropped and the bag is as it was before it;
  // in exclusive use they stay with the others since the last flush, as endUpdate() leaves them.
  Status cancelUpdate();
  Status insert(size_t tag, std::string_view key, uint32_t recNo);
  Status remove(size_t tag, std::string_view key, uint32_t recNo);
  // Writes a new tag from keys already sorted in the tag's order; replaces a tag of the same name.
  Status addTag(const TagInfo& info, const std::vector<SortedKey>& keys);
  // The same from a source that gives the sorted keys in batches: up to `room` keys, their bytes one after
  // another in `keys` (the tag's key length each) and their records in `recNos`; how many it gave, 0 at the
  // end. `maxRecNo` is the greatest record number among them, which sets the leaves' entry size.
  using KeySource = std::function<Result<size_t>(char* keys, uint32_t* recNos, size_t room)>;
  Status addTag(const TagInfo& info, uint32_t maxRecNo, const KeySource& source);
  Status removeTag(std::string_view name);
  // Lists again a tag whose header and pages are still in the file (after a replacement was abandoned).
  Status relistTag(const TagInfo& info);

  // Pages kept decoded in memory before the cache is emptied (between operations).
  void setCacheLimit(size_t pages) { cacheLimit_ = pages; }

  // Writes the pages kept in memory in exclusive use (also done when the bag is closed); `soon` hands the
  // bag's file to the flusher as well.
  Status flush(bool soon = false);
  // flush(), then the bag's file on the disk before it returns (a bag built beside, about to be renamed
  // into place)
  Status sync();
  // Exclusive use: called before pages already in the file are overwritten, once the new pages are in; the
  // table writes its pending records and count there, so that no key on the file leads to a record that
  // is not there yet.
  void setBeforeInPlaceWrites(std::function<Status()> f) { beforeInPlace_ = std::move(f); }

  // Walks every page of a tag checking its structure; `visit` gets every key in order.
  Status check(size_t tag, const std::function<void(std::string_view key, uint32_t recNo)>& visit);

  struct Node;

 private:
  IndexBag() = default;
  Status loadTags();
  Result<std::shared_ptr<Node>> load(uint32_t page, const TagInfo& t);
  Status store(const Node& n, const TagInfo& t);
  uint32_t allocate(uint32_t pages);
  Status writeTagHeader(const TagInfo& t);
  Status writePage(uint32_t page, const char* buf);
  Status trimCache();
  Result<bool> startRead();
  Status writeDirectory(const std::vector<std::pair<std::string, uint32_t>>& entries);
  // Down to the first entry >= the key (with `past`: the first entry > it, on the key's length).
  Status descend(const TagInfo& t, std::string_view key, uint32_t recNo, bool useRecNo,
                 std::vector<std::pair<std::shared_ptr<Node>, int>>* path, bool past = false);
  Status fixMaxUpward(const TagInfo& t, std::vector<std::pair<std::shared_ptr<Node>, int>>& path, size_t level);
  Status insertKey(size_t tag, std::string_view key, uint32_t recNo);
  Status removeKey(size_t tag, std::string_view key, uint32_t recNo);
  Status removeFromParent(TagInfo& t, std::vector<std::pair<std::shared_ptr<Node>, int>>& path, size_t level);
  int cmpEntry(const TagInfo& t, const char* a, uint32_t ra, std::string_view b, uint32_t rb, bool useRecNo) const;
  Status lockRead();
  void unlockRead();
  // The read lock held over a walk and given back however the walk ends.
  struct ReadHold {
    IndexBag* bag;
    bool on = false;
    Status take() {
      XB_RETURN_IF_ERROR(bag->lockRead());
      on = true;
      return Status::ok();
    }
    void give() {
      if (on) bag->unlockRead();
      on = false;
    }
    ~ReadHold() { give(); }
  };
  template <typename F>
  auto reading(F op) -> decltype(op());
  Status seekOnce(size_t tag, std::string_view key, uint32_t recNo, IndexPosition* pos, bool past = false);
  Status lastOnce(size_t tag, IndexPosition* pos);
  Status stepOnce(size_t tag, IndexPosition* pos, int direction);
  Result<uint64_t> countBetweenOnce(size_t tag, const IndexPosition& from, const IndexPosition& to);
  // A tag's leaves in order with the number of keys before each: made by one walk over the leaves when a
  // count or a move by n keys would walk many of them, and good until the bag changes (here or in another
  // copy). With it, counting between two positions and finding the n-th key take a lookup, not a walk.
  struct LeafDirectory {
    uint64_t generation = ~uint64_t(0);
    std::vector<uint32_t> pages;
    std::vector<uint64_t> before;  // one more than pages: the last is every key of the tag
    // a leaf's place among them: by a search of `pages` when they ascend (a bag built in one go), else of
    // `byPage`, the same pairs sorted by page
    bool ascending = true;
    std::vector<std::pair<uint32_t, uint32_t>> byPage;
  };
  Result<const LeafDirectory*> leafDirectory(size_t tag);
  // The directories a closed handle of this bag left with its file (File::keepWith): good for this one while
  // the change counter and the size are those they were made under and the tag is where it was.
  struct KeptDirectories;
  std::shared_ptr<const KeptDirectories> inherited_;
  void leaveDirectories();
  // Down the left edge of a tag to its first leaf; none when the tree has no leaf (an empty interior page, a
  // cycle).
  Result<std::shared_ptr<Node>> firstLeaf(const TagInfo& t);
  // Under the read lock: whether the bag's change counter is still the one its pages were read under (in
  // shared use; otherwise always); a change sets retry_.
  Result<bool> counterUnchanged();
  // The ordinal (from 0) of a position in its tag, by the directory; false when its page is not a leaf of it.
  static bool ordinalOf(const LeafDirectory& d, const IndexPosition& pos, uint64_t* ordinal);
  void dropCache() {
    cache_.clear();
    ++generation_;
  }
  Status forwardOnce(size_t tag, IndexPosition* pos, uint64_t n);
  Status checkOnce(size_t tag, const std::function<void(std::string_view, uint32_t)>& visit);
  Status writeUpdate();
  Status dropUpdate(Status why);
  Status writeChanges();
  Status writeRuns(size_t from, size_t to);
  void forgetChanges();  // drops the changed pages kept in memory
  Status corrupt(const TagInfo* t, const std::string& what) const;

  Env* env_ = nullptr;
  std::string path_;
  std::unique_ptr<File> file_;
  bool readOnly_ = false, exclusive_ = false, updating_ = false;
  uint32_t counter_ = 0;
  uint64_t size_ = 0;  // file size, pages are appended here
  uint64_t diskEnd_ = 0;  // the file's size before this copy's pages not yet written: pages below it are in place
  // Where the pages the file itself holds end: in exclusive use, pages past it are still only in memory.
  uint64_t fileEnd() const { return std::min(size_, diskEnd_); }
  std::function<Status()> beforeInPlace_;
  std::vector<TagInfo> tags_;
  PageMap<std::shared_ptr<Node>> cache_;
  std::vector<std::shared_ptr<Node>> spare_;  // nodes of forgotten pages, reused with their memory
  // pages changed and not yet written (exclusive use, or a shared update), as slots of 512 bytes in one
  // buffer
  PageMap<uint32_t> dirty_;           // a changed page's slot
  std::vector<uint32_t> dirtyPages_;  // the page in each slot
  std::vector<char> dirtyBytes_;
  std::vector<uint32_t> flushOrder_;  // kept between flushes with its memory, as is flushRun_
  std::string flushRun_;
  bool counterDirty_ = false;
  size_t cacheLimit_ = 32768;
  uint64_t useClock_ = 0;
  int sharedDepth_ = 0;
  bool retry_ = false;        // a read met a change by another copy and must start again
  // inside a read (seek, step, count): the read lock its first page read from the file took, kept until the
  // read ends, so that one read takes it once however many pages it reads
  int readingDepth_ = 0;
  bool readingHeld_ = false;
  IndexPosition stepStart_;   // where next() or prev() started, for a retry
  int64_t trustedUntil_ = 0;  // coarse milliseconds until which cached pages are used without a check
  uint64_t generation_ = 0;   // moves with every change of the bag's pages or tags, ours or another copy's
  std::vector<LeafDirectory> leafDirs_;
};

// Key bytes of numbers and dates: the double turned so that bytes sort in numeric order (non-negative:
// sign bit set; negative: every byte inverted), big-endian.
std::string encodeNumberKey(double v);
double decodeNumberKey(std::string_view k);

}  // namespace fondaco::xbase
