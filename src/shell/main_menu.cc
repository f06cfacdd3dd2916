// The main menu's entries and numbering.
#include "shell/main_menu.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "base/program_text.h"

namespace fondaco::shell {

using ui::MenuCommand;

// Builds the whole main menu as data, and derives a release number from a date. Each entry is
// numbered by its position in its list and given the action registered under exactly the same
// label; an entry without one stays visible but disabled. The label text is therefore the only
// link between the menu and the actions, and a separate check builds the fullest menu and returns
// the registered labels that match no entry.
std::string LETTER(size_t k) {
  // Index 0 gives "1", 8 gives "9", 9 gives "A" and 34 gives "Z", the last index that yields a
  // letter.
  if (k < 9) return std::string(1, static_cast<char>('1' + k));
  return std::string(1, static_cast<char>('A' + (k - 9)));
}

namespace {

// Keeps a reference to the actions, not a copy, so the map must outlive the builder; MAINMENU uses
// it only within its own call.
class Builder {
 public:
  explicit Builder(const MenuActions& actions) : actions_(actions) {}
  // An entry numbered after those already in `list` (or with its fixed prefix).
  void add(std::vector<MenuCommand>& list, const std::string& label, bool needsManagement,
           const std::string& prefix = "") {
    MenuCommand c;
    // The list size counts separators and entries with a fixed prefix too: in the help menu the
    // entry "I" takes index 0, so the next one is numbered "2".
    c.caption = (prefix.empty() ? LETTER(list.size()) : prefix) + ". " + label;
    c.needsManagement = needsManagement;
    // A label registered with an empty function counts as having no action, so the menu never
    // holds an enabled entry that cannot be called.
    if (auto it = actions_.find(label); it != actions_.end() && it->second) {
      c.action = it->second;
    } else {
      c.enabled = false;
      c.statusTip = "Non ancora disponibile";
    }
    list.push_back(std::move(c));
  }
  void separator(std::vector<MenuCommand>& list) { list.push_back(MenuCommand{}); }
  void submenu(std::vector<MenuCommand>& list, const std::string& label, bool needsManagement,
               std::vector<MenuCommand> entries) {
    MenuCommand c;
    c.caption = LETTER(list.size()) + ". " + label;
    c.needsManagement = needsManagement;
    // The entries are moved in, so the inner list must be complete before this call; its numbering
    // starts again from "1".
    c.submenu = std::move(entries);
    list.push_back(std::move(c));
  }

 private:
  const MenuActions& actions_;
};

}  // namespace

MenuDefinition MAINMENU(const std::string& level, bool checkDbf, const MenuActions& actions) {
  Builder b(actions);
  MenuDefinition out;
  const bool M = true, free = false;

  std::vector<MenuCommand> gestione;
  b.add(gestione, "Documenti", M);
  b.separator(gestione);
  b.add(gestione, "Termina", free, "T");
  out.emplace_back("&Gestione", std::move(gestione));

  std::vector<MenuCommand> stampe, magazzino;
  b.add(stampe, "Elenco documenti", M);
  b.add(stampe, "Listini", M);
  for (const char* l : {"Stampa inventario", "Situazione magazzino", "Elenco movimenti", "Articoli sotto scorta",
                        "Aggiornamento scorta minima"})
    b.add(magazzino, l, M);
  b.submenu(stampe, "Stampe magazzino", M, std::move(magazzino));
  out.emplace_back("&Stampe", std::move(stampe));

  std::vector<MenuCommand> anagrafiche;
  for (const char* l : {"Articoli", "Clienti", "Fornitori", "Vettori"}) b.add(anagrafiche, l, M);
  out.emplace_back("&Anagrafiche", std::move(anagrafiche));

  std::vector<MenuCommand> tabelle, contabilita;
  b.add(tabelle, "Famiglie/Sottofamiglie", M);
  b.add(tabelle, "Causali di movimento", M);
  b.add(tabelle, "Tipi di porto", M);
  b.add(contabilita, "Banche", M);
  b.add(contabilita, "Iva", M);
  b.add(contabilita, "Modalità di pagamento"_cp, M);
  b.add(contabilita, "Mezzi di pagamento", M);
  b.submenu(tabelle, "Contabilità"_cp, M, std::move(contabilita));
  out.emplace_back("&Tabelle", std::move(tabelle));

  std::vector<MenuCommand> utilita;
  b.add(utilita, "Setup stampe documenti", M);
  b.add(utilita, "Passaggio gestione", M);
  // Numbers follow position, so this entry shifts those after it: "Ultimi numeri documenti" is "4"
  // at level "0" and "3" at the others.
  if (level == "0") b.add(utilita, "Passaggio gestione automatico", M);
  for (const char* l : {"Ultimi numeri documenti", "Modifica listini", "Modifica aliquote IVA", "Ricalcolo di magazzino"})
    b.add(utilita, l, M);
  b.separator(utilita);
  out.emplace_back("&Utilità"_cp, std::move(utilita));

  std::vector<MenuCommand> servizio;
  b.add(servizio, "Selezione gestione", free);
  // CAPP::standardMenuActions registers these two labels only under its own lCheckDbf setting; if
  // shown without their actions they would appear disabled.
  if (checkDbf) {
    b.add(servizio, "Manutenzione indici", free);
    b.add(servizio, "Compattamento archivi", free);
  }
  b.add(servizio, "Gestione finestre", free);
  b.add(servizio, "Profili utente", free);
  b.add(servizio, "Dati Setup", M);
  b.add(servizio, "Imposta Font", free);
  b.add(servizio, "Calcolatrice", free);
  out.emplace_back("Ser&vizio", std::move(servizio));

  std::vector<MenuCommand> help;
  b.add(help, "Informazioni di versione...", free, "I");
  b.add(help, "Apri un ticket di assistenza...", free);
  out.emplace_back("&?", std::move(help));
  return out;
}

std::vector<std::string> unknownMenuActions(const MenuActions& actions) {
  std::vector<std::string> labels;
  // Held in a std::function so that the lambda can call itself by name for nested menus.
  std::function<void(const std::vector<MenuCommand>&)> collect = [&](const std::vector<MenuCommand>& list) {
    for (const MenuCommand& c : list) {
      // A submenu's own caption is not collected, since no action is ever looked up for it. For
      // the others the text after the first ". " is the label again: "I. Informazioni di
      // versione..." loses just "I. ".
      if (!c.submenu.empty()) collect(c.submenu);
      else if (const size_t dot = c.caption.find(". "); dot != std::string::npos) labels.push_back(c.caption.substr(dot + 2));
    }
  };
  // Level "0" and true bring in every conditional entry, so an action for an entry hidden from
  // some users is not reported as unknown. The empty map does no harm, as captions do not depend
  // on actions.
  for (const auto& [menu, entries] : MAINMENU("0", true, {})) collect(entries);
  std::vector<std::string> unknown;
  for (const auto& [label, action] : actions)
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) unknown.push_back(label);
  return unknown;
}

// Last digit of the year, hundreds of the day of the year, then its last two digits: 5 March 2024
// is day 31 + 29 + 5 = 65, giving "4.0.65", and 31 December 2023 is day 365, giving "3.3.65".
// Dates ten years apart can share a number.
std::string releaseOf(cal::Day d) {
  const cal::Ymd ymd = cal::toYmd(d);
  // The + 1 makes 1 January day 1 instead of day 0.
  const int dayOfYear = static_cast<int>(d - cal::fromYmd(ymd.year, 1, 1)) + 1;
  char out[32];
  std::snprintf(out, sizeof out, "%d.%d.%02d", ymd.year % 10, (dayOfYear / 100) % 10, dayOfYear % 100);
  return out;
}

}  // namespace fondaco::shell
