// "Utilità > Ricalcolo di magazzino" in the real program, headless: the figures made again from the rows,
// refused while another program works in the management, and a recalculation left unfinished reported each
// time the management is entered until one completes.
#include <filesystem>

#include <gtest/gtest.h>

#include "archive/keys.h"
#include "data/presence.h"
#include "headless_program.h"
#include "support/test_support.h"
#include "warehouse/recalculation.h"

namespace fondaco {
namespace {

namespace fs = std::filesystem;
namespace keys = archive::keys;

// Each test starts from one management whose stock table holds a single wrong row, QIn 50. A test
// tells whether a recalculation took place by reading that figure afterwards: 0 if it did, still
// 50 if it was refused.
class RecalculationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.file("inst");
    fs::create_directories(root);
    test::writeFile(root + "/setup.ini", "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
    test::makeManagements(root, {"0001"});
    const auto first = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
      ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
      ASSERT_NE(screen, nullptr);
      ASSERT_TRUE(screen->press(keys::kF9));
    });
    // A failed ASSERT inside the callback leaves only the callback, so the message is checked here
    // too; the table opened next exists only once F9 has created the archives.
    ASSERT_TRUE(first.said("Archivi creati.")) << first.all();
    // a figure gone wrong: 50 loaded with no row behind it
    auto t = test::openTable(folder() + "/situa.dbf");
    // The table has just been created, so this row becomes record 1, the one loaded() reads.
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodArt")), "ART1"));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodMag")), "01"));
    ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("QIn")), 50));
    ASSERT_TRUE(t->flush());
  }
  std::string folder() const { return root + "/DATI/0001"; }
  // Opens the table afresh on each call, to read what the last run left in the file. EXPECT is
  // used because ASSERT cannot return from a function that gives a value.
  double loaded() {
    auto t = test::openTable(folder() + "/situa.dbf");
    EXPECT_TRUE(t->goTo(1));
    return t->number("QIn");
  }
  test::HeadlessRun recalculate() {
    return test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
      // The answer is set before the command, which puts its question while it runs.
      kit.headlessPort().answer("Continua");
      ASSERT_TRUE(f.runCommand("Utilit\xE0", "Ricalcolo di magazzino"));
    });
  }
  test::TempDir dir;
  std::string root;
};

TEST_F(RecalculationProgram, TheMenuMakesTheFiguresAgainFromTheRows) {
  const auto run = recalculate();
  EXPECT_TRUE(run.said("Accertarsi che nessun utente")) << run.all();
  EXPECT_TRUE(run.said("Ricalcolo completato")) << run.all();
  EXPECT_DOUBLE_EQ(loaded(), 0);
}

TEST_F(RecalculationProgram, AnotherProgramInTheManagementStopsIt) {
  // Declared outside the run and never released by hand, so the presence is still held while
  // recalculate() works.
  data::PresenceLock inside;
  ASSERT_TRUE(inside.enter(folder()));
  const auto run = recalculate();
  EXPECT_TRUE(run.said("Ricalcolo magazzino non ammesso.")) << run.all();
  EXPECT_FALSE(run.said("Ricalcolo completato"));
  EXPECT_DOUBLE_EQ(loaded(), 50);
}

TEST_F(RecalculationProgram, AnUnfinishedOneIsReportedUntilOneCompletes) {
  test::writeFile(folder() + "/" + warehouse::kRecalculationMark, "ricalcolo interrotto\n");
  // The empty callback runs no command, so the warning can come only from the start itself.
  const auto start = test::runHeadless(root, [](ui::HeadlessToolkit&, ui::HeadlessFrame&) {});
  EXPECT_TRUE(start.said("non \xE8 stato completato")) << start.all();
  const auto run = recalculate();
  EXPECT_TRUE(run.said("Ricalcolo completato")) << run.all();
  // A third run is needed because the warning belongs to the start, and the recalculating run
  // started with the mark still there.
  const auto after = test::runHeadless(root, [](ui::HeadlessToolkit&, ui::HeadlessFrame&) {});
  EXPECT_FALSE(after.said("non \xE8 stato completato")) << after.all();
}

}  // namespace
}  // namespace fondaco
