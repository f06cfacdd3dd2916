// The browse's set-up, its range and what it saves on close.
#include "archive/browse.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/text.h"
#include "archive/view.h"
#include "data/relations.h"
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

int CBROWSE::order() const {
  xbase::Table* t = host_.workspace().table(nArea);
  return t ? t->order() : 0;
}

void CBROWSE::SetFilter(const std::string& prefix) {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!prefix.empty() && t && t->order() == 0) {
    host_.port().message({"Attenzione nessun indice aperto.", "Impossibile attivare il filtro!"}, "", true, 0);
    host_.trace("Attenzione nessun indice aperto: " + t->path());
    return;
  }
  filter_ = prefix;
  ResetCache();
  if (!t) return;
  if (t->order() > 0) {
    if (prefix.empty()) t->clearScope();
    else (void)t->setScope(expr::Value::text(prefix), expr::Value::text(prefix));
  }
  GoTopBotSafe(true);
  Refresh();
}

uint32_t CBROWSE::edgeRow(bool last) {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return 0;
  // a read cursor walks the range: the browse's own record stays where it is
  auto c = rangeCursor();
  if (!c) return 0;
  if (!(last ? c->goBottom() : c->goTop())) return 0;
  while (!c->eof() && !c->bof()) {
    if (!bFor) return c->recNo();
    // the row condition reads the table's record: lend it the cursor's record for the test
    const uint32_t keep = t->recNo();
    (void)t->goTo(c->recNo());
    const bool ok = bFor();
    (void)t->goTo(keep);
    if (ok) return c->recNo();
    if (!c->skip(last ? -1 : 1)) break;
    if (last && c->bof()) break;
  }
  return 0;
}

std::unique_ptr<xbase::Cursor> CBROWSE::rangeCursor() {
  xbase::Table* t = host_.workspace().table(nArea);
  auto c = t ? host_.workspace().newCursor(nArea) : nullptr;
  if (c && t->order() > 0) {
    (void)c->setOrder(t->order());
    if (!filter_.empty()) (void)c->setScope(expr::Value::text(filter_), expr::Value::text(filter_));
  }
  return c;
}

uint32_t CBROWSE::firstRow() { return edgeRow(false); }
uint32_t CBROWSE::lastRow() { return edgeRow(true); }

std::vector<uint32_t> CBROWSE::rows() {
  std::vector<uint32_t> out;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  auto c = rangeCursor();
  if (!c) return out;
  if (!c->goTop()) return out;
  while (!c->eof()) {
    out.push_back(c->recNo());
    if (!c->skip(1)) break;
  }
  if (bFor) {
    const uint32_t keep = t->recNo();
    std::erase_if(out, [&](uint32_t r) { return !t->goTo(r) || !bFor(); });
    (void)t->goTo(keep);
  }
  return out;
}

xbase::Cursor* CBROWSE::gridCursor() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return nullptr;
  if (!grid_) {
    grid_ = ws.newCursor(nArea);
    gridOrder_ = -1;
  }
  if (grid_ && (gridOrder_ != t->order() || gridFilter_ != filter_)) {
    (void)grid_->setOrder(t->order());
    if (t->order() > 0 && !filter_.empty()) (void)grid_->setScope(expr::Value::text(filter_), expr::Value::text(filter_));
    else grid_->clearScope();
    gridOrder_ = t->order();
    gridFilter_ = filter_;
  }
  return grid_.get();
}

int CBROWSE::rowCount() {
  xbase::Cursor* c = gridCursor();
  if (!c) return 0;
  auto n = c->keyCount();
  return n ? static_cast<int>(*n) : 0;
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
  xbase::Cursor* c = gridCursor();
  if (!c || column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  if (f.fieldIndex() < 0 || f.nArea != nArea) return "";  // computed columns are shown by the full grid
  if (!c->goToKeyNo(static_cast<uint64_t>(row) + 1) || c->eof()) return "";
  const size_t i = static_cast<size_t>(f.fieldIndex());
  if (c->table().field(i).type == 'M') return "<memo>";  // the grid shows no memo text
  expr::Value v;
  std::string error;
  if (!xbase::readFieldValue(*c, i, v, error)) return "";
  return f.shown(v);
}

int CBROWSE::currentRow() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || t->eof()) return -1;
  auto k = t->keyNo();
  return k && *k > 0 ? static_cast<int>(*k - 1) : -1;
}

void CBROWSE::rowChosen(int row) {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || row < 0) return;
  (void)t->goToKeyNo(static_cast<uint64_t>(row) + 1);
  if (bOnIdle) bOnIdle(*this);
  UpdChilds();
  if (oWnd) oWnd->setTitle(Status());
}

void CBROWSE::Refresh() {
  gridOrder_ = -1;
  if (oWnd) oWnd->refreshGrid();
  if (oWnd) oWnd->setTitle(Status());
}

bool CBROWSE::acceptable() {
  if (!bFor) return true;
  return bFor();
}

void CBROWSE::GoTopBotSafe(bool top) {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return;
  if (!(top ? t->goTop() : t->goBottom())) return;
  while (!t->eof() && !acceptable()) {
    if (!t->skip(top ? 1 : -1)) return;
    if (!top && t->bof()) {
      // nothing acceptable before: the empty state
      (void)t->goBottom();
      (void)t->skip(1);
      return;
    }
  }
}

void CBROWSE::Skip(int64_t n) {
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
  nCacheCount_.reset();
  nCachePos_.reset();
  nCachePosRecno_ = 0;
}

uint64_t CBROWSE::RowCount() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return 0;
  if (!bFor && !t->deletedHidden()) {
    auto c = gridCursor();
    auto n = c ? c->keyCount() : xbase::Result<uint64_t>(uint64_t(0));
    return n ? *n : 0;
  }
  if (!bFor && t->order() > 0 && !nCacheCount_) {
    // records marked deleted are hidden: the index gives the keys of the range (the whole order or a
    // prefix), their flags say which are shown; other ranges are walked below
    expr::Value top, bottom;
    t->scope(&top, &bottom);
    const bool whole = top.isNil() && bottom.isNil();
    const bool prefix = top.isText() && bottom.isText() && top.asText() == bottom.asText();
    if (whole || prefix) {
      auto n = t->countKeys(prefix ? top.asText() : std::string());
      if (n) nCacheCount_ = *n;
    }
  }
  if (!nCacheCount_) nCacheCount_ = rows().size();  // walked once; rows() puts the record back
  return *nCacheCount_;
}

uint64_t CBROWSE::RowPos() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || t->eof()) return 0;
  if (!bFor && !t->deletedHidden()) {
    auto k = t->keyNo();
    return k ? *k : 0;
  }
  if (!nCachePos_ || nCachePosRecno_ != t->recNo()) {
    const uint32_t at = t->recNo();
    const auto all = rows();
    auto it = std::find(all.begin(), all.end(), at);
    nCachePos_ = it == all.end() ? 0 : static_cast<uint64_t>(it - all.begin()) + 1;
    nCachePosRecno_ = at;
    if (!nCacheCount_) nCacheCount_ = all.size();
    (void)t->goTo(at);
  }
  return *nCachePos_;
}

std::string CBROWSE::Status() {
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
  if (count == seenCount_ && now == seenStamp_ && !seenStamp_.empty()) return false;
  seenCount_ = count;
  seenStamp_ = now;
  ResetCache();
  Refresh();
  return true;
}

void CBROWSE::fillRecord(WindowRecord& r) const {
  CWin::fillRecord(r);
  r.totals = lTotali;
}

void CBROWSE::saveExtra() {
  if (!host_.saveColumns() || forgetColumnsOnClose) return;
  std::map<std::string, ColumnRecord> columns;
  const int charWidth = host_.windows().averageCharWidth();
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.fieldName().empty()) continue;
    const int chars = f.nWidth > 0 ? f.nWidth : static_cast<int>(std::max<size_t>(f.cHead.size(), 4));
    columns[cp::upper(f.fieldName())] = ColumnRecord{chars * charWidth, f.cHead, static_cast<int>(i) + 1};
  }
  if (!columns.empty() && !window_store::saveColumns(host_.workspace(), nRecno, columns))
    host_.trace("Colonne della finestra " + std::to_string(nRecno) + " non salvate");
}

// ---- search, sort, totals ----

void CBROWSE::Ricerca() {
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
  p.fields.push_back({heading + ": ", current.isText() ? std::string(trimRight(current.asText())) : expr::toText(current),
                      {}, f.nWidth > 0 ? f.nWidth : 30});
  if (!host_.port().prompt(p)) return;
  // the typed text is a value: the key comes from the column's expression with xGet bound to it
  expr::Value typed = expr::Value::text(p.fields[0].value);
  if (current.isNumber()) typed = expr::Value::number(std::atof(p.fields[0].value.c_str()));
  ws.environment().variables().set("xGet", typed);
  expr::Error error;
  auto program = expr::Program::compile(f.cSeek, &ws.environment(), &error);
  expr::Value key;
  if (!program || !program->evaluate(key, &error)) {
    host_.trace("Ricerca: espressione non valida " + f.cSeek + ": " + error.describe());
    return;
  }
  ws.select(nArea);
  (void)ws.SCOPESEEK(key, true);
  while (!t->eof() && !acceptable())
    if (!t->skip(1)) break;
  if (t->eof()) GoTopBotSafe(false);  // a key beyond every row: the last row of the range
  Refresh();
}

void CBROWSE::SetOrder(size_t column) {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || column >= aFields.size() || aFields[column]->nOrder <= 0) return;
  CEditFld& f = *aFields[column];
  const uint32_t at = t->eof() ? 0 : t->recNo();
  t->clearScope();
  if (!t->setOrder(f.nOrder)) return;
  if (f.bScope) {
    f.aScope = f.bScope();
    (void)t->setScope(f.aScope.first, f.aScope.second);
  } else if (!filter_.empty()) {
    (void)t->setScope(expr::Value::text(filter_), expr::Value::text(filter_));
  }
  ResetCache();
  gridOrder_ = -1;
  if (at) (void)t->goTo(at);
}

void CBROWSE::Sort() {
  xbase::Table* t = host_.workspace().table(nArea);
  std::vector<std::pair<int, std::string>> orders;  // distinct orders, with their texts
  std::vector<size_t> columns;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.nOrder <= 0 || std::any_of(orders.begin(), orders.end(), [&](const auto& o) { return o.first == f.nOrder; }))
      continue;
    std::string text = f.cOrder;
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
  ui::PromptField which{"Ordinamento: ", "", {}, 40};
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

void CBROWSE::Totali() {
  for (auto& f : aFields) f->nTotal = 0;
  if (std::none_of(aFields.begin(), aFields.end(), [](const auto& f) { return f->lTotal; })) return;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return;
  const std::vector<uint32_t> records = aSelected.empty() ? rows() : aSelected;
  const uint32_t keep = t->recNo();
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
      }
    }
  });
  (void)t->goTo(keep);
}

void CBROWSE::SetTotal() {
  lTotali = !lTotali;
  if (lTotali) Totali();
  Refresh();
}

std::string CBROWSE::total(int column) {
  if (!lTotali || column < 0 || static_cast<size_t>(column) >= aFields.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(column)];
  if (!f.lTotal) return "";
  return std::string(trimBlanks(f.shown(expr::Value::number(f.nTotal))));
}

// ---- delete and restore ----

void CBROWSE::DelRecord(bool lAuto) {
  data::Workspace& ws = host_.workspace();
  ui::UserPort& port = host_.port();
  auto policy = [&]() -> bool {
    if (const bool* allowed = std::get_if<bool>(&lSiDel)) return *allowed;
    const auto& ask = std::get<std::function<bool()>>(lSiDel);
    return ask && ask();
  };
  if (const bool* allowed = std::get_if<bool>(&lSiDel); allowed && !*allowed) {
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
    if (i > 0 && std::holds_alternative<std::function<bool()>>(lSiDel) && !policy()) continue;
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
  }
}

}  // namespace fondaco::archive
