// Expression access to the fields of the open slots.
#include "data/workspace_env.h"

#include "base/codepage.h"
#include "data/workspace.h"
#include "xbase/table_env.h"

namespace fondaco::data {

namespace {
std::string notOpen(const expr::AreaRef& area) {
  return "Tabella non aperta: " + (area.alias.empty() ? std::to_string(area.number) : area.alias);
}
}  // namespace

// A non-zero number wins over an alias, and an alias over the current slot; "FIELD" in any case
// counts as unqualified, so FIELD->name reads the current slot. A number outside 1 to 255, an
// alias no slot is open under and an empty slot all end in 0.
int WorkspaceEnvironment::slotFor(const expr::AreaRef& area, std::string* error) const {
  int n = 0;
  if (area.number != 0) n = area.number;
  else if (!area.alias.empty() && !cp::equalNoCase(area.alias, "FIELD")) n = ws_.slotOf(area.alias);
  else n = ws_.current();
  if (n < 1 || n > kSlots || !ws_.inUse(n)) {
    if (error) *error = notOpen(area);
    return 0;
  }
  return n;
}

// The handle is an index into refs_, which only grows, so handles given out earlier keep their
// meaning. A field missing from the slot's present table gives -1 and leaves nothing recorded.
int WorkspaceEnvironment::resolveField(const expr::AreaRef& area, std::string_view name) {
  int n = slotFor(area, nullptr);
  if (n == 0 || ws_.table(n)->fieldIndex(name) < 0) return -1;
  // The key holds the area as written, not the slot it leads to: an alias and a number naming the
  // same slot get two handles, while an unqualified name has a single one for whichever slot is
  // current when it is read.
  auto key = std::make_tuple(cp::upper(area.alias), area.number, cp::upper(std::string(name)));
  auto it = byName_.find(key);
  if (it != byName_.end()) return it->second;
  refs_.push_back(Ref{area, std::string(name)});
  const int handle = static_cast<int>(refs_.size()) - 1;
  byName_.emplace(std::move(key), handle);
  return handle;
}

int WorkspaceEnvironment::fieldOf(int handle, int* slot, std::string* error) {
  Ref& r = refs_[static_cast<size_t>(handle)];
  *slot = slotFor(r.area, error);
  if (*slot == 0) return -1;
  xbase::Table* t = ws_.table(*slot);
  // The position found last time is reused only while the slot holds the same table; with another
  // one the name is looked up again, since the field may stand elsewhere or be absent there.
  if (t != r.table) {
    r.table = t;
    r.field = t->fieldIndex(r.name);
  }
  if (r.field < 0 && error) *error = "Campo inesistente: " + r.name;
  return r.field;
}

bool WorkspaceEnvironment::readField(int handle, expr::Value& out, std::string& error) {
  int slot = 0;
  int f = fieldOf(handle, &slot, &error);
  if (f < 0) return false;
  return xbase::readFieldValue(*ws_.table(slot), static_cast<size_t>(f), out, error);
}

// Only fields of type C are appended, with no conversion here; a false return leaves `out` as it
// was and carries no message.
bool WorkspaceEnvironment::appendTextField(int handle, std::string& out) {
  int slot = 0;
  int f = fieldOf(handle, &slot, nullptr);
  if (f < 0) return false;
  xbase::Table* t = ws_.table(slot);
  if (t->field(static_cast<size_t>(f)).type != 'C') return false;
  out.append(t->raw(static_cast<size_t>(f)));
  return true;
}

bool WorkspaceEnvironment::tableFact(expr::TableFact fact, const expr::AreaRef& area, expr::Value& out,
                                     std::string& error) {
  int n = slotFor(area, &error);
  if (n == 0) return false;
  xbase::Table* t = ws_.table(n);
  switch (fact) {
    case expr::TableFact::RecNo: out.setNumber(t->recNo()); return true;
    case expr::TableFact::Deleted: out.setLogical(t->deleted()); return true;
    case expr::TableFact::Eof: out.setLogical(t->eof()); return true;
    case expr::TableFact::Bof: out.setLogical(t->bof()); return true;
    case expr::TableFact::Found: out.setLogical(t->found()); return true;
    case expr::TableFact::RecCount: out.setNumber(t->recordCount()); return true;
  }
  return false;
}

// The area is resolved before anything is saved, so a failed push changes neither the stack nor
// the current slot and needs no popArea. With slot 5 current, pushing slot 17 saves 5, and the
// matching popArea selects 5 again; nested pushes unwind in reverse order.
bool WorkspaceEnvironment::pushArea(const expr::AreaRef& area, std::string& error) {
  int n = slotFor(area, &error);
  if (n == 0) return false;
  pushed_.push_back(ws_.current());
  ws_.select(n);
  return true;
}

void WorkspaceEnvironment::popArea() {
  if (pushed_.empty()) return;
  ws_.select(pushed_.back());
  pushed_.pop_back();
}

}  // namespace fondaco::data
