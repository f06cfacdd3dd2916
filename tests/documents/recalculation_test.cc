// The stock recalculation over real tables: after documents entered, changed and deleted at random through the
// document object, the figures kept row by row equal the recalculated ones field for field, in one pass or in
// many; rows past the date and deleted rows left out; a cancelled recalculation changes nothing; one killed
// while it writes leaves its mark.
#include "warehouse/recalculation.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "data/document_types.h"
#include "data/presence.h"
#include "documents/document.h"
#include "documents/trade_fixture.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;
using warehouse::RecalcEnd;
using warehouse::RecalcOptions;
namespace tables = data::tables;

// Text goes in through the table's own conversion, whatever the field's type. A failed store gives
// false, so a chain of calls joined by && stops there and the row callback returns false.
bool set(xbase::Table& t, const char* name, const std::string& text) {
  return t.setFromText(static_cast<size_t>(t.fieldIndex(name)), text).isOk();
}

// What the recalculation rebuilds, as stored: every counter of 23 and 25, and the articles' totals.
struct Stored {
  // The situation's keys are "article/warehouse", such as "ART1/01"; the articles are keyed by
  // code alone.
  std::map<std::string, test::Counters> situation, party;
  std::map<std::string, std::array<double, 4>> articles;
  // Doubles are compared exactly, which suits two readings that must be identical. Totals reached
  // by different routes are compared with a tolerance in the test itself.
  bool operator==(const Stored&) const = default;
};
Stored stored(const Installation& inst) {
  const test::StockFigures f = test::storedFigures(inst);
  Stored s{f.situation, f.party, {}};
  // Deleted records are not skipped, and a code found twice keeps the figures of its last record.
  auto a = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  for (uint32_t r = 1; r <= a->recordCount(); ++r) {
    EXPECT_TRUE(a->goTo(r));
    s.articles[a->trimmedText("CodArt")] = {a->number("Esis"), a->number("Ordi"), a->number("Impe"), a->number("CosMedio")};
  }
  return s;
}

class RecalculationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createTradeTables(inst);
    settings.managementYear = test::kTradeYear;
  }
  // Documents of every kind entered, changed and deleted at random.
  void randomHistory(unsigned seed, int documents) {
    // The sequence of this engine is fixed for a given seed, so a seed named in a failure can be
    // run again.
    std::mt19937 rng(seed);
    CLSDOCUM d(ws, settings);
    // The three lists are read with the same index: kind 4, for instance, is a "TRA" of type "09"
    // with no party. A new kind needs an entry in each and a larger modulus where kind is drawn.
    const char* reasons[] = {"VEN", "ACQ", "ORD", "IMP", "TRA", "RES", "INI"};
    const char* types[] = {"01", "07", "08", "05", "09", "03", "09"};
    const char* parties[] = {"C00001", "F00001", "F00001", "C00002", "", "C00002", ""};
    for (int n = 0; n < documents; ++n) {
      const int kind = static_cast<int>(rng() % 7);
      NewHeader h;
      h.type = types[kind];
      h.party = parties[kind];
      h.reason = reasons[kind];
      h.number = 100 + n;
      h.warehouse = rng() % 2 ? "01" : "02";
      // Days stop at 28 so that each month has them. The dates all fall inside the trade year,
      // which the tests with a date limit rely on.
      h.date = cal::fromYmd(test::kTradeYear, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
      ASSERT_TRUE(d.CreaTesta(h));
      const int rows = 1 + static_cast<int>(rng() % 6);
      std::vector<uint32_t> made;
      for (int i = 1; i <= rows; ++i) {
        // The decimals are not padded: 3 and 7 give "3.7", not "3.007". Quantities run from 1.0 to
        // 20.999, with up to three decimals.
        const std::string qty = std::to_string(1 + rng() % 20) + "." + std::to_string(rng() % 1000);
        const std::string price = std::to_string(100 + rng() % 5000);
        ASSERT_TRUE(d.saveRow(0, [&](xbase::Table& t) {
          const bool transfer = std::string(reasons[kind]) == "TRA";
          // A transfer goes to the other warehouse, so "01" gives "02" in Mag2; the other kinds
          // leave Mag2 empty.
          return set(t, "TipoDoc", h.type) && set(t, "NumOperaz", std::to_string(*h.number)) &&
                 set(t, "CodAnagr", h.party) && set(t, "TipoAnagr", data::DEFTIPOANAG(h.type)) &&
                 set(t, "CodCaus", h.reason) && set(t, "Mag1", h.warehouse) &&
                 set(t, "Mag2", transfer ? (h.warehouse == "01" ? "02" : "01") : "") &&
                 set(t, "CodArt", rng() % 3 ? "ART1" : "ART2") && set(t, "NumRiga", std::to_string(i)) &&
                 set(t, "Qta", qty) && set(t, "Prezzo", price) && set(t, "Sconto", rng() % 2 ? "10" : "0") &&
                 set(t, "DataMov", cal::toDtos(h.date)) && set(t, "Iva", "22");
        }));
        // Taken straight after the save, while the table still stands on the new record; the
        // changes and deletions below find the row by this number.
        made.push_back(ws.table(tables::kRows)->recNo());
      }
      for (uint32_t r : made) {
        // About a quarter of the rows are changed and 15% deleted (a fifth of the remaining three
        // quarters). The new quantity is 0 to 8, so a row may fall to nothing, and the new
        // warehouse may turn out to be a transfer's own destination.
        if (rng() % 4 == 0) {
          ASSERT_TRUE(d.saveRow(r, [&](xbase::Table& t) {
            return set(t, "Qta", std::to_string(rng() % 9)) && set(t, "Mag1", rng() % 2 ? "01" : "02");
          }));
        } else if (rng() % 5 == 0) {
          // DeleteMov is given no record number, so the rows table has to stand on the row first.
          ASSERT_TRUE(ws.table(tables::kRows)->goTo(r));
          ASSERT_TRUE(d.DeleteMov(true));
        }
      }
      // Some of the document's rows may already have been deleted singly by now, so deleting the
      // whole must not take their stock back twice.
      if (rng() % 8 == 0) {
        ASSERT_TRUE(d.DeleteDoc());
      }
    }
  }
  warehouse::RecalcResult recalculate(RecalcOptions o = {}) {
    // The options are a copy, so filling in the folder does not alter the caller's. A folder
    // already given is kept.
    if (o.managementFolder.empty()) o.managementFolder = inst.dataFile("");
    return warehouse::RICALCOLO(ws, o);
  }
  // The order of these members matters: the host takes its root from the installation and the
  // workspace refers to both, so they are built in this order and destroyed in reverse.
  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
  DocumentSettings settings;
};

TEST_F(RecalculationTest, TheFiguresKeptRowByRowEqualTheRecalculatedOnes) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The framework has already run this once; it is called again so that each seed starts from
    // newly created trade tables.
    SetUp();
    randomHistory(seed, 25);
    // Checked before any recalculation runs, so a failure here points to the row by row postings
    // and not to the rebuild.
    test::expectStockMatchesRows(inst);
    const Stored kept = stored(inst);
    const auto r = recalculate();
    ASSERT_EQ(r.end, RecalcEnd::kCompleted) << r.message;
    EXPECT_EQ(r.message, "Ricalcolo completato");
    const Stored again = stored(inst);
    EXPECT_EQ(again.situation, kept.situation);
    EXPECT_EQ(again.party, kept.party);
    // The tolerance lets a total differ by one in the third decimal but not by two: 7.250 against
    // 7.251 passes, against 7.252 fails.
    for (const auto& [code, a] : kept.articles)
      for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(again.articles.at(code)[k], a[k], 0.0015) << code << " " << k;
    // in many passes (a budget too small for the figures) the same
    RecalcOptions tiny;
    tiny.memoryBudget = 1;
    const auto split = recalculate(tiny);
    ASSERT_EQ(split.end, RecalcEnd::kCompleted);
    EXPECT_GT(split.passes, 1);
    // Both sides come from a recalculation, so here even the articles' totals must be equal to the
    // last bit.
    EXPECT_EQ(stored(inst), again);
    EXPECT_FALSE(warehouse::recalculationPending(inst.dataFile("")));
  }
}

TEST_F(RecalculationTest, WrongFiguresAreMendedAndLaterOrDeletedRowsLeftOut) {
  randomHistory(7, 10);
  const Stored right = stored(inst);
  {
    // figures gone wrong (a killed posting, a program that does not know the rules), a minimum kept
    auto s = fondaco::test::openTable(inst.dataFile("situa.dbf"));
    ASSERT_TRUE(s->goTo(1));
    ASSERT_TRUE(s->lockRecord(1));
    ASSERT_TRUE(s->setNumber(static_cast<size_t>(s->fieldIndex("QIn")), 12345));
    // The minimum is not a counter rebuilt from rows, so it must survive the run that puts QIn
    // right.
    ASSERT_TRUE(s->setNumber(static_cast<size_t>(s->fieldIndex("ScortaMin")), 4));
    ASSERT_TRUE(s->unlockRecord(1));
  }
  ASSERT_EQ(recalculate().end, RecalcEnd::kCompleted);
  Stored mended = stored(inst);
  EXPECT_EQ(mended.situation, right.situation);
  auto s = fondaco::test::openTable(inst.dataFile("situa.dbf"));
  ASSERT_TRUE(s->goTo(1));
  EXPECT_DOUBLE_EQ(s->number("ScortaMin"), 4);
  s.reset();
  // a limit before every row: every counter back to zero
  RecalcOptions before;
  // The earliest possible row is dated 1 January of the trade year, so this day precedes them all
  // whether or not the limit itself is included.
  before.upTo = cal::fromYmd(test::kTradeYear - 1, 12, 31);
  ASSERT_EQ(recalculate(before).end, RecalcEnd::kCompleted);
  for (const auto& [key, c] : stored(inst).situation) EXPECT_EQ(c, test::Counters{}) << key;
}

TEST_F(RecalculationTest, ACancelledRecalculationChangesNothing) {
  randomHistory(11, 30);
  {
    auto s = fondaco::test::openTable(inst.dataFile("situa.dbf"));
    ASSERT_TRUE(s->goTo(1));
    ASSERT_TRUE(s->lockRecord(1));
    // Without a wrong figure in place, a run that wrote in spite of the cancellation would store
    // the same values and go unnoticed. The reading to compare with is therefore taken after this.
    ASSERT_TRUE(s->setNumber(static_cast<size_t>(s->fieldIndex("QIn")), 777));
    ASSERT_TRUE(s->unlockRecord(1));
  }
  const Stored before = stored(inst);
  RecalcOptions o;
  // Returning false asks for the cancellation; it happens at the first report whose phase names
  // the rebuild, before any figure is written.
  o.progress = [](const std::string& phase, uint64_t, uint64_t) { return phase.find("Ricostruzione") == std::string::npos; };
  const auto r = recalculate(o);
  EXPECT_EQ(r.end, RecalcEnd::kCancelled);
  EXPECT_NE(r.message.find("interrotto"), std::string::npos);
  EXPECT_EQ(r.message.find("completato"), std::string::npos);
  EXPECT_EQ(stored(inst), before);
  EXPECT_FALSE(warehouse::recalculationPending(inst.dataFile("")));
}

TEST_F(RecalculationTest, AKilledRecalculationLeavesItsMarkUntilOneCompletes) {
  randomHistory(5, 10);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child opens its own host and workspace: after a fork, inherited descriptors share their
    // file offsets with the parent, while the parent's record locks are not inherited.
    TestHost childHost(inst.root());
    data::Workspace childWs(childHost, inst.catalogue());
    RecalcOptions o;
    o.managementFolder = inst.dataFile("");
    o.progress = [](const std::string& phase, uint64_t, uint64_t) {
      // This signal cannot be caught, so no destructor or clean-up runs and the mark stays as a
      // real kill would leave it.
      if (phase.find("Scrittura") != std::string::npos) raise(SIGKILL);
      return true;
    };
    o.memoryBudget = 1;  // many passes: the first writes before the last replays
    (void)warehouse::RICALCOLO(childWs, o);
    // Reached only if the kill never came; the parent then sees a normal exit and fails on
    // WIFSIGNALED. It also keeps the child from going on into the rest of the test run.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(warehouse::recalculationPending(inst.dataFile("")));
  ASSERT_EQ(recalculate().end, RecalcEnd::kCompleted);
  EXPECT_FALSE(warehouse::recalculationPending(inst.dataFile("")));
  test::expectStockMatchesRows(inst);
}

}  // namespace
}  // namespace fondaco::documents

namespace fondaco::documents {
namespace {

// The administrator's command: exit 0 only when completed, 3 while another program works in the management.
TEST_F(RecalculationTest, TheCommandLineRecalculatesOnlyWithTheManagementToItself) {
  randomHistory(3, 6);
  const Stored right = stored(inst);
  inst.create(tables::kManagements, true, {{{"Gest", "0001"}, {"Descr", "Prova"}, {"Anno", "2027"}}});
  {
    auto s = fondaco::test::openTable(inst.dataFile("situa.dbf"));
    ASSERT_TRUE(s->goTo(1));
    ASSERT_TRUE(s->lockRecord(1));
    // The wrong figure makes the stored state differ from the right one, so the refused run can be
    // shown to have written nothing and the accepted one to have mended it.
    ASSERT_TRUE(s->setNumber(static_cast<size_t>(s->fieldIndex("QOut")), 999));
    ASSERT_TRUE(s->unlockRecord(1));
  }
  const std::string tool = FONDACO_ADMIN_TOOL;
  {
    // Held by this process while the tool runs in another; the end of the block releases it, so
    // the second run finds the management free.
    data::PresenceLock inside;  // a workstation working in the management
    ASSERT_TRUE(inside.enter(inst.dataFile("")));
    const auto r = fondaco::test::run({tool, "ricalcolo", inst.root(), "0001"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("Ricalcolo magazzino non ammesso."), std::string::npos) << r.err;
    EXPECT_NE(stored(inst), right);  // nothing changed
  }
  const auto r = fondaco::test::run({tool, "ricalcolo", inst.root(), "0001"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Ricalcolo completato"), std::string::npos);
  EXPECT_EQ(stored(inst).situation, right.situation);
  // A missing or malformed management code exits with 2; "0009" is well formed but not among the
  // managements, and exits with 1.
  EXPECT_EQ(fondaco::test::run({tool, "ricalcolo", inst.root()}).exitCode, 2);
  EXPECT_EQ(fondaco::test::run({tool, "ricalcolo", inst.root(), "../x"}).exitCode, 2);
  EXPECT_EQ(fondaco::test::run({tool, "ricalcolo", inst.root(), "0009"}).exitCode, 1);
}

}  // namespace
}  // namespace fondaco::documents

namespace fondaco::documents {
namespace {

// The stock at a past date, replayed into a work table: the year's rows give the figures kept row by row,
// a date before them gives none; the management's own figures, its articles and its mark are left alone.
TEST_F(RecalculationTest, AWorkTableTakesTheStockAtADate) {
  randomHistory(9, 12);
  const Stored kept = stored(inst);
  const std::string path = inst.root() + "/LOC/inventario.dbf";
  ASSERT_TRUE(xbase::Table::create(path, inst.dict().Struct(tables::kStock)));
  {
    auto t = fondaco::test::openTable(path, true);
    const auto keys = inst.dict().GetKey(tables::kStock);
    const auto tags = inst.dict().GetIndex(tables::kStock);
    // Keys and tags are parallel lists: tag i is built on expression i. The block closes the table
    // before the workspace opens it.
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(t->createTag(tags[i], keys[i].expr));
  }
  // A mark put there by hand, to show at the end that a completed run into a work table does not
  // clear it.
  test::writeFile(inst.dataFile(warehouse::kRecalculationMark), "un ricalcolo interrotto\n");
  constexpr int kWork = 200;
  ASSERT_TRUE(ws.openFile(kWork, path, "INVENT", true));
  auto counters = [&]() {
    std::map<std::string, test::Counters> out;
    xbase::Table* t = ws.table(kWork);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      test::Counters c{};
      // Rounded to three decimals and keyed like the stored situation, so the two maps can be
      // compared directly.
      for (size_t k = 0; k < 14; ++k) c[k] = test::rounded3(t->number(test::counterFields()[k]));
      out[t->trimmedText("CodArt") + "/" + t->trimmedText("CodMag")] = c;
    }
    return out;
  };
  RecalcOptions o;
  o.workTable = kWork;
  o.upTo = cal::fromYmd(test::kTradeYear, 12, 31);
  ASSERT_EQ(recalculate(o).end, RecalcEnd::kCompleted);
  EXPECT_EQ(counters(), kept.situation);
  // The same work table is used again, so this also shows that the first run's figures do not
  // linger.
  o.upTo = cal::fromYmd(test::kTradeYear - 1, 12, 31);
  ASSERT_EQ(recalculate(o).end, RecalcEnd::kCompleted);
  for (const auto& [key, c] : counters()) EXPECT_EQ(c, test::Counters{}) << key;
  ASSERT_TRUE(ws.closeSlot(kWork));
  EXPECT_EQ(stored(inst), kept);
  EXPECT_TRUE(warehouse::recalculationPending(inst.dataFile("")));
}

}  // namespace
}  // namespace fondaco::documents

namespace fondaco::documents {
namespace {

// A disk that refuses the figures' writes: the recalculation says it did not complete, and its mark stays for
// the next start; once the disk takes them, a recalculation completes and the mark goes.
TEST_F(RecalculationTest, ARefusedWriteLeavesTheMarkAndSaysSo) {
  randomHistory(4, 8);
  {
    auto s = fondaco::test::openTable(inst.dataFile("situa.dbf"));
    ASSERT_TRUE(s->goTo(1));
    ASSERT_TRUE(s->lockRecord(1));
    // Gives the recalculation a figure it has to change, and so a write for the hook to refuse.
    ASSERT_TRUE(s->setNumber(static_cast<size_t>(s->fieldIndex("QIn")), 4321));
    ASSERT_TRUE(s->unlockRecord(1));
  }
  bool refuse = true;
  // The flag is captured by reference, so clearing it later lets writes through without a new
  // hook. The environment is declared before the workspace that points to it and so outlives it.
  fondaco::test::WriteHookEnv env(xbase::Env::posix(), [&](xbase::File& f, uint64_t off, const void* buf, size_t n) {
    if (refuse && f.path().find("situa.dbf") != std::string::npos) return xbase::Status::ioError("disco pieno (prova)");
    return f.write(off, buf, n);
  });
  TestHost full(inst.root());
  data::Workspace fullWs(full, inst.catalogue());
  fullWs.env = &env;
  RecalcOptions o;
  o.managementFolder = inst.dataFile("");
  const auto r = warehouse::RICALCOLO(fullWs, o);
  EXPECT_EQ(r.end, RecalcEnd::kFailed);
  EXPECT_NE(r.message.find("NON completato"), std::string::npos) << r.message;
  EXPECT_TRUE(warehouse::recalculationPending(inst.dataFile("")));
  refuse = false;
  // The same workspace is used again: a failed run must leave it fit for the next.
  ASSERT_EQ(warehouse::RICALCOLO(fullWs, o).end, RecalcEnd::kCompleted);
  EXPECT_FALSE(warehouse::recalculationPending(inst.dataFile("")));
  test::expectStockMatchesRows(inst);
}

}  // namespace
}  // namespace fondaco::documents
