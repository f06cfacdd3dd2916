// Index bags at the page level: reading bags other programs wrote, building, and single-key updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "base/codepage.h"
#include "support/test_support.h"
#include "xbase/cdx.h"

namespace fondaco::xbase {
namespace {

std::vector<uint32_t> walk(IndexBag& bag, size_t tag, bool backwards = false) {
  std::vector<uint32_t> out;
  IndexPosition p;
  EXPECT_TRUE(backwards ? bag.last(tag, &p) : bag.first(tag, &p));
  while (p.valid()) {
    out.push_back(p.recNo);
    EXPECT_TRUE(backwards ? bag.prev(tag, &p) : bag.next(tag, &p));
  }
  if (backwards) std::reverse(out.begin(), out.end());
  return out;
}

TEST(IndexBag, ReadsTheTagsAnotherProgramWroteInTheirOrder) {
  auto bag = IndexBag::open(Env::posix(), test::fixture("xbase-itwin/peer.cdx"), true, false);
  ASSERT_TRUE(bag) << bag.status().message();
  IndexBag& b = **bag;
  ASSERT_EQ(b.tagCount(), 4u);
  EXPECT_EQ(b.tag(0).name, "CODART");
  EXPECT_EQ(b.tag(1).name, "DESCR");
  EXPECT_EQ(b.tag(2).name, "DATA");
  EXPECT_EQ(b.tag(3).name, "PREZZO");
  EXPECT_EQ(b.tag(1).keyExpr, "Upper( DESCR ) + CODART");
  EXPECT_EQ(b.tag(1).keyLength, 63);
  b.setKind(3, KeyKind::kBinary);
  auto expected = test::peerTagOrders();
  for (size_t i = 0; i < b.tagCount(); ++i) {
    EXPECT_EQ(walk(b, i), expected[b.tag(i).name]) << b.tag(i).name;
    EXPECT_EQ(walk(b, i, true), expected[b.tag(i).name]) << b.tag(i).name << " backwards";
    EXPECT_TRUE(b.check(i, nullptr)) << b.tag(i).name;
  }
  // numeric keys decode to their values
  IndexPosition p;
  ASSERT_TRUE(b.first(3, &p));
  EXPECT_DOUBLE_EQ(decodeNumberKey(p.key), -49.783);
  ASSERT_TRUE(b.seek(3, encodeNumberKey(0.5), 0, &p));
  EXPECT_GE(decodeNumberKey(p.key), 0.5);
  // a text prefix finds the first key that starts with it
  ASSERT_TRUE(b.seek(1, "CAFF\xC8", 0, &p));
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(p.key.substr(0, 5), "CAFF\xC8");
  EXPECT_EQ(p.recNo, 5u);
  auto n = b.countBetween(1, p, IndexPosition{});
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 400u);  // every fifth record is a "Caffè"
}

TEST(IndexBag, BuildsAndKeepsTagsRightThroughInsertsAndRemovals) {
  test::TempDir dir;
  auto bag = IndexBag::create(Env::posix(), dir.file("t.cdx"), true);
  ASSERT_TRUE(bag) << bag.status().message();
  IndexBag& b = **bag;
  b.setCacheLimit(16);  // far fewer pages than the tag has: pages leave the cache while changed in memory
  std::mt19937 rng(7);
  // keys with long shared prefixes and trailing blanks, so leaves compress and split often
  auto keyOf = [](uint32_t v) {
    std::string k = "ARTICOLO " + std::to_string(v % 997);
    k.resize(20, ' ');
    return k;
  };
  std::vector<SortedKey> keys;
  for (uint32_t r = 1; r <= 3000; ++r) keys.push_back({keyOf(r * 7919), r});
  std::sort(keys.begin(), keys.end(), [](const SortedKey& a, const SortedKey& b) {
    int c = cp::compare(a.key, b.key);
    return c != 0 ? c < 0 : a.recNo < b.recNo;
  });
  TagInfo t;
  t.name = "codice";
  t.keyExpr = "CodArt";
  t.keyLength = 20;
  ASSERT_TRUE(b.beginUpdate());
  ASSERT_TRUE(b.addTag(t, keys));
  ASSERT_TRUE(b.endUpdate());
  std::vector<uint32_t> want;
  for (auto& k : keys) want.push_back(k.recNo);
  EXPECT_EQ(walk(b, 0), want);

  // a model of what the tag must hold, changed at random alongside it
  std::multimap<std::pair<std::string, uint32_t>, int> model;
  auto order = [&](const std::string& a, const std::string& b2) { return cp::compare(a, b2) < 0; };
  (void)order;
  std::vector<std::pair<std::string, uint32_t>> live;
  for (auto& k : keys) live.push_back({k.key, k.recNo});
  uint32_t nextRec = 3001;
  ASSERT_TRUE(b.beginUpdate());
  for (int step = 0; step < 6000; ++step) {
    if (rng() % 3 != 0 || live.empty()) {
      std::string k = keyOf(static_cast<uint32_t>(rng()));
      ASSERT_TRUE(b.insert(0, k, nextRec));
      live.push_back({k, nextRec++});
    } else {
      size_t i = rng() % live.size();
      ASSERT_TRUE(b.remove(0, live[i].first, live[i].second)) << step;
      live.erase(live.begin() + static_cast<long>(i));
    }
  }
  ASSERT_TRUE(b.endUpdate());
  std::sort(live.begin(), live.end(), [](const auto& a, const auto& c) {
    int x = cp::compare(a.first, c.first);
    return x != 0 ? x < 0 : a.second < c.second;
  });
  std::vector<uint32_t> wantLive;
  for (auto& l : live) wantLive.push_back(l.second);
  EXPECT_EQ(walk(b, 0), wantLive);
  EXPECT_EQ(walk(b, 0, true), wantLive);
  EXPECT_TRUE(b.check(0, nullptr));

  // reopened from the file, the bag is the same (in exclusive use pages reach the file on flush)
  ASSERT_TRUE(b.flush());
  auto again = IndexBag::open(Env::posix(), dir.file("t.cdx"), true, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(walk(**again, 0), wantLive);
  // removing everything leaves an empty, sound tag
  ASSERT_TRUE(b.beginUpdate());
  for (auto& l : live) ASSERT_TRUE(b.remove(0, l.first, l.second));
  ASSERT_TRUE(b.endUpdate());
  EXPECT_TRUE(walk(b, 0).empty());
  EXPECT_TRUE(b.check(0, nullptr));
  ASSERT_TRUE(b.beginUpdate());
  ASSERT_TRUE(b.insert(0, keyOf(5), 1));
  ASSERT_TRUE(b.endUpdate());
  EXPECT_EQ(walk(b, 0), std::vector<uint32_t>{1});
}

TEST(IndexBag, NumberKeysSortInNumericOrder) {
  const double values[] = {-1e300, -49.783, -1, -0.5, 0, 0.031, 1, 2.5, 62, 1e300};
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    EXPECT_LT(encodeNumberKey(values[i]), encodeNumberKey(values[i + 1])) << values[i];
    EXPECT_EQ(decodeNumberKey(encodeNumberKey(values[i])), values[i]);
  }
  EXPECT_EQ(encodeNumberKey(-0.0), encodeNumberKey(0.0));
  // as the other program wrote them
  EXPECT_EQ(encodeNumberKey(62.0), std::string("\xC0\x4F\0\0\0\0\0\0", 8));
  EXPECT_EQ(encodeNumberKey(-49.783), std::string("\x3F\xB7\x1B\xC6\xA7\xEF\x9D\xB1", 8));
}

}  // namespace
}  // namespace fondaco::xbase
