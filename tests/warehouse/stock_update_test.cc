// The stock update over real tables: what each reason flag does to the situation per warehouse, per party and
// on the article, as a table of cases; a transfer; removing what was applied; the last cost; a value too wide
// refused whole; the below-minimum warning; a write the disk refuses part way, taken back.
#include "warehouse/stock_update.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "documents/trade_fixture.h"

namespace fondaco::warehouse {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

StockRow row(const std::string& reason, double qty, double amount, const std::string& mag1 = "01",
             const std::string& kind = "C", const std::string& party = "C00001") {
  StockRow r;
  r.codArt = "ART1";
  r.mag1 = mag1;
  r.codCaus = reason;
  r.qta = qty;
  r.importo = amount;
  r.tipoAnagr = kind;
  r.codAnagr = party;
  r.tipoDoc = "01";
  r.dataMov = cal::fromYmd(2027, 1, 10);
  return r;
}

class StockUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { test::createTradeTables(inst); }
  // A field of the record of `file` whose `f1` and `f2` hold the values given.
  double field(const std::string& file, const std::string& f1, const std::string& v1, const std::string& f2,
               const std::string& v2, const std::string& name) {
    auto t = fondaco::test::openTable(inst.dataFile(file));
    double found = -12345;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText(f1) == v1 && (f2.empty() || t->trimmedText(f2) == v2)) {
        EXPECT_EQ(found, -12345) << "two records " << v1 << "/" << v2;
        found = t->number(name);
      }
    }
    return found;
  }
  double situa(const std::string& mag, const std::string& name) { return field("situa.dbf", "CodArt", "ART1", "CodMag", mag, name); }
  double forsi(const std::string& party, const std::string& name) {
    return field("forsi.dbf", "CodArt", "ART1", "CodAnagr", party, name);
  }
  double artic(const std::string& name) { return field("artic.dbf", "CodArt", "ART1", "", "", name); }
  uint32_t records(const std::string& file) { return fondaco::test::openTable(inst.dataFile(file))->recordCount(); }

  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
};

TEST_F(StockUpdateTest, EachFlagMovesItsCounterOnTheSituationThePartyAndTheArticle) {
  struct Case {
    const char* reason;
    double qty, amount;
    const char* field;  // the situation counter that moves (its party twin moves alike)
    const char* valueField;
    double esis, ordi, impe;  // the article's totals after
  } cases[] = {
      {"VEN", 5, 10000, "QOut", "VOut", -5, 0, 0},
      {"ACQ", 10, 9000, "QIn", "VIn", 5, 0, 0},
      {"ORD", 3, 2700, "QOrdi", "VOrdi", 5, 3, 0},
      {"IMP", 2, 4000, "QImpe", "VImpe", 5, 3, 2},
      {"RES", 1, 900, "QIn", "VIn", 4, 3, 2},  // a return booked as a negative load
      {"INI", 7, 7000, "QInizEsis", "VInizEsis", 11, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const double before = situa("01", c.field) == -12345 ? 0 : situa("01", c.field);
    const double vBefore = situa("01", c.valueField) == -12345 ? 0 : situa("01", c.valueField);
    ASSERT_TRUE(AGGSITUAZ(ws, row(c.reason, c.qty, c.amount)));
    const int sign = std::string(c.reason) == "RES" ? -1 : 1;
    EXPECT_DOUBLE_EQ(situa("01", c.field), before + sign * c.qty);
    EXPECT_DOUBLE_EQ(situa("01", c.valueField), vBefore + sign * c.amount);
    EXPECT_DOUBLE_EQ(forsi("C00001", c.field), situa("01", c.field));
    EXPECT_DOUBLE_EQ(artic("Esis"), c.esis);
    EXPECT_DOUBLE_EQ(artic("Ordi"), c.ordi);
    EXPECT_DOUBLE_EQ(artic("Impe"), c.impe);
  }
  // one record per article and warehouse, and per article and party, however many rows
  EXPECT_EQ(records("situa.dbf"), 1u);
  EXPECT_EQ(records("forsi.dbf"), 1u);
  // a new record starts from the article's costs and barcode
  EXPECT_DOUBLE_EQ(situa("01", "VPrUltim"), 1000);
  auto t = fondaco::test::openTable(inst.dataFile("situa.dbf"));
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->trimmedText("CodBar"), "8001");
}

TEST_F(StockUpdateTest, ATransferUnloadsTheFirstWarehouseAndLoadsTheSecond) {
  ASSERT_TRUE(AGGSITUAZ(ws, row("ACQ", 10, 10000)));
  StockRow move = row("TRA", 4, 4000, "01", " ", "");
  move.mag2 = "02";
  ASSERT_TRUE(AGGSITUAZ(ws, move));
  EXPECT_DOUBLE_EQ(situa("01", "QOut"), 4);
  EXPECT_DOUBLE_EQ(situa("02", "QIn"), 4);
  EXPECT_DOUBLE_EQ(situa("02", "VIn"), 4000);
  EXPECT_DOUBLE_EQ(artic("Esis"), 10);  // the goods moved, none came or went
  // without a party the party table is left alone
  EXPECT_EQ(records("forsi.dbf"), 1u);
}

TEST_F(StockUpdateTest, RemovingWhatWasAppliedLeavesEveryCounterAsItWas) {
  ASSERT_TRUE(AGGSITUAZ(ws, row("ACQ", 10, 10000)));
  const auto before = test::storedFigures(inst);
  StockRow sale = row("VEN", 3.5, 7000.25);
  ASSERT_TRUE(AGGSITUAZ(ws, sale));
  StockOptions remove;
  remove.sign = -1;
  ASSERT_TRUE(AGGSITUAZ(ws, sale, remove));
  const auto after = test::storedFigures(inst);
  EXPECT_EQ(after.situation, before.situation);
  for (const auto& [key, c] : after.party)
    if (before.party.count(key)) {
      EXPECT_EQ(c, before.party.at(key)) << key;
    }
  EXPECT_EQ(after.articles, before.articles);
}

TEST_F(StockUpdateTest, APurchaseSetsTheLastCostUnlessItIsOlder) {
  StockRow buy = row("ACQ", 10, 8550, "01", "F", "F00001");
  buy.tipoDoc = "07";
  buy.prezzo = 1000;
  buy.sconto = 10;
  buy.sconto2 = 5;
  EXPECT_DOUBLE_EQ(netPrice(buy), 855);  // cascade: 10 and 5 make 14.5
  ASSERT_TRUE(AGGSITUAZ(ws, buy));
  EXPECT_DOUBLE_EQ(situa("01", "VPrUltim"), 855);
  EXPECT_DOUBLE_EQ(situa("01", "VPrPreced"), 1000);
  EXPECT_DOUBLE_EQ(situa("01", "VPrMedio"), 855);
  EXPECT_DOUBLE_EQ(forsi("F00001", "vPrUltim"), 855);
  EXPECT_DOUBLE_EQ(artic("CosMedio"), 855);
  StockRow older = buy;
  older.dataMov = cal::fromYmd(2027, 1, 2);
  older.prezzo = 700;
  older.sconto = older.sconto2 = 0;
  older.importo = 7000;
  ASSERT_TRUE(AGGSITUAZ(ws, older));
  EXPECT_DOUBLE_EQ(situa("01", "QIn"), 20);
  EXPECT_DOUBLE_EQ(situa("01", "VPrUltim"), 855);  // an earlier purchase is not the last one
  EXPECT_DOUBLE_EQ(situa("01", "VPrMedio"), 855);
  EXPECT_DOUBLE_EQ(artic("CosMedio"), (8550.0 + 7000) / 20);
}

TEST_F(StockUpdateTest, AValueTooWideRefusesThePostingAndKeepsTheOldValues) {
  ASSERT_TRUE(AGGSITUAZ(ws, row("ACQ", 5, 5000)));
  const auto before = test::storedFigures(inst);
  host.headless().clearTranscript();
  EXPECT_FALSE(AGGSITUAZ(ws, row("ACQ", 9999999, 10)));  // 10,000,004 on hand does not fit
  EXPECT_EQ(test::storedFigures(inst).situation, before.situation);
  EXPECT_DOUBLE_EQ(artic("Esis"), 5);
  ASSERT_GE(host.count("Trace.log"), 1u);
  EXPECT_NE(host.logs["Trace.log"].back().find("Overflow"), std::string::npos);
  bool told = false;
  for (const auto& line : host.headless().transcript()) told = told || line.find("non \xE8 stato registrato") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(StockUpdateTest, ARowWithoutArticleOrPartyMovesOnlyWhatItNames) {
  StockRow text = row("VEN", 5, 100);
  text.codArt = "";
  ASSERT_TRUE(AGGSITUAZ(ws, text));
  EXPECT_EQ(records("situa.dbf"), 0u);
  ASSERT_TRUE(AGGSITUAZ(ws, row("VEN", 5, 100, "01", "C", "")));
  EXPECT_EQ(records("situa.dbf"), 1u);
  EXPECT_EQ(records("forsi.dbf"), 0u);
  EXPECT_DOUBLE_EQ(artic("Esis"), -5);
  // a reason that does not exist moves nothing but still makes the records
  ASSERT_TRUE(AGGSITUAZ(ws, row("???", 5, 100, "02")));
  EXPECT_DOUBLE_EQ(situa("02", "QOut"), 0);
}

TEST(StockWarning, BelowMinimumWarnsOnceUnlessTheSetupSaysNo) {
  for (const char* check : {"S", "N", ""}) {
    SCOPED_TRACE(std::string("setup '") + check + "'");
    Installation inst;
    test::createTradeTables(inst, check);
    TestHost host{inst.root()};
    data::Workspace ws{host, inst.catalogue()};
    ASSERT_TRUE(AGGSITUAZ(ws, row("VEN", 2, 100)));
    size_t warnings = 0;
    for (const auto& line : host.headless().transcript())
      if (line.find("sottoscorta") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, std::string(check) == "N" ? 0u : 1u);
    // the row stays posted whatever the warning
    auto t = fondaco::test::openTable(inst.dataFile("situa.dbf"));
    ASSERT_TRUE(t->goTo(1));
    EXPECT_DOUBLE_EQ(t->number("QOut"), 2);
    EXPECT_EQ(SCORTA(*t), "-");
  }
}

// Writes to the situation and party tables refused at the k-th one: the posting is refused and every figure
// is as before, whichever write it was.
TEST(StockFaults, ARefusedWriteLeavesTheFiguresAsTheyWere) {
  int secondRefused = 0;
  for (int k = 1; k <= 30; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    Installation inst;
    test::createTradeTables(inst);
    TestHost host{inst.root()};
    int writes = 0;
    bool refused = false;
    fondaco::test::WriteHookEnv env(xbase::Env::posix(), [&](xbase::File& f, uint64_t off, const void* buf, size_t n) {
      const std::string& p = f.path();
      const bool counted = p.find("situa.dbf") != std::string::npos || p.find("forsi.dbf") != std::string::npos ||
                           p.find("artic.dbf") != std::string::npos;
      if (counted && ++writes == k) {
        refused = true;
        return xbase::Status::ioError("disco pieno (prova)");
      }
      return f.write(off, buf, n);
    });
    data::Workspace ws{host, inst.catalogue()};
    ws.env = &env;
    ASSERT_TRUE(AGGSITUAZ(ws, row("ACQ", 10, 10000, "01", "F", "F00001")) || refused);
    const bool firstRefused = refused;
    const auto before = test::storedFigures(inst);
    StockRow move = row("TRA", 4, 4000, "01", "C", "C00001");
    move.mag2 = "02";
    const bool ok = AGGSITUAZ(ws, move).isOk();
    if (!refused || firstRefused) {
      EXPECT_TRUE(ok);
      continue;
    }
    EXPECT_FALSE(ok);
    ++secondRefused;
    const auto after = test::storedFigures(inst);
    for (const auto& [key, c] : after.situation) {
      const test::Counters zero{};
      EXPECT_EQ(c, before.situation.count(key) ? before.situation.at(key) : zero) << key;
    }
    EXPECT_EQ(after.articles, before.articles);
  }
  EXPECT_GE(secondRefused, 8);  // the transfer's writes: records made, two warehouses, the party, the article
}

}  // namespace
}  // namespace fondaco::warehouse
