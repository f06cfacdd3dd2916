// Runs the expression cases in tests/expr/cases: one case a line, "expression => expected".
//
// Expected values: "text", a number as plain digits with the decimals it carries (2.50), D"yyyy-mm-dd"
// (D"" for the empty date), .T., .F., NIL, {items}, block. "error: words" expects a run-time error whose
// message contains the words; "syntax@N: words" a compile error at position N. Lines starting with "#" and
// blank lines are skipped. Files are UTF-8; expressions run as Windows-1252.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expr/test_env.h"

namespace fondaco::expr::testing {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// What actually happened, in the notation of the expected column.
std::string outcome(const std::string& source, TestEnvironment& env, const std::string& expected) {
  auto cp1252 = cp::fromUtf8(source);
  if (!cp1252) return "<case not in the code page>";
  Error err;
  auto p = Program::compile(*cp1252, &env, &err);
  if (!p) {
    std::string got = "syntax@" + std::to_string(err.position) + ": " + cp::toUtf8(err.message);
    // the expectation names the position and some words of the message
    size_t colon = expected.find(':');
    if (expected.rfind("syntax@", 0) == 0 && colon != std::string::npos &&
        got.rfind(expected.substr(0, colon + 1), 0) == 0 &&
        got.find(trim(expected.substr(colon + 1))) != std::string::npos) {
      return expected;
    }
    return got;
  }
  Value v;
  if (!p->evaluate(v, &err)) {
    std::string msg = cp::toUtf8(err.message);
    std::string words = expected.rfind("error:", 0) == 0 ? trim(expected.substr(6)) : "";
    if (!words.empty() && msg.find(words) != std::string::npos) return expected;
    return "error: " + msg;
  }
  return repr(v);
}

class ExprCases : public ::testing::TestWithParam<std::string> {};

TEST_P(ExprCases, EveryLineGivesItsExpectedValue) {
  std::ifstream in(GetParam());
  ASSERT_TRUE(in) << GetParam();
  std::string line;
  int lineNo = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t arrow = t.rfind(" => ");
    ASSERT_NE(arrow, std::string::npos) << GetParam() << ":" << lineNo << ": no \" => \"";
    std::string source = t.substr(0, arrow);
    std::string expected = trim(t.substr(arrow + 4));
    TestEnvironment env;
    EXPECT_EQ(outcome(source, env, expected), expected) << GetParam() << ":" << lineNo << ": " << source;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

std::vector<std::string> caseFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(FONDACO_EXPR_CASES)) {
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

INSTANTIATE_TEST_SUITE_P(Files, ExprCases, ::testing::ValuesIn(caseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
}  // namespace fondaco::expr::testing
