// The master-data screens the program offers, registered for the start-up check and the smoke tests.
#pragma once

namespace fondaco::masterdata {

void registerMasterDataScreens();

}  // namespace fondaco::masterdata
