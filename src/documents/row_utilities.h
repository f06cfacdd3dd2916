// The repair utilities of the parties' service menu that delete records of the documents: rows whose header is
// gone ("Cancella righe movimento 'Zombie'"), and records whose key repeats the one before ("Cancella codici
// doppi"). A document row goes with its stock effect, through the document object, never by a bare delete.
#pragma once

#include <string>
#include <vector>

#include "data/workspace.h"
#include "documents/document.h"

namespace fondaco::documents {

struct RowUtilityOutcome {
  int deleted = 0;
  std::vector<std::string> lines;   // what the user is told, one line per table
  std::vector<std::string> locked;  // the records that could not be locked (left as they were)
};

// The rows of `rowsTable` (the document rows, or the rows kept out of the accounts) whose header (type, letter,
// number, party) is not in the documents, except rows of type "30".
RowUtilityOutcome deleteOrphanRows(data::Workspace& ws, const DocumentSettings& settings,
                                   int rowsTable = data::tables::kRows);
// In the parties, the documents, the rows and the two rights tables: every record whose key in the table's
// unique order (order 1) equals the one before it in that order.
RowUtilityOutcome deleteDuplicateKeys(data::Workspace& ws, const DocumentSettings& settings);

// Gives the parties' service menu its entries that delete document records.
void registerPartyServiceEntries();

}  // namespace fondaco::documents
