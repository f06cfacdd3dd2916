// The articles (`M_ARTIC`, table 17): the catalogue of goods with its three price lists derived from the
// purchase price by markups, the stock quantities the stock update keeps on it (shown, never typed), the
// filter dialog "[ Seleziona Articoli ]" (Ctrl+F5) and the detail panel; every article lookup opens it in
// selection mode.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"
#include "base/calendar.h"

namespace fondaco::masterdata {

// What the filter dialog asks; the module keeps the last values and proposes them again.
struct ArticleFilter {
  std::string family, subfamily;  // codes, blank: any
  bool onHand = false;            // "Esistenti": the quantity on hand (both components) above zero
  cal::Day from = cal::kEmpty, to = cal::kEmpty;  // the last purchase within these days
  std::string vat;                // a VAT code, blank: any
  std::string text;               // contained in the description, in capitals
  bool any() const {
    return !family.empty() || !subfamily.empty() || onHand || from != cal::kEmpty || to != cal::kEmpty ||
           !vat.empty() || !text.empty();
  }
};

// The article table's current record meets every condition of the filter that is set.
bool articleMeets(const ArticleFilter& filter, const xbase::Table& articles);

// A price of a list from the purchase price and its markup: purchase × (1 + markup / 100), the record's three
// decimals; none when the markup is zero (the price stays as typed).
std::optional<double> derivedPrice(double purchase, double markup);

// The module: `code` is where the list opens and the code of an article inserted from it (a document row
// passes the code typed there).
std::shared_ptr<archive::CVIEW> articlesModule(archive::Host& host, archive::ViewArgs args, std::string code = "");
expr::Value M_ARTIC(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(),
                    bool lFromMenu = true, std::string code = "");
const archive::Screen& articlesScreen();

// The lookup of an article code (must exist); the selection opens on the code typed.
std::shared_ptr<archive::CLookUp> articleLookup(archive::Host& host);

// The filter the module of `view` applies now (none when the view is not the articles module).
const ArticleFilter* articleFilterOf(archive::CVIEW& view);
// Applies a filter to the articles module's list (what confirming the dialog does); a filter with nothing set
// removes the condition.
void applyArticleFilter(archive::CVIEW& view, const ArticleFilter& filter);
// The filter dialog (Ctrl+F5): asked with the last values, applied when confirmed, removed when abandoned.
void articleFilterDialog(archive::CVIEW& view);

}  // namespace fondaco::masterdata
