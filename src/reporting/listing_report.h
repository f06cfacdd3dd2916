// A module's listing (what `CVIEW::Report` defines: columns, header lines, table, order, range and row
// condition) run by the report engine on the output the print job chose.
#pragma once

#include "archive/listing.h"
#include "data/workspace.h"
#include "reporting/print_job.h"

namespace fondaco::reporting {

// Runs the listing; true when something was printed. The table's order, position and scope are given back
// as they were.
bool printListing(const archive::Listing& listing, CLSSTAMP& job, data::Workspace& ws);

}  // namespace fondaco::reporting

namespace fondaco::data {
class CRECORDSET;
}

namespace fondaco::reporting {

// The record set's listing (`report`): every field of its table as a column, its records (those of its prefix,
// in its order) through the print job on `destination` (0: asked), titled `title` (else the set's `cTesta`).
// With `load` the set's rows are first read into its list. The job comes back whatever happened.
CLSSTAMP report(data::CRECORDSET& set, ui::UserPort& port, PrintSettings settings, int destination = 0,
                bool load = false, std::string title = "");

}  // namespace fondaco::reporting
