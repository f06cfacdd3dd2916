// The delivery destinations of a party (`M_DESTI`, table 50): the list of one party's destinations (the
// party its filter), each with a code of its own within the party, opened from the parties list (F12) and by
// the lookup of a document's destination.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::masterdata {

const archive::Screen& destinationsScreen();
// `party`: the party's code, or a callback giving it (a child list following the parties' row).
expr::Value M_DESTI(archive::Host& host, bool lRetSel, archive::Filter party, bool lFromMenu = false);
// The lookup of a destination of the party `party` gives from the form.
std::shared_ptr<archive::CLookUp> destinationLookup(archive::Host& host, std::function<std::string(archive::CEDIT&)> party);

}  // namespace fondaco::masterdata
