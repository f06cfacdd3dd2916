// The catalogue table (table 1, "Tabfiles.dbf"): row n describes table n as the dictionary declares it, and
// every table opening reads that row. It is rewritten from the dictionary at every start.
#pragma once

#include <functional>
#include <string>

#include "data/dictionary.h"
#include "xbase/table.h"

namespace fondaco::data {

// Rows past this number are kept when a catalogue holds them, but never written.
inline constexpr int kCatalogueRowsWritten = 150;

// Takes the lock of catalogue row `recNo` before it is written; false when it could not be had (the row is
// then left as it was). The default tries a few times over about half a second.
using RowLock = std::function<bool(xbase::Table& catalogue, uint32_t recNo)>;
bool quickRowLock(xbase::Table& catalogue, uint32_t recNo);

struct CatalogueReport {
  int rowsWritten = 0;
  int rowsSkipped = 0;  // rows whose lock was refused
};

// Riempie(1): blank rows up to `maxFiles`; row 1 with its file name and description; rows 2 to 13 from the
// dictionary. Used when the catalogue file was just created.
xbase::Status fillSystemRows(xbase::Table& catalogue, const CDATADICT& dict, int maxFiles,
                             CatalogueReport* report = nullptr, const RowLock& lock = quickRowLock);

// FileRiempi's catalogue steps: blank rows up to `maxFiles`, row 13 pointing at the management's data folder,
// and every row from 14 to `maxFiles` (at most 150) that the dictionary knows, written as fillSystemRows
// writes its rows. Rows of numbers the dictionary does not know are left as they are.
xbase::Status fillApplicationRows(xbase::Table& catalogue, const CDATADICT& dict, int maxFiles,
                                  CatalogueReport* report = nullptr, const RowLock& lock = quickRowLock);

// FILERIEMPI's catalogue part: blank rows up to `maxFiles` (also when forced: never fewer), then row 13's
// folder set to PathDati again.
xbase::Status topUpCatalogue(xbase::Table& catalogue, const CDATADICT& dict, int maxFiles,
                             const RowLock& lock = quickRowLock);

// The catalogue's file, created from the dictionary's layout and filled with its system rows when missing.
// `path` is the file in the current folder; `created` tells whether it was made now.
xbase::Status ensureCatalogue(const std::string& path, const CDATADICT& dict, int maxFiles, bool* created,
                              CatalogueReport* report = nullptr);

}  // namespace fondaco::data
