// A small in-memory environment for expression tests: two tables, a few variables, fixed table facts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "expr/expr.h"

namespace fondaco::expr::testing {

// Tables ARTIC (17) and DOCUM (21); ARTIC is current. Field and variable names as in the case files.
class TestEnvironment : public Environment {
 public:
  TestEnvironment();

  int resolveField(const AreaRef& area, std::string_view name) override;
  bool readField(int handle, Value& out, std::string& error) override;
  Value* variable(std::string_view name) override { return vars.find(name); }
  bool tableFact(TableFact fact, const AreaRef& area, Value& out, std::string& error) override;
  bool pushArea(const AreaRef& area, std::string& error) override;
  void popArea() override;
  const FunctionTable* functions() const override { return &own; }

  Variables vars;
  FunctionTable own;
  int reads = 0;  // field reads, to check that branches not taken are not evaluated

 private:
  struct Field {
    std::string area, name;
    Value value;
  };
  std::string areaName(const AreaRef& area) const;
  std::vector<Field> fields_;
  std::vector<std::string> current_{"ARTIC"};
};

// A value written the way the case files expect it: "text", 12.50, D"2021-01-01", .T., NIL, {1, "a"}.
std::string repr(const Value& v);

}  // namespace fondaco::expr::testing
