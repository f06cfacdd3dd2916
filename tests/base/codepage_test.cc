/*
 * Pins down how single-byte Windows-1252 text is ordered, changed in case and converted to and
 * from UTF-8. The ordering tests go from pairs of letters to a sorted word list and then to the
 * weights of single bytes. The conversion tests cover the whole byte range and then input that
 * must be refused.
 */
#include "base/codepage.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fondaco::cp {
namespace {

TEST(Codepage, AccentedCapitalsSortRightAfterTheirLetter) {
  // "È" (200) after E and before F; "à" (224) after a and before b; plain byte order would put them after z.
  EXPECT_LT(compare("E", "\xC8"), 0);
  EXPECT_LT(compare("\xC8", "F"), 0);
  EXPECT_LT(compare("a", "\xE0"), 0);
  EXPECT_LT(compare("\xE0", "b"), 0);
  EXPECT_LT(compare("\xE0", "z"), 0);
  EXPECT_GT(compare("z", "Z"), 0);  // small letters after the capitals
}

TEST(Codepage, PrefixIsSmallerAndEqualTextsCompareEqual) {
  EXPECT_LT(compare("ABC", "ABCD"), 0);
  EXPECT_GT(compare("ABCD", "ABC"), 0);
  EXPECT_EQ(compare("", ""), 0);
  EXPECT_LT(compare("", "A"), 0);
  EXPECT_EQ(compare("Caff\xE8", "Caff\xE8"), 0);
}

TEST(Codepage, SortingWordsFollowsTheItalianOrder) {
  std::vector<std::string> words = {"perch\xE9", "Citt\xE0", "citta", "CITTA", "perche", "\xC8poca", "Epoca", "Fine"};
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return compare(a, b) < 0; });
  // All capitals come before the small letters, so "Fine" precedes "citta", and "CITTA" precedes
  // "Citt\xE0" at the second letter.
  const std::vector<std::string> expected = {"CITTA", "Citt\xE0", "Epoca", "\xC8poca", "Fine", "citta", "perche", "perch\xE9"};
  EXPECT_EQ(words, expected);
}

TEST(Codepage, WeightsArePermutation) {
  std::vector<bool> seen(256, false);
  for (int c = 1; c < 256; ++c) {
    const int w = weight(static_cast<unsigned char>(c));
    ASSERT_GE(w, 1);
    // No two bytes may share a weight; byte 0 stays outside the loop because its weight is 0.
    ASSERT_FALSE(seen[w]) << c;
    seen[w] = true;
  }
  EXPECT_EQ(weight(0), 0);
}

TEST(Codepage, CaseMapsOnlyTheLettersTheCodePageLists) {
  EXPECT_EQ(upper("caff\xE8 perch\xE9 citt\xE0 \xF9\xFA"), "CAFF\xC8 PERCH\xC9 CITT\xC0 \xD9\xDA");
  EXPECT_EQ(lower("CAFF\xC8"), "caff\xE8");
  // ç ñ ö ü stay as they are
  EXPECT_EQ(upper("\xE7\xF1\xF6\xFC"), "\xE7\xF1\xF6\xFC");
  EXPECT_TRUE(isAlpha(0xE8));
  EXPECT_TRUE(isAlpha('Q'));
  EXPECT_FALSE(isAlpha(0xE7));
  EXPECT_FALSE(isAlpha('1'));
}

TEST(Codepage, Utf8RoundTripOfEveryByte) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += char(c);
  // The range includes bytes such as 0x81 to which Windows-1252 assigns no character; they must
  // survive the trip too.
  auto back = fromUtf8(toUtf8(all));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
  EXPECT_EQ(toUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(toUtf8("caff\xE8"), "caff\xC3\xA8");
}

TEST(Codepage, Utf8ThatTheCodePageCannotHoldIsRefusedWithItsOffset) {
  size_t at = 99;
  EXPECT_FALSE(fromUtf8("ab\xD0\x96", &at).has_value());  // Cyrillic Zhe
  // The offset is that of the refused sequence's first byte: "ab" fills 0 and 1, so the answer is
  // 2.
  EXPECT_EQ(at, 2u);
  EXPECT_FALSE(fromUtf8("x\xC3", &at).has_value());  // cut sequence
  EXPECT_EQ(at, 1u);
  EXPECT_FALSE(fromUtf8("\xFF", &at).has_value());
}

}  // namespace
}  // namespace fondaco::cp
