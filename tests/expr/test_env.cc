/*
 * Backs expression tests with fixed in-memory data, so that results are predictable. The
 * constructor fills the fields, variables and one extra function. A field is then reached in two
 * steps: its name is resolved to a handle, and the handle is read. Field lookups, table facts and
 * area pushes share one resolver of area names, which falls back on the top of a stack of current
 * areas.
 */
#include "expr/test_env.h"

#include "expr/format.h"
#include "expr/helpers.h"

namespace fondaco::expr::testing {

namespace {
Value text(std::string_view utf8, size_t width) {
  std::string s = *cp::fromUtf8(utf8);
  // Padding comes after the conversion, so the width counts code page characters, not UTF-8 bytes:
  // the "à" of "Penne à sfera" takes one of its 30 places. Longer text would be cut.
  s.resize(width, ' ');
  return Value::text(s);
}

// A program function, registered the way later layers add theirs.
bool fnDouble(CallContext& ctx, std::span<Value> a, Value& out) {
  if (!a[0].isNumber()) return ctx.fail("numero atteso");
  out.setNumber(a[0].asNumber() * 2);
  return true;
}
}  // namespace

TestEnvironment::TestEnvironment() {
  auto add = [&](const char* area, const char* name, Value v) { fields_.push_back(Field{area, name, std::move(v)}); };
  add("ARTIC", "CODART", text("ART001", 13));
  add("ARTIC", "DESCR", text("Penne à sfera", 30));
  add("ARTIC", "QTA", Value::number(3.5, 10, 2));
  add("ARTIC", "PREZZO", Value::number(1500, 12, 0));
  add("ARTIC", "DATAOPERAZ", Value::date(cal::fromYmd(2021, 1, 1)));
  add("ARTIC", "DATAVUOTA", Value::date(cal::kEmpty));
  add("ARTIC", "ATTIVO", Value::logical(true));
  add("ARTIC", "NUMOPERAZ", Value::number(42, 10, 0));
  add("ARTIC", "TIPODOC", text("01", 2));
  add("ARTIC", "LETOPERAZ", text("A", 2));
  add("ARTIC", "CODANAGR", text("C00001", 6));
  // Already in code page bytes (\xF9), so it bypasses text() and gets neither conversion nor
  // padding.
  add("ARTIC", "NOTE", Value::text("riga uno\r\nriga due pi\xF9 lunga"));
  add("DOCUM", "TOTFATTURA", Value::number(1234567, 15, 0));
  add("DOCUM", "TIPODOC", text("05", 2));
  vars.set("lFound", Value::logical(true));
  vars.set("xGet", Value::text("abc"));
  vars.set("nOld", Value::number(5));
  vars.set("nNew", Value::number(7));
  vars.set("lFor", Value::logical(false));
  own.add("Doppio", fnDouble, 1, 1);
}

std::string TestEnvironment::areaName(const AreaRef& area) const {
  if (!area.qualified()) return current_.back();
  if (area.number == 17 || area.alias == "ARTIC") return "ARTIC";
  if (area.number == 21 || area.alias == "DOCUM") return "DOCUM";
  // Empty means an unknown table: resolveField then matches no field and returns -1, while
  // tableFact and pushArea report an error.
  return "";
}

int TestEnvironment::resolveField(const AreaRef& area, std::string_view name) {
  std::string a = areaName(area);
  std::string n = cp::upper(name);
  for (size_t i = 0; i < fields_.size(); ++i) {
    // The handle is the index in fields_, valid because only the constructor adds to it. The area
    // must match too, as TIPODOC exists in both tables ("01" and "05").
    if (fields_[i].area == a && fields_[i].name == n) return static_cast<int>(i);
  }
  return -1;
}

bool TestEnvironment::readField(int handle, Value& out, std::string&) {
  ++reads;
  out = fields_[static_cast<size_t>(handle)].value;
  return true;
}

bool TestEnvironment::tableFact(TableFact fact, const AreaRef& area, Value& out, std::string& error) {
  std::string a = areaName(area);
  if (a.empty()) {
    error = "tabella non aperta";
    return false;
  }
  // ARTIC stands on record 7 of 10, DOCUM on record 3 of 6.
  int base = a == "ARTIC" ? 7 : 3;
  switch (fact) {
    case TableFact::RecNo: out.setNumber(base); break;
    case TableFact::Deleted: out.setLogical(false); break;
    case TableFact::Eof: out.setLogical(false); break;
    case TableFact::Bof: out.setLogical(false); break;
    case TableFact::Found: out.setLogical(true); break;
    case TableFact::RecCount: out.setNumber(base + 3); break;
  }
  return true;
}

bool TestEnvironment::pushArea(const AreaRef& area, std::string& error) {
  std::string a = areaName(area);
  if (a.empty()) {
    error = "tabella non aperta";
    return false;
  }
  // An unqualified area pushes the current name again, so each successful push has its own pop.
  current_.push_back(a);
  return true;
}

// Call only after a successful pushArea: areaName needs the initial "ARTIC" to stay on the stack.
void TestEnvironment::popArea() { current_.pop_back(); }

std::string repr(const Value& v) {
  switch (v.type()) {
    case Type::Nil: return "NIL";
    // Trailing blanks are kept and inner quotes are not escaped.
    case Type::Text: return "\"" + cp::toUtf8(v.asText()) + "\"";
    case Type::Number: return plainNumber(v);
    case Type::Date: return "D\"" + helpers::dtostr(v.asDate()) + "\"";
    case Type::Logical: return v.asLogical() ? ".T." : ".F.";
    case Type::List: {
      std::string s = "{";
      for (size_t i = 0; i < v.asList().size(); ++i) s += (i ? ", " : "") + repr(v.asList()[i]);
      return s + "}";
    }
    case Type::Block: return "block";
    case Type::Object: return "object";
  }
  return "?";
}

}  // namespace fondaco::expr::testing
