// The sort behind tag builds, against a plain comparison sort of the same keys: long keys that agree on many
// leading bytes, many equal keys, accented text, both directions, unique tags, in memory and in runs on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "base/codepage.h"
#include "support/test_support.h"
#include "xbase/key_sorter.h"

namespace fondaco::xbase {
namespace {

struct Key {
  std::string bytes;
  uint32_t recNo;
};

// The order a tag must have: keys by the collation (text) or by bytes, equal keys by record; reversed for a
// descending tag; a unique tag keeps the first record of each key in that order.
std::vector<Key> reference(std::vector<Key> keys, bool text, bool descending, bool unique) {
  auto sortBytes = [&](const std::string& k) {
    std::string w = k;
    if (text) {
      for (char& c : w) c = static_cast<char>(cp::weight(static_cast<unsigned char>(c)));
    }
    return w;
  };
  std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    const std::string wa = sortBytes(a.bytes), wb = sortBytes(b.bytes);
    return wa != wb ? wa < wb : a.recNo < b.recNo;
  });
  if (descending) std::reverse(keys.begin(), keys.end());
  if (unique) {
    std::vector<Key> kept;
    for (const Key& k : keys) {
      if (kept.empty() || kept.back().bytes != k.bytes) kept.push_back(k);
    }
    keys = kept;
  }
  return keys;
}

TEST(KeySorter, GivesTheTagsOrderForLongSharedPrefixesDuplicatesAndRuns) {
  struct Case {
    uint16_t keyLength;
    size_t shared;  // leading bytes every key has in common
    bool text, descending, unique;
    size_t budget;  // small budgets sort in runs on disk
  };
  const Case cases[] = {
      {1, 0, true, false, false, 1 << 30},     {6, 0, false, false, false, 1 << 30},
      {8, 3, true, true, false, 1 << 30},      {10, 1, true, false, true, 1 << 30},
      {30, 17, true, false, false, 1 << 30},   {30, 17, true, true, true, 1 << 30},
      {50, 26, true, false, false, 64 * 1024}, {16, 8, false, true, false, 64 * 1024},
      {12, 5, false, true, true, 1 << 30},     {240, 200, true, false, true, 1 << 30},
  };
  // an alphabet with accented letters, whose collation differs from byte order
  const std::string letters = "aAbB\xE8\xC8\xE0\xC0zZ 09";
  test::TempDir dir;
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE("key length " + std::to_string(c.keyLength) + ", budget " + std::to_string(c.budget));
    std::vector<Key> keys;
    const std::string head(c.shared, 'P');
    for (uint32_t r = 1; r <= 6000; ++r) {
      std::string k = head;
      // few distinct tails: many equal keys, and groups that agree far past the shared bytes
      const size_t varying = std::min<size_t>(3, c.keyLength - c.shared);
      while (k.size() < c.keyLength - varying) k += 'q';
      while (k.size() < c.keyLength) k += letters[rng() % letters.size()];
      if (!c.text) {
        for (char& ch : k) ch = static_cast<char>(static_cast<uint8_t>(ch) ^ 0x80);
      }
      keys.push_back(Key{k, r * 3});
    }
    KeySorter sorter(Env::posix(), dir.file("sort"), c.keyLength, c.text, c.descending, c.unique, c.budget);
    sorter.expect(keys.size());
    for (const Key& k : keys) ASSERT_TRUE(sorter.add(k.bytes, k.recNo));
    ASSERT_TRUE(sorter.finish());
    if (c.budget < (1 << 20)) {
      EXPECT_GT(sorter.runs(), 1u);
    }
    std::vector<Key> got;
    std::string batch(100 * c.keyLength, '\0');
    uint32_t recs[100];
    while (true) {
      auto n = sorter.next(batch.data(), recs, 100);
      ASSERT_TRUE(n.isOk()) << n.status().toString();
      if (*n == 0) break;
      for (size_t i = 0; i < *n; ++i) got.push_back(Key{batch.substr(i * c.keyLength, c.keyLength), recs[i]});
    }
    const std::vector<Key> want = reference(keys, c.text, c.descending, c.unique);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i].bytes != want[i].bytes || got[i].recNo != want[i].recNo) {
        ADD_FAILURE() << "position " << i << ": record " << got[i].recNo << " where " << want[i].recNo
                      << " belongs";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace fondaco::xbase
