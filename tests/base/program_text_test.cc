// Program texts are Windows-1252: every literal with a letter outside ASCII is written "..."_cp, and reaches
// the screen as the same Unicode it was written in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/codepage.h"
#include "base/program_text.h"

namespace fondaco {
namespace {

TEST(ProgramText, LiteralsBecomeWindows1252AndComeBackAsTheyWereWritten) {
  EXPECT_EQ(std::string("già è ù ò ì é €"_cp), "gi\xE0 \xE8 \xF9 \xF2 \xEC \xE9 \x80");
  for (const char* text : {"Codice [A1] già esistente."_cp, "non è andata a buon fine"_cp, "Tentativo nø: "_cp}) {
    EXPECT_TRUE(cp::fromUtf8(cp::toUtf8(text)).has_value());
    EXPECT_EQ(*cp::fromUtf8(cp::toUtf8(text)), text);
  }
  EXPECT_EQ(cp::toUtf8("Codice già esistente."_cp), "Codice già esistente.");
}

// A UTF-8 literal in the program's own text would reach a dialog or a log as "giÃ ": the sources are read,
// and only the edges that speak UTF-8 themselves may hold one.
TEST(ProgramText, NoUtf8LiteralEntersTheProgramsText) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(FONDACO_SOURCE_DIR) / "src";
  std::vector<std::string> offenders;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (!e.is_regular_file() || (e.path().extension() != ".cc" && e.path().extension() != ".h")) continue;
    // the UTF-8 edges: the command-line tool's own output and the Qt adapter; and the text helpers that
    // describe UTF-8 input to the tool
    if (rel.rfind("tools/", 0) == 0 || rel.rfind("ui/qt/", 0) == 0 || rel == "base/codepage.cc" ||
        rel == "base/program_text.h")
      continue;
    ++files;
    std::ifstream in(e.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // each string literal of the line's code (a comment ends it), and whether "_cp" follows it
      for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "//") == 0) break;
        if (line[i] == '\'' && i + 2 < line.size()) {  // a character literal, such as '"'
          i += line[i + 1] == '\\' ? 3 : 2;
          continue;
        }
        if (line[i] != '"') continue;
        size_t end = i + 1;
        bool wide = false;
        while (end < line.size() && line[end] != '"') {
          if (line[end] == '\\') ++end;
          else if (static_cast<unsigned char>(line[end]) >= 0x80) wide = true;
          ++end;
        }
        if (wide && line.compare(end + 1, 3, "_cp") != 0)
          offenders.push_back(rel + ":" + std::to_string(number) + ": " + line);
        i = end;
      }
    }
  }
  EXPECT_GT(files, 50u);
  for (const auto& o : offenders) ADD_FAILURE() << "UTF-8 literal in program text (write it \"...\"_cp): " << o;
}

}  // namespace
}  // namespace fondaco
