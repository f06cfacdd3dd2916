// CLSARRAY: a list object with the operations screens use to split, scan, sort and reshape lists of values
// and of rows (rows are lists themselves; columns are 1-based). The plain-list helpers AMAXLEN, ATRUEDEL,
// ATRUEINS and FIELDSORT are built on it and also registered as expression functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"

namespace fondaco::expr {

class CLSARRAY {
 public:
  using Condition = std::function<bool(const Value&)>;
  using Less = std::function<bool(const Value&, const Value&)>;

  CLSARRAY() = default;
  explicit CLSARRAY(List items) { Set(std::move(items)); }

  List aArray;
  size_t nLen() const { return aArray.size(); }

  // Replaces the elements (or appends them), optionally flattening sub-lists into their elements.
  CLSARRAY& Set(List items, bool append = false, bool flatten = false);
  CLSARRAY& add(Value v);
  CLSARRAY& merge(const List& items) { return Set(items, true); }
  // Runs the action on the elements from `start` (1-based) for `count` of them that satisfy the condition.
  void aAeval(const std::function<void(Value&, size_t)>& action, size_t start = 1, size_t count = SIZE_MAX,
              const Condition& condition = {});
  // The elements as text joined by the separator; missing values give empty text.
  std::string aToStr(std::string_view separator = ";") const;
  // One line per element: indentation, "::", the name, "[ ", the position, " ] = " and the value.
  std::string aToText(std::string_view name = "Self", int indent = 3) const;
  size_t count(const Condition& condition = {}) const;
  // Removes duplicates (whole elements, or by a column, or by a computed value), keeping the first.
  CLSARRAY& delDoppi(size_t column = 0, const std::function<Value(const Value&)>& computed = {});
  // Element by 1-based index (nil out of range); position of the first element equal to / satisfying.
  Value get(size_t index) const;
  size_t scan(const Value& value) const;
  size_t scan(const Condition& condition) const;
  Value Tail() const { return aArray.empty() ? Value() : aArray.back(); }
  // Rows whose column (0: the whole element) equals the value; with `result` > 0 only that column of them.
  List getSub(const Value& value, size_t column = 0, size_t result = 0) const;
  List getSub(const Condition& condition, size_t result = 0) const;
  // In a list of rows, the `result` column of the first row whose `column` equals the value; nil if none.
  Value getVal(const Value& value, size_t column, size_t result) const;
  size_t maxLen() const;
  // Keeps only the given columns of every row.
  CLSARRAY& SelColumn(const std::vector<size_t>& columns);
  // Sorts ascending (or by the comparison), or reorders by a list of 1-based positions.
  CLSARRAY& sortBy(const Less& less = {});
  CLSARRAY& sortBy(const std::vector<size_t>& positions);
  // Splits the text at the separator; with `convert`, "nil", ".t." and ".f." become nil, true and false.
  CLSARRAY& str2array(std::string_view text, std::string_view separator = ";", bool clear = true,
                      bool convert = false);
  // The sum of the numbers (of a column of rows when `column` > 0).
  double Total(size_t column = 0) const;
  CLSARRAY& trueIns(size_t position, Value v);
  CLSARRAY& trueDel(size_t position);
  // Writes the list to a text file, one element a line; a row as its elements each followed by ";".
  bool a2file(const std::string& path) const;
};

// The "length" of a value as AMAXLEN counts it: text length, list size, else the length of its text.
size_t valueLength(const Value& v);

}  // namespace fondaco::expr
