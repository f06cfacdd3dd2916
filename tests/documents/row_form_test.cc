// A document row written by an edit form over the rows table: its stock moves with the write as one unit (a
// new row applied, a changed row moved by what changed), and a write whose new effect cannot be posted leaves
// the row and stock as they were.
#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/screen.h"
#include "archive_host.h"
#include "data/document_types.h"
#include "documents/document.h"
#include "documents/trade_fixture.h"

namespace fondaco::documents {
namespace {

using archive::test::ArchiveHost;
using archive::test::at;
namespace tables = data::tables;

const archive::Screen& rowsScreen() {
  static const archive::Screen s{
      .name = "righe di prova",
      .title = "Righe",
      .table = tables::kRows,
      .windows = {901, 902, 0, 0},
      .columns = {{"CodArt", "Codice", "@!"}, {"Qta", "Quantit\xE0", ""}},
      .form = {{"&Riga",
                {{.field = "TipoDoc", .label = "Tipo"}, {.field = "NumOperaz", .label = "Numero"},
                 {.field = "CodAnagr", .label = "Cliente"}, {.field = "TipoAnagr", .label = "C/F"},
                 {.field = "CodCaus", .label = "Causale"}, {.field = "Mag1", .label = "Magazzino"},
                 {.field = "CodArt", .label = "Articolo"}, {.field = "NumRiga", .label = "Riga"},
                 {.field = "Qta", .label = "Quantit\xE0"}, {.field = "Prezzo", .label = "Prezzo"},
                 {.field = "Importo", .label = "Importo"},
                 {.field = "Iva", .label = "Iva"}}}}};
  return s;
}

class RowFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    test::createTradeTables(h.inst);
    settings.managementYear = test::kTradeYear;
    settings.currency = Currency::kLire;  // whole lire, so that the totals read as typed
    doc = std::make_unique<CLSDOCUM>(h.ws, settings);
    NewHeader hd;
    hd.type = "01";
    hd.party = "C00001";
    hd.reason = "VEN";
    hd.number = 7;
    hd.warehouse = "01";
    ASSERT_TRUE(doc->CreaTesta(hd));
    module = archive::buildScreen(h, {false, std::string(), false}, rowsScreen());
    module->Run();
    ASSERT_TRUE(module->running());
  }
  void TearDown() override {
    if (module) module->Close();
  }
  archive::CEDIT* form(bool insert) {
    auto* f = static_cast<archive::CEDIT*>(module->Edit(insert));
    if (f) rowWriteUnit(*f, *doc);
    return f;
  }
  bool type(archive::CEDIT& f, const char* field, const std::string& v) { return f.leaveInput(static_cast<int>(at(f, field)), v); }
  double sold() {
    const auto fig = test::storedFigures(h.inst);
    auto it = fig.situation.find("ART1/01");
    return it == fig.situation.end() ? 0 : it->second[6];
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  DocumentSettings settings;
  std::unique_ptr<CLSDOCUM> doc;
  std::shared_ptr<archive::CVIEW> module;
};

TEST_F(RowFormTest, TheFormsWriteMovesStockWithIt) {
  archive::CEDIT* f = form(true);
  ASSERT_TRUE(f);
  for (const auto& [field, v] : std::vector<std::pair<const char*, std::string>>{
           {"TipoDoc", "01"}, {"NumOperaz", "7"}, {"CodAnagr", "C00001"}, {"TipoAnagr", "C"}, {"CodCaus", "VEN"},
           {"Mag1", "01"}, {"CodArt", "ART1"}, {"NumRiga", "1"}, {"Qta", "5"}, {"Importo", "50000"}, {"Iva", "22"}})
    ASSERT_TRUE(type(*f, field, v)) << field;
  ASSERT_TRUE(f->Convalida());
  EXPECT_DOUBLE_EQ(sold(), 5);
  test::expectStockMatchesRows(h.inst);
  // the header's totals follow the row
  auto header = fondaco::test::openTable(h.inst.dataFile("opera.dbf"));
  ASSERT_TRUE(header->goTo(1));
  EXPECT_DOUBLE_EQ(header->number("TotMerce"), 50000);
  header.reset();
  // changed: moved by what changed
  ASSERT_TRUE(h.ws.table(tables::kRows)->goTo(1));
  module->oBrow->GoToRecord(1);
  f = form(false);
  ASSERT_TRUE(f);
  ASSERT_TRUE(type(*f, "Qta", "8"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_DOUBLE_EQ(sold(), 8);
  test::expectStockMatchesRows(h.inst);
  // a quantity the situation cannot hold: the write is refused, the row and stock stay as they were
  module->oBrow->GoToRecord(1);
  f = form(false);
  ASSERT_TRUE(f);
  ASSERT_TRUE(type(*f, "Qta", "10000000"));
  EXPECT_FALSE(f->Convalida());
  f->Close();
  EXPECT_DOUBLE_EQ(sold(), 8);
  auto rows = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(rows->goTo(1));
  EXPECT_DOUBLE_EQ(rows->number("Qta"), 8);
  rows.reset();
  test::expectStockMatchesRows(h.inst);
}

// The amount and the cost are worked out from what was typed and written with the row in one write; an amount
// the row cannot hold refuses the save, and nothing of it stays: no row, no stock.
TEST_F(RowFormTest, TheAmountAndCostGoWithTheRowAndOneTooWideRefusesIt) {
  auto fill = [&](archive::CEDIT& f, const std::string& qty, const std::string& price) {
    for (const auto& [field, v] : std::vector<std::pair<const char*, std::string>>{
             {"TipoDoc", "01"}, {"NumOperaz", "7"}, {"CodAnagr", "C00001"}, {"TipoAnagr", "C"}, {"CodCaus", "VEN"},
             {"Mag1", "01"}, {"CodArt", "ART1"}, {"NumRiga", "1"}, {"Qta", qty}, {"Prezzo", price}, {"Iva", "22"}})
      ASSERT_TRUE(type(f, field, v)) << field;
  };
  archive::CEDIT* f = form(true);
  ASSERT_TRUE(f);
  fill(*f, "99999", "99999999");  // 9.999.889.990.001 does not fit the amount's 11 whole digits
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(std::any_of(h.shown().begin(), h.shown().end(), [](const std::string& s) {
    return s.find("L'importo della riga non entra nel campo Importo: riga non salvata.") != std::string::npos;
  })) << testing::PrintToString(h.shown());
  f->Close();
  EXPECT_DOUBLE_EQ(sold(), 0);
  {
    auto rows = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
    for (uint32_t r = 1; r <= rows->recordCount(); ++r) {
      ASSERT_TRUE(rows->goTo(r));
      EXPECT_TRUE(rows->deleted()) << "record " << r << " kept";
    }
  }
  test::expectStockMatchesRows(h.inst);

  f = form(true);
  ASSERT_TRUE(f);
  fill(*f, "3", "2500");
  ASSERT_TRUE(f->Convalida());
  EXPECT_DOUBLE_EQ(sold(), 3);
  auto rows = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(rows->goTo(rows->recordCount()));
  EXPECT_DOUBLE_EQ(rows->number("Importo"), 7500);
  EXPECT_DOUBLE_EQ(rows->number("Costo"), 3000);  // 3 at the purchase price of 1000
  rows.reset();
  test::expectStockMatchesRows(h.inst);
}

}  // namespace
}  // namespace fondaco::documents
