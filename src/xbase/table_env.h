// The fields of an open table as seen by run-time expressions (keys, filters, computed columns).
#pragma once

#include <string>

#include "expr/expr.h"
#include "xbase/table.h"

namespace fondaco::xbase {

class Cursor;

// Field names of one table, unqualified or qualified by its alias or number, read from its current
// record. Numeric fields carry their width and decimals, so Str(Qta) is as wide as the field.
class TableEnvironment : public expr::Environment {
 public:
  // `alias` (any case) and `number` (0 for none) are how expressions may qualify the table's fields.
  TableEnvironment(Table& table, std::string alias, int number = 0);

  int resolveField(const expr::AreaRef& area, std::string_view name) override;
  bool readField(int handle, expr::Value& out, std::string& error) override;
  bool appendTextField(int handle, std::string& out) override;
  bool tableFact(expr::TableFact fact, const expr::AreaRef& area, expr::Value& out, std::string& error) override;
  bool pushArea(const expr::AreaRef& area, std::string& error) override;
  void popArea() override {}
  expr::Value* variable(std::string_view name) override { return vars_.find(name); }
  const expr::FunctionTable* functions() const override { return functions_; }

  expr::Variables& variables() { return vars_; }
  void setFunctions(const expr::FunctionTable* f) { functions_ = f; }
  void setFound(bool found) { found_ = found; }

 private:
  bool mine(const expr::AreaRef& area) const;

  Table& table_;
  std::string alias_;  // upper case
  int number_;
  bool found_ = false;
  expr::Variables vars_;
  const expr::FunctionTable* functions_ = nullptr;
};

// One field of the current record as an expression value.
bool readFieldValue(Table& table, size_t field, expr::Value& out, std::string& error);
// The same through a read cursor's record.
bool readFieldValue(Cursor& cursor, size_t field, expr::Value& out, std::string& error);
// Stores an expression value in a field of the current record, as REPLACE does: text is cut to the field's
// width, a number rounded to its decimals, nil blanks the field. A value of another type than the field's is
// refused and nothing is changed.
Status writeFieldValue(Table& table, size_t field, const expr::Value& value);

}  // namespace fondaco::xbase
