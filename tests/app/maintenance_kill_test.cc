// F11 and F8 in the real program, killed at every step in turn (each table converted, each file of the
// restore written, the journal, each file moved): once the program starts again every table is either as it
// was before or as the finished command makes it, the marks the killed program left on the profiles are
// gone, nothing of the maintenance is left behind, and the same command then works.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/keys.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/dictionary.h"
#include "headless_program.h"
#include "support/test_support.h"

namespace fondaco {
namespace {

namespace fs = std::filesystem;
namespace keys = archive::keys;

// Each table of the management's folder, record by record, as the program reads it.
std::map<std::string, std::vector<std::string>> tables(const std::string& folder) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!cp::equalNoCase(e.path().extension().string(), ".dbf")) continue;
    auto t = test::openTable(e.path().string(), false, true);
    auto& rows = out[cp::lower(e.path().filename().string())];
    std::string header;
    for (const auto& f : t->fields()) header += f.name + " ";
    rows.push_back(header);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      std::string row = t->deleted() ? "*" : " ";
      for (size_t i = 0; i < t->fieldCount(); ++i) {
        auto v = t->display(i);
        row += std::string(trimBlanks(v ? *v : "?")) + "|";
      }
      rows.push_back(row);
    }
  }
  return out;
}

// Files a maintenance leaves only while it runs.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string(), ext = cp::upper(e.path().extension().string());
    if (ext == ".OLD" || ext == ".BAK" || ext == ".JNL" || ext == ".TMP" || ext == ".FPO" || ext == ".DBK" || n[0] == '_')
      out.push_back(n);
  }
  return out;
}

std::string profileAccess(const std::string& root, const char* id) {
  auto t = test::openTable(root + "/GEST/Rete.dbf", false, true);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    if (t->trimmedText("RT_id") == id) return t->trimmedText("RT_accesso") + "/" + t->trimmedText("RT_gest");
  }
  return "?";
}

void copyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

class KilledMaintenance : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.file("inst");
    fs::create_directories(root);
    test::writeFile(root + "/setup.ini", "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
    test::makeManagements(root, {"0001"});
    // the management as it is after "F9 = Crea archivi": every table, with its default records
    const auto first = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
      ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
      ASSERT_NE(screen, nullptr);
      ASSERT_TRUE(screen->press(keys::kF9));
    });
    ASSERT_EQ(first.exitCode, 0) << first.all();
    ASSERT_TRUE(first.said("Archivi creati.")) << first.all();
    ASSERT_TRUE(xbase::Env::posix()->resolve(folder() + "/setup.dbf")) << first.all();
    oldArticles(2500);
  }
  std::string folder() const { return root + "/DATI/0001"; }

  // The articles of an older version: "Prezzo1" held as text, "Descr3" not there yet, a field since dropped.
  void oldArticles(int rows) {
    data::PathTemplates paths{"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
                              "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"};
    data::CDICT dict(paths);
    std::vector<xbase::FieldDef> layout{{"VECCHIO", 'C', 3}};
    for (auto f : dict.Struct(17)) {
      if (cp::equalNoCase(f.name, "Descr3")) continue;
      if (cp::equalNoCase(f.name, "Prezzo1")) f = {"PREZZO1", 'C', 12};
      layout.push_back(f);
    }
    const std::string path = folder() + "/artic.dbf";
    for (const char* ext : {".dbf", ".cdx"}) fs::remove(folder() + "/artic" + ext);
    ASSERT_TRUE(xbase::Table::create(path, layout));
    auto t = test::openTable(path, true);
    for (int i = 0; i < rows; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("CodArt")), "A" + std::to_string(i)));
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Prezzo1")), std::to_string(i % 97) + ".50"));
      ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), "Articolo " + std::to_string(i)));
      if (i % 11 == 0) {
        ASSERT_TRUE(t->setDeleted(true));
      }
    }
    ASSERT_TRUE(t->close());
  }

  // Kills `command` at its steps in turn on a fresh copy of `pristine` (of a step repeated for each file, the
  // first, a middle and the last); after each kill the program starts again
  // and every table that was there must be as it was before or as the whole command makes it; then the
  // command runs whole.
  void killAtEveryStep(const std::string& pristine, const std::function<void(ui::HeadlessToolkit&, ui::HeadlessFrame&)>& command,
                       const char* done) {
    copyTree(pristine, root);
    const auto before = tables(folder());
    const auto whole = test::runHeadless(root, command);
    ASSERT_TRUE(whole.said(done)) << whole.all();
    const auto after = tables(folder());
    ASSERT_NE(after.at("artic.dbf"), before.at("artic.dbf"));
    ASSERT_GE(whole.steps.size(), 6u) << "the steps are not told";
    // a step repeated for every file (written, moved aside, moved in) is killed at its first, middle and last
    std::map<std::string, std::vector<int>> byName;
    for (size_t i = 0; i < whole.steps.size(); ++i) byName[whole.steps[i]].push_back(static_cast<int>(i) + 1);
    std::vector<int> points;
    for (const auto& [name, at] : byName) {
      if (at.size() <= 3) points.insert(points.end(), at.begin(), at.end());
      else points.insert(points.end(), {at.front(), at[at.size() / 2], at.back()});
    }
    std::sort(points.begin(), points.end());
    int finished = 0, takenBack = 0;
    for (int k : points) {
      copyTree(pristine, root);
      const auto killed = test::runHeadless(root, command, k);
      ASSERT_TRUE(killed.killed) << "step " << k << " not reached:\n" << killed.all();
      EXPECT_NE(profileAccess(root, "MAIN").substr(0, 1), "S") << "the killed command had marked the profiles";
      // started again: the management is entered, what the kill left is finished or taken back
      const auto again = test::runHeadless(root, [](ui::HeadlessToolkit&, ui::HeadlessFrame&) {});
      ASSERT_EQ(again.exitCode, 0) << again.all();
      const auto now = tables(folder());
      for (const auto& [name, rows] : before) {
        ASSERT_TRUE(now.count(name)) << name << " gone after a kill at step " << k;
        const bool isBefore = now.at(name) == rows, isAfter = after.count(name) && now.at(name) == after.at(name);
        EXPECT_TRUE(isBefore || isAfter) << name << " is neither old nor new after a kill at step " << k << "\n"
                                         << again.all();
        if (name == "artic.dbf") (isAfter ? finished : takenBack) += 1;
      }
      EXPECT_EQ(leftovers(folder()), std::vector<std::string>{}) << "after a kill at step " << k;
      EXPECT_EQ(profileAccess(root, "MAIN"), "S/") << "stale marks after a kill at step " << k;
      // and the command works
      const auto second = test::runHeadless(root, command);
      EXPECT_TRUE(second.said(done)) << "after a kill at step " << k << ":\n" << second.all();
      EXPECT_EQ(tables(folder()).at("artic.dbf"), after.at("artic.dbf")) << k;
    }
    EXPECT_GE(finished, 2);
    EXPECT_GE(takenBack, 2);
  }

  test::TempDir dir;
  std::string root;
};

TEST_F(KilledMaintenance, AnUpgradeKilledAtAnyStepLeavesEveryTableOldOrNew) {
  const std::string pristine = dir.file("pristine");
  copyTree(root, pristine);
  killAtEveryStep(pristine, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
    ASSERT_NE(screen, nullptr);
    kit.headlessPort().answer(1);            // "File singolo"
    kit.headlessPort().answer("artic.dbf");  // from the management's files
    kit.headlessPort().answer(2);            // "Gestione"
    ASSERT_TRUE(screen->press(keys::kF11));
  }, "Aggiornamento completato");
}

TEST_F(KilledMaintenance, ARestoreKilledAtAnyStepLeavesEveryTableOldOrNew) {
  // the backup of the management as it is; then its articles change
  const auto saved = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
    ASSERT_NE(screen, nullptr);
    kit.headlessPort().answer(1);  // "Confermi Backup Gestione ?"
    kit.headlessPort().answer(1);  // "Gestione"
    kit.headlessPort().answer(2);  // no attachments
    kit.headlessPort().answerPrompt({"Back0001.zip"});
    ASSERT_TRUE(screen->press(keys::kF7));
  });
  ASSERT_TRUE(saved.said("Operazione terminata.")) << saved.all();
  oldArticles(1200);
  const std::string pristine = dir.file("pristine");
  copyTree(root, pristine);
  killAtEveryStep(pristine, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
    ASSERT_NE(screen, nullptr);
    kit.headlessPort().answer(1);  // "Confermi Restore ?"
    kit.headlessPort().answerPrompt({"Back0001.zip"});
    ASSERT_TRUE(screen->press(keys::kF8));
  }, "Operazione terminata.");
}

}  // namespace
}  // namespace fondaco
