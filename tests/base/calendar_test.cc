/*
 * Checks the conversions between calendar dates, Julian day numbers and eight-character texts.
 * Known days pin the count, a round trip samples 1800 to 2199, and texts that are no real date
 * must give kEmpty.
 */
#include "base/calendar.h"

#include <gtest/gtest.h>

namespace fondaco::cal {
namespace {

TEST(Calendar, KnownJulianDays) {
  EXPECT_EQ(fromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(fromYmd(1970, 1, 1), 2440588);
  EXPECT_EQ(fromYmd(1, 1, 1), 1721426);
  EXPECT_EQ(weekday(fromYmd(2026, 12, 13)), 0);  // a Sunday
}

TEST(Calendar, RoundTripOverFourCenturies) {
  // 17 shares no factor with 7, so the samples pass through every weekday.
  for (Day d = fromYmd(1800, 1, 1); d < fromYmd(2200, 1, 1); d += 17) {
    const Ymd r = toYmd(d);
    ASSERT_EQ(fromYmd(r.year, r.month, r.day), d);
  }
}

TEST(Calendar, DtosTextAndTheEmptyDate) {
  struct Case {
    const char* text;
    Day day;
  } cases[] = {
      {"20240229", fromYmd(2024, 2, 29)},
      {"20230229", kEmpty},  // not a leap year
      {"        ", kEmpty},
      {"2024013", kEmpty},
      {"2024-1-1", kEmpty},
      {"19000228", fromYmd(1900, 2, 28)},
      {"19000229", kEmpty},
      {"20000229", fromYmd(2000, 2, 29)},
  };
  // 1900 divides by 100 but not by 400, so 19000229 gives kEmpty.
  for (const auto& c : cases) EXPECT_EQ(fromDtos(c.text), c.day) << c.text;
  EXPECT_EQ(toDtos(fromYmd(2024, 2, 29)), "20240229");
  EXPECT_EQ(toDtos(kEmpty), "        ");
}

}  // namespace
}  // namespace fondaco::cal
