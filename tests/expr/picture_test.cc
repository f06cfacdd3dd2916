// Pictures: Transform through every picture the screens use, the euro picture, and the input side.
#include <gtest/gtest.h>

#include <random>

#include "base/codepage.h"
#include "base/decimal.h"
#include "expr/format.h"
#include "expr/picture.h"

namespace fondaco::expr {
namespace {

// Checks how values are turned into text through pictures and how typed text is turned back. The
// Transform tests compare transform with a table of expected texts, then compare transformScaled,
// which starts from an integer and its number of decimals, with transform on the same number as a
// double. The others cover the rewriting of a picture for euro decimals, the parsing of a picture
// into functions and template, and InputMask, which reads shown text back and decides which
// characters an input takes.
struct Shown {
  Value value;
  const char* picture;
  const char* expected;  // UTF-8
};

TEST(Transform, ShowsValuesThroughThePicturesOfTheScreens) {
  // Cases worth knowing before a change: a number too long for its slots fills the width with
  // stars, and so does -1 in the single slot "9", since the sign needs a place. -0.004 at two
  // decimals shows 0,00 without a sign. For text, "@R XX-XX" inserts the dash and gives ab-cd,
  // while plain "XX-XX" lets the dash take the place of the c and gives "ab-d ".
  const Shown cases[] = {
      // amounts in lire and their euro forms
      {Value::number(1234567), "@E ###,###,###", "  1.234.567"},
      {Value::number(999), "@E ###,###,###", "        999"},
      {Value::number(-1234), "@E ###,###,###", "     -1.234"},
      {Value::number(0), "@E ###,###,###", "          0"},
      {Value::number(123456.789), "@E ###,###.## ", "123.456,79 "},
      {Value::number(1234567890), "@E ###,###,###", "***********"},
      {Value::number(12.5), "@ze ###.##%", " 12,50%"},
      {Value::number(0), "@ze ###.##%", "       "},
      {Value::number(12345), "@E 99,999", "12.345"},
      {Value::number(150), "999999", "   150"},
      {Value::number(3.456), "@E 9999999.99", "      3,46"},
      {Value::number(-0.004), "@E 9999.99", "   0,00"},
      {Value::number(-0.5), "@E 9999.99", "  -0,50"},
      {Value::number(12.5), "@e ####.##", "  12,50"},
      {Value::number(42), "@ 9999999999", "        42"},
      {Value::number(12.34), "999.9", " 12.3"},
      {Value::number(0.5), ".99", ".50"},
      {Value::number(1234), "9,999", "1,234"},
      {Value::number(-123), "###,###", "   -123"},
      {Value::number(-1), "9", "*"},
      {Value::number(5), "@( 999", "  5"},
      {Value::number(-5), "@( 999", " (5)"},
      {Value::number(5), "@C 999", "  5 CR"},
      {Value::number(-5), "@X 999", "  5 DB"},  // DB stands for the sign
      {Value::number(5), "@B 999", "5  "},
      {Value::number(3.5, 10, 2), "", "      3.50"},
      {Value::number(3.5, 10, 2), "@E", "      3,50"},
      {Value::number(0), "@Z", "          "},
      {Value::number(12.5), "@ER   99.99 ", "  12,50 "},
      {Value::number(42), "@R  999", "  42"},
      {Value::number(7), "@R  99 ", "  7 "},
      {Value::number(1234567), "@ze ####,###,###,###", "       1.234.567"},
      {Value::number(0), "@ze ####,###,###,###", "                "},
      {Value::number(1234.567), "@ze ###,###.###", "  1.234,567"},
      {Value::number(1234567.5), "@e #,###,###.##", "1.234.567,50"},
      {Value::number(1.2345), "@e 99.999", " 1,235"},
      {Value::number(9876543.21), "@E 9,999,999.99", "9.876.543,21"},
      {Value::number(12345678), "@E #,###,###,###", "   12.345.678"},
      {Value::number(123.45), "@e 999.9", "123,5"},
      // texts
      {Value::text("abc"), "@!", "ABC"},
      {Value::text("ab"), "@R    XX", "   ab"},
      {Value::text("abcd"), "@R  !!!!", " ABCD"},
      {Value::text("a"), "@R   !", "  A"},
      {Value::text("ab"), "@R  !! ", " AB "},
      {Value::text("a\xE8"), "@!", "A\xC8"},
      {Value::text("ab"), "@R  !!", " AB"},
      {Value::text("abc"), "!!!!!!", "ABC   "},
      {Value::text("abcdef"), "!!!!", "ABCD"},
      {Value::text("ART001"), "@s15", "ART001"},
      {Value::text("abcd"), "@R XX-XX", "ab-cd"},
      {Value::text("abcd"), "XX-XX", "ab-d "},
      {Value::text("IT60X0542811101000000123456"), "XX99X9999999999XXXXXXXXXXXX", "IT60X0542811101000000123456"},
      {Value::text("abc"), "@KS XXXX", "abc "},
      {Value::text("xyz"), "@", "xyz"},
      // dates and logicals
      {Value::date(cal::fromYmd(2021, 3, 5)), "", "05-03-2021"},
      {Value::date(cal::fromYmd(2021, 3, 5)), "@D", "05-03-2021"},
      {Value::date(cal::kEmpty), "@D", "  -  -    "},
      {Value::logical(true), "Y", "Y"},
      {Value::logical(false), "Y", "N"},
      {Value::logical(true), "L", "T"},
      {Value(), "@!", ""},
  };
  for (const Shown& c : cases) {
    // Both sides pass through toUtf8 because the expected texts hold code page bytes too, such as
    // \xC8; a failure then prints accented letters readably.
    EXPECT_EQ(cp::toUtf8(transform(c.value, c.picture)), cp::toUtf8(c.expected))
        << toText(c.value) << " through \"" << c.picture << "\"";
  }
}

// A stored number shown from its digits gives what the same number shows as a double, in every picture with
// digit slots: rounding at the digit after the last slot, signs, zeros, stars, the functions around it.
TEST(Transform, AStoredNumberShowsFromItsDigitsAsItsDoubleShows) {
  // Two of these pictures have sixteen digit slots in a row. The check further down recognises
  // them by that run of nines, so another picture too wide for transformScaled must fit that test
  // as well.
  const char* pictures[] = {"@E ###,###,###", "@E ###,###.## ", "@E 999.99",      "@E ######.##",  "@ze ###.##%",
                            "@E #,###,###,###", "999.9",         ".99",            "9",             "###,###",
                            "@( 999.99",        "@C 999",        "@X 999.9",       "@B ###.##",     "@ER   99.99 ",
                            "@Z 9,999.999",     "9999999999999999.9", "9.9999999999999999", "@E 9,999,999.99",
                            "@E **9.99",        "@E 99.9,9",     "@Z 9.99.9",      "@ 9.9 EUR"};
  // A fixed seed makes the same build draw the same numbers on each run, so a failure can be
  // repeated.
  std::mt19937_64 rng(38);
  // kTens[k] is 10 to the power k. Drawing below kTens[1] to kTens[15] spreads the numbers over
  // lengths of one to fifteen digits instead of leaving nearly all of them long.
  const int64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                           10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                           1000000000000000};
  int shown = 0;
  for (int round = 0; round < 200000; ++round) {
    const int decimals = static_cast<int>(rng() % 6);
    // numbers of every length up to 15 digits and a few beyond, ties (a last kept digit then 5) often
    int64_t v = static_cast<int64_t>(rng() % static_cast<uint64_t>(kTens[1 + rng() % 15]));
    // Puts a 5 in the last place, so 1234 becomes 1235. With three decimals that is 1.235, a tie
    // for a picture with two, where binary and decimal rounding are most likely to part.
    if (rng() % 4 == 0) v = v / 10 * 10 + 5;
    // Gives sixteen digits, from the limit at which transformScaled may decline.
    if (rng() % 50 == 0) v = kTens[15] + v;
    if (rng() % 3 == 0) v = -v;
    const Picture p = Picture::parse(pictures[rng() % std::size(pictures)]);
    // The value is v divided by ten to the power of decimals: 12345 with 2 stands for 123.45. An
    // empty result means that the digits could not be used for this number and picture.
    const auto fast = transformScaled(v, decimals, p);
    const std::string text = std::to_string(v < 0 ? -v : v);
    // Writes the same number as decimal text, padding with zeros when there are no more digits
    // than decimals: v = -45 with 3 decimals has the digits "45", gets one zero and becomes
    // "-0.045", while 12345 with 2 becomes "123.45".
    std::string stored = (v < 0 ? "-" : "") + (decimals == 0 ? text
                                                 : (text.size() <= static_cast<size_t>(decimals)
                                                        ? "0." + std::string(decimals - text.size(), '0') + text
                                                        : text.substr(0, text.size() - decimals) + "." +
                                                              text.substr(text.size() - decimals)));
    // The slow path parses that text to a double, so both results start from one and the same
    // decimal number.
    const std::string slow = transform(Value::number(*dec::parse(stored)), p);
    if (!fast) {
      // Declining is accepted for sixteen digits or more or for a sixteen-slot picture; for other
      // input an empty result is a failure.
      EXPECT_TRUE((v < 0 ? -v : v) >= kTens[15] || p.mask.find("9999999999999999") != std::string::npos) << stored;
      continue;
    }
    ++shown;
    // Stops at the first difference, since one fault could otherwise report thousands of lines.
    ASSERT_EQ(*fast, slow) << stored << " through \"" << p.mask << "\"";
  }
  // Guards against a comparison that hardly takes place. The permitted refusals are two pictures
  // in 23 and about one number in fifty, roughly a tenth of the 200000 rounds, so well over 150000
  // must remain.
  EXPECT_GT(shown, 150000);
  // a picture of literals only places no digits: transform shows the number
  EXPECT_FALSE(transformScaled(1250, 2, Picture::parse("@E")));
}

TEST(EuroPicture, ReplacesTheLastThousandsGroupWithEuroDecimals) {
  // The last comma becomes the decimal point and the three slots after it become decimals. With
  // two decimals the third slot turns into a blank, so the template keeps its width and columns
  // stay aligned; with none, three blanks follow the point.
  EXPECT_EQ(euroPicture("@E ###,###,###", 2), "@E ###,###.## ");
  EXPECT_EQ(euroPicture("@E #,###,###,###", 3), "@E #,###,###.###");
  EXPECT_EQ(euroPicture("@E ###,###,###,###", 0), "@E ###,###,###.   ");
  EXPECT_EQ(euroPicture("@E 9999999.99", 2), "@E 9999999.99");  // already has decimals
  EXPECT_EQ(euroPicture("999999", 2), "999999");                  // no thousands comma
  EXPECT_EQ(euroPicture("", 2), "");
  // a lire price of 100 euro shows as 100,00 in the euro view
  EXPECT_EQ(transform(Value::number(193627.0 / 1936.27), euroPicture("@E ###,###,###", 2)), "    100,00 ");
}

TEST(Picture, ParsesFunctionsInAnyCaseAndKeepsTheTemplateAfterTheFirstBlank) {
  // Functions end at the first blank and what follows is the template as written, so the blank
  // before the percent sign survives.
  Picture p = Picture::parse("@zE! ##.9 %");
  EXPECT_TRUE(p.zeroBlank);
  EXPECT_TRUE(p.european);
  EXPECT_TRUE(p.upper);
  EXPECT_EQ(p.mask, "##.9 %");
  EXPECT_EQ(Picture::parse("@S15").scroll, 15);
  // S without a number gives -1, which tells it apart from a stated width such as 15.
  EXPECT_EQ(Picture::parse("@KS XX").scroll, -1);
  EXPECT_TRUE(Picture::parse("@KS XX").clearOnKey);
  // The first blank only separates; the second belongs to the template and shifts the text by one
  // column.
  EXPECT_EQ(Picture::parse("@R  !!").mask, " !!");
  EXPECT_EQ(Picture::parse("999").mask, "999");
  EXPECT_FALSE(Picture::parse("999").european);
}

// What a user types back into an input comes out as the value that was shown.
TEST(InputMask, ReadsBackWhatTransformShows) {
  struct RoundTrip {
    Value value;
    const char* picture;
    char type;
  };
  const RoundTrip cases[] = {
      {Value::number(1234567), "@E ###,###,###", 'N'},
      {Value::number(-1234.5, 0, 2), "@E ###,###.##", 'N'},
      {Value::number(12.5, 0, 2), "@ze ###.##%", 'N'},
      {Value::number(150), "999999", 'N'},
      {Value::number(99.5, 0, 2), "@E 999.99", 'N'},
      {Value::number(42), "@ 9999999999", 'N'},
      {Value::number(3.25, 0, 2), "9,999.99", 'N'},
      {Value::text("ab-12"), "@R XX-XX-X", 'C'},
      {Value::text("AB"), "@R  !!", 'C'},
      {Value::text("AB"), "@R  !! ", 'C'},
      {Value::number(12.5, 0, 2), "@ER   99.99 ", 'N'},
      {Value::number(1234567), "@ze ####,###,###,###", 'N'},
      {Value::number(9876543.21, 0, 2), "@E 9,999,999.99", 'N'},
      {Value::text("ART001"), "@!", 'C'},
      {Value::date(cal::fromYmd(2021, 3, 5)), "@D", 'D'},
      {Value::date(cal::kEmpty), "", 'D'},
      {Value::logical(true), "Y", 'L'},
      {Value::logical(false), "L", 'L'},
  };
  for (const RoundTrip& c : cases) {
    Picture p = Picture::parse(c.picture);
    // The width of 10 matters where the picture has no template, as with the empty date picture,
    // whose text is ten characters long.
    InputMask mask(p, c.type, 10);
    std::string shown = transform(c.value, p);
    auto back = mask.read(shown);
    // Must hold before *back is used: read gives an empty optional for text it cannot turn into a
    // value.
    ASSERT_TRUE(back.has_value()) << shown << " through " << c.picture;
    bool comparable = false;
    const Value& expected = c.value;
    EXPECT_EQ(compareValues(*back, expected, true, &comparable), 0)
        << "\"" << shown << "\" read back as " << toText(*back) << " through " << c.picture;
    // Equality alone is not enough: the flag starts false and must be set, which shows that the
    // two values could be compared.
    EXPECT_TRUE(comparable);
  }
}

TEST(InputMask, AcceptsOnlyWhatEachPositionAllows) {
  // Positions count from 0 over the template. accept returns the character to store, possibly
  // changed, or nothing when the position refuses it. The template gives the length here, so a
  // width of 0 will do.
  InputMask iban(Picture::parse("XX99X9"), 'C', 0);
  EXPECT_EQ(iban.accept(0, 'i'), 'i');
  EXPECT_EQ(iban.accept(2, '7'), '7');
  EXPECT_EQ(iban.accept(2, 'a'), std::nullopt);
  InputMask upper(Picture::parse("!!!!"), 'C', 0);
  EXPECT_EQ(upper.accept(0, 'a'), 'A');
  EXPECT_EQ(upper.accept(1, '\xE8'), '\xC8');  // è becomes È
  // Position 4 lies past the four slots, so even a letter is refused.
  EXPECT_EQ(upper.accept(4, 'a'), std::nullopt);
  InputMask letters(Picture::parse("@! AAN"), 'C', 0);
  EXPECT_EQ(letters.accept(0, 'b'), 'B');
  EXPECT_EQ(letters.accept(0, '1'), std::nullopt);
  EXPECT_EQ(letters.accept(2, '1'), '1');
  InputMask yes(Picture::parse("Y"), 'L', 1);
  EXPECT_EQ(yes.accept(0, 'n'), 'N');
  EXPECT_EQ(yes.accept(0, 'x'), std::nullopt);
  InputMask amount(Picture::parse("@E ###,###.##"), 'N', 0);
  EXPECT_FALSE(amount.editable(3));  // the thousands separator
  EXPECT_FALSE(amount.editable(7));  // the decimal mark
  // Slots 0 to 2 and 4 to 6 hold the whole part, with the separator at 3 between them, so moving
  // right from 2 lands on 4 and moving left from 4 lands on 2.
  EXPECT_EQ(amount.nextEditable(2), 4);
  EXPECT_EQ(amount.previousEditable(4), 2);
  EXPECT_EQ(amount.accept(0, 'x'), std::nullopt);
  EXPECT_EQ(amount.blank(), "       ,  ");  // only the decimal mark shows
  // The width of 8 does not shorten a date: the blank form still has ten positions, with the
  // dashes in place.
  InputMask dates(Picture::parse(""), 'D', 8);
  EXPECT_EQ(dates.blank(), "  -  -    ");
  // A day that does not exist is refused, not carried over into March.
  EXPECT_EQ(dates.read("31-02-2021"), std::nullopt);
  InputMask plain(Picture::parse(""), 'C', 5);
  EXPECT_EQ(plain.length(), 5);
}


// What an input lets stand while the user types: upper case where the picture says so, refusals where a
// position or a kind does not take the character, and nothing longer than the input.
TEST(InputMask, LetsTypedTextStandAsThePictureSays) {
  struct Case {
    const char* picture;
    char type;
    int width;
    const char* typed;
    std::optional<std::string> stands;
  };
  // Typed text is adjusted, not reformatted: an amount keeps its missing separator and a date its
  // slashes. In "XX-99", "ab12" meets the dash at the third position, so the dash goes in and the
  // 1 moves on to the digit slot, giving "ab-12"; "ab/12" fails there because a slash is neither
  // the dash nor a digit.
  const Case cases[] = {
      {"@!", 'C', 6, "abc\xE8", std::string("ABC\xC8")},
      {"!!99", 'C', 0, "ab12", std::string("AB12")},
      {"!!99", 'C', 0, "ab1x", std::nullopt},
      {"!!99", 'C', 0, "ab123", std::nullopt},
      {"XX-99", 'C', 0, "ab-12", std::string("ab-12")},
      {"XX-99", 'C', 0, "ab/12", std::nullopt},
      {"XX-99", 'C', 0, "ab12", std::string("ab-12")},  // the template's literal goes in by itself
      {"@R 999/999", 'C', 0, "123456", std::string("123/456")},
      {"", 'C', 3, "abcd", std::nullopt},
      {"@E ###,###.##", 'N', 0, "1234,50", std::string("1234,50")},
      {"999.99", 'N', 0, "-12.5", std::string("-12.5")},
      {"999.99", 'N', 0, "12a", std::nullopt},
      {"", 'D', 8, "14/12/2026", std::string("14/12/2026")},
      {"", 'D', 8, "14-dic", std::nullopt},
      {"", 'L', 1, "s", std::string("S")},
      {"", 'L', 1, "x", std::nullopt},
  };
  for (const Case& c : cases) {
    InputMask mask(Picture::parse(c.picture), c.type, c.width);
    EXPECT_EQ(mask.admits(c.typed), c.stands) << c.picture << " / " << c.typed;
  }
  EXPECT_TRUE(InputMask(Picture::parse("@K 999"), 'N', 0).clearsOnFirstKey());
}

}  // namespace
}  // namespace fondaco::expr
