// The main menu's entries and numbering.
#include "shell/main_menu.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/program_text.h"

namespace fondaco::shell {

using ui::MenuCommand;

// `k` is zero-based: 0 gives "1", 8 gives "9", 9 gives "A" and 10 gives "B". The letters run out
// after k = 34, which gives "Z".
std::string LETTER(size_t k) {
  if (k < 9) return std::string(1, static_cast<char>('1' + k));
  return std::string(1, static_cast<char>('A' + (k - 9)));
}

namespace {

// Fills the menu lists and remembers which entries were placed. MAINMENU uses it for the commands,
// unknownMenuActions for that record alone.
class Builder {
 public:
  explicit Builder(const MenuActions& actions) : actions_(actions) {}
  // An entry numbered after those already in `list` (or with its fixed prefix).
  void add(std::vector<MenuCommand>& list, MenuEntry entry, bool needsManagement, const std::string& prefix = "") {
    MenuCommand c;
    // The number comes from the list's size, in which separators count too. In "&Gestione" Termina
    // follows one entry and a separator, so without its fixed "T" it would be "3".
    c.caption = (prefix.empty() ? LETTER(list.size()) : prefix) + ". " + menuLabel(entry);
    c.needsManagement = needsManagement;
    // Recorded whether or not an action exists, which lets unknownMenuActions learn the placed
    // entries from an empty action map.
    placed_.push_back(entry);
    // An id mapped to an empty function is treated like an id that is not in the map; calling it
    // would throw.
    if (auto it = actions_.find(entry); it != actions_.end() && it->second) {
      c.action = it->second;
    } else {
      c.enabled = false;
      c.statusTip = "Non ancora disponibile";
    }
    list.push_back(std::move(c));
  }
  // A default-constructed command stands for the separator.
  void separator(std::vector<MenuCommand>& list) { list.push_back(MenuCommand{}); }
  void submenu(std::vector<MenuCommand>& list, const std::string& label, bool needsManagement,
               std::vector<MenuCommand> entries) {
    MenuCommand c;
    // The submenu takes the next number of its parent list, while its own entries were numbered
    // from "1" in their own list beforehand. Its label is no MenuEntry, so it is not recorded as
    // placed.
    c.caption = LETTER(list.size()) + ". " + label;
    c.needsManagement = needsManagement;
    c.submenu = std::move(entries);
    list.push_back(std::move(c));
  }

  const std::vector<MenuEntry>& placed() const { return placed_; }

 private:
  // Held by reference: the map must outlive the builder. The commands get copies of the functions,
  // so the finished menu does not depend on it.
  const MenuActions& actions_;
  std::vector<MenuEntry> placed_;
};

// Declared ahead because MAINMENU calls it before its definition further down.
MenuDefinition build(Builder& b, const std::string& level, bool checkDbf);

}  // namespace

std::string menuLabel(MenuEntry e) {
  using E = MenuEntry;
  // There is no default case, so a compiler that checks enum switches can point out a new id
  // without a label.
  switch (e) {
    case E::kDocumenti: return "Documenti";
    case E::kTermina: return "Termina";
    case E::kElencoDocumenti: return "Elenco documenti";
    case E::kListini: return "Listini";
    case E::kStampaInventario: return "Stampa inventario";
    case E::kSituazioneMagazzino: return "Situazione magazzino";
    case E::kElencoMovimenti: return "Elenco movimenti";
    case E::kArticoliSottoScorta: return "Articoli sotto scorta";
    case E::kAggiornamentoScortaMinima: return "Aggiornamento scorta minima";
    case E::kArticoli: return "Articoli";
    case E::kClienti: return "Clienti";
    case E::kFornitori: return "Fornitori";
    case E::kVettori: return "Vettori";
    case E::kFamiglie: return "Famiglie/Sottofamiglie";
    case E::kCausali: return "Causali di movimento";
    case E::kTipiPorto: return "Tipi di porto";
    case E::kBanche: return "Banche";
    case E::kIva: return "Iva";
    case E::kModalitaPagamento: return "Modalità di pagamento"_cp;
    case E::kMezziPagamento: return "Mezzi di pagamento";
    case E::kSetupStampe: return "Setup stampe documenti";
    case E::kPassaggioGestione: return "Passaggio gestione";
    case E::kPassaggioAutomatico: return "Passaggio gestione automatico";
    case E::kUltimiNumeri: return "Ultimi numeri documenti";
    case E::kModificaListini: return "Modifica listini";
    case E::kModificaAliquote: return "Modifica aliquote IVA";
    case E::kRicalcoloMagazzino: return "Ricalcolo di magazzino";
    case E::kSelezioneGestione: return "Selezione gestione";
    case E::kManutenzioneIndici: return "Manutenzione indici";
    case E::kCompattamento: return "Compattamento archivi";
    case E::kGestioneFinestre: return "Gestione finestre";
    case E::kProfiliUtente: return "Profili utente";
    case E::kDatiSetup: return "Dati Setup";
    case E::kImpostaFont: return "Imposta Font";
    case E::kCalcolatrice: return "Calcolatrice";
    case E::kInformazioni: return "Informazioni di versione...";
    case E::kAssistenza: return "Apri un ticket di assistenza...";
  }
  return "";
}

MenuDefinition MAINMENU(const std::string& level, bool checkDbf, const MenuActions& actions) {
  Builder b(actions);
  return build(b, level, checkDbf);
}

namespace {

MenuDefinition build(Builder& b, const std::string& level, bool checkDbf) {
  using E = MenuEntry;
  MenuDefinition out;
  // These two name the `needsManagement` argument: entries marked `M` wait for a management to be
  // selected, `free` ones do not.
  const bool M = true, free = false;

  std::vector<MenuCommand> gestione;
  b.add(gestione, E::kDocumenti, M);
  b.separator(gestione);
  b.add(gestione, E::kTermina, free, "T");
  out.emplace_back("&Gestione", std::move(gestione));

  std::vector<MenuCommand> stampe, magazzino;
  b.add(stampe, E::kElencoDocumenti, M);
  b.add(stampe, E::kListini, M);
  for (E e : {E::kStampaInventario, E::kSituazioneMagazzino, E::kElencoMovimenti, E::kArticoliSottoScorta,
              E::kAggiornamentoScortaMinima})
    b.add(magazzino, e, M);
  // The inner list has to be complete before it is moved in. Two entries precede it, so it becomes
  // "3. Stampe magazzino".
  b.submenu(stampe, "Stampe magazzino", M, std::move(magazzino));
  out.emplace_back("&Stampe", std::move(stampe));

  std::vector<MenuCommand> anagrafiche;
  for (E e : {E::kArticoli, E::kClienti, E::kFornitori, E::kVettori}) b.add(anagrafiche, e, M);
  out.emplace_back("&Anagrafiche", std::move(anagrafiche));

  std::vector<MenuCommand> tabelle, contabilita;
  b.add(tabelle, E::kFamiglie, M);
  b.add(tabelle, E::kCausali, M);
  b.add(tabelle, E::kTipiPorto, M);
  b.add(contabilita, E::kBanche, M);
  b.add(contabilita, E::kIva, M);
  b.add(contabilita, E::kModalitaPagamento, M);
  b.add(contabilita, E::kMezziPagamento, M);
  b.submenu(tabelle, "Contabilità"_cp, M, std::move(contabilita));
  out.emplace_back("&Tabelle", std::move(tabelle));

  std::vector<MenuCommand> utilita;
  b.add(utilita, E::kSetupStampe, M);
  b.add(utilita, E::kPassaggioGestione, M);
  // The optional entry shifts those after it: "Ultimi numeri documenti" is "4" for level "0" and
  // "3" for other levels, so the numbers are no stable identifiers.
  if (level == "0") b.add(utilita, E::kPassaggioAutomatico, M);
  for (E e : {E::kUltimiNumeri, E::kModificaListini, E::kModificaAliquote, E::kRicalcoloMagazzino}) b.add(utilita, e, M);
  b.separator(utilita);
  out.emplace_back("&Utilità"_cp, std::move(utilita));

  std::vector<MenuCommand> servizio;
  b.add(servizio, E::kSelezioneGestione, free);
  // Here too the numbering moves: "Gestione finestre" is "4" with the maintenance entries and "2"
  // without them.
  if (checkDbf) {
    b.add(servizio, E::kManutenzioneIndici, free);
    b.add(servizio, E::kCompattamento, free);
  }
  b.add(servizio, E::kGestioneFinestre, free);
  b.add(servizio, E::kProfiliUtente, free);
  b.add(servizio, E::kDatiSetup, M);
  b.add(servizio, E::kImpostaFont, free);
  b.add(servizio, E::kCalcolatrice, free);
  out.emplace_back("Ser&vizio", std::move(servizio));

  std::vector<MenuCommand> help;
  b.add(help, E::kInformazioni, free, "I");
  b.add(help, E::kAssistenza, free);
  // This menu must stay last, because CAPP::buildFrame inserts the window menu just before the
  // final one.
  out.emplace_back("&?", std::move(help));
  return out;
}

}  // namespace

std::vector<std::string> unknownMenuActions(const MenuActions& actions) {
  // A named variable and not a temporary, since the builder keeps a reference to it while the menu
  // is built.
  const MenuActions none;
  Builder b(none);
  (void)build(b, "0", true);
  // Names come out in the order of the enum, which is the order of the map's keys.
  std::vector<std::string> unknown;
  for (const auto& [entry, action] : actions)
    if (std::find(b.placed().begin(), b.placed().end(), entry) == b.placed().end()) unknown.push_back(menuLabel(entry));
  return unknown;
}

std::string releaseOf(cal::Day d) {
  const cal::Ymd ymd = cal::toYmd(d);
  // The 1 added makes 1 January day 1 instead of day 0.
  const int dayOfYear = static_cast<int>(d - cal::fromYmd(ymd.year, 1, 1)) + 1;
  char out[32];
  // The last part keeps its leading zero: 5 January 2026 is day 5 and gives "6.0.05", while 31
  // December 2024, day 366 of a leap year, gives "4.3.66". With one digit for the year, releases
  // ten years apart can read the same.
  std::snprintf(out, sizeof out, "%d.%d.%02d", ymd.year % 10, (dayOfYear / 100) % 10, dayOfYear % 100);
  return out;
}

}  // namespace fondaco::shell
