// Values kept by page of an index bag: a page's offset (a multiple of 512) indexes its slot directly, in
// blocks made as pages are first kept. A bag's cache and its changed pages are looked up this way on every
// step of every descent, where a hash table's chain costs a miss more.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace fondaco::xbase {

template <typename T>
class PageMap {
 public:
  T* find(uint32_t page) {
    Slot* s = kept(page);
    return s ? &s->value : nullptr;
  }
  // Keeps `value` for the page, and gives back where it is kept.
  T& set(uint32_t page, T value) {
    Slot& s = slot(page);
    if (!s.used) ++count_;
    s.used = true;
    s.value = std::move(value);
    return s.value;
  }
  void erase(uint32_t page) {
    if (Slot* s = kept(page)) {
      *s = Slot{};
      --count_;
    }
  }
  void clear() {
    blocks_.clear();
    count_ = 0;
  }
  size_t size() const { return count_; }

  // Visits the kept pages in page order: f(page, value).
  template <typename F>
  void forEach(F f) {
    size_t left = count_;
    for (size_t b = 0; b < blocks_.size() && left > 0; ++b) {
      if (!blocks_[b]) continue;
      for (size_t j = 0; j < kBlock && left > 0; ++j) {
        Slot& s = (*blocks_[b])[j];
        if (!s.used) continue;
        --left;
        f(static_cast<uint32_t>((b * kBlock + j) * kPageBytes), s.value);
      }
    }
  }
  // Forgets the pages for which pred(value) holds; pred may take the value away.
  template <typename F>
  void eraseIf(F pred) {
    for (auto& block : blocks_) {
      if (!block) continue;
      for (Slot& s : *block) {
        if (s.used && pred(s.value)) {
          s = Slot{};
          --count_;
        }
      }
    }
  }

 private:
  static constexpr size_t kPageBytes = 512, kBlock = 1024;
  struct Slot {
    T value{};
    bool used = false;
  };
  // The page's slot when it has a value, else null.
  Slot* kept(uint32_t page) {
    const size_t i = page / kPageBytes;
    if (i / kBlock >= blocks_.size() || !blocks_[i / kBlock]) return nullptr;
    Slot& s = (*blocks_[i / kBlock])[i % kBlock];
    return s.used ? &s : nullptr;
  }
  Slot& slot(uint32_t page) {
    const size_t i = page / kPageBytes;
    if (i / kBlock >= blocks_.size()) blocks_.resize(i / kBlock + 1);
    auto& block = blocks_[i / kBlock];
    if (!block) block = std::make_unique<std::array<Slot, kBlock>>();
    return (*block)[i % kBlock];
  }
  std::vector<std::unique_ptr<std::array<Slot, kBlock>>> blocks_;
  size_t count_ = 0;
};

}  // namespace fondaco::xbase
