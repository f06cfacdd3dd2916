// The real program under the offscreen platform: it starts in an empty installation folder, shows its
// frame, writes the catalogue, and closes through its exit routine when asked to terminate.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/profiles.h"
#include "support/test_support.h"

namespace fondaco {
namespace {

namespace fs = std::filesystem;

// Sends SIGTERM and waits up to ten seconds for the program to end; a program still there is killed.
bool terminate(pid_t pid, int* status) {
  if (kill(pid, SIGTERM) != 0) return false;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

TEST(Program, StartsShowsItsFrameWritesTheCatalogueAndClosesThroughExit) {
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\n");
  test::makeProfiles(dir.path());
  const std::string shot = dir.file("frame.png");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(100);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONDACO_SCREENSHOT", shot.c_str(), 1);
    execl(FONDACO_PROGRAM, FONDACO_PROGRAM, "MAIN", test::kMainPassword, static_cast<char*>(nullptr));
    _exit(101);
  }
  // The picture is taken once the frame is shown and the start-up is over.
  for (int i = 0; i < 300 && !fs::exists(shot); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(shot)) << "the frame never showed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  {
    auto t = test::openTable(dir.file("Tabfiles.dbf"), false, true);
    EXPECT_EQ(t->recordCount(), 150u);
    ASSERT_TRUE(t->goTo(22));
    EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("fintx08"))).substr(0, 7), "movim13");
  }
  ASSERT_TRUE(fs::is_directory(dir.file("LOC_MAIN")));
  test::writeFile(dir.file("LOC_MAIN/stampa.tmp"), "x");

  int status = 0;
  ASSERT_TRUE(terminate(pid, &status)) << "the program did not close";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(dir.file("LOC_MAIN/stampa.tmp")));  // the close callback ran
  EXPECT_NE(test::readFile(dir.file("Trace.log")).find("Called From:"), std::string::npos);
  // The picture of the frame is kept for the documentation.
  std::error_code ec;
  fs::copy_file(shot, std::string(FONDACO_SHOT_DIR) + "/main-frame.png", fs::copy_options::overwrite_existing, ec);
}

// Asked to terminate while a start-up question is open (a shared folder named in setup.ini is missing):
// the program ends at once, without creating the folder. Its password was never on show in the process
// list meanwhile.
TEST(Program, EndsWhenTerminatedDuringAStartUpQuestionAndHidesItsPassword) {
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Path]\r\nGest=condivisa/sistema\r\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(100);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONDACO_NO_LOGO", "1", 1);
    execl(FONDACO_PROGRAM, FONDACO_PROGRAM, "MAIN", "Segreta99", static_cast<char*>(nullptr));
    _exit(101);
  }
  // the log is there as soon as the program is; the question follows
  for (int i = 0; i < 300 && !fs::exists(dir.file("Trace.log")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::string shown = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_NE(shown.find("MAIN"), std::string::npos);
  EXPECT_EQ(shown.find("Segreta99"), std::string::npos);
  int status = 0;
  ASSERT_TRUE(terminate(pid, &status)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_FALSE(fs::exists(dir.file("condivisa")));
  EXPECT_FALSE(fs::exists(dir.file("Tabfiles.dbf")));
}

}  // namespace
}  // namespace fondaco
