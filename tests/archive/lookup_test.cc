// Lookups from an article's form: the family code checked against the families, the subfamily against the
// subfamilies of that family only; a missing or empty code opens the families in selection mode, whose pick
// fills the input and passes the check; Ctrl+O opens the selection; the description follows the code.
#include "archive/lookup.h"

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/view.h"
#include "archive_host.h"
#include "base/codepage.h"
#include "data/tables.h"

namespace fondaco::archive {
namespace {

using expr::Value;
using test::ArchiveHost;
using test::at;

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kFamilies, true,
                  {{{"CodFam", "A1"}, {"Descr", "Alimentari"}}, {{"CodFam", "B1"}, {"Descr", "Bevande"}}});
    h.inst.create(32, true, {{{"CodFam", "B1"}, {"CodSotFam", "S1"}, {"Descr", "Birre"}},
                             {{"CodFam", "A1"}, {"CodSotFam", "S2"}, {"Descr", "Pasta"}}});
    h.inst.create(17, true, {{{"CodArt", "ART1"}, {"CodFam", "A1"}, {"Descr", "Spaghetti"}}});
    for (int related : {22, 23, 25, 87}) h.inst.create(related, true);
    h.forms().edit = [this](CVIEW& v, bool) {
      return std::unique_ptr<CWin>(std::make_unique<CEDIT>(h, v.hWinEd, v.nHiWinEd, v.nLenWinEd, v.oBrow.get(), &v));
    };
    articles = CVIEW::make(h, {}, "Articoli", [this](CVIEW& v) {
      v.aOpen = {"001S", "005S", "028S", "032S", "017S"};
      v.WBrowse(70, 14, 60);
      v.WEdit(71, 0, 70);
      v.bSetEdit = [this](CWin& w, CVIEW&) {
        auto& form = static_cast<CEDIT&>(w);
        auto family = std::make_shared<CLookUp>();
        family->nArea = 28;
        family->bLook = [this](bool, CEDIT&, CEditFld&) { openFamilies(); };
        CLookUp::attach(*form.fieldNamed("CodFam"), family);
        auto sub = std::make_shared<CLookUp>();
        sub->nArea = 32;
        sub->nField = 3;
        sub->cbSeek = [](CEDIT& f) { return f.GetBuf("CodFam").asText(); };
        sub->bLook = [this](bool, CEDIT&, CEditFld&) { ++subSelections; };
        CLookUp::attach(*form.fieldNamed("CodSotFam"), sub);
        return true;
      };
    });
    articles->Run();
    ASSERT_TRUE(articles->running());
  }
  void TearDown() override {
    if (families) families->Close();
    if (articles) articles->Close();
    h.forms().edit = nullptr;
  }
  // The families in selection mode, as a child of the current window (the form).
  void openFamilies() {
    ++familySelections;
    families = CVIEW::make(h, {true, std::string(), false}, "Tabella famiglie", [](CVIEW& v) {
      v.aOpen = {"001S", "005S", "028S"};
      v.WBrowse(64, 14, 60);
    });
    families->Run();
  }
  CEDIT* form() {
    auto* f = static_cast<CEDIT*>(articles->Edit(false));
    EXPECT_TRUE(f && f->lExecuting);
    return f;
  }

  ArchiveHost h;
  std::shared_ptr<CVIEW> articles, families;
  int familySelections = 0, subSelections = 0;
};

TEST_F(LookupTest, AMissingCodeIsNamedAndTheSelectionsPickPassesTheCheck) {
  CEDIT* f = form();
  ASSERT_TRUE(f);
  const size_t family = at(*f, "CodFam");
  f->GoToGet(family);
  EXPECT_FALSE(f->leaveInput(static_cast<int>(family), "Z9"));
  EXPECT_TRUE(h.showed("Codice [Z9] non esistente."));
  ASSERT_EQ(familySelections, 1);
  ASSERT_TRUE(families && families->running());
  // the user picks "Bevande" in the selection: the code comes back into the input and passes
  auto* pick = h.wm.find("Tabella famiglie");
  ASSERT_TRUE(pick);
  ASSERT_TRUE(h.ws.table(28)->goTo(2));
  ASSERT_TRUE(pick->press(keys::kEnter));
  EXPECT_FALSE(families->running());
  EXPECT_EQ(f->GetBuf("CodFam").asText(), "B1  ");
  EXPECT_EQ(f->description(static_cast<int>(family)), "Bevande");
  EXPECT_EQ(f->nIdx, at(*f, "CodSotFam"));  // the focus moved on

  // a code not found takes the description of the code before it away; the Tab that left it has entered the
  // next input meanwhile, and the pick still goes into the family, not there
  EXPECT_FALSE(f->leaveInput(static_cast<int>(family), "Z8"));
  EXPECT_EQ(f->description(static_cast<int>(family)), "");
  ASSERT_TRUE(families && families->running());
  f->GoToGet(at(*f, "CodSotFam"));
  pick = h.wm.find("Tabella famiglie");
  ASSERT_TRUE(pick);
  ASSERT_TRUE(h.ws.table(28)->goTo(1));
  ASSERT_TRUE(pick->press(keys::kEnter));
  EXPECT_EQ(f->GetBuf("CodFam").asText(), "A1  ");
  EXPECT_EQ(f->description(static_cast<int>(family)), "Alimentari");
  EXPECT_TRUE(isBlank(f->GetBuf("CodSotFam")));
  EXPECT_EQ(f->nIdx, at(*f, "CodSotFam"));

  // an empty code opens the selection at once, without a message
  const size_t shown = h.shown().size();
  EXPECT_FALSE(f->leaveInput(static_cast<int>(family), ""));
  EXPECT_EQ(familySelections, 3);
  EXPECT_EQ(h.shown().size(), shown);
  families->Close();
  f->Esc();
}

TEST_F(LookupTest, ASubfamilyIsSoughtUnderItsFamilyOnly) {
  CEDIT* f = form();
  ASSERT_TRUE(f);
  const int sub = static_cast<int>(at(*f, "CodSotFam"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CodFam")), "A1"));
  EXPECT_FALSE(f->leaveInput(sub, "S1"));  // S1 belongs to B1
  EXPECT_EQ(subSelections, 1);
  EXPECT_TRUE(f->leaveInput(sub, "S2"));
  EXPECT_EQ(f->description(sub), "Pasta");
  f->Esc();
}

// While the selection is open the form waits, as on the screen: the pick is taken and the check that
// opened the selection does not refuse it afterwards. Ctrl+O opens the selection without a check.
TEST_F(LookupTest, APickMadeWhileTheFormWaitsIsTakenAndCtrlOOpensTheSelection) {
  h.wm.modal = [this](ui::HeadlessWindow& w) {
    ASSERT_TRUE(h.ws.table(28)->goTo(1));
    w.press(keys::kEnter);
  };
  CEDIT* f = form();
  ASSERT_TRUE(f);
  const size_t family = at(*f, "CodFam");
  f->GoToGet(family);
  EXPECT_TRUE(f->leaveInput(static_cast<int>(family), "QQ"));
  EXPECT_EQ(f->GetBuf("CodFam").asText(), "A1  ");
  EXPECT_EQ(f->description(static_cast<int>(family)), "Alimentari");
  f->GoToGet(family);
  ASSERT_TRUE(h.wm.find("Articoli - ")->press(keys::kCtrlO));
  EXPECT_EQ(familySelections, 2);
  f->Esc();
}

TEST(ChoicePrefix, DigitsThenLetters) {
  EXPECT_EQ(choicePrefix(1), "1");
  EXPECT_EQ(choicePrefix(9), "9");
  EXPECT_EQ(choicePrefix(10), "A");
  EXPECT_EQ(choicePrefix(11), "B");
  EXPECT_EQ(choicePrefix(0), "");
}

}  // namespace
}  // namespace fondaco::archive
