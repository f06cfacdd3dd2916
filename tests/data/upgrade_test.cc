// Upgrading a table to a new layout: values go by field name whatever the order; a field from C to N and
// one from N to C keep every value that fits; a value that cannot be converted keeps the old copy (".BAK")
// and says so; an old copy left by an earlier upgrade is never overwritten.
#include "data/upgrade.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/text.h"
#include "support/kill_at_step.h"
#include "support/test_support.h"

namespace fondaco::data {
namespace {

namespace fs = std::filesystem;
using xbase::FieldDef;

std::vector<FieldDef> oldLayout() {
  return {{"CODICE", 'C', 5}, {"QTA", 'C', 6}, {"PREZZO", 'N', 8, 2}, {"VIA", 'C', 3}, {"NOTE", 'M', 10}};
}
// reordered, one field gone, one added, two types changed
std::vector<FieldDef> newLayout() {
  return {{"PREZZO", 'C', 10}, {"NUOVO", 'L', 1}, {"CODICE", 'C', 5}, {"QTA", 'N', 6, 1}, {"NOTE", 'M', 10}};
}

struct Row {
  const char* code;
  const char* qty;
  double price;
  const char* note;
  bool deleted;
};

void makeOld(const std::string& path, const std::vector<Row>& rows) {
  ASSERT_TRUE(xbase::Table::create(path, oldLayout()));
  auto t = test::openTable(path, true);
  for (const Row& r : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, r.code));
    ASSERT_TRUE(t->setText(1, r.qty));
    ASSERT_TRUE(t->setNumber(2, r.price));
    ASSERT_TRUE(t->setText(3, "zzz"));
    ASSERT_TRUE(t->setMemo(4, r.note));
    if (r.deleted) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  ASSERT_TRUE(t->flush());
}

UpgradeOutcome upgrade(const std::string& path) {
  TableUpgrade u([](int) { return newLayout(); });
  u.upgrade({17, path});
  return u.outcome();
}

TEST(TableUpgrade, ValuesGoByNameAndTypeChangesKeepWhatFits) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  makeOld(path, {{"A1", "  12.5", 3.5, "nota uno", false}, {"A2", "", 1234.25, "", true}});
  const UpgradeOutcome out = upgrade(path);
  EXPECT_TRUE(out.ok()) << (out.kept.empty() ? "" : out.kept[0]) << (out.failed.empty() ? "" : out.failed[0]);
  EXPECT_EQ(out.converted, std::vector<std::string>{"artic.dbf: aggiornata (2 record)"});
  auto t = test::openTable(path);
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(trimBlanks(t->text(2)), "A1");
  EXPECT_DOUBLE_EQ(t->number(3), 12.5);
  EXPECT_EQ(trimBlanks(t->text(0)), "3.50");
  EXPECT_EQ(*t->memo(4), "nota uno");
  EXPECT_FALSE(t->deleted());
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(trimBlanks(t->text(0)), "1234.25");
  EXPECT_DOUBLE_EQ(t->number(3), 0);
  EXPECT_TRUE(t->deleted()) << "a record marked deleted stays so";
  for (const char* leftover : {"artic.OLD", "artic.BAK", "artic.DBK", "artic.FPO", "_artic.dbf", "Aggiorna.jnl", "Aggiorna.tmp"})
    EXPECT_FALSE(fs::exists(dir.file(leftover))) << leftover;
}

TEST(TableUpgrade, AValueThatCannotBeConvertedKeepsTheOldCopyAndSaysWhy) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  makeOld(path, {{"A1", "tre", 3.5, "nota", false}, {"A2", "4", 5, "", false}});
  const std::string before = test::readFile(path);
  const UpgradeOutcome out = upgrade(path);
  ASSERT_EQ(out.kept.size(), 1u);
  EXPECT_NE(out.kept[0].find("QTA"), std::string::npos) << out.kept[0];
  EXPECT_NE(out.kept[0].find("artic.BAK"), std::string::npos) << out.kept[0];
  EXPECT_EQ(test::readFile(dir.file("artic.BAK")), before) << "the old copy is not the old data";
  EXPECT_TRUE(fs::exists(dir.file("artic.DBK")));
  auto t = test::openTable(path);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_DOUBLE_EQ(t->number(3), 4);  // what fits is converted
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(*t->memo(4), "nota");

  // a second upgrade does not overwrite the only copy of the old data
  const std::string upgraded = test::readFile(path);
  TableUpgrade again([](int) { return newLayout(); });
  EXPECT_FALSE(again.upgrade({17, path}));
  ASSERT_EQ(again.outcome().failed.size(), 1u);
  EXPECT_NE(again.outcome().failed[0].find("artic.BAK"), std::string::npos) << again.outcome().failed[0];
  EXPECT_EQ(test::readFile(dir.file("artic.BAK")), before);
  EXPECT_EQ(test::readFile(path), upgraded);
}

// The rows an older upgrade left in "_artic.dbf" (killed while converting) are the only copy: a table with
// such a leftover is not touched, and the outcome names it.
TEST(TableUpgrade, ALeftoverOfAnOlderUpgradeIsNeverOverwritten) {
  test::TempDir dir;
  const std::string path = dir.file("movim.dbf");
  makeOld(dir.file("_movim.dbf"), {{"A1", "1", 1, "riga salvata", false}});
  ASSERT_TRUE(xbase::Table::create(path, oldLayout()));  // the empty table it left
  const std::string rows = test::readFile(dir.file("_movim.dbf")), memo = test::readFile(dir.file("_movim.fpt"));
  TableUpgrade u([](int) { return newLayout(); });
  EXPECT_FALSE(u.upgrade({17, path}));
  ASSERT_EQ(u.outcome().failed.size(), 1u);
  EXPECT_NE(u.outcome().failed[0].find("_movim.dbf"), std::string::npos) << u.outcome().failed[0];
  EXPECT_EQ(test::readFile(dir.file("_movim.dbf")), rows);
  EXPECT_EQ(test::readFile(dir.file("_movim.fpt")), memo);
}

// What the old table holds, and what the new one holds once upgraded, record by record.
std::vector<std::string> rowsOf(const std::string& path) {
  std::vector<std::string> out;
  auto t = test::openTable(path);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    std::string row = t->deleted() ? "*" : " ";
    for (size_t i = 0; i < t->fieldCount(); ++i) {
      auto v = t->display(i);
      row += std::string(trimBlanks(v ? *v : "?")) + "|";
    }
    out.push_back(row);
  }
  return out;
}

// Killed after every step in turn (the table converted, the journal written, each file moved): once the next
// opening has finished or taken back what it left, the table is either the old one, whole, or the new one,
// whole, with its tag; a second upgrade then works.
TEST(TableUpgrade, KilledAtEveryStepTheTableIsOldOrNewAndTheNextUpgradeWorks) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  std::vector<Row> many;
  for (int i = 0; i < 300; ++i) many.push_back({"A", "7", i * 1.5, i % 3 ? "nota" : "", i % 7 == 0});
  makeOld(path, many);
  const std::vector<std::string> before = rowsOf(path);
  const std::string oldBytes = test::readFile(path), oldMemo = test::readFile(dir.file("artic.fpt"));
  auto tags = [](int) { return std::vector<std::pair<std::string, std::string>>{{"CODICE", "CODICE"}}; };
  std::vector<std::string> after;
  {
    test::TempDir once;
    test::copyFile(path, once.file("artic.dbf"));
    test::copyFile(dir.file("artic.fpt"), once.file("artic.fpt"));
    TableUpgrade u([](int) { return newLayout(); }, tags);
    ASSERT_TRUE(u.upgrade({17, once.file("artic.dbf")}));
    after = rowsOf(once.file("artic.dbf"));
  }
  int finished = 0, takenBack = 0;
  for (int k = 1; k < 40; ++k) {
    test::writeFile(path, oldBytes);
    test::writeFile(dir.file("artic.fpt"), oldMemo);
    fs::remove(dir.file("artic.cdx"));
    auto run = test::runKilledAtStep(k, [&] {
      TableUpgrade u([](int) { return newLayout(); }, tags);
      return u.upgrade({17, path}) ? 0 : 1;
    });
    if (!run.killed) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_GT(k, 4);
      break;
    }
    std::vector<std::string> report;
    ASSERT_TRUE(TableUpgrade::recover(dir.path(), &report)) << k;
    const std::vector<std::string> now = rowsOf(path);
    if (now == after) {
      ++finished;
      auto t = test::openTable(path);
      ASSERT_TRUE(t->openIndex());
      ASSERT_TRUE(t->setOrder("CODICE")) << "the new table came without its bag, killed at " << k;
    } else {
      EXPECT_EQ(now, before) << "killed at step " << k;
      EXPECT_EQ(test::readFile(path), oldBytes);
      ++takenBack;
    }
    for (const char* leftover : {"Aggiorna.jnl", "Aggiorna.tmp", "artic.BAK", "_artic.dbf"})
      EXPECT_FALSE(fs::exists(dir.file(leftover))) << leftover << " at " << k;
    TableUpgrade u([](int) { return newLayout(); }, tags);
    EXPECT_TRUE(u.upgrade({17, path})) << "a second upgrade after the kill at " << k << ": " << u.outcome().lines()[0];
    EXPECT_EQ(rowsOf(path), after);
  }
  EXPECT_GE(finished, 3);
  EXPECT_GE(takenBack, 2);
}

// The administrator's tool importing into the table while an upgrade starts: one of the two waits its
// turn, and no row is lost whichever goes first.
TEST(TableUpgrade, AnImportRunningAtTheSameTimeLosesNothing) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  makeOld(path, {{"A0", "1", 1, "", false}});
  std::string csv = "codice,qta,prezzo\n";
  for (int i = 1; i <= 60000; ++i) csv += "I" + std::to_string(i % 9999) + "," + std::to_string(i % 100) + ",1.5\n";
  test::writeFile(dir.file("righe.csv"), csv);
  for (int round = 0; round < 4; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      const test::RunResult r = test::run({test::dbfTool(), "import", path, dir.file("righe.csv")});
      _exit(r.exitCode == 0 ? 0 : 1);
    }
    usleep(static_cast<useconds_t>(15000 * round));  // the upgrade starts at several moments of the import
    TableUpgrade u([](int) { return newLayout(); });
    const bool upgraded = u.upgrade({17, path});
    int status = 0;
    waitpid(pid, &status, 0);
    const bool imported = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!upgraded) {
      ASSERT_EQ(u.outcome().failed.size(), 1u);
      EXPECT_NE(u.outcome().failed[0].find("in uso"), std::string::npos) << u.outcome().failed[0];
    }
    // the rows the import says it wrote are in the table in use, whichever layout it has now
    EXPECT_EQ(test::openTable(path)->recordCount(), imported ? 60001u : 1u)
        << "round " << round << (upgraded ? ", upgraded" : ", upgrade refused") << (imported ? ", imported" : ", import refused");
    EXPECT_FALSE(fs::exists(dir.file("artic.OLD")));
    // back to the old layout for the next round
    for (const char* f : {"artic.dbf", "artic.fpt", "artic.cdx"}) fs::remove(dir.file(f));
    makeOld(path, {{"A0", "1", 1, "", false}});
  }
}

}  // namespace
}  // namespace fondaco::data
