// VAT codes (table 16, "tabella IVA"): the module `M_TAIVA`, and the rate of a code as every part of the
// program reads it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"
#include "data/workspace.h"

namespace fondaco::masterdata {

// The tax treatments of `ivaFlag`, 1 to 7, as the combo shows them.
const std::vector<std::string>& vatTreatments();
// The nature codes of `Natura` as the combo shows them; the stored value is the first five characters.
const std::vector<std::string>& vatNatures();

// The module: browse 76, form 77, search 78; in selection mode Enter returns `ivCodice`.
const archive::Screen& vatCodesScreen();
std::shared_ptr<archive::CVIEW> vatCodesModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_TAIVA(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(),
                    bool lFromMenu = true);

// The rate (percent) of a VAT code; 0 for a code not in the table (or an empty one).
double vatRate(data::Workspace& ws, const std::string& code);
// The lookup of a VAT code (an empty code accepted when `okEmpty`); its description beside the input.
std::shared_ptr<archive::CLookUp> vatCodeLookup(archive::Host& host, bool okEmpty);

// The rate a new code proposes: the number the code begins with ("22" 22.00, "04" 4.00), else 0.
double proposedRate(const std::string& code);

}  // namespace fondaco::masterdata
