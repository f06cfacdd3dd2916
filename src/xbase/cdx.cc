// Compound index bags: page codec, B-tree walks, bottom-up builds and single-key updates.
//
// Design notes.
//  1. Pages are decoded into Nodes holding full keys (fixed length), record numbers and, for interior pages,
//     child pages. Leaves are encoded again from scratch on every change, with bit widths chosen for the
//     node's own greatest record number, so a node never needs a format change in place.
//  2. Entries are ordered by (key, record number); a descending tag stores the reverse order. Interior
//     entries carry the greatest (key, record number) of their child.
//  3. A change writes the pages it touched, the tag header when the root moved, and finally the change
//     counter. Pages a change empties are left unused (the bag shrinks when rebuilt); the free-page list
//     stays empty, as other programs write it. Changed pages are kept in memory as raw bytes (so the decoded
//     cache may forget them) and written together in page order: in shared use at the end of each update,
//     before the counter; in exclusive use, with the counter, when the table is flushed or closed. Tag
//     headers and the directory go the same way, so none reaches the file before the pages it points to.
//  4. Shared reads never see half a change: pages come from the file only under the shared lock, which no
//     update holds at the same time, after checking that the counter is the one the cached pages belong to.
//     A counter read is trusted for 100 ms outside updates, as the table trusts its read-ahead; a record lock
//     makes the next read ask again. The cache is trimmed (least recently used half) only between
//     operations, never while an operation holds pages.
//  5. Nothing read from a page is trusted: counts, bit widths and key lengths are checked before use,
//     page offsets must be whole pages inside the file, and walks stop after as many pages as the file has.
#include "xbase/cdx.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "base/codepage.h"
#include "xbase/dbf_header.h"

namespace fondaco::xbase {

namespace {

constexpr uint32_t kPage = 512;
// Every copy holds the bag's lock for one update or one read of pages: waited for up to 3 seconds.
constexpr std::chrono::milliseconds kLockPatience{3000};
constexpr uint32_t kHeaderSize = 1024;
constexpr size_t kLeafArea = 488;      // bytes for entries and keys in a leaf
constexpr size_t kInteriorArea = 500;  // bytes for entries in an interior page
constexpr uint8_t kOptUnique = 0x01, kOptFor = 0x08, kOptCompact = 0x20, kOptCompound = 0x40, kOptDirectory = 0x80;
constexpr uint16_t kAttrRoot = 1, kAttrLeaf = 2;

using detail::getBe32;
using detail::getLe16;
using detail::getLe32;
using detail::putBe32;
using detail::putLe16;
using detail::putLe32;

int bitsFor(uint32_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

char padOf(KeyKind k) { return k == KeyKind::kText ? ' ' : '\0'; }

}  // namespace

struct IndexBag::Node {
  uint32_t page = 0;
  uint64_t lastUse = 0;  // when the cache last gave this page out, for trimming
  uint16_t attr = 0;
  int32_t left = -1, right = -1;
  uint16_t keyLength = 0;
  std::vector<char> keys;  // count * keyLength
  std::vector<uint32_t> recNos;
  std::vector<uint32_t> children;

  size_t count() const { return recNos.size(); }
  bool leaf() const { return attr & kAttrLeaf; }
  bool root() const { return attr & kAttrRoot; }
  const char* key(size_t i) const { return keys.data() + i * keyLength; }
  std::string_view keyView(size_t i) const { return {key(i), keyLength}; }
  void insertAt(size_t i, const char* k, uint32_t r, uint32_t child) {
    keys.insert(keys.begin() + static_cast<long>(i * keyLength), k, k + keyLength);
    recNos.insert(recNos.begin() + static_cast<long>(i), r);
    if (!leaf()) children.insert(children.begin() + static_cast<long>(i), child);
  }
  void eraseAt(size_t i) {
    keys.erase(keys.begin() + static_cast<long>(i * keyLength), keys.begin() + static_cast<long>((i + 1) * keyLength));
    recNos.erase(recNos.begin() + static_cast<long>(i));
    if (!leaf()) children.erase(children.begin() + static_cast<long>(i));
  }
  // Moves entries [from, count) into `other` (empty, same kind).
  void splitInto(size_t from, Node& other) {
    other.keys.assign(keys.begin() + static_cast<long>(from * keyLength), keys.end());
    other.recNos.assign(recNos.begin() + static_cast<long>(from), recNos.end());
    keys.resize(from * keyLength);
    recNos.resize(from);
    if (!leaf()) {
      other.children.assign(children.begin() + static_cast<long>(from), children.end());
      children.resize(from);
    }
  }
};

namespace {

// The sizes of a compact leaf's entries: bits of the record number, of each of the two counts, and bytes in
// all, for a page whose greatest record number is `maxRec`.
struct LeafShape {
  int recBits, kbits, nbytes;
};
LeafShape leafShape(uint16_t keyLength, uint32_t maxRec) {
  const int kbits = bitsFor(keyLength);
  const int nbytes = std::max((bitsFor(std::max<uint32_t>(maxRec, 1)) + 2 * kbits + 7) / 8, 3);
  return {std::min(nbytes * 8 - 2 * kbits, 32), kbits, nbytes};
}

void putLeafHeader(uint16_t attr, size_t count, int32_t left, int32_t right, size_t used, int recBits,
                   int kbits, int nbytes, char* out) {
  const uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1);
  const uint32_t kMask = (1u << kbits) - 1;
  putLe16(out, attr);
  putLe16(out + 2, static_cast<uint16_t>(count));
  putLe32(out + 4, static_cast<uint32_t>(left));
  putLe32(out + 8, static_cast<uint32_t>(right));
  putLe16(out + 12, static_cast<uint16_t>(kLeafArea - used));
  putLe32(out + 14, recMask);
  out[18] = static_cast<char>(kMask);
  out[19] = static_cast<char>(kMask);
  out[20] = static_cast<char>(recBits);
  out[21] = static_cast<char>(kbits);
  out[22] = static_cast<char>(kbits);
  out[23] = static_cast<char>(nbytes);
}

// Encodes a leaf; false when its entries do not fit one page.
bool encodeLeaf(const IndexBag::Node& n, KeyKind kind, char* out) {
  std::memset(out, 0, kPage);
  const uint16_t kl = n.keyLength;
  uint32_t maxRec = 1;
  for (uint32_t r : n.recNos) maxRec = std::max(maxRec, r);
  const auto [recBits, kbits, nbytes] = leafShape(kl, maxRec);
  const uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1);
  const uint32_t kMask = (1u << kbits) - 1;
  const char pad = padOf(kind);

  size_t used = n.count() * static_cast<size_t>(nbytes);
  if (used > kLeafArea) return false;
  size_t end = kPage;
  const char* prev = nullptr;
  // the bytes are compared eight at a time: a leaf is encoded again for every key it takes
  uint64_t pads;
  std::memset(&pads, pad, sizeof pads);
  const uint32_t trailLimit = std::min<uint32_t>(kl, kMask);
  for (size_t i = 0; i < n.count(); ++i) {
    const char* k = n.key(i);
    uint32_t trail = 0;
    while (trail + 8 <= trailLimit) {
      uint64_t w;
      std::memcpy(&w, k + kl - trail - 8, 8);
      if (w != pads) break;
      trail += 8;
    }
    while (trail < trailLimit && k[kl - 1 - trail] == pad) ++trail;
    uint32_t dup = 0;
    if (prev) {
      const uint32_t dupLimit = std::min<uint32_t>(kl - trail, kMask);
      bool differs = false;
      while (dup + 8 <= dupLimit) {
        uint64_t a, b;
        std::memcpy(&a, prev + dup, 8);
        std::memcpy(&b, k + dup, 8);
        if (a != b) {
          static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
          dup += static_cast<uint32_t>(__builtin_ctzll(a ^ b) / 8);
          differs = true;
          break;
        }
        dup += 8;
      }
      if (!differs)
        while (dup < dupLimit && prev[dup] == k[dup]) ++dup;
    }
    size_t ln = kl - dup - trail;
    used += ln;
    if (used > kLeafArea) return false;
    end -= ln;
    std::memcpy(out + end, k + dup, ln);
    uint64_t v = (uint64_t(n.recNos[i]) & recMask) | (uint64_t(dup) << recBits) | (uint64_t(trail) << (recBits + kbits));
    for (int b = 0; b < nbytes; ++b) out[24 + i * nbytes + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    prev = k;
  }
  putLeafHeader(n.attr, n.count(), n.left, n.right, used, recBits, kbits, nbytes, out);
  return true;
}

size_t interiorCapacity(uint16_t keyLength) { return kInteriorArea / (keyLength + 8u); }

void encodeInterior(const IndexBag::Node& n, char* out) {
  std::memset(out, 0, kPage);
  putLe16(out, n.attr);
  putLe16(out + 2, static_cast<uint16_t>(n.count()));
  putLe32(out + 4, static_cast<uint32_t>(n.left));
  putLe32(out + 8, static_cast<uint32_t>(n.right));
  char* p = out + 12;
  for (size_t i = 0; i < n.count(); ++i) {
    std::memcpy(p, n.key(i), n.keyLength);
    putBe32(p + n.keyLength, n.recNos[i]);
    putBe32(p + n.keyLength + 4, n.children[i]);
    p += n.keyLength + 8;
  }
}

// Decodes a page; an empty string when it is sound, else what is wrong.
std::string decodeNode(const char* in, uint32_t page, uint16_t kl, KeyKind kind, IndexBag::Node* n) {
  n->page = page;
  n->attr = getLe16(in);
  n->left = static_cast<int32_t>(getLe32(in + 4));
  n->right = static_cast<int32_t>(getLe32(in + 8));
  n->keyLength = kl;
  const size_t count = getLe16(in + 2);
  if (n->attr > 7) return "tipo di pagina sconosciuto";
  // Visual FoxPro sets a third bit on some pages; it changes nothing in how they are read, and a page
  // written again here goes without it
  n->attr &= kAttrRoot | kAttrLeaf;
  // room for a few more entries: a page is decoded mostly to take one more key
  n->keys.reserve((count + 4) * kl);
  n->recNos.reserve(count + 4);
  n->keys.resize(count * kl);
  n->recNos.resize(count);
  if (!n->leaf()) {
    if (count * (kl + 8u) > kInteriorArea) return "troppe chiavi in una pagina interna";
    n->children.resize(count);
    const char* p = in + 12;
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(n->keys.data() + i * kl, p, kl);
      n->recNos[i] = getBe32(p + kl);
      n->children[i] = getBe32(p + kl + 4);
      p += kl + 8;
    }
    return "";
  }
  const int recBits = static_cast<uint8_t>(in[20]);
  const int dupBits = static_cast<uint8_t>(in[21]);
  const int trailBits = static_cast<uint8_t>(in[22]);
  const int nbytes = static_cast<uint8_t>(in[23]);
  if (nbytes < 1 || nbytes > 8 || recBits > 32 || recBits + dupBits + trailBits > nbytes * 8 || dupBits > 16 ||
      trailBits > 16) {
    return "intestazione di foglia non valida";
  }
  const uint32_t recMask = getLe32(in + 14);
  const uint32_t dupMask = static_cast<uint8_t>(in[18]);
  const uint32_t trailMask = static_cast<uint8_t>(in[19]);
  if (count * static_cast<size_t>(nbytes) > kLeafArea) return "troppe chiavi in una foglia";
  size_t end = kPage;
  const size_t floor = 24 + count * static_cast<size_t>(nbytes);
  const char pad = padOf(kind);
  char padded[256];
  std::memset(padded, pad, kl);
  const char* prev = padded;  // the key before: its leading bytes are the ones an entry shares
  for (size_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (int b = 0; b < nbytes; ++b) v |= uint64_t(static_cast<uint8_t>(in[24 + i * nbytes + b])) << (8 * b);
    uint32_t rec = static_cast<uint32_t>(v) & recMask;
    uint32_t dup = static_cast<uint32_t>(v >> recBits) & dupMask;
    uint32_t trail = static_cast<uint32_t>(v >> (recBits + dupBits)) & trailMask;
    if (dup + trail > kl) return "chiave compressa non valida";
    size_t ln = kl - dup - trail;
    if (end < floor + ln) return "chiavi oltre lo spazio della foglia";
    end -= ln;
    char* k = n->keys.data() + i * kl;
    std::memcpy(k, prev, dup);
    std::memcpy(k + dup, in + end, ln);
    std::memset(k + dup + ln, pad, trail);
    n->recNos[i] = rec;
    prev = k;
  }
  return "";
}

// The record numbers of a leaf page, in order, without its keys; false when the page is no sound leaf.
bool leafRecords(const char* in, std::vector<uint32_t>* recs, int32_t* right) {
  const uint16_t attr = getLe16(in);
  if (attr > 7 || !(attr & kAttrLeaf)) return false;
  const size_t count = getLe16(in + 2);
  *right = static_cast<int32_t>(getLe32(in + 8));
  const int recBits = static_cast<uint8_t>(in[20]);
  const int dupBits = static_cast<uint8_t>(in[21]);
  const int trailBits = static_cast<uint8_t>(in[22]);
  const int nbytes = static_cast<uint8_t>(in[23]);
  if (nbytes < 1 || nbytes > 8 || recBits > 32 || recBits + dupBits + trailBits > nbytes * 8 || dupBits > 16 ||
      trailBits > 16 || count * static_cast<size_t>(nbytes) > kLeafArea)
    return false;
  const uint32_t recMask = getLe32(in + 14);
  recs->resize(count);
  // the record number is in the entry's low 32 bits at most: four bytes are read at once, except for the
  // entries too near the end of the page
  const unsigned char* e = reinterpret_cast<const unsigned char*>(in) + 24;
  const unsigned char* end = reinterpret_cast<const unsigned char*>(in) + kPage;
  uint32_t* out = recs->data();
  size_t i = 0;
  for (; i < count && e + 4 <= end; ++i, e += nbytes) {
    out[i] = (uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24) & recMask;
  }
  for (; i < count; ++i, e += nbytes) {
    uint32_t v = 0;
    for (int b = 0; b < std::min(nbytes, 4); ++b) v |= uint32_t(e[b]) << (8 * b);
    out[i] = v & recMask;
  }
  return true;
}

int compareKeyBytes(KeyKind kind, const char* a, const char* b, size_t n) {
  if (n == 0) return 0;  // an empty prefix (whose pointer may be null) equals everything
  if (kind == KeyKind::kBinary) return std::memcmp(a, b, n);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return cp::weight(static_cast<unsigned char>(a[i])) < cp::weight(static_cast<unsigned char>(b[i])) ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace

std::string encodeNumberKey(double v) {
  if (v == 0) v = 0;  // -0 sorts as 0
  uint64_t u;
  std::memcpy(&u, &v, 8);
  if (v < 0) u = ~u;
  else u |= 0x8000000000000000ull;
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((u >> (56 - 8 * i)) & 0xFF);
  return out;
}

double decodeNumberKey(std::string_view k) {
  if (k.size() < 8) return 0;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | static_cast<uint8_t>(k[i]);
  if (u & 0x8000000000000000ull) u &= ~0x8000000000000000ull;
  else u = ~u;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// ---------------------------------------------------------------------------------------------------------

struct IndexBag::KeptDirectories : KeptData {
  uint32_t counter = 0;
  uint64_t size = 0;
  struct Tag {
    uint32_t header, root;
    uint16_t keyLength;
    LeafDirectory directory;
  };
  std::vector<Tag> tags;
};

IndexBag::~IndexBag() {
  if (!file_) return;
  flush();
  leaveDirectories();
}

// Shared use with nothing of its own unwritten: the directories still good for what this handle last read
// of the bag go with its file to the next handle, which uses them only if the bag has not changed since.
void IndexBag::leaveDirectories() {
  if (exclusive_ || updating_ || !dirtyPages_.empty()) return;
  auto kept = std::make_shared<KeptDirectories>();
  kept->counter = counter_;
  kept->size = size_;
  for (size_t i = 0; i < leafDirs_.size() && i < tags_.size(); ++i)
    if (leafDirs_[i].generation == generation_ && !leafDirs_[i].pages.empty())
      kept->tags.push_back({tags_[i].header, tags_[i].root, tags_[i].keyLength, std::move(leafDirs_[i])});
  if (!kept->tags.empty()) file_->keepWith(std::move(kept));
}

Status IndexBag::corrupt(const TagInfo* t, const std::string& what) const {
  return Status::corruption(path_ + (t ? ", tag " + t->name : std::string()) + ": " + what);
}

Result<std::unique_ptr<IndexBag>> IndexBag::open(Env* env, const std::string& path, bool readOnly, bool exclusive) {
  std::unique_ptr<IndexBag> b(new IndexBag());
  b->env_ = env;
  b->path_ = path;
  b->readOnly_ = readOnly;
  b->exclusive_ = exclusive;
  auto f = env->open(path, readOnly ? OpenMode::kReadOnly : OpenMode::kReadWrite);
  if (!f) return f.status();
  b->file_ = std::move(f.value());
  XB_RETURN_IF_ERROR(b->lockRead());
  Status s = b->loadTags();
  b->unlockRead();
  if (!s) return s;
  if (!exclusive) b->inherited_ = std::dynamic_pointer_cast<const KeptDirectories>(b->file_->keptWith());
  return b;
}

Result<std::unique_ptr<IndexBag>> IndexBag::create(Env* env, const std::string& path, bool exclusive) {
  std::unique_ptr<IndexBag> b(new IndexBag());
  b->env_ = env;
  b->path_ = path;
  b->exclusive_ = exclusive;
  auto f = env->open(path, OpenMode::kCreate);
  if (!f) return f.status();
  b->file_ = std::move(f.value());
  b->size_ = kHeaderSize + kPage;
  TagInfo dir;
  dir.keyLength = 10;
  dir.root = kHeaderSize;
  // the empty bag goes to the file at once, even for exclusive use: a bag is never only in memory
  b->exclusive_ = false;
  XB_RETURN_IF_ERROR(b->writeTagHeader(dir));
  XB_RETURN_IF_ERROR(b->writeDirectory({}));
  b->diskEnd_ = b->size_;
  b->exclusive_ = exclusive;
  return b;
}

// Reads take no lock while what they need is cached and the change counter has not moved: the cached pages
// are then exactly what the file holds, or held before a change still in progress, which is as good. Pages
// and tag headers are read from the file under a read lock on the bag's lock byte, after checking that
// the counter is still the one the cache belongs to; when it moved, the operation starts again.
Status IndexBag::lockRead() {
  if (exclusive_ || updating_ || sharedDepth_++ > 0) return Status::ok();
  Status s = file_->lockWaiting(kLockOffset, 1, LockKind::kShared, kLockPatience);
  if (s) return s;
  --sharedDepth_;
  return s.code() == Status::Code::kLockConflict ? Status::lockConflict(path_ + ": indice occupato da altro utente") : s;
}

void IndexBag::unlockRead() {
  if (exclusive_ || updating_) return;
  if (--sharedDepth_ == 0) file_->unlock(kLockOffset, 1);
}

Status IndexBag::beginUpdate() {
  if (readOnly_) return Status::readOnly(path_ + ": indice aperto in sola lettura");
  if (updating_) return Status::ok();
  if (!exclusive_) {
    if (sharedDepth_ > 0) file_->unlock(kLockOffset, 1);  // a shared hold becomes the exclusive one
    Status s = file_->lockWaiting(kLockOffset, 1, LockKind::kExclusive, kLockPatience);
    if (!s) {
      if (sharedDepth_ > 0) file_->lock(kLockOffset, 1, LockKind::kShared);
      return s.code() == Status::Code::kLockConflict
                 ? Status::lockConflict(path_ + ": indice occupato da altro utente, impossibile aggiornarlo")
                 : s;
    }
    updating_ = true;
    auto changed = refresh();
    if (!changed) {
      updating_ = false;
      file_->unlock(kLockOffset, 1);
      return changed.status();
    }
    // the file's size is known: it was read with the tags when the counter last moved
  }
  updating_ = true;
  return Status::ok();
}

Status IndexBag::endUpdate() {
  if (!updating_) return Status::ok();
  Status s;
  if (exclusive_) {
    ++counter_;
    counterDirty_ = true;  // nobody else reads it while we have the bag to ourselves
  } else {
    // the pages the update changed go to the file now, together, still under the bag's lock
    s = writeUpdate();
    if (!s) return dropUpdate(s);
  }
  updating_ = false;
  if (!exclusive_) {
    if (sharedDepth_ > 0) file_->lock(kLockOffset, 1, LockKind::kShared);
    else file_->unlock(kLockOffset, 1);
  }
  return s;
}

Status IndexBag::commitPart() {
  if (!updating_ || exclusive_) return Status::ok();
  Status s = writeUpdate();
  return s ? s : dropUpdate(s);
}

// Shared: the counter moves with every write of an update, so that even a copy killed in the middle of
// one leaves the others reading the bag again rather than trusting pages it changed.
Status IndexBag::writeUpdate() {
  ++counter_;
  return writeChanges();
}

Status IndexBag::dropUpdate(Status why) {
  // what did not reach the file is forgotten, and the tags are read again as the file has them
  forgetChanges();
  dropCache();
  Status s = loadTags();
  updating_ = false;
  if (!exclusive_) {
    if (sharedDepth_ > 0) file_->lock(kLockOffset, 1, LockKind::kShared);
    else file_->unlock(kLockOffset, 1);
  }
  return why ? s : why;
}

Status IndexBag::cancelUpdate() {
  if (!updating_) return Status::ok();
  if (exclusive_) return endUpdate();
  return dropUpdate(Status::ok());
}

Result<bool> IndexBag::refresh() {
  if (exclusive_) return false;  // nobody else changes it, and what it holds may be ahead of the file
  // Outside an update, pages checked less than 100 ms ago are trusted without asking again, as the table
  // trusts its read-ahead; updates, and reads after the table locks a record, always ask.
  const int64_t now = coarseMillis();
  if (!updating_ && !tags_.empty() && trustedUntil_ > now) return false;
  char b[4];
  XB_RETURN_IF_ERROR(file_->readExact(8, b, 4, "contatore dell'indice"));
  uint32_t c = getBe32(b);
  trustedUntil_ = now + 100;
  if (c == counter_ && !tags_.empty()) return false;
  dropCache();
  XB_RETURN_IF_ERROR(lockRead());
  Status s = loadTags();
  unlockRead();
  XB_RETURN_IF_ERROR(s);
  return true;
}

int IndexBag::findTag(std::string_view name) const {
  std::string up = cp::upper(name);
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].name == up) return static_cast<int>(i);
  }
  return -1;
}

// Reads a tag header at `off`.
static Status readHeader(File& f, const std::string& path, uint64_t fileSize, uint32_t off, TagInfo* t) {
  char h[kHeaderSize];
  if (off % kPage != 0 || uint64_t(off) + kHeaderSize > fileSize) {
    return Status::corruption(path + ": intestazione di tag fuori dal file (" + std::to_string(off) + ")");
  }
  XB_RETURN_IF_ERROR(f.readExact(off, h, kHeaderSize, "intestazione di tag"));
  t->header = off;
  t->root = getLe32(h);
  t->keyLength = getLe16(h + 12);
  uint8_t opt = static_cast<uint8_t>(h[14]);
  t->unique = opt & kOptUnique;
  t->descending = getLe16(h + 502) != 0;
  if (t->keyLength == 0 || t->keyLength > 240) {
    return Status::corruption(path + ": lunghezza di chiave non valida (" + std::to_string(t->keyLength) + ")");
  }
  const char* pool = h + 512;
  size_t keyLen = strnlen(pool, 512);
  t->keyExpr.assign(pool, keyLen);
  if ((opt & kOptFor) && keyLen + 1 < 512) t->forExpr.assign(pool + keyLen + 1, strnlen(pool + keyLen + 1, 511 - keyLen));
  else t->forExpr.clear();
  return Status::ok();
}

Status IndexBag::loadTags() {
  ++generation_;
  auto sz = file_->size();
  if (!sz) return sz.status();
  size_ = *sz;
  diskEnd_ = size_;
  if (size_ < kHeaderSize + kPage) return Status::corruption(path_ + ": file indice troppo corto");
  char c[4];
  XB_RETURN_IF_ERROR(file_->readExact(8, c, 4, "contatore dell'indice"));
  counter_ = getBe32(c);
  TagInfo dir;
  XB_RETURN_IF_ERROR(readHeader(*file_, path_, size_, 0, &dir));
  dir.name = "<directory>";
  std::vector<TagInfo> tags;
  // Walk the directory's leaves in order.
  std::vector<std::pair<std::string, uint32_t>> entries;
  uint32_t page = dir.root;
  size_t guard = size_ / kPage;
  // down to the first leaf
  while (true) {
    if (guard-- == 0) return corrupt(nullptr, "ciclo nell'elenco dei tag");
    auto n = load(page, dir);
    if (!n) return n.status();
    if ((*n)->leaf()) break;
    if ((*n)->count() == 0) return corrupt(nullptr, "pagina interna vuota nell'elenco dei tag");
    page = (*n)->children[0];
  }
  while (true) {
    if (guard-- == 0) return corrupt(nullptr, "ciclo nell'elenco dei tag");
    auto n = load(page, dir);
    if (!n) return n.status();
    for (size_t i = 0; i < (*n)->count(); ++i) {
      std::string name((*n)->keyView(i));
      name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
      entries.emplace_back(name, (*n)->recNos[i]);
    }
    if ((*n)->right == -1) break;
    page = static_cast<uint32_t>((*n)->right);
  }
  for (auto& [name, off] : entries) {
    TagInfo t;
    XB_RETURN_IF_ERROR(readHeader(*file_, path_, size_, off, &t));
    t.name = cp::upper(name);
    // keep what the table already knows of the tag's kind
    for (const TagInfo& old : tags_) {
      if (old.name == t.name && old.keyExpr == t.keyExpr) t.kind = old.kind;
    }
    tags.push_back(std::move(t));
  }
  // The order of tags is the order of their headers in the file, which is the order they were created in.
  std::sort(tags.begin(), tags.end(), [](const TagInfo& a, const TagInfo& b) { return a.header < b.header; });
  tags_ = std::move(tags);
  return Status::ok();
}

Result<std::shared_ptr<IndexBag::Node>> IndexBag::load(uint32_t page, const TagInfo& t) {
  if (auto* cached = cache_.find(page); cached && (*cached)->keyLength == t.keyLength) {
    (*cached)->lastUse = ++useClock_;
    return *cached;
  }
  if (page % kPage != 0 || page < kHeaderSize || uint64_t(page) + kPage > size_) {
    return corrupt(&t, "pagina fuori dal file (" + std::to_string(page) + ")");
  }
  char buf[kPage];
  if (const uint32_t* slot = dirty_.find(page)) {
    std::memcpy(buf, dirtyBytes_.data() + size_t(*slot) * kPage, kPage);  // changed, not yet in the file
  } else if (exclusive_ || updating_) {
    XB_RETURN_IF_ERROR(file_->readExact(page, buf, kPage, "pagina dell'indice"));
  } else {
    // inside a read the lock is taken once, by its first page, and stays until the read ends
    const bool keep = readingDepth_ > 0 && !readingHeld_;
    if (!readingHeld_) XB_RETURN_IF_ERROR(lockRead());
    if (keep) readingHeld_ = true;
    // another copy changed the bag since our pages were read: the read starts again
    auto unchanged = counterUnchanged();
    Status s = !unchanged ? unchanged.status()
               : *unchanged ? Status::ok()
                            : Status::lockConflict(path_ + ": indice cambiato durante la lettura");
    if (s) s = file_->readExact(page, buf, kPage, "pagina dell'indice");
    if (!readingHeld_) unlockRead();
    XB_RETURN_IF_ERROR(s);
  }
  std::shared_ptr<Node> n;
  if (!spare_.empty()) {
    n = std::move(spare_.back());
    spare_.pop_back();
    n->children.clear();
  } else {
    n = std::make_shared<Node>();
  }
  std::string bad = decodeNode(buf, page, t.keyLength, t.kind, n.get());
  if (!bad.empty()) return corrupt(&t, bad + " (pagina " + std::to_string(page) + ")");
  n->lastUse = ++useClock_;
  cache_.set(page, n);
  return n;
}

Status IndexBag::store(const Node& n, const TagInfo& t) {
  char buf[kPage];
  if (n.leaf()) {
    if (!encodeLeaf(n, t.kind, buf)) return corrupt(&t, "foglia troppo piena");
  } else {
    encodeInterior(n, buf);
  }
  return writePage(n.page, buf);
}

// Changed pages are kept and written together by flush(): in exclusive use when there are many or the bag is
// flushed, shared at the end of each update, before the counter moves and the lock is released.
// Forgets cached pages when there are many; only between operations, so that no operation holds a page
// that the cache no longer knows (and another load would duplicate).
Status IndexBag::trimCache() {
  // pages changed in memory are bounded too: past a limit they go to the file
  if (dirty_.size() > cacheLimit_) XB_RETURN_IF_ERROR(flush());
  if (cache_.size() <= cacheLimit_) return Status::ok();
  // forget the least recently used half; a changed page still in memory is decoded again from its bytes
  std::vector<uint64_t> uses;
  uses.reserve(cache_.size());
  cache_.forEach([&](uint32_t, const std::shared_ptr<Node>& node) { uses.push_back(node->lastUse); });
  auto mid = uses.begin() + static_cast<long>(uses.size() / 2);
  std::nth_element(uses.begin(), mid, uses.end());
  const uint64_t cut = *mid;
  cache_.eraseIf([&](std::shared_ptr<Node>& node) {
    if (node->lastUse >= cut) return false;
    // a page nothing else holds keeps its memory for the next page decoded
    if (node.use_count() == 1 && spare_.size() < cacheLimit_) spare_.push_back(std::move(node));
    return true;
  });
  return Status::ok();
}

Status IndexBag::writePage(uint32_t page, const char* buf) {
  if (!exclusive_ && !updating_) return file_->write(page, buf, kPage);
  uint32_t* slot = dirty_.find(page);
  if (!slot) {
    // exclusive use gathers many pages before a flush: room for them at once, not by doubling
    if (exclusive_ && dirtyBytes_.capacity() == 0) dirtyBytes_.reserve((cacheLimit_ + 1) * kPage);
    slot = &dirty_.set(page, static_cast<uint32_t>(dirtyPages_.size()));
    dirtyPages_.push_back(page);
    dirtyBytes_.resize(dirtyBytes_.size() + kPage);
  }
  std::memcpy(dirtyBytes_.data() + size_t(*slot) * kPage, buf, kPage);
  return Status::ok();
}

Status IndexBag::sync() {
  XB_RETURN_IF_ERROR(flush());
  return file_->sync();
}

Status IndexBag::flush(bool soon) {
  if (!dirtyPages_.empty() || counterDirty_) XB_RETURN_IF_ERROR(writeChanges());
  return soon ? file_->syncSoon() : Status::ok();
}

// Writes the changed pages: first those past the end the file had (new pages, which nothing on the file
// points to yet), then, in exclusive use, what the table must have written before keys point at it, then
// the change counter (shared), and last the pages in place. A full disk or a file-size limit can only
// refuse the first writes, which leaves the bag as it was; once those are in, the rest overwrites bytes
// the file already has.
Status IndexBag::writeChanges() {
  flushOrder_.resize(dirtyPages_.size());
  for (uint32_t i = 0; i < flushOrder_.size(); ++i) flushOrder_[i] = i;
  std::sort(flushOrder_.begin(), flushOrder_.end(),
            [&](uint32_t a, uint32_t b) { return dirtyPages_[a] < dirtyPages_[b]; });
  const auto firstInPlace = std::partition_point(flushOrder_.begin(), flushOrder_.end(), [&](uint32_t slot) {
    return dirtyPages_[slot] < diskEnd_;
  });
  const size_t inPlace = static_cast<size_t>(firstInPlace - flushOrder_.begin());
  XB_RETURN_IF_ERROR(writeRuns(inPlace, flushOrder_.size()));
  if (exclusive_ && beforeInPlace_) XB_RETURN_IF_ERROR(beforeInPlace_());
  if (!exclusive_ || counterDirty_) {
    char b[4];
    putBe32(b, counter_);
    XB_RETURN_IF_ERROR(file_->write(8, b, 4));
    counterDirty_ = false;
  }
  XB_RETURN_IF_ERROR(writeRuns(0, inPlace));
  diskEnd_ = std::max<uint64_t>(diskEnd_, size_);
  forgetChanges();
  return Status::ok();
}

// Writes the changed pages flushOrder_[from, to) (in page order) in runs of up to 128 pages. A few unchanged
// pages between two changed ones join the run with the bytes the file has (only this copy writes the bag:
// it has it exclusively, or holds its lock in an update): one larger write costs far less than a system
// call for every scattered page.
Status IndexBag::writeRuns(size_t from, size_t to) {
  constexpr size_t kRun = 128 * kPage, kGap = 8 * kPage;
  std::string& run = flushRun_;
  run.clear();
  uint32_t runStart = 0, runEnd = 0;
  for (size_t i = from; i < to; ++i) {
    const uint32_t slot = flushOrder_[i];
    const uint32_t page = dirtyPages_[slot];
    if (!run.empty() && page != runEnd && page - runEnd <= kGap && run.size() < kRun) {
      const size_t gap = page - runEnd, at = run.size();
      run.resize(at + gap);
      size_t got = 0;
      XB_RETURN_IF_ERROR(file_->read(runEnd, run.data() + at, gap, &got));
      std::memset(run.data() + at + got, 0, gap - got);  // past the file's end: what a hole reads as
      runEnd = page;
    }
    if (!run.empty() && (page != runEnd || run.size() >= kRun)) {
      XB_RETURN_IF_ERROR(file_->write(runStart, run.data(), run.size()));
      run.clear();
    }
    if (run.empty()) runStart = page;
    run.append(dirtyBytes_.data() + size_t(slot) * kPage, kPage);
    runEnd = page + kPage;
  }
  if (!run.empty()) XB_RETURN_IF_ERROR(file_->write(runStart, run.data(), run.size()));
  return Status::ok();
}

void IndexBag::forgetChanges() {
  for (uint32_t page : dirtyPages_) dirty_.erase(page);
  dirtyPages_.clear();
  dirtyBytes_.clear();
}

uint32_t IndexBag::allocate(uint32_t pages) {
  uint64_t at = (size_ + kPage - 1) / kPage * kPage;
  size_ = at + uint64_t(pages) * kPage;
  return static_cast<uint32_t>(at);
}

Status IndexBag::writeTagHeader(const TagInfo& t) {
  char h[kHeaderSize] = {};
  putLe32(h, t.root);
  putLe32(h + 4, 0);
  putBe32(h + 8, counter_);
  putLe16(h + 12, t.keyLength);
  uint8_t opt = kOptCompact | kOptCompound;
  if (t.header == 0) opt |= kOptDirectory;
  if (t.unique) opt |= kOptUnique;
  if (!t.forExpr.empty()) opt |= kOptFor;
  h[14] = static_cast<char>(opt);
  h[15] = 1;
  putLe16(h + 16, kHeaderSize);
  putLe16(h + 18, kPage);
  putLe16(h + 502, t.descending ? 1 : 0);
  size_t keyLen = std::min<size_t>(t.keyExpr.size(), 255);
  size_t forLen = std::min<size_t>(t.forExpr.size(), 510 - keyLen);
  putLe16(h + 504, static_cast<uint16_t>(keyLen + 1));
  putLe16(h + 506, static_cast<uint16_t>(forLen + 1));
  putLe16(h + 510, static_cast<uint16_t>(keyLen + 1));
  std::memcpy(h + 512, t.keyExpr.data(), keyLen);
  std::memcpy(h + 512 + keyLen + 1, t.forExpr.data(), forLen);
  // with the pages of the change: a header is never on the file before the pages it points to
  XB_RETURN_IF_ERROR(writePage(t.header, h));
  return writePage(t.header + kPage, h + kPage);
}

Status IndexBag::writeDirectory(const std::vector<std::pair<std::string, uint32_t>>& entries) {
  TagInfo dir;
  dir.keyLength = 10;
  Node n;
  n.page = kHeaderSize;
  n.attr = kAttrRoot | kAttrLeaf;
  n.keyLength = 10;
  auto sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  for (auto& [name, off] : sorted) {
    std::string k = name.substr(0, 10);
    k.resize(10, ' ');
    n.insertAt(n.count(), k.data(), off, 0);
  }
  char buf[kPage];
  if (!encodeLeaf(n, KeyKind::kText, buf)) return corrupt(nullptr, "troppi tag");
  XB_RETURN_IF_ERROR(writePage(kHeaderSize, buf));
  cache_.erase(kHeaderSize);
  return Status::ok();
}

// ---------------------------------------------------------------------------------------------------------
// Walks

int IndexBag::compare(size_t tag, std::string_view key, std::string_view other) const {
  const TagInfo& t = tags_[tag];
  size_t n = std::min(key.size(), other.size());
  int c = compareKeyBytes(t.kind, key.data(), other.data(), n);
  if (c == 0 && key.size() > other.size()) c = 1;
  return t.descending ? -c : c;
}

int IndexBag::cmpEntry(const TagInfo& t, const char* a, uint32_t ra, std::string_view b, uint32_t rb,
                       bool useRecNo) const {
  size_t n = std::min<size_t>(b.size(), t.keyLength);
  int c = compareKeyBytes(t.kind, a, b.data(), n);
  if (c == 0 && useRecNo && n == t.keyLength) c = ra < rb ? -1 : (ra > rb ? 1 : 0);
  return t.descending ? -c : c;
}

void IndexBag::sortEntries(size_t tag, std::vector<std::pair<std::string, uint32_t>>* entries) const {
  const TagInfo& t = tags_[tag];
  // keys as a record gives them are whole: each of the key's length
  std::sort(entries->begin(), entries->end(), [&](const auto& a, const auto& b) {
    return cmpEntry(t, a.first.data(), a.second, b.first, b.second, true) < 0;
  });
}

Status IndexBag::descend(const TagInfo& t, std::string_view key, uint32_t recNo, bool useRecNo,
                         std::vector<std::pair<std::shared_ptr<Node>, int>>* path, bool past) {
  path->clear();
  uint32_t page = t.root;
  for (int depth = 0;; ++depth) {
    if (depth > 64) return corrupt(&t, "albero troppo profondo o ciclico");
    auto r = load(page, t);
    if (!r) return r.status();
    std::shared_ptr<Node> n = *r;
    // first entry >= target (past: > target)
    size_t lo = 0, hi = n->count();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      const int c = cmpEntry(t, n->key(mid), n->recNos[mid], key, recNo, useRecNo);
      if (c < 0 || (past && c == 0)) lo = mid + 1;
      else hi = mid;
    }
    if (n->leaf()) {
      path->emplace_back(n, static_cast<int>(lo));
      return Status::ok();
    }
    if (n->count() == 0) return corrupt(&t, "pagina interna vuota (" + std::to_string(page) + ")");
    if (lo == n->count()) lo = n->count() - 1;
    path->emplace_back(n, static_cast<int>(lo));
    page = n->children[lo];
  }
}

static void setPos(const IndexBag::Node& n, int slot, IndexPosition* pos) {
  pos->page = n.page;
  pos->slot = slot;
  pos->key.assign(n.key(static_cast<size_t>(slot)), n.keyLength);
  pos->recNo = n.recNos[static_cast<size_t>(slot)];
}

// What every read does first: keep the cache in bounds and, outside an update, look at the change counter.
Result<bool> IndexBag::startRead() {
  XB_RETURN_IF_ERROR(trimCache());
  if (updating_) return false;
  return refresh();
}

Status IndexBag::seekOnce(size_t tag, std::string_view key, uint32_t recNo, IndexPosition* pos, bool past) {
  if (auto r = startRead(); !r) return r.status();
  const TagInfo& t = tags_[tag];
  std::vector<std::pair<std::shared_ptr<Node>, int>> path;
  XB_RETURN_IF_ERROR(descend(t, key, recNo, recNo > 0 && !past, &path, past));
  auto& [leaf, slot] = path.back();
  *pos = IndexPosition{};
  std::shared_ptr<Node> n = leaf;
  int s = slot;
  size_t guard = size_ / kPage;
  while (static_cast<size_t>(s) >= n->count()) {
    if (n->right == -1 || guard-- == 0) return Status::ok();
    auto r = load(static_cast<uint32_t>(n->right), t);
    if (!r) return r.status();
    n = *r;
    s = 0;
  }
  setPos(*n, s, pos);
  return Status::ok();
}

Status IndexBag::seekPast(size_t tag, std::string_view prefix, IndexPosition* pos) {
  return reading([&] { return seekOnce(tag, prefix, 0, pos, true); });
}

Status IndexBag::first(size_t tag, IndexPosition* pos) { return seek(tag, std::string_view(), 0, pos); }

Status IndexBag::lastOnce(size_t tag, IndexPosition* pos) {
  if (auto r = startRead(); !r) return r.status();
  const TagInfo& t = tags_[tag];
  *pos = IndexPosition{};
  uint32_t page = t.root;
  for (int depth = 0;; ++depth) {
    if (depth > 64) return corrupt(&t, "albero troppo profondo o ciclico");
    auto r = load(page, t);
    if (!r) return r.status();
    std::shared_ptr<Node> n = *r;
    if (n->leaf()) {
      // an empty last leaf (left by deletions) sends us to its left siblings
      size_t guard = size_ / kPage;
      while (n->count() == 0) {
        if (n->left == -1 || guard-- == 0) return Status::ok();
        auto l = load(static_cast<uint32_t>(n->left), t);
        if (!l) return l.status();
        n = *l;
      }
      setPos(*n, static_cast<int>(n->count()) - 1, pos);
      return Status::ok();
    }
    if (n->count() == 0) return corrupt(&t, "pagina interna vuota");
    page = n->children.back();
  }
}

// One step forward (direction 1) or back (-1) from a position.
Status IndexBag::stepOnce(size_t tag, IndexPosition* pos, int direction) {
  if (!pos->valid()) return Status::ok();
  auto started = startRead();
  if (!started) return started.status();
  const bool changed = *started;
  const TagInfo& t = tags_[tag];
  auto r = load(pos->page, t);
  if (!r) return r.status();
  std::shared_ptr<Node> n = *r;
  int s = pos->slot;
  auto atEntry = [&] {
    return n->leaf() && static_cast<size_t>(s) < n->count() && n->recNos[s] == pos->recNo &&
           n->keyView(static_cast<size_t>(s)) == pos->key;
  };
  if (changed || !atEntry()) {
    // the page changed under us: find the entry again, or the one that now follows it
    std::vector<std::pair<std::shared_ptr<Node>, int>> path;
    XB_RETURN_IF_ERROR(descend(t, pos->key, pos->recNo, true, &path));
    n = path.back().first;
    s = path.back().second;
    // forward from the entry itself moves past it; from the one after it, that one is next already;
    // back, from either, the previous entry is the one before
    if (direction > 0 && !atEntry()) --s;
  }
  s += direction;
  size_t guard = size_ / kPage;
  while (s < 0 || static_cast<size_t>(s) >= n->count()) {
    int32_t sibling = direction > 0 ? n->right : n->left;
    if (sibling == -1 || guard-- == 0) {
      *pos = IndexPosition{};
      return Status::ok();
    }
    auto nr = load(static_cast<uint32_t>(sibling), t);
    if (!nr) return nr.status();
    n = *nr;
    s = direction > 0 ? 0 : static_cast<int>(n->count()) - 1;
  }
  setPos(*n, s, pos);
  return Status::ok();
}

// Leaves walked one by one before the directory of the tag's leaves is made instead.
constexpr size_t kWalkBeforeDirectory = 8;

Result<uint64_t> IndexBag::countBetweenOnce(size_t tag, const IndexPosition& from, const IndexPosition& to) {
  if (!from.valid()) return uint64_t(0);
  const TagInfo& t = tags_[tag];
  auto r = load(from.page, t);
  if (!r) return r.status();
  std::shared_ptr<Node> n = *r;
  uint64_t count = 0;
  size_t s = static_cast<size_t>(from.slot);
  size_t guard = size_ / kPage;
  for (size_t walked = 0;; ++walked) {
    if (to.valid() && n->page == to.page) {
      count += static_cast<size_t>(to.slot) > s ? static_cast<size_t>(to.slot) - s : 0;
      return count;
    }
    count += n->count() > s ? n->count() - s : 0;
    if (n->right == -1 || guard-- == 0) return count;
    if (walked == kWalkBeforeDirectory) {
      auto d = leafDirectory(tag);
      if (!d) return d.status();
      uint64_t a = 0, b = 0;
      if (*d && ordinalOf(**d, from, &a) && (!to.valid() || ordinalOf(**d, to, &b))) {
        if (!to.valid()) b = (*d)->before.back();
        return b > a ? b - a : 0;
      }
    }
    auto nr = load(static_cast<uint32_t>(n->right), t);
    if (!nr) return nr.status();
    n = *nr;
    s = 0;
  }
}

Result<bool> IndexBag::counterUnchanged() {
  if (exclusive_ || updating_) return true;
  char c[4];
  XB_RETURN_IF_ERROR(file_->readExact(8, c, 4, "contatore dell'indice"));
  if (getBe32(c) == counter_) return true;
  retry_ = true;  // another copy changed the bag: the read starts again
  return false;
}

Result<std::shared_ptr<IndexBag::Node>> IndexBag::firstLeaf(const TagInfo& t) {
  auto r = load(t.root, t);
  if (!r) return r.status();
  std::shared_ptr<Node> n = *r;
  size_t guard = size_ / kPage;
  while (!n->leaf()) {
    if (n->count() == 0 || guard-- == 0) return std::shared_ptr<Node>();
    auto c = load(n->children[0], t);
    if (!c) return c.status();
    n = *c;
  }
  return n;
}

Result<const IndexBag::LeafDirectory*> IndexBag::leafDirectory(size_t tag) {
  if (leafDirs_.size() < tags_.size()) leafDirs_.resize(tags_.size());
  LeafDirectory& d = leafDirs_[tag];
  if (d.generation == generation_) return &d;
  const uint64_t generation = generation_;
  d = LeafDirectory{};
  const TagInfo& t = tags_[tag];
  // down the left edge to the first leaf, then along the leaves
  auto first = firstLeaf(t);
  if (!first) return first.status();
  if (!*first) return static_cast<const LeafDirectory*>(nullptr);
  std::shared_ptr<Node> n = *first;
  size_t guard = size_ / kPage;
  // along the leaves by their headers alone (key count and right sibling), read a window of pages at a
  // time under one read lock; pages held in memory (changed or decoded) are taken from there
  ReadHold held{this};
  XB_RETURN_IF_ERROR(held.take());
  if (auto u = counterUnchanged(); !u || !*u) {
    d = LeafDirectory{};
    if (!u) return u.status();
    return static_cast<const LeafDirectory*>(nullptr);
  }
  // the bag as the handle before this one left it (the counter was just read under the read lock): its
  // directory of this tag, if it made one
  if (inherited_ && (inherited_->counter != counter_ || inherited_->size != size_)) inherited_.reset();
  if (inherited_ && !retry_ && generation == generation_) {
    for (const auto& k : inherited_->tags) {
      if (k.header != t.header || k.root != t.root || k.keyLength != t.keyLength) continue;
      d = k.directory;
      d.generation = generation;
      return &d;
    }
  }
  constexpr uint64_t kWindow = 128 * kPage;
  constexpr size_t kLeafHead = 12;  // attributes, key count, left and right siblings
  std::vector<char> window;
  std::vector<uint64_t> offsets;
  uint64_t windowStart = 0;
  uint64_t total = 0;
  uint32_t page = n->page;
  while (true) {
    uint16_t count = 0;
    int32_t right = -1;
    if (page % kPage != 0 || page < kHeaderSize || uint64_t(page) + kPage > size_) {
      d = LeafDirectory{};
      return static_cast<const LeafDirectory*>(nullptr);  // damaged: counts walk the leaves as before
    }
    if (auto* cached = cache_.find(page); cached && (*cached)->keyLength == t.keyLength) {
      if (!(*cached)->leaf()) {
        d = LeafDirectory{};
        return static_cast<const LeafDirectory*>(nullptr);
      }
      count = static_cast<uint16_t>((*cached)->count());
      right = (*cached)->right;
    } else {
      const char* header = nullptr;
      if (const uint32_t* slot = dirty_.find(page)) {
        header = dirtyBytes_.data() + size_t(*slot) * kPage;
      } else {
        // the headers alone of the pages from here on, as the leaves of a bag built in one go follow each other
        if (window.empty() || page < windowStart || (page - windowStart) / kPage >= window.size() / kLeafHead) {
          windowStart = page;
          const uint64_t onFile = fileEnd();
          if (uint64_t(page) + kPage > onFile) {
            d = LeafDirectory{};
            return static_cast<const LeafDirectory*>(nullptr);  // damaged: counts walk the leaves as before
          }
          const size_t pages = static_cast<size_t>(std::min<uint64_t>(kWindow, onFile - page) / kPage);
          offsets.resize(pages);
          for (size_t i = 0; i < pages; ++i) offsets[i] = page + i * kPage;
          window.resize(pages * kLeafHead);
          XB_RETURN_IF_ERROR(file_->readSlices(offsets.data(), pages, kLeafHead, window.data()));
        }
        header = window.data() + (page - windowStart) / kPage * kLeafHead;
      }
      if (!(getLe16(header) & kAttrLeaf)) {
        d = LeafDirectory{};
        return static_cast<const LeafDirectory*>(nullptr);
      }
      count = getLe16(header + 2);
      right = static_cast<int32_t>(getLe32(header + 8));
    }
    if (!d.pages.empty() && page <= d.pages.back()) d.ascending = false;
    d.pages.push_back(page);
    d.before.push_back(total);
    total += count;
    if (right == -1 || guard-- == 0) break;
    page = static_cast<uint32_t>(right);
  }
  d.before.push_back(total);
  if (!d.ascending) {
    d.byPage.reserve(d.pages.size());
    for (uint32_t i = 0; i < d.pages.size(); ++i) d.byPage.emplace_back(d.pages[i], i);
    std::sort(d.byPage.begin(), d.byPage.end());
  }
  // a change met on the way (another copy's): not to be trusted
  if (retry_ || generation != generation_) {
    d = LeafDirectory{};
    return static_cast<const LeafDirectory*>(nullptr);
  }
  d.generation = generation;
  return &d;
}

bool IndexBag::ordinalOf(const LeafDirectory& d, const IndexPosition& pos, uint64_t* ordinal) {
  size_t at = 0;
  if (d.ascending) {
    auto it = std::lower_bound(d.pages.begin(), d.pages.end(), pos.page);
    if (it == d.pages.end() || *it != pos.page) return false;
    at = static_cast<size_t>(it - d.pages.begin());
  } else {
    auto it = std::lower_bound(d.byPage.begin(), d.byPage.end(), std::pair<uint32_t, uint32_t>{pos.page, 0});
    if (it == d.byPage.end() || it->first != pos.page) return false;
    at = it->second;
  }
  *ordinal = d.before[at] + static_cast<uint64_t>(pos.slot);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Changes

Status IndexBag::fixMaxUpward(const TagInfo& t, std::vector<std::pair<std::shared_ptr<Node>, int>>& path,
                              size_t level) {
  // path[level] changed its greatest entry: carry it into the parents whose entry points at it
  for (size_t l = level; l > 0; --l) {
    Node& child = *path[l].first;
    Node& parent = *path[l - 1].first;
    size_t slot = static_cast<size_t>(path[l - 1].second);
    if (child.count() == 0) return Status::ok();
    const char* mk = child.key(child.count() - 1);
    uint32_t mr = child.recNos.back();
    if (std::memcmp(parent.key(slot), mk, t.keyLength) == 0 && parent.recNos[slot] == mr) return Status::ok();
    std::memcpy(parent.keys.data() + slot * t.keyLength, mk, t.keyLength);
    parent.recNos[slot] = mr;
    XB_RETURN_IF_ERROR(store(parent, t));
    if (slot + 1 != parent.count()) return Status::ok();
  }
  return Status::ok();
}

Status IndexBag::insert(size_t tag, std::string_view key, uint32_t recNo) {
  ++generation_;
  XB_RETURN_IF_ERROR(trimCache());
  Status s = insertKey(tag, key, recNo);
  if (!s) dropCache();  // pages in memory may be ahead of the file
  return s;
}

Status IndexBag::remove(size_t tag, std::string_view key, uint32_t recNo) {
  ++generation_;
  XB_RETURN_IF_ERROR(trimCache());
  Status s = removeKey(tag, key, recNo);
  if (!s) dropCache();
  return s;
}

Status IndexBag::insertKey(size_t tag, std::string_view key, uint32_t recNo) {
  if (!updating_) return Status::invalidArgument(path_ + ": modifica dell'indice fuori da un aggiornamento");
  TagInfo& t = tags_[tag];
  if (key.size() != t.keyLength) return Status::invalidArgument(path_ + ": chiave di lunghezza errata per " + t.name);
  if (t.unique) {
    // a unique tag keeps one entry per key: the first record that had it
    IndexPosition p;
    XB_RETURN_IF_ERROR(seek(tag, key, 0, &p));
    if (p.valid() && p.key == key) return Status::ok();
  }
  std::vector<std::pair<std::shared_ptr<Node>, int>> path;
  XB_RETURN_IF_ERROR(descend(t, key, recNo, true, &path));
  std::shared_ptr<Node> n = path.back().first;
  size_t slot = static_cast<size_t>(path.back().second);
  n->insertAt(slot, key.data(), recNo, 0);
  char buf[kPage];
  if (encodeLeaf(*n, t.kind, buf)) {
    XB_RETURN_IF_ERROR(writePage(n->page, buf));
    if (slot + 1 == n->count()) return fixMaxUpward(t, path, path.size() - 1);
    return Status::ok();
  }
  // Split upward as far as needed. Each split moves the first half of the full page to a new page on its
  // left, so the parent's entry for the full page stays valid and one entry is added before it.
  const size_t cap = interiorCapacity(t.keyLength);
  for (size_t level = path.size() - 1;; --level) {
    std::shared_ptr<Node> right = path[level].first;
    auto left = std::make_shared<Node>();
    left->attr = right->attr & kAttrLeaf;
    left->keyLength = t.keyLength;
    left->page = allocate(1);
    Node tail;
    tail.attr = right->attr;
    tail.keyLength = t.keyLength;
    right->splitInto(right->count() / 2, tail);
    left->keys = std::move(right->keys);
    left->recNos = std::move(right->recNos);
    left->children = std::move(right->children);
    right->keys = std::move(tail.keys);
    right->recNos = std::move(tail.recNos);
    right->children = std::move(tail.children);
    left->left = right->left;
    left->right = static_cast<int32_t>(right->page);
    if (right->left != -1) {
      auto ls = load(static_cast<uint32_t>(right->left), t);
      if (!ls) return ls.status();
      (*ls)->right = static_cast<int32_t>(left->page);
      XB_RETURN_IF_ERROR(store(**ls, t));
    }
    right->left = static_cast<int32_t>(left->page);
    cache_.set(left->page, left);
    if (level == 0) {
      // the root split: a new root above both halves
      auto root = std::make_shared<Node>();
      root->page = allocate(1);
      root->attr = kAttrRoot;
      root->keyLength = t.keyLength;
      left->attr &= static_cast<uint16_t>(~kAttrRoot);
      right->attr &= static_cast<uint16_t>(~kAttrRoot);
      root->insertAt(0, left->key(left->count() - 1), left->recNos.back(), left->page);
      root->insertAt(1, right->key(right->count() - 1), right->recNos.back(), right->page);
      XB_RETURN_IF_ERROR(store(*left, t));
      XB_RETURN_IF_ERROR(store(*right, t));
      XB_RETURN_IF_ERROR(store(*root, t));
      cache_.set(root->page, root);
      t.root = root->page;
      return writeTagHeader(t);
    }
    XB_RETURN_IF_ERROR(store(*left, t));
    XB_RETURN_IF_ERROR(store(*right, t));
    std::shared_ptr<Node> parent = path[level - 1].first;
    size_t pslot = static_cast<size_t>(path[level - 1].second);
    std::memcpy(parent->keys.data() + pslot * t.keyLength, right->key(right->count() - 1), t.keyLength);
    parent->recNos[pslot] = right->recNos.back();
    parent->insertAt(pslot, left->key(left->count() - 1), left->recNos.back(), left->page);
    if (parent->count() <= cap) {
      XB_RETURN_IF_ERROR(store(*parent, t));
      if (pslot + 2 == parent->count()) {
        path[level - 1].second = static_cast<int>(pslot + 1);
        return fixMaxUpward(t, path, level - 1);
      }
      return Status::ok();
    }
    // the parent is full in its turn: split it on the next round
  }
}

Status IndexBag::removeFromParent(TagInfo& t, std::vector<std::pair<std::shared_ptr<Node>, int>>& path, size_t level) {
  // path[level] is empty: unlink it from its siblings and take it out of its parent
  Node& n = *path[level].first;
  if (n.left != -1) {
    auto l = load(static_cast<uint32_t>(n.left), t);
    if (!l) return l.status();
    (*l)->right = n.right;
    XB_RETURN_IF_ERROR(store(**l, t));
  }
  if (n.right != -1) {
    auto r = load(static_cast<uint32_t>(n.right), t);
    if (!r) return r.status();
    (*r)->left = n.left;
    XB_RETURN_IF_ERROR(store(**r, t));
  }
  cache_.erase(n.page);
  Node& parent = *path[level - 1].first;
  size_t slot = static_cast<size_t>(path[level - 1].second);
  parent.eraseAt(slot);
  if (parent.count() == 0 && level - 1 > 0) return removeFromParent(t, path, level - 1);
  if (parent.count() == 0) {
    // the root lost its last child: it becomes an empty leaf root
    parent.attr = kAttrRoot | kAttrLeaf;
    parent.children.clear();
    return store(parent, t);
  }
  XB_RETURN_IF_ERROR(store(parent, t));
  if (slot == parent.count()) {
    path[level - 1].second = static_cast<int>(slot - 1);
    return fixMaxUpward(t, path, level - 1);
  }
  return Status::ok();
}

Status IndexBag::removeKey(size_t tag, std::string_view key, uint32_t recNo) {
  if (!updating_) return Status::invalidArgument(path_ + ": modifica dell'indice fuori da un aggiornamento");
  TagInfo& t = tags_[tag];
  if (key.size() != t.keyLength) return Status::invalidArgument(path_ + ": chiave di lunghezza errata per " + t.name);
  std::vector<std::pair<std::shared_ptr<Node>, int>> path;
  XB_RETURN_IF_ERROR(descend(t, key, recNo, true, &path));
  std::shared_ptr<Node> n = path.back().first;
  size_t slot = static_cast<size_t>(path.back().second);
  if (slot >= n->count() || n->recNos[slot] != recNo || n->keyView(slot) != key) {
    return Status::notFound(path_ + ", tag " + t.name + ": chiave del record " + std::to_string(recNo) + " assente");
  }
  n->eraseAt(slot);
  if (n->count() == 0 && path.size() > 1) return removeFromParent(t, path, path.size() - 1);
  XB_RETURN_IF_ERROR(store(*n, t));
  if (slot == n->count() && n->count() > 0) return fixMaxUpward(t, path, path.size() - 1);
  return Status::ok();
}

Status IndexBag::addTag(const TagInfo& info, const std::vector<SortedKey>& keys) {
  ++generation_;
  uint32_t maxRec = 1;
  for (const auto& k : keys) maxRec = std::max(maxRec, k.recNo);
  size_t i = 0;
  const size_t kl = info.keyLength;
  for (const auto& k : keys) {
    if (k.key.size() != kl)
      return Status::invalidArgument(path_ + ", tag " + info.name + ": chiave di lunghezza errata");
  }
  return addTag(info, maxRec, [&](char* out, uint32_t* recNos, size_t room) -> Result<size_t> {
    size_t n = 0;
    for (; n < room && i < keys.size(); ++n, ++i) {
      std::memcpy(out + n * kl, keys[i].key.data(), kl);
      recNos[n] = keys[i].recNo;
    }
    return n;
  });
}

Status IndexBag::addTag(const TagInfo& info, uint32_t maxRec, const KeySource& source) {
  ++generation_;
  if (!updating_) return Status::invalidArgument(path_ + ": modifica dell'indice fuori da un aggiornamento");
  std::string name = cp::upper(info.name);
  if (name.empty() || name.size() > 10) return Status::invalidArgument("nome di tag non valido: " + info.name);
  if (info.keyLength == 0 || info.keyLength > 240) {
    return Status::invalidArgument(path_ + ", tag " + name + ": chiave lunga " + std::to_string(info.keyLength) +
                                   " (al massimo 240)");
  }
  if (findTag(name) < 0 && tags_.size() >= kMaxTags) return Status::invalidArgument(path_ + ": troppi tag");
  TagInfo t = info;
  t.name = name;
  t.header = allocate(2);
  const uint16_t kl = t.keyLength;

  // Leaves, filled in order; then each level of interior pages over the one below. Pages go to the file in
  // runs as they fill, so a build holds only the greatest key of each page below the leaves.
  std::string out;
  out.reserve(257 * kPage);
  const uint32_t firstPage = static_cast<uint32_t>(size_);
  uint64_t written = 0;
  auto spill = [&]() -> Status {
    if (out.empty()) return Status::ok();
    XB_RETURN_IF_ERROR(file_->write(firstPage + written, out.data(), out.size()));
    written += out.size();
    out.clear();
    return Status::ok();
  };
  // a level of the tree: its pages, and the greatest key (kl bytes each) and record of each
  struct Level {
    std::vector<uint32_t> pages;
    std::string lastKeys;
    std::vector<uint32_t> lastRecs;
  };
  Level leaves;
  const LeafShape widest = leafShape(kl, maxRec);  // entries sized for any record: what a page may hold
  const uint32_t kMask = (1u << widest.kbits) - 1;
  const char pad = padOf(t.kind);
  auto pageAt = [&](size_t index) { return firstPage + static_cast<uint32_t>(index) * kPage; };

  // the leaf being filled: each entry's record and counts, and the bytes it keeps, one after another
  struct Entry {
    uint32_t recNo;
    uint16_t dup, trail;
  };
  std::vector<Entry> leafEntries;
  leafEntries.reserve(kLeafArea);
  std::string tails;
  tails.reserve(kLeafArea);
  uint32_t leafMaxRec = 0;
  size_t used = 0;
  size_t pageCount = 0;
  std::string prev(kl, '\0');
  auto flushLeaf = [&](bool final, const char* last) {
    const uint32_t page = pageAt(pageCount);
    const int32_t left = pageCount == 0 ? -1 : static_cast<int32_t>(pageAt(pageCount - 1));
    const int32_t right = final ? -1 : static_cast<int32_t>(pageAt(pageCount + 1));
    // the entries are sized again for this page's own greatest record, as an update of the page would
    const auto [recBits, kbits, nbytes] = leafShape(kl, leafMaxRec);
    const size_t at = out.size();
    out.resize(at + kPage, '\0');
    char* buf = out.data() + at;
    const uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFu : ((1u << recBits) - 1);
    size_t end = kPage, tail = 0;
    for (size_t i = 0; i < leafEntries.size(); ++i) {
      const Entry& e = leafEntries[i];
      const size_t ln = kl - e.dup - e.trail;
      end -= ln;
      std::memcpy(buf + end, tails.data() + tail, ln);
      tail += ln;
      const uint64_t v = (uint64_t(e.recNo) & recMask) | (uint64_t(e.dup) << recBits) |
                         (uint64_t(e.trail) << (recBits + kbits));
      char* p = buf + 24 + i * static_cast<size_t>(nbytes);
      for (int b = 0; b < nbytes; ++b) p[b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    putLeafHeader(kAttrLeaf, leafEntries.size(), left, right,
                  leafEntries.size() * size_t(nbytes) + tails.size(), recBits, kbits, nbytes, buf);
    leaves.pages.push_back(page);
    if (!leafEntries.empty()) {
      leaves.lastKeys.append(last, kl);
      leaves.lastRecs.push_back(leafEntries.back().recNo);
    } else {
      leaves.lastKeys.append(kl, pad);
      leaves.lastRecs.push_back(0);
    }
    ++pageCount;
    leafEntries.clear();
    tails.clear();
    leafMaxRec = 0;
    used = 0;
  };
  // keys come from the source in batches
  constexpr size_t kBatch = 256;
  std::string batchKeys(kBatch * kl, '\0');
  uint32_t batchRecs[kBatch];
  while (true) {
    auto got = source(batchKeys.data(), batchRecs, kBatch);
    if (!got) return got.status();
    if (*got == 0) break;
    const char* before = prev.data();  // the key before this one
    for (size_t n = 0; n < *got; ++n) {
      const char* k = batchKeys.data() + n * kl;
      const uint32_t recNo = batchRecs[n];
      size_t trail = 0;
      while (trail < kl && trail < kMask && k[kl - 1 - trail] == pad) ++trail;
      size_t dup = 0;
      if (!leafEntries.empty()) {
        // the bytes shared with the key before, eight at a time
        const size_t limit = std::min<size_t>(kl - trail, kMask);
        while (dup + 8 <= limit) {
          uint64_t a, b;
          std::memcpy(&a, before + dup, 8);
          std::memcpy(&b, k + dup, 8);
          if (a != b) break;
          dup += 8;
        }
        while (dup < limit && before[dup] == k[dup]) ++dup;
      }
      if (used + size_t(widest.nbytes) + (kl - dup - trail) > kLeafArea && !leafEntries.empty()) {
        flushLeaf(false, before);
        if (out.size() >= 256 * kPage) XB_RETURN_IF_ERROR(spill());
        dup = 0;
      }
      leafEntries.push_back(Entry{recNo, static_cast<uint16_t>(dup), static_cast<uint16_t>(trail)});
      tails.append(k + dup, kl - dup - trail);
      leafMaxRec = std::max(leafMaxRec, recNo);
      used += size_t(widest.nbytes) + (kl - dup - trail);
      before = k;
    }
    std::memcpy(prev.data(), before, kl);  // the batch's buffer is filled again
  }
  flushLeaf(true, prev.data());

  Level* below = &leaves;
  std::vector<Level> levels;
  levels.reserve(16);
  const size_t cap = interiorCapacity(kl);
  while (below->pages.size() > 1) {
    Level up;
    size_t total = below->pages.size();
    size_t groups = (total + cap - 1) / cap;
    for (size_t g = 0; g < groups; ++g) {
      Node in;
      in.attr = 0;
      in.keyLength = kl;
      in.page = pageAt(pageCount);
      in.left = g == 0 ? -1 : static_cast<int32_t>(pageAt(pageCount - 1));
      in.right = g + 1 == groups ? -1 : static_cast<int32_t>(pageAt(pageCount + 1));
      // spread children evenly over the level's pages
      size_t from = g * total / groups, to = (g + 1) * total / groups;
      for (size_t c = from; c < to; ++c) {
        in.insertAt(in.count(), below->lastKeys.data() + c * kl, below->lastRecs[c], below->pages[c]);
      }
      if (groups == 1) in.attr = kAttrRoot;
      char buf[kPage];
      encodeInterior(in, buf);
      out.append(buf, kPage);
      up.pages.push_back(in.page);
      up.lastKeys.append(below->lastKeys, (to - 1) * kl, kl);
      up.lastRecs.push_back(below->lastRecs[to - 1]);
      ++pageCount;
    }
    levels.push_back(std::move(up));
    below = &levels.back();
  }
  t.root = below->pages[0];
  if (levels.empty()) {
    // a single leaf is also the root
    uint16_t attr = kAttrRoot | kAttrLeaf;
    putLe16(out.data(), attr);
  }
  XB_RETURN_IF_ERROR(spill());
  size_ = uint64_t(firstPage) + written;
  XB_RETURN_IF_ERROR(writeTagHeader(t));

  // the directory: the other tags, and this one
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const TagInfo& o : tags_) {
    if (o.name != name) entries.emplace_back(o.name, o.header);
  }
  entries.emplace_back(name, t.header);
  XB_RETURN_IF_ERROR(writeDirectory(entries));
  int existing = findTag(name);
  if (existing >= 0) tags_.erase(tags_.begin() + existing);
  tags_.push_back(t);
  std::sort(tags_.begin(), tags_.end(), [](const TagInfo& a, const TagInfo& b) { return a.header < b.header; });
  return Status::ok();
}

Status IndexBag::relistTag(const TagInfo& info) {
  ++generation_;
  if (!updating_) return Status::invalidArgument(path_ + ": modifica dell'indice fuori da un aggiornamento");
  int i = findTag(info.name);
  if (i >= 0) tags_.erase(tags_.begin() + i);
  tags_.push_back(info);
  std::sort(tags_.begin(), tags_.end(), [](const TagInfo& a, const TagInfo& b) { return a.header < b.header; });
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const TagInfo& o : tags_) entries.emplace_back(o.name, o.header);
  return writeDirectory(entries);
}

Status IndexBag::removeTag(std::string_view name) {
  ++generation_;
  if (!updating_) return Status::invalidArgument(path_ + ": modifica dell'indice fuori da un aggiornamento");
  int i = findTag(name);
  if (i < 0) return Status::notFound(path_ + ": tag " + std::string(name) + " inesistente");
  tags_.erase(tags_.begin() + i);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const TagInfo& o : tags_) entries.emplace_back(o.name, o.header);
  return writeDirectory(entries);
}

Status IndexBag::checkOnce(size_t tag, const std::function<void(std::string_view, uint32_t)>& visit) {
  const TagInfo& t = tags_[tag];
  std::set<uint32_t> seen;
  std::string prevKey;
  uint32_t prevRec = 0;
  bool havePrev = false;
  int32_t expectLeft = -1;
  uint32_t lastLeaf = 0;
  std::function<Status(uint32_t, int, std::string*, uint32_t*)> walk =
      [&](uint32_t page, int depth, std::string* maxKey, uint32_t* maxRec) -> Status {
    if (depth > 64) return corrupt(&t, "albero troppo profondo");
    if (!seen.insert(page).second) return corrupt(&t, "pagina raggiunta due volte (" + std::to_string(page) + ")");
    auto r = load(page, t);
    if (!r) return r.status();
    std::shared_ptr<Node> n = *r;
    if (n->leaf()) {
      if (n->left != expectLeft) return corrupt(&t, "fratello sinistro errato nella foglia " + std::to_string(page));
      expectLeft = static_cast<int32_t>(page);
      lastLeaf = page;
      for (size_t i = 0; i < n->count(); ++i) {
        std::string_view k = n->keyView(i);
        if (havePrev && cmpEntry(t, prevKey.data(), prevRec, k, n->recNos[i], true) >= 0) {
          return corrupt(&t, "chiavi fuori ordine nella foglia " + std::to_string(page));
        }
        prevKey.assign(k);
        prevRec = n->recNos[i];
        havePrev = true;
        if (visit) visit(k, n->recNos[i]);
      }
      if (n->count()) {
        maxKey->assign(n->keyView(n->count() - 1));
        *maxRec = n->recNos.back();
      }
      return Status::ok();
    }
    for (size_t i = 0; i < n->count(); ++i) {
      std::string childMax;
      uint32_t childRec = 0;
      XB_RETURN_IF_ERROR(walk(n->children[i], depth + 1, &childMax, &childRec));
      if (!childMax.empty() && (childMax != n->keyView(i) || childRec != n->recNos[i])) {
        return corrupt(&t, "chiave della pagina interna " + std::to_string(page) + " diversa dalla massima del figlio");
      }
    }
    if (n->count()) {
      maxKey->assign(n->keyView(n->count() - 1));
      *maxRec = n->recNos.back();
    }
    return Status::ok();
  };
  std::string k;
  uint32_t r = 0;
  XB_RETURN_IF_ERROR(walk(t.root, 0, &k, &r));
  auto last = load(lastLeaf, t);
  if (last && (*last)->right != -1) return corrupt(&t, "l'ultima foglia ha un fratello destro");
  return Status::ok();
}

// ---- reads, started again when another copy changes the bag under them ----

template <typename F>
auto IndexBag::reading(F op) -> decltype(op()) {
  ++readingDepth_;
  struct Leave {
    IndexBag* b;
    ~Leave() {
      if (--b->readingDepth_ == 0 && b->readingHeld_) {
        b->readingHeld_ = false;
        b->unlockRead();
      }
    }
  } leave{this};
  for (int attempt = 0;; ++attempt) {
    retry_ = false;
    auto r = op();
    if (!retry_ || attempt >= 50) return r;
    if (readingHeld_) {  // the other copy's change is waited for with the lock given back
      readingHeld_ = false;
      unlockRead();
    }
    dropCache();
    trustedUntil_ = 0;
    auto c = refresh();
    if (!c) return c.status();
  }
}

Status IndexBag::seek(size_t tag, std::string_view key, uint32_t recNo, IndexPosition* pos) {
  return reading([&] { return seekOnce(tag, key, recNo, pos); });
}
Status IndexBag::last(size_t tag, IndexPosition* pos) {
  return reading([&] { return lastOnce(tag, pos); });
}
// A step keeps where it started in a member whose memory is reused, so that walking a tag allocates nothing
// per entry; a retry (the bag changed under the read) starts again from there.
Status IndexBag::next(size_t tag, IndexPosition* pos) {
  stepStart_ = *pos;
  bool again = false;
  return reading([&] {
    if (again) *pos = stepStart_;
    again = true;
    return stepOnce(tag, pos, 1);
  });
}
Status IndexBag::prev(size_t tag, IndexPosition* pos) {
  stepStart_ = *pos;
  bool again = false;
  return reading([&] {
    if (again) *pos = stepStart_;
    again = true;
    return stepOnce(tag, pos, -1);
  });
}
Result<uint64_t> IndexBag::recordsFrom(size_t tag, std::string_view from,
                                       const std::function<bool(std::string_view)>& within,
                                       const std::function<bool(const uint32_t*, size_t)>& visit,
                                       const std::function<void()>& start) {
  return reading([&]() -> Result<uint64_t> {
    if (start) start();
    if (auto r = startRead(); !r) return r.status();
    const TagInfo& t = tags_[tag];
    std::vector<std::pair<std::shared_ptr<Node>, int>> path;
    XB_RETURN_IF_ERROR(descend(t, from, 0, false, &path));
    std::shared_ptr<Node> n = path.back().first;
    size_t s = static_cast<size_t>(path.back().second);
    uint64_t given = 0;
    size_t guard = size_ / kPage;
    constexpr size_t kLeavesPerHold = 256;  // the read lock given back between stretches of leaves
    ReadHold held{this};
    XB_RETURN_IF_ERROR(held.take());
    size_t leaves = 0;
    while (true) {
      const size_t count = n->count();
      if (s < count) {
        size_t end = count;
        if (!within(n->keyView(count - 1))) {
          // the stretch ends in this leaf: the first key past it, by halves
          size_t lo = s, hi = count - 1;
          while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (within(n->keyView(mid))) lo = mid + 1;
            else hi = mid;
          }
          end = lo;
        }
        if (end > s) {
          given += end - s;
          if (!visit(n->recNos.data() + s, end - s)) return given;
        }
        if (end < count) return given;
      }
      if (n->right == -1 || guard-- == 0) return given;
      if (++leaves % kLeavesPerHold == 0) {
        held.give();
        XB_RETURN_IF_ERROR(held.take());
      }
      auto r = load(static_cast<uint32_t>(n->right), t);
      if (!r) return r.status();
      if (retry_) return given;  // the walk starts again
      n = *r;
      s = 0;
    }
  });
}

Result<uint64_t> IndexBag::recordsOf(size_t tag, const std::function<bool(const uint32_t*, size_t)>& visit,
                                     const std::function<void()>& start) {
  return reading([&]() -> Result<uint64_t> {
    if (start) start();
    if (auto r = startRead(); !r) return r.status();
    const TagInfo& t = tags_[tag];
    auto first = firstLeaf(t);
    if (!first) return first.status();
    if (!*first) return corrupt(&t, "albero senza foglie o ciclico");
    std::shared_ptr<Node> n = *first;
    size_t guard = size_ / kPage;
    if (retry_) return uint64_t(0);
    // along the leaves, each page read for its record numbers alone, a window of pages at a time under the read
    // lock (given back between stretches, the bag's counter looked at again when it is taken back); pages held
    // in memory (changed or decoded) are taken from there
    ReadHold held{this};
    XB_RETURN_IF_ERROR(held.take());
    if (auto u = counterUnchanged(); !u || !*u) return u ? Result<uint64_t>(uint64_t(0)) : Result<uint64_t>(u.status());
    constexpr uint64_t kWindow = 128 * kPage;
    constexpr size_t kLeavesPerHold = 256;
    std::vector<char> window;
    uint64_t windowStart = 0, total = 0;
    std::vector<uint32_t> recs;
    uint32_t page = n->page;
    for (size_t leaves = 1;; ++leaves) {
      if (page % kPage != 0 || page < kHeaderSize || uint64_t(page) + kPage > size_)
        return corrupt(&t, "pagina fuori dal file (" + std::to_string(page) + ")");
      int32_t right = -1;
      if (auto* cached = cache_.find(page); cached && (*cached)->keyLength == t.keyLength) {
        if (!(*cached)->leaf()) return corrupt(&t, "foglia attesa alla pagina " + std::to_string(page));
        recs = (*cached)->recNos;
        right = (*cached)->right;
      } else {
        const char* bytes = nullptr;
        if (const uint32_t* slot = dirty_.find(page)) {
          bytes = dirtyBytes_.data() + size_t(*slot) * kPage;
        } else {
          if (window.empty() || page < windowStart || uint64_t(page) + kPage > windowStart + window.size()) {
            windowStart = page;
            const uint64_t onFile = fileEnd();
            if (uint64_t(page) + kPage > onFile) return corrupt(&t, "pagina fuori dal file (" + std::to_string(page) + ")");
            window.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, onFile - page)));
            XB_RETURN_IF_ERROR(file_->readExact(page, window.data(), window.size(), "pagina dell'indice"));
          }
          bytes = window.data() + (page - windowStart);
        }
        if (!leafRecords(bytes, &recs, &right)) return corrupt(&t, "foglia non valida (pagina " + std::to_string(page) + ")");
      }
      total += recs.size();
      if (!recs.empty() && !visit(recs.data(), recs.size())) return total;
      if (right == -1 || guard-- == 0) return total;
      if (leaves % kLeavesPerHold == 0) {
        held.give();
        XB_RETURN_IF_ERROR(held.take());
        window.clear();  // what was read before the lock was given back is not trusted
        if (auto u = counterUnchanged(); !u || !*u) return u ? Result<uint64_t>(total) : Result<uint64_t>(u.status());
      }
      page = static_cast<uint32_t>(right);
    }
  });
}

Status IndexBag::seekNth(size_t tag, std::string_view from, uint64_t n, IndexPosition* pos) {
  return reading([&]() -> Status {
    XB_RETURN_IF_ERROR(seekOnce(tag, from, 0, pos));
    return forwardOnce(tag, pos, n);
  });
}

// Moves n entries on from pos, across the leaves by their counts (far: through the directory of the
// leaves); an invalid position past the end.
Status IndexBag::forwardOnce(size_t tag, IndexPosition* pos, uint64_t n) {
  if (!pos->valid() || n == 0) return Status::ok();
  const TagInfo& t = tags_[tag];
  auto r = load(pos->page, t);
  if (!r) return r.status();
  std::shared_ptr<Node> node = *r;
  uint64_t s = static_cast<uint64_t>(pos->slot) + n;
  size_t guard = size_ / kPage;
  for (size_t walked = 0; s >= node->count(); ++walked) {
    if (walked == kWalkBeforeDirectory) {
      auto d = leafDirectory(tag);
      if (!d) return d.status();
      uint64_t at = 0;
      IndexPosition here;
      here.page = node->page;
      here.slot = 0;
      if (*d && ordinalOf(**d, here, &at)) {
        const LeafDirectory& dir = **d;
        const uint64_t target = at + s;
        if (target >= dir.before.back()) {
          *pos = IndexPosition{};
          return Status::ok();
        }
        const size_t leaf = static_cast<size_t>(std::upper_bound(dir.before.begin(), dir.before.end(), target) -
                                                dir.before.begin()) - 1;
        auto lr = load(dir.pages[leaf], t);
        if (!lr) return lr.status();
        if (target - dir.before[leaf] < (*lr)->count()) {
          setPos(**lr, static_cast<int>(target - dir.before[leaf]), pos);
          return Status::ok();
        }
      }
    }
    s -= node->count();
    if (node->right == -1 || guard-- == 0) {
      *pos = IndexPosition{};
      return Status::ok();
    }
    auto nr = load(static_cast<uint32_t>(node->right), t);
    if (!nr) return nr.status();
    node = *nr;
  }
  setPos(*node, static_cast<int>(s), pos);
  return Status::ok();
}

Result<uint64_t> IndexBag::countBetween(size_t tag, const IndexPosition& from, const IndexPosition& to) {
  return reading([&] { return countBetweenOnce(tag, from, to); });
}
Status IndexBag::check(size_t tag, const std::function<void(std::string_view, uint32_t)>& visit) {
  return reading([&] { return checkOnce(tag, visit); });
}

}  // namespace fondaco::xbase
