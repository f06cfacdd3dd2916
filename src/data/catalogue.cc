// Writing the catalogue table from the dictionary.
#include "data/catalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace fondaco::data {

namespace {

using xbase::Status;

// Brings catalogue rows into line with the dictionary: blank rows are added, then each row is
// visited, locked, set field by field and unlocked. A refused lock skips that row without failing
// the run, while a missing field or a driver error ends it. ensureCatalogue fills only a file it
// has just created; fillApplicationRows and topUpCatalogue work on a table already open. Values
// too long for their field are cut.
Status setField(xbase::Table& t, const char* name, std::string_view value) {
  int i = t.fieldIndex(name);
  if (i < 0) return Status::corruption(std::string("catalogo senza il campo ") + name);
  return t.setText(static_cast<size_t>(i), value, /*truncate=*/true);
}

// Only ever grows the table: with 200 rows present and 150 asked for, nothing changes.
Status appendBlankRows(xbase::Table& t, int rows) {
  while (static_cast<int>(t.recordCount()) < rows) {
    XB_RETURN_IF_ERROR(t.append());
    XB_RETURN_IF_ERROR(t.unlockRecord(t.recNo()));
  }
  return Status::ok();
}

// Writes row n from the dictionary: file, folder template, layout function, description, rollover folder
// and transfer callback, and one tag name and key expression per key (the unused ones cleared).
Status writeRow(xbase::Table& t, const CDATADICT& dict, int n, CatalogueReport* report, const RowLock& lock) {
  XB_RETURN_IF_ERROR(t.goTo(static_cast<uint32_t>(n)));
  if (!lock(t, static_cast<uint32_t>(n))) {
    if (report) ++report->rowsSkipped;
    return Status::ok();
  }
  XB_RETURN_IF_ERROR(setField(t, "finome", dict.GetName(n)));
  XB_RETURN_IF_ERROR(setField(t, "fipath", dict.GetPath(n)));
  XB_RETURN_IF_ERROR(setField(t, "fifun", "BaseCrea()"));
  XB_RETURN_IF_ERROR(setField(t, "descriz", dict.GetDesc(n)));
  XB_RETURN_IF_ERROR(setField(t, "fipath2", dict.GetPath2(n)));
  XB_RETURN_IF_ERROR(setField(t, "fifun2", dict.GetAfter(n)));
  // Keys and tags are parallel lists: tag i names key i, so their order must agree.
  auto keys = dict.GetKey(n);
  auto tags = dict.GetIndex(n);
  char name[32];
  for (size_t i = 0; i < 25; ++i) {
    // An undeclared slot is written as blank rather than skipped, so a key dropped from the
    // dictionary does not linger in the row.
    const bool declared = i < keys.size() && !keys[i].expr.empty();
    // Field numbers start at 1: i = 0 gives fintx01, i = 24 gives fintx25.
    std::snprintf(name, sizeof name, "fintx%02zu", i + 1);
    XB_RETURN_IF_ERROR(setField(t, name, declared ? tags[i] : ""));
    std::snprintf(name, sizeof name, "fikey%02zu", i + 1);
    XB_RETURN_IF_ERROR(setField(t, name, declared ? keys[i].expr : ""));
  }
  XB_RETURN_IF_ERROR(t.unlockRecord(static_cast<uint32_t>(n)));
  if (report) ++report->rowsWritten;
  return Status::ok();
}

// Changes only the folder of row 13. A catalogue with fewer rows, or a refused lock, counts as
// success and leaves it alone.
Status pointSetupAtData(xbase::Table& t, const CDATADICT& dict, const RowLock& lock) {
  if (t.recordCount() < 13) return Status::ok();
  XB_RETURN_IF_ERROR(t.goTo(13));
  if (!lock(t, 13)) return Status::ok();
  XB_RETURN_IF_ERROR(setField(t, "fipath", dict.paths().PathDati));
  return t.unlockRecord(13);
}

}  // namespace

bool quickRowLock(xbase::Table& t, uint32_t recNo) {
  // Six attempts with a 100 ms pause after each failure, so a refusal takes at least 600 ms per
  // row.
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (t.lockRecord(recNo)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

Status fillSystemRows(xbase::Table& t, const CDATADICT& dict, int maxFiles, CatalogueReport* report,
                      const RowLock& lock) {
  XB_RETURN_IF_ERROR(appendBlankRows(t, maxFiles));
  XB_RETURN_IF_ERROR(t.goTo(1));
  if (lock(t, 1)) {
    XB_RETURN_IF_ERROR(setField(t, "finome", dict.GetName(1)));
    XB_RETURN_IF_ERROR(setField(t, "descriz", dict.GetDesc(1)));
    XB_RETURN_IF_ERROR(t.unlockRecord(1));
    if (report) ++report->rowsWritten;
  } else if (report) {
    ++report->rowsSkipped;
  }
  for (int n = 2; n <= 13 && n <= static_cast<int>(t.recordCount()); ++n) {
    XB_RETURN_IF_ERROR(writeRow(t, dict, n, report, lock));
  }
  return t.flush();
}

Status fillApplicationRows(xbase::Table& t, const CDATADICT& dict, int maxFiles, CatalogueReport* report,
                           const RowLock& lock) {
  XB_RETURN_IF_ERROR(appendBlankRows(t, maxFiles));
  XB_RETURN_IF_ERROR(pointSetupAtData(t, dict, lock));
  // The smallest limit wins: with maxFiles at 200 and 200 rows, writing stops at 150.
  const int last = std::min({maxFiles, kCatalogueRowsWritten, static_cast<int>(t.recordCount())});
  for (int n = 14; n <= last; ++n) {
    if (dict.isFile(n)) XB_RETURN_IF_ERROR(writeRow(t, dict, n, report, lock));
  }
  return t.flush();
}

Status topUpCatalogue(xbase::Table& t, const CDATADICT& dict, int maxFiles, const RowLock& lock) {
  XB_RETURN_IF_ERROR(appendBlankRows(t, maxFiles));
  XB_RETURN_IF_ERROR(pointSetupAtData(t, dict, lock));
  return t.flush();
}

Status ensureCatalogue(const std::string& path, const CDATADICT& dict, int maxFiles, bool* created,
                       CatalogueReport* report) {
  *created = false;
  // An existing catalogue is left untouched, and created stays false.
  if (xbase::Env::posix()->resolve(path)) return Status::ok();
  XB_RETURN_IF_ERROR(xbase::Table::create(path, dict.Struct(1)));
  *created = true;
  auto opened = xbase::Table::open(path);
  if (!opened) return opened.status();
  auto& t = **opened;
  XB_RETURN_IF_ERROR(fillSystemRows(t, dict, maxFiles, report));
  return t.close();
}

}  // namespace fondaco::data
