// Expression access to the fields of an open table.
#include "xbase/table_env.h"

#include "xbase/cursor.h"

#include "base/codepage.h"

namespace fondaco::xbase {

// Connects run-time expressions to the fields of one table. A name that passes the area check
// becomes a field index, and that index is the handle for reading whatever record is current, so
// it stays usable while the table moves. Reads from a table and from a cursor share one template
// that picks the value's type from the field's; writeFieldValue goes the other way. Only a
// reference to the table is kept, so the table must outlive the environment.
TableEnvironment::TableEnvironment(Table& table, std::string alias, int number)
    : table_(table), alias_(cp::upper(alias)), number_(number) {}

// A number takes precedence over an alias. The alias comparison is exact and alias_ is upper case,
// so area.alias must arrive in upper case too. An environment built with number 0 matches no
// numbered area.
bool TableEnvironment::mine(const expr::AreaRef& area) const {
  if (!area.qualified()) return true;
  if (area.number != 0) return area.number == number_;
  return area.alias == alias_;
}

int TableEnvironment::resolveField(const expr::AreaRef& area, std::string_view name) {
  if (!mine(area)) return -1;
  return table_.fieldIndex(name);
}

// The handle must come from a successful resolveField: -1 would become a huge index in the cast.
bool TableEnvironment::readField(int handle, expr::Value& out, std::string& error) {
  return readFieldValue(table_, static_cast<size_t>(handle), out, error);
}

// Appends the stored bytes directly, without building an expression value; false means that out
// was not touched.
bool TableEnvironment::appendTextField(int handle, std::string& out) {
  if (table_.field(static_cast<size_t>(handle)).type != 'C') return false;
  out.append(table_.raw(static_cast<size_t>(handle)));
  return true;
}

namespace {

const FieldDef& fieldOf(Table& t, size_t i) { return t.field(i); }
// A cursor reads its own record but shares its table's layout.
const FieldDef& fieldOf(Cursor& c, size_t i) { return c.table().field(i); }

template <typename Source>
bool readValue(Source& table, size_t i, expr::Value& out, std::string& error) {
  const FieldDef& f = fieldOf(table, i);
  switch (f.type) {
    case 'C': out.setText(table.raw(i)); return true;
    case 'N':
    case 'F': out.setNumber(table.number(i), f.width, f.decimals); return true;
    case 'I':
    case 'B':
    // Width 0 because the width of these binary fields is a storage size, not a number of digits;
    // currency has four fixed decimals.
    case 'Y': out.setNumber(table.number(i), 0, f.type == 'Y' ? 4 : f.decimals); return true;
    case 'D':
    case 'T': out.setDate(table.date(i)); return true;
    case 'L': out.setLogical(table.logical(i)); return true;
    case 'M':
    case 'G': {
      auto memo = table.memo(i);
      if (!memo.isOk()) {
        error = cp::fromUtf8(memo.status().message()).value_or(memo.status().message());
        return false;
      }
      out.setText(memo.value());
      return true;
    }
    default: out.setText(table.raw(i)); return true;
  }
}

}  // namespace

bool readFieldValue(Table& table, size_t i, expr::Value& out, std::string& error) {
  return readValue(table, i, out, error);
}
bool readFieldValue(Cursor& cursor, size_t i, expr::Value& out, std::string& error) {
  return readValue(cursor, i, out, error);
}

// Nil suits every writable type and is passed on as empty text, 0, an empty date or false. The
// type is checked before the setter is called, so a refusal leaves the record alone.
Status writeFieldValue(Table& table, size_t i, const expr::Value& v) {
  const FieldDef& f = table.field(i);
  auto refuse = [&] {
    return Status::invalidArgument("valore non adatto al campo " + f.name + " (tipo " + std::string(1, f.type) + ")");
  };
  switch (f.type) {
    case 'C':
      if (v.isNil()) return table.setText(i, "");
      if (!v.isText()) return refuse();
      return table.setText(i, v.asText(), /*truncate=*/true);
    case 'M':
    case 'G':
      if (v.isNil()) return table.setMemo(i, "");
      if (!v.isText()) return refuse();
      return table.setMemo(i, v.asText());
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y':
      if (v.isNil()) return table.setNumber(i, 0);
      if (!v.isNumber()) return refuse();
      return table.setNumber(i, v.asNumber());
    case 'D':
    case 'T':
      if (v.isNil()) return table.setDate(i, cal::Day{});
      if (!v.isDate()) return refuse();
      return table.setDate(i, v.asDate());
    case 'L':
      if (v.isNil()) return table.setLogical(i, false);
      if (!v.isLogical()) return refuse();
      return table.setLogical(i, v.asLogical());
    default: return Status::invalidArgument("campo " + f.name + " di tipo non scrivibile");
  }
}

bool TableEnvironment::tableFact(expr::TableFact fact, const expr::AreaRef& area, expr::Value& out,
                                 std::string& error) {
  if (!mine(area)) {
    error = "Tabella non aperta: " + (area.alias.empty() ? std::to_string(area.number) : area.alias);
    return false;
  }
  switch (fact) {
    case expr::TableFact::RecNo: out.setNumber(table_.recNo()); return true;
    case expr::TableFact::Deleted: out.setLogical(table_.deleted()); return true;
    case expr::TableFact::Eof: out.setLogical(table_.eof()); return true;
    case expr::TableFact::Bof: out.setLogical(table_.bof()); return true;
    // Answers from the flag given to setFound(), not from table_.found(): a seek on the table does
    // not change it by itself.
    case expr::TableFact::Found: out.setLogical(found_); return true;
    case expr::TableFact::RecCount: out.setNumber(table_.recordCount()); return true;
  }
  return false;
}

// There is only one area to be in, so accepting it switches nothing and popArea() has nothing to
// undo.
bool TableEnvironment::pushArea(const expr::AreaRef& area, std::string& error) {
  if (mine(area)) return true;
  error = "Tabella non aperta: " + (area.alias.empty() ? std::to_string(area.number) : area.alias);
  return false;
}

}  // namespace fondaco::xbase
