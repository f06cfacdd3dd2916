// Read cursors: every operation runs on the table with the cursor's position lent to it.
#include "xbase/cursor.h"

#include "base/text.h"
#include "xbase/table_core.h"

#include "base/decimal.h"

namespace fondaco::xbase {

// Runs an operation for a cursor by swapping its saved state into the table's core, calling the
// Table method, then swapping again, so the table regains its own position and the cursor keeps
// the new one. The result waits in r until the second swap is done, so op must return a value. An
// op must not call another lending method of the same cursor, since a nested swap would put the
// table's own state back too early. Plain getters and raw() read the saved state directly, without
// a swap.
template <typename F>
auto Cursor::lend(F op) {
  t_.core_->swapCursorState(*s_);
  auto r = op();
  t_.core_->swapCursorState(*s_);
  return r;
}

Cursor::Cursor(Table& table) : t_(table), s_(std::make_unique<CursorState>()) {
  lend([&] { return t_.goTop(); });
}

// Defined here because the header only forward-declares CursorState, and unique_ptr needs the
// complete type to delete it.
Cursor::~Cursor() = default;

int Cursor::order() const { return s_->order; }
uint32_t Cursor::recNo() const { return s_->recNo; }
bool Cursor::eof() const { return s_->eof; }
bool Cursor::bof() const { return s_->bof; }
bool Cursor::found() const { return s_->found; }
// The record's first byte is its deletion flag; with no record loaded the answer is false.
bool Cursor::deleted() const { return !s_->rec.empty() && s_->rec[0] == '*'; }

Status Cursor::setOrder(int order) {
  return lend([&] { return t_.setOrder(order); });
}
Status Cursor::setOrder(std::string_view tagName) {
  return lend([&] { return t_.setOrder(tagName); });
}
Status Cursor::setScope(const expr::Value& top, const expr::Value& bottom) {
  return lend([&] { return t_.setScope(top, bottom); });
}
void Cursor::clearScope() {
  lend([&] {
    t_.clearScope();
    return 0;
  });
}
Status Cursor::goTo(uint32_t recNo) {
  return lend([&] { return t_.goTo(recNo); });
}
Status Cursor::goTop() {
  return lend([&] { return t_.goTop(); });
}
Status Cursor::goBottom() {
  return lend([&] { return t_.goBottom(); });
}
Status Cursor::skip(int64_t n) {
  return lend([&] { return t_.skip(n); });
}
Result<bool> Cursor::seek(const expr::Value& key, bool soft, bool last) {
  return lend([&] { return t_.seek(key, soft, last); });
}
Status Cursor::goToKeyNo(uint64_t n) {
  return lend([&] { return t_.goToKeyNo(n); });
}
Result<uint64_t> Cursor::keyCount() {
  return lend([&] { return t_.keyCount(); });
}
Result<uint64_t> Cursor::keyNo() {
  return lend([&] { return t_.keyNo(); });
}
Status Cursor::inKeyOrder(std::vector<uint32_t>* recNos) {
  return lend([&] { return t_.inKeyOrder(recNos); });
}
bool Cursor::keyBegins(std::string_view prefix) {
  return lend([&] { return t_.keyBegins(prefix); });
}

// The view points into the cursor's own record buffer, so copy it before moving the cursor. A
// buffer too short for the field gives an empty view: offset 11 and width 8 need at least 19
// bytes.
std::string_view Cursor::raw(size_t i) const {
  const FieldDef& f = t_.field(i);
  if (s_->rec.size() < size_t(f.offset) + f.width) return {};
  return std::string_view(s_->rec.data() + f.offset, f.width);
}
// Numbers and dates kept as text are read from the cursor's own bytes (a grid reads thousands of them);
// the binary kinds through the table, which knows its flavour.
std::string Cursor::trimmedText(std::string_view name) const {
  const int i = t_.fieldIndex(name);
  return i < 0 ? std::string() : std::string(trimBlanks(raw(static_cast<size_t>(i))));
}

double Cursor::number(std::string_view name) {
  const int i = t_.fieldIndex(name);
  return i < 0 ? 0 : number(static_cast<size_t>(i));
}

double Cursor::number(size_t i) {
  const char type = t_.field(i).type;
  if (type == 'N' || type == 'F') {
    auto v = dec::parse(raw(i));
    return v ? *v : 0.0;
  }
  return lend([&] { return t_.number(i); });
}
cal::Day Cursor::date(size_t i) {
  if (t_.field(i).type == 'D') return cal::fromDtos(raw(i));
  return lend([&] { return t_.date(i); });
}
bool Cursor::logical(size_t i) {
  return lend([&] { return t_.logical(i); });
}
Result<std::string> Cursor::memo(size_t i) {
  // a row whose memo field names no block has no text: nothing to lend the table for (a list's page asks
  // it of every row)
  if (i < t_.fieldCount() && t_.field(i).type == 'M' && TableCore::memoBlockOf(raw(i)) == 0) return std::string();
  return lend([&] { return t_.memo(i); });
}
Result<std::string> Cursor::display(size_t i) {
  return lend([&] { return t_.display(i); });
}

}  // namespace fondaco::xbase
