// The managements screen over a real table 4 with headless windows: choosing a row makes it current, a new
// management is made current with its tables, a code already used by another row (any year) is refused,
// commands by level, "Crea archivi" and the default management.
#include "system/managements.h"

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive_host.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"

namespace fondaco::system {
namespace {

using archive::test::ArchiveHost;
using expr::Value;
namespace keys = archive::keys;

class ManagementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kManagements, true,
                  {{{"Gest", "0001"}, {"Descr", "Ditta 2025"}, {"Anno", "2025"}, {"User_grp", " "}}});
    hooks.select = [this](const std::string& code, int year, bool verify) {
      selected.push_back(code + "/" + std::to_string(year) + (verify ? "/verifica" : ""));
      return true;
    };
    hooks.setDefault = [this](const std::string& code) { defaults.push_back(code); };
    hooks.level = "0";
  }
  ui::HeadlessWindow* screen() { return h.wm.find("Gestioni"); }

  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  ManagementHooks hooks;
  std::vector<std::string> selected, defaults;
};

TEST_F(ManagementsTest, ChoosingARowMakesItCurrentAndTheScreenCloses) {
  auto m = managementsModule(h, hooks);
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    EXPECT_TRUE(w.press(keys::kCtrlF4));  // the default management
    EXPECT_TRUE(w.press(keys::kF9));      // its tables verified
    EXPECT_TRUE(h.showed("Archivi creati."));
    EXPECT_FALSE(w.press(keys::kF12));    // backup by e-mail: not yet
    w.press(keys::kEnter);
  };
  m->Run();
  EXPECT_EQ(defaults, std::vector<std::string>{"0001"});
  EXPECT_EQ(selected, (std::vector<std::string>{"0001/2025/verifica", "0001/2025"}));
  EXPECT_FALSE(m->running());
}

TEST_F(ManagementsTest, ANewManagementIsMadeCurrentAndACodeInUseIsRefused) {
  auto m = managementsModule(h, hooks);
  m->Run();
  ASSERT_TRUE(m->running());
  auto add = [&](const char* code, const char* year) {
    auto* form = static_cast<archive::CEDIT*>(m->Edit(true));
    EXPECT_TRUE(form);
    if (!form) return false;
    EXPECT_TRUE(form->Leave(archive::test::at(*form, "Gest"), Value::text(code)));
    form->SetBuf("Descr", Value::text("Nuova"));
    form->SetBuf("Anno", Value::number(std::atoi(year), 4, 0));
    const bool written = form->Convalida();
    if (!written) {
      h.headless().answer(1);  // "Annulla le modifiche ?" Si
      form->Esc();
    }
    return written;
  };
  for (const char* bad : {"../X", "A/B", "A.B", "A B"}) {
    EXPECT_FALSE(add(bad, "2026")) << bad;  // not a folder name of its own
    EXPECT_TRUE(h.showed("Codice di gestione non valido: ")) << bad;
  }
  EXPECT_FALSE(add("0001", "2026"));  // another year of 0001 would share its folder
  EXPECT_TRUE(h.showed("gi\xE0 usato da un'altra gestione"));
  EXPECT_TRUE(add("0002", "2026"));
  EXPECT_EQ(selected, std::vector<std::string>{"0002/2026/verifica"});
  EXPECT_EQ(h.ws.table(data::tables::kManagements)->recordCount(), 2u);
  m->Close();
}

TEST_F(ManagementsTest, OnlyLevelZeroAddsOrChangesAndOnlyMainSetsTheGroup) {
  hooks.level = "1";
  auto m = managementsModule(h, hooks);
  m->Run();
  ASSERT_TRUE(screen());
  for (const auto& c : screen()->commands()) EXPECT_TRUE(c.key != keys::kF2 && c.key != keys::kF3) << c.caption;
  m->Close();
  hooks.level = "0";
  h.userId = "UT02";
  m = managementsModule(h, hooks);
  m->Run();
  auto* form = static_cast<archive::CEDIT*>(m->Edit(false));
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->Enter(archive::test::at(*form, "User_grp")));  // the group: MAIN only
  EXPECT_FALSE(form->Enter(archive::test::at(*form, "Gest")));       // the code: only while inserting
  form->Esc();
  m->Close();
}

// At start: the management the settings name, the last one in order 1 when they name none or one that
// does not exist, the selection screen for "select" in any case.
TEST_F(ManagementsTest, AtStartTheDefaultTheLastOrTheSelectionScreen) {
  h.inst.create(data::tables::kManagements, true,
                {{{"Gest", "0002"}, {"Descr", "Ditta B"}, {"Anno", "2025"}, {"User_grp", " "}},
                 {{"Gest", "0001"}, {"Descr", "Ditta A"}, {"Anno", "2024"}, {"User_grp", " "}},
                 {{"Gest", "SELE"}, {"Descr", "Ditta S"}, {"Anno", "2023"}, {"User_grp", " "}},
                 {{"Gest", "0003"}, {"Descr", "Ditta C"}, {"Anno", "2026"}, {"User_grp", "A"}}});
  const struct {
    const char* defGest;
    const char* chosen;  // "" for the screen
  } cases[] = {{"", "0003/2026"}, {"0001", "0001/2024"}, {"0002", "0002/2025"}, {"9999", "0003/2026"},
               {"select", ""}, {"SeLeCt", ""}};
  for (const auto& c : cases) {
    selected.clear();
    EXPECT_TRUE(KV_AUTOANNO(h, hooks, c.defGest)) << c.defGest;
    if (*c.chosen) {
      EXPECT_EQ(selected, std::vector<std::string>{c.chosen}) << c.defGest;
      EXPECT_FALSE(screen()) << c.defGest;
    } else {
      EXPECT_TRUE(selected.empty()) << c.defGest;
      ASSERT_TRUE(screen()) << c.defGest;
      EXPECT_TRUE(screen()->press(keys::kEsc));
    }
  }
  EXPECT_FALSE(h.ws.inUse(data::tables::kManagements)) << "table 4 left open";
  // the screen opens on the current management
  hooks.currentCode = "0002";
  hooks.currentYear = 2025;
  auto m = KV_GEST(h, hooks);
  ASSERT_TRUE(m->running());
  xbase::Table* t = h.ws.table(data::tables::kManagements);
  EXPECT_EQ(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("Gest")))), "0002");
  m->Close();
}

// No management yet: the screen opens with its insert form; once the first management is written and its
// form closed, the screen closes and the base tables are offered.
TEST_F(ManagementsTest, TheFirstStartOpensTheInsertFormAndThenOffersTheBaseTables) {
  h.inst.create(data::tables::kManagements, true, {});
  int offered = 0;
  hooks.firstWritten = [&] { ++offered; };
  EXPECT_TRUE(KV_AUTOANNO(h, hooks, "0001"));
  ASSERT_TRUE(screen());
  archive::CWin* current = h.windowList().current();
  ASSERT_TRUE(current && current->kind() == archive::CWin::Kind::kEdit) << "no insert form";
  auto* form = static_cast<archive::CEDIT*>(current);
  EXPECT_TRUE(form->lAppend);
  EXPECT_TRUE(form->Leave(archive::test::at(*form, "Gest"), Value::text("AZ01")));
  form->SetBuf("Descr", Value::text("Prima ditta"));
  ASSERT_TRUE(form->leaveInput(archive::test::at(*form, "Anno"), "2026"));  // as typed
  EXPECT_EQ(form->GetBuf("Anno").asNumber(), 2026);
  ASSERT_TRUE(form->Convalida());
  EXPECT_EQ(selected, std::vector<std::string>{"AZ01/2026/verifica"});
  if (!form->lClosed) form->Esc();
  EXPECT_EQ(offered, 0) << "offered while the form was closing";
  h.wm.runPosted();
  EXPECT_EQ(offered, 1);
  EXPECT_FALSE(screen()) << "the screen stayed open";
}

}  // namespace
}  // namespace fondaco::system
