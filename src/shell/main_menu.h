// The main menu (`MAINMENU`): every entry of the program in its menus and order, numbered by `LETTER`.
// The program hands in what it can run, by the entry's id (`MenuEntry`), so that an action can name no
// entry that does not exist; an entry whose screen is not built yet is shown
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

// Every entry of the main menu.
enum class MenuEntry {
  kDocumenti, kTermina,
  kElencoDocumenti, kListini, kStampaInventario, kSituazioneMagazzino, kElencoMovimenti, kArticoliSottoScorta,
  kAggiornamentoScortaMinima,
  kArticoli, kClienti, kFornitori, kVettori,
  kFamiglie, kCausali, kTipiPorto, kBanche, kIva, kModalitaPagamento, kMezziPagamento,
  kSetupStampe, kPassaggioGestione, kPassaggioAutomatico, kUltimiNumeri, kModificaListini, kModificaAliquote,
  kRicalcoloMagazzino,
  kSelezioneGestione, kManutenzioneIndici, kCompattamento, kGestioneFinestre, kProfiliUtente, kDatiSetup,
  kImpostaFont, kCalcolatrice,
  kInformazioni, kAssistenza,
};
using MenuActions = std::map<MenuEntry, std::function<void()>>;

// The label of an entry, without its number ("Modalità di pagamento").
std::string menuLabel(MenuEntry e);

// The numbering prefix of an entry added after `k` entries (separators count): "1" to "9", then "A", "B", ...
std::string LETTER(size_t k);

// The menu for a user of access level `level` ("0" sees the automatic year rollover), with the maintenance
// entries when `checkDbf`.
MenuDefinition MAINMENU(const std::string& level, bool checkDbf, const MenuActions& actions);

// The actions whose entry the whole menu (any level, maintenance entries included) does not place: an
// entry added to the ids but forgotten in the menu would run nowhere, so the start refuses it.
std::vector<std::string> unknownMenuActions(const MenuActions& actions);

// The release of a program file dated `d`: the year's last digit, ".", the first digit of the three-digit
// day of the year, ".", its last two digits (15 March 2025, day 074, gives "5.0.74").
std::string releaseOf(cal::Day d);

}  // namespace fondaco::shell
