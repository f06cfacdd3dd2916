// "Gestione finestre" (`KV_COLOR`): the window table of the user's local folder (table 5) as an archive
// module: where each framework window opens, its caption and colours; "F7= Ripristina colori" gives every
// window the application's palette again.
#pragma once

#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::system {

// The entry function: selection mode, filter prefix, started from the menu. Picking a row returns its
// record number (the window's number).
expr::Value KV_COLOR(archive::Host& host, bool lRetSel = false, archive::Filter xFiltro = std::string(),
                     bool lFromMenu = true);

// The module itself, for callers that keep it.
const archive::Screen& windowTableScreen();
std::shared_ptr<archive::CVIEW> windowTableModule(archive::Host& host, archive::ViewArgs args);

}  // namespace fondaco::system
