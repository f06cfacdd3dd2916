// Decimal text of numbers as xBase programs write them: fixed decimals, rounding half away from zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fondaco::dec {

// `value` with exactly `decimals` fractional digits (0..15), rounded half away from zero on its
// 15 significant decimal digits (so 2.675 gives "2.68" although the double lies just below it).
// A result that rounds to zero never carries a minus sign. Infinite and NaN values give nullopt.
std::optional<std::string> formatFixed(double value, int decimals);

// The same text written into `out` (room for kFixedRoom characters), its length returned; 0 when the text
// would not fit there (a value of more than 15 integer digits) or the value is infinite or NaN, where the
// caller asks formatFixed. (The cells of a list show numbers by the hundred: no string is made for them.)
constexpr size_t kFixedRoom = 40;
size_t formatFixedInto(double value, int decimals, char* out);

// `value` rounded half away from zero to `decimals` places (negative: tens, hundreds, ...).
double round(double value, int decimals);

// Parses decimal text with optional blanks around it and an optional sign; blank text is 0.
// Returns nullopt when the text is not a number.
std::optional<double> parse(std::string_view text);

// The value of decimal text times 10^decimals (0..18), exactly, in *out: for text with at most `decimals`
// fractional digits and 18 digits in all, blanks around it and an optional sign (blank text is 0); false for
// any other text, which parse() may still read. Sums of such values are exact, where sums of doubles are not.
// (A flag and an out value: the loops adding up a column call it for every row.)
bool scaled(std::string_view text, int decimals, int64_t* out);

namespace detail {
// The general algorithm behind formatFixed, which also takes a faster path where the result is the same.
std::optional<std::string> formatFixedBySignificantDigits(double value, int decimals);
}  // namespace detail

}  // namespace fondaco::dec
