// The list object.
#include "expr/clsarray.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/codepage.h"
#include "expr/format.h"
#include "expr/helpers.h"

namespace fondaco::expr {

namespace {

// A result of 0 counts as equality only when the two values could be compared at all.
bool same(const Value& a, const Value& b) {
  bool comparable = false;
  return compareValues(a, b, true, &comparable) == 0 && comparable;
}

// Columns count from 1 and 0 stands for the whole row, which lets the lookups below work on plain
// lists too. A row that is no list, or is too short, gives nullptr. The pointer leads into the
// row, so it holds only while the row is unchanged.
const Value* column(const Value& row, size_t c) {
  if (c == 0) return &row;
  if (!row.isList() || c > row.asList().size()) return nullptr;
  return &row.asList()[c - 1];
}

}  // namespace

// Bytes for a text, items for a list, 0 for nil, and the length of the text form for the rest.
size_t valueLength(const Value& v) {
  if (v.isText()) return v.asText().size();
  if (v.isList()) return v.asList().size();
  if (v.isNil()) return 0;
  return toText(v).size();
}

CLSARRAY& CLSARRAY::Set(List items, bool append, bool flatten) {
  if (!append) aArray.clear();
  for (auto& v : items) {
    // Only one level is opened: {1, {2, {3}}} becomes 1, 2, {3}.
    if (flatten && v.isList()) {
      for (const auto& inner : v.asList()) aArray.push_back(inner);
    } else {
      aArray.push_back(std::move(v));
    }
  }
  return *this;
}

CLSARRAY& CLSARRAY::add(Value v) {
  aArray.push_back(std::move(v));
  return *this;
}

// `start` counts from 1, with 0 taken as 1. `count` limits the items visited, not those that pass
// the condition: start 2 and count 3 look at items 2, 3 and 4 even if the condition refuses them
// all. The action gets the stored item itself and may change it.
void CLSARRAY::aAeval(const std::function<void(Value&, size_t)>& action, size_t start, size_t count,
                      const Condition& condition) {
  for (size_t i = start == 0 ? 0 : start - 1; i < aArray.size() && count > 0; ++i, --count) {
    if (!condition || condition(aArray[i])) action(aArray[i], i + 1);
  }
}

std::string CLSARRAY::aToStr(std::string_view separator) const {
  std::string out;
  for (size_t i = 0; i < aArray.size(); ++i) {
    // A nil item adds no text but keeps its separator, so "a", nil, "b" joined with "," give
    // "a,,b".
    if (i) out += separator;
    if (!aArray[i].isNil()) out += toText(aArray[i]);
  }
  return out;
}

std::string CLSARRAY::aToText(std::string_view name, int indent) const {
  std::string out;
  const std::string pad(static_cast<size_t>(std::max(indent, 0)), ' ');
  for (size_t i = 0; i < aArray.size(); ++i) {
    out += pad + "::" + std::string(name) + "[ " + std::to_string(i + 1) + " ] = ";
    const Value& v = aArray[i];
    if (v.isList()) {
      // The inner list prints itself under a longer name, three blanks further in: item 1 of the
      // list at position 2 of "x" starts with "::x[2][ 1 ] = ".
      out += "{\n" + CLSARRAY(v.asList()).aToText(std::string(name) + "[" + std::to_string(i + 1) + "]", indent + 3) +
             pad + "}\n";
    } else if (v.isObject()) {
      out += v.asObject().className() + "\n";
    } else {
      out += (v.isNil() ? std::string("NIL") : toText(v)) + "\n";
    }
  }
  return out;
}

size_t CLSARRAY::count(const Condition& condition) const {
  if (!condition) return aArray.size();
  return static_cast<size_t>(std::count_if(aArray.begin(), aArray.end(), condition));
}

// The first row with a given key stays and later ones go, with the order kept. Each key is
// compared with all those kept so far, so the time grows with the square of the list's length.
CLSARRAY& CLSARRAY::delDoppi(size_t col, const std::function<Value(const Value&)>& computed) {
  List kept, seen;
  for (auto& v : aArray) {
    // The key is a copy, taken before the row is moved to `kept`; a row without the column gets a
    // nil key.
    Value key = computed ? computed(v) : (column(v, col) ? *column(v, col) : Value());
    bool dup = std::any_of(seen.begin(), seen.end(), [&](const Value& s) { return same(s, key); });
    if (dup) continue;
    seen.push_back(key);
    kept.push_back(std::move(v));
  }
  aArray = std::move(kept);
  return *this;
}

Value CLSARRAY::get(size_t index) const { return index >= 1 && index <= aArray.size() ? aArray[index - 1] : Value(); }

size_t CLSARRAY::scan(const Value& value) const {
  for (size_t i = 0; i < aArray.size(); ++i) {
    if (same(aArray[i], value)) return i + 1;
  }
  return 0;
}

size_t CLSARRAY::scan(const Condition& condition) const {
  for (size_t i = 0; i < aArray.size(); ++i) {
    if (condition(aArray[i])) return i + 1;
  }
  return 0;
}

List CLSARRAY::getSub(const Value& value, size_t col, size_t result) const {
  return getSub([&](const Value& row) { return column(row, col) && same(*column(row, col), value); }, result);
}

// A matching row that lacks the result column still adds a nil, so the result has one entry for
// each match.
List CLSARRAY::getSub(const Condition& condition, size_t result) const {
  List out;
  for (const auto& row : aArray) {
    if (!condition(row)) continue;
    const Value* r = column(row, result);
    out.push_back(r ? *r : Value());
  }
  return out;
}

// The first matching row decides. Nil comes back both when no row matches and when the matching
// one lacks the result column.
Value CLSARRAY::getVal(const Value& value, size_t col, size_t result) const {
  for (const auto& row : aArray) {
    if (column(row, col) && same(*column(row, col), value)) return column(row, result) ? *column(row, result) : Value();
  }
  return Value();
}

size_t CLSARRAY::maxLen() const {
  size_t m = 0;
  for (const auto& v : aArray) m = std::max(m, valueLength(v));
  return m;
}

// Each row becomes a list of the chosen columns in the order asked, nil where it has none: columns
// 3, 1, 5 of {a, b, c} give {c, a, nil}. The new row is built apart because its values are read
// from the old one.
CLSARRAY& CLSARRAY::SelColumn(const std::vector<size_t>& columns) {
  for (auto& row : aArray) {
    List picked;
    for (size_t c : columns) picked.push_back(column(row, c) ? *column(row, c) : Value());
    row = Value::list(std::move(picked));
  }
  return *this;
}

// Items that compare equal keep their order, so sorting by a minor key first and a major one
// afterwards works. A `less` of the caller's must be a strict ordering, false for equal items.
CLSARRAY& CLSARRAY::sortBy(const Less& less) {
  if (less) {
    std::stable_sort(aArray.begin(), aArray.end(), less);
  } else {
    std::stable_sort(aArray.begin(), aArray.end(), [](const Value& a, const Value& b) {
      bool comparable = false;
      return compareValues(a, b, true, &comparable) < 0 && comparable;
    });
  }
  return *this;
}

// Positions may leave items out or repeat them, hence the copy instead of a move: 3, 1, 3, 9 on
// {a, b, c} give {c, a, c}.
CLSARRAY& CLSARRAY::sortBy(const std::vector<size_t>& positions) {
  List out;
  for (size_t p : positions) {
    if (p >= 1 && p <= aArray.size()) out.push_back(aArray[p - 1]);
  }
  aArray = std::move(out);
  return *this;
}

// `text` must not point into this list's own items when `clear` is set, as they are destroyed
// before it is split.
CLSARRAY& CLSARRAY::str2array(std::string_view text, std::string_view separator, bool clear, bool convert) {
  if (clear) aArray.clear();
  for (auto& part : helpers::split(text, separator)) {
    // Only nil, .t. and .f., in any case, are converted; a part such as "12" stays text.
    if (convert) {
      const std::string l = cp::lower(part);
      if (l == "nil") {
        aArray.emplace_back();
        continue;
      }
      if (l == ".t." || l == ".f.") {
        aArray.push_back(Value::logical(l == ".t."));
        continue;
      }
    }
    aArray.push_back(Value::text(part));
  }
  return *this;
}

// Values that are not numbers, and rows without the column, are passed over; column 0 sums a plain
// list.
double CLSARRAY::Total(size_t col) const {
  double sum = 0;
  for (const auto& row : aArray) {
    const Value* v = column(row, col);
    if (v && v->isNumber()) sum += v->asNumber();
  }
  return sum;
}

CLSARRAY& CLSARRAY::trueIns(size_t position, Value v) {
  // A position out of range is brought to the nearest end: with three items, 0 inserts at the
  // front and 9 becomes 4, which appends.
  size_t at = std::clamp<size_t>(position == 0 ? 1 : position, 1, aArray.size() + 1);
  aArray.insert(aArray.begin() + static_cast<std::ptrdiff_t>(at - 1), std::move(v));
  return *this;
}

CLSARRAY& CLSARRAY::trueDel(size_t position) {
  if (position >= 1 && position <= aArray.size()) aArray.erase(aArray.begin() + static_cast<std::ptrdiff_t>(position - 1));
  return *this;
}

// Replaces the file with one line per item. Each element of a list is followed by ";", the last
// included, so {"a", nil, "b"} is written as "a;;b;", and a nil item leaves an empty line. Binary
// mode keeps the line ends exactly as given here.
bool CLSARRAY::a2file(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& v : aArray) {
    if (v.isList()) {
      for (const auto& e : v.asList()) out << (e.isNil() ? std::string() : toText(e)) << ';';
    } else if (!v.isNil()) {
      out << toText(v);
    }
    out << "\r\n";
  }
  return static_cast<bool>(out);
}

}  // namespace fondaco::expr
