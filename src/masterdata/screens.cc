// The master-data screens' registration.
#include "masterdata/screens.h"

#include "archive/screen.h"
#include "masterdata/articles.h"
#include "masterdata/code_tables.h"
#include "masterdata/destinations.h"
#include "masterdata/families.h"
#include "masterdata/parties.h"
#include "masterdata/reasons.h"
#include "masterdata/payment_terms.h"
#include "masterdata/vat_codes.h"

namespace fondaco::masterdata {

void registerMasterDataScreens() {
  for (const archive::Screen* s : {&familiesScreen(), &subfamiliesScreen(), &warehousesScreen(), &banksScreen(),
                                   &vatCodesScreen(), &paymentTermsScreen(), &articlesScreen(), &reasonsScreen(),
                                   &partiesScreen(PartyRole::kCustomers), &partiesScreen(PartyRole::kSuppliers),
                                   &partiesScreen(PartyRole::kCarriers), &destinationsScreen()})
    archive::registerScreen(*s);
  // the list of every party shares the carriers' windows and declares the same fields: the carriers stand
  // for it
  // the code lists share one declaration but their type: one stands for all
  CodeTableArgs ports;
  ports.cTab = "PO";
  archive::registerScreen(codeTableScreen(ports));
}

}  // namespace fondaco::masterdata
