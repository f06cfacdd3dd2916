// The service utilities that delete document records: rows whose header is gone, and records whose unique key
// repeats the one before; document rows go with their stock, records in use are reported and left.
#include "documents/row_utilities.h"

#include <gtest/gtest.h>

#include "documents/trade_fixture.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

class RowUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createTradeTables(inst);
    inst.create(tables::kRights);
    inst.create(tables::kTableRights);
    settings.managementYear = test::kTradeYear;
  }
  // An invoice with rows of ART1 (quantities given), the n-th row number forced when not 0.
  void invoice(CLSDOCUM& d, int64_t number, const std::vector<std::pair<double, int>>& rows) {
    NewHeader h;
    h.type = "01";
    h.party = "C00001";
    h.reason = "VEN";
    h.number = number;
    h.warehouse = "01";
    ASSERT_TRUE(d.CreaTesta(h));
    for (const auto& [qty, rowNumber] : rows) {
      NewRow r;
      r.rowNumber = rowNumber;
      r.fill = [qty = qty](xbase::Table& t) {
        return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), "ART1").isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), qty).isOk();
      };
      ASSERT_TRUE(d.CreaRiga(r));
    }
  }
  uint32_t live(const char* file) {
    auto t = fondaco::test::openTable(inst.dataFile(file));
    uint32_t n = 0;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (!t->deleted()) ++n;
    }
    return n;
  }
  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
  DocumentSettings settings;
};

TEST_F(RowUtilitiesTest, RowsWithoutTheirDocumentGoWithTheirStock) {
  {
    CLSDOCUM d(ws, settings);
    invoice(d, 1, {{3, 0}, {4, 0}});
    invoice(d, 2, {{5, 0}});
  }
  {
    // the first invoice's header lost; a row of type "30" never has one
    auto h = fondaco::test::openTable(inst.dataFile("opera.dbf"));
    ASSERT_TRUE(h->openIndex());
    ASSERT_TRUE(h->goTo(1));
    ASSERT_TRUE(h->lockRecord(1));
    ASSERT_TRUE(h->setDeleted(true));
    ASSERT_TRUE(h->unlockRecord(1));
    auto m = fondaco::test::openTable(inst.dataFile("movim.dbf"));
    ASSERT_TRUE(m->openIndex());
    ASSERT_TRUE(m->append());
    ASSERT_TRUE(m->setText(static_cast<size_t>(m->fieldIndex("TipoDoc")), "30"));
    ASSERT_TRUE(m->setNumber(static_cast<size_t>(m->fieldIndex("NumOperaz")), 7));
    ASSERT_TRUE(m->flush());
  }
  const RowUtilityOutcome o = deleteOrphanRows(ws, settings);
  EXPECT_EQ(o.deleted, 2);
  EXPECT_TRUE(o.locked.empty());
  EXPECT_EQ(live("movim.dbf"), 2u);  // the second invoice's row and the type "30" row
  test::expectStockMatchesRows(inst);
  EXPECT_EQ(host.count("Trace.log"), 2u);
}

TEST_F(RowUtilitiesTest, ARepeatedKeyIsDeletedAndARowTakesItsStockWithIt) {
  {
    CLSDOCUM d(ws, settings);
    invoice(d, 1, {{3, 0}, {4, 0}, {6, 2}});  // the third row takes the second's number: the same key
  }
  inst.create(tables::kParties, true,
              {{{"Codice", "C00001"}, {"RagSoc", "Rossi"}}, {{"Codice", "C00001"}, {"RagSoc", "Rossi bis"}},
               {{"Codice", "C00002"}, {"RagSoc", "Bianchi"}}});
  const RowUtilityOutcome o = deleteDuplicateKeys(ws, settings);
  EXPECT_EQ(o.deleted, 2);
  EXPECT_EQ(live("movim.dbf"), 2u);
  EXPECT_EQ(live("anagr.dbf"), 2u);
  test::expectStockMatchesRows(inst);
  ASSERT_EQ(o.lines.size(), 5u);
  EXPECT_EQ(o.lines[0].rfind("cancellati 1 di ", 0), 0u);
  EXPECT_EQ(o.lines[1].rfind("cancellati 0 di ", 0), 0u);
}

TEST_F(RowUtilitiesTest, ARecordInUseIsReportedAndLeft) {
  inst.create(tables::kParties, true, {{{"Codice", "C00001"}}, {{"Codice", "C00001"}}});
  auto other = fondaco::test::openTable(inst.dataFile("anagr.dbf"));
  ASSERT_TRUE(other->lockRecord(2));
  const RowUtilityOutcome o = deleteDuplicateKeys(ws, settings);
  EXPECT_EQ(o.deleted, 0);
  ASSERT_EQ(o.locked.size(), 1u);
  EXPECT_NE(o.locked[0].find("rec.2"), std::string::npos);
}

}  // namespace
}  // namespace fondaco::documents

#include "documents/stock_reset.h"

namespace fondaco::documents {
namespace {

// The stock reset document: its rows bring each selected article's stock to zero at the date, in every
// warehouse or in the one chosen, transfers included; later rows and articles not selected keep theirs.
class StockResetTest : public RowUtilitiesTest {
 protected:
  void SetUp() override {
    RowUtilitiesTest::SetUp();
    std::vector<std::map<std::string, std::string>> reasons;
    auto t = fondaco::test::openTable(inst.dataFile("causa.dbf"), true);
    ASSERT_TRUE(t->openIndex());
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodCaus")), "CARI"));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("TipoDoc")), "09"));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("qIn")), "+"));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("vIn")), "+"));
    ASSERT_TRUE(t->close());
    CLSDOCUM d(ws, settings);
    // ART1: 10 in at 01, 3 sold from 01, 4 moved from 01 to 02; ART2: 6 in at 02; ART1 again after the date
    struct R {
      const char *type, *party, *reason, *art, *mag1, *mag2, *date;
      double qty;
    } rows[] = {{"07", "F00001", "ACQ", "ART1", "01", "", "20270110", 10}, {"01", "C00001", "VEN", "ART1", "01", "", "20270112", 3},
                {"09", "", "TRA", "ART1", "01", "02", "20270113", 4},      {"07", "F00001", "ACQ", "ART2", "02", "", "20270114", 6},
                {"07", "F00001", "ACQ", "ART1", "01", "", "20270301", 50}};
    int64_t n = 1;
    for (const R& r : rows) {
      NewHeader h;
      h.type = r.type;
      h.party = r.party;
      h.reason = r.reason;
      h.number = n++;
      h.date = cal::fromDtos(r.date);
      ASSERT_TRUE(d.CreaTesta(h));
      NewRow row;
      row.fill = [&r](xbase::Table& t) {
        return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), r.art).isOk() &&
               t.setText(static_cast<size_t>(t.fieldIndex("Mag1")), r.mag1).isOk() &&
               t.setText(static_cast<size_t>(t.fieldIndex("Mag2")), r.mag2).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), r.qty).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Importo")), r.qty * 100).isOk();
      };
      ASSERT_TRUE(d.CreaRiga(row));
    }
  }
  // on hand of an article in a warehouse, as the situation holds it
  double onHand(const std::string& art, const std::string& mag) {
    const auto f = test::storedFigures(inst);
    auto it = f.situation.find(art + "/" + mag);
    if (it == f.situation.end()) return 0;
    return it->second[0] + it->second[5] - it->second[6];
  }
  const cal::Day date = cal::fromYmd(2027, 1, 31);
};

TEST_F(StockResetTest, EveryWarehouseComesToZeroAtTheDate) {
  ArticleSelection all;
  const StockReset r = stockResetDocument(ws, settings, all, date);
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.rows, 3);  // ART1 at 01 (its load and sale together), ART1 01->02 (the transfer), ART2 at 02
  // the purchase after the date is all that stays
  EXPECT_DOUBLE_EQ(onHand("ART1", "01"), 50);
  EXPECT_DOUBLE_EQ(onHand("ART1", "02"), 0);
  EXPECT_DOUBLE_EQ(onHand("ART2", "02"), 0);
  test::expectStockMatchesRows(inst);
}

TEST_F(StockResetTest, OneWarehouseOrOneArticleAlone) {
  ArticleSelection only;
  only.warehouse = "02";
  ASSERT_TRUE(stockResetDocument(ws, settings, only, date).done);
  EXPECT_DOUBLE_EQ(onHand("ART1", "02"), 0);
  EXPECT_DOUBLE_EQ(onHand("ART2", "02"), 0);
  EXPECT_DOUBLE_EQ(onHand("ART1", "01"), 53);  // 10 - 3 - 4 + 50: left alone
  ArticleSelection art2;
  art2.from = art2.to = "ART2";
  const StockReset none = stockResetDocument(ws, settings, art2, date);
  EXPECT_TRUE(none.done);
  EXPECT_EQ(none.rows, 0);  // nothing left to take back: a header without rows
  test::expectStockMatchesRows(inst);
}

}  // namespace
}  // namespace fondaco::documents
