// Field descriptors: defaults, bindings and the euro and VAT-included views.
#include "archive/edit_field.h"

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;

namespace {


// A name shorter than the prefix fails the size test first, so the comparison sees exactly as many
// characters as the prefix has.
bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && cp::equalNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string CEditFld::defaultHeading(std::string_view name) {
  std::string h(name);
  h += ' ';
  // The length is unsigned, so the test keeps 11 minus it from wrapping on long names. "Code" and
  // its blank make 5 characters and gain 6 dots; a name of 10 or more gains none.
  if (h.size() < 11) h.append(11 - h.size(), '.');
  return h + ":";
}

CEditFld::CEditFld(std::string name, data::Workspace* ws, int area) : cName(std::move(name)), nArea(area) {
  cHead = defaultHeading(trimBlanks(cName));
  // Must run before the kind and type are chosen, since binding to an expression clears lEdit and
  // so makes the field a display.
  bind(ws, area);
  nType = lEdit ? kind::kInput : kind::kDisplay;
  cType = lEdit ? "U" : "C";
  if (field_ >= 0 && ws) {
    // Uses nArea rather than the argument, because a name with an arrow may have moved the binding
    // to another table.
    if (xbase::Table* t = ws->table(nArea)) {
      const char type = t->field(static_cast<size_t>(field_)).type;
      cType = std::string(1, type);
      if (type == 'D' || type == 'T') nType = kind::kDate;
    }
  }
}

// The table is looked up by slot on each call, and a write is followed by a read, so the caller
// gets what the record now holds, not the value it passed.
Value CEditFld::FieldReader::operator()(const Value* write) const {
  xbase::Table* tab = ws->table(slot);
  if (!tab) return {};
  if (write) (void)xbase::writeFieldValue(*tab, field, *write);
  Value v;
  std::string error;
  xbase::readFieldValue(*tab, field, v, error);
  return v;
}

// A screen that replaces bData leaves field_ set, so the type of the stored callable is tested
// too.
bool CEditFld::readsItsField() const { return field_ >= 0 && bData.target<FieldReader>() != nullptr; }

void CEditFld::bind(data::Workspace* ws, int area) {
  const std::string name(trimBlanks(cName));
  // bData stays empty here, which is what sends get() and put() to `buffer`; without a workspace
  // this holds for any name.
  if (startsNoCase(name, "cmb_") || startsNoCase(name, "rng_") || !ws) {
    unbound_ = true;
    return;
  }
  // a field of another table: "017->Descr" or "artic->Descr"
  std::string table, field = name;
  if (size_t arrow = name.find("->"); arrow != std::string::npos) {
    table = std::string(trimBlanks(std::string_view(name).substr(0, arrow)));
    field = std::string(trimBlanks(std::string_view(name).substr(arrow + 2)));
    bool digits = !table.empty();
    for (char c : table) digits = digits && c >= '0' && c <= '9';
    // "017->Descr" gives slot 17, while "artic->Descr" asks the workspace for the slot of that
    // alias.
    nArea = digits ? std::atoi(table.c_str()) : ws->slotOf(table);
  } else {
    nArea = area;
  }
  xbase::Table* t = nArea > 0 ? ws->table(nArea) : nullptr;
  const int pos = t ? t->fieldIndex(field) : -1;
  if (pos >= 0) {
    field_ = pos;
    fieldName_ = t->field(static_cast<size_t>(pos)).name;
    const int slot = nArea;
    bData = FieldReader{ws, slot, static_cast<size_t>(pos)};
    return;
  }
  // an expression, read only, compiled once and run on the workspace's current records
  lEdit = false;
  expr::Error error;
  // The whole name is compiled, arrow included, when no such field was found.
  std::shared_ptr<expr::Program> program(expr::Program::compile(name, &ws->environment(), &error));
  if (!program) {
    problem_ = error.describe();
    // A reader giving nothing is still installed, so get() does not fall back to `buffer`.
    bData = [](const Value*) { return Value(); };
    return;
  }
  program_ = program;
  // The written value is ignored: put() just returns the computed result. Sharing the program
  // keeps it alive in copies of bData.
  bData = [program](const Value*) -> Value {
    Value v;
    if (!program->evaluate(v)) return {};
    return v;
  };
}

// 10000 lire give 5.1646..., shown as 5.16 with two decimals.
Value CEditFld::getEuro() const { return Value::number(dec::round(numberOf(get()) / kLirePerEuro, nEuroDec)); }

// The product is passed on unrounded: 5.16 becomes 9991.1532 lire.
void CEditFld::putEuro(const Value& v) { put(Value::number(numberOf(v) * kLirePerEuro)); }

Value CEditFld::getVat() const {
  const double rate = vatRate ? vatRate() : 0;
  return Value::number(numberOf(get()) * (1 + rate / 100));
}

// Inverse of getVat(): at 20 percent, 120 is stored as 100. Without a rate callback the value
// passes unchanged.
void CEditFld::putVat(const Value& v) {
  const double rate = vatRate ? vatRate() : 0;
  put(Value::number(numberOf(v) / (1 + rate / 100)));
}

// VAT is applied to the euro amount already rounded: 10000 lire at 20 percent give 5.16, then
// 6.192.
Value CEditFld::getEuroVat() const {
  const double rate = vatRate ? vatRate() : 0;
  return Value::number(numberOf(getEuro()) * (1 + rate / 100));
}

const std::string& CEditFld::picture(bool euroView) {
  if (!euroView || !lEuro) return cPicture;
  // A euro picture set beforehand wins, and once filled it is not rebuilt when cPicture changes.
  if (cEuroPic.empty()) cEuroPic = expr::euroPicture(cPicture, nEuroDec);
  return cEuroPic;
}

Value CEditFld::viewed(bool euroView, bool vatView) const {
  const bool euro = euroView && lEuro, vat = vatView && lIva;
  return euro && vat ? getEuroVat() : euro ? getEuro() : vat ? getVat() : get();
}

// Expects a value already converted by viewed(); it only formats.
std::string CEditFld::shownViewed(const Value& v, bool euroView) {
  if (!(euroView && lEuro && v.isNumber())) return shown(v);
  const std::string& pic = picture(true);
  return std::string(trimRight(pic.empty() ? expr::toText(v) : expr::transform(v, pic)));
}

const expr::Picture& CEditFld::parsedPicture() const {
  // cPicture is public and may change at any time, so the cached parse is checked against its
  // source text. The null test covers an empty picture on first use.
  if (!parsed_ || parsedFrom_ != cPicture) {
    parsed_ = std::make_shared<const expr::Picture>(expr::Picture::parse(cPicture));
    parsedFrom_ = cPicture;
  }
  return *parsed_;
}

std::string CEditFld::shown(const Value& v) const {
  // nothing, and a date not given, show as nothing
  if (v.isNil() || (v.isDate() && v.asDate() == cal::kEmpty)) return "";
  const std::string text = !cPicture.empty() ? expr::transform(v, parsedPicture()) : v.isText() ? v.asText() : expr::toText(v);
  return std::string(trimRight(text));
}

// An empty result tells the caller to read the value and use shown() instead.
std::optional<std::string> CEditFld::shownStored(std::string_view stored, char type, int decimals) const {
  if (cPicture.empty()) return std::nullopt;
  const expr::Picture& p = parsedPicture();
  if (type == 'C' && p.mask.empty()) {
    // a text through functions alone ("@!"): as stored, in capitals when asked
    const std::string_view text = trimRight(stored);
    return p.upper ? cp::upper(text) : std::string(text);
  }
  if (type != 'N' && type != 'F') return std::nullopt;
  // a number through its template from its digits, without a double made and its digits found again
  int64_t scaled = 0;
  if (!dec::scaled(stored, decimals, &scaled)) return std::nullopt;
  auto text = expr::transformScaled(scaled, decimals, p);
  // Trimmed as in shown(), so both routes end a text alike.
  if (text) text->resize(trimRight(*text).size());
  return text;
}

bool CEditFld::checkBoxTicked(const Value& stored) {
  // Case and surrounding blanks do not matter, so "s " is ticked; other texts, numbers and nil are
  // not.
  return stored.isLogical() ? stored.asLogical() : (stored.isText() && cp::upper(trimBlanks(stored.asText())) == "S");
}

Value CEditFld::checkBoxValue(bool ticked) { return Value::text(ticked ? "S" : "N"); }

// A zero or a false that was really entered counts as blank too.
bool isBlank(const Value& v) {
  switch (v.type()) {
    case expr::Type::Nil: return true;
    case expr::Type::Text: return trimBlanks(v.asText()).empty();
    case expr::Type::Number: return v.asNumber() == 0;
    case expr::Type::Date: return v.asDate() == cal::kEmpty;
    case expr::Type::Logical: return !v.asLogical();
    default: return false;
  }
}

}  // namespace fondaco::archive
