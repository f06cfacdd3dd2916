// What a Table is made of: the open files, the current record and its pending change, the bag and the
// orders, the caches and the locks. Only the driver's own files (and its tests) include this header; every
// other layer holds a Table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <array>
#include <unordered_map>
#include <vector>

#include "expr/expr.h"
#include "xbase/table.h"

namespace fondaco::xbase {

class TableEnvironment;
class KeySorter;

namespace detail {
class MemoFile;
struct Layout;
}  // namespace detail

// The range of one order as it was set.
struct OrderScope {
  expr::Value top, bottom;
};
// Everything that makes a position: order, range, record and its buffer. A Cursor keeps one of its own and
// lends it to the table for each of its operations, so that it shares the table's file, bag, locks and
// caches but never moves the table's own position or touches its pending change.
struct CursorState {
  uint32_t recNo = 1;
  bool eof = true, bof = true, dirty = false, newRecord = false, unwritten = false, found = false;
  std::string rec, orig;
  int order = 0;
  IndexPosition pos;
  std::string scopeTop, scopeBottom;
  bool hasTop = false, hasBottom = false;
  std::vector<OrderScope> scopes;
  std::function<void()> moved;  // a cursor's moves tell nobody
};

class TableCore {
 public:
  // The operations of the Table handle, which documents them (table.h).
  static constexpr uint64_t kLockBase = Table::kLockBase;
  static constexpr uint64_t kMaxRecords = Table::kMaxRecords;
  static constexpr uint64_t kOpenMarker = Table::kOpenMarker;
  // The block a memo field's stored pointer names: 4 bytes little-endian, or digits with blanks; 0 for none,
  // 0xFFFFFFFF for a pointer that is neither.
  static uint32_t memoBlockOf(std::string_view stored);

  static Result<std::unique_ptr<TableCore>> open(const std::string& path, const OpenOptions& options = {});
  static Status create(const std::string& path, std::vector<FieldDef> fields, const CreateOptions& options = {});

  ~TableCore();
  TableCore(const TableCore&) = delete;
  TableCore& operator=(const TableCore&) = delete;
  Status close();

  const std::string& path() const { return path_; }
  const std::string& memoPath() const { return memoPath_; }
  uint8_t version() const { return version_; }
  uint8_t codePage() const { return codePage_; }
  bool hasMemo() const;
  bool exclusive() const { return exclusive_; }
  bool readOnly() const { return readOnly_; }
  std::string kindName() const;
  size_t headerLength() const { return headerLength_; }
  size_t recordLength() const { return recordLength_; }

  size_t fieldCount() const { return fields_.size(); }
  const FieldDef& field(size_t i) const { return fields_[i]; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  int fieldIndex(std::string_view name) const;
  int fieldIndexByName(std::string_view name) const;

  // ---- position ----
  uint32_t recordCount();
  uint32_t recNo() const { return recNo_; }
  bool eof() const { return eof_; }
  bool changePending() const { return dirty_; }
  bool bof() const { return bof_; }
  Status goTo(uint32_t recNo);
  Status goTop();
  Status goBottom();
  Status skip(int64_t n = 1);
  void setMoveListener(std::function<void()> listener) { moved_ = std::move(listener); }
  void setDeletedHidden(bool hidden) { deletedHidden_ = hidden; }
  bool deletedHidden() const { return deletedHidden_; }

  // ---- fields of the current record ----
  bool deleted() const { return !rec_.empty() && rec_[0] == '*'; }
  char deletionFlag() const { return rec_.empty() ? ' ' : rec_[0]; }
  std::string_view raw(size_t i) const;  // the field's bytes as stored
  std::string text(size_t i) const;      // C: the blank-padded bytes; other types: their stored text
  double number(size_t i) const;         // N F I B Y (and 0 for blanks or other types)
  cal::Day date(size_t i) const;         // D, and the date part of T
  bool logical(size_t i) const;          // L: T t Y y
  Result<std::string> memo(size_t i);    // M (and G, when it holds text)
  Result<std::string> display(size_t i);

  // ---- changes to the current record ----
  Status setText(size_t i, std::string_view value, bool truncate = false);
  Status setNumber(size_t i, double value);
  Status setDate(size_t i, cal::Day value);
  Status setLogical(size_t i, bool value);
  Status setMemo(size_t i, std::string_view value);
  Status setFromText(size_t i, std::string_view value);
  Status encodeFromText(size_t i, std::string_view value, std::string* bytes) const;
  Status setDeleted(bool deleted);

  Status append();
  Status cancelAppend();
  Status discardChange();
  // now (synced before it returns), soon (handed to the flusher by name) or when closed (the open files
  // handed to the flusher as they close)
  enum class Sync { kNow, kSoon, kWhenClosed };
  Status flush(Sync sync = Sync::kNow);

  // ---- locks (never wait: a conflict gives kLockConflict) ----
  Status lockRecord(uint32_t recNo, bool keepOthers = true);
  Status unlockRecord(uint32_t recNo);
  Status unlockAll();  // record locks and the file lock
  Status lockFile();
  Status lockKey(std::string_view key);
  Status unlockKey(std::string_view key);
  bool isRecordLocked(uint32_t recNo) const;
  bool fileLocked() const { return fileLocked_; }
  const std::set<uint32_t>& lockedRecords() const { return locks_; }

  // ---- index bag and orders ----
  Status openIndex();
  bool hasIndex() const { return bag_ != nullptr; }
  IndexBag* indexBag() { return bag_.get(); }
  const std::string& indexProblem() const { return indexProblem_; }
  size_t tagCount() const;
  const TagInfo& tagInfo(size_t i) const;
  Status setOrder(int order);
  Status setOrder(std::string_view tagName);
  int order() const { return order_; }
  Result<bool> seek(const expr::Value& key, bool soft = false, bool last = false);
  bool found() const { return found_; }
  Status setScope(const expr::Value& top, const expr::Value& bottom);
  void clearScope();
  void scope(expr::Value* top, expr::Value* bottom, int order = -1) const;
  Result<uint64_t> keyCount();
  Result<uint64_t> keyNo();
  Status inKeyOrder(std::vector<uint32_t>* recNos);
  Result<uint64_t> countKeys(std::string_view prefix, std::vector<uint64_t>* marks, uint64_t stride);
  Result<uint64_t> scanKeys(std::string_view prefix, const std::vector<size_t>& fields,
                            const std::function<bool(uint32_t, const std::vector<std::string_view>&)>& visit,
                            std::vector<uint64_t>* marks = nullptr, uint64_t stride = 0);
  Status goToKeyNo(uint64_t n);
  Status lastBeginning(size_t tag, std::string_view prefix);
  Result<std::string> currentKey(size_t tag);
  bool keyBegins(std::string_view prefix);
  bool hasTag(std::string_view name) const;
  const std::string& indexPath() const;
  Result<std::string> changeStamp();
  Status createTag(const std::string& name, const std::string& keyExpr, const std::string& forExpr = "",
                   bool unique = false, bool descending = false, const Progress& progress = {});
  Status dropTag(const std::string& name);
  // A private order over some records only: a bag of its own at `path` (the user's folder) with one tag,
  // keyed by `keyExpr`, holding the records for which `accept` (asked with the table on each record, from
  // the first) is true. It becomes the controlling order, numbered after the tags of the table's own bag;
  // nobody else writes it, and it is not kept right on writes: it lists the records as they were when it
  // was built. Replaces an earlier one; the file goes when it is dropped or the table closes.
  Status createTemporaryOrder(const std::string& path, const std::string& keyExpr, const std::function<bool()>& accept,
                              const Progress& progress);
  Status dropTemporaryOrder();
  int temporaryOrder() const { return extra_ ? static_cast<int>(tagCount()) + 1 : 0; }
  Status reindex(const Progress& progress = {});
  Status deleteIndex();
  void setIndexSortBudget(size_t bytes) { sortBudget_ = bytes; }
  Status checkIndex(std::vector<std::string>* problems, std::vector<uint32_t>* blankAppends = nullptr);

  // ---- maintenance, exclusive use only ----
  Status pack(const Progress& progress = {});
  Status zap();
  Status truncateRecords(uint32_t keep);

  // ---- read cursors (cursor.h) ----
  void swapCursorState(CursorState& s);
  void setOwner(Table* owner) { owner_ = owner; }

  // A layout's fields by their names as stored (upper case), looked up by a view: no string is made to ask.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using FieldNames = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

 private:
  TableCore() = default;
  Status openFiles(const std::string& path, const OpenOptions& options);
  Status loadLayout();
  Status refreshCount();
  // Every record's deletion mark, one bit each (record r at bit r - 1).
  Status deletionBits(std::vector<uint64_t>* bits);
  Status readRecord(uint32_t recNo, char* out, bool sequential, int direction);
  Status writeRecord(uint32_t recNo, const char* data);
  Status commitCurrent();
  Status writeWithKeys();
  Status writeTablePending();
  Status flushWrites();
  Status writeHeaderCount();
  Status setBlank();
  Status checkWritable(size_t field);
  Status markBroken(Status s);
  Status reopenAfterPack();
  bool leftoverPack();
  Status finishPack();
  Status putField(size_t i, std::string_view bytes);
  // Each writes exactly the field's width of bytes to `out`, or fails and leaves the caller's record alone.
  Status encodeText(size_t i, std::string_view value, bool truncate, char* out) const;
  Status encodeNumber(size_t i, double value, char* out) const;
  Status encodeDate(size_t i, cal::Day value, char* out) const;
  Status encodeLogical(size_t i, bool value, char* out) const;
  Status encodeFromText(size_t i, std::string_view value, char* out) const;  // not for memo fields
  // Checks that field i may be written, encodes into a scratch buffer, then stores the bytes.
  template <typename Encode>
  Status setEncoded(size_t i, Encode encode);
  Status storeMemoPointer(size_t i, uint32_t block);
  uint32_t memoPointer(size_t i) const;
  bool visible() const { return !deletedHidden_ || !deleted(); }
  // index support (table_index.cc)
  struct TagKeys {  // a tag's compiled key and FOR expressions
    std::unique_ptr<expr::Program> key, cond;
    // a key that only joins text fields (some upper-cased): where they are in the record, to copy them
    struct Slice {
      size_t offset, width;
      bool upper;
    };
    std::vector<Slice> slices;
    // a key (and condition) made from the record's fields alone: the bytes they read; a record whose bytes
    // there did not change keeps its key
    bool fromFieldsAlone = false;
    std::vector<Slice> reads;
  };
  void markDirty() {
    if (!dirty_) orig_ = rec_;
    dirty_ = true;
  }
  Status prepareTags();
  void attachBag(std::unique_ptr<IndexBag> bag);
  Status keyOf(size_t tag, bool* included, std::string* key);
  Status orderedTop();
  Status orderedBottom();
  Status orderedSkip(int64_t n);
  Status showPosition(int direction);
  Status locateCurrent();
  Result<std::string> encodeSeekKey(const expr::Value& key) const;
  bool beyondBottom(std::string_view key) const;
  // Whether a key of the tag begins with `prefix` (in the tag's collation) and is not past the range's end.
  bool withinPrefix(size_t tag, std::string_view key, std::string_view prefix) const;
  bool beforeTop(std::string_view key) const;
  Status buildTag(TagInfo info, const Progress& progress, KeySorter* sorter);
  Status writeTag(const TagInfo& info, const Progress& progress);
  Status rebuildAfterPack();
  Status skipToVisible(int direction);
  // The first record in the file's order (the first visible one), with or without filling the read-ahead.
  Status firstInNaturalOrder(bool readAhead);
  void releaseLocks();

  Table* owner_ = nullptr;
  Env* env_ = nullptr;
  std::string path_, memoPath_;
  std::unique_ptr<File> file_;
  std::unique_ptr<detail::MemoFile> memo_;
  bool exclusive_ = false, readOnly_ = false, broken_ = false, closed_ = false, layoutLoaded_ = false;
  bool finishingPack_ = false;

  uint8_t version_ = 0, codePage_ = 0, tableFlags_ = 0;
  bool visualFoxPro_ = false;
  size_t headerLength_ = 0, recordLength_ = 0;
  std::vector<FieldDef> fields_;
  // shared by every handle of a table of the same header: made once with the layout (see loadLayout())
  std::shared_ptr<const FieldNames> byName_;
  // Names asked for lately, as they were given, with their fields: a program asks for the same few names over
  // and over, as literals or as names it puts together ("Impon" + a digit). The slot follows the name's text.
  struct NameSeen {
    std::string name;
    int index = -1;
  };
  mutable std::array<NameSeen, 128> namesSeen_{};

  uint32_t count_ = 0;  // records known to exist (refreshed from the header in shared use)
  uint32_t recNo_ = 1;
  bool eof_ = true, bof_ = true, dirty_ = false, deletedHidden_ = false;
  std::string rec_;  // the current record, deletion flag first
  std::string orig_;  // the current record as it was before its pending changes (for its old keys)
  bool newRecord_ = false;  // appended and not yet written: it has no keys yet
  bool unwritten_ = false;  // appended and not yet written (with or without an index)
  std::unique_ptr<IndexBag> bag_;
  std::vector<std::unique_ptr<TagKeys>> tagKeys_;
  // The temporary order: its bag, its compiled key, its file. Its tag is numbered after the bag's own tags:
  // bagFor/inBag tell, for a tag number, which bag holds it and its number there.
  std::unique_ptr<IndexBag> extra_;
  std::unique_ptr<TagKeys> extraKeys_;
  std::string extraPath_;
  IndexBag* bagFor(size_t tag) const { return extra_ && tag >= tagCount() ? extra_.get() : bag_.get(); }
  size_t inBag(size_t tag) const { return extra_ && tag >= tagCount() ? tag - tagCount() : tag; }
  std::unique_ptr<TableEnvironment> keyEnv_;
  std::string indexProblem_;
  int order_ = 0;
  IndexPosition pos_;
  bool found_ = false;
  std::string scopeTop_, scopeBottom_;  // the controlling order's range, encoded
  bool hasTop_ = false, hasBottom_ = false;
  std::vector<OrderScope> scopes_;  // the range of each order as set, by order number
  Status applyScope();
  size_t sortBudget_ = size_t(64) << 20;
  std::string scratch_;
  std::string blank_;  // a blank record of this layout

  // Read-ahead of consecutive records (sequential skips), and in exclusive use a write-behind buffer.
  std::string cache_;
  uint32_t cacheFirst_ = 0, cacheCount_ = 0;
  int64_t cacheFilled_ = 0;  // when the read-ahead was filled, in coarse milliseconds
  std::string pending_;
  uint32_t pendingFirst_ = 0, pendingCount_ = 0;
  bool headerDirty_ = false;

  std::set<uint32_t> locks_;
  bool fileLocked_ = false;
  std::function<void()> moved_;
  int moving_ = 0;  // nesting of move operations: the listener hears only the outermost
  friend class MoveNotice;
};

// Tells the move listener of a table once its outermost move is done (moves call one another).
class MoveNotice {
 public:
  explicit MoveNotice(TableCore& t) : t_(t) { ++t_.moving_; }
  ~MoveNotice() {
    if (--t_.moving_ == 0 && t_.moved_ && !t_.closed_) t_.moved_();
  }
  MoveNotice(const MoveNotice&) = delete;
  MoveNotice& operator=(const MoveNotice&) = delete;

 private:
  TableCore& t_;
};

}  // namespace fondaco::xbase
