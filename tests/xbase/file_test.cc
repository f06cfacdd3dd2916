// The file layer under the driver: small reads come from a mapping of the file, and must still see at once
// what another handle wrote, appended or cut off.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <chrono>

#include "support/test_support.h"
#include "xbase/check.h"
#include "xbase/file.h"
#include "xbase/table.h"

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

// A file's mapping outlives its handle, for the next handle of the same file: that handle reads the file as it
// is now (written, grown or shortened since by others, or another file now under the name), and the closed
// handle's locks went with it, so that the file can be had exclusively at once, here or by another program.
TEST(File, AMappingKeptForTheNextHandleReadsTheFileAsItIsAndHoldsNoLock) {
  test::TempDir dir;
  const std::string path = dir.file("dati.dbf");
  test::writeFile(path, std::string(64 << 10, 'a'));
  Env* env = Env::posix();
  {
    auto f = env->open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(f);
    ASSERT_TRUE((*f)->lock(1000, 1, LockKind::kShared));
    ASSERT_TRUE((*f)->lock(2000, 1, LockKind::kExclusive));
    EXPECT_EQ(readAt(**f, 60000, 4), "aaaa");  // mapped now
  }
  // its locks are free: another program takes them at once
  const pid_t child = fork();
  if (child == 0) {
    auto f = Env::posix()->open(path, OpenMode::kReadWrite);
    _exit(f && (*f)->lock(1000, 1, LockKind::kExclusive) && (*f)->lock(2000, 1, LockKind::kExclusive) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a closed handle's lock outlived it";
  {
    // written and shortened by another handle while none was open here
    auto w = env->open(path, OpenMode::kReadWrite);
    ASSERT_TRUE(w);
    ASSERT_TRUE((*w)->write(100, "bcde", 4));
  }
  ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
  {
    auto f = env->open(path, OpenMode::kReadOnly);
    ASSERT_TRUE(f);
    EXPECT_EQ(readAt(**f, 100, 4), "bcde");
    EXPECT_EQ(readAt(**f, 60000, 4), "");
    EXPECT_EQ(readAt(**f, 4998, 4), "aa");
  }
  // removed and made again under the same name, from outside and through the program
  for (bool outside : {true, false}) {
    if (outside) ASSERT_TRUE(std::filesystem::remove(path));
    else ASSERT_TRUE(env->remove(path));
    test::writeFile(path, std::string(8192, outside ? 'x' : 'y'));
    auto f = env->open(path, OpenMode::kReadOnly);
    ASSERT_TRUE(f);
    EXPECT_EQ(readAt(**f, 100, 4), outside ? "xxxx" : "yyyy");
  }
}

// Another program shortens the file under a handle that has it mapped: the read that finds the bytes gone
// says so, and the program goes on; the pages still there read as ever.
TEST(File, AFileShortenedByAnotherProgramReadsAsShortNotAsACrash) {
  test::TempDir dir;
  const std::string path = dir.file("dati.dbf");
  test::writeFile(path, std::string(64 << 10, 'a'));
  auto reader = Env::posix()->open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(reader);
  File& r = **reader;
  EXPECT_EQ(readAt(r, 60000, 4), "aaaa");  // mapped now
  ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
  EXPECT_EQ(readAt(r, 60000, 4), "");
  EXPECT_EQ(readAt(r, 4998, 4), "aa");
  EXPECT_EQ(readAt(r, 100, 4), "aaaa");

  // cut between the open and the first read, which maps the file as its open saw it
  test::writeFile(path, std::string(64 << 10, 'b'));
  auto late = Env::posix()->open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(late);
  ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
  EXPECT_EQ(readAt(**late, 60000, 4), "");
  EXPECT_EQ(readAt(**late, 4998, 4), "bb");
  EXPECT_EQ(readAt(**late, 100, 4), "bbbb");
}

// A strided read long enough to be gathered in parts, side by side, reads every byte where a record-by-record
// read would; a file cut short under it, in a part a helper gathers, is an error, never a crash.
TEST(File, AStrideGatheredInPartsReadsEveryByteAndAFileCutUnderItIsAnError) {
  test::TempDir dir;
  const std::string path = dir.file("dati.dbf");
  constexpr size_t kRecords = 600000, kStride = 10;
  std::string bytes(kRecords * kStride, ' ');
  for (size_t i = 0; i < kRecords; ++i) bytes[i * kStride + 3] = char('a' + i * 7 % 26);
  test::writeFile(path, bytes);
  auto f = Env::posix()->open(path, OpenMode::kReadOnly);
  ASSERT_TRUE(f);
  std::string got(kRecords, '\0');
  ASSERT_TRUE((*f)->readStrided(3, kStride, kRecords, got.data()));
  for (size_t i = 0; i < kRecords; ++i) ASSERT_EQ(got[i], char('a' + i * 7 % 26)) << "record " << i;
  // cut inside the last parts; what is still there reads as before
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kRecords * kStride / 2)), 0);
  EXPECT_FALSE((*f)->readStrided(3, kStride, kRecords, got.data()));
  std::string front(kRecords / 2, '\0');
  ASSERT_TRUE((*f)->readStrided(3, kStride, kRecords / 2, front.data()));
  for (size_t i = 0; i < kRecords / 2; ++i) ASSERT_EQ(front[i], char('a' + i * 7 % 26)) << "record " << i;
}

// A name looked for in another case is found as the folder holds it now: a folder read before, left alone
// long enough for its listing to be kept, still tells at once of a name made, renamed or removed since.
TEST(File, ANameInAnotherCaseIsFoundAsTheFolderHoldsItNow) {
  test::TempDir dir;
  const std::string folder = dir.file("DATI");
  std::filesystem::create_directory(folder);
  test::writeFile(folder + "/t.cdx", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the folder's last change is now settled
  Env* env = Env::posix();
  EXPECT_EQ(env->resolve(folder + "/T.CDX").value_or("-"), folder + "/t.cdx");
  EXPECT_FALSE(env->resolve(folder + "/x.cdx"));
  EXPECT_FALSE(env->resolve(folder + "/x.cdx"));  // asked again, of the listing kept
  test::writeFile(folder + "/X.CDX", "y");
  EXPECT_EQ(env->resolve(folder + "/x.cdx").value_or("-"), folder + "/X.CDX");
  ASSERT_EQ(::rename((folder + "/X.CDX").c_str(), (folder + "/Y.cdx").c_str()), 0);
  EXPECT_FALSE(env->resolve(folder + "/x.cdx"));
  EXPECT_EQ(env->resolve(folder + "/y.CDX").value_or("-"), folder + "/Y.cdx");
  ASSERT_EQ(::unlink((folder + "/t.cdx").c_str()), 0);
  EXPECT_FALSE(env->resolve(folder + "/T.CDX"));
  // the folder itself in another case
  EXPECT_EQ(env->resolve(dir.file("dati") + "/Y.CDX").value_or("-"), folder + "/Y.cdx");
}

// What a pack killed half way leaves beside a table is looked for at every open: told by the folder's listing
// where one is kept, it is still seen exactly as the folder holds it, whatever the case of its name.
TEST(File, TwoNamesLookedForInAFolderAreFoundAsTheFolderHoldsThem) {
  test::TempDir dir;
  const std::string folder = dir.file("DATI");
  std::filesystem::create_directory(folder);
  test::writeFile(folder + "/t.dbf", "x");
  test::writeFile(folder + "/t.dbf.pack", "p");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Env* env = Env::posix();
  EXPECT_FALSE(env->resolve(folder + "/T.CDX"));  // the folder's listing is kept
  const std::string pack = folder + "/t.dbf.pack", packed = folder + "/t.dbf.packed";
  EXPECT_TRUE(env->eitherExists(pack, packed));
  EXPECT_TRUE(env->eitherExists(packed, pack));
  ASSERT_EQ(::rename(pack.c_str(), packed.c_str()), 0);
  EXPECT_TRUE(env->eitherExists(pack, packed));
  ASSERT_EQ(::unlink(packed.c_str()), 0);
  EXPECT_FALSE(env->eitherExists(pack, packed));
  // a name alike in another case is another file here
  test::writeFile(folder + "/t.dbf.PACK", "p");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(env->resolve(folder + "/T.CDX"));
  EXPECT_FALSE(env->eitherExists(pack, packed));
  EXPECT_TRUE(env->eitherExists(folder + "/t.dbf.PACK", packed));
}

// The same on a table in the middle of a scan, on its memo file and on its index bag, each cut at several
// places: every read that meets missing bytes is an error the caller can report.
TEST(File, ATableMemoOrBagShortenedDuringAScanGivesAnErrorNotACrash) {
  for (const char* victim : {"dbf", "fpt", "cdx"}) {
    for (const uint64_t keep : {0, 600, 4096, 40000}) {
      SCOPED_TRACE(std::string(victim) + " cut to " + std::to_string(keep));
      test::TempDir dir;
      const std::string path = dir.file("t.dbf");
      ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}, {"NOTE", 'M', 10}}));
      {
        auto t = test::openTable(path, true);
        for (int i = 0; i < 3000; ++i) {
          ASSERT_TRUE(t->append());
          ASSERT_TRUE(t->setText(0, "K" + std::to_string(i * 7919 % 10007)));
          ASSERT_TRUE(t->setMemo(1, std::string(size_t(i % 50), 'n')));
        }
        ASSERT_TRUE(t->createTag("code", "Code"));
      }
      auto t = test::openTable(path, false, true);
      ASSERT_TRUE(t->openIndex());
      ASSERT_TRUE(t->setOrder("code"));
      ASSERT_TRUE(t->goTop());
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(t->skip(1));  // pages and records are mapped
      ASSERT_TRUE(t->memo(1));
      const std::string cut = replaceExtension(path, std::string(".") + victim);
      ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(keep)), 0);
      bool failed = false;
      for (int i = 0; i < 4000 && !failed && !t->eof(); ++i) {
        Status s = t->skip(1);
        auto m = t->memo(1);
        failed = !s || !m;
      }
      auto seek = t->seek(expr::Value::text("K99"));
      failed = failed || !seek;
      for (uint32_t r = 2990; r <= 3000 && !failed; ++r) failed = !t->goTo(r) || !t->memo(1);
      // (a bag cut only past the pages this reader keeps in memory may go on serving it from them)
      if (std::string(victim) != "cdx" || keep < 4096) {
        EXPECT_TRUE(failed) << "nothing noticed the file was cut";
      }
      CheckReport report;
      checkTable(path, &report);  // a check of what is left runs through as well
    }
  }
}

}  // namespace
}  // namespace fondaco::xbase
