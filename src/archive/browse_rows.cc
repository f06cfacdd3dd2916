// What the browse does with its rows: selection, search, sort, totals, walks, deletion and restore, the
// child lists that follow the current row.
#include "archive/browse.h"

#include <algorithm>
#include <limits>

#include "archive/browse_own.h"
#include "archive/labels.h"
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

// Selection is kept by record number, not by row position, so it still points at the same records
// after a change of order.
bool CBROWSE::isSelected(uint32_t recNo) const {
  return std::find(aSelected.begin(), aSelected.end(), recNo) != aSelected.end();
}

// The totals come before the repaint because a selection, when there is one, decides which rows
// the footer adds up.
void CBROWSE::selectionChanged() {
  if (lTotali) Totali();
  Refresh();
}

void CBROWSE::EnableMultiSelect() {
  lMultiSel = true;
  // The caption marks that the entries are already there. SetTotal calls this method each time
  // totals are switched on, so without the test the menu would grow; the text must stay equal to
  // the caption added below.
  if (std::any_of(aCmds.begin(), aCmds.end(), [](const ClsCmd& c) { return c.cDescr == "Seleziona tutto (on/off)"; }))
    return;
  auto entry = [](std::string caption, std::string msg, void (CBROWSE::*what)()) {
    // The command receives a plain CWin; the cast to CBROWSE holds because the entry is added to a
    // browse's own commands.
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
  // Even one selected row counts as a selection and is cleared; the whole range is taken only when
  // nothing is selected.
  if (aSelected.empty()) aSelected = rows();
  else aSelected.clear();
  selectionChanged();
}

void CBROWSE::InvertSelection() {
  // rows of the range toggled; a selected row outside the range stays selected
  std::vector<uint32_t> out;
  // With rows 1, 2, 3, 4 in the range and 2 and 9 selected, 9 is kept first, then 1, 3 and 4 are
  // added, giving 9, 1, 3, 4.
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
  // The record comes from the grid's cursor, which gridAt has placed on the clicked row; the
  // table's current record is not used.
  const uint32_t r = grid_->recNo();
  if (isSelected(r)) std::erase(aSelected, r);
  else aSelected.push_back(r);
  selectionChanged();
}

// Asks for a value, turns it into an index key through the column's seek expression, and moves the
// table to the first acceptable row from there. The Own holder captures that place as the browse's
// own when it goes out of scope.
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
  // The order is changed before the prompt because the key is sought in the column's order.
  // SetOrder returns to the same record, so the value offered below is still that of the current
  // row.
  if (f.nOrder > 0 && t->order() != f.nOrder) SetOrder(col);
  std::string heading = plainLabel(f.cHead);
  for (char& c : heading)
    if (c == ';') c = ' ';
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
  // The prompt returns text, so the type of the current cell decides whether a number is bound to
  // xGet; text that does not begin with a number counts as 0.
  if (current.isNumber()) entered = expr::Value::number(std::atof(p.fields[0].value.c_str()));
  ws.environment().variables().set("xGet", entered);
  expr::Error error;
  // compiled once per expression: xGet is read when it runs
  auto& program = seekPrograms_[f.cSeek];
  if (!program) program = expr::Program::compile(f.cSeek, &ws.environment(), &error);
  expr::Value key;
  if (!program || !program->evaluate(key, &error)) {
    // The entry is removed when compiling or evaluating fails, so the next search compiles the
    // expression afresh instead of finding an empty program.
    seekPrograms_.erase(f.cSeek);
    host_.trace("Ricerca: espressione non valida " + f.cSeek + ": " + error.describe());
    return;
  }
  // the range's prefix stays: what was typed is sought among the rows of the range
  const std::string prefix = bXSeekPrefix ? bXSeekPrefix(*this) : filter_;
  // With a prefix of "001", a key "A5" is sought as "001A5", while "001A5" is left as it is. Keys
  // that are not text are sought unchanged.
  if (key.isText() && !prefix.empty() && key.asText().compare(0, prefix.size(), prefix) != 0)
    key = expr::Value::text(prefix + key.asText());
  ws.select(nArea);
  (void)ws.SCOPESEEK(key, true);
  // The seek knows only keys: it can land on a row that the row condition leaves out, so the table
  // moves on to the next one that holds.
  while (!t->eof() && !acceptable())
    if (!t->skip(1)) break;
  if (t->eof()) GoTopBotSafe(false);  // a key beyond every row: the last row of the range
  Refresh();
}

void CBROWSE::Sort() {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  // orders and columns grow together: entry i of one belongs to entry i of the other, which is how
  // the chosen text leads back to a column below.
  std::vector<std::pair<int, std::string>> orders;  // distinct orders, with their texts
  std::vector<size_t> columns;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    // Several columns may share an order; the first of them stands for it in the list.
    if (f.nOrder <= 0 || std::any_of(orders.begin(), orders.end(), [&](const auto& o) { return o.first == f.nOrder; }))
      continue;
    // the order's own name, else the column's heading names it for people (the key is the program's)
    std::string text = f.cOrder;
    if (text.empty()) text = heading(static_cast<int>(i));
    for (char& c : text)
      if (c == '\n') c = ' ';
    // Orders count from 1 and tags from 0, so order 3 takes its text from tagInfo(2). This is the
    // last resort, when neither a name nor a heading is there.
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
  // The table may stand in an order that no column offers, natural order included; the first
  // choice is then proposed.
  if (which.value.empty()) which.value = which.choices.front();
  p.fields.push_back(which);
  p.fields.push_back({"Blocca ordinamento: ", lOrdLock ? "Si" : "No", {"No", "Si"}, 3});
  if (!host_.port().prompt(p)) return;
  for (size_t i = 0; i < orders.size(); ++i) {
    // The prompt hands back the chosen text, not its position, so the order is found again by
    // comparing texts.
    if (orders[i].second != p.fields[0].value) continue;
    SetOrder(columns[i]);
    // The current column follows the order, so that the next search starts from the column the
    // list is sorted by.
    nCurCol = columns[i];
  }
  lOrdLock = p.fields[1].value == "Si";
  Refresh();
}

// Runs the action on each record with the table placed on it, and returns how many times it ran. A
// false keepOn ends the walk; a false condition only passes over that record.
size_t CBROWSE::BrEval(const std::function<void()>& action, const std::function<bool()>& condition,
                       const std::function<bool()>& keepOn, bool meter, const std::string& message, bool selected) {
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t || !action) return 0;
  // The record numbers are collected before the first action runs, so an action that changes keys
  // or the filter cannot make the walk miss or repeat a row. Asking for the selection when it is
  // empty means all the rows.
  const std::vector<uint32_t> records = selected && !aSelected.empty() ? aSelected : rows();
  // End of file is remembered apart from the record number, so that a table standing past its last
  // record is put back there and not on a record.
  const bool wasEof = t->eof();
  const uint32_t keep = t->recNo();
  size_t done = 0;
  auto walk = [&](ui::ProgressSink* sink) {
    long seen = 0;
    for (uint32_t r : records) {
      // Progress is reported, and a cancel noticed, at every 64th record only. What was done up to
      // then stays done and is counted in the result.
      if (sink && ++seen % 64 == 0) {
        sink->setValue(seen);
        if (sink->cancelled()) break;
      }
      // The action and the conditions may leave another area selected, so the browse's own is
      // selected again before every record.
      host_.workspace().select(nArea);
      if (!t->goTo(r) || t->eof()) continue;
      // Tested before the condition: a record that fails keepOn stops the walk even if the
      // condition would merely have skipped it.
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
  // The rows are gathered by BrEval, which stands the table on each record before the cells are
  // read and puts it back at the end.
  BrEval(
      [&] {
        std::vector<expr::Value> row;
        if (gridColumns) {
          for (const auto& f : aFields) row.push_back(f->get());
        } else {
          // Here the table's fields are taken in their stored order, whatever columns the list
          // shows. A field that cannot be read still takes its place, so positions stay the same
          // from row to row.
          for (size_t i = 0; i < t->fieldCount(); ++i) {
            expr::Value v;
            std::string error;
            (void)xbase::readFieldValue(*t, i, v, error);
            row.push_back(std::move(v));
          }
        }
        // An empty function yields a nil value, which keeps every row at the same length.
        for (const auto& e : extra) row.push_back(e ? e() : expr::Value());
        out.push_back(std::move(row));
      },
      {}, {}, false, "", selected);
  return out;
}

bool CBROWSE::DelFld(std::string_view name) {
  for (size_t i = 0; i < aFields.size(); ++i) {
    // A column without a field name is looked up by its cName instead.
    const std::string& n = aFields[i]->fieldName().empty() ? aFields[i]->cName : aFields[i]->fieldName();
    // Returning at once matters: the erase shifts the columns this loop is walking. Only the first
    // match is removed.
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return DelFld(i);
  }
  return false;
}

bool CBROWSE::DelFld(size_t position) {
  if (position >= aFields.size()) return false;
  aFields.erase(aFields.begin() + static_cast<std::ptrdiff_t>(position));
  // Keeps the current column inside the list: with five columns and nCurCol at 4, removing one
  // leaves nCurCol at 3. When the last column goes, it stays at 0.
  if (nCurCol >= aFields.size() && nCurCol > 0) nCurCol = aFields.size() - 1;
  return true;
}

// Three answers: an empty string for the whole order, the text when both bounds are the same
// prefix, and nullopt for a range with two different bounds, which a key prefix cannot describe.
std::optional<std::string> CBROWSE::keyPrefix(xbase::Table& t) {
  expr::Value top, bottom;
  t.scope(&top, &bottom);
  if (top.isNil() && bottom.isNil()) return std::string();
  if (top.isText() && bottom.isText() && top.asText() == bottom.asText()) return top.asText();
  return std::nullopt;
}

// The footer's sums from the index and the fields' bytes alone, when every total is a number field of the
// list's table shown as stored and the rows are a key range without a row condition: no record is read whole.
bool CBROWSE::totalsFromFields() {
  xbase::Table* t = host_.workspace().table(nArea);
  // Selected rows and row conditions need records looked at one by one, so they are left to the
  // walk in Totali.
  if (!t || t->order() == 0 || !aSelected.empty() || rowConditioned()) return false;
  const bool euro = host_.euroView(), vat = host_.vatView();
  std::vector<size_t> fields, columns;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lTotal) continue;
    // A single column that does not qualify sends all the totals to the slower walk, before
    // anything has been added up. An nArea of 0 is taken as the list's own table.
    if (f.bTotal || !f.readsItsField() || (f.nArea != nArea && f.nArea != 0) || (euro && f.lEuro) || (vat && f.lIva))
      return false;
    const char type = t->field(static_cast<size_t>(f.fieldIndex())).type;
    if (type != 'N' && type != 'F') return false;
    fields.push_back(static_cast<size_t>(f.fieldIndex()));
    columns.push_back(i);
  }
  const std::optional<std::string> prefix = keyPrefix(*t);
  if (!prefix) return false;
  // the stored values added as whole numbers of their last decimal place, exactly; text of another shape
  // (written by another program) as a double
  std::vector<__int128> exact(columns.size(), 0);
  std::vector<double> others(columns.size(), 0.0);
  std::vector<int> decimals(columns.size());
  for (size_t j = 0; j < columns.size(); ++j) decimals[j] = t->field(fields[j]).decimals;
  // the same walk counts the rows and marks every 64th for the row map, when it is to be made again
  const bool mapping = !map_.built;
  std::vector<uint64_t> marks;
  auto scanned = t->scanKeys(
      *prefix, fields,
      [&](uint32_t, const std::vector<std::string_view>& values) {
        // Each value fits in 64 bits and record numbers in 32, so the 128-bit sum cannot overflow.
        for (size_t j = 0; j < values.size(); ++j) {
          int64_t n = 0;
          if (dec::scaled(values[j], decimals[j], &n)) exact[j] += n;
          else if (auto v = dec::parse(values[j])) others[j] += *v;
        }
        return true;
      },
      mapping ? &marks : nullptr, kStride);
  // No column's total has been touched yet, so Totali can still go on with its own walk from zero.
  if (!scanned) return false;
  // Count and marks are those rowMap() would find for the same rows, so counting and placing rows
  // afterwards need no second walk. A map already built is left alone.
  if (mapping) {
    map_ = RowMap{};
    map_.built = true;
    map_.count = *scanned;
    map_.keyAt = std::move(marks);
  }
  static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  for (size_t j = 0; j < columns.size(); ++j) {
    CEditFld& f = *aFields[columns[j]];
    // With two decimals, 12.50 and 0.10 are added as 1250 and 10; 1260 divided by 100 gives 12.6.
    const double sum = static_cast<double>(exact[j]) / kTens[std::clamp(decimals[j], 0, 18)] + others[j];
    // Both totals are equal here because columns converted for the euro or VAT view were refused
    // above.
    f.nTotal = f.nTotalShown = dec::round(sum, 8);
  }
  return true;
}

void CBROWSE::Totali() {
  Own own(*this);
  // Cleared before any return, so that a column no longer totalled does not keep an old sum.
  for (auto& f : aFields) f->nTotal = f->nTotalShown = 0;
  if (std::none_of(aFields.begin(), aFields.end(), [](const auto& f) { return f->lTotal; })) return;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return;
  if (totalsFromFields()) return;
  // The numbers are gathered before the walk starts, since the walk moves the table itself.
  const std::vector<uint32_t> records = aSelected.empty() ? rows() : aSelected;
  const uint32_t keep = t->recNo();
  const bool euro = host_.euroView(), vat = host_.vatView();
  auto viewing = [euro, vat](const CEditFld& f) { return (euro && f.lEuro) || (vat && f.lIva); };
  host_.port().progress("Calcolo totali...", "Calcolo totali...", [&](ui::ProgressSink& sink) {
    sink.setTotal(static_cast<long>(records.size()));
    long done = 0;
    for (uint32_t r : records) {
      // A cancel, looked at every 256 records, ends the walk; the totals then hold the rows added
      // so far.
      if (++done % 256 == 0) {
        sink.setValue(done);
        if (sink.cancelled()) break;
      }
      if (!t->goTo(r) || t->eof()) continue;
      for (auto& f : aFields) {
        if (!f->lTotal) continue;
        const expr::Value v = f->get();
        // A column's bTotal receives the sum so far and the row's value and returns the new sum;
        // without one, values that are not numbers add 0.
        f->nTotal = f->bTotal ? f->bTotal(f->nTotal, v) : f->nTotal + (v.isNumber() ? v.asNumber() : 0);
        // the footer adds up what the cells show: each row in euro, VAT included at its own rate
        const expr::Value shown = viewing(*f) ? f->viewed(euro, vat) : v;
        f->nTotalShown = f->bTotal ? f->bTotal(f->nTotalShown, shown) : f->nTotalShown + (shown.isNumber() ? shown.asNumber() : 0);
      }
    }
  });
  (void)t->goTo(keep);
}

// What one record adds to each total: taken before a write and again after it, the two let
// totalsChanged correct the footer without walking the list. nullopt means that this cannot be
// done and the totals must be computed anew.
std::optional<CBROWSE::Contribution> CBROWSE::contribution(uint32_t recNo) {
  if (!lTotali || !aSelected.empty()) return std::nullopt;
  // A custom accumulation cannot be undone by subtracting, so one such column rules out the
  // shortcut.
  for (const auto& f : aFields)
    if (f->lTotal && f->bTotal) return std::nullopt;
  Contribution c;
  c.values.assign(aFields.size(), {0.0, 0.0});
  // Record 0 stands for no row: every column contributes zero, as before a row is added.
  if (recNo == 0) return c;
  Own own(*this);
  xbase::Table* t = host_.workspace().table(nArea);
  if (!t) return std::nullopt;
  const std::optional<std::string> prefix = keyPrefix(*t);
  if (!prefix) return std::nullopt;
  // the record is lent to the test and the cells
  const bool atEnd = t->eof();
  const uint32_t keep = t->recNo();
  const bool move = atEnd || keep != recNo;
  if (move && !t->goTo(recNo)) return std::nullopt;
  // The same tests that decide whether the list shows the row. A record that fails them
  // contributes zeros, so an edit that takes a row out of the range removes its amount from the
  // footer.
  c.counted = !t->eof() && !(t->deleted() && t->deletedHidden()) && (prefix->empty() || t->keyBegins(*prefix)) &&
              (!rowConditioned() || rowHolds());
  if (c.counted) {
    const bool euro = host_.euroView(), vat = host_.vatView();
    for (size_t i = 0; i < aFields.size(); ++i) {
      CEditFld& f = *aFields[i];
      if (!f.lTotal) continue;
      const expr::Value v = f.get();
      const expr::Value shown = (euro && f.lEuro) || (vat && f.lIva) ? f.viewed(euro, vat) : v;
      c.values[i] = {v.isNumber() ? v.asNumber() : 0, shown.isNumber() ? shown.asNumber() : 0};
    }
  }
  // Back to where the table stood; record 0 is end of file.
  if (move) (void)t->goTo(atEnd ? 0 : keep);
  return c;
}

void CBROWSE::totalsChanged(const std::optional<Contribution>& before, uint32_t recNo) {
  if (!lTotali) return;
  // Without a figure from before the write there is nothing to subtract, so the second one is not
  // even taken.
  const std::optional<Contribution> now = before ? contribution(recNo) : std::nullopt;
  // Amounts are matched by column position, so a changed number of columns also calls for a full
  // count.
  if (!now || now->values.size() != before->values.size()) {
    Totali();
    return;
  }
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    // A total of 500 whose row went from 120 to 150 becomes 500 - 120 + 150 = 530. The shown total
    // is corrected apart, with the amounts as the cells show them.
    if (!f.lTotal) continue;
    // the sums stay decimal: a change taken away and put back leaves no binary trace in the footer
    f.nTotal = dec::round(f.nTotal - before->values[i].first + now->values[i].first, 8);
    f.nTotalShown = dec::round(f.nTotalShown - before->values[i].second + now->values[i].second, 8);
  }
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

// Deletes the current record, or restores it if it is already marked deleted, and can do the same
// for the whole selection. Rights, the browse's policy and the user's confirmation are passed in
// that order before any record is locked.
void CBROWSE::DelRecord(bool lAuto) {
  Own own(*this);
  data::Workspace& ws = host_.workspace();
  ui::UserPort& port = host_.port();
  auto policy = [&]() -> bool {
    // An unset policy refuses, a plain bool answers by itself, and a function is called for the
    // answer; an empty function refuses too.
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
  // The alert returns the number of the button, counted from 1, so anything but the first one
  // leaves the record alone.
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
    // The first record has already been through the policy above. A function is asked again for
    // each later one, and a no skips only that record; a fixed bool needs no second look.
    if (i > 0 && lSiDel && std::holds_alternative<std::function<bool()>>(*lSiDel) && !policy()) continue;
    ws.select(nArea);
    // A record that is gone or whose lock is given up is passed over, and the others are still
    // handled.
    if (!t->goTo(records[i]) || t->eof() || !ws.KV_BLOCCATO()) continue;
    const uint32_t r = t->recNo();
    bool done = false;
    if (t->deleted()) {
      // another live record may have taken the code meanwhile: one record per code, deleted ones included
      bool taken = false;
      std::string code;
      if (t->tagCount() > 0) {
        // Tag 0 here and order 1 below are the same index, the one whose key is checked for
        // duplicates.
        auto key = t->currentKey(0);
        if (key) {
          code = *key;
          const int order = t->order();
          const bool hidden = t->deletedHidden();
          // With deleted records hidden, the record about to be restored is not counted itself, so
          // any key found belongs to another, live record. The order, the flag and the record are
          // put back afterwards.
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
      // The integrity check works across related tables, so the area and the record are set again
      // before the log and the deletion.
      ws.select(nArea);
      (void)t->goTo(r);
      ws.RECLOG("D");
      done = t->setDeleted(true).isOk();
    }
    ws.select(nArea);
    // Called while the record is still locked, and only if it really changed; the flag is true for
    // a deletion and false for a restore.
    if (done && bOnDel) bOnDel(*this, !restoring);
    (void)t->goTo(r);
    if (!t->unlockRecord(r)) host_.trace("Record " + std::to_string(r) + " non scritto: " + t->path());
    // A deleted record leaves the selection, so later totals and commands do not count it.
    if (done && !restoring) std::erase(aSelected, r);
  }
  ws.KV_COMMIT();
  // The stored row numbers no longer hold once rows have gone or come back, so they are dropped
  // before the moves below.
  ResetCache();
  // the row deleted is no longer shown to users who hide deleted records: the next row, or the last
  if (t->deleted() && t->deletedHidden()) {
    Skip(1);
    // Skip returns to its starting record when no acceptable row follows, so still standing on a
    // deleted one means the end of the range: the last row is taken.
    if (t->deleted()) GoTopBotSafe(false);
  }
  if (t->eof()) GoTopBotSafe(false);
  if (lTotali) Totali();
  Refresh();
}

// Brings the child lists in line with the row the browse now stands on, giving each its new filter
// or closing it.
void CBROWSE::UpdChilds() {
  // a child may close (and leave the list) while we go: walk a copy
  const std::vector<CWin*> children = aChilds;
  for (CWin* w : children) {
    // Children that are not browses, have no view or are already closed have no filter to follow.
    auto* child = dynamic_cast<CBROWSE*>(w);
    if (!child || !child->oView || child->lClosed) continue;
    CVIEW& v = *child->oView;
    // A bFiltro is evaluated now, against the current row; without one the view's fixed prefix is
    // applied again.
    const std::string prefix = v.bFiltro ? v.bFiltro() : v.cFiltro;
    xbase::Table* ct = host_.workspace().table(child->nArea);
    // Access is asked for the new prefix: a child allowed for one row may be refused for the next,
    // and is then closed.
    const AccessRights rights = host_.access(child->nArea, v.cTesta, ct ? ct->order() : 0, prefix);
    if (!rights.allowed) {
      child->Close();
      continue;
    }
    child->storeSelRecs();
    // The view keeps the same prefix as its list, and has it before SetFilter moves the rows and
    // refreshes.
    v.cFiltro = prefix;
    child->SetFilter(prefix);
    child->getSelRecs();
    if (child->lTotali) child->Totali();
    child->Refresh();
    if (child->bOnIdle) child->bOnIdle(*child);  // its rows changed: what follows its row follows too
  }
}

}  // namespace fondaco::archive
