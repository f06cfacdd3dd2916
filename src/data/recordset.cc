// Record sets: a key prefix of one order, and the loops over its records.
#include "data/recordset.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "xbase/table_env.h"

namespace fondaco::data {

using expr::Value;

namespace {

// Treats the records of one table that share a key prefix as a set, which can be looped over,
// counted, summed, loaded into an array, written back and grouped. Seek finds a key and Set makes
// it the set's own, giving cKeyDoc, nKLen and nOrder; walk then runs the loops from these, calling
// a body for each accepted record. Count and Sum ask the index directly when nothing has to be
// evaluated per record. Most operations save the work areas first and restore them at the end, and
// lOk carries the last outcome. aArray holds the rows that toArray loads, aToDb appends and the
// first Total groups.
constexpr const char* kWorking = "Sto elaborando...";

// Whether two values of a group key are the same group (same type and value; texts byte for byte).
bool sameValue(const Value& a, const Value& b) {
  if (a.isText() && b.isText()) return a.asText() == b.asText();
  if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
  if (a.isDate() && b.isDate()) return a.asDate() == b.asDate();
  if (a.isLogical() && b.isLogical()) return a.asLogical() == b.asLogical();
  // Values of different types are never the same group, while two nil values are.
  return a.isNil() && b.isNil();
}


}  // namespace

CRECORDSET::CRECORDSET(Workspace& ws, int table, std::optional<std::string> key, Owner view, int order,
                       std::vector<std::string> extra)
    : ws_(ws) {
  // Table 0 means the work area current at construction. An order of 0 or less becomes 1.
  nArea = table ? table : ws_.current();
  oView = view;
  nOrder = order > 0 ? order : 1;
  aFiles.push_back(tableNumber(nArea) + "S");
  for (auto& code : extra) aFiles.push_back(std::move(code));
  bKey = DefaultKey{};
  // A table already in use is not opened again unless extra tables are asked for; the set then has
  // nothing to close.
  if (!ws_.inUse(nArea) || aFiles.size() > 1) Open();
  if (lOk && key) {
    cKeyDoc = *key;
    nKLen = key->size();
    lOk = Seek(*key);
  }
}

CRECORDSET::~CRECORDSET() { Close(); }

bool CRECORDSET::Open() {
  lOk = lOpened = ws_.KV_OPEN(aOpen, aFiles, this);
  return lOk;
}

void CRECORDSET::Close() {
  // Only tables opened by this set are closed, so one that was in use before it stays open for its
  // other users.
  if (!lOpened) return;
  ws_.KV_CLOSE(aOpen, this);
  aOpen.clear();
  lOpened = false;
}

bool CRECORDSET::Seek(std::optional<std::string> key, bool soft, int order, bool set) {
  if (order > 0) nOrder = order;
  const std::string k = key ? *key : cKeyDoc;
  // The table stays on the record found because Set reads its new prefix from there. Without a key
  // the search repeats cKeyDoc, and an order given here remains the set's order afterwards.
  const bool found = ws_.KV_EXIST(nArea, Value::text(k), {}, /*stay=*/true, std::vector<int>{nOrder}, soft);
  if (found && set) Set(0, k);
  else if (!found) lOk = false;
  if (found) lOk = true;
  return lOk;
}

// Only the length of the key is taken from the argument: the prefix itself is read by bKey from
// the current record. The table must therefore stand on a record of the wanted set, and the order
// must be set before the key is read. Rows loaded for the former set are dropped.
void CRECORDSET::Set(int table, const std::string& key) {
  if (table) nArea = table;
  nKLen = key.size();
  aArray.clear();
  nRecs = 0;
  if (xbase::Table* t = ws_.table(nArea); t && t->order() != nOrder) (void)t->setOrder(nOrder);
  bKey = DefaultKey{};
  cKeyDoc = bKey(*this);
}

CRECORDSET& CRECORDSET::Goto(const std::string& key, bool soft, int order, bool set) {
  Seek(key, soft, order, set);
  return *this;
}

bool CRECORDSET::Gotop() { return Seek(cKeyDoc, false, nOrder, /*set=*/false); }

// With a prefix length of 0 a walk covers the whole order instead of a key range.
void CRECORDSET::Clear() {
  cKeyDoc.clear();
  nKLen = 0;
  aArray.clear();
  nRecs = 0;
}

// The result is nKLen characters long in every case, so it can be compared with cKeyDoc directly.
// With nKLen 6 a key "AB12" gives "AB12" and two blanks; end of file, no active order or an
// unreadable key give six blanks. Orders count from 1 and the key positions from 0.
std::string CRECORDSET::currentPrefix() {
  xbase::Table* t = ws_.table(nArea);
  if (!t || t->eof() || t->order() <= 0) return std::string(nKLen, ' ');
  auto k = t->currentKey(static_cast<size_t>(t->order() - 1));
  if (!k) return std::string(nKLen, ' ');
  std::string s = k->substr(0, nKLen);
  s.resize(nKLen, ' ');
  return s;
}

// Returns how many records were accepted, including the one on which the body asked to stop. It
// may leave the order and position changed, so callers that must not disturb the work areas save
// and restore them around it.
int CRECORDSET::walk(int tableNo, int order, bool fromCurrent, const Condition& condition, const Condition& stop,
                     bool progress, const std::function<bool(int)>& body, bool readOnly) {
  const int n = tableNo ? tableNo : nArea;
  if (!ws_.select(n)) return 0;
  xbase::Table* t = ws_.table(n);
  if (!t) return 0;
  const int o = order > 0 ? order : nOrder;
  if (t->order() != o && !t->setOrder(o)) return 0;
  // A loop that moves no table walks the prefix as the order's range for its duration: the index says
  // where the set ends, and no key is compared per record. The range the order had comes back after.
  const bool ranged = readOnly && !fromCurrent && nKLen > 0 && o > 0 && bKey.target<DefaultKey>() != nullptr;
  Value oldTop, oldBottom;
  if (ranged) {
    t->scope(&oldTop, &oldBottom);
    // The guard that puts the range back does not exist yet at this point, so a failure must
    // restore the old range by hand.
    if (!t->setScope(Value::text(cKeyDoc), Value::text(cKeyDoc)) || !t->goTop()) {
      if (oldTop.isNil() && oldBottom.isNil()) t->clearScope();
      else (void)t->setScope(oldTop, oldBottom);
      return 0;
    }
  }
  // The destructor restores the range on each later exit, an exception from a callback included.
  // It refers to oldTop and oldBottom, which must be declared before it so that they outlive it.
  struct PutRangeBack {
    bool on;
    xbase::Table* t;
    const Value &top, &bottom;
    ~PutRangeBack() {
      if (!on) return;
      if (top.isNil() && bottom.isNil()) t->clearScope();
      else (void)t->setScope(top, bottom);
    }
  } putBack{ranged, t, oldTop, oldBottom};
  if (!fromCurrent && !ranged) {
    if (nKLen == 0) {
      if (!t->goTop()) return 0;
    } else if (!ws_.SCOPESEEK(Value::text(cKeyDoc))) {
      return 0;
    }
  }
  // A condition passed by the caller replaces bFor and is not combined with it.
  const Condition& accept = condition ? condition : bFor;
  int count = 0;
  auto loop = [&](ui::ProgressSink* sink) {
    uint64_t seen = 0;
    while (!t->eof()) {
      // Without a range the end of the set is noticed by comparing prefixes. When the walk starts
      // from a current record outside the set, it ends here at once with 0.
      if (!ranged && nKLen > 0 && bKey(*this) != cKeyDoc) break;
      if (stop && !stop(*this, count)) break;
      if (!accept || accept(*this, count)) {
        ++count;
        if (!body(count)) break;
        if (!readOnly) ws_.select(n);  // the body may have worked on another table
      }
      // Visited records count here, accepted or not: over 300 records the bar moves and " Annulla
      // " is looked at after 128 and 256. A cancelled walk returns the count reached so far.
      if (sink && ++seen % 128 == 0) {
        if (auto k = t->keyNo(); k) sink->setValue(static_cast<long>(*k));
        if (sink->cancelled()) break;
      }
      if (!t->skip(1)) break;
    }
  };
  if (progress) {
    ws_.host().port().progress(kWorking, "", [&](ui::ProgressSink& sink) {
      sink.setTotal(static_cast<long>(t->recordCount()));
      loop(&sink);
    });
  } else {
    loop(nullptr);
  }
  return count;
}

int CRECORDSET::rsEval(const Action& action, const EvalOptions& o) {
  const auto saved = ws_.KV_TOTALAMB();
  const int n = o.table ? o.table : nArea;
  const int count = walk(n, o.order, o.fromCurrent, o.condition, o.stop, o.progress, [&](int c) {
    if (action) action(ws_.table(n)->recNo(), c, *this);
    return true;
  });
  // Without restore, the work areas stay as the walk and the action left them.
  if (o.restore) ws_.KV_RIPRIAMB(saved);
  return count;
}

int CRECORDSET::Count(const Condition& condition, const Condition& stop) {
  const auto saved = ws_.KV_TOTALAMB();
  if (!condition && !stop && !bFor && ws_.select(nArea)) {
    // nothing to evaluate on the records: the index counts them
    xbase::Table* t = ws_.table(nArea);
    if (t && (t->order() == nOrder || t->setOrder(nOrder))) {
      // When the index cannot give a number, the work areas are already back as they were and the
      // walk below counts record by record.
      auto n = t->countKeys(cKeyDoc);
      ws_.KV_RIPRIAMB(saved);
      if (n) return static_cast<int>(*n);
    }
  }
  const int count = walk(0, 0, false, condition, stop, false, [](int) { return true; }, true);
  ws_.KV_RIPRIAMB(saved);
  return count;
}

std::vector<double> CRECORDSET::Sum(const std::vector<ValueFn>& values, const Condition& condition,
                                    const Condition& stop, bool progress, std::vector<double> initial) {
  std::vector<double> sums = std::move(initial);
  // One place more than the values: the last holds the number of records. A former result can be
  // passed as the initial sums to continue it: {10, 5, 3} followed by records (1, 2) and (3, 4)
  // gives {14, 11, 5}. A shorter list is filled with zeros.
  sums.resize(values.size() + 1, 0.0);
  const auto saved = ws_.KV_TOTALAMB();
  // Numeric fields of the set's table over the whole prefix, with nothing to evaluate per record: the index
  // gives the records and only the fields' bytes are read from each.
  xbase::Table* t = ws_.table(nArea);
  std::vector<size_t> positions;
  bool direct = t && !condition && !stop && !bFor && !progress && bKey.target<DefaultKey>() != nullptr;
  for (const auto& v : values) {
    // Only readers made by field() reveal which field they read. A single other function among the
    // values, or a reader bound to another table, sends the whole sum through the walk.
    const FieldReader* f = direct ? v.target<FieldReader>() : nullptr;
    direct = f && f->table == t && f->pos >= 0 &&
             (t->field(static_cast<size_t>(f->pos)).type == 'N' || t->field(static_cast<size_t>(f->pos)).type == 'F');
    if (direct) positions.push_back(static_cast<size_t>(f->pos));
  }
  if (direct && ws_.select(nArea) && (t->order() == nOrder || t->setOrder(nOrder)) && nOrder > 0) {
    // Sums are gathered apart and added only after a complete scan, so a failed scan leaves
    // nothing counted twice when the walk starts over.
    std::vector<double> add(values.size(), 0.0);
    double count = 0;
    auto visited = t->scanKeys(cKeyDoc, positions, [&](uint32_t, const std::vector<std::string_view>& bytes) {
      for (size_t i = 0; i < bytes.size(); ++i) {
        // Bytes that are not a number add 0, just as numberOf does in the walk.
        auto n = dec::parse(bytes[i]);
        add[i] += n ? *n : 0.0;
      }
      count += 1;
      return true;
    });
    ws_.KV_RIPRIAMB(saved);
    if (visited) {
      for (size_t i = 0; i < add.size(); ++i) sums[i] += add[i];
      sums.back() += count;
      return sums;
    }
  }
  walk(0, 0, false, condition, stop, progress, [&](int) {
    for (size_t i = 0; i < values.size(); ++i) sums[i] += numberOf(values[i](*this));
    sums.back() += 1;
    return true;
  }, true);
  ws_.KV_RIPRIAMB(saved);
  return sums;
}

void CRECORDSET::toArray(const Condition& condition, const std::vector<ValueFn>& extra, bool progress,
                         const ValueFn& row) {
  aArray.clear();
  const auto saved = ws_.KV_TOTALAMB();
  // A null table is harmless here: the walk returns before it calls the body that uses it.
  xbase::Table* t = ws_.table(nArea);
  std::string error;
  walk(0, 0, false, condition, {}, progress, [&](int) {
    Row r;
    if (row) {
      Value v = row(*this);
      if (v.isList()) r = v.asList();
      else r.push_back(std::move(v));
    } else {
      r.resize(t->fieldCount());
      // Column i holds field i of the table, the layout aToDb expects. Extra columns follow after
      // the fields.
      for (size_t i = 0; i < r.size(); ++i) xbase::readFieldValue(*t, i, r[i], error);
    }
    for (const auto& column : extra) r.push_back(column(*this));
    aArray.push_back(std::move(r));
    return true;
  }, true);
  nRecs = static_cast<int>(aArray.size());
  ws_.KV_RIPRIAMB(saved);
}

bool CRECORDSET::aToDb(int tableNo, bool progress) {
  const int n = tableNo ? tableNo : nArea;
  lOk = true;
  const auto saved = ws_.KV_TOTALAMB();
  auto run = [&](ui::ProgressSink* sink) {
    long done = 0;
    for (const Row& row : aArray) {
      if (sink) {
        sink->setValue(++done);
        if (sink->cancelled()) {
          lOk = false;
          break;
        }
      }
      ws_.select(n);
      xbase::Table* t = ws_.table(n);
      if (!t || !ws_.KV_LOCKAPPEND()) {
        lOk = false;
        // A row that cannot be appended makes the result false, but the rows after it are still
        // tried. Cancelling stops the loop and keeps the rows already written.
        continue;
      }
      const uint32_t r = t->recNo();
      bool whole = true;
      // Columns beyond the table's fields are ignored: of a row with 5 fields and 2 extra columns,
      // the first 5 are written.
      for (size_t i = 0; i < row.size() && i < t->fieldCount() && whole; ++i)
        whole = xbase::writeFieldValue(*t, i, row[i]).isOk();
      if (whole) ws_.RECLOG("I");
      // a row that does not fit whole is taken back: no half-written record stays
      if (!whole || !t->unlockRecord(r)) {
        (void)t->cancelAppend();
        lOk = false;
      }
    }
  };
  if (progress) {
    ws_.host().port().progress(kWorking, "Sto elaborando " + std::to_string(aArray.size()) + " records...",
                               [&](ui::ProgressSink& sink) {
                                 sink.setTotal(static_cast<long>(aArray.size()));
                                 run(&sink);
                               });
  } else {
    run(nullptr);
  }
  ws_.KV_RIPRIAMB(saved);
  return lOk;
}

int CRECORDSET::fieldPosition(xbase::Table& t, const FieldName& f) const {
  // Numbers given by callers count from 1 and positions from 0: in a table of 5 fields, 1 gives 0
  // and 6 gives -1.
  if (const int* p = std::get_if<int>(&f)) return *p >= 1 && static_cast<size_t>(*p) <= t.fieldCount() ? *p - 1 : -1;
  return t.fieldIndex(std::get<std::string>(f));
}

bool CRECORDSET::setFld(const std::vector<FieldName>& fields, const std::vector<FieldValue>& values,
                        std::optional<std::string> key, int tableNo, int order) {
  const int previous = ws_.current();
  const int n = tableNo ? tableNo : nArea;
  ws_.select(n);
  xbase::Table* t = ws_.table(n);
  lOk = false;
  if (t && key) {
    if (t->order() != (order > 0 ? order : nOrder)) (void)t->setOrder(order > 0 ? order : nOrder);
    // Clearing the pointer skips the change but still reaches the end, where the former work area
    // is selected again.
    if (!ws_.SCOPESEEK(Value::text(*key))) t = nullptr;
  }
  if (t && !t->eof() && fields.size() == values.size()) {
    // every value is computed and checked against its field before the record is locked and changed
    std::vector<std::pair<size_t, Value>> plan;
    bool fits = true;
    for (size_t i = 0; i < fields.size() && fits; ++i) {
      const int pos = fieldPosition(*t, fields[i]);
      // Functions see the record as it was before any write, so two fields holding 5 and 8 can be
      // exchanged in one call. One unknown field leaves the whole record unchanged.
      Value v = std::holds_alternative<ValueFn>(values[i]) ? std::get<ValueFn>(values[i])(*this)
                                                           : std::get<Value>(values[i]);
      fits = pos >= 0;
      if (fits) plan.emplace_back(static_cast<size_t>(pos), std::move(v));
    }
    if (fits) {
      TableUse use(ws_, this, /*restorePositions=*/false);
      lOk = use.change(n, [&](xbase::Table& tab) {
        for (const auto& [pos, v] : plan) {
          if (!xbase::writeFieldValue(tab, pos, v)) return false;
        }
        return true;
      }, "U");
    }
  }
  ws_.select(previous);
  return lOk;
}

bool CRECORDSET::Fill(const std::vector<FieldName>& fields, const std::vector<FieldValue>& values,
                      const Condition& condition, bool progress) {
  bool all = true;
  ui::UserPort& port = ws_.host().port();
  walk(0, 0, false, condition, {}, progress, [&](int) {
    port.status("Aggiorno record: " + std::to_string(table()->recNo()));
    // setFld stands before && so that a failure on one record does not keep the later ones from
    // being tried.
    all = setFld(fields, values) && all;
    return true;
  });
  port.status("");
  // Each setFld overwrites lOk, so the overall result is stored once the walk is done.
  lOk = all;
  return all;
}

expr::Value CRECORDSET::value(const FieldName& name) {
  xbase::Table* t = table();
  if (!t) return {};
  const int pos = fieldPosition(*t, name);
  if (pos < 0) return {};
  Value v;
  std::string error;
  xbase::readFieldValue(*t, static_cast<size_t>(pos), v, error);
  return v;
}

Value CRECORDSET::FieldReader::operator()(CRECORDSET& rs) const {
  Value v;
  std::string error;
  // The position is valid only for the table it was looked up on; when the set has moved to
  // another table, the value is nil.
  if (pos >= 0 && rs.table() == table) xbase::readFieldValue(*table, static_cast<size_t>(pos), v, error);
  return v;
}

CRECORDSET::ValueFn CRECORDSET::field(const FieldName& name) const {
  // the field's position is looked up once, on the table the set has now
  xbase::Table* t = table();
  return FieldReader{t ? fieldPosition(*t, name) : -1, t};
}

expr::Value CRECORDSET::getFld(std::optional<FieldName> fieldName, std::optional<std::string> key, bool stay) {
  const std::string k = key ? *key : cKeyDoc;
  if (fieldName) {
    FieldRef ref = std::holds_alternative<int>(*fieldName) ? FieldRef(std::get<int>(*fieldName))
                                                            : FieldRef(std::get<std::string>(*fieldName));
    return ws_.KV_GETFLD(nArea, ref, Value::text(k), 1, stay);
  }
  // every field of the record, as a list
  const auto saved = ws_.KV_TOTALAMB();
  Value out;
  // The record is searched in order 1, whatever order the set uses. A key that is not found gives
  // nil and not an empty list.
  if (ws_.KV_EXIST(nArea, Value::text(k), {}, /*stay=*/true, std::vector<int>{1}, false)) {
    xbase::Table* t = table();
    expr::List items(t->fieldCount());
    std::string error;
    for (size_t i = 0; i < items.size(); ++i) xbase::readFieldValue(*t, i, items[i], error);
    out = Value::list(std::move(items));
  }
  if (!stay) ws_.KV_RIPRIAMB(saved);
  return out;
}

// Joins neighbouring rows only, so aArray must already be sorted by group: groups A, A, B, A give
// three rows. Each result starts as a copy of its group's first row, and columns not totalled keep
// that row's values.
std::vector<CRECORDSET::Row> CRECORDSET::Total(const std::vector<FieldName>& fields,
                                               const std::function<expr::Value(const Row&)>& group, bool replace) {
  std::vector<size_t> positions;
  xbase::Table* t = table();
  for (const auto& f : fields) {
    int pos = -1;
    // No upper limit is tested here: a number past the table's fields can name an extra column of
    // toArray, and the row lengths are checked when adding.
    if (const int* p = std::get_if<int>(&f)) pos = *p - 1;
    else if (t) pos = t->fieldIndex(std::get<std::string>(f));
    if (pos >= 0) positions.push_back(static_cast<size_t>(pos));
  }
  std::vector<Row> groups;
  Value current;
  for (const Row& row : aArray) {
    Value k = group(row);
    // The test for an empty list is needed because a first group of nil would equal the initial
    // current value.
    if (groups.empty() || !sameValue(k, current)) {
      groups.push_back(row);
      current = std::move(k);
      continue;
    }
    Row& g = groups.back();
    for (size_t p : positions) {
      if (p < g.size() && p < row.size() && g[p].isNumber() && row[p].isNumber())
        g[p] = Value::number(g[p].asNumber() + row[p].asNumber(), g[p].width(), g[p].decimals());
    }
  }
  if (replace) {
    aArray = groups;
    nRecs = static_cast<int>(aArray.size());
  }
  return groups;
}

// Writes the totals to a new table with the source's layout, replacing a file already at that
// path. As in the array form, the walk's order must keep the records of a group together.
bool CRECORDSET::Total(const std::vector<FieldName>& fields, const ValueFn& group, const std::string& path,
                       const Condition& condition, const Condition& stop) {
  xbase::Table* source = table();
  if (!source) return false;
  xbase::CreateOptions options;
  options.replace = true;
  if (!xbase::Table::create(path, source->fields(), options)) return false;
  auto opened = xbase::Table::open(path, {.exclusive = true});
  if (!opened) return false;
  xbase::Table& target = **opened;
  std::vector<size_t> sums;
  for (const auto& f : fields) {
    const int pos = fieldPosition(*source, f);
    // Fields of other types are left out of the sums and keep the value of the group's first
    // record.
    if (pos >= 0 && std::string("NFIBY").find(source->field(static_cast<size_t>(pos)).type) != std::string::npos)
      sums.push_back(static_cast<size_t>(pos));
  }
  const auto saved = ws_.KV_TOTALAMB();
  bool ok = true;
  Value current;
  bool any = false;
  std::string error;
  walk(0, 0, false, condition, stop, false, [&](int) {
    Value k = group(*this);
    if (!any || !sameValue(k, current)) {
      ok = ok && target.append().isOk();
      for (size_t i = 0; ok && i < source->fieldCount(); ++i) {
        Value v;
        if (xbase::readFieldValue(*source, i, v, error)) ok = xbase::writeFieldValue(target, i, v).isOk();
      }
      current = std::move(k);
      any = true;
    } else {
      // The record appended last is still current in the target, so the amounts are added to the
      // group being built.
      for (size_t p : sums) ok = ok && target.setNumber(p, target.number(p) + source->number(p)).isOk();
    }
    return ok;
  });
  ws_.KV_RIPRIAMB(saved);
  // The target is closed first even after a failed write, and an error on closing also makes the
  // result false.
  return target.close().isOk() && ok;
}

std::string CRECORDSET::cKeyAllega() {
  std::string file;
  if (xbase::Table* t = table()) {
    const std::string& p = t->path();
    const size_t slash = p.find_last_of("/\\");
    file = slash == std::string::npos ? p : p.substr(slash + 1);
  }
  // The key has fixed parts, 12 characters for the file name and 100 for the set's key, in
  // capitals. "Clienti.dbf" with key "AB1" gives "CLIENTI.DBF", one blank, "AB1" and 97 blanks.
  return cp::upper(padRight(file, 12).substr(0, 12) + padRight(cKeyDoc, 100).substr(0, 100));
}

bool CRECORDSET::hasAllega(std::optional<std::string> key) {
  const std::string k = key ? *key : cKeyAllega();
  if (!ws_.inUse(tables::kAttachments)) {
    ws_.host().port().status("File allegati non aperto");
    ws_.host().log("Trace.log", {Value::text("File allegati non aperto")});
    return false;
  }
  // The search does not stay on the record it finds, so asking does not move the attachments
  // table.
  return ws_.KV_EXIST(tables::kAttachments, Value::text(k), {}, false, std::vector<int>{1}, false);
}

std::vector<CRECORDSET::Attachment> CRECORDSET::getAlle(std::optional<std::string> key, bool withFolder) {
  std::vector<Attachment> out;
  const std::string k = key ? *key : cKeyAllega();
  if (!hasAllega(k)) return out;
  const auto saved = ws_.KV_TOTALAMB();
  ws_.select(tables::kAttachments);
  xbase::Table* t = ws_.table(tables::kAttachments);
  if (t->order() != 1) (void)t->setOrder(1);
  const int nome = t->fieldIndex("NomeDbf"), val = t->fieldIndex("KeyVal"), file = t->fieldIndex("NomeFile"),
            descr = t->fieldIndex("Descriz"), type = t->fieldIndex("Tipo");
  const std::string folder = withFolder ? ws_.host().cpath("$PathAllega") : std::string();
  if (nome >= 0 && val >= 0 && ws_.SCOPESEEK(Value::text(k))) {
    // The raw fields are compared with their blanks, so both together must be exactly as long as
    // the key. The first different pair ends the list.
    while (!t->eof() && cp::upper(std::string(t->raw(static_cast<size_t>(nome))) +
                                  std::string(t->raw(static_cast<size_t>(val)))) == k) {
      // A field missing from the table gives an empty text, so an attachment without description
      // or type is still listed.
      auto get = [&](int i) { return i < 0 ? std::string() : std::string(trimBlanks(t->raw(static_cast<size_t>(i)))); };
      const std::string name = get(file);
      // a stored name leads into the attachments folder only: one with a folder part or ".." is not followed
      if (withFolder && !isPlainName(name)) {
        ws_.host().log("Trace.log", {Value::text("Allegato con nome non valido: " + name)});
      } else {
        out.push_back({folder + name, get(descr), get(type)});
      }
      if (!t->skip(1)) break;
    }
  }
  ws_.KV_RIPRIAMB(saved);
  return out;
}

}  // namespace fondaco::data
