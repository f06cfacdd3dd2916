// Archive modules: construction, the standard commands, the forms, the listing and the maintenance commands.
#include "archive/view.h"

#include <algorithm>
#include <tuple>
#include <cctype>
#include <cstdio>

#include "archive/export.h"
#include "archive/search_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/password_hash.h"
#include "base/text.h"
#include "data/recordset.h"
#include "data/tables.h"
#include "expr/picture.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;


namespace {

void say(Host& host, const std::string& text) { host.port().message({text}, "", true, 0); }

// A command that is shown but cannot run yet: its part of the program is not built.
}  // namespace

// The action is null and lDisabled is set, so the command can be listed without anything to run;
// `why` is the text that goes with it.
ClsCmd notYet(std::string caption, int key, std::string msg, std::string image, std::string why) {
  ClsCmd c(std::move(caption), key, nullptr, std::move(msg), false, false, std::move(image), std::move(why));
  c.lDisabled = true;
  return c;
}

// Modules are created through here because Run() and EditAlone() call shared_from_this(), which
// needs a shared_ptr that already owns the object.
std::shared_ptr<CVIEW> CVIEW::make(Host& host, ViewArgs args, std::string title,
                                   std::function<void(CVIEW&)> setView) {
  return std::shared_ptr<CVIEW>(new CVIEW(host, std::move(args), std::move(title), std::move(setView)));
}

// Both ways of giving the filter end up in bFiltro, which Run() calls to fill cFiltro. An empty
// function, or no filter at all, leaves bFiltro empty and cFiltro as it is.
CVIEW::CVIEW(Host& host, ViewArgs args, std::string title, std::function<void(CVIEW&)> setView)
    : bSetView(std::move(setView)), cTesta(std::move(title)), lFromMenu(args.lFromMenu), lRetSel(args.lRetSel),
      context(std::move(args.context)), host_(host) {
  // the filter prefix: a callback is kept and asked now, a text is wrapped
  if (auto* f = std::get_if<std::function<std::string()>>(&args.xFiltro); f && *f) {
    bFiltro = *f;
  } else if (auto* text = std::get_if<std::string>(&args.xFiltro)) {
    bFiltro = [t = *text] { return t; };
  }
}

CVIEW::~CVIEW() {
  // The browse's callback would call Close() on this object, so it is taken off before the
  // teardown begins.
  if (oBrow) oBrow->onClosed = nullptr;
  Close();
}

int CVIEW::mainTable() const {
  // The main table is the last one in aOpen, and its number is the first three characters of the
  // code: with {"001S", "005S"} the result is 5. Code that adds tables must therefore put them
  // before the last entry.
  if (aOpen.empty()) return 0;
  return std::atoi(aOpen.back().substr(0, 3).c_str());
}

bool CVIEW::Open(const std::vector<std::string>& codes) {
  // An empty list means the module's own tables. The module passes itself along, as Close() does
  // when it gives the tables back.
  return host_.workspace().KV_OPEN(aOpened, codes.empty() ? aOpen : codes, this);
}

// The windows go before the tables they read. The browse's onClosed is cleared because Run() set
// it to call this method, which would start again from inside itself. Clearing aOpened keeps a
// second call from closing the tables twice. The release from the window list comes last, with
// nothing of the module used after it.
void CVIEW::Close() {
  if (oRicl) oRicl->Close();
  if (oEdit) oEdit->Close();
  if (oBrow && !oBrow->lClosed) {
    oBrow->onClosed = nullptr;
    oBrow->Close();
  }
  if (!aOpened.empty()) {
    host_.workspace().KV_CLOSE(aOpened, this);
    aOpened.clear();
  }
  host_.windowList().release(this);
}

Value CVIEW::Run(bool wait) {
  data::Workspace& ws = host_.workspace();
  // 1-4: defaults, the filter prefix, the module's own set-up
  oParent = lFromMenu ? nullptr : host_.windowList().current();
  // The prefix is worked out before the module's set-up, which can therefore read it or replace
  // it. The defaults come after the set-up and fill only what it left empty.
  if (bFiltro) cFiltro = bFiltro();
  if (bSetView) bSetView(*this);
  if (aOpen.empty()) aOpen = {"001S", "005S"};
  if (!bRet) {
    // Without a rule of its own the module returns the first field of the current record, or
    // nothing if there is no record.
    bRet = [](CVIEW& v, CBROWSE&, CWin*) -> Value {
      xbase::Table* t = v.host().workspace().table(v.mainTable());
      if (!t || t->eof() || t->fieldCount() == 0) return {};
      Value out;
      std::string error;
      xbase::readFieldValue(*t, 0, out, error);
      return out;
    };
  }
  if (cTesta.empty()) cTesta = "Tabella " + host_.dictionary().GetName(mainTable());

  // 5: one browse of this module under the same parent
  if (lUnico && hWinBr > 0) {
    // Under a parent only its children are searched. Without one all the windows are, and a browse
    // that has a parent is passed over, so the same module opened from another form is not taken
    // for this one.
    const std::vector<CWin*>& siblings = oParent ? oParent->aChilds : host_.windowList().aWindows();
    for (CWin* w : siblings) {
      if (w->nRecno == hWinBr && w->kind() == CWin::Kind::kBrowse && (oParent || !w->oParent) && w->oWnd) {
        w->oWnd->bringToFront();
        w->Select();
        return {};
      }
    }
  }
  // 6-7: the tables, the translations before the main table
  if (host_.translating()) aOpen.insert(aOpen.end() - 1, "010S");
  if (!Open()) return {};
  // Read again after the translation table was put in. That one goes before the last entry, so the
  // main table is still the last.
  const int main = mainTable();

  // 8-10: the browse with one column per field and the standard commands
  oBrow = std::make_unique<CBROWSE>(host_, hWinBr, nHiWinBr, nLenWinBr, oParent);
  oBrow->oView = this;
  ws.select(main);
  oBrow->LoadColumns(main, main);
  // The standard commands and the default callbacks are in place before bSetBrowse runs, so the
  // module can change, wrap or remove them.
  addStandardCommands();
  oBrow->lSelect = lRetSel;
  oBrow->bOnDel = [](CBROWSE&, bool) {};
  oBrow->bInit = [this](CBROWSE& b) { b.SetFilter(cFiltro); };

  // 11-12: the module's adjustments and the access check
  bool ok = !bSetBrowse || bSetBrowse(*oBrow, *this);
  if (ok && oBrow->aFields.empty()) {
    say(host_, "Nessuna colonna definita per questa vista.");
    ok = false;
  }
  if (ok) oBrow->defaultSearches();
  xbase::Table* mainTab = ws.table(main);
  const AccessRights rights = host_.access(main, cTesta, mainTab ? mainTab->order() : 0, cFiltro);
  if (ok && !rights.allowed) say(host_, "Identificativo utente non abilitato!");
  if (!ok || !rights.allowed) {
    // The browse has not been opened, so it is simply destroyed; Close() then finds none and only
    // gives back the tables.
    oBrow.reset();
    Close();
    return {};
  }
  canInsert = rights.insert;
  canModify = rights.modify;
  canDelete = rights.remove;
  // F2 needs the insert right; F3 stays for a user with a profile (the form then only shows the record and
  // says "&Esci "), and goes with F2 for a user without one; deleting needs the delete right
  if (!canInsert) std::erase_if(oBrow->aCmds, [](const ClsCmd& c) { return c.nHot == keys::kF2; });
  if (!rights.profile) std::erase_if(oBrow->aCmds, [](const ClsCmd& c) { return c.nHot == keys::kF3; });
  if (!oBrow->lSiDel || !canDelete) oBrow->lSiDel = canDelete;
  // These come after the rights and the module's adjustments, because the delete command depends
  // on the first and the totals command on the columns.
  addClosingCommands();

  // 13: the browse runs
  auto self = shared_from_this();
  // The window list holds the module while its browse is open. The local `self` keeps it alive
  // until this method returns, even if the browse is closed during the wait and the list lets go;
  // xRet is still read after that.
  host_.windowList().keep(self);
  oBrow->onClosed = [this] { Close(); };
  if (!oBrow->Open(cTesta)) {
    Close();
    return {};
  }
  oBrow->oWnd->showGrid(oBrow.get());
  // the user's choice about records marked deleted holds for every table access from now on
  ws.setDeletedHidden(host_.hideDeleted());
  // the first sortable column's order, unless the module's initial callback chooses
  for (size_t i = 0; i < oBrow->aFields.size(); ++i)
    if (oBrow->aFields[i]->nOrder > 0) {
      // Only the first column with an order is taken. It becomes the current column too, so the
      // cursor starts on the column that sorts.
      oBrow->SetOrder(i);
      oBrow->nCurCol = i;
      break;
    }
  if (oBrow->bInit) oBrow->bInit(*oBrow);
  oBrow->showBarControls();
  // the footer of totals, unless the window was left without it or the range is too long to add up by itself
  if (std::any_of(oBrow->aFields.begin(), oBrow->aFields.end(), [](const auto& f) { return f->lTotal; })) {
    // The user's saved choice about the footer is read only for a window with a number; without a
    // saved record the totals are shown. A limit of 0 or less means no limit; with a limit of
    // 1000, a range of 999 rows is added up and one of 1000 is not.
    const auto saved = hWinBr > 0 ? window_store::load(ws, hWinBr) : std::nullopt;
    const int limit = host_.totalsLimit();
    if ((!saved || saved->totals) && (limit <= 0 || oBrow->RowCount() < static_cast<uint64_t>(limit))) oBrow->SetTotal();
  }
  oBrow->contentReady();
  if (oBrow->bAfterActive) oBrow->bAfterActive(*oBrow, this);
  // A selection blocks here until the browse is gone, and Select() fills xRet in the meantime. In
  // the other cases the method returns with the browse still open.
  if (lRetSel && wait) host_.windows().waitWhileOpen(*oBrow->oWnd, [this] { return running(); });
  return xRet;
}

void CVIEW::addStandardCommands() {
  CBROWSE& b = *oBrow;
  // Passed as a function and not as a result, so whether a form is available can be asked again
  // after the commands are made.
  auto formsReady = [this] { return bool(bEdit) || bool(host_.forms().edit); };
  if (lRetSel)
    b.AddCmd(ClsCmd("INVIO= Seleziona", keys::kEnter, [this](CWin&, CVIEW*, CEditFld*) { Select(); },
                    "Seleziona record", true, true, "Select"));
  b.AddCmd(ClsCmd("F2 = Inserimento", keys::kF2, [this](CWin&, CVIEW*, CEditFld*) { Edit(true); },
                  "Inserimento nuovo record", true, std::function<bool()>(formsReady), "New",
                  "Inserimento non ancora disponibile"));
  b.AddCmd(ClsCmd("F3 = Modifica", keys::kF3, [this](CWin&, CVIEW*, CEditFld*) { Edit(false); },
                  "Modifica di un record", false, std::function<bool()>(formsReady), "Edit",
                  "Modifica non ancora disponibile"));
  b.AddCmd(ClsCmd("F4 = Ricerca", keys::kF4, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CBROWSE&>(w).Ricerca(); },
                  "Ricerca per codice di un record", false, true, "Seek"));
  b.AddCmd(ClsCmd("F5 = Ricerca libera ", keys::kF5, [this](CWin&, CVIEW*, CEditFld*) { Ricl(); }, "Ricerca libera",
                  false, std::function<bool()>([this] { return bool(host_.forms().search); }), "Search",
                  "Ricerca libera non ancora disponibile"));
  b.AddCmd(ClsCmd("F6 = Stampa tabella", keys::kF6,
                  [this](CWin& w, CVIEW*, CEditFld*) {
                    // The module's own printing takes the place of the standard listing when there
                    // is one.
                    if (bStampa) bStampa(static_cast<CBROWSE&>(w), *this);
                    else Stampa();
                  },
                  "Stampa tabella", false, true, "Printer"));
}

void CVIEW::addClosingCommands() {
  CBROWSE& b = *oBrow;
  b.AddCmd(ClsCmd("ESC=Exit", keys::kEsc, [](CWin& w, CVIEW*, CEditFld*) { w.CloseAsked(); }, "Chiude la finestra", true,
                  true, "Exit"),
           /*first=*/true);
  // The delete command is added only when the browse allows it, so it is left out of the list and
  // not shown disabled.
  if (b.deleteAllowed())
    b.AddCmd(ClsCmd("DEL= Cancella record", keys::kDel,
                    [](CWin& w, CVIEW*, CEditFld*) { static_cast<CBROWSE&>(w).DelRecord(); },
                    "Cancellazione di un record", false, true, "Del"));
  // One maker serves both commands. After the jump the dependent windows are updated before the
  // browse is redrawn.
  auto move = [](bool last) {
    return [last](CWin& w, CVIEW*, CEditFld*) {
      auto& br = static_cast<CBROWSE&>(w);
      br.GoTopBotSafe(!last);
      br.UpdChilds();
      br.Refresh();
    };
  };
  b.AddCmd(ClsCmd("Inizio File", keys::kCtrlPgUp, move(false), "Vai all'inizio del file", true, true, "Top"));
  b.AddCmd(ClsCmd("Fine File", keys::kCtrlPgDn, move(true), "Vai alla fine del file", true, true, "Bottom"));
  b.AddCmd(ClsCmd("Ordinamento", keys::kCtrlO, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CBROWSE&>(w).Sort(); },
                  "Controlla ordinamento", true, true, "Index"));
  if (std::any_of(b.aFields.begin(), b.aFields.end(), [](const auto& f) { return f->lTotal; }))
    b.AddCmd(ClsCmd("Visualizza totali (ctrl+T)", keys::kCtrlT,
                    [](CWin& w, CVIEW*, CEditFld*) { static_cast<CBROWSE&>(w).SetTotal(); },
                    "Visualizza totali", true, true, "SOMMA"));
  if (host_.recordCopying()) {
    // Both of these have no key and are marked for the menu only.
    ClsCmd copy("Copia record", 0, [this](CWin&, CVIEW*, CEditFld*) { Copy(); }, "Copia i record selezionati");
    copy.lMenuOnly = true;
    b.AddCmd(std::move(copy));
    ClsCmd paste("Incolla record", 0, [this](CWin&, CVIEW*, CEditFld*) { Paste(); }, "Incolla i record copiati",
                 true);
    paste.lMenuOnly = true;
    b.AddCmd(std::move(paste));
  }
  b.AddCmd(ClsCmd("Esporta Excel", keys::kCtrlE,
                  [this](CWin& w, CVIEW*, CEditFld*) {
                    // a workbook in the user's local folder, named after the window, opened on the desktop
                    std::string name;
                    // Each character that is not a letter or digit becomes an underscore: "Tabella
                    // 5" gives Tabella_5.xlsx. The cast is needed because isalnum has no defined
                    // result for a negative char. A blank title gives "browse".
                    for (char c : std::string(trimBlanks(cTesta)))
                      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                    const std::string path = host_.localFolder() + "/" + (name.empty() ? "browse" : name) + ".xlsx";
                    std::string error;
                    if (!exportXlsx(static_cast<CBROWSE&>(w), path, &error)) say(host_, error);
                    else if (!host_.openDocument(path)) host_.port().status("Esportato in " + path);
                  },
                  "Esporta il contenuto del browse in Excel", false, true, "Excel"));
  for (auto [caption, key, inspect] : {std::tuple{"Ispettore browse", keys::kShiftF12, &CBROWSE::InspectBrowse},
                                       std::tuple{"Ispettore tabella", keys::kCtrlF12, &CBROWSE::InspectTable}}) {
    ClsCmd c(caption, key, [inspect](CWin& w, CVIEW*, CEditFld*) { (static_cast<CBROWSE&>(w).*inspect)(); },
             caption, true);
    // The inspectors answer to their keys without being listed.
    c.lKeyOnly = true;
    b.AddCmd(std::move(c));
  }
  b.AddCmd(ClsCmd("Esporta Pdf", keys::kCtrlP,
                  [this](CWin& w, CVIEW*, CEditFld*) {
                    auto& br = static_cast<CBROWSE&>(w);
                    if (br.rows().empty()) {
                      say(host_, "Nessun record da esportare.");
                      return;
                    }
                    std::string name;
                    for (char c : std::string(trimBlanks(cTesta)))
                      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                    const std::string proposed = host_.localFolder() + "/" + (name.empty() ? "browse" : name) + ".pdf";
                    const std::string path = host_.port().fileDialog("File Pdf da salvare", proposed, {"File Pdf (*.pdf)"}, true);
                    // A blank path means the dialog was cancelled, and nothing is printed.
                    if (!trimBlanks(path).empty()) Stampa(6, std::string(trimBlanks(path)), true);
                  },
                  "Esporta il contenuto del browse in Pdf", false, true, "Pdf"));
}

std::function<Value(CVIEW&, CBROWSE&, CWin*)> returnField(std::string field, size_t length) {
  return [field, length](CVIEW& view, CBROWSE&, CWin*) -> Value {
    xbase::Table* t = view.host().workspace().table(view.mainTable());
    // A missing table, no current record and an unknown field all give -1, so the single test
    // below answers each with an empty value.
    const int i = t && !t->eof() ? t->fieldIndex(field) : -1;
    Value v;
    std::string error;
    if (i < 0 || !xbase::readFieldValue(*t, static_cast<size_t>(i), v, error)) return {};
    // The text is padded and then cut, so it has exactly `length` characters: for 4, "AB" gets two
    // blanks and "ABCDE" becomes "ABCD". Numbers and dates are returned as read.
    if (length > 0 && v.isText()) v = Value::text(padRight(v.asText(), length).substr(0, length));
    return v;
  };
}

void CVIEW::Select() {
  if (!oBrow || !running()) return;
  xbase::Table* t = host_.workspace().table(oBrow->nArea);
  if (!t || t->eof()) return;  // nothing to pick: Enter does nothing
  // The value is read before the browse closes, because closing it closes the module's tables. The
  // parent's pointer is copied beforehand as well, for use after the close.
  xRet = bRet ? bRet(*this, *oBrow, oParent) : Value();
  CWin* parent = oParent;
  oBrow->Close();
  // the window that opened the module takes the value (a form's current input, a browse shown again);
  // closing the browse made it current again
  if (parent && !parent->lClosed) parent->receiveChoice(xRet);
}

void CVIEW::Copy() {
  if (!oBrow) return;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(oBrow->nArea);
  if (!t) return;
  std::vector<uint32_t> records = oBrow->aSelected;
  // With no records marked, the current one is copied.
  if (records.empty() && !t->eof()) records.push_back(t->recNo());
  std::vector<std::map<std::string, Value>> copied;
  auto c = ws.newCursor(oBrow->nArea);  // the browse's record stays where it is
  std::string error;
  for (uint32_t r : records) {
    // A record that cannot be reached is left out, so the count shown at the end can be lower than
    // the number marked.
    if (!c || !c->goTo(r) || c->eof()) continue;
    std::map<std::string, Value> rec;
    for (size_t i = 0; i < t->fieldCount(); ++i) {
      Value v;
      xbase::readFieldValue(*c, i, v, error);
      // Keys are upper-cased so that Paste() can match fields whatever their case in the other
      // table.
      rec[cp::upper(t->field(i).name)] = std::move(v);
    }
    copied.push_back(std::move(rec));
  }
  host_.windowList().clipboard = std::move(copied);
  host_.port().status(std::to_string(host_.windowList().clipboard.size()) + " record copiati");
}

void CVIEW::Paste() {
  // Works on a copy of the clipboard, so the loop does not depend on it while the forms run.
  const auto records = host_.windowList().clipboard;
  for (const auto& rec : records) {
    // Each record goes through the module's own insert form, so its set-up and checks apply as if
    // the user had typed the values. An insert form already open makes Edit() return null, and the
    // paste stops.
    CWin* form = Edit(true);
    if (!form) return;
    if (!form->mayWrite()) {
      say(host_, "Non abilitato!");
      form->Close();
      return;
    }
    for (const auto& f : form->aFields) {
      // Only inputs the form lets the user edit are filled. Fields absent from the copied record
      // keep the value the form gave them.
      if (!f->lEdit || f->fieldName().empty()) continue;
      auto it = rec.find(cp::upper(f->fieldName()));
      if (it != rec.end()) form->setWorkingValue(f->fieldName(), it->second);
    }
    form->redisplay();
    // The first record refused ends the paste: those before it are done and those after it are not
    // tried.
    if (!form->convalida()) return;  // the form says why, and stays open for the user
  }
}

void CVIEW::Reset() {
  if (oBrow && oBrow->nArea > 0)
    if (xbase::Table* t = host_.workspace().table(oBrow->nArea)) (void)t->goTop();
}

FieldList CVIEW::tableFields() {
  // one field per table field, with the picture and VAT setting of the browse's column of that name
  data::Workspace& ws = host_.workspace();
  const int main = mainTable();
  FieldList out;
  xbase::Table* t = ws.table(main);
  // A missing table ends the loop at once and gives an empty list.
  for (size_t i = 0; t && i < t->fieldCount(); ++i) {
    auto f = std::make_shared<CEditFld>(t->field(i).name, &ws, main);
    if (oBrow)
      if (CEditFld* column = oBrow->fieldNamed(t->field(i).name)) {
        f->cPicture = column->cPicture;
        f->lIva = column->lIva;
      }
    out.push_back(std::move(f));
  }
  return out;
}

CWin* CVIEW::Edit(bool lAppend) {
  data::Workspace& ws = host_.workspace();
  const int main = mainTable();
  ws.select(main);
  // One form at a time. The open one is brought to the front, and null tells the caller that it
  // did not get a new form.
  if (lEditing && oEdit && oEdit->oWnd) {
    oEdit->oWnd->bringToFront();
    return nullptr;
  }
  // A change starts by locking the current record; if the lock is not granted there is no form. An
  // insertion needs no lock.
  if (!lAppend && !ws.KV_BLOCCATO()) return nullptr;
  std::unique_ptr<CWin> form;
  if (bEdit) form = bEdit(*this);
  else if (host_.forms().edit) form = host_.forms().edit(*this, lAppend);
  // Called on each exit after the lock that does not leave a form open, so that the record is not
  // kept from other users. On success Edit() leaves the lock in place for the form.
  auto release = [&] {
    if (!lAppend)
      if (xbase::Table* t = ws.table(main)) (void)t->unlockRecord(t->recNo());
  };
  if (!form) {
    release();
    host_.port().status("Modifica non ancora disponibile");
    return nullptr;
  }
  form->nArea = main;
  if (form->aFields.empty()) form->aFields = tableFields();
  if (bSetEdit && !bSetEdit(*form, *this)) {
    release();
    return nullptr;
  }
  if (bLabels) bLabels(*form, *this);
  oEdit = std::move(form);
  lEditing = true;
  // Set before Execute(), so a form that closes while it is opening already clears the flag.
  oEdit->onClosed = [this] { lEditing = false; };
  if (oEdit->cTitle.empty()) oEdit->cTitle = cTesta;
  // The form's maker may have opened the window itself; Execute() runs only if it did not.
  if (!oEdit->oWnd && !oEdit->Execute(lAppend)) {
    lEditing = false;
    release();
    return nullptr;
  }
  return oEdit.get();
}

CWin* CVIEW::EditAlone(uint32_t recNo, bool insert) {
  data::Workspace& ws = host_.workspace();
  oParent = lFromMenu ? nullptr : host_.windowList().current();
  if (bSetView) bSetView(*this);
  if (aOpen.empty()) aOpen = {"001S", "005S"};
  if (cTesta.empty()) cTesta = "Tabella " + host_.dictionary().GetName(mainTable());
  if (host_.translating()) aOpen.insert(aOpen.end() - 1, "010S");
  if (!Open()) return nullptr;
  const int main = mainTable();
  xbase::Table* t = ws.table(main);
  const AccessRights rights = host_.access(main, cTesta, t ? t->order() : 0, cFiltro);
  if (!rights.allowed) {
    say(host_, "Identificativo utente non abilitato!");
    Close();
    return nullptr;
  }
  // one record: nothing else inserted nor deleted here
  canInsert = insert && rights.insert;
  canDelete = false;
  canModify = rights.modify;
  ws.select(main);
  if (insert && !canInsert) {
    say(host_, "Identificativo utente non abilitato!");
    Close();
    return nullptr;
  }
  // The number comes from outside, so it is checked against 1 and the record count before the
  // table moves. Zero, a number past the end and a failed move all give the same message.
  if (!insert && (!t || recNo == 0 || recNo > t->recordCount() || !t->goTo(recNo))) {
    say(host_, "Record " + std::to_string(recNo) + " non trovato in " + host_.dictionary().GetName(main) + ".");
    Close();
    return nullptr;
  }
  auto self = shared_from_this();
  host_.windowList().keep(self);
  formAlone_ = true;
  CWin* form = Edit(insert);
  if (!form) {
    Close();
    return nullptr;
  }
  // the form closed, the module goes with it: after the form's own closing has run
  oEdit->onClosed = [this, weak = std::weak_ptr<CVIEW>(self)] {
    lEditing = false;
    // The close is posted because this code runs inside the form that Close() would act on. The
    // weak pointer covers the case where the module is gone by the time the posted call runs.
    host_.windows().post([weak] {
      if (auto v = weak.lock()) v->Close();
    });
  };
  return form;
}

CWin* CVIEW::Ricl() {
  // As with the edit form, an open search is brought to the front and null is returned.
  if (lFinding && oRicl && oRicl->oWnd) {
    oRicl->oWnd->bringToFront();
    return nullptr;
  }
  if (!host_.forms().search) {
    host_.port().status("Ricerca libera non ancora disponibile");
    return nullptr;
  }
  // a search filter in force goes first: the new search starts from the whole browse
  if (oBrow && oBrow->searchFilter) RemoveSearchFilter(*oBrow);
  host_.workspace().select(mainTable());
  std::unique_ptr<CWin> form = host_.forms().search(*this);
  if (!form) return nullptr;
  form->nArea = mainTable();
  if (form->aFields.empty()) form->aFields = tableFields();
  // A module with its own search set-up decides the inputs there. Without one they are taken from
  // the edit form, so both show the same labels and pages.
  if (!bSetRicl) searchLikeTheForm(*form);
  if (bSetRicl && !bSetRicl(*form, *this)) return nullptr;
  if (bLabels) bLabels(*form, *this);
  oRicl = std::move(form);
  lFinding = true;
  oRicl->onClosed = [this] { lFinding = false; };
  if (oRicl->cTitle.empty()) oRicl->cTitle = "Ricerca Libera";
  if (!oRicl->oWnd && !oRicl->Execute(true)) {
    lFinding = false;
    return nullptr;
  }
  return oRicl.get();
}

void CVIEW::searchLikeTheForm(CWin& search) {
  // the edit form as the module sets it up (never shown): its inputs, labels and pages are the search's
  if (!bSetEdit || !host_.forms().edit) return;
  data::Workspace& ws = host_.workspace();
  std::unique_ptr<CWin> edit = host_.forms().edit(*this, false);
  if (!edit) return;
  edit->nArea = mainTable();
  edit->aFields = tableFields();
  // If the set-up refuses, the search keeps the plain list of table fields it came with.
  if (!bSetEdit(*edit, *this)) return;
  if (bLabels) bLabels(*edit, *this);
  FieldList fields;
  // Maps a position in the edit form to one in the search, npos for an input that is dropped. For
  // a field, a computed input and another field the map is 0, npos, 1, and a page {0, 1, 2}
  // becomes {0, 1}.
  std::vector<size_t> kept(edit->aFields.size(), std::string::npos);
  for (size_t i = 0; i < edit->aFields.size(); ++i) {
    const CEditFld& e = *edit->aFields[i];
    // Only inputs over a field of the main table can go into the condition, which is evaluated on
    // that table.
    if (e.fieldName().empty() || e.nArea != mainTable() || e.fieldIndex() < 0) continue;
    // A new input is made and only the heading and the picture are copied. The edit form's checks
    // and conditions belong to editing and do not come along.
    auto f = std::make_shared<CEditFld>(e.fieldName(), &ws, mainTable());
    f->cHead = e.cHead;
    f->cPicture = e.cPicture;
    kept[i] = fields.size();
    fields.push_back(std::move(f));
  }
  // Tested before anything is replaced, so a form with no usable input leaves the search as it
  // was.
  if (fields.empty()) return;
  search.aFields = std::move(fields);
  search.aPages = edit->aPages;
  search.aPageFields.clear();
  for (const auto& page : edit->aPageFields) {
    std::vector<size_t> mapped;
    for (size_t k : page)
      if (k < kept.size() && kept[k] != std::string::npos) mapped.push_back(kept[k]);
    // A page left with no inputs is still added, so the page lists stay in step with the page
    // titles in aPages.
    search.aPageFields.push_back(std::move(mapped));
  }
}

std::function<Value()> fieldValue(data::Workspace& ws, int area, const std::string& name) {
  // The returned function owns the field and reads it at each call, so it follows the table's
  // current record.
  auto f = std::make_shared<CEditFld>(name, &ws, area);
  return [f] { return f->get(); };
}

std::function<Value()> CVIEW::viewedValue(std::shared_ptr<CEditFld> f, std::string* picture) {
  // The picture is fixed now, while the euro and VAT settings for the value are read at each call.
  // The returned function uses the module and must not outlive it.
  if (picture) *picture = f->picture(host_.euroView());
  return [f, this] { return f->viewed(host_.euroView(), host_.vatView()); };
}

std::function<Value()> CVIEW::shownValue(const std::string& field, std::string* picture) {
  // A field that is also a column of the browse is shown the way the column shows it; another one
  // gives its stored value.
  if (oBrow)
    for (const auto& f : oBrow->aFields)
      if (cp::equalNoCase(f->fieldName(), field)) return viewedValue(f, picture);
  return fieldValue(host_.workspace(), mainTable(), field);
}

std::optional<Listing> CVIEW::Report(const std::string& cTipo, const std::string& cIni, const std::string& cSection) {
  if (!oBrow) return std::nullopt;
  data::Workspace& ws = host_.workspace();
  Listing r;
  r.title = cTesta;
  // Layout 3 lists the columns of the browse as they stand; the other lists every field of the
  // table.
  r.layout = nTipoRep == 3 ? 3 : 1;
  r.output = cTipo;
  r.iniFile = cIni;
  r.section = cSection;
  if (cp::upper(cTipo) == "X") r.sheet = cTesta;
  // header: the date, the company centred, the page; then the title
  const auto ymd = cal::toYmd(cal::today());
  char date[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", ymd.day, ymd.month, ymd.year);
  r.header.push_back({{date, std::string(trimBlanks(host_.companyName())), "Pag. "}, false});
  r.header.push_back({{cTesta}, false});

  const int main = oBrow->nArea;
  xbase::Table* t = ws.table(main);
  if (r.layout == 1) {
    for (size_t i = 0; t && i < t->fieldCount(); ++i) {
      const std::string& name = t->field(i).name;
      ListingColumn c;
      c.field = name;
      CEditFld* column = oBrow->fieldNamed(name);
      // A heading given by the module for this position wins, then the browse column's heading,
      // then the field's name.
      c.heading = i < aSTesta.size() ? aSTesta[i] : column ? column->cHead : name;
      c.value = shownValue(name, &c.picture);
      r.columns.push_back(std::move(c));
    }
  } else {
    for (size_t i = 0; i < oBrow->aFields.size(); ++i) {
      std::shared_ptr<CEditFld> f = oBrow->aFields[i];
      ListingColumn c;
      c.field = f->fieldName();
      c.heading = i < aSTesta.size() ? aSTesta[i] : f->cHead;
      c.value = viewedValue(f, &c.picture);
      c.total = f->lTotal;
      r.columns.push_back(std::move(c));
    }
    if (!oBrow->aInfo.empty()) {
      r.header.push_back({{""}, false});
      // The texts of one information line are joined into a single header line, below an empty
      // one.
      for (const auto& info : oBrow->aInfo) {
        std::string line;
        for (const auto& text : info) line += text;
        r.header.push_back({{line}, true});
      }
    }
  }
  r.table = main;
  r.order = oBrow->order();
  r.rowCondition = oBrow->rowCondition();
  // the range: the sort column's key range, unless a filter prefix (or no usable range) makes it the
  // browse's rows
  bool byKeys = false;
  // A key range can be used only if the listing follows the column that sorts and no filter prefix
  // narrows the browse. In the other cases the first and last row of the browse are the limits.
  if (r.layout == 3 && cFiltro.empty() && r.order > 0) {
    for (const auto& f : oBrow->aFields) {
      if (f->nOrder != r.order || !f->bScope) continue;
      auto range = f->bScope();
      f->aScope = range;
      // An empty lower key gives no usable start, so the listing falls back to the browse's rows.
      // The search for a column ends here either way.
      if (!range.first.isNil() && !expr::isEmpty(range.first)) {
        r.byKeys = byKeys = true;
        r.lowKey = range.first;
        r.highKey = range.second;
      }
      break;
    }
  }
  if (!byKeys) {
    r.firstRow = oBrow->firstRow();
    r.lastRow = oBrow->lastRow();
  }
  if (bSetReport && !bSetReport(r, *this)) return std::nullopt;
  // The module keeps the listing as its own callback left it; a listing refused by that callback
  // does not replace the earlier one.
  oReport = r;
  return r;
}

bool Host::printListing(CVIEW&, int, const std::string&, bool) {
  say(*this, "Stampa non ancora disponibile");
  return false;
}

bool CVIEW::Stampa(int destination, const std::string& file, bool grid) {
  if (!oBrow) return false;
  // Printing moves through the tables, so their state is saved before and restored after, also
  // when the printing fails. The browse is redrawn once the state is back.
  const auto saved = host_.workspace().KV_TOTALAMB();
  const bool printed = host_.printListing(*this, destination, file, grid);
  host_.workspace().KV_RIPRIAMB(saved);
  oBrow->Refresh();
  return printed;
}

// ---- maintenance commands ----

namespace {

bool isMain(Host& host) { return cp::upper(trimBlanks(host.user())) == "MAIN"; }

// An expression the user typed, compiled by the expression library (which reaches no file, program or
// network); an empty text gives `empty`.
std::unique_ptr<expr::Program> compileTyped(data::Workspace& ws, const std::string& text, const char* empty) {
  expr::Error error;
  // Blank text stands for the default, so an empty condition accepts each record. Null means that
  // the text did not compile, and the callers test for it.
  const std::string source = std::string(trimBlanks(text)).empty() ? std::string(empty) : text;
  return expr::Program::compile(source, &ws.environment(), &error);
}

}  // namespace

// Three conditions in order: the user must be MAIN, a password must be set, and it must be entered
// once. After that the unlocked flag skips the question. An unset password refuses access and does
// not open it.
bool maintenanceAllowed(Host& host) {
  if (!isMain(host)) {
    say(host, "Non abilitato!");
    return false;
  }
  if (host.freeEditUnlocked()) return true;
  const std::string stored = host.maintenancePasswordHash();
  if (stored.empty()) {
    say(host, "Password di manutenzione non impostata.");
    return false;
  }
  ui::Prompt p;
  p.title = "[ Inserire password ]";
  ui::PromptField pwd{"Password: ", "", {}, 10};
  pwd.hidden = true;
  p.fields.push_back(pwd);
  if (!host.port().prompt(p)) return false;
  const bool right = pw::checkSecret(trimBlanks(p.fields[0].value), stored);
  // The typed password is overwritten as soon as it has been compared, before either way out.
  std::fill(p.fields[0].value.begin(), p.fields[0].value.end(), '\0');
  if (!right) {
    say(host, "Password errata.");
    return false;
  }
  // freeEditUnlocked() returns a reference, so the assignment changes the host's flag and holds
  // for later calls.
  host.freeEditUnlocked() = true;
  return true;
}

void CVIEW::FreeEdit() {
  if (!maintenanceAllowed(host_)) return;
  // the generic form: every field, default labels, no validations
  auto edit = std::move(bEdit);
  auto setEdit = std::move(bSetEdit);
  auto labels = std::move(bLabels);
  // A moved-from function has an unspecified state, so each is set to null. Edit() then takes the
  // host's form and the plain list of fields.
  bEdit = nullptr;
  bSetEdit = nullptr;
  bLabels = nullptr;
  Edit(false);
  // Put back whether or not a form was opened. Edit() uses the callbacks only while it prepares
  // the form, so the open form is not affected.
  bEdit = std::move(edit);
  bSetEdit = std::move(setEdit);
  bLabels = std::move(labels);
}

void CVIEW::SrchRepl() {
  if (!isMain(host_)) {
    say(host_, "Non abilitato!");
    return;
  }
  data::Workspace& ws = host_.workspace();
  ui::Prompt p;
  p.title = "[ Modifica campo ]";
  ui::PromptField field{"Nome campo .: ", "", {}, 10};
  field.upper = true;
  field.tooltip = "lascia vuoto per funzione generica";
  p.fields = {field, {"Valore (&&).: ", "", {}, 100}, {"bFor (&&) ..: ", "", {}, 100},
              {"Dove ? .....: ", "Selezione", {"Selezione", "Browse", "File"}, 10}};
  if (!host_.port().prompt(p) ||
      host_.port().alert({"Confermi?", {"&Si", "&No"}, "", 1, 0, false}) != 1) {
    say(host_, "Nessuna modifica effettuata.");
    return;
  }
  const int main = mainTable();
  ws.select(main);
  xbase::Table* t = ws.table(main);
  const std::string name = cp::upper(trimBlanks(p.fields[0].value));
  // -1 stands for no field name given as well as for an unknown one; the test below tells them
  // apart by the name.
  const int pos = name.empty() || !t ? -1 : t->fieldIndex(name);
  auto value = compileTyped(ws, p.fields[1].value, "\"\"");
  auto condition = compileTyped(ws, p.fields[2].value, ".T.");
  if (!t || !value || !condition || (!name.empty() && pos < 0)) {
    say(host_, "Espressioni non valide.");
    return;
  }
  // the records of the scope
  const std::string where = std::string(trimBlanks(p.fields[3].value));
  // The records are listed before the first change, because writing a field that is part of the
  // order's key would move records while they are being walked.
  std::vector<uint32_t> records;
  if (cp::equalNoCase(where, "File")) {
    for (uint32_t r = 1, n = t->recordCount(); r <= n; ++r) records.push_back(r);
  } else if (cp::equalNoCase(where, "Selezione") && oBrow && !oBrow->aSelected.empty()) {
    // With "Selezione" chosen but nothing marked, the rows of the browse are taken instead.
    records = oBrow->aSelected;
  } else if (oBrow) {
    records = oBrow->rows();
  }
  const auto saved = ws.KV_TOTALAMB();
  int count = 0;
  bool failed = false;
  host_.port().progress("Modifica in corso...", "", [&](ui::ProgressSink& sink) {
    sink.setTotal(static_cast<long>(records.size()));
    long done = 0;
    for (uint32_t r : records) {
      sink.setValue(++done);
      if (sink.cancelled()) break;
      // The area is selected again for each record, since the typed expressions are evaluated in
      // whichever table is current.
      ws.select(main);
      if (!t->goTo(r) || t->eof() || (ws.deletedHidden() && t->deleted())) continue;
      // A failure ends the run, but the records already written stay changed: nothing is rolled
      // back.
      Value ok, v;
      // a condition that is not true or false, or a value that cannot be computed, stops the replace
      if (!condition->evaluate(ok) || !ok.isLogical() || !value->evaluate(v)) {
        failed = true;
        break;
      }
      if (!ok.asLogical()) continue;
      // Without a field name nothing is written here. The value expression has still been
      // evaluated for the record, and the record is counted.
      if (pos >= 0) {
        // a record another user holds is passed over; the others are changed one by one
        if (!t->lockRecord(r)) continue;
        const bool written = xbase::writeFieldValue(*t, static_cast<size_t>(pos), v).isOk();
        // Only a change that was written goes to the log; a failed one is discarded before the
        // lock is released, and the record is not counted.
        if (written) ws.RECLOG("M");
        else (void)t->discardChange();
        if (!t->unlockRecord(r) || !written) continue;
      }
      host_.port().status("Record: " + std::to_string(r));
      ++count;
    }
  });
  // Restored before the outcome is looked at, so a failed or cancelled run also leaves the tables
  // where they were.
  ws.KV_RIPRIAMB(saved);
  host_.port().status("");
  if (failed) {
    say(host_, "Espressioni non valide.");
    return;
  }
  say(host_, "Modifica completata. (" + std::to_string(count) + " recs.)");
}

void CVIEW::Sum() {
  if (!isMain(host_)) {
    say(host_, "Non abilitato!");
    return;
  }
  data::Workspace& ws = host_.workspace();
  ui::Prompt p;
  p.title = "[ Calcola totali ]";
  ui::PromptField fields{"Campi .....: ", "", {}, 100};
  fields.tooltip = "inserire nomi di campi o formule separati da ';'";
  p.fields = {{"Key Filtro : ", "", {}, 100}, {"Ordinamento: ", "1", {}, 3}, {"bFor ......: {|| ", ".t.", {}, 100}, fields};
  if (!host_.port().prompt(p)) {
    say(host_, "Annullato.");
    return;
  }
  const int main = mainTable();
  const std::string key(trimRight(p.fields[0].value));
  // Text that is not a number reads as 0 and is raised to 1, the first order.
  const int order = std::max(1, std::atoi(p.fields[1].value.c_str()));
  auto condition = compileTyped(ws, p.fields[2].value, ".T.");
  std::vector<std::string> sources;
  std::vector<std::shared_ptr<expr::Program>> programs;
  std::string list = p.fields[3].value;
  // Splits at semicolons and skips blank pieces: "IMP;;QTA" gives two programs. The last piece has
  // no semicolon, so its end is the end of the text, and `from` then passes the size and ends the
  // loop.
  for (size_t from = 0; from <= list.size();) {
    size_t at = list.find(';', from);
    if (at == std::string::npos) at = list.size();
    const std::string one(trimBlanks(std::string_view(list).substr(from, at - from)));
    if (!one.empty()) {
      sources.push_back(one);
      programs.push_back(compileTyped(ws, one, "0"));
    }
    from = at + 1;
  }
  if (!condition || std::any_of(programs.begin(), programs.end(), [](const auto& p) { return !p; })) {
    say(host_, "Espressioni non valide.");
    return;
  }
  data::CRECORDSET rs(ws, main, key.empty() ? std::nullopt : std::optional<std::string>(key), this, order);
  // With no key the record set is put on the chosen order and Clear() is called on it, instead of
  // starting from a key.
  if (key.empty()) {
    rs.nOrder = order;
    rs.Clear();
  }
  std::vector<data::CRECORDSET::ValueFn> values;
  for (const auto& program : programs)
    values.push_back([program](data::CRECORDSET&) {
      Value v;
      // A formula that fails on a record gives an empty value there, and the run goes on.
      return program->evaluate(v) ? v : Value();
    });
  auto cond = [&condition](data::CRECORDSET&, int) {
    Value v;
    // Only a false result or a failed evaluation leaves a record out. A condition giving a number
    // or a text accepts it, unlike the one in SrchRepl(), which stops the run.
    return condition->evaluate(v) && (!v.isLogical() || v.asLogical());
  };
  auto sums = rs.Sum(values, cond, {}, true);
  std::vector<std::string> lines;
  for (size_t i = 0; i < sources.size(); ++i) lines.push_back(sources[i] + " = " + expr::toText(Value::number(sums[i])));
  // The sums come one for each formula in the order typed, followed by the number of records as
  // the last element.
  lines.push_back("Record: " + std::to_string(static_cast<long>(sums.back())));
  host_.port().message(lines, "Totali", false, 0);
}

// ---- modules with a detail panel ----

void CClip::Reload() {
  // amounts as the application's views show them: in euro, VAT included at the row's rate
  const bool euro = host_.euroView(), vat = host_.vatView();
  // without a current row (an empty list) the panel shows nothing, not a blank record's zeros
  xbase::Table* t = host_.workspace().table(nArea);
  const bool row = t && !t->eof();
  // The values are worked out here and kept in the buffers, so value() formats them without going
  // back to the table.
  for (auto& f : aFields) f->buffer = row ? f->viewed(euro, vat) : Value();
  if (oParent && oParent->oWnd) oParent->oWnd->refreshPanel();
}

std::string CClip::label(int line) {
  if (line < 0 || static_cast<size_t>(line) >= aFields.size()) return "";
  // leading blanks kept: a line that continues the one above ("         2 (%)") stays under it
  return std::string(trimRight(aFields[static_cast<size_t>(line)]->cHead));
}

std::string CClip::value(int line) {
  if (line < 0 || static_cast<size_t>(line) >= aFields.size()) return "";
  CEditFld& f = *aFields[static_cast<size_t>(line)];
  return f.shownViewed(f.buffer, host_.euroView());
}

// A line that no page lists belongs to the first page.
int CClip::pageOf(int line) {
  for (size_t p = 0; p < aPageFields.size(); ++p)
    for (size_t k : aPageFields[p])
      if (static_cast<int>(k) == line) return static_cast<int>(p);
  return 0;
}

// Memo fields are the ones that wrap. An input with no table field behind it counts as a single
// line.
bool CClip::wrapped(int line) {
  if (line < 0 || static_cast<size_t>(line) >= aFields.size()) return false;
  const CEditFld& f = *aFields[static_cast<size_t>(line)];
  xbase::Table* t = f.fieldIndex() >= 0 ? host_.workspace().table(f.nArea) : nullptr;
  return t && t->field(static_cast<size_t>(f.fieldIndex())).type == 'M';
}

std::shared_ptr<CVIEW2> CVIEW2::make(Host& host, ViewArgs args, std::string title,
                                     std::function<void(CVIEW2&)> setView) {
  return std::shared_ptr<CVIEW2>(new CVIEW2(host, std::move(args), std::move(title), std::move(setView)));
}

// The base gets no set-up function, because bSetView is replaced in the body by one that needs the
// finished object.
CVIEW2::CVIEW2(Host& host, ViewArgs args, std::string title, std::function<void(CVIEW2&)> setView)
    : CVIEW(host, std::move(args), std::move(title), nullptr) {
  lClip = true;
  // the module's own set-up, then the panel's: the browse callback is wrapped so that the browse's start
  // first makes the panel, and each row change first shows the panel again
  bSetView = [this, setView](CVIEW&) {
    if (setView) setView(*this);
    // Taken after the module's set-up has run, so the browse callback wrapped here is the one the
    // set-up installed.
    auto own = bSetBrowse;
    bSetBrowse = [this, own](CBROWSE& b, CVIEW& v) {
      const bool ok = !own || own(b, v);
      // Read after the module's own callback, so whichever start function is in force is wrapped:
      // the module's, or the one from Run() that applies the filter. The panel is made before
      // either of them moves the browse.
      auto init = b.bInit;
      b.bInit = [this, init](CBROWSE& br) {
        createPanel();
        if (init) init(br);
      };
      auto idle = b.bOnIdle;
      b.bOnIdle = [this, idle](CBROWSE& br) {
        if (oClip) oClip->Reload();
        if (idle) idle(br);
      };
      // The panel's state is saved while the browse's window still exists, since its width is read
      // from there.
      b.onClosing = [this] { savePanel(); };
      // The browse is widened by the panel's width, so the columns keep their room.
      b.nWidth += nLenWinCl;
      return ok;
    };
  };
}

void CVIEW2::createPanel() {
  // A second start of the browse finds the panel already there and leaves it.
  if (!oBrow || oClip) return;
  oClip = std::make_unique<CClip>(host(), hWinCl, nHiWinCl, nLenWinCl, oBrow.get());
  oClip->nArea = oBrow->nArea;
  // The panel gets copies of the columns. Reload() fills their buffers and the module may change
  // their labels without touching the browse.
  for (const auto& f : oBrow->aFields) oClip->aFields.push_back(std::make_shared<CEditFld>(*f));
  if (bSetClip) bSetClip(*oClip, *this);
  // Page titles without lists get one empty list each, so the two have the same length.
  if (!oClip->aPages.empty() && oClip->aPageFields.empty()) oClip->aPageFields.assign(oClip->aPages.size(), {});
  if (bLabels) bLabels(*oClip, *this);
  int width = nLenWinCl * host().windows().averageCharWidth();
  if (hWinCl > 0)
    if (auto saved = window_store::load(host().workspace(), hWinCl)) {
      // A saved width of 0 does not replace the default, which is the panel's width in characters
      // times the average character width.
      if (saved->clipWidth > 0) width = saved->clipWidth;
      oClip->nFolder = saved->folder;
    }
  oClip->Reload();
  if (oBrow->oWnd) oBrow->oWnd->showPanel(oClip.get(), width);
}

void CVIEW2::savePanel() {
  // Nothing is saved for a panel without a number, once the window is gone, or while the browse is
  // marked with lReset.
  if (!oClip || hWinCl <= 0 || !oBrow || !oBrow->oWnd || oBrow->lReset) return;
  if (!host().workspace().table(data::tables::kWindows)) return;
  const std::optional<WindowRecord> saved = window_store::load(host().workspace(), hWinCl);
  // Starts from the saved record, so what else it holds about the window is written back
  // unchanged. The width is kept between 0 and 999: a panel of 1200 is saved as 999.
  WindowRecord r = saved.value_or(WindowRecord{});
  r.folder = oClip->nFolder;
  r.clipWidth = std::clamp(oBrow->oWnd->panelWidth(), 0, 999);
  // as it was saved: nothing to write (a window closed as it was opened writes nothing)
  if (saved && saved->folder == r.folder && saved->clipWidth == r.clipWidth) return;
  if (!window_store::save(host().workspace(), hWinCl, r))
    host().trace("Pannello della finestra " + std::to_string(hWinCl) + " non salvato");
}

}  // namespace fondaco::archive
