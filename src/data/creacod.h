// CREACOD: the next free numeric code of a table, from the last key of an order (optionally within a prefix).
#pragma once

#include <string>

#include "xbase/table.h"

namespace fondaco::data {

struct CreacodOptions {
  int order = 1;
  bool first = false;           // take the first record of the order instead of the last
  std::string prefix;           // only codes whose order key begins with it
  bool includeDeleted = false;  // count records marked deleted too
};

// The value of `field` (a field name or an expression over the table) on the last record of the order,
// plus 1; 1 for an empty table, for a prefix no key begins with, or on any error. The table's position,
// order and deleted-records setting are put back.
double CREACOD(xbase::Table& table, const std::string& field, const CreacodOptions& options = {});

}  // namespace fondaco::data
