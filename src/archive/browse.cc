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

namespace fondaco::archive {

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

namespace {

bool sameBound(const expr::Value& a, const expr::Value& b) {
  if (a.type() != b.type()) return false;
  if (a.isText()) return a.asText() == b.asText();
  if (a.isNumber()) return a.asNumber() == b.asNumber();
  if (a.isDate()) return a.asDate() == b.asDate();
  return a.isNil();
}

// A table's order, range of that order and record, kept to be put back.
struct TablePlace {
  int order = 0;
  expr::Value top, bottom;
  uint32_t record = 0;  // 0: end of file

  static TablePlace of(xbase::Table& t) {
    TablePlace p;
    p.order = t.order();
    t.scope(&p.top, &p.bottom);
    p.record = t.eof() ? 0 : t.recNo();
    return p;
  }
  void restore(xbase::Table& t) const {
    expr::Value top, bottom;
    t.scope(&top, &bottom);
    if (t.order() != order) (void)t.setOrder(order);
    if (order > 0 && (!sameBound(top, this->top) || !sameBound(bottom, this->bottom) || t.order() != order)) {
      if (this->top.isNil() && this->bottom.isNil()) t.clearScope();
      else (void)t.setScope(this->top, this->bottom);
    }
    if (record == 0) {
      if (!t.eof()) (void)t.goTo(0);
    } else if (t.eof() || t.recNo() != record) {
      (void)t.goTo(record);
    }
  }
};

}  // namespace

class CBROWSE::Own {
 public:
  explicit Own(CBROWSE& b)
      : b_(b), ws_(b.host_.workspace()), list_(b.host_.windowList()), area_(ws_.current()), t_(ws_.table(b.nArea)) {
    if (!t_) return;
    ws_.select(b_.nArea);
    CWin* owner = list_.tableOwner(b_.nArea);
    if (owner == &b_) return;  // the table is where the browse left it, or where work on its behalf took it
    if (!b_.placed_) {
      // the browse's first operation: it starts where the table stands
      b_.capture();
      if (!owner) {
        list_.setTableOwner(b_.nArea, &b_);
        return;
      }
    }
    before_ = TablePlace::of(*t_);
    tookOver_ = true;
    list_.setTableOwner(b_.nArea, &b_);
    b_.place();
  }
  ~Own() {
    if (t_ && list_.tableOwner(b_.nArea) == &b_) {
      b_.capture();
      if (tookOver_) {
        // given back as it was; its owner sets its own place again at its next operation
        before_.restore(*t_);
        list_.setTableOwner(b_.nArea, nullptr);
      }
    }
    ws_.select(area_);
  }
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;

 private:
  CBROWSE& b_;
  data::Workspace& ws_;
  WindowList& list_;
  int area_;
  xbase::Table* t_;
  TablePlace before_;
  bool tookOver_ = false;
};

void CBROWSE::capture() {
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

void CBROWSE::place() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (t && placed_) TablePlace{nIndex, scopeTop_, scopeBottom_, nRecord}.restore(*t);
}

void CBROWSE::focusGained() {
  data::Workspace& ws = host_.workspace();
  WindowList& list = host_.windowList();
  if (!ws.table(nArea)) return;
  ws.select(nArea);
  if (list.tableOwner(nArea) == this) return;
  const bool wasPlaced = placed_;
  if (wasPlaced) place();
  else capture();
  list.setTableOwner(nArea, this);
  if (wasPlaced) Refresh();
  if (bGotFocus) bGotFocus(*this);
}

void CBROWSE::focusLost() {
  WindowList& list = host_.windowList();
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || list.tableOwner(nArea) != this) return;
  capture();
  if (t->order() > 0) t->clearScope();
  list.setTableOwner(nArea, nullptr);
  if (bLostFocus) bLostFocus(*this);
}

void CBROWSE::runCommand(const std::function<void()>& action) {
  Own own(*this);
  action();
}

std::vector<std::pair<std::string, std::function<void()>>> CBROWSE::systemEntries() {
  std::vector<std::pair<std::string, std::function<void()>>> out;
  out.emplace_back("Status avanzato", [this] {
    lStatusAdv = !lStatusAdv;
    if (oWnd) oWnd->setTitle(Status());
  });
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
    nRecord = recNo;
  }
  nCachePos_.reset();
}

int CBROWSE::order() const {
  if (placed_) return nIndex;
  xbase::Table* t = host_.workspace().table(nArea);
  return t ? t->order() : 0;
}

// ---- the range ----

void CBROWSE::closing() {
  if (onClosing) onClosing();
  // a search filter's private index goes with the window
  if (searchFilter) RemoveSearchFilter(*this);
  grid_.reset();
}

bool CBROWSE::filterable(xbase::Table* t) {
  if (!t || t->order() > 0) return true;
  host_.port().message({"Attenzione nessun indice aperto.", "Impossibile attivare il filtro!"}, "", true, 0);
  host_.trace("Attenzione nessun indice aperto: " + t->path());
  return false;
}

void CBROWSE::SetFilter(const std::string& prefix) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!prefix.empty() && !filterable(t)) return;
  filter_ = prefix;
  rangeLower_ = rangeUpper_ = expr::Value();
  filterOutside_ = false;
  ResetCache();
  if (!t) return;
  nFilterIndex = t->order();
  if (t->order() > 0) {
    if (prefix.empty()) t->clearScope();
    else (void)t->setScope(expr::Value::text(prefix), expr::Value::text(prefix));
  }
  GoTopBotSafe(true);
  Refresh();
}

void CBROWSE::SetFilter(const expr::Value& lower, const expr::Value& upper) {
  if (lower.isNil() && upper.isNil()) {
    SetFilter(std::string());
    return;
  }
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!filterable(t)) return;
  filter_.clear();
  rangeLower_ = lower.isNil() ? upper : lower;
  rangeUpper_ = upper.isNil() ? lower : upper;
  filterOutside_ = false;
  ResetCache();
  if (!t) return;
  nFilterIndex = t->order();
  (void)t->setScope(rangeLower_, rangeUpper_);
  GoTopBotSafe(true);
  Refresh();
}

bool CBROWSE::conditioned() {
  xbase::Table* t = host_.workspace().table(nArea);
  return rowConditioned() || (t && t->deletedHidden());
}

bool CBROWSE::rowHolds() {
  if (bFor && !bFor()) return false;
  if (!filterOutside_ || !filterKey_) return true;
  // a filter of another order: the record's key in that order within the filter's bounds (a text bound
  // compares on its own length, so a prefix is a range of itself)
  expr::Value key;
  if (!filterKey_->evaluate(key)) return false;
  const expr::Value lower = filter_.empty() ? rangeLower_ : expr::Value::text(filter_);
  const expr::Value upper = filter_.empty() ? rangeUpper_ : expr::Value::text(filter_);
  bool belowOk = false, aboveOk = false;
  const int below = expr::compareValues(key, lower, false, &belowOk);
  const int above = expr::compareValues(key, upper, false, &aboveOk);
  return belowOk && aboveOk && below >= 0 && above <= 0;
}

std::function<bool()> CBROWSE::rowCondition() {
  if (!rowConditioned()) return {};
  return [this] { return rowHolds(); };
}

bool CBROWSE::scopesIn(int order) {
  // the filter's own order takes its bounds as the scope; so does an order whose key begins with the same
  // field, as wide as the prefix at least (the subfamilies by description within their family)
  if (order <= 0 || order == nFilterIndex) return true;
  if (filter_.empty()) return false;
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || nFilterIndex <= 0 || static_cast<size_t>(nFilterIndex) > t->tagCount() ||
      static_cast<size_t>(order) > t->tagCount())
    return false;
  auto lead = [t](int o) {
    std::string key = cp::upper(t->tagInfo(static_cast<size_t>(o - 1)).keyExpr);
    std::erase(key, ' ');
    return key.substr(0, key.find('+'));
  };
  const std::string first = lead(nFilterIndex);
  if (first != lead(order)) return false;
  const int field = t->fieldIndex(first);
  return field >= 0 && t->field(static_cast<size_t>(field)).type == 'C' &&
         t->field(static_cast<size_t>(field)).width >= filter_.size();
}

void CBROWSE::applyFilterScope(xbase::Table& t) {
  filterOutside_ = false;
  if (filter_.empty() && rangeLower_.isNil()) return;
  if (scopesIn(t.order())) {
    if (!filter_.empty()) (void)t.setScope(expr::Value::text(filter_), expr::Value::text(filter_));
    else (void)t.setScope(rangeLower_, rangeUpper_);
    return;
  }
  // the range condition filters the rows of this order, on the filter order's key
  filterOutside_ = true;
  if (nFilterIndex <= 0 || static_cast<size_t>(nFilterIndex) > t.tagCount()) {
    filterKey_.reset();
    return;
  }
  expr::Error error;
  filterKey_ = expr::Program::compile(t.tagInfo(static_cast<size_t>(nFilterIndex - 1)).keyExpr,
                                      &host_.workspace().environment(), &error);
  if (!filterKey_) host_.trace("Filtro fuori dal suo ordinamento: " + error.describe());
}

bool CBROWSE::meets(uint32_t recNo) {
  if (!rowConditioned()) return true;
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return false;
  // the row condition reads the table's record: the record to test is lent to it
  const bool atEnd = t->eof();
  const uint32_t keep = t->recNo();
  const bool move = atEnd || keep != recNo;
  if (move) (void)t->goTo(recNo);
  const bool ok = rowHolds();
  if (move) (void)t->goTo(atEnd ? 0 : keep);
  return ok;
}

void CBROWSE::aim(xbase::Cursor& c) {
  (void)c.setOrder(nIndex);
  if (nIndex > 0 && !(scopeTop_.isNil() && scopeBottom_.isNil())) (void)c.setScope(scopeTop_, scopeBottom_);
  else if (nIndex > 0) c.clearScope();
}

std::unique_ptr<xbase::Cursor> CBROWSE::rangeCursor() {
  if (!placed_) Own own(*this);
  auto c = host_.workspace().table(nArea) ? host_.workspace().newCursor(nArea) : nullptr;
  if (c) aim(*c);
  return c;
}

const CBROWSE::RowMap& CBROWSE::rowMap() {
  if (map_.built) return map_;
  Own own(*this);
  map_ = RowMap{};
  map_.built = true;
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return map_;
  if (!rowConditioned() && t->order() > 0) {
    // only records marked deleted are left out: the index gives the keys of the range (the whole order or
    // a prefix), their flags say which are shown
    const bool whole = scopeTop_.isNil() && scopeBottom_.isNil();
    const bool prefix = scopeTop_.isText() && scopeBottom_.isText() && scopeTop_.asText() == scopeBottom_.asText();
    if (whole || prefix) {
      auto n = t->countKeys(prefix ? scopeTop_.asText() : std::string(), &map_.keyAt, kStride);
      if (n) {
        map_.count = *n;
        return map_;
      }
      map_.keyAt.clear();
    }
  }
  // other ranges and row conditions: one walk over every key of the range, deleted ones included, so that
  // each row's key number is known
  auto c = rangeCursor();
  if (!c) return map_;
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(false);
  uint64_t number = 0;
  for (bool ok = c->goTop().isOk(); ok && !c->eof(); ok = c->skip(1).isOk()) {
    ++number;
    if (hidden && c->deleted()) continue;
    if (rowConditioned()) {
      t->setDeletedHidden(hidden);
      const bool meetsIt = meets(c->recNo());
      t->setDeletedHidden(false);
      if (!meetsIt) continue;
    }
    if (map_.count % kStride == 0) map_.keyAt.push_back(number);
    ++map_.count;
  }
  t->setDeletedHidden(hidden);
  return map_;
}

bool CBROWSE::gridAt(int row) {
  // the row the cursor stands on, as long as nothing decided otherwise since (cell after cell of a row)
  if (grid_ && !gridStale_ && row >= 0 && row == gridRow_ && !grid_->eof() && gridFor_ == rowConditioned() &&
      gridHidden_ == grid_->table().deletedHidden())
    return true;
  if (!placeGrid(row)) {
    gridRow_ = -1;
    return false;
  }
  gridFor_ = rowConditioned();
  gridHidden_ = grid_->table().deletedHidden();
  return true;
}

bool CBROWSE::placeGrid(int row) {
  xbase::Cursor* c = gridCursor();
  if (!c || row < 0) return false;
  if (!conditioned()) {
    // the row the cursor stands on, or a few steps on (a page painted row after row), or straight there
    const int64_t r = row;
    if (gridRow_ >= 0 && !c->eof() && r >= gridRow_ && r - gridRow_ <= 64) {
      if (r > gridRow_ && !c->skip(r - gridRow_).isOk()) return false;
    } else if (!c->goToKeyNo(static_cast<uint64_t>(row) + 1).isOk()) {
      gridRow_ = -1;
      return false;
    }
    gridRow_ = c->eof() ? -1 : r;
    return !c->eof();
  }
  const RowMap& m = rowMap();
  const int64_t r = row;
  if (static_cast<uint64_t>(r) >= m.count) return false;
  if (gridRow_ < 0 || c->eof() || r < gridRow_ || r - gridRow_ > static_cast<int64_t>(kStride)) {
    // from the nearest known row before it
    const size_t k = static_cast<size_t>(static_cast<uint64_t>(r) / kStride);
    gridRow_ = -1;
    if (k >= m.keyAt.size() || !c->goToKeyNo(m.keyAt[k]).isOk()) return false;
    // a row changed since the map was made may no longer qualify: the next one that does
    while (!c->eof() && !meets(c->recNo()))
      if (!c->skip(1).isOk()) return false;
    if (c->eof()) return false;
    gridRow_ = static_cast<int64_t>(k * kStride);
  }
  while (gridRow_ < r) {
    if (!c->skip(1).isOk() || c->eof()) {
      gridRow_ = -1;
      return false;
    }
    if (meets(c->recNo())) ++gridRow_;
  }
  return true;
}

int64_t CBROWSE::rowOf(uint32_t recNo) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || recNo == 0) return -1;
  const RowMap& m = rowMap();
  auto c = rangeCursor();
  if (!c || m.keyAt.empty() || !c->goTo(recNo).isOk() || c->eof()) return -1;
  auto k = c->keyNo();
  if (!k || *k == 0) return -1;
  // from the last known row at or before its key, counted forward
  auto it = std::upper_bound(m.keyAt.begin(), m.keyAt.end(), *k);
  if (it == m.keyAt.begin()) return -1;
  const size_t idx = static_cast<size_t>(it - m.keyAt.begin()) - 1;
  if (!c->goToKeyNo(m.keyAt[idx]).isOk()) return -1;
  int64_t row = static_cast<int64_t>(idx * kStride);
  const uint64_t span = idx + 1 < m.keyAt.size() ? m.keyAt[idx + 1] - m.keyAt[idx] : *k - m.keyAt[idx];
  for (uint64_t steps = 0; !c->eof() && steps <= span; ++steps) {
    if (meets(c->recNo())) {
      if (c->recNo() == recNo) return row;
      ++row;
    }
    if (!c->skip(1).isOk()) break;
  }
  return -1;
}

uint32_t CBROWSE::edgeRow(bool last) {
  Own own(*this);
  // a read cursor walks the range: the browse's own record stays where it is
  auto c = rangeCursor();
  if (!c) return 0;
  if (!(last ? c->goBottom() : c->goTop())) return 0;
  while (!c->eof() && !c->bof()) {
    if (meets(c->recNo())) return c->recNo();
    if (!c->skip(last ? -1 : 1)) break;
    if (last && c->bof()) break;
  }
  return 0;
}

uint32_t CBROWSE::firstRow() { return edgeRow(false); }
uint32_t CBROWSE::lastRow() { return edgeRow(true); }

std::vector<uint32_t> CBROWSE::rows() {
  Own own(*this);
  std::vector<uint32_t> out;
  auto c = rangeCursor();
  if (!c || !c->goTop()) return out;
  while (!c->eof()) {
    if (meets(c->recNo())) out.push_back(c->recNo());
    if (!c->skip(1)) break;
  }
  return out;
}

xbase::Cursor* CBROWSE::gridCursor() {
  data::Workspace& ws = host_.workspace();
  if (!ws.table(nArea)) return nullptr;
  if (!placed_) Own own(*this);
  if (!grid_) {
    grid_ = ws.newCursor(nArea);
    gridStale_ = true;
  }
  if (grid_ && gridStale_) {
    aim(*grid_);
    gridStale_ = false;
    gridRow_ = -1;
  }
  return grid_.get();
}

int CBROWSE::rowCount() {
  const uint64_t n = RowCount();
  return n > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                     : static_cast<int>(n);
}

std::string CBROWSE::heading(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  std::string h(trimBlanks(aFields[static_cast<size_t>(column)]->cHead));
  if (!h.empty() && h.back() == ':') h = std::string(trimRight(std::string_view(h).substr(0, h.size() - 1)));
  while (!h.empty() && h.back() == '.') h.pop_back();
  for (char& ch : h)
    if (ch == ';') ch = '\n';
  return std::string(trimRight(h));
}

std::string CBROWSE::cell(int row, int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  if (!gridAt(row)) return "";
  // a choice's column shows the item a stored number or code stands for
  if (f.nType == kind::kCombo && !f.aValori.empty() && f.fieldIndex() >= 0 && f.nArea == nArea) {
    expr::Value v;
    std::string error;
    if (xbase::readFieldValue(*grid_, static_cast<size_t>(f.fieldIndex()), v, error)) {
      if (v.isNumber() && v.asNumber() >= 1 && v.asNumber() <= static_cast<double>(f.aValori.size()))
        return std::string(trimBlanks(expr::toText(f.aValori[static_cast<size_t>(v.asNumber()) - 1])));
      if (v.isText() && !trimBlanks(v.asText()).empty())
        for (const auto& item : f.aValori) {
          const std::string text(trimBlanks(expr::toText(item)));
          const std::string code(trimBlanks(v.asText()));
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
      if (isPlainNumber(plain, def.decimals)) return std::string(plain);
      if (plain.empty()) {  // a blank number is a zero
        std::string zero = "0";
        if (def.decimals > 0) zero += "." + std::string(def.decimals, '0');
        return zero;
      }
    }
  }
  std::string error;
  if (!xbase::readFieldValue(c, i, cellValue_, error)) return "";
  if (euro && cellValue_.isNumber()) {
    // the euro view: the stored lire in euro, through the euro picture
    CEditFld& shown = *aFields[static_cast<size_t>(column)];
    const expr::Value inEuro = expr::Value::number(dec::round(cellValue_.asNumber() / kLirePerEuro, f.nEuroDec));
    const std::string& picture = shown.picture(true);
    return picture.empty() ? expr::toText(inEuro) : std::string(expr::transform(inEuro, picture));
  }
  return f.shown(cellValue_);
}

std::string CBROWSE::computedCell(const CEditFld& f) {
  // an expression, a callback or another table's field: worked out on the row's record, with the tables
  // related to the browse's following it, then everything is put back where it was
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return "";
  const uint32_t row = grid_->recNo();
  const bool wasEof = t->eof();
  const uint32_t back = wasEof ? 0 : t->recNo();
  const int selected = ws.current();
  ws.select(nArea);
  if (wasEof || back != row) (void)t->goTo(row);
  const expr::Value v = f.viewed(host_.euroView(), host_.vatView());
  if (wasEof) (void)t->goTo(t->recordCount() + 1);
  else if (back != row) (void)t->goTo(back);
  ws.select(selected);
  return const_cast<CEditFld&>(f).shownViewed(v, host_.euroView());
}

bool CBROWSE::isPlainNumber(std::string_view s, int decimals) {
  // "-12.50" with exactly its decimals, no leading zeros, no negative zero, few enough digits to be exact
  size_t p = 0, digits = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++p;
  const size_t intStart = p;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  const size_t intDigits = p - intStart;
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
  if (p != s.size() || digits > 15) return false;
  if (negative && s.find_first_of("123456789") == std::string_view::npos) return false;
  return true;
}

ui::RowMarks CBROWSE::marks(int row) {
  ui::RowMarks m;
  if (!gridAt(row)) return m;
  m.deleted = grid_->deleted();
  m.selected = isSelected(grid_->recNo());
  m.text = aColors[0];
  m.background = aColors[1];
  return m;
}

int CBROWSE::currentRow() {
  const uint64_t p = RowPos();
  return p == 0 || p > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(p - 1);
}

void CBROWSE::rowChosen(int row) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || row < 0) return;
  if (!conditioned()) (void)t->goToKeyNo(static_cast<uint64_t>(row) + 1);
  else if (gridAt(row)) (void)t->goTo(grid_->recNo());
  else return;
  if (bOnIdle) bOnIdle(*this);
  UpdChilds();
  if (oWnd) oWnd->setTitle(Status());
}

void CBROWSE::Refresh() {
  Own own(*this);
  gridStale_ = true;
  // rows that arrived in an empty range (another workstation's first row): the browse stands on the first
  if (xbase::Table* t = host_.workspace().table(nArea); t && t->eof() && t->recordCount() > 0 && firstRow() > 0)
    GoTopBotSafe(true);
  if (oWnd) oWnd->refreshGrid();
  if (oWnd) oWnd->setTitle(Status());
  // what follows the row (a panel, the bars, the child browses) follows a write, a deletion, a restore too
  if (oWnd && !refreshing_) {
    refreshing_ = true;
    if (bOnIdle) bOnIdle(*this);
    UpdChilds();
    refreshing_ = false;
  }
}

bool CBROWSE::acceptable() { return !rowConditioned() || rowHolds(); }

void CBROWSE::GoTopBotSafe(bool top) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  if (!(top ? t->goTop() : t->goBottom())) return;
  while (!t->eof() && !acceptable()) {
    if (!t->skip(top ? 1 : -1)) return;
    if (!top && t->bof()) {
      // nothing acceptable before: the empty state
      (void)t->goTo(0);
      return;
    }
  }
}

void CBROWSE::Skip(int64_t n) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || t->eof() || n == 0) return;
  const int step = n > 0 ? 1 : -1;
  uint32_t lastGood = t->recNo();
  for (int64_t moved = 0; moved != n;) {
    if (!t->skip(step)) break;
    if (t->eof() || t->bof()) break;
    if (!acceptable()) continue;
    lastGood = t->recNo();
    moved += step;
  }
  if (t->eof() || t->bof() || t->recNo() != lastGood) (void)t->goTo(lastGood);
}

void CBROWSE::ResetCache() {
  map_ = RowMap{};
  nCachePos_.reset();
  nCachePosRecno_ = 0;
  gridStale_ = true;
  gridRow_ = -1;
}

uint64_t CBROWSE::RowCount() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return 0;
  if (!conditioned()) {
    auto n = t->keyCount();
    return n ? *n : 0;
  }
  return rowMap().count;
}

uint64_t CBROWSE::RowPos() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || t->eof()) return 0;
  if (!conditioned()) {
    auto k = t->keyNo();
    return k ? *k : 0;
  }
  if (!nCachePos_ || nCachePosRecno_ != t->recNo()) {
    const int64_t row = rowOf(t->recNo());
    nCachePos_ = row < 0 ? 0 : static_cast<uint64_t>(row) + 1;
    nCachePosRecno_ = t->recNo();
  }
  return *nCachePos_;
}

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
    auto keys = t->keyCount();
    s += " rec." + std::to_string(t->recNo()) + " " + host_.workspace().alias(nArea) + " ind." +
         std::to_string(t->order()) + " chiavi " + std::to_string(keys ? *keys : 0) +
         (top.isText() ? " da '" + top.asText() + "'" : "") + (bottom.isText() ? " a '" + bottom.asText() + "'" : "");
  }
  return s;
}

bool CBROWSE::RefreshIfChanged() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || !oWnd) return false;
  const uint32_t count = t->recordCount();
  auto stamp = t->changeStamp();
  const std::string now = stamp ? *stamp : std::string();
  const bool periodic = ++looks_ % 10 == 0;
  if (count == seenCount_ && now == seenStamp_ && !seenStamp_.empty() && !periodic) {
    const uint64_t rows = screenDigest();
    if (rows == seenRows_) return false;
  }
  seenCount_ = count;
  seenStamp_ = now;
  ResetCache();
  Refresh();
  seenRows_ = screenDigest();
  return true;
}

uint64_t CBROWSE::screenDigest() {
  // every byte of the records on screen, their deletion flags included, read through the grid's cursor
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    for (unsigned char ch : bytes) h = (h ^ ch) * 1099511628211ull;
  };
  if (!oWnd) return h;
  const auto [first, count] = oWnd->visibleRows();
  for (int row = first; row < first + count; ++row) {
    if (!gridAt(row)) {
      mix("|end");
      break;
    }
    const xbase::Cursor& c = *grid_;
    const uint32_t r = c.recNo();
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
    lines.push_back("Indice " + std::to_string(i + 1) + " " + tag.name + ": " + tag.keyExpr +
                    (tag.forExpr.empty() ? "" : " FOR " + tag.forExpr));
  }
  lines.push_back(t->eof() ? "Nessun record corrente" : "Record " + std::to_string(t->recNo()) + (t->deleted() ? " (cancellato)" : ""));
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    const auto& f = t->field(i);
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

void CBROWSE::setBar(ui::InfoRows& bar, const ui::InfoRows& rows, bool create) {
  if (!create && !sameShape(rows, bar)) {
    host_.log("dispSotto.log", "struttura aExpr diversa dalla barra");
    return;
  }
  bar = rows;
  if (oWnd) oWnd->showInfo(aSopra, aSotto);
}

void CBROWSE::AddBarControl(ui::BarControl control) {
  aBarControls.push_back(std::move(control));
  showBarControls();
}

void CBROWSE::SetBarControl(const std::string& caption, bool checked) {
  for (auto& c : aBarControls)
    if (c.caption == caption) c.checked = checked;
  showBarControls();
}

void CBROWSE::showBarControls() {
  if (!oWnd) return;
  std::vector<ui::BarControl> shown = aBarControls;
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i].toggled = [this, i](bool on) {
      if (i >= aBarControls.size()) return;
      aBarControls[i].checked = aBarControls[i].checkBox ? on : aBarControls[i].checked;
      if (auto toggled = aBarControls[i].toggled) runCommand([&] { toggled(on); });
    };
  oWnd->showBarControls(shown);
}

void CBROWSE::DispSopra(const ui::InfoRows& rows, bool create) { setBar(aSopra, rows, create); }
void CBROWSE::DispSotto(const ui::InfoRows& rows, bool create) { setBar(aSotto, rows, create); }

// ---- row selection ----

bool CBROWSE::isSelected(uint32_t recNo) const {
  return std::find(aSelected.begin(), aSelected.end(), recNo) != aSelected.end();
}

void CBROWSE::selectionChanged() {
  if (lTotali) Totali();
  Refresh();
}

void CBROWSE::EnableMultiSelect() {
  lMultiSel = true;
  if (std::any_of(aCmds.begin(), aCmds.end(), [](const ClsCmd& c) { return c.cDescr == "Seleziona tutto (on/off)"; }))
    return;
  auto entry = [](std::string caption, std::string msg, void (CBROWSE::*what)()) {
    ClsCmd c(std::move(caption), 0, [what](CWin& w, CVIEW*, CEditFld*) { (static_cast<CBROWSE&>(w).*what)(); },
             std::move(msg));
    c.lMenuOnly = true;
    return c;
  };
  AddCmd(entry("Seleziona tutto (on/off)", "Seleziona o deseleziona tutte le righe", &CBROWSE::SelectAll));
  AddCmd(entry("Inverti selezione", "Inverte la selezione delle righe", &CBROWSE::InvertSelection));
  publishCommands();
}

void CBROWSE::SelectAll() {
  if (aSelected.empty()) aSelected = rows();
  else aSelected.clear();
  selectionChanged();
}

void CBROWSE::InvertSelection() {
  // rows of the range toggled; a selected row outside the range stays selected
  std::vector<uint32_t> out;
  const std::vector<uint32_t> range = rows();
  for (uint32_t r : aSelected)
    if (std::find(range.begin(), range.end(), r) == range.end()) out.push_back(r);
  for (uint32_t r : range)
    if (!isSelected(r)) out.push_back(r);
  aSelected = std::move(out);
  selectionChanged();
}

void CBROWSE::toggleRow(int row) {
  if (!lMultiSel || !gridAt(row)) return;
  const uint32_t r = grid_->recNo();
  if (isSelected(r)) std::erase(aSelected, r);
  else aSelected.push_back(r);
  selectionChanged();
}

void CBROWSE::fillRecord(WindowRecord& r) const {
  CWin::fillRecord(r);
  r.totals = lTotali;
}

int CBROWSE::valueCharsOf(const CEditFld& f) const {
  if (f.nWidth > 0) return f.nWidth;
  // the formatted value: the picture's template, else what the field holds
  const expr::Picture p = expr::Picture::parse(f.cPicture);
  int chars = static_cast<int>(p.mask.size());
  if (xbase::Table* t = host_.workspace().table(f.nArea); t && f.fieldIndex() >= 0) {
    const xbase::FieldDef& d = t->field(static_cast<size_t>(f.fieldIndex()));
    int stored = d.width;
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
  for (size_t start = 0; start <= f.cHead.size();) {
    const size_t end = std::min(f.cHead.find(';', start), f.cHead.size());
    heading = std::max(heading, trimBlanks(std::string_view(f.cHead).substr(start, end - start)).size());
    start = end + 1;
  }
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
  return saved && saved->width > 0 && saved->width <= 1280;
}

const ColumnRecord* CBROWSE::savedColumn(int column) {
  if (column < 0 || static_cast<size_t>(column) >= aFields.size()) return nullptr;
  if (!savedColumns_) {
    savedColumns_.emplace();
    if (host_.saveColumns() && nRecno > 0 && host_.workspace().table(data::tables::kWindowColumns))
      *savedColumns_ = window_store::loadColumns(host_.workspace(), nRecno);
  }
  const std::string& name = aFields[static_cast<size_t>(column)]->fieldName();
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
  return saved && saved->position > 0 ? saved->position : 0;
}

void CBROWSE::saveExtra() {
  if (!host_.saveColumns() || forgetColumnsOnClose) return;
  std::map<std::string, ColumnRecord> columns;
  // the widths and places the user left on the screen; without a screen, the computed ones
  const auto layout = oWnd ? oWnd->columnLayout() : std::vector<std::pair<int, int>>{};
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.fieldName().empty()) continue;
    ColumnRecord r{computedWidth(f), f.cHead, static_cast<int>(i) + 1};
    if (layout.size() == aFields.size()) {
      r.width = std::clamp(layout[i].first, 1, 1280);
      r.position = layout[i].second;
    }
    columns[cp::upper(f.fieldName())] = r;
  }
  if (!columns.empty() && !window_store::saveColumns(host_.workspace(), nRecno, columns))
    host_.trace("Colonne della finestra " + std::to_string(nRecno) + " non salvate");
}

// ---- search, sort, totals ----

void CBROWSE::Ricerca(const std::string& typed) {
  Own own(*this);
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t || t->recordCount() == 0 || aFields.empty()) return;
  // the current column, or the first that can be searched
  size_t col = nCurCol < aFields.size() ? nCurCol : 0;
  if (aFields[col]->cSeek.empty()) {
    auto it = std::find_if(aFields.begin(), aFields.end(), [](const auto& f) { return !f->cSeek.empty(); });
    if (it == aFields.end()) return;
    col = static_cast<size_t>(it - aFields.begin());
    nCurCol = col;
  }
  CEditFld& f = *aFields[col];
  if (f.nOrder > 0 && t->order() != f.nOrder) SetOrder(col);
  std::string heading(trimBlanks(f.cHead));
  for (char& c : heading)
    if (c == ';') c = ' ';
  while (!heading.empty() && (heading.back() == ':' || heading.back() == '.' || heading.back() == ' ')) heading.pop_back();
  ui::Prompt p;
  p.title = "Cerca";
  const expr::Value current = t->eof() ? expr::Value() : f.get();
  std::string initial = current.isText() ? std::string(trimRight(current.asText())) : expr::toText(current);
  // a column kept in capitals (its picture, or a key on the upper-cased field) is sought in capitals,
  // the key that opened the search too
  const bool upper = f.cPicture.find('!') != std::string::npos || cp::upper(f.cSeek).rfind("UPPER(", 0) == 0;
  if (!typed.empty()) initial = upper ? cp::upper(typed) : typed;
  ui::PromptField asked{heading + ": ", initial, {}, f.nWidth > 0 ? f.nWidth : 30};
  asked.upper = upper;
  p.fields.push_back(asked);
  if (!host_.port().prompt(p)) return;
  // the typed text is a value: the key comes from the column's expression with xGet bound to it
  expr::Value entered = expr::Value::text(p.fields[0].value);
  if (current.isNumber()) entered = expr::Value::number(std::atof(p.fields[0].value.c_str()));
  ws.environment().variables().set("xGet", entered);
  expr::Error error;
  // compiled once per expression: xGet is read when it runs
  auto& program = seekPrograms_[f.cSeek];
  if (!program) program = expr::Program::compile(f.cSeek, &ws.environment(), &error);
  expr::Value key;
  if (!program || !program->evaluate(key, &error)) {
    seekPrograms_.erase(f.cSeek);
    host_.trace("Ricerca: espressione non valida " + f.cSeek + ": " + error.describe());
    return;
  }
  // the range's prefix stays: what was typed is sought among the rows of the range
  const std::string prefix = bXSeekPrefix ? bXSeekPrefix(*this) : filter_;
  if (key.isText() && !prefix.empty() && key.asText().compare(0, prefix.size(), prefix) != 0)
    key = expr::Value::text(prefix + key.asText());
  ws.select(nArea);
  (void)ws.SCOPESEEK(key, true);
  while (!t->eof() && !acceptable())
    if (!t->skip(1)) break;
  if (t->eof()) GoTopBotSafe(false);  // a key beyond every row: the last row of the range
  Refresh();
}

void CBROWSE::defaultSearches() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  for (auto& fp : aFields) {
    CEditFld& f = *fp;
    if (f.nOrder <= 0 || !f.cSeek.empty() || static_cast<size_t>(f.nOrder) > t->tagCount() || f.fieldIndex() < 0) continue;
    const std::string key = cp::upper(t->tagInfo(static_cast<size_t>(f.nOrder - 1)).keyExpr);
    const std::string field = cp::upper(std::string(trimBlanks(t->field(static_cast<size_t>(f.fieldIndex())).name)));
    const char type = t->field(static_cast<size_t>(f.fieldIndex())).type;
    if (key.find("UPPER(" + field) != std::string::npos) f.cSeek = "Upper(xGet)";
    else if (type == 'D' || key.find("DTOS(" + field) != std::string::npos || key.find("KV_D2S(" + field) != std::string::npos)
      f.cSeek = "DToS(CToD(xGet))";
    else if (type == 'N' && key == field) f.cSeek = "xGet";  // the typed number (Ricerca reads it as one)
    else if (type == 'N') f.cSeek = "Str(xGet," + std::to_string(t->field(static_cast<size_t>(f.fieldIndex())).width) + ")";
    else f.cSeek = "xGet";
  }
}

void CBROWSE::SetOrder(size_t column) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || column >= aFields.size() || aFields[column]->nOrder <= 0) return;
  CEditFld& f = *aFields[column];
  const uint32_t at = t->eof() ? 0 : t->recNo();
  t->clearScope();
  if (!t->setOrder(f.nOrder)) return;
  if (scopeRange_ && f.nOrder == scopeOrder_) {
    const auto [lower, upper] = scopeRange_();
    (void)t->setScope(lower, upper);
  } else if (f.bScope) {
    f.aScope = f.bScope();
    (void)t->setScope(f.aScope.first, f.aScope.second);
  } else {
    applyFilterScope(*t);
  }
  ResetCache();
  if (at) (void)t->goTo(at);
}

void CBROWSE::Sort() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  std::vector<std::pair<int, std::string>> orders;  // distinct orders, with their texts
  std::vector<size_t> columns;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.nOrder <= 0 || std::any_of(orders.begin(), orders.end(), [&](const auto& o) { return o.first == f.nOrder; }))
      continue;
    // the order's own name, else the column's heading names it for people (the key is the program's)
    std::string text = f.cOrder;
    if (text.empty()) text = heading(static_cast<int>(i));
    for (char& c : text)
      if (c == '\n') c = ' ';
    if (text.empty() && t && static_cast<size_t>(f.nOrder) <= t->tagCount())
      text = t->tagInfo(static_cast<size_t>(f.nOrder - 1)).keyExpr;
    orders.emplace_back(f.nOrder, text);
    columns.push_back(i);
  }
  if (orders.empty()) {
    host_.port().message({"Nessun ordinamento disponibile."}, "", true, 0);
    return;
  }
  ui::Prompt p;
  p.title = "Ordinamento";
  ui::PromptField which{"Ordina per: ", "", {}, 40};
  for (const auto& o : orders) {
    which.choices.push_back(o.second);
    if (t && o.first == t->order()) which.value = o.second;
  }
  if (which.value.empty()) which.value = which.choices.front();
  p.fields.push_back(which);
  p.fields.push_back({"Blocca ordinamento: ", lOrdLock ? "Si" : "No", {"No", "Si"}, 3});
  if (!host_.port().prompt(p)) return;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].second != p.fields[0].value) continue;
    SetOrder(columns[i]);
    nCurCol = columns[i];
  }
  lOrdLock = p.fields[1].value == "Si";
  Refresh();
}

size_t CBROWSE::BrEval(const std::function<void()>& action, const std::function<bool()>& condition,
                       const std::function<bool()>& keepOn, bool meter, const std::string& message, bool selected) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || !action) return 0;
  const std::vector<uint32_t> records = selected && !aSelected.empty() ? aSelected : rows();
  const bool wasEof = t->eof();
  const uint32_t keep = t->recNo();
  size_t done = 0;
  auto walk = [&](ui::ProgressSink* sink) {
    long seen = 0;
    for (uint32_t r : records) {
      if (sink && ++seen % 64 == 0) {
        sink->setValue(seen);
        if (sink->cancelled()) break;
      }
      host_.workspace().select(nArea);
      if (!t->goTo(r) || t->eof()) continue;
      if (keepOn && !keepOn()) break;
      if (condition && !condition()) continue;
      action();
      ++done;
    }
  };
  if (meter) {
    host_.port().progress(message, message, [&](ui::ProgressSink& sink) {
      sink.setTotal(static_cast<long>(records.size()));
      walk(&sink);
    });
  } else {
    walk(nullptr);
  }
  (void)t->goTo(wasEof ? t->recordCount() + 1 : keep);
  return done;
}

std::vector<std::vector<expr::Value>> CBROWSE::ToArray(bool gridColumns,
                                                        const std::vector<std::function<expr::Value()>>& extra,
                                                        bool selected) {
  std::vector<std::vector<expr::Value>> out;
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return out;
  BrEval(
      [&] {
        std::vector<expr::Value> row;
        if (gridColumns) {
          for (const auto& f : aFields) row.push_back(f->get());
        } else {
          for (size_t i = 0; i < t->fieldCount(); ++i) {
            expr::Value v;
            std::string error;
            (void)xbase::readFieldValue(*t, i, v, error);
            row.push_back(std::move(v));
          }
        }
        for (const auto& e : extra) row.push_back(e ? e() : expr::Value());
        out.push_back(std::move(row));
      },
      {}, {}, false, "", selected);
  return out;
}

bool CBROWSE::DelFld(std::string_view name) {
  for (size_t i = 0; i < aFields.size(); ++i) {
    const std::string& n = aFields[i]->fieldName().empty() ? aFields[i]->cName : aFields[i]->fieldName();
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return DelFld(i);
  }
  return false;
}

bool CBROWSE::DelFld(size_t position) {
  if (position >= aFields.size()) return false;
  aFields.erase(aFields.begin() + static_cast<std::ptrdiff_t>(position));
  if (nCurCol >= aFields.size() && nCurCol > 0) nCurCol = aFields.size() - 1;
  return true;
}

void CBROWSE::SetScope(std::function<std::pair<expr::Value, expr::Value>()> range, bool totals) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || t->order() == 0 || !range) return;
  scopeRange_ = std::move(range);
  scopeOrder_ = t->order();
  const auto [lower, upper] = scopeRange_();
  (void)t->setScope(lower, upper);
  ResetCache();
  GoTopBotSafe(true);
  if (totals && lTotali) Totali();
  Refresh();
}

void CBROWSE::ResetScope() {
  Own own(*this);
  scopeRange_ = nullptr;
  scopeOrder_ = 0;
  // the filter (a prefix or two bounds) is what bounds the list again, as its order takes it
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  if (t->order() > 0) t->clearScope();
  applyFilterScope(*t);
  ResetCache();
  GoTopBotSafe(true);
  Refresh();
}

void CBROWSE::ResetFilter() {
  bFor = nullptr;
  filterOutside_ = false;
  scopeRange_ = nullptr;
  scopeOrder_ = 0;
  SetFilter("");
  GoTopBotSafe(true);
  Refresh();
}

void CBROWSE::Totali() {
  Own own(*this);
  for (auto& f : aFields) f->nTotal = f->nTotalShown = 0;
  if (std::none_of(aFields.begin(), aFields.end(), [](const auto& f) { return f->lTotal; })) return;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return;
  const std::vector<uint32_t> records = aSelected.empty() ? rows() : aSelected;
  const uint32_t keep = t->recNo();
  const bool euro = host_.euroView(), vat = host_.vatView();
  auto viewing = [euro, vat](const CEditFld& f) { return (euro && f.lEuro) || (vat && f.lIva); };
  host_.port().progress("Calcolo totali...", "Calcolo totali...", [&](ui::ProgressSink& sink) {
    sink.setTotal(static_cast<long>(records.size()));
    long done = 0;
    for (uint32_t r : records) {
      if (++done % 256 == 0) {
        sink.setValue(done);
        if (sink.cancelled()) break;
      }
      if (!t->goTo(r) || t->eof()) continue;
      for (auto& f : aFields) {
        if (!f->lTotal) continue;
        const expr::Value v = f->get();
        f->nTotal = f->bTotal ? f->bTotal(f->nTotal, v) : f->nTotal + (v.isNumber() ? v.asNumber() : 0);
        // the footer adds up what the cells show: each row in euro, VAT included at its own rate
        const expr::Value shown = viewing(*f) ? f->viewed(euro, vat) : v;
        f->nTotalShown = f->bTotal ? f->bTotal(f->nTotalShown, shown) : f->nTotalShown + (shown.isNumber() ? shown.asNumber() : 0);
      }
    }
  });
  (void)t->goTo(keep);
}

void CBROWSE::viewsChanged() {
  if (!oWnd) return;
  if (lTotali) Totali();
  if (bOnIdle) {
    Own own(*this);
    bOnIdle(*this);
  }
  Refresh();
}

void CBROWSE::SetTotal() {
  Own own(*this);
  lTotali = !lTotali;
  if (lTotali) {
    EnableMultiSelect();  // the footer adds up the selected rows
    Totali();
  }
  Refresh();
}

std::string CBROWSE::total(int column) {
  if (!lTotali || column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  if (!f.lTotal) return "";
  return std::string(trimBlanks(aFields[static_cast<size_t>(column)]->shownViewed(expr::Value::number(f.nTotalShown), host_.euroView())));
}

// ---- delete and restore ----

void CBROWSE::DelRecord(bool lAuto) {
  Own own(*this);
  data::Workspace& ws = host_.workspace();
  ui::UserPort& port = host_.port();
  auto policy = [&]() -> bool {
    if (!lSiDel) return false;
    if (const bool* allowed = std::get_if<bool>(&*lSiDel)) return *allowed;
    const auto& ask = std::get<std::function<bool()>>(*lSiDel);
    return ask && ask();
  };
  if (!deleteAllowed()) {
    port.message({"Non abilitato."}, "", true, 0);
    return;
  }
  if (!policy()) return;
  ws.select(nArea);
  xbase::Table* t = ws.table(nArea);
  if (!t || t->eof()) return;
  const bool restoring = t->deleted();
  if (!lAuto && !lAutoDel &&
      port.alert({restoring ? "Confermi ripristino?" : "Confermi cancellazione?", {"&Si", "&No"}, "", 2, 0, false}) != 1)
    return;
  std::vector<uint32_t> records{t->recNo()};
  if (lMultiDel && !aSelected.empty() &&
      port.alert({"Vuoi cancellare tutti i record?", {"Solo record corrente", "Tutti i selezionati"}, "", 1, 0, true}) == 2) {
    records = aSelected;
  }
  data::Cascade cascade(host_.dictionary(), ws);
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && lSiDel && std::holds_alternative<std::function<bool()>>(*lSiDel) && !policy()) continue;
    ws.select(nArea);
    if (!t->goTo(records[i]) || t->eof() || !ws.KV_BLOCCATO()) continue;
    const uint32_t r = t->recNo();
    bool done = false;
    if (t->deleted()) {
      // another live record may have taken the code meanwhile: one record per code, deleted ones included
      bool taken = false;
      std::string code;
      if (t->tagCount() > 0) {
        auto key = t->currentKey(0);
        if (key) {
          code = *key;
          const int order = t->order();
          const bool hidden = t->deletedHidden();
          t->setDeletedHidden(true);
          if (t->setOrder(1)) {
            auto live = t->countKeys(code);
            taken = live && *live > 0;
          }
          t->setDeletedHidden(hidden);
          (void)t->setOrder(order);
          (void)t->goTo(r);
        }
      }
      if (taken) {
        port.message({"Codice [" + std::string(trimBlanks(code)) + "] gi\xE0 esistente."}, "", true, 0);
      } else if (t->setDeleted(false)) {
        ws.RECLOG("R");
        done = true;
      }
    } else if (cascade.Integrity(nArea)) {
      ws.select(nArea);
      (void)t->goTo(r);
      ws.RECLOG("D");
      done = t->setDeleted(true).isOk();
    }
    ws.select(nArea);
    if (done && bOnDel) bOnDel(*this, !restoring);
    (void)t->goTo(r);
    if (!t->unlockRecord(r)) host_.trace("Record " + std::to_string(r) + " non scritto: " + t->path());
    if (done && !restoring) std::erase(aSelected, r);
  }
  ws.KV_COMMIT();
  ResetCache();
  // the row deleted is no longer shown to users who hide deleted records: the next row, or the last
  if (t->deleted() && t->deletedHidden()) {
    Skip(1);
    if (t->deleted()) GoTopBotSafe(false);
  }
  if (t->eof()) GoTopBotSafe(false);
  if (lTotali) Totali();
  Refresh();
}

void CBROWSE::firstRowWhenPastTheEnd() {
  auto init = bInit;
  bInit = [init](CBROWSE& browse) {
    if (init) init(browse);
    xbase::Table* t = browse.host().workspace().table(browse.nArea);
    if (t && t->eof()) browse.GoTopBotSafe(true);
  };
}

void CBROWSE::UpdChilds() {
  // a child may close (and leave the list) while we go: walk a copy
  const std::vector<CWin*> children = aChilds;
  for (CWin* w : children) {
    auto* child = dynamic_cast<CBROWSE*>(w);
    if (!child || !child->oView || child->lClosed) continue;
    CVIEW& v = *child->oView;
    const std::string prefix = v.bFiltro ? v.bFiltro() : v.cFiltro;
    xbase::Table* ct = host_.workspace().table(child->nArea);
    const AccessRights rights = host_.access(child->nArea, v.cTesta, ct ? ct->order() : 0, prefix);
    if (!rights.allowed) {
      child->Close();
      continue;
    }
    child->storeSelRecs();
    v.cFiltro = prefix;
    child->SetFilter(prefix);
    child->getSelRecs();
    if (child->lTotali) child->Totali();
    child->Refresh();
    if (child->bOnIdle) child->bOnIdle(*child);  // its rows changed: what follows its row follows too
  }
}

}  // namespace fondaco::archive
