// The application object run headless: settings and paths, the catalogue at start, the frame's caption,
// status items and timers, post-update tasks, the self-update, the close callback and the trace log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <set>

#include "base/password_hash.h"
#include "data/maintenance.h"
#include "data/table_use.h"
#include "shell/capp.h"
#include "support/test_support.h"
#include "ui/headless.h"

namespace fondaco::shell {

// Named callers for KV_CALLEDFROM (outside the anonymous namespace, so the call stack can name them).
[[gnu::noinline]] bool askedFromStampaDocumenti(std::string_view name, bool exact) {
  bool r = KV_CALLEDFROM(name, exact);
  asm volatile("");  // keeps this frame on the stack
  return r;
}

namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Runs the test inside a fresh current folder, as the program runs inside its installation folder.
class InFolder {
 public:
  InFolder() : old_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~InFolder() { fs::current_path(old_); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  fs::path old_;
};

void setMtime(const std::string& path, time_t when) {
  struct utimbuf t{when, when};
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

std::string catalogueName(const std::string& folder, uint32_t row) {
  auto t = test::openTable(folder + "/Tabfiles.dbf");
  EXPECT_TRUE(t->goTo(row));
  std::string v = t->text(0);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

TEST(Capp, PathsFollowTheSettingsFileOrTheirDefaults) {
  struct Case {
    const char* ini;
    const char* dati;
    const char* rete;
    const char* loc;
    const char* log;
  } cases[] = {
      {"", "DATI/0001/", "GEST/", "LOC_MAIN/", ""},
      {"[Path]\r\nDati=ARCHIVI\r\nGest=SISTEMA\r\nExe=\r\nLog=LOGS\\\r\nLoc=LOCALE\\\r\n", "ARCHIVI/0001/", "SISTEMA/",
       "LOCALE/", "LOGS\\"},
      {"[PATH]\r\ndati= DATI2 \r\n", "DATI2/0001/", "GEST/", "LOC_MAIN/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    InFolder folder;
    writeFile(folder.file("setup.ini"), c.ini);
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    app.xGEST = "0001";
    app.cLocale = "LOC_MAIN";
    EXPECT_EQ(app.fullPath(app.PathDati), c.dati);
    EXPECT_EQ(app.fullPath(app.PathRete), c.rete);
    EXPECT_EQ(app.fullPath(app.PathLoc), c.loc);
    EXPECT_EQ(app.PathLog, c.log);
    EXPECT_EQ(app.fullPath(app.PathComu), std::string(c.dati).substr(0, std::string(c.dati).find('/')) + "/COMUNI/");
  }
}

TEST(Capp, StartWritesTheCatalogueShowsTheFrameAndClosesThroughExit) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\n");
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;
  settings.nMaxFiles = 150;
  CAPP app(kit, settings, "Prova");
  bool initRan = false;
  app.bInit = [&](CAPP&, const std::string& user, const std::string&) { initRan = user == "MAIN      "; };
  app.bOnClose = [&] { deleteTemporaryFiles(app.fullPath(app.PathLoc)); };
  std::vector<std::string> before;
  kit.setSession([&](ui::HeadlessFrame& f) {
    EXPECT_EQ(f.caption(), "Prova - (Euro)");  // MAIN's profile shows amounts in euro
    EXPECT_EQ(f.statusItems().user, "MAIN");
    EXPECT_EQ(f.font(), (ui::FontSpec{"Courier New", 12}));
    ASSERT_EQ(f.timers().size(), 2u);
    EXPECT_EQ(f.timers().begin()->second.seconds, 30);
    EXPECT_EQ(std::next(f.timers().begin())->second.seconds, 60);
    // The local folder's temporary files go when the program closes; other files stay.
    for (const char* name : {"stampa.PDF", "x.emf", "a.tmp", "m.msg", "e.xml", "tmp001", "TEMP.dat", "archivio.dbf",
                             "note.txt"}) {
      writeFile(folder.file(std::string("LOC_MAIN/") + name), "x");
    }
    EXPECT_TRUE(f.userClose());
  });
  EXPECT_EQ(app.Start("", ""), 0);
  EXPECT_TRUE(initRan);
  EXPECT_EQ(catalogueName(folder.file(""), 1), "Tabfiles.dbf");
  EXPECT_EQ(catalogueName(folder.file(""), 17), "artic.dbf");
  EXPECT_EQ(test::openTable(folder.file("Tabfiles.dbf"))->recordCount(), 150u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.file("LOC_MAIN"))) left.insert(e.path().filename().string());
  // the user's window tables were made there at start
  EXPECT_EQ(left, (std::set<std::string>{"archivio.dbf", "note.txt", "Windows.dbf", "Wincols.dbf", "Wincols.cdx"}));
  // and the system tables in the shared folder, the rights with the first users
  for (const char* f : {"Rete.dbf", "Usergrp.dbf", "Usergrp.cdx", "Gest.dbf", "Language.dbf", "Help.fpt"}) {
    EXPECT_TRUE(fs::exists(folder.file(std::string("GEST/") + f))) << f;
  }
  EXPECT_EQ(test::openTable(folder.file("GEST/Usergrp.dbf"))->recordCount(), 3u);
  // the window table is topped up by the catalogue refresh
  EXPECT_EQ(test::openTable(folder.file("LOC_MAIN/Windows.dbf"))->recordCount(), 600u);

  // a lost index bag is made again at the next start, with every tag
  fs::remove(folder.file("GEST/Rete.cdx"));
  ui::HeadlessToolkit again;
  AppSettings secondSettings;
  secondSettings.lLogo = false;
  CAPP second(again, secondSettings, "Prova");
  again.setSession([](ui::HeadlessFrame& f) { f.userClose(); });
  EXPECT_EQ(second.Start("", ""), 0);
  auto rete = test::openTable(folder.file("GEST/Rete.dbf"));
  ASSERT_TRUE(rete->openIndex());
  EXPECT_EQ(rete->tagCount(), 2u);
}

TEST(Capp, ACatalogueOlderThanTheProgramIsRebuiltAndANewerOneStays) {
  for (bool older : {true, false}) {
    SCOPED_TRACE(older);
    InFolder folder;
    writeFile(folder.file("programma"), "x");
    const time_t now = time(nullptr);
    setMtime(folder.file("programma"), now - 100);
    const auto start = [&] {
      ui::HeadlessToolkit kit;
      AppSettings settings;
      settings.lLogo = false;
      settings.lDataDict = true;
      settings.nMaxFiles = 150;
      CAPP app(kit, settings);
      app.cProgramFile = folder.file("programma");
      app.Start("", "");
    };
    start();
    {
      auto t = test::openTable(folder.file("Tabfiles.dbf"));
      ASSERT_TRUE(t->goTo(140));
      ASSERT_TRUE(t->lockRecord(140));
      ASSERT_TRUE(t->setText(0, "segno.dbf"));
      ASSERT_TRUE(t->close());
    }
    setMtime(folder.file("Tabfiles.dbf"), older ? now - 200 : now - 50);
    start();
    EXPECT_EQ(catalogueName(folder.file(""), 140), older ? "" : "segno.dbf");
    EXPECT_EQ(catalogueName(folder.file(""), 21), "opera.dbf");
  }
}

// A timer of zero seconds is not started: the close-request check when the program sets it so, the browse
// refresh when the user's profile does (the default profiles, made at the first start, say 30 seconds).
TEST(Capp, TimersOfZeroSecondsAreNotStarted) {
  InFolder folder;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "close check off" : "profile's browse refresh 0");
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    if (run == 0) settings.nTimerNet = 0;
    CAPP app(kit, settings);
    std::vector<int> seconds;
    kit.setSession([&](ui::HeadlessFrame& f) {
      for (const auto& [id, t] : f.timers()) seconds.push_back(t.seconds);
    });
    app.Start("", "");
    EXPECT_EQ(seconds, run == 0 ? std::vector<int>{30} : std::vector<int>{60});
    if (run == 0) {
      auto t = test::openTable(folder.file("GEST/Rete.dbf"));
      ASSERT_TRUE(t->goTo(1));
      ASSERT_TRUE(t->lockRecord(1));
      ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("TimerBrw")), 0));
    }
  }
}

// The first start makes the profiles MAIN (administrator), UT02 and UT03 with their rights; their password is
// the installation's initial password setting, stored as a salted digest, never as it was typed, and never
// in a log.
TEST(Capp, TheFirstStartMakesTheDefaultProfilesWithoutAPasswordInClear) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Settings]\r\nPasswordIniziale=Iniziale7\r\n");
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  app.Start("", "");
  auto t = test::openTable(folder.file("GEST/Rete.dbf"), false, true);
  ASSERT_EQ(t->recordCount(), 3u);
  const char* ids[] = {"MAIN", "UT02", "UT03"};
  for (uint32_t r = 1; r <= 3; ++r) {
    ASSERT_TRUE(t->goTo(r));
    auto field = [&](const char* name) { return t->text(static_cast<size_t>(t->fieldIndex(name))); };
    std::string id = field("RT_id");
    id.erase(id.find_last_not_of(' ') + 1);
    EXPECT_EQ(id, ids[r - 1]);
    EXPECT_EQ(field("RT_level"), r == 1 ? "0" : "9");
    EXPECT_EQ(field("RT_accesso"), "S");
    EXPECT_EQ(field("RT_euro"), "E");
    EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex("TimerBrw"))), 30);
    EXPECT_EQ(field("RT_passw"), pw::storedPassword(id, "Iniziale7"));
    EXPECT_EQ(field("RT_passw").find("Iniziale7"), std::string::npos);
  }
  // the profile's key (user id + stored password) finds it
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->setOrder(1));
  auto found = t->seek(expr::Value::text("UT02      " + pw::storedPassword("UT02", "Iniziale7")));
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
  auto rights = test::openTable(folder.file("GEST/Usergrp.dbf"), false, true);
  EXPECT_EQ(rights->recordCount(), 3u);
  for (const char* log : {"Trace.log", "updFiles.log"}) {
    if (fs::exists(folder.file(log))) {
      EXPECT_EQ(readFile(folder.file(log)).find("Iniziale7"), std::string::npos);
    }
  }
}

TEST(Capp, PostUpdateTasksRunOnceWhenAskedAndResetTheRequest) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "; impostazioni\r\n[Settings]\r\nAggiorna=SI\r\n[Altro]\r\nx=1\r\n");
  writeFile(folder.file("update.ini"),
            "[Settings]\r\nUpdFiles=NONE\r\ndefIni=Settings|DefGest|0002,|Vuota|1,MAIN|Font|14\r\n");
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  int before = 0, after = 0;
  app.bBeforeUpd = [&] { return ++before > 0; };
  app.bAfterUpd = [&](const std::string& gest, const std::string&) { after += gest.empty(); };
  app.Start("", "");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  auto ini = IniFile::load(folder.file("setup.ini"));
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->get("Settings", "Aggiorna", ""), "NO");
  EXPECT_EQ(ini->get("Settings", "DefGest", ""), "0002");
  EXPECT_EQ(ini->get("MAIN", "Font", ""), "14");
  EXPECT_EQ(ini->sections(), (std::vector<std::string>{"Settings", "Altro", "MAIN"}));
  EXPECT_NE(readFile(folder.file("setup.ini")).find("; impostazioni"), std::string::npos);

  // Not asked (Aggiorna is now NO) and not forced: nothing runs; forced: it runs.
  ui::HeadlessToolkit kit2;
  AppSettings againSettings;
  againSettings.lLogo = false;
  CAPP again(kit2, againSettings);
  again.bAfterUpd = [&](const std::string&, const std::string&) { ++after; };
  again.Start("", "");
  EXPECT_EQ(after, 1);
  again.CtrlUpdate(true);
  EXPECT_EQ(after, 2);
}

// The program's dialogs keep the tables where the routine that asked left them, whatever moved them while
// the dialog waited (a timer, another window).
TEST(Capp, ADialogPutsBackTheTablesItFoundMoved) {
  InFolder folder;
  struct MovingPort : ui::HeadlessPort {
    std::function<void()> during;
    int alert(const ui::Alert& a) override {
      if (during) during();
      return ui::HeadlessPort::alert(a);
    }
  };
  struct Kit : ui::HeadlessToolkit {
    MovingPort moving;
    ui::UserPort& port() override { return moving; }
  } kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  uint32_t after = 0;
  kit.setSession([&](ui::HeadlessFrame&) {
    data::TableUse use(*app.oDb);
    ASSERT_TRUE(use.open({"003S"}));
    ASSERT_TRUE(app.oDb->table(3)->goTo(1));
    kit.moving.during = [&] { app.oDb->table(3)->goTo(3); };
    KV_ALERT(app.port(), "Attenzione");
    after = app.oDb->table(3)->recNo();
  });
  app.Start("", "");
  EXPECT_EQ(after, 1u);
}

// A catalogue row another user holds is asked about as every locked record is; one left as it was is told to
// the user, not only to the trace.
TEST(Capp, ACatalogueRowHeldElsewhereIsAskedAboutAndReported) {
  InFolder folder;
  {
    ui::HeadlessToolkit kit;
    AppSettings firstSettings;
    firstSettings.lLogo = false;
    firstSettings.lDataDict = true;
    CAPP first(kit, firstSettings);
    first.Start("", "");
  }
  auto other = test::openTable(folder.file("Tabfiles.dbf"));
  ASSERT_TRUE(other->lockRecord(22));
  ui::HeadlessToolkit kit;
  kit.headlessPort().answer(2);  // "Abbandona"
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;
  CAPP app(kit, settings);
  EXPECT_EQ(app.Start("", ""), 0);
  std::vector<std::string> alerts;
  for (const auto& line : kit.headlessPort().transcript())
    if (line.rfind("alert", 0) == 0) alerts.push_back(line);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_NE(alerts[0].find("Record del file Tabfile001 bloccato da altro utente"), std::string::npos) << alerts[0];
  EXPECT_NE(alerts[1].find("Righe del catalogo non aggiornate perche' bloccate da un altro utente: 1"),
            std::string::npos)
      << alerts[1];
}

// What the program cannot do yet (per-management table updates, print layouts, tables whose layout differs)
// stays pending, with the request kept for the next start; what it can do (settings) runs once.
TEST(Capp, PostUpdateTasksThatCannotRunYetStayPendingAndTheOthersRunOnce) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Settings]\r\nAggiorna=SI\r\n");
  writeFile(folder.file("update.ini"),
            "[Settings]\r\nUpdFiles=17,22\r\ndefStampa=all\r\ndefIni=Settings|DefGest|0003\r\n");
  fs::create_directories(folder.file("GEST"));
  {
    data::PathTemplates paths;
    data::CDATADICT dict(paths);
    auto layout = dict.Struct(7);
    layout.push_back({"EXTRA", 'C', 3});  // a rights table of an older layout
    ASSERT_TRUE(xbase::Table::create(folder.file("GEST/Usergrp.dbf"), layout));
  }
  int after = 0;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    app.bAfterUpd = [&](const std::string&, const std::string&) { ++after; };
    app.Start("", "");
    EXPECT_EQ(after, 0);  // not complete: not announced as complete
    auto ini = IniFile::load(folder.file("setup.ini"));
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("Settings", "Aggiorna", ""), "SI");
    EXPECT_EQ(ini->get("Settings", "DefGest", ""), "0003");
    auto update = IniFile::load(folder.file("update.ini"));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->get("Settings", "UpdFiles", ""), "17,22");
    EXPECT_EQ(update->get("Settings", "defStampa", ""), "all");
    EXPECT_FALSE(update->get("Settings", "defIni").has_value());  // done once
    const std::string trace = readFile(folder.file("Trace.log"));
    EXPECT_NE(trace.find("UpdFiles=17,22 rinviato"), std::string::npos);
    EXPECT_NE(trace.find("tabelle da aggiornare 7 rinviato"), std::string::npos) << trace;
    EXPECT_NE(trace.find("defStampa=all rinviato"), std::string::npos);
  }
  EXPECT_NE(readFile(folder.file("updFiles.log")).find("Files da aggiornare: 7"), std::string::npos);
}

// With the upgrade at hand, each listed table of the managements is upgraded with its fields, "ALL" once
// for every table; a table of the system folder stays pending; done, the request is reset.
TEST(Capp, PostUpdateUpgradesEachListedManagementTableWithItsFields) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Settings]\r\nAggiorna=SI\r\n");
  writeFile(folder.file("update.ini"), "[Settings]\r\nUpdFiles=17|Marca+Modello, 99\r\nSelUpd=ALL\r\n");
  std::vector<std::string> calls;
  for (bool upgraded : {true, false}) {
    calls.clear();
    writeFile(folder.file("setup.ini"), "[Settings]\r\nAggiorna=SI\r\n");
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    settings.lDataDict = true;
    CAPP app(kit, settings);
    app.bUpgrade = [&](const std::string& pattern, int table, const std::vector<std::string>& fields) {
      std::string c = pattern + "/" + std::to_string(table);
      for (const auto& f : fields) c += "/" + f;
      calls.push_back(c);
      return upgraded;
    };
    app.Start("", "");
    EXPECT_EQ(calls, (std::vector<std::string>{"ARTIC/17/Marca/Modello", "*/0"}));
    auto ini = IniFile::load(folder.file("setup.ini"));
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("Settings", "Aggiorna", ""), upgraded ? "NO" : "SI");
  }
  EXPECT_NE(readFile(folder.file("Trace.log")).find("UpdFiles=17|Marca+Modello rinviato"), std::string::npos);
}

// A system table of an older layout is upgraded by AggSyst with its records, but not while another program
// runs on the installation; the library tables are open again afterwards.
TEST(Capp, AggSystUpgradesADifferingSystemTableOnlyWhenNobodyElseRuns) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\n");
  fs::create_directories(folder.file("GEST"));
  {
    data::PathTemplates paths;
    data::CDATADICT dict(paths);
    auto layout = dict.Struct(7);
    layout.push_back({"EXTRA", 'C', 3});
    ASSERT_TRUE(xbase::Table::create(folder.file("GEST/Usergrp.dbf"), layout));
  }
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  uint32_t records = 0;
  kit.setSession([&](ui::HeadlessFrame& f) {
    {
      auto t = test::openTable(folder.file("GEST/Usergrp.dbf"));
      records = t->recordCount();
    }
    EXPECT_GT(records, 0u);
    data::PresenceLock other;  // another workstation running
    ASSERT_TRUE(other.enter(folder.file("GEST")));
    std::vector<std::string> report;
    EXPECT_FALSE(app.AggSyst(&report));
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].find("altri utenti"), std::string::npos);
    other.leave();
    report.clear();
    EXPECT_TRUE(app.AggSyst(&report)) << (report.empty() ? "" : report[0]);
    EXPECT_TRUE(app.oDb->inUse(7)) << "the library tables were not opened again";
    f.userClose();
  });
  app.Start("MAIN", "");
  auto t = test::openTable(folder.file("GEST/Usergrp.dbf"));
  EXPECT_LT(t->fieldIndex("EXTRA"), 0);
  EXPECT_EQ(t->recordCount(), records);
  ASSERT_TRUE(t->openIndex());
  EXPECT_GT(t->tagCount(), 0u) << "the upgraded table's tags were not built again";
  EXPECT_FALSE(fs::exists(folder.file("GEST/Usergrp.BAK")));
}

TEST(Capp, SelfUpdateIsDueOnlyForALaterDateOrTheSameDateAndALaterTime) {
  struct Case {
    FileStamp running, shared;
    bool due;
  } cases[] = {
      {{"20261210", "10:00:00"}, {"20261211", "09:00:00"}, true},
      {{"20261210", "10:00:00"}, {"20261210", "10:00:01"}, true},
      {{"20261210", "10:00:00"}, {"20261210", "09:59:59"}, false},
      {{"20261210", "10:00:00"}, {"20261210", "10:00:00"}, false},
      {{"20261210", "10:00:00"}, {"20261209", "23:00:00"}, false},
      {{"20261231", "10:00:00"}, {"20270101", "00:00:00"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isUpdateDue(c.running, c.shared), c.due) << c.shared.date << " " << c.shared.time;
  }
}

TEST(Capp, SelfUpdateCopiesTheNewVersionAndRestartsWithTheUserIdAlone) {
  InFolder folder;
  const std::string shared = folder.file("condivisa");
  fs::create_directories(shared);
  // The installed program, and a newer one in the shared folder that records how it was started.
  writeFile(folder.file("fondaco"), "#!/bin/sh\necho vecchio\n");
  writeFile(shared + "/fondaco", "#!/bin/sh\necho \"riavviato $# $1\" > riavvio.txt\n");
  chmod((shared + "/fondaco").c_str(), 0755);
  const time_t now = time(nullptr);
  setMtime(folder.file("fondaco"), now - 3600);
  writeFile(shared + "/update.ini", "[Settings]\r\nUpdFiles=NONE\r\n");
  writeFile(shared + "/LIBRERIA.DLL", "dll");
  writeFile(shared + "/nota.txt", "nota");
  writeFile(shared + "/altro.cfg", "non copiato");
  writeFile(folder.file("TABFILES.DBF"), "vecchio catalogo");
  writeFile(folder.file("setup.ini"), "[Path]\r\nExe=" + shared + "\r\n");

  ui::HeadlessToolkit kit;
  std::string started;
  // With the running test program, nothing in the shared folder has its name: no update is due.
  {
    ui::HeadlessToolkit probe;
    CAPP check(probe);
    EXPECT_FALSE(check.updating());
  }
  CAPP app(kit, {}, "Fondaco", "nessuno.ini", "UT02 ");
  app.cProgramFile = folder.file("fondaco");
  app.Password = "Segreta99";
  app.startScript = [&](const std::string& script) {
    started = script;
    return true;
  };
  ASSERT_TRUE(app.CtrlVersion(shared));
  EXPECT_TRUE(app.updating());
  EXPECT_EQ(started, "aggiorna.sh");
  EXPECT_EQ(app.Start("UT02", "Segreta99"), 0);  // an update in progress ends the program at once
  ASSERT_FALSE(kit.headlessPort().transcript().empty());
  EXPECT_NE(kit.headlessPort().transcript()[0].find("E' presente un aggiornamento di versione"), std::string::npos);
  const std::string script = readFile(folder.file("aggiorna.sh"));
  EXPECT_EQ(script.find("Segreta99"), std::string::npos);
  EXPECT_EQ(readFile(folder.file("nessuno.ini")).find("Aggiorna=SI") != std::string::npos, true);

  auto r = test::run({"/bin/sh", "aggiorna.sh"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(folder.file("riavvio.txt")), "riavviato 1 UT02\n");
  EXPECT_EQ(readFile(folder.file("LIBRERIA.DLL")), "dll");
  EXPECT_EQ(readFile(folder.file("nota.txt")), "nota");
  EXPECT_FALSE(fs::exists(folder.file("altro.cfg")));
  EXPECT_FALSE(fs::exists(folder.file("TABFILES.DBF")));
  EXPECT_NE(readFile(folder.file("fondaco")).find("riavviato"), std::string::npos);
}

TEST(Capp, AWithdrawnAccessClosesTheProgramThirtySecondsAfterTheMessage) {
  InFolder folder;
  fs::create_directories(folder.file("GEST"));
  {
    data::PathTemplates paths;
    data::CDATADICT dict(paths);
    ASSERT_TRUE(xbase::Table::create(folder.file("GEST/Rete.dbf"), dict.Struct(3)));
    auto t = test::openTable(folder.file("GEST/Rete.dbf"), true);
    // UT02's access withdrawn; a longer id that starts the same keeps it
    for (const char* user : {"MAIN", "UT02X", "UT02"}) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, user));
      ASSERT_TRUE(t->setText(2, std::string(user) == "UT02" ? "N" : "S"));
    }
    auto keys = dict.GetKey(3);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(t->createTag(dict.GetIndex(3, int(i) + 1), keys[i].expr));
    ASSERT_TRUE(t->close());
  }
  for (const char* user : {"MAIN", "UT02X", "UT02"}) {
    SCOPED_TRACE(user);
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    bool closed = false;
    kit.setSession([&](ui::HeadlessFrame& f) {
      f.fireTimers(60);
      f.fireTimers(30);
      closed = f.closed();
    });
    app.Start(user, "");
    const bool withdrawn = std::string(user) == "UT02";
    EXPECT_EQ(closed, withdrawn);
    bool told = false;
    for (const auto& line : kit.headlessPort().transcript()) {
      told = told || line == "message Messaggio dall'amministratore del sistema: Chiudere la procedura entro 30 secondi.";
    }
    EXPECT_EQ(told, withdrawn);
  }
}

TEST(Capp, MaintenanceCommandsAskForTheRightAndRebuildOrPack) {
  InFolder folder;
  {
    // UT02 has no maintenance right
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    kit.setSession([&](ui::HeadlessFrame& f) {
      EXPECT_TRUE(f.runCommand("Servizio", "Manutenzione indici"));
      f.userClose();
    });
    app.Start("UT02", "");
    const auto& shown = kit.headlessPort().transcript();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "alert Attenzione: Utente non abilitato a questa operazione. [&OK] -> 1"),
              shown.end());
  }
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;
  CAPP app(kit, settings);
  app.xGEST = "0001";
  std::vector<std::string> captions;
  kit.setSession([&](ui::HeadlessFrame& f) {
    data::Maintenance m(*app.oData, *app.oDb);
    ASSERT_TRUE(m.VerDB(1));  // the management's tables, as its selection makes them
    kit.headlessPort().answer(2);  // "Confermi Manutenzione ?": no
    EXPECT_TRUE(f.runCommand("Servizio", "Manutenzione indici"));
    kit.headlessPort().answer(1);  // yes
    kit.headlessPort().answer(2);  // "File"
    kit.headlessPort().answerPrompt({"ARTIC.DBF (17)"});
    EXPECT_TRUE(f.runCommand("Servizio", "Manutenzione indici"));
    captions.push_back(f.caption());
    kit.headlessPort().answer(1);  // yes
    kit.headlessPort().answer(1);  // "Completo"
    EXPECT_TRUE(f.runCommand("Servizio", "Compattamento archivi"));
    f.userClose();
  });
  app.Start("", "");
  const auto& shown = kit.headlessPort().transcript();
  auto has = [&](const std::string& start) {
    return std::count_if(shown.begin(), shown.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_EQ(has("alert Attenzione: Confermi Manutenzione ? [Si|No] -> 2"), 1);
  EXPECT_EQ(has("alert Seleziona: Seleziona [Completa|File] -> 2"), 1);
  EXPECT_EQ(has("prompt Gestione Files: [Nome ....: "), 1);
  EXPECT_EQ(has("progress  Manutenzione dell'indice : File:   artic.dbf"), 1);
  EXPECT_EQ(has("alert Seleziona: Seleziona [Completo|File] -> 1"), 1);
  EXPECT_EQ(has("progress  Manutenzione + Cancellazione : "), 1);
  EXPECT_EQ(has("message Info: Indicizzazione completata."), 2);
  EXPECT_EQ(captions, std::vector<std::string>{"Fondaco - (Euro)"});
}

TEST(Capp, TheFontPromptChangesFontsAndSettingsOnlyWhenChanged) {
  InFolder folder;
  const std::string ini = "[MAIN]\r\nFontName=Consolas\r\n";
  writeFile(folder.file("setup.ini"), ini);
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  kit.setSession([&](ui::HeadlessFrame& f) {
    EXPECT_TRUE(f.runCommand("Servizio", "Imposta Font"));  // confirmed unchanged
    EXPECT_EQ(readFile(folder.file("setup.ini")), ini);
    kit.headlessPort().answerPrompt({});  // closed
    app.ImpostaFont();
    EXPECT_EQ(readFile(folder.file("setup.ini")), ini);
    kit.headlessPort().answerPrompt({"Lucida Console", "09", "14"});
    app.ImpostaFont();
    EXPECT_EQ(f.font(), (ui::FontSpec{"Lucida Console", 14}));
  });
  app.Start("", "");
  EXPECT_EQ(app.oFont2, (ui::FontSpec{"Arial", 14}));
  EXPECT_EQ(app.oFont3, (ui::FontSpec{"Lucida Console", 10}));
  auto saved = IniFile::load(folder.file("setup.ini"));
  EXPECT_EQ(saved->get("MAIN", "Font", ""), "14");
  EXPECT_EQ(saved->get("MAIN", "MinPrnFont", ""), "09");
  EXPECT_EQ(saved->get("MAIN", "FontName", ""), "Lucida Console");
  const auto& shown = kit.headlessPort().transcript();
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& l) {
                           return l.find("prompt [ Selezione Font ]: [Tipo Font ......: Consolas]") != std::string::npos;
                         }),
            shown.end());
}

TEST(Capp, EuroAndVatSwitchesRedisplayOpenBrowsesAndForms) {
  InFolder folder;
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings, "Ditta");
  int redrawn = 0;
  app.aWindows.push_back({21, "CBROWSE2", [&] { ++redrawn; }});
  app.aWindows.push_back({22, "CEDIT", [&] { ++redrawn; }});
  app.aWindows.push_back({23, "CREPORT", [&] { redrawn += 100; }});
  kit.setSession([&](ui::HeadlessFrame& f) {
    // the profile (RT_euro "E") started the program in euro
    EXPECT_EQ(f.caption(), "Ditta - (Euro)");
    EXPECT_FALSE(app.Euro(false));
    EXPECT_EQ(f.caption(), "Ditta - (Lire)");
    EXPECT_TRUE(app.Euro(true));
    EXPECT_EQ(f.caption(), "Ditta - (Euro)");
    EXPECT_TRUE(app.Euro(true));  // no change, nothing redrawn
    EXPECT_TRUE(app.Iva(true));
    EXPECT_EQ(f.caption(), "Ditta - (Euro)");
  });
  app.Start("", "");
  EXPECT_EQ(redrawn, 6);
  EXPECT_TRUE(app.IsWndOpen(22));
  EXPECT_FALSE(app.IsWndOpen(24));
}

// A malformed table definition stops the start with a message naming the table, before any table is made.
TEST(Capp, AMalformedTableDefinitionStopsTheStart) {
  InFolder folder;
  struct Broken : data::CDICT {
    using data::CDICT::CDICT;
    std::vector<xbase::FieldDef> Struct(int n) const override {
      auto f = data::CDICT::Struct(n);
      if (n == 16) f.push_back({"Aliquota2", 'Q', 5});
      return f;
    }
  };
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  app.makeDictionary = [](const data::PathTemplates& p, int u, int w) { return std::make_unique<Broken>(p, u, w); };
  EXPECT_EQ(app.Start("", ""), 1);
  EXPECT_EQ(kit.lastFrame(), nullptr);
  const auto& shown = kit.headlessPort().transcript();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Definizione delle tabelle non valida:\ntabella 16 (taiva.dbf): campo ALIQUOTA2"),
            std::string::npos)
      << shown[0];
  EXPECT_FALSE(fs::exists(folder.file("Tabfiles.dbf")));
}

// A user id names the user's local folder: one that is not a plain name is refused before anything is
// made or deleted, and the program ends.
TEST(Capp, AUserIdThatIsNotAPlainNameIsRefusedBeforeItBecomesAFolder) {
  for (const char* id : {"x/../..", "..", "a\\b", "c:d", "nomelungoundici"}) {
    SCOPED_TRACE(id);
    InFolder folder;
    fs::create_directories(folder.file("inst"));
    fs::current_path(folder.file("inst"));
    writeFile(folder.file("keep.tmp"), "of another program");
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    app.bOnClose = [&app] { deleteTemporaryFiles(app.fullPath(app.PathLoc)); };
    EXPECT_EQ(app.Start(id, ""), 1);
    EXPECT_EQ(kit.lastFrame(), nullptr);
    ASSERT_EQ(kit.headlessPort().transcript().size(), 1u);
    EXPECT_NE(kit.headlessPort().transcript()[0].find("Identificativo utente non valido"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder.file("keep.tmp")));
    EXPECT_FALSE(fs::exists(folder.file("inst/Tabfiles.dbf")));
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(folder.file(""))) made.insert(e.path().filename().string());
    EXPECT_EQ(made, (std::set<std::string>{"inst", "keep.tmp"}));
  }
}

// A data or system folder named in setup.ini that is not there is made only when the user says so: a share
// that is not mounted must not become a second, empty installation. Default folders are made silently.
TEST(Capp, AConfiguredFolderThatIsMissingIsMadeOnlyWhenTheUserSaysSo) {
  struct Case {
    const char* ini;
    int answer;  // 0: nothing asked
    int started;
    bool made;
  };
  const Case cases[] = {
      {"[Path]\r\nGest=condivisa/sistema\r\n", 2, 1, false},  // "Esci"
      {"[Path]\r\nGest=condivisa/sistema\r\n", 1, 0, true},   // "Crea la cartella"
      {"[Path]\r\nDati=condivisa/sistema\r\n", 2, 1, false},
      {"", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + " answer " + std::to_string(c.answer));
    InFolder folder;
    writeFile(folder.file("setup.ini"), c.ini);
    ui::HeadlessToolkit kit;
    if (c.answer) kit.headlessPort().answer(c.answer);
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    EXPECT_EQ(app.Start("", ""), c.started);
    EXPECT_EQ(fs::exists(folder.file("condivisa/sistema")), c.made);
    const auto& shown = kit.headlessPort().transcript();
    const bool asked = !shown.empty() && shown[0].find("non esiste") != std::string::npos;
    EXPECT_EQ(asked, c.answer != 0);
    if (asked) {
      EXPECT_NE(shown[0].find(folder.file("condivisa/sistema")), std::string::npos) << shown[0];
    }
    if (!c.ini[0]) {
      EXPECT_TRUE(fs::is_directory(folder.file("GEST")));
    }
  }
}

// Without a catalogue no table opens: the reason is told once, with the path, and the frame never opens.
TEST(Capp, ACatalogueThatCannotBeWrittenIsToldOnceAndTheProgramEnds) {
  InFolder folder;
  fs::create_directories(folder.file("Tabfiles.dbf"));  // something in its place that is not a table
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  EXPECT_EQ(app.Start("", ""), 1);
  EXPECT_EQ(kit.lastFrame(), nullptr);
  const auto& shown = kit.headlessPort().transcript();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Impossibile preparare il catalogo delle tabelle " + folder.file("Tabfiles.dbf")),
            std::string::npos)
      << shown[0];
}

// A log folder that is missing or is a file is told once; the logs go to the program's folder.
TEST(Capp, ALogFolderThatCannotBeWrittenIsToldOnce) {
  for (const bool isFile : {false, true}) {
    SCOPED_TRACE(isFile ? "a file" : "missing");
    InFolder folder;
    writeFile(folder.file("setup.ini"), "[Path]\r\nLog=registri\r\n");
    if (isFile) writeFile(folder.file("registri"), "x");
    ui::HeadlessToolkit kit;
    AppSettings settings;
    settings.lLogo = false;
    CAPP app(kit, settings);
    EXPECT_EQ(app.Start("", ""), 0);
    size_t told = 0;
    for (const auto& line : kit.headlessPort().transcript()) told += line.find("registri") != std::string::npos;
    EXPECT_EQ(told, 1u);
    EXPECT_NE(readFile(folder.file("Trace.log")).find("Called From:"), std::string::npos);
  }
}

// A record the data layer writes names the function and line that asked for it, and its callers with
// their lines, up to the test that called.
TEST(TraceLog, ARecordFromTheDataLayerNamesItsFunctionLineAndCallers) {
  InFolder folder;
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  kit.setSession([&](ui::HeadlessFrame&) {
    data::OpenList list;
    EXPECT_FALSE(app.oDb->KV_OPEN(list, {"XYZ"}));
  });
  app.Start("", "");
  const std::string log = readFile(folder.file("Trace.log"));
  const size_t at = log.find("[workspace.cc->KV_OPEN] (");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.compare(at + 25, 2, "0)"), 0);  // a real line, not 0
  const size_t record = log.find("codice di apertura non valido", at);
  ASSERT_NE(record, std::string::npos);
  const std::string callers = log.substr(at, record - at);
  EXPECT_NE(callers.find("ARecordFromTheDataLayerNamesItsFunctionLineAndCallers"), std::string::npos) << callers;
  EXPECT_EQ(callers.find("(0)\r\n"), std::string::npos) << callers;  // every caller of ours with its line
}

// A second copy started in the same installation keeps the first one's trace: the log is emptied only by a
// copy that finds no other writing it, and each record names its process.
TEST(TraceLog, ACopyStartedLaterKeepsTheRecordsOfTheCopiesRunning) {
  InFolder folder;
  writeFile(folder.file("Trace.log"), "of a run long gone\r\n");
  auto first = std::make_unique<LogBook>();
  ASSERT_EQ(first->startRun("Trace.log"), "");
  EXPECT_EQ(readFile(folder.file("Trace.log")), "");
  first->append("Trace.log", {"from the first copy"});
  LogBook second;
  ASSERT_EQ(second.startRun("Trace.log"), "");
  second.append("Trace.log", {"from the second copy"});
  const std::string both = readFile(folder.file("Trace.log"));
  EXPECT_NE(both.find("from the first copy"), std::string::npos);
  EXPECT_NE(both.find("from the second copy"), std::string::npos);
  EXPECT_NE(both.find("Processo: " + std::to_string(getpid())), std::string::npos);
  first.reset();
  LogBook third;  // the second copy still runs
  ASSERT_EQ(third.startRun("Trace.log"), "");
  EXPECT_NE(readFile(folder.file("Trace.log")).find("from the first copy"), std::string::npos);
}

TEST(TraceLog, RecordsCarryTheCallerValuesAndNeverASecret) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Path]\r\nLog=registri\r\n");
  fs::create_directories(folder.file("registri"));
  writeFile(folder.file("registri/Trace.log"), "vecchio\r\n");
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  EXPECT_EQ(readFile(folder.file("registri/Trace.log")), "");  // emptied at each start

  struct Profile : expr::Object {
    std::string className() const override { return "CPROFILO"; }
    bool send(std::string_view, std::span<expr::Value>, expr::Value&, std::string&) override { return false; }
    std::vector<std::pair<std::string, expr::Value>> members() const override {
      return {{"User", expr::Value::text("MAIN")}, {"SmtpPass", expr::Value::text("PostaSegreta")},
              {"nLivello", expr::Value::number(9)}};
    }
  };
  kit.setSession([&](ui::HeadlessFrame&) {
    app.TRACELOG({expr::Value::text("la parola Segreta99 detta"), expr::Value::number(12.5, 0, 1), expr::Value(),
                  expr::Value::list({expr::Value::logical(true), expr::Value::text("b")}),
                  expr::Value::object(std::make_shared<Profile>())});
  });
  app.Start("MAIN", "Segreta99      ");
  const std::string log = readFile(folder.file("registri/Trace.log"));
  EXPECT_EQ(log.find("Segreta99"), std::string::npos);
  EXPECT_EQ(log.find("PostaSegreta"), std::string::npos);
  EXPECT_NE(log.find("capp_test.cc->"), std::string::npos);
  EXPECT_NE(log.find(") Called From:\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nData: "), std::string::npos);
  EXPECT_NE(log.find("\r\nOra: "), std::string::npos);
  EXPECT_NE(log.find("\r\nUtente: MAIN\r\n"), std::string::npos);
  EXPECT_NE(log.find("Tipo var: C>>>la parola ******** detta<<<"), std::string::npos);
  EXPECT_NE(log.find("Tipo var: N>>>12.5<<<"), std::string::npos);
  EXPECT_NE(log.find("Tipo var: U>>>NIL<<<"), std::string::npos);
  EXPECT_NE(log.find("Tipo var: A>>>\r\nArray(0002)"), std::string::npos);
  EXPECT_NE(log.find("Tipo var: O>>>\r\nCPROFILO"), std::string::npos);
  EXPECT_NE(log.find("SmtpPass C ********"), std::string::npos);
  EXPECT_NE(log.find("nLivello N 9"), std::string::npos);
}

TEST(Capp, DesktopHelpersOpenDocumentsSoundAndKnowTheirCallers) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Path]\r\nLog=log\r\n");
  fs::create_directories(folder.file("log"));
  ui::HeadlessToolkit kit;
  CAPP app(kit);
  app.User = "MARIO     ";
  app.cLocale = "LOC_MARIO";
  app.ED_LOG("NoLock.log");
  writeFile(folder.file("log/nolock.LOG"), "x");
  app.ED_LOG("NoLock.log");
  EXPECT_FALSE(app.KV_STARTDOC("manca.pdf"));
  writeFile(folder.file("Fattura.PDF"), "%PDF");
  EXPECT_TRUE(app.KV_STARTDOC("fattura.pdf"));
  const auto& t = kit.headlessPort().transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "alert Attenzione: Log non presente. [&OK] -> 1");
  EXPECT_EQ(t[1], "alert Attenzione: File non trovato: manca.pdf [&OK] -> 1");
  EXPECT_EQ(kit.opened(), (std::vector<std::string>{fs::canonical(folder.file("log/nolock.LOG")).string(),
                                                    fs::canonical(folder.file("Fattura.PDF")).string()}));
  app.KV_TONO();
  EXPECT_EQ(kit.tones(), (std::vector<std::string>{"300/54", "499/274", "700/274"}));
  EXPECT_EQ(app.GETLOCDIR(), fs::canonical(folder.file("")).string() + "/LOC_MARIO/");

  EXPECT_TRUE(askedFromStampaDocumenti("askedFromStampaDocumenti", true));
  EXPECT_TRUE(askedFromStampaDocumenti("stampadoc", false));
  EXPECT_FALSE(askedFromStampaDocumenti("stampadoc", true));
  EXPECT_FALSE(KV_CALLEDFROM("askedFromStampaDocumenti", true));
}

TEST(Capp, TheLocalFolderOfTheSettingsFileWins) {
  InFolder folder;
  writeFile(folder.file("setup.ini"), "[Path]\r\nLoc=/srv/locale\r\n");
  ui::HeadlessToolkit kit;
  CAPP app(kit);
  EXPECT_EQ(app.GETLOCDIR(), "/srv/locale/");
}


// The menu's own entries: the version box with its release, the support page in the browser, and the
// calculator of the program itself when the desktop has none.
TEST(Capp, TheMenusOwnEntriesShowTheVersionOpenTheSupportPageAndCalculate) {
  InFolder folder;
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  CAPP app(kit, settings);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);  // no desktop calculator
  kit.headlessPort().answerPrompt({"(2+3)*4"});
  kit.headlessPort().answerPrompt({});
  kit.setSession([&](ui::HeadlessFrame& f) {
    EXPECT_TRUE(f.runCommand("&?", "Informazioni di versione..."));
    EXPECT_TRUE(f.runCommand("&?", "Apri un ticket di assistenza..."));
    EXPECT_TRUE(f.runCommand("Ser&vizio", "Calcolatrice"));
    EXPECT_FALSE(f.runCommand("&Gestione", "Documenti"));  // not built yet: disabled
    f.userClose();
  });
  app.Start("MAIN", "");
  setenv("PATH", path.c_str(), 1);
  const auto& shown = kit.headlessPort().transcript();
  auto said = [&](const std::string& text) {
    return std::any_of(shown.begin(), shown.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("Procedura di gestione aziendale"));
  EXPECT_TRUE(said("Release "));
  EXPECT_TRUE(said("(2+3)*4 = 20"));
  ASSERT_FALSE(kit.opened().empty());
  EXPECT_EQ(kit.opened().front(), "https://fondaco.example/assistenza");
}


// Making a management current: its folder and tables are made, the status line and the menu follow; a code
// that would name another folder is refused.
TEST(Capp, SeleGestMakesTheManagementsTablesAndEnablesTheMenu) {
  InFolder folder;
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;  // the program's dictionary: every application table
  CAPP app(kit, settings);
  int closed = 0;
  app.bCloseChildren = [&] { ++closed; };
  kit.setSession([&](ui::HeadlessFrame& f) {
    EXPECT_FALSE(f.menusEnabled());
    EXPECT_FALSE(app.SeleGest("../x", 2025, true));
    EXPECT_TRUE(app.SeleGest("0001", 2025, true));
    EXPECT_TRUE(f.menusEnabled());
    EXPECT_EQ(f.statusItems().year, "2025");
    EXPECT_EQ(f.statusItems().management, "0001");
    // a management under another workstation's maintenance cannot be entered; the current one stays
    data::PresenceLock maintenance;
    ASSERT_TRUE(maintenance.beginMaintenance(folder.file("DATI/0002")));
    EXPECT_FALSE(app.SeleGest("0002", 2025, false));
    EXPECT_EQ(app.xGEST, "0001");
    maintenance.endMaintenance();
    // and this program's presence in 0001 keeps another's maintenance out
    EXPECT_FALSE(maintenance.beginMaintenance(folder.file("DATI/0001")));
    f.userClose();
  });
  app.Start("MAIN", "");
  EXPECT_TRUE(std::any_of(kit.headlessPort().transcript().begin(), kit.headlessPort().transcript().end(),
                          [](const std::string& l) { return l.find("A T T E N Z I O N E: Non diagnosticato") != std::string::npos; }));
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(fs::exists(folder.file("DATI/0001/artic.dbf")));
  EXPECT_TRUE(fs::exists(folder.file("DATI/0001/movim.dbf")));
  EXPECT_FALSE(fs::exists(folder.file("DATI/x")));
}

// The very first management: the base tables are offered; where the base folder is missing the shipped ones are
// written there first; taken, they are copied into the management's folder over its empty tables and indexed
// again.
TEST(Capp, TheFirstManagementTakesTheBaseTablesAndIndexesThem) {
  InFolder folder;
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;
  CAPP app(kit, settings);
  kit.setSession([&](ui::HeadlessFrame& f) {
    ASSERT_TRUE(app.SeleGest("0001", 2025, true));
    kit.headlessPort().answer(1);  // yes, the base tables
    // a new installation has no base folder: the tables the program ships are written there, then copied
    EXPECT_EQ(app.FirstGest(), 6);
    for (const char* t : {"taiva.dbf", "pagam.dbf", "tabelle.dbf", "magaz.dbf", "causa.dbf", "ultnu.dbf"})
      EXPECT_TRUE(fs::exists(folder.file(std::string("DATI/base/") + t))) << t;
    // the base: an articles table with one article besides
    fs::create_directories(folder.file("DATI/base"));
    test::copyFile(folder.file("DATI/0001/artic.dbf"), folder.file("DATI/base/artic.dbf"));
    {
      auto t = test::openTable(folder.file("DATI/base/artic.dbf"), true);
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodArt")), "BASE1"));
      ASSERT_TRUE(t->flush());
    }
    kit.headlessPort().answer(2);  // no: nothing is copied
    EXPECT_EQ(app.FirstGest(), 0);
    kit.headlessPort().answer(1);
    EXPECT_EQ(app.FirstGest(), 7);
    f.userClose();
  });
  app.Start("MAIN", "");
  {
    // the shipped VAT codes, indexed in the management: 22 sought by its code
    auto vat = test::openTable(folder.file("DATI/0001/taiva.dbf"));
    EXPECT_EQ(vat->recordCount(), 15u);
    ASSERT_TRUE(vat->openIndex());
    ASSERT_TRUE(vat->setOrder(1));
    auto found = vat->seek(expr::Value::text("22"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
    EXPECT_DOUBLE_EQ(vat->number("ivAliquota"), 22);
    auto terms = test::openTable(folder.file("DATI/0001/pagam.dbf"));
    ASSERT_TRUE(terms->goTo(9));
    EXPECT_EQ(terms->trimmedText("cpDescri"), "RiBa 30/60/90 gg fine mese");
    EXPECT_DOUBLE_EQ(terms->number("cpFr03"), 33.34);
  }
  auto t = test::openTable(folder.file("DATI/0001/artic.dbf"));
  EXPECT_EQ(t->recordCount(), 1u);
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->setOrder(1));
  auto found = t->seek(expr::Value::text("BASE1"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found) << "the article's index was not built again";
}

// A journal a killed maintenance left: a management's is finished or taken back when the management is
// entered, and only when nobody else is inside; the whole installation's is finished at start, before any
// table opens.
TEST(Capp, WhatAKilledMaintenanceLeftIsFinishedOrTakenBackBeforeAnyoneWorksThere) {
  InFolder folder;
  // the installation's: a restore killed while its files were moving in
  auto journal = [](const std::string& dir, const std::string& name, const std::string& phase, const std::string& lines) {
    fs::create_directories(dir + "/" + name + ".tmp/old");
    writeFile(dir + "/" + name + ".jnl", "FONDACO-SCAMBIO 1\netichetta prova\nfase " + phase + "\n" + lines + "fine\n");
  };
  const std::string root = fs::current_path().string();
  fs::create_directories(root + "/Ripristino.tmp/d1");
  writeFile(root + "/Ripristino.tmp/d1/note.txt", "nuove");
  writeFile(root + "/note.txt", "vecchie");
  journal(root, "Ripristino", "scambio", "nuovo d1/note.txt\t" + root + "/note.txt\nvecchio " + root + "/note.txt\told/1\t\n");
  // a management's: an upgrade killed before anything moved
  fs::create_directories(folder.file("DATI/0002"));
  journal(folder.file("DATI/0002"), "Aggiorna", "preparazione", "");
  ui::HeadlessToolkit kit;
  AppSettings settings;
  settings.lLogo = false;
  settings.lDataDict = true;
  CAPP app(kit, settings);
  kit.setSession([&](ui::HeadlessFrame& f) {
    EXPECT_EQ(readFile(folder.file("note.txt")), "nuove") << "not finished at start";
    EXPECT_FALSE(fs::exists(folder.file("Ripristino.jnl")));
    EXPECT_TRUE(app.SeleGest("0001", 2025, false));
    // someone inside 0002 (an older program): nobody may work there until it is done
    data::PresenceLock other;
    ASSERT_TRUE(other.enter(folder.file("DATI/0002")));
    EXPECT_FALSE(app.SeleGest("0002", 2025, false));
    EXPECT_TRUE(fs::exists(folder.file("DATI/0002/Aggiorna.jnl")));
    other.leave();
    EXPECT_TRUE(app.SeleGest("0002", 2025, false));
    EXPECT_FALSE(fs::exists(folder.file("DATI/0002/Aggiorna.jnl")));
    EXPECT_FALSE(fs::exists(folder.file("DATI/0002/Aggiorna.tmp")));
    f.userClose();
  });
  app.Start("MAIN", "");
  const auto& shown = kit.headlessPort().transcript();
  auto said = [&](const char* text) {
    return std::any_of(shown.begin(), shown.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("interrotto durante la sostituzione dei file; completato ora."));
  EXPECT_TRUE(said("un'operazione interrotta (ripristino o aggiornamento) va completata in"));
  EXPECT_TRUE(said("interrotto prima di sostituire i file; tutto \xE8 rimasto com'era."));
}

}  // namespace
}  // namespace fondaco::shell
