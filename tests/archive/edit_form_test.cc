// The edit form over real tables with headless windows: inserting and modifying through the families module,
// abandoning, mandatory rules, check boxes, codes kept unique under their lock against a second workstation,
// a refused lock keeping what was typed, the key cascade all or nothing, and field copy and paste.
#include "archive/edit_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/view.h"
#include "base/codepage.h"
#include "base/text.h"
#include "archive_host.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "support/test_support.h"

namespace fondaco::archive {
namespace {

using expr::Value;
using test::ArchiveHost;
using test::at;
using V = std::vector<std::string>;

// The values of a field over every record, in natural order, trimmed (records marked deleted left out).
V column(ArchiveHost& h, const char* file, const char* field) {
  V out;
  auto t = fondaco::test::openTable(h.inst.dataFile(file));
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    if (t->deleted()) continue;
    std::string v = t->text(static_cast<size_t>(t->fieldIndex(field)));
    while (!v.empty() && v.back() == ' ') v.pop_back();
    out.push_back(v.substr(std::min(v.size(), v.find_first_not_of(' '))));
  }
  return out;
}

class EditFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kFamilies, true,
                  {{{"CodFam", "A1"}, {"Descr", "Alimentari"}}, {{"CodFam", "B1"}, {"Descr", "Bevande"}}});
    h.inst.create(32, true, {{{"CodFam", "B1"}, {"CodSotFam", "S1"}}});
    h.forms().edit = [this](CVIEW& v, bool) {
      auto form = std::make_unique<CEDIT>(h, v.hWinEd, v.nHiWinEd, v.nLenWinEd, v.oBrow.get(), &v);
      return std::unique_ptr<CWin>(std::move(form));
    };
    module = CVIEW::make(h, {}, "Tabella famiglie", [this](CVIEW& v) {
      v.aOpen = {"001S", "005S", "006S", "028S"};
      v.WBrowse(64, 14, 60);
      v.WEdit(65, editRows, 70);
      v.bSetEdit = [this](CWin& w, CVIEW&) {
        auto& form = static_cast<CEDIT&>(w);
        if (CEditFld* code = form.fieldNamed("CodFam"))
          code->bValid = [](const Value& value, CWin* win, CEditFld& f) {
            return CTRLCOD(*static_cast<CEDIT*>(win), f, value);
          };
        if (CEditFld* kind = form.fieldNamed("Tipo2")) kind->nType = kind::kCheckBox;
        form.aNoEmpty = rules;
        if (twoPages) {  // the description on a page of its own
          form.aPages = {"&Codice", "&Descrizione"};
          form.aPageFields = {{}, {}};
          for (size_t i = 0; i < form.aFields.size(); ++i)
            form.aPageFields[cp::equalNoCase(form.aFields[i]->fieldName(), "Descr") ? 1 : 0].push_back(i);
        }
        return true;
      };
    });
    module->Run();
    ASSERT_TRUE(module->running());
    t = h.ws.table(28);
  }
  void TearDown() override {
    if (module) module->Close();
    h.forms().edit = nullptr;
  }
  CEDIT* edit(bool append) {
    auto* form = static_cast<CEDIT*>(module->Edit(append));
    if (form) {
      EXPECT_TRUE(form->lExecuting);
    }
    return form;
  }

  ArchiveHost h;
  std::shared_ptr<CVIEW> module;
  xbase::Table* t = nullptr;
  std::vector<NoEmptyRule> rules;
  bool twoPages = false;
  int editRows = 0;  // the form's height as the module gives it (0: computed)
};

TEST_F(EditFormTest, F2WritesANewFamilyStampedAndTheBrowseMovesToIt) {
  CEDIT* form = edit(true);
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->lAppend);
  EXPECT_FALSE(form->BuffChanged());
  ASSERT_TRUE(form->Leave(at(*form, "CodFam"), Value::text("C1")));
  ASSERT_TRUE(form->Leave(at(*form, "Descr"), Value::text("Casalinghi")));
  ASSERT_TRUE(form->Leave(at(*form, "Tipo2"), Value::logical(true)));
  EXPECT_TRUE(form->FldChanged("Descr"));
  EXPECT_TRUE(form->Convalida());
  EXPECT_FALSE(module->lEditing);  // the form closed
  EXPECT_EQ(column(h, "famig.dbf", "CodFam"), (V{"A1", "B1", "C1"}));
  EXPECT_EQ(column(h, "famig.dbf", "Tipo2"), (V{"", "", "S"}));  // a ticked box is "S"
  EXPECT_EQ(column(h, "famig.dbf", "FlagMod"), (V{"", "", "I"}));
  EXPECT_FALSE(column(h, "famig.dbf", "FlagUsri")[2].empty());  // the creation stamp
  module->oBrow->Select();
  EXPECT_EQ(t->recNo(), 3u);
  EXPECT_EQ(module->oBrow->Status(), "Tabella famiglie [Rec.3/3]");
  EXPECT_FALSE(t->lockedRecords().count(3));  // released with the form
}

TEST_F(EditFormTest, EscAddsNothingAndAsksBeforeDroppingAChange) {
  CEDIT* form = edit(true);
  ASSERT_TRUE(form);
  form->Esc();  // nothing typed: closes without asking
  EXPECT_FALSE(module->lEditing);
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_FALSE(h.showed("Annulla le modifiche ?"));

  ASSERT_TRUE(t->goTo(2));
  form = edit(false);
  ASSERT_TRUE(form);
  EXPECT_TRUE(t->lockedRecords().count(2));
  ASSERT_TRUE(form->Leave(at(*form, "Descr"), Value::text("Bibite")));
  EXPECT_TRUE(form->BuffChanged());
  EXPECT_TRUE(form->BuffChanged("Descr"));
  EXPECT_FALSE(form->BuffChanged("CodFam"));
  h.headless().answer(2);  // No: stay
  form->Esc();
  EXPECT_TRUE(module->lEditing);
  h.headless().answer(1);  // Yes: drop it
  form->Esc();
  EXPECT_FALSE(module->lEditing);
  EXPECT_EQ(column(h, "famig.dbf", "Descr"), (V{"Alimentari", "Bevande"}));
  EXPECT_FALSE(t->lockedRecords().count(2));

  // a value the record cannot be compared with counts as a change, so Esc still asks
  ASSERT_TRUE(t->goTo(2));
  form = edit(false);
  ASSERT_TRUE(form->SetBuf("Descr", Value::number(5)));
  EXPECT_TRUE(form->BuffChanged());
  EXPECT_FALSE(h.traces.empty());
  h.headless().answer(1);
  form->Esc();
}

TEST_F(EditFormTest, ACodeIsRefusedWhenTakenAndCheckedAgainUnderItsLockAtWriteTime) {
  CEDIT* form = edit(true);
  ASSERT_TRUE(form);
  const size_t code = at(*form, "CodFam");
  EXPECT_FALSE(form->Leave(code, Value::text("A1")));
  EXPECT_TRUE(h.showed("Codice [A1] gi\xE0 esistente."));
  ASSERT_TRUE(form->Leave(code, Value::text("D1")));
  ASSERT_TRUE(form->Leave(at(*form, "Descr"), Value::text("Detersivi")));

  // meanwhile another workstation inserts the same code
  data::test::TestHost otherHost(h.inst.root());
  data::Workspace other(otherHost, h.inst.catalogue());
  {
    data::TableUse use(other);
    ASSERT_TRUE(use.open({"028S"}));
    ASSERT_TRUE(use.append(28, [](xbase::Table& f) {
      return f.setText(static_cast<size_t>(f.fieldIndex("CodFam")), "D1").isOk();
    }));
  }
  EXPECT_FALSE(form->Convalida());  // refused: the form stays with what was typed
  EXPECT_TRUE(module->lEditing);
  EXPECT_EQ(form->GetBuf("Descr").asText().substr(0, 9), "Detersivi");
  EXPECT_EQ(column(h, "famig.dbf", "CodFam"), (V{"A1", "B1", "D1"}));
  EXPECT_EQ(t->recordCount(), 3u);  // no record half written

  // a deleted record keeps its code too
  ASSERT_TRUE(form->Leave(code, Value::text("E1")));
  {
    data::TableUse use(other);
    ASSERT_TRUE(use.open({"028S"}));
    ASSERT_TRUE(use.append(28, [](xbase::Table& f) {
      return f.setText(static_cast<size_t>(f.fieldIndex("CodFam")), "E1").isOk() && f.setDeleted(true).isOk();
    }));
  }
  EXPECT_FALSE(form->Convalida());
  ASSERT_TRUE(form->Leave(code, Value::text("F1")));
  EXPECT_TRUE(form->Convalida());
  EXPECT_EQ(column(h, "famig.dbf", "CodFam"), (V{"A1", "B1", "D1", "F1"}));

  // modifying: the record's own code is no clash
  ASSERT_TRUE(t->goTo(1));
  form = edit(false);
  ASSERT_TRUE(form->Leave(code, Value::text("A1")));
  ASSERT_TRUE(form->Leave(at(*form, "Descr"), Value::text("Alimenti")));
  EXPECT_TRUE(form->Convalida());
  EXPECT_EQ(column(h, "famig.dbf", "Descr")[0], "Alimenti");
  EXPECT_EQ(column(h, "famig.dbf", "FlagMod")[0], "M");
}

TEST_F(EditFormTest, MandatoryRulesStopOrWarnAndARefusedLockKeepsTheForm) {
  rules = {{"Descr", "Descrizione", {}, false, 2}};
  twoPages = true;
  module->Close();
  SetUp();
  CEDIT* form = edit(true);
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->Leave(at(*form, "CodFam"), Value::text("G1")));
  EXPECT_FALSE(form->Convalida());
  EXPECT_TRUE(h.showed(" Inserimento campo obbligatorio. "));
  EXPECT_EQ(form->nPage, 2);
  EXPECT_EQ(form->nIdx, at(*form, "Descr"));
  form->aNoEmpty[0].warn = true;
  h.headless().answer(1);  // "Inserisci"
  EXPECT_FALSE(form->Convalida());
  EXPECT_TRUE(h.showed("Attenzione, Descrizione non inserito"));
  h.headless().answer(2);  // "Ignora"
  EXPECT_TRUE(form->Convalida());
  EXPECT_EQ(column(h, "famig.dbf", "CodFam"), (V{"A1", "B1", "G1"}));

  // F3 on a record another workstation holds: the retry dialog, then no form
  data::test::TestHost otherHost(h.inst.root());
  data::Workspace other(otherHost, h.inst.catalogue());
  data::TableUse use(other);
  ASSERT_TRUE(use.open({"028S"}));
  ASSERT_TRUE(other.table(28)->lockRecord(1));
  ASSERT_TRUE(t->goTo(1));
  for (int i = 0; i < 4; ++i) h.headless().answer(2);  // "Abbandona"
  EXPECT_EQ(module->Edit(false), nullptr);
  EXPECT_FALSE(module->lEditing);
}

TEST_F(EditFormTest, FieldsCopiedWithF11ArePastedWithF12OnlyIntoTheSameWindow) {
  ASSERT_TRUE(t->goTo(2));
  CEDIT* form = edit(false);
  ASSERT_TRUE(form);
  form->Paste();
  EXPECT_TRUE(h.showed("Nessun dato da incollare.") || !h.fieldClipboard().values.empty());
  form->Copy();
  h.headless().answer(1);
  form->Esc();
  form = edit(true);
  form->Paste();
  EXPECT_EQ(form->GetBuf("Descr").asText().substr(0, 7), "Bevande");
  h.headless().answer(1);
  form->Esc();
  CEDIT elsewhere(h, 99, 0, 70, module->oBrow.get(), module.get());
  elsewhere.aFields = module->oBrow->aFields;
  ASSERT_TRUE(elsewhere.Execute(true));
  elsewhere.Paste();
  EXPECT_TRUE(h.showed("I dati negli appunti non sono validi per questa finestra."));
  elsewhere.Close();
}

// Changing an article's code carries it to its movements and stock records; with one of them held by another
// workstation nothing changes and the form keeps the new code typed.
TEST(EditFormCascade, AChangedCodeReachesEveryRelatedRecordOrNone) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(17, true, {{{"CodArt", "ART1"}, {"Descr", "Vite"}}});
  h.inst.create(22, true, {{{"CodArt", "ART1"}, {"TipoDoc", "05"}}, {{"CodArt", "ART1"}, {"TipoDoc", "06"}}});
  h.inst.create(23, true, {{{"CodArt", "ART1"}, {"CodMag", "M1"}}});
  h.inst.create(25, true);
  h.inst.create(87, true);
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "017S"}, &h));
  h.ws.select(17);
  ASSERT_TRUE(h.ws.table(17)->setOrder(1));
  ASSERT_TRUE(h.ws.table(17)->goTop());
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(17, 17);
  ASSERT_TRUE(b.Open("Articoli"));

  data::test::TestHost otherHost(h.inst.root());
  data::Workspace other(otherHost, h.inst.catalogue());
  data::TableUse use(other);
  ASSERT_TRUE(use.open({"022S"}));
  ASSERT_TRUE(other.table(22)->lockRecord(2));
  {
    ASSERT_TRUE(h.ws.KV_BLOCCATO());
    CEDIT form(h, 0, 0, 70, &b, nullptr);
    form.aFields = b.aFields;
    ASSERT_TRUE(form.Execute(false));
    ASSERT_TRUE(form.SetBuf("CodArt", Value::text("ART9")));
    for (int i = 0; i < 8; ++i) h.headless().answer(2);  // the lock dialogs: give up
    EXPECT_FALSE(form.Write());
    EXPECT_TRUE(h.showed("La modifica del codice sui record correlati"));
    EXPECT_EQ(column(h, "artic.dbf", "CodArt"), V{"ART1"});
    EXPECT_EQ(column(h, "movim.dbf", "CodArt"), (V{"ART1", "ART1"}));
    EXPECT_EQ(form.GetBuf("CodArt").asText().substr(0, 4), "ART9");  // still typed

    ASSERT_TRUE(other.table(22)->unlockRecord(2));
    EXPECT_TRUE(form.Write());
    form.Close();
  }
  EXPECT_EQ(column(h, "artic.dbf", "CodArt"), V{"ART9"});
  EXPECT_EQ(column(h, "movim.dbf", "CodArt"), (V{"ART9", "ART9"}));
  EXPECT_EQ(column(h, "situa.dbf", "CodArt"), V{"ART9"});
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

// A form nine rows high shows four inputs at a time: the ten fields of a family make three screens, which
// PgDn, PgUp and Enter on the last input go through, wrapping; the title counts them.
TEST_F(EditFormTest, InputsThatDoNotFitAreShownScreenByScreen) {
  editRows = 9;
  twoPages = false;
  module->Close();
  SetUp();
  CEDIT* form = edit(true);
  ASSERT_TRUE(form);
  auto* w = h.wm.find("Tabella famiglie - ");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title(), "Tabella famiglie - Inserimento [ 3 ]   pag.1/3");
  const size_t code = at(*form, "CodFam"), descr = at(*form, "Descr");
  EXPECT_EQ(form->nIdx, code);
  EXPECT_TRUE(form->onScreen(code) && !form->onScreen(at(*form, "FlagOra")));
  // the buttons show only because the page does not fit
  auto button = [&](const std::string& caption) {
    for (const auto& c : w->commands())
      if (c.caption == caption) return !c.keyOnly;
    return false;
  };
  EXPECT_TRUE(button("Pg&Dn ") && button("Pg&Up "));
  ASSERT_TRUE(w->press(keys::kPgDn));
  EXPECT_EQ(form->screenShown(), 2);
  EXPECT_TRUE(form->onScreen(at(*form, "FlagData")));
  EXPECT_EQ(form->nIdx, at(*form, "FlagData"));
  EXPECT_EQ(w->title(), "Tabella famiglie - Inserimento [ 3 ]   pag.2/3");
  ASSERT_TRUE(w->press(keys::kPgUp));
  ASSERT_TRUE(w->press(keys::kPgUp));  // before the first screen comes the last
  EXPECT_EQ(form->screenShown(), 3);
  // Enter moves on within the screen and, on its last input, shows the next screen
  ASSERT_TRUE(w->press(keys::kPgDn));
  EXPECT_EQ(form->screenShown(), 1);
  form->enterPressed(static_cast<int>(code));
  EXPECT_EQ(form->nIdx, descr);
  form->nIdx = at(*form, "FlagMod");  // the last input of the first screen
  form->enterPressed(static_cast<int>(form->nIdx));
  EXPECT_EQ(form->screenShown(), 2);
  // moving back from the first input of a screen wraps to its last
  form->Next(-1);
  EXPECT_EQ(form->nIdx, at(*form, "FlagDatai"));
  // an input on another screen brings its screen
  form->GoToGet(at(*form, "FlagUsri"));
  EXPECT_EQ(form->screenShown(), 3);
  // Ctrl+W leaves the input and writes, as F5 does
  form->GoToGet(code);
  ASSERT_TRUE(form->Leave(code, Value::text("P1")));
  ASSERT_TRUE(w->press(keys::kCtrlW));
  EXPECT_EQ(column(h, "famig.dbf", "CodFam"), (V{"A1", "B1", "P1"}));
  EXPECT_EQ(h.wm.find("Tabella famiglie - Inserimento"), nullptr);
}

// Folder pages keep each their current input; a page change the module refuses keeps the page shown; the
// start input may differ per page; a key without a command says so; " &Cancella " runs the module's F6.
TEST_F(EditFormTest, PagesKeepTheirInputAndTheModuleMayRefuseAChange) {
  twoPages = true;
  module->Close();
  SetUp();
  bool deleted = false;
  ASSERT_TRUE(t->goTo(2));
  CEDIT* form = edit(false);
  ASSERT_TRUE(form);
  EXPECT_EQ(h.wm.find("Tabella famiglie - ")->title(), "Tabella famiglie - Modifica record [ 2 ]   pag.1/1");
  form->GoToGet(at(*form, "Tipo2"));
  EXPECT_TRUE(form->ChangePage(2));
  EXPECT_EQ(form->nIdx, at(*form, "Descr"));
  EXPECT_TRUE(form->onScreen(at(*form, "Descr")) && !form->onScreen(at(*form, "CodFam")));
  EXPECT_TRUE(form->ChangePage(1));
  EXPECT_EQ(form->nIdx, at(*form, "Tipo2"));  // where the user left page 1
  form->bChangeTab = [](CEDIT&, int from, int to) { return !(from == 1 && to == 2); };
  EXPECT_FALSE(form->ChangePage(2));
  EXPECT_EQ(form->nPage, 1);
  EXPECT_FALSE(form->KeyDown(keys::kF9));
  EXPECT_TRUE(h.showed("Funzione non abilitata."));
  form->Esc();

  // the start input of the second page, and the delete button of a module that offers it
  module->bSetEdit = [&deleted](CWin& w, CVIEW&) {
    auto& f = static_cast<CEDIT&>(w);
    f.AddCmd(ClsCmd("F6 = Cancella", keys::kF6, [&deleted](CWin&, CVIEW*, CEditFld*) { deleted = true; }));
    f.aPages = {"&Codice", "&Altro"};
    f.aPageFields = {{0, 1}, {2, 3, 4}};
    f.nStartGet = std::vector<int>{2, 3};
    f.lSiDel = true;
    return true;
  };
  form = edit(false);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->nIdx, 1u);
  ASSERT_TRUE(form->ChangePage(2));
  EXPECT_EQ(form->nIdx, 4u);
  ASSERT_TRUE(h.wm.find("Tabella famiglie - Modifica")->choose(" &Cancella "));
  EXPECT_TRUE(deleted);
  form->Esc();
}

// Choices, dates, memos and documents: a numeric choice list stores the choice's number and shows its text;
// the calendar's date goes in through the field's check; a memo button with its own action runs it instead
// of the editor; a document that is not there is named.
TEST_F(EditFormTest, ChoicesDatesMemosAndDocuments) {
  module->bSetEdit = [](CWin& w, CVIEW&) {
    auto& f = static_cast<CEDIT&>(w);
    auto choice = std::make_shared<CEditFld>("cmb_Scelta");
    choice->buffer = Value::number(1, 1, 0);
    choice->nType = kind::kRadio;
    choice->aValori = {Value::text(" Uno "), Value::text(" Due "), Value::text(" Tre ")};
    f.aFields.push_back(choice);
    auto file = std::make_shared<CEditFld>("cmb_File");
    file->buffer = Value::text("../manca.pdf");
    file->nType = kind::kFileButton;
    f.aFields.push_back(file);
    return true;
  };
  CEDIT* form = edit(false);
  ASSERT_TRUE(form);
  const int choice = static_cast<int>(form->aFields.size()) - 2, file = choice + 1;
  EXPECT_EQ(form->inputText(choice), "Uno");
  ASSERT_TRUE(form->leaveInput(choice, "Due"));
  EXPECT_EQ(form->GetBuf("cmb_Scelta").asNumber(), 2);
  EXPECT_EQ(form->inputText(choice), "Due");
  EXPECT_EQ(form->formField(choice).choices.size(), 3u);

  // a date field: the picked day, and nothing for a day that does not exist
  const int date = static_cast<int>(at(*form, "FlagData"));
  EXPECT_EQ(form->formField(date).kind, kind::kDate);
  form->chooseDate(date, "20261214");
  EXPECT_EQ(form->dateOf(date), "20261214");
  form->chooseDate(date, "20260231");
  EXPECT_EQ(form->dateOf(date), "20261214");

  int ran = 0;
  form->aFields[at(*form, "Descr")]->bWhen = [&](const Value&, CWin*, CEditFld&) { return ++ran > 0; };
  EXPECT_FALSE(form->MemoPressed(at(*form, "Descr")));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(form->MemoPressed(at(*form, "Tipo2")));

  EXPECT_FALSE(form->OpenDocument(static_cast<size_t>(file)));
  EXPECT_TRUE(h.showed("File non trovato:"));
  EXPECT_TRUE(h.showed("../manca.pdf"));
  // a program is not opened as a document
  const std::string script = h.inst.root() + "/LOC/fattura.pdf";
  {
    std::ofstream(script) << "#!/bin/sh\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  form->SetBuf("cmb_File", Value::text(script));
  EXPECT_FALSE(form->OpenDocument(static_cast<size_t>(file)));
  EXPECT_TRUE(h.showed("Il file non \xE8 un documento:"));
  form->Esc();
}

// The euro and VAT views belong to the application: switched in one form, every other open form converts
// its working values and the browse shows its amounts in euro; switched back, everything is as stored.
TEST(EditFormViews, ASwitchInOneWindowReachesEveryOpenWindow) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(17, true, {{{"CodArt", "ART1"}, {"Descr", "Vite"}, {"PrezzoAcq", "1936.27"}, {"Prezzo1", "100"}},
                           {{"CodArt", "ART2"}, {"Descr", "Dado"}, {"PrezzoAcq", "3872.54"}, {"Prezzo1", "50"}}});
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "017S"}, &h));
  h.ws.select(17);
  ASSERT_TRUE(h.ws.table(17)->goTop());
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(17, 17);
  b.fieldNamed("PrezzoAcq")->lEuro = true;
  b.fieldNamed("PrezzoAcq")->cPicture = "@E 999,999.99";
  ASSERT_TRUE(b.Open("Articoli"));
  auto form = [&](CEDIT& f) {
    for (const auto& c : b.aFields) f.aFields.push_back(std::make_shared<CEditFld>(*c));
    f.fieldNamed("Prezzo1")->lIva = true;
    f.fieldNamed("Prezzo1")->vatRate = [] { return 22.0; };
    f.lCanWrite = false;
  };
  CEDIT one(h, 0, 0, 70, &b, nullptr), two(h, 0, 0, 70, &b, nullptr);
  form(one);
  form(two);
  ASSERT_TRUE(one.Execute(false));
  ASSERT_TRUE(two.Execute(false));
  const int price = static_cast<int>(std::find_if(b.aFields.begin(), b.aFields.end(),
                                                  [](const auto& f) { return cp::equalNoCase(f->fieldName(), "PrezzoAcq"); }) -
                                     b.aFields.begin());
  ASSERT_LT(price, static_cast<int>(b.aFields.size()));
  EXPECT_EQ(fondaco::trimBlanks(b.cell(1, price)), "3.872,54") << b.rowCount() << " " << b.aFields[price]->cName;
  one.Euro();
  EXPECT_TRUE(h.euroView());
  EXPECT_TRUE(two.lEuro);
  EXPECT_NEAR(two.GetBuf("PrezzoAcq").asNumber(), 1.0, 1e-9);
  EXPECT_EQ(fondaco::trimBlanks(b.cell(1, price)), "2,00");
  two.Iva();
  EXPECT_TRUE(one.lIva);
  EXPECT_NEAR(one.GetBuf("Prezzo1").asNumber(), 122, 1e-9);
  EXPECT_FALSE(one.BuffChanged());  // a view alone changes nothing
  two.Euro();
  two.Iva();
  EXPECT_FALSE(one.lEuro || one.lIva || h.euroView() || h.vatView());
  EXPECT_NEAR(one.GetBuf("PrezzoAcq").asNumber(), 1936.27, 1e-9);
  EXPECT_NEAR(one.GetBuf("Prezzo1").asNumber(), 100, 1e-9);
  one.Close();
  two.Close();
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

// Amounts seen in euro or with VAT: an untouched one keeps its stored value exactly (1000 lire do not come
// back as 1006.86); a changed one goes back through the view.
TEST(EditFormViews, UntouchedAmountsStayAsStoredAndChangedOnesGoBackThroughTheView) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(17, true, {{{"CodArt", "ART1"}, {"Descr", "Vite"}, {"PrezzoAcq", "1000"}, {"Prezzo1", "100"}}});
  for (int related : {22, 23, 25, 87}) h.inst.create(related, true);
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "017S"}, &h));
  h.ws.select(17);
  ASSERT_TRUE(h.ws.table(17)->goTop());
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(17, 17);
  ASSERT_TRUE(b.Open("Articoli"));
  auto write = [&](const std::function<void(CEDIT&)>& change) {
    ASSERT_TRUE(h.ws.table(17)->goTop());
    ASSERT_TRUE(h.ws.KV_BLOCCATO());
    h.euro = h.vat = false;  // each round starts from the stored view
    CEDIT form(h, 0, 0, 70, &b, nullptr);
    for (const auto& f : b.aFields) form.aFields.push_back(std::make_shared<CEditFld>(*f));
    form.fieldNamed("PrezzoAcq")->lEuro = true;
    form.fieldNamed("Prezzo1")->lIva = true;
    form.fieldNamed("Prezzo1")->vatRate = [] { return 22.0; };
    ASSERT_TRUE(form.Execute(false));
    form.Euro();
    form.Iva();
    EXPECT_NEAR(form.GetBuf("PrezzoAcq").asNumber(), 0.52, 1e-9);
    EXPECT_NEAR(form.GetBuf("Prezzo1").asNumber(), 122, 1e-9);
    EXPECT_FALSE(form.BuffChanged());  // the views alone change nothing
    change(form);
    EXPECT_TRUE(form.Write());
    form.Close();
  };
  write([](CEDIT& f) { ASSERT_TRUE(f.SetBuf("Descr", Value::text("Vite zincata"))); });
  EXPECT_EQ(column(h, "artic.dbf", "PrezzoAcq"), V{"1000.000"});
  EXPECT_EQ(column(h, "artic.dbf", "Prezzo1"), V{"100.000"});
  // the calculator computes plain arithmetic only
  ASSERT_TRUE(h.ws.table(17)->goTop());
  ASSERT_TRUE(h.ws.KV_BLOCCATO());
  {
    CEDIT calc(h, 0, 0, 70, &b, nullptr);
    for (const auto& f : b.aFields) calc.aFields.push_back(std::make_shared<CEditFld>(*f));
    ASSERT_TRUE(calc.Execute(false));
    size_t sconto = 0;
    while (!cp::equalNoCase(calc.aFields[sconto]->fieldName(), "Sconto1")) ++sconto;
    h.headless().answerPrompt({"(10+5)/2"});
    EXPECT_TRUE(calc.Calculate(sconto));
    EXPECT_NEAR(calc.GetBuf("Sconto1").asNumber(), 7.5, 1e-9);
    h.headless().answerPrompt({"Prezzo1*2"});
    EXPECT_FALSE(calc.Calculate(sconto));
    EXPECT_TRUE(h.showed("Formula non valida:"));
    EXPECT_EQ(h.traces.back(), "errore CtrlFormula: Prezzo1*2");
    EXPECT_NEAR(calc.GetBuf("Sconto1").asNumber(), 7.5, 1e-9);
    h.headless().answer(1);
    calc.Esc();
  }
  write([](CEDIT& f) {
    ASSERT_TRUE(f.SetBuf("PrezzoAcq", Value::number(1)));
    ASSERT_TRUE(f.SetBuf("Prezzo1", Value::number(244)));
  });
  EXPECT_EQ(column(h, "artic.dbf", "PrezzoAcq"), V{"1936.270"});
  EXPECT_EQ(column(h, "artic.dbf", "Prezzo1"), V{"200.000"});
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

TEST(EditFormValidators, CodeFlagsAreOneOfThree) {
  for (const char* ok : {"-", "=", "+", " + "}) EXPECT_TRUE(CTRLFLAG(Value::text(ok))) << ok;
  for (const char* bad : {"", "*", "++", "x"}) EXPECT_FALSE(CTRLFLAG(Value::text(bad))) << bad;
  EXPECT_FALSE(CTRLFLAG(Value::number(1)));
}

}  // namespace
}  // namespace fondaco::archive
