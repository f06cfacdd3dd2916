// Tables and tags made from the dictionary, layouts compared with it, bags rebuilt and tables packed with a
// progress window that can be stopped, on a real installation.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/maintenance.h"
#include "data/table_use.h"
#include "installation.h"

namespace fondaco::data {
namespace {

namespace fs = std::filesystem;
using test::Installation;
using test::TestHost;

// Opens the table afresh, so the names come from the bag on disk and not from what a Workspace has
// in memory. They keep the bag's order and are put in lower case like the dictionary's, so a
// comparison with GetIndex checks names, number and order.
std::vector<std::string> tagNames(const std::string& path) {
  auto t = fondaco::test::openTable(path);
  EXPECT_TRUE(t->openIndex());
  std::vector<std::string> out;
  for (size_t i = 0; i < t->tagCount(); ++i) out.push_back(cp::lower(t->tagInfo(i).name));
  return out;
}

// Sets a catalogue field of row n, as a newer program's dictionary would have written it.
void setCatalogue(const Installation& inst, int n, const char* field, const std::string& value) {
  // Only the catalogue row changes; the dictionary in the program still holds the old value. The
  // tests call this before they build their Workspace, and the two then disagree as they would
  // after an update.
  auto t = fondaco::test::openTable(inst.catalogue());
  ASSERT_TRUE(t->goTo(static_cast<uint32_t>(n)));
  ASSERT_TRUE(t->lockRecord(static_cast<uint32_t>(n)));
  ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex(field)), value));
  ASSERT_TRUE(t->close());
}

TEST(Maintenance, VerificationCreatesEveryTableAndTagAndRecreatesALostBag) {
  Installation inst;
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  // Without a table number the verification goes through the whole dictionary; with one, as in
  // VerDB(1, 17) below, it is limited to that table.
  ASSERT_TRUE(m.VerDB(1));
  for (int n : {14, 17, 21, 22, 23, 50, 87, 111, 118}) {
    const std::string file = inst.dataFile(inst.dict().GetName(n));
    ASSERT_TRUE(fs::exists(file)) << n;
    EXPECT_EQ(tagNames(file), inst.dict().GetIndex(n)) << n;
  }
  EXPECT_TRUE(fs::exists(inst.dataFile("anagr.fpt")));
  EXPECT_FALSE(fs::exists(inst.dataFile("artic.fpt")));
  EXPECT_EQ(host.count("errindex.log"), 0u);

  // a lost bag comes back whole at the next verification, and the records are in it
  {
    // This second workspace lives in its own block so that it has let go of the table before the
    // bag is deleted. The verification needs the table alone to make its tags again.
    Workspace other(host, inst.catalogue());
    TableUse use(other);
    ASSERT_TRUE(use.open({"017S"}));
    // The codes are appended in descending order on purpose. Record order would put B2 first, so
    // finding A1 at the top later shows that the new tag was built from the records and sorts
    // them.
    for (const char* code : {"B2", "A1"}) {
      ASSERT_TRUE(use.append(17, [&](xbase::Table& t) { return t.setText(0, code).isOk(); }));
    }
  }
  fs::remove(inst.dataFile("artic.cdx"));
  ASSERT_TRUE(m.VerDB(1, 17));
  EXPECT_EQ(tagNames(inst.dataFile("artic.dbf")), inst.dict().GetIndex(17));
  auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->setOrder(1));
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(std::string(trimBlanks(t->text(0))), "A1");
  std::vector<std::string> problems;
  EXPECT_TRUE(t->checkIndex(&problems));
  const auto& shown = host.headless().transcript();
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& l) {
                           // the window's last text: the verification's closing text
                           return l.rfind("progress  Creazione dell'indice : Manutenzione indici o cancellazione", 0) == 0;
                         }),
            shown.end());
}

TEST(Maintenance, ACompleteTableIsVerifiedWithoutTakingItFromAnotherWorkstation) {
  Installation inst;
  inst.create(17);
  TestHost otherHost(inst.root());
  Workspace other(otherHost, inst.catalogue());
  TableUse held(other);
  ASSERT_TRUE(held.open({"017S"}));
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  // Nothing is missing, so the verification has no tag to make and can succeed while another
  // workspace holds the table. An empty openerr.log shows that it never failed to open it.
  EXPECT_TRUE(m.VerDB(1, 17));
  EXPECT_EQ(host.count("openerr.log"), 0u);
  // a missing tag needs the table alone: while it is held, the verification leaves it for later
  fs::remove(inst.dataFile("artic.cdx"));
  EXPECT_FALSE(m.VerDB(1, 17));
  EXPECT_FALSE(fs::exists(inst.dataFile("artic.cdx")));
  // The postponed work must not disturb the user: at most a status line was shown last, not a
  // question or an alert.
  EXPECT_TRUE(host.headless().transcript().empty() || host.headless().transcript().back().rfind("status", 0) == 0);
}

TEST(Maintenance, NewKeysJoinExistingBagsWhileChangedKeysWaitForMaintenance) {
  Installation inst;
  inst.create(17, true, {{{"CodArt", "X1"}, {"Descr", "zeta"}}, {{"CodArt", "X2"}, {"Descr", "alfa"}}});
  // Slot 2 belongs to a tag that is already in the bag, while slot 8 is the first free one after
  // the table's seven keys. The verification must treat the two differently.
  setCatalogue(inst, 17, "fikey02", "CodArt");  // a changed key of an existing tag
  setCatalogue(inst, 17, "fintx08", "artic08");  // a new key
  setCatalogue(inst, 17, "fikey08", "Descr");
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  ASSERT_TRUE(m.VerDB(1, 17));
  auto tags = tagNames(inst.dataFile("artic.dbf"));
  ASSERT_EQ(tags.size(), 8u);
  EXPECT_EQ(tags[7], "artic08");
  {
    auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
    ASSERT_TRUE(t->openIndex());
    // tagInfo counts from zero, so 1 is the second tag, the one whose key was changed in the
    // catalogue. Verification added the eighth tag beside it without rebuilding it.
    EXPECT_EQ(t->tagInfo(1).keyExpr, "Upper(Descr)+CodArt");  // unchanged until maintenance
  }
  // An entry is the table number in three digits and a letter for the mode. M rebuilds the bag
  // from the catalogue's keys, which is when the changed key takes effect.
  ASSERT_TRUE(m.Indicizza({"017M"}));
  auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  ASSERT_TRUE(t->openIndex());
  EXPECT_EQ(t->tagInfo(1).keyExpr, "CodArt");
  EXPECT_EQ(t->tagCount(), 8u);
  const auto& shown = host.headless().transcript();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2].rfind("progress  Manutenzione dell'indice : File:   artic.dbf", 0), 0u)
      << shown[shown.size() - 2];
  EXPECT_EQ(shown.back(), "message Info: Indicizzazione completata.");
}

TEST(Maintenance, AFailingTagIsLoggedAndTheOthersAreStillMade) {
  Installation inst;
  inst.create(33, false);
  // The table is made without its tags, so the verification has to create them, and it does so
  // from these catalogue fields. The first key names a field the table does not have; the second
  // is good.
  setCatalogue(inst, 33, "fintx01", "magaz01");
  setCatalogue(inst, 33, "fikey01", "Nessuno+CodMag");
  setCatalogue(inst, 33, "fintx02", "magaz02");
  setCatalogue(inst, 33, "fikey02", "Descr");
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  // A tag that cannot be made does not make the verification fail: the result is still true, and
  // the error shows only in the log and in the alert.
  ASSERT_TRUE(m.VerDB(1, 33));
  EXPECT_EQ(tagNames(inst.dataFile("magaz.dbf")), std::vector<std::string>{"magaz02"});
  ASSERT_EQ(host.count("errindex.log"), 1u);
  // TestHost joins the logged values without separators, so this is area 33, tag magaz01 and its
  // key expression. The alert below ends by timeout on its first button because no answer was
  // queued.
  EXPECT_EQ(host.logs["errindex.log"][0], "33magaz01Nessuno+CodMag");
  bool told = false;
  for (const auto& l : host.headless().transcript()) {
    told = told || l == "alert Attenzione: Attenzione! Errore in creazione indice. Area:33 indice:magaz01 [&OK] -> 1 (timeout)";
  }
  EXPECT_TRUE(told);
}

TEST(Maintenance, VerifyStructsReportsADifferentFileOnceForAllItsNumbers) {
  Installation inst;
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  ASSERT_TRUE(m.VerDB(1));
  EXPECT_EQ(m.VerifyStructs(), "");
  // movim.dbf (tables 22, 31 and 38) gains a field; movord.dbf has the same layout and stays right
  auto layout = inst.dict().Struct(22);
  // The replace option is needed below because the first verification has already made these
  // files.
  layout.push_back({"Extra", 'C', 5});
  xbase::CreateOptions replace;
  replace.replace = true;
  ASSERT_TRUE(xbase::Table::create(inst.dataFile("movim.dbf"), layout, replace));
  // a field of another width in the stock situation
  layout = inst.dict().Struct(23);
  layout[0].width = 20;
  ASSERT_TRUE(xbase::Table::create(inst.dataFile("situa.dbf"), layout, replace));
  // The changed movim.dbf is open under 22, 31 and 38 but is listed once, under the lowest number.
  // The width alone is enough to list 23.
  EXPECT_EQ(m.VerifyStructs(), "22,23");
  ASSERT_EQ(host.count("updFiles.log"), 2u);
  // The fixed text has 21 characters and the list 22,23 has five, hence 26. Whatever the log line
  // holds after them is left unchecked.
  EXPECT_EQ(host.logs["updFiles.log"][1].substr(0, 26), "Files da aggiornare: 22,23");
  EXPECT_TRUE(host.headless().statusText().empty());
}

TEST(Maintenance, PackLeavesEveryTagConsistent) {
  Installation inst;
  std::vector<std::map<std::string, std::string>> rows;
  // Codes run from A1000 down to A701, against the order of the records, and the descriptions
  // repeat after every seven rows. The tags therefore have to sort and to cope with equal keys.
  for (int i = 0; i < 300; ++i) rows.push_back({{"CodArt", "A" + std::to_string(1000 - i)}, {"Descr", "art " + std::to_string(i % 7)}});
  inst.create(17, true, rows);
  {
    auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
    ASSERT_TRUE(t->openIndex());
    // Every third record from 1 to 298 is marked deleted, 100 in all, so packing must leave 200.
    // The marks alone remove nothing.
    for (uint32_t r = 1; r <= 300; r += 3) {
      ASSERT_TRUE(t->goTo(r));
      ASSERT_TRUE(t->lockRecord(r));
      ASSERT_TRUE(t->setDeleted(true));
      ASSERT_TRUE(t->unlockRecord(r));
    }
    ASSERT_TRUE(t->close());
  }
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  // The letter A packs the table as well as rebuilding its tags. Packing renumbers the records, so
  // tags kept from before would point at the wrong rows.
  ASSERT_TRUE(m.Indicizza({"017A"}));
  // The bag is checked by a separate tool as well, run on the file after the maintenance, so the
  // result does not rest on the same open table.
  auto check = fondaco::test::run({fondaco::test::dbfTool(), "check", inst.dataFile("artic.dbf")});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  auto t = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  EXPECT_EQ(t->recordCount(), 200u);
  ASSERT_TRUE(t->openIndex());
  EXPECT_EQ(t->tagCount(), 7u);
  const auto& shown = host.headless().transcript();
  EXPECT_EQ(shown[shown.size() - 2].rfind("progress  Manutenzione + Cancellazione : ", 0), 0u) << shown[shown.size() - 2];
}

TEST(Maintenance, BusyTablesCanBeSkippedOrStopTheListAndCancelStopsIt) {
  Installation inst;
  inst.create(17);
  inst.create(33);
  inst.create(28);
  TestHost otherHost(inst.root());
  Workspace other(otherHost, inst.catalogue());
  TableUse held(other);
  ASSERT_TRUE(held.open({"017S"}));
  {
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    Maintenance m(inst.dict(), ws);
    // The answer is queued before the call, because the headless port gives it as soon as the
    // dialog for the busy table 17 appears. Skipping counts as success and the list goes on to 33.
    host.headless().answer(3);  // "Salta"
    EXPECT_TRUE(m.Indicizza({"017M", "033M"}));
    EXPECT_EQ(host.count("openerr.log"), 3u);
    EXPECT_NE(host.headless().transcript()[0].find("[Riprova|Annulla|Salta] -> 3"), std::string::npos);
  }
  {
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    Maintenance m(inst.dict(), ws);
    host.headless().answer(2);  // "Annulla"
    EXPECT_FALSE(m.Indicizza({"017M", "033M"}));
    const auto& shown = host.headless().transcript();
    // Cancelling at the busy table ends the whole list, so the message that closes a completed run
    // must not appear.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const std::string& l) { return l.rfind("message", 0) == 0; }), 0);
  }
  {
    // a table this program has open is left alone
    TestHost host(inst.root());
    Workspace ws(host, inst.catalogue());
    TableUse use(ws);
    // The table is opened through the same workspace that the maintenance uses, unlike the one
    // held above. It is passed over without an attempt to open it, so no dialog is needed and
    // openerr.log stays empty.
    ASSERT_TRUE(use.open({"028S"}));
    Maintenance m(inst.dict(), ws);
    EXPECT_TRUE(m.Indicizza({"028M"}));
    EXPECT_EQ(host.count("openerr.log"), 0u);
  }
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  host.headless().cancelProgressAfter(1);
  EXPECT_FALSE(m.Indicizza({"033M", "028M"}));
  // The cancelled window is the last thing shown, so table 28 was not started and no completion
  // message followed.
  EXPECT_NE(host.headless().transcript().back().find("(cancelled)"), std::string::npos);
  // the verification puts the tag that was not finished back
  ASSERT_TRUE(m.VerDB(1, 33));
  EXPECT_EQ(tagNames(inst.dataFile("magaz.dbf")), inst.dict().GetIndex(33));
}

TEST(Maintenance, StartUpVerificationMakesTheSystemAndWindowTablesWithTheirDefaults) {
  Installation inst;
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  ASSERT_TRUE(m.VerMain(1));
  ASSERT_TRUE(m.VerMain(1));  // a second start tops up, it does not add
  for (const char* f : {"Rete.dbf", "Usergrp.dbf", "AbiFunSp.dbf", "Userabil.dbf", "Help.dbf", "Gest.dbf",
                        "Language.dbf"}) {
    EXPECT_TRUE(fs::exists(inst.root() + "/GEST/" + f)) << f;
  }
  EXPECT_TRUE(fs::exists(inst.root() + "/GEST/Help.fpt"));
  {
    auto rights = fondaco::test::openTable(inst.root() + "/GEST/Usergrp.dbf");
    // Still three rows after two calls: the defaults are matched against what is there, not
    // appended again. MAIN is the one row with S in USER_MAN.
    ASSERT_EQ(rights->recordCount(), 3u);
    const char* want[][2] = {{"MAIN", "S"}, {"UT02", "N"}, {"UT03", "N"}};
    for (uint32_t r = 1; r <= 3; ++r) {
      ASSERT_TRUE(rights->goTo(r));
      EXPECT_EQ(std::string(trimBlanks(rights->text(0))), want[r - 1][0]);
      EXPECT_EQ(rights->text(static_cast<size_t>(rights->fieldIndex("USER_MAN"))), want[r - 1][1]);
    }
  }
  ASSERT_TRUE(m.VerWind(1));
  ASSERT_TRUE(m.VerWind(1));
  auto windows = fondaco::test::openTable(inst.root() + "/LOC/Windows.dbf");
  // VerWind also ran twice, and the count of 35 shows that no default window was added a second
  // time.
  ASSERT_EQ(windows->recordCount(), 35u);
  ASSERT_TRUE(windows->goTo(19));
  EXPECT_EQ(std::string(trimBlanks(windows->text(2))), "Gestione dei files");
  EXPECT_TRUE(fs::exists(inst.root() + "/LOC/Wincols.cdx"));
  EXPECT_TRUE(host.headless().statusText().empty());
}

TEST(Maintenance, TheCatalogueRefreshFillsTheWindowSetupAndLastNumberTablesOnce) {
  Installation inst;
  TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  Maintenance m(inst.dict(), ws);
  ASSERT_TRUE(m.VerWind(1));
  ASSERT_TRUE(m.VerDB(1));
  // Both passes check the same counts, so the second call must neither add rows nor undo the
  // first. The window table goes from its start-up rows to 600.
  for (int run = 0; run < 2; ++run) {
    m.FileRiempi(true, true, "Fondaco", "Ditta di prova",
                 {"assistenza@esempio.it", "webmaster@esempio.it", "smtp.esempio.it", "fondaco"});
    EXPECT_EQ(fondaco::test::openTable(inst.root() + "/LOC/Windows.dbf")->recordCount(), 600u);
    auto setup = fondaco::test::openTable(inst.dataFile("Setup.dbf"));
    ASSERT_EQ(setup->recordCount(), 1u);
    EXPECT_EQ(std::string(trimBlanks(setup->text(1))), "Ditta di prova");
    EXPECT_EQ(setup->text(static_cast<size_t>(setup->fieldIndex("ScortaMin"))), "S");
    // None of the four mail texts passed in may end up in the password field, which stays empty
    // for the installation to fill.
    EXPECT_EQ(std::string(trimBlanks(setup->text(static_cast<size_t>(setup->fieldIndex("SmtpPass"))))), "");
    // the installation's support mailbox and mail server
    EXPECT_EQ(std::string(trimBlanks(setup->text(static_cast<size_t>(setup->fieldIndex("MailMitte"))))),
              "assistenza@esempio.it");
    EXPECT_EQ(std::string(trimBlanks(setup->text(static_cast<size_t>(setup->fieldIndex("SmtpServ"))))),
              "smtp.esempio.it");
    auto last = fondaco::test::openTable(inst.dataFile("ultnu.dbf"));
    EXPECT_EQ(last->recordCount(), 9u);
  }
  // without a management only the window table is touched
  Installation other;
  TestHost otherHost(other.root());
  Workspace ows(otherHost, other.catalogue());
  Maintenance om(other.dict(), ows);
  ASSERT_TRUE(om.VerWind(1));
  // This installation never ran VerDB, so its Setup.dbf and ultnu.dbf do not exist. With the first
  // argument false they must not be looked for, and the last line shown must not complain of a
  // missing file.
  om.FileRiempi(false, true, "Fondaco", "Ditta di prova");
  EXPECT_EQ(fondaco::test::openTable(other.root() + "/LOC/Windows.dbf")->recordCount(), 600u);
  EXPECT_TRUE(otherHost.headless().transcript().empty() ||
              otherHost.headless().transcript().back().find("Il file non esiste") == std::string::npos);
}

}  // namespace
}  // namespace fondaco::data
