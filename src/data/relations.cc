// The deletion check and the key-change cascade over the dictionary's relations.
#include "base/program_text.h"
#include "data/relations.h"

#include <algorithm>

#include "base/text.h"
#include "data/dictionary.h"
#include "data/table_use.h"
#include "expr/format.h"
#include "xbase/table_env.h"

namespace fondaco::data {

using expr::Value;
using xbase::Table;

namespace {

constexpr const char* kModifying = "Modifica dei records correlati in corso. Attendere prego...";
constexpr const char* kOpenFailed = "Modifica records correlati non riuscita, ripristinare i codici.";
// kRefused1 is shown by Modify when a lock is refused and by Codifigli; kRefused2 belongs to
// Codifigli2 and kRefused3 to Codifigli3.
constexpr const char* kRefused1 =
    "Attenzione;La modifica del codice sui record correlati;non è andata a buon fine. Si consiglia di;"_cp
    "ripristinare i valori precedenti.";
constexpr const char* kRefused2 =
    "Attenzione;La modifica del codice sui record correlati;non è andata a buon fine.; Si consiglia di "_cp
    "ripristinare;immediatamente il vecchio codice.";
constexpr const char* kRefused3 =
    "Attenzione;La modifica del codice sui record correlati;non è andata a buon fine. Si consiglia di;"_cp
    "ripristinare immediatamente i valori precedenti.";

// A cascade goes down a few levels at most (articles to rows to fulfilments); a relation loop in a
// dictionary must not recurse for ever.
constexpr int kMaxDepth = 8;

// Whether the key of the current record in the order begins with `prefix`, as the order compares keys.
bool keyBegins(Table& t, const std::string& prefix) { return t.keyBegins(prefix); }

// Two texts are compared after trimBlanks, so the blank padding of a fixed-width field does not
// count as a change. Every other pair, a text against a number included, is compared through its
// toText form.
bool sameValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) {
    return trimBlanks(a.asText()) == trimBlanks(b.asText());
  }
  return expr::toText(a) == expr::toText(b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Old records

Value OldRecord::value(const Workspace& ws, std::string_view field) const {
  // The name is resolved in the layout of the table now open in that slot, and the index is then
  // used on the saved values. The slot must therefore still hold the table the snapshot was taken
  // from; an unknown field or a closed slot gives nil.
  Table* t = ws.table(table);
  int i = t ? t->fieldIndex(field) : -1;
  return i >= 0 && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : Value();
}

std::string OldRecord::text(const Workspace& ws, std::string_view field) const {
  Value v = value(ws, field);
  return v.isText() ? v.asText() : expr::toText(v);
}

// Copies the current record of slot n. It has to be taken before the record is written, because
// the cascade finds the children by the old key and recognises a change by comparing these values
// with the record as it then stands.
OldRecord snapshot(Workspace& ws, int n) {
  OldRecord old;
  old.table = n;
  Table* t = ws.table(n);
  if (!t) return old;
  std::string error;
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    Value v;
    // A memo is stored as an empty text instead of being left out, so that values[i] stays the
    // value of field i.
    if (t->field(i).type == 'M') v.setText("");
    else xbase::readFieldValue(*t, i, v, error);
    old.values.push_back(v);
  }
  // The key is the first tag's expression evaluated on the record. It stays empty without an index
  // or when the expression gives something other than text; children() seeks it for relations that
  // have no oldKey callback.
  if (t->hasIndex() && t->tagCount() > 0) {
    Value k = ws.KV_GETFLD(n, t->tagInfo(0).keyExpr);
    if (k.isText()) old.key = k.asText();
  }
  return old;
}

// ---------------------------------------------------------------------------------------------------------
// Shared helpers

Value Cascade::evalOn(int slot, const std::string& expression) { return ws_.KV_GETFLD(slot, expression); }

std::string Cascade::keyText(const Value& v) const { return v.isText() ? v.asText() : expr::toText(v); }

bool Cascade::openAll(TableUse& use, const std::vector<int>& tables) {
  std::vector<std::string> codes;
  for (int n : tables) codes.push_back(tableNumber(n) + "S");
  return use.open(codes);
}

// ---------------------------------------------------------------------------------------------------------
// Deletion check and cascade delete

bool Cascade::Integrity(int n) {
  // The tables from the starting one down to the one being checked. Each level pushes itself and
  // pops on every return after that, so siblings do not see each other's entries.
  std::vector<int> visiting;
  return integrity(n, visiting);
}

// Checks the current record of slot n and, once its relations have all passed, also runs DelTree
// on it. A true result therefore means more than permission: the cascading children have already
// been through deletion, while the record itself is left to the caller.
bool Cascade::integrity(int n, std::vector<int>& visiting) {
  const auto relations = dict_.GetRelation(n).deletes;
  if (relations.empty()) return true;
  // Ends the descent on a cycle: with A related to B and B back to A, the path is A, B when A
  // comes up again, and that call returns at once.
  if (std::find(visiting.begin(), visiting.end(), n) != visiting.end() ||
      static_cast<int>(visiting.size()) >= kMaxDepth) {
    return true;
  }
  visiting.push_back(n);
  const bool hidden = ws_.deletedHidden();
  bool allowed = true;
  {
    TableUse use(ws_);
    std::vector<int> children;
    for (const auto& r : relations) children.push_back(r.child);
    if (!openAll(use, children)) {
      visiting.pop_back();
      return false;
    }
    // Children already marked deleted must not block the deletion. The setting is changed only
    // after the tables are open, because the early return above does not put it back.
    ws_.setDeletedHidden(true);
    for (const auto& r : relations) {
      // The key is read from the parent's current record, so slot n has to stay on the record
      // being deleted for the whole loop.
      const std::string key = keyText(evalOn(n, r.key));
      ws_.select(r.child);
      Table* t = ws_.table(r.child);
      if (!t || !t->setOrder(r.order)) continue;
      if (!ws_.SCOPESEEK(Value::text(key), false)) continue;
      // Without cascade a single child is enough to refuse, and the first one found ends the
      // check.
      if (!r.cascade) {
        ws_.alert("Attenzione, cancellazione non permessa,;esistono records di livello inferiore.;Record: " + key + ";" +
                     "(area:" + tableNumber(r.child) + " - " + std::string(trimBlanks(dict_.GetDesc(r.child))) + ")");
        allowed = false;
        break;
      }
      // every child, not only the first, must itself be deletable
      for (; allowed && keyBegins(*t, key); t->skip()) {
        // The recursive check may select other tables or move this one, when a deeper relation
        // leads back to it. The record number is kept so that skip() continues from the same
        // child.
        const uint32_t at = t->recNo();
        allowed = integrity(r.child, visiting);
        ws_.select(r.child);
        t->goTo(at);
      }
      if (!allowed) break;
    }
    if (allowed) {
      // Deletion at this level starts only after each relation has passed, so a refusal from the
      // last relation comes before DelTree touches the children of the first.
      ws_.select(n);
      allowed = DelTree(n, relations);
    }
  }
  ws_.setDeletedHidden(hidden);
  visiting.pop_back();
  return allowed;
}

// Deletes the cascading children of the current record of n, deepest level first, but not that
// record. A table that cannot be opened or a refused lock makes the result false, yet the
// remaining relations are still worked through.
bool Cascade::DelTree(int n, const std::vector<DeleteRelation>& relations) {
  const bool hidden = ws_.deletedHidden();
  ws_.setDeletedHidden(true);
  bool all = true;
  TableUse use(ws_);
  for (const auto& r : relations) {
    if (!r.cascade) continue;
    if (!openAll(use, {r.child})) {
      all = false;
      continue;
    }
    const std::string key = keyText(evalOn(n, r.key));
    ws_.select(r.child);
    Table* t = ws_.table(r.child);
    if (!t || !t->setOrder(r.order)) continue;
    uint32_t last = 0;
    // The loop seeks the key again instead of skipping, since a record marked deleted is hidden
    // from the next seek. With children 5 and 9 it finds 5, then 9, then nothing. Meeting the same
    // record twice in a row ends it, where it would otherwise never finish.
    while (ws_.SCOPESEEK(Value::text(key), false) && t->recNo() != last) {
      last = t->recNo();
      if (!ws_.KV_BLOCCATO()) {
        all = false;
        break;
      }
      ws_.host().port().status("cancellazione albero..." + ws_.alias(r.child) + " " + std::to_string(t->recNo()));
      const uint32_t at = t->recNo();
      // The descendants go first, while this child is still current: the nested call evaluates its
      // relation keys on it. The position is restored afterwards because the mark and the log
      // entry concern the current record.
      all = DelTree(r.child, dict_.GetRelation(r.child).deletes) && all;
      ws_.select(r.child);
      t->goTo(at);
      ws_.RECLOG("D");
      t->setDeleted(true);
      t->unlockRecord(at);
    }
  }
  ws_.host().port().status("");
  ws_.setDeletedHidden(hidden);
  return all;
}

// ---------------------------------------------------------------------------------------------------------
// Key-change cascade

bool Cascade::applies(const KeyRelation& r, int parent, const OldRecord& old) const {
  // A relation applies when one of its watched fields differs between the snapshot and the
  // parent's current record. The watched fields are r.changed or, if that is empty, parentField
  // alone; a relation naming neither applies every time.
  Table* t = ws_.table(parent);
  if (!t) return false;
  std::vector<std::string> fields = r.changed;
  if (fields.empty() && !r.parentField.empty()) fields.push_back(r.parentField);
  if (fields.empty()) return true;
  for (const auto& f : fields) {
    int i = t->fieldIndex(f);
    if (i < 0) continue;
    Value now;
    std::string error;
    xbase::readFieldValue(*t, static_cast<size_t>(i), now, error);
    if (!sameValue(now, old.value(ws_, f))) return true;
  }
  return false;
}

// Returns record numbers collected before anything is written. Writing a child's key field moves
// it within the index, so a loop that wrote while skipping could miss children or meet one twice.
std::vector<uint32_t> Cascade::children(const KeyRelation& r, int parent, const OldRecord& old) {
  std::vector<uint32_t> out;
  ws_.select(r.child);
  Table* t = ws_.table(r.child);
  if (!t) return out;
  // Order 0 means no index leads to the children: the whole table is read and childField, or
  // parentField when that is empty, is compared with the parent's old value.
  if (r.order == 0) {
    const std::string field = r.childField.empty() ? r.parentField : r.childField;
    const int i = t->fieldIndex(field);
    if (i < 0 || !t->setOrder(0)) return out;
    const Value was = old.value(ws_, r.parentField.empty() ? field : r.parentField);
    for (t->goTop(); !t->eof(); t->skip()) {
      Value v;
      std::string error;
      xbase::readFieldValue(*t, static_cast<size_t>(i), v, error);
      if (!sameValue(v, was) || (r.condition && !r.condition(ws_, parent, r.child))) continue;
      out.push_back(t->recNo());
    }
    return out;
  }
  if (!t->setOrder(r.order)) return out;
  // The children still carry the old key at this point, so seeking the parent's new one would not
  // find them.
  const std::string key = r.oldKey ? r.oldKey(ws_, old) : old.key;
  if (!ws_.SCOPESEEK(Value::text(key), false)) return out;
  for (; keyBegins(*t, key); t->skip()) out.push_back(t->recNo());
  return out;
}

// Takes the locks for the whole tree before the first write, so that a record held by someone else
// stops the cascade while nothing has changed. On a refusal it returns at once, and the locks
// taken so far remain listed in `locks` for Modify to release.
bool Cascade::lockAll(TableUse& use, const OldRecord& old, const std::vector<KeyRelation>& relations,
                      std::vector<Lock>& locks, int depth) {
  if (depth >= kMaxDepth) return true;
  const int parent = old.table;
  for (const auto& r : relations) {
    // below the first level whether a relation applies depends on values not written yet: lock anyway
    if (depth == 0 && !applies(r, parent, old)) continue;
    for (uint32_t rec : children(r, parent, old)) {
      Table* t = ws_.table(r.child);
      ws_.select(r.child);
      t->goTo(rec);
      // A record that is locked already, by the caller or through another relation, is not listed,
      // so Modify does not release a lock this cascade did not take.
      if (!t->isRecordLocked(rec)) {
        if (!ws_.KV_BLOCCATO(true)) return false;
        locks.push_back({r.child, rec});
      }
      auto below = dict_.GetRelation(r.child).keys;
      if (below.empty()) continue;
      // The child has not been written yet, so its current values serve as the old record for the
      // level below.
      OldRecord child = snapshot(ws_, r.child);
      std::vector<int> tables;
      for (const auto& b : below) tables.push_back(b.child);
      // These tables are opened in Modify's own TableUse because Ribalta, which later walks the
      // same levels, opens none itself.
      if (!openAll(use, tables)) return false;
      if (!lockAll(use, child, below, locks, depth + 1)) return false;
    }
  }
  return true;
}

bool Cascade::Modify(const OldRecord& old) { return Modify(old, dict_.GetRelation(old.table).keys); }

// Expects the parent to be written already and its slot still on that record: `old` says which
// children to look for, the current record what to write into them. The order is fixed: open the
// tables, lock everything, rewrite, unlock.
bool Cascade::Modify(const OldRecord& old, const std::vector<KeyRelation>& relations, ui::ProgressSink* window) {
  if (relations.empty()) return true;
  // the tables opened here stay open, and the positions are put back, when the cascade ends
  TableUse use(ws_);
  std::vector<int> tables;
  for (const auto& r : relations) tables.push_back(r.child);
  if (!openAll(use, tables)) {
    ws_.alert(kOpenFailed);
    return false;
  }
  std::vector<Lock> locks;
  bool ok = lockAll(use, old, relations, locks, 0);
  if (!ok) {
    ws_.alert(kRefused1);
  } else if (window) {
    ok = Ribalta(old, relations, window, 0);
  } else {
    ws_.host().port().progress("", kModifying, [&](ui::ProgressSink& sink) { ok = Ribalta(old, relations, &sink, 0); });
  }
  // Runs after a refusal as well, releasing the locks gathered before it.
  for (const Lock& l : locks) {
    if (Table* t = ws_.table(l.slot)) t->unlockRecord(l.recNo);
  }
  return ok;
}

// Chooses the way of writing for each relation: order 0 takes precedence, then a parentValues
// expression, then the plain copy of one field. The call stands before `&& ok`, so a failed
// relation does not keep the following ones from running.
bool Cascade::Ribalta(const OldRecord& old, const std::vector<KeyRelation>& relations, ui::ProgressSink* window,
                      int depth) {
  bool ok = true;
  if (window) window->setTotal(100);
  for (size_t i = 0; i < relations.size(); ++i) {
    const KeyRelation& r = relations[i];
    if (applies(r, old.table, old)) {
      if (r.order == 0) ok = Codifigli3(r, old.table, old, depth) && ok;
      else if (!r.parentValues.empty()) ok = Codifigli2(r, old.table, old, depth) && ok;
      else ok = Codifigli(r, old.table, old, depth) && ok;
    }
    // Progress advances by relation, not by record: three relations give 33, 66 and 100.
    if (window) window->setValue(static_cast<long>((i + 1) * 100 / relations.size()));
  }
  return ok;
}

bool Cascade::rewrite(int child, uint32_t rec, const std::function<bool(Table&)>& change, int depth) {
  Table* t = ws_.table(child);
  ws_.select(child);
  if (!t || !t->goTo(rec) || !ws_.KV_BLOCCATO(true)) return false;
  // Must come before the change, since the child's own children are found by the key it had until
  // now.
  OldRecord before = snapshot(ws_, child);
  if (!change(*t)) return false;
  ws_.RECLOG("U");
  if (!t->flush()) return false;
  // the child's own children follow it (they were locked with the rest)
  auto below = dict_.GetRelation(child).keys;
  if (below.empty() || depth + 1 >= kMaxDepth) return true;
  ws_.select(child);
  // The level below reads its new values from this record, so the table has to be on it again. No
  // window is passed down, which leaves the progress to the top-level relations.
  t->goTo(rec);
  return Ribalta(before, below, nullptr, depth + 1);
}

// Writes one value, converted to text, into a named field; a field the child's layout does not
// have counts as a failure.
bool Cascade::setChildText(int child, uint32_t rec, const std::string& field, const Value& v, int depth) {
  Table* t = ws_.table(child);
  const int i = t ? t->fieldIndex(field) : -1;
  if (i < 0) return false;
  return rewrite(child, rec, [&](Table& c) { return c.setText(static_cast<size_t>(i), keyText(v), true).isOk(); },
                 depth);
}

// Codifigli (children sought by the old key) and Codifigli3 (children found by reading the whole table)
// write the parent field's new value into each child; they differ in how children are found and in what
// they tell the user when one cannot be written.
bool Cascade::copyToChildren(const KeyRelation& r, int parent, const OldRecord& old, int depth, const char* refused) {
  // One value, taken from the parent's current record, goes to every child. The first child that
  // cannot be written ends the loop with the caller's message, and the children before it keep the
  // new value.
  const Value now = ws_.KV_GETFLD(parent, r.parentField);
  const std::string field = r.childField.empty() ? r.parentField : r.childField;
  for (uint32_t rec : children(r, parent, old)) {
    if (!setChildText(r.child, rec, field, now, depth)) {
      ws_.alert(refused);
      return false;
    }
  }
  return true;
}

bool Cascade::Codifigli(const KeyRelation& r, int parent, const OldRecord& old, int depth) {
  return copyToChildren(r, parent, old, depth, kRefused1);
}

bool Cascade::Codifigli2(const KeyRelation& r, int parent, const OldRecord& old, int depth) {
  // The expression may give a single value, written to childField, or a list, which positionMap
  // distributes over the child's fields.
  const Value now = evalOn(parent, r.parentValues);
  for (uint32_t rec : children(r, parent, old)) {
    bool ok;
    if (r.positionMap.empty() || !now.isList()) {
      ok = setChildText(r.child, rec, r.childField, now, depth);
    } else {
      ok = rewrite(r.child, rec, [&](Table& c) {
        const auto& list = now.asList();
        std::string error;
        for (size_t f = 0; f < r.positionMap.size() && f < c.fieldCount(); ++f) {
          // Entry f of the map holds the 1-based list position for field f, and 0 or a position
          // beyond the list leaves the field alone. With the map 0, 2, 1 and the list "A", "B",
          // the first field is kept, the second takes "B" and the third "A".
          const int p = r.positionMap[f];
          if (p <= 0 || static_cast<size_t>(p) > list.size()) continue;
          const Value& v = list[static_cast<size_t>(p) - 1];
          Value cur;
          xbase::readFieldValue(c, f, cur, error);
          if (sameValue(cur, v)) continue;
          // The setter follows the type of the value in the list, not that of the field.
          xbase::Status s = v.isNumber() ? c.setNumber(f, v.asNumber())
                            : v.isDate() ? c.setDate(f, v.asDate())
                                         : c.setText(f, keyText(v), true);
          if (!s) return false;
        }
        return true;
      }, depth);
    }
    if (!ok) {
      ws_.alert(kRefused2);
      return false;
    }
  }
  return true;
}

bool Cascade::Codifigli3(const KeyRelation& r, int parent, const OldRecord& old, int depth) {
  return copyToChildren(r, parent, old, depth, kRefused3);
}

}  // namespace fondaco::data
