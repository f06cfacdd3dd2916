// The document screen over a real management, as a user goes through it: Ctrl+F2 a new invoice (its number
// proposed and recorded under the numbering lock), F2 a row whose article brings its price, the row's stock
// and the document's totals at once, Del the row with its stock.
#include "documents/document_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "data/document_types.h"
#include "archive_host.h"
#include "documents/document_service.h"
#include "documents/numbering.h"
#include "documents/trade_fixture.h"
#include "masterdata/stock_links.h"

namespace fondaco::documents {
namespace {

using archive::test::ArchiveHost;
using archive::test::at;
namespace keys = archive::keys;
namespace tables = data::tables;

class DocumentScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    for (int t : {tables::kFamilies, tables::kSubfamilies, tables::kCodeTables, tables::kBanks, tables::kPaymentTerms,
                  tables::kDestinations, tables::kComponents})
      h.inst.create(t);
    test::createTradeTables(h.inst);
    settings.managementYear = test::kTradeYear;
    settings.currency = Currency::kLire;
  }
  void TearDown() override {
    for (archive::CWin* w : std::vector<archive::CWin*>(h.list.aWindows())) w->Close();
  }
  archive::CEDIT* lastForm() {
    for (auto it = h.list.aWindows().rbegin(); it != h.list.aWindows().rend(); ++it)
      if ((*it)->kind() == archive::CWin::Kind::kEdit) return static_cast<archive::CEDIT*>(*it);
    return nullptr;
  }
  bool type(archive::CEDIT& f, const char* field, const std::string& v) { return f.leaveInput(static_cast<int>(at(f, field)), v); }
  double stored(const char* file, uint32_t rec, const char* field) {
    auto t = fondaco::test::openTable(h.inst.dataFile(file));
    if (!t->goTo(rec) || t->eof()) return -1;
    return t->number(field);
  }
  // A document made by program: its header (of C00001 with reason VEN unless `hd` says otherwise) and a row
  // for each list of fields given as text; its key.
  using Fields = std::vector<std::pair<const char*, std::string>>;
  std::string makeDocument(NewHeader hd, const std::vector<Fields>& rows = {}) {
    if (hd.party.empty()) hd.party = "C00001";
    if (hd.reason.empty()) hd.reason = "VEN";
    CLSDOCUM d(h.ws, settings);
    EXPECT_TRUE(d.CreaTesta(hd));
    for (const Fields& fields : rows) {
      NewRow r;
      r.fill = [&fields](xbase::Table& t) {
        for (const auto& [name, value] : fields)
          if (!t.setFromText(static_cast<size_t>(t.fieldIndex(name)), value).isOk()) return false;
        return true;
      };
      EXPECT_TRUE(d.CreaRiga(r));
    }
    return d.cKeyDoc;
  }
  static NewHeader header(const char* type, int64_t number) {
    NewHeader hd;
    hd.type = type;
    hd.number = number;
    return hd;
  }

  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  DocumentSettings settings;
};

TEST_F(DocumentScreenTest, ANewInvoiceItsRowItsStockAndItsTotals) {
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  ASSERT_TRUE(screen->running());
  ASSERT_TRUE(screen->oBrow);
  EXPECT_EQ(screen->oBrow->ToArray(true).size(), 0u);  // no invoice yet: an empty list
  // Ctrl+F2: the header form, its number proposed
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
  archive::CEDIT* header = lastForm();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->GetBuf("NumOperaz").asNumber(), 1);
  ASSERT_TRUE(type(*header, "CodAnagr", "C00001"));
  EXPECT_EQ(header->GetBuf("CodPagam").asNumber(), 1);  // the customer's terms proposed
  EXPECT_EQ(std::string(trimBlanks(header->GetBuf("Codiva").asText())), "22");
  ASSERT_TRUE(type(*header, "NumColli", "1"));  // asked of an invoice that travels
  ASSERT_TRUE(header->Convalida());
  EXPECT_EQ(CREANUMDOC(h.ws, "01"), 2);  // the number recorded
  CLSDOCUM* doc = documentOf(*screen);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->cKeyDoc, data::cKeyDoc("01", "  ", 1, "C00001"));
  // F2: a row; an article that does not exist is offered to the articles' form with its code
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
  archive::CEDIT* row = lastForm();
  ASSERT_TRUE(row);
  h.headless().answer(1);
  EXPECT_FALSE(type(*row, "CodArt", "NUOVO"));
  archive::CEDIT* article = lastForm();
  ASSERT_TRUE(article);
  ASSERT_NE(article, row);
  EXPECT_EQ(std::string(trimBlanks(article->GetBuf("CodArt").asText())), "NUOVO");
  article->Close();
  h.wm.runPosted();
  // the article brings its description, VAT code and the customer's price
  ASSERT_TRUE(type(*row, "CodArt", "ART1"));
  EXPECT_EQ(std::string(trimBlanks(row->GetBuf("Descr").asText())), "Viti");
  EXPECT_DOUBLE_EQ(row->GetBuf("Prezzo").asNumber(), 2000);
  ASSERT_TRUE(type(*row, "Qta", "3"));
  EXPECT_DOUBLE_EQ(row->GetBuf("Importo").asNumber(), 6000);
  ASSERT_TRUE(row->Convalida());
  EXPECT_EQ(screen->oBrow->ToArray(true).size(), 1u);
  // the next row's form opens by itself; Esc on it ends the loop
  h.wm.runPosted();
  archive::CEDIT* next = lastForm();
  ASSERT_TRUE(next);
  EXPECT_NE(next, row);
  EXPECT_TRUE(next->lAppend);
  next->Close();
  // the row took the document's key, its number and identifier
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 1, "NumRiga"), 1);
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 1, "NumOperaz"), 1);
  {
    auto t = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
    ASSERT_TRUE(t->goTo(1));
    EXPECT_EQ(t->trimmedText("IdRiga"), "0001");
    EXPECT_EQ(t->trimmedText("CodAnagr"), "C00001");
    EXPECT_EQ(t->trimmedText("FlagEvaso"), "N");
  }
  h.wm.runPosted();
  EXPECT_DOUBLE_EQ(stored("situa.dbf", 1, "QOut"), 3);
  EXPECT_DOUBLE_EQ(stored("opera.dbf", 1, "TotMerce"), 6000);
  EXPECT_DOUBLE_EQ(stored("opera.dbf", 1, "TotIva"), 1320);
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 1, "Costo"), 3000);  // 3 at the purchase price of 1000
  EXPECT_DOUBLE_EQ(stored("opera.dbf", 1, "TotCosto"), 3000);
  test::expectStockMatchesRows(h.inst);
  // Ctrl+F3: the header's number changed; its row follows it, its stock stays
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF3));
  header = lastForm();
  ASSERT_TRUE(header);
  ASSERT_TRUE(type(*header, "NumOperaz", "5"));
  ASSERT_TRUE(header->Convalida());
  header->Close();
  EXPECT_EQ(doc->cKeyDoc, data::cKeyDoc("01", "  ", 5, "C00001"));
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 1, "NumOperaz"), 5);
  EXPECT_EQ(screen->oBrow->ToArray(true).size(), 1u);
  EXPECT_DOUBLE_EQ(stored("situa.dbf", 1, "QOut"), 3);
  test::expectStockMatchesRows(h.inst);
  // Ctrl+F8: the row's article in the stock screens
  std::string asked;
  masterdata::stockLinks().situation = [&asked](archive::Host&, const std::string& key) { asked = key; };
  h.headless().answer(1);
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF8));
  EXPECT_EQ(asked, padRight("ART1", 21));
  masterdata::stockLinks().situation = nullptr;
  // Del: the row goes, and its stock with it; the totals below the rows add up the rows left
  archive::CBROWSE& b = *screen->oBrow;
  if (!b.lTotali) b.SetTotal();
  int quantity = -1;
  for (size_t i = 0; i < b.aFields.size(); ++i)
    if (strcasecmp(b.aFields[i]->fieldName().c_str(), "Qta") == 0) quantity = static_cast<int>(i);
  ASSERT_GE(quantity, 0);
  EXPECT_EQ(b.total(quantity), "3,00");
  h.headless().answer(1);
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kDel));
  EXPECT_EQ(b.total(quantity), "0,00");
  EXPECT_EQ(screen->oBrow->ToArray(true).size(), 0u);
  EXPECT_DOUBLE_EQ(stored("situa.dbf", 1, "QOut"), 0);
  EXPECT_DOUBLE_EQ(stored("opera.dbf", 1, "TotMerce"), 0);
  test::expectStockMatchesRows(h.inst);
}

TEST_F(DocumentScreenTest, ATakenNumberIsRefusedAndAnInvoiceNeedsItsCustomer) {
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
  archive::CEDIT* header = lastForm();
  ASSERT_TRUE(header);
  EXPECT_FALSE(header->Convalida());  // no customer
  ASSERT_TRUE(type(*header, "CodAnagr", "C00001"));
  h.headless().answer("Ignora");  // no parcels given
  ASSERT_TRUE(header->Convalida());
  // a second header typed with the same number: refused under the lock
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
  header = lastForm();
  ASSERT_TRUE(header);
  ASSERT_TRUE(type(*header, "NumOperaz", "1"));
  ASSERT_TRUE(type(*header, "CodAnagr", "C00002"));
  ASSERT_TRUE(type(*header, "NumColli", "1"));
  h.headless().clearTranscript();
  h.headless().answer("Ignora");  // no payment terms
  EXPECT_FALSE(header->Convalida());
  EXPECT_TRUE(h.showed("Documento gi\xE0 esistente")) << ::testing::PrintToString(h.headless().transcript());
  {
    // nothing of the refused header stays: no record, or none but a blank one marked deleted
    auto t = fondaco::test::openTable(h.inst.dataFile("opera.dbf"));
    for (uint32_t r = 2; r <= t->recordCount(); ++r) {
      ASSERT_TRUE(t->goTo(r));
      EXPECT_TRUE(t->deleted() && t->trimmedText("TipoDoc").empty()) << "record " << r << " " << t->trimmedText("TipoDoc") << t->deleted();
    }
  }
  header->Close();
}

// + and - move among the documents of the type; past the first or the last the screen says so and stays.
TEST_F(DocumentScreenTest, PlusAndMinusMoveAmongTheTypesDocuments) {
  for (int64_t n : {1, 2}) makeDocument(header("01", n));
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  CLSDOCUM* doc = documentOf(*screen);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->nNumDoc, 2);  // the last of the type first
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kMinus));
  EXPECT_EQ(doc->nNumDoc, 1);
  h.headless().clearTranscript();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kMinus));
  EXPECT_EQ(doc->nNumDoc, 1);
  EXPECT_TRUE(h.showed("Non ci sono altri documenti."));
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kPlus));
  EXPECT_EQ(doc->nNumDoc, 2);
}

// Shift+F2: a row typed before the current one takes its number, the rows from it move one down.
TEST_F(DocumentScreenTest, ARowInsertedBeforeTheCurrentOne) {
  makeDocument(header("01", 1), {{{"CodArt", "ART1"}, {"Qta", "1"}}, {{"CodArt", "ART2"}, {"Qta", "1"}}});
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  auto codes = [&] {
    std::vector<std::string> out;
    for (const auto& row : screen->oBrow->ToArray(true)) out.push_back(std::string(trimBlanks(expr::toText(row[0]))));
    return out;
  };
  ASSERT_EQ(codes(), (std::vector<std::string>{"ART1", "ART2"}));
  screen->oBrow->GoToRecord(2);  // on ART2
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kShiftF2));
  archive::CEDIT* row = lastForm();
  ASSERT_TRUE(row);
  ASSERT_TRUE(type(*row, "CodArt", "ART2"));
  ASSERT_TRUE(type(*row, "Qta", "5"));
  ASSERT_TRUE(row->Convalida());
  EXPECT_EQ(codes(), (std::vector<std::string>{"ART1", "ART2", "ART2"}));
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 2, "NumRiga"), 3);  // the old second row, now third
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 3, "NumRiga"), 2);  // the new one in its place
  test::expectStockMatchesRows(h.inst);
}

// Beside the article's code the row form shows the description of the article's family, for a row being
// entered as for one read again with F3; the article's own description fills the row's.
TEST_F(DocumentScreenTest, BesideTheArticleTheRowFormShowsItsFamilyAndAtOnceItsStock) {
  {
    auto fam = fondaco::test::openTable(h.inst.dataFile("famig.dbf"), true);
    ASSERT_TRUE(fam->openIndex());
    ASSERT_TRUE(fam->append());
    ASSERT_TRUE(fam->setText(static_cast<size_t>(fam->fieldIndex("CodFam")), "VT"));
    ASSERT_TRUE(fam->setText(static_cast<size_t>(fam->fieldIndex("Descr")), "Viteria"));
    ASSERT_TRUE(fam->close());
    auto art = fondaco::test::openTable(h.inst.dataFile("artic.dbf"), true);
    ASSERT_TRUE(art->openIndex());
    ASSERT_TRUE(art->goTo(1));
    ASSERT_EQ(art->trimmedText("CodArt"), "ART1");
    ASSERT_TRUE(art->setText(static_cast<size_t>(art->fieldIndex("CodFam")), "VT"));
    ASSERT_TRUE(art->close());
  }
  makeDocument(header("01", 1));
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
  archive::CEDIT* row = lastForm();
  ASSERT_TRUE(row);
  ASSERT_TRUE(type(*row, "CodArt", "ART1"));
  EXPECT_EQ(row->description(static_cast<int>(at(*row, "CodArt"))), "Viteria");
  EXPECT_EQ(std::string(trimBlanks(row->GetBuf("Descr").asText())), "Viti");
  // the article's stock beside the unit and the quantity as soon as the code is left, before the quantity
  EXPECT_EQ(row->description(static_cast<int>(at(*row, "UM"))).rfind("Esist.: ", 0), 0u)
      << row->description(static_cast<int>(at(*row, "UM")));
  EXPECT_EQ(row->description(static_cast<int>(at(*row, "Qta"))).rfind("Disp. : ", 0), 0u);
  ASSERT_TRUE(row->Convalida());
  h.wm.runPosted();
  if (archive::CEDIT* next = lastForm(); next && next != row) next->Close();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF3));
  archive::CEDIT* again = lastForm();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->lAppend);
  EXPECT_EQ(again->description(static_cast<int>(at(*again, "CodArt"))), "Viteria");
  again->Close();
}

// The list's footer of totals and its title follow each row saved from the form as summing and counting the
// rows again would: rows added last (for which neither is done again), a row inserted before another, a row
// changed.
TEST_F(DocumentScreenTest, TheFooterAndTheTitleFollowEachRowSavedAsAFreshCountWould) {
  std::vector<Fields> rows;
  for (int i = 0; i < 70; ++i)
    rows.push_back({{"CodArt", i % 2 ? "ART1" : "ART2"}, {"Qta", std::to_string(1 + i % 4)}, {"Iva", "22"}});
  makeDocument(header("01", 1), rows);
  makeDocument(header("01", 2), {{{"CodArt", "ART1"}, {"Qta", "7"}}});
  auto screen = documentScreen(h, settings, "01", data::cKeyDoc("01", "  ", 1, "C00001"));
  screen->Run();
  archive::CBROWSE& b = *screen->oBrow;
  if (!b.lTotali) b.SetTotal();
  ASSERT_TRUE(b.lTotali);
  int quantity = -1;
  for (size_t i = 0; i < b.aFields.size(); ++i)
    if (b.aFields[i]->fieldName() == "QTA") quantity = static_cast<int>(i);
  ASSERT_GE(quantity, 0);
  // the title, the footer and every row's quantity as the grid finds the rows, last first (each row found
  // through the row map's marks)
  auto footer = [&] {
    std::vector<std::string> out{b.Status()};
    for (int c = 0; c < static_cast<int>(b.aFields.size()); ++c) out.push_back(b.total(c));
    for (int r = static_cast<int>(b.RowCount()) - 1; r >= 0; --r) out.push_back(b.cell(r, quantity));
    return out;
  };
  auto expectFresh = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::vector<std::string> kept = footer();
    b.ResetCache();
    b.Totali();
    EXPECT_EQ(kept, footer());
  };
  auto saveRow = [&](int key, const char* code, const std::string& qty) {
    ASSERT_TRUE(b.KeyDown(key));
    archive::CEDIT* row = lastForm();
    ASSERT_TRUE(row);
    ASSERT_TRUE(type(*row, "CodArt", code));
    ASSERT_TRUE(type(*row, "Qta", qty));
    ASSERT_TRUE(row->Convalida());
    h.wm.runPosted();
    if (archive::CEDIT* next = lastForm(); next && next != row) next->Close();
    h.wm.runPosted();
  };
  expectFresh("opened");
  // rows added last, one form after another as the loop opens them, past a stride of the list's row map:
  // what the saves kept, checked before the list has the keyboard again
  ASSERT_TRUE(b.KeyDown(keys::kF2));
  for (int i = 0; i < 66; ++i) {
    archive::CEDIT* row = lastForm();
    ASSERT_TRUE(row);
    ASSERT_TRUE(type(*row, "CodArt", "ART1"));
    ASSERT_TRUE(type(*row, "Qta", std::to_string(10 + i)));
    ASSERT_TRUE(row->Convalida());
    h.wm.runPosted();  // the next row's form
    EXPECT_NE(b.Status().find("/" + std::to_string(71 + i) + "]"), std::string::npos) << b.Status();
  }
  expectFresh("rows added last");
  if (archive::CEDIT* next = lastForm()) next->Close();
  h.wm.runPosted();
  b.GoToRecord(5);
  saveRow(keys::kShiftF2, "ART2", "9");  // a row inserted before another
  expectFresh("a row inserted");
  b.GoToRecord(10);
  archive::CWin* w = screen->Edit(false);
  ASSERT_TRUE(w);
  auto* changed = static_cast<archive::CEDIT*>(w);
  ASSERT_TRUE(type(*changed, "Qta", "11"));
  h.headless().clearTranscript();
  ASSERT_TRUE(changed->Convalida()) << ::testing::PrintToString(h.headless().transcript());
  expectFresh("a row changed");
  test::expectStockMatchesRows(h.inst);
}

// Esc on a new row's form that holds only what it proposed (the date, the reason, the warehouse, a quantity of
// one) closes it without asking; once something is typed it asks.
TEST_F(DocumentScreenTest, EscOnANewRowAsksOnlyAboutWhatWasTyped) {
  makeDocument(header("01", 1), {{{"CodArt", "ART1"}, {"Qta", "2"}, {"Iva", "22"}}});
  auto screen = documentScreen(h, settings, "01", data::cKeyDoc("01", "  ", 1, "C00001"));
  screen->Run();
  auto asked = [&] {
    for (const auto& line : h.headless().transcript())
      if (line.find("Annulla le modifiche ?") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
  archive::CEDIT* row = lastForm();
  ASSERT_TRUE(row);
  EXPECT_DOUBLE_EQ(row->GetBuf("Qta").asNumber(), 1);  // proposed
  h.headless().clearTranscript();
  row->Esc();
  EXPECT_FALSE(asked());
  EXPECT_EQ(lastForm(), nullptr);
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
  row = lastForm();
  ASSERT_TRUE(row);
  ASSERT_TRUE(type(*row, "Qta", "4"));
  h.headless().answer(2);  // "No": the form stays
  row->Esc();
  EXPECT_TRUE(asked());
  EXPECT_EQ(lastForm(), row);
  h.headless().answer(1);
  row->Esc();
  EXPECT_EQ(lastForm(), nullptr);
  EXPECT_EQ(screen->oBrow->ToArray(true).size(), 1u);
}

// + and - move the list to the next document: its footer adds up that document's rows.
TEST_F(DocumentScreenTest, TheFooterFollowsTheDocumentMovedTo) {
  makeDocument(header("01", 1), {{{"CodArt", "ART1"}, {"Qta", "2"}, {"Iva", "22"}}});
  makeDocument(header("01", 2), {{{"CodArt", "ART1"}, {"Qta", "7"}, {"Iva", "22"}},
                                  {{"CodArt", "ART2"}, {"Qta", "1"}, {"Iva", "22"}},
                                  {{"CodArt", "ART2"}, {"Qta", "100"}, {"Iva", "22"}}});
  {
    // the last row marked deleted: hidden, it is not added up
    auto t = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
    ASSERT_TRUE(t->goTo(t->recordCount()));
    ASSERT_TRUE(t->lockRecord(t->recNo()));
    ASSERT_TRUE(t->setDeleted(true));
    ASSERT_TRUE(t->unlockRecord(t->recNo()));
  }
  auto screen = documentScreen(h, settings, "01", data::cKeyDoc("01", "  ", 1, "C00001"));
  screen->Run();
  archive::CBROWSE& b = *screen->oBrow;
  if (!b.lTotali) b.SetTotal();
  auto totals = [&] {
    std::vector<std::string> out;
    for (int c = 0; c < static_cast<int>(b.aFields.size()); ++c) out.push_back(b.total(c));
    return out;
  };
  const std::vector<std::string> first = totals();
  ASSERT_TRUE(b.KeyDown(keys::kPlus));
  ASSERT_EQ(b.ToArray(true).size(), 2u);
  EXPECT_NE(b.Status().find("[Rec.1/2]"), std::string::npos) << b.Status();  // counted for the rows moved to
  const std::vector<std::string> second = totals();
  EXPECT_NE(std::find(second.begin(), second.end(), "8,00"), second.end()) << ::testing::PrintToString(second);
  // the same row by row, as with the euro view (an amount shown in euro is worked out on each row)
  archive::CEditFld* summed = nullptr;
  for (auto& f : b.aFields)
    if (f->lTotal && !summed) summed = f.get();
  ASSERT_TRUE(summed);
  summed->bTotal = [](double running, const expr::Value& v) { return running + (v.isNumber() ? v.asNumber() : 0); };
  b.Totali();
  summed->bTotal = nullptr;
  EXPECT_EQ(second, totals());
  EXPECT_NE(second, first);
  ASSERT_TRUE(b.KeyDown(keys::kMinus));
  EXPECT_EQ(totals(), first);
}

// Another workstation holds a row: changing it here asks "Ritenta"; given up, the row and stock stay as they were.
TEST_F(DocumentScreenTest, ARowAnotherWorkstationHoldsAsksAndStaysAsItWas) {
  makeDocument(header("01", 1), {{{"CodArt", "ART1"}, {"Qta", "2"}}});
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  auto other = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(other->lockRecord(1));
  screen->oBrow->GoToRecord(1);
  h.headless().clearTranscript();
  for (int i = 0; i < 3; ++i) h.headless().answer(2);  // "Abbandona", however often asked
  archive::CWin* w = screen->Edit(false);
  auto* row = w ? static_cast<archive::CEDIT*>(w) : nullptr;
  if (row) {
    (void)type(*row, "Qta", "9");
    EXPECT_FALSE(row->Convalida());
    row->Close();
  }
  bool asked = false;
  for (const auto& line : h.headless().transcript())
    asked = asked || (line.find("bloccato da altro utente") != std::string::npos && line.find("Ritenta") != std::string::npos);
  EXPECT_TRUE(asked);
  other.reset();
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 1, "Qta"), 2);
  EXPECT_DOUBLE_EQ(stored("situa.dbf", 1, "QOut"), 2);
  test::expectStockMatchesRows(h.inst);
}

// Each of the nine types through the header form and three rows: numbered, totalled and moving stock as the
// rows' reasons say (the replay of the rows is the check).
TEST_F(DocumentScreenTest, EveryTypeThroughItsFormsWithThreeRows) {
  {
    // reasons for the types the fixture has none of
    auto t = fondaco::test::openTable(h.inst.dataFile("causa.dbf"));
    ASSERT_TRUE(t->openIndex());
    for (const char* type : {"02", "04", "06"}) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodCaus")), std::string("V") + type));
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("TipoDoc")), type));
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("qOut")), "+"));
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("vOut")), "+"));
      ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("TipoVal")), 1));
    }
    ASSERT_TRUE(t->flush());
  }
  uint32_t headers = 0;
  for (const char* kind : {"01", "02", "03", "04", "05", "06", "07", "08", "09"}) {
    SCOPED_TRACE(kind);
    auto screen = documentScreen(h, settings, kind);
    screen->Run();
    ASSERT_TRUE(screen->running());
    ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
    archive::CEDIT* header = lastForm();
    ASSERT_TRUE(header);
    const std::string t(kind);
    const std::string party = t == "09" ? "" : (t == "07" || t == "08") ? "F00001" : "C00001";
    if (t == "07" || t == "08") {
      EXPECT_EQ(header->GetBuf("NumOperaz").asNumber(), 0);  // the supplier's own number, typed
      ASSERT_TRUE(type(*header, "NumOperaz", "15"));
    }
    if (!party.empty()) {
      ASSERT_TRUE(type(*header, "CodAnagr", party));
    }
    if (t == "01" || t == "05") {
      ASSERT_TRUE(type(*header, "NumColli", "3"));
    }
    if (trimBlanks(header->GetBuf("Mag1").asText()).empty()) {
      ASSERT_TRUE(type(*header, "Mag1", "01"));
    }
    if (!party.empty() && header->GetBuf("CodPagam").asNumber() == 0) h.headless().answer("Ignora");  // no terms
    h.headless().clearTranscript();
    ASSERT_TRUE(header->Convalida()) << ::testing::PrintToString(h.headless().transcript());
    ++headers;
    CLSDOCUM* doc = documentOf(*screen);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->cTipoDoc, t);
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
      archive::CEDIT* row = lastForm();
      ASSERT_TRUE(row);
      ASSERT_TRUE(type(*row, "CodArt", i == 2 ? "ART2" : "ART1"));
      ASSERT_TRUE(type(*row, "Qta", std::to_string(i)));
      ASSERT_TRUE(type(*row, "Prezzo", "1000"));
      if (trimBlanks(expr::toText(row->GetBuf("Iva"))).empty()) {
        ASSERT_TRUE(type(*row, "Iva", "22"));
      }
      ASSERT_TRUE(row->Convalida());
      h.wm.runPosted();
      if (archive::CEDIT* next = lastForm(); next && next->lAppend) next->Close();  // the loop's next row
      h.wm.runPosted();
    }
    EXPECT_EQ(screen->oBrow->ToArray(true).size(), 3u);
    // 1000 + 2000 + 3000 lire of goods, each row at its article's code
    EXPECT_DOUBLE_EQ(stored("opera.dbf", headers, "TotMerce"), 6000);
    EXPECT_GT(stored("opera.dbf", headers, "TotFattura"), 6000);
    screen->Close();
    test::expectStockMatchesRows(h.inst);
  }
}

// A purchase invoice's registration date may not come before its own date.
TEST_F(DocumentScreenTest, ARegistrationBeforeTheDocumentsDateIsRefused) {
  auto screen = documentScreen(h, settings, "07");
  screen->Run();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
  archive::CEDIT* header = lastForm();
  ASSERT_TRUE(header);
  ASSERT_TRUE(type(*header, "DataOperaz", "10-01-2027"));
  h.headless().clearTranscript();
  EXPECT_FALSE(type(*header, "DataReg", "05-01-2027"));
  EXPECT_TRUE(h.showed("La data di registrazione non pu\xF2 essere anteriore a quella di emissione."));
  EXPECT_TRUE(type(*header, "DataReg", "12-01-2027"));
  header->Close();
}

// Fields set on a table's file as another program would, its index kept.
void put(const data::test::Installation& inst, const char* file, uint32_t rec,
         const std::vector<std::pair<const char*, std::string>>& values) {
  auto t = fondaco::test::openTable(inst.dataFile(file));
  ASSERT_TRUE(t->openIndex());
  if (rec == 0) {
    ASSERT_TRUE(t->append());
  } else {
    ASSERT_TRUE(t->goTo(rec));
    ASSERT_TRUE(t->lockRecord(rec));
  }
  for (const auto& [field, value] : values) {
    const auto st = t->setFromText(static_cast<size_t>(t->fieldIndex(field)), value);
    ASSERT_TRUE(st) << field << " " << st.message();
  }
  ASSERT_TRUE(t->flush());
  if (rec) {
    ASSERT_TRUE(t->unlockRecord(rec));
  }
}

std::string storedText(const data::test::Installation& inst, const char* file, uint32_t rec, const char* field) {
  auto t = fondaco::test::openTable(inst.dataFile(file));
  if (!t->goTo(rec) || t->eof()) return "?";
  return t->trimmedText(field);
}

// The rows' "Estesa" column marks a row with an extended description, in the grid (read where it stands, the
// table left on its row) as in the rows taken as values.
TEST_F(DocumentScreenTest, TheRowsWithAnExtendedDescriptionAreMarked) {
  makeDocument(header("01", 1), {{{"CodArt", "ART1"}, {"Qta", "1"}},
                                 {{"CodArt", "ART2"}, {"Qta", "2"}},
                                 {{"CodArt", "ART1"}, {"Qta", "3"}}});
  put(h.inst, "movim.dbf", 2, {{"DescrExt", "consegna al piano"}});
  put(h.inst, "movim.dbf", 3, {{"DescrExt", "   "}});
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  archive::CBROWSE& b = *screen->oBrow;
  int column = -1;
  for (size_t i = 0; i < b.aFields.size(); ++i)
    if (b.aFields[i]->cHead == "Estesa") column = static_cast<int>(i);
  ASSERT_GE(column, 0);
  xbase::Table* rows = h.ws.table(data::tables::kRows);
  const uint32_t standing = rows->recNo();
  EXPECT_EQ(b.cell(0, column), "");  // the cell's blanks trimmed
  EXPECT_EQ(b.cell(1, column), "Ext");
  EXPECT_EQ(b.cell(2, column), "");
  EXPECT_EQ(rows->recNo(), standing);
  std::vector<std::string> marks;
  for (const auto& row : b.ToArray(true)) marks.push_back(std::string(trimBlanks(expr::toText(row[static_cast<size_t>(column)]))));
  EXPECT_EQ(marks, (std::vector<std::string>{"", "Ext", ""}));
}

// The header's warehouse changed: the rows that had the old one take the new one with their stock, the others
// stay; when a row cannot be had, the header and every row stay as they were.
TEST_F(DocumentScreenTest, AChangedWarehouseMovesTheRowsThatHadItAllOrNone) {
  {
    NewHeader hd = header("01", 1);
    hd.warehouse = "01";
    std::vector<Fields> rows;
    for (const char* mag : {"01", "01", "02"}) rows.push_back({{"CodArt", "ART1"}, {"Mag1", mag}, {"Qta", "2"}});
    makeDocument(hd, rows);
  }
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  auto change = [&](const char* mag) {
    EXPECT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF3));
    archive::CEDIT* header = lastForm();
    if (!header) return false;
    EXPECT_TRUE(type(*header, "Mag1", mag));
    if (header->GetBuf("NumColli").asNumber() == 0) {
      EXPECT_TRUE(type(*header, "NumColli", "1"));
    }
    const bool saved = header->Convalida();
    if (!saved) header->Close();  // a refused save keeps the form open
    return saved;
  };
  ASSERT_TRUE(change("02"));
  EXPECT_EQ(storedText(h.inst, "opera.dbf", 1, "Mag1"), "02");
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 1, "Mag1"), "02");
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 2, "Mag1"), "02");
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 3, "Mag1"), "02");  // it had "02" already
  test::expectStockMatchesRows(h.inst);
  // back to "01": rows 1 and 2 would go, but another workstation holds row 2
  {
    auto other = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
    ASSERT_TRUE(other->lockRecord(2));
    for (int i = 0; i < 3; ++i) h.headless().answer(2);  // "Abbandona", however often asked
    h.headless().clearTranscript();
    EXPECT_FALSE(change("01"));
    EXPECT_TRUE(h.showed("testata non modificata"));
  }
  EXPECT_EQ(storedText(h.inst, "opera.dbf", 1, "Mag1"), "02");
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(storedText(h.inst, "movim.dbf", r, "Mag1"), "02") << r;
  test::expectStockMatchesRows(h.inst);
}

// The header proposes from what is chosen: a destination's address, the counterparty's carrier when the
// carrier brings the goods, nothing when it does not; two equal warehouses and a deactivated party refused.
TEST_F(DocumentScreenTest, TheHeaderProposesFromWhatIsChosenAndRefusesWhatCannotBe) {
  h.inst.create(tables::kDestinations, true, {{{"CodAnagr", "C00001"}, {"Destinaz", "D1"}, {"Descr", "Magazzino Nord"},
                                               {"Indir", "Via Po 3"}, {"Cap", "10100"}, {"Citta", "Torino"}}});
  put(h.inst, "anagr.dbf", 1, {{"CodVett", "V00001"}});
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kCtrlF2));
  archive::CEDIT* header = lastForm();
  ASSERT_TRUE(header);
  ASSERT_TRUE(type(*header, "CodAnagr", "C00001"));
  ASSERT_TRUE(type(*header, "Destinaz", "D1"));
  EXPECT_EQ(std::string(trimBlanks(header->GetBuf("Indirizzo").asText())), "Via Po 3");
  EXPECT_EQ(std::string(trimBlanks(header->GetBuf("Luogo").asText())), "Torino");
  EXPECT_TRUE(type(*header, "TraspCura", "Vettore"));
  EXPECT_EQ(std::string(trimBlanks(header->GetBuf("CodVett").asText())), "V00001");
  EXPECT_TRUE(type(*header, "TraspCura", "Mittente"));
  EXPECT_EQ(std::string(trimBlanks(header->GetBuf("CodVett").asText())), "");
  ASSERT_TRUE(type(*header, "NumColli", "1"));
  ASSERT_TRUE(type(*header, "Mag2", "01"));
  ASSERT_TRUE(type(*header, "Mag1", "01"));
  h.headless().clearTranscript();
  EXPECT_FALSE(header->Convalida());
  EXPECT_TRUE(h.showed("I due magazzini non possono essere uguali."));
  ASSERT_TRUE(type(*header, "Mag2", ""));
  // a date of another year is asked about: "Correggi" keeps the form open
  ASSERT_TRUE(type(*header, "DataOperaz", "10-01-2026"));
  h.headless().answer("Correggi");
  EXPECT_FALSE(header->Convalida());
  EXPECT_TRUE(h.showed("l'anno del documento non \xE8 quello corrente"));
  ASSERT_TRUE(type(*header, "DataOperaz", expr::toText(expr::Value::date(cal::today()))));
  put(h.inst, "anagr.dbf", 1, {{"Disattivo", "S"}});
  h.headless().clearTranscript();
  EXPECT_FALSE(header->Convalida());
  EXPECT_TRUE(h.showed("Nominativo disattivato."));
  header->Close();
}

// Every type's header and rows screens name only fields their tables have.
TEST_F(DocumentScreenTest, EveryTypesScreensStandOnTheDictionary) {
  for (const char* t : {"01", "02", "03", "04", "05", "06", "07", "08", "09"}) {
    EXPECT_EQ(archive::verifyScreens(h.dictionary(), {&documentHeaderScreen(t)}), std::vector<std::string>{}) << t;
    EXPECT_EQ(archive::verifyScreens(h.dictionary(), {&documentRowsScreen(t)}), std::vector<std::string>{}) << t;
  }
  // the transport page only for the documents that travel
  EXPECT_EQ(documentHeaderScreen("01").form.size(), 3u);
  EXPECT_EQ(documentHeaderScreen("04").form.size(), 2u);
}

// The row form at work: the header's discount compounded with the list's, the price with VAT in the VAT view,
// a sale below cost asked about ("Correggi" keeps the form), a deactivated article confirmed or refused, and an
// article with a second description giving a row of its own after the typed one.
TEST_F(DocumentScreenTest, TheRowFormProposesAsksAndAddsTheSecondDescription) {
  put(h.inst, "artic.dbf", 1, {{"Descr2", "zincate, testa piana"}});
  put(h.inst, "artic.dbf", 2, {{"Disattivo", "S"}});
  {
    CLSDOCUM d(h.ws, settings);
    NewHeader hd;
    hd.type = "01";
    hd.party = "C00002";  // price list 2, 5 % discount
    hd.reason = "VEN";
    hd.number = 1;
    ASSERT_TRUE(d.CreaTesta(hd));
    ASSERT_TRUE(d.setFld({{"ScontoP", expr::Value::number(10)}}));
  }
  auto screen = documentScreen(h, settings, "01");
  screen->Run();
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF2));
  archive::CEDIT* row = lastForm();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->GetBuf("Sconto").asNumber(), 10);  // the header's
  ASSERT_TRUE(type(*row, "CodArt", "ART1"));
  // list 2 at 1800 with its 10 %, on top of the header's 10 %: 100 - 90 x 0.9 = 19
  EXPECT_EQ(row->GetBuf("Prezzo").asNumber(), 1800);
  EXPECT_DOUBLE_EQ(row->GetBuf("Sconto").asNumber(), 19);
  // the VAT-included view: the price shown with its 22 %
  row->Iva();
  EXPECT_NEAR(row->GetBuf("Prezzo").asNumber(), 2196, 1e-9);
  row->Iva();
  // below the purchase price (1000): asked; "Correggi" keeps the row in the form
  ASSERT_TRUE(type(*row, "Prezzo", "900"));
  ASSERT_TRUE(type(*row, "Sconto", "0"));
  h.headless().answer("Correggi");
  EXPECT_FALSE(row->Convalida());
  EXPECT_TRUE(h.showed("Attenzione, Prezzo sottocosto"));
  ASSERT_TRUE(type(*row, "Prezzo", "1500"));
  ASSERT_TRUE(row->Convalida());
  // the typed row and the second description after it; the next row's form opens by itself
  h.wm.runPosted();
  auto codes = screen->oBrow->ToArray(true);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(std::string(trimBlanks(expr::toText(codes[1][1]))), "zincate, testa piana");
  EXPECT_DOUBLE_EQ(stored("movim.dbf", 2, "NumRiga"), 2);
  archive::CEDIT* next = lastForm();
  ASSERT_TRUE(next);
  // a deactivated article: "No" refuses it, "Si" takes it
  h.headless().answer("No");
  EXPECT_FALSE(type(*next, "CodArt", "ART2"));
  h.headless().answer("Si");
  EXPECT_TRUE(type(*next, "CodArt", "ART2")) << ::testing::PrintToString(h.headless().transcript());
  next->Close();
  test::expectStockMatchesRows(h.inst);
}

// The service utilities: rows brought in line with their headers (a row another workstation holds is
// reported and left), prices below the list found; the menu is the administrator's, behind the password.
TEST_F(DocumentScreenTest, TheServiceUtilitiesMendRowsAndFindLowPrices) {
  {
    NewHeader hd = header("01", 1);
    hd.date = cal::fromYmd(2027, 1, 10);
    std::vector<Fields> rows;
    for (const char* price : {"2000", "1500", "2000"}) rows.push_back({{"CodArt", "ART1"}, {"Qta", "1"}, {"Prezzo", price}});
    makeDocument(hd, rows);
  }
  // rows 1 and 3 drift from the header; another workstation holds row 3
  put(h.inst, "movim.dbf", 1, {{"DataMov", "20270105"}, {"Destinaz", "D9"}});
  put(h.inst, "movim.dbf", 3, {{"DataMov", "20270106"}});
  auto other = fondaco::test::openTable(h.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(other->lockRecord(3));
  for (int i = 0; i < 3; ++i) h.headless().answer(2);  // "Abbandona"
  ServiceResult r = reassignRowsToHeaders(h, settings);
  other.reset();
  EXPECT_EQ(r.changed, 1);
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 1, "DataMov"), "20270110");
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 1, "Destinaz"), "");
  EXPECT_EQ(storedText(h.inst, "movim.dbf", 3, "DataMov"), "20270106");  // held: as it was
  ASSERT_TRUE(r.written);
  std::ifstream log(r.log);
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Movim: 01"), std::string::npos) << all;
  EXPECT_NE(all.find(" - Data -> 05-01-2027 - Doc.10-01-2027"), std::string::npos) << all;
  EXPECT_NE(all.find(" - Destin.->D9 - Doc."), std::string::npos) << all;
  EXPECT_NE(all.find("Non aggiornata"), std::string::npos) << all;
  // the customer's list price is 2000: the row at 1500 is listed; from a later day, nothing
  ServiceResult low = checkSalePrices(h, settings, cal::fromYmd(2027, 1, 1), "");
  ASSERT_EQ(low.lines.size(), 1u);
  EXPECT_NE(low.lines[0].find("Doc.01 n.1"), std::string::npos) << low.lines[0];
  EXPECT_NE(low.lines[0].find("Prz.1500"), std::string::npos) << low.lines[0];
  EXPECT_NE(low.lines[0].find("List.2000"), std::string::npos) << low.lines[0];
  EXPECT_TRUE(checkSalePrices(h, settings, cal::fromYmd(2027, 2, 1), "").lines.empty());
  // Shift+F9 only for the administrator
  auto hasService = [&] {
    auto screen = documentScreen(h, settings, "01");
    screen->Run();
    bool found = false;
    for (const auto& c : screen->oBrow->aCmds) found = found || c.cDescr.find("ShF9") != std::string::npos;
    screen->Close();
    return found;
  };
  h.userId = "MAIN";
  EXPECT_TRUE(hasService());
  h.userId = "ANNA";
  EXPECT_FALSE(hasService());
}

// F6 on a delivery note (no layouts yet): its rows listed under the customer and the document, its carrier named,
// the receipt at the end; the list's own "F6 = Stampa tabella" is not on this screen.
TEST_F(DocumentScreenTest, F6PrintsTheDeliveryNoteAsAListingOfItsRows) {
  NewHeader hd = header("05", 7);
  hd.reason = "IMP";
  const std::string key = makeDocument(hd, {{{"CodArt", "ART1"}, {"Descr", "Viti"}, {"Qta", "4"}}});
  auto screen = documentScreen(h, settings, "05", key);
  screen->Run();
  ASSERT_TRUE(screen->oBrow);
  int f6 = 0;
  for (const auto& c : screen->oBrow->aCmds) f6 += c.nHot == keys::kF6;
  EXPECT_EQ(f6, 1);
  std::optional<archive::Listing> printed;
  h.printing = [&](archive::CVIEW& v, int, const std::string&, bool) {
    printed = v.Report("D");
    return true;
  };
  ASSERT_TRUE(screen->oBrow->KeyDown(keys::kF6));
  h.printing = nullptr;
  ASSERT_TRUE(printed);
  std::vector<std::string> header, footer, headings;
  for (const auto& l : printed->header) header.push_back(l.texts.empty() ? "" : l.texts[0]);
  for (const auto& l : printed->footer) footer.push_back(l.texts.empty() ? "" : l.texts[0]);
  for (const auto& c : printed->columns) headings.push_back(c.heading);
  auto has = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has(header, "Spett.le Rossi spa"));
  EXPECT_TRUE(has(header, "Documento di trasporto numero 7  del "));
  EXPECT_TRUE(has(header, "Vettore .........: "));
  EXPECT_TRUE(has(footer, "BUONO DI CONSEGNA"));
  EXPECT_TRUE(has(footer, "da vizi e difetti di ogni genere."));
  EXPECT_EQ(headings, (std::vector<std::string>{"Codice", "Descrizione", "U.m.", "Prezzo", "Sconto", "Q.t\xE0",
                                                "Importo", "Iva"}));
  // the list's own listing is not the document's
  auto plain = screen->Report("D");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->footer.empty());
}

}  // namespace
}  // namespace fondaco::documents
