// Several processes on one shared table: concurrent appends and record rewrites lose and duplicate nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/cdx.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

// The first kBase records exist before any process starts and only the rewriters touch them;
// appended records come after them. The appender and sequence counts must fit the WRITER and SEQ
// fields, 2 and 6 wide.
constexpr int kAppenders = 4, kPerAppender = 2000, kRewriters = 2, kRewrites = 1500, kBase = 200;

// Builds a text that can be worked out again from writer and seq alone, so the check needs no
// record of what was written. It is filled to exactly 40 characters, the width of PAYLOAD: writer
// 1, seq 1 starts as "W1-1-" (5 long), and the first filler is 'a' + (7 + 1 + 5) % 26, an 'n'.
std::string payload(int writer, int seq) {
  std::string p = "W" + std::to_string(writer) + "-" + std::to_string(seq) + "-";
  while (p.size() < 40) p += char('a' + (writer * 7 + seq + int(p.size())) % 26);
  return p;
}

// The length varies with seq % 5: seq 5 gives an empty memo, seq 4 gives four lines of 42 bytes,
// 168 in all. Empty and filled memos thus alternate within one writer's records.
std::string memoText(int writer, int seq) {
  std::string m;
  for (int k = 0; k < seq % 5; ++k) m += payload(writer, seq) + "\r\n";
  return m;
}

// Retries a try-lock operation, as the program's callers do.
template <typename F>
bool retry(F op) {
  // Only a lock conflict is worth another attempt; any other error ends the loop at once. The
  // limit turns a lock that is never let go into a failure instead of a hang.
  for (int attempt = 0; attempt < 100000; ++attempt) {
    Status s = op();
    if (s) return true;
    if (s.code() != Status::Code::kLockConflict) return false;
    std::this_thread::yield();
  }
  return false;
}

// Waits for every child; each must have ended by itself with status 0.
void waitForAll(const std::vector<pid_t>& children) {
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child killed";
    // A child's own failure code is reported without leaving the loop, so the remaining children
    // are still waited for.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "child failed";
  }
}

// Runs in a child process, where a gtest assertion would not reach the parent, so each step that
// can fail has its own exit code. Field 3, the counter, is left alone, since it belongs to the
// rewriters' check on the base records.
int appender(const std::string& path, int writer) {
  auto t = Table::open(path);
  if (!t) return 10;
  Table& tab = **t;
  for (int seq = 1; seq <= kPerAppender; ++seq) {
    if (!retry([&] { return tab.append(); })) return 11;
    if (!tab.setNumber(0, writer) || !tab.setNumber(1, seq) || !tab.setText(2, payload(writer, seq)) ||
        !tab.setMemo(4, memoText(writer, seq)))
      return 12;
    if (!tab.unlockRecord(tab.recNo())) return 13;
  }
  return tab.close() ? 0 : 14;
}

// Adds one to the counter of randomly chosen base records and keeps its own count per record. The
// parent compares the sum of these counts with what the table holds.
int rewriter(const std::string& path, int id, const std::string& tally) {
  auto t = Table::open(path);
  if (!t) return 20;
  Table& tab = **t;
  std::mt19937 rng(unsigned(id) * 7919u);
  std::map<int, int> done;
  for (int k = 0; k < kRewrites; ++k) {
    const int r = 1 + int(rng() % kBase);
    if (!tab.goTo(uint32_t(r))) return 21;
    // The lock must span the read, the addition and the write. Without it two rewriters could both
    // read 4 and both write 5, losing one change. As goTo runs before the lock, the count also
    // comes out right only if number(3) gives the value current once the lock is held.
    if (!retry([&] { return tab.lockRecord(uint32_t(r), false); })) return 22;
    if (!tab.setNumber(3, tab.number(3) + 1)) return 23;
    if (!tab.unlockRecord(uint32_t(r))) return 24;
    ++done[r];
  }
  // Memory is not shared after a fork, so the counts travel to the parent through a file. The
  // stream is closed when this function returns, before the caller's _exit, which would not flush
  // it.
  std::ofstream out(tally);
  for (auto [r, n] : done) out << r << " " << n << "\n";
  return tab.close() ? 0 : 25;
}

TEST(MultiProcess, ConcurrentAppendsAndRewritesLoseNothing) {
  test::TempDir dir;
  const std::string path = dir.file("shared.dbf");
  ASSERT_TRUE(Table::create(path, {{"WRITER", 'N', 2}, {"SEQ", 'N', 6}, {"PAYLOAD", 'C', 40}, {"COUNTER", 'N', 8},
                                   {"NOTE", 'M', 10}}));
  {
    // The table object lives only in this block, so it is gone before the forks and no child
    // inherits it.
    auto t = test::openTable(path, true);
    for (int i = 0; i < kBase; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setNumber(3, 0));
    }
  }
  std::vector<pid_t> children;
  for (int w = 1; w <= kAppenders; ++w) {
    const pid_t pid = fork();
    // _exit ends the child right here: it neither goes on with the test body nor runs the
    // destructors of objects copied from the parent, such as dir.
    if (pid == 0) _exit(appender(path, w));
    children.push_back(pid);
  }
  for (int k = 1; k <= kRewriters; ++k) {
    const pid_t pid = fork();
    if (pid == 0) _exit(rewriter(path, k, dir.file("tally" + std::to_string(k))));
    children.push_back(pid);
  }
  waitForAll(children);

  std::map<int, int> expectedCounter;
  for (int k = 1; k <= kRewriters; ++k) {
    std::ifstream in(dir.file("tally" + std::to_string(k)));
    // Both rewriters may have picked the same record, so their counts add up: 5 from one and 8
    // from the other make 13.
    for (int r, n; in >> r >> n;) expectedCounter[r] += n;
  }
  auto t = test::openTable(path, false, true);
  // 200 base records and 4 * 2000 appended ones make 8200.
  ASSERT_EQ(t->recordCount(), uint32_t(kBase + kAppenders * kPerAppender));
  // One extra row and column let writer and seq, which start at 1, serve as indexes directly.
  std::vector<std::vector<int>> seen(kAppenders + 1, std::vector<int>(kPerAppender + 1, 0));
  int totalRewrites = 0;
  for (t->goTop(); !t->eof(); t->skip()) {
    if (t->recNo() <= uint32_t(kBase)) {
      // A record that no rewriter picked has no entry in the map, and operator[] then gives 0, the
      // value it was created with.
      EXPECT_EQ(int(t->number(3)), expectedCounter[int(t->recNo())]) << "a rewrite of record " << t->recNo() << " was lost";
      totalRewrites += int(t->number(3));
      continue;
    }
    const int w = int(t->number(0)), seq = int(t->number(1));
    // This has to stop the test before the next statement, because the two values index into seen.
    ASSERT_TRUE(w >= 1 && w <= kAppenders && seq >= 1 && seq <= kPerAppender) << "record " << t->recNo();
    ++seen[size_t(w)][size_t(seq)];
    EXPECT_EQ(t->text(2), payload(w, seq));
    auto memo = t->memo(4);
    ASSERT_TRUE(memo.isOk()) << memo.status().toString();
    EXPECT_EQ(*memo, memoText(w, seq)) << "record " << t->recNo();
  }
  // 2 * 1500 = 3000 rewrites must be found in the table, whichever records they fell on.
  EXPECT_EQ(totalRewrites, kRewriters * kRewrites);
  // A count of 0 means a lost append and 2 a duplicated one; the two together could leave the
  // total record count unchanged.
  for (int w = 1; w <= kAppenders; ++w)
    for (int seq = 1; seq <= kPerAppender; ++seq) ASSERT_EQ(seen[size_t(w)][size_t(seq)], 1) << w << "/" << seq;
}

// What a form does to insert a code that must stay unique: the code's lock, a count of the records holding
// it (deleted ones too), the record appended and written, the lock let go. Answers whether it inserted.
int insertUnique(const std::string& path, int writer, int codes, const std::string& go) {
  // all start together, so that they really race
  for (int wait = 0; wait < 5000 && !std::filesystem::exists(go); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto t = Table::open(path);
  if (!t) return 30;
  Table& tab = **t;
  if (!tab.openIndex() || !tab.setOrder("code")) return 31;
  tab.setDeletedHidden(false);
  // A different seed per writer gives each its own series of codes, while the small set makes them
  // meet often.
  std::mt19937 rng(unsigned(writer) * 104729u);
  for (int k = 0; k < 600; ++k) {
    const std::string code = "C" + std::to_string(rng() % unsigned(codes));
    // The key is counted at the full width of CODE: "C7" gets six blanks. Codes have at most four
    // characters here ("C119"), so the subtraction cannot wrap.
    const std::string padded = code + std::string(8 - code.size(), ' ');
    // The lock on the code is held from before the count until after the record is unlocked. If it
    // were taken later, two processes could both count 0 and both insert.
    if (!retry([&] { return tab.lockKey(code); })) return 32;
    auto held = tab.countKeys(padded);
    if (!held) return 33;
    if (*held == 0) {
      if (!retry([&] { return tab.append(); })) return 34;
      if (!tab.setText(0, code) || !tab.setNumber(1, writer)) return 35;
      if (!tab.unlockRecord(tab.recNo())) return 36;  // written, its key in the bag
    }
    if (!tab.unlockKey(code)) return 37;
  }
  // The result is an exit code: 0 once all 600 tries have run, whether they inserted or found the
  // code taken.
  return tab.close() ? 0 : 38;
}

// Four workstations insert codes from a small set at once: each code ends up once.
TEST(MultiProcess, CodesInsertedAtOnceUnderTheirLockEndUpOnce) {
  test::TempDir dir;
  const std::string path = dir.file("codes.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 8}, {"WRITER", 'N', 2}}));
  {
    auto t = test::openTable(path, true);
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  constexpr int kCodes = 120;
  std::vector<pid_t> children;
  for (int w = 1; w <= 4; ++w) {
    const pid_t pid = fork();
    if (pid == 0) _exit(insertUnique(path, w, kCodes, dir.file("go")));
    children.push_back(pid);
  }
  // Created after all the forks, this file is what the children poll for.
  std::ofstream(dir.file("go")) << "go";
  waitForAll(children);
  auto t = test::openTable(path, false, true);
  std::map<std::string, int> seen;
  for (t->goTop(); !t->eof(); t->skip()) ++seen[t->text(0)];
  for (const auto& [code, n] : seen) EXPECT_EQ(n, 1) << code;
  // The loop above would also pass on an empty table, so this asks that more than 60 of the 120
  // codes were really inserted.
  EXPECT_GT(seen.size(), size_t(kCodes / 2));
}

TEST(MultiProcess, ExclusiveUseIsRefusedWhileAnotherProcessHasTheTableOpen) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"A", 'C', 1}}));
  // Two pipes put the processes in step: through ready the child says that it has the table open,
  // and through release the parent lets it go. The exclusive open in between therefore meets a
  // table that is surely in use, without relying on timing.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    auto t = Table::open(path);
    char c = t ? 'y' : 'n';
    // The read blocks, which keeps the child alive with its table open until the parent has made
    // its attempt.
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  OpenOptions ex;
  ex.exclusive = true;
  EXPECT_EQ(Table::open(path, ex).status().code(), Status::Code::kLockConflict);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(Table::open(path, ex).isOk());  // the other process is gone: its locks went with it
}

// The directory of a tag's leaves kept in this process for the bag's next handle is dropped when another
// process changed the bag (its keys) or rebuilt it in the meantime: the next handle counts and jumps as a walk.
TEST(MultiProcess, AKeptLeafDirectoryGivesWayToAnotherProcesssChanges) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_NO_FATAL_FAILURE(test::makeCodeTable(path, 20000));
  // a handle that counts (and so makes the directory), then closes
  auto countedAndWalked = [&](const char* when) -> uint64_t {
    auto t = test::openTable(path);
    EXPECT_TRUE(t->openIndex() && t->setOrder("code")) << when;
    auto n = t->keyCount();
    EXPECT_TRUE(n) << when;
    std::vector<uint32_t> order;
    for (Status s = t->goTop(); s && !t->eof(); s = t->skip(1)) order.push_back(t->recNo());
    EXPECT_EQ(n ? *n : 0, order.size()) << when;
    for (uint64_t k : {uint64_t(1), uint64_t(order.size() / 2), uint64_t(order.size())}) {
      EXPECT_TRUE(t->goToKeyNo(k)) << when;
      EXPECT_EQ(t->recNo(), order[k - 1]) << when << " key " << k;
    }
    EXPECT_TRUE(t->close());
    return order.size();
  };
  auto inChild = [&](const std::function<bool(Table&)>& job) {
    const pid_t pid = fork();
    if (pid == 0) {
      OpenOptions o;
      o.exclusive = true;
      auto t = Table::open(path, o);
      _exit(t && (*t)->openIndex() && job(**t) && (*t)->close() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  };
  EXPECT_EQ(countedAndWalked("at first"), 20000u);
  EXPECT_EQ(countedAndWalked("nothing changed"), 20000u);
  inChild([](Table& t) {
    for (int i = 0; i < 250; ++i)
      if (!t.append() || !t.setText(0, (i % 2 ? "0" : "Z") + std::to_string(i))) return false;
    return true;
  });
  EXPECT_EQ(countedAndWalked("after another process added keys"), 20250u);
  inChild([](Table& t) {
    for (int i = 0; i < 50; ++i)
      if (!t.append() || !t.setText(0, "M" + std::to_string(i))) return false;
    return t.reindex().isOk();
  });
  EXPECT_EQ(countedAndWalked("after another process rebuilt the bag"), 20300u);
}

// Writers append and change key fields while readers seek, all on one table and its bag.
constexpr int kIndexBase = 300, kIndexAppenders = 3, kIndexAppends = 700, kKeyChanges = 500, kReaders = 2;

// At most six characters, so it fits the 10 wide CODE field. Values that differ by a multiple of
// 100000 give the same code, so random draws can produce equal keys.
std::string codeOf(uint32_t v) { return "K" + std::to_string(v % 100000); }

int indexAppender(const std::string& path, int writer) {
  auto t = Table::open(path);
  if (!t || !(*t)->openIndex()) return 30;
  Table& tab = **t;
  std::mt19937 rng(unsigned(writer) * 31u);
  for (int seq = 1; seq <= kIndexAppends; ++seq) {
    if (!retry([&] { return tab.append(); })) return 31;
    if (!tab.setText(0, codeOf(rng())) || !tab.setNumber(1, writer) || !tab.setNumber(2, seq)) return 32;
    // The unlock goes through retry as well, so a lock conflict reported there leads to another
    // attempt instead of ending the child.
    if (!retry([&] { return tab.unlockRecord(tab.recNo()); })) return 33;
  }
  return tab.close() ? 0 : 34;
}

// Moves base records about in the "code" tag by changing field 0 alone. WRITER and SEQ stay as
// they are, which is what seeker relies on.
int keyChanger(const std::string& path) {
  auto t = Table::open(path);
  if (!t || !(*t)->openIndex()) return 40;
  Table& tab = **t;
  std::mt19937 rng(99);
  for (int k = 0; k < kKeyChanges; ++k) {
    const uint32_t r = 1 + rng() % kIndexBase;
    if (!tab.goTo(r)) return 41;
    if (!retry([&] { return tab.lockRecord(r, false); })) return 42;
    if (!tab.setText(0, codeOf(rng()))) return 43;
    if (!retry([&] { return tab.unlockRecord(r); })) return 44;
  }
  return tab.close() ? 0 : 45;
}

// Seeks the base records by a key that never changes; every one must be found, every time.
int seeker(const std::string& path, int id) {
  auto t = Table::open(path);
  if (!t || !(*t)->openIndex() || !(*t)->setOrder("wseq")) return 50;
  Table& tab = **t;
  std::mt19937 rng(unsigned(id) * 7u);
  for (int k = 0; k < 3000; ++k) {
    const int seq = 1 + int(rng() % kIndexBase);
    Result<bool> f(false);
    if (!retry([&] {
          // Spells out the key of Str(Writer,2)+Str(Seq,6) for a base record, whose writer is 0:
          // seq 42 gives " 0" followed by "    42", eight characters.
          f = tab.seek(expr::Value::text(" 0" + std::string(6 - std::to_string(seq).size(), ' ') + std::to_string(seq)));
          return f.status();
        })) {
      return 51;
    }
    // A seek that finds nothing is not a lock conflict, so retry does not hide it; it ends the
    // child here, as does landing on another record.
    if (!*f || tab.number(2) != seq) return 52;
  }
  return tab.close() ? 0 : 53;
}

TEST(MultiProcess, IndexesStayRightWhileWritersAndReadersShareThem) {
  test::TempDir dir;
  const std::string path = dir.file("keys.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}, {"WRITER", 'N', 2}, {"SEQ", 'N', 6}}));
  {
    auto t = test::openTable(path, true);
    for (int i = 1; i <= kIndexBase; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, codeOf(uint32_t(i) * 7919u)));
      ASSERT_TRUE(t->setNumber(1, 0));
      ASSERT_TRUE(t->setNumber(2, i));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->createTag("wseq", "Str(Writer,2)+Str(Seq,6)"));
  }
  std::vector<pid_t> children;
  for (int w = 1; w <= kIndexAppenders; ++w) {
    const pid_t pid = fork();
    if (pid == 0) _exit(indexAppender(path, w));
    children.push_back(pid);
  }
  {
    const pid_t pid = fork();
    if (pid == 0) _exit(keyChanger(path));
    children.push_back(pid);
  }
  for (int k = 1; k <= kReaders; ++k) {
    const pid_t pid = fork();
    if (pid == 0) _exit(seeker(path, k));
    children.push_back(pid);
  }
  waitForAll(children);
  auto t = test::openTable(path, true);
  ASSERT_TRUE(t->openIndex());
  // 300 base records and 3 * 700 appended ones make 2400.
  ASSERT_EQ(t->recordCount(), uint32_t(kIndexBase + kIndexAppenders * kIndexAppends));
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems[0];
  // every record is found by its key in both tags
  ASSERT_TRUE(t->setOrder("code"));
  // Takes a sample, records 1, 8, 15 and so on up to 2395.
  for (uint32_t r = 1; r <= t->recordCount(); r += 7) {
    ASSERT_TRUE(t->goTo(r));
    std::string code = t->text(0);
    ASSERT_TRUE(t->seek(expr::Value::text(code)).isOk());
    bool hit = false;
    // Several records may share a code, so the walk goes through the run of equal keys until the
    // code changes and notes whether r was among them.
    while (!t->eof() && t->text(0) == code) {
      hit = hit || t->recNo() == r;
      ASSERT_TRUE(t->skip(1));
    }
    EXPECT_TRUE(hit) << "record " << r;
  }
}

// A copy killed in the middle of its changes, after changing many pages (splits and a new root included),
// leaves the bag as it was before them and its lock free: shared, in the middle of an index update; in
// exclusive use, after appends since the last flush, which are lost together with their keys.
TEST(MultiProcess, ACopyKilledInTheMiddleOfItsChangesLeavesTheBagAsItWas) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    test::TempDir dir;
    const std::string path = dir.file("keys.dbf");
    ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}}));
    {
      auto t = test::openTable(path, true);
      for (uint32_t i = 1; i <= 2000; ++i) {
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->setText(0, codeOf(i * 7919u)));
      }
      ASSERT_TRUE(t->createTag("code", "Code"));
    }
    const pid_t pid = fork();
    if (pid == 0) {
      OpenOptions o;
      o.exclusive = exclusive;
      auto t = Table::open(path, o);
      // Exit codes other than 0 mean that the child never reached the point of its simulated kill,
      // and the parent's check of the status then stops the test.
      if (!t || !(*t)->openIndex() || !(*t)->indexBag()) _exit(10);
      if (exclusive) {
        for (uint32_t i = 1; i <= 3000; ++i) {
          if (!(*t)->append() || !(*t)->setText(0, codeOf(i * 104729u))) _exit(11);
        }
      } else {
        IndexBag& bag = *(*t)->indexBag();
        if (!bag.beginUpdate()) _exit(11);
        for (uint32_t i = 1; i <= 3000; ++i) {
          std::string key = codeOf(i * 104729u);
          key.resize(10, ' ');
          // The keys name records 5001 to 8000, which the table of 2000 does not have, so any that
          // stayed in the bag would show in the check and in the key count.
          if (!bag.insert(0, key, 5000 + i)) _exit(12);
        }
      }
      _exit(0);  // no end to the update, no flush, no destructor: as if the program had been killed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto t = test::openTable(path, false);
    ASSERT_TRUE(t->openIndex());
    // Holds in both modes: the shared child adds keys but no records, and the exclusive one loses
    // its 3000 unflushed appends.
    ASSERT_EQ(t->recordCount(), 2000u);
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems[0];
    ASSERT_TRUE(t->setOrder("code"));
    auto keys = t->keyCount();
    ASSERT_TRUE(keys.isOk()) << keys.status().toString();
    EXPECT_EQ(*keys, 2000u);
    // the bag's lock went with the process: an append updates the bag at once
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, codeOf(42)));
    ASSERT_TRUE(t->unlockRecord(t->recNo()));
    keys = t->keyCount();
    ASSERT_TRUE(keys.isOk()) << keys.status().toString();
    EXPECT_EQ(*keys, 2001u);
  }
}

// A pack killed at any step of putting its new files in place: the next open finds the table and its memos
// matching, either as they were before the pack or as the pack made them, never an old table with a new memo.
class DyingEnv : public Env {
 public:
  // Passes file operations on to base and ends the process at a chosen point: 0 stops at the
  // opening of a ".packed" file, n > 0 just before the nth rename. As the count is raised before
  // the comparison, 0 never matches a rename.
  DyingEnv(Env* base, int dieAtRename) : base_(base), dieAt_(dieAtRename) {}
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    // The length test comes first, so that size() - 7 cannot wrap on a short path.
    if (dieAt_ == 0 && path.size() > 7 && path.compare(path.size() - 7, 7, ".packed") == 0) _exit(0);
    return base_->open(path, mode);
  }
  bool exists(const std::string& p) override { return base_->exists(p); }
  Status remove(const std::string& p) override { return base_->remove(p); }
  Status rename(const std::string& a, const std::string& b) override {
    if (++renames_ == dieAt_) _exit(0);  // killed before this rename
    return base_->rename(a, b);
  }
  std::optional<std::string> resolve(const std::string& p) override { return base_->resolve(p); }

 private:
  // Not owned; it must outlive this object. The rename count runs over the object's whole life, so
  // each child uses a fresh one.
  Env* base_;
  int dieAt_, renames_ = 0;
};

TEST(MultiProcess, APackKilledWhileItPutsItsFilesInPlaceLeavesTableAndMemosMatching) {
  for (const int dieAt : {0, 1, 2, 3}) {  // at the mark, before the memo's rename, before the table's, after
    SCOPED_TRACE("killed at step " + std::to_string(dieAt));
    test::TempDir dir;
    const std::string path = dir.file("note.dbf");
    ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}, {"NOTE", 'M', 10}}));
    std::map<std::string, std::string> memos;
    {
      auto t = test::openTable(path, true);
      for (int i = 1; i <= 300; ++i) {
        ASSERT_TRUE(t->append());
        const std::string code = "C" + std::to_string(i);
        ASSERT_TRUE(t->setText(0, code));
        // The length runs from 0 to 560 letters plus the code, and the code at the end makes each
        // memo unique: i = 10 gives 70 times 'k' and then "C10". A memo attached to the wrong
        // record cannot pass for the right one.
        const std::string memo = std::string(size_t(i % 9) * 70, char('a' + i % 26)) + code;
        ASSERT_TRUE(t->setMemo(1, memo));
        memos[code] = memo;
        // Marks 100 of the 300 records, so that the pack has something to drop and its result can
        // be told from the old table by the record count.
        if (i % 3 == 0) {
          ASSERT_TRUE(t->setDeleted(true));
        }
      }
    }
    const pid_t pid = fork();
    if (pid == 0) {
      DyingEnv env(Env::posix(), dieAt);
      OpenOptions o;
      o.exclusive = true;
      o.env = &env;
      auto t = Table::open(path, o);
      if (!t || !(*t)->pack()) _exit(10);
      // Reached when the pack finishes without meeting the chosen step. The status is the same 0
      // as in DyingEnv, so the parent treats both endings alike.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto t = test::openTable(path);
    const uint32_t n = t->recordCount();
    // 300 is the table before the pack, 200 the packed one; any other count would be a mixture.
    EXPECT_TRUE(n == 300 || n == 200) << n;
    for (uint32_t r = 1; r <= n; ++r) {
      ASSERT_TRUE(t->goTo(r));
      std::string code = t->text(0);
      // The trailing blanks must go before the lookup, as the map's keys have none. Looking up by
      // code rather than by record number works for both outcomes: after a pack, record 3 holds
      // "C4", because "C3" was deleted.
      code.erase(code.find_last_not_of(' ') + 1);
      auto memo = t->memo(1);
      ASSERT_TRUE(memo) << memo.status().toString();
      EXPECT_EQ(*memo, memos[code]) << "record " << r;
    }
    // Neither working file may be left once the table has been opened again.
    EXPECT_FALSE(std::filesystem::exists(path + ".pack"));
    EXPECT_FALSE(std::filesystem::exists(path + ".packed"));
  }
}

}  // namespace
}  // namespace fondaco::xbase
