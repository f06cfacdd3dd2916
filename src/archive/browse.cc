// The browse's set-up, its range and what it saves on close.
#include "archive/browse.h"

#include <algorithm>
#include <limits>

#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "archive/search_form.h"
#include "archive/view.h"
#include "data/relations.h"
#include "data/tables.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"
#include "archive/browse_own.h"
#include "archive/labels.h"

namespace fondaco::archive {

// Rebuilds aFields from scratch. Names come from the dictionary's structure for dictNumber, and
// when that yields none, from the fields of the open table. If neither source has names, the
// browse is left with no columns.
void CBROWSE::LoadColumns(int area, int dictNumber) {
  nArea = area;
  data::Workspace& ws = host_.workspace();
  aFields.clear();
  std::vector<std::string> names;
  for (const auto& f : host_.dictionary().Struct(dictNumber)) names.push_back(f.name);
  if (names.empty()) {
    if (xbase::Table* t = ws.table(area))
      for (const auto& f : t->fields()) names.push_back(f.name);
  }
  for (const auto& n : names) {
    auto f = std::make_shared<CEditFld>(n, &ws, area);
    if (f->fieldIndex() < 0) continue;  // the dictionary knows a field the file lacks: not shown
    aFields.push_back(std::move(f));
  }
}

// ---- the shared table ----

void CBROWSE::capture() {
  // Copies the shared table's order, range and record into the browse, for place() to put back
  // later. The first capture has nothing to compare with, so cached rows are dropped only from the
  // second one on, and only when the order or a bound differs. A mere change of record keeps them.
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  const TablePlace now = TablePlace::of(*t);
  if (placed_ && (now.order != nIndex || !sameBound(now.top, scopeTop_) || !sameBound(now.bottom, scopeBottom_)))
    ResetCache();  // another order or range: other rows
  nIndex = now.order;
  scopeTop_ = now.top;
  scopeBottom_ = now.bottom;
  nRecord = now.record;
  placed_ = true;
}

// The reverse of capture(). Until a first capture has set placed_, there is no saved place and the
// table stays as it is.
void CBROWSE::place() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (t && placed_) TablePlace{nIndex, scopeTop_, scopeBottom_, nRecord}.restore(*t);
}

// Takes the table over from whichever browse had it. The area is selected even when this browse
// already owns the table, because another area may have become current in the meantime.
void CBROWSE::focusGained() {
  data::Workspace& ws = host_.workspace();
  WindowList& list = host_.windowList();
  if (!ws.table(nArea)) return;
  ws.select(nArea);
  if (list.tableOwner(nArea) == this) return;
  // Read before capture(), which sets placed_. A browse seen before gets its own place back and is
  // redrawn, while a new one adopts the table's present place.
  const bool wasPlaced = placed_;
  if (wasPlaced) place();
  else capture();
  // Ownership is recorded before Refresh and bGotFocus, so code they run that asks for the table's
  // owner, as GoToRecord does, finds this browse.
  list.setTableOwner(nArea, this);
  if (wasPlaced) Refresh();
  if (bGotFocus) bGotFocus(*this);
}

// Does nothing unless this browse owns the table, so a late call cannot disturb the place of the
// browse that has taken over.
void CBROWSE::focusLost() {
  WindowList& list = host_.windowList();
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || list.tableOwner(nArea) != this) return;
  // The capture must precede clearScope: the other way round, the browse would remember the
  // cleared range and come back without its bounds.
  capture();
  if (t->order() > 0) t->clearScope();
  list.setTableOwner(nArea, nullptr);
  if (bLostFocus) bLostFocus(*this);
}

void CBROWSE::runCommand(const std::function<void()>& action) {
  // The Own object lasts until the action returns or throws, so the whole command runs under it.
  Own own(*this);
  action();
}

// The entries capture this, so they must not be called after the browse is gone.
std::vector<std::pair<std::string, std::function<void()>>> CBROWSE::systemEntries() {
  std::vector<std::pair<std::string, std::function<void()>>> out;
  out.emplace_back("Status avanzato", [this] {
    lStatusAdv = !lStatusAdv;
    if (oWnd) oWnd->setTitle(Status());
  });
  // The user name is trimmed and upper-cased before the comparison, so " main " gets these entries
  // too. They act through oView, and a browse without a view leaves them out.
  if (oView && cp::upper(trimBlanks(host_.user())) == "MAIN") {
    out.emplace_back("FreeEdit...", [this] { oView->FreeEdit(); });
    out.emplace_back("Replace....", [this] { oView->SrchRepl(); });
    out.emplace_back("Somma......", [this] { oView->Sum(); });
  }
  return out;
}

void CBROWSE::GoToRecord(uint32_t recNo) {
  if (host_.windowList().tableOwner(nArea) == this) {
    Own own(*this);
    (void)host_.workspace().table(nArea)->goTo(recNo);
  } else {
    // The table is in another browse's hands, so it is not moved. The record number is only noted,
    // and place() goes there at the next focus.
    nRecord = recNo;
  }
  // The cached position belonged to the record left behind.
  nCachePos_.reset();
}

int CBROWSE::order() const {
  // The browse's own order wins over the table's, which may be the order of another browse on the
  // same area.
  if (placed_) return nIndex;
  xbase::Table* t = host_.workspace().table(nArea);
  return t ? t->order() : 0;
}

// ---- the range ----

void CBROWSE::closing() {
  // The callback runs first, while the search filter and the grid's cursor still exist.
  if (onClosing) onClosing();
  // a search filter's private index goes with the window
  if (searchFilter) RemoveSearchFilter(*this);
  grid_.reset();
}

// Returns the cursor the grid reads through, separate from the shared table, so that painting rows
// does not move the current record. It is made on first use and aimed again only when gridStale_
// is set, so several refreshes between two reads cost a single aiming. Null when the area has no
// table.
xbase::Cursor* CBROWSE::gridCursor() {
  data::Workspace& ws = host_.workspace();
  if (!ws.table(nArea)) return nullptr;
  // This Own lives for the one statement and is gone before the cursor is made.
  if (!placed_) Own own(*this);
  if (!grid_) {
    grid_ = ws.newCursor(nArea);
    gridStale_ = true;
  }
  if (grid_ && gridStale_) {
    aim(*grid_);
    gridStale_ = false;
    // The row the cursor stood on means nothing under the new aim.
    gridRow_ = -1;
  }
  return grid_.get();
}

int CBROWSE::rowCount() {
  const uint64_t n = RowCount();
  // The grid counts rows in int, so a larger count is held at the largest int instead of wrapping
  // to a negative number.
  return n > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                     : static_cast<int>(n);
}

std::string CBROWSE::heading(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  std::string h = plainLabel(aFields[static_cast<size_t>(column)]->cHead);
  // A semicolon in a heading is a line break: "Data;fattura" shows on two lines.
  for (char& ch : h)
    if (ch == ';') ch = '\n';
  return std::string(trimRight(h));
}

// Tries the ways of showing a value in turn: a choice's item, a computed value, the stored bytes
// as they are, and last the value read and formatted. The cheap ways come before the general one
// because this runs for each cell painted.
std::string CBROWSE::cell(int row, int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  // Sets grid_ on the row. All the reads below use grid_ and depend on this having succeeded.
  if (!gridAt(row)) return "";
  // a choice's column shows the item a stored number or code stands for
  if (f.nType == kind::kCombo && !f.aValori.empty() && f.fieldIndex() >= 0 && f.nArea == nArea) {
    expr::Value v;
    std::string error;
    if (xbase::readFieldValue(*grid_, static_cast<size_t>(f.fieldIndex()), v, error)) {
      // Stored numbers count the items from 1: a 2 shows the second item. A number outside the
      // list falls through and is shown as an ordinary value.
      if (v.isNumber() && v.asNumber() >= 1 && v.asNumber() <= static_cast<double>(f.aValori.size()))
        return std::string(trimBlanks(expr::toText(f.aValori[static_cast<size_t>(v.asNumber()) - 1])));
      if (v.isText() && !trimBlanks(v.asText()).empty())
        for (const auto& item : f.aValori) {
          const std::string text(trimBlanks(expr::toText(item)));
          const std::string code(trimBlanks(v.asText()));
          // A code matches an item equal to it, or one that begins with it followed by a blank:
          // "A" finds "A Attivo" but not "AB Altro". The first match wins.
          if (text == code || (text.size() > code.size() && text.compare(0, code.size(), code) == 0 && text[code.size()] == ' '))
            return text;
        }
    }
  }
  // computed columns, and amounts shown VAT included (at the rate of their own row)
  if (f.fieldIndex() < 0 || f.nArea != nArea || (f.lIva && host_.vatView())) return computedCell(f);
  xbase::Cursor& c = *grid_;
  const size_t i = static_cast<size_t>(f.fieldIndex());
  const xbase::FieldDef& def = c.table().field(i);
  if (def.type == 'M') return "<memo>";  // the grid shows no memo text
  const bool euro = f.lEuro && host_.euroView();
  if (f.cPicture.empty() && !euro) {
    // without a picture, text shows as stored and a number stored in its plain form as it is stored: a
    // page of cells is read without making values
    if (def.type == 'C') return std::string(trimRight(c.raw(i)));
    if (def.type == 'N') {
      std::string_view plain = trimBlanks(c.raw(i));
      // Text that fails the test, such as "012.5", is not shown as stored but goes on to the
      // formatting below.
      if (isPlainNumber(plain, def.decimals)) return std::string(plain);
      // With two decimals a blank field shows "0.00", and with none "0".
      if (plain.empty()) {  // a blank number is a zero
        std::string zero = "0";
        if (def.decimals > 0) zero += "." + std::string(def.decimals, '0');
        return zero;
      }
    }
  }
  // Skipped in the euro view, where the stored text is still the amount in lire. When shownStored
  // gives nothing, the value is read and formatted below.
  if (!euro)
    if (auto text = f.shownStored(c.raw(i), def.type, def.decimals)) return std::move(*text);
  std::string error;
  if (!xbase::readFieldValue(c, i, cellValue_, error)) return "";
  if (euro && cellValue_.isNumber()) {
    // the euro view: the stored lire in euro, through the euro picture
    CEditFld& shown = *aFields[static_cast<size_t>(column)];
    // Rounded to the column's euro decimals before the picture is applied, so the picture receives
    // the final amount.
    const expr::Value inEuro = expr::Value::number(dec::round(cellValue_.asNumber() / kLirePerEuro, f.nEuroDec));
    const std::string& picture = shown.picture(true);
    return picture.empty() ? expr::toText(inEuro) : std::string(expr::transform(inEuro, picture));
  }
  return f.shown(cellValue_);
}

// Works out a cell that the grid's cursor alone cannot give. The general path borrows the shared
// table, so the record, the end-of-file state and the selected area are all noted first and
// restored afterwards.
std::string CBROWSE::computedCell(const CEditFld& f) {
  // a value of the row's own record alone: read where the grid stands
  if (f.bRow && !f.lEuro && !f.lIva) return f.shown(f.bRow(*grid_));
  // an expression, a callback or another table's field: worked out on the row's record, with the tables
  // related to the browse's following it, then everything is put back where it was
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return "";
  const uint32_t row = grid_->recNo();
  const bool wasEof = t->eof();
  // At end of file there is no record to return to, so 0 stands in and wasEof decides how the
  // table is put back.
  const uint32_t back = wasEof ? 0 : t->recNo();
  const int selected = ws.current();
  ws.select(nArea);
  // The move is skipped when the table already stands on the row, which saves following the
  // relations again.
  if (wasEof || back != row) (void)t->goTo(row);
  const expr::Value v = f.viewed(host_.euroView(), host_.vatView());
  // End of file is restored by going one past the last record: 51 in a table of 50.
  if (wasEof) (void)t->goTo(t->recordCount() + 1);
  else if (back != row) (void)t->goTo(back);
  ws.select(selected);
  // Formatting can wait until the table is back in place, since the value was worked out while it
  // stood on the row.
  return const_cast<CEditFld&>(f).shownViewed(v, host_.euroView());
}

// Tells whether stored text can be shown without conversion. With two decimals, "12.50" and
// "-0.05" pass, while "012.50", "12.5", ".50" and "-0.00" do not.
bool CBROWSE::isPlainNumber(std::string_view s, int decimals) {
  // "-12.50" with exactly its decimals, no leading zeros, no negative zero, few enough digits to be exact
  size_t p = 0, digits = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++p;
  const size_t intStart = p;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  const size_t intDigits = p - intStart;
  // A single zero before the point is allowed, as in "0.50"; a zero followed by more digits is
  // not.
  if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0')) return false;
  digits += intDigits;
  if (decimals > 0) {
    if (p >= s.size() || s[p] != '.') return false;
    ++p;
    const size_t decStart = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (p - decStart != static_cast<size_t>(decimals)) return false;
    digits += p - decStart;
  }
  // Rejects anything left after the number, and more than 15 digits in all, beyond which a double
  // may not give back the same decimal digits.
  if (p != s.size() || digits > 15) return false;
  if (negative && s.find_first_of("123456789") == std::string_view::npos) return false;
  return true;
}

ui::RowMarks CBROWSE::marks(int row) {
  ui::RowMarks m;
  // A row that cannot be reached gets the default marks.
  if (!gridAt(row)) return m;
  m.deleted = grid_->deleted();
  m.selected = isSelected(grid_->recNo());
  m.text = aColors[0];
  m.background = aColors[1];
  return m;
}

int CBROWSE::currentRow() {
  // RowPos counts from 1 and uses 0 for no position, while the grid counts from 0 and takes -1 for
  // none: position 1 becomes row 0.
  const uint64_t p = RowPos();
  return p == 0 || p > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(p - 1);
}

void CBROWSE::rowChosen(int row) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || row < 0) return;
  // Without a row condition, row 0 is key 1 and the table can go there directly. With one, key
  // numbers would also count the rows left out, so the record is found through the grid's cursor.
  // A row not found there ends the call before the callbacks run.
  if (!conditioned()) (void)t->goToKeyNo(static_cast<uint64_t>(row) + 1);
  else if (gridAt(row)) (void)t->goTo(grid_->recNo());
  else return;
  if (bOnIdle) bOnIdle(*this);
  UpdChilds();
  if (oWnd) oWnd->setTitle(Status());
}

void CBROWSE::Refresh() {
  Own own(*this);
  refreshOwed_ = false;
  // Set before the window redraws, so that the redraw aims the cursor again instead of reading
  // through the old range.
  gridStale_ = true;
  // rows that arrived in an empty range (another workstation's first row): the browse stands on the first
  if (xbase::Table* t = host_.workspace().table(nArea); t && t->eof() && t->recordCount() > 0 && firstRow() > 0)
    GoTopBotSafe(true);
  if (oWnd) oWnd->refreshGrid();
  if (oWnd) oWnd->setTitle(Status());
  // what follows the row (a panel, the bars, the child browses) follows a write, a deletion, a restore too
  if (oWnd && !refreshing_) {
    // bOnIdle or the child browses may call Refresh again. The flag lets such a nested call redraw
    // the grid without starting the callbacks once more, which could otherwise go on without end.
    refreshing_ = true;
    if (bOnIdle) bOnIdle(*this);
    UpdChilds();
    refreshing_ = false;
  }
}

// Builds the window's title, unless bStatus supplies one. The third record of 120 with two rows
// selected, itself deleted, gives "Clienti [Rec.3/120/2 <canc>]" for the title "Clienti".
std::string CBROWSE::Status() {
  Own own(*this);
  if (bStatus) return bStatus(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  std::string s = cTitle;
  if (!t || t->recordCount() == 0) return s + " [ Archivio vuoto ]";
  if (t->eof()) return s + " [ Nessun record ]";
  s += " [Rec." + std::to_string(RowPos()) + "/" + std::to_string(RowCount());
  if (!aSelected.empty()) s += "/" + std::to_string(aSelected.size());
  if (t->deleted()) s += " <canc>";
  s += "]";
  if (lStatusAdv) {
    expr::Value top, bottom;
    t->scope(&top, &bottom);
    // The key count may be unavailable, and then shows as 0.
    auto keys = t->keyCount();
    s += " rec." + std::to_string(t->recNo()) + " " + host_.workspace().alias(nArea) + " ind." +
         std::to_string(t->order()) + " chiavi " + std::to_string(keys ? *keys : 0) +
         (top.isText() ? " da '" + top.asText() + "'" : "") + (bottom.isText() ? " a '" + bottom.asText() + "'" : "");
  }
  return s;
}

// Looks for changes made elsewhere, cheapest test first: the record count and the change stamp,
// then the bytes of the rows on screen. Returns true when it has refreshed.
bool CBROWSE::RefreshIfChanged() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || !oWnd) return false;
  const uint32_t count = t->recordCount();
  auto stamp = t->changeStamp();
  // An empty stamp means none could be had. The test below then never counts the table as
  // unchanged, and the browse is refreshed at each call.
  const std::string now = stamp ? *stamp : std::string();
  // Each tenth look refreshes whatever the tests say, which catches changes they do not show.
  const bool periodic = ++looks_ % 10 == 0;
  if (count == seenCount_ && now == seenStamp_ && !seenStamp_.empty() && !periodic) {
    const uint64_t rows = screenDigest();
    if (rows == seenRows_) return false;
  }
  seenCount_ = count;
  seenStamp_ = now;
  ResetCache();
  Refresh();
  // Taken after the refresh, so that the next look compares with the rows now on screen and not
  // with those replaced.
  seenRows_ = screenDigest();
  return true;
}

uint64_t CBROWSE::screenDigest() {
  // every byte of the records on screen, their deletion flags included, read through the grid's cursor
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    // Going through unsigned char keeps accented letters, whose bytes are above 127, from being
    // sign-extended into the upper bits. The multiplication after each byte makes the order of
    // bytes count.
    for (unsigned char ch : bytes) h = (h ^ ch) * 1099511628211ull;
  };
  if (!oWnd) return h;
  const auto [first, count] = oWnd->visibleRows();
  for (int row = first; row < first + count; ++row) {
    if (!gridAt(row)) {
      // The marker makes a screen that runs out of rows differ from one whose rows stop there
      // because the window is short.
      mix("|end");
      break;
    }
    const xbase::Cursor& c = *grid_;
    const uint32_t r = c.recNo();
    // The record number is mixed in too, so two records with equal contents that change places
    // still alter the digest.
    mix(std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
    mix(c.deleted() ? "*" : " ");
    for (size_t i = 0; i < grid_->table().fieldCount(); ++i) mix(c.raw(i));
  }
  return h;
}

// ---- inspectors ----

void CBROWSE::InspectBrowse() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  std::vector<std::string> lines{"Finestra n. " + std::to_string(nRecno) + ": " + cTitle,
                                 "Tabella " + host_.workspace().alias(nArea) + " (area " + std::to_string(nArea) + ")"};
  std::string key;
  // Orders count from 1, with 0 for no index, while tagInfo counts from 0. An order beyond the
  // table's tags leaves the key blank.
  if (t && nIndex > 0 && static_cast<size_t>(nIndex) <= t->tagCount()) key = t->tagInfo(static_cast<size_t>(nIndex - 1)).keyExpr;
  lines.push_back("Ordine " + std::to_string(nIndex) + (key.empty() ? "" : ": " + key) + (lOrdLock ? " (bloccato)" : ""));
  lines.push_back("Filtro '" + filter_ + "'" + (scopeTop_.isText() ? ", da '" + scopeTop_.asText() + "'" : "") +
                  (scopeBottom_.isText() ? " a '" + scopeBottom_.asText() + "'" : ""));
  lines.push_back("Record " + std::to_string(nRecord) + ", riga " + std::to_string(RowPos()) + " di " +
                  std::to_string(RowCount()));
  lines.push_back(std::string("Condizione di riga: ") + (rowConditioned() ? "si" : "no") + ", record cancellati " +
                  (t && t->deletedHidden() ? "nascosti" : "visibili"));
  lines.push_back("Righe selezionate: " + std::to_string(aSelected.size()) + (lMultiSel ? "" : " (selezione spenta)"));
  lines.push_back(std::string("Totali: ") + (lTotali ? "si" : "no") + ", colonne: " + std::to_string(aFields.size()) +
                  ", comandi: " + std::to_string(aCmds.size()));
  host_.port().message(lines, "Ispettore browse", true, 0);
}

void CBROWSE::InspectTable() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  std::vector<std::string> lines{t->path(), std::to_string(t->recordCount()) + " record, " +
                                                std::to_string(t->fieldCount()) + " campi, " +
                                                std::to_string(t->tagCount()) + " indici"};
  for (size_t i = 0; i < t->tagCount(); ++i) {
    const auto& tag = t->tagInfo(i);
    // The number shown is the one used as an order, counted from 1.
    lines.push_back("Indice " + std::to_string(i + 1) + " " + tag.name + ": " + tag.keyExpr +
                    (tag.forExpr.empty() ? "" : " FOR " + tag.forExpr));
  }
  lines.push_back(t->eof() ? "Nessun record corrente" : "Record " + std::to_string(t->recNo()) + (t->deleted() ? " (cancellato)" : ""));
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    const auto& f = t->field(i);
    // End of file is tested before raw is called, as there is no current record to read then. Memo
    // contents are not listed.
    std::string value = t->eof() ? "" : f.type == 'M' ? "<memo>" : std::string(trimRight(t->raw(i)));
    lines.push_back(f.name + " " + std::string(1, f.type) + " " + std::to_string(f.width) +
                    (f.decimals ? "," + std::to_string(f.decimals) : "") + ": " + value);
  }
  host_.port().message(lines, "Ispettore tabella", true, 0);
}

// ---- information bars ----

namespace {

bool sameShape(const ui::InfoRows& a, const ui::InfoRows& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size()) return false;
  return true;
}

}  // namespace

// Replaces a bar's contents. Unless create is set, the new rows must have the shape of the old
// ones: a mismatch is logged, the bar stays as it was and the result is false. The changed flag is
// only ever raised, so the caller must start it at false and may share it between two bars.
bool CBROWSE::setBar(ui::InfoRows& bar, const ui::InfoRows& rows, bool create, bool* changed) {
  if (!create && !sameShape(rows, bar)) {
    host_.log("dispSotto.log", "struttura aExpr diversa dalla barra");
    return false;
  }
  // Equal rows leave the flag alone, which spares the window a repaint.
  if (create || rows != bar) {
    bar = rows;  // over the bar before, of the same shape: its texts keep their room
    *changed = true;
  }
  return true;
}

void CBROWSE::AddBarControl(ui::BarControl control) {
  aBarControls.push_back(std::move(control));
  showBarControls();
}

// Applies to every control with this caption and shows the controls again only if one really
// changed. The control's own toggled callback is not called.
void CBROWSE::SetBarControl(const std::string& caption, bool checked) {
  bool changed = false;
  for (auto& c : aBarControls)
    if (c.caption == caption && c.checked != checked) {
      c.checked = checked;
      changed = true;
    }
  if (changed) showBarControls();
}

void CBROWSE::showBarControls() {
  if (!oWnd) return;
  // The window gets copies whose handlers lead back here. They hold an index and not a reference,
  // because adding a control may move the vector's elements.
  std::vector<ui::BarControl> shown = aBarControls;
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i].toggled = [this, i](bool on) {
      // The list may have become shorter since the controls were shown.
      if (i >= aBarControls.size()) return;
      // Only a check box takes over the new state; another control keeps the one it had.
      aBarControls[i].checked = aBarControls[i].checkBox ? on : aBarControls[i].checked;
      // The callback is copied before it runs, since it may change aBarControls and so destroy the
      // function being executed.
      if (auto toggled = aBarControls[i].toggled) runCommand([&] { toggled(on); });
    };
  oWnd->showBarControls(shown);
}

void CBROWSE::DispSopra(const ui::InfoRows& rows, bool create) {
  bool changed = false;
  if (setBar(aSopra, rows, create, &changed) && changed && oWnd) oWnd->showInfo(aSopra, aSotto);
}
void CBROWSE::DispSotto(const ui::InfoRows& rows, bool create) {
  bool changed = false;
  if (setBar(aSotto, rows, create, &changed) && changed && oWnd) oWnd->showInfo(aSopra, aSotto);
}
void CBROWSE::DispBars(const ui::InfoRows& above, const ui::InfoRows& below, bool create) {
  bool changed = false;
  // Both bars are set in separate statements, so a mismatch in the first does not keep the second
  // from being updated, and the window is told once for the two.
  const bool a = setBar(aSopra, above, create, &changed);
  const bool b = setBar(aSotto, below, create, &changed);
  if ((a || b) && changed && oWnd) oWnd->showInfo(aSopra, aSotto);
}

// ---- row selection ----

void CBROWSE::fillRecord(WindowRecord& r) const {
  CWin::fillRecord(r);
  r.totals = lTotali;
}

int CBROWSE::valueCharsOf(const CEditFld& f) const {
  // A width set on the column overrides both the picture and the field.
  if (f.nWidth > 0) return f.nWidth;
  // the formatted value: the picture's template, else what the field holds
  const expr::Picture p = expr::Picture::parse(f.cPicture);
  int chars = static_cast<int>(p.mask.size());
  if (xbase::Table* t = host_.workspace().table(f.nArea); t && f.fieldIndex() >= 0) {
    const xbase::FieldDef& d = t->field(static_cast<size_t>(f.fieldIndex()));
    int stored = d.width;
    // Fixed lengths of the shown form: ten characters for a date with a four-digit year, six for
    // "<memo>". A number with a European picture gets a third more, so a width of 12 becomes 16.
    // These apply only when the picture has no mask.
    if (d.type == 'D') stored = 10;
    else if (d.type == 'L') stored = 3;
    else if (d.type == 'M') stored = 6;
    else if (d.type == 'N' && p.european) stored += d.width / 3;  // thousands separators
    if (chars == 0) chars = stored;
  }
  return std::max(chars, 1);
}

int CBROWSE::computedWidth(const CEditFld& f) const {
  // the longer of the value and of the heading's longest line, in characters of the font
  size_t heading = 0;
  // Runs once more when start equals the length, which covers an empty heading or one ending in a
  // semicolon. The last piece sets start past the length and ends the loop.
  for (size_t start = 0; start <= f.cHead.size();) {
    const size_t end = std::min(f.cHead.find(';', start), f.cHead.size());
    heading = std::max(heading, trimBlanks(std::string_view(f.cHead).substr(start, end - start)).size());
    start = end + 1;
  }
  // A width set on the column is taken whole, an estimated one is held to 40 characters, and a
  // heading counts for at least 3. For "Data;fattura" over a ten-character date, the result is 10
  // characters: 78 at an average width of 7.
  const int chars = std::max<int>(f.nWidth > 0 ? f.nWidth : std::min(valueCharsOf(f), 40),
                                  static_cast<int>(std::max<size_t>(heading, 3)));
  return chars * host_.windows().averageCharWidth() + 8;
}

int CBROWSE::valueChars(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return 0;
  return valueCharsOf(*aFields[static_cast<size_t>(column)]);
}

bool CBROWSE::columnWidthKept(int column) {
  const ColumnRecord* saved = savedColumn(column);
  // The same limits as in columnWidth. The two must agree, or a width would be reported as kept
  // while the computed one is used.
  return saved && saved->width > 0 && saved->width <= 1280;
}

// The name a column's width and place are kept under: its field, or the name of a column worked out from
// the row (a party's name beside its code), so that every column keeps its place, not only the fields.
std::string CBROWSE::savedName(const CEditFld& f) {
  return f.fieldName().empty() ? std::string(trimBlanks(f.cName)) : f.fieldName();
}

const ColumnRecord* CBROWSE::savedColumn(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return nullptr;
  if (!savedColumns_) {
    // The map is created before the conditions are tested, so a browse with nothing to load keeps
    // an empty one and does not try again for each column. The pointers returned point into this
    // map and last only as long as it does.
    savedColumns_.emplace();
    if (host_.saveColumns() && nRecno > 0 && host_.workspace().table(data::tables::kWindowColumns))
      *savedColumns_ = window_store::loadColumns(host_.workspace(), nRecno);
  }
  const std::string name = savedName(*aFields[static_cast<size_t>(column)]);
  if (name.empty()) return nullptr;
  auto it = savedColumns_->find(cp::upper(name));
  return it == savedColumns_->end() ? nullptr : &it->second;
}

int CBROWSE::columnWidth(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return 0;
  const ColumnRecord* saved = savedColumn(column);
  if (saved && saved->width > 0 && saved->width <= 1280) return saved->width;
  return computedWidth(*aFields[static_cast<size_t>(column)]);
}

int CBROWSE::columnPosition(int column) {
  const ColumnRecord* saved = savedColumn(column);
  // Saved positions count from 1, so 0 tells the caller that none is kept.
  return saved && saved->position > 0 ? saved->position : 0;
}

void CBROWSE::saveExtra() {
  if (!host_.saveColumns() || forgetColumnsOnClose) return;
  std::map<std::string, ColumnRecord> columns;
  // the widths and places the user left on the screen; without a screen, the computed ones
  const auto layout = oWnd ? oWnd->columnLayout() : std::vector<std::pair<int, int>>{};
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (savedName(f).empty()) continue;
    ColumnRecord r{computedWidth(f), f.cHead, static_cast<int>(i) + 1};
    // A layout with another number of columns cannot be matched by index, so the computed width
    // and the present order stay.
    if (layout.size() == aFields.size()) {
      // Held to the range columnWidth accepts; a wider value would be ignored at the next opening.
      r.width = std::clamp(layout[i].first, 1, 1280);
      r.position = layout[i].second;
    }
    // Upper case, as savedColumn looks names up. Of two columns with the same name, the later one
    // is kept.
    columns[cp::upper(savedName(f))] = r;
  }
  // A failed save is only traced, and closing goes on.
  if (!columns.empty() && !window_store::saveColumns(host_.workspace(), nRecno, columns))
    host_.trace("Colonne della finestra " + std::to_string(nRecno) + " non salvate");
}

// ---- search, sort, totals ----

void CBROWSE::defaultSearches() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  for (auto& fp : aFields) {
    CEditFld& f = *fp;
    // An expression already set is kept. Columns without a valid order, counted from 1, or without
    // a field of their own are passed over.
    if (f.nOrder <= 0 || !f.cSeek.empty() || static_cast<size_t>(f.nOrder) > t->tagCount() || f.fieldIndex() < 0) continue;
    const std::string key = cp::upper(t->tagInfo(static_cast<size_t>(f.nOrder - 1)).keyExpr);
    const std::string field = cp::upper(std::string(trimBlanks(t->field(static_cast<size_t>(f.fieldIndex())).name)));
    const char type = t->field(static_cast<size_t>(f.fieldIndex())).type;
    // The key's form decides first, then the field's type. A key on UPPER(NOME) gives
    // "Upper(xGet)". A number that is the whole key is sought as typed, but within a longer key it
    // must be padded as stored there: a field six wide gives "Str(xGet,6)".
    if (key.find("UPPER(" + field) != std::string::npos) f.cSeek = "Upper(xGet)";
    else if (type == 'D' || key.find("DTOS(" + field) != std::string::npos || key.find("KV_D2S(" + field) != std::string::npos)
      f.cSeek = "DToS(CToD(xGet))";
    else if (type == 'N' && key == field) f.cSeek = "xGet";  // the typed number (Ricerca reads it as one)
    else if (type == 'N') f.cSeek = "Str(xGet," + std::to_string(t->field(static_cast<size_t>(f.fieldIndex())).width) + ")";
    else f.cSeek = "xGet";
  }
}

void CBROWSE::viewsChanged() {
  if (!oWnd) return;
  // Totals come before bOnIdle and the redraw, so that a callback showing them does not pick up
  // the earlier figures.
  if (lTotali) Totali();
  if (bOnIdle) {
    Own own(*this);
    bOnIdle(*this);
  }
  Refresh();
}

// ---- delete and restore ----

}  // namespace fondaco::archive
