// Several programs on one installation, as separate processes: a record lock held by one is waited for by
// the other through its dialog, concurrent appends lose nothing, and an exclusive open waits behind a shared
// one until the user's "Riprova" finds the file free.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "data/presence.h"

#include "base/text.h"
#include "data/table_use.h"
#include "installation.h"

namespace fondaco::data {
namespace {

using test::Installation;
using test::TestHost;

// A one-byte signal between processes.
class Signal {
 public:
  Signal() { EXPECT_EQ(pipe(fd_), 0); }
  ~Signal() {
    close(fd_[0]);
    close(fd_[1]);
  }
  void raise() { EXPECT_EQ(write(fd_[1], "x", 1), 1); }
  void wait() {
    char c;
    EXPECT_EQ(read(fd_[0], &c, 1), 1);
  }

 private:
  int fd_[2];
};

// Runs `body` in a child process; its return value is the child's exit code.
template <typename F>
pid_t child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

void expectClean(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "child killed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "child failed";
}

std::vector<std::map<std::string, std::string>> articles() {
  return {{{"CodArt", "A1"}, {"Descr", "Vite"}}, {{"CodArt", "A2"}, {"Descr", "Bullone"}}};
}

TEST(WorkspaceProcesses, LockedRecordIsTakenSoonAfterTheOtherLetsItGo) {
  Installation inst;
  inst.create(17, true, articles());
  Signal locked, go;
  pid_t holder = child([&] {
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    TableUse use(ws);
    if (!use.open({"017S"}) || !ws.table()->goTo(2) || !ws.KV_BLOCCATO()) return 1;
    locked.raise();
    go.wait();
    // hold the record a while after the other program has started asking
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    return ws.table()->unlockRecord(2) ? 0 : 2;
  });
  locked.wait();
  TestHost host(inst.root());
  host.headless().setPace(0.02);  // a 15-second dialog waits 0.3 s
  Workspace ws(host, inst.catalogue());
  TableUse use(ws);
  ASSERT_TRUE(use.open({"017S"}));
  ASSERT_TRUE(ws.table()->goTo(2));
  go.raise();
  EXPECT_TRUE(ws.KV_BLOCCATO());
  expectClean(holder);
  const auto& shown = host.headless().transcript();
  ASSERT_GE(shown.size(), 1u);
  for (const auto& line : shown) EXPECT_NE(line.find("-> 1 (timeout)"), std::string::npos) << line;
  // six attempts before every question, and one retry record per question
  EXPECT_GE(ws.lockAttempts(), 6 * shown.size() + 1);
  EXPECT_LE(ws.lockAttempts(), 6 * shown.size() + 6);
  EXPECT_EQ(host.count("NoLock.log"), shown.size());
  // the record is ours now: it can be written and stamped
  ws.RECLOG("M");
  ASSERT_TRUE(ws.table()->unlockRecord(2));
}

TEST(WorkspaceProcesses, ConcurrentAppendsLoseNoRecord) {
  Installation inst;
  inst.create(17);
  constexpr int kWriters = 4, kEach = 150;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(child([&, w] {
      TestHost host(inst.root());
      host.user = "W" + std::to_string(w);
      Workspace ws(host, inst.catalogue());
      TableUse use(ws);
      if (!use.open({"017S"})) return 1;
      for (int i = 0; i < kEach; ++i) {
        const std::string code = "W" + std::to_string(w) + "-" + std::to_string(i);
        if (!use.append(17, [&](xbase::Table& t) { return t.setText(0, code).isOk(); })) return 2;
      }
      // nobody had to be asked: the append's own short wait covers the other writers
      return host.headless().transcript().empty() ? 0 : 3;
    }));
  }
  for (pid_t pid : writers) expectClean(pid);
  auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  ASSERT_TRUE(t->openIndex());
  ASSERT_EQ(t->recordCount(), uint32_t(kWriters * kEach));
  std::set<std::string> codes;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    ASSERT_TRUE(t->goTo(r));
    codes.insert(std::string(trimBlanks(t->text(0))));
    EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("FlagMod"))), "I");
  }
  EXPECT_EQ(codes.size(), size_t(kWriters * kEach));
  std::vector<std::string> problems;
  EXPECT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(WorkspaceProcesses, ExclusiveOpenWaitsBehindASharedOneWithTheDialog) {
  Installation inst;
  inst.create(17, true, articles());
  Signal opened;
  pid_t user = child([&] {
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    OpenList aOpen;
    if (!ws.KV_OPEN(aOpen, {"017S"})) return 1;
    opened.raise();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ws.KV_CLOSE(aOpen);
    return ws.inUse(17) ? 2 : 0;
  });
  opened.wait();
  TestHost host(inst.root());
  host.headless().setPace(0, 150);  // the user takes 0.15 s to press "Riprova"
  for (int i = 0; i < 40; ++i) host.headless().answer(1);
  Workspace ws(host, inst.catalogue());
  OpenList aOpen;
  EXPECT_TRUE(ws.KV_OPEN(aOpen, {"017E"}));
  expectClean(user);
  EXPECT_TRUE(ws.table(17)->exclusive());
  const auto& shown = host.headless().transcript();
  ASSERT_GE(shown.size(), 1u);
  EXPECT_NE(shown[0].find("[Riprova|Annulla] -> 1"), std::string::npos) << shown[0];
  EXPECT_EQ(host.count("openerr.log"), 3 * shown.size());
  ws.KV_CLOSE(aOpen);
}

}  // namespace
// Presence in a management between real processes: another program inside keeps a maintenance out; killed,
// the system drops its presence and the maintenance may start; a maintenance in progress keeps it out.
TEST(WorkspaceProcesses, APresenceHoldsOffAMaintenanceUntilItsProgramDies) {
  fondaco::test::TempDir dir;
  const std::string folder = dir.file("DATI/0001");
  Signal inside;
  pid_t other = child([&] {
    PresenceLock presence;
    if (!presence.enter(folder)) return 1;
    inside.raise();
    for (;;) pause();  // works in the management until killed
  });
  inside.wait();
  PresenceLock mine;
  ASSERT_TRUE(mine.enter(folder));
  EXPECT_FALSE(mine.beginMaintenance(folder)) << "another program is inside";
  kill(other, SIGKILL);
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(mine.beginMaintenance(folder)) << "the dead program's presence was not dropped";
  pid_t late = child([&] {
    PresenceLock presence;
    return presence.enter(folder) ? 1 : 0;  // refused while the maintenance runs
  });
  expectClean(late);
  mine.endMaintenance();
  pid_t after = child([&] {
    PresenceLock presence;
    return presence.enter(folder) ? 0 : 1;
  });
  expectClean(after);
}

}  // namespace fondaco::data
