// The setup data's form.
#include "system/setup_data.h"

#include <algorithm>

#include "archive/view.h"
#include "archive/window_numbers.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"
#include "masterdata/reasons.h"

namespace fondaco::system {

using archive::CEDIT;
using archive::Control;
using archive::FormField;
using expr::Value;
namespace tables = data::tables;

namespace {


// The fax printer: none, or one of the printers installed here, offered when the name typed is not one.
bool faxPrinter(CEDIT& form, const Value& v) {
  // The rule behind PrnFax: true lets the value stand, false refuses it. A blank passes before the
  // printers are even asked for, so a workstation with none can still leave the field empty.
  const std::string name = textOf(v);
  if (name.empty()) return true;
  const std::vector<std::string> installed = form.host().port().printers();
  // Case is ignored and the text stays as typed: "laserjet" passes for an installed "LaserJet" and
  // is not rewritten to the installed spelling.
  for (const std::string& p : installed)
    if (cp::equalNoCase(p, name)) return true;
  // With nothing to offer, the pick below would have no rows, so the only value that can pass here
  // is a blank one.
  if (installed.empty()) {
    form.host().port().message({"Nessuna stampante installata su questa postazione:", "lasciare vuoto il campo."},
                               "Driver stampa FAX", true, 0);
    return false;
  }
  const int chosen = form.host().port().choose("Stampanti installate", installed, 1);
  // The choice counts from 1: with three printers 1 to 3 are taken and become indexes 0 to 2,
  // while 0 or 4 refuses the field. The test against 1 comes first, so a negative number never
  // reaches the unsigned cast.
  if (chosen < 1 || static_cast<size_t>(chosen) > installed.size()) return false;
  form.SetBuf("PrnFax", Value::text(installed[static_cast<size_t>(chosen) - 1]));
  form.redisplay();
  return true;
}

// A reason of the warehouse movements ("09"), picked from their list when the code typed is not one.
FormField warehouseReason(const char* field, const char* label) {
  // The lookup's callback ignores the form it is given: the "09" is fixed, whatever the other
  // fields hold.
  return {.field = field, .label = label, .picture = "@!", .lookup = [](archive::Host& h) {
            return masterdata::reasonLookup(h, [](CEDIT&) { return std::string("09"); }, true);
          }};
}

}  // namespace

// The declaration is built on the first call and the same object is returned ever after, so
// nothing belonging to a single opening may be kept in it; M_SETUP puts its caption handler on the
// opened form instead.
const archive::Screen& setupScreen() {
  static const archive::Screen s{
      .name = "setup",
      .title = "Tabella Setup",
      .table = tables::kSetup,
      .tables = {tables::kReasons, tables::kWarehouses},
      .windows = archive::windows::kSetup,
      .formCols = 90,
      .form = {{"Dati &Azienda",
                {{.field = "DGINTESTA", .label = "Intestazione Programma"},
                 {.field = "DGDITTA", .label = "Azienda", .width = 40},
                 {.field = "DGFISIND", .label = "Indirizzo", .width = 40},
                 {.field = "DGFISCAP", .label = "Cap"},
                 {.field = "DGFISCIT", .label = "Citt\xE0"},
                 {.field = "DGFISPRO", .label = "Provincia", .picture = "@!"},
                 {.field = "DGTELEFO", .label = "Telefoni"},
                 {.field = "DGFISCOD", .label = "Codice Fiscale", .picture = "@!"},
                 {.field = "DGFISPIV", .label = "Partita iva"},
                 {.field = "DGEmail", .label = "Email aziendale"},
                 {.field = "MailPec", .label = "Email aziendale PEC"}}},
               {"&Parametri magazzino",
                {{.field = "PrnFax", .label = "Driver stampa FAX", .valid = faxPrinter,
                  .tip = "Una delle stampanti installate, o vuoto"},
                 {.field = "ScortaMin", .label = "Controllo sottoscorta", .control = Control::kCheckBox},
                 {.field = "AutoList", .label = "Agg. automatico listini", .control = Control::kCheckBox},
                 warehouseReason("CausZero", "Caus. a flag nulli"),
                 warehouseReason("CausIniz", "Caus. giacenza iniziale")}},
               {"&Mail",
                {{.field = "grpMail", .label = "Gestione e-mail", .control = Control::kGroup, .groupRows = 3},
                 {.field = "WebMaster", .label = "eMail del WebMaster"},
                 {.field = "MailDirez", .label = "eMail direzione"},
                 {.field = "MailMitte", .label = "eMail mittente"},
                 {.field = "grpSmtp", .label = "Server SMTP", .control = Control::kGroup, .groupRows = 4},
                 {.field = "SmtpServ", .label = "Smtp server"},
                 {.field = "SmtpPort", .label = "Smtp port"},
                 {.field = "SmtpUser", .label = "Smtp User"},
                 {.field = "SmtpPass", .label = "Smtp password", .secret = true}}}},
      .onForm = [](CEDIT& form, archive::CVIEW&) {
        // the company name is required: the form goes back to it
        form.bControl = [](CEDIT& f, bool canWrite) {
          // The company name is looked at only when `canWrite` is true; otherwise the control
          // passes at once, even with the name empty.
          if (!canWrite || !textOf(f.GetBuf("DGDITTA")).empty()) return true;
          f.host().port().message({"Inserire la ragione sociale della ditta"}, "", true, 0);
          // DGDITTA is declared in the first group, hence page 1: moving the field to another
          // group means changing this number too.
          f.ChangePage(1);
          // The position is searched by field name, so fields can be added or reordered without
          // touching this loop.
          for (size_t i = 0; i < f.aFields.size(); ++i)
            if (cp::equalNoCase(f.aFields[i]->fieldName(), "DGDITTA")) f.GoToGet(i);
          return false;
        };
      }};
  return s;
}

CEDIT* M_SETUP(archive::Host& host, SetupHooks hooks) {
  // Blanks around the level are dropped before comparing, so "1 " is admitted like "1"; an empty
  // level is refused.
  const std::string level(trimBlanks(hooks.level));
  if (level != "0" && level != "1") {
    ui::Alert a;
    a.title = "Attenzione";
    a.text = "Procedura non abilitata per;questo livello di utente.";
    (void)host.port().alert(a);
    return nullptr;
  }
  auto view = archive::buildScreen(host, {}, setupScreen());
  archive::CWin* w = view->EditAlone(1);
  if (!w) return nullptr;
  // The cast is unchecked: it relies on EditAlone handing back an edit form for this screen.
  auto* form = static_cast<CEDIT*>(w);
  // the heading saved becomes the main window's caption
  auto written = form->bOnWrite;
  // The handler already on the form is copied before being replaced, and runs first, so the
  // caption is read from the buffer as that handler leaves it. Both functions are captured by
  // value because the locals and `hooks` end with this call while the form stays open; either may
  // be empty and is then skipped.
  form->bOnWrite = [written, caption = hooks.caption](CEDIT& f) {
    if (written) written(f);
    if (caption) caption(textOf(f.GetBuf("DGINTESTA")));
  };
  return form;
}

}  // namespace fondaco::system
