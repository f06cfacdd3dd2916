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
