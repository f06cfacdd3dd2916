// The managements screen's maintenance commands over a real installation with headless dialogs: a backup
// then a restore gives the tables back byte for byte; a restore never takes an archive the user did not
// choose; another program inside the management (holding its presence lock) blocks backup, restore and
// deletion with their messages and leaves the profiles as they were; the marks go back by user id; deletion
// removes the management's files and marks every row of its code.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive_host.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/maintenance.h"
#include "data/presence.h"
#include "data/tables.h"
#include "system/managements.h"
#include "management_fixture.h"
#include "support/test_support.h"

namespace fondaco::system {
namespace {

using test::ManagementTasksTest;
namespace keys = archive::keys;
using expr::Value;
namespace fs = std::filesystem;

TEST_F(ManagementTasksTest, BackupThenRestoreGivesTheTablesBackByteForByte) {
  const std::string artic = test::readFile(folder() + "/artic.dbf");
  h.headless().answer(1);  // "Confermi Backup Gestione ?"
  h.headless().answer(1);  // "Gestione"
  h.headless().answer(2);  // "copia anche allegati ?" no
  h.headless().answerPrompt({"Back0001.zip"});  // "Salva backup con nome"
  ASSERT_TRUE(screen()->press(keys::kF7));
  EXPECT_TRUE(h.showed("Operazione terminata."));
  ASSERT_TRUE(fs::exists("Back0001.zip"));
  // another zip tool lists it, the tables under their relative paths
  auto listed = test::run({"unzip", "-Z1", "Back0001.zip"});
  EXPECT_NE(listed.out.find("DATI/0001/artic.dbf"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("Rete.dbf"), std::string::npos) << "a system table in a management's backup";
  EXPECT_EQ(listed.out.find(".cdx"), std::string::npos) << "indexes are built again, not copied";
  EXPECT_NE(test::readFile("LOC/ZipList").find("DATI/0001/artic.dbf\r\n"), std::string::npos);
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "S") << "marks left behind";

  // the table changes, then the restore gives it back
  test::writeFile(folder() + "/artic.dbf", artic.substr(0, artic.size() / 2));
  // an archive that does not exist stops there, even with another archive at hand
  fs::copy_file("Back0001.zip", "BackAll.zip");
  h.headless().answer(1);  // "Confermi Restore ?"
  h.headless().answerPrompt({"Altro.zip"});
  ASSERT_TRUE(screen()->press(keys::kF8));
  EXPECT_TRUE(h.showed("File non trovato: Altro.zip"));
  EXPECT_NE(test::readFile(folder() + "/artic.dbf"), artic) << "an archive the user did not choose was restored";
  h.headless().answer(1);
  h.headless().answerPrompt({"Back0001.zip"});
  ASSERT_TRUE(screen()->press(keys::kF8));
  EXPECT_EQ(test::readFile(folder() + "/artic.dbf"), artic);
  {
    // it came back with its tags, built over its records
    auto t = test::openTable(folder() + "/artic.dbf");
    ASSERT_TRUE(t->openIndex());
    ASSERT_TRUE(t->setOrder(1));
    auto found = t->seek(Value::text("A2"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);
  }
  EXPECT_EQ(profile("UT02", "RT_accesso"), "S");
}

TEST_F(ManagementTasksTest, AnotherProgramInsideBlocksBackupRestoreAndDeletion) {
  data::PresenceLock other;  // a second workstation working in 0001
  ASSERT_TRUE(other.enter(folder()));
  h.headless().answer(1);  // "Confermi cancellazione gestione ?" (asked before the check)
  ASSERT_TRUE(screen()->press(keys::kF7));
  ASSERT_TRUE(screen()->press(keys::kF8));
  ASSERT_TRUE(screen()->press(keys::kDel));
  EXPECT_TRUE(h.showed("Copia di riserva non consentita."));
  EXPECT_TRUE(h.showed("Recupero copia di riserva non ammessa."));
  EXPECT_TRUE(h.showed("Cancellazione Gestione non ammessa."));
  EXPECT_FALSE(h.showed("Confermi Backup Gestione ?"));
  EXPECT_TRUE(fs::exists(folder() + "/artic.dbf"));
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "S");
  EXPECT_EQ(profile("UT02", "RT_gest"), "");
  // that workstation held out: a maintenance in progress keeps others from entering
  other.leave();
  ASSERT_TRUE(presence.beginMaintenance(folder()));
  EXPECT_FALSE(other.enter(folder()));
  presence.endMaintenance();
  EXPECT_TRUE(other.enter(folder()));
}

TEST_F(ManagementTasksTest, MarksGoBackByUserIdAndAnotherMaintenanceRefuses) {
  ASSERT_TRUE(marks.KV_VERIF(1, "0001", "MAIN"));
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "C");
  EXPECT_EQ(profile("UT02", "RT_accesso"), "C");
  EXPECT_EQ(profile("UT02", "RT_gest"), "0001");
  EXPECT_EQ(profile("UT03", "RT_accesso"), "N");  // no access: unchanged
  // another program's maintenance of the same management sees UT02 carrying the code
  data::ProfileMarks second(h.ws);
  EXPECT_FALSE(second.KV_VERIF(3, "0001", "UT02"));
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "C") << "the refused marks undid the first ones";
  // a profile added meanwhile, before the others in the file: it keeps its own values
  {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({data::tables::shared(data::tables::kProfiles)}));
    ASSERT_TRUE(use.append(data::tables::kProfiles, [](xbase::Table& t) {
      return t.setText(static_cast<size_t>(t.fieldIndex("RT_id")), "UT04").isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("RT_accesso")), "S").isOk();
    }));
  }
  marks.KV_SETNORMAL();
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "S");
  EXPECT_EQ(profile("UT02", "RT_accesso"), "S");
  EXPECT_EQ(profile("UT02", "RT_gest"), "");
  EXPECT_EQ(profile("UT03", "RT_accesso"), "N");
  EXPECT_EQ(profile("UT04", "RT_accesso"), "S");
}

TEST_F(ManagementTasksTest, DeletionRemovesTheFilesAndEveryRowOfTheCodeAndARowComesBack) {
  h.ws.setDeletedHidden(false);
  test::writeFile(folder() + "/vecchio.bak", "x");
  test::writeFile(folder() + "/nota.txt", "kept");
  h.headless().answer(1);  // "Confermi cancellazione gestione ?"
  h.headless().answer(1);  // "... Continui ?"
  ASSERT_TRUE(screen()->press(keys::kDel));
  EXPECT_TRUE(h.showed("Cancellazione avvenuta"));
  EXPECT_FALSE(fs::exists(folder() + "/artic.dbf"));
  EXPECT_FALSE(fs::exists(folder() + "/artic.cdx"));
  EXPECT_FALSE(fs::exists(folder() + "/vecchio.bak"));
  EXPECT_TRUE(fs::exists(folder() + "/nota.txt"));
  {
    auto t = test::openTable(h.inst.root() + "/GEST/Gest.dbf");
    for (uint32_t r = 1; r <= 3; ++r) {
      ASSERT_TRUE(t->goTo(r));
      EXPECT_EQ(t->deleted(), r <= 2) << r;  // both years of 0001, not 0002
    }
  }
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "S");
  // on a row marked deleted the same command recalls it
  xbase::Table* t = h.ws.table(data::tables::kManagements);
  module->oBrow->GoToRecord(1);
  ASSERT_TRUE(t->deleted());
  h.headless().answer(1);  // "Confermi ripristino ?"
  ASSERT_TRUE(screen()->press(keys::kDel));
  ASSERT_TRUE(t->goTo(1));
  EXPECT_FALSE(t->deleted());
}

// An articles table of an older version: "Prezzo1" held as text, "Descr3" not there yet, an extra field.
void makeOldArticles(const std::string& path, const data::CDATADICT& dict, const std::vector<std::pair<const char*, const char*>>& rows) {
  std::vector<xbase::FieldDef> layout;
  for (auto f : dict.Struct(17)) {
    if (cp::equalNoCase(f.name, "Descr3")) continue;
    if (cp::equalNoCase(f.name, "Prezzo1")) f = {"PREZZO1", 'C', 12};
    layout.push_back(f);
  }
  layout.insert(layout.begin(), {"VECCHIO", 'C', 3});
  xbase::CreateOptions replace;
  replace.replace = true;
  ASSERT_TRUE(xbase::Table::create(path, layout, replace));
  auto t = test::openTable(path, true);
  for (auto [code, price] : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodArt")), code));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Prezzo1")), price));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), std::string("Articolo ") + code));
  }
  ASSERT_TRUE(t->flush());
}

// F11 on one management, all files: the old articles come into the new layout by field name; a price that
// is not a number keeps the old copy and the outcome says so; a table already holding the fields an update
// entry names is left alone; another program inside refuses the upgrade.
TEST_F(ManagementTasksTest, TheUpgradeKeepsEveryValueByNameAndTheOldCopyWhenOneCannotBeConverted) {
  const std::string artic = folder() + "/artic.dbf";
  makeOldArticles(artic, h.inst.dict(), {{"A1", "12.50"}, {"A2", "7"}});
  h.headless().answer(2);  // "Tutti i files"
  h.headless().answer(2);  // "Gestione"
  ASSERT_TRUE(screen()->press(keys::kF11));
  EXPECT_TRUE(h.showed("Aggiornamento completato"));
  {
    auto t = test::openTable(artic);
    EXPECT_LT(t->fieldIndex("Vecchio"), 0);
    ASSERT_GE(t->fieldIndex("Descr3"), 0);
    ASSERT_EQ(t->recordCount(), 2u);
    ASSERT_TRUE(t->goTo(1));
    EXPECT_DOUBLE_EQ(t->number(static_cast<size_t>(t->fieldIndex("Prezzo1"))), 12.5);
    EXPECT_EQ(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("Descr")))), "Articolo A1");
    // its tags built again at the end, over every record
    ASSERT_TRUE(t->openIndex());
    ASSERT_TRUE(t->setOrder(1));
    auto found = t->seek(Value::text("A2"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found) << "the upgraded table has no usable index";
  }
  EXPECT_FALSE(fs::exists(folder() + "/artic.BAK"));
  EXPECT_FALSE(fs::exists(folder() + "/artic.OLD"));
  EXPECT_EQ(profile("MAIN", "RT_accesso"), "S");

  // a post-update entry naming fields the table has: nothing to do (every management of table 4 is gone
  // through; this installation's paths lead each to the same folder)
  hooks.select = [](const std::string&, int, bool) { return true; };
  const std::string upgraded = test::readFile(artic);
  std::vector<std::string> report;
  EXPECT_TRUE(upgradeEveryManagement(h, hooks, "artic", 17, {"Descr3"}, &report));
  EXPECT_EQ(test::readFile(artic), upgraded);

  // a price that is no number: the rest converted, the old copy kept and named
  makeOldArticles(artic, h.inst.dict(), {{"A1", "12.50"}, {"A2", "tre euro"}});
  const std::string old = test::readFile(artic);
  EXPECT_FALSE(upgradeEveryManagement(h, hooks, "artic", 17, {"Descr3"}, &report));
  ASSERT_FALSE(report.empty());
  report.erase(report.begin(), std::find_if(report.begin(), report.end(), [](const std::string& l) { return l.find("valori") != std::string::npos; }));
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.front().find("artic.BAK"), std::string::npos) << report.front();
  EXPECT_EQ(test::readFile(folder() + "/artic.BAK"), old);
  {
    auto t = test::openTable(artic);
    ASSERT_TRUE(t->goTo(1));
    EXPECT_DOUBLE_EQ(t->number(static_cast<size_t>(t->fieldIndex("Prezzo1"))), 12.5);
  }

  // another workstation inside: refused, nothing moved
  data::PresenceLock other;
  ASSERT_TRUE(other.enter(folder()));
  const std::string now = test::readFile(artic);
  report.clear();
  EXPECT_FALSE(Aggiorna(h, hooks, "0001", 2026, "*", 0, {}, &report));
  EXPECT_TRUE(h.showed("Aggiornamento archivi non ammesso."));
  EXPECT_EQ(test::readFile(artic), now);
}

}  // namespace
}  // namespace fondaco::system
