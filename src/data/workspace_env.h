// The open table slots as run-time expressions see them: unqualified field names read the current slot,
// alias->name and (n)->name a named slot, alias->(expression) runs with that slot current, and RecNo(),
// Eof(), Found() and the like answer for the slot in question.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "expr/expr.h"

namespace fondaco::data {

class Workspace;

class WorkspaceEnvironment : public expr::Environment {
 public:
  explicit WorkspaceEnvironment(Workspace& ws) : ws_(ws) {}

  // A field is resolved again whenever the slot it reads holds another table than when it was last read,
  // so a compiled expression keeps working after the current slot changes.
  int resolveField(const expr::AreaRef& area, std::string_view name) override;
  bool readField(int handle, expr::Value& out, std::string& error) override;
  bool appendTextField(int handle, std::string& out) override;
  expr::Value* variable(std::string_view name) override { return vars_.find(name); }
  const expr::FunctionTable* functions() const override { return functions_; }
  bool tableFact(expr::TableFact fact, const expr::AreaRef& area, expr::Value& out, std::string& error) override;
  bool pushArea(const expr::AreaRef& area, std::string& error) override;
  void popArea() override;

  expr::Variables& variables() { return vars_; }
  void setFunctions(const expr::FunctionTable* f) { functions_ = f; }

 private:
  // The slot an area names (the current one when unqualified); 0 with `error` when it is not open.
  int slotFor(const expr::AreaRef& area, std::string* error) const;
  // The field's position in the slot's table now, or -1.
  int fieldOf(int handle, int* slot, std::string* error);

  struct Ref {
    expr::AreaRef area;
    std::string name;
    const void* table = nullptr;  // the table the position was found in
    int field = -1;
  };
  Workspace& ws_;
  std::vector<Ref> refs_;
  std::map<std::tuple<std::string, int, std::string>, int> byName_;
  std::vector<int> pushed_;
  expr::Variables vars_;
  const expr::FunctionTable* functions_ = nullptr;
};

}  // namespace fondaco::data
