// The table driver's record engine.
//
// Design notes: invariants that hold for every copy sharing a table.
//  1. The header's record count only grows in shared use, and only under the header lock (kLockBase).
//     An append writes the new record and the end-of-file marker first and the count last, so a copy
//     killed halfway leaves at most an invisible record that the next append overwrites.
//  2. A copy changes a record only while it holds that record's lock (or the file lock, or exclusive use).
//     The lock is taken before the record is re-read, so the bytes it changes are current.
//  3. In shared use every change reaches the file before the lock that protects it is released; nothing is
//     buffered across an unlock. In exclusive use records and the header count are written behind, and
//     flush() or close() writes them; a killed process loses the appends since its last flush.
//  4. A memo's blocks are written before the record that points at them; new blocks are taken from the end
//     of the memo file under the memo file's own header lock, so two copies never take the same block.
//  5. A write that fails halfway leaves the handle broken: every later write is refused until it is reopened.
//  6. Reads never trust the file: lengths and offsets are checked against the file size before use.
//
// States of a handle: open (position on a record, or on the end-of-file record), broken (reads only), closed.
#include "base/program_text.h"
#include "xbase/table_core.h"
#include "xbase/cdx.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "xbase/dbf_header.h"
#include "xbase/memo_file.h"
#include "xbase/table_env.h"

namespace fondaco::xbase {

using detail::getLe32;
using detail::MemoKind;
using detail::putLe32;

namespace {

constexpr size_t kCacheBytes = 64 * 1024;
constexpr size_t kPendingBytes = 1024 * 1024;
constexpr int64_t kSharedCacheLifeMs = 100;
// The header lock is held by any copy only for the few writes of an append, so it is waited for a little; a
// copy holding the file lock keeps it much longer, and the caller then gets the conflict.
constexpr std::chrono::milliseconds kHeaderLockPatience{1500};

bool isBinaryField(const FieldDef& f, bool vfp) {
  switch (f.type) {
    case 'I':
    case 'Y':
    case 'T':
    case '0':
      return true;
    case 'B':
      return vfp;
    case 'M':
    case 'G':
    case 'P':
      return f.width == 4;
    default:
      return false;
  }
}

bool isMemoField(const FieldDef& f, bool vfp) {
  return f.type == 'M' || f.type == 'G' || f.type == 'P' || (f.type == 'B' && !vfp);
}

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

std::string rtrim(std::string_view s) { return std::string(trimRight(s)); }
std::string trim(std::string_view s) { return std::string(trimField(s)); }

std::string isoDate(cal::Day d) {
  if (d == cal::kEmpty) return "";
  const auto s = cal::toDtos(d);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
}

int64_t getLe64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(p[i]);
  return int64_t(v);
}

void putLe64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Opening and creating

Result<std::unique_ptr<TableCore>> TableCore::open(const std::string& path, const OpenOptions& options) {
  std::unique_ptr<TableCore> t(new TableCore());
  XB_RETURN_IF_ERROR(t->openFiles(path, options));
  return t;
}

Status TableCore::openFiles(const std::string& requested, const OpenOptions& options) {
  env_ = options.env ? options.env : Env::posix();
  // through a link, the memo and the bag are the ones beside the table it leads to
  auto resolved = env_->resolveFollowingLinks(requested);
  if (!resolved) return Status::notFound(requested + ": tabella inesistente");
  path_ = *resolved;
  readOnly_ = options.readOnly;
  exclusive_ = options.exclusive;

  bool markerExclusive = exclusive_;
  auto f = env_->open(path_, readOnly_ && !exclusive_ ? OpenMode::kReadOnly : OpenMode::kReadWrite);
  if (!f && f.status().code() == Status::Code::kReadOnly && readOnly_) {
    // A file we may not write: read it, and keep only others' exclusive use out.
    f = env_->open(path_, OpenMode::kReadOnly);
    markerExclusive = false;
  }
  if (!f) return f.status();
  file_ = std::move(f.value());

  Status s = file_->lock(kOpenMarker, 1, markerExclusive ? LockKind::kExclusive : LockKind::kShared);
  if (!s) {
    if (s.code() != Status::Code::kLockConflict) return s;
    return Status::lockConflict(markerExclusive
                                    ? path_ + ": in uso da altro utente, impossibile aprirlo in modo esclusivo"
                                    : path_ + ": in uso esclusivo da altro utente");
  }
  // With the table open, no pack is running: one that stopped half way is finished or undone first.
  if (!readOnly_ && !finishingPack_ && leftoverPack()) {
    finishingPack_ = true;
    file_.reset();
    s = finishPack();
    if (s) s = openFiles(requested, options);
    finishingPack_ = false;
    return s;
  }
  XB_RETURN_IF_ERROR(loadLayout());
  // the first record, read alone: what follows an open (an order set, a seek) seldom reads on from there, and
  // a scan that does fills the read-ahead at its first step
  return firstInNaturalOrder(false);
}

// The files a pack writes beside the table: the new table, the new memo (.fpt or .dbt) and the mark that both
// are complete and are being put in place.
namespace {
std::vector<std::string> packMemoCandidates(Env* env, const std::string& path) {
  std::vector<std::string> out;
  for (const char* ext : {".fpt", ".dbt"}) {
    const std::string wanted = replaceExtension(path, ext);
    out.push_back(env->resolve(wanted).value_or(wanted));
  }
  return out;
}
}  // namespace

bool TableCore::leftoverPack() {
  // a pack makes the new table before the new memo, and removes the mark last
  return env_->eitherExists(path_ + ".pack", path_ + ".packed");
}

// A pack killed after it marked its new files complete is finished: the new memo and table take the old
// ones' places. Killed before, its partial files go and the table stays as it was.
Status TableCore::finishPack() {
  const bool complete = env_->exists(path_ + ".packed");
  for (const auto& m : packMemoCandidates(env_, path_)) {
    if (!env_->exists(m + ".pack")) continue;
    XB_RETURN_IF_ERROR(complete ? env_->rename(m + ".pack", m) : env_->remove(m + ".pack"));
  }
  if (env_->exists(path_ + ".pack"))
    XB_RETURN_IF_ERROR(complete ? env_->rename(path_ + ".pack", path_) : env_->remove(path_ + ".pack"));
  return env_->remove(path_ + ".packed");
}

namespace {
// Layouts as the tables' headers give them, by the header's bytes with its date and record count left out: a
// screen opens the same tables again and again, and a table of a hundred fields costs more to parse than to
// read. An entry is the parse of exactly those bytes, so it is never another file's or an older header's;
// a damaged header is parsed every time, for its message.
class KnownHeaders {
 public:
  struct Entry {
    detail::Layout layout;  // its record count is the first header's: the caller takes its own
    std::shared_ptr<const TableCore::FieldNames> names;
  };
  static KnownHeaders& instance() {
    static auto* k = new KnownHeaders;  // never destroyed: tables may close during exit
    return *k;
  }
  static std::string keyOf(std::string_view header) {
    std::string key(header);
    std::memset(key.data() + 1, 0, std::min<size_t>(7, key.size() - 1));  // the date and the record count
    return key;
  }
  std::shared_ptr<const Entry> find(const std::string& key) {
    std::lock_guard<std::mutex> g(m_);
    auto it = known_.find(key);
    return it == known_.end() ? nullptr : it->second;
  }
  void add(std::string key, std::shared_ptr<const Entry> e) {
    std::lock_guard<std::mutex> g(m_);
    // a program opens far fewer layouts than this; headers of tens of kilobytes each are not kept by the
    // hundred
    if (known_.size() >= kMostKept || bytes_ + key.size() > kMostBytes) {
      known_.clear();
      bytes_ = 0;
    }
    const size_t size = key.size();
    if (known_.emplace(std::move(key), std::move(e)).second) bytes_ += size;
  }

 private:
  static constexpr size_t kMostKept = 512, kMostBytes = size_t(4) << 20;
  std::mutex m_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> known_;
  size_t bytes_ = 0;
};
}  // namespace

Status TableCore::loadLayout() {
  std::string prefix(detail::kHeaderPrefix, '\0');
  size_t got = 0;
  XB_RETURN_IF_ERROR(file_->read(0, prefix.data(), prefix.size(), &got));
  if (got < detail::kHeaderPrefix)
    return Status::corruption(path_ + ": troppo corto per l'intestazione di una tabella (" + std::to_string(got) + " byte)");
  size_t hlen = detail::headerLengthFromPrefix(prefix);
  if (hlen < detail::kHeaderPrefix) hlen = detail::kHeaderPrefix;
  std::string header(hlen, '\0');
  XB_RETURN_IF_ERROR(file_->read(0, header.data(), hlen, &got));
  header.resize(got);
  std::string key = header.size() >= detail::kHeaderPrefix ? KnownHeaders::keyOf(header) : std::string();
  auto known = key.empty() ? nullptr : KnownHeaders::instance().find(key);
  if (!known) {
    auto parsed = detail::parseHeader(header, path_);
    if (!parsed) return parsed.status();
    auto names = std::make_shared<FieldNames>();
    names->reserve(parsed->fields.size());
    for (size_t i = 0; i < parsed->fields.size(); ++i) names->emplace(parsed->fields[i].name, int(i));
    auto entry = std::make_shared<KnownHeaders::Entry>();
    entry->layout = std::move(parsed.value());
    entry->names = std::move(names);
    known = entry;
    if (!key.empty()) KnownHeaders::instance().add(std::move(key), std::move(entry));
  }
  const detail::Layout* layout = &known->layout;

  version_ = layout->version;
  codePage_ = layout->codePage;
  tableFlags_ = layout->tableFlags;
  visualFoxPro_ = layout->visualFoxPro;
  headerLength_ = layout->headerLength;
  recordLength_ = layout->recordLength;
  fields_ = layout->fields;
  byName_ = known->names;
  for (NameSeen& n : namesSeen_) n.index = -1;  // forgotten; their memory stays for the next names
  count_ = detail::getLe32(header.data() + 4);  // this header's own

  // the size the open saw serves when it holds every record the header counts (records are only added while
  // a table is open); else it is asked again, as another copy may have added records since the open
  const uint64_t needed = uint64_t(headerLength_) + uint64_t(count_) * recordLength_;
  std::optional<uint64_t> opened = file_->takeSizeAsOpened();
  Result<uint64_t> size = opened && *opened >= needed ? Result<uint64_t>(*opened) : file_->size();
  if (!size) return size.status();
  if (*size < needed) {
    const uint64_t holds = *size <= headerLength_ ? 0 : (*size - headerLength_) / recordLength_;
    return Status::corruption(path_ + ": troncato: l'intestazione conta " + std::to_string(count_) +
                              " record ma il file ne contiene " + std::to_string(holds));
  }
  if (count_ > kMaxRecords) return Status::corruption(path_ + ": numero di record fuori limite");

  memo_.reset();
  memoPath_.clear();
  if (layout->memo != MemoKind::kNone) {
    const std::string ext = layout->memo == MemoKind::kFpt ? ".fpt" : ".dbt";
    const std::string wanted = replaceExtension(path_, ext);
    auto found = env_->resolve(wanted);
    memoPath_ = found ? *found : wanted;
    if (found) {
      auto m = detail::MemoFile::open(env_, memoPath_, layout->memo, readOnly_);
      if (!m && m.status().code() == Status::Code::kReadOnly && readOnly_)
        m = detail::MemoFile::open(env_, memoPath_, layout->memo, true);
      if (!m) return m.status();
      memo_ = std::move(m.value());
    }
  }
  cacheCount_ = 0;
  pendingCount_ = 0;
  pending_.clear();
  blank_.assign(recordLength_, ' ');
  for (const auto& f : fields_)
    if (isBinaryField(f, visualFoxPro_)) std::memset(blank_.data() + f.offset, 0, f.width);
  layoutLoaded_ = true;
  return Status::ok();
}

Status TableCore::create(const std::string& path, std::vector<FieldDef> fields, const CreateOptions& options) {
  Env* env = options.env ? options.env : Env::posix();
  XB_RETURN_IF_ERROR(detail::validateNewFields(fields));
  bool memo = false;
  for (const auto& f : fields) memo = memo || f.type == 'M';

  const std::string memoPath = replaceExtension(path, ".fpt");
  const std::string bagPath = replaceExtension(path, ".cdx");
  if (auto existing = env->resolve(path)) {
    if (!options.replace) return Status::invalidArgument(*existing + ": la tabella esiste già"_cp);
    // Never replace a table another copy has open.
    auto f = env->open(*existing, OpenMode::kReadWrite);
    if (f) {
      Status s = (*f)->lock(kOpenMarker, 1, LockKind::kExclusive);
      if (s.code() == Status::Code::kLockConflict)
        return Status::lockConflict(*existing + ": in uso da altro utente, impossibile ricrearlo");
    }
    XB_RETURN_IF_ERROR(env->remove(*existing));
  }
  // A memo file or an index bag without its table (or of the table replaced) belongs to nothing the new
  // table holds: an old bag would give it keys of other records.
  for (const std::string& companion : {memoPath, bagPath}) {
    if (auto old = env->resolve(companion)) XB_RETURN_IF_ERROR(env->remove(*old));
  }
  if (memo) XB_RETURN_IF_ERROR(detail::MemoFile::create(env, memoPath, MemoKind::kFpt, options.memoBlockSize));

  // made only if nobody made it meanwhile
  auto f = env->open(path, OpenMode::kCreateNew);
  if (!f) {
    if (f.status().code() == Status::Code::kInvalidArgument) return Status::invalidArgument(path + ": la tabella esiste già"_cp);
    return f.status();
  }
  std::string bytes = detail::buildHeader(fields, 0);
  bytes += char(detail::kEofMarker);
  Status s = (*f)->write(0, bytes.data(), bytes.size());
  if (s) s = (*f)->sync();
  if (!s) {
    // a table that could not be written whole (a full disk) is not left behind half made
    f.value().reset();
    env->remove(path);
    if (memo) env->remove(memoPath);
  }
  return s;
}

TableCore::~TableCore() { close(); }

Status TableCore::close() {
  if (closed_) return Status::ok();
  // A handle whose open failed halfway has nothing to write. What it wrote goes to the disk a moment after
  // the close, on the flusher's thread, as a save's writes do: closing a screen does not wait for the disk,
  // and a table renamed once closed (one made beside and put in place) is synced all the same.
  Status s = file_ && layoutLoaded_ ? flush(Sync::kWhenClosed) : Status::ok();
  releaseLocks();
  (void)dropTemporaryOrder();  // a private order's file does not outlive the table
  tagKeys_.clear();
  keyEnv_.reset();
  bag_.reset();
  memo_.reset();
  file_.reset();
  closed_ = true;
  eof_ = bof_ = true;
  return s;
}

void TableCore::releaseLocks() {
  if (!file_) return;
  if (!exclusive_) {
    for (uint32_t r : locks_) file_->unlock(kLockBase - r, 1);
    if (fileLocked_) file_->unlock(kLockBase - kMaxRecords, kMaxRecords + 1);
  }
  locks_.clear();
  fileLocked_ = false;
}

bool TableCore::hasMemo() const { return memo_ != nullptr; }

void TableCore::swapCursorState(CursorState& s) {
  std::swap(recNo_, s.recNo);
  std::swap(eof_, s.eof);
  std::swap(bof_, s.bof);
  std::swap(dirty_, s.dirty);
  std::swap(newRecord_, s.newRecord);
  std::swap(unwritten_, s.unwritten);
  std::swap(found_, s.found);
  rec_.swap(s.rec);
  orig_.swap(s.orig);
  std::swap(order_, s.order);
  std::swap(pos_, s.pos);
  scopeTop_.swap(s.scopeTop);
  scopeBottom_.swap(s.scopeBottom);
  std::swap(hasTop_, s.hasTop);
  std::swap(hasBottom_, s.hasBottom);
  scopes_.swap(s.scopes);
  std::swap(moved_, s.moved);
}

std::string TableCore::kindName() const {
  switch (version_) {
    case 0x02: return "FoxBASE";
    case 0x03: return "dBase III / FoxPro senza memo";
    case 0x04: return "dBase IV senza memo";
    case 0x05: return "dBase V senza memo";
    case 0x30: return "Visual FoxPro";
    case 0x31: return "Visual FoxPro con autoincremento";
    case 0x32: return "Visual FoxPro con varchar";
    case 0x83: return "dBase III con memo DBT";
    case 0x8B: return "dBase IV con memo DBT";
    case 0xF5: return "FoxPro 2.x con memo FPT";
    case 0xFB: return "FoxBASE con memo";
    default: return "dBase";
  }
}

int TableCore::fieldIndex(std::string_view name) const {
  // a field's name is short: its first and last eight bytes (or fewer) tell names apart well enough
  const size_t n = name.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0) {
    a = uint64_t(p[0]) | uint64_t(p[n / 2]) << 8 | uint64_t(p[n - 1]) << 16;
  }
  const uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
  static_assert(std::tuple_size_v<decltype(namesSeen_)> == 128);
  // two slots side by side for each name: the few dozen names a table is asked for seldom push each other out
  const size_t slot = static_cast<size_t>((h ^ h >> 29) >> 57) & ~size_t(1);
  NameSeen* pair = &namesSeen_[slot];
  for (int k = 0; k < 2; ++k)
    if (pair[k].index >= 0 && pair[k].name == name) return pair[k].index;
  const int found = fieldIndexByName(name);
  if (found >= 0) {
    // an empty slot first, else the one the name's hash picks
    NameSeen& into = pair[0].index < 0 ? pair[0] : pair[1].index < 0 ? pair[1] : pair[(h >> 56) & 1];
    into.name.assign(name);
    into.index = found;
  }
  return found;
}

int TableCore::fieldIndexByName(std::string_view name) const {
  auto find = [this](std::string_view n) {
    char up[32];
    if (n.size() > sizeof up) return byName_->find(upperAscii(n));
    for (size_t i = 0; i < n.size(); ++i) up[i] = n[i] >= 'a' && n[i] <= 'z' ? char(n[i] - 32) : n[i];
    return byName_->find(std::string_view(up, n.size()));
  };
  if (!byName_) return -1;
  auto it = find(name);
  // A table keeps ten characters of a name: a longer one (as a database container gives its fields, and
  // their index keys use) means the field it begins with.
  if (it == byName_->end() && name.size() > 10) it = find(name.substr(0, 10));
  return it == byName_->end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------------------
// Reading and writing records

Status TableCore::refreshCount() {
  if (exclusive_ || closed_) return Status::ok();
  char b[4];
  XB_RETURN_IF_ERROR(file_->readExact(4, b, 4, "l'intestazione della tabella"));
  const uint32_t n = getLe32(b);
  if (n > kMaxRecords) return Status::corruption(path_ + ": numero di record fuori limite");
  count_ = n;
  return Status::ok();
}

uint32_t TableCore::recordCount() {
  if (closed_) return 0;
  refreshCount();
  return count_;
}

Status TableCore::readRecord(uint32_t r, char* out, bool sequential, int direction) {
  if (pendingCount_ && r >= pendingFirst_ && r < pendingFirst_ + pendingCount_) {
    std::memcpy(out, pending_.data() + size_t(r - pendingFirst_) * recordLength_, recordLength_);
    return Status::ok();
  }
  // In exclusive use nobody else changes records, so whatever the read-ahead holds can serve any read; but
  // only a scan in natural order fills it: reads in index order jump about, and a window read for each
  // would cost many times the record.
  if (exclusive_ && !sequential && cacheCount_ && r >= cacheFirst_ && r < cacheFirst_ + cacheCount_) {
    std::memcpy(out, cache_.data() + size_t(r - cacheFirst_) * recordLength_, recordLength_);
    return Status::ok();
  }
  if (sequential) {
    // In shared use another copy may change records at any time: read-ahead serves a scan, not a screen
    // that shows the same records a while later.
    const int64_t now = exclusive_ ? 0 : coarseMillis();
    if (!exclusive_ && cacheCount_ && now - cacheFilled_ > kSharedCacheLifeMs) cacheCount_ = 0;
    if (!(cacheCount_ && r >= cacheFirst_ && r < cacheFirst_ + cacheCount_)) {
      cacheFilled_ = now;
      const uint32_t window = uint32_t(std::max<size_t>(1, kCacheBytes / recordLength_));
      uint32_t first = r;
      if (direction < 0) first = r > window ? r - window + 1 : 1;
      uint32_t last = std::min<uint64_t>(uint64_t(first) + window - 1, std::max(count_, r));
      cache_.resize(size_t(last - first + 1) * recordLength_);
      size_t got = 0;
      cacheCount_ = 0;
      XB_RETURN_IF_ERROR(
          file_->read(headerLength_ + uint64_t(first - 1) * recordLength_, cache_.data(), cache_.size(), &got));
      if (got < size_t(r - first + 1) * recordLength_)
        return Status::corruption(path_ + ": record " + std::to_string(r) + " cade oltre la fine del file");
      cacheFirst_ = first;
      cacheCount_ = uint32_t(got / recordLength_);
    }
    std::memcpy(out, cache_.data() + size_t(r - cacheFirst_) * recordLength_, recordLength_);
    return Status::ok();
  }
  size_t got = 0;
  XB_RETURN_IF_ERROR(file_->read(headerLength_ + uint64_t(r - 1) * recordLength_, out, recordLength_, &got));
  if (got != recordLength_)
    return Status::corruption(path_ + ": record " + std::to_string(r) + " cade oltre la fine del file");
  return Status::ok();
}

Status TableCore::markBroken(Status s) {
  broken_ = true;
  return Status::broken(s.message() + " (la tabella va riaperta prima di scriverla di nuovo)");
}

Status TableCore::writeRecord(uint32_t r, const char* data) {
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  if (cacheCount_ && r >= cacheFirst_ && r < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t(r - cacheFirst_) * recordLength_, data, recordLength_);
  if (exclusive_) {
    if (pendingCount_ && r >= pendingFirst_ && r < pendingFirst_ + pendingCount_) {
      std::memcpy(pending_.data() + size_t(r - pendingFirst_) * recordLength_, data, recordLength_);
      return Status::ok();
    }
    if (pendingCount_ == 0 || r == pendingFirst_ + pendingCount_) {
      if (pendingCount_ == 0) pendingFirst_ = r;
      pending_.append(data, recordLength_);
      ++pendingCount_;
      if (pending_.size() >= kPendingBytes) return flushWrites();
      return Status::ok();
    }
    XB_RETURN_IF_ERROR(flushWrites());
  }
  Status s = file_->write(headerLength_ + uint64_t(r - 1) * recordLength_, data, recordLength_);
  return s ? s : markBroken(s);
}

Status TableCore::flushWrites() {
  if (pendingCount_ == 0) return Status::ok();
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  const bool atEnd = pendingFirst_ + pendingCount_ - 1 == count_;
  if (atEnd) pending_ += char(detail::kEofMarker);
  Status s = file_->write(headerLength_ + uint64_t(pendingFirst_ - 1) * recordLength_, pending_.data(),
                          pending_.size());
  pending_.clear();
  pendingCount_ = 0;
  return s ? s : markBroken(s);
}

Status TableCore::writeHeaderCount() {
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  char b[7];
  detail::putUpdateDate(b);
  putLe32(b + 3, count_);
  Status s = file_->write(1, b, sizeof b);
  return s ? s : markBroken(s);
}

Status TableCore::commitCurrent() {
  if (!dirty_) return Status::ok();
  // with an index, the record and its keys go to the files in the order writeWithKeys() explains
  XB_RETURN_IF_ERROR(bag_ ? writeWithKeys() : writeRecord(recNo_, rec_.data()));
  dirty_ = false;
  newRecord_ = false;
  unwritten_ = false;
  return Status::ok();
}

// What exclusive use keeps in memory for the table: records, then the count that makes appended ones part
// of the table. The index bag calls it before it overwrites pages on the file (see openIndex()).
Status TableCore::writeTablePending() {
  // after a failed write nothing more goes out: not even the count, which would count records never written
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  XB_RETURN_IF_ERROR(flushWrites());
  if (!headerDirty_) return Status::ok();
  XB_RETURN_IF_ERROR(writeHeaderCount());
  const char eof = char(detail::kEofMarker);
  Status s = file_->write(headerLength_ + uint64_t(count_) * recordLength_, &eof, 1);
  if (!s) return markBroken(s);
  headerDirty_ = false;
  return Status::ok();
}

Status TableCore::flush(Sync sync) {
  if (closed_ || !file_) return Status::ok();
  XB_RETURN_IF_ERROR(commitCurrent());
  // exclusive: the bag writes its new pages, then has the table write its records and count, then
  // overwrites its pages in place
  if (bag_) XB_RETURN_IF_ERROR(bag_->flush(sync != Sync::kNow));
  XB_RETURN_IF_ERROR(writeTablePending());
  if (readOnly_) return Status::ok();
  if (sync == Sync::kWhenClosed) {
    XB_RETURN_IF_ERROR(file_->syncWhenClosed());
    if (memo_) XB_RETURN_IF_ERROR(memo_->file().syncWhenClosed());
    return Status::ok();
  }
  if (sync == Sync::kSoon) {
    XB_RETURN_IF_ERROR(file_->syncSoon());
    if (memo_) XB_RETURN_IF_ERROR(memo_->file().syncSoon());
    return Status::ok();
  }
  XB_RETURN_IF_ERROR(file_->sync());
  if (memo_) XB_RETURN_IF_ERROR(memo_->file().sync());
  return Status::ok();
}

Status TableCore::setBlank() {
  rec_ = blank_;
  return Status::ok();
}

// ---------------------------------------------------------------------------------------------------------
// Position

Status TableCore::goTo(uint32_t r) {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  pos_ = IndexPosition{};
  if (r == 0 || r > count_) XB_RETURN_IF_ERROR(refreshCount());
  if (r >= 1 && r <= count_) {
    rec_.resize(recordLength_);
    XB_RETURN_IF_ERROR(readRecord(r, rec_.data(), false, 0));
    recNo_ = r;
    eof_ = bof_ = false;
    return Status::ok();
  }
  setBlank();
  recNo_ = count_ + 1;
  eof_ = true;
  bof_ = count_ == 0;
  return Status::ok();
}

Status TableCore::skipToVisible(int direction) {
  while (!eof_ && !visible()) {
    uint32_t next = direction > 0 ? recNo_ + 1 : recNo_ - 1;
    if (direction > 0 && next > count_) {
      XB_RETURN_IF_ERROR(refreshCount());
      if (next > count_) {
        setBlank();
        recNo_ = count_ + 1;
        eof_ = true;
        return Status::ok();
      }
    }
    if (next < 1) {
      // Nothing visible from here back to the top: the table is empty to this view.
      setBlank();
      recNo_ = count_ + 1;
      eof_ = bof_ = true;
      return Status::ok();
    }
    XB_RETURN_IF_ERROR(readRecord(next, rec_.data(), true, direction));
    recNo_ = next;
  }
  return Status::ok();
}

Status TableCore::goTop() {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ > 0) return orderedTop();
  XB_RETURN_IF_ERROR(refreshCount());
  return firstInNaturalOrder(true);
}

Status TableCore::firstInNaturalOrder(bool readAhead) {
  if (count_ == 0) return goTo(0);
  rec_.resize(recordLength_);
  XB_RETURN_IF_ERROR(readRecord(1, rec_.data(), readAhead, 1));
  recNo_ = 1;
  eof_ = bof_ = false;
  XB_RETURN_IF_ERROR(skipToVisible(1));
  if (eof_) bof_ = true;
  return Status::ok();
}

Status TableCore::goBottom() {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ > 0) return orderedBottom();
  XB_RETURN_IF_ERROR(refreshCount());
  if (count_ == 0) return goTo(0);
  rec_.resize(recordLength_);
  XB_RETURN_IF_ERROR(readRecord(count_, rec_.data(), true, -1));
  recNo_ = count_;
  eof_ = bof_ = false;
  return skipToVisible(-1);
}

Status TableCore::skip(int64_t n) {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ > 0 && n != 0) return orderedSkip(n);
  if (n == 0) {
    // Re-read the current record, as another copy may have changed it.
    if (!eof_) return goTo(recNo_);
    return Status::ok();
  }
  bof_ = false;
  if (n > 0) {
    for (int64_t k = 0; k < n && !eof_; ++k) {
      uint32_t next = recNo_ + 1;
      while (true) {
        if (next > count_) {
          XB_RETURN_IF_ERROR(refreshCount());
          if (next > count_) {
            setBlank();
            recNo_ = count_ + 1;
            eof_ = true;
            break;
          }
        }
        XB_RETURN_IF_ERROR(readRecord(next, rec_.data(), true, 1));
        recNo_ = next;
        if (visible()) break;
        ++next;
      }
    }
    return Status::ok();
  }
  for (int64_t k = 0; k < -n; ++k) {
    uint32_t r = eof_ ? count_ + 1 : recNo_;
    bool moved = false;
    while (r > 1) {
      --r;
      rec_.resize(recordLength_);
      XB_RETURN_IF_ERROR(readRecord(r, rec_.data(), true, -1));
      if (!deletedHidden_ || rec_[0] != '*') {
        recNo_ = r;
        eof_ = false;
        moved = true;
        break;
      }
    }
    if (!moved) {
      // Past the top: stay on the first visible record, with bof set.
      XB_RETURN_IF_ERROR(goTop());
      bof_ = true;
      return Status::ok();
    }
  }
  return Status::ok();
}

// ---------------------------------------------------------------------------------------------------------
// Field reads

std::string_view TableCore::raw(size_t i) const {
  const auto& f = fields_[i];
  return std::string_view(rec_.data() + f.offset, f.width);
}

std::string TableCore::text(size_t i) const { return std::string(raw(i)); }

double TableCore::number(size_t i) const {
  const auto& f = fields_[i];
  const char* p = rec_.data() + f.offset;
  switch (f.type) {
    case 'N':
    case 'F': {
      auto v = dec::parse(raw(i));
      return v ? *v : 0.0;
    }
    case 'I': return f.width == 4 ? double(int32_t(getLe32(p))) : 0.0;
    case 'Y': return f.width == 8 ? double(getLe64(p)) / 10000.0 : 0.0;
    case 'B':
      if (visualFoxPro_ && f.width == 8) {
        double d;
        uint64_t u = uint64_t(getLe64(p));
        std::memcpy(&d, &u, 8);
        return std::isfinite(d) ? d : 0.0;
      }
      return 0.0;
    default: return 0.0;
  }
}

cal::Day TableCore::date(size_t i) const {
  const auto& f = fields_[i];
  if (f.type == 'D') return cal::fromDtos(raw(i));
  if (f.type == 'T' && f.width == 8) {
    const int32_t jd = int32_t(getLe32(rec_.data() + f.offset));
    return jd > 0 && jd < 5373484 ? jd : cal::kEmpty;
  }
  return cal::kEmpty;
}

bool TableCore::logical(size_t i) const {
  const char c = raw(i)[0];
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

uint32_t TableCore::memoPointer(size_t i) const { return memoBlockOf(raw(i)); }

uint32_t TableCore::memoBlockOf(std::string_view stored) {
  if (stored.size() == 4) return getLe32(stored.data());
  uint64_t v = 0;
  for (char c : stored) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + uint64_t(c - '0');
      if (v > 0xFFFFFFFFull) return 0xFFFFFFFF;
    } else if (c != ' ' && c != '\0') {
      return 0xFFFFFFFF;
    }
  }
  return uint32_t(v);
}

Result<std::string> TableCore::memo(size_t i) {
  const auto& f = fields_[i];
  if (!isMemoField(f, visualFoxPro_)) return Status::invalidArgument("il campo " + f.name + " non è un memo"_cp);
  const uint32_t block = memoPointer(i);
  if (block == 0) return std::string();
  if (block == 0xFFFFFFFF)
    return Status::corruption(path_ + ": record " + std::to_string(recNo_) + " campo " + f.name +
                              " contiene un puntatore memo danneggiato");
  if (!memo_) return Status::notFound(path_ + ": manca il file memo " + memoPath_);
  return memo_->read(block);
}

Result<std::string> TableCore::display(size_t i) {
  const auto& f = fields_[i];
  const char* p = rec_.data() + f.offset;
  switch (f.type) {
    case 'C': return rtrim(raw(i));
    case 'N':
    case 'F': return trim(raw(i));
    case 'D': return isoDate(date(i));
    case 'L': {
      const char c = raw(i)[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return std::string("T");
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return std::string("F");
      return std::string();
    }
    case 'I':
      if (f.width == 4) return std::to_string(int32_t(getLe32(p)));
      break;
    case 'Y':
      if (f.width == 8) return dec::formatFixed(double(getLe64(p)) / 10000.0, 4).value_or("");
      break;
    case 'B':
      if (visualFoxPro_ && f.width == 8)
        return dec::formatFixed(number(i), f.decimals).value_or("");
      return memo(i);
    case 'T':
      if (f.width == 8) {
        const cal::Day d = date(i);
        if (d == cal::kEmpty) return std::string();
        const uint32_t ms = getLe32(p + 4);
        char buf[16];
        const uint32_t secs = (ms + 500) / 1000;
        std::snprintf(buf, sizeof buf, " %02u:%02u:%02u", (secs / 3600) % 24, secs / 60 % 60, secs % 60);
        return isoDate(d) + buf;
      }
      break;
    case 'M':
    case 'G':
    case 'P': return memo(i);
    default: break;
  }
  return rtrim(raw(i));
}

// ---------------------------------------------------------------------------------------------------------
// Field writes

Status TableCore::checkWritable(size_t i) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  if (i != size_t(-1) && i >= fields_.size()) return Status::invalidArgument(path_ + ": campo inesistente " + std::to_string(i + 1));
  if (!indexProblem_.empty()) return Status::readOnly(indexProblem_);
  if (eof_) return Status::invalidArgument(path_ + ": nessun record corrente (fine file)");
  if (!exclusive_ && !fileLocked_ && !locks_.count(recNo_))
    return Status::invalidArgument(path_ + ": record " + std::to_string(recNo_) + " non è bloccato"_cp);
  return Status::ok();
}

template <typename Encode>
Status TableCore::setEncoded(size_t i, Encode encode) {
  XB_RETURN_IF_ERROR(checkWritable(i));
  // Encoded into a scratch copy, so that a refused value leaves the field as it was.
  if (scratch_.size() < fields_[i].width) scratch_.resize(fields_[i].width);
  XB_RETURN_IF_ERROR(encode(scratch_.data()));
  return putField(i, std::string_view(scratch_.data(), fields_[i].width));
}

Status TableCore::putField(size_t i, std::string_view bytes) {
  const auto& f = fields_[i];
  markDirty();
  std::memcpy(rec_.data() + f.offset, bytes.data(), f.width);
  return Status::ok();
}

Status TableCore::encodeText(size_t i, std::string_view value, bool truncate, char* out) const {
  const auto& f = fields_[i];
  if (f.type != 'C') return Status::invalidArgument("il campo " + f.name + " non è di tipo testo"_cp);
  if (value.size() > f.width && !truncate) {
    for (size_t k = f.width; k < value.size(); ++k)
      if (value[k] != ' ')
        return Status::invalidArgument("un testo di " + std::to_string(rtrim(value).size()) +
                                       " caratteri non entra nel campo " + f.name + " (C " +
                                       std::to_string(f.width) + ")");
  }
  const size_t n = std::min<size_t>(value.size(), f.width);
  std::memcpy(out, value.data(), n);
  std::memset(out + n, ' ', f.width - n);
  return Status::ok();
}

Status TableCore::encodeNumber(size_t i, double value, char* out) const {
  const auto& f = fields_[i];
  switch (f.type) {
    case 'N':
    case 'F': {
      auto s = dec::formatFixed(value, f.decimals);
      if (!s) return Status::invalidArgument("il campo " + f.name + " non può contenere un numero infinito o indefinito"_cp);
      if (s->size() > f.width)
        return Status::invalidArgument("il numero " + *s + " non entra nel campo " + f.name + " (N " +
                                       std::to_string(f.width) + "." + std::to_string(f.decimals) + ")");
      std::memset(out, ' ', f.width - s->size());
      std::memcpy(out + f.width - s->size(), s->data(), s->size());
      return Status::ok();
    }
    case 'I': {
      const double r = dec::round(value, 0);
      if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return Status::invalidArgument("il numero non entra nel campo intero " + f.name);
      putLe32(out, uint32_t(int32_t(r)));
      return Status::ok();
    }
    case 'Y': {
      const double r = dec::round(value, 4) * 10000.0;
      if (!(std::fabs(r) < 9.2e18)) return Status::invalidArgument("il numero non entra nel campo " + f.name);
      putLe64(out, uint64_t(int64_t(std::llround(r))));
      return Status::ok();
    }
    case 'B':
      if (visualFoxPro_ && f.width == 8) {
        if (!std::isfinite(value))
          return Status::invalidArgument("il campo " + f.name + " non può contenere quel numero"_cp);
        uint64_t u;
        std::memcpy(&u, &value, 8);
        putLe64(out, u);
        return Status::ok();
      }
      [[fallthrough]];
    default: return Status::invalidArgument("il campo " + f.name + " non è numerico"_cp);
  }
}

Status TableCore::encodeDate(size_t i, cal::Day value, char* out) const {
  const auto& f = fields_[i];
  if (f.type == 'D') {
    std::memcpy(out, cal::toDtos(value).data(), 8);
    return Status::ok();
  }
  if (f.type == 'T' && f.width == 8) {
    putLe32(out, uint32_t(value));
    putLe32(out + 4, 0);
    return Status::ok();
  }
  return Status::invalidArgument("il campo " + f.name + " non è una data"_cp);
}

Status TableCore::encodeLogical(size_t i, bool value, char* out) const {
  const auto& f = fields_[i];
  if (f.type != 'L') return Status::invalidArgument("il campo " + f.name + " non è logico"_cp);
  out[0] = value ? 'T' : 'F';
  return Status::ok();
}

Status TableCore::setText(size_t i, std::string_view value, bool truncate) {
  return setEncoded(i, [&](char* out) { return encodeText(i, value, truncate, out); });
}

Status TableCore::setNumber(size_t i, double value) {
  return setEncoded(i, [&](char* out) { return encodeNumber(i, value, out); });
}

Status TableCore::setDate(size_t i, cal::Day value) {
  return setEncoded(i, [&](char* out) { return encodeDate(i, value, out); });
}

Status TableCore::setLogical(size_t i, bool value) {
  return setEncoded(i, [&](char* out) { return encodeLogical(i, value, out); });
}

Status TableCore::storeMemoPointer(size_t i, uint32_t block) {
  const auto& f = fields_[i];
  if (f.width == 4) {
    markDirty();
    putLe32(rec_.data() + f.offset, block);
    return Status::ok();
  }
  std::string b = block ? std::to_string(block) : std::string();
  if (b.size() > f.width) return Status::invalidArgument(path_ + ": numero di blocco memo troppo grande per " + f.name);
  b.insert(b.begin(), f.width - b.size(), ' ');
  return putField(i, b);
}

Status TableCore::setMemo(size_t i, std::string_view value) {
  XB_RETURN_IF_ERROR(checkWritable(i));
  const auto& f = fields_[i];
  if (!isMemoField(f, visualFoxPro_)) return Status::invalidArgument("il campo " + f.name + " non è un memo"_cp);
  if (!memo_) return Status::notFound(path_ + ": manca il file memo " + memoPath_);
  uint32_t old = memoPointer(i);
  if (old == 0xFFFFFFFF) old = 0;
  auto block = memo_->write(value, old, !exclusive_);
  if (!block) return block.status();
  return storeMemoPointer(i, *block);
}

Status TableCore::encodeFromText(size_t i, std::string_view value, std::string* bytes) const {
  if (i >= fields_.size()) return Status::invalidArgument(path_ + ": campo " + std::to_string(i + 1) + " inesistente");
  if (isMemoField(fields_[i], visualFoxPro_)) {
    *bytes = std::string(value);
    return Status::ok();
  }
  bytes->assign(fields_[i].width, '\0');
  return encodeFromText(i, value, bytes->data());
}

Status TableCore::encodeFromText(size_t i, std::string_view value, char* out) const {
  const auto& f = fields_[i];
  auto notA = [&](const char* what) {
    return Status::invalidArgument("\"" + std::string(value) + "\" non è "_cp + what + " (campo " + f.name + ")");
  };
  switch (f.type) {
    case 'C': return encodeText(i, value, false, out);
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B': {
      auto v = dec::parse(value);
      if (!v) return notA("un numero");
      // Text that says more than the field keeps is refused, as a number too wide is: a value typed with
      // three decimals is not silently rounded to two. (Trailing zeros say nothing more.)
      const int decimals = f.type == 'I' ? 0 : f.type == 'Y' ? 4 : f.decimals;
      if (!(f.type == 'B' && visualFoxPro_) && std::isfinite(*v) &&
          std::fabs(dec::round(*v, decimals) - *v) > 1e-9 * std::max(1.0, std::fabs(*v))) {
        return Status::invalidArgument("il numero " + trim(value) + " ha più decimali di quanti ne tenga il campo "_cp +
                                       f.name + " (" + std::string(1, f.type) + " " + std::to_string(f.width) + "." +
                                       std::to_string(decimals) + ")");
      }
      return encodeNumber(i, *v, out);
    }
    case 'D':
    case 'T': {
      const std::string t = trim(value);
      if (t.empty()) return encodeDate(i, cal::kEmpty, out);
      cal::Day d = cal::kEmpty;
      if (t.size() >= 10 && t[4] == '-' && t[7] == '-')
        d = cal::fromDtos(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2));
      else if (t.size() == 8)
        d = cal::fromDtos(t);
      if (d == cal::kEmpty) return notA("una data (aaaa-mm-gg)");
      return encodeDate(i, d, out);
    }
    case 'L': {
      const std::string t = upperAscii(trim(value));
      if (t == "T" || t == ".T." || t == "Y" || t == "S" || t == "TRUE" || t == "1") return encodeLogical(i, true, out);
      if (t == "F" || t == ".F." || t == "N" || t == "FALSE" || t == "0") return encodeLogical(i, false, out);
      if (t.empty()) {  // neither true nor false: stays blank, as a dump shows it
        out[0] = ' ';
        return Status::ok();
      }
      return notA("un valore logico (T o F)");
    }
    default:
      return Status::invalidArgument("il campo " + f.name + " di tipo " + f.type + " non può essere scritto"_cp);
  }
}

Status TableCore::setFromText(size_t i, std::string_view value) {
  if (i < fields_.size() && isMemoField(fields_[i], visualFoxPro_)) return setMemo(i, value);
  return setEncoded(i, [&](char* out) { return encodeFromText(i, value, out); });
}

Status TableCore::setDeleted(bool del) {
  XB_RETURN_IF_ERROR(checkWritable(size_t(-1)));
  markDirty();
  rec_[0] = del ? '*' : ' ';
  return Status::ok();
}

// ---------------------------------------------------------------------------------------------------------
// Appends and locks

Status TableCore::append() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (broken_) return Status::broken(path_ + ": una scrittura precedente è fallita; riaprire la tabella"_cp);
  if (!indexProblem_.empty()) return Status::readOnly(indexProblem_);
  XB_RETURN_IF_ERROR(commitCurrent());

  if (exclusive_) {
    if (count_ >= kMaxRecords) return Status::invalidArgument(path_ + ": tabella piena");
    ++count_;
    headerDirty_ = true;
    XB_RETURN_IF_ERROR(writeRecord(count_, blank_.data()));
    setBlank();
    recNo_ = count_;
    eof_ = bof_ = false;
    pos_ = IndexPosition{};
    unwritten_ = true;
    if (bag_) newRecord_ = dirty_ = true;  // its keys go in when it is written
    return Status::ok();
  }

  if (!fileLocked_) {
    Status s = file_->lockWaiting(kLockBase, 1, LockKind::kExclusive, kHeaderLockPatience);
    if (!s) return s.code() == Status::Code::kLockConflict
                        ? Status::lockConflict(path_ + ": tabella bloccata da altro utente, impossibile aggiungere record")
                        : s;
  }
  auto unlockHeader = [&] {
    if (!fileLocked_) file_->unlock(kLockBase, 1);
  };
  Status s = refreshCount();
  if (s && count_ >= kMaxRecords) s = Status::invalidArgument(path_ + ": tabella piena");
  const uint32_t r = count_ + 1;
  if (s && !fileLocked_) s = file_->lock(kLockBase - r, 1, LockKind::kExclusive);
  if (!s) {
    unlockHeader();
    return s;
  }
  // Record and end-of-file marker first, the count last.
  std::string blank = blank_ + char(detail::kEofMarker);
  s = file_->write(headerLength_ + uint64_t(r - 1) * recordLength_, blank.data(), blank.size());
  if (s) {
    count_ = r;
    s = writeHeaderCount();
  } else {
    s = markBroken(s);
  }
  unlockHeader();
  if (!s) {
    if (!fileLocked_) file_->unlock(kLockBase - r, 1);
    return s;
  }
  locks_.insert(r);
  blank.pop_back();
  rec_ = blank;
  recNo_ = r;
  eof_ = bof_ = false;
  pos_ = IndexPosition{};
  unwritten_ = true;
  if (bag_) newRecord_ = dirty_ = true;  // its keys go in when it is written
  return Status::ok();
}

Status TableCore::discardChange() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (dirty_) rec_ = orig_;
  dirty_ = false;
  return Status::ok();
}

Status TableCore::cancelAppend() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!unwritten_ || eof_) return Status::invalidArgument(path_ + ": nessuna aggiunta da annullare");
  const uint32_t r = recNo_;
  dirty_ = newRecord_ = unwritten_ = false;
  pos_ = IndexPosition{};
  auto leave = [&](Status s) {
    setBlank();
    recNo_ = count_ + 1;
    eof_ = true;
    return s;
  };
  if (exclusive_) {
    if (r == count_) {
      // still in memory or beyond the count on the file: it goes with the count
      if (pendingCount_ && pendingFirst_ + pendingCount_ - 1 == r) {
        --pendingCount_;
        pending_.resize(size_t(pendingCount_) * recordLength_);
      }
      --count_;
      headerDirty_ = true;
      return leave(Status::ok());
    }
  } else if (!fileLocked_) {
    Status s = file_->lockWaiting(kLockBase, 1, LockKind::kExclusive, kHeaderLockPatience);
    if (!s) return leave(s);
  }
  Status s = exclusive_ ? Status::ok() : refreshCount();
  if (s && !exclusive_ && count_ == r) {
    // nobody appended after it: the count goes back, and the record with it
    count_ = r - 1;
    s = writeHeaderCount();
    if (s) {
      const char eof = char(detail::kEofMarker);
      s = file_->write(headerLength_ + uint64_t(count_) * recordLength_, &eof, 1);
      if (!s) s = markBroken(s);
    }
    if (!fileLocked_) file_->unlock(kLockBase, 1);
    if (!fileLocked_ && locks_.erase(r)) file_->unlock(kLockBase - r, 1);
    return leave(s);
  }
  if (!exclusive_ && !fileLocked_) file_->unlock(kLockBase, 1);
  if (!s) return leave(s);
  // Others appended after it: it stays, blank and marked deleted, with the keys of a blank record where the
  // bag takes them (a full disk may refuse them; a check then names it as an interrupted append).
  rec_ = blank_;
  rec_[0] = '*';
  if (bag_) {
    newRecord_ = dirty_ = true;
    s = commitCurrent();
    if (!s) {
      dirty_ = newRecord_ = false;
      s = writeRecord(r, rec_.data());
    }
  } else {
    s = writeRecord(r, rec_.data());
  }
  return leave(s);
}

Status TableCore::lockKey(std::string_view key) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (exclusive_) return Status::ok();
  Status s = file_->lockWaiting(Table::keyLockOffset(key), 1, LockKind::kExclusive, std::chrono::milliseconds(3000));
  if (!s && s.code() == Status::Code::kLockConflict)
    return Status::lockConflict(path_ + ": codice in scrittura da altro utente");
  // what others wrote before they let the code go is read, not taken from the caches
  if (s && bag_) bag_->distrust();
  if (s) XB_RETURN_IF_ERROR(refreshCount());
  return s;
}

Status TableCore::unlockKey(std::string_view key) {
  if (closed_ || exclusive_) return Status::ok();
  file_->unlock(Table::keyLockOffset(key), 1);
  return Status::ok();
}

Status TableCore::lockRecord(uint32_t r, bool keepOthers) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (r == 0 || r > kMaxRecords) return Status::invalidArgument(path_ + ": record inesistente " + std::to_string(r));
  if (!keepOthers) {
    XB_RETURN_IF_ERROR(commitCurrent());
    for (auto it = locks_.begin(); it != locks_.end();) {
      if (*it == r) {
        ++it;
        continue;
      }
      if (!exclusive_) file_->unlock(kLockBase - *it, 1);
      it = locks_.erase(it);
    }
  }
  if (locks_.count(r)) return Status::ok();
  if (!exclusive_ && !fileLocked_) {
    Status s = file_->lock(kLockBase - r, 1, LockKind::kExclusive);
    if (!s) {
      if (s.code() == Status::Code::kLockConflict)
        return Status::lockConflict(path_ + ": record " + std::to_string(r) + " bloccato da altro utente");
      return s;
    }
  }
  locks_.insert(r);
  if (bag_) bag_->distrust();
  // Re-read the record now that nobody else can change it.
  if (r == recNo_ && !eof_ && !dirty_ && !exclusive_) {
    size_t got = 0;
    std::string fresh(recordLength_, '\0');
    XB_RETURN_IF_ERROR(file_->read(headerLength_ + uint64_t(r - 1) * recordLength_, fresh.data(),
                                   recordLength_, &got));
    if (got == recordLength_) rec_ = fresh;
  }
  return Status::ok();
}

Status TableCore::unlockRecord(uint32_t r) {
  if (closed_) return Status::ok();
  if (r == recNo_) XB_RETURN_IF_ERROR(commitCurrent());
  if (locks_.erase(r) && !exclusive_ && !fileLocked_) file_->unlock(kLockBase - r, 1);
  return Status::ok();
}

Status TableCore::unlockAll() {
  if (closed_) return Status::ok();
  Status s = commitCurrent();
  releaseLocks();
  return s;
}

Status TableCore::lockFile() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (fileLocked_) return Status::ok();
  if (!exclusive_) {
    Status s = file_->lock(kLockBase - kMaxRecords, kMaxRecords + 1, LockKind::kExclusive);
    if (!s) {
      if (s.code() == Status::Code::kLockConflict)
        return Status::lockConflict(path_ + ": record bloccati da altro utente, impossibile bloccare la tabella");
      return s;
    }
  }
  fileLocked_ = true;
  return Status::ok();
}

bool TableCore::isRecordLocked(uint32_t r) const { return fileLocked_ || exclusive_ || locks_.count(r) > 0; }

// ---------------------------------------------------------------------------------------------------------
// Maintenance

Status TableCore::pack(const Progress& progress) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!exclusive_ || readOnly_) return Status::invalidArgument(path_ + ": la compattazione richiede l'uso esclusivo");
  XB_RETURN_IF_ERROR(flush());

  const std::string tmpDbf = path_ + ".pack";
  const std::string tmpMemo = memoPath_.empty() ? std::string() : memoPath_ + ".pack";
  auto cleanup = [&] {
    env_->remove(tmpDbf);
    if (!tmpMemo.empty()) env_->remove(tmpMemo);
  };
  // the new table first: a new memo file is never there without it (see leftoverPack())
  auto out = env_->open(tmpDbf, OpenMode::kCreate);
  if (!out) {
    cleanup();
    return out.status();
  }
  std::unique_ptr<detail::MemoFile> newMemo;
  if (memo_) {
    Status made = detail::MemoFile::create(env_, tmpMemo, memo_->kind(), uint16_t(memo_->blockSize()));
    auto m = made ? detail::MemoFile::open(env_, tmpMemo, memo_->kind(), false)
                  : Result<std::unique_ptr<detail::MemoFile>>(made);
    if (!m) {
      out.value().reset();
      cleanup();
      return m.status();
    }
    newMemo = std::move(m.value());
  }
  // The header is copied as it is (only the count changes), so foreign layouts survive a pack.
  std::string header(headerLength_, '\0');
  Status s = file_->readExact(0, header.data(), headerLength_, "l'intestazione della tabella");

  std::string chunk;
  uint32_t kept = 0;
  const uint64_t dataStart = headerLength_;
  std::string rec(recordLength_, '\0');
  for (uint32_t r = 1; s && r <= count_; ++r) {
    s = readRecord(r, rec.data(), true, 1);
    if (!s) break;
    if (rec[0] == '*') continue;
    if (newMemo) {
      std::swap(rec_, rec);  // let the memo helpers read and write this record's pointers
      for (size_t i = 0; s && i < fields_.size(); ++i) {
        if (!isMemoField(fields_[i], visualFoxPro_)) continue;
        auto text = memo(i);
        if (!text) {
          s = text.status();
          break;
        }
        auto block = newMemo->write(*text, 0, false);
        if (!block) {
          s = block.status();
          break;
        }
        s = storeMemoPointer(i, *block);
      }
      std::swap(rec_, rec);
      if (!s) break;
    }
    chunk += rec;
    ++kept;
    if (chunk.size() >= kPendingBytes) {
      s = (*out)->write(dataStart + uint64_t(kept) * recordLength_ - chunk.size(), chunk.data(), chunk.size());
      chunk.clear();
    }
    if (s && progress && r % 1000 == 0 && !progress(r, count_)) s = Status::cancelled(path_ + ": compattazione annullata");
  }
  // The pointer rewrites above marked the borrowed record buffer dirty; those bytes went to the new file.
  dirty_ = false;
  if (s && !chunk.empty())
    s = (*out)->write(dataStart + uint64_t(kept) * recordLength_ - chunk.size(), chunk.data(), chunk.size());
  if (s) {
    putLe32(header.data() + 4, kept);
    s = (*out)->write(0, header.data(), header.size());
  }
  if (s) {
    const char eof = char(detail::kEofMarker);
    s = (*out)->write(dataStart + uint64_t(kept) * recordLength_, &eof, 1);
  }
  if (s) s = (*out)->sync();
  if (s && newMemo) s = newMemo->file().sync();
  out.value().reset();
  newMemo.reset();
  if (!s) {
    cleanup();
    return s;
  }
  if (progress) progress(count_, count_);
  // Both new files are complete on disk. A mark says so before they are swapped in (memo first), so that a
  // copy killed between the two renames is finished by the next open instead of pairing an old table with
  // a new memo.
  {
    auto mark = env_->open(path_ + ".packed", OpenMode::kCreate);
    if (mark) s = (*mark)->sync();
    if (!mark || !s) {
      cleanup();
      return mark ? s : mark.status();
    }
  }
  if (!tmpMemo.empty() && memo_) {
    memo_.reset();
    s = env_->rename(tmpMemo, memoPath_);
    if (!s) {
      env_->remove(path_ + ".packed");
      cleanup();
      loadLayout();
      return s;
    }
  }
  return reopenAfterPack();
}

Status TableCore::reopenAfterPack() {
  const std::string tmpDbf = path_ + ".pack";
  Status s = env_->rename(tmpDbf, path_);
  if (s) s = env_->remove(path_ + ".packed");
  file_.reset();
  if (!s) {
    closed_ = true;
    return s;
  }
  auto f = env_->open(path_, OpenMode::kReadWrite);
  if (!f) {
    closed_ = true;
    return f.status();
  }
  file_ = std::move(f.value());
  s = file_->lock(kOpenMarker, 1, LockKind::kExclusive);
  if (s) s = loadLayout();
  if (!s) {
    file_.reset();
    memo_.reset();
    closed_ = true;
    return s;
  }
  locks_.clear();
  XB_RETURN_IF_ERROR(rebuildAfterPack());
  return goTop();
}

Status TableCore::truncateRecords(uint32_t keep) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!exclusive_ || readOnly_) return Status::invalidArgument(path_ + ": l'accorciamento richiede l'uso esclusivo");
  XB_RETURN_IF_ERROR(flush());
  if (keep > count_) return Status::ok();
  cacheCount_ = 0;
  count_ = keep;
  Status s = writeHeaderCount();
  const uint64_t end = headerLength_ + uint64_t(count_) * recordLength_;
  if (s) s = file_->truncate(end);
  if (s) {
    const char eof = char(detail::kEofMarker);
    s = file_->write(end, &eof, 1);
  }
  if (!s) return markBroken(s);
  locks_.clear();
  return goTop();
}

Status TableCore::zap() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!exclusive_ || readOnly_) return Status::invalidArgument(path_ + ": lo svuotamento richiede l'uso esclusivo");
  dirty_ = false;
  pending_.clear();
  pendingCount_ = 0;
  cacheCount_ = 0;
  count_ = 0;
  Status s = file_->truncate(headerLength_);
  if (s) {
    const char eof = char(detail::kEofMarker);
    s = file_->write(headerLength_, &eof, 1);
  }
  if (s) s = writeHeaderCount();
  if (s && memo_) {
    const uint32_t first = memo_->kind() == MemoKind::kFpt ? (512 + memo_->blockSize() - 1) / memo_->blockSize() : 1;
    s = memo_->file().truncate(uint64_t(first) * memo_->blockSize());
    char h[4];
    if (memo_->kind() == MemoKind::kFpt)
      detail::putBe32(h, first);
    else
      putLe32(h, first);
    if (s) s = memo_->file().write(0, h, 4);
  }
  if (!s) return markBroken(s);
  headerDirty_ = false;
  locks_.clear();
  XB_RETURN_IF_ERROR(rebuildAfterPack());
  return goTop();
}

}  // namespace fondaco::xbase
