// The window table screen.
#include "system/window_table.h"

#include "archive/keys.h"
#include "archive/edit_form.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::system {

using archive::CBROWSE;
using archive::ClsCmd;
using archive::ClsFold;
using archive::CVIEW;
using archive::CWin;
using archive::Label;
namespace keys = archive::keys;

namespace {

// resetColours looks these up by name, so a table that lacks one of the columns still gets the
// others zeroed.
constexpr const char* kColourFields[10] = {"ColWin1f", "ColWin1b", "ColWin2f", "ColWin2b", "ColWin3f",
                                           "ColWin3b", "ColWin4f", "ColWin4b", "ColWin5f", "ColWin5b"};

// Every window back to the application's palette: each record locked, its ten colours set to 0.
void resetColours(CVIEW& v) {
  // Walks the table by record number and not along an index, so the order of the list plays no
  // part in which records are reached.
  archive::Host& host = v.host();
  data::Workspace& ws = host.workspace();
  xbase::Table* t = ws.table(data::tables::kWindows);
  if (!t) return;
  data::TableUse use(ws);
  host.port().progress("Ripristino colori...", "Ripristino colori...", [&](ui::ProgressSink& sink) {
    // Record numbers start at 1, and the count is taken once: with n = 3 the loop visits 1, 2 and
    // 3, and a record appended meanwhile is not visited.
    const uint32_t n = t->recordCount();
    sink.setTotal(static_cast<long>(n));
    for (uint32_t r = 1; r <= n; ++r) {
      sink.setValue(static_cast<long>(r));
      // Cancelling takes effect between two records: those already visited keep their zeroed
      // colours, as nothing here puts the old ones back.
      if (sink.cancelled()) break;
      ws.select(data::tables::kWindows);
      // A record that cannot be reached is skipped, and the rest still get their turn.
      if (!t->goTo(r) || t->eof()) continue;
      use.change(data::tables::kWindows, [](xbase::Table& w) {
        for (const char* f : kColourFields) {
          const int i = w.fieldIndex(f);
          // A missing column (index below 0) is passed over; a column that exists but refuses the
          // value ends this record's change with false.
          if (i >= 0 && !w.setNumber(static_cast<size_t>(i), 0)) return false;
        }
        return true;
      });
    }
  });
  host.port().message({"Ripristino completato."}, "", true, 0);
  // The list may not exist yet; when it does, it is redrawn from the changed records.
  if (v.oBrow) v.oBrow->Refresh();
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference may be held. The
// handlers in it capture nothing: each gets its view, list or form as an argument, which lets one
// description serve several modules.
const archive::Screen& windowTableScreen() {
  static const archive::Screen s{
      .name = "finestre",
      .title = "Gestione Finestre",
      .table = data::tables::kWindows,
      .needsManagement = false,
      .windows = archive::windows::kWindowTable,
      .browseRows = 14,
      .browseCols = 80,
      .formCols = 60,
      .columns = {{"Row", "Riga"}, {"Col", "Colonna"}, {"Descri", "Descrizione Finestra"}, {"Top", "Alto"},
                  {"Left", "Sinistra"}, {"Bottom", "Basso"}, {"Right", "Destra"}},
      .form = {{"&Generale",
                {{.field = "Row", .label = "Riga"},
                 {.field = "Col", .label = "Colonna"},
                 {.field = "Descri", .label = "Descrizione"},
                 {.field = "Top", .label = "Alto"},
                 {.field = "Left", .label = "Sinistra"},
                 {.field = "Bottom", .label = "Basso"},
                 {.field = "Right", .label = "Destra"}}}},
      .commands = {{"F7= Ripristina colori", keys::kF7, resetColours, "Ripristina i colori di default", true}},
      .deletion = archive::Screen::Deletion::kNever,
      // a selection gives the window's record number
      .onModule = [](CVIEW& v) {
        // With the table not open, or standing past its last record, the selection gives an empty
        // value instead of a number.
        v.bRet = [](CVIEW& view, CBROWSE&, CWin*) -> expr::Value {
          xbase::Table* t = view.host().workspace().table(data::tables::kWindows);
          return t && !t->eof() ? expr::Value::number(t->recNo()) : expr::Value();
        };
      },
      // the windows are the program's: none is added, sought or listed here
      .onBrowse = [](CBROWSE& b, CVIEW&) {
        // F2 leaves the list here and comes back on the form below, with another meaning.
        std::erase_if(b.aCmds, [](const ClsCmd& c) {
          return c.nHot == keys::kF2 || c.nHot == keys::kF4 || c.nHot == keys::kF6;
        });
      },
      .onForm = [](archive::CEDIT& form, CVIEW&) {
        form.AddCmd(ClsCmd("F2 = Colori", keys::kF2, [](CWin& w, CVIEW*, archive::CEditFld*) {
          // the colour dialog of the window this record keeps
          xbase::Table* t = w.host().workspace().table(data::tables::kWindows);
          // The dialog needs a current record, since its number is the key for loading and saving
          // the colours.
          if (!t || t->eof()) return;
          CWin target(w.host(), CWin::Kind::kEdit, static_cast<int>(t->recNo()), 0, 0, nullptr);
          // Colours already saved are put in before the dialog opens, so the user edits those;
          // with nothing saved, the window keeps the ones it was built with.
          if (auto saved = archive::window_store::load(w.host().workspace(), target.nRecno)) target.aColors = saved->colours;
          if (!target.Colours()) return;
          // Loaded again so that only the colours change and the rest of the saved record is
          // written back as read. A window without one starts from a default record.
          archive::WindowRecord r = archive::window_store::load(w.host().workspace(), target.nRecno).value_or(archive::WindowRecord{});
          r.colours = target.aColors;
          archive::window_store::save(w.host().workspace(), target.nRecno, r);
        }, "Colori della finestra"));
      }};
  return s;
}

std::shared_ptr<CVIEW> windowTableModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), windowTableScreen());
}

// The temporary module lives until the end of the full expression, so it outlasts Run, whose
// result is the value returned.
expr::Value KV_COLOR(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return windowTableModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

}  // namespace fondaco::system
