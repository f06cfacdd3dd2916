// The browse's rows to a spreadsheet ("Esporta Excel"): one sheet with the columns' headings, the rows of
// the range in order (or the selected rows), numbers as numbers with the decimals of their picture, dates
// as dates, and each column as wide as its longest text.
#pragma once

#include <string>

#include "archive/browse.h"

namespace fondaco::archive {

// A spreadsheet's number format for a picture: thousands grouped, the decimals the picture shows.
std::string numberFormat(const std::string& picture);

// Writes the workbook at `path` (replacing a file there). False with `error` when the range is empty
// ("Nessun record da esportare.") or the file cannot be written.
bool exportXlsx(CBROWSE& b, const std::string& path, std::string* error);

}  // namespace fondaco::archive
