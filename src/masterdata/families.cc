// Families, subfamilies, warehouses and banks.
#include "masterdata/families.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "data/codes.h"
#include "data/tables.h"
#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CEditFld;
using archive::ClsCmd;
using archive::ClsFold;
using archive::CVIEW;
using archive::CWin;
using archive::Label;
using expr::Value;
namespace keys = archive::keys;

namespace {

using archive::Column;
using archive::FormField;
using archive::FormPage;
using archive::Screen;
using archive::Unique;
namespace tables = data::tables;
namespace windows = archive::windows;

// The layout of an Italian IBAN: two characters of country, two check digits, the CIN, ten digits
// of ABI and CAB, twelve characters of account. The form's input and the grid's column share it so
// that both show the same shape.
constexpr const char* kIbanPicture = "XX99X9999999999XXXXXXXXXXXX";

// The family a subfamilies' list is about: its filter, as the key's first four characters.
std::string familyOf(CVIEW& view) { return padRight(view.cFiltro, 4); }
// The form's counterpart of `familyOf`: the family code from the input, padded to four characters,
// or four blanks when the value is not text. It is the prefix of the subfamily's uniqueness check
// and the key of the description shown beside the code.
std::string familyTyped(CEDIT& form) {
  const Value v = form.GetBuf("CodFam");
  return padRight(v.isText() ? v.asText() : std::string(), 4);
}

}  // namespace

// Callers pass codes already padded, so blanks are trimmed first to tell "no code" from a real
// one, then the code is padded back to the key's width: "A1" with blanks around it is sought as
// "A1" and two blanks. A blank code returns before the table is read.
std::string familyDescription(data::Workspace& ws, std::string_view code) {
  const std::string key(trimBlanks(code));
  return key.empty() ? std::string() : data::describeCode(ws, tables::kFamilies, 1, padRight(key, 4), "Descr");
}

// ---- families ----

const Screen& familiesScreen() {
  // Built once and kept for the life of the program; the commands therefore reach the host through
  // the view they are given.
  static const Screen s{
      .name = "famiglie",
      .title = "Tabella famiglie",
      .table = tables::kFamilies,
      .tables = {tables::kSubfamilies},
      .windows = windows::kFamilies,
      .browseRows = 14,
      .browseCols = 60,
      .formCols = 70,
      .columns = {{"CodFam", "Codice", "@!", 1}, {"Descr", "Descrizione", "", 2}},
      .form = {{"&Generale",
                {{.field = "CodFam", .label = "Codice", .picture = "@!", .unique = Unique{}},
                 {.field = "Descr", .label = "Descrizione", .picture = "@!"}}}},
      .returns = "CodFam",
      // the subfamilies of the family on the current row, following it row by row
      .commands = {{"F7 = Sottofamiglie", keys::kF7,
                    [](CVIEW& view) {
                      // The host is what the callback below holds on to, by reference, so it must
                      // live as long as the child list does.
                      archive::Host& h = view.host();
                      M_SOTTO(h, false, std::function<std::string()>([&h] {
                                // The table is asked for at each call and its current record read
                                // then, which is what makes the child list follow the parent's
                                // row. With no table or no current record the result is four
                                // blanks, so the prefix keeps its full width.
                                xbase::Table* t = h.workspace().table(tables::kFamilies);
                                return t && !t->eof() ? padRight(t->trimmedText("CodFam"), 4) : std::string("    ");
                              }),
                              false);
                    },
                    "Sottofamiglie", false, "F7"}},
      .deletion = Screen::Deletion::kAsk,
      .deletionQuestion = "La cancellazione della famiglia;comporta quella delle sottofamiglie collegate.;Continuare?",
      .listingLayout = 3};
  return s;
}

std::shared_ptr<CVIEW> familiesModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), familiesScreen());
}

// The three loose arguments are packed into the view's arguments, the module is built and run at
// once, and its result is handed back. A caller that wants to adjust the module before it runs
// uses `familiesModule` instead.
expr::Value M_FAMIG(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return familiesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- subfamilies ----

const Screen& subfamiliesScreen() {
  static const Screen s{
      .name = "sottofamiglie",
      .title = "Tabella sottofamiglie",
      .table = tables::kSubfamilies,
      .tables = {tables::kFamilies},
      .windows = windows::kSubfamilies,
      .browseRows = 13,
      .browseCols = 60,
      .formCols = 54,
      .columns = {{"CodSotFam", "Codice", "@!", 1}, {"Descr", "Descrizione"}},
      .form = {{"&Generale",
                {{.field = "CodFam", .label = "Codice famiglia", .picture = "@!",
                  .fixed = [](CVIEW& view) { return Value::text(familyOf(view)); }},
                 // unique within its family
                 {.field = "CodSotFam", .label = "Codice sottofamiglia", .picture = "@!",
                  .unique = Unique{1, familyTyped, false}},
                 {.field = "Descr", .label = "Descrizione", .picture = "@!"}}}},
      .returns = "CodSotFam",
      .deletion = Screen::Deletion::kAsk,
      .deletionQuestion = "La cancellazione della sottofamiglia;comporta quella delle categorie collegate.;Continuare?",
      // which family: the bar above the grid, on every row change
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            // An unknown family shows its code alone; a known one shows code and description, the
            // latter cut to 40 characters. The view is held by reference, so its filter is read
            // afresh whenever the bar is filled.
            auto bar = [&view](CBROWSE& browse, bool create) {
              const std::string code = familyOf(view);
              const std::string descr = familyDescription(view.host().workspace(), code);
              browse.DispSopra({{{"Famiglia..: ", descr.empty() ? code : code + " " + descr.substr(0, 40)}}}, create);
            };
            // The earlier start-up step is copied before `bInit` is replaced, and runs before the
            // bar is created.
            auto init = b.bInit;
            b.bInit = [bar, init](CBROWSE& browse) {
              if (init) init(browse);
              bar(browse, true);
            };
            // The same chaining for the idle step, which refills the bar that `bInit` created; the
            // order of the two therefore matters.
            auto idle = b.bOnIdle;
            b.bOnIdle = [bar, idle](CBROWSE& browse) {
              if (idle) idle(browse);
              bar(browse, false);
            };
          },
      // the family's description beside its code
      .onForm =
          [](CEDIT& form, CVIEW&) {
            // The description is looked up from what the input holds now, not from the view's
            // filter, so it matches the code on the form.
            form.bOnDisp = [](CEDIT& f) { f.Relate("CodFam", familyDescription(f.host().workspace(), familyTyped(f))); };
          },
      .listingLayout = 3};
  return s;
}

std::shared_ptr<CVIEW> subfamiliesModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), subfamiliesScreen());
}

// The family may come as a text or as a callback; F7 in the families list passes a callback, so
// the list is not tied to the family it was opened on.
expr::Value M_SOTTO(archive::Host& host, bool lRetSel, archive::Filter family, bool lFromMenu) {
  return subfamiliesModule(host, {lRetSel, std::move(family), lFromMenu})->Run();
}

// ---- warehouses ----

const Screen& warehousesScreen() {
  static const Screen s{
      .name = "magazzini",
      .title = "Tabella magazzini",
      .table = tables::kWarehouses,
      .tables = {tables::kStock, tables::kParties, tables::kDestinations},
      .windows = windows::kWarehouses,
      .browseRows = 10,
      .browseCols = 58,
      .formCols = 54,
      .columns = {{"CodMag", "Codice", "@!", 1}, {"Descr", "Descrizione"}},
      .form = {{"&Generale",
                {{.field = "CodMag", .label = "Codice", .picture = "@!", .unique = Unique{}},
                 {.field = "Descr", .label = "Descrizione"}}}},
      .returns = "CodMag",
      .deletion = Screen::Deletion::kAllowed,
      // the table holds one warehouse: F2 only while it has no record at all (deleted ones count)
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            // The standard insert command is wrapped rather than replaced, so it must already be
            // among the browse's commands when this runs; if no command has F2, nothing changes.
            for (ClsCmd& c : b.aCmds)
              if (c.nHot == keys::kF2) {
                // The original block is copied into the new one before being overwritten, because
                // the new block still calls it when an insert is allowed.
                auto insert = c.bBlock;
                c.bBlock = [&view, insert](CWin& w, CVIEW* m, CEditFld* f) {
                  xbase::Table* t = view.host().workspace().table(tables::kWarehouses);
                  // With a record present the key does nothing and gives no message. If the table
                  // cannot be had, the original insert is still called and deals with it.
                  if (t && t->recordCount() > 0) return;
                  if (insert) insert(w, m, f);
                };
              }
          },
      .listingLayout = 3};
  return s;
}

std::shared_ptr<CVIEW> warehousesModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), warehousesScreen());
}

expr::Value M_MAGAZ(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return warehousesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- banks ----

int nextBankNumber(data::Workspace& ws) { return data::nextFreeNumber(ws, tables::kBanks, 1, "baCodice"); }

const Screen& banksScreen() {
  // Must stand before the screen below, which copies it when it is built. The proposed number is
  // worked out by a callback for each new form, so it reflects the banks then in the table; zero
  // and values that are not numbers are refused.
  static const std::vector<FormPage> form{
      {"&Generale",
       {{.field = "baCodice", .label = "Codice banca", .picture = "999", .unique = Unique{},
         .initial = [](CEDIT& f) { return Value::number(nextBankNumber(f.host().workspace()), 3, 0); },
         .valid = [](CEDIT&, const Value& v) { return v.isNumber() && v.asNumber() != 0; },
         .validMessage = "Il codice banca non pu\xF2 essere zero."},
        {.field = "baDescri", .label = "Banca"},
        {.field = "bAgenzia", .label = "Agenzia"},
        {.field = "baPiazza", .label = "Piazza"},
        {.field = "baCodSot", .label = "Conto corrente"},
        {.field = "baABI", .label = "ABI"},
        {.field = "baCAB", .label = "CAB"},
        {.field = "baCIN", .label = "CIN"},
        {.field = "baIBAN", .label = "IBAN", .picture = kIbanPicture},
        {.field = "baSwift", .label = "BIC/Swift"}}}};
  // Built once from the form above; the code and IBAN columns repeat the pictures of the inputs so
  // that the grid and the form show a bank alike.
  static const Screen s{
      .name = "banche",
      .title = "Tabella banche",
      .table = tables::kBanks,
      .tables = {tables::kPaymentTerms},
      .windows = windows::kBanks,
      .browseRows = 12,
      .browseCols = 78,
      .formCols = 54,
      .columns = {{"baCodice", "Cod.", "999", 1}, {"baDescri", "Banca"}, {"bAgenzia", "Agenzia"},
                  {"baPiazza", "Piazza"}, {"baCodSot", "numero C/C"}, {"baABI", "ABI"}, {"baCAB", "CAB"},
                  {"baCIN", "CIN"}, {"baIBAN", "IBAN", kIbanPicture}, {"baSwift", "BIC/Swift"}},
      .form = form,
      .returns = "baCodice",
      .deletion = Screen::Deletion::kAllowed,
      .listingLayout = 3};
  return s;
}

std::shared_ptr<CVIEW> banksModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), banksScreen());
}

expr::Value M_BANCH(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return banksModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- lookups ----

std::shared_ptr<archive::CLookUp> familyLookup(archive::Host& host) {
  return archive::screenLookup(host, familiesScreen(), 2, true);
}

std::shared_ptr<archive::CLookUp> subfamilyLookup(archive::Host& host, std::string familyField) {
  // The callback keeps its own copy of the field name, since it runs after this function has
  // returned. It reads the form's input at that moment: with "AB" typed, the prefix is "AB" and
  // two blanks, which limits the subfamilies to that family.
  return archive::screenLookup(host, subfamiliesScreen(), 3, true, [familyField](CEDIT& form) {
    const Value v = form.GetBuf(familyField);
    return padRight(v.isText() ? v.asText() : std::string(), 4);
  });
}

// The caller decides whether a blank code passes; the parties form, for one, accepts it because
// the reference warehouse is optional.
std::shared_ptr<archive::CLookUp> warehouseLookup(archive::Host& host, bool okEmpty) {
  return archive::screenLookup(host, warehousesScreen(), 2, okEmpty);
}

std::shared_ptr<archive::CLookUp> bankLookup(archive::Host& host) {
  return archive::screenLookup(host, banksScreen(), 2, true);
}

}  // namespace fondaco::masterdata
