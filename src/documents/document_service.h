// The document screen's service utilities (Shift+F9, the administrator's, behind the maintenance password):
// every row's date, destination and agent brought in line with its header, and the sale prices below the
// customer's list price listed. Each writes a log of what it did or found, in the user's local folder.
#pragma once

#include <string>
#include <vector>

#include "archive/host.h"
#include "base/calendar.h"
#include "documents/document.h"

namespace fondaco::documents {

struct ServiceResult {
  std::string log;                  // the log's path ("" when it could not be written)
  std::vector<std::string> lines;   // what it holds
  int changed = 0;                  // rows changed, or prices listed
  std::vector<std::string> refused; // rows another workstation held: left as they were
  bool written = true;              // the log was written whole
};

// "Riassegna data documento/destin. alle righe": a row whose date differs from its header's (a header with a
// date), whose destination differs, or whose agent differs (for "06" only a row without one) takes the
// header's, under the row's lock. Logged in "Datamov<yyyymmdd-hhmmss>.log".
ServiceResult reassignRowsToHeaders(archive::Host& host, const DocumentSettings& settings);

// "Controlla prezzi di vendita": the rows with an article of the sale types ("01", "02", "03", "04", "06",
// then "05", only those not fulfilled and not of `excludedParty`) dated from `from` on, whose price is below
// the customer's list price. Logged in "CtrlPrezzi.log".
ServiceResult checkSalePrices(archive::Host& host, const DocumentSettings& settings, cal::Day from,
                              const std::string& excludedParty);

// The service menu of the document screen: the password asked, the utility chosen, run, its log shown.
void documentServiceMenu(archive::Host& host, const DocumentSettings& settings);

}  // namespace fondaco::documents
