// Files replaced together under a journal: every file ends as it was or as the swap makes it, whenever the
// process is killed, and the next opening finishes or takes back what it left.
#include "data/file_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/kill_at_step.h"
#include "support/test_support.h"

namespace fondaco::data {
namespace {

namespace fs = std::filesystem;

// Every file under the folder (relative name -> bytes).
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = test::readFile(e.path().string());
  return out;
}

class FileSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.file("DOCS"));
    test::writeFile(dir.file("artic.dbf"), "old table");
    test::writeFile(dir.file("artic.fpt"), "old memo");
    test::writeFile(dir.file("ARTIC.CDX"), "old bag");
    test::writeFile(dir.file("TABELLE.DBF"), "old codes");
    test::writeFile(dir.file("tabelle.dbf"), "older codes under another case");
    test::writeFile(dir.file("DOCS/nota.txt"), "old note");
    test::writeFile(dir.file("CODICI.DBF"), "codes in upper case only");
    test::writeFile(dir.file("other.dbf"), "untouched");
  }
  // The swap every case makes: three new files in two folders, the bag going with them, the old table kept.
  Status swap(std::vector<std::string>* staged = nullptr) {
    auto s = FileSwap::begin(dir.path(), kRestoreSwap, "Ripristino di prova");
    if (!s) return s.status();
    for (const char* name : {"artic.dbf", "artic.fpt", "tabelle.dbf", "DOCS/nota.txt", "DOCS/nuovo.txt", "codici.dbf"}) {
      auto at = (*s)->stage(dir.file(name));
      if (!at) return at.status();
      test::writeFile(*at, std::string("new ") + name);
      if (staged) staged->push_back(*at);
    }
    (*s)->replaceToo(dir.file("artic.cdx"));
    (*s)->keepReplaced(dir.file("artic.dbf"), dir.file("artic.BAK"));
    return (*s)->commit();
  }
  std::map<std::string, std::string> after() const {
    return {{"artic.dbf", "new artic.dbf"},        {"artic.fpt", "new artic.fpt"},
            {"artic.BAK", "old table"},            {"tabelle.dbf", "new tabelle.dbf"},
            {"DOCS/nota.txt", "new DOCS/nota.txt"}, {"DOCS/nuovo.txt", "new DOCS/nuovo.txt"},
            {"other.dbf", "untouched"},            {"CODICI.DBF", "new codici.dbf"}};
  }

  test::TempDir dir;
};

TEST_F(FileSwapTest, TheNewFilesTakeThePlacesOfEveryCaseOfTheirNamesAndTheAskedCopyStays) {
  ASSERT_TRUE(swap());
  // the name asked is there (the driver finds it first): TABELLE.DBF goes with it; the bag goes; the old table
  // stays as artic.BAK; CODICI.DBF, the only case there, keeps its name; nothing of the swap's own is left
  EXPECT_EQ(snapshot(dir.path()), after());
  EXPECT_FALSE(FileSwap::pending(dir.path(), kRestoreSwap));
}

TEST_F(FileSwapTest, AnAbandonedSwapChangesNothingAndRefusesWhatWouldLeaveItsFolder) {
  const auto before = snapshot(dir.path());
  {
    auto s = FileSwap::begin(dir.path(), kRestoreSwap, "prova");
    ASSERT_TRUE(s);
    auto at = (*s)->stage(dir.file("artic.dbf"));
    ASSERT_TRUE(at);
    test::writeFile(*at, "half");
    EXPECT_FALSE((*s)->stage(dir.file("ARTIC.DBF"))) << "the same file twice, in another case";
    EXPECT_FALSE((*s)->stage(dir.path() + "/../fuori.dbf"));
    EXPECT_FALSE((*s)->stage(dir.file("Ripristino.tmp/d1/artic.dbf"))) << "into its own staging folder";
    EXPECT_FALSE((*s)->stage(dir.file("RIPRISTINO.JNL")));
    // a link planted where a folder should be, and a file in a folder's place
    fs::create_directory_symlink("/tmp", dir.file("LINK"));
    EXPECT_FALSE((*s)->stage(dir.file("LINK/x.dbf")));
    auto file = (*s)->stage(dir.file("other.dbf/x.dbf"));
    ASSERT_FALSE(file);
    EXPECT_NE(file.status().message().find("c'\xE8 un file"), std::string::npos) << file.status().message();
    // a second swap of the same name waits for the first
    EXPECT_FALSE(FileSwap::begin(dir.path(), kRestoreSwap, "altra"));
  }
  fs::remove(dir.file("LINK"));
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_FALSE(FileSwap::pending(dir.path(), kRestoreSwap));
}

// Killed after every step in turn: before the journal's point of no return the next opening takes the swap
// back (every file as before), after it the swap is finished (every file as after); a second swap then works.
TEST_F(FileSwapTest, KilledAtEveryStepEveryFileEndsAsBeforeOrAsAfter) {
  const auto before = snapshot(dir.path());
  const std::string root = dir.path();
  std::map<std::string, int> outcomes;
  for (int k = 1; k < 50; ++k) {
    // a fresh copy of the folder each round
    fs::remove_all(root);
    fs::create_directories(root);
    for (const auto& [name, bytes] : before) {
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      test::writeFile(root + "/" + name, bytes);
    }
    const std::string trace = root + "/../steps-" + std::to_string(::getpid());
    fs::remove(trace);
    auto run = test::runKilledAtStep(k, [this] { return swap().isOk() ? 0 : 1; }, trace);
    if (!run.killed) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(snapshot(root), after());
      EXPECT_GT(k, 3) << "too few steps: the hook is not called";
      fs::remove(trace);
      break;
    }
    const std::string steps = test::readFile(trace);
    fs::remove(trace);
    const bool pastNoReturn = steps.find("scambio") != std::string::npos;
    EXPECT_TRUE(FileSwap::pending(root, kRestoreSwap)) << k;
    std::vector<std::string> report;
    ASSERT_TRUE(FileSwap::recover(root, kRestoreSwap, &report)) << k;
    ASSERT_EQ(report.size(), 1u) << k;
    EXPECT_EQ(snapshot(root), pastNoReturn ? after() : before) << "killed at step " << k << " after:\n" << steps;
    ++outcomes[pastNoReturn ? "finished" : "taken back"];
    // a second recovery has nothing to do, and the next swap works
    report.clear();
    ASSERT_TRUE(FileSwap::recover(root, kRestoreSwap, &report));
    EXPECT_TRUE(report.empty());
    ASSERT_TRUE(swap()) << k;
  }
  EXPECT_GE(outcomes["finished"], 5);
  EXPECT_EQ(outcomes["taken back"], 1) << "killed right after the first journal";
}

// A move that fails before the swap is through takes back the moves made so far.
TEST_F(FileSwapTest, AMoveThatFailsMidwayIsTakenBack) {
  const auto before = snapshot(dir.path());
  std::vector<std::string> staged;
  int moves = 0;
  setSwapStepHook([&](std::string_view step) {
    // the third new file disappears just before its turn
    if (step == "nuovo" && ++moves == 2) fs::remove(staged[2]);
  });
  const Status s = swap(&staged);
  setSwapStepHook({});
  EXPECT_FALSE(s);
  EXPECT_EQ(snapshot(dir.path()), before);
  EXPECT_FALSE(FileSwap::pending(dir.path(), kRestoreSwap));
}

}  // namespace
}  // namespace fondaco::data
