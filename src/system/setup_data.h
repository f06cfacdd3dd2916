// "Tabella Setup" (`M_SETUP`, "Servizio > Dati Setup"): the management's setup record (table 13) in its form
// alone: the company's identity, the warehouse parameters and the mail settings. Only administrators (levels
// "0" and "1") open it; the main window's caption follows the program heading saved there.
#pragma once

#include <functional>
#include <string>

#include "archive/edit_form.h"
#include "archive/screen.h"

namespace fondaco::system {

struct SetupHooks {
  std::string level;  // the user's access level
  // The heading saved: the main window's caption.
  std::function<void(const std::string& heading)> caption;
};

const archive::Screen& setupScreen();
// The form on the setup record, locked while it is open; null when the level, the record or its lock
// refused (the user was told).
archive::CEDIT* M_SETUP(archive::Host& host, SetupHooks hooks);

}  // namespace fondaco::system
