// The declared screens: every registered one agrees with the dictionary and opens its list, form and search
// headless; a fault in a declaration is named at start; a unique field of each kind (a code, a code within
// its family, a number) is refused at write time when another workstation took it meanwhile, even when the
// input was never left.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/window.h"
#include "archive/screen.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "masterdata/families.h"
#include "masterdata/payment_terms.h"
#include "masterdata/screens.h"
#include "masterdata/vat_codes.h"

namespace fondaco::masterdata {
namespace {

using archive::CEDIT;
using archive::Screen;
using archive::test::ArchiveHost;
using expr::Value;
namespace tables = data::tables;

// Turns declared screens into running windows and checks what they show and do without a display.
// The fixture registers the real screens and creates the framework's tables; a test then takes a
// registered screen or declares a small static one of its own. buildScreen makes a module from the
// declaration, Run opens its list, and from there the test reaches the list through oBrow, the
// form through Edit and the panel through oClip. Tables must exist before a screen that uses them
// is built, so tests create them first. The last test adds a second workspace over the same
// directory to play another workstation.
void registerAll() { registerMasterDataScreens(); }

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAll();
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    h.inst.create(tables::kSetup);
  }
  void createTables(const Screen& s) {
    for (int t : s.tables) {
      // a second number of a file (the carriers in the parties' file) is made as the file's own table
      for (int first = 1; first < t; ++first)
        if (h.inst.dict().GetName(first) == h.inst.dict().GetName(t)) {
          t = first;
          break;
        }
      if (made.insert(t).second) h.inst.create(t);
    }
    if (made.insert(s.table).second) h.inst.create(s.table);
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h, true};
  std::set<int> made{tables::kWindows, tables::kWindowColumns, tables::kProfiles, tables::kSetup};
};

TEST_F(ScreensTest, EveryRegisteredScreenAgreesWithTheDictionaryAndOpensItsListFormAndSearch) {
  const auto& screens = archive::registeredScreens();
  ASSERT_FALSE(screens.empty());
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // problems found.
  EXPECT_EQ(archive::verifyScreens(h.inst.dict(), screens), std::vector<std::string>{});
  for (const Screen* s : screens) {
    SCOPED_TRACE(s->name);
    createTables(*s);
    auto m = archive::buildScreen(h, {}, *s);
    m->Run();
    ASSERT_TRUE(m->running());
    EXPECT_EQ(m->oBrow->aFields.size(), s->columns.size());
    // The cast gives null if the screen opens some other kind of form, which the assertion below
    // then reports.
    CEDIT* form = dynamic_cast<CEDIT*>(m->Edit(true));
    ASSERT_TRUE(form);
    // The declaration groups its fields by page while the form holds them in one flat list, so the
    // pages' counts are summed.
    size_t declared = 0;
    for (const auto& p : s->form) declared += p.fields.size();
    EXPECT_EQ(form->aFields.size(), declared);
    form->Close();
    ASSERT_TRUE(m->Ricl());
    EXPECT_FALSE(m->oRicl->aFields.empty());
    m->oRicl->Close();
    m->Close();
    // The traces belong to the host and are searched again from the start on each turn; a missing
    // field is therefore first reported under the screen that caused it.
    for (const auto& t : h.traces) EXPECT_EQ(t.find("campo non trovato"), std::string::npos) << t;
  }
}

TEST_F(ScreensTest, AFaultInADeclarationIsNamedWithItsScreenAndField) {
  // Declares two faults besides the borrowed window numbers: a list column with order 9, which the
  // table does not have, and a form field misspelt as Descrizone.
  static const Screen bad{.name = "prova",
                          .title = "Prova",
                          .table = tables::kFamilies,
                          .windows = archive::windows::kFamilies,  // the families' numbers
                          .columns = {{"CodFam", "Codice", "", 9}},
                          .form = {{"&Generale", {{.field = "Descrizone", .label = "Descrizione"}}}},
                          .returns = "CodFam"};
  // The families' screen comes first, so the clash over the numbers is charged to the second one.
  const auto problems = archive::verifyScreens(h.inst.dict(), {&familiesScreen(), &bad});
  // Looks for a part of a message, so the checks do not depend on the order or the full wording of
  // the problems.
  auto said = [&problems](const std::string& part) {
    for (const auto& p : problems)
      if (p.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(said("prova: modulo: campo Descrizone non esiste")) << testing::PrintToString(problems);
  // The escape is a single-byte accented letter. A hex escape takes in as many hex digits as
  // follow it, so the blank after it matters: a letter from a to f there would be read as part of
  // the number.
  EXPECT_TRUE(said("prova: finestra 64 gi\xE0 usata da famiglie"));
  EXPECT_TRUE(said("prova: colonna CodFam: ordinamento 9 inesistente"));
  // The exact count also shows that nothing else in the declaration was reported.
  EXPECT_EQ(problems.size(), 5u) << testing::PrintToString(problems);  // the three numbers and the two faults
}

// A declared column may be an expression over the row or a callback on its record, placed among the fields.
TEST_F(ScreensTest, DeclaredColumnsMayBeExpressionsOrCallbacks) {
  h.inst.create(tables::kFamilies, true, {{{"CodFam", "A1"}, {"Descr", "Alimentari"}}, {{"CodFam", "B1"}, {"Descr", "Bevande"}}});
  static const Screen computedColumns{
      .name = "colonne",
      .title = "Colonne calcolate",
      .table = tables::kFamilies,
      .windows = {990, 991, 0, 0},
      .columns = {{.field = "Maiuscole", .heading = "Maiuscole", .expression = "Upper(Descr)"},
                  {"CodFam", "Codice", "@!", 1},
                  {.field = "Lunghezza", .heading = "Lunghezza",
                   .value = [](archive::CVIEW& v) {
                     // Reads the table's current record, so the value is right only if the list
                     // has placed the table on the row being drawn.
                     return Value::text(v.host().workspace().table(tables::kFamilies)->trimmedText("CodFam") + "!");
                   }}}};
  // Maiuscole and Lunghezza are not fields of the table; a column with an expression or a callback
  // is accepted all the same.
  EXPECT_EQ(archive::verifyScreens(h.inst.dict(), {&computedColumns}), std::vector<std::string>{});
  auto m = archive::buildScreen(h, {}, computedColumns);
  m->Run();
  ASSERT_TRUE(m->running());
  ASSERT_EQ(m->oBrow->aFields.size(), 3u);
  EXPECT_EQ(m->oBrow->cell(0, 0), "ALIMENTARI");
  EXPECT_EQ(m->oBrow->cell(1, 1), "B1");
  // Row 1 is read before row 0, so a callback left on the wrong record would give the same text
  // twice.
  EXPECT_EQ(m->oBrow->cell(1, 2), "B1!");
  EXPECT_EQ(m->oBrow->cell(0, 2), "A1!");
  m->Close();
}

// Amounts declared in euro and VAT included follow the program's views in the list and in the form; an
// input declared beside the previous one shares its row.
TEST_F(ScreensTest, DeclaredAmountsFollowTheEuroAndVatViewsAndInputsSitSideBySide) {
  h.inst.create(tables::kArticles, true,
                {{{"CodArt", "ART1"}, {"Descr", "Vite"}, {"UM", "PZ"}, {"Prezzo1", "1936.27"}},
                 {{"CodArt", "ART2"}, {"Descr", "Dado"}, {"UM", "PZ"}, {"Prezzo1", "3872.54"}}});
  for (int related : {22, 23, 25, 87}) h.inst.create(related, true);
  static const Screen prices{
      .name = "prezzi",
      .title = "Prezzi",
      .table = tables::kArticles,
      .windows = {992, 993, 0, 991},
      .columns = {{"CodArt", "Codice", "@!", 1},
                  {.field = "Prezzo1", .heading = "Prezzo", .picture = "999,999,999", .total = true, .euro = true,
                   .vat = true, .vatRate = [](archive::CVIEW&) { return 22.0; }}},
      .panel = {{.field = "Prezzo1", .label = "Prezzo", .picture = "999,999,999", .euro = true, .vat = true,
                 .vatRate = [](archive::CVIEW&) { return 22.0; }}},
      .form = {{"&Generale",
                {{.field = "CodArt", .label = "Codice", .unique = archive::Unique{}},
                 {.field = "Descr", .label = "Descrizione"},
                 {.field = "UM", .label = "U.M.", .beside = true},
                 {.field = "Prezzo1", .label = "Prezzo", .picture = "999,999,999", .euro = true, .vat = true,
                  .vatRate = [](archive::CVIEW&) { return 22.0; }}}}}};
  EXPECT_EQ(archive::verifyScreens(h.inst.dict(), {&prices}), std::vector<std::string>{});
  auto m = archive::buildScreen(h, {}, prices);
  m->Run();
  ASSERT_TRUE(m->running());
  auto shown = [&] { return std::string(trimBlanks(m->oBrow->cell(0, 1))); };
  auto* clip = static_cast<archive::CVIEW2&>(*m).oClip.get();
  ASSERT_TRUE(clip);
  auto panel = [&] { return std::string(trimBlanks(clip->value(0))); };
  ASSERT_TRUE(m->oBrow->lTotali);  // the footer adds up what the cells show, in every view
  EXPECT_EQ(shown(), "1,936");
  EXPECT_EQ(panel(), "1,936");
  EXPECT_EQ(m->oBrow->total(1), "5,809");
  h.setEuroView(true);
  EXPECT_EQ(shown(), "1.00");
  EXPECT_EQ(panel(), "1.00");
  EXPECT_EQ(m->oBrow->total(1), "3.00");
  h.setVatView(true);
  EXPECT_EQ(shown(), "1.22");
  EXPECT_EQ(panel(), "1.22");
  EXPECT_EQ(m->oBrow->total(1), "3.66");
  h.setEuroView(false);
  h.setVatView(false);
  EXPECT_EQ(m->oBrow->total(1), "5,809");
  CEDIT* form = dynamic_cast<CEDIT*>(m->Edit(false));
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->formField(static_cast<int>(archive::test::at(*form, "UM"))).side);
  EXPECT_FALSE(form->formField(static_cast<int>(archive::test::at(*form, "Descr"))).side);
  h.setEuroView(true);
  EXPECT_NEAR(form->GetBuf("Prezzo1").asNumber(), 1.00, 1e-9);
  form->Close();
  m->Close();
}

// A screen's own rules hook the list's focus, its activation and the prefix of a typed search, and the
// form's activation and keys.
TEST_F(ScreensTest, HooksSeeFocusActivationTheSearchPrefixAndTheFormsKeys) {
  h.inst.create(tables::kFamilies, true,
                {{{"CodFam", "A1"}, {"Descr", "Alimentari"}}, {{"CodFam", "B1"}, {"Descr", "Bevande"}},
                 {{"CodFam", "B2"}, {"Descr", "Birre"}}});
  static int gained = 0, lost = 0, listActive = 0, formActive = 0;
  static bool closable = false;
  static const Screen hooked{
      .name = "ganci",
      .title = "Ganci",
      .table = tables::kFamilies,
      .windows = {994, 995, 996, 0},
      .columns = {{"CodFam", "Codice", "@!", 1}, {"Descr", "Descrizione"}},
      .form = {{"&Generale", {{.field = "CodFam", .label = "Codice"}, {.field = "Descr", .label = "Descrizione"}}}},
      .onBrowse = [](archive::CBROWSE& b, archive::CVIEW&) {
        b.bGotFocus = [](archive::CBROWSE&) { ++gained; };
        b.bLostFocus = [](archive::CBROWSE&) { ++lost; };
        b.bAfterActive = [](archive::CBROWSE&, archive::CVIEW* v) { listActive += v ? 1 : 100; };
        b.bXSeekPrefix = [](archive::CBROWSE&) { return std::string("B"); };
        b.bValid = [](archive::CBROWSE&) { return closable; };
      },
      .onForm = [](CEDIT& form, archive::CVIEW&) {
        form.bAfterActive = [](CEDIT&) { ++formActive; };
        // F11 (copy the fields) is swallowed; F12 does what F11 did
        form.bOnExit = [](CEDIT&, int key) {
          return key == archive::keys::kF11 ? 0 : key == archive::keys::kF12 ? archive::keys::kF11 : key;
        };
      }};
  auto m = archive::buildScreen(h, {}, hooked);
  m->Run();
  ASSERT_TRUE(m->running());
  EXPECT_EQ(listActive, 1);
  const int before = gained;
  h.windowList().setCurrent(nullptr);
  EXPECT_EQ(lost, 1);
  h.windowList().setCurrent(m->oBrow.get());
  EXPECT_EQ(gained, before + 1);
  h.headless().answerPrompt({"2"});
  m->oBrow->Ricerca();
  EXPECT_EQ(h.ws.table(tables::kFamilies)->trimmedText("Descr"), "Birre");
  CEDIT* form = dynamic_cast<CEDIT*>(m->Edit(false));
  ASSERT_TRUE(form);
  EXPECT_EQ(formActive, 1);
  EXPECT_FALSE(form->KeyDown(archive::keys::kF11));
  EXPECT_TRUE(h.fieldClipboard().values.empty());
  EXPECT_TRUE(form->KeyDown(archive::keys::kF12));
  EXPECT_FALSE(h.fieldClipboard().values.empty()) << "F12 did not run as F11";
  form->Close();
  // the list's own check keeps it open against Esc and the close box, until it agrees
  ui::HeadlessWindow* w = h.wm.find("Ganci");
  ASSERT_TRUE(w);
  EXPECT_TRUE(m->oBrow->KeyDown(archive::keys::kEsc));
  w->userClose();
  EXPECT_TRUE(m->running());
  closable = true;
  w->userClose();
  EXPECT_FALSE(m->running());
}

// A bar's check box follows the program's VAT view and switches it; a button above the grid runs on the
// list's current row.
TEST_F(ScreensTest, ABarsCheckBoxAndButtonAct) {
  h.inst.create(tables::kFamilies, true, {{{"CodFam", "A1"}, {"Descr", "Alimentari"}}});
  static std::string pressedOn;
  // The two flags after a control's text mark a check box and a place above the grid. The check
  // box has a callback for its state and one for the click; the button leaves the first empty,
  // having no state to show.
  static const Screen switches{
      .name = "interruttori",
      .title = "Interruttori",
      .table = tables::kFamilies,
      .windows = {997, 998, 0, 0},
      .columns = {{"CodFam", "Codice", "@!", 1}},
      .bar = {{" Iva inclusa ", true, false, [](archive::CVIEW& v) { return v.host().vatView(); },
               [](archive::CVIEW& v, bool on) { v.host().setVatView(on); }},
              {"Riepilogo", false, true, {},
               [](archive::CVIEW& v, bool) {
                 pressedOn = v.host().workspace().table(tables::kFamilies)->trimmedText("CodFam");
               }}}};
  // Set before the list opens, so the box must start checked and the click below must switch it
  // off.
  h.vat = true;
  auto m = archive::buildScreen(h, {}, switches);
  m->Run();
  ui::HeadlessWindow* w = h.wm.find("Interruttori");
  ASSERT_TRUE(w);
  ASSERT_EQ(w->barControls().size(), 2u);
  EXPECT_TRUE(w->barControls()[0].checkBox);
  EXPECT_TRUE(w->barControls()[0].checked) << "the check box does not show the VAT view";
  EXPECT_TRUE(w->barControls()[1].above);
  ASSERT_TRUE(w->clickBarControl(" Iva inclusa "));
  EXPECT_FALSE(h.vat);
  ASSERT_TRUE(w->clickBarControl("Riepilogo"));
  // The handler reads the table's current record, so this shows that the table stood on the list's
  // row when the button was pressed.
  EXPECT_EQ(pressedOn, "A1");
  m->Close();
}

// A detail panel's lines go on the folder pages they name, a line without one on the page before it; the
// page shown is kept by the panel.
TEST_F(ScreensTest, APanelsLinesGoOnTheirFolderPages) {
  h.inst.create(tables::kArticles, true, {{{"CodArt", "ART1"}, {"Descr", "Vite"}, {"Prezzo1", "10"}}});
  for (int related : {22, 23, 25, 87}) h.inst.create(related, true);
  // Descr and Prezzo2 name no page, so they follow CodArt onto the first and Prezzo1 onto the
  // second.
  static const Screen paged{.name = "pagine",
                            .title = "Pagine",
                            .table = tables::kArticles,
                            .windows = {980, 981, 0, 982},
                            .columns = {{"CodArt", "Codice", "@!", 1}},
                            .panel = {{.field = "CodArt", .label = "Codice", .page = "&Generale"},
                                      {.field = "Descr", .label = "Descrizione"},
                                      {.field = "Prezzo1", .label = "Prezzo", .page = "&Prezzi"},
                                      {.field = "Prezzo2", .label = "Prezzo 2"}}};
  EXPECT_EQ(archive::verifyScreens(h.inst.dict(), {&paged}), std::vector<std::string>{});
  // The panel belongs to CVIEW2, while buildScreen returns a more general type; the cast gives
  // null if no such view was built.
  auto m = std::dynamic_pointer_cast<archive::CVIEW2>(archive::buildScreen(h, {}, paged));
  ASSERT_TRUE(m);
  m->Run();
  ASSERT_TRUE(m->oClip);
  archive::CClip& clip = *m->oClip;
  // Pages stand in the order in which the lines first name them.
  EXPECT_EQ(clip.pages(), (std::vector<std::string>{"&Generale", "&Prezzi"}));
  EXPECT_EQ(clip.pageOf(1), 0);
  EXPECT_EQ(clip.pageOf(2), 1);
  EXPECT_EQ(clip.pageOf(3), 1);
  EXPECT_EQ(clip.value(1), "Vite");
  clip.pageChosen(1);
  EXPECT_EQ(clip.currentPage(), 1);
  EXPECT_FALSE(clip.wrapped(1));
  m->Close();
}

// A list's range between two numeric bounds (banks 3 to 7 of 3, 7 and 9).
TEST_F(ScreensTest, AListsRangeTakesNumericBounds) {
  h.inst.create(tables::kBanks, true, {{{"baCodice", "3"}}, {{"baCodice", "7"}}, {{"baCodice", "9"}}});
  // Banks was created directly to give it rows, so it is marked by hand; otherwise createTables
  // would create it again.
  made.insert(tables::kBanks);
  createTables(banksScreen());
  auto m = archive::buildScreen(h, {}, banksScreen());
  m->Run();
  m->oBrow->SetFilter(Value::number(3, 3, 0), Value::number(7, 3, 0));
  // Both bounds are included: 3 and 7 are in, 9 is out.
  EXPECT_EQ(m->oBrow->rowCount(), 2);
  // An empty upper bound does not leave the range open: bank 9 lies above 8 and still does not
  // show.
  m->oBrow->SetFilter(Value::number(8, 3, 0), Value());
  EXPECT_EQ(m->oBrow->rowCount(), 0);
  m->oBrow->ResetFilter();
  EXPECT_EQ(m->oBrow->rowCount(), 3);
  m->Close();
}

// A column declared as a choice shows the item its stored number stands for.
TEST_F(ScreensTest, AChoiceColumnShowsItsItem) {
  h.inst.create(tables::kVatCodes, true,
                {{{"IvCodice", "22"}, {"IvaFlag", "1"}}, {{"IvCodice", "N4"}, {"IvaFlag", "4"}}, {{"IvCodice", "X"}, {"IvaFlag", "0"}}});
  // The choices are counted from 1: a stored 1 shows the first item, 4 the fourth, and 0 has none.
  // The blanks around an item are trimmed in the cell.
  static const Screen flags{.name = "flag",
                            .title = "Flag",
                            .table = tables::kVatCodes,
                            .windows = {983, 984, 0, 0},
                            .columns = {{"IvCodice", "Codice", "@!", 1},
                                        {.field = "IvaFlag", .heading = "Tipo", .control = archive::Control::kCombo,
                                         .choices = {" iva normale ", " non detraibile", " non imponibile", " esente "}}}};
  auto m = archive::buildScreen(h, {}, flags);
  m->Run();
  EXPECT_EQ(m->oBrow->cell(0, 1), "iva normale");
  EXPECT_EQ(m->oBrow->cell(1, 1), "esente");
  EXPECT_EQ(trimBlanks(m->oBrow->cell(2, 1)), "0") << "a number without its item shows as stored";
  EXPECT_FALSE(m->oBrow->checkColumn(1));
  m->Close();
}

// A quantity the list keeps itself is typed in its cell: read through its picture, checked, written under
// the record's lock with its stamp; a refusal writes nothing. A value picked in a selection goes into that
// cell. An image column names its image per row and says what it means in its tooltip.
TEST_F(ScreensTest, ACellEditedInPlaceIsCheckedAndWrittenAndAnImageColumnHasItsTip) {
  h.inst.create(tables::kStock, true,
                {{{"CodArt", "ART1"}, {"CodMag", "01"}, {"ScortaMin", "2"}}, {{"CodArt", "ART2"}, {"CodMag", "01"}}});
  static const Screen stock{
      .name = "scorte",
      .title = "Scorte",
      .table = tables::kStock,
      .windows = {981, 982, 0, 0},
      .columns = {{"CodArt", "Codice", "@!", 1},
                  {.field = "Sotto", .heading = "Sotto", .expression = "iif(ScortaMin > 0, 'no', 'ok')",
                   .control = archive::Control::kImage, .images = {{"ok", "Ok"}, {"no", "Sotto scorta"}}},
                  {.field = "ScortaMin", .heading = "Scorta minima", .picture = "@E 9999999.99", .editable = true,
                   .valid = [](archive::CVIEW&, const Value& v) { return v.isNumber() && v.asNumber() >= 0; },
                   .validMessage = "La scorta minima non pu\xF2 essere negativa."}}};
  auto m = archive::buildScreen(h, {}, stock);
  m->Run();
  ASSERT_TRUE(m->running());
  archive::CBROWSE& b = *m->oBrow;
  xbase::Table* t = h.ws.table(tables::kStock);
  EXPECT_FALSE(b.editable(0));
  ASSERT_TRUE(b.editable(2));
  EXPECT_EQ(b.editText(0, 2), "2,00");
  // an image per row, and what it means
  EXPECT_TRUE(b.imageColumn(1));
  EXPECT_EQ(b.cell(0, 1), "no");
  EXPECT_EQ(b.cellTip(0, 1), "Sotto scorta");
  EXPECT_EQ(b.cellTip(1, 1), "Ok");

  struct Case {
    const char* typed;
    bool written;
    double stored;
    const char* said;
  };
  const Case cases[] = {{"-1", false, 2, "La scorta minima non pu\xF2 essere negativa."},
                        {"abc", false, 2, "Valore non valido: abc"},
                        {"7,5", true, 7.5, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(b.editCell(0, 2, c.typed), c.written);
    ASSERT_TRUE(t->goTo(1));
    EXPECT_DOUBLE_EQ(t->number("ScortaMin"), c.stored);
    if (c.said) {
      EXPECT_TRUE(h.showed(c.said));
    }
  }
  EXPECT_EQ(t->trimmedText("FlagMod"), "M");  // stamped as a change
  EXPECT_FALSE(t->isRecordLocked(1));
  // a pick made in a selection this list opened goes into the current cell
  b.GoTopBotSafe(true);
  b.columnChosen(2);
  b.receiveChoice(Value::number(3));
  ASSERT_TRUE(t->goTo(1));
  EXPECT_DOUBLE_EQ(t->number("ScortaMin"), 3);
  // choosing a row, nothing is edited in place
  b.lSelect = true;
  EXPECT_FALSE(b.editable(2));
  m->Close();
}

// Each kind of unique field: the value typed (set without leaving the input), what another workstation
// writes meanwhile, and whether the write must be refused.
struct Race {
  const char* what;
  // A function rather than a screen, so the declaration is fetched when the race is run.
  const Screen& (*screen)();
  // What the list is filtered on when it opens; for a subfamily this is the family, which the test
  // does not set in the form itself.
  std::string filter;
  const char* field;
  Value typed;
  // The fields of the other workstation's record. Text or number is chosen from the kind of the
  // value.
  std::vector<std::pair<const char*, Value>> theirs;
  bool refused;
};

TEST_F(ScreensTest, AUniqueFieldTakenByAnotherWorkstationMeanwhileIsRefusedAtWriteTime) {
  // Tables last from one race to the next, so ALIM/NEW is still there in the third one. That race
  // uses OTH, which only BEVA has, so it tests the family's part in the comparison.
  const std::vector<Race> races{
      {"a code", familiesScreen, "", "CodFam", Value::text("D1"), {{"CodFam", Value::text("D1")}}, true},
      {"a code within its family", subfamiliesScreen, "ALIM", "CodSotFam", Value::text("NEW"),
       {{"CodFam", Value::text("ALIM")}, {"CodSotFam", Value::text("NEW")}}, true},
      {"the same code in another family", subfamiliesScreen, "ALIM", "CodSotFam", Value::text("OTH"),
       {{"CodFam", Value::text("BEVA")}, {"CodSotFam", Value::text("OTH")}}, false},
      {"a number", banksScreen, "", "baCodice", Value::number(7, 3, 0), {{"baCodice", Value::number(7, 3, 0)}}, true},
  };
  // A second host and workspace over the same directory share the data files but not the open
  // tables, as a second workstation would.
  data::test::TestHost otherHost(h.inst.root());
  data::Workspace other(otherHost, h.inst.catalogue());
  for (const Race& r : races) {
    SCOPED_TRACE(r.what);
    const Screen& s = r.screen();
    createTables(s);
    auto m = archive::buildScreen(h, {false, r.filter, true}, s);
    m->Run();
    CEDIT* form = dynamic_cast<CEDIT*>(m->Edit(true));
    ASSERT_TRUE(form);
    // Sets the value without leaving the input, so the check made on leaving has not run and the
    // write itself must find the duplicate.
    ASSERT_TRUE(form->setWorkingValue(r.field, r.typed));
    {
      // Lives in its own block, so it is gone before the form tries to write.
      data::TableUse use(other);
      char code[8];
      // The table number is padded to three digits with an S after it: 16 would give 016S.
      std::snprintf(code, sizeof code, "%03dS", s.table);
      ASSERT_TRUE(use.open({code}));
      ASSERT_TRUE(use.append(s.table, [&r](xbase::Table& t) {
        for (const auto& [name, value] : r.theirs) {
          const size_t i = static_cast<size_t>(t.fieldIndex(name));
          // A field that cannot be set ends the callback with false instead of going on with a
          // half-filled record.
          if (!(value.isText() ? t.setText(i, value.asText()) : t.setNumber(i, value.asNumber())).isOk()) return false;
        }
        return true;
      }));
    }
    // Counted after the other workstation's append, so any difference below is the form's own
    // record: none when refused, one when accepted.
    const uint32_t before = h.ws.table(s.table)->recordCount();
    EXPECT_EQ(form->Convalida(), !r.refused);
    EXPECT_EQ(h.ws.table(s.table)->recordCount(), before + (r.refused ? 0u : 1u));
    if (r.refused) {
      EXPECT_TRUE(h.showed("gi\xE0 esistente"));
    }
    form->Close();
    m->Close();
  }
}

}  // namespace
}  // namespace fondaco::masterdata
