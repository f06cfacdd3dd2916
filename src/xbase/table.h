// A dBase table (DBF) with its memo file, opened shared or exclusive by several running copies at once.
//
// Position semantics follow xBase: records are numbered from 1; the position after the last record is the
// end-of-file record (number = count + 1), whose fields read as blanks; skipping back past the first
// record leaves the position on it with bof() set. Field values are the table's Windows-1252 bytes.
//
// Sharing: see docs/formats/dbf.md for the lock offsets. In shared use a record must be locked by this
// handle before it is changed; an appended record comes back locked. Changes to the current record are
// buffered and written when the position moves, the record is unlocked, or the table is flushed or closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "expr/value.h"
#include "xbase/index_types.h"
#include "xbase/file.h"
#include "xbase/status.h"

namespace fondaco::xbase {

struct FieldDef {
  std::string name;  // upper case as stored on disk, at most 10 characters
  char type = 'C';   // C N D L M, and when reading F I B Y T and others
  uint16_t width = 0;
  uint8_t decimals = 0;
  uint16_t offset = 0;  // position in the record, after the deletion flag (filled by the driver)
  uint8_t flags = 0;    // Visual FoxPro field flags (read only)
};

struct OpenOptions {
  bool exclusive = false;
  bool readOnly = false;
  Env* env = nullptr;  // the POSIX file system when null
};

struct CreateOptions {
  Env* env = nullptr;
  uint16_t memoBlockSize = 64;
  bool replace = false;  // replace a table that is there (with its memo and bag), unless another copy has it open
};

// Called during long work with (done, total); returning false cancels.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

class IndexBag;
class TableCore;
class Cursor;

// The handle every layer holds. What it is made of (files, record buffers, the bag, caches) stays in the
// driver, behind table_core.h.
class Table {
 public:
  // Lock offsets FoxPro uses on shared tables that have a compound index.
  static constexpr uint64_t kLockBase = 0x7FFFFFFE;    // header and append lock
  static constexpr uint64_t kMaxRecords = 0x3FFFFFFE;  // record r is locked at kLockBase - r
  static constexpr uint64_t kOpenMarker = 0x7FFFFFFF;  // shared/exclusive use of the file

  static Result<std::unique_ptr<Table>> open(const std::string& path, const OpenOptions& options = {});
  // Creates a FoxPro 2.x table (and its FPT memo file when a field is of type M). An existing table is
  // refused unless `replace`; a memo file or index bag left there without their table is removed.
  static Status create(const std::string& path, std::vector<FieldDef> fields, const CreateOptions& options = {});

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // Writes what is pending and releases the file; the handle is unusable afterwards.
  Status close();

  const std::string& path() const;
  const std::string& memoPath() const;
  uint8_t version() const;
  uint8_t codePage() const;
  bool hasMemo() const;
  bool exclusive() const;
  bool readOnly() const;
  std::string kindName() const;
  size_t headerLength() const;
  size_t recordLength() const;

  size_t fieldCount() const;
  const FieldDef& field(size_t i) const;
  const std::vector<FieldDef>& fields() const;
  // Position of the named field (any case), or -1.
  int fieldIndex(std::string_view name) const;

  // ---- position ----
  // The number of records, as the file holds it now (appends by other copies included).
  uint32_t recordCount();
  uint32_t recNo() const;
  bool eof() const;
  bool bof() const;
  Status goTo(uint32_t recNo);
  Status goTop();
  Status goBottom();
  Status skip(int64_t n = 1);
  // Called after every move of the position (goTo, goTop, goBottom, skip, seek) made from outside the
  // table, once per move: how a related table follows this one (SET RELATION).
  void setMoveListener(std::function<void()> listener);
  // When on, skip/goTop/goBottom pass over records marked deleted (goTo still reaches them).
  void setDeletedHidden(bool hidden);
  bool deletedHidden() const;

  // ---- fields of the current record ----
  bool deleted() const;
  char deletionFlag() const;
  std::string_view raw(size_t i) const;  // the field's bytes as stored
  std::string text(size_t i) const;      // C: the blank-padded bytes; other types: their stored text
  // The field of that name (any case), its surrounding blanks trimmed; "" (0) when the table has none.
  std::string trimmedText(std::string_view name) const;
  double number(std::string_view name) const;
  double number(size_t i) const;         // N F I B Y (and 0 for blanks or other types)
  cal::Day date(size_t i) const;         // D, and the date part of T
  bool logical(size_t i) const;          // L: T t Y y
  Result<std::string> memo(size_t i);    // M (and G, when it holds text)
  // A value as text for people and exports: trimmed C, numbers as stored, dates yyyy-mm-dd, L as T/F/blank,
  // memos in full, datetimes yyyy-mm-dd hh:mm:ss.
  Result<std::string> display(size_t i);

  // ---- changes to the current record ----
  // Text longer than the field is refused unless `truncate` (trailing blanks beyond the width do not count).
  Status setText(size_t i, std::string_view value, bool truncate = false);
  // Rounded half away from zero to the field's decimals; refused when it does not fit the width.
  Status setNumber(size_t i, double value);
  Status setDate(size_t i, cal::Day value);
  Status setLogical(size_t i, bool value);
  Status setMemo(size_t i, std::string_view value);
  // Stores a value given as text for the field's type (as `display` writes it); used by imports.
  Status setFromText(size_t i, std::string_view value);
  // The bytes setFromText would store in a fixed-width field, without changing anything: lets a caller
  // check a whole row before writing any of it. Memo fields accept any text (bytes = the text).
  Status encodeFromText(size_t i, std::string_view value, std::string* bytes) const;
  Status setDeleted(bool deleted);

  // Appends a blank record, makes it current and leaves it locked.
  Status append();
  // Takes back the record append() just made, before it is written (a value was refused, the disk is
  // full): the table is left as it was. When another copy has appended after it (shared use), it stays as
  // a blank record marked deleted. The position moves to the end of file.
  Status cancelAppend();
  // Forgets the pending change of the current record: it reads again as it was before (an appended record
  // not yet written stays blank). Memo blocks already written stay unused in the memo file.
  Status discardChange();
  // The current record holds a change not yet written (the next move or flush writes it).
  bool changePending() const;
  // Writes every pending change through to the files and syncs them to the disk.
  Status flush();
  // The same, with the disk sync left to the flusher (flusher.h): every other copy reads the changes at
  // once, the disk has them a moment later. For saves made many times a minute (a document's rows).
  Status flushSoon();

  // ---- locks (never wait: a conflict gives kLockConflict) ----
  Status lockRecord(uint32_t recNo, bool keepOthers = true);
  Status unlockRecord(uint32_t recNo);
  Status unlockAll();  // record locks and the file lock
  Status lockFile();
  // The lock of a code (a key value), beyond the bytes FoxPro locks: writers of records with the same code
  // take turns at checking that it is free and writing it. Waits a moment for another holder, then answers
  // kLockConflict. Nothing to do in exclusive use. A key lock is released by unlockKey or when the table closes.
  Status lockKey(std::string_view key);
  Status unlockKey(std::string_view key);
  static uint64_t keyLockOffset(std::string_view key);
  bool isRecordLocked(uint32_t recNo) const;
  bool fileLocked() const;
  const std::set<uint32_t>& lockedRecords() const;

  // ---- index bag and orders ----
  // Attaches the table's compound index bag (the table's name with ".cdx", in any case). A table without a
  // bag stays without indexes, without error. Every tag is kept right on each write from then on; a tag
  // whose key Fondaco cannot evaluate makes the table read-only, and indexProblem() says why.
  Status openIndex();
  bool hasIndex() const;
  // The bag itself: for the driver's own tests; everything above the driver asks the table.
  IndexBag* indexBag();
  const std::string& indexProblem() const;
  size_t tagCount() const;
  const TagInfo& tagInfo(size_t i) const;
  // 0 is the natural order; 1, 2, ... the tags in the order they were created; a name in any case.
  Status setOrder(int order);
  Status setOrder(std::string_view tagName);
  int order() const;
  // Seeks a key in the controlling order: a text (a prefix when shorter than the key), number, date or
  // logical. Found: the first record with that key (`last`: the last one). Not found: end of file, or with
  // `soft` the record with the next greater key. Records outside the scope are not found.
  Result<bool> seek(const expr::Value& key, bool soft = false, bool last = false);
  bool found() const;
  // Limits the controlling order to keys from `top` to `bottom` (prefixes; nil for no limit). Each order
  // keeps its own range: it is active whenever that order is the controlling one.
  Status setScope(const expr::Value& top, const expr::Value& bottom);
  void clearScope();
  // An order's range as it was set (nil ends when there is none); -1 is the controlling order.
  void scope(expr::Value* top, expr::Value* bottom, int order = -1) const;
  // Keys within the scope, and the position (from 1) of the current record among them (0 at end of file).
  Result<uint64_t> keyCount();
  Result<uint64_t> keyNo();
  // Puts records in the controlling order, as its keys (then their record numbers) sort them, from the records
  // themselves: the index is not read. Records the order does not hold (its FOR condition) are left out; its
  // range is not looked at. The current record changes (a cursor lends it).
  Status inKeyOrder(std::vector<uint32_t>* recNos);
  // The records shown whose key in the controlling order begins with `prefix` (compared as the order compares
  // keys, the range's lower end ignored), counted from the index: deleted records, when hidden, are told by
  // their flag alone. The position does not move. With `marks`, the key number (from 1, among the keys
  // beginning with the prefix, shown or not) of every `stride`-th record shown, from the first: where a
  // grid finds its n-th row without walking to it.
  Result<uint64_t> countKeys(std::string_view prefix, std::vector<uint64_t>* marks = nullptr, uint64_t stride = 0);
  // Visits, in the controlling order, the records shown whose key begins with `prefix` (as countKeys sees
  // them), reading from each only its deletion flag and the bytes of the listed fields, a batch at a time:
  // no position moves and no whole record is read. `visit` gets the record number and the fields' bytes as
  // stored, in the order listed, and returns false to stop. Returns how many records were visited. With
  // `marks`, the key number (from 1, among the prefix's keys) of every `stride`-th record visited, as
  // countKeys() gives them.
  Result<uint64_t> scanKeys(std::string_view prefix, const std::vector<size_t>& fields,
                            const std::function<bool(uint32_t recNo, const std::vector<std::string_view>& values)>& visit,
                            std::vector<uint64_t>* marks = nullptr, uint64_t stride = 0);
  // Goes to the n-th key (from 1) of the controlling order within its scope (in natural order, record n): the
  // scrollbar's way to a place in a browse. Past the last key, end of file; a record hidden as deleted gives
  // its place to the next one shown.
  Status goToKeyNo(uint64_t n);
  // The current record's key in the tag, as stored.
  Result<std::string> currentKey(size_t tag);
  // Whether the current record's key in the controlling order begins with `prefix`, compared as the order
  // compares its keys (false at end of file or in natural order).
  bool keyBegins(std::string_view prefix);
  // Whether the bag has a tag of that name (any case).
  bool hasTag(std::string_view name) const;
  // The bag's file, "" without one.
  const std::string& indexPath() const;
  // A text that changes whenever any copy appends to the table or changes a key of its index: compared with
  // an earlier one, it tells whether what a browse shows may have moved. (A change to a record that moves
  // no key does not change it.)
  Result<std::string> changeStamp();
  // Creates the tag over every record (the bag too, when missing), replacing a tag of that name. Needs
  // exclusive use or the file lock. Progress counts records; returning false cancels and leaves the bag
  // as it was.
  Status createTag(const std::string& name, const std::string& keyExpr, const std::string& forExpr = "", bool unique = false, bool descending = false, const Progress& progress = {});
  // A private order over the records `accept` takes (asked with the table on each record, from the first),
  // in a bag of its own at `path`, keyed by `keyExpr`: it becomes the controlling order, numbered after the
  // table's tags (temporaryOrder()). Built once, it is not kept right on writes, neither other users' nor
  // this copy's; its file goes when it is dropped or the table closes. Progress counts records, every 10.
  Status createTemporaryOrder(const std::string& path, const std::string& keyExpr, const std::function<bool()>& accept,
                              const Progress& progress = {});
  Status dropTemporaryOrder();
  int temporaryOrder() const;
  // Removes a tag (exclusive use or the file lock); orders are numbered again and the natural order is
  // current afterwards.
  Status dropTag(const std::string& name);
  // Rebuilds every tag into a fresh bag (exclusive use only). The new bag replaces the old one only when
  // every tag was built; otherwise the old one stays as it was.
  Status reindex(const Progress& progress = {});
  // Removes the table's index bag (exclusive use only); the table goes on without indexes.
  Status deleteIndex();
  // Memory a tag build may use for sorting keys before it sorts in runs on disk (64 MB unless set).
  void setIndexSortBudget(size_t bytes);
  // Checks every tag: structure, order, and each record's key present exactly once. A record that no tag
  // has a key for is one whose write was interrupted between the record and its keys: blank (an append
  // that stopped before its values were written) it goes to `blankAppends` and is named so.
  Status checkIndex(std::vector<std::string>* problems, std::vector<uint32_t>* blankAppends = nullptr);

  // ---- maintenance, exclusive use only ----
  // Removes deleted records and compacts the memo file. Progress counts records.
  Status pack(const Progress& progress = {});
  // Removes every record.
  Status zap();
  // Removes the records after the first `keep` (a repair's way with blank records that interrupted appends
  // left at the end), and any bytes after the last record. Index keys of those records, if any, stay
  // until the bag is rebuilt.
  Status truncateRecords(uint32_t keep);


 private:
  explicit Table(std::unique_ptr<TableCore> core);
  std::unique_ptr<TableCore> core_;
  friend class Cursor;
};

}  // namespace fondaco::xbase
