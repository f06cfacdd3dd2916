// The managements screen.
#include "system/managements.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"
#include "data/workspace.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::system {

using archive::CBROWSE;
using archive::CEDIT;
using archive::ClsCmd;
using archive::ClsFold;
using archive::CVIEW;
using archive::CWin;
using archive::Label;
using expr::Value;
namespace keys = archive::keys;

namespace {

// Shows the table of managements as a browse with an edit form, and makes one of its rows the
// current management. The screen is described once in a static record. What differs between
// openings travels in a Context stored on the view, and the callbacks fetch it again through
// contextOf when they run. The application is reached through the hooks in that Context, and a
// hook is tested before it is called. Startup enters through KV_AUTOANNO, which selects a row
// directly, opens the screen, or asks for the first management when the table has none.
constexpr int kManagements = 4;

// The command gets no action at all, so the disabled flag is what keeps it as a mere entry in the
// list.
ClsCmd unavailable(std::string caption, int key, std::string msg, std::string image) {
  ClsCmd c(std::move(caption), key, nullptr, std::move(msg), true, false, std::move(image), "Non ancora disponibile");
  c.lDisabled = true;
  return c;
}

// The management on the row the table stands on, made current.
bool selectCurrent(CVIEW& v, const ManagementHooks& hooks, bool verify) {
  xbase::Table* t = v.host().workspace().table(kManagements);
  // With no row under the table or no select hook the answer is false, and no field is read.
  if (!t || t->eof() || !hooks.select) return false;
  return hooks.select(t->trimmedText("Gest"), static_cast<int>(t->number("Anno")), verify);
}

}  // namespace

// Compares the trimmed code with the rows one by one, whatever their group or year, because a seek
// by order 1 would need those two parts as well. The row numbered recNo is skipped, so a row being
// edited does not clash with itself. The comparison is case sensitive.
bool managementCodeFree(archive::Host& host, const std::string& code, uint32_t recNo) {
  xbase::Table* t = host.workspace().table(kManagements);
  if (!t) return true;
  const std::string wanted(trimBlanks(code));
  xbase::Cursor c(*t);
  // A table that cannot be put at a first row, such as an empty one, has no code to clash with.
  if (!c.setOrder(0) || !c.goTop()) return true;
  while (!c.eof()) {
    const int i = t->fieldIndex("Gest");
    if (c.recNo() != recNo && i >= 0 && trimBlanks(c.text(static_cast<size_t>(i))) == wanted) return false;
    // A failed skip ends the scan; without this the loop could stay on the same row for ever.
    if (!c.skip(1)) break;
  }
  return true;
}

namespace {

// The key of order 1: user group + code + year.
std::string groupCodeYear(const std::string& group, const std::string& code, int year) {
  char y[16];
  // The year is right-aligned in four characters, so the key has fixed columns: group "A", code
  // "AB" and year 2024 give "AAB  2024". A shorter code without its blanks would shift the year
  // and the seek would miss.
  std::snprintf(y, sizeof y, "%4d", year);
  return padRight(group.substr(0, 1), 1) + padRight(code.substr(0, 4), 4) + y;
}

// What one opening of the screen works with: the application's hooks, and for the very first management
// whether it has been written (its form then closes the screen).
struct Context {
  ManagementHooks hooks;
  bool first = false;
  // Held by pointer so that copies of a Context share one flag: the form sets it when the record
  // is written and reads it when it closes.
  std::shared_ptr<bool> firstOk = std::make_shared<bool>(false);
};

// A screen opened without hooks (a check of every screen) runs with none: nothing selected, no maintenance.
Context& contextOf(CVIEW& v) {
  // The pointer form of any_cast gives null when the view carries no Context, instead of throwing.
  if (auto* c = std::any_cast<Context>(&v.context)) return *c;
  // Static because a reference to it is returned. Screens without a Context share this one object,
  // so nothing belonging to a single opening may be stored in it.
  static Context none;
  none.hooks.checkDbf = false;
  return none;
}

// Group + code + year identify a management; and a code is one data folder: no other row may use it.
bool wholeRecord(CEDIT& f, bool) {
  archive::Host& host = f.host();
  // The checks run from the cheapest to the dearest: blank code, characters, scan for the same
  // code, then the search by key. The first one that fails refuses the record.
  const std::string code(trimBlanks(f.GetBuf("Gest").asText()));
  if (code.empty()) {
    host.port().message({"Inserire il codice della gestione."}, "", true, 0);
    return false;
  }
  // the code names the management's data folder
  if (f.lAppend && code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos) {
    host.port().message({"Codice di gestione non valido: " + code,
                         "Il codice \xE8 il nome della cartella dei dati: usare lettere, cifre, \"_\" o \"-\"."},
                        "", true, 0);
    return false;
  }
  // An unchanged code is not searched again. A new row passes 0, which is no row's number, so no
  // existing row is left out of the comparison.
  if (f.FldChanged("Gest") && !managementCodeFree(host, code, f.lAppend ? 0 : f.nRecord)) {
    host.port().message({"Codice [" + code + "] gi\xE0 esistente.",
                         "Ogni gestione ha la sua cartella di dati: il codice \xE8 gi\xE0 usato da un'altra "
                         "gestione (di un altro anno o gruppo)."},
                        "", true, 0);
    return false;
  }
  const Value year = f.GetBuf("Anno");
  // A group that is not text counts as a blank, which keeps the first column of the key filled.
  const std::string group = f.GetBuf("User_grp").isText() ? f.GetBuf("User_grp").asText() : " ";
  // Each of the three fields is part of the key, so changing the year alone is enough to need a
  // new search.
  if (f.FldChanged("Gest") || f.FldChanged("Anno") || f.FldChanged("User_grp")) {
    char key[16];
    std::snprintf(key, sizeof key, "%4d", year.isNumber() ? static_cast<int>(year.asNumber()) : 0);
    const std::string full = padRight(group.substr(0, 1), 1) + padRight(code, 4) + key;
    if (host.workspace().KV_EXIST(kManagements, Value::text(full), std::string("lFound"), false, std::vector<int>{1},
                                  false))
      return false;
  }
  return true;
}

// The maintenance commands, for users with the maintenance right.
void maintenanceCommands(CBROWSE& b, CVIEW& view) {
  const ManagementHooks& hooks = contextOf(view).hooks;
  // Wraps a task working on code and year into a command for the current row. The returned command
  // keeps a copy of the task pointer but only a reference to the view, so the view must outlive
  // the browse's commands. The row and the hooks are read when the key is pressed, not when the
  // command is added.
  auto onRow = [&view](void (*task)(archive::Host&, const ManagementHooks&, const std::string&, int)) {
    return [&view, task](CWin& w, CVIEW*, archive::CEditFld*) {
      xbase::Table* t = view.host().workspace().table(kManagements);
      if (!t || t->eof()) return;
      task(view.host(), contextOf(view).hooks, t->trimmedText("Gest"), static_cast<int>(t->number("Anno")));
      // The task may have changed the table, so the browse is drawn again. The cast holds only
      // while these commands are added to a CBROWSE.
      static_cast<CBROWSE&>(w).Refresh();
    };
  };
  b.AddCmd(ClsCmd("F7 = Backup Gestione ", keys::kF7, onRow(&BACKGEST), "Copia di una gestione su dischetto", false,
                  true, "Backup"));
  b.AddCmd(ClsCmd("F8 = Restore gestione", keys::kF8, onRow(&RESTGEST), "Ripristino di una gestione da dischetto",
                  false, true, "Restore"));
  b.AddCmd(ClsCmd("F9 = Crea archivi   ", keys::kF9,
                  [&view](CWin&, CVIEW*, archive::CEditFld*) {
                    // Verification is asked for here, unlike on Enter, and the message appears
                    // only when the hook reports success.
                    if (selectCurrent(view, contextOf(view).hooks, true))
                      view.host().port().message({"Archivi creati."}, "", true, 2);
                  },
                  "Crea / Verifica archivi", false, true, "Crea"));
  b.AddCmd(ClsCmd("F11= Aggiornamento  ", keys::kF11,
                  [&view](CWin&, CVIEW*, archive::CEditFld*) { AggFiles(view, contextOf(view).hooks); },
                  "Aggiornamento Procedura", false, true, "Database"));
  b.AddCmd(unavailable("F12= Backup && Email ", keys::kF12, "Invio di un backup all'assitenza", "MAIL"));
  b.AddCmd(ClsCmd("^F4= Imposta default", keys::kCtrlF4,
                  [&view](CWin&, CVIEW*, archive::CEditFld*) {
                    xbase::Table* t = view.host().workspace().table(kManagements);
                    const ManagementHooks& h = contextOf(view).hooks;
                    if (t && !t->eof() && h.setDefault) h.setDefault(t->trimmedText("Gest"));
                  },
                  "Imposta questa gestione come default", false, true, "F_CTRL_4"));
  (void)hooks;
}

}  // namespace

const archive::Screen& managementsScreen() {
  using archive::FormField;
  // Built at the first call and shared by later openings. Its callbacks must therefore capture
  // nothing from one opening and take the view they are given.
  static const archive::Screen s{
      .name = "gestioni",
      .title = "Gestioni",
      .table = data::tables::kManagements,
      .needsManagement = false,
      .windows = archive::windows::kManagements,
      .browseRows = 14,
      .browseCols = 50,
      .formCols = 60,
      .columns = {{"Gest", "Gest.", "@!", 1}, {"Descr", "Descrizione"}, {"Anno", "Anno"}},
      .form = {{"&Gestione",
                {{.field = "Gest", .label = "Gestione", .picture = "@!",
                  .when = [](CEDIT& f) { return f.lAppend; },  // the code names the data folder: set once
                  .tip = "Inserire l'identificativo della gestione/anno"},
                 {.field = "Descr", .label = "Descrizione"},
                 // a new management is for the current year, unless the user says otherwise
                 {.field = "Anno", .label = "Anno",
                  .initial = [](CEDIT&) { return Value::number(cal::toYmd(cal::today()).year, 4, 0); }},
                 {.field = "User_grp", .label = "Gruppo utenti", .picture = "@!",
                  .when = [](CEDIT& f) { return cp::equalNoCase(trimBlanks(f.host().user()), "MAIN"); }}}}},
      // deleting a management (its data with it) comes with its own command
      .deletion = archive::Screen::Deletion::kNever,
      // Enter: the chosen management becomes current (its tables are not verified)
      .onModule =
          [](CVIEW& v) {
            v.bRet = [](CVIEW& view, CBROWSE&, CWin*) -> Value {
              xbase::Table* t = view.host().workspace().table(kManagements);
              if (!t || t->eof()) return {};
              // The code is copied before the select hook runs, so the value returned does not
              // depend on where the hook leaves the table.
              const std::string code = t->trimmedText("Gest");
              selectCurrent(view, contextOf(view).hooks, false);
              return Value::text(code);
            };
          },
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            const ManagementHooks& hooks = contextOf(view).hooks;
            // F2/F3 for level "0" only; no free search, no print
            std::erase_if(b.aCmds, [&](const ClsCmd& c) {
              // F2 has to pass two tests, the level here and checkDbf below. With level "0" and
              // checkDbf false, F3 stays and F2 goes.
              return c.nHot == keys::kF5 || c.nHot == keys::kF6 ||
                     ((c.nHot == keys::kF2 || c.nHot == keys::kF3) && hooks.level != "0");
            });
            if (hooks.checkDbf) maintenanceCommands(b, view);
            else std::erase_if(b.aCmds, [](const ClsCmd& c) { return c.nHot == keys::kF2; });
            b.AddCmd(ClsCmd("DEL= Cancella record", keys::kDel,
                            [&view](CWin& w, CVIEW*, archive::CEditFld*) {
                              // the access rights are known once the module runs
                              if (!view.canDelete) view.host().port().message({"Non abilitato."}, "", true, 0);
                              else DEL_GEST(static_cast<CBROWSE&>(w), contextOf(view).hooks);
                            },
                            "Cancellazione di una gestione e dei suoi dati", false, true, "Del"));
            // the screen opens on the current management
            b.bInit = [&view](CBROWSE& browse) {
              const ManagementHooks& h = contextOf(view).hooks;
              xbase::Table* t = browse.host().workspace().table(kManagements);
              // Without a current management there is nothing to look for, and the browse stays
              // where it opened.
              if (!t || trimBlanks(h.currentCode).empty()) return;
              xbase::Cursor c(*t);
              if (!c.setOrder(1)) return;
              // An empty group becomes a blank, as in the stored key: code "ROMA" of 2024 is
              // sought as " ROMA2024".
              auto found =
                  c.seek(Value::text(groupCodeYear(h.userGroup.empty() ? " " : h.userGroup, h.currentCode, h.currentYear)));
              // The seek must both have given a result and have found the key; otherwise the
              // browse is not moved.
              if (found && *found) browse.GoToRecord(c.recNo());
            };
          },
      .onForm =
          [](CEDIT& form, CVIEW& view) {
            form.bControl = wholeRecord;
            // a new management: its folder and tables
            form.bOnApp = [&view](CEDIT& f, CVIEW*) {
              Context& c = contextOf(view);
              // Code and year come from the form's buffer, and true asks the hook to verify the
              // tables too, as a new management has none yet.
              if (c.hooks.select)
                c.hooks.select(std::string(trimBlanks(f.GetBuf("Gest").asText())),
                               f.GetBuf("Anno").isNumber() ? static_cast<int>(f.GetBuf("Anno").asNumber()) : 0, true);
              if (c.first) *c.firstOk = true;
            };
            // the first management written: once its form is closed, the screen closes too and the base
            // tables are offered (after the form's own closing is over)
            if (contextOf(view).first) {
              // The form's callback holds the view weakly, so it does not keep the view alive, and
              // does nothing once the view is gone.
              std::weak_ptr<CVIEW> weak = view.shared_from_this();
              form.bOnClose = [weak](CEDIT& f) {
                auto module = weak.lock();
                if (!module) return;
                Context& c = contextOf(*module);
                // The flag is still false when the form was closed without writing a record; the
                // screen then stays open. It is reset below so that a later closing does not
                // repeat the steps.
                if (!*c.firstOk) return;
                *c.firstOk = false;
                // Copied because the posted task may run after the view, and the Context inside
                // it, have gone. firstWritten is called even then.
                const ManagementHooks hooks = c.hooks;
                f.host().windows().post([hooks, weak] {
                  if (auto m = weak.lock(); m && m->running()) m->oBrow->Close();
                  if (hooks.firstWritten) hooks.firstWritten();
                });
              };
            }
          }};
  return s;
}

namespace {

std::shared_ptr<CVIEW> makeModule(archive::Host& host, ManagementHooks hooks, bool fromMenu, bool first) {
  archive::ViewArgs args;
  args.lRetSel = true;
  // Must come before the hooks are moved into the Context below, or the filter would be read from
  // a moved-from object.
  args.xFiltro = hooks.userGroup;
  args.lFromMenu = fromMenu;
  args.context = Context{std::move(hooks), first};
  return archive::buildScreen(host, std::move(args), managementsScreen());
}

}  // namespace

// Only builds the module; running it is left to the caller, unlike the two functions below.
std::shared_ptr<CVIEW> managementsModule(archive::Host& host, ManagementHooks hooks, bool fromMenu) {
  return makeModule(host, std::move(hooks), fromMenu, false);
}

std::shared_ptr<CVIEW> KV_GEST(archive::Host& host, ManagementHooks hooks) {
  auto module = makeModule(host, std::move(hooks), true, false);
  module->Run(false);
  return module;
}

std::shared_ptr<CVIEW> firstManagement(archive::Host& host, ManagementHooks hooks) {
  auto module = makeModule(host, std::move(hooks), true, true);
  module->Run(false);
  // Run may return with the module not running, and then no form is opened on it.
  if (module->running()) module->Edit(true);
  return module;
}

// Returns false only when the table cannot be opened. The other paths return true, whether a row
// was selected or a screen was opened instead. The table is closed on each path before a screen or
// the select hook runs, so code and year are copied out first.
bool KV_AUTOANNO(archive::Host& host, ManagementHooks hooks, const std::string& defGest) {
  data::Workspace& ws = host.workspace();
  data::OpenList opened;
  if (!ws.KV_OPEN(opened, {"004S"})) return false;
  xbase::Table* t = ws.table(kManagements);
  std::string code;
  int year = 0;
  bool any = false;
  if (t) {
    xbase::Cursor c(*t);
    const std::string wanted(trimBlanks(defGest));
    // A missing table, an order that cannot be set and an empty table all leave this false, which
    // leads to the first management.
    any = c.setOrder(1) && c.goBottom() && !c.eof();
    if (any) {
      // the last row in order 1, unless the settings name one
      code = c.trimmedText("Gest");
      year = static_cast<int>(c.number("Anno"));
      // This word in the settings, in upper or lower case, leaves the choice to the user. It is
      // tested before the seek, so it is not looked up as a code.
      if (cp::equalNoCase(wanted, "SELECT")) {
        ws.KV_CLOSE(opened);
        KV_GEST(host, std::move(hooks));
        return true;
      }
      if (!wanted.empty() && c.setOrder(2)) {
        // The setting is cut or padded to the four characters of a code: "AB" is sought as "AB  ".
        // When it is not found, the last row read above remains the choice.
        auto found = c.seek(Value::text(padRight(wanted.substr(0, 4), 4)));
        if (found && *found) {
          code = c.trimmedText("Gest");
          year = static_cast<int>(c.number("Anno"));
        }
      }
    }
  }
  ws.KV_CLOSE(opened);
  if (!any) {
    firstManagement(host, std::move(hooks));
    return true;
  }
  if (hooks.select) hooks.select(code, year, false);
  return true;
}

}  // namespace fondaco::system
