// The main menu (`MAINMENU`): every entry of the program in its menus and order, numbered by `LETTER`.
// The program hands in what it can run, by entry label; an entry whose screen is not built yet is shown
// disabled with "Non ancora disponibile" on the status line. Entries that need a management wait, disabled,
// for the first selection of one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/calendar.h"
#include "ui/frame.h"

namespace fondaco::shell {

using MenuDefinition = std::vector<std::pair<std::string, std::vector<ui::MenuCommand>>>;
using MenuActions = std::map<std::string, std::function<void()>>;

// The numbering prefix of an entry added after `k` entries (separators count): "1" to "9", then "A", "B", ...
std::string LETTER(size_t k);

// The menu for a user of access level `level` ("0" sees the automatic year rollover), with the maintenance
// entries when `checkDbf`.
MenuDefinition MAINMENU(const std::string& level, bool checkDbf, const MenuActions& actions);

// The actions whose label names no entry of the whole menu (any level, maintenance entries included): a
// misspelled label would leave its entry disabled without a word, so the start refuses them.
std::vector<std::string> unknownMenuActions(const MenuActions& actions);

// The release of a program file dated `d`: the year's last digit, ".", the first digit of the three-digit
// day of the year, ".", its last two digits (15 March 2025, day 074, gives "5.0.74").
std::string releaseOf(cal::Day d);

}  // namespace fondaco::shell
