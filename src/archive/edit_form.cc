// The edit form's logic: working values, checks, the write cycle, abandon and close, field copy and paste.
#include "archive/edit_form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/lookup.h"
#include "archive/view.h"
#include "base/arithmetic.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;

namespace {

// The blank value of a table field: what a new record holds.
Value blankOf(const xbase::FieldDef& f) {
  // Numbers carry the width and decimals of the field, so that they format like stored ones. Types
  // not listed, character fields among them, become blanks of the full width.
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y': return Value::number(0, f.width, f.decimals);
    case 'D':
    case 'T': return Value::date(cal::kEmpty);
    case 'L': return Value::logical(false);
    case 'M':
    case 'G': return Value::text("");
    default: return Value::text(std::string(f.width, ' '));
  }
}

void say(Host& host, std::vector<std::string> lines, const std::string& title = "") {
  host.port().message(lines, title, true, 0);
}

// A view switched in one window goes to the application, and from it to every other open window; the
// guard keeps those windows from handing it on again.
void propagateView(Host& host, bool propagate, const std::function<void(Host&)>& set) {
  // With propagate false the change came from the application, so it is not handed back.
  if (!propagate || host.viewGuard) return;
  host.viewGuard = true;
  set(host);
  host.viewGuard = false;
}

}  // namespace


// The form works on the table of its browse. Without a browse nArea is not set here, and Execute()
// refuses a form other than a prompt whose nArea names no open table.
CEDIT::CEDIT(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view)
    : CWin(host, Kind::kEdit, number, rows, cols, browse), oBrow(browse), oView(view) {
  if (browse) nArea = browse->nArea;
}

CEDIT::CEDIT(Host& host, Kind kind, int number, int rows, int cols, CWin* parent)
    : CWin(host, kind, number, rows, cols, parent) {}

// Closed here and not left to the base class: once this destructor has ended, the members of CEDIT
// are gone and a virtual call no longer reaches its overrides.
CEDIT::~CEDIT() { Close(); }

// A table field is matched by the name it has in its table, so "artic->Descr" is found as "Descr";
// expressions and unbound inputs are matched by cName. The first match wins, and npos means that
// the form has no such field.
size_t CEDIT::position(std::string_view name) const {
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return i;
  }
  return std::string::npos;
}

// Loads the working values, lays out the pages and shows the window. It returns false without a
// table (except for a prompt), without fields, while the form is already running, or when the
// window does not open.
bool CEDIT::Execute(bool append) {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  const bool tableless = kind() == Kind::kPrompt;  // a prompt edits values, not a record
  if ((!t && !tableless) || aFields.empty() || lExecuting) return false;
  if (t) ws.select(nArea);
  lAppend = append && t;
  // For a new record this number is provisional, good for the title; Write() replaces it with the
  // real one once the record has been appended.
  nRecord = !t ? 0 : append ? t->recordCount() + 1 : t->recNo();
  if (!t) {
    aOldRec.clear();
    cOldKey.clear();
  } else if (append) {
    aOldRec.clear();
    for (size_t i = 0; i < t->fieldCount(); ++i) aOldRec.push_back(blankOf(t->field(i)));
    cOldKey.clear();
  } else {
    const data::OldRecord old = data::snapshot(ws, nArea);
    aOldRec = old.values;
    cOldKey = old.key;
  }
  // working_ and original_ run parallel to aFields, index by index. Group boxes keep their place
  // with a nil value, so an index is valid in all three.
  working_.assign(aFields.size(), Value());
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    if (f.bValori) f.aValori = f.bValori();
    if (f.nType == kind::kGroup) continue;
    Value v;
    // The starting value of a new record comes from the first source present: the callback, the
    // default expression, the blank value of the field. A field of another table, like a field of
    // an existing record, starts from what it reads now.
    if (append && f.bDefault) {
      v = f.bDefault(this);
    } else if (append && !f.cbDefault.empty()) {
      expr::Error error;
      auto program = expr::Program::compile(f.cbDefault, &ws.environment(), &error);
      if (!program || !program->evaluate(v, &error)) host_.trace("Valore iniziale non valido " + f.cbDefault);
    } else if (append && t && f.fieldIndex() >= 0 && f.nArea == nArea) {
      v = blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
    } else {
      v = f.get();
    }
    // Check boxes are held as logicals while the form is open; Write() turns them back into "S" or
    // "N".
    if (f.nType == kind::kCheckBox && !v.isLogical()) v = Value::logical(CEditFld::checkBoxTicked(v));
    working_[i] = v;
  }
  // Taken once before the views, because toggleEuro() and toggleIva() write into single elements
  // of original_ and need it at full size. It is taken again after them, so that the converted
  // values count as unchanged.
  original_ = working_;
  // the application's views hold for the form from the start
  if (host_.euroView()) Euro();
  if (host_.vatView()) Iva();
  original_ = working_;
  // a modification form holds the lock its module took when it opened it
  locked_ = !append && t;
  // The order matters: layOut() measures inputs through formField(), which reads the working
  // values, while startInput() needs the pages and addButtons() the screens that layOut() builds.
  layOut();
  nPage = 1;
  nIdx = startInput(1);
  addButtons();
  const std::string title = !cTitle.empty() ? cTitle : oView ? oView->cTesta : std::string();
  if (!oWnd && !Open(title.empty() ? "Modifica" : title)) return false;
  oWnd->showForm(this);
  // Set once the window has the form, because redisplay() and Relate() refresh the inputs only
  // while this is true.
  lExecuting = true;
  requestFocus(nIdx);
  redisplay();
  contentReady();
  if (bAfterActive) bAfterActive(*this);
  return true;
}

// ---- pages and screens ----

const std::vector<size_t>& CEDIT::pageFields(int page) const {
  // The function returns a reference, so a page out of range needs an empty list that outlives the
  // call.
  static const std::vector<size_t> none;
  if (page < 1 || page > static_cast<int>(pages_.size())) return none;
  return pages_[static_cast<size_t>(page - 1)];
}

// Here k is a position in the page's list, not an index of aFields. A field that shares the
// previous row adds 0 rows, a combo box with nothing beside it 2, others 1.
int CEDIT::rowsOf(const std::vector<size_t>& list, size_t k) const {
  const CEditFld& f = *aFields[list[k]];
  // a field beside the previous one shares its row; a combo box takes two unless the next field is beside it
  if (f.lSide && k > 0) return 0;
  if (f.nType == kind::kCombo && !(k + 1 < list.size() && aFields[list[k + 1]]->lSide)) return 2;
  return 1;
}

// Works in three steps: collects the fields of each page, measures them to size the window, then
// cuts each page into screens that fit the rows available. The screens hold first and last
// positions in the page's list, both included.
void CEDIT::layOut() {
  // the fields of each page, once: the form asks for them on every redisplay
  if (aPageFields.empty()) {
    // Without folders the form is one page with the fields in their order in aFields.
    pages_.assign(1, std::vector<size_t>(aFields.size()));
    for (size_t i = 0; i < aFields.size(); ++i) pages_[0][i] = i;
  } else {
    pages_ = aPageFields;
  }
  const bool folders = aPageFields.size() > 1;
  // the window's size: the fullest page (at most 20 rows) and 8 rows more (9 with folders); the widest line
  // (label, input, tooltip button; fields side by side summed) and 5 columns more, never narrower than asked
  int fullest = 0, widest = 0;
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    int rows = 0, line = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      const int r = rowsOf(list, k);
      rows += r;
      // A field that adds no rows stays on the current line, so its width is added to that of the
      // field before it; otherwise the line starts again at 0.
      if (r > 0 || k == 0) line = 0;
      const ui::FormField shape = formField(static_cast<int>(list[k]));
      int input = shape.width;
      // A choice list is as wide as its longest text plus 4, whatever the width of its field:
      // choices of 5 and 12 characters give 16.
      if (!shape.choices.empty()) {
        input = 0;
        for (const auto& c : shape.choices) input = std::max(input, static_cast<int>(c.size()) + 4);
      }
      line += static_cast<int>(trimBlanks(aFields[list[k]]->cHead).size()) + 1 + std::min(input, 78) +
              (aFields[list[k]]->cToolTip.empty() ? 0 : 3);
      widest = std::max(widest, line);
    }
    fullest = std::max(fullest, rows);
  }
  // A page of 25 rows without folders gives a window of 20 + 8 = 28 rows, of which 28 - 5 = 23
  // hold inputs. With one row for each field, its first screen takes 23 of them and a second
  // screen the other 2.
  formRows_ = nHeight > 0 ? nHeight : std::min(fullest, 20) + (folders ? 9 : 8);
  formCols_ = std::max(widest + 5, nWidth);
  // At least one row is kept, so that a very small nHeight still gives the loop below room to
  // place a field.
  const int available = std::max(1, formRows_ - (folders ? 6 : 5));
  screens_.assign(static_cast<size_t>(pageCount()), {});
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    auto& screens = screens_[static_cast<size_t>(p - 1)];
    size_t first = 0;
    int used = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      const int r = rowsOf(list, k);
      // The test on k keeps a field taller than the screen from closing an empty screen before
      // itself: it gets a screen of its own.
      if (used + r > available && k > first) {
        screens.push_back({first, k - 1});
        first = k;
        used = 0;
      }
      used += r;
    }
    // The loop closes a screen when the next one starts, so the last is closed here. A page
    // without fields has no screens, which the other methods check for.
    if (!list.empty()) screens.push_back({first, list.size() - 1});
  }
  // pageScreen_ counts screens from 0. In pageCurrent_ npos marks a page not left yet, for which
  // ChangePage() asks startInput().
  pageScreen_.assign(static_cast<size_t>(pageCount()), 0);
  pageCurrent_.assign(static_cast<size_t>(pageCount()), std::string::npos);
}

// A page without screens still counts as 1, so that the status reads "1/1".
int CEDIT::screenCount() const {
  const size_t p = static_cast<size_t>(nPage - 1);
  return p < screens_.size() ? std::max<int>(1, static_cast<int>(screens_[p].size())) : 1;
}

// Counts from 1 for display, whereas pageScreen_ counts from 0.
int CEDIT::screenShown() const {
  const size_t p = static_cast<size_t>(nPage - 1);
  return p < pageScreen_.size() ? pageScreen_[p] + 1 : 1;
}

// The argument is an index of aFields, while screens are ranges of positions in the page's list,
// hence the search through the list.
bool CEDIT::onScreen(size_t field) const {
  const size_t p = static_cast<size_t>(nPage - 1);
  if (p >= screens_.size() || screens_[p].empty()) return false;
  const std::vector<size_t>& list = pageFields(nPage);
  const auto [first, last] = screens_[p][static_cast<size_t>(pageScreen_[p])];
  for (size_t k = first; k <= last && k < list.size(); ++k)
    if (list[k] == field) return true;
  return false;
}

// nStartGet is one number for all pages, one number for each page, or a callback. It counts from 1
// within the page; a page past the end of the list, or an empty callback, leaves 1.
size_t CEDIT::startInput(int page) {
  const std::vector<size_t>& list = pageFields(page);
  int start = 1;
  if (const int* n = std::get_if<int>(&nStartGet)) start = *n;
  else if (const auto* per = std::get_if<std::vector<int>>(&nStartGet)) {
    if (page >= 1 && static_cast<size_t>(page) <= per->size()) start = (*per)[static_cast<size_t>(page - 1)];
  } else if (const auto& ask = std::get<std::function<int(CEDIT&)>>(nStartGet)) {
    start = ask(*this);
  }
  // the start input, or the first one after it the user may enter
  const size_t from = static_cast<size_t>(std::clamp(start, 1, std::max<int>(1, static_cast<int>(list.size())))) - 1;
  // The search wraps round: from input 4 of 5 it tries 4, 5, 1, 2, 3. It looks at the kind and at
  // lEdit without calling bWhen, which Enter() does.
  for (size_t tried = 0; tried < list.size(); ++tried) {
    const size_t k = (from + tried) % list.size();
    const CEditFld& f = *aFields[list[k]];
    if (f.lEdit && f.nType != kind::kGroup && f.nType != kind::kDisplay) return list[k];
  }
  // When no input of the page can be edited, the start input itself is returned; an empty page
  // gives 0.
  return list.empty() ? 0 : list[from];
}

// The serial goes up even when the field is the same as before, so that a repeated request for one
// input can be told from no request.
void CEDIT::requestFocus(size_t field) {
  nIdx = field;
  ++focusSerial_;
}

void CEDIT::showScreen(int screen, bool focusFirst) {
  const size_t p = static_cast<size_t>(nPage - 1);
  if (p >= screens_.size() || screens_[p].empty()) return;
  const int count = static_cast<int>(screens_[p].size());
  // Wraps in both directions and copes with a negative number: with 3 screens, 3 becomes 0 and -1
  // becomes 2.
  pageScreen_[p] = ((screen % count) + count) % count;
  if (focusFirst) {
    const std::vector<size_t>& list = pageFields(nPage);
    const auto [first, last] = screens_[p][static_cast<size_t>(pageScreen_[p])];
    // Should no input of the screen accept the focus, it goes to the first field of the screen all
    // the same.
    size_t to = list[first];
    for (size_t k = first; k <= last; ++k)
      if (Enter(list[k])) {
        to = list[k];
        break;
      }
    requestFocus(to);
  }
  redisplay();
}

// screenShown() counts from 1 and showScreen() from 0, so the number shown is already that of the
// next screen.
void CEDIT::PageDown() { showScreen(screenShown(), true); }

// One is taken off for the different counting and one to go back; from the first screen this gives
// -1, which wraps to the last.
void CEDIT::PageUp() { showScreen(screenShown() - 2, true); }

// Returns whether the form is on the requested page afterwards: true when it was there already,
// false when the page does not exist or bChangeTab refuses.
bool CEDIT::ChangePage(int page) {
  if (page < 1 || page > pageCount()) return false;
  if (page == nPage) return true;
  if (bChangeTab && !bChangeTab(*this, nPage, page)) {
    redisplay();  // the tab the user clicked goes back
    return false;
  }
  // The input left behind is remembered for its page, so that coming back to the page returns to
  // it.
  pageCurrent_[static_cast<size_t>(nPage - 1)] = nIdx;
  nPage = page;
  size_t to = pageCurrent_[static_cast<size_t>(page - 1)];
  if (to == std::string::npos) to = startInput(page);
  requestFocus(to);
  redisplay();
  return true;
}

void CEDIT::enterPressed(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  // Enter on the last input of the screen shows the next screen; elsewhere it moves to the next input
  const size_t p = static_cast<size_t>(nPage - 1);
  // Looks for an editable input after this one on the screen. bWhen is not asked, so an input that
  // would refuse the focus still counts, and Next() then passes over it.
  bool last = true;
  if (p < screens_.size() && !screens_[p].empty()) {
    const std::vector<size_t>& list = pageFields(nPage);
    const auto [first, end] = screens_[p][static_cast<size_t>(pageScreen_[p])];
    bool after = false;
    for (size_t k = first; k <= end; ++k) {
      if (after) {
        const CEditFld& f = *aFields[list[k]];
        if (f.lEdit && f.nType != kind::kGroup && f.nType != kind::kDisplay) last = false;
      }
      if (list[k] == static_cast<size_t>(i)) after = true;
    }
  }
  // Next() starts from nIdx, so the input where Enter was pressed must be made current first.
  nIdx = static_cast<size_t>(i);
  if (last) {
    // With a single screen PageDown() wraps to the same one, and the focus goes to its first input
    // that accepts it.
    PageDown();
    return;
  }
  Next(1);
  requestFocus(nIdx);
  if (oWnd) oWnd->refreshForm();
}

// Builds the window's title, for example "Clienti - Modifica record [ 12 ]   pag.1/2". A prompt
// shows its title alone, and bStatus has the last word on either text.
std::string CEDIT::Status() {
  if (kind() == Kind::kPrompt) return bStatus ? bStatus(*this, cTitle) : cTitle;
  xbase::Table* t = host_.workspace().table(nArea);
  std::string text = cTitle + " - ";
  if (lAppend) text += "Inserimento [ " + std::to_string(t ? t->recordCount() + 1 : nRecord) + " ]   pag.";
  else text += "Modifica record [ " + std::to_string(nRecord) + " ]   pag.";
  text += std::to_string(screenShown()) + "/" + std::to_string(screenCount());
  return bStatus ? bStatus(*this, text) : text;
}

// Adds the standard commands after the module has set its own. A key the module has already taken
// is left to it, which is what has() tests.
void CEDIT::addButtons() {
  auto has = [this](int key) { return command(key) != nullptr; };
  auto cmd = [](std::string caption, int key, ClsCmd::Action action, std::string tip, std::string image) {
    return ClsCmd(std::move(caption), key, std::move(action), std::move(tip), true, true, std::move(image));
  };
  auto keyOnly = [&cmd](std::string caption, int key, ClsCmd::Action action) {
    ClsCmd c = cmd(std::move(caption), key, std::move(action), "", "");
    c.lKeyOnly = true;
    return c;
  };
  const bool english = host_.english();
  const ClsCmd::Action convalida = [](CWin& w, CVIEW*, CEditFld*) {
    // the input with the focus is left first, so that its check runs
    if (w.oWnd && !w.oWnd->commitInput()) return;
    static_cast<CEDIT&>(w).Convalida();
  };
  // Without the right to write there is no submit command: the form gets a plain exit, unless the
  // module has already taken Esc.
  if (CanWrite()) {
    if (!has(keys::kEsc))
      AddCmd(cmd(english ? "Abandon " : "Abbandona ", keys::kEsc,
                 [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); }, "Chiudi senza salvare", "NO"));
    if (!has(keys::kF5)) AddCmd(cmd(english ? "Submit (F5) " : "Convalida (F5) ", keys::kF5, convalida, "Salva e chiudi", "OK"));
    if (!has(keys::kCtrlW)) AddCmd(keyOnly("Convalida (Ctrl+W)", keys::kCtrlW, convalida));
  } else if (!has(keys::kEsc)) {
    AddCmd(cmd(english ? "&Esc " : "&Esci ", keys::kEsc,
               [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); }, "Chiudi", "NO"));
  }
  if (lSiDel)  // the module's own F6 command, from a button
    AddCmd(cmd(english ? " &Delete " : " &Cancella ", 0, [](CWin& w, CVIEW*, CEditFld*) { (void)w.KeyDown(keys::kF6); },
               "Cancella il record", "Delete"));
  if (!has(keys::kCtrlO)) AddCmd(keyOnly("Ricerca (Ctrl+O)", keys::kCtrlO, [](CWin& w, CVIEW*, CEditFld*) {
    static_cast<CEDIT&>(w).lookupPressed(static_cast<int>(static_cast<CEDIT&>(w).nIdx));
  }));
  // the screens of a page that does not fit; the keys work on any page
  bool pages = false;
  for (const auto& screens : screens_) pages = pages || screens.size() > 1;
  // Tested on PgDn alone: a module that defines its own PgDn gets neither of these two commands.
  if (!has(keys::kPgDn)) {
    ClsCmd down = cmd("Pg&Dn ", keys::kPgDn, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).PageDown(); },
                      "Pagina avanti", "MOVEDOWN16");
    ClsCmd up = cmd("Pg&Up ", keys::kPgUp, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).PageUp(); },
                    "Pagina indietro", "MOVEUP16");
    down.lKeyOnly = up.lKeyOnly = !pages;
    AddCmd(std::move(down));
    AddCmd(std::move(up));
  }
  if (!has(keys::kF11))
    AddCmd(cmd("F11 = Copia campi", keys::kF11, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Copy(); },
               "Copia i valori dei campi", "Copy"));
  if (!has(keys::kF12))
    AddCmd(cmd("F12 = Incolla campi", keys::kF12, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Paste(); },
               "Incolla i valori copiati", "Paste"));
}

// Describes one input for the window from its descriptor, its table field and its working value.
// An index out of range gives an empty description.
ui::FormField CEDIT::formField(int i) {
  ui::FormField out;
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return out;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  // the label without its trailing ":" and dots
  std::string label(trimBlanks(f.cHead));
  while (!label.empty() && (label.back() == ':' || label.back() == '.' || label.back() == ' ')) label.pop_back();
  out.label = label;
  out.kind = f.nType;
  out.picture = f.cPicture;
  out.editable = f.lEdit && f.nType != kind::kDisplay;
  // The table decides type and width when the field is bound. For the others they come from the
  // working value, which exists only after Execute() has filled working_.
  xbase::Table* t = host_.workspace().table(f.nArea);
  if (t && f.fieldIndex() >= 0) {
    const xbase::FieldDef& d = t->field(static_cast<size_t>(f.fieldIndex()));
    out.type = d.type == 'F' ? 'N' : d.type;
    out.width = d.width;
  } else if (working_.size() > static_cast<size_t>(i)) {
    const Value& v = working_[static_cast<size_t>(i)];
    out.type = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : 'C';
    out.width = f.nWidth > 0 ? f.nWidth : 20;
  }
  // a text or number without a picture of its own: the first key replaces what the input shows ("@K"), so
  // that typing 2026 over a shown 0 gives 2026
  if (out.picture.empty() && (out.type == 'C' || out.type == 'N') && out.kind == kind::kInput) out.picture = "@K";
  // Pages count from 0 here, unlike nPage; without folders the default is left.
  for (size_t p = 0; p < aPageFields.size(); ++p)
    if (std::find(aPageFields[p].begin(), aPageFields[p].end(), static_cast<size_t>(i)) != aPageFields[p].end())
      out.page = static_cast<int>(p);
  for (const auto& c : f.aValori) out.choices.push_back(c.isText() ? c.asText() : expr::toText(c));
  // A memo column set up as a plain input or display gets the memo control, and so does a memo
  // button below. inputText() relies on this kind to return the whole text.
  if (out.type == 'M' && (out.kind == kind::kInput || out.kind == kind::kDisplay)) out.kind = kind::kMemo;
  if (out.kind == kind::kMemoButton) out.kind = kind::kMemo;
  out.tip = f.cToolTip;
  out.lookup = f.oLookUp != nullptr;
  out.hidden = f.lPwd;
  out.side = f.lSide && i > 0;
  // For a group box nTotal holds the number of rows it encloses, not a running total.
  if (f.nType == kind::kGroup) out.groupRows = std::max(0, static_cast<int>(f.nTotal));
  return out;
}

namespace {

// A choice list (combo box, radio group) holds texts; a numeric field stores the choice's number (from 1).
bool choosing(int k) { return k == kind::kCombo || k == kind::kRadio; }

}  // namespace

// Gives the text an input shows for its working value. The order of the tests matters: check boxes
// and choices come before the picture, which would otherwise format their stored value.
std::string CEDIT::inputText(int i) {
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  const Value& v = working_[static_cast<size_t>(i)];
  if (f.nType == kind::kCheckBox) return (v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v)) ? "S" : "";
  if (v.isNil()) return "";
  // A number in a choice list is the position of the choice, from 1: 2 shows the second text, and
  // 0 or a number past the end shows nothing.
  if (choosing(f.nType) && v.isNumber()) {
    const auto k = static_cast<size_t>(v.asNumber());
    if (k < 1 || k > f.aValori.size()) return "";
    const Value& c = f.aValori[k - 1];
    return std::string(trimBlanks(c.isText() ? c.asText() : expr::toText(c)));
  }
  if (choosing(f.nType) && v.isText()) return std::string(trimBlanks(v.asText()));
  // Memo text is returned as it is; trimming it would drop trailing blanks that belong to the
  // text.
  if (v.isText() && (f.nType == kind::kMemo || f.nType == kind::kMemoButton || formField(i).kind == kind::kMemo))
    return v.asText();
  if (!f.cPicture.empty()) return std::string(trimRight(expr::transform(v, f.cPicture)));
  if (v.isText()) return std::string(trimRight(v.asText()));
  return expr::toText(v);
}

// Turns the typed text into a value of the input's type and hands it to Leave(), where the
// module's check runs. False means the text was refused and was not stored by this call.
bool CEDIT::leaveInput(int i, const std::string& text) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return true;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  Value typed;
  if (f.nType == kind::kCheckBox) {
    typed = Value::logical(text == "S");
  } else if (choosing(f.nType) && working_[static_cast<size_t>(i)].isNumber()) {
    // the number of the choice whose text was picked
    double chosen = 0;
    // If two choices have the same text the later one is stored. A text that matches none stores
    // 0, which inputText() shows as empty.
    for (size_t k = 0; k < f.aValori.size(); ++k) {
      const Value& c = f.aValori[k];
      if (trimBlanks(c.isText() ? c.asText() : expr::toText(c)) == trimBlanks(text)) chosen = static_cast<double>(k + 1);
    }
    const Value& now = working_[static_cast<size_t>(i)];
    typed = Value::number(chosen, now.width(), now.decimals());
  } else {
    const ui::FormField shape = formField(i);
    if (shape.type == 'C' && f.fieldIndex() >= 0) {
      // a text longer than its field is refused, never cut; a choice stores the code it begins with
      if (choosing(f.nType)) {
        // In a field 2 wide the choice "01 Contanti" is stored as "01"; a shorter text is padded
        // to the width.
        typed = Value::text(padRight(text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(shape.width))),
                                     static_cast<size_t>(shape.width)));
      } else if (trimRight(text).size() > static_cast<size_t>(shape.width)) {
        say(host_, {"Testo troppo lungo per " + shape.label + ": al massimo " + std::to_string(shape.width) + " caratteri."});
        return false;
      } else {
        // a code keeps the field's width, as stored: sought, it is the whole code and not a beginning
        typed = Value::text(padRight(std::string(trimRight(text)), static_cast<size_t>(shape.width)));
      }
    } else if (shape.type == 'C' || shape.type == 'M') {
      typed = Value::text(text);
    } else {
      // numbers and dates through the input side of the picture; what cannot be read is refused
      expr::InputMask mask(expr::Picture::parse(f.cPicture), shape.type, shape.width);
      auto v = mask.admits(text) ? mask.read(text) : std::nullopt;
      if (!v) {
        ui::Alert a;
        a.text = "Valore non valido: " + text;
        a.title = "Input non valido";
        a.buttons = {"&Ok"};
        (void)host_.port().alert(a);
        return false;
      }
      typed = *v;
      // A bound number takes the width and decimals of its table field, so that it is shown and
      // compared like a stored one.
      if (typed.isNumber() && shape.type == 'N') {
        const xbase::Table* t = host_.workspace().table(f.nArea);
        if (t && f.fieldIndex() >= 0) {
          const auto& d = t->field(static_cast<size_t>(f.fieldIndex()));
          typed = Value::number(typed.asNumber(), d.width, d.decimals);
        }
      }
    }
  }
  const bool ok = Leave(static_cast<size_t>(i), typed);
  if (ok && oWnd) oWnd->refreshForm();
  return ok;
}

// ---- working values ----

Value CEDIT::GetBuf(std::string_view name) {
  // Returns text at the full width of its field, because the working value may have lost its
  // trailing blanks: "A1" in a field 6 wide comes back with four blanks. An unknown name gives
  // nil.
  const size_t i = position(name);
  if (i == std::string::npos) return {};
  Value v = working_[i];
  const CEditFld& f = *aFields[i];
  xbase::Table* t = host_.workspace().table(f.nArea);
  if (v.isText() && t && f.fieldIndex() >= 0) {
    const size_t width = t->field(static_cast<size_t>(f.fieldIndex())).width;
    if (v.asText().size() < width) v = Value::text(padRight(v.asText(), width));
  }
  return v;
}

// Stores the value without asking lEdit or bValid and without refreshing the window.
// setWorkingValue() is the variant that respects lEdit and redisplays.
bool CEDIT::SetBuf(std::string_view name, const Value& value, int len) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  Value v = value;
  if (v.isText() && len > 0) v = Value::text(padRight(v.asText(), static_cast<size_t>(len)));
  working_[i] = v;
  return true;
}

// The value the field had when the form was filled or last written, expressed in the views now on.
Value CEDIT::GetBufOrg(std::string_view name) {
  const size_t i = position(name);
  return i == std::string::npos ? Value() : original_[i];
}

// A new record is not in the table yet, so the current record must not be read for its fields: the
// blank value stands in for them. Fields of other tables are read as usual.
Value CEDIT::stored(const CEditFld& f) const {
  if (lAppend) {
    xbase::Table* t = host_.workspace().table(f.nArea);
    if (t && f.fieldIndex() >= 0 && f.nArea == nArea) return blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
  }
  return f.get();
}

// The result says whether the values differ; comparable turns false when their types do not match
// or cannot be compared, and the result is then true. Trailing blanks do not count as a
// difference.
bool CEDIT::unequal(const CEditFld& f, const Value& a, const Value& b, bool& comparable) const {
  comparable = true;
  // One side may be a logical and the other a stored "S" or "N", so both are reduced to ticked or
  // not.
  if (f.nType == kind::kCheckBox) return CEditFld::checkBoxTicked(a) != CEditFld::checkBoxTicked(b);
  if (a.isNil() && b.isNil()) return false;
  if (a.type() != b.type()) {
    comparable = false;
    return true;
  }
  switch (a.type()) {
    case expr::Type::Text: return trimRight(a.asText()) != trimRight(b.asText());
    // The tolerance absorbs the small binary errors that the VAT and euro conversions leave.
    case expr::Type::Number: return std::fabs(a.asNumber() - b.asNumber()) > 1e-9;
    case expr::Type::Date: return a.asDate() != b.asDate();
    case expr::Type::Logical: return a.asLogical() != b.asLogical();
    default: comparable = false; return true;
  }
}

// Compares with the values the form started from, whereas BuffChanged() reads the record again. In
// a new record a value that is not blank counts as a change, a default included.
bool CEDIT::FldChanged(std::string_view name) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  if (lAppend) return !isBlank(working_[i]);
  bool comparable = true;
  return unequal(*aFields[i], working_[i], original_[i], comparable);
}

bool CEDIT::BuffChanged(std::string_view name) {
  xbase::Table* t = host_.workspace().table(nArea);
  // stored() reads the current record of the table, so the table must first be back on the form's
  // record.
  if (t && !lAppend && (t->eof() || t->recNo() != nRecord)) (void)t->goTo(nRecord);
  const size_t only = name.empty() ? std::string::npos : position(name);
  if (!name.empty() && only == std::string::npos) return false;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.nType == kind::kGroup) continue;
    if (only != std::string::npos && i != only) continue;
    bool comparable = true;
    // The stored value goes through the same views as the working one; comparing lire with euro
    // would report changes the user did not make. For a new record the stored side is blank, so a
    // default already counts as a change.
    if (!unequal(f, working_[i], viewed(f, stored(f)), comparable)) continue;
    // a value that cannot be compared is a change: Esc must ask rather than drop it
    if (!comparable) host_.trace("Valore non confrontabile nel campo " + f.cName + " della finestra " + std::to_string(nRecno));
    return true;
  }
  return false;
}

// Compares the record as it is in the table with the snapshot in aOldRec; typed values play no
// part. Write() calls it after storing the fields, to learn whether the related tables need the
// change.
bool CEDIT::RecChanged() {
  if (lAppend) return true;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return false;
  if (t->eof() || t->recNo() != nRecord) (void)t->goTo(nRecord);
  for (size_t i = 0; i < t->fieldCount() && i < aOldRec.size(); ++i) {
    Value now;
    std::string error;
    // A field that cannot be read counts as changed.
    if (!xbase::readFieldValue(*t, i, now, error)) return true;
    if (t->field(i).type == 'M') continue;
    // An unbound descriptor has the plain input kind, so unequal() compares the two stored values
    // directly.
    CEditFld plain(t->field(i).name);
    bool comparable = true;
    if (unequal(plain, now, aOldRec[i], comparable)) return true;
  }
  return false;
}

// ---- the user on the inputs ----

bool CEDIT::Enter(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return false;
  // These callbacks run on each attempt: one call of Next() or showScreen() may ask several fields
  // before one accepts. nIdx moves only after both have agreed.
  if (f.bWhen && !f.bWhen(working_[field], this, f)) return false;
  if (f.oLookUp && f.oLookUp->bWhen && !f.oLookUp->bWhen(*this)) return false;
  nIdx = field;
  return true;
}

// Checks the typed value before storing it, so a refusal by bValid leaves the former working value
// in place. For a field that cannot be edited it returns true and stores nothing.
bool CEDIT::Leave(size_t field, const Value& typed) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return true;
  // bValid can open a selection that comes back through receiveChoice() before it returns. A
  // higher count afterwards means the pick is already stored, and the typed text must not replace
  // it.
  const int picks = picks_;
  if (f.bValid && f.nType != kind::kRadio && !f.bValid(typed, this, f)) {
    // a lookup refused the value and opened its selection, whose pick came back and was taken meanwhile
    if (picks_ != picks) return true;
    if (!f.cValidMsg.empty()) {
      ui::Alert a;
      a.text = f.cValidMsg;
      a.title = "Input non valido";
      a.buttons = {"&Ok"};
      (void)host_.port().alert(a);
    }
    return false;
  }
  // Stored before bChange, so that a callback reading the form through GetBuf() finds the new
  // value.
  working_[field] = typed;
  if (f.bChange) f.bChange(typed, f);
  return true;
}

// Moves to a field on whatever page or screen it lies. When bChangeTab refuses the page, nothing
// else changes.
void CEDIT::GoToGet(size_t field) {
  if (field >= aFields.size()) return;
  // the field's page and screen are shown first
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    const auto at = std::find(list.begin(), list.end(), field);
    if (at == list.end()) continue;
    if (p != nPage && !ChangePage(p)) return;
    // Screens are ranges of positions in the page's list, so the position is needed here and not
    // the index of the field.
    const size_t k = static_cast<size_t>(at - list.begin());
    const auto& screens = screens_[static_cast<size_t>(p - 1)];
    for (size_t s = 0; s < screens.size(); ++s)
      if (k >= screens[s].first && k <= screens[s].second) pageScreen_[static_cast<size_t>(p - 1)] = static_cast<int>(s);
    break;
  }
  requestFocus(field);
  redisplay();
}

// Only the sign of step counts: the move ends at the nearest input that accepts the focus. If none
// does, nIdx stays as it was.
void CEDIT::Next(int step) {
  if (aFields.empty() || step == 0) return;
  // among the inputs of the screen shown: forwards from the last to the first, backwards from the first
  // to the last
  std::vector<size_t> screen;
  for (size_t i : pageFields(nPage))
    if (onScreen(i)) screen.push_back(i);
  if (screen.empty()) return;
  const auto at = std::find(screen.begin(), screen.end(), nIdx);
  // When the current field is not on the screen the walk starts at the last one, so that a step
  // forward tries the first.
  size_t k = at == screen.end() ? screen.size() - 1 : static_cast<size_t>(at - screen.begin());
  const size_t n = screen.size();
  for (size_t tried = 0; tried < n; ++tried) {
    // Adding n before taking 1 keeps the unsigned index from going below zero: with 3 inputs, one
    // back from 0 gives 2. The starting input is tried last.
    k = step > 0 ? (k + 1) % n : (k + n - 1) % n;
    if (Enter(screen[k])) return;
  }
}

// ---- checks and writing ----

bool CEDIT::rightsAllowWrite() const { return !oView || (lAppend ? oView->canInsert : oView->canModify); }

// The answer is kept the first time it is asked, so it still holds when Write() turns an insertion
// into a modification. A value already in lCanWrite takes precedence over the rights of the view.
bool CEDIT::CanWrite() {
  if (!lCanWrite) lCanWrite = rightsAllowWrite();
  return *lCanWrite;
}

// Gives the same answer as CanWrite() without storing it, so it can be asked on a const form.
bool CEDIT::mayWrite() const { return lCanWrite.value_or(rightsAllowWrite()); }

// Applies the rules in order and stops at the first that fails, with the focus moved to its field
// when possible. A rule can be limited by its condition and can either insist or just warn.
bool CEDIT::NoEmpty(bool check) {
  if (!check) return true;
  for (const NoEmptyRule& rule : aNoEmpty) {
    const size_t i = position(rule.field);
    // A rule naming a field the form does not have fails the check instead of being passed over.
    if (i == std::string::npos) {
      say(host_, {"Campo " + rule.field + " non presente in edit."});
      host_.trace("Campo " + rule.field + " non presente in edit.");
      return false;
    }
    CEditFld& f = *aFields[i];
    if (rule.when && !rule.when(*this, f)) continue;
    if (!isBlank(working_[i])) continue;
    bool warn = false;
    if (const bool* b = std::get_if<bool>(&rule.warn)) warn = *b;
    else if (const auto& ask = std::get<std::function<bool(CEDIT&, CEditFld&)>>(rule.warn)) warn = ask(*this, f);
    bool failed = true;
    if (!warn) {
      say(host_, {rule.text, " Inserimento campo obbligatorio. "});
    } else {
      ui::Alert a;
      a.text = "Attenzione, " + rule.text + " non inserito";
      a.buttons = {"Inserisci", "Ignora"};
      // Only the second button, "Ignora", lets the check go on; closing the question in another
      // way counts as a failure.
      failed = host_.port().alert(a) != 2;
    }
    if (!failed) continue;
    // Page 0 means the rule names no page, and the form stays where it is.
    int page = 0;
    if (const int* p = std::get_if<int>(&rule.page)) page = *p;
    else if (const auto& which = std::get<std::function<int(CEDIT&)>>(rule.page)) page = which(*this);
    if (page > 0) (void)ChangePage(page);
    // the field's input takes the focus when it is on the page shown
    const std::vector<size_t>& list = pageFields(nPage);
    if (std::find(list.begin(), list.end(), i) != list.end()) GoToGet(i);
    return false;
  }
  return true;
}

// Returns true when the form has closed and false when it stays open with what was typed. Without
// the right to write bControl is still called, told so by its second argument, but its result is
// not used and the form closes without writing.
bool CEDIT::Convalida() {
  const bool permission = CanWrite();
  const bool acceptable = (!bControl || bControl(*this, permission)) && NoEmpty(true);
  if (!permission) {
    Close();
    return true;
  }
  if (!acceptable || !Write()) return false;
  Close();
  return true;
}

namespace {
// Declared ahead because codesFree() needs it for numeric codes, while the body stands with the
// validators below.
bool codeHeld(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix);
}  // namespace

// Repeats the uniqueness check just before writing, over the codes that codeFree() entered in
// aUnique when their validator ran. Another workstation may have stored the same code since then,
// so the earlier answer is not enough.
bool CEDIT::codesFree() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  for (const auto& [name, rule] : aUnique) {
    const int order = rule.order;
    const size_t i = position(name);
    if (i == std::string::npos || order <= 0) continue;
    CEditFld& f = *aFields[i];
    // a number (a bank's) is sought by its value, deleted records included, the form's own left out
    if (working_[i].isNumber()) {
      if (codeHeld(*this, f, working_[i], order, false, rule.prefix)) {
        say(host_, {"Codice [" + expr::toText(working_[i]) + "] gi\xE0 esistente."});
        nIdx = i;
        return false;
      }
      continue;
    }
    if (!working_[i].isText()) continue;
    std::string code = working_[i].asText();
    // Padded to the field's width, the key stands for the whole code: otherwise "A1" would also
    // count the records of "A10".
    if (f.fieldIndex() >= 0) code = padRight(code, t->field(static_cast<size_t>(f.fieldIndex())).width);
    const std::string prefix = rule.prefix ? rule.prefix(*this) : std::string();
    // every record holding the code, those marked deleted too; the form's own record does not count
    const int before = t->order();
    const bool hidden = t->deletedHidden();
    // The filter on deleted records belongs to the table, so its former setting is put back after
    // the count, as is the order.
    t->setDeletedHidden(false);
    uint64_t holders = 0;
    if (t->setOrder(order)) {
      auto n = t->countKeys(prefix + code);
      holders = n ? *n : 1;  // when it cannot be told, the code is taken
    }
    t->setDeletedHidden(hidden);
    (void)t->setOrder(before);
    // With the code unchanged the count is 1, the form's own record, and drops to 0: free. With a
    // new code held by another record the own record still stores the old one, nothing is taken
    // off, and the code is refused.
    if (!lAppend) {
      (void)t->goTo(nRecord);
      Value own;
      std::string error;
      if (f.fieldIndex() >= 0 && xbase::readFieldValue(*t, static_cast<size_t>(f.fieldIndex()), own, error) &&
          own.isText() && trimRight(own.asText()) == trimRight(code) && holders > 0)
        --holders;
    }
    if (holders > 0) {
      say(host_, {"Codice [" + std::string(trimBlanks(code)) + "] gi\xE0 esistente."});
      nIdx = i;
      return false;
    }
  }
  return true;
}

// Runs in a fixed order: code locks, uniqueness check, record lock, fields, callbacks, flush,
// cascade, commit, browse. False leaves the form open with the typed values; after success the
// same form modifies the record it has just written.
bool CEDIT::Write() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return false;
  ws.select(nArea);
  // the codes that must stay unique are locked first, so that two workstations check and write one at a time
  std::vector<std::string> codeLocks;
  // Each return between here and the release after the flush must call this, or the codes would
  // stay locked for the other workstations.
  auto releaseCodes = [&] {
    for (const auto& c : codeLocks) (void)t->unlockKey(c);
    codeLocks.clear();
  };
  for (const auto& [name, rule] : aUnique) {
    const size_t i = position(name);
    if (i == std::string::npos || !(working_[i].isText() || working_[i].isNumber())) continue;
    const std::string shown(working_[i].isText() ? std::string(trimRight(working_[i].asText()))
                                                 : std::string(trimBlanks(expr::toText(working_[i]))));
    // The lock is taken on the prefix and the trimmed code, so the same code under two prefixes
    // does not collide.
    const std::string code = (rule.prefix ? rule.prefix(*this) : std::string()) + shown;
    if (!t->lockKey(code)) {
      releaseCodes();
      say(host_, {"Codice [" + shown + "] in scrittura da altro utente.", "Riprovare tra poco."});
      return false;
    }
    codeLocks.push_back(code);
  }
  // Checked with the locks already held: done earlier, two workstations could both find the code
  // free and both write it.
  if (!codesFree()) {
    releaseCodes();
    return false;
  }
  // 1: the record, locked
  const bool appending = lAppend;
  if (appending) {
    if (!ws.KV_LOCKAPPEND()) {
      releaseCodes();
      return false;
    }
    // The real record number replaces the provisional one from Execute(); the steps below return
    // to the record by this number.
    nRecord = t->recNo();
  } else {
    (void)t->goTo(nRecord);
    // A modification form normally arrives with its lock already held, and a second Write() finds
    // it still held.
    if (!locked_ && !ws.KV_BLOCCATO()) {
      releaseCodes();
      return false;
    }
  }
  // From here on closing() knows it has a record to unlock.
  locked_ = true;
  // 3: the fields
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    // Passed over are the fields with nowhere to write: group boxes, unbound inputs and fields
    // without a binding. A module stores unbound values itself through its callbacks.
    if (f.nType == kind::kGroup || f.unbound() || (f.fieldIndex() < 0 && !f.bData)) continue;
    if (!f.lEdit && !appending) continue;  // shown only: it stays as stored
    Value v = working_[i];
    if ((lEuro && f.lEuro) || (lIva && f.lIva)) {
      // an amount shown through a view: untouched, it stays exactly as stored
      bool comparable = true;
      if (!unequal(f, v, original_[i], comparable)) continue;
      // An amount changed from 5.16 to 5.20 euro becomes 5.20 * 1936.27 = 10068.604 lire before it
      // goes to the field.
      v = unviewed(f, v);
    }
    if (f.nType == kind::kCheckBox) v = CEditFld::checkBoxValue(v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v));
    if (f.nArea > 0 && f.nArea != nArea) {
      // a field of another table: its current record (set by the relation), locked for the write
      xbase::Table* other = ws.table(f.nArea);
      if (!other || other->eof()) continue;
      // The lock call takes no table argument, so the other table is selected for it and the
      // form's own table selected again afterwards.
      ws.select(f.nArea);
      if (ws.KV_BLOCCATO()) {
        f.put(v);
        (void)other->unlockRecord(other->recNo());
      }
      ws.select(nArea);
      continue;
    }
    f.put(v);
    // Reached for fields of the form's own table, since the branch above ends with continue. The
    // callback gets the value as written, without views and with a check box as "S" or "N".
    if (f.bAfter) f.bAfter(this, v, f);
  }
  // 5: stamped, the module told
  ws.select(nArea);
  ws.RECLOG(appending ? "I" : "M");
  // Both callbacks come before the flush, so that what they set in the record is saved with it.
  // bOnApp runs for a new record only, and before bOnWrite.
  if (appending && bOnApp) bOnApp(*this, oView);
  if (bOnWrite) bOnWrite(*this);
  // The callbacks may have selected another table or moved the record, and the flush and the steps
  // after it need the form's own.
  ws.select(nArea);
  (void)t->goTo(nRecord);
  if (!t->flush()) {
    // the record could not be written: what was set is forgotten, what was typed stays in the form
    (void)t->discardChange();
    if (appending) (void)t->cancelAppend();
    releaseCodes();
    say(host_, {"Errore di scrittura del record.", "Le modifiche sono rimaste nella finestra."});
    // The appended record has been withdrawn, so there is nothing left to unlock; lAppend stays
    // true and the next attempt appends again. A modified record keeps its lock.
    if (appending) locked_ = false;
    return false;
  }
  // The codes are released after the flush: the written record now holds them, and takes over the
  // task of the locks.
  releaseCodes();
  // 6: a changed key carried to the related tables, all of them or none
  if (!appending && lModify && RecChanged()) {
    // The cascade needs the values and the key from before the change, which the snapshot still
    // holds because it is renewed only at the end of this method.
    data::Cascade cascade(host_.dictionary(), ws);
    if (!cascade.Modify(data::OldRecord{nArea, aOldRec, cOldKey})) {
      // the record goes back to what it was, and the form keeps what was typed
      ws.select(nArea);
      (void)t->goTo(nRecord);
      for (size_t i = 0; i < aOldRec.size() && i < t->fieldCount(); ++i)
        if (t->field(i).type != 'M') (void)xbase::writeFieldValue(*t, i, aOldRec[i]);
      (void)t->flush();  // the cascade has said why
      return false;
    }
    ws.select(nArea);
  }
  // 7-9: committed, the browse on the record, the form now modifying it
  if (lCommit) ws.KV_COMMIT();
  if (oBrow) {
    // The cache goes first, since the rows it holds predate the write. The browse is moved only
    // for a new record; for a modified one it is just refreshed.
    oBrow->ResetCache();
    if (appending) oBrow->GoToRecord(nRecord);
    if (oBrow->lTotali) oBrow->Totali();
    oBrow->Refresh();
  }
  ws.select(nArea);
  (void)t->goTo(nRecord);
  // A new snapshot makes the next Write() compare and cascade from what is stored now, not from
  // the values the form was opened with.
  const data::OldRecord now = data::snapshot(ws, nArea);
  aOldRec = now.values;
  cOldKey = now.key;
  original_ = working_;
  lModificato = true;
  // A further submission of the same form must modify this record and not append a second one.
  lAppend = false;
  return true;
}

Value CEDIT::viewed(const CEditFld& f, const Value& stored) const {
  if (!stored.isNumber()) return stored;
  double v = stored.asNumber();
  if (lEuro && f.lEuro && v != 0) v = dec::round(v / kLirePerEuro, f.nEuroDec);
  if (lIva && f.lIva && v != 0) v *= 1 + (f.vatRate ? f.vatRate() : 0) / 100;
  return Value::number(v, stored.width(), stored.decimals());
}

// Undoes viewed() in the opposite order, VAT first and euro after: 6.2952 gives 5.16 and then
// 9991.1532 lire. The rounding of the euro step cannot be undone, so Write() calls this just for
// amounts that were edited.
Value CEDIT::unviewed(const CEditFld& f, const Value& working) const {
  if (!working.isNumber()) return working;
  double v = working.asNumber();
  if (lIva && f.lIva && v != 0) v /= 1 + (f.vatRate ? f.vatRate() : 0) / 100;
  if (lEuro && f.lEuro && v != 0) v *= kLirePerEuro;
  return Value::number(v, working.width(), working.decimals());
}

void CEDIT::Euro() { toggleEuro(true); }

void CEDIT::Iva() { toggleIva(true); }

// Follows a view changed elsewhere. It toggles only where the form differs from the application,
// so a form already in that view keeps its values, and false keeps it from handing the change on.
void CEDIT::viewsChanged() {
  if (lEuro != host_.euroView()) toggleEuro(false);
  if (lIva != host_.vatView()) toggleIva(false);
  redisplay();
}

// Converts the working values in place, so that what was typed and not yet written survives the
// switch.
void CEDIT::toggleEuro(bool propagate) {
  lEuro = !lEuro;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    // Zero is the same amount in lire and in euro, so both the working and the original value can
    // stay.
    if (!f.lEuro || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lEuro ? dec::round(v / kLirePerEuro, f.nEuroDec) : v * kLirePerEuro,
                                working_[i].width(), lEuro ? f.nEuroDec : working_[i].decimals());
    // Rebuilt from the stored value in the new view, so that later comparisons have both sides in
    // the same currency.
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  propagateView(host_, propagate, [this](Host& h) { h.setEuroView(lEuro); });
  redisplay();
}

void CEDIT::toggleIva(bool propagate) {
  lIva = !lIva;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lIva || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    // A rate of 22 gives 1.22; without a rate callback the factor is 1 and the amounts do not
    // change.
    const double factor = 1 + (f.vatRate ? f.vatRate() : 0) / 100;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lIva ? v * factor : v / factor, working_[i].width(), working_[i].decimals());
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  propagateView(host_, propagate, [this](Host& h) { h.setVatView(lIva); });
  redisplay();
}

void CEDIT::Esc() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!lAppend && t) {
    (void)t->goTo(nRecord);
    // If the record has been marked deleted there is nothing left to save, so the form closes
    // without asking.
    if (t->deleted()) {
      Close();
      return;
    }
  }
  // what was typed and not yet taken (no Enter) counts as a change too
  if (BuffChanged() || (oWnd && oWnd->inputPending())) {
    ui::Alert a;
    a.text = "Annulla le modifiche ?";
    a.title = "Abbandona";
    a.buttons = {"&Si", "&No"};
    // "No" is preselected, so a hasty Enter keeps the form; any answer but the first does the
    // same.
    a.preselected = 2;
    if (host_.port().alert(a) != 1) return;
  }
  Close();
}

// Gives back the record lock, whether it was taken by the module or by Write(), and then tells the
// module.
void CEDIT::closing() {
  data::Workspace& ws = host_.workspace();
  if (xbase::Table* t = ws.table(nArea); t && locked_ && nRecord > 0) {
    if (t->eof() || t->recNo() != nRecord) (void)t->goTo(nRecord);
    if (!t->unlockRecord(nRecord)) host_.trace("Record " + std::to_string(nRecord) + " non scritto: " + t->path());
  }
  locked_ = false;
  // Cleared before bOnClose, so that a callback using redisplay() or Relate() no longer refreshes
  // the inputs of a closing window.
  lExecuting = false;
  if (bOnClose) bOnClose(*this);
}

// Keeps the working values under the upper-case field name, together with the number of the
// window, which Paste() compares.
void CEDIT::Copy() {
  FieldClipboard& c = host_.fieldClipboard();
  c.window = nRecno;
  c.values.clear();
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    if (!n.empty() && f.nType != kind::kGroup) c.values[cp::upper(trimBlanks(n))] = working_[i];
  }
}

void CEDIT::Paste() {
  const FieldClipboard& c = host_.fieldClipboard();
  if (c.values.empty()) {
    say(host_, {"Nessun dato da incollare."});
    return;
  }
  // Values are accepted back only in a window with the same number, since names alone could match
  // fields of another kind.
  if (c.window != nRecno) {
    say(host_, {"I dati negli appunti non sono validi per questa finestra."});
    return;
  }
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lEdit || f.nType == kind::kGroup) continue;
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    auto it = c.values.find(cp::upper(trimBlanks(n)));
    // Values go straight into the working ones without bValid or bChange; the checks of
    // Convalida() and Write() still follow at submission.
    if (it != c.values.end()) working_[i] = it->second;
  }
  redisplay();
}

std::string CEDIT::description(int i) {
  auto it = descriptions_.find(static_cast<size_t>(i));
  return it == descriptions_.end() ? std::string() : it->second;
}

// Keeps the text beside an input, by the index of its field. It may be called before the form is
// shown: the text waits in the map and no refresh is made.
void CEDIT::Relate(std::string_view field, const std::string& text) {
  const size_t i = position(field);
  if (i == std::string::npos) return;
  descriptions_[i] = text;
  if (oWnd && lExecuting) oWnd->refreshForm();
}

// Asks for a formula, starting from what the input shows, and stores its result as if it had been
// typed.
bool CEDIT::Calculate(size_t field) {
  if (field >= aFields.size() || !aFields[field]->lEdit) return false;
  ui::Prompt p;
  p.title = "Calcola";
  p.fields.push_back({"Inserisci formula = ", inputText(static_cast<int>(field)), {}, 50});
  if (!host_.port().prompt(p)) return false;
  const std::string formula = p.fields[0].value;
  const auto result = evaluateArithmetic(formula);
  if (!result) {
    host_.trace("errore CtrlFormula: " + formula);
    say(host_, {"Formula non valida:", formula});
    return false;
  }
  const ui::FormField shape = formField(static_cast<int>(field));
  const xbase::Table* t = host_.workspace().table(aFields[field]->nArea);
  int decimals = 0;
  if (t && aFields[field]->fieldIndex() >= 0) decimals = t->field(static_cast<size_t>(aFields[field]->fieldIndex())).decimals;
  // The result is rounded to the decimals of the field, 0 if it is not bound to a table: 100/3
  // with two decimals gives 33.33. Leave() then applies the module's check.
  const bool ok = Leave(field, Value::number(dec::round(*result, decimals), shape.width, decimals));
  redisplay();
  return ok;
}

void CEDIT::receiveChoice(const Value& value) {
  if (nIdx < aFields.size()) {
    // the pick goes into the current input and is checked again as if typed; taken, the focus moves on
    Value picked = value;
    const CEditFld& f = *aFields[nIdx];
    if (xbase::Table* t = host_.workspace().table(f.nArea); t && f.fieldIndex() >= 0 && picked.isText()) {
      const auto& d = t->field(static_cast<size_t>(f.fieldIndex()));
      // A picked text is cut or padded to the width of the character field, so that it compares
      // like a stored code.
      if (d.type == 'C') picked = Value::text(padRight(picked.asText().substr(0, std::min<size_t>(picked.asText().size(), d.width)), d.width));
    }
    if (Leave(nIdx, picked)) {
      // Tells a Leave() still waiting in bValid that the value has been taken, so that it does not
      // store the typed text over it.
      ++picks_;
      Next(1);
      requestFocus(nIdx);
    }
  }
  redisplay();
}

// Works on the current input, and one without a lookup gives true. With run true the conditions of
// the field and of its lookup are asked first; with false Exec() is called directly.
bool CEDIT::LookUp(bool run) {
  if (nIdx >= aFields.size() || !aFields[nIdx]->oLookUp) return true;
  CEditFld& f = *aFields[nIdx];
  if (run) return lookupEnabled(static_cast<int>(nIdx)) && f.oLookUp->Exec(*this, f, true, working_[nIdx]);
  return f.oLookUp->Exec(*this, f, false, working_[nIdx]);
}

// Asks the same conditions as Enter() without moving the focus. An editable field without a lookup
// also gives true, so callers that need one must test oLookUp.
bool CEDIT::lookupEnabled(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return false;
  CEditFld& f = *aFields[static_cast<size_t>(i)];
  return f.lEdit && (!f.bWhen || f.bWhen(working_[static_cast<size_t>(i)], this, f)) &&
         (!f.oLookUp || !f.oLookUp->bWhen || f.oLookUp->bWhen(*this));
}

void CEDIT::lookupPressed(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  // LookUp() works on nIdx, so the input whose button was pressed must become the current one
  // first.
  requestFocus(static_cast<size_t>(i));
  (void)LookUp(true);
  redisplay();
}

// Changes an editable field from outside and shows it at once; like SetBuf() it does not call
// bValid or bChange.
bool CEDIT::setWorkingValue(std::string_view field, const Value& value) {
  const size_t i = position(field);
  if (i == std::string::npos || !aFields[i]->lEdit) return false;
  working_[i] = value;
  redisplay();
  return true;
}

// bOnDisp runs first, so that the values and descriptions it sets appear in the same refresh.
// setWorkingValue() calls back into this method, so a bOnDisp that used it unconditionally would
// not end; SetBuf() does not.
void CEDIT::redisplay() {
  if (bOnDisp) bOnDisp(*this);
  if (oWnd && lExecuting) oWnd->refreshForm();
  if (oWnd) oWnd->setTitle(Status());
}

bool CEDIT::MemoPressed(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  // Here bWhen is the action of the button and not a condition: its result is ignored, and false
  // reports that the press has been dealt with.
  if (f.bWhen) {
    (void)f.bWhen(working_[field], this, f);
    return false;
  }
  nIdx = field;
  return true;
}

bool CEDIT::OpenDocument(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  // A module's bChange takes the place of opening the file, and its outcome is not checked.
  if (f.bChange) {
    f.bChange(working_[field], f);
    return true;
  }
  const std::string name(trimBlanks(working_[field].isText() ? working_[field].asText() : std::string()));
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(std::filesystem::path(name), ec)) {
    say(host_, {"File non trovato:", name});
    return false;
  }
  // a document, not a program: the desktop would run an executable file or a launcher rather than show it
  const auto perms = std::filesystem::status(std::filesystem::path(name), ec).permissions();
  std::string extension = std::filesystem::path(name).extension().string();
  // Lower case, so that the comparison below also catches an extension written in capitals.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // One execute bit is enough, be it for the owner, the group or the others.
  const bool runnable = (perms & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                  std::filesystem::perms::others_exec)) != std::filesystem::perms::none;
  if (runnable || extension == ".desktop") {
    say(host_, {"Il file non è un documento:"_cp, name});
    host_.trace("Documento non aperto perché eseguibile: "_cp + name);
    return false;
  }
  if (!host_.openDocument(name)) {
    say(host_, {"Impossibile aprire il documento:", name});
    return false;
  }
  return true;
}

// Gives the date in the text form that chooseDate() takes back; an empty date or a value that is
// not a date gives an empty string.
std::string CEDIT::dateOf(int i) {
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return "";
  const Value& v = working_[static_cast<size_t>(i)];
  return v.isDate() && v.asDate() != cal::kEmpty ? cal::toDtos(v.asDate()) : std::string();
}

// A text that is no date is ignored. Others pass through Leave() like typed ones, and the
// redisplay shows the former date again if bValid refuses.
void CEDIT::chooseDate(int i, const std::string& dtos) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  const cal::Day d = cal::fromDtos(dtos);
  if (d == cal::kEmpty) return;
  (void)Leave(static_cast<size_t>(i), Value::date(d));
  redisplay();
}

// ---- validators ----

namespace {

// Whether a record of the form's table holds the code in the order (deleted ones as asked).
// Two codes alike: texts without their trailing blanks, numbers by value.
bool sameCode(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
  if (a.isText() && b.isText()) return trimRight(a.asText()) == trimRight(b.asText());
  return false;
}

// Searches with a cursor of its own, so the current record of the form's table does not move. The
// prefix applies to text keys; numeric ones are sought by value alone.
bool codeHeld(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix) {
  data::Workspace& ws = form.host().workspace();
  xbase::Table* t = ws.table(form.nArea);
  if (!t || !(value.isText() || value.isNumber())) return false;
  // a text code is sought at the field's width; a numeric one (a bank's number) by its value
  Value key = value;
  // Padding keeps a short code from matching the beginning of a longer one, as in codesFree().
  if (value.isText() && field.fieldIndex() >= 0)
    key = Value::text(padRight(value.asText(), t->field(static_cast<size_t>(field.fieldIndex())).width));
  if (prefix && key.isText()) key = Value::text(prefix(form) + key.asText());
  auto c = ws.newCursor(form.nArea);
  if (!c || !c->setOrder(order)) return false;
  // The cursor depends on the table's setting for deleted records, which is changed for the search
  // and then put back; the returns above come before the change.
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(hideDeleted);
  auto found = c->seek(key);
  bool held = found && *found;
  // the form's own record keeps its code
  while (held && !form.lAppend && c->recNo() == form.nRecord) {
    // If the form's record 7 and record 12 both hold "A1", the search finds 7, steps to 12 and
    // sees that the key still matches: held. If the next key differs, only the form itself has the
    // code.
    if (!c->skip(1) || c->eof()) {
      held = false;
      break;
    }
    if (key.isText()) {
      held = c->keyBegins(key.asText());
    } else {
      Value next;
      std::string error;
      held = field.fieldIndex() >= 0 && xbase::readFieldValue(*c, static_cast<size_t>(field.fieldIndex()), next, error) &&
             sameCode(next, key);
    }
  }
  t->setDeletedHidden(hidden);
  return held;
}

bool codeFree(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, bool message,
              const CodePrefix& prefix) {
  const std::string name = field.fieldName().empty() ? field.cName : field.fieldName();
  // Entered before any return, so that Write() locks and checks the code again even when it is
  // found free now.
  form.aUnique[name] = {order, prefix};
  // A code left as it was needs no search: it belongs to the record being modified.
  if (!form.lAppend && sameCode(value, form.GetBufOrg(name))) return true;
  if (!codeHeld(form, field, value, order, hideDeleted, prefix)) return true;
  const std::string shown = value.isText() ? std::string(trimBlanks(value.asText())) : expr::toText(value);
  if (message) say(form.host(), {"Codice [" + std::string(trimBlanks(shown)) + "] gi\xE0 esistente."});
  return false;
}

}  // namespace

// For a code that must be given: a blank one is refused, without a message. CTRLINCODICE() differs
// in accepting it.
bool CTRLCOD(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix) {
  return !isBlank(value) && codeFree(form, field, value, order, hideDeleted, true, prefix);
}

// For an optional code: a blank value passes without a search, and is not entered in aUnique by
// this call.
bool CTRLINCODICE(CEDIT& form, CEditFld& field, const Value& value, int order, bool message, const CodePrefix& prefix,
                  bool hideDeleted) {
  return isBlank(value) || codeFree(form, field, value, order, hideDeleted, message, prefix);
}

// Replaces the bWhen the field had. The window is taken to be a CEDIT without a test, so the field
// must belong to an edit form. After the first write lAppend is false and the field no longer
// accepts the focus.
void insertOnly(CEditFld& field) {
  field.bWhen = [](const Value&, CWin* win, CEditFld&) { return static_cast<CEDIT*>(win)->lAppend; };
}

void newCodeOnly(CEditFld& field, int order) {
  insertOnly(field);
  // The order is captured by value, since the callback outlives this call. It also replaces an
  // earlier bValid.
  field.bValid = [order](const Value& value, CWin* win, CEditFld& f) { return CTRLCOD(*static_cast<CEDIT*>(win), f, value, order); };
}

// Accepts one of the three signs, with blanks around it ignored; a blank text or another type is
// refused.
bool CTRLFLAG(const Value& value) {
  if (!value.isText()) return false;
  const std::string_view v = trimBlanks(value.asText());
  return v == "-" || v == "=" || v == "+";
}

}  // namespace fondaco::archive
