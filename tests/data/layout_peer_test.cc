// Every table the dictionary creates, read by an independent program (Debian's python3-dbfread): the same
// field names, types, widths and decimals, and its memo tables readable with their memo files.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/codepage.h"
#include "data/dictionary.h"
#include "support/test_support.h"
#include "xbase/table.h"

namespace fondaco::data {
namespace {

TEST(LayoutPeer, AnIndependentReaderSeesEveryTableAsTheDictionaryLaysItOut) {
  test::TempDir dir;
  PathTemplates paths;
  CDICT dict(paths);
  std::set<std::string> done;
  for (const auto& e : dict.entries()) {
    if (!done.insert(e.file).second) continue;
    const std::string path = dir.file(e.file);
    const auto layout = dict.Struct(e.number);
    ASSERT_TRUE(xbase::Table::create(path, layout)) << e.file;
    auto r = test::run({"/usr/bin/python3", test::peerScript("layout_dbfread.py"), path});
    ASSERT_EQ(r.exitCode, 0) << e.file << ": " << r.err;
    std::istringstream out(r.out);
    std::string name;
    char type;
    int width, decimals;
    size_t i = 0;
    while (out >> name >> type >> width >> decimals) {
      ASSERT_LT(i, layout.size()) << e.file;
      EXPECT_EQ(name, cp::upper(layout[i].name)) << e.file;
      EXPECT_EQ(type, layout[i].type) << e.file << " " << name;
      EXPECT_EQ(width, layout[i].width) << e.file << " " << name;
      EXPECT_EQ(decimals, layout[i].decimals) << e.file << " " << name;
      ++i;
    }
    EXPECT_EQ(i, layout.size()) << e.file;
  }
}

}  // namespace
}  // namespace fondaco::data
