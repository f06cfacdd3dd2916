// The master-data screens' registration.
#include "masterdata/screens.h"

#include "archive/screen.h"
#include "masterdata/families.h"
#include "masterdata/payment_terms.h"
#include "masterdata/vat_codes.h"

namespace fondaco::masterdata {

void registerMasterDataScreens() {
  for (const archive::Screen* s : {&familiesScreen(), &subfamiliesScreen(), &warehousesScreen(), &banksScreen(),
                                   &vatCodesScreen(), &paymentTermsScreen()})
    archive::registerScreen(*s);
}

}  // namespace fondaco::masterdata
