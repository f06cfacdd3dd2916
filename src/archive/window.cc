// Framework windows: their tree, their place in table 5 and their columns in table 6.
#include "archive/window.h"

#include <algorithm>
#include <cstdio>

#include "base/codepage.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::archive {

using data::tables::kWindowColumns;
using data::tables::kWindows;
using expr::Value;

namespace window_store {
namespace {

// The order is that of WindowRecord::colours: index 0 is pair 1's text, index 1 its background,
// and so on to index 9. load and save both go by position, so moving a name here would attach
// stored colours to the wrong entry.
constexpr const char* kColourFields[10] = {"ColWin1f", "ColWin1b", "ColWin2f", "ColWin2b", "ColWin3f",
                                           "ColWin3b", "ColWin4f", "ColWin4b", "ColWin5f", "ColWin5b"};

// A field the table does not have reads as 0, so a table with fewer fields still loads; a
// fractional value is truncated.
int num(xbase::Table& t, const char* name) {
  const int i = t.fieldIndex(name);
  return i < 0 ? 0 : static_cast<int>(t.number(static_cast<size_t>(i)));
}
std::string text(xbase::Table& t, const char* name) {
  const int i = t.fieldIndex(name);
  return i < 0 ? std::string() : std::string(trimBlanks(t.raw(static_cast<size_t>(i))));
}
// A missing field counts as written, so one absent field does not stop the rest of a record from
// being saved.
bool setNum(xbase::Table& t, const char* name, double v) {
  const int i = t.fieldIndex(name);
  return i < 0 || t.setNumber(static_cast<size_t>(i), v).isOk();
}
bool setText(xbase::Table& t, const char* name, std::string_view v) {
  const int i = t.fieldIndex(name);
  return i < 0 || t.setText(static_cast<size_t>(i), v, true).isOk();
}

// The key of a column in table 6: the window number in four digits, then the field name.
std::string columnKey(int number) {
  char b[8];
  // Window 12 gives "0012", the beginning shared by the keys of its columns. The callers turn away
  // numbers of 0 and below first.
  std::snprintf(b, sizeof b, "%04d", number % 10000);
  return b;
}

}  // namespace

std::optional<WindowRecord> load(data::Workspace& ws, int number) {
  xbase::Table* t = ws.table(kWindows);
  if (!t || number <= 0 || static_cast<uint32_t>(number) > t->recordCount()) return std::nullopt;
  // The position is kept before goTo moves the table and put back before returning, so reading a
  // window's place does not disturb whoever is using the workspace.
  const auto saved = ws.KV_TOTALAMB();
  std::optional<WindowRecord> out;
  if (t->goTo(static_cast<uint32_t>(number)) && !t->eof()) {
    WindowRecord r;
    r.geometry = {num(*t, "Top"), num(*t, "Left"), num(*t, "Bottom"), num(*t, "Right")};
    // Anything outside 1 to 5 ends up on a valid bar: 9 becomes 5, while -1 becomes 0 and then,
    // like a blank field, 1 (top).
    r.bar = std::clamp(num(*t, "Bar"), 0, 5);
    if (r.bar == 0) r.bar = 1;
    for (size_t i = 0; i < 10; ++i) r.colours[i] = num(*t, kColourFields[i]);
    r.caption = text(*t, "Descri");
    r.folder = num(*t, "Folder");
    r.clipWidth = num(*t, "ClipWidth");
    r.totals = cp::upper(text(*t, "Totali")) == "S";
    out = r;
  }
  ws.KV_RIPRIAMB(saved);
  return out;
}

namespace {

// Changes record `number` of table 5 (appending blank records up to it), under its lock.
bool changeWindow(data::Workspace& ws, int number, const std::function<bool(xbase::Table&)>& edit) {
  xbase::Table* t = ws.table(kWindows);
  if (!t || number <= 0) return false;
  data::TableUse use(ws);
  // The window number is the record number, so gaps must exist as records: with 3 records and
  // window 6, three blank ones are appended and the sixth is then filled.
  while (t->recordCount() < static_cast<uint32_t>(number)) {
    if (!use.append(kWindows, [](xbase::Table&) { return true; })) return false;
  }
  ws.select(kWindows);
  if (!t->goTo(static_cast<uint32_t>(number))) return false;
  return use.change(kWindows, edit, "M");
}

}  // namespace

bool save(data::Workspace& ws, int number, const WindowRecord& r) {
  // The && chain stops at the first field that fails, and the colour loop is then skipped; the
  // lambda's result tells the change whether the whole record was filled.
  return changeWindow(ws, number, [&](xbase::Table& t) {
    bool ok = setNum(t, "Top", r.geometry.top) && setNum(t, "Left", r.geometry.left) &&
              setNum(t, "Bottom", r.geometry.bottom) && setNum(t, "Right", r.geometry.right) &&
              setNum(t, "Bar", r.bar) && setText(t, "Descri", r.caption) && setNum(t, "Folder", r.folder) &&
              setNum(t, "ClipWidth", r.clipWidth) && setText(t, "Totali", r.totals ? "S" : "N");
    for (size_t i = 0; ok && i < 10; ++i) ok = setNum(t, kColourFields[i], r.colours[i]);
    return ok;
  });
}

bool clearPlace(data::Workspace& ws, int number) {
  xbase::Table* t = ws.table(kWindows);
  // Without this test changeWindow would append blank records up to the number merely to write
  // zeros into the last one.
  if (!t || number <= 0 || static_cast<uint32_t>(number) > t->recordCount()) return true;  // nothing saved
  return changeWindow(ws, number, [](xbase::Table& tab) {
    // Only the place is zeroed: bar, colours and caption stay. Open does not take an empty
    // geometry as a place, so it falls back to the computed size.
    return setNum(tab, "Top", 0) && setNum(tab, "Left", 0) && setNum(tab, "Bottom", 0) && setNum(tab, "Right", 0);
  });
}

std::map<std::string, ColumnRecord> loadColumns(data::Workspace& ws, int number) {
  std::map<std::string, ColumnRecord> out;
  xbase::Table* t = ws.table(kWindowColumns);
  if (!t || number <= 0) return out;
  const auto saved = ws.KV_TOTALAMB();
  ws.select(kWindowColumns);
  const std::string key = columnKey(number);
  if (t->setOrder(1) && ws.SCOPESEEK(Value::text(key))) {
    // The seek lands on the first column of the window and order 1 keeps its columns together, so
    // the walk ends at the first key that begins with another number.
    while (!t->eof() && t->keyBegins(key)) {
      ColumnRecord c{num(*t, "Width"), text(*t, "Descrizio"), num(*t, "PosCol")};
      // Names are stored in upper case in the map, so callers must look them up that way; if a
      // name occurs twice, the later record wins.
      out[cp::upper(text(*t, "Nome"))] = c;
      if (!t->skip(1)) break;
    }
  }
  ws.KV_RIPRIAMB(saved);
  return out;
}

bool saveColumns(data::Workspace& ws, int number, const std::map<std::string, ColumnRecord>& columns) {
  xbase::Table* t = ws.table(kWindowColumns);
  if (!t || number <= 0) return false;
  data::TableUse use(ws);
  bool ok = true;
  for (const auto& [name, c] : columns) {
    // One filler serves both the change and the append. It writes the window number and name too,
    // because an appended record is found again only through them.
    auto fill = [&](xbase::Table& tab) {
      return setNum(tab, "Window", number) && setText(tab, "Nome", name) &&
             setNum(tab, "Width", std::clamp(c.width, 1, 1280)) && setText(tab, "Descrizio", c.heading) &&
             setNum(tab, "PosCol", c.position);
    };
    // Table and order are set again for each column instead of relying on what the previous write
    // left current.
    ws.select(kWindowColumns);
    if (!t->setOrder(1)) return false;
    // The name is padded to 40 characters, making a 44-character key: "0012", then "CODICE" and 34
    // blanks. Unpadded, "CODICE" would also be the beginning of the key of "CODICE2".
    const std::string key = columnKey(number) + padRight(name, 40);
    // In both branches the write stands before "&& ok", so it runs even after an earlier failure:
    // one refused column does not keep the others from being saved, yet the result is still false.
    if (ws.KV_EXIST(kWindowColumns, Value::text(key), {}, true, std::vector<int>{1}, false))
      ok = use.change(kWindowColumns, fill, "M") && ok;
    else
      ok = use.append(kWindowColumns, fill) && ok;
  }
  return ok;
}

bool forgetColumns(data::Workspace& ws, int number) {
  xbase::Table* t = ws.table(kWindowColumns);
  if (!t || number <= 0) return false;
  data::TableUse use(ws);
  ws.select(kWindowColumns);
  const std::string key = columnKey(number);
  // The record numbers are collected first and deleted in a second pass, so the walk through the
  // index never has to skip on from a record that has just been changed.
  std::vector<uint32_t> records;
  if (t->setOrder(1) && ws.SCOPESEEK(Value::text(key))) {
    while (!t->eof() && t->keyBegins(key)) {
      records.push_back(t->recNo());
      if (!t->skip(1)) break;
    }
  }
  bool ok = true;
  for (uint32_t r : records) {
    ws.select(kWindowColumns);
    // A record that cannot be reached ends the work at once; those already marked as deleted stay
    // so.
    if (!t->goTo(r)) return false;
    ok = use.change(kWindowColumns, [](xbase::Table& tab) { return tab.setDeleted(true).isOk(); }, "D") && ok;
  }
  return ok;
}

}  // namespace window_store

// ---- the window list ----

void WindowList::add(CWin* w) {
  // The window joins the list before it becomes current, so code run by the focus change already
  // finds it among the open ones.
  windows_.push_back(w);
  setCurrent(w);
}

void WindowList::remove(CWin* w) {
  std::erase(windows_, w);
  // Areas owned by the closing window lose their owner, so tableOwner cannot return a pointer to a
  // window that is gone.
  for (auto& [area, owner] : owners_)
    if (owner == w) owner = nullptr;
  if (current_ == w) {
    // a closing window loses nothing: the last one left takes the focus
    current_ = nullptr;
    // The window has left the list and current_ is null by now, so back() is a different window
    // and the closing one gets no focusLost call.
    if (!windows_.empty()) setCurrent(windows_.back());
  }
}

void WindowList::setCurrent(CWin* w) {
  if (w == current_) return;
  CWin* before = current_;
  // current_ changes before the two calls, so focusLost already sees the new window as current. If
  // focusLost itself makes another window current, the test below keeps w from being told it
  // gained a focus it no longer has.
  current_ = w;
  if (before) before->focusLost();
  if (w && current_ == w) w->focusGained();
}

CWin* WindowList::tableOwner(int area) const {
  // An area never assigned and one whose owner has closed both answer null.
  auto it = owners_.find(area);
  return it == owners_.end() ? nullptr : it->second;
}

void WindowList::setTableOwner(int area, CWin* w) {
  // only an open window may own a table
  if (w && std::find(windows_.begin(), windows_.end(), w) == windows_.end()) w = nullptr;
  owners_[area] = w;
}

WindowList::~WindowList() {
  // a module closing releases itself from this list: the lists are emptied before the modules go
  auto modules = std::move(modules_);
  auto released = std::move(released_);
  // A moved-from vector has no guaranteed content, hence the explicit clear. A module that calls
  // release while being destroyed then searches an empty list, not the one being torn down.
  modules_.clear();
  modules.clear();
  released.clear();
}

void WindowList::keep(std::shared_ptr<CVIEW> view) {
  // Modules released earlier are destroyed here, when the next one starts.
  released_.clear();
  modules_.push_back(std::move(view));
}

void WindowList::release(const CVIEW* view) {
  for (auto it = modules_.begin(); it != modules_.end(); ++it) {
    if (it->get() != view) continue;
    // The reference moves to released_ instead of being dropped: it may be the last one, and the
    // caller may still be inside a method of that module.
    released_.push_back(std::move(*it));
    modules_.erase(it);
    return;
  }
}

CWin* WindowList::find(int number) const {
  // Number 0 is shared by all unsaved windows, so it never matches; otherwise the earliest opened
  // window with the number is returned.
  for (CWin* w : windows_)
    if (number != 0 && w->nRecno == number) return w;
  return nullptr;
}

// ---- windows ----

CWin::CWin(Host& host, Kind kind, int number, int rows, int cols, CWin* parent)
    : nRecno(number), oParent(parent), nHeight(rows), nWidth(cols), host_(host), kind_(kind) {}

// For a window still open here, closing, fillRecord and saveExtra run as CWin defines them,
// because the derived part is already destroyed. A kind that depends on its own overrides must be
// closed before this point.
CWin::~CWin() { Close(); }

ui::Geometry CWin::computedGeometry() const {
  ui::WindowManager& wm = host_.windows();
  const bool form = kind_ == Kind::kEdit || kind_ == Kind::kSearch;
  const auto [preferredRows, preferredCols] = preferredSize();
  // The kind's preferred size comes first, then the requested one, then 14 rows by 70 columns.
  // Forms get 3 rows more unless the size is a preferred one: an edit form asking for 20 rows gets
  // 23, one asking for 0 gets 17.
  const int rows = preferredRows > 0 ? preferredRows : (nHeight > 0 ? nHeight : 14) + (form ? 3 : 0);
  const int cols = preferredCols > 0 ? preferredCols : nWidth > 0 ? nWidth : 70;
  return {0, 0, rows * wm.rowHeight(), cols * wm.averageCharWidth()};
}

bool CWin::Open(const std::string& title) {
  cTitle = title;
  oWnd = host_.windows().createWindow(kind_ == Kind::kBrowse   ? "browse"
                                      : kind_ == Kind::kEdit   ? "edit"
                                      : kind_ == Kind::kSearch ? "search"
                                      : kind_ == Kind::kPanel  ? "panel"
                                                               : "prompt",
                                      title);
  if (!oWnd) return false;
  ui::Geometry g = computedGeometry();
  placedBefore_ = false;
  openedWith_.reset();
  if (nRecno > 0) {
    if (auto record = window_store::load(host_.workspace(), nRecno)) {
      openedWith_ = *record;
      const auto* saved = &*record;
      // a prompt's saved bottom/right are its size; other windows keep coordinates. A place no screen
      // could show (a damaged record) is not taken: the window gets its computed size.
      const ui::Geometry& p = saved->geometry;
      const bool sane = p.top >= -100 && p.left >= -100 && p.bottom <= 20000 && p.right <= 20000;
      if (sane && (!p.empty() || (kind_ == Kind::kPrompt && p.bottom > 0))) {
        g = saved->geometry;
        // Turns a prompt's saved size back into coordinates, the reverse of fillRecord: top 100,
        // left 200, bottom 80, right 300 becomes bottom 180, right 500.
        if (kind_ == Kind::kPrompt) g = {g.top, g.left, g.top + g.bottom, g.left + g.right};
        placedBefore_ = true;
      }
      // Bar and colours are taken even when the saved place was refused.
      nBarPos = saved->bar;
      aColors = saved->colours;
    }
  }
  nTop = g.top;
  nLeft = g.left;
  nBottom = g.bottom;
  nRight = g.right;
  oWnd->setGeometry(g);
  oWnd->setCloseRequest([this] { CloseAsked(); });
  oWnd->setActivated([this] { Select(); });
  if (oParent) oParent->aChilds.push_back(this);
  host_.windowList().add(this);
  host_.windowOpened(*this);
  for (const auto& c : aCmds) aSetKeys.push_back(c.nHot);
  publishCommands();
  // Runs with the window registered and its commands published, but not yet shown. A command added
  // here with AddCmd needs publishCommands afterwards; AddButton and AddCmdAfter publish by
  // themselves.
  if (bInitObj) bInitObj(*this);
  oWnd->show();
  return true;
}

void CWin::contentReady() {
  // the first time (no place kept), the window is as large as what it shows, beside the one that opened it
  if (oWnd && !placedBefore_ && !fitted_) {
    // Set before the call, so the fitting happens once even if it leads back here.
    fitted_ = true;
    oWnd->fitToContent(oParent ? oParent->oWnd.get() : nullptr, nHeight);
  }
}

void CWin::fillRecord(WindowRecord& r) const {
  const ui::Geometry g = oWnd->geometry();
  r.geometry = kind_ == Kind::kPrompt ? ui::Geometry{g.top, g.left, g.height(), g.width()} : g;
  r.bar = nBarPos;
  r.colours = aColors;
  r.caption = oWnd->title();
}

void CWin::Close() {
  if (lClosed || !oWnd) return;
  // Set before anything else runs, so a Close reached again from a child, a callback or the
  // destructor returns at once.
  lClosed = true;
  // children first, the last opened first
  while (!aChilds.empty()) {
    CWin* child = aChilds.back();
    aChilds.pop_back();
    // With its parent cleared, the child neither edits aChilds during this loop nor gives focus
    // and keyboard back to a window that is itself closing.
    child->oParent = nullptr;
    child->Close();
  }
  closing();
  // lReset protects the zeros ResetCoords wrote, and a minimised window has no place worth
  // keeping. saveExtra depends on the same conditions, so after a reset the columns are not saved
  // either.
  if (nRecno > 0 && !lReset && !oWnd->minimised() && host_.workspace().table(kWindows)) {
    // a window closed where it was opened (a document's row form, many times a minute) writes nothing: its
    // place is as saved, and the description already saved stands for it (a title that names the record
    // shown changes at every row)
    auto unchanged = [this](const std::optional<WindowRecord>& saved, WindowRecord* r) {
      // Starting from the saved record keeps the values fillRecord does not set, such as folder or
      // totals in a plain window.
      if (saved) *r = *saved;
      fillRecord(*r);
      // With no caption stored yet the record counts as changed, so the description is written at
      // least once.
      if (!saved || saved->caption.empty()) return false;
      WindowRecord kept = *r;
      kept.caption = saved->caption;
      return kept == *saved;
    };
    WindowRecord r;
    // as it opened, the record need not be read again
    bool same = openedWith_ && unchanged(openedWith_, &r);
    // It differs from what was read at opening, but the table may have changed since then, so it
    // is compared again with the record as it is now. r is rebuilt on that fresh copy, which is
    // also what gets saved.
    if (!same) {
      r = WindowRecord{};
      same = unchanged(window_store::load(host_.workspace(), nRecno), &r);
    }
    if (!same && !window_store::save(host_.workspace(), nRecno, r))
      host_.trace("Posizione della finestra " + std::to_string(nRecno) + " non salvata");
    saveExtra();
  }
  if (oParent) std::erase(oParent->aChilds, this);
  WindowList& list = host_.windowList();
  list.remove(this);
  host_.windowClosed(*this);
  // remove has already given the focus to the last window in the list; the parent, if still open,
  // takes precedence.
  if (oParent && !oParent->lClosed) list.setCurrent(oParent);
  oWnd.reset();
  // the window that opened this one has the keyboard again, on the row or input it was on (also after the
  // toolkit has picked a window of its own)
  if (oParent && !oParent->lClosed && oParent->oWnd) {
    oParent->oWnd->bringToFront();
    // This runs later, when the parent may have closed too, so the pointer is looked up among the
    // open windows before it is used.
    host_.windows().post([&list, parent = oParent] {
      const auto& open = list.aWindows();
      if (std::find(open.begin(), open.end(), parent) != open.end() && parent->oWnd) parent->oWnd->bringToFront();
    });
  }
  if (onClosed) {
    // The callback is moved to a local because it may destroy this window, and the member with it.
    // Nothing after the call may touch the object.
    auto closed = std::move(onClosed);
    onClosed = nullptr;
    closed();
  }
}

void CWin::Select() { host_.windowList().setCurrent(this); }

void CWin::ResetCoords() {
  lReset = true;
  if (nRecno > 0) window_store::clearPlace(host_.workspace(), nRecno);
}

bool CWin::Colours() {
  if (nRecno <= 0) {
    host_.port().message({"Colori non modificabili in questa finestra."}, "Attenzione", true, 0);
    return false;
  }
  static const char* kLabels[10] = {"Colore 1 testo", "Colore 1 sfondo", "Colore 2 testo", "Colore 2 sfondo",
                                    "Colore 3 testo", "Colore 3 sfondo", "Colore 4 testo", "Colore 4 sfondo",
                                    "Colore 5 testo", "Colore 5 sfondo"};
  std::vector<ui::UserPort::ColourEntry> entries;
  for (size_t i = 0; i < 10; ++i) entries.push_back({kLabels[i], aColors[i]});
  if (!host_.port().chooseColours("Colori", entries)) return false;
  // Values are limited to 24 bits, and aColors stays untouched when the choice is cancelled. The
  // colours reach table 5 only at Close, through fillRecord.
  for (size_t i = 0; i < 10; ++i) aColors[i] = std::clamp(entries[i].colour, 0, 0xFFFFFF);
  redisplay();
  return true;
}

CEditFld* CWin::fieldNamed(std::string_view name) const {
  // A field without a table field name is matched by its cName instead; the first match wins.
  for (const auto& f : aFields)
    if (cp::equalNoCase(trimBlanks(f->fieldName().empty() ? f->cName : f->fieldName()), trimBlanks(name)))
      return f.get();
  return nullptr;
}

bool CWin::hasRecord() const {
  xbase::Table* t = nArea > 0 ? host_.workspace().table(nArea) : nullptr;
  return t && !t->eof();
}

void CWin::AddCmdAfter(ClsCmd cmd, int afterKey) {
  auto at = std::find_if(aCmds.begin(), aCmds.end(), [afterKey](const ClsCmd& c) { return c.nHot == afterKey; });
  aCmds.insert(at == aCmds.end() ? at : at + 1, std::move(cmd));
  publishCommands();
}

void CWin::Disabilita(int key) {
  // Every command with this key goes, not just the first; key 0 would take all those without a
  // key.
  std::erase_if(aCmds, [key](const ClsCmd& c) { return c.nHot == key; });
  publishCommands();
}

void CWin::AddButton(ClsCmd cmd) {
  aCmds.push_back(std::move(cmd));
  publishCommands();
}

void CWin::publishCommands() {
  if (!oWnd) return;
  std::vector<ui::WindowCommand> out;
  for (size_t i = 0; i < aCmds.size(); ++i) {
    const ClsCmd& c = aCmds[i];
    // An invisible command gets no button or menu entry, but command still finds it, so its key
    // keeps working through KeyDown.
    if (!c.lVisible) continue;
    ui::WindowCommand w;
    w.caption = c.cDescr;
    w.key = c.nHot;
    // This is the state at publication; Abilitato asks again when the command runs, and also
    // checks for a current record.
    w.enabled = c.enabled();
    w.menuOnly = c.lMenuOnly;
    w.keyOnly = c.lKeyOnly;
    w.tip = w.enabled || c.cMsgAbi.empty() ? c.cMsg : c.cMsgAbi;
    // the command is found again by its key when it runs: the list may have changed meanwhile
    w.action = [this, key = c.nHot, caption = c.cDescr] {
      if (key != 0) {
        // The key passes the filter as if pressed: 0 drops the command, and a different key runs
        // that key's command through runKey, which does not filter a second time.
        const int filtered = filterKey(key);
        if (filtered == 0) return;
        if (filtered != key) {
          (void)runKey(filtered);
          return;
        }
      }
      ClsCmd* cmd = key != 0 ? command(key) : nullptr;
      if (key == 0)  // an entry of the menu without a key: found by its caption
        for (auto& other : aCmds)
          if (other.nHot == 0 && other.cDescr == caption) cmd = &other;
      if (!cmd || !cmd->bBlock || !Abilitato(*cmd, false)) return;
      runCommand([&] { cmd->bBlock(*this, nullptr, nullptr); });
    };
    out.push_back(std::move(w));
  }
  // the system menu of every framework window
  auto system = [&](std::string caption, std::function<void()> action) {
    ui::WindowCommand w;
    w.caption = std::move(caption);
    w.system = true;
    w.action = std::move(action);
    out.push_back(std::move(w));
  };
  system("&Colori...", [this] { Colours(); });
  system("&Azzera coordinate", [this] { ResetCoords(); });
  if (kind_ == Kind::kBrowse)
    system("&Ripristina colonne", [this] {
      if (nRecno > 0) window_store::forgetColumns(host_.workspace(), nRecno);
      forgetColumnsOnClose = true;
    });
  // The action is copied into the lambda, since the list returned by systemEntries is gone after
  // the loop while the menu entry lives on.
  for (auto& [caption, action] : systemEntries())
    system(caption, [this, action = action] { runCommand(action); });
  oWnd->setCommands(out);
}

bool CWin::Abilitato(const ClsCmd& cmd, bool quiet) {
  // The missing record is checked first, so on an empty table the user gets that message even if
  // the command is disabled as well.
  if (!cmd.lActEof && !hasRecord()) {
    if (!quiet) host_.port().message({"Comando non attivo.", "Nessun record presente"}, "", true, 0);
    return false;
  }
  if (!cmd.enabled()) {
    if (!quiet) {
      std::vector<std::string> lines{" Funzione non abilitata. "};
      if (!cmd.cMsgAbi.empty()) lines.push_back(cmd.cMsgAbi);
      host_.port().message(lines, "", true, 0);
    }
    return false;
  }
  return true;
}

bool CWin::KeyDown(int key) {
  // False covers a swallowed key, an unbound one and a command that may not run; only the first is
  // silent.
  key = filterKey(key);
  if (key == 0) return false;
  return runKey(key);
}

bool CWin::runKey(int key) {
  ClsCmd* cmd = command(key);
  if (!cmd || !cmd->bBlock) {
    host_.port().message({"Funzione non abilitata."}, "", true, 0);
    return false;
  }
  if (!Abilitato(*cmd, false)) return false;
  runCommand([&] { cmd->bBlock(*this, nullptr, nullptr); });
  return true;
}

// The pointer goes into aCmds and holds only until a command is added or removed, so look it up
// anew instead of keeping it.
ClsCmd* CWin::command(int key) {
  for (auto& c : aCmds)
    if (c.nHot == key) return &c;
  return nullptr;
}

}  // namespace fondaco::archive
