// External sort of a tag's keys: runs sorted in memory, spilled to temporary files, merged with a heap.
//
// Keys are kept as sort bytes (text turned into collation weights) so that every comparison is a memcmp.
// Each item carries eight of its key's bytes as an integer, and the radix sort moves only the items; a key
// of up to twelve bytes lives wholly in its item, a longer one stays where it was added. Items that agree on
// their eight bytes are sorted again on the next eight.
// A run file holds records of the key's sort bytes followed by the record number (4 bytes, little-endian).
#include "xbase/key_sorter.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

#include "base/codepage.h"
#include "xbase/dbf_header.h"

namespace fondaco::xbase {

struct KeySorter::RunReader {
  std::unique_ptr<File> file;
  uint64_t offset = 0, size = 0;
  std::string buf;
  size_t at = 0;
  std::string key;  // current record: sort bytes
  uint32_t recNo = 0;
  bool done = false;

  Status advance(size_t kl) {
    const size_t rec = kl + 4;
    if (at + rec > buf.size()) {
      if (offset >= size) {
        done = true;
        return Status::ok();
      }
      std::string rest = buf.substr(at);
      size_t want = std::min<uint64_t>(size - offset, 64 * 1024 / rec * rec + rec);
      buf.resize(rest.size() + want);
      std::memcpy(buf.data(), rest.data(), rest.size());
      XB_RETURN_IF_ERROR(file->readExact(offset, buf.data() + rest.size(), want, "ordinamento delle chiavi"));
      offset += want;
      at = 0;
      if (buf.size() < rec) {
        done = true;
        return Status::ok();
      }
    }
    key.assign(buf.data() + at, kl);
    recNo = detail::getLe32(buf.data() + at + kl);
    at += rec;
    return Status::ok();
  }
};

bool KeySorter::Region::reserve(size_t bytes) {
  release();
  if (bytes == 0) return true;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  // a large run is touched from end to end: large pages spare the page faults (a hint; refused is fine)
  if (bytes >= (size_t(4) << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(p);
  size_ = bytes;
  return true;
}

void KeySorter::Region::release() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

KeySorter::KeySorter(Env* env, std::string tempBase, uint16_t keyLength, bool text, bool descending,
                     bool unique, size_t budgetBytes)
    : env_(env),
      tempBase_(std::move(tempBase)),
      kl_(keyLength),
      storedLength_(keyLength > 12 ? keyLength : 0u),
      text_(text),
      descending_(descending),
      unique_(unique),
      budget_(std::max<size_t>(budgetBytes, 64 * 1024)) {
  for (int c = 0; c < 256; ++c) {
    const auto w = text ? cp::weight(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
    weight_[c] = w;
    inverse_[w] = static_cast<unsigned char>(c);
  }
}

KeySorter::~KeySorter() {
  readers_.clear();
  for (const auto& f : runFiles_) env_->remove(f);
}

// Keys a run holds: what the budget allows (each key costs its item, the sort's second item and its stored
// bytes), and no more than are expected.
size_t KeySorter::runCapacity() const {
  const size_t perKey = 2 * sizeof(Item) + storedLength_;
  return std::max<size_t>(std::min(budget_ / perKey, reserveHint_), 1);
}

bool KeySorter::reserveRun() {
  capacity_ = runCapacity();
  if (!itemMemory_.reserve(capacity_ * sizeof(Item)) || !scratchMemory_.reserve(capacity_ * sizeof(Item)) ||
      !keyMemory_.reserve(capacity_ * storedLength_)) {
    return false;
  }
  items_ = reinterpret_cast<Item*>(itemMemory_.data());
  scratch_ = reinterpret_cast<Item*>(scratchMemory_.data());
  keys_ = keyMemory_.data();
  count_ = 0;
  return true;
}

Status KeySorter::add(std::string_view key, uint32_t recNo) {
  if (!items_ && !reserveRun())
    return Status::ioError(tempBase_ + ": memoria insufficiente per ordinare le chiavi");
  if (count_ == capacity_) XB_RETURN_IF_ERROR(spillRun());
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  uint64_t p = 0;
  for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < kl_ ? weight_[k[b]] : 0u);
  uint32_t index = static_cast<uint32_t>(count_);
  if (storedLength_ > 0) {
    char* stored = keys_ + count_ * storedLength_;
    for (size_t b = 0; b < storedLength_; ++b) stored[b] = static_cast<char>(weight_[k[b]]);
  } else {
    // a short key keeps its bytes past the eighth in place of the index
    index = 0;
    for (size_t b = 8; b < 12; ++b) index = (index << 8) | (b < kl_ ? weight_[k[b]] : 0u);
  }
  items_[count_] = Item{p, recNo, index};
  ++count_;
  return Status::ok();
}

int KeySorter::compare(const char* a, uint32_t ra, const char* b, uint32_t rb) const {
  int c = std::memcmp(a, b, kl_);
  if (c == 0) c = ra < rb ? -1 : (ra > rb ? 1 : 0);
  return descending_ ? -c : c;
}

// Eight sort bytes of a stored key from `from` on, big-endian, zeros past its end.
static uint64_t eightBytes(const char* key, size_t from, size_t kl) {
  uint64_t p = 0;
  if (from + 8 <= kl) {
    std::memcpy(&p, key + from, 8);
    return __builtin_bswap64(p);
  }
  for (size_t b = from; b < from + 8; ++b) p = (p << 8) | (b < kl ? static_cast<uint8_t>(key[b]) : 0u);
  return p;
}

// Sorts `n` items that agree on their first `depth` key bytes, leaving them in `a` (`tmp` is room for as
// many). Items come in record order and every step is stable, so equal keys stay in record order.
void KeySorter::sortItems(Item* a, Item* tmp, size_t n, size_t depth) {
  if (depth > 0 && storedLength_ == 0) {
    for (size_t i = 0; i < n; ++i) a[i].prefix = uint64_t(a[i].index) << 32;
  } else if (depth > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (i + 16 < n) __builtin_prefetch(keys_ + size_t(a[i + 16].index) * storedLength_ + depth);
      a[i].prefix = eightBytes(keys_ + size_t(a[i].index) * storedLength_, depth, kl_);
    }
  }
  if (n < 256) {
    // few items: compare whole keys
    std::sort(a, a + n, [&](const Item& x, const Item& y) {
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      if (depth + 8 < kl_ && storedLength_ == 0) {
        if (x.index != y.index) return x.index < y.index;
      } else if (depth + 8 < kl_) {
        const size_t at = depth + 8;
        const int c = std::memcmp(keys_ + size_t(x.index) * storedLength_ + at,
                                  keys_ + size_t(y.index) * storedLength_ + at, kl_ - at);
        if (c != 0) return c < 0;
      }
      return x.recNo < y.recNo;
    });
    return;
  }
  // A radix sort on the eight bytes, a byte at a time from the last; the counts of every byte are taken in
  // one pass, and a byte that is the same in every item costs nothing.
  size_t counts[8][256] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint64_t p = a[i].prefix;
    for (size_t b = 0; b < 8; ++b) ++counts[b][(p >> (8 * b)) & 0xFF];
  }
  Item* from = a;
  Item* to = tmp;
  for (size_t b = 0; b < 8; ++b) {
    size_t* c = counts[b];
    const int shift = int(8 * b);
    if (c[(a[0].prefix >> shift) & 0xFF] == n) continue;
    size_t sum = 0;
    for (size_t v = 0; v < 256; ++v) {
      const size_t here = c[v];
      c[v] = sum;
      sum += here;
    }
    for (size_t i = 0; i < n; ++i) to[c[(from[i].prefix >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::memcpy(a, from, n * sizeof(Item));
  if (depth + 8 >= kl_) return;
  // items that agree on these eight bytes: on to the next eight, and back to these after
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    const uint64_t shared = a[i].prefix;
    while (j < n && a[j].prefix == shared) ++j;
    if (j - i > 1) {
      sortItems(a + i, tmp + i, j - i, depth + 8);
      for (size_t k = i; k < j; ++k) a[k].prefix = shared;
    }
    i = j;
  }
}

void KeySorter::sortRun() {
  if (count_ == 0) return;
  sortItems(items_, scratch_, count_, 0);
  if (descending_) std::reverse(items_, items_ + count_);
}

// The sort bytes of a run's item: from the item itself for keys of up to twelve bytes, else where they were
// stored.
void KeySorter::sortBytes(const Item& it, char* out) const {
  if (storedLength_ > 0) {
    std::memcpy(out, keys_ + size_t(it.index) * storedLength_, kl_);
    return;
  }
  if (kl_ >= 8) {
    const uint64_t be = __builtin_bswap64(it.prefix);
    std::memcpy(out, &be, 8);
  } else {
    for (size_t b = 0; b < kl_; ++b) out[b] = static_cast<char>(it.prefix >> (56 - 8 * b));
  }
  for (size_t b = 8; b < kl_; ++b) out[b] = static_cast<char>(it.index >> (24 - 8 * (b - 8)));
}

Status KeySorter::spillRun() {
  if (count_ == 0) return Status::ok();
  sortRun();
  std::string path = tempBase_ + ".run" + std::to_string(runFiles_.size() + 1);
  auto f = env_->open(path, OpenMode::kCreate);
  if (!f) return f.status();
  runFiles_.push_back(path);
  std::string out;
  out.reserve(1 << 20);
  uint64_t off = 0;
  const size_t rec = kl_ + 4u;
  for (size_t i = 0; i < count_; ++i) {
    const Item& it = items_[i];
    const size_t at = out.size();
    out.resize(at + rec);
    sortBytes(it, out.data() + at);
    detail::putLe32(out.data() + at + kl_, it.recNo);
    if (out.size() >= (1 << 20)) {
      XB_RETURN_IF_ERROR((*f)->write(off, out.data(), out.size()));
      off += out.size();
      out.clear();
    }
  }
  XB_RETURN_IF_ERROR((*f)->write(off, out.data(), out.size()));
  count_ = 0;
  return Status::ok();
}

Status KeySorter::finish() {
  if (runFiles_.empty()) {
    sortRun();  // everything fitted: the one run stays in memory
    cursor_ = 0;
    return Status::ok();
  }
  XB_RETURN_IF_ERROR(spillRun());
  // the merge reads the runs from their files: the run's memory goes back
  items_ = scratch_ = nullptr;
  keys_ = nullptr;
  itemMemory_.release();
  scratchMemory_.release();
  keyMemory_.release();
  merging_ = true;
  for (const auto& path : runFiles_) {
    auto r = std::make_unique<RunReader>();
    auto f = env_->open(path, OpenMode::kReadOnly);
    if (!f) return f.status();
    r->file = std::move(f.value());
    auto sz = r->file->size();
    if (!sz) return sz.status();
    r->size = *sz;
    XB_RETURN_IF_ERROR(r->advance(kl_));
    if (!r->done) {
      heap_.push_back(readers_.size());
    }
    readers_.push_back(std::move(r));
  }
  auto greater = [&](size_t a, size_t b) {
    return compare(readers_[a]->key.data(), readers_[a]->recNo, readers_[b]->key.data(), readers_[b]->recNo) > 0;
  };
  std::make_heap(heap_.begin(), heap_.end(), greater);
  return Status::ok();
}

Result<size_t> KeySorter::next(char* keys, uint32_t* recNos, size_t room) {
  size_t n = 0;
  while (n < room) {
    char* out = keys + n * kl_;
    if (!merging_) {
      if (cursor_ >= count_) break;
      const Item& it = items_[cursor_++];
      // the key a few places ahead is fetched now: the sorted items reach the stored keys in random order
      if (storedLength_ > 0 && cursor_ + 16 < count_) {
        __builtin_prefetch(keys_ + size_t(items_[cursor_ + 16].index) * storedLength_);
      }
      sortBytes(it, out);
      recNos[n] = it.recNo;
    } else {
      if (heap_.empty()) break;
      auto greater = [&](size_t a, size_t b) {
        return compare(readers_[a]->key.data(), readers_[a]->recNo, readers_[b]->key.data(), readers_[b]->recNo) > 0;
      };
      std::pop_heap(heap_.begin(), heap_.end(), greater);
      RunReader& r = *readers_[heap_.back()];
      std::memcpy(out, r.key.data(), kl_);
      recNos[n] = r.recNo;
      XB_RETURN_IF_ERROR(r.advance(kl_));
      if (r.done) heap_.pop_back();
      else std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    if (text_) {
      for (size_t b = 0; b < kl_; ++b) out[b] = static_cast<char>(inverse_[static_cast<uint8_t>(out[b])]);
    }
    if (unique_) {
      // a unique tag keeps the first record of a key
      if (haveLast_ && std::memcmp(last_.data(), out, kl_) == 0) continue;
      last_.assign(out, kl_);
      haveLast_ = true;
    }
    ++n;
  }
  return n;
}

}  // namespace fondaco::xbase
