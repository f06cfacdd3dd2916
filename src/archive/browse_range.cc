// The browse's range: the filter and its order, scopes, the row condition, the rows counted and mapped,
// moving among them.
#include "archive/browse.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "archive/browse_own.h"
#include "archive/search_form.h"
#include "archive/view.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/relations.h"
#include "data/tables.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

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
  capture();  // the new range is the list's own now: what is learnt of its rows from here on stays
  GoTopBotSafe(true);
  if (lTotali) Totali();  // other rows: the footer adds up these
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
  capture();
  GoTopBotSafe(true);
  if (lTotali) Totali();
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
    const bool wholeRange = scopeTop_.isNil() && scopeBottom_.isNil();
    const bool prefixRange = scopeTop_.isText() && scopeBottom_.isText() && scopeTop_.asText() == scopeBottom_.asText();
    if (wholeRange || prefixRange) {
      auto n = t->countKeys(prefixRange ? scopeTop_.asText() : std::string(), &map_.keyAt, kStride);
      if (n) {
        map_.count = *n;
        return map_;
      }
      map_.keyAt.clear();
    }
  }
  const bool whole = scopeTop_.isNil() && scopeBottom_.isNil();
  const bool prefix = scopeTop_.isText() && scopeBottom_.isText() && scopeTop_.asText() == scopeBottom_.asText();
  auto c = rangeCursor();
  if (!c) return map_;
  // a condition that knows the few records that meet it: each of those in the range is placed by its key
  // number in the list's order, and every row's number is kept
  if (bCandidates && rowConditioned() && t->order() > 0 && (whole || prefix)) {
    if (auto candidates = bCandidates(*this)) {
      const bool hidden = t->deletedHidden();
      std::vector<uint32_t> kept;
      kept.reserve(candidates->size());
      for (uint32_t r : *candidates) {
        if (!c->goTo(r).isOk() || c->eof() || (hidden && c->deleted())) continue;
        if (prefix && !c->keyBegins(scopeTop_.asText())) continue;
        if (filterOutside_) {
          // the filter of another order is this list's own condition: asked as a walk would
          const auto keep = std::exchange(bFor, nullptr);
          const bool holds = meets(r);
          bFor = keep;
          if (!holds) continue;
        }
        kept.push_back(r);
      }
      // in the list's order by their keys, taken from the records: the index is not read for them
      std::sort(kept.begin(), kept.end());
      kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
      t->setDeletedHidden(false);
      const bool ordered = c->inKeyOrder(&kept).isOk();
      t->setDeletedHidden(hidden);
      if (ordered) {
        map_.count = kept.size();
        map_.rowByRec.reserve(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) map_.rowByRec.emplace_back(kept[i], static_cast<uint32_t>(i));
        std::sort(map_.rowByRec.begin(), map_.rowByRec.end());
        map_.recAt = std::move(kept);
        map_.stride = 1;
        return map_;
      }
      // the records could not be read for their keys: the walk below finds the rows instead
    }
  }
  // other ranges and row conditions: one walk over every key of the range, deleted ones included, so that
  // each row's key number is known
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
  if (!m.recAt.empty()) {
    // every row's record known: straight there (a record changed since the map was made stays where it was
    // until the list is counted again)
    gridRow_ = -1;
    if (!c->goTo(m.recAt[static_cast<size_t>(r)]).isOk() || c->eof()) return false;
    gridRow_ = r;
    return true;
  }
  // every row's key number known: straight there; else from the nearest known row before it
  if (m.stride == 1 || gridRow_ < 0 || c->eof() || r < gridRow_ || r - gridRow_ > static_cast<int64_t>(m.stride)) {
    const size_t k = static_cast<size_t>(static_cast<uint64_t>(r) / m.stride);
    gridRow_ = -1;
    if (k >= m.keyAt.size() || !c->goToKeyNo(m.keyAt[k]).isOk()) return false;
    // a row changed since the map was made may no longer qualify: the next one that does
    while (!c->eof() && !meets(c->recNo()))
      if (!c->skip(1).isOk()) return false;
    if (c->eof()) return false;
    gridRow_ = static_cast<int64_t>(k * m.stride);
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
  if (!m.recAt.empty()) {
    auto it = std::lower_bound(m.rowByRec.begin(), m.rowByRec.end(), std::pair<uint32_t, uint32_t>{recNo, 0});
    return it != m.rowByRec.end() && it->first == recNo ? static_cast<int64_t>(it->second) : -1;
  }
  auto c = rangeCursor();
  if (!c || m.keyAt.empty() || !c->goTo(recNo).isOk() || c->eof()) return -1;
  auto k = c->keyNo();
  if (!k || *k == 0) return -1;
  // from the last known row at or before its key, counted forward
  auto it = std::upper_bound(m.keyAt.begin(), m.keyAt.end(), *k);
  if (it == m.keyAt.begin()) return -1;
  const size_t idx = static_cast<size_t>(it - m.keyAt.begin()) - 1;
  if (!c->goToKeyNo(m.keyAt[idx]).isOk()) return -1;
  int64_t row = static_cast<int64_t>(idx * m.stride);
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
  if (top && !t->eof()) {
    // the list's first row: its place is known without counting the rows before it
    nCachePos_ = 1;
    nCachePosRecno_ = t->recNo();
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

void CBROWSE::rowWritten(uint32_t recNo, bool appended) {
  const bool mapped = map_.built && map_.stride == kStride && !rowConditioned() && !map_.keyAt.empty();
  RowMap kept = std::move(map_);
  const uint64_t rows = kept.count;
  ResetCache();
  if (!appended || !mapped || recNo == 0) return;
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  auto c = rangeCursor();
  if (!t || !c || t->order() == 0 || !c->goTo(recNo).isOk() || c->eof()) return;
  if (c->deleted() && t->deletedHidden()) return;
  const bool prefix = scopeTop_.isText() && scopeBottom_.isText() && scopeTop_.asText() == scopeBottom_.asText();
  if (!prefix && !(scopeTop_.isNil() && scopeBottom_.isNil())) return;
  if (prefix && !c->keyBegins(scopeTop_.asText())) return;
  std::optional<uint64_t> key;
  if (rows % kStride == 0) {
    // the new row starts a stride: its key number is a mark
    auto k = c->keyNo();
    if (!k || *k == 0) return;
    key = *k;
  }
  if (!c->skip(1).isOk() || !c->eof()) return;  // a row after it: the rows moved
  // the rows before it stand where they were: the map gains the new last row
  map_ = std::move(kept);
  map_.count = rows + 1;
  if (key) map_.keyAt.push_back(*key);
  nCachePos_ = map_.count;
  nCachePosRecno_ = recNo;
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
  RowsChanged(true);
}

void CBROWSE::RowsChanged(bool fromTop) {
  Own own(*this);
  ResetCache();
  if (fromTop) GoTopBotSafe(true);
  if (lTotali) Totali();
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

void CBROWSE::firstRowWhenPastTheEnd() {
  auto init = bInit;
  bInit = [init](CBROWSE& browse) {
    if (init) init(browse);
    xbase::Table* t = browse.host().workspace().table(browse.nArea);
    if (t && t->eof()) browse.GoTopBotSafe(true);
  };
}

}  // namespace fondaco::archive
