// Label tables (`Z_SETLABL`): which fields a window shows, in which order, under which headings, and on
// which pages; and `Z_SETFOLDS`, which cuts a form's fields into pages of given sizes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/command.h"
#include "archive/window.h"

namespace fondaco::archive {

// Applies the label table to the window: afterwards it shows exactly the listed fields, in the listed order.
// A name that matches no field is skipped and traced ("campo non trovato: " and the name). Folders make the
// window a folder form, one page per folder. On an edit form whose first label does not end with ":", the
// labels of each page are padded with a blank and dots past the longest one and followed by ": ".
void Z_SETLABL(CWin& target, const LabelTable& labels);
// A label as a person reads it: without its ":" and the dots that pad it, an abbreviation's own dot kept
// ("Non stampa su docum.").
std::string plainLabel(std::string_view label);
// Cuts the window's fields into consecutive pages of the given sizes (the rest on the last page).
void Z_SETFOLDS(CWin& target, const std::vector<int>& counts);

}  // namespace fondaco::archive
