// The parties (`M_ANAGR`, table 14): customers, suppliers and carriers in one table, each role shown by its
// flag's order with the filter "S", and every party when no role is given (the lookups of documents). The
// form's three pages with their lookups and checks (a code without double quotes, a VAT number of its own
// in the Italian form, the country chosen, the office address copied on insert, a role required), the
// information bar, the destinations (F12), the map (Ctrl+F8) and the service menu (Ctrl+F6).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::masterdata {

enum class PartyRole { kAll, kCustomers, kSuppliers, kCarriers };

// The role a type names by its first character: "C" customers, "F" suppliers, "V" carriers; else all.
PartyRole partyRole(std::string_view type);
// The role's flag field ("FlagCli", "FlagFor", "FlagVet"; "" for all).
std::string roleFlag(PartyRole role);

const archive::Screen& partiesScreen(PartyRole role);
std::shared_ptr<archive::CVIEW> partiesModule(archive::Host& host, archive::ViewArgs args, PartyRole role);
// `type`: the role as above; selection returns `Codice`.
expr::Value M_ANAGR(archive::Host& host, bool lRetSel = false, const std::string& type = "", bool lFromMenu = true);
// The lookup of a party of the role (its list in selection mode, in order of the business names when
// `byName`), the description `RagSoc`.
std::shared_ptr<archive::CLookUp> partyLookup(archive::Host& host, PartyRole role, bool okEmpty, bool byName = false);

// The countries of the "Stato/Nazione" combo, "Seleziona" first; each padded to 21 characters, the stored
// value its first three.
const std::vector<std::string>& countryChoices();
// Whether a party is held to the Italian form of its tax numbers: its nationality Italian and its country
// Italy (or none given).
bool italianParty(std::string_view intraCom, std::string_view country);

}  // namespace fondaco::masterdata
