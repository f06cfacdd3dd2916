// The access check of a module (`VerLevel`): what the user may do on a table, from the user's global rights
// (table 7) and the per-table rights with their key restrictions (table 8).
#pragma once

#include <string>

#include "archive/host.h"
#include "data/workspace.h"

namespace fondaco::archive {

struct AccessQuery {
  std::string user;       // the user id, trimmed
  int table = 0;
  int catalogueSize = 0;  // tables beyond it are not checked
  int order = 0;          // the active index order
  std::string filter;     // the module's filter prefix
  int lenUserId = 10;
};

// Tables 7 and 8 must be open in the workspace; a user without a record in table 7 may look but not insert,
// modify or delete. A key restriction ("order,start,length" in U_Filters) allows an operation only when the
// designated part of the filter prefix is one of the values listed (comma-separated) in that operation's
// entry of CntFiltro, "*" for any, or "~" for the values of the view entry: the whole value, never a piece
// of it.
AccessRights checkAccess(data::Workspace& ws, const AccessQuery& q);

}  // namespace fondaco::archive
