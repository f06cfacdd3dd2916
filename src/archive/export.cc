// The spreadsheet export of a browse, written with libxlsxwriter.
#include "archive/export.h"

#include <xlsxwriter.h>

#include <algorithm>

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::archive {

// The number format of a picture: its decimals after the point, thousands grouped. The mask always marks
// the decimals with "." and the thousands with ","; "@E" only swaps the two characters when shown.
std::string numberFormat(const std::string& picture) {
  std::string mask = picture;
  // A picture may open with "@" and function codes up to the first blank: "@E 9,999.99" leaves the
  // mask "9,999.99". Codes with no mask after them leave an empty text, which ends as "#,##0".
  if (mask.rfind('@', 0) == 0) {
    const size_t blank = mask.find(' ');
    mask = blank == std::string::npos ? "" : mask.substr(blank + 1);
  }
  const size_t at = mask.find('.');
  int decimals = 0;
  // Only an unbroken run of "9" or "#" right after the point counts, so "999.99" gives two
  // decimals and "#,##0.00", while a point with no digits after it gives none.
  if (at != std::string::npos)
    for (size_t i = at + 1; i < mask.size() && (mask[i] == '9' || mask[i] == '#'); ++i) ++decimals;
  return decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(decimals), '0') : "#,##0";
}

bool exportXlsx(CBROWSE& b, const std::string& path, std::string* error) {
  data::Workspace& ws = b.host().workspace();
  xbase::Table* t = ws.table(b.nArea);
  // A selection takes the place of the range, and its records are written in the order it holds
  // them.
  const std::vector<uint32_t> records = b.aSelected.empty() ? b.rows() : b.aSelected;
  if (!t || records.empty()) {
    *error = "Nessun record da esportare.";
    return false;
  }
  lxw_workbook* book = workbook_new(path.c_str());
  if (!book) {
    *error = "Impossibile creare il file " + path;
    return false;
  }
  std::string sheetName = cp::toUtf8(trimBlanks(b.cTitle));
  // Excel refuses these characters in a sheet name, so each becomes a blank: "Listino 1/2" is
  // shown as "Listino 1 2".
  for (char& c : sheetName)
    if (std::string("[]:*?/\\").find(c) != std::string::npos) c = ' ';
  if (sheetName.size() > 31) sheetName.resize(31);
  lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.empty() ? nullptr : sheetName.c_str());
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, "dd/mm/yyyy");
  std::vector<lxw_format*> numbers;
  std::vector<size_t> widths;
  // Formats and widths are indexed like aFields, one entry per column. The format is made once
  // here, since it depends on the column and the euro view, not on the row.
  for (size_t c = 0; c < b.aFields.size(); ++c) {
    lxw_format* f = workbook_add_format(book);
    format_set_num_format(f, numberFormat(b.aFields[c]->picture(b.host().euroView())).c_str());
    numbers.push_back(f);
    const std::string heading = cp::toUtf8(b.heading(static_cast<int>(c)));
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), heading.c_str(), bold);
    widths.push_back(heading.size());
  }
  // The loop below moves the browse's own table, so the current record is noted here and restored
  // afterwards.
  const uint32_t keep = t->recNo();
  const bool euro = b.host().euroView(), vat = b.host().vatView();
  lxw_row_t row = 1;
  for (uint32_t r : records) {
    // The sheet row advances only after a record is written, so one that can't be reached leaves
    // no gap.
    if (!t->goTo(r) || t->eof()) continue;
    for (size_t c = 0; c < b.aFields.size(); ++c) {
      // amounts as the list shows them: in euro, VAT included at the row's rate
      const expr::Value v = b.aFields[c]->viewed(euro, vat);
      const auto col = static_cast<lxw_col_t>(c);
      if (v.isNumber()) {
        worksheet_write_number(sheet, row, col, v.asNumber(), numbers[c]);
        widths[c] = std::max<size_t>(widths[c], 12);
      } else if (v.isDate()) {
        // An empty date leaves its cell blank, but the column still gets room for the ten
        // characters of "dd/mm/yyyy".
        if (v.asDate() != cal::kEmpty) {
          const cal::Ymd d = cal::toYmd(v.asDate());
          lxw_datetime dt{d.year, static_cast<uint8_t>(d.month), static_cast<uint8_t>(d.day), 0, 0, 0};
          worksheet_write_datetime(sheet, row, col, &dt, date);
        }
        widths[c] = std::max<size_t>(widths[c], 10);
      } else if (v.isLogical()) {
        worksheet_write_boolean(sheet, row, col, v.asLogical(), nullptr);
      } else if (v.isText()) {
        const std::string text = cp::toUtf8(trimRight(v.asText()));
        worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
        widths[c] = std::max(widths[c], text.size());
      }
    }
    ++row;
  }
  (void)t->goTo(keep);
  // Two characters of margin, capped at 80: a number column headed "Importo" grew from 7 to 12 and
  // is set to 14.
  for (size_t c = 0; c < widths.size(); ++c)
    worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         static_cast<double>(std::min<size_t>(widths[c] + 2, 80)), nullptr);
  // Closing is what writes the file, so errors of the path or disk show up here. It also frees the
  // workbook with its sheet and formats, even on failure; none of them may be used afterwards.
  const lxw_error e = workbook_close(book);
  if (e != LXW_NO_ERROR) {
    *error = "Impossibile scrivere il file " + path + ": " + lxw_strerror(e);
    return false;
  }
  return true;
}

}  // namespace fondaco::archive
