// The stock screens: "Situazione di magazzino" over the situation per warehouse (`M_SITUA`, table 23, with the
// minimum stock set by `SCORTAMIN`), "Situazione articoli per fornitore/cliente" over the situation per party
// (`M_SITAN`, table 25), and the movements list (`M_MOVI2`, the document rows of an article or of a party with
// their totals signed by the reasons). All read-only but the minimum stock; `registerStockScreens` gives them
// to the articles and the parties and to the start-up check.
#pragma once

#include <string>

#include "archive/screen.h"
#include "archive/view.h"
#include "data/workspace.h"
#include "warehouse/stock_update.h"

namespace fondaco::warehouse {

// Origin 0: from the menu (every record, the F7 filter); 1: one article's warehouses (its 21-character key).
expr::Value M_SITUA(archive::Host& host, bool lRetSel = false, const std::string& articleKey = "", int origin = 0);
// Mode "A": the customers and suppliers of one article (its key); "F": the articles of one party (its code).
expr::Value M_SITAN(archive::Host& host, const std::string& filter, const std::string& mode = "A");
// The minimum stock of the situation record current in table 23, asked and written under its lock.
bool SCORTAMIN(archive::Host& host);

// Mode "A" by article (the 21-character key), "C" by customer, "F" by supplier (the party's code).
expr::Value M_MOVI2(archive::Host& host, const std::string& code, const std::string& mode);

// The signed totals of the movements list: what one row adds to the quantity and the amount totals, by its
// reason's flags (a load +, an unload -), a transfer counted for the warehouse filtered (+ where it comes in,
// - where it leaves; nothing without a warehouse filter). `reason` is the row's reason's flags by field name.
struct SignedRow {
  double qty = 0, amount = 0;
};
SignedRow signedMovement(data::Workspace& ws, const StockRow& row, const std::string& warehouseFilter);

const archive::Screen& situationScreen();
const archive::Screen& partyStockScreen();
const archive::Screen& movementsScreen();
// The screens registered for the start-up check, and the articles' and parties' commands given them.
void registerStockScreens();

}  // namespace fondaco::warehouse
