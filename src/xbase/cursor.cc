// Read cursors: every operation runs on the table with the cursor's position lent to it.
#include "xbase/cursor.h"

namespace fondaco::xbase {

Cursor::Cursor(Table& table) : t_(table) {
  lend([&] { return t_.goTop(); });
}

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

std::string_view Cursor::raw(size_t i) const {
  const FieldDef& f = t_.field(i);
  if (s_.rec.size() < size_t(f.offset) + f.width) return {};
  return std::string_view(s_.rec.data() + f.offset, f.width);
}
double Cursor::number(size_t i) {
  return lend([&] { return t_.number(i); });
}
cal::Day Cursor::date(size_t i) {
  return lend([&] { return t_.date(i); });
}
bool Cursor::logical(size_t i) {
  return lend([&] { return t_.logical(i); });
}
Result<std::string> Cursor::memo(size_t i) {
  return lend([&] { return t_.memo(i); });
}
Result<std::string> Cursor::display(size_t i) {
  return lend([&] { return t_.display(i); });
}

}  // namespace fondaco::xbase
