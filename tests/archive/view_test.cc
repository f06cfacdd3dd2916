// Archive modules over real tables with headless windows: field descriptors, label tables, window places,
// the construction protocol, the listing definition and the maintenance commands.
#include "archive/view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/keys.h"
#include "archive/labels.h"
#include "archive_host.h"
#include "base/password_hash.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "xbase/table_env.h"
#include "expr/picture.h"

namespace fondaco::archive {
namespace {

using expr::Value;
using test::ArchiveHost;

std::vector<std::map<std::string, std::string>> families() {
  return {{{"CodFam", "A1"}, {"Descr", "Alimentari"}},
          {{"CodFam", "B1"}, {"Descr", "Bevande"}},
          {{"CodFam", "B2"}, {"Descr", "Birre"}},
          {{"CodFam", "C1"}, {"Descr", "Casalinghi"}}};
}

// A families module as a concrete module writes it.
std::shared_ptr<CVIEW> familiesModule(ArchiveHost& h, ViewArgs args = {},
                                      std::function<void(CVIEW&)> more = {}) {
  return CVIEW::make(h, args, "Tabella famiglie", [more](CVIEW& v) {
    v.aOpen = {"001S", "005S", "006S", "028S"};
    v.WBrowse(64, 14, 60);
    v.WEdit(65, 0, 70);
    v.WRicl(66, 0, 70);
    v.nTipoRep = 3;
    if (more) more(v);
  });
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kFamilies, true, families());
  }
  ArchiveHost h;
};

TEST_F(ArchiveTest, FieldDescriptorsTakeTheirDefaultsAndBindings) {
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"028S", "005S"}, this));
  h.ws.select(28);
  ASSERT_TRUE(h.ws.table(28)->goTop());

  CEditFld code("CodFam", &h.ws, 28);
  EXPECT_EQ(code.cHead, "CodFam ....:");
  EXPECT_EQ(code.nType, kind::kInput);
  EXPECT_EQ(code.cType, "C");
  EXPECT_EQ(code.get().asText(), "A1  ");
  EXPECT_EQ(CEditFld::defaultHeading("Descrizione"), "Descrizione :");

  CEditFld other("005->Descri", &h.ws, 28);  // a field of another table
  EXPECT_EQ(other.nArea, 5);
  EXPECT_EQ(other.fieldIndex(), h.ws.table(5)->fieldIndex("Descri"));

  CEditFld computed("Trim(Descr)+'!'", &h.ws, 28);  // an expression: shown, never written
  EXPECT_FALSE(computed.lEdit);
  EXPECT_EQ(computed.nType, kind::kDisplay);
  EXPECT_EQ(computed.get().asText(), "Alimentari!");
  CEditFld broken("Descr+", &h.ws, 28);
  EXPECT_FALSE(broken.problem().empty());
  EXPECT_TRUE(broken.get().isNil());

  CEditFld choice("cmb_Tipo", &h.ws, 28);  // unbound: its value lives in the buffer
  EXPECT_TRUE(choice.unbound());
  choice.put(Value::text("X"));
  EXPECT_EQ(choice.get().asText(), "X");

  // money in lire, shown in euro and with VAT
  CEditFld amount("cmb_Importo");
  amount.lEuro = amount.lIva = true;
  amount.cPicture = "@E ###,###,###";
  amount.vatRate = [] { return 22.0; };
  amount.put(Value::number(1936270));
  EXPECT_DOUBLE_EQ(amount.getEuro().asNumber(), 1000);
  EXPECT_DOUBLE_EQ(amount.getVat().asNumber(), 1936270 * 1.22);
  EXPECT_DOUBLE_EQ(amount.getEuroVat().asNumber(), 1220);
  amount.putEuro(Value::number(10));
  EXPECT_DOUBLE_EQ(amount.get().asNumber(), 19362.7);  // stored unrounded
  amount.putVat(Value::number(122));
  EXPECT_DOUBLE_EQ(amount.get().asNumber(), 100);
  EXPECT_EQ(amount.picture(true), "@E ###,###.## ");
  EXPECT_EQ(amount.picture(false), "@E ###,###,###");

  EXPECT_TRUE(CEditFld::checkBoxTicked(Value::text("S")));
  EXPECT_FALSE(CEditFld::checkBoxTicked(Value::text("N")));
  EXPECT_EQ(CEditFld::checkBoxValue(false).asText(), "N");
  h.ws.KV_CLOSE(own, this);
}

TEST_F(ArchiveTest, ALabelTableListsTheFieldsItNamesInItsOrder) {
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"028S"}, this));
  CWin form(h, CWin::Kind::kEdit, 0, 0, 70, nullptr);
  for (const char* n : {"CodFam", "Descr", "Tipo2"}) form.aFields.push_back(std::make_shared<CEditFld>(n, &h.ws, 28));

  Z_SETLABL(form, {Label{"Descr", "Descrizione", "@!", 30}, std::string("Nessuno"), Label{"codfam", "Codice", "", 0}});
  ASSERT_EQ(form.aFields.size(), 2u);  // Tipo2 omitted: hidden from this window
  EXPECT_EQ(form.aFields[0]->fieldName(), "DESCR");
  EXPECT_EQ(form.aFields[0]->cPicture, "@!");
  EXPECT_EQ(form.aFields[0]->nWidth, 30);
  // an edit form's labels without ":" are aligned with dots after a blank; read back as they were written,
  // an abbreviation keeping its own dot
  EXPECT_EQ(form.aFields[0]->cHead, "Descrizione .: ");
  EXPECT_EQ(form.aFields[1]->cHead, "Codice ......: ");
  for (const auto& [padded, plain] : std::vector<std::pair<std::string, std::string>>{
           {"Descrizione .: ", "Descrizione"}, {"Codice ......: ", "Codice"}, {"Non stampa su docum. ..: ", "Non stampa su docum."},
           {"Modal. pagam.:", "Modal. pagam."}, {"Gestione......:", "Gestione"}, {"Aliquota (%) ..: ", "Aliquota (%)"}})
    EXPECT_EQ(plainLabel(padded), plain) << padded;
  ASSERT_EQ(h.traces.size(), 1u);
  EXPECT_EQ(h.traces[0], "campo non trovato: Nessuno");

  // folders: one page each, in order
  CWin pages(h, CWin::Kind::kEdit, 0, 0, 70, nullptr);
  for (const char* n : {"CodFam", "Descr", "Tipo2"}) pages.aFields.push_back(std::make_shared<CEditFld>(n, &h.ws, 28));
  ClsFold general{"&Generale", {{"CodFam", "Codice :", "", 0}, {"Descr", "Descrizione :", "", 0}}, {}, 0};
  ClsFold other{"&Altro", {{"Tipo2", "Tipo :", "", 0}}, {}, 0};
  Z_SETLABL(pages, {general, other});
  EXPECT_EQ(pages.aPages, (std::vector<std::string>{"&Generale", "&Altro"}));
  EXPECT_EQ(pages.aPageFields, (std::vector<std::vector<size_t>>{{0, 1}, {2}}));
  EXPECT_EQ(pages.aFields[0]->cHead, "Codice :");  // labels with their own ":" stay

  Z_SETFOLDS(pages, {1, 1});
  EXPECT_EQ(pages.aPageFields, (std::vector<std::vector<size_t>>{{0}, {1, 2}}));
  h.ws.KV_CLOSE(own, this);
}

TEST_F(ArchiveTest, AWindowKeepsItsPlaceAndColumnsAcrossOpenings) {
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "006S", "028S"}, this));
  {
    CBROWSE b(h, 17, 10, 40, nullptr);
    b.LoadColumns(28, 28);
    ASSERT_TRUE(b.Open("Prova"));
    EXPECT_EQ(b.oWnd->geometry(), (ui::Geometry{0, 0, 10 * 16, 40 * 8}));  // computed
    b.oWnd->setGeometry({30, 40, 330, 640});
    b.aColors[0] = 255;
    b.lTotali = true;
    b.aFields[1]->nWidth = 25;
    b.Close();
  }
  EXPECT_EQ(h.ws.table(5)->recordCount(), 17u);  // blank records up to the window's number
  auto saved = window_store::load(h.ws, 17);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->geometry, (ui::Geometry{30, 40, 330, 640}));
  EXPECT_EQ(saved->colours[0], 255);
  EXPECT_TRUE(saved->totals);
  EXPECT_EQ(saved->caption, "Prova");
  auto columns = window_store::loadColumns(h.ws, 17);
  ASSERT_EQ(columns.count("DESCR"), 1u);
  EXPECT_EQ(columns["DESCR"].width, 25 * 8 + 8);  // computed: no screen says otherwise
  EXPECT_EQ(columns["DESCR"].position, 2);
  {
    CBROWSE again(h, 17, 10, 40, nullptr);
    again.LoadColumns(28, 28);
    ASSERT_TRUE(again.Open("Prova"));
    EXPECT_EQ(again.columnWidth(1), 25 * 8 + 8);  // what the grid is given
    EXPECT_EQ(again.columnPosition(1), 2);
    EXPECT_EQ(again.oWnd->geometry(), (ui::Geometry{30, 40, 330, 640}));
    EXPECT_EQ(again.aColors[0], 255);
    again.ResetCoords();  // "Azzera coordinate": not saved on this close either
    again.Close();
  }
  CBROWSE third(h, 17, 10, 40, nullptr);
  ASSERT_TRUE(third.Open("Prova"));
  EXPECT_EQ(third.oWnd->geometry(), (ui::Geometry{0, 0, 160, 320}));
  third.Close();
  EXPECT_TRUE(window_store::forgetColumns(h.ws, 17));  // "Ripristina colonne"
  EXPECT_TRUE(window_store::loadColumns(h.ws, 17).empty());

  CWin unnumbered(h, CWin::Kind::kEdit, 0, 5, 40, nullptr);
  EXPECT_FALSE(unnumbered.Colours());
  EXPECT_TRUE(h.showed("Colori non modificabili in questa finestra."));
  h.ws.KV_CLOSE(own, this);
}

TEST_F(ArchiveTest, TheSystemMenuResetsThePlaceAndTheColumnsAndADamagedPlaceIsNotTaken) {
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "006S", "028S"}, this));
  WindowRecord wild;
  wild.geometry = {-999, 0, 9999, 120};  // a place no screen shows
  ASSERT_TRUE(window_store::save(h.ws, 20, wild));
  {
    CBROWSE b(h, 20, 10, 40, nullptr);
    b.LoadColumns(28, 28);
    ASSERT_TRUE(b.Open("Danneggiata"));
    EXPECT_EQ(b.oWnd->geometry(), (ui::Geometry{0, 0, 160, 320}));  // the computed size
    b.oWnd->setGeometry({10, 10, 200, 300});
    b.Close();
  }
  ASSERT_FALSE(window_store::loadColumns(h.ws, 20).empty());
  {
    CBROWSE b(h, 20, 10, 40, nullptr);
    b.LoadColumns(28, 28);
    ASSERT_TRUE(b.Open("Danneggiata"));
    auto* w = static_cast<ui::HeadlessWindow*>(b.oWnd.get());
    EXPECT_EQ(w->geometry(), (ui::Geometry{10, 10, 200, 300}));
    ASSERT_TRUE(w->choose("&Ripristina colonne"));
    ASSERT_TRUE(w->choose("&Azzera coordinate"));
    b.Close();
  }
  EXPECT_TRUE(window_store::loadColumns(h.ws, 20).empty());
  EXPECT_TRUE(window_store::load(h.ws, 20)->geometry.empty());
  h.ws.KV_CLOSE(own, this);
}

TEST_F(ArchiveTest, AModuleOpensItsTablesShowsItsBrowseAndClosesWithIt) {
  auto v = familiesModule(h);
  EXPECT_TRUE(v->Run().isNil());
  ASSERT_TRUE(v->running());
  EXPECT_TRUE(h.ws.inUse(28));
  EXPECT_EQ(v->mainTable(), 28);
  CBROWSE& b = *v->oBrow;
  EXPECT_EQ(b.aFields.size(), h.ws.table(28)->fieldCount());
  std::vector<std::string> captions;
  for (const auto& c : b.aCmds)
    if (!c.lKeyOnly) captions.push_back(c.cDescr);  // the bar and the menu
  // a module that sets no delete policy gets the user's delete right
  EXPECT_EQ(captions, (std::vector<std::string>{"ESC=Exit", "F2 = Inserimento", "F3 = Modifica", "F4 = Ricerca",
                                                "F5 = Ricerca libera ", "F6 = Stampa tabella", "DEL= Cancella record",
                                                "Inizio File", "Fine File", "Ordinamento", "Esporta Excel", "Esporta Pdf"}));
  const ClsCmd* print = b.command(keys::kF6);
  ASSERT_TRUE(print);
  EXPECT_TRUE(print->enabled());
  EXPECT_FALSE(print->lActEof);  // nothing to print on an empty table
  EXPECT_TRUE(b.command(keys::kEsc)->lActEof);

  // the same module from the menu again: the first comes to the front
  auto again = familiesModule(h);
  again->Run();
  EXPECT_FALSE(again->running());
  ASSERT_EQ(h.wm.open().size(), 1u);
  EXPECT_EQ(h.wm.open()[0]->fronted(), 1);

  // closing the browse closes the module and the tables it opened
  h.wm.open()[0]->userClose();
  EXPECT_FALSE(v->running());
  EXPECT_FALSE(h.ws.inUse(28));
  EXPECT_TRUE(h.wm.open().empty());
}

TEST_F(ArchiveTest, FromAFormTheModuleOpensASecondCopyAndReturnsThePickedRow) {
  auto fromMenu = familiesModule(h);
  fromMenu->Run();
  ASSERT_TRUE(fromMenu->running());
  ASSERT_TRUE(h.ws.table(28)->goTop());
  const uint32_t menuAt = h.ws.table(28)->recNo();
  // a form of another module is the current window
  struct Form : CWin {
    using CWin::CWin;
    void receiveChoice(const Value& v) override { got = v; }
    Value got;
  } form(h, CWin::Kind::kEdit, 70, 0, 70, nullptr);
  ASSERT_TRUE(form.Open("Articolo"));

  // the user moves to the third family and presses Enter
  h.wm.modal = [&](ui::HeadlessWindow&) {
    CVIEW* picker = nullptr;
    for (CWin* w : form.aChilds)
      if (auto* b = dynamic_cast<CBROWSE*>(w)) picker = b->oView;
    ASSERT_TRUE(picker);
    xbase::Table* t = h.ws.table(28);
    ASSERT_TRUE(t->goTop());
    ASSERT_TRUE(t->skip(2));
    picker->oBrow->command(keys::kEnter)->bBlock(*picker->oBrow, picker, nullptr);
  };
  auto picker = familiesModule(h, {true, std::string(), false});
  Value picked = picker->Run();
  EXPECT_EQ(picked.asText(), "B2  ");
  EXPECT_EQ(form.got.asText(), "B2  ");  // the form's input takes the value
  EXPECT_FALSE(picker->running());
  // the copy opened from the menu is back on its own record when it has the focus again
  fromMenu->oBrow->Select();
  EXPECT_EQ(h.ws.table(28)->recNo(), menuAt);
  EXPECT_TRUE(fromMenu->running());  // the menu's copy is still there
  EXPECT_TRUE(h.ws.inUse(28));
  form.Close();
}

TEST_F(ArchiveTest, WithoutOpenListAModuleBrowsesTheWindowsTable) {
  auto v = CVIEW::make(h, {}, "", {});
  v->Run();
  ASSERT_TRUE(v->running());
  EXPECT_EQ(v->aOpen, (std::vector<std::string>{"001S", "005S"}));
  EXPECT_EQ(v->oBrow->nArea, 5);
  EXPECT_EQ(v->cTesta, "Tabella " + h.inst.dict().GetName(5));
  v->Close();
}

TEST_F(ArchiveTest, ARefusedSetUpOrAccessShowsNothingAndKeepsNoTableOpen) {
  auto refused = familiesModule(h, {}, [](CVIEW& v) { v.bSetBrowse = [](CBROWSE&, CVIEW&) { return false; }; });
  refused->Run();
  EXPECT_FALSE(refused->running());
  EXPECT_FALSE(h.ws.inUse(28));
  EXPECT_TRUE(h.wm.open().empty());

  h.rights.allowed = false;
  auto denied = familiesModule(h);
  denied->Run();
  EXPECT_FALSE(denied->running());
  EXPECT_TRUE(h.showed("Identificativo utente non abilitato!"));
  EXPECT_FALSE(h.ws.inUse(28));

  // rights that take F2 and deleting away
  h.rights = {true, false, true, false};
  auto limited = familiesModule(h, {}, [](CVIEW& v) {
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      b.lSiDel = true;
      return true;
    };
  });
  limited->Run();
  ASSERT_TRUE(limited->running());
  EXPECT_EQ(limited->oBrow->command(keys::kF2), nullptr);
  EXPECT_EQ(limited->oBrow->command(keys::kDel), nullptr);
  EXPECT_NE(limited->oBrow->command(keys::kF3), nullptr);
  limited->Close();
}

TEST_F(ArchiveTest, TheListingCoversTheBrowseRangeOrTheSortColumnsKeys) {
  // layout 1: every field; a field without a browse column is headed by its name
  auto v = familiesModule(h, {false, std::string("B"), true}, [](CVIEW& v) {
    v.nTipoRep = 1;
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      Z_SETLABL(b, {Label{"CodFam", "Codice", "@!", 0}, Label{"Descr", "Descrizione", "", 0}});
      return true;
    };
  });
  v->Run();
  ASSERT_TRUE(v->running());
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  v->oBrow->SetFilter("B");
  auto one = v->Report("S");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->columns[0].heading, "Codice");
  EXPECT_EQ(one->columns[2].heading, "TIPO2");
  EXPECT_FALSE(one->byKeys);
  EXPECT_EQ(one->firstRow, 2u);
  EXPECT_EQ(one->lastRow, 3u);
  EXPECT_EQ(one->header[1].texts[0], "Tabella famiglie");
  v->Close();

  // layout 3 with a filter prefix: the browse's rows, whatever the sort column's range says
  auto scoped = [&](std::string filter) {
    return familiesModule(h, {false, filter, true}, [](CVIEW& v) {
      v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
        b.aFields[0]->nOrder = 1;
        b.aFields[0]->bScope = [] { return std::make_pair(Value::text("A"), Value::text("C")); };
        return true;
      };
    });
  };
  auto filtered = scoped("B");
  filtered->Run();
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  filtered->oBrow->SetFilter("B");
  auto three = filtered->Report("X");
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->byKeys);
  EXPECT_EQ(three->firstRow, 2u);
  EXPECT_EQ(three->lastRow, 3u);
  EXPECT_EQ(three->sheet, "Tabella famiglie");
  filtered->Close();
  // without a filter: the keys of the sort column
  auto keyed = scoped("");
  keyed->Run();
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  auto byKeys = keyed->Report("S");
  ASSERT_TRUE(byKeys);
  EXPECT_TRUE(byKeys->byKeys);
  EXPECT_EQ(byKeys->lowKey.asText(), "A");
  // a listing the module cancels
  keyed->bSetReport = [](Listing&, CVIEW&) { return false; };
  EXPECT_FALSE(keyed->Report("S"));
  keyed->Close();
}

TEST_F(ArchiveTest, ReplaceOverTheFileReachesRowsOutsideTheFilter) {
  auto v = familiesModule(h, {false, std::string("B"), true});
  v->Run();
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  v->oBrow->SetFilter("B");

  // no field: the expression runs once per record of the whole table
  h.headless().answerPrompt({"", "Descr", "", "File"});
  h.headless().answer(1);
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Modifica completata. (4 recs.)"));

  // a field, a condition, the browse's range: only B1 and B2 change
  h.headless().answerPrompt({"TIPO2", "'X'", "CodFam='B'", "Browse"});
  h.headless().answer(1);
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Modifica completata. (2 recs.)"));
  xbase::Table* t = h.ws.table(28);
  const size_t tipo = static_cast<size_t>(t->fieldIndex("Tipo2"));
  std::string flags;
  for (uint32_t r = 1; r <= 4; ++r) {
    ASSERT_TRUE(t->goTo(r));
    flags += t->raw(tipo);
  }
  EXPECT_EQ(flags, " XX ");

  // a record another user holds is passed over
  auto other = fondaco::test::openTable(h.inst.dataFile("famig.dbf"));
  ASSERT_TRUE(other->lockRecord(2));
  h.headless().answerPrompt({"TIPO2", "'Y'", "", "File"});
  h.headless().answer(1);
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Modifica completata. (3 recs.)"));
  ASSERT_TRUE(other->unlockAll());

  // bad expressions, a refusal, and a user who is not MAIN
  h.headless().answerPrompt({"", "Descr+", "", "File"});
  h.headless().answer(1);
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Espressioni non valide."));
  // a value too large to build, a condition that is not logical: refused, nothing more changed
  const size_t before = h.shown().size();
  h.headless().answerPrompt({"DESCR", "Replicate(Descr, 999999999)", "", "File"});
  h.headless().answer(1);
  v->SrchRepl();
  h.headless().answerPrompt({"TIPO2", "'Q'", "1", "File"});
  h.headless().answer(1);
  v->SrchRepl();
  int refused = 0;
  for (size_t i = before; i < h.shown().size(); ++i) refused += h.shown()[i].find("Espressioni non valide.") != std::string::npos;
  EXPECT_EQ(refused, 2);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(std::string(t->raw(tipo)), "Y");
  h.headless().answerPrompt({"TIPO2", "'Z'", "", "File"});
  h.headless().answer(2);
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Nessuna modifica effettuata."));
  h.userId = "UT02";
  v->SrchRepl();
  EXPECT_TRUE(h.showed("Non abilitato!"));
  v->Close();
}

TEST_F(ArchiveTest, SumAddsUpExpressionsOverAKeyPrefix) {
  auto v = familiesModule(h);
  v->Run();
  h.headless().answerPrompt({"B", "1", ".t.", "1;Len(Trim(Descr))"});
  v->Sum();
  EXPECT_TRUE(h.showed("1 = 2")) << h.shown().back();
  EXPECT_TRUE(h.showed("Len(Trim(Descr)) = 12"));  // "Bevande" + "Birre"
  h.headless().answerPrompt({});
  v->Sum();
  EXPECT_TRUE(h.showed("Annullato."));
  v->Close();
}

TEST_F(ArchiveTest, FreeEditAsksTheMaintenancePasswordOnceAndNeverKeepsItInClear) {
  auto v = familiesModule(h);
  v->Run();
  // the system menu: the advanced status for everyone, the maintenance commands for the administrator
  auto* w = static_cast<ui::HeadlessWindow*>(v->oBrow->oWnd.get());
  ASSERT_TRUE(w->choose("Status avanzato"));
  EXPECT_NE(w->title().find(" ind.1 chiavi 4"), std::string::npos) << w->title();
  ASSERT_TRUE(w->choose("FreeEdit..."));
  EXPECT_TRUE(h.showed("Password di manutenzione non impostata."));
  // the inspectors: keys without a button or a menu entry
  ASSERT_TRUE(w->press(keys::kShiftF12));
  EXPECT_TRUE(h.showed("Ordine 1: CodFam"));
  ASSERT_TRUE(w->press(keys::kCtrlF12));
  EXPECT_TRUE(h.showed("Indice 2 "));
  EXPECT_TRUE(h.showed("CODFAM C 4: A1"));
  v->Close();
  h.userId = "ROSSI";
  v = familiesModule(h);
  v->Run();
  w = static_cast<ui::HeadlessWindow*>(v->oBrow->oWnd.get());
  EXPECT_TRUE(w->choose("Status avanzato"));
  EXPECT_FALSE(w->choose("FreeEdit..."));
  EXPECT_FALSE(w->choose("Somma......"));
  v->Close();
  h.userId = "MAIN";
  v = familiesModule(h);
  v->Run();
  v->FreeEdit();
  EXPECT_TRUE(h.showed("Password di manutenzione non impostata."));

  h.password = pw::hashSecret("segreta");
  EXPECT_EQ(h.password.find("segreta"), std::string::npos);
  h.headless().answerPrompt({"sbagliata"});
  v->FreeEdit();
  EXPECT_TRUE(h.showed("Password errata."));
  EXPECT_FALSE(h.unlocked);
  h.headless().answerPrompt({"segreta"});
  v->FreeEdit();
  EXPECT_TRUE(h.unlocked);
  for (const auto& line : h.shown()) EXPECT_EQ(line.find("segreta"), std::string::npos) << line;
  v->Close();
}

TEST_F(ArchiveTest, ADetailPanelFollowsTheRowAndKeepsItsWidth) {
  auto make = [&] {
    return CVIEW2::make(h, {}, "Famiglie con dettaglio", [](CVIEW2& v) {
      v.aOpen = {"001S", "005S", "006S", "028S"};
      v.WBrowse(64, 14, 60);
      v.WClip(67, 10, 30);
      v.bSetClip = [](CClip& clip, CVIEW&) {
        Z_SETLABL(clip, {Label{"Descr", "Descrizione", "@!", 0}});
      };
    });
  };
  auto v = make();
  v->Run();
  ASSERT_TRUE(v->running());
  ASSERT_TRUE(v->oClip);
  EXPECT_EQ(v->oBrow->nWidth, 90);  // the browse grows by the panel's width
  ui::HeadlessWindow* w = h.wm.find("Famiglie con dettaglio");
  ASSERT_TRUE(w && w->panel());
  EXPECT_EQ(w->panelWidth(), 30 * 8);
  EXPECT_EQ(w->panel()->label(0), "Descrizione");
  EXPECT_EQ(w->panel()->value(0), "ALIMENTARI");
  w->grid()->rowChosen(2);  // the user moves to the third row
  EXPECT_EQ(w->panel()->value(0), "BIRRE");
  w->showPanel(w->panel(), 180);  // the user drags the splitter
  w->userClose();
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S"}, this));
  auto saved = window_store::load(h.ws, 67);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->clipWidth, 180);
  h.ws.KV_CLOSE(own, this);

  auto again = make();
  again->Run();
  ui::HeadlessWindow* w2 = h.wm.find("Famiglie con dettaglio");
  ASSERT_TRUE(w2);
  EXPECT_EQ(w2->panelWidth(), 180);
  // closed as it was opened, the window writes nothing
  xbase::Table* windows = h.ws.table(data::tables::kWindows);
  ASSERT_TRUE(windows);
  const std::string path = windows->path();
  struct stat before{}, after{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  again->Close();
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(ArchiveTest, AChildBrowseFollowsItsParentsRowAndRemembersItsSelections) {
  h.inst.create(data::tables::kSubfamilies, true,
                {{{"CodFam", "A1"}, {"CodSotFam", "01"}, {"Descr", "Pasta"}},
                 {{"CodFam", "A1"}, {"CodSotFam", "02"}, {"Descr", "Riso"}},
                 {{"CodFam", "B1"}, {"CodSotFam", "01"}, {"Descr", "Acqua"}}});
  auto families = familiesModule(h);
  families->Run();
  ASSERT_TRUE(families->running());
  xbase::Table* fam = h.ws.table(28);
  auto currentFamily = [&] { return std::string(fam->raw(static_cast<size_t>(fam->fieldIndex("CodFam")))); };
  // the subfamilies of the current family, opened from the families' browse
  h.list.setCurrent(families->oBrow.get());
  auto subs = CVIEW::make(h, {false, std::function<std::string()>(currentFamily), false}, "Sottofamiglie", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "032S"};
    v.WBrowse(70, 10, 50);
  });
  subs->Run();
  ASSERT_TRUE(subs->running());
  ASSERT_EQ(families->oBrow->aChilds.size(), 1u);
  EXPECT_EQ(subs->oBrow->RowCount(), 2u);  // A1's
  subs->oBrow->aSelected = {2};

  families->oBrow->rowChosen(1);  // the user moves the families to B1
  EXPECT_EQ(subs->cFiltro, "B1  ");
  EXPECT_EQ(subs->oBrow->RowCount(), 1u);
  EXPECT_TRUE(subs->oBrow->aSelected.empty());
  families->oBrow->rowChosen(0);  // back to A1: its selection comes back
  EXPECT_EQ(subs->oBrow->aSelected, (std::vector<uint32_t>{2}));

  h.rights.allowed = false;  // the user may no longer see the subfamilies
  families->oBrow->rowChosen(1);
  EXPECT_FALSE(subs->running());
  h.rights.allowed = true;
  families->Close();
}

TEST_F(ArchiveTest, TheUsersProfileDecidesOnDeletedRowsAndTheFooterOfTotals) {
  {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({"028S"}));
    h.ws.select(28);
    ASSERT_TRUE(h.ws.table(28)->goTo(3));
    ASSERT_TRUE(use.change(28, [](xbase::Table& t) { return t.setDeleted(true).isOk(); }, "D"));
  }
  auto counting = [](CVIEW& v) {
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      b.aFields[0]->lTotal = true;
      b.aFields[0]->bTotal = [](double running, const Value&) { return running + 1; };
      return true;
    };
  };
  h.hide = false;  // this user sees records marked deleted
  auto v = familiesModule(h, {}, counting);
  v->Run();
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  v->oBrow->SetFilter("");
  EXPECT_EQ(v->oBrow->RowCount(), 4u);
  EXPECT_TRUE(v->oBrow->lTotali);  // no limit: the footer comes on by itself
  EXPECT_EQ(v->oBrow->total(0), "4");
  v->Close();

  h.hide = true;
  h.limit = 3;  // from 3 rows on, totals only on request
  auto w = familiesModule(h, {}, counting);
  w->Run();
  ASSERT_TRUE(h.ws.table(28)->setOrder(1));
  w->oBrow->SetFilter("");
  EXPECT_EQ(w->oBrow->RowCount(), 3u);  // the deleted row is hidden
  EXPECT_FALSE(w->oBrow->lTotali);
  w->Close();
}

// An edit form as the form part will provide it: it writes a new record with the working values.
class RecordingForm : public CWin {
 public:
  RecordingForm(Host& h, bool writable) : CWin(h, Kind::kEdit, 0, 0, 70, nullptr), writable_(writable) {}
  bool mayWrite() const override { return writable_; }
  bool setWorkingValue(std::string_view field, const Value& v) override {
    values[std::string(field)] = v;
    return true;
  }
  bool convalida() override {
    data::TableUse use(host().workspace());
    const bool ok = use.append(nArea, [&](xbase::Table& t) {
      for (const auto& [f, v] : values)
        if (!xbase::writeFieldValue(t, static_cast<size_t>(t.fieldIndex(f)), v)) return false;
      return true;
    });
    Close();
    return ok;
  }
  std::map<std::string, Value> values;

 private:
  bool writable_;
};

class WithRecordCopying : public ArchiveHost {
 public:
  bool recordCopying() const override { return true; }
};

TEST(ArchiveCopy, CopiedRecordsArePastedThroughTheEditFormOrRefused) {
  WithRecordCopying h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(data::tables::kWindowColumns);
  h.inst.create(data::tables::kFamilies, true, families());
  bool writable = true;
  h.forms().edit = [&](CVIEW& v, bool) { return std::make_unique<RecordingForm>(v.host(), writable); };
  auto v = familiesModule(h);
  v->Run();
  ASSERT_TRUE(v->running());
  ASSERT_NE(v->oBrow->command(0), nullptr);  // the right-click entries are there
  xbase::Table* t = h.ws.table(28);
  ASSERT_TRUE(t->goTo(2));
  v->oBrow->aSelected = {2, 4};
  v->Copy();
  ASSERT_EQ(h.list.clipboard.size(), 2u);
  EXPECT_EQ(h.list.clipboard[1].at("DESCR").asText().substr(0, 10), "Casalinghi");
  EXPECT_EQ(t->recNo(), 2u);  // copying never moves the browse

  v->Paste();
  EXPECT_EQ(t->recordCount(), 6u);
  ASSERT_TRUE(t->goTo(6));
  EXPECT_EQ(std::string(t->raw(static_cast<size_t>(t->fieldIndex("Descr")))).substr(0, 10), "Casalinghi");

  writable = false;
  v->Paste();
  EXPECT_TRUE(h.showed("Non abilitato!"));
  EXPECT_EQ(t->recordCount(), 6u);
  v->Close();
  h.forms().edit = nullptr;
}

}  // namespace
}  // namespace fondaco::archive
