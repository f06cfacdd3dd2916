// The spreadsheet output, written with libxlsxwriter.
#include "reporting/xlsx_report.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "archive/export.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/text.h"
#include "expr/format.h"

namespace fondaco::reporting {

using expr::Value;

namespace {

// The report engine's walk is turned into worksheet rows in a workbook written under a temporary
// name. Exec opens the book, runs the base walk, whose titles, lines and totals arrive through the
// overridden methods, then sets the column widths, closes the book and renames it. Those methods
// share the engine's nRow as the row to write and the Book for the formats and widths gathered so
// far. Without an open book and sheet they write nothing.
constexpr lxw_color_t kTitleColour = 0xD1E1F5, kTotalColour = 0xFFFF99, kBodyColour = 0xF5F5F5;

// The number format of a column: euro amounts with two decimals, other numbers with the decimals of their
// picture, codes and texts as text.
std::string columnFormat(const CREPCOLUMN& c) {
  // The euro flag is tested first, so it wins over the column's type and picture.
  if (c.lEuro) return "#,##0.00";
  if (c.cType == 'C') return "@";
  if (c.cType == 'D') return "dd/mm/yyyy";
  // An empty result makes Book::format set no number format, which leaves the cell with the
  // general one.
  return c.cPicture.empty() ? "" : archive::numberFormat(c.cPicture);
}

}  // namespace

struct CREPEXCEL::Book {
  lxw_workbook* book = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::vector<std::string> formats;  // per column
  std::vector<size_t> widths;        // per column, the widest text written
  std::map<std::tuple<int, size_t, bool>, lxw_format*> cache;
  lxw_format* heading = nullptr;
  lxw_format* headingCentred = nullptr;
  lxw_format* format(Kind kind, size_t column, bool grid) {
    // One format is made per kind, column and grid setting and then reused for all the rows. The
    // workbook owns these pointers, so they are valid only until it is closed.
    auto& f = cache[{static_cast<int>(kind), column, grid}];
    if (f) return f;
    f = workbook_add_format(book);
    // Titles are skipped because their cells hold text whatever the column's values are.
    if (column < formats.size() && !formats[column].empty() && kind != Kind::Title)
      format_set_num_format(f, formats[column].c_str());
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, kind == Kind::Title ? kTitleColour : kind == Kind::Total ? kTotalColour : kBodyColour);
    if (kind != Kind::Body) format_set_bold(f);
    if (kind == Kind::Title) {
      format_set_text_wrap(f);
      format_set_align(f, LXW_ALIGN_CENTER);
    }
    if (grid) {
      format_set_left(f, LXW_BORDER_THIN);
      format_set_right(f, LXW_BORDER_THIN);
      // Records get only side borders, so consecutive rows read as one frame; titles and totals
      // close it above and below.
      if (kind != Kind::Body) {
        format_set_top(f, LXW_BORDER_THIN);
        format_set_bottom(f, LXW_BORDER_THIN);
      }
    }
    return f;
  }
};

CREPEXCEL::CREPEXCEL(ReportSource* source, std::string path) : FileReport(source, std::move(path)) {}

CREPEXCEL::~CREPEXCEL() {
  if (book_ && book_->book) {
    // never finished: nothing under the name asked for
    workbook_close(book_->book);
    book_->book = nullptr;
    std::remove(partName(path_).c_str());
  }
}

bool CREPEXCEL::Exec() {
  if (!lXls) {
    problem_ = "Stampa non predisposta per file .xls";
    return false;
  }
  book_ = std::make_unique<Book>();
  // written beside and renamed once complete
  book_->book = workbook_new(partName(path_).c_str());
  if (!book_->book) {
    problem_ = "Non \xE8 stato possibile creare il file: " + path_;
    return false;
  }
  // The cut to 30 comes before the conversion because a character is one byte here; in UTF-8 it
  // could split an accented letter. A sheet name may have at most 31 characters.
  std::string name = cp::toUtf8(std::string(trimBlanks(cFoglio)).substr(0, 30));
  // Spreadsheet programs refuse these characters and a leading apostrophe. With a null name the
  // library numbers the sheet itself.
  const bool nameUsable = !name.empty() && name.find_first_of("[]:*?/\\") == std::string::npos && name.front() != '\'';
  book_->sheet = workbook_add_worksheet(book_->book, nameUsable ? name.c_str() : nullptr);
  // A name can still be refused by the library; the export then goes on with a default name and
  // leaves a notice.
  if (!book_->sheet) {
    notice_ = "Non \xE8 stato possibile attribuire l'etichetta al foglio di lavoro:" + cFoglio;
    book_->sheet = workbook_add_worksheet(book_->book, nullptr);
  } else if (!nameUsable && !name.empty()) {
    notice_ = "Non \xE8 stato possibile attribuire l'etichetta al foglio di lavoro:" + cFoglio;
  }
  book_->heading = workbook_add_format(book_->book);
  format_set_bold(book_->heading);
  book_->headingCentred = workbook_add_format(book_->book);
  format_set_bold(book_->headingCentred);
  format_set_align(book_->headingCentred, LXW_ALIGN_CENTER);
  lCenterReport = false;
  nLastRow = 100000;
  // The widths are known only after the walk, since writeCells collects them. A widest text of 3
  // gives 5, raised to 8; the largest one kept, 60, gives 62.
  const bool printed = CREPORT::Exec();
  // the columns as wide as their widest text
  if (book_->sheet)
    for (size_t c = 0; c < book_->widths.size(); ++c)
      worksheet_set_column(book_->sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                           static_cast<double>(std::clamp<size_t>(book_->widths[c] + 2, 8, 80)), nullptr);
  // Closing writes the file and frees the workbook, so the pointer is cleared at once and the
  // destructor does not close it again.
  const lxw_error e = workbook_close(book_->book);
  book_->book = nullptr;
  if (!putInPlace(path_, e == LXW_NO_ERROR)) {
    problem_ = "Errore nel salvataggio del File, riprova con altra destinazione.";
    return false;
  }
  // The file is in place by now even when the walk reports that nothing was printed.
  return printed;
}

// Expects one value per entry of aFields, in the same order: the widths are indexed by column
// without a check.
void CREPEXCEL::writeCells(Kind kind, const std::vector<Value>& values) {
  if (!book_ || !book_->sheet) return;
  // Built at the first row that has cells, and again if the number of columns changes, which also
  // restarts the widths.
  if (book_->formats.size() != aFields.size()) {
    book_->formats.clear();
    for (const auto& c : aFields) book_->formats.push_back(columnFormat(c));
    book_->widths.assign(aFields.size(), 0);
  }
  const auto row = static_cast<lxw_row_t>(sheetRow());
  for (size_t c = 0; c < values.size(); ++c) {
    lxw_format* f = book_->format(kind, c, lGrid);
    const auto col = static_cast<lxw_col_t>(c);
    const Value& v = values[c];
    lxw_error e = LXW_NO_ERROR;
    std::string shown;
    // Zero falls through to the blank cell at the end, as do empty dates, false and blank texts.
    if (v.isNumber() && v.asNumber() != 0) {
      e = worksheet_write_number(book_->sheet, row, col, v.asNumber(), f);
      shown = expr::toText(v);
    } else if (v.isDate() && v.asDate() != cal::kEmpty) {
      const cal::Ymd d = cal::toYmd(v.asDate());
      lxw_datetime dt{d.year, static_cast<uint8_t>(d.month), static_cast<uint8_t>(d.day), 0, 0, 0};
      e = worksheet_write_datetime(book_->sheet, row, col, &dt, f);
      // Used only to measure the column: ten characters, as many as dd/mm/yyyy shows.
      shown = "00-00-0000";
    } else if (v.isLogical() && v.asLogical()) {
      e = worksheet_write_boolean(book_->sheet, row, col, 1, f);
    } else if (v.isText() && !trimRight(v.asText()).empty()) {
      shown = cp::toUtf8(std::string(trimRight(v.asText())));
      e = worksheet_write_string(book_->sheet, row, col, shown.c_str(), f);
    } else {
      // A blank cell still carries the format, so the row's colour and borders have no gaps.
      e = worksheet_write_blank(book_->sheet, row, col, f);
    }
    if (e != LXW_NO_ERROR) {
      // a value the sheet refuses (a text too long for a cell): said in the cell, the export goes on
      const std::string said = "Errore sui dati: " + shown.substr(0, 200);
      worksheet_write_string(book_->sheet, row, col, said.c_str(), f);
      if (notice_.empty()) notice_ = "Errore stampa Excel: riga " + std::to_string(row + 1) + ", colonna " + std::to_string(c + 1);
    }
    // a title's widest line
    size_t width = 0, run = 0;
    // The longest line counts, not the whole text: "Net\nweight" gives 3, then 6, so 6.
    for (char ch : shown) {
      run = ch == '\n' ? 0 : run + 1;
      width = std::max(width, run);
    }
    book_->widths[c] = std::max(book_->widths[c], std::min<size_t>(width, 60));
  }
}

void CREPEXCEL::writeText(const std::string& text) {
  if (!book_ || !book_->sheet || trimBlanks(text).empty()) return;
  // Tested before trimming, because a leading blank is what marks the line as centred.
  const bool centred = text.front() == ' ';
  const std::string utf8 = cp::toUtf8(std::string(trimBlanks(text)));
  const auto row = static_cast<lxw_row_t>(sheetRow());
  lxw_format* f = centred ? book_->headingCentred : book_->heading;
  // The library refuses to merge a single cell, so a report of one column writes it plainly.
  if (aFields.size() > 1)
    worksheet_merge_range(book_->sheet, row, 0, row, static_cast<lxw_col_t>(aFields.size() - 1), utf8.c_str(), f);
  else
    worksheet_write_string(book_->sheet, row, 0, utf8.c_str(), f);
}

void CREPEXCEL::putLine() {
  if (!lineHasCells_) {
    writeText(cRigaStamp);
    return;
  }
  std::vector<Value> values;
  values.reserve(aFields.size());
  for (const auto& c : aFields) values.push_back(c.xFldPrint);
  writeCells(Kind::Body, values);
}

void CREPEXCEL::Print(int row, int col, const std::string& text) {
  if (!book_ || !book_->sheet) return;
  const std::string utf8 = cp::toUtf8(std::string(trimBlanks(text)));
  // Rows and columns count from 1 here and from 0 in the sheet; zero or less lands in the first.
  worksheet_write_string(book_->sheet, static_cast<lxw_row_t>(std::max(1, row) - 1),
                         static_cast<lxw_col_t>(std::max(1, col) - 1), utf8.c_str(), book_->heading);
  // The next line never moves up: with nRow at 4, printing on row 2 gives 5 and on row 10 gives
  // 11.
  nRow = std::max(nRow, row) + 1;
}

void CREPEXCEL::ShowTitles() {
  std::vector<Value> titles;
  for (const auto& c : aFields) {
    std::string title = c.cTitle;
    // A semicolon in a title is a line break, shown as such because title formats wrap text.
    for (char& ch : title)
      if (ch == ';') ch = '\n';
    titles.push_back(Value::text(title));
  }
  // Only the first titles set it: with nRow at 4 they go to row index 4 and the value is 5;
  // repeated titles leave it.
  if (nFirstBodyRow == 0) nFirstBodyRow = sheetRow() + 1;
  writeCells(Kind::Title, titles);
  ++nRow;
}

void CREPEXCEL::ShowTotal(bool sub) {
  std::vector<Value> values;
  for (auto& c : aFields) {
    const bool shows = sub ? c.lShowSubTotal : c.lShowTotal;
    // A column without a total still gets an empty value, which keeps the others aligned and
    // colours its cell.
    values.push_back(shows ? Value::number(sub ? c.nSubTotal : c.nTotal) : Value());
  }
  writeCells(Kind::Total, values);
  ++nRow;
}

}  // namespace fondaco::reporting
