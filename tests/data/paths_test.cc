// Path templates: expansion from the program's names, and the file system's form.
#include <gtest/gtest.h>

#include <map>

#include "base/codepage.h"
#include "data/paths.h"

namespace fondaco::data {
namespace {

TEST(Paths, TemplatesExpandFromTheNamesTheyUse) {
  std::map<std::string, std::string> names = {
      {"XDATI", " DATI\\ "}, {"XGEST", "0001"}, {"XSYSTEM", "GEST\\"}, {"CLOCALE", "LOC_MAIN"},
      {"SELF", "$SELF"},     {"NET", "\\\\server\\share\\"}};
  NameLookup lookup = [&](std::string_view n) -> std::optional<std::string> {
    std::string up;
    for (char c : n) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = names.find(up);
    if (it == names.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* templ;
    const char* expanded;
  } cases[] = {
      {"$xDATI\\$xGEST\\", "DATI\\0001\\"},
      {"  $xSYSTEM  ", "GEST\\"},
      {"$cLocale\\", "LOC_MAIN\\"},
      {"$xDATI\\\\COMUNI\\", "DATI\\COMUNI\\"},
      {"$NET$xGEST\\", "\\\\server\\share\\0001\\"},
      {"$xMANCA\\$xGEST\\", "%xMANCA\\0001\\"},
      {"$SELF\\x", "%SELF\\x"},  // a name whose value names itself stops, it does not hang
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvCpath(c.templ, lookup), c.expanded) << c.templ;
  EXPECT_EQ(toFileSystem("DATI\\0001\\artic.dbf"), "DATI/0001/artic.dbf");
}

}  // namespace
}  // namespace fondaco::data
