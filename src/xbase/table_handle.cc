// The Table handle: every operation goes to the table's core (table_core.h), which keeps the files, the
// current record, the bag and the caches out of the header the other layers include.
#include "xbase/table.h"

#include "base/text.h"
#include "xbase/table_core.h"

namespace fondaco::xbase {

// The core keeps a bare pointer to this handle and dereferences it to compile key expressions, so
// it must be set before an index is opened, and the handle must stay at one address.
Table::Table(std::unique_ptr<TableCore> core) : core_(std::move(core)) { core_->setOwner(this); }

// Defaulted here, where TableCore is a complete type: unique_ptr cannot destroy an incomplete one.
Table::~Table() = default;

Result<std::unique_ptr<Table>> Table::open(const std::string& path, const OpenOptions& options) {
  auto core = TableCore::open(path, options);
  if (!core) return core.status();
  return std::unique_ptr<Table>(new Table(std::move(core.value())));
}

Status Table::create(const std::string& path, std::vector<FieldDef> fields, const CreateOptions& options) {
  return TableCore::create(path, std::move(fields), options);
}

Status Table::close() { return core_->close(); }
const std::string& Table::path() const { return core_->path(); }
const std::string& Table::memoPath() const { return core_->memoPath(); }
uint8_t Table::version() const { return core_->version(); }
uint8_t Table::codePage() const { return core_->codePage(); }
bool Table::hasMemo() const { return core_->hasMemo(); }
bool Table::exclusive() const { return core_->exclusive(); }
bool Table::readOnly() const { return core_->readOnly(); }
std::string Table::kindName() const { return core_->kindName(); }
size_t Table::headerLength() const { return core_->headerLength(); }
size_t Table::recordLength() const { return core_->recordLength(); }
size_t Table::fieldCount() const { return core_->fieldCount(); }
const FieldDef& Table::field(size_t i) const { return core_->field(i); }
const std::vector<FieldDef>& Table::fields() const { return core_->fields(); }
int Table::fieldIndex(std::string_view name) const { return core_->fieldIndex(name); }
uint32_t Table::recordCount() { return core_->recordCount(); }
uint32_t Table::recNo() const { return core_->recNo(); }
bool Table::eof() const { return core_->eof(); }
bool Table::bof() const { return core_->bof(); }
Status Table::goTo(uint32_t recNo) { return core_->goTo(recNo); }
Status Table::goTop() { return core_->goTop(); }
Status Table::goBottom() { return core_->goBottom(); }
Status Table::skip(int64_t n) { return core_->skip(n); }
void Table::setMoveListener(std::function<void()> listener) { core_->setMoveListener(std::move(listener)); }
// Only sets the flag: the current record stays where it is, even if now hidden, until the next
// move tests it.
void Table::setDeletedHidden(bool hidden) { core_->setDeletedHidden(hidden); }
bool Table::deletedHidden() const { return core_->deletedHidden(); }
bool Table::deleted() const { return core_->deleted(); }
char Table::deletionFlag() const { return core_->deletionFlag(); }
std::string_view Table::raw(size_t i) const { return core_->raw(i); }
std::string Table::text(size_t i) const { return core_->text(i); }
// An unknown name gives the same empty string as a blank field; fieldIndex() tells them apart.
std::string Table::trimmedText(std::string_view name) const {
  const int i = fieldIndex(name);
  return i < 0 ? std::string() : std::string(trimBlanks(core_->raw(static_cast<size_t>(i))));
}
double Table::number(std::string_view name) const {
  const int i = fieldIndex(name);
  return i < 0 ? 0 : core_->number(static_cast<size_t>(i));
}
double Table::number(size_t i) const { return core_->number(i); }
cal::Day Table::date(size_t i) const { return core_->date(i); }
bool Table::logical(size_t i) const { return core_->logical(i); }
Result<std::string> Table::memo(size_t i) { return core_->memo(i); }
Result<std::string> Table::display(size_t i) { return core_->display(i); }
Status Table::setText(size_t i, std::string_view value, bool truncate) { return core_->setText(i, value, truncate); }
Status Table::setNumber(size_t i, double value) { return core_->setNumber(i, value); }
Status Table::setDate(size_t i, cal::Day value) { return core_->setDate(i, value); }
Status Table::setLogical(size_t i, bool value) { return core_->setLogical(i, value); }
Status Table::setMemo(size_t i, std::string_view value) { return core_->setMemo(i, value); }
Status Table::setFromText(size_t i, std::string_view value) { return core_->setFromText(i, value); }
Status Table::encodeFromText(size_t i, std::string_view value, std::string* bytes) const { return core_->encodeFromText(i, value, bytes); }
Status Table::setDeleted(bool deleted) { return core_->setDeleted(deleted); }
Status Table::append() { return core_->append(); }
Status Table::cancelAppend() { return core_->cancelAppend(); }
Status Table::discardChange() { return core_->discardChange(); }
bool Table::changePending() const { return core_->changePending(); }
Status Table::flush() { return core_->flush(); }
Status Table::flushSoon() { return core_->flush(TableCore::Sync::kSoon); }
Status Table::lockRecord(uint32_t recNo, bool keepOthers) { return core_->lockRecord(recNo, keepOthers); }
Status Table::unlockRecord(uint32_t recNo) { return core_->unlockRecord(recNo); }
Status Table::unlockAll() { return core_->unlockAll(); }
Status Table::lockKey(std::string_view key) { return core_->lockKey(key); }
Status Table::unlockKey(std::string_view key) { return core_->unlockKey(key); }
uint64_t Table::keyLockOffset(std::string_view key) {
  // one of 65,536 bytes from 2^31: two codes may share a byte, which only makes them take turns
  uint32_t h = 2166136261u;
  // FNV-1a over the bytes as given, so case and trailing blanks matter. The unsigned char keeps
  // bytes above 127 from sign-extending, and the product wraps at 32 bits.
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  // Key "a" hashes to 0xE40C292C, so its byte is 0x8000292C. Programs meant to exclude one another
  // must compute the same offset for a key.
  return 0x80000000ull + (h & 0xFFFF);
}
Status Table::lockFile() { return core_->lockFile(); }
bool Table::isRecordLocked(uint32_t recNo) const { return core_->isRecordLocked(recNo); }
bool Table::fileLocked() const { return core_->fileLocked(); }
const std::set<uint32_t>& Table::lockedRecords() const { return core_->lockedRecords(); }
// Success does not mean there is an index: with no bag file it also returns ok, and a tag that
// cannot be evaluated only fills indexProblem(), after which writes that go through the keys are
// refused.
Status Table::openIndex() { return core_->openIndex(); }
bool Table::hasIndex() const { return core_->hasIndex(); }
IndexBag* Table::indexBag() { return core_->indexBag(); }
const std::string& Table::indexProblem() const { return core_->indexProblem(); }
size_t Table::tagCount() const { return core_->tagCount(); }
const TagInfo& Table::tagInfo(size_t i) const { return core_->tagInfo(i); }
// Orders count from 1 and 0 is the file's own order: with three tags, 0 to 3 are accepted, and 4
// while a temporary order exists. A pending change is written first; the current record does not
// move.
Status Table::setOrder(int order) { return core_->setOrder(order); }
Status Table::setOrder(std::string_view tagName) { return core_->setOrder(tagName); }
int Table::order() const { return core_->order(); }
// Text matches as a prefix. With ascending keys "AB1" and "AC2", seeking "AB5" returns false
// either way: soft stays on "AC2", otherwise the table goes to end of file.
Result<bool> Table::seek(const expr::Value& key, bool soft, bool last) { return core_->seek(key, soft, last); }
bool Table::found() const { return core_->found(); }
// The range is kept by order number and comes back when that order is chosen again. A nil bound
// leaves its side open, and a text bound is a prefix: bottom "B" still admits "BZ".
Status Table::setScope(const expr::Value& top, const expr::Value& bottom) { return core_->setScope(top, bottom); }
void Table::clearScope() { core_->clearScope(); }
void Table::scope(expr::Value* top, expr::Value* bottom, int order) const { core_->scope(top, bottom, order); }
// Counts entries in the range, including records hidden as deleted, which countKeys() leaves out.
Result<uint64_t> Table::keyCount() { return core_->keyCount(); }
Result<uint64_t> Table::keyNo() { return core_->keyNo(); }
// With an order active this walks the table through the listed records, so the position changes,
// and records the FOR condition excludes drop out of the list.
Status Table::inKeyOrder(std::vector<uint32_t>* recNos) { return core_->inKeyOrder(recNos); }
Result<uint64_t> Table::countKeys(std::string_view prefix, std::vector<uint64_t>* marks, uint64_t stride) {
  // Marks hold the key number of each stride-th counted record. With seven keys, the second hidden
  // as deleted, and stride 3, the marks are 1 and 5 and the result is 6.
  return core_->countKeys(prefix, marks, stride);
}
Result<uint64_t> Table::scanKeys(std::string_view prefix, const std::vector<size_t>& fields,
                                 const std::function<bool(uint32_t, const std::vector<std::string_view>&)>& visit,
                                 std::vector<uint64_t>* marks, uint64_t stride) {
  // Record numbers are gathered before the first visit. The views point into a batch buffer that
  // is reused, so visit must copy what it keeps; returning false stops the scan without an error.
  return core_->scanKeys(prefix, fields, visit, marks, stride);
}
Status Table::goToKeyNo(uint64_t n) { return core_->goToKeyNo(n); }
// Tags count from 0 here, so the controlling order's key is currentKey(order() - 1).
Result<std::string> Table::currentKey(size_t tag) { return core_->currentKey(tag); }
bool Table::keyBegins(std::string_view prefix) { return core_->keyBegins(prefix); }
bool Table::hasTag(std::string_view name) const { return core_->hasTag(name); }
const std::string& Table::indexPath() const { return core_->indexPath(); }
// Record count, then the bag's change counter if there is one, as in "120:57". A write that
// changes no key leaves the stamp alone.
Result<std::string> Table::changeStamp() { return core_->changeStamp(); }
Status Table::createTag(const std::string& name, const std::string& keyExpr, const std::string& forExpr, bool unique, bool descending, const Progress& progress) { return core_->createTag(name, keyExpr, forExpr, unique, descending, progress); }
// Later tags move down a number, so the order returns to 0 and every range is forgotten.
Status Table::dropTag(const std::string& name) { return core_->dropTag(name); }
Status Table::createTemporaryOrder(const std::string& path, const std::string& keyExpr, const std::function<bool()>& accept,
                                   const Progress& progress) {
  // The key is evaluated from the record buffer right after accept answers, so accept must not
  // move the table. Any earlier temporary order is dropped first, even if this build then fails.
  return core_->createTemporaryOrder(path, keyExpr, accept, progress);
}
Status Table::dropTemporaryOrder() { return core_->dropTemporaryOrder(); }
int Table::temporaryOrder() const { return core_->temporaryOrder(); }
// The build reads through the current record and does not return to it, so callers must reposition
// afterwards.
Status Table::reindex(const Progress& progress) { return core_->reindex(progress); }
Status Table::deleteIndex() { return core_->deleteIndex(); }
void Table::setIndexSortBudget(size_t bytes) { core_->setIndexSortBudget(bytes); }
// Faults found in the index go into problems while the status stays ok, so callers must look at
// both.
Status Table::checkIndex(std::vector<std::string>* problems, std::vector<uint32_t>* blankAppends) { return core_->checkIndex(problems, blankAppends); }
Status Table::pack(const Progress& progress) { return core_->pack(progress); }
Status Table::zap() { return core_->zap(); }
Status Table::truncateRecords(uint32_t keep) { return core_->truncateRecords(keep); }

}  // namespace fondaco::xbase
