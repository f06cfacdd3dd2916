// The report engine: the walk, the line composition, the pages, the groups and totals, and the CSV output.
#include "reporting/report.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/csv.h"
#include "base/decimal.h"
#include "base/text.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"

namespace fondaco::reporting {

using expr::Value;

namespace {

// The lines of a text: its own line breaks, each line cut at `width`.
std::vector<std::string> cutLines(const std::string& text, int width) {
  // The result holds at least one line: an empty text gives one empty line, and "a\n" gives "a"
  // and an empty one.
  std::vector<std::string> out;
  const size_t w = static_cast<size_t>(std::max(1, width));
  size_t at = 0;
  while (true) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) out.push_back("");
    // a long line breaks after its last blank that fits; a word longer than the cell is cut where it must
    size_t k = 0;
    while (k < line.size()) {
      if (line.size() - k <= w) {
        out.push_back(line.substr(k));
        break;
      }
      // The search starts one past the width, so words that fill the cell exactly still fit: "alfa
      // beta gamma" at width 9 finds the blank at 9 and gives "alfa beta" and "gamma".
      size_t cut = line.rfind(' ', k + w);
      // A blank at `k` itself would give an empty piece, so it counts as no blank and the text is
      // cut at the width.
      if (cut == std::string::npos || cut <= k) {
        out.push_back(line.substr(k, w));
        k += w;
        continue;
      }
      out.push_back(std::string(trimRight(line.substr(k, cut - k))));
      k = cut + 1;
      while (k < line.size() && line[k] == ' ') ++k;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string centred(const std::string& s, int width) {
  // a text wider than the line is never cut: it takes the line whole
  if (static_cast<int>(s.size()) >= width) return s;
  // The half is rounded down, so an odd blank falls on the right: 3 characters in a width of 10
  // get 3 blanks before them.
  const size_t left = static_cast<size_t>(width - static_cast<int>(s.size())) / 2;
  return padRight(std::string(left, ' ') + s, static_cast<size_t>(width));
}

namespace {

// A text wider than the cell is returned whole, so a large number is never shown with digits
// missing.
std::string rightAligned(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s;
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

std::string trimLeft(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // An empty `from` would match at every position; `showColumn` relies on this return for columns
  // without a line delimiter.
  if (from.empty()) return s;
  // The search resumes after the inserted text, so a `to` that contains `from` cannot loop
  // forever.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The text device

TextPages::TextPages(int portraitChars, int portraitLines) : chars_(portraitChars), lines_(portraitLines) {}

int TextPages::lineChars(Font f) const {
  // a line of 8 inches (portrait) or 11 (landscape) at 10, 12 or 17 characters per inch
  const double inches = landscape_ ? chars_ * 11.0 / 8.0 / 10.0 : chars_ / 10.0;
  const double perInch = f == Font::k10 ? 10 : f == Font::k12 ? 12 : 17;
  // For 80 characters, portrait is 8 inches and gives 80, 96 or 136 per line; landscape is 11
  // inches and gives 110, 132 or 187.
  return static_cast<int>(inches * perInch);
}

// The font does not change the line count here; 66 portrait lines become 66 * 17 / 22 = 51 in
// landscape.
int TextPages::pageLines(Font) const { return landscape_ ? lines_ * 17 / 22 : lines_; }

void TextPages::startPage() { pages_.emplace_back(); }

// Rows and columns count from 1. The line grows with blanks up to the text, and a later text
// overwrites the cells it covers, as a second write on the same row does.
void TextPages::text(int row, int col, const std::string& t) {
  if (pages_.empty()) startPage();
  if (row < 1 || col < 1) return;
  auto& page = pages_.back();
  if (page.size() < static_cast<size_t>(row)) page.resize(static_cast<size_t>(row));
  std::string& line = page[static_cast<size_t>(row - 1)];
  const size_t at = static_cast<size_t>(col - 1);
  if (line.size() < at + t.size()) line.resize(at + t.size(), ' ');
  line.replace(at, t.size(), t);
}

std::string TextPages::all() const {
  std::string out;
  for (size_t p = 0; p < pages_.size(); ++p) {
    if (p) out += "\f\n";
    for (const auto& line : pages_[p]) out += std::string(trimRight(line)) + "\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Columns

CREPCOLUMN::CREPCOLUMN(std::string title, std::function<Value(bool)> value, bool wrap, int width, std::string picture,
                       bool euro, std::string name, char type)
    : cTitle(std::move(title)), cPicture(std::move(picture)), bData(std::move(value)), nWidth(width), lWrap(wrap),
      lEuro(euro) {
  cName = name.empty() ? cTitle : std::move(name);
  // The type is taken from a sample value read now, with `bData(false)`, unless the caller names
  // one; the getter must therefore be able to answer before the report runs.
  const Value sample = bData ? bData(false) : Value();
  cType = type ? type : sample.isNumber() ? 'N' : sample.isDate() ? 'D' : sample.isLogical() ? 'L' : 'C';
  if (cType == 'N') cJustify = 'R';
  Width();
}

// A width already set is kept. Otherwise the widest of the title's lines and the sample decides:
// the title "Data;doc." needs 4, a date sample 10, so the column gets 10. A nil or logical sample
// counts as 3.
void CREPCOLUMN::Width() {
  if (nWidth > 0) return;
  int widest = 0;
  for (const auto& line : cutLines(replaceAll(cTitle, ";", "\n"), 1000)) widest = std::max(widest, static_cast<int>(line.size()));
  const Value sample = bData ? bData(false) : Value();
  int sampleWidth = 3;
  if (sample.isText()) sampleWidth = static_cast<int>((cPicture.empty() ? sample.asText() : expr::transform(sample, cPicture)).size());
  else if (sample.isDate()) sampleWidth = 10;
  else if (sample.isNumber()) sampleWidth = static_cast<int>((cPicture.empty() ? expr::toText(sample) : expr::transform(sample, cPicture)).size());
  nWidth = std::max({1, widest, sampleWidth});
}

std::string CREPCOLUMN::formatted(const Value& v) const {
  if (v.isNil()) return "";
  // The picture comes before the rules for logicals and dates, so with a picture it alone decides
  // how they look.
  if (!cPicture.empty()) return expr::transform(v, cPicture);
  if (v.isLogical()) return v.asLogical() ? ".T." : ".F.";
  if (v.isDate() && v.asDate() == cal::kEmpty) return "";  // an empty date prints blank, not "  -  -    "
  return expr::toText(v);
}

// ---------------------------------------------------------------------------------------------------------
// Sources

bool TableSource::acceptable() { return !c_.eof() && (!bWhile || bWhile()) && (!bFor || bFor()); }

// `bWhile` ends the walk at the first record that fails it, `bFor` only passes over a record; an
// unset condition holds for every record.
bool TableSource::first() {
  if (!c_.goTop()) return false;
  while (!c_.eof()) {
    if (bWhile && !bWhile()) return false;
    if (!bFor || bFor()) return true;
    if (!c_.skip(1)) return false;
  }
  return false;
}

// Steps off the current record before testing, so it must follow a `first` or `next` that answered
// true.
bool TableSource::next() {
  while (true) {
    if (!c_.skip(1) || c_.eof()) return false;
    if (bWhile && !bWhile()) return false;
    if (!bFor || bFor()) return true;
  }
}

double TableSource::progress() {
  auto n = c_.keyNo();
  auto all = c_.keyCount();
  // An unknown position or count, or an empty table, reads as 0 and avoids a division by zero.
  return n && all && *all > 0 ? static_cast<double>(*n) / static_cast<double>(*all) : 0;
}

Value RowsSource::getVal(size_t position) const {
  // Past the last row each column shows this text; a row shorter than the columns gives an empty
  // value instead.
  if (nIdx >= rows_.size()) return Value::text("<Null>");
  const auto& row = rows_[nIdx];
  return position < row.size() ? row[position] : Value();
}

// ---------------------------------------------------------------------------------------------------------
// The engine

CREPORT::CREPORT(CellDevice* device, ReportSource* source) : device_(device), source_(source) {
  // Sets `nLastRow` and `nWidth` from the device. Without a device they are left alone, and
  // `FileReport` sets its own last row.
  if (device_) SetFont(Font::k10);
}

void CREPORT::AddColumn(CREPCOLUMN c) { aFields.push_back(std::move(c)); }

void CREPORT::InsColumn(CREPCOLUMN c, size_t position) {
  // Positions count from 1; 0 means the front, and a position past the end appends: with 3
  // columns, 9 is clamped to 4, index 3.
  const size_t at = std::clamp<size_t>(position == 0 ? 1 : position, 1, aFields.size() + 1) - 1;
  aFields.insert(aFields.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
}

void CREPORT::DelColumn(size_t position) {
  if (position >= 1 && position <= aFields.size()) aFields.erase(aFields.begin() + static_cast<std::ptrdiff_t>(position - 1));
}

size_t CREPORT::GetNumFld(const std::string& name) const {
  for (size_t i = 0; i < aFields.size(); ++i)
    if (cp::equalNoCase(aFields[i].cName, name)) return i + 1;
  return 0;
}

// The pointer leads into `aFields`, so adding, inserting or deleting a column can leave it
// dangling.
CREPCOLUMN* CREPORT::GetFld(const std::string& name) {
  const size_t n = GetNumFld(name);
  return n ? &aFields[n - 1] : nullptr;
}

// Binds each column to the row value at its present position, so it is called after the columns
// are in their final order. `rows` is held by pointer and must outlive the columns' use.
void CREPORT::setData(RowsSource& rows) {
  for (size_t i = 0; i < aFields.size(); ++i) {
    RowsSource* r = &rows;
    aFields[i].bData = [r, i](bool print) { return print || r->Count() > 0 ? r->getVal(i) : Value(); };
  }
}

void CREPORT::SetFont(Font f) {
  if (!device_) return;
  const int before = device_->pageLines(bodyFont);
  device_->setFont(f);
  const int after = device_->pageLines(f);
  // Keeps the same height on the paper when the line height changes: with 57 lines before and 65
  // after, 28 written lines become 29 * 65 / 57 - 1 = 32.
  if (before > 0 && nRow > 0) nRow = (nRow + 1) * after / before - 1;
  bodyFont = f;
  // `nFootRow` lines are kept free at the bottom for the footer.
  nLastRow = after - nFootRow;
  nWidth = device_->lineChars(f);
}

void CREPORT::driver() {
  if (!device_ || !lAutoPage || aFields.empty()) return;
  auto needed = [&] {
    int w = 0;
    for (const auto& c : aFields) w += c.nWidth;
    return w + static_cast<int>(aFields.size()) + 1 + nStartCol;
  };
  // Portrait is tried in all three fonts before landscape. Columns of 30, 30 and 20 need 80 + 3 +
  // 1 = 84 cells; portrait A4 holds 74 at 10 per inch and 89 at 12, so 12 is taken.
  for (bool land : {false, true}) {
    device_->setLandscape(land);
    landscape = land;
    for (Font f : {Font::k10, Font::k12, Font::k17})
      if (needed() <= device_->lineChars(f)) {
        SetFont(f);
        return;
      }
  }
  // not even landscape at 17 per inch: the widest text columns lose a character at a time, never below 4
  std::vector<size_t> candidates;
  for (size_t i = 0; i < aFields.size(); ++i)
    if (aFields[i].cType == 'C') candidates.push_back(i);
  // Numbers, dates and logicals keep their widths. The loop ends when the line fits or no text
  // column wider than 4 is left, so a listing with many columns can still exceed the line.
  while (needed() > device_->lineChars(Font::k17) && !candidates.empty()) {
    auto widest = std::max_element(candidates.begin(), candidates.end(),
                                   [&](size_t a, size_t b) { return aFields[a].nWidth < aFields[b].nWidth; });
    if (aFields[*widest].nWidth > 4) --aFields[*widest].nWidth;
    else candidates.erase(widest);
  }
  SetFont(Font::k17);
}

// `col` counts from 0 here, as `nCol` does, while the device counts from 1; `putLine` writes the
// finished line from column 1.
void CREPORT::place(int col, const std::string& text) {
  const size_t at = static_cast<size_t>(std::max(0, col));
  if (cRigaStamp.size() < at + text.size()) cRigaStamp.resize(at + text.size(), ' ');
  cRigaStamp.replace(at, text.size(), text);
}

// Writes straight to the device without moving `nRow`, so the caller must keep clear of the rows
// `IncRow` will use.
void CREPORT::Print(int row, int col, const std::string& text) {
  if (!device_) return;
  if (!pageOpen_) {
    device_->startPage();
    pageOpen_ = true;
  }
  device_->text(row, col, text);
}

int CREPORT::IncRow(bool force) {
  // summary mode drops the detail lines: neither written nor counted
  if (!(lSummary && !force && !lNowTitle && !lNowTotal)) {
    putLine();
    ++nRow;
  }
  // Cleared even when the line was dropped, or its cells would show up in the next one written.
  cRigaStamp.clear();
  lineHasCells_ = false;
  for (auto& c : aFields) c.xFldPrint = Value();
  return nRow;
}

void CREPORT::putLine() {
  if (!device_) return;
  if (!pageOpen_) {
    device_->startPage();
    pageOpen_ = true;
  }
  // `nRow` counts the lines already written, so this one goes to `nRow + 1`. An empty line still
  // opens the page but draws nothing.
  if (!cRigaStamp.empty()) device_->text(nRow + 1, 1, cRigaStamp);
}

void CREPORT::SetCols() {
  int span = 0;
  for (const auto& c : aFields) span += c.nWidth + nColSpace;
  // A layout of 60 cells on a line of 80 starts at 10; one that is too wide keeps the start it
  // had.
  if (lCenterReport && nWidth - span >= 0) nStartCol = (nWidth - span) / 2;
  // the grid's left side stands in the cell before the first column: never over its first character
  if (lGrid) nStartCol = std::max(1, nStartCol);
  int col = nStartCol;
  for (auto& c : aFields) {
    c.nCol = col;
    col += c.nWidth + nColSpace;
    // One column with a total is enough to turn on the report's total line, and likewise for
    // subtotals.
    if (c.lShowTotal) lShowTotal = true;
    if (c.lShowSubTotal) lShowSubTotal = true;
  }
}

// Cuts the titles at the column widths, so the widths must be final. `nMaxTitleLen` becomes the
// number of rows the titles take, which `Exec` also uses to see whether a group fits.
void CREPORT::SetTitles() {
  titleLines_.clear();
  nMaxTitleLen = 0;
  for (const auto& c : aFields) {
    titleLines_.push_back(cutLines(replaceAll(c.cTitle, ";", "\n"), c.nWidth));
    nMaxTitleLen = std::max(nMaxTitleLen, static_cast<int>(titleLines_.back().size()));
  }
}

std::string CREPORT::gridLine(char left, char tee, char right) const {
  if (aFields.empty()) return "";
  const char h = cBoxString.size() > 1 ? cBoxString[1] : '-';
  // The line starts one cell before the first column, where `GridSide` puts its bar. Widths 5 and
  // 3 from column 1 give a corner, 5 dashes, a tee, 3 dashes and a corner: the tee falls at 6,
  // just before the second column at 7.
  std::string line(static_cast<size_t>(std::max(0, aFields.front().nCol - 1)), ' ');
  for (size_t i = 0; i < aFields.size(); ++i) {
    line += i == 0 ? left : tee;
    line += std::string(static_cast<size_t>(aFields[i].nWidth + std::max(0, nColSpace - 1)), h);
  }
  line += right;
  return line;
}

void CREPORT::GridSide() {
  if (!lGrid || aFields.empty()) return;
  const char v = cBoxString.size() > 4 ? cBoxString[4] : '|';
  for (const auto& c : aFields) place(c.nCol - 1, std::string(1, v));
  const auto& last = aFields.back();
  place(last.nCol + last.nWidth + std::max(0, nColSpace - 1), std::string(1, v));
}

void CREPORT::GridTop() {
  // The horizontal lines need all 11 characters of `cBoxString`: 0 and 3 are the top corners, 5
  // and 7 the bottom ones, 2 and 6 the tees, 8 to 10 the middle line, 1 the dash and 4 the side.
  if (!lGrid || cBoxString.size() < 11) return;
  cRigaStamp = gridLine(cBoxString[0], cBoxString[2], cBoxString[3]);
  (void)IncRow(true);
}

void CREPORT::GridBottom() {
  if (!lGrid || cBoxString.size() < 11) return;
  cRigaStamp = gridLine(cBoxString[7], cBoxString[6], cBoxString[5]);
  (void)IncRow(true);
}

void CREPORT::ShowTitles() {
  // Marks the lines as title lines, which `IncRow` does not drop in summary mode.
  lNowTitle = true;
  GridTop();
  for (int k = 0; k < nMaxTitleLen; ++k) {
    for (size_t i = 0; i < aFields.size(); ++i) {
      const auto& c = aFields[i];
      // A title with fewer lines than the tallest one is blank in the rows below its own.
      const std::string part = static_cast<size_t>(k) < titleLines_[i].size() ? titleLines_[i][static_cast<size_t>(k)] : "";
      const std::string shown = c.cJustify == 'R' ? rightAligned(part, c.nWidth)
                                : c.cJustify == 'L' ? padRight(part, static_cast<size_t>(c.nWidth))
                                                    : centred(part, c.nWidth);
      place(c.nCol, shown);
    }
    GridSide();
    (void)IncRow(true);
  }
  if (lGrid && cBoxString.size() >= 11) {
    cRigaStamp = gridLine(cBoxString[8], cBoxString[9], cBoxString[10]);
    (void)IncRow(true);
  } else if (lUndTitles) {
    for (const auto& c : aFields) place(c.nCol, std::string(static_cast<size_t>(c.nWidth), cTitleUnd));
    (void)IncRow(true);
  }
  lNowTitle = false;
}

// Prints the sums gathered so far and leaves them as they are; clearing subtotals is up to
// `closeGroup` and `CtrlPage`. The sums show in their columns, the other cells stay blank.
void CREPORT::ShowTotal(bool sub) {
  lNowTotal = true;
  if (lGrid && cBoxString.size() >= 11) {
    cRigaStamp = gridLine(cBoxString[8], cBoxString[9], cBoxString[10]);
    (void)IncRow(true);
  }
  for (auto& c : aFields) {
    if (!(sub ? c.lShowSubTotal : c.lShowTotal)) continue;
    const Value v = Value::number(sub ? c.nSubTotal : c.nTotal);
    place(c.nCol, rightAligned(c.formatted(v), c.nWidth));
    c.xFldPrint = v;
    lineHasCells_ = true;
  }
  GridSide();
  (void)IncRow(true);
  GridBottom();
  lNowTotal = false;
}

void CREPORT::Testa() {
  EmptyLine();
  const cal::Day day = today == cal::kEmpty ? cal::today() : today;
  char page[16];
  std::snprintf(page, sizeof page, "Pag. %03d", nPageNo);
  // 18 is the room for the date, 10, and "Pag. 001", 8, so the company is centred in what remains
  // and the page number ends at the right edge.
  cRigaStamp = expr::toText(Value::date(day)) + centred(std::string(trimBlanks(company)), std::max(0, nWidth - 18)) + page;
  (void)IncRow(true);
  cRigaStamp = cTitle.empty() ? "" : centred(cTitle, nWidth);
  (void)IncRow(true);
}

void CREPORT::ShowHeader() {
  if (bHeader) bHeader(*this);
  else Testa();
}

void CREPORT::ShowFooter() {
  if (bFooter) bFooter(*this);
}

void CREPORT::Eject() {
  if (device_) {
    device_->endPage();
    device_->startPage();
    pageOpen_ = true;
  }
  // The row count restarts and the page number rises even without a device.
  nRow = 0;
  ++nPageNo;
}

void CREPORT::showColumn(CREPCOLUMN& c, bool continuation) {
  lineHasCells_ = true;
  if (!continuation) {
    Value v = c.bData ? c.bData(true) : Value();
    if (v.isText()) {
      std::string t = v.asText();
      // 'L' trims the left side, 'A' both, and any other value the right one.
      t = c.cColumnTrim == 'L' ? trimLeft(t) : c.cColumnTrim == 'A' ? std::string(trimBlanks(t)) : std::string(trimRight(t));
      const bool broken = !c.cNoLineDelim.empty() && t.find(c.cNoLineDelim) != std::string::npos;
      t = replaceAll(t, c.cNoLineDelim, "\n");
      v = Value::text(t);
      // Text that may take several lines is stored here and written by the continuation code
      // below, its first line included; anything else is placed at once.
      c.cToPrint = (c.lWrap || broken) ? t : std::string();
      c.nPRow = 1;
      c.lMoreToPrint = c.lWrap || broken;
    } else {
      c.cToPrint.clear();
      c.lMoreToPrint = false;
    }
    // Remembered for the CSV total, which is a bare sum and has no decimals of its own.
    if (v.isNumber()) c.nDecimals = v.decimals();
    // totals
    if (c.lShowTotal && (v.isNumber() || c.bTotal))
      c.nTotal = c.bTotal ? c.bTotal(*this, c, c.nTotal, v, false) : c.nTotal + v.asNumber();
    // The sums grow as cells are shown, so a column blanked on a child line is not added twice.
    // With `bTotal` the callback's answer replaces the sum, also for values that are not numbers.
    if (c.lShowSubTotal && (v.isNumber() || c.bTotal))
      c.nSubTotal = c.bTotal ? c.bTotal(*this, c, c.nSubTotal, v, true) : c.nSubTotal + v.asNumber();
    if (!c.lMoreToPrint) {
      const std::string shown = c.formatted(v);
      const std::string cell = v.isNumber() ? rightAligned(shown, c.nWidth)
                                            : padRight(shown.substr(0, static_cast<size_t>(c.nWidth)), static_cast<size_t>(c.nWidth));
      // A file gets the text at its full length; on paper, text is cut at the column's width so
      // that it cannot run into the next one.
      place(c.nCol, fileOutput() ? shown : cell);
      c.xFldPrint = v;
      return;
    }
  }
  // a wrapped text: its next line
  const std::vector<std::string> lines = cutLines(c.cToPrint, c.nWidth);
  // `nPRow` is the next line to show, from 1. For a text of 3 lines it goes to 2 and 3 with more
  // to print, then past 3, which ends the text and sets it back to 1.
  const size_t k = static_cast<size_t>(std::max(1, c.nPRow)) - 1;
  const std::string line = k < lines.size() ? lines[k] : "";
  const std::string shown = c.cPicture.empty() ? line : expr::transform(Value::text(line), c.cPicture);
  place(c.nCol, padRight(shown.substr(0, static_cast<size_t>(c.nWidth)), static_cast<size_t>(c.nWidth)));
  c.xFldPrint = Value::text(line);
  ++c.nPRow;
  if (static_cast<size_t>(c.nPRow) <= lines.size()) {
    c.lMoreToPrint = true;
    lWrapping = true;
  } else {
    c.lMoreToPrint = false;
    c.nPRow = 1;
  }
}

void CREPORT::PrintIt() {
  // a column producing child lines: its first child goes with the record's line, each further one on a line
  // of its own
  CREPCOLUMN* child = nullptr;
  // The child's `first` runs before the record's line is composed, so that columns reading the
  // child find its first row. The first column whose `bToDo` allows it and whose source has rows
  // is the only one used.
  for (auto& c : aFields)
    if (c.lChild && c.childSource && (!c.bToDo || c.bToDo(*this)) && c.childSource->first()) {
      child = &c;
      break;
    }
  printLine({});
  while (child && !(stop && *stop) && child->childSource->next()) {
    CtrlPage();
    printLine(child->aToBlank);
  }
}

void CREPORT::printLine(const std::vector<size_t>& blank) {
  lWrapping = false;
  for (size_t i = 0; i < aFields.size(); ++i) {
    CREPCOLUMN& c = aFields[i];
    // `blank` holds column numbers from 1, hence the `i + 1`. Clearing `lMoreToPrint` keeps an old
    // wrapped text from continuing here.
    if (std::find(blank.begin(), blank.end(), i + 1) != blank.end()) {
      c.lMoreToPrint = false;
      continue;
    }
    showColumn(c, false);
  }
  GridSide();
  (void)IncRow();
  while (lWrapping) {
    // The page is checked between lines, while `cRigaStamp` is empty: totals and titles are
    // composed in that same buffer.
    CtrlPage();
    // Reset before the pass; `showColumn` raises it again for each column with text left, so the
    // loop ends with the longest text.
    lWrapping = false;
    std::vector<CREPCOLUMN*> more;
    for (auto& c : aFields)
      if (c.lMoreToPrint) more.push_back(&c);
    for (CREPCOLUMN* c : more) showColumn(*c, true);
    GridSide();
    (void)IncRow();
  }
}

// A file has no pages: its rows never break, however many (a header repeated inside the data would spoil it).
bool CREPORT::full() { return fileOutput() ? false : bPageBreak ? bPageBreak(*this) : nRow > nLastRow; }

// Closes the page with the sums so far, or the grid's bottom, then writes the footer, starts a new
// page and repeats header and titles. Without `forced` it acts only when the page is full, so it
// can be called before every line.
void CREPORT::CtrlPage(bool forced) {
  if (!full() && !forced) return;
  const bool groups = static_cast<bool>(bGroupBreak);
  if (groups && lShowSubTotal && !lSummary && groupPrinted_ > 0) {
    // the subtotals so far, kept for the group's end
    std::vector<double> kept;
    for (auto& c : aFields) kept.push_back(c.nSubTotal);
    ShowTotal(true);
    for (size_t i = 0; i < aFields.size(); ++i) aFields[i].nSubTotal = kept[i];
  } else if (lShowTotal) {
    ShowTotal(false);
  } else {
    GridBottom();
  }
  // A forced break with `lGroupEject` also ends the group: its footer still goes on the old page,
  // and the subtotals restart from zero.
  if (lGroupEject && forced) {
    if (bGroupFooter) bGroupFooter(*this);
    for (auto& c : aFields) c.nSubTotal = 0;
  }
  ShowFooter();
  Eject();
  ShowHeader();
  if (groups && bGroupBreak(*this) && bGroupHeader) bGroupHeader(*this);
  if (lShowTitles) ShowTitles();
  else GridTop();
}

// Subtotals are printed before they are cleared, and `bGroupFooter` runs after that, so it finds
// `nSubTotal` at 0.
void CREPORT::closeGroup(bool summaryBreak) {
  if (lShowSubTotal) ShowTotal(true);
  else if (!fileOutput()) GridBottom();
  for (auto& c : aFields) c.nSubTotal = 0;
  if (summaryBreak && lShowSubTotal) GridBottom();
  if (bGroupFooter) bGroupFooter(*this);
}

bool CREPORT::Exec() {
  lStampato = false;
  // With no records nothing is written, not even a header, and `lStampato` stays false.
  if (!source_ || aFields.empty() || !source_->first()) return false;
  if (lForm) lGrid = true;
  if (lGrid) {
    // The bar of the first column stands one cell to its left, and a single cell between columns
    // holds the bar they share.
    if (nStartCol == 0) nStartCol = 1;
    nColSpace = 1;
  }
  // Columns are placed and titles cut before the first output, because header, titles and grid all
  // use the result.
  SetCols();
  SetTitles();
  begin();
  nRow = 0;
  nPageNo = 1;
  const bool groups = static_cast<bool>(bGroupBreak);
  if (bRepHeader) bRepHeader(*this);
  ShowHeader();
  if (groups && bGroupBreak(*this) && bGroupHeader) bGroupHeader(*this);
  if (lShowTitles) ShowTitles();
  else GridTop();
  bool stopped = false;
  while (true) {
    // Read before each record, so a cancel takes effect between records; the totals and the footer
    // are still written.
    if (stop && *stop) {
      stopped = true;
      break;
    }
    CtrlPage();
    PrintIt();
    ++groupPrinted_;
    lStampato = true;
    // The source moves on before `bAfterLine` and `bGroupBreak` are called: both see the record
    // about to be printed. After the last record the loop ends here.
    if (!source_->next()) break;
    // the meter and the cancel button, now and then: asking the source where it stands costs a read
    if (progress && (++meter_ & 63) == 0) progress(source_->progress());
    if (bAfterLine) bAfterLine(*this, false);
    if (groups && bGroupBreak(*this)) {
      if (lSummary) {
        if (bGroupHeader) bGroupHeader(*this);
        closeGroup(true);
      } else if (lGroupEject) {
        CtrlPage(true);
      } else {
        closeGroup(false);
        // a group starts on a new page when its header, its titles and a first line do not fit on this one
        const int titleRows = lShowTitles ? nMaxTitleLen + (lGrid ? 2 : lUndTitles ? 1 : 0) : (lGrid ? 1 : 0);
        // One row is counted for the group header, then the titles and a first line. With 2 title
        // rows and `nLastRow` 60, a group still starts at `nRow` 57, since 57 + 4 is 61, and moves
        // to a new page from 58.
        if (full() || nRow + 1 + titleRows + 1 > nLastRow + 1) {
          ShowFooter();
          Eject();
          ShowHeader();
        }
        if (bGroupHeader) bGroupHeader(*this);
        if (lShowTitles) ShowTitles();
        else GridTop();
      }
      // Reset after the break is handled: `CtrlPage` prints subtotals only when the group has
      // printed a record, so a page turned right after this shows none.
      groupPrinted_ = 0;
    }
  }
  // Set while the closing callbacks and `finish` run, so that they can tell the end from an
  // ordinary break.
  lEnding = true;
  if (stopped) {
    cRigaStamp = "Stampa interrotta da operatore.";
    (void)IncRow(true);
  }
  // The last record gets this call with true in place of the one with false.
  if (bAfterLine) bAfterLine(*this, true);
  if (groups) {
    // No break follows the last record, so its group is closed here, before the grand total.
    closeGroup(lSummary);
    if (lShowTotal) ShowTotal(false);
  } else if (lShowTotal) {
    ShowTotal(false);
  } else {
    GridBottom();
  }
  ShowFooter();
  if (bRepFooter) bRepFooter(*this);
  if (device_ && pageOpen_) device_->endPage();
  pageOpen_ = false;
  finish();
  lEnding = false;
  return lStampato;
}

// ---------------------------------------------------------------------------------------------------------
// CSV

std::string partName(const std::string& path) { return path + ".part"; }

bool putInPlace(const std::string& path, bool written) {
  const std::string part = partName(path);
  // On POSIX `rename` replaces an existing file in one step. If it fails, or the writing did, the
  // part file is removed and whatever stood at `path` remains.
  if (written && std::rename(part.c_str(), path.c_str()) == 0) return true;
  std::remove(part.c_str());
  return false;
}

// Zero, false and an empty date give an empty field, so in a file they look the same as a missing
// value.
std::string fileText(const Value& v) {
  if (v.isText()) return std::string(trimBlanks(v.asText()));
  if (v.isNumber()) {
    if (v.asNumber() == 0) return "";
    return std::string(trimBlanks(dec::formatFixed(v.asNumber(), std::max(0, v.decimals())).value_or(expr::toText(v))));
  }
  if (v.isDate()) return v.asDate() == cal::kEmpty ? "" : expr::toText(v);
  if (v.isLogical()) return v.asLogical() ? ".T." : "";
  return "";
}

// With no device, the base constructor sets no font and the base `Print` and `putLine` write
// nothing; a file report brings its own.
FileReport::FileReport(ReportSource* source, std::string path) : CREPORT(nullptr, source), path_(std::move(path)) {
  nLastRow = 100000;
  lCenterReport = false;
}

bool CREPCSV::Exec() {
  file_.reset(std::fopen(partName(path_).c_str(), "wb"));
  if (!file_) {
    problem_ = "Non \xE8 stato possibile creare il file: " + path_;
    return false;
  }
  std::fputs("\xEF\xBB\xBF", file_.get());  // UTF-8, as the reader is told
  lCenterReport = false;
  lGrid = false;
  nLastRow = 100000;
  const bool printed = CREPORT::Exec();
  // A full disk may show only when the buffers are flushed or the file is closed, so both results
  // count. `release` hands the file to `fclose`, which keeps `file_` from closing it again, and
  // the rename waits until it is closed.
  bool written = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
  written = std::fclose(file_.release()) == 0 && written;
  written = putInPlace(path_, written);
  if (!written) problem_ = "Scrittura non riuscita del file: " + path_;
  return printed && written;
}

void CREPCSV::writeFields(const std::vector<std::string>& fields) {
  if (!file_) return;
  std::vector<std::string> utf8;
  utf8.reserve(fields.size());
  for (const auto& f : fields) utf8.push_back(cp::toUtf8(f));
  // Fields are converted to UTF-8 to match the mark at the start of the file. A failed write is
  // not tested here; `Exec` finds it through `ferror`.
  const std::string line = csv::row(utf8, ';') + "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_.get());
}

void CREPCSV::putLine() {
  std::vector<std::string> fields;
  fields.reserve(aFields.size());
  // The fields come from the cells' values, not from `cRigaStamp`. A line without cells gives
  // empty fields, one for each column, so text composed only in the buffer does not reach the
  // file.
  for (const auto& c : aFields) fields.push_back(lineHasCells_ ? fileText(c.xFldPrint) : std::string());
  writeFields(fields);
}

void CREPCSV::Print(int, int, const std::string& text) {
  // a free line of the header: its text in the first field
  std::vector<std::string> fields(std::max<size_t>(1, aFields.size()));
  fields[0] = std::string(trimBlanks(text));
  writeFields(fields);
}

void CREPCSV::ShowTitles() {
  std::vector<std::string> fields;
  // The title's line breaks become blanks, so that the titles fill a single row.
  for (const auto& c : aFields) fields.push_back(std::string(trimBlanks(replaceAll(replaceAll(c.cTitle, ";", " "), "\n", " "))));
  writeFields(fields);
  // Counted here because this row does not go through `IncRow`; `ShowTotal` does the same.
  ++nRow;
}

void CREPCSV::ShowTotal(bool sub) {
  std::vector<std::string> fields;
  for (auto& c : aFields) {
    const bool shows = sub ? c.lShowSubTotal : c.lShowTotal;
    Value v = Value::number(sub ? c.nSubTotal : c.nTotal);
    if (shows) {
      // the total carries the decimals of the column's values
      if (c.nDecimals >= 0) v = Value::number(v.asNumber(), 20, c.nDecimals);
    }
    // A column without a total keeps its place with an empty field, and so does a total of zero,
    // which `fileText` leaves blank.
    fields.push_back(shows ? fileText(v) : std::string());
  }
  writeFields(fields);
  ++nRow;
}

}  // namespace fondaco::reporting
