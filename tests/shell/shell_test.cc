// Settings files and messages.
#include <gtest/gtest.h>

#include <map>

#include "shell/ini_file.h"
#include "shell/messages.h"
#include "ui/headless.h"
#include "support/test_support.h"

namespace fondaco::shell {

namespace {

const char* kSetup =
    "; impostazioni della postazione\r\n"
    "[Path]\r\n"
    "Dati = \\\\server\\fondaco\\DATI\\ \r\n"
    "Exe=\r\n"
    "\r\n"
    "[Settings]\r\n"
    "Aggiorna=NO\r\n"
    "# una nota\r\n"
    "[CLIENTE_X]\r\n"
    "Opzione=1\r\n"
    "riga senza uguale\r\n"
    "[MAIN]\r\n"
    "Font=12\r\n";

TEST(IniFile, ReadsKeysInAnyCaseAndKeepsEverythingItDoesNotKnow) {
  IniFile ini = IniFile::parse(kSetup);
  EXPECT_EQ(ini.get("path", "DATI"), "\\\\server\\fondaco\\DATI\\");
  EXPECT_EQ(ini.get("Path", "Exe"), "");
  EXPECT_EQ(ini.get("Path", "Log"), std::nullopt);
  EXPECT_EQ(ini.get("Path", "Log", "x"), "x");
  EXPECT_EQ(ini.get("main", "font"), "12");
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Path", "Settings", "CLIENTE_X", "MAIN"}));
  EXPECT_EQ(ini.keys("Path"), (std::vector<std::string>{"Dati", "Exe"}));
  // unchanged, it writes back byte for byte
  EXPECT_EQ(ini.text(), kSetup);
}

TEST(IniFile, ChangesOnlyWhatIsSetAndAddsNewKeysWhereTheyBelong) {
  IniFile ini = IniFile::parse(kSetup);
  ini.set("SETTINGS", "aggiorna", "SI");        // in place, keeping the line where it was
  ini.set("Settings", "DefGest", "0001");      // new key: at the end of its section
  ini.set("UT02", "Language", "IT");           // new section: at the end of the file
  EXPECT_TRUE(ini.remove("path", "exe"));
  EXPECT_FALSE(ini.remove("path", "exe"));
  EXPECT_EQ(ini.text(),
            "; impostazioni della postazione\r\n"
            "[Path]\r\n"
            "Dati = \\\\server\\fondaco\\DATI\\ \r\n"
            "\r\n"
            "[Settings]\r\n"
            "Aggiorna=SI\r\n"  // the key keeps its spelling
            "DefGest=0001\r\n"  // after the section's last key
            "# una nota\r\n"
            "[CLIENTE_X]\r\n"
            "Opzione=1\r\n"
            "riga senza uguale\r\n"
            "[MAIN]\r\n"
            "Font=12\r\n"
            "\r\n"
            "[UT02]\r\n"
            "Language=IT\r\n");
}

TEST(IniFile, SavesWholeFilesAndStartsFromNothingWhenTheFileIsMissing) {
  test::TempDir dir;
  auto ini = IniFile::load(dir.file("setup.ini"));
  ASSERT_TRUE(ini);
  EXPECT_TRUE(ini->sections().empty());
  ini->set("Settings", "Aggiorna", "NO");
  ASSERT_TRUE(ini->save());
  EXPECT_EQ(test::readFile(dir.file("setup.ini")), "[Settings]\r\nAggiorna=NO\r\n");
  // found whatever the case of its name, as on the platform the data comes from
  test::writeFile(dir.file("SETUP.INI"), std::string("\xEF\xBB\xBF") + kSetup);
  std::remove(dir.file("setup.ini").c_str());
  auto again = IniFile::load(dir.file("setup.ini"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get("Settings", "Aggiorna"), "NO");
  EXPECT_EQ(again->get("MAIN", "Font"), "12");
  EXPECT_EQ(again->text(), std::string("\xEF\xBB\xBF") + kSetup);  // the byte-order mark stays
  // a second mark is text of the first line, and stays so through a write and a read
  IniFile twice = IniFile::parse(std::string("\xEF\xBB\xBF\xEF\xBB\xBFk=v\r\n"));
  EXPECT_EQ(IniFile::parse(twice.text()).keys(""), twice.keys(""));
}

TEST(Messages, DialogsAnswerThroughThePortWithTheirDefaultsAndTimeouts) {
  ui::HeadlessPort port;
  // the defaults: "Attenzione!" with one OK button, Enter takes the preselected one
  EXPECT_EQ(KV_ALERT(port), 1);
  // a timeout answers with the preselected button
  port.answer(ui::HeadlessPort::kTimeout);
  AlertOptions o;
  o.buttons = {"&Ritenta", "&Annulla"};
  o.title = "Record bloccato";
  o.timeoutSeconds = 15;
  EXPECT_EQ(KV_ALERT(port, "Record in uso;riprovare?", o), 1);
  // a timeout of -1 shows nothing and gives no answer
  o.timeoutSeconds = -1;
  EXPECT_EQ(KV_ALERT(port, "invisibile", o), std::nullopt);
  // yes/no: true for the first button, also when the 15-second timeout answers
  port.answer(2);
  EXPECT_FALSE(KV_YESNO(port, "Vuoi cancellare?"));
  EXPECT_TRUE(KV_YESNO(port, "Vuoi cancellare gli articoli disattivati ?", "Si", "No", 15));
  // the status line gives back what it showed before
  EXPECT_EQ(PIEDE(port, "Indicizzazione..."), "");
  EXPECT_EQ(PIEDE(port), "Indicizzazione...");
  KV_MSG(port, {"Operazione terminata"}, true, "Fondaco");
  // a progress window tells whether "&Cancel" was pressed
  port.cancelProgressAfter(3);
  int steps = 0;
  bool cancelled = MSGMETER(port, [&](ui::ProgressSink& p) {
    p.setTotal(10);
    for (int i = 1; i <= 10 && !p.cancelled(); ++i, ++steps) p.setValue(i);
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(port.transcript(),
            (std::vector<std::string>{
                "alert Attenzione: Attenzione! [&OK] -> 1",
                "alert Record bloccato: Record in uso\nriprovare? [&Ritenta|&Annulla] -> 1 (timeout)",
                "alert Attenzione: Vuoi cancellare? [Si|No] -> 2",
                "alert Attenzione: Vuoi cancellare gli articoli disattivati ? [Si|No] -> 1 (timeout)",
                "status: Indicizzazione...",
                "status: ",
                "message Fondaco: Operazione terminata",
                "progress Please, wait: Processing... 2/10 (cancelled)",
            }));
}

// CTRLSINO accepts S and N in any case (and a blank when allowed); anything else is asked about.
TEST(Messages, CtrlSiNoAcceptsSAndNAndAsksAboutAnythingElse) {
  ui::HeadlessPort port;
  EXPECT_EQ(CTRLSINO(port, "s"), "S");
  EXPECT_EQ(CTRLSINO(port, "N"), "N");
  EXPECT_EQ(CTRLSINO(port, " ", true), " ");
  port.answer(1);
  EXPECT_EQ(CTRLSINO(port, "X"), "S");
  port.answer(2);
  EXPECT_EQ(CTRLSINO(port, " "), "N");
  ASSERT_EQ(port.transcript().size(), 2u);
  EXPECT_NE(port.transcript()[0].find("Valori Ammessi"), std::string::npos);
  EXPECT_EQ(BEARLY(std::string("x"))(), "x");
}

}  // namespace
}  // namespace fondaco::shell
