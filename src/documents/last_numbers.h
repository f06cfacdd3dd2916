// "Numerazione documenti" (`M_ULTNU`, "Utilità > Ultimi numeri documenti"): the last number and the letter of
// each document type in table 24, corrected by hand; rows are never added or removed here.
#pragma once

#include <memory>

#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::documents {

const archive::Screen& lastNumbersScreen();
std::shared_ptr<archive::CVIEW> M_ULTNU(archive::Host& host, bool run = true);

}  // namespace fondaco::documents
