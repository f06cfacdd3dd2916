// The article selection the warehouse's reports and utilities share (`SELARTIC`, `OKINLIMITI`), and the stock
// reset document ("Azzera esistenze alla data"): a warehouse movement whose rows bring every selected article's
// stock to zero at a date, made through the document object so that its rows move stock as any other.
#pragma once

#include <functional>
#include <string>

#include "archive/host.h"
#include "base/calendar.h"
#include "data/workspace.h"
#include "documents/document.h"

namespace fondaco::documents {

struct ArticleSelection {
  std::string from, to;          // article codes (a blank bound is open)
  std::string family, subfamily;
  int active = 1;                // 1 every article, 2 the active ones, 3 the inactive ones
  std::string warehouse;         // blank: every warehouse
};

// OKINLIMITI on an article's code, family, subfamily and `Disattivo` flag.
bool articleSelected(const ArticleSelection& s, const std::string& code, const std::string& family,
                     const std::string& subfamily, const std::string& inactive);
// SELARTIC: the dialog "[ Intervalli filtro ]" (with the warehouse when asked); false when abandoned.
bool SELARTIC(archive::Host& host, ArticleSelection& s, bool withWarehouse);

struct StockReset {
  bool done = false;
  int rows = 0;
  std::string key;      // the document made
  std::string message;  // what went wrong, for the user
};
// The reset document at `date`: a warehouse movement (type "09", reason "CARI") with one row per article and
// warehouse pair whose rows up to that date leave stock, signed to take it back to zero. `progress` is told
// the row made and the rows to make; false stops (the rows made stay, a document of its own).
StockReset stockResetDocument(data::Workspace& ws, const DocumentSettings& settings, const ArticleSelection& s,
                              cal::Day date, const std::function<bool(int row, int rows)>& progress = {});

}  // namespace fondaco::documents
