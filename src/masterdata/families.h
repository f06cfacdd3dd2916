// The code tables that classify articles and name warehouses and banks: families (`M_FAMIG`, table 28) with
// their subfamilies (`M_SOTTO`, table 32, a child browse of the families on F7), warehouses (`M_MAGAZ`,
// table 33) and banks (`M_BANCH`, table 15); and the lookups other screens attach to their inputs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::masterdata {

std::shared_ptr<archive::CVIEW> familiesModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_FAMIG(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(), bool lFromMenu = true);
// `family`: the family's code, or a callback giving it (the families browse's current row).
std::shared_ptr<archive::CVIEW> subfamiliesModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_SOTTO(archive::Host& host, bool lRetSel, archive::Filter family, bool lFromMenu = false);
std::shared_ptr<archive::CVIEW> warehousesModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_MAGAZ(archive::Host& host, bool lRetSel = true, archive::Filter xFiltro = std::string(), bool lFromMenu = false);
std::shared_ptr<archive::CVIEW> banksModule(archive::Host& host, archive::ViewArgs args);
expr::Value M_BANCH(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(), bool lFromMenu = true);

// The lookups: a family (empty accepted); a subfamily of the family typed in the form's input `familyField`
// (empty accepted); a warehouse (empty accepted when `okEmpty`); a bank (empty accepted).
std::shared_ptr<archive::CLookUp> familyLookup(archive::Host& host);
std::shared_ptr<archive::CLookUp> subfamilyLookup(archive::Host& host, std::string familyField);
std::shared_ptr<archive::CLookUp> warehouseLookup(archive::Host& host, bool okEmpty = false);
std::shared_ptr<archive::CLookUp> bankLookup(archive::Host& host);

// The description of a family by its code (blanks around it do not count); empty when there is no code or no
// such family.
std::string familyDescription(data::Workspace& ws, std::string_view code);

// The declared screens.
const archive::Screen& familiesScreen();
const archive::Screen& subfamiliesScreen();
const archive::Screen& warehousesScreen();
const archive::Screen& banksScreen();

// The number proposed for a new bank: the highest in use (records marked deleted left out) plus one.
int nextBankNumber(data::Workspace& ws);

}  // namespace fondaco::masterdata
