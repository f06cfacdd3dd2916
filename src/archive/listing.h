// The listing a module hands to the print job: its columns, header lines, table, range and row condition.
// The report engine renders it on a printer, a preview, PDF, a spreadsheet or CSV.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "expr/value.h"

namespace fondaco::data {
class Workspace;
}

namespace fondaco::archive {

struct HeaderLine {
  std::vector<std::string> texts;
  bool left = false;  // left-aligned (an information line); otherwise centred
};

struct ListingColumn {
  std::string heading, picture;
  std::string field;  // the table field it shows ("" for a computed column)
  std::function<expr::Value()> value;
  bool total = false;
  int width = 0;  // 0: from the heading and the values
};

// A column's value: the field of that name on the current record of the workspace's table `area`.
std::function<expr::Value()> fieldValue(data::Workspace& ws, int area, const std::string& name);

struct Listing {
  std::string title;
  int layout = 1;  // 1: every field of the table; 3: the browse's columns
  std::string output, iniFile, section;  // output type ("F" file, "X" Excel, "V" CSV, others printed)
  std::string sheet;  // the sheet name of an Excel output
  std::vector<HeaderLine> header;
  std::vector<HeaderLine> footer;  // lines after the totals (a delivery note's receipt)
  std::vector<ListingColumn> columns;
  int table = 0;
  int order = 0;
  std::function<bool()> rowCondition;
  bool gridLines = true, centredLayout = true;
  // The range: from a lower key to the last record before the key after the upper one, or from the
  // browse's first row to its last one.
  bool byKeys = false;
  expr::Value lowKey, highKey;
  uint32_t firstRow = 0, lastRow = 0;
};

}  // namespace fondaco::archive
