// The stock screens over a real management: one article's warehouses, the minimum stock (F8 and the cell),
// the parties of an article and the articles of a party, and the movements list with its totals signed by the
// reasons (a sale of 5 and a load of 8 give +3; a transfer counts + where it comes in and - where it leaves).
#include "warehouse/stock_screens.h"

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/prompt.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/document_types.h"
#include "documents/document.h"
#include "ui/keys.h"
#include "documents/trade_fixture.h"
#include "masterdata/stock_links.h"

namespace fondaco::warehouse {
namespace {

using archive::test::ArchiveHost;
namespace tables = data::tables;

bool set(xbase::Table& t, const char* name, const std::string& text) {
  return t.setFromText(static_cast<size_t>(t.fieldIndex(name)), text).isOk();
}

class StockScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    for (int t : {tables::kCodeTables, tables::kFamilies, tables::kSubfamilies, tables::kComponents, tables::kBanks,
                  tables::kPaymentTerms})
      h.inst.create(t);
    test::createTradeTables(h.inst);
    documents::DocumentSettings settings;
    settings.managementYear = test::kTradeYear;
    documents::CLSDOCUM d(h.ws, settings);
    // a purchase of 8 by F00001 into 01, a sale of 5 to C00001 from 01, a transfer of 4 from 01 to 02
    struct Doc {
      const char *type, *party, *reason, *mag2;
      double qty;
      int64_t number;
    } docs[] = {{"07", "F00001", "ACQ", "", 8, 1}, {"01", "C00001", "VEN", "", 5, 1}, {"09", "", "TRA", "02", 4, 1}};
    for (const Doc& doc : docs) {
      documents::NewHeader hd;
      hd.type = doc.type;
      hd.party = doc.party;
      hd.reason = doc.reason;
      hd.number = doc.number;
      hd.warehouse = "01";
      ASSERT_TRUE(d.CreaTesta(hd));
      ASSERT_TRUE(d.saveRow(0, [&](xbase::Table& t) {
        return set(t, "TipoDoc", doc.type) && set(t, "NumOperaz", std::to_string(doc.number)) &&
               set(t, "CodAnagr", doc.party) && set(t, "TipoAnagr", data::DEFTIPOANAG(doc.type)) &&
               set(t, "CodCaus", doc.reason) && set(t, "Mag1", "01") && set(t, "Mag2", doc.mag2) &&
               set(t, "CodArt", "ART1") && set(t, "NumRiga", "1") && set(t, "Qta", std::to_string(doc.qty)) &&
               set(t, "Prezzo", "1000") && set(t, "DataMov", "20270110") && set(t, "Iva", "22");
      }));
    }
  }
  void TearDown() override {
    if (module) module->Close();
  }
  void open(const archive::Screen& s, std::string filter, std::any context = {}) {
    if (module) module->Close();
    archive::ViewArgs args{false, std::move(filter), false};
    args.context = std::move(context);
    module = archive::buildScreen(h, std::move(args), s);
    module->Run();
    ASSERT_TRUE(module->running());
  }
  std::vector<std::string> column(size_t i) {
    std::vector<std::string> out;
    for (const auto& row : module->oBrow->ToArray(true)) out.push_back(std::string(trimBlanks(expr::toText(row[i]))));
    return out;
  }
  double total(const char* field) {
    module->oBrow->Totali();
    for (auto& f : module->oBrow->aFields)
      if (cp::equalNoCase(f->cName, field)) return f->nTotal;
    return -99999;
  }
  ArchiveHost h;
  std::shared_ptr<archive::CVIEW> module;
  const std::string art1 = padRight("ART1", 21);
};

TEST_F(StockScreensTest, AnArticlesWarehousesWithTheirFiguresAndMinimum) {
  open(situationScreen(), art1);
  EXPECT_EQ(column(1), (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(column(2), (std::vector<std::string>{"-1.000", "4.000"}));  // 8 in, 5 sold, 4 moved out; 4 came in
  // the minimum stock: F8 asks it, the cell refuses a negative one
  ASSERT_TRUE(h.ws.table(tables::kStock)->goTo(1));
  h.headless().answerPrompt({"5"});
  EXPECT_TRUE(SCORTAMIN(h));
  auto t = fondaco::test::openTable(h.inst.dataFile("situa.dbf"));
  ASSERT_TRUE(t->goTo(1));
  EXPECT_DOUBLE_EQ(t->number("ScortaMin"), 5);
  EXPECT_EQ(SCORTA(*t), "-");
  const archive::Column* minimum = nullptr;
  for (const auto& c : situationScreen().columns)
    if (c.field == "ScortaMin") minimum = &c;
  ASSERT_NE(minimum, nullptr);
  EXPECT_TRUE(minimum->editable);
  EXPECT_FALSE(minimum->valid(*module, expr::Value::number(-1)));
  EXPECT_TRUE(minimum->valid(*module, expr::Value::number(0)));
}

TEST_F(StockScreensTest, ThePartiesOfAnArticleAndTheArticlesOfAParty) {
  open(partyStockScreen(), art1);
  EXPECT_EQ(column(1), (std::vector<std::string>{"C00001", "F00001"}));
  EXPECT_EQ(column(2), (std::vector<std::string>{"Rossi spa", "Verdi sas"}));
  // the articles of the supplier: what it sold us, and the article's stock
  masterdata::stockLinks() = {};
  registerStockScreens();
  ASSERT_TRUE(masterdata::stockLinks().partyArticles);
  masterdata::stockLinks().partyArticles(h, "F00001", "F");
  archive::CWin* w = h.list.aWindows().empty() ? nullptr : h.list.aWindows().back();
  ASSERT_NE(w, nullptr);
  auto* b = dynamic_cast<archive::CBROWSE*>(w);
  ASSERT_NE(b, nullptr);
  const auto rows = b->ToArray(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::string(trimBlanks(expr::toText(rows[0][0]))), "ART1");
  EXPECT_EQ(std::string(trimBlanks(expr::toText(rows[0][4]))), "8.000");  // qIn
  w->Close();
}

TEST_F(StockScreensTest, MovementsAreTotalledWithTheirSigns) {
  open(movementsScreen(), art1);
  EXPECT_EQ(column(1).size(), 3u);
  // over every warehouse: 8 in, 5 out, the transfer moves nothing
  EXPECT_DOUBLE_EQ(total("Qta"), 3);
  // the signs of a transfer by the warehouse filtered
  StockRow move;
  move.codArt = "ART1";
  move.codCaus = "TRA";
  move.mag1 = "01";
  move.mag2 = "02";
  move.qta = 4;
  EXPECT_DOUBLE_EQ(signedMovement(h.ws, move, "02").qty, 4);
  EXPECT_DOUBLE_EQ(signedMovement(h.ws, move, "01").qty, -4);
  EXPECT_DOUBLE_EQ(signedMovement(h.ws, move, "").qty, 0);
  StockRow unknown = move;
  unknown.codCaus = "???";
  EXPECT_DOUBLE_EQ(signedMovement(h.ws, unknown, "01").qty, 0);
  // filtered on warehouse 02 (the F7 dialog): only the transfer, which came in
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    archive::CRead* d = nullptr;
    for (archive::CWin* win : h.windowList().aWindows())
      if (win->kind() == archive::CWin::Kind::kPrompt) d = static_cast<archive::CRead*>(win);
    ASSERT_TRUE(d);
    EXPECT_EQ(w.title(), "[ Seleziona Movimenti ]");
    ASSERT_TRUE(d->leaveInput(1, "02"));  // the warehouse
    w.press(ui::keys::kF5);
  };
  EXPECT_TRUE(module->oBrow->KeyDown(ui::keys::kF7));
  h.wm.modal = nullptr;
  EXPECT_EQ(column(1).size(), 1u);
  EXPECT_DOUBLE_EQ(total("Qta"), 4);
  // F9: the row's document opens
  std::string opened;
  masterdata::stockLinks().document = [&opened](archive::Host&, const std::string& type, const std::string& key) {
    opened = type + "|" + key;
  };
  ASSERT_TRUE(module->oBrow->KeyDown(ui::keys::kF9));
  EXPECT_EQ(opened, "09|" + data::cKeyDoc("09", "  ", 1, ""));
  masterdata::stockLinks().document = nullptr;
}

}  // namespace
}  // namespace fondaco::warehouse
