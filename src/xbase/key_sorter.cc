// External sort of a tag's keys: runs sorted in memory, spilled to temporary files, merged with a heap.
//
// Keys are kept as sort bytes (text turned into collation weights) so that every comparison is a memcmp;
// each item carries its first eight bytes so that most comparisons of a run's sort stay inside the array.
// A run file holds records of the key's sort bytes followed by the record number (4 bytes, little-endian).
#include "xbase/key_sorter.h"

#include <algorithm>
#include <cstring>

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

KeySorter::KeySorter(Env* env, std::string tempBase, uint16_t keyLength, bool text, bool descending, bool unique,
                     size_t budgetBytes)
    : env_(env), tempBase_(std::move(tempBase)), kl_(keyLength), text_(text), descending_(descending),
      unique_(unique), budget_(std::max<size_t>(budgetBytes, 64 * 1024)) {
  for (int c = 0; c < 256; ++c) inverse_[cp::weight(static_cast<unsigned char>(c))] = static_cast<unsigned char>(c);
}

KeySorter::~KeySorter() {
  readers_.clear();
  for (const auto& f : runFiles_) env_->remove(f);
}

Status KeySorter::add(std::string_view key, uint32_t recNo) {
  if (flat_.capacity() == 0) {
    // room for as many keys as the budget allows, so the run never moves while it grows
    const size_t keys = budget_ / (kl_ + 4 + sizeof(Item)) + 1;
    flat_.reserve(std::min<size_t>(keys, reserveHint_) * kl_);
    recs_.reserve(std::min<size_t>(keys, reserveHint_));
  }
  size_t at = flat_.size();
  flat_.append(key.data(), kl_);
  if (text_) {
    for (size_t i = at; i < flat_.size(); ++i) flat_[i] = static_cast<char>(cp::weight(static_cast<unsigned char>(flat_[i])));
  }
  recs_.push_back(recNo);
  // the run's memory: keys, record numbers and the sort items made for them
  if (flat_.size() + recs_.size() * (4 + sizeof(Item)) >= budget_) return spillRun();
  return Status::ok();
}

int KeySorter::compare(const char* a, uint32_t ra, const char* b, uint32_t rb) const {
  int c = std::memcmp(a, b, kl_);
  if (c == 0) c = ra < rb ? -1 : (ra > rb ? 1 : 0);
  return descending_ ? -c : c;
}

void KeySorter::sortRun() {
  const size_t n = recs_.size();
  items_.clear();
  items_.reserve(n);
  const char* base = flat_.data();
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t p = 0;
    for (size_t b = 0; b < 8; ++b) p = (p << 8) | (b < kl_ ? static_cast<uint8_t>(base[size_t(i) * kl_ + b]) : 0);
    items_.push_back(Item{p, i});
  }
  // A stable radix sort on the eight-byte prefixes, a byte at a time from the last (bytes that never vary are
  // skipped); keys come in record order, so equal keys stay in record order.
  std::vector<Item> tmp(n);
  for (int shift = 0; shift < 64; shift += 8) {
    size_t counts[257] = {};
    for (const Item& it : items_) ++counts[((it.prefix >> shift) & 0xFF) + 1];
    if (counts[((items_.empty() ? 0 : items_[0].prefix) >> shift & 0xFF) + 1] == n) continue;
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (const Item& it : items_) tmp[counts[(it.prefix >> shift) & 0xFF]++] = it;
    items_.swap(tmp);
  }
  // keys longer than eight bytes: order the runs of equal prefixes on the rest
  if (kl_ > 8) {
    auto rest = [&](const Item& a, const Item& b) {
      int c = std::memcmp(base + size_t(a.index) * kl_ + 8, base + size_t(b.index) * kl_ + 8, kl_ - 8);
      return c != 0 ? c < 0 : recs_[a.index] < recs_[b.index];
    };
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && items_[j].prefix == items_[i].prefix) ++j;
      if (j - i > 1) std::sort(items_.begin() + static_cast<long>(i), items_.begin() + static_cast<long>(j), rest);
      i = j;
    }
  }
  if (descending_) std::reverse(items_.begin(), items_.end());
}

Status KeySorter::spillRun() {
  if (recs_.empty()) return Status::ok();
  sortRun();
  std::string path = tempBase_ + ".run" + std::to_string(runFiles_.size() + 1);
  auto f = env_->open(path, OpenMode::kCreate);
  if (!f) return f.status();
  runFiles_.push_back(path);
  std::string out;
  out.reserve(1 << 20);
  uint64_t off = 0;
  for (const Item& it : items_) {
    out.append(flat_.data() + size_t(it.index) * kl_, kl_);
    char r[4];
    detail::putLe32(r, recs_[it.index]);
    out.append(r, 4);
    if (out.size() >= (1 << 20)) {
      XB_RETURN_IF_ERROR((*f)->write(off, out.data(), out.size()));
      off += out.size();
      out.clear();
    }
  }
  XB_RETURN_IF_ERROR((*f)->write(off, out.data(), out.size()));
  flat_.clear();
  flat_.shrink_to_fit();
  recs_.clear();
  recs_.shrink_to_fit();
  items_.clear();
  items_.shrink_to_fit();
  return Status::ok();
}

Status KeySorter::finish() {
  if (runFiles_.empty()) {
    sortRun();  // everything fitted: the one run stays in memory
    cursor_ = 0;
    return Status::ok();
  }
  XB_RETURN_IF_ERROR(spillRun());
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

void KeySorter::restore(const char* weighted, std::string* out) const {
  out->assign(weighted, kl_);
  if (text_) {
    for (char& c : *out) c = static_cast<char>(inverse_[static_cast<uint8_t>(c)]);
  }
}

Result<bool> KeySorter::next(std::string* key, uint32_t* recNo) {
  while (true) {
    const char* k = nullptr;
    if (!merging_) {
      if (cursor_ >= items_.size()) return false;
      const Item& it = items_[cursor_++];
      k = flat_.data() + size_t(it.index) * kl_;
      *recNo = recs_[it.index];
      restore(k, key);
    } else {
      if (heap_.empty()) return false;
      auto greater = [&](size_t a, size_t b) {
        return compare(readers_[a]->key.data(), readers_[a]->recNo, readers_[b]->key.data(), readers_[b]->recNo) > 0;
      };
      std::pop_heap(heap_.begin(), heap_.end(), greater);
      RunReader& r = *readers_[heap_.back()];
      restore(r.key.data(), key);
      *recNo = r.recNo;
      XB_RETURN_IF_ERROR(r.advance(kl_));
      if (r.done) heap_.pop_back();
      else std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    if (unique_ && haveLast_ && *key == last_) continue;  // a unique tag keeps the first record of a key
    if (unique_) {
      last_ = *key;
      haveLast_ = true;
    }
    return true;
  }
}

}  // namespace fondaco::xbase
