// Layout formulas: the value put in place of $VAL, and literals that read back as the text they hold.
#include <gtest/gtest.h>

#include "expr/expr.h"
#include "expr/format.h"

namespace fondaco::expr {
namespace {

Value eval(const std::string& source) {
  Value v;
  Error err;
  EXPECT_TRUE(evaluate(source, nullptr, v, &err)) << source << ": " << err.describe();
  return v;
}

TEST(QuoteLiteral, ReadsBackAsTheSameTextWhateverItsQuotes) {
  const char* texts[] = {"", "plain", "d'Angelo", "il \"Faro\"", "l'\"Oste\"", "l'\"Oste\" [1]", "\"\"", "'\"]["};
  for (const char* t : texts) {
    std::string literal = quoteLiteral(t);
    Value v = eval(literal);
    ASSERT_TRUE(v.isText()) << literal;
    EXPECT_EQ(v.asText(), t) << literal;
  }
}

TEST(SubstituteValue, PutsTheValueInPlaceOfVal) {
  struct Case {
    const char* formula;
    Value value;
    const char* source;
    const char* printed;  // the formula's result as text
  } cases[] = {
      {"UPPER(\"$VAL\")", Value::text("Rossi srl"), "UPPER(\"Rossi srl\")", "ROSSI SRL"},
      {" UPPER('$VAL') ", Value::text("d'Angelo"), "UPPER(\"d'Angelo\")", "D'ANGELO"},
      // a name with a double quote reads back as itself
      {"UPPER(\"$VAL\")", Value::text("Bar \"Roma\""), "UPPER('Bar \"Roma\"')", "BAR \"ROMA\""},
      // and one with both kinds of quote, too, without changing what the formula does
      {"UPPER(\"$VAL\")", Value::text("l'\"Oste\""), "UPPER([l'\"Oste\"])", "L'\"OSTE\""},
      // a value cannot add to the formula
      {"\"$VAL\"", Value::text("x\" + Replicate(\"y\", 3) + \""), nullptr, "x\" + Replicate(\"y\", 3) + \""},
      {"$VAL * 2", Value::number(3.5, 10, 2), "3.50 * 2", "7.00"},
      {"$VAL * 2", Value::number(12.5, 12, 4), "12.5000 * 2", "25.0000"},
      {"DToC($VAL + 1)", Value(), "DToC(nil + 1)", nullptr},
      {"IIF($VAL, 'si', 'no')", Value::logical(true), "IIF(.T., 'si', 'no')", "si"},
      {"Year(CToD(\"$VAL\"))", Value::date(cal::fromYmd(2024, 2, 29)), "Year(CToD(\"29-02-2024\"))", "2024"},
      {"Left(\"$VAL\", 3) + \"$VAL\"", Value::text("abcdef"), "Left(\"abcdef\", 3) + \"abcdef\"", "abcabcdef"},
      {"'no value here'", Value::text("x"), "'no value here'", "no value here"},
  };
  for (const Case& c : cases) {
    std::string source = substituteValue(c.formula, c.value);
    if (c.source) {
      EXPECT_EQ(source, c.source) << c.formula;
    }
    if (!c.printed) continue;
    Value v = eval(source);
    EXPECT_EQ(v.isText() ? v.asText() : toText(v), c.printed) << source;
  }
}

}  // namespace
}  // namespace fondaco::expr
