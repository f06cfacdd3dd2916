// A read cursor over an open table: its own order, range and position, reading through the table's open file,
// its bag, its locks and its caches. A grid painting rows, a record set looping or a lookup checking a code
// moves its cursor, never the record a form or a command is working on, and never writes that record's
// pending change. A cursor reads; changes go through the table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"

namespace fondaco::xbase {

struct CursorState;

class Cursor {
 public:
  // In natural order, at the first record shown. The table must outlive the cursor; deleted records are
  // hidden as the table hides them.
  explicit Cursor(Table& table);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  Table& table() { return t_; }

  Status setOrder(int order);
  Status setOrder(std::string_view tagName);
  int order() const;
  Status setScope(const expr::Value& top, const expr::Value& bottom);
  void clearScope();

  Status goTo(uint32_t recNo);
  Status goTop();
  Status goBottom();
  Status skip(int64_t n = 1);
  Result<bool> seek(const expr::Value& key, bool soft = false, bool last = false);
  Status goToKeyNo(uint64_t n);
  Result<uint64_t> keyCount();
  Result<uint64_t> keyNo();
  Status inKeyOrder(std::vector<uint32_t>* recNos);
  // Whether the current record's key in the cursor's order begins with `prefix` (see Table::keyBegins).
  bool keyBegins(std::string_view prefix);

  uint32_t recNo() const;
  bool eof() const;
  bool bof() const;
  bool found() const;
  bool deleted() const;
  std::string_view raw(size_t i) const;
  std::string text(size_t i) const { return std::string(raw(i)); }
  // The field of that name (any case), trimmed; "" (0) when the table has none.
  std::string trimmedText(std::string_view name) const;
  double number(std::string_view name);
  double number(size_t i);
  cal::Day date(size_t i);
  bool logical(size_t i);
  Result<std::string> memo(size_t i);
  Result<std::string> display(size_t i);

 private:
  // Lends this cursor's position to the table for one operation.
  template <typename F>
  auto lend(F op);
  Table& t_;
  std::unique_ptr<CursorState> s_;
};

}  // namespace fondaco::xbase
