// The file layer under the driver: small reads come from a mapping of the file, and must still see at once
// what another handle wrote, appended or cut off.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "xbase/file.h"

namespace fondaco::xbase {
namespace {

std::string readAt(File& f, uint64_t off, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  EXPECT_TRUE(f.read(off, out.data(), n, &got));
  out.resize(got);
  return out;
}

TEST(File, SmallReadsSeeOtherHandlesWritesAppendsAndTruncation) {
  test::TempDir dir;
  const std::string path = dir.file("dati.dbf");
  test::writeFile(path, std::string(8192, 'a'));
  Env* env = Env::posix();
  auto reader = env->open(path, OpenMode::kReadWrite);
  auto writer = env->open(path, OpenMode::kReadWrite);
  ASSERT_TRUE(reader && writer);
  File& r = **reader;
  File& w = **writer;

  EXPECT_EQ(readAt(r, 100, 4), "aaaa");
  ASSERT_TRUE(w.write(100, "bcde", 4));
  EXPECT_EQ(readAt(r, 100, 4), "bcde");  // the same bytes, at once

  // the file grows under the reader, a little and then a lot
  ASSERT_TRUE(w.write(8192, "xyz", 3));
  EXPECT_EQ(readAt(r, 8190, 5), "aaxyz");
  ASSERT_TRUE(w.write(5 << 20, "fine", 4));
  EXPECT_EQ(readAt(r, 5 << 20, 4), "fine");
  EXPECT_EQ(readAt(r, (5 << 20) + 2, 10), "ne");  // past the end: only what is there

  // cut short by the reader's own handle, then read where the file used to be
  ASSERT_TRUE(r.truncate(50));
  EXPECT_EQ(readAt(r, 100, 4), "");
  EXPECT_EQ(readAt(r, 40, 20), std::string(10, 'a'));
  // and larger reads go the other way, with the same answers
  EXPECT_EQ(readAt(r, 0, 10000), std::string(50, 'a'));
}

}  // namespace
}  // namespace fondaco::xbase
