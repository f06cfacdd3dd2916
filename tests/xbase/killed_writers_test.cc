// Several processes appending to and changing one shared table, killed at random moments, again and again:
// whatever moment a kill meets, no key on the file leads to a record that does not hold it; what kills
// leave (blank records of interrupted appends, records missing keys) is named so by a check and cleared by
// a repair.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

std::string codeOf(uint32_t v) { return "K" + std::to_string(v % 1000000); }

// Appends rows and changes the codes of others until it is killed.
[[noreturn]] void writer(const std::string& path, unsigned seed) {
  auto opened = Table::open(path);
  if (!opened || !(*opened)->openIndex()) _exit(10);
  Table& t = **opened;
  std::mt19937 rng(seed);
  for (uint32_t seq = 0;; ++seq) {
    if (rng() % 3 != 0) {
      if (!t.append()) continue;
      const std::string code = codeOf(rng());
      if (!t.setText(0, code) || !t.setText(1, "descrizione " + code) ||
          !t.setMemo(2, std::string(rng() % 300, 'm'))) {
        _exit(11);
      }
      t.unlockRecord(t.recNo());
    } else {
      const uint32_t n = t.recordCount();
      const uint32_t r = 1 + rng() % std::max<uint32_t>(n, 1);
      if (!t.goTo(r) || t.eof() || !t.lockRecord(r)) continue;  // another writer has it: leave it
      const std::string code = codeOf(rng());
      if (!t.setText(0, code) || !t.setText(1, "cambiato " + code)) _exit(12);
      t.unlockRecord(r);
    }
  }
}

TEST(KilledWriters, NoKeyEverLeadsToARecordThatDoesNotHoldItAndARepairClearsWhatTheyLeave) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}, {"DESCR", 'C', 30}, {"NOTE", 'M', 10}}));
  {
    auto t = test::openTable(path, true);
    for (uint32_t i = 1; i <= 200; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, codeOf(i * 7919u)));
      ASSERT_TRUE(t->setText(1, "descrizione " + codeOf(i)));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->createTag("descr", "Upper(Descr)+Code"));
  }
  std::mt19937 rng(20261214);
  size_t named = 0;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> children;
    for (unsigned w = 0; w < 3; ++w) {
      const pid_t pid = fork();
      if (pid == 0) writer(path, rng() + w);
      children.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "a writer stopped by itself: " << WEXITSTATUS(status);
    }
    auto t = test::openTable(path, false, true);
    ASSERT_TRUE(t->openIndex());
    std::vector<std::string> problems;
    std::vector<uint32_t> blanks;
    ASSERT_TRUE(t->checkIndex(&problems, &blanks));
    for (const auto& p : problems) {
      // missing keys are what a kill between a record and its keys leaves; a key that leads elsewhere never
      EXPECT_EQ(p.find("diverse dal record"), std::string::npos) << p;
      EXPECT_EQ(p.find("inesistenti"), std::string::npos) << p;
    }
    named += blanks.size();
  }
  // the repair, as an administrator runs it
  auto r = test::run({test::dbfTool(), "check", path, "--repair"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  auto t = test::openTable(path, false, true);
  ASSERT_TRUE(t->openIndex());
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
  RecordProperty("blank records of interrupted appends named", static_cast<int>(named));
}

}  // namespace
}  // namespace fondaco::xbase
