// The report engine: every tabular listing is a list of columns (title, value callback, width, picture) laid out
// line by line in a grid of character cells over a data source (a table walked by a cursor, or a list of rows),
// with page breaks, column titles, page headers and footers, group breaks with subtotals, grand totals and
// wrapped cells. The same walk writes to a device of character cells (`CellDevice`: printer, preview, PDF
// recording or plain text pages) or, by the subclasses, to a file (`CREPCSV`).
//
// How a run goes (`Exec`): before the first record the report header, the page header and the column titles;
// for each record the page check (`CtrlPage`), the record's line or lines (`PrintIt`), the move to the next; a
// record starting a new group first closes the old one (subtotals, group footer) and opens the new one (group
// header, titles). At the end the last subtotals, the grand totals, the page and report footers. An empty source
// prints nothing at all. Rows are counted from 0 on each page; the device's from 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "expr/value.h"

namespace fondaco::xbase {
class Cursor;
}

namespace fondaco::reporting {

class CREPORT;
class ReportSource;

// The body fonts of a print job: ten, twelve and seventeen characters per inch.
enum class Font { k10, k12, k17 };

// What the engine writes on: text in character cells of the current font.
class CellDevice {
 public:
  virtual ~CellDevice() = default;
  // Characters per line and lines per page in a font, in the current orientation.
  virtual int lineChars(Font f) const = 0;
  virtual int pageLines(Font f) const = 0;
  void setFont(Font f) { font_ = f; }
  void setLandscape(bool on) { landscape_ = on; }
  Font font() const { return font_; }
  bool landscape() const { return landscape_; }
  virtual void startPage() = 0;
  virtual void endPage() = 0;
  // A text at (row, column), both from 1, in the current font.
  virtual void text(int row, int col, const std::string& text) = 0;
  // The device keeps pages to show or convert (a preview, a PDF recording) instead of printing them.
  virtual bool records() const { return true; }

 protected:
  Font font_ = Font::k10;
  bool landscape_ = false;
};

// Plain text pages in memory: the text device of the engine, what the preview and the tests read.
class TextPages : public CellDevice {
 public:
  TextPages(int portraitChars = 80, int portraitLines = 66);
  int lineChars(Font f) const override;
  int pageLines(Font f) const override;
  void startPage() override;
  void endPage() override {}
  void text(int row, int col, const std::string& text) override;

  const std::vector<std::vector<std::string>>& pages() const { return pages_; }
  // Every page's lines without trailing blanks, pages separated by a form feed line.
  std::string all() const;

 private:
  int chars_, lines_;
  std::vector<std::vector<std::string>> pages_;
};

// One column (`CREPCOLUMN`).
struct CREPCOLUMN {
  // `value(true)` is the value printed; `value(false)` a sample to size the column.
  CREPCOLUMN(std::string title, std::function<expr::Value(bool)> value, bool wrap = true, int width = 0,
             std::string picture = "", bool euro = false, std::string name = "", char type = 0);

  std::string cTitle, cPicture, cName;
  std::function<expr::Value(bool)> bData;
  int nWidth = 0;
  char cType = 'C';
  char cJustify = 'C';     // the title: 'C' centred, 'R' right, 'L' left; numbers are right-justified
  char cColumnTrim = 'R';  // a text value trimmed on the right, 'L' left, 'A' both
  bool lWrap = true, lEuro = false;
  bool lShowTotal = false, lShowSubTotal = false;
  // A total other than the plain sum: (report, column, running value, value, is a subtotal) gives the new one.
  std::function<double(CREPORT&, CREPCOLUMN&, double, const expr::Value&, bool)> bTotal;
  std::string cNoLineDelim = "~~";  // a line break inside a value
  // Child lines: a column with `lChild` walks the records of `childSource` that belong to the current record
  // (`bToDo` positions them; false: none), a line for each: the first with the record's line, the others with
  // the columns of `aToBlank` (positions from 1) left blank and out of the totals.
  bool lChild = false;
  ReportSource* childSource = nullptr;
  std::function<bool(CREPORT&)> bToDo;
  std::vector<size_t> aToBlank;

  // ---- the run's state ----
  int nCol = 0;           // its first cell (from 0)
  int nPRow = 1;          // the line of a wrapped value printed next
  double nTotal = 0, nSubTotal = 0;
  bool lMoreToPrint = false;
  int nDecimals = -1;     // the decimals of the last number printed (what its totals carry)
  std::string cToPrint;   // the wrapped value, its lines separated by "\n"
  expr::Value xFldPrint;  // what the file outputs write for this column on the current line

  // The column's width: the given one, else the widest title line or the sample value.
  void Width();
  // The value as it prints, through the picture.
  std::string formatted(const expr::Value& v) const;
};

// The data source walked by a report.
class ReportSource {
 public:
  virtual ~ReportSource() = default;
  virtual bool first() = 0;  // to the first record; false when there is none
  virtual bool next() = 0;   // to the next one; false at the end
  virtual double progress() { return 0; }  // 0 .. 1
};

// A table through a cursor (its order and scope as set), the records meeting `bFor` while `bWhile` holds.
class TableSource : public ReportSource {
 public:
  explicit TableSource(xbase::Cursor& c) : c_(c) {}
  std::function<bool()> bFor, bWhile;
  bool first() override;
  bool next() override;
  double progress() override;

 private:
  bool acceptable();
  xbase::Cursor& c_;
};

// A list of rows (`CREPARRAY`): the columns read the current row by position (`setData`).
class RowsSource : public ReportSource {
 public:
  explicit RowsSource(std::vector<std::vector<expr::Value>> rows = {}) : rows_(std::move(rows)) {}
  // Other rows to walk (a child source given the current record's children).
  void setRows(std::vector<std::vector<expr::Value>> rows) {
    rows_ = std::move(rows);
    nIdx = 0;
  }
  bool first() override {
    nIdx = 0;
    return !rows_.empty();
  }
  bool next() override { return ++nIdx < rows_.size(); }
  double progress() override { return rows_.empty() ? 1 : static_cast<double>(nIdx + 1) / static_cast<double>(rows_.size()); }
  // The value at a position of the current row ("<Null>" without a current row).
  expr::Value getVal(size_t position) const;
  size_t Count() const { return rows_.size(); }
  size_t nIdx = 0;

 private:
  std::vector<std::vector<expr::Value>> rows_;
};

// The engine, with groups (`CREPORT`, `CREPGROUP`).
class CREPORT {
 public:
  CREPORT(CellDevice* device, ReportSource* source);
  virtual ~CREPORT() = default;

  // ---- the columns ----
  std::vector<CREPCOLUMN> aFields;
  void AddColumn(CREPCOLUMN c);
  void InsColumn(CREPCOLUMN c, size_t position);  // from 1
  void DelColumn(size_t position);
  // The position (from 1) of the column named so, any case; 0 when none.
  size_t GetNumFld(const std::string& name) const;
  CREPCOLUMN* GetFld(const std::string& name);
  // Binds every column to the row element at its position (a list source).
  void setData(RowsSource& rows);

  // ---- what the caller sets ----
  std::function<void(CREPORT&)> bHeader, bFooter, bRepHeader, bRepFooter;
  std::function<void(CREPORT&, bool last)> bAfterLine;
  std::function<bool(CREPORT&)> bPageBreak;
  // Groups: a new group starts at the current record; its header and footer.
  std::function<bool(CREPORT&)> bGroupBreak;
  std::function<void(CREPORT&)> bGroupHeader, bGroupFooter;
  std::string cTitle;   // the default page header's title line
  std::string company;  // the default page header's company name
  cal::Day today = cal::kEmpty;  // the default page header's date (empty: today)
  bool lGrid = false, lUndTitles = false, lCenterReport = false, lShowTitles = true, lShowTotal = false;
  // The listing was prepared for the spreadsheet output (without it the spreadsheet refuses).
  bool lXls = false;
  bool lSummary = false, lGroupEject = false, lShowSubTotal = false, lAutoPage = true, lForm = false;
  int nStartCol = 0, nLastRow = 57, nFootRow = 3, nColSpace = 1, nWidth = 80;
  // The grid's characters on a text device: top-left, horizontal, top tee, top-right, vertical, bottom-right,
  // bottom tee, bottom-left, left tee, cross, right tee.
  std::string cBoxString = "+-++|++++++";
  char cTitleUnd = '-';
  // Set (by the progress window's cancel) to stop the walk.
  const bool* stop = nullptr;
  std::function<void(double)> progress;

  // ---- the run ----
  // Runs the report; false when nothing was printed (an empty source or nothing met the conditions).
  virtual bool Exec();
  // Fits the columns on the page: the normal font, then 12 and 17 per inch, then landscape, then the widest
  // text columns narrowed (never below 4).
  void driver();
  void SetFont(Font f);
  // Writes a free text at a row and column of the current page (header and footer callbacks).
  virtual void Print(int row, int col, const std::string& text);
  // Prints the composed line and moves to the next row; summary mode drops detail lines unless forced.
  int IncRow(bool force = false);
  void EmptyLine() { (void)IncRow(true); }

  int nRow = 0, nPageNo = 1, nMaxTitleLen = 0;
  bool lStampato = false, lWrapping = false, lNowTitle = false, lNowTotal = false, lEnding = false;
  Font bodyFont = Font::k10;
  bool landscape = false;
  std::string cRigaStamp;  // the line being composed
  CellDevice* device() { return device_; }

 protected:
  // The steps a file output replaces.
  virtual void ShowTitles();
  virtual void ShowTotal(bool sub);
  virtual void GridTop();
  virtual void GridBottom();
  virtual void Eject();
  virtual void begin() {}
  virtual void finish() {}
  virtual bool fileOutput() const { return false; }
  // Writes the composed line (`cRigaStamp`, or the columns' `xFldPrint` when `lineHasCells_`) at the current row.
  virtual void putLine();
  // The default page header: a blank line, the date, the company centred and the page, the title.
  void Testa();
  void ShowHeader();
  void ShowFooter();
  void CtrlPage(bool forced = false);
  void PrintIt();
  void SetCols();
  void SetTitles();
  std::string gridLine(char left, char tee, char right) const;
  // Puts `text` into the composed line at cell `col`.
  void place(int col, const std::string& text);
  std::vector<std::vector<std::string>> titleLines_;  // per column, its title lines
  bool lineHasCells_ = false;  // the composed line holds column values (not only free text)
  void GridSide();

 private:
  void showColumn(CREPCOLUMN& c, bool continuation);
  void printLine(const std::vector<size_t>& blank);
  void closeGroup(bool summaryBreak);
  bool full();
  CellDevice* device_;
  ReportSource* source_;
  bool pageOpen_ = false;
  int groupPrinted_ = 0;  // records printed since the group began
  unsigned meter_ = 0;
};

// A report written to a file (the CSV and spreadsheet outputs): one long page, no grid, no page breaks.
class FileReport : public CREPORT {
 public:
  FileReport(ReportSource* source, std::string path);
  const std::string& path() const { return path_; }
  // Why the file could not be written ("" when it was).
  const std::string& problem() const { return problem_; }

 protected:
  void GridTop() override {}
  void GridBottom() override {}
  void Eject() override { ++nPageNo; }
  bool fileOutput() const override { return true; }
  std::string path_, problem_;
};

// The CSV output (`CREPCSV`): each line one record's values, ";" between them, as RFC 4180 quotes them (a value
// holding ";", a quote or a line break is quoted, quotes doubled; nothing replaced, nothing cut), in UTF-8 with
// its mark so that accented letters and "€" read back exactly; lines of free text (headers, footers) become
// lines of empty fields.
class CREPCSV : public FileReport {
 public:
  CREPCSV(ReportSource* source, std::string path) : FileReport(source, std::move(path)) {}
  bool Exec() override;
  void Print(int row, int col, const std::string& text) override;

 protected:
  void ShowTitles() override;
  void ShowTotal(bool sub) override;
  void putLine() override;

 private:
  void writeFields(const std::vector<std::string>& fields);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
};

// The outputs write their file whole under `partName(path)` and then put it in its place, so that a full disk
// or a stop halfway never leaves a cut file under the name chosen nor spoils the one that was there. With
// `written` false (or when the rename fails) the part is removed and false returned.
std::string partName(const std::string& path);
bool putInPlace(const std::string& path, bool written);

// A text centred in a line of `width` cells (padded on both sides; a wider text as it is).
std::string centred(const std::string& s, int width);

// A value as a file output writes it: text trimmed, a number with a point and the decimals it carries, a date as
// "dd-mm-yyyy", a logical ".T." (false and empty values: nothing).
std::string fileText(const expr::Value& v);

}  // namespace fondaco::reporting
