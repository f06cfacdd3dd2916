// Structural check of a table and its memo file, for administrators (fondaco-dbf check).
#pragma once

#include <string>
#include <vector>

#include "xbase/table.h"

namespace fondaco::xbase {

struct CheckReport {
  std::vector<std::string> problems;  // damage: the table needs repair
  std::vector<std::string> notes;     // oddities other programs also write; harmless
  uint32_t records = 0;
  bool ok() const { return problems.empty(); }
};

// Opens the table shared and read-only and checks header, records and memo pointers.
// The Status is not ok only when the table cannot be opened at all.
Status checkTable(const std::string& path, CheckReport* report, Env* env = nullptr, size_t maxProblems = 50);

}  // namespace fondaco::xbase
