// The flusher syncs the files of saves a moment after them. What it must keep: a save is in the system at
// once (another handle and a killed process see it), its failures are told and not mistaken for a missing
// file, and a process forked from one with a flusher has one of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/flusher.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

void appendCode(Table& t, const std::string& code) {
  ASSERT_TRUE(t.append());
  ASSERT_TRUE(t.setText(0, code));
  ASSERT_TRUE(t.unlockRecord(t.recNo()));
  ASSERT_TRUE(t.flushSoon());
}

std::vector<std::string> codes(const std::string& path) {
  auto t = test::openTable(path, false, true);
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    out.push_back(t->trimmedText("CODE"));
  }
  return out;
}

TEST(Flusher, ASaveIsReadAtOnceAndItsFailuresAreToldButAFileGoneIsNone) {
  test::TempDir dir;
  const std::string path = dir.file("situa.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}}));
  ASSERT_TRUE(test::openTable(path, true)->createTag("code", "Code"));
  auto t = test::openTable(path);
  ASSERT_TRUE(t->openIndex());
  appendCode(*t, "A1");
  EXPECT_EQ(codes(path), std::vector<std::string>{"A1"});  // before any round: another handle reads it
  flusher::drain();
  EXPECT_EQ(flusher::takeFailure(), "");

  // a table opened by a relative name is synced by its full name, whatever folder the program is in by then
  // (in the other folder the same name leads nowhere a sync could open)
  {
    test::TempDir other;
    std::ofstream(other.file("plain")) << "x";
    std::filesystem::create_symlink(other.file("plain") + "/x", other.file("situa.dbf"));
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto relative = test::openTable("situa.dbf");
    std::filesystem::current_path(other.path());
    appendCode(*relative, "A2");
    flusher::drain();
    EXPECT_EQ(flusher::takeFailure(), "");
    std::filesystem::current_path(was);
  }
  EXPECT_EQ(codes(path), (std::vector<std::string>{"A1", "A2"}));

  // a file removed before its round has nothing left to keep
  const std::string gone = dir.file("gone.dbf");
  std::ofstream(gone) << "x";
  ASSERT_TRUE(flusher::hand(gone));
  std::remove(gone.c_str());
  flusher::drain();
  EXPECT_EQ(flusher::takeFailure(), "");

  // a file that cannot be opened for its sync is a failure, told once
  const std::string blocked = dir.file("situa.dbf/inside");
  ASSERT_TRUE(flusher::hand(blocked));
  flusher::drain();
  const std::string failure = flusher::takeFailure();
  EXPECT_NE(failure.find("impossibile scrivere su disco"), std::string::npos) << failure;
  EXPECT_NE(failure.find(blocked), std::string::npos) << failure;
  EXPECT_EQ(flusher::takeFailure(), "");
}

TEST(Flusher, AProcessKilledRightAfterItsSavesLosesNoneAndAForkedOneDrainsItsOwn) {
  test::TempDir dir;
  const std::string path = dir.file("movim.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}}));
  {
    auto t = test::openTable(path);
    appendCode(*t, "P1");  // this process has a flusher with its thread before it forks
  }
  for (const bool killed : {true, false}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto opened = Table::open(path);
      if (!opened) _exit(10);
      Table& t = **opened;
      for (const char* code : {"C1", "C2"}) {
        if (!t.append() || !t.setText(0, code) || !t.unlockRecord(t.recNo()) || !t.flushSoon()) _exit(11);
      }
      if (killed) ::kill(::getpid(), SIGKILL);
      flusher::drain();  // must not wait for the parent's thread, which did not come along
      _exit(flusher::takeFailure().empty() ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
  }
  EXPECT_EQ(codes(path), (std::vector<std::string>{"P1", "C1", "C2", "C1", "C2"}));
  flusher::drain();
}

// A table written and closed goes to the disk a moment later with its open file: its locks are gone at once
// (another handle, here or in another process, has it exclusively straight away), and a table put in place
// by a rename once closed, its old name then taken by a folder, is synced without a failure.
TEST(Flusher, ATableClosedAfterItsWritesKeepsNoLockAndIsSyncedWhateverItsNameBecomes) {
  test::TempDir dir;
  const std::string part = dir.file("base.dbf.part"), path = dir.file("base.dbf");
  ASSERT_TRUE(Table::create(part, {{"CODE", 'C', 10}, {"NOTE", 'M', 10}}));
  {
    auto t = test::openTable(part);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "B1"));
    ASSERT_TRUE(t->setMemo(1, "nota"));
    ASSERT_TRUE(t->unlockRecord(t->recNo()));
    ASSERT_TRUE(t->close());
  }
  EXPECT_TRUE(test::openTable(part, true));  // exclusive at once, here
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(Table::open(part, OpenOptions{.exclusive = true}) ? 0 : 1);  // and in another process
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  {
    auto t = test::openTable(part);
    ASSERT_TRUE(t->goTo(1));
    ASSERT_TRUE(t->lockRecord(1));
    ASSERT_TRUE(t->setText(0, "B2"));
    ASSERT_TRUE(t->unlockRecord(1));
    ASSERT_TRUE(t->close());
  }
  std::filesystem::rename(part, path);
  std::filesystem::rename(dir.file("base.dbf.fpt"), dir.file("base.fpt"));
  std::filesystem::create_directory(part);
  flusher::drain();
  EXPECT_EQ(flusher::takeFailure(), "");
  EXPECT_EQ(codes(path), std::vector<std::string>{"B2"});
}

}  // namespace
}  // namespace fondaco::xbase
