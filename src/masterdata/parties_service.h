// What the parties list offers beyond its records: the map of a party's address (Ctrl+F8), and the service
// menu of repair utilities (Ctrl+F6, the maintenance password first, customers only).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/view.h"
#include "data/workspace.h"

namespace fondaco::masterdata {

// The map page: the template with "<<STREET>>", "<<CITY>>" and "<<COUNTRY>>" replaced by the values as HTML
// text (escaped: an address is never markup) and "<<QUERY>>" by the three as a URL's query (percent-encoded);
// the values are Windows-1252, the page UTF-8.
std::string mapPage(std::string_view templ, std::string_view street, std::string_view city, std::string_view country);
// The page's file name for a party: "mappa_" and the code with every character that is not a letter or a
// digit written as "_" and its hex value, then ".html"; never a path.
std::string mapFileName(std::string_view code);
// The page built for the current party, written to the user's local folder and opened.
void showPartyMap(archive::CVIEW& view);

// The outcome of a utility: records changed, and the codes of those it could not lock (left as they were).
struct ServiceOutcome {
  int changed = 0;
  std::vector<std::string> locked;
};
// "Modifica categoria cli/for": a supplier's nationality from its category (1 "I", 2 "C", 3 "E"; 0 counts as
// 1) and its category 1; a customer's nationality "C" where it held "S", else "I".
ServiceOutcome changePartyCategories(data::Workspace& ws);
// "Cancella codice conto su anagrafica": the accounting account blanked on every party.
ServiceOutcome clearPartyAccounts(data::Workspace& ws);
// "P.IVA => Cod.Fiscale": the VAT number copied into an empty fiscal code.
ServiceOutcome copyVatToFiscalCode(data::Workspace& ws);

// The entries of the service menu, in order.
const std::vector<std::string>& serviceMenuEntries();
// Ctrl+F6: the maintenance password, then (customers only) the menu and the chosen utility.
void partyServiceMenu(archive::CVIEW& view, bool customers);
// The entries that work on documents (4 to 7) are given by the documents when the program starts; one not
// given says "Non ancora disponibile".
using ServiceEntry = std::function<void(archive::CVIEW& view)>;
void setServiceEntry(int entry, ServiceEntry run);

}  // namespace fondaco::masterdata
