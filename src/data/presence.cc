// Presence in a management and the profile marks of a maintenance.
#include "data/presence.h"

#include <algorithm>
#include <filesystem>

#include "base/codepage.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::data {

namespace fs = std::filesystem;
using xbase::LockKind;
using xbase::Status;

namespace {
// Holds a program's place in a management through a lock on one byte of a file, and marks user
// profiles while a maintenance runs. PresenceLock keeps its own presence in file_ and a
// maintenance of another folder in maintained_; a maintenance of its own folder only sets
// converted_, so at most one of the two forms is active. ProfileMarks saves the profiles' values
// in KV_VERIF and gives them back in KV_SETNORMAL, while clearStale and markedCodes work from the
// table alone.
constexpr uint64_t kByte = 0;  // the byte every program inside locks
}

PresenceLock::~PresenceLock() { leave(); }

xbase::Result<std::unique_ptr<xbase::File>> PresenceLock::openLockFile(const std::string& folder) {
  std::error_code ec;
  // A failure to make the folder is not reported here: the opens below then fail, and their status
  // reaches the caller.
  fs::create_directories(folder, ec);
  const std::string path = (fs::path(folder) / kFileName).string();
  xbase::Env* env = xbase::Env::posix();
  auto f = env->open(path, xbase::OpenMode::kReadWrite);
  if (!f) f = env->open(path, xbase::OpenMode::kCreateNew);
  if (!f) f = env->open(path, xbase::OpenMode::kReadWrite);  // made meanwhile by another program
  return f;
}

Status PresenceLock::enter(const std::string& folder) {
  std::error_code ec;
  // fs::equivalent compares the folders themselves, so two spellings of one path match. With an
  // error code it returns false for a folder that does not exist, which then counts as a different
  // one.
  if (maintained_ && fs::equivalent(folder, maintainedFolder_, ec)) {
    // the management under our own maintenance: its exclusive byte becomes our presence
    file_ = std::move(maintained_);
    folder_ = folder;
    maintainedFolder_.clear();
    converted_ = true;
    return Status::ok();
  }
  if (file_ && fs::equivalent(folder, folder_, ec)) return Status::ok();
  auto f = openLockFile(folder);
  if (!f) return f.status();
  if (Status s = (*f)->lock(kByte, 1, LockKind::kShared); !s) return s;
  // This comes after the new lock is held, so a refused entry leaves the old presence and
  // maintenance untouched. It comes before file_ is replaced because converted_ speaks of the old
  // file.
  endMaintenance();  // a maintenance of the management left behind ends with it
  file_ = std::move(*f);
  folder_ = folder;
  return Status::ok();
}

void PresenceLock::leave() {
  endMaintenance();
  file_.reset();  // closing the file releases its lock
  folder_.clear();
}

bool PresenceLock::beginMaintenance(const std::string& folder) {
  endMaintenance();
  std::error_code ec;
  if (file_ && fs::equivalent(folder, folder_, ec)) {
    // our own shared lock becomes exclusive when no other program holds one
    if (!file_->lock(kByte, 1, LockKind::kExclusive)) return false;
    converted_ = true;
    return true;
  }
  auto f = openLockFile(folder);
  // On a refused lock the local handle closes the file on return, and the presence in file_ is not
  // touched.
  if (!f || !(*f)->lock(kByte, 1, LockKind::kExclusive)) return false;
  maintained_ = std::move(*f);
  maintainedFolder_ = folder;
  return true;
}

void PresenceLock::endMaintenance() {
  // Only a presence made exclusive needs the downgrade; a maintenance of another folder ends when
  // its handle is released below.
  if (converted_ && file_) (void)file_->lock(kByte, 1, LockKind::kShared);  // a downgrade never waits
  converted_ = false;
  maintained_.reset();
  maintainedFolder_.clear();
}

// ---------------------------------------------------------------------------------------------------------

namespace {

bool setField(xbase::Table& t, const char* name, const std::string& value) {
  const int i = t.fieldIndex(name);
  return i >= 0 && t.setText(static_cast<size_t>(i), value, true).isOk();
}

}  // namespace

// Kinds 1, 2 and 3 pick the letter at position kind - 1 of "CRA", so kind 2 marks with "R". The
// saved values are replaced on each valid call, so KV_SETNORMAL must run before the next marking.
bool ProfileMarks::KV_VERIF(int kind, const std::string& code, const std::string& ownId) {
  static const char* kMarks = "CRA";
  if (kind < 1 || kind > 3) return false;
  const std::string mark(1, kMarks[kind - 1]);
  const std::string wanted(trimBlanks(code));
  const std::string own = cp::upper(trimBlanks(ownId));
  saved_.clear();
  TableUse use(ws_);
  if (!use.open({tables::shared(tables::kProfiles)})) return false;
  xbase::Table* t = ws_.table(tables::kProfiles);
  if (!t) return false;
  bool ok = true;
  for (uint32_t r = 1; ok && r <= t->recordCount(); ++r) {
    if (!t->goTo(r) || t->deleted()) continue;
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) locked = t->lockRecord(r).isOk();
    if (!locked) {
      ok = false;
      break;
    }
    const std::string id = t->trimmedText("RT_id");
    const std::string gest = t->trimmedText("RT_gest");
    const std::string access = t->trimmedText("RT_accesso");
    const bool mine = cp::upper(id) == own;
    // A blank code skips this conflict test. The user's own profile is told by its id without
    // regard to case.
    if (!mine && !wanted.empty() && gest == wanted) {
      ok = false;  // another user's profile carries the management already
    } else {
      // The old values are saved before the first write, so a profile where only one of the two
      // fields could be set is also put back. Profiles with an access other than "S" are saved but
      // not changed.
      saved_.push_back({id, access, gest});
      if (access == "S" && !(setField(*t, "RT_accesso", mark) && setField(*t, "RT_gest", wanted))) ok = false;
    }
    if (!t->unlockRecord(r)) ok = false;
  }
  if (!ok) {
    KV_SETNORMAL();
    return false;
  }
  (void)t->flush();
  return true;
}

void ProfileMarks::KV_SETNORMAL() {
  if (saved_.empty()) return;
  TableUse use(ws_);
  // Returning here keeps saved_, so marked() stays true and a later call can try again.
  if (!use.open({tables::shared(tables::kProfiles)})) return;
  xbase::Table* t = ws_.table(tables::kProfiles);
  if (!t) return;
  // by user id: a profile added or removed meanwhile does not take another's values
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    if (!t->goTo(r) || t->deleted()) continue;
    const std::string id = t->trimmedText("RT_id");
    auto it = std::find_if(saved_.begin(), saved_.end(), [&](const Saved& s) { return s.id == id; });
    if (it == saved_.end()) continue;
    bool locked = false;
    for (int attempt = 0; attempt < 200 && !locked; ++attempt) locked = t->lockRecord(r).isOk();
    if (!locked) continue;
    (void)setField(*t, "RT_accesso", it->access);
    (void)setField(*t, "RT_gest", it->gest);
    (void)t->unlockRecord(r);
    // Each saved entry is used once. If two records carry the same id, the first takes the first
    // saved values and the second takes the next, in record order.
    saved_.erase(it);
  }
  (void)t->flush();
  saved_.clear();
}

namespace {
bool isMark(const std::string& access) { return access == "C" || access == "R" || access == "A"; }
}  // namespace

std::vector<std::string> ProfileMarks::clearStale(const std::string& code) {
  std::vector<std::string> cleared;
  const std::string wanted(trimBlanks(code));
  // Without a code, marks carrying no management would match, so nothing is cleared.
  if (wanted.empty()) return cleared;
  TableUse use(ws_);
  if (!use.open({tables::shared(tables::kProfiles)})) return cleared;
  xbase::Table* t = ws_.table(tables::kProfiles);
  if (!t) return cleared;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    if (!t->goTo(r) || t->deleted()) continue;
    if (!isMark(t->trimmedText("RT_accesso")) || t->trimmedText("RT_gest") != wanted) continue;
    bool locked = false;
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) locked = t->lockRecord(r).isOk();
    if (!locked) continue;
    // An id is reported only when both fields were written; a profile that stayed locked through
    // the 20 attempts is missing from the result.
    if (setField(*t, "RT_accesso", "S") && setField(*t, "RT_gest", "")) cleared.push_back(t->trimmedText("RT_id"));
    (void)t->unlockRecord(r);
  }
  (void)t->flush();
  return cleared;
}

std::vector<std::string> ProfileMarks::markedCodes() {
  std::vector<std::string> codes;
  TableUse use(ws_);
  if (!use.open({tables::shared(tables::kProfiles)})) return codes;
  xbase::Table* t = ws_.table(tables::kProfiles);
  if (!t) return codes;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    if (!t->goTo(r) || t->deleted() || !isMark(t->trimmedText("RT_accesso"))) continue;
    const std::string code = t->trimmedText("RT_gest");
    if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return codes;
}

}  // namespace fondaco::data
