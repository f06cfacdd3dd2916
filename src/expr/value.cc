// Values, comparisons, and the default answers of environments and function tables.
#include "expr/value.h"

#include <algorithm>
#include <cstring>

#include "base/codepage.h"
#include "base/text.h"
#include "expr/expr.h"

namespace fondaco::expr {

std::vector<std::pair<std::string, Value>> Object::members() const { return {}; }


// Each factory starts from a nil Value and fills it through the matching setter, so the type tag
// and its payload change together.
Value Value::text(std::string_view s) {
  Value v;
  v.setText(s);
  return v;
}
Value Value::number(double n, int width, int decimals) {
  Value v;
  // setNumber narrows width and decimals to 16 bits, so both must fit an int16_t.
  v.setNumber(n, width, decimals);
  return v;
}
Value Value::date(cal::Day d) {
  Value v;
  v.setDate(d);
  return v;
}
Value Value::logical(bool b) {
  Value v;
  v.setLogical(b);
  return v;
}
Value Value::list(List items) {
  Value v;
  // The items move into one shared list. Copying the Value afterwards copies the pointer, so a
  // change made through one copy shows in the others.
  v.setList(std::make_shared<List>(std::move(items)));
  return v;
}
Value Value::object(std::shared_ptr<Object> o) {
  Value v;
  v.setObject(std::move(o));
  return v;
}
Value Value::block(std::shared_ptr<const Closure> c) {
  Value v;
  v.setBlock(std::move(c));
  return v;
}

char Value::typeLetter() const {
  switch (type_) {
    case Type::Text: return 'C';
    case Type::Number: return 'N';
    case Type::Date: return 'D';
    case Type::Logical: return 'L';
    case Type::List: return 'A';
    case Type::Block: return 'B';
    case Type::Object: return 'O';
    case Type::Nil: break;
  }
  return 'U';
}

// Compares only the length both texts share, so 0 can also mean that one begins with the other.
// The caller settles what the leftover length means.
static int collate(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return cp::weight(static_cast<unsigned char>(a[i])) < cp::weight(static_cast<unsigned char>(b[i])) ? -1 : 1;
    }
  }
  return 0;
}

int compareValues(const Value& a, const Value& b, bool exact, bool* comparable) {
  *comparable = true;
  if (a.type() != b.type()) {
    // nil compares equal only to nil; anything else of two types is a mismatch
    *comparable = false;
    return 0;
  }
  switch (a.type()) {
    case Type::Text: {
      const std::string& x = a.asText();
      const std::string& y = b.asText();
      if (exact) {
        if (x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0) return 0;
        int c = collate(x, y);
        // Equal texts have already returned, so a 0 from collate means the lengths differ and the
        // shorter text sorts first: "AB" against "ABC" gives -1.
        return c != 0 ? c : (x.size() < y.size() ? -1 : 1);
      }
      // Without exactness the right side sets the length compared: "ABC" = "AB" and "AB" = "".
      if (y.empty()) return 0;
      int c = collate(x, y);
      if (c != 0) return c;
      // The operands are not interchangeable here: "ABC" against "AB" gives 0, but "AB" against
      // "ABC" gives -1, because the left side ends before the right is matched.
      return x.size() < y.size() ? -1 : 0;
    }
    case Type::Number:
      return a.asNumber() < b.asNumber() ? -1 : (a.asNumber() > b.asNumber() ? 1 : 0);
    case Type::Date:
      return a.asDate() < b.asDate() ? -1 : (a.asDate() > b.asDate() ? 1 : 0);
    case Type::Logical:
      // False sorts before true: false against true is 0 - 1 = -1.
      return static_cast<int>(a.asLogical()) - static_cast<int>(b.asLogical());
    case Type::Nil:
      return 0;
    case Type::List:
    case Type::Block:
    case Type::Object:
      // the same object is equal to itself; there is no order
      if (a.ref() == b.ref()) return 0;
      *comparable = exact;
      // The 1 means "different", not "greater". Under == that is a usable answer, while the other
      // comparisons learn through `comparable` that there is none.
      return 1;
  }
  return 0;
}

std::string textOf(const Value& v) { return v.isText() ? std::string(trimBlanks(v.asText())) : std::string(); }
double numberOf(const Value& v) { return v.isNumber() ? v.asNumber() : 0; }

bool isEmpty(const Value& v) {
  switch (v.type()) {
    case Type::Nil: return true;
    case Type::Text:
      // all_of is true over no characters, so "" counts as empty just as a text of blanks, tabs
      // and line ends does.
      return std::all_of(v.asText().begin(), v.asText().end(),
                         [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    case Type::Number: return v.asNumber() == 0;
    case Type::Date: return v.asDate() == cal::kEmpty;
    case Type::Logical: return !v.asLogical();
    case Type::List: return v.asList().empty();
    case Type::Block:
    case Type::Object: return false;
  }
  return false;
}

std::string Error::describe() const {
  // A position of 0 or less means none is known, and the message stands alone.
  if (position <= 0) return message;
  return message + " (posizione " + std::to_string(position) + ")";
}

// --- Environment defaults ---

int Environment::resolveField(const AreaRef&, std::string_view) { return -1; }
bool Environment::readField(int, Value&, std::string& error) {
  error = "Campo non disponibile";
  return false;
}
bool Environment::appendTextField(int, std::string&) { return false; }
Value* Environment::variable(std::string_view) { return nullptr; }
bool Environment::tableFact(TableFact, const AreaRef&, Value&, std::string& error) {
  error = "Nessuna tabella aperta";
  return false;
}
bool Environment::pushArea(const AreaRef& area, std::string& error) {
  error = "Area sconosciuta: " + (area.alias.empty() ? std::to_string(area.number) : area.alias);
  return false;
}
void Environment::popArea() {}

// --- Variables ---

Value& Variables::set(std::string_view name) {
  // The key is upper-cased here and in find, so names match in any case. An existing variable
  // comes back with its value untouched; a new one starts as nil.
  std::string key = cp::upper(name);
  auto it = vars_.find(key);
  // Each Value has its own allocation, so a reference or pointer handed out stays good while later
  // variables are added.
  if (it == vars_.end()) it = vars_.emplace(std::move(key), std::make_unique<Value>()).first;
  return *it->second;
}

Value* Variables::find(std::string_view name) {
  auto it = vars_.find(cp::upper(name));
  return it == vars_.end() ? nullptr : it->second.get();
}

// --- Function tables ---

void FunctionTable::add(std::string_view name, NativeFn fn, int minArgs, int maxArgs) {
  // Adding a name again, in any case, replaces the earlier entry.
  byName_[cp::upper(name)] = Function{std::string(name), fn, minArgs, maxArgs};
}

const Function* FunctionTable::find(std::string_view name) const {
  // The upper-cased key is built on the stack, which spares a string per lookup. Names of 64 bytes
  // or more are reported as not found without asking the parent.
  char buf[64];
  if (name.size() >= sizeof buf) return nullptr;
  for (size_t i = 0; i < name.size(); ++i) buf[i] = static_cast<char>(cp::upper(static_cast<unsigned char>(name[i])));
  auto it = byName_.find(std::string_view(buf, name.size()));
  if (it != byName_.end()) return &it->second;
  // The parent is asked only after a miss, so an entry in this table hides the parent's entry of
  // the same name.
  return parent_ ? parent_->find(name) : nullptr;
}

}  // namespace fondaco::expr
