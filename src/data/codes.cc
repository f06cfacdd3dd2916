// Descriptions of codes and next free numbers.
#include "data/codes.h"

#include "base/text.h"
#include "xbase/cursor.h"

namespace fondaco::data {

// Each lookup takes a new cursor, selects the order and reads one field of the record it lands on;
// a failed step gives "" or 1 instead of an error. A text key is wrapped as a value and handed to
// the overload below.
std::string describeCode(Workspace& ws, int table, int order, const std::string& key, const std::string& field) {
  return describeCode(ws, table, order, expr::Value::text(key), field);
}

std::string describeCode(Workspace& ws, int table, int order, const expr::Value& key, const std::string& field) {
  auto c = ws.newCursor(table);
  if (!c || !c->setOrder(order)) return "";
  auto found = c->seek(key);
  if (!found || !*found) return "";
  const int i = c->table().fieldIndex(field);
  return i < 0 ? std::string() : std::string(trimBlanks(c->text(static_cast<size_t>(i))));
}

// With 7, 8 and a deleted 9 it steps back to 8 and returns 9, so a deleted record's number can be
// given again.
int nextFreeNumber(Workspace& ws, int table, int order, const std::string& field) {
  auto c = ws.newCursor(table);
  if (!c || !c->setOrder(order) || !c->goBottom()) return 1;
  // the last in number order that is not marked deleted
  while (!c->eof() && !c->bof() && c->deleted())
    if (!c->skip(-1)) break;
  if (c->eof() || c->bof() || c->deleted()) return 1;
  const int i = c->table().fieldIndex(field);
  return i < 0 ? 1 : static_cast<int>(c->number(static_cast<size_t>(i))) + 1;
}

}  // namespace fondaco::data
