// The calculator of numeric inputs: plain arithmetic is computed, anything else is refused.
#include "base/arithmetic.h"

#include <gtest/gtest.h>

#include <string>

namespace fondaco {
namespace {

TEST(Arithmetic, ComputesPlainArithmeticAndRefusesEverythingElse) {
  struct Case {
    const char* formula;
    std::optional<double> value;
  };
  // A comma counts as a decimal point, so "2,5*2" is 5, and the bytes D7 and F7 are the
  // Windows-1252 multiply and divide signs. Their literals are split because a hex escape would
  // otherwise swallow the digit after it.
  const Case cases[] = {
      {"1+2*3", 7},         {"(1+2)*3", 9},      {"10/4", 2.5},        {"-3+5", 2},
      {"2,5*2", 5},         {"1.5 + 1.5", 3},    {"12\xD7" "2", 24},   {"9\xF7" "3", 3},
      {"--4", 4},           {" 7 ", 7},          {"100*(1+22/100)", 122},
      {"1/0", std::nullopt},       {"", std::nullopt},          {"1+", std::nullopt},
      {"(1+2", std::nullopt},      {"Prezzo1*2", std::nullopt}, {"&cMacro", std::nullopt},
      {"Upper(\"a\")", std::nullopt}, {"1.2.3", std::nullopt},  {"1e5", std::nullopt},
      {"2)", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = evaluateArithmetic(c.formula);
    // Stops the test on a mismatch, since the comparison below reads c.value and that is undefined
    // when it is empty.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.formula;
    if (v) {
      EXPECT_NEAR(*v, *c.value, 1e-9) << c.formula;
    }
  }
  // bounded: deep nesting and long formulas are refused, not followed
  EXPECT_FALSE(evaluateArithmetic(std::string(5000, '(') + "1" + std::string(5000, ')')));
  // Together with the next check this places the nesting limit somewhere from 20 to 199 levels.
  EXPECT_FALSE(evaluateArithmetic(std::string(200, '(') + "1" + std::string(200, ')')));
  EXPECT_TRUE(evaluateArithmetic(std::string(20, '(') + "1" + std::string(20, ')')));
}

}  // namespace
}  // namespace fondaco
