// The ready-made tables a new management is offered: shipped with the program (data/base/*.csv in the
// sources) and written as tables of the dictionary's layouts into the base folder when it is missing.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "data/dictionary.h"

namespace fondaco::data {

// The shipped tables: file name (as the dictionary spells it) and their rows as UTF-8 CSV with a header.
struct BaseTable {
  int number = 0;
  const char* csv = nullptr;
};
const std::vector<BaseTable>& shippedBaseTables();

// Writes every shipped table into `folder` (made when missing), each under a temporary name renamed when
// whole. A value that does not fit its field refuses the table (nothing cut). The files written go to
// `written`.
Status writeBaseTables(const std::string& folder, const CDATADICT& dict, std::vector<std::string>* written = nullptr);

}  // namespace fondaco::data
