// The stock update (`AGGSITUAZ`): the effect of one document row on the stock situation per warehouse
// (table 23), per customer or supplier (table 25) and on the article's totals (table 17), decided only by the
// flags of the row's movement reason. Every change of stock is "take the old effect away (sign -1), change the
// row, apply the new effect (sign +1)"; the engine itself keeps nothing between calls.
//
// A posting is whole or nothing: the situation and party records it touches are locked together (in record
// order, so two workstations never wait for each other), their new values worked out, checked against their
// fields and written; a counter that would not fit, a lock the user abandons or a write the disk refuses leave
// every record as it was and the posting refused, so that the caller refuses the row change as well and stock
// never drifts from the rows. The article's totals are summed from the situation records with the article
// locked first, the situation records still held.
#pragma once

#include <optional>
#include <string>

#include "base/calendar.h"
#include "base/status.h"
#include "data/tables.h"
#include "data/workspace.h"

namespace fondaco::warehouse {

// What the update reads of a movement row.
struct StockRow {
  std::string codArt, serie, colore;  // the article key
  std::string mag1, mag2;             // the warehouse, and the second one of a transfer
  std::string codCaus, tipoDoc, tipoAnagr, codAnagr, codBar;
  double qta = 0, importo = 0, prezzo = 0, sconto = 0, sconto2 = 0, sconto3 = 0;
  cal::Day dataMov = cal::kEmpty;
  // CodArt (13) + Serie (4) + Colore (4), blank-padded.
  std::string articleKey() const;
};

// The row of the movement table's current record.
StockRow readStockRow(const xbase::Table& rows);

// The three cascade discounts as one percentage: 100 - (100 - s1) x (1 - s2/100) x (1 - s3/100).
double totalDiscount(double s1, double s2, double s3);
// The row's net unit price: Prezzo x (1 - D/100).
double netPrice(const StockRow& row);

struct StockOptions {
  int sign = +1;                // +1 applies, -1 takes away
  std::optional<bool> warn;     // the below-minimum warning; default: the setup's check on and sign +1
  bool withParty = true;        // table 25 too
  std::optional<bool> commit;   // tables 25 and 23 to disk at the end; default: sign +1
  bool withArticle = true;      // the article's totals
  int situation = data::tables::kStock;
  int rows = data::tables::kRows;
  int party = data::tables::kPartyArticles;
  int articles = data::tables::kArticles;
};

// Applies (or takes away) the effect of a row. Ok when posted (a row without article has no effect); a
// refusal otherwise, already told to the user and written to the trace, nothing changed.
Status AGGSITUAZ(data::Workspace& ws, const StockRow& row, const StockOptions& options = {});
// The same for the current record of the movement table `options.rows`.
Status AGGSITUAZ(data::Workspace& ws, const StockOptions& options = {});

// The article's totals summed again from its situation records (on hand, ordered, committed, average cost,
// last purchase), under the article's lock. False when the article is missing or its lock was refused.
bool AGGARTICOLO(data::Workspace& ws, const std::string& articleKey, const StockOptions& options = {});

// The below-minimum marker of the situation record current in `situation`: "-" below ScortaMin, else "+".
std::string SCORTA(const xbase::Table& situation);
// The availability of the article record current in `articles`: Esis + Esis1 - Impe - Impe1 (+ Ordi + Ordi1).
double DISPONIBILE(const xbase::Table& articles, bool withOrders = false);

// The largest and smallest value a situation counter may hold: quantities (1..7) and values (8..14).
inline constexpr double kQuantityMax = 9999999.999, kQuantityMin = -999999.999;
inline constexpr double kValueMax = 99999999999.999, kValueMin = -9999999999.999;

}  // namespace fondaco::warehouse
