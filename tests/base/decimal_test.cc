#include "base/decimal.h"

#include <cmath>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include <optional>

namespace fondaco::dec {
namespace {

TEST(Decimal, FormatsWithHalfAwayFromZero) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {2.675, 2, "2.68"},   // the double lies just below 2.675
      {1.005, 2, "1.01"},   // likewise
      {-2.5, 0, "-3"},      // half away from zero, also for negatives
      {2.5, 0, "3"},
      {0.125, 2, "0.13"},
      {-0.004, 2, "0.00"},  // rounds to zero: no minus sign
      {-0.0, 3, "0.000"},   // negative zero
      {1234567.891, 3, "1234567.891"},
      {0.1 + 0.2, 2, "0.30"},
      {999.995, 2, "1000.00"},
      {1e15, 0, "1000000000000000"},
      {0.000001, 3, "0.000"},
      {5, 0, "5"},
      {123.4, 3, "123.400"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.v, c.decimals).value_or("?"), c.text) << c.v;
  EXPECT_FALSE(formatFixed(INFINITY, 2).has_value());
  EXPECT_FALSE(formatFixed(NAN, 2).has_value());
}

TEST(Decimal, FastPathAgreesWithTheDigitRoundingEverywhere) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (double scale : {1e-4, 1e-2, 1.0, 1e2, 1e4, 1e7, 1e10, 1e13}) {
    for (int k = 0; k < 20000; ++k) {
      // Random values, and values made to sit on or next to a half of the last kept place.
      const int decimals = int(rng() % 7);
      double v = unit(rng) * scale * (rng() % 2 ? -1 : 1);
      if (k % 3 == 0) v = (std::floor(v * std::pow(10, decimals)) + 0.5) / std::pow(10, decimals);
      if (k % 3 == 1) v = std::nextafter(v, 0.0);
      ASSERT_EQ(formatFixed(v, decimals), detail::formatFixedBySignificantDigits(v, decimals))
          << std::hexfloat << v << " " << decimals;
      char buf[kFixedRoom];
      const size_t n = formatFixedInto(v, decimals, buf);
      ASSERT_EQ(std::string(buf, n), *formatFixed(v, decimals)) << std::hexfloat << v << " " << decimals;
    }
  }
  // what does not fit the buffer is left to formatFixed, which still writes it whole
  char buf[kFixedRoom];
  EXPECT_EQ(formatFixedInto(1e300, 2, buf), 0u);
  EXPECT_EQ(formatFixedInto(NAN, 2, buf), 0u);
  EXPECT_EQ(formatFixed(-1e30, 15)->size(), 1 + 31 + 1 + 15u);
}

TEST(Decimal, RoundsToNegativePlaces) {
  EXPECT_DOUBLE_EQ(round(1234.5, -2), 1200.0);
  EXPECT_DOUBLE_EQ(round(1250, -2), 1300.0);
  EXPECT_DOUBLE_EQ(round(-1250, -2), -1300.0);
  EXPECT_DOUBLE_EQ(round(2.675, 2), 2.68);
}

TEST(Decimal, ParsesStoredNumbers) {
  EXPECT_EQ(parse("   12.50"), 12.5);
  EXPECT_EQ(parse("-0.75"), -0.75);
  EXPECT_EQ(parse("+3"), 3.0);
  EXPECT_EQ(parse("          "), 0.0);
  EXPECT_EQ(parse("."), 0.0);
  EXPECT_FALSE(parse("12a").has_value());
  EXPECT_FALSE(parse("*****").has_value());
  EXPECT_FALSE(std::signbit(*parse("-0.00")));
  EXPECT_FALSE(parse("1.2.3").has_value());
  EXPECT_FALSE(parse("1-2").has_value());
  EXPECT_EQ(parse("1e3"), 1000.0);
  EXPECT_EQ(parse("12345678901234567.5"), 12345678901234567.5);  // more digits than the quick way takes
}

// Stored numbers of every width and number of decimals read as the nearest double, exactly as the standard
// conversion gives them.
TEST(Decimal, ParsesEveryFixedPointTextAsTheStandardConversionDoes) {
  std::mt19937_64 random(20270102);
  for (int n = 0; n < 200000; ++n) {
    const int width = 1 + static_cast<int>(random() % 15), decimals = static_cast<int>(random() % (width + 1));
    std::string text = random() % 3 == 0 ? "-" : "";
    for (int d = 0; d < width; ++d) {
      if (d == width - decimals) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    const double expected = std::strtod(text.c_str(), nullptr);
    auto got = parse(text);
    ASSERT_TRUE(got.has_value()) << text;
    ASSERT_EQ(*got, expected == 0 ? 0.0 : expected) << text;
  }
}

// Stored numbers as whole numbers of a given decimal place, for exact sums; what does not fit is left to
// parse().
TEST(Decimal, StoredNumbersScaledToTheirDecimalsExactly) {
  struct Case {
    std::string_view text;
    int decimals;
    std::optional<int64_t> scaled;
  } cases[] = {
      {"   12.50", 2, 1250},  {"-0.75", 2, -75},      {"+3", 2, 300},        {"          ", 2, 0},
      {"12", 0, 12},         {"  7.", 3, 7000},      {"-0.00", 2, 0},       {"1.234", 2, std::nullopt},
      {".", 2, std::nullopt}, {"1e3", 2, std::nullopt}, {"*****", 2, std::nullopt}, {"1-2", 0, std::nullopt},
      {"123456789012345678", 0, 123456789012345678}, {"1234567890123456789", 0, std::nullopt},
      {"9223372036854775.807", 3, std::nullopt},  // 19 digits
      {"92233720368547758.07", 2, std::nullopt},   // 19 digits
      {"1", 19, std::nullopt},                     // decimals beyond what a whole number holds
      {"999999999999999999", 2, std::nullopt},     // 18 digits, too many once scaled
      {"                 4.25", 2, 425},  {std::string_view("\0\0  -3", 6), 0, -3},
      {"1.2.3", 2, std::nullopt}, {"- 5", 0, std::nullopt}, {"-.5", 1, -5}, {"        ", 2, 0},
  };
  for (const auto& c : cases) {
    int64_t got = -1;
    const bool ok = scaled(c.text, c.decimals, &got);
    EXPECT_EQ(ok ? std::optional<int64_t>(got) : std::nullopt, c.scaled) << c.text << " / " << c.decimals;
  }
  // any text it takes is a number parse() reads the same
  std::mt19937_64 rng(11);
  static constexpr char kAlphabet[] = {' ', ' ', ' ', '-', '+', '.', '0', '1', '5', '9', '\0', 'x'};
  for (int k = 0; k < 200000; ++k) {
    std::string text(rng() % 21, ' ');
    for (char& ch : text) ch = kAlphabet[rng() % sizeof kAlphabet];
    const int decimals = static_cast<int>(rng() % 5);
    int64_t got = 0;
    if (!scaled(text, decimals, &got)) continue;
    const auto read = parse(text);
    ASSERT_TRUE(read.has_value()) << '"' << text << '"';
    ASSERT_NEAR(*read * std::pow(10, decimals), static_cast<double>(got), 1e-6 * std::max(1.0, std::fabs(*read)))
        << '"' << text << '"' << " / " << decimals;
  }
  // a sum of many amounts is exact, where adding their doubles drifts
  int64_t exact = 0, tenth = 0;
  double drifting = 0;
  ASSERT_TRUE(scaled("0.10", 2, &tenth));
  for (int i = 0; i < 1000; ++i) {
    exact += tenth;
    drifting += *parse("0.10");
  }
  EXPECT_EQ(exact, 10000);
  EXPECT_NE(drifting, 100.0);
  EXPECT_EQ(static_cast<double>(exact) / 100, 100.0);
}

}  // namespace
}  // namespace fondaco::dec
