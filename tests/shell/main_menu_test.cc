// The main menu: its entries and their numbering by level and by the maintenance switch, the entries not
// yet built shown disabled, those waiting for a management, and the release of the version box.
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include "base/program_text.h"

namespace fondaco::shell {
namespace {

using ui::MenuCommand;

// Searches depth first: an entry is compared before its submenu, and the first match wins. Labels
// are compared through plainCaption, so one label finds the entry whatever number it carries, as
// "Ultimi numeri documenti" does under both "4." and "3.". The pointer leads into `list`, so the
// menu definition must outlive it.
const MenuCommand* find(const std::vector<MenuCommand>& list, const std::string& label) {
  for (const auto& c : list) {
    if (ui::plainCaption(c.caption) == label) return &c;
    if (const MenuCommand* inner = find(c.submenu, label)) return inner;
  }
  return nullptr;
}

// Titles are matched exactly, with their "&". An unknown title records a failure without stopping
// the test, and the static empty list keeps the returned reference valid.
const std::vector<MenuCommand>& menu(const MenuDefinition& d, const std::string& caption) {
  for (const auto& [c, entries] : d)
    if (c == caption) return entries;
  static const std::vector<MenuCommand> none;
  ADD_FAILURE() << caption;
  return none;
}

// Entries with an empty caption are kept, so the expected lists check their place too.
std::vector<std::string> captions(const std::vector<MenuCommand>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.caption);
  return out;
}

TEST(MainMenu, EntriesAreNumberedByLevelAndByTheMaintenanceSwitch) {
  const MenuActions none;
  // The same empty action map serves both menus, so any difference between them comes from the
  // level and the switch alone.
  const MenuDefinition admin = MAINMENU("0", true, none), user = MAINMENU("1", false, none);
  std::vector<std::string> tops;
  for (const auto& [c, entries] : admin) tops.push_back(c);
  EXPECT_EQ(tops, (std::vector<std::string>{"&Gestione", "&Stampe", "&Anagrafiche", "&Tabelle", "&Utilit\xE0",
                                            "Ser&vizio", "&?"}));
  // "T. Termina" carries a letter of its own instead of a number.
  EXPECT_EQ(captions(menu(admin, "&Gestione")), (std::vector<std::string>{"1. Documenti", "", "T. Termina"}));
  EXPECT_EQ(captions(menu(admin, "&Utilit\xE0")),
            (std::vector<std::string>{"1. Setup stampe documenti", "2. Passaggio gestione",
                                      "3. Passaggio gestione automatico", "4. Ultimi numeri documenti",
                                      "5. Modifica listini", "6. Modifica aliquote IVA", "7. Ricalcolo di magazzino", ""}));
  // One entry fewer stands before these two in the user's menu, so 4 becomes 3 and 7 becomes 6.
  EXPECT_EQ(find(menu(user, "&Utilit\xE0"), "Ultimi numeri documenti")->caption, "3. Ultimi numeri documenti");
  EXPECT_EQ(find(menu(user, "&Utilit\xE0"), "Ricalcolo di magazzino")->caption, "6. Ricalcolo di magazzino");
  EXPECT_EQ(find(menu(admin, "Ser&vizio"), "Gestione finestre")->caption, "4. Gestione finestre");
  EXPECT_EQ(find(menu(admin, "Ser&vizio"), "Calcolatrice")->caption, "8. Calcolatrice");
  // Here two entries fewer come first: 4 becomes 2 and 8 becomes 6.
  EXPECT_EQ(find(menu(user, "Ser&vizio"), "Gestione finestre")->caption, "2. Gestione finestre");
  EXPECT_EQ(find(menu(user, "Ser&vizio"), "Calcolatrice")->caption, "6. Calcolatrice");
  EXPECT_EQ(find(menu(user, "Ser&vizio"), "Manutenzione indici"), nullptr);
  // An entry with its own letter still uses up a position: the one after "I." is 2, not 1.
  EXPECT_EQ(captions(menu(admin, "&?")), (std::vector<std::string>{"I. Informazioni di versione...", "2. Apri un ticket di assistenza..."}));
  // submenus number from 1 again
  EXPECT_EQ(captions(find(menu(admin, "&Tabelle"), "Contabilit\xE0")->submenu),
            (std::vector<std::string>{"1. Banche", "2. Iva", "3. Modalit\xE0 di pagamento", "4. Mezzi di pagamento"}));
  // LETTER counts from 0: indexes up to 8 give the digits to "9", and letters follow from index 9.
  EXPECT_EQ(LETTER(8), "9");
  EXPECT_EQ(LETTER(9), "A");
  EXPECT_EQ(LETTER(10), "B");
}

TEST(MainMenu, EntriesNotBuiltSayItAndOthersWaitForAManagement) {
  bool ran = false;
  // Only two entries get an action; the rest of the menu is left unbound.
  const MenuDefinition d =
      MAINMENU("1", true, {{MenuEntry::kGestioneFinestre, [&] { ran = true; }}, {MenuEntry::kTermina, [] {}}});
  const MenuCommand* windows = find(menu(d, "Ser&vizio"), "Gestione finestre");
  ASSERT_TRUE(windows && windows->enabled && windows->action);
  windows->action();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(windows->needsManagement);
  // Being disabled and waiting for a management are separate marks: this entry has no action and
  // carries both.
  const MenuCommand* documents = find(menu(d, "&Gestione"), "Documenti");
  EXPECT_FALSE(documents->enabled);
  EXPECT_TRUE(documents->needsManagement);
  EXPECT_EQ(documents->statusTip, "Non ancora disponibile");
  EXPECT_TRUE(find(menu(d, "Ser&vizio"), "Dati Setup")->needsManagement);
  EXPECT_FALSE(find(menu(d, "Ser&vizio"), "Selezione gestione")->needsManagement);
}

// Every entry id is placed in the whole menu (level-"0" and maintenance entries whatever the user), under
// its label; an action is bound by id, so it cannot name an entry that does not exist.
TEST(MainMenu, EveryEntryIsPlacedUnderItsLabel) {
  MenuActions actions;
  // The loop relies on the ids running from 0 without gaps and on kAssistenza being the last; an
  // id added after it would not be checked.
  for (int e = 0; e <= static_cast<int>(MenuEntry::kAssistenza); ++e) actions[static_cast<MenuEntry>(e)] = [] {};
  EXPECT_EQ(unknownMenuActions(actions), std::vector<std::string>{});
  const MenuDefinition all = MAINMENU("0", true, actions);
  for (const auto& [entry, action] : actions) {
    SCOPED_TRACE(menuLabel(entry));
    const MenuCommand* placed = nullptr;
    // An id does not tell its menu, so each top menu is searched until one holds the label.
    for (const auto& [caption, entries] : all)
      if (!placed) placed = find(entries, menuLabel(entry));
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->enabled);
  }
  EXPECT_EQ(menuLabel(MenuEntry::kModalitaPagamento), "Modalit\xE0 di pagamento");
}

TEST(MainMenu, TheReleaseComesFromTheProgramFilesDate) {
  // The year gives the first number and the three-digit day of the year the other two, split after
  // its hundreds. 15 March 2025 is day 31 + 28 + 15 = 74, written 074, hence "5.0.74"; the last
  // day of leap year 2024 is 366, hence "4.3.66".
  EXPECT_EQ(releaseOf(cal::fromYmd(2025, 3, 15)), "5.0.74");
  EXPECT_EQ(releaseOf(cal::fromYmd(2024, 12, 31)), "4.3.66");
  EXPECT_EQ(releaseOf(cal::fromYmd(2026, 1, 1)), "6.0.01");
}

}  // namespace
}  // namespace fondaco::shell
