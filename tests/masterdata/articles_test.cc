// The articles screen over real tables with headless windows: prices from the markups, the filter's
// conjunction, the lookups of family, subfamily and VAT code, the mandatory VAT code and the warning on the
// price, the euro view writing back only what changed, a new article's defaults and a code held only by a
// deleted record.
#include "masterdata/articles.h"

#include <gtest/gtest.h>

#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "archive_host.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"
#include "masterdata/stock_links.h"
#include "reporting/listing_report.h"

#include <fstream>
#include <sstream>

namespace fondaco::masterdata {
namespace {

using archive::CEDIT;
using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;
namespace tables = data::tables;
namespace keys = archive::keys;

class ArticlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    h.inst.create(tables::kSetup);
    for (int t : {tables::kCodeTables, tables::kRows, tables::kStock, tables::kPartyArticles}) h.inst.create(t, true);
    h.inst.create(tables::kVatCodes, true,
                  {{{"ivCodice", "22"}, {"ivDescri", "Ordinaria"}, {"ivaFlag", "1"}, {"ivAliquota", "22"}},
                   {{"ivCodice", "10"}, {"ivDescri", "Ridotta"}, {"ivaFlag", "1"}, {"ivAliquota", "10"}}});
    h.inst.create(tables::kFamilies, true, {{{"CodFam", "ALIM"}, {"Descr", "Alimentari"}}, {{"CodFam", "BEVA"}, {"Descr", "Bevande"}}});
    h.inst.create(tables::kSubfamilies, true,
                  {{{"CodFam", "ALIM"}, {"CodSotFam", "PAST"}, {"Descr", "Pasta"}},
                   {{"CodFam", "BEVA"}, {"CodSotFam", "VINI"}, {"Descr", "Vini"}},
                   {{"CodFam", "BEVA"}, {"CodSotFam", "ZACQ"}, {"Descr", "Acque"}}});
    h.inst.create(tables::kArticles, true,
                  {{{"CodArt", "PENNE"}, {"Descr", "Penne rigate"}, {"CodFam", "ALIM"}, {"CodSotFam", "PAST"},
                    {"CodIva", "10"}, {"Esis", "5"}, {"UltimoAcq", "20260310"}, {"PrezzoAcq", "1936.27"}},
                   {{"CodArt", "BAROLO"}, {"Descr", "Barolo docg"}, {"CodFam", "BEVA"}, {"CodSotFam", "VINI"},
                    {"CodIva", "22"}, {"Esis", "-2"}, {"Esis1", "3"}, {"UltimoAcq", "20260105"}},
                   // in the family's order after BAROLO (its subfamily), in the list's order before it
                   {{"CodArt", "ACQUA"}, {"Descr", "Acqua minerale"}, {"CodFam", "BEVA"}, {"CodSotFam", "ZACQ"},
                    {"CodIva", "22"}, {"Esis", "0"}},
                   {{"CodArt", "VECCHIO"}, {"Descr", "Articolo cancellato"}, {"CodIva", "22"}}});
    // the last one is marked deleted
    xbase::Table* t = nullptr;
    data::OpenList own;
    ASSERT_TRUE(h.ws.KV_OPEN(own, {"017S"}, &h));
    t = h.ws.table(tables::kArticles);
    ASSERT_TRUE(t->goTo(4));
    ASSERT_TRUE(t->lockRecord(4));
    ASSERT_TRUE(t->setDeleted(true));
    ASSERT_TRUE(t->unlockRecord(4));
    h.ws.KV_CLOSE(own, &h);
  }
  void open(std::string code = "") {
    module = articlesModule(h, {}, std::move(code));
    module->Run();
    ASSERT_TRUE(module->running());
  }
  void TearDown() override {
    if (module) module->Close();
  }
  CEDIT* insert() { return static_cast<CEDIT*>(module->Edit(true)); }
  bool type(CEDIT& f, const char* field, const std::string& text) {
    return f.leaveInput(static_cast<int>(at(f, field)), text);
  }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const auto& row : module->oBrow->ToArray(true)) out.push_back(std::string(trimBlanks(expr::toText(row[0]))));
    return out;
  }

  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::shared_ptr<archive::CVIEW> module;
};

TEST(ArticlePrices, AMarkupGivesItsPriceAndZeroLeavesIt) {
  const struct {
    double purchase, markup;
    std::optional<double> price;
  } cases[] = {{10000, 25, 12500}, {10000, 0, std::nullopt}, {0, 30, 0}, {1936.27, 33.33, 2581.629}};
  for (const auto& c : cases) EXPECT_EQ(derivedPrice(c.purchase, c.markup), c.price) << c.purchase << " " << c.markup;
}

TEST_F(ArticlesTest, ANewArticlesPriceComesFromItsMarkupAndItNeedsAVatCode) {
  open("NUOVO");
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  // the code the module was opened with, labels printed by default
  EXPECT_EQ(trimBlanks(f->GetBuf("CodArt").asText()), "NUOVO");
  EXPECT_EQ(f->inputText(static_cast<int>(at(*f, "Etichette"))), "S");
  ASSERT_TRUE(type(*f, "Descr", "Fusilli"));
  ASSERT_TRUE(type(*f, "PrezzoAcq", "10.000"));
  ASSERT_TRUE(type(*f, "Ricarico1", "25"));
  EXPECT_DOUBLE_EQ(f->GetBuf("Prezzo1").asNumber(), 12500);
  ASSERT_TRUE(type(*f, "Prezzo2", "9.000"));
  ASSERT_TRUE(type(*f, "Ricarico2", "0"));  // a zero markup leaves the price typed
  EXPECT_DOUBLE_EQ(f->GetBuf("Prezzo2").asNumber(), 9000);
  // amounts, markups and discounts are not negative
  EXPECT_FALSE(type(*f, "Sconto1", "-1"));
  EXPECT_FALSE(type(*f, "Ricarico3", "-5"));
  EXPECT_TRUE(h.showed("Il valore non pu\xF2 essere negativo."));
  // the average cost is the stock update's: shown, never typed
  EXPECT_FALSE(f->formField(static_cast<int>(at(*f, "CosMedio"))).editable);
  // the VAT code is required, and must exist
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed(" Inserimento campo obbligatorio. "));
  h.wm.modal = [](ui::HeadlessWindow& w) { w.press(keys::kEsc); };  // the VAT codes offered: left
  EXPECT_FALSE(type(*f, "CodIva", "99"));
  EXPECT_TRUE(h.showed("Codice [99] non esistente."));
  h.wm.modal = nullptr;
  ASSERT_TRUE(type(*f, "CodIva", "10"));
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "CodIva"))), "Ridotta");
  ASSERT_TRUE(f->Convalida());
  xbase::Table* t = h.ws.table(tables::kArticles);
  ASSERT_EQ(t->recordCount(), 5u);
  ASSERT_TRUE(t->goTo(5));
  EXPECT_EQ(t->trimmedText("CodArt"), "NUOVO");
  EXPECT_DOUBLE_EQ(t->number("Prezzo1"), 12500);
  EXPECT_EQ(t->trimmedText("Etichette"), "S");
  EXPECT_EQ(t->trimmedText("FlagDes2"), "N");
}

TEST_F(ArticlesTest, AMissingPriceIsOnlyAWarningOnInsert) {
  open();
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  ASSERT_TRUE(type(*f, "CodArt", "SENZAPREZZO"));
  ASSERT_TRUE(type(*f, "CodIva", "22"));
  h.headless().answer(1);  // "Inserisci": back to the price
  EXPECT_FALSE(f->Convalida());
  EXPECT_EQ(f->nPage, 2);
  h.headless().answer(2);  // "Ignora"
  EXPECT_TRUE(f->Convalida());
}

TEST_F(ArticlesTest, ACodeHeldByAnotherRecordEvenDeletedIsRefused) {
  for (bool hidden : {true, false}) {
    SCOPED_TRACE(hidden);
    h.hide = hidden;
    open();
    CEDIT* f = insert();
    ASSERT_TRUE(f);
    EXPECT_FALSE(type(*f, "CodArt", "VECCHIO"));
    EXPECT_TRUE(h.showed("Codice [VECCHIO] gi\xE0 esistente."));
    EXPECT_FALSE(type(*f, "CodArt", "PENNE"));
    h.headless().answer(1);
    f->Esc();
    module->Close();
    module.reset();
  }
}

// The filter's conditions, each alone and together; "Esistenti" is the quantity on hand the screen shows.
TEST_F(ArticlesTest, TheFilterIsTheConjunctionOfWhatIsSet) {
  open();
  const struct {
    const char* what;
    ArticleFilter filter;
    std::vector<std::string> codes;
  } cases[] = {
      {"nothing", {}, {"ACQUA", "BAROLO", "PENNE"}},
      {"a family", {.family = "BEVA"}, {"ACQUA", "BAROLO"}},
      {"a family and subfamily", {.family = "BEVA", .subfamily = "VINI"}, {"BAROLO"}},
      {"on hand, both components", {.onHand = true}, {"BAROLO", "PENNE"}},
      {"bought from", {.from = cal::fromYmd(2026, 2, 1)}, {"PENNE"}},
      {"bought up to", {.to = cal::fromYmd(2026, 2, 1)}, {"BAROLO"}},
      {"a VAT code", {.vat = "22"}, {"ACQUA", "BAROLO"}},
      {"words of the description", {.text = "rigate"}, {"PENNE"}},
      {"all together", {.family = "BEVA", .onHand = true, .vat = "22"}, {"BAROLO"}},
      {"nothing meets", {.family = "ALIM", .vat = "22"}, {}},
  };
  archive::CBROWSE& b = *module->oBrow;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    applyArticleFilter(*module, c.filter);
    EXPECT_EQ(codes(), c.codes);
    // the grid's rows (a family's found through the family's order), the current row among them, and the
    // list's own order kept
    ASSERT_EQ(b.RowCount(), c.codes.size());
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(trimBlanks(b.cell(static_cast<int>(i), 0)), c.codes[i]) << i;
    if (!c.codes.empty()) {
      b.GoTopBotSafe(false);
      EXPECT_EQ(b.currentRow(), static_cast<int>(c.codes.size()) - 1);
      EXPECT_EQ(h.ws.table(tables::kArticles)->trimmedText("CodArt"), c.codes.back());
    }
    EXPECT_EQ(b.order(), 1);
  }
}

// The position of a prompt's input by its name.
int input(const archive::CWin& d, const char* name) {
  for (size_t i = 0; i < d.aFields.size(); ++i)
    if (d.aFields[i]->cName == name) return static_cast<int>(i);
  ADD_FAILURE() << "no input " << name;
  return 0;
}

// Ctrl+F5: the dialog proposes the last values; abandoned, the condition goes.
TEST_F(ArticlesTest, TheFilterDialogRemembersItsValues) {
  open();
  int asked = 0;
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    ++asked;
    archive::CRead* d = nullptr;
    for (archive::CWin* win : h.windowList().aWindows())
      if (win->kind() == archive::CWin::Kind::kPrompt) d = static_cast<archive::CRead*>(win);
    ASSERT_TRUE(d);
    EXPECT_EQ(w.title(), "[ Seleziona Articoli ]");
    if (asked == 1) {
      // the subfamily waits for a family; a subfamily of another family is refused
      EXPECT_FALSE(d->enterInput(input(*d, "sot")));
      ASSERT_TRUE(d->leaveInput(input(*d, "fam"), "BEVA"));
      EXPECT_TRUE(d->enterInput(input(*d, "sot")));
      ASSERT_TRUE(d->leaveInput(input(*d, "esi"), "S"));
      w.press(keys::kF5);
    } else if (asked == 2) {
      EXPECT_EQ(trimBlanks(d->GetBuf("fam").asText()), "BEVA");  // proposed again
      w.press(keys::kEsc);
    }
  };
  EXPECT_TRUE(module->oBrow->KeyDown(keys::kCtrlF5));
  EXPECT_EQ(codes(), std::vector<std::string>{"BAROLO"});
  EXPECT_TRUE(module->oBrow->KeyDown(keys::kCtrlF5));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(codes(), (std::vector<std::string>{"ACQUA", "BAROLO", "PENNE"}));
  ASSERT_TRUE(articleFilterOf(*module));
  EXPECT_EQ(articleFilterOf(*module)->family, "BEVA");
  h.wm.modal = nullptr;
}

// In the euro view a changed price goes back in lire; an untouched one keeps its stored value exactly. The
// bar below the list shows the stock of the row, each quantity's two components together.
TEST_F(ArticlesTest, TheEuroViewWritesBackOnlyWhatChangedAndTheBarShowsTheStock) {
  open("PENNE");
  xbase::Table* t = h.ws.table(tables::kArticles);
  EXPECT_EQ(t->trimmedText("CodArt"), "PENNE");  // opened on the code it was given
  ASSERT_FALSE(module->oBrow->aSotto.empty());
  EXPECT_EQ(trimBlanks(module->oBrow->aSotto[0][0].second), "5,00");
  h.setEuroView(true);
  CEDIT* f = static_cast<CEDIT*>(module->Edit(false));
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->GetBuf("PrezzoAcq").asNumber(), 1.00, 1e-9);
  // shown and typed through the euro picture, with its decimals
  EXPECT_EQ(trimBlanks(f->inputText(static_cast<int>(at(*f, "PrezzoAcq")))), "1,00");
  EXPECT_NE(f->formField(static_cast<int>(at(*f, "PrezzoAcq"))).picture.find('.'), std::string::npos);
  ASSERT_TRUE(type(*f, "Prezzo1", "2,00"));
  ASSERT_TRUE(f->Convalida());
  ASSERT_TRUE(t->goTo(1));
  EXPECT_DOUBLE_EQ(t->number("PrezzoAcq"), 1936.27);  // as stored
  EXPECT_NEAR(t->number("Prezzo1"), 3872.54, 1e-3);
  h.setEuroView(false);
  // the panel shows the row's amounts VAT included at its own rate in the VAT view
  auto* clip = static_cast<archive::CVIEW2&>(*module).oClip.get();
  ASSERT_TRUE(clip);
  int purchase = -1;
  for (int i = 0; i < clip->lineCount(); ++i)
    if (trimBlanks(clip->label(i)) == "Prezzo acquisto") purchase = i;
  ASSERT_GE(purchase, 0);
  EXPECT_EQ(trimBlanks(clip->value(purchase)), "1.936");
  h.setVatView(true);
  EXPECT_EQ(trimBlanks(clip->value(purchase)), "2.130");  // at 10 %
  h.setVatView(false);
}

}  // namespace
}  // namespace fondaco::masterdata

namespace fondaco::masterdata {
namespace {

// The listing (F6): the order asked, the articles chosen in the selection, its eight columns with the on-hand
// quantity as the list shows it; the spreadsheet gets every field but the series, the colour and the stamp.
TEST_F(ArticlesTest, TheListingInTheOrderAskedOfTheArticlesChosen) {
  open();
  stockLinks().articleSelection = [](archive::Host&) -> std::optional<StockLinks::ArticleChoice> {
    return [](const std::string&, const std::string& family, const std::string&, const std::string&) {
      return family == "BEVA";
    };
  };
  h.headless().answer(3);  // "3 - per famiglia/sottofamiglia"
  auto l = module->Report("V");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->order, 4);
  ASSERT_GE(l->header.size(), 2u);
  EXPECT_EQ(l->header[1].texts.at(0), "Elenco articoli");
  std::vector<std::string> headings;
  for (const auto& c : l->columns) headings.push_back(c.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"Cod.Art.", "fam.", "sot.", "Descrizione", "Iva", "Esistenza",
                                                "Ordinato", "Impegnato"}));
  const std::string path = h.inst.root() + "/articoli.csv";
  h.headless().answerPrompt({path});
  reporting::PrintSettings settings;
  settings.localFolder = h.inst.root();
  reporting::CLSSTAMP job(h.port(), settings,
                          [&](reporting::CLSSTAMP& j) { return reporting::printListing(*l, j, h.ws); },
                          reporting::CLSSTAMP::kCsv, "", "Elenco articoli");
  EXPECT_TRUE(job.Exec());
  const std::string csv = fondaco::test::readFile(path);
  const size_t acqua = csv.find("ACQUA;BEVA"), barolo = csv.find("BAROLO;BEVA;VINI;Barolo docg;22;1.00");
  EXPECT_NE(acqua, std::string::npos) << csv;
  EXPECT_NE(barolo, std::string::npos) << csv;  // -2 + 3 on hand
  EXPECT_LT(barolo, acqua) << csv;              // family, subfamily (VINI before ZACQ), code
  EXPECT_EQ(csv.find("PENNE"), std::string::npos) << csv;    // not chosen
  EXPECT_EQ(csv.find("VECCHIO"), std::string::npos) << csv;  // marked deleted

  h.headless().answer(1);
  auto sheet = module->Report("X");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->order, 1);
  for (const auto& c : sheet->columns)
    for (const char* out : {"SERIE", "COLORE", "FLAGMOD"}) EXPECT_NE(cp::upper(c.field), out);
  EXPECT_GT(sheet->columns.size(), 20u);

  h.headless().answer(0);  // the order menu left with Esc
  EXPECT_FALSE(module->Report("D"));
  stockLinks().articleSelection = nullptr;
}

}  // namespace
}  // namespace fondaco::masterdata
