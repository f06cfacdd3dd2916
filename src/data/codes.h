// What screens ask of a table of codes without moving it: the description of a code, and the next free
// number of a numbered table. Both read through a cursor of their own, so the table's position, order and
// the windows over it stay as they were.
#pragma once

#include <string>

#include "data/workspace.h"

namespace fondaco::data {

// `field` (trimmed) of the record whose key in `order` is `key`; "" when there is none or the table is not
// open.
std::string describeCode(Workspace& ws, int table, int order, const std::string& key, const std::string& field);
// The same for a key of any type (a number sought by its value).
std::string describeCode(Workspace& ws, int table, int order, const expr::Value& key, const std::string& field);

// The highest number of `field` in `order` among the records not marked deleted, plus one; 1 for none.
int nextFreeNumber(Workspace& ws, int table, int order, const std::string& field);

}  // namespace fondaco::data
