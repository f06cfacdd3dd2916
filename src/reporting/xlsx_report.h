// The spreadsheet output of a report (`CREPEXCEL`): the whole walk of the engine, each line a row of the sheet,
// each column's value in its cell as a native value (numbers as numbers, dates as dates, codes as text so that
// leading zeros stay), column titles on a blue row, totals on a yellow one, records on grey rows framed from the
// titles to the totals when the report has its grid; the page header lines bold across the columns.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "reporting/report.h"

namespace fondaco::reporting {

class CREPEXCEL : public FileReport {
 public:
  CREPEXCEL(ReportSource* source, std::string path);
  ~CREPEXCEL() override;
  std::string cFoglio = "Foglio1";  // the sheet's name (its first 30 characters)
  int nFirstBodyRow = 0;

  // False without the listing's consent (`lXls`), when nothing was printed or the file could not be written.
  bool Exec() override;
  void Print(int row, int col, const std::string& text) override;
  // What went wrong without stopping the export (`problem`: why nothing was written).
  const std::string& notice() const { return notice_; }

 protected:
  void ShowTitles() override;
  void ShowTotal(bool sub) override;
  void putLine() override;

 private:
  struct Book;
  enum class Kind { Title, Total, Body };
  void writeCells(Kind kind, const std::vector<expr::Value>& values);
  void writeText(const std::string& text);
  // the sheet's row of the line being composed (from 0): the page header's empty line is its first row
  int sheetRow() const { return std::max(0, nRow); }
  std::unique_ptr<Book> book_;
  std::string notice_;
};

}  // namespace fondaco::reporting
