// The managements screen (`CLSGEST`, `KV_GEST`): the company/year data sets of table 4, chosen, added and
// made current. Making one current (`SeleGest`) belongs to the application object: the screen calls it
// through its hooks.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "archive/screen.h"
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
  // The current management (the screen opens on its row).
  std::string currentCode;
  int currentYear = 0;
  // A maintenance (kind 1 backup, 2 restore or deletion, 3 upgrade) of the management `code` may start: no
  // other program is inside it, and the profiles are marked; false when refused (nothing held or marked).
  std::function<bool(int kind, const std::string& code)> beginMaintenance;
  // The maintenance is over: the profile marks are put back and the management is open to others again.
  std::function<void()> endMaintenance;
  // The current management's code (it changes while the screen is open).
  std::function<std::string()> current;
  // A path template expanded for the current management, as a file system path.
  std::function<std::string(const std::string& templ)> fullPath;
  // A restore of the whole installation: true when no other program runs in it, which it then keeps out
  // until the program ends.
  std::function<bool()> beginInstallationMaintenance;
  // Every window and table of this program closed (before a whole installation's files are replaced).
  std::function<void()> closeEverything;
  // The program ends (after a whole installation was restored: everything it knew is gone).
  std::function<void()> endProgram;
  // The management's missing tables made from the dictionary, empty (its verification without default
  // records), or, when `tags`, its missing index tags made.
  std::function<bool(const std::string& code, int year)> createTables;
  // AggSyst: the system tables and the user's own tables upgraded where their layouts differ.
  std::function<bool(std::vector<std::string>* report)> upgradeSystem;
  // The three-tone warning.
  std::function<void()> tone;
  // The running program's file, never replaced by a restore.
  std::string programFile;
  // The very first management was written and its form closed: the screen has closed; the base tables are
  // offered next (bFirstGest).
  std::function<void()> firstWritten;
};

// The managements screen's declaration (its rules read the hooks each opening hands it).
const archive::Screen& managementsScreen();
// The managements screen, in selection mode: Enter makes the chosen management current and closes it.
std::shared_ptr<archive::CVIEW> managementsModule(archive::Host& host, ManagementHooks hooks, bool fromMenu = true);
// KV_GEST: opens it ("Selezione gestione") and returns at once: the pick acts through the hooks.
std::shared_ptr<archive::CVIEW> KV_GEST(archive::Host& host, ManagementHooks hooks);
// The screen opened for the very first management: its insert form opens at once, and once that management
// is written, closing the form closes the screen and runs `firstWritten`.
std::shared_ptr<archive::CVIEW> firstManagement(archive::Host& host, ManagementHooks hooks);

// KV_AUTOANNO: the management at start. With rows in table 4: the one whose code is `defGest` (the first of
// that code in order 2), the selection screen when `defGest` is "SELECT" (any case), else the last row in
// order 1; it is made current without verifying its tables. With no row: the first management's form.
// False when table 4 cannot be opened.
bool KV_AUTOANNO(archive::Host& host, ManagementHooks hooks, const std::string& defGest);

// The maintenance commands of the screen, on the management of `code` and `year` (its row of table 4):
// BACKGEST, copy to a zip archive ("Gestione": its tables, attachments on request; "Completo": every table
// file, or every file, of the installation), with an entry saying what it holds; RESTGEST, the restore of an
// archive the user chooses (system/restore.h): only an archive of this management, into its folder, or a
// whole installation's while no other program runs, after a question, ending the program; DEL_GEST, deletion
// of its data and of its rows (or recall of a row marked deleted). Each refuses while another program is
// inside the management.
void BACKGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year);
void RESTGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year);
void DEL_GEST(archive::CBROWSE& browse, const ManagementHooks& hooks);

// Aggiorna: the tables of the management whose file names match `pattern` ("*": all) upgraded to the
// dictionary's layouts (see data/upgrade.h). With a table number and field names (a post-update entry),
// nothing is done when that table has every field already. Refused while another program is inside.
// The lines of what failed, or of old copies kept, go to `report`; true when everything was upgraded.
bool Aggiorna(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year,
              const std::string& pattern, int table = 0, const std::vector<std::string>& fields = {},
              std::vector<std::string>* report = nullptr);
// AggFiles (F11): one file or all, this management or all of them, then the outcome.
void AggFiles(archive::CVIEW& view, const ManagementHooks& hooks, bool all = false);
// The outcome of an upgrade as it is shown: "Aggiornamento completato" and how many tables, or "NON
// completato" with the tables that failed or kept their old copy first, then the ones upgraded.
std::vector<std::string> upgradeMessage(bool ok, std::vector<std::string> report);
// The post-update tasks: Aggiorna on every management of table 4 (each made current in turn); true when
// every one was upgraded.
bool upgradeEveryManagement(archive::Host& host, const ManagementHooks& hooks, const std::string& pattern, int table,
                            const std::vector<std::string>& fields, std::vector<std::string>* report);

// A new management's code must be its own: a code already used by another row (any year, any group) would
// share its data folder. True when `code` is free for a row other than `recNo`.
bool managementCodeFree(archive::Host& host, const std::string& code, uint32_t recNo);

}  // namespace fondaco::system
