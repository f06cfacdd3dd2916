// A real installation with headless dialogs for the managements screen's maintenance commands: management
// 0001 (two years) and 0002 in table 4, three profiles, an articles table in 0001, this program inside 0001,
// and the screen open on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/test_support.h"

namespace fondaco::system::test {

namespace fs = std::filesystem;
using archive::test::ArchiveHost;
namespace keys = archive::keys;
using expr::Value;
using namespace fondaco::test;

// The hooks set up here act on the fixture's own lock, marks and installation, so a command
// pressed on the screen leaves traces a test can read back through profile(), selected and the
// files in folder().
class ManagementTasksTest : public ::testing::Test {
 protected:
  // The hooks are filled in before the screen is built from them, and a failed assertion here ends
  // the setup early, with module still null.
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(h.inst.root());  // the installation folder, as the program runs in it
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kManagements, true,
                  {{{"Gest", "0001"}, {"Descr", "Ditta"}, {"Anno", "2025"}, {"User_grp", " "}},
                   {{"Gest", "0001"}, {"Descr", "Ditta"}, {"Anno", "2026"}, {"User_grp", " "}},
                   {{"Gest", "0002"}, {"Descr", "Altra"}, {"Anno", "2026"}, {"User_grp", " "}}});
    // MAIN and UT02 have access and get marked during a maintenance; UT03, with "N", is the row
    // the marks must leave alone.
    h.inst.create(data::tables::kProfiles, true,
                  {{{"RT_id", "MAIN"}, {"RT_accesso", "S"}}, {{"RT_id", "UT02"}, {"RT_accesso", "S"}},
                   {{"RT_id", "UT03"}, {"RT_accesso", "N"}}});
    h.inst.create(17, true, {{{"CodArt", "A1"}, {"Descr", "Vite"}}, {{"CodArt", "A2"}, {"Descr", "Dado"}}});
    ASSERT_TRUE(presence.enter(folder()));  // this program works in 0001
    hooks.level = "0";
    // Each call is recorded as code/year, for example "0001/2026"; any code but 0001 is refused.
    hooks.select = [this](const std::string& code, int year, bool verify) {
      selected.push_back(code + "/" + std::to_string(year));
      if (verify) {  // the management's verification: missing tags made
        data::Maintenance m(h.inst.dict(), h.ws, true);
        m.VerDB(1, 17);
      }
      return code == "0001";
    };
    hooks.current = [] { return std::string("0001"); };
    hooks.fullPath = [this](const std::string& templ) {
      std::string p = templ;
      // Each placeholder is replaced once, at its first occurrence: "$xDATI\$xGEST\artic" ends as
      // root/DATI/0001/artic after the backslashes are turned. The code is fixed, so paths lead to
      // 0001 whichever management was selected.
      for (auto [from, to] : {std::pair<std::string, std::string>{"$xDATI", h.inst.root() + "/DATI"}, {"$xGEST", "0001"}})
        if (auto at = p.find(from); at != std::string::npos) p.replace(at, from.size(), to);
      std::replace(p.begin(), p.end(), '\\', '/');
      return p;
    };
    // The presence lock is taken first, then the profiles are marked. When the marks are refused
    // the lock is given back, so a false return leaves no maintenance open.
    hooks.beginMaintenance = [this](int kind, const std::string& code) {
      if (!presence.beginMaintenance(folder())) return false;
      if (!marks.KV_VERIF(kind, code, "MAIN")) {
        presence.endMaintenance();
        return false;
      }
      return true;
    };
    // Undone in reverse: the profiles get their values back while the others are still kept out.
    hooks.endMaintenance = [this] {
      marks.KV_SETNORMAL();
      presence.endMaintenance();
    };
    // the management's verification: the articles table made again when it is missing
    hooks.createTables = [this](const std::string&, int) {
      // Only a missing table is made, and it starts empty; an existing one keeps its records.
      if (!fs::exists(folder() + "/artic.dbf")) h.inst.create(17, true, {});
      return true;
    };
    module = managementsModule(h, hooks);
    module->Run();
    ASSERT_TRUE(module->running());
  }
  void TearDown() override {
    // Null when the setup stopped early or a test released the screen itself.
    if (module) module->Close();
    fs::current_path(old_);
  }
  std::string folder() const { return h.inst.root() + "/DATI/0001"; }
  ui::HeadlessWindow* screen() { return h.wm.find("Gestioni"); }
  // Opens the table anew at each call and takes the first record with that id. "?" means no such
  // profile, which keeps it apart from a field that is merely blank and comes back as "".
  std::string profile(const char* id, const char* field) {
    auto t = openTable(h.inst.root() + "/GEST/Rete.dbf");
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("RT_id")))) == id)
        return std::string(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex(field)))));
    }
    return "?";
  }

  // Declared before marks, which is built on its workspace, and so destroyed after it and after
  // the module.
  ArchiveHost h;
  data::PresenceLock presence;
  data::ProfileMarks marks{h.ws};
  ManagementHooks hooks;
  std::shared_ptr<archive::CVIEW> module;
  std::vector<std::string> selected;

 private:
  fs::path old_;
};

}  // namespace fondaco::system::test
