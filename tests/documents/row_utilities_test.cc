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
