// Payment terms (table 19, "tabella tipi di pagamento"): the module `M_PAGAM` with its detail panel, the
// instalment rule, and the due date of an instalment (`DATASCAD`) that documents use.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/screen.h"
#include "archive/view.h"
#include "base/calendar.h"

namespace fondaco::masterdata {

// The payment methods of `cpTipo`: stored code and description.
const std::vector<std::pair<std::string, std::string>>& paymentMethods();
// As the combo shows one: the code padded to four, " - " and the description ("RD   - Rimessa diretta").
std::string paymentMethodChoice(const std::pair<std::string, std::string>& method);
// The description of a method's code; "" for a code not in the list.
std::string paymentMethodDescription(const std::string& code);
// The start modes of `cpStart` and their descriptions: "DF" "Data fattura", "FM" "Fine Mese",
// "DL" "FM+gg (D.L. n.1/2012)".
const std::vector<std::pair<std::string, std::string>>& startModes();
std::string startModeDescription(const std::string& code);

constexpr int kMaxInstalments = 12;
struct Instalments {
  std::array<double, kMaxInstalments> shares{};  // percent of the amount
  std::array<int, kMaxInstalments> days{};       // from the start date
};
// The instalment rule for `count` instalments: each one within the count without a share gets 100 / count
// (two decimals) and 30 × n days, one with a share keeps share and days, those beyond the count get 0 and 0.
void spreadInstalments(int count, Instalments& in);

// DATASCAD: the due date of an instalment `days` after the document date, by the start mode: "DF" the
// date plus the days; "FM" the end of the month days / 30 months on when the days are a multiple of 30,
// else the end of the month of date + days; "DL" the end of the month of the reference date (the document
// date when empty) plus the days. `plusDays` is then added. An empty document date gives an empty date.
cal::Day DATASCAD(const std::string& start, int plusDays, cal::Day documentDate, int days, cal::Day reference = cal::kEmpty);

// The module (a browse with a detail panel): browse 83, panel 86, form 84, search 85; in selection mode
// Enter returns `cpCodice`.
const archive::Screen& paymentTermsScreen();
std::shared_ptr<archive::CVIEW2> paymentTermsModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_PAGAM(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(),
                    bool lFromMenu = true);

}  // namespace fondaco::masterdata
