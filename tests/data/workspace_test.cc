// Table slots and their access operations on a real installation: open lists and owners, missing and busy
// files, ranges, lookups, locks, stamps, saved positions and the expression view of the slots. Two
// workspaces in one process stand for two workstations: their locks conflict as two programs' do.
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/program_text.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/workspace.h"
#include "data/workspace_env.h"
#include "installation.h"

namespace fondaco::data {
namespace {

using expr::Value;
using test::Installation;
using test::TestHost;

std::vector<std::map<std::string, std::string>> customers() {
  return {{{"Codice", "C00001"}, {"RagSoc", "Rossi Mario"}, {"FlagCli", "S"}},
          {{"Codice", "C00002"}, {"RagSoc", "Bianchi Srl"}, {"FlagCli", "S"}},
          {{"Codice", "F00001"}, {"RagSoc", "Verdi Forniture"}, {"FlagFor", "S"}}};
}

std::vector<std::map<std::string, std::string>> articles() {
  return {{{"CodArt", "A1"}, {"Descr", "Vite"}, {"CodBar", "800"}},
          {{"CodArt", "A2"}, {"Descr", "Bullone"}, {"CodBar", "801"}},
          {{"CodArt", "B1"}, {"Descr", "Dado"}, {"CodBar", "802"}}};
}

std::string field(xbase::Table& t, const char* name) {
  return std::string(trimBlanks(t.text(static_cast<size_t>(t.fieldIndex(name)))));
}

// An installation with articles (17) and customers (14), and a program that opened the given tables.
struct Program {
  explicit Program(const std::vector<std::string>& codes) : host(inst.root()), ws(host, inst.catalogue()), use(ws) {
    inst.create(17, true, articles());
    inst.create(14, true, customers());
    EXPECT_TRUE(use.open(codes));
  }
  Installation inst;
  TestHost host;
  Workspace ws;
  TableUse use;
};

TEST(Workspace, OpenListsAndOwnersCountEachScreenOnce) {
  Installation inst;
  inst.create(17, true, articles());
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  int screen1 = 0, screen2 = 0;

  OpenList first;
  ASSERT_TRUE(ws.KV_OPEN(first, {"017S", "017S"}, &screen1));
  EXPECT_EQ(first, OpenList{17});
  EXPECT_EQ(ws.aOpenDbf[17].size(), 1u);
  EXPECT_EQ(ws.alias(17), "artic017");
  EXPECT_EQ(ws.current(), 17);
  EXPECT_EQ(ws.table(17)->order(), 1);  // order 1 controls right after opening

  OpenList second;
  ASSERT_TRUE(ws.KV_OPEN(second, {"017"}, &screen2));
  EXPECT_EQ(ws.aOpenDbf[17].size(), 2u);
  ws.KV_CLOSE(first, &screen1);
  EXPECT_TRUE(ws.inUse(17));
  EXPECT_EQ(first, OpenList{17});  // the caller's list is left as it is
  ws.KV_CLOSE(first, &screen1);    // a second close of the same list takes nothing more away
  EXPECT_TRUE(ws.inUse(17));
  ws.KV_CLOSE(std::vector<std::string>{"017S"}, &screen2);
  EXPECT_FALSE(ws.inUse(17));
  EXPECT_TRUE(host.headless().transcript().empty());
}

TEST(Workspace, MissingFileIsReportedAndReleasesWhatTheCallerOpened) {
  Installation inst;
  inst.create(17, true, articles());
  TestHost host(inst.root());
  host.mainWindow = true;
  Workspace ws(host, inst.catalogue());
  OpenList aOpen;
  EXPECT_FALSE(ws.KV_OPEN(aOpen, {"017S", "014S"}));
  EXPECT_FALSE(ws.inUse(17));
  EXPECT_TRUE(ws.aOpenDbf[17].empty());
  EXPECT_TRUE(aOpen.empty());
  const auto& shown = host.headless().transcript();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "status: opening: ARTIC.DBF"), shown.end());
  bool told = false;
  for (const auto& line : shown) {
    if (line.find("alert Attenzione: Il file non esiste: ") == 0 && line.find("anagr.dbf\narea: 14\n Current directory: ") != std::string::npos) {
      told = true;
    }
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(host.headless().statusText(), "");
  EXPECT_EQ(host.count("Trace.log"), 1u);
  EXPECT_EQ(host.headless().busyDepth(), 0);
  EXPECT_EQ(ws.KV_NETDBF(14, false), kAbandoned);
}

TEST(Workspace, TableWithoutBagOpensWithoutIndexesOrMessage) {
  Installation inst;
  inst.create(17, /*withIndex=*/false, articles());
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  OpenList aOpen;
  ASSERT_TRUE(ws.KV_OPEN(aOpen, {"017S"}));
  EXPECT_FALSE(ws.table(17)->hasIndex());
  EXPECT_EQ(ws.table(17)->order(), 0);
  EXPECT_TRUE(host.headless().transcript().empty());
  EXPECT_EQ(host.count("Trace.log"), 0u);

  // a bag without one of the catalogue's tags opens, and the trace says which one is missing
  inst.create(28, false);
  {
    auto t = fondaco::test::openTable(inst.dataFile("famig.dbf"), true);
    ASSERT_TRUE(t->createTag("famig01", "CodFam"));
  }
  ASSERT_TRUE(ws.KV_OPEN(aOpen, {"028S"}));
  EXPECT_EQ(ws.table(28)->order(), 1);
  ASSERT_EQ(host.count("Trace.log"), 1u);
  EXPECT_NE(host.logs["Trace.log"][0].find("indice mancante in "), std::string::npos);
  EXPECT_NE(host.logs["Trace.log"][0].find(": famig02"), std::string::npos);
}

// Every kind of failed open is counted, logged with its code and tried again before the user is asked: a
// folder where the table should be, a damaged header, too many open files; and the codes of missing files
// and folders.
TEST(Workspace, EveryFailedOpenIsLoggedWithItsCodeAndRetried) {
  struct Case {
    const char* what;
    int code;
  };
  const Case cases[] = {{"a folder in place of the table", 5}, {"a header cut short", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    inst.create(17, false);
    const std::string file = inst.dataFile("artic.dbf");
    std::filesystem::remove(file);
    if (c.code == 5 && std::string(c.what).find("folder") != std::string::npos) {
      std::filesystem::create_directories(file);
    } else {
      fondaco::test::writeFile(file, "\x03\x7c");
    }
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    host.headless().answer(1);  // "Riprova": three more attempts
    host.headless().answer(2);  // "Annulla"
    EXPECT_EQ(ws.KV_NETDBF(17, false), kAbandoned);
    EXPECT_EQ(host.count("openerr.log"), 6u);
    const std::string code = " Errore DOS: " + std::to_string(c.code) + " (";
    EXPECT_NE(host.logs["openerr.log"][0].find(code), std::string::npos) << host.logs["openerr.log"][0];
    const auto& shown = host.headless().transcript();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown.back().find("\nErrore DOS: " + std::to_string(c.code) + " ("), std::string::npos) << shown.back();
  }
  EXPECT_EQ(dosErrorCode(xbase::Status::notFound("x"), "/nessuna/cartella/t.dbf"), 3);
  EXPECT_EQ(dosErrorCode(xbase::Status::notFound("x"), "/tmp/t.dbf"), 2);
  EXPECT_EQ(dosErrorCode(xbase::Status::ioError("x").withSystemError(EMFILE), "/tmp/t.dbf"), 4);
  EXPECT_EQ(dosErrorCode(xbase::Status::lockConflict("x"), "/tmp/t.dbf"), 32);
  EXPECT_EQ(dosErrorCode(xbase::Status::readOnly("x").withSystemError(EACCES), "/tmp/t.dbf"), 5);
}

// A relation set on a table moves its child with it: every move of the parent (top, skip, seek, goto) puts
// the child on the record of the parent's key, or at its end when there is none; saved and cleared
// relations stop it, set again they follow again; a relation back to the parent does not loop.
TEST(Workspace, AChildFollowsItsParentThroughItsRelation) {
  Installation inst;
  inst.create(17, true,
              {{{"CodArt", "A1"}, {"CodFam", "F1"}}, {{"CodArt", "A2"}, {"CodFam", "F2"}}, {{"CodArt", "A3"}, {"CodFam", "ZZ"}}});
  inst.create(28, true, {{{"CodFam", "F2"}, {"Descr", "Seconda"}}, {{"CodFam", "F1"}, {"Descr", "Prima"}}});
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  TableUse use(ws);
  ASSERT_TRUE(use.open({"017S", "028S"}));
  xbase::Table& art = *ws.table(17);
  xbase::Table& fam = *ws.table(28);
  ws.select(17);
  ws.setRelation(28, "CodFam");
  ASSERT_TRUE(art.goTop());
  EXPECT_EQ(field(fam, "Descr"), "Prima");
  ASSERT_TRUE(art.skip(1));
  EXPECT_EQ(field(fam, "Descr"), "Seconda");
  ASSERT_TRUE(art.skip(1));
  EXPECT_TRUE(fam.eof());  // no family ZZ
  ASSERT_TRUE(art.setOrder(1));
  ASSERT_TRUE(art.seek(Value::text("A1")));
  EXPECT_EQ(field(fam, "Descr"), "Prima");
  ASSERT_TRUE(art.goTo(2));
  EXPECT_EQ(field(fam, "Descr"), "Seconda");

  const auto saved = ws.KV_SAVERELATIONS();
  ASSERT_EQ(saved.size(), 1u);
  ws.clearRelations();
  ASSERT_TRUE(art.goTo(1));
  EXPECT_EQ(field(fam, "Descr"), "Seconda");  // no longer follows
  ws.KV_RESETRELATIONS(saved);
  EXPECT_EQ(field(fam, "Descr"), "Prima");  // set again: at once on the parent's record

  // a relation from the child back to the parent: each follows, neither loops
  ws.select(28);
  ws.setRelation(17, "CodFam");
  ws.select(17);
  ASSERT_TRUE(art.goTo(2));
  EXPECT_EQ(field(fam, "Descr"), "Seconda");
}

TEST(Workspace, BusyFileIsTriedThreeTimesThenTheUserDecides) {
  Installation inst;
  inst.create(17, true, articles());
  TestHost otherHost(inst.root());
  Workspace other(otherHost, inst.catalogue());
  OpenList held;
  ASSERT_TRUE(other.KV_OPEN(held, {"017E"}));

  struct Case {
    bool ask, skip;
    std::vector<int> answers;
    int want;
    const char* last;  // the end of the last dialog line
  } cases[] = {
      {false, false, {}, kAbandoned, nullptr},
      {true, false, {2}, kAbandoned, "[Riprova|Annulla] -> 2"},
      {true, false, {ui::HeadlessPort::kTimeout}, kAbandoned, "[Riprova|Annulla] -> 2 (timeout)"},
      {true, false, {0}, kDialogClosed, "[Riprova|Annulla] -> 0"},
      {true, false, {1, 2}, kAbandoned, "[Riprova|Annulla] -> 2"},
      {true, true, {3}, kSkipped, "[Riprova|Annulla|Salta] -> 3"},
      {true, true, {2}, kAbandoned, "[Riprova|Annulla|Salta] -> 2"},
      {true, true, {0}, kDialogClosed, "[Riprova|Annulla|Salta] -> 0"},
  };
  for (const auto& c : cases) {
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    for (int a : c.answers) host.headless().answer(a);
    EXPECT_EQ(ws.KV_NETDBF(17, false, c.ask, c.skip), c.want);
    EXPECT_FALSE(ws.inUse(17));
    const auto& shown = host.headless().transcript();
    // three attempts a round, each logged
    EXPECT_EQ(host.count("openerr.log"), 3 * std::max<size_t>(1, c.answers.size()));
    if (!c.last) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(shown.size(), c.answers.size());
    EXPECT_EQ(shown.back().substr(shown.back().size() - std::string(c.last).size()), c.last);
    EXPECT_NE(shown.back().find("A T T E N Z I O N E   P R E G O\nImpossibile aprire il file:\n"), std::string::npos);
    // the code of a file in use, and the reason in words
    EXPECT_EQ(shown.back().find("\nErrore DOS: 32 (") != std::string::npos, !c.skip);
    EXPECT_EQ(shown.back().find("da altro utente") != std::string::npos, !c.skip);
    EXPECT_NE(host.logs["openerr.log"][0].find(" Errore DOS: 32 ("), std::string::npos);
  }
  const auto& log = otherHost.logs;
  EXPECT_TRUE(log.empty());
  // "Riprova" after the other workstation let the file go opens it
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  host.headless().answer(1);
  other.KV_CLOSE(held);
  ASSERT_FALSE(other.inUse(17));
  EXPECT_EQ(ws.KV_NETDBF(17, false), kOpened);
  EXPECT_EQ(host.count("openerr.log"), 0u);
}

TEST(Workspace, ScopeSeekFindsOutsideTheRangeAndPutsTheRangeBack) {
  Program prog({"014S"});
  Workspace& ws = prog.ws;
  xbase::Table& t = *ws.table(14);
  ws.SETSCOPE({Value::text("C00001"), Value::text("C00001")}, 1);
  auto range = ws.GETSCOPE(1);
  EXPECT_EQ(range.first.asText(), "C00001");
  ASSERT_TRUE(ws.SCOPESEEK(Value::text("F00001")));
  EXPECT_EQ(field(t, "RagSoc"), "Verdi Forniture");
  EXPECT_EQ(ws.GETSCOPE().second.asText(), "C00001");
  ASSERT_TRUE(t.goTop());
  EXPECT_EQ(field(t, "Codice"), "C00001");
  ASSERT_TRUE(t.skip());
  EXPECT_TRUE(t.eof());
  // keeping the range, the other customer is not found
  EXPECT_FALSE(ws.SCOPESEEK(Value::text("F00001"), false, true));
  // another order's range is set and read without leaving order 1
  ws.SETSCOPE({Value::text("S"), Value::text("S")}, 3);
  EXPECT_EQ(t.order(), 1);
  EXPECT_EQ(ws.GETSCOPE(3).first.asText(), "S");
  ws.DELSCOPE(1);
  EXPECT_TRUE(ws.GETSCOPE().first.isNil());
  EXPECT_EQ(*t.keyCount(), 3u);
  ASSERT_TRUE(t.setOrder(3));
  EXPECT_EQ(*t.keyCount(), 2u);  // the customers only
}

TEST(Workspace, ExistLooksThroughOrdersAndTellsTheUserWhenAsked) {
  Program prog({"017S"});
  Workspace& ws = prog.ws;
  TestHost& host = prog.host;
  xbase::Table& t = *ws.table(17);
  ASSERT_TRUE(t.goTo(3));
  // order 5 is the bar code: "801" is found there, and order 1 is never tried
  EXPECT_TRUE(ws.KV_EXIST(17, Value::text("801"), {}, false, std::vector<int>{5, 1}));
  EXPECT_EQ(t.recNo(), 3u);  // back where it was
  EXPECT_EQ(t.order(), 1);
  EXPECT_TRUE(ws.KV_EXIST(17, Value::text("801"), {}, true, std::vector<int>{5, 1}));
  EXPECT_EQ(t.recNo(), 2u);  // stays on the record found
  EXPECT_TRUE(ws.KV_EXIST(17, Value::text("B1"), {}, true, std::vector<int>{5, 1}));
  EXPECT_EQ(t.recNo(), 3u);
  EXPECT_TRUE(ws.KV_EXIST(0, Value::number(2), {}, true, std::vector<int>{0}));
  EXPECT_EQ(t.recNo(), 2u);
  EXPECT_FALSE(ws.KV_EXIST(0, Value::number(9), {}, false, std::vector<int>{0}));
  EXPECT_TRUE(host.headless().transcript().empty());

  EXPECT_TRUE(ws.KV_EXIST(17, Value::text("A1   "), std::string("lFound")));
  EXPECT_FALSE(ws.KV_EXIST(17, Value::text("Z9"), std::string("lFound")));
  EXPECT_FALSE(ws.KV_EXIST(17, Value::text("Z9"), std::string("!lFound")));
  EXPECT_FALSE(ws.KV_EXIST(17, Value::text("Z8"), [](bool found) { return !found; },
                           false, [] { return std::vector<int>{1, 2}; }));
  const auto& shown = host.headless().transcript();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "alert Attenzione: Codice [A1] già esistente. [&OK] -> 1"_cp);  // program text: Windows-1252
  EXPECT_EQ(shown[1], "alert Attenzione: Codice [Z9] non esistente. [&OK] -> 1");
  EXPECT_EQ(shown[2], "alert Attenzione: Codice [Z8] non esistente. [&OK] -> 1");
}

TEST(Workspace, GetFieldReadsByNamePositionExpressionOrCallbackAndPutsPositionsBack) {
  Program prog({"017S", "014S"});
  Workspace& ws = prog.ws;
  ASSERT_TRUE(ws.table(17)->goTo(1));
  ASSERT_EQ(ws.current(), 14);
  EXPECT_EQ(ws.KV_GETFLD(17, std::string("Descr"), Value::text("B1")).asText().substr(0, 4), "Dado");
  EXPECT_EQ(ws.KV_GETFLD(17, 1, Value::text("A2")).asText().substr(0, 2), "A2");
  EXPECT_EQ(ws.KV_GETFLD(17, std::string("Trim(Descr)+'/'+Trim(CodBar)"), Value::text("A2")).asText(), "Bullone/801");
  EXPECT_EQ(ws.KV_GETFLD(17, [&] { return Value::number(ws.table(17)->recNo()); }, Value::text("B1")).asNumber(), 3);
  EXPECT_EQ(ws.KV_GETFLD(17, std::string("Descr"), Value::number(2), 0).asText().substr(0, 7), "Bullone");
  // not found: the end-of-file record's blank value
  Value none = ws.KV_GETFLD(17, std::string("Descr"), Value::text("ZZ"));
  EXPECT_TRUE(none.isText());
  EXPECT_EQ(std::string(trimBlanks(none.asText())), "");
  EXPECT_EQ(ws.table(17)->recNo(), 1u);
  EXPECT_EQ(ws.current(), 14);
  // stay: the record and the table stay
  EXPECT_EQ(ws.KV_GETFLD(17, std::string("CodArt"), Value::text("B1"), 1, true).asText().substr(0, 2), "B1");
  EXPECT_EQ(ws.current(), 17);
  EXPECT_EQ(ws.table(17)->recNo(), 3u);
}

TEST(Workspace, SavedPositionsComeBackFromLastToFirst) {
  Program prog({"017S", "014S"});
  Workspace& ws = prog.ws;
  ASSERT_TRUE(ws.table(17)->setOrder(2));
  ASSERT_TRUE(ws.table(17)->goTo(3));
  ASSERT_TRUE(ws.table(14)->goTo(2));
  ws.select(17);
  auto all = ws.KV_TOTALAMB();
  ASSERT_EQ(all.size(), 4u);  // the current slot, then slots 1 (the catalogue), 14 and 17
  EXPECT_EQ(all[0].slot, 17);
  ws.select(14);
  ASSERT_TRUE(ws.table(14)->goTop());
  ASSERT_TRUE(ws.table(17)->setOrder(1));
  ASSERT_TRUE(ws.table(17)->goTop());
  ws.KV_RIPRIAMB(all);
  EXPECT_EQ(ws.current(), 17);
  EXPECT_EQ(ws.table(17)->order(), 2);
  EXPECT_EQ(ws.table(17)->recNo(), 3u);
  EXPECT_EQ(ws.table(14)->recNo(), 2u);
  // only the n-th
  ASSERT_TRUE(ws.table(14)->goTop());
  ws.KV_RIPRIAMB(all, 3);
  EXPECT_EQ(ws.current(), 14);
  EXPECT_EQ(ws.table(14)->recNo(), 2u);
  // relations are saved and set again as they were
  ws.select(17);
  ws.KV_RESETRELATIONS({{14, "CodArt"}});
  auto saved = ws.KV_SAVERELATIONS();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].child, 14);
  EXPECT_EQ(saved[0].key, "CodArt");
}

// A table put back on the record it still stands on is not read again, unless something else rides on the
// move: a related table brought back in line, a pending change written.
TEST(Workspace, APositionPutBackBringsRelatedTablesAndWritesWhatIsPending) {
  Program prog({"017S", "014S"});
  Workspace& ws = prog.ws;
  ws.select(17);
  ws.KV_RESETRELATIONS({{14, "IIF(Trim(CodArt)='A2','C00002','C00001')"}});
  ASSERT_TRUE(ws.table(17)->goTo(2));
  ASSERT_EQ(ws.table(14)->recNo(), 2u);
  const SavedPosition saved = ws.KV_SALVAAMB();
  ASSERT_TRUE(ws.table(14)->goTo(3));
  ws.KV_RIPRIAMB({saved});
  EXPECT_EQ(ws.table(17)->recNo(), 2u);
  EXPECT_EQ(ws.table(14)->recNo(), 2u) << "the related table left where another move put it";
  ws.KV_RESETRELATIONS({});
  // a change pending on the record put back reaches the file
  ASSERT_TRUE(ws.KV_BLOCCATO());
  ASSERT_TRUE(ws.table(17)->setText(static_cast<size_t>(ws.table(17)->fieldIndex("Descr")), "Bullone zincato"));
  ws.KV_RIPRIAMB({saved});
  auto other = fondaco::test::openTable(prog.inst.dataFile("artic.dbf"));
  ASSERT_TRUE(other->goTo(2));
  EXPECT_EQ(field(*other, "Descr"), "Bullone zincato");
  (void)ws.table(17)->unlockRecord(2);
}

TEST(Workspace, LockingAtEndOfFileIsRefusedWithoutAnAttempt) {
  Installation inst;
  inst.create(17);
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  TableUse use(ws);
  ASSERT_TRUE(use.open({"017S"}));
  EXPECT_TRUE(ws.table()->eof());
  EXPECT_FALSE(ws.KV_BLOCCATO());
  EXPECT_EQ(ws.lockAttempts(), 0u);
  ASSERT_EQ(host.headless().transcript().size(), 1u);
  EXPECT_EQ(host.headless().transcript()[0],
            "alert Attenzione: Tentativo di lock su End-of-File\n File: artic017 17 indice: 1 lastrec()=0 [&OK] -> 1");
  EXPECT_EQ(host.count("Trace.log"), 1u);
  // the managements' system update is not interrupted by it
  ws.quietEndOfFile = true;
  EXPECT_FALSE(ws.KV_BLOCCATO());
  EXPECT_EQ(host.headless().transcript().size(), 1u);
}

TEST(Workspace, RecordLockedElsewhereAsksAfterSixAttemptsAndRetriesOnTimeout) {
  Installation inst;
  inst.create(17, true, articles());
  TestHost otherHost(inst.root());
  Workspace other(otherHost, inst.catalogue());
  TableUse held(other);
  ASSERT_TRUE(held.open({"017S"}));
  ASSERT_TRUE(other.table()->goTo(2));
  ASSERT_TRUE(other.KV_BLOCCATO());

  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  TableUse use(ws);
  ASSERT_TRUE(use.open({"017S"}));
  ASSERT_TRUE(ws.table()->goTo(1));
  ASSERT_TRUE(ws.KV_BLOCCATO());  // another record: no conflict
  ASSERT_TRUE(ws.table()->goTo(2));
  host.headless().answer(ui::HeadlessPort::kTimeout);
  host.headless().answer(2);  // "Abbandona"
  EXPECT_FALSE(ws.KV_BLOCCATO());
  EXPECT_EQ(ws.lockAttempts(), 1u + 12u);
  const auto& shown = host.headless().transcript();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0],
            "alert Record bloccato: Record del file tabella articoli (artic017) bloccato da altro utente "
            "[Ritenta|Abbandona (alcune informazioni non saranno aggiornate)] -> 1 (timeout)");
  ASSERT_EQ(host.count("NoLock.log"), 1u);
  EXPECT_EQ(host.logs["NoLock.log"][0], "Record non bloccato! tabella articoli (artic017) rec.2 user: MARIO");
  // abandoning released every lock of the table, record 1's too
  EXPECT_TRUE(ws.table()->lockedRecords().empty());

  // once the other workstation lets the record go, "Ritenta" gets it
  host.headless().answer(1);
  ws.select(17);
  ASSERT_TRUE(ws.table()->goTo(2));
  ASSERT_TRUE(other.table()->unlockRecord(2));
  EXPECT_TRUE(ws.KV_BLOCCATO(false));
  EXPECT_TRUE(ws.table()->isRecordLocked(2));
}

TEST(Workspace, AppendsAndChangesAreStampedAndReleased) {
  Installation inst;
  inst.create(17);
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  {
    TableUse use(ws);
    ASSERT_TRUE(use.open({"017S"}));
    ASSERT_TRUE(use.append(17, [](xbase::Table& t) { return t.setText(0, "N1").isOk(); }));
    xbase::Table& t = *ws.table(17);
    EXPECT_TRUE(t.lockedRecords().empty());
    EXPECT_EQ(field(t, "FlagMod"), "I");
    EXPECT_EQ(field(t, "FlagUsr"), "MARIO");
    EXPECT_EQ(field(t, "FlagUsrI"), "MARIO");
    EXPECT_EQ(t.date(static_cast<size_t>(t.fieldIndex("FlagDataI"))), cal::today());
    EXPECT_EQ(field(t, "FlagOraI").size(), 8u);
    host.user = "LUIGI";
    ASSERT_TRUE(use.change(17, [](xbase::Table& t) { return t.setText(4, "Nuovo").isOk(); }));
    EXPECT_EQ(field(t, "FlagMod"), "M");
    EXPECT_EQ(field(t, "FlagUsr"), "LUIGI");
    EXPECT_EQ(field(t, "FlagUsrI"), "MARIO");
    EXPECT_TRUE(t.lockedRecords().empty());
    ASSERT_TRUE(ws.KV_BLOCCATO());
    ws.RECLOG("U", false);
    ASSERT_TRUE(t.unlockRecord(t.recNo()));
    EXPECT_EQ(field(t, "FlagMod"), "U");
    EXPECT_EQ(field(t, "FlagUsr"), "LUIGI");
    EXPECT_FALSE(use.change(17, [](xbase::Table&) { return false; }));
    EXPECT_TRUE(t.lockedRecords().empty());
    ws.lTraceCommit = true;
    ws.KV_COMMIT();
    ASSERT_EQ(host.count("commit.log"), 1u);
    EXPECT_EQ(host.logs["commit.log"][0].substr(0, 19), "LUIGIartic017Start:");
    EXPECT_EQ(host.depths["commit.log"], 10);
  }
  EXPECT_FALSE(ws.inUse(17));
  // a table without audit fields is not stamped
  TableUse use(ws);
  inst.create(7);
  ASSERT_TRUE(use.open({"007S"}));
  ASSERT_TRUE(use.append(7, [](xbase::Table& t) { return t.setText(0, "ANNA").isOk(); }));
  EXPECT_EQ(ws.table(7)->recordCount(), 1u);
}

TEST(Workspace, ExpressionsReadTheSlotsByAliasNumberAndCurrentTable) {
  Program prog({"017S", "014S"});
  Workspace& ws = prog.ws;
  ASSERT_TRUE(ws.table(17)->goTo(2));
  ASSERT_TRUE(ws.table(14)->goTo(3));
  WorkspaceEnvironment& env = ws.environment();
  auto eval = [&](const char* text) {
    expr::Error err;
    auto p = expr::Program::compile(text, &env, &err);
    EXPECT_TRUE(p) << text << ": " << err.message;
    Value v;
    if (p && !p->evaluate(v, &err)) ADD_FAILURE() << text << ": " << err.message;
    return expr::toText(v);
  };
  EXPECT_EQ(eval("Trim(RagSoc)"), "Verdi Forniture");  // slot 14 is current
  EXPECT_EQ(eval("Trim(artic017->Descr)"), "Bullone");
  EXPECT_EQ(eval("Trim(ARTIC017->CodArt)+(14)->Codice"), "A2F00001");
  EXPECT_EQ(eval("artic017->(RecNo())"), "2");
  EXPECT_EQ(ws.current(), 14);
  // a compiled expression follows the current slot
  expr::Error err;
  auto p = expr::Program::compile("RecNo()", &env, &err);
  ASSERT_TRUE(p);
  Value v;
  ASSERT_TRUE(p->evaluate(v, &err));
  EXPECT_EQ(v.asNumber(), 3);
  ws.select(17);
  ASSERT_TRUE(p->evaluate(v, &err));
  EXPECT_EQ(v.asNumber(), 2);
  // the rollover's second copy of a table, in its own slot and alias
  ASSERT_TRUE(ws.openFile(kRolloverSlot, prog.inst.dataFile("artic.dbf"), "APPOGGIO", false));
  EXPECT_EQ(ws.current(), kRolloverSlot);
  EXPECT_EQ(eval("Trim(appoggio->CodArt)+Trim((250)->CodArt)"), "A1A1");
  EXPECT_FALSE(ws.openFile(kRolloverSlot, prog.inst.dataFile("artic.dbf"), "APPOGGIO", false));
  ws.closeSlot(kRolloverSlot);
  // deleted records are hidden in every slot, and shown again everywhere with one switch
  ASSERT_TRUE(prog.use.change(17, [](xbase::Table& t) { return t.setDeleted(true).isOk(); }, "D"));
  ws.select(17);
  ASSERT_TRUE(ws.table()->goTop());
  EXPECT_EQ(eval("Trim(CodArt)"), "A1");
  ASSERT_TRUE(ws.table()->skip());
  EXPECT_EQ(eval("Trim(CodArt)"), "B1");
  ws.setDeletedHidden(false);
  ASSERT_TRUE(ws.table()->goTop());
  ASSERT_TRUE(ws.table()->skip());
  EXPECT_EQ(eval("Trim(CodArt)"), "A2");
  ws.select(14);
  // an alias that is not open is an error, not a crash
  auto bad = expr::Program::compile("movim022->CodArt", &env, &err);
  Value out;
  EXPECT_TRUE(!bad || !bad->evaluate(out, &err));
}

TEST(Workspace, CatalogueGivesPathsNamesAndFolders) {
  Installation inst;
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  EXPECT_EQ(ws.FULLPATH(1), inst.catalogue());
  EXPECT_EQ(ws.FULLPATH(17), inst.root() + "\\DATI\\0001\\artic.dbf");
  EXPECT_EQ(ws.KV_GETDBF(17), "ARTIC.DBF   ");
  EXPECT_EQ(ws.KV_GETDBF(17, true), "ARTIC.DBF");
  EXPECT_EQ(ws.table(1)->recNo(), 17u);
  EXPECT_EQ(ws.alias(1), "Tabfile001");
  EXPECT_EQ(Workspace::aliasFor("destinaz.dbf", 50), "destina050");
  EXPECT_EQ(Workspace::aliasFor("opera.dbf", 110), "opera110");
  // folders made one by one, an existing one found in any case
  host.names["xGEST"] = "0002";
  std::filesystem::create_directories(inst.root() + "/dati");
  std::filesystem::remove_all(inst.root() + "/DATI");
  EXPECT_TRUE(ws.KV_VERPATH(17));
  EXPECT_TRUE(std::filesystem::is_directory(inst.root() + "/dati/0002"));
  EXPECT_FALSE(std::filesystem::exists(inst.root() + "/DATI"));
  EXPECT_TRUE(ws.KV_VERPATH());
  EXPECT_TRUE(std::filesystem::is_directory(inst.root() + "/GEST"));
  EXPECT_TRUE(std::filesystem::is_directory(inst.root() + "/dati/COMUNI") ||
              std::filesystem::is_directory(inst.root() + "/dati/0002"));
  EXPECT_TRUE(ws.KV_VERPATH(std::string("$xDATI\\nuova\\sotto\\")));
  EXPECT_TRUE(std::filesystem::is_directory(inst.root() + "/dati/nuova/sotto"));
}

}  // namespace
}  // namespace fondaco::data
