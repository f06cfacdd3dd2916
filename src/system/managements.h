// The managements screen (`CLSGEST`, `KV_GEST`): the company/year data sets of table 4, chosen, added and
// made current. Making one current (`SeleGest`) belongs to the application object: the screen calls it
// through its hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/view.h"

namespace fondaco::system {

struct ManagementHooks {
  // SeleGest: the management of that code and year becomes current (with the tables verified and created
  // when `verify`); false when it could not.
  std::function<bool(const std::string& code, int year, bool verify)> select;
  // SetDefault: the code becomes [Settings] DefGest.
  std::function<void(const std::string& code)> setDefault;
  std::string level;      // the user's access level ("0": may add and change managements)
  std::string userGroup;  // the filter prefix: a user sees the managements of the group
  bool checkDbf = true;   // the maintenance commands
};

// The managements screen, in selection mode: Enter makes the chosen management current and closes it.
std::shared_ptr<archive::CVIEW> managementsModule(archive::Host& host, ManagementHooks hooks, bool fromMenu = true);
// KV_GEST: opens it ("Selezione gestione").
void KV_GEST(archive::Host& host, ManagementHooks hooks);

// A new management's code must be its own: a code already used by another row (any year, any group) would
// share its data folder. True when `code` is free for a row other than `recNo`.
bool managementCodeFree(archive::Host& host, const std::string& code, uint32_t recNo);

}  // namespace fondaco::system
