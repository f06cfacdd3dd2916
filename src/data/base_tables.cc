// Writing the shipped base tables.
#include "data/base_tables.h"

#include <filesystem>
#include <sstream>

#include "base/codepage.h"
#include "base/csv.h"
#include "xbase/table.h"

namespace fondaco::data {

namespace fs = std::filesystem;

// Builds each shipped table beside its destination under a ".part" name, fills it from its CSV
// text, closes it and only then renames it. The first failure ends the whole run: tables renamed
// before it stay in place and in `written`, and later ones are not attempted.
Status writeBaseTables(const std::string& folder, const CDATADICT& dict, std::vector<std::string>* written) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Status::ioError("Impossibile creare la cartella " + folder + ": " + ec.message());
  for (const BaseTable& b : shippedBaseTables()) {
    const std::string name = dict.GetName(b.number);
    const std::string path = (fs::path(folder) / name).string();
    const std::string part = path + ".part";
    fs::remove(part, ec);
    xbase::CreateOptions replace;
    replace.replace = true;
    XB_RETURN_IF_ERROR(xbase::Table::create(part, dict.Struct(b.number), replace));
    // Takes its text by value of a finished string, so a message drawn from `ec` is already made
    // when the removals below reuse `ec`.
    auto fail = [&](const std::string& why) {
      fs::remove(part, ec);
      fs::remove(fs::path(part).replace_extension(".fpt"), ec);
      return Status::invalidArgument(name + ": " + why);
    };
    {
      auto opened = xbase::Table::open(part, xbase::OpenOptions{true});
      if (!opened) return fail(opened.status().message());
      xbase::Table& t = **opened;
      std::istringstream in(b.csv);
      csv::Reader reader(in);
      std::vector<std::string> header, row;
      std::string error;
      if (!reader.next(&header, &error)) return fail("intestazione mancante");
      // Position c holds the table field for CSV column c, so the columns may stand in another
      // order than the layout's.
      std::vector<int> fields;
      for (const auto& h : header) {
        const int i = t.fieldIndex(h);
        if (i < 0) return fail("campo " + h + " inesistente");
        fields.push_back(i);
      }
      while (reader.next(&row, &error)) {
        // A row of one empty cell counts as a blank line; in a one-column CSV an empty value
        // therefore adds no record.
        if (row.size() == 1 && row[0].empty()) continue;
        if (row.size() != fields.size()) return fail("riga " + std::to_string(reader.line()) + " di lunghezza errata");
        if (Status s = t.append(); !s) return fail(s.message());
        for (size_t c = 0; c < row.size(); ++c) {
          auto text = cp::fromUtf8(row[c]);
          if (!text) return fail("riga " + std::to_string(reader.line()) + ": testo non rappresentabile");
          if (Status s = t.setFromText(static_cast<size_t>(fields[c]), *text); !s)
            return fail("riga " + std::to_string(reader.line()) + ": " + s.message());
        }
      }
      // The reader stops the loop both at the end of the text and on a fault; only the error text
      // tells them apart.
      if (!error.empty()) return fail(error);
      // on the disk before the rename below puts it in place, as a whole file
      if (Status s = t.flush(); !s) return fail(s.message());
      if (Status s = t.close(); !s) return fail(s.message());
    }
    // the memo (if any) first, then the table: a table is never there without its memo
    const fs::path memo = fs::path(part).replace_extension(".fpt");
    if (fs::exists(memo, ec)) fs::rename(memo, fs::path(path).replace_extension(".fpt"), ec);
    fs::rename(part, path, ec);
    if (ec) return fail(ec.message());
    if (written) written->push_back(name);
  }
  return Status::ok();
}

}  // namespace fondaco::data
