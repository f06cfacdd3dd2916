// Families, subfamilies, warehouses and banks over real tables with headless windows: F7 opens the
// subfamilies as a child browse that follows the family; deleting a family asks first and takes its
// subfamilies; subfamily codes are unique within their family only; a warehouse with stock records stays and
// only one warehouse can be inserted; the next bank number.
#include "masterdata/families.h"

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "archive/lookup.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/tables.h"
#include "support/test_support.h"

namespace fondaco::masterdata {
namespace {

using archive::test::ArchiveHost;
using archive::test::at;
using archive::CVIEW;
using archive::CWin;
using expr::Value;
namespace keys = archive::keys;

class FamiliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kProfiles);
    h.inst.create(13);
    h.inst.create(28, true, {{{"CodFam", "ALIM"}, {"Descr", "ALIMENTARI"}}, {{"CodFam", "BEVA"}, {"Descr", "BEVANDE"}}});
    h.inst.create(32, true,
                  {{{"CodFam", "ALIM"}, {"CodSotFam", "PAST"}, {"Descr", "PASTA"}},
                   {{"CodFam", "ALIM"}, {"CodSotFam", "RISO"}, {"Descr", "RISO"}},
                   {{"CodFam", "ALIM"}, {"CodSotFam", "LEGU"}, {"Descr", "LEGUMI"}},
                   {{"CodFam", "BEVA"}, {"CodSotFam", "PAST"}, {"Descr", "PASTORIZZATE"}}});
  }
  // The records of a table not marked deleted whose field holds the value (read from the file: the
  // windows' records stay where they are).
  int live(int table, const char* field, const char* value) {
    auto t = fondaco::test::openTable(h.ws.table(table)->path());
    int n = 0;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (!t->deleted() && trimBlanks(t->text(static_cast<size_t>(t->fieldIndex(field)))) == value) ++n;
    }
    return n;
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
};

TEST_F(FamiliesTest, TheSubfamiliesFollowTheFamilyAndGoWithIt) {
  auto families = familiesModule(h, {});
  families->Run();
  ASSERT_TRUE(families->running());
  ui::HeadlessWindow* fw = h.wm.find("Tabella famiglie");
  ASSERT_TRUE(fw->press(keys::kF7));
  ui::HeadlessWindow* sw = h.wm.find("Tabella sottofamiglie");
  ASSERT_TRUE(sw) << "F7 opened no subfamilies";
  auto* subs = static_cast<archive::CBROWSE*>(h.windowList().current());
  ASSERT_EQ(subs->kind(), archive::CWin::Kind::kBrowse);
  EXPECT_EQ(subs->rowCount(), 3);
  ASSERT_FALSE(sw->infoAbove().empty());
  EXPECT_EQ(sw->infoAbove()[0][0].first, "Famiglia..: ");
  EXPECT_EQ(trimBlanks(sw->infoAbove()[0][0].second).substr(0, 4), "ALIM");
  // the next family: its one subfamily, and the bar says which
  fw->grid()->rowChosen(1);  // the user moves to the second family
  EXPECT_EQ(subs->rowCount(), 1);
  EXPECT_NE(sw->infoAbove()[0][0].second.find("BEVANDE"), std::string::npos) << sw->infoAbove()[0][0].second;

  fw->grid()->rowChosen(0);
  EXPECT_EQ(subs->rowCount(), 3);
  sw->userClose();

  // deleting a family: "No" keeps everything; "Sì" and the confirmation take its subfamilies too
  h.headless().answer(1);  // "No"
  ASSERT_TRUE(fw->press(keys::kDel));
  EXPECT_EQ(live(28, "CodFam", "ALIM"), 1);
  h.headless().answer(2);  // "Sì"
  h.headless().answer(1);  // "Confermi cancellazione?"
  ASSERT_TRUE(fw->press(keys::kDel));
  EXPECT_EQ(live(28, "CodFam", "ALIM"), 0);
  EXPECT_EQ(live(32, "CodFam", "ALIM"), 0);
  EXPECT_EQ(live(32, "CodFam", "BEVA"), 1);
  families->Close();
}

TEST_F(FamiliesTest, ASubfamilyCodeIsUniqueWithinItsFamilyOnly) {
  auto subs = subfamiliesModule(h, {false, std::string("BEVA"), true});
  subs->Run();
  ASSERT_TRUE(subs->running());
  auto* f = static_cast<archive::CEDIT*>(subs->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetBuf("CodFam").asText(), "BEVA");
  EXPECT_FALSE(f->Enter(at(*f, "CodFam")));
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "CodFam"))), "BEVANDE");  // beside its code
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "CodSotFam")), "PAST"));  // BEVA has PAST
  EXPECT_TRUE(h.showed("gi\xE0 esistente."));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CodSotFam")), "RISO"));  // ALIM's code, free in BEVA
  f->SetBuf("Descr", Value::text("RISO SOFFIATO"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(live(32, "CodSotFam", "RISO"), 2);
  subs->Close();
}

TEST_F(FamiliesTest, AWarehouseWithStockStaysAndOnlyOneIsInserted) {
  h.inst.create(14);
  h.inst.create(50);
  h.inst.create(23, true, {{{"CodArt", "A1"}, {"CodMag", "SEDE"}}});
  h.inst.create(33, true, {{{"CodMag", "SEDE"}, {"Descr", "Sede"}}});
  auto m = warehousesModule(h, {false, std::string(), true});
  m->Run();
  ASSERT_TRUE(m->running());
  ui::HeadlessWindow* w = h.wm.find("Tabella magazzini");
  const size_t open = h.wm.open().size();
  w->press(keys::kF2);
  EXPECT_EQ(h.wm.open().size(), open) << "a second warehouse form opened";
  h.headless().answer(1);  // "Confermi cancellazione?"
  w->press(keys::kDel);
  EXPECT_EQ(live(33, "CodMag", "SEDE"), 1) << "a warehouse with stock records was deleted";
  m->Close();
}

TEST_F(FamiliesTest, TheNextBankNumber) {
  h.inst.create(19);
  h.inst.create(15, true, {});
  auto m = banksModule(h, {false, std::string(), true});
  m->Run();
  ASSERT_TRUE(m->running());
  EXPECT_EQ(nextBankNumber(h.ws), 1);
  auto add = [&](const char* number) {
    auto* f = static_cast<archive::CEDIT*>(m->Edit(true));
    if (!f->leaveInput(static_cast<int>(at(*f, "baCodice")), number)) {
      h.headless().answer(1);  // "Annulla le modifiche ?"
      f->Esc();
      return false;
    }
    f->SetBuf("baDescri", Value::text(std::string("Banca ") + number));
    return f->Convalida();
  };
  auto* f = static_cast<archive::CEDIT*>(m->Edit(true));
  EXPECT_DOUBLE_EQ(f->GetBuf("baCodice").asNumber(), 1);  // the first proposed is 1
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "baCodice")), "0"));
  // an IBAN laid out as the picture says
  EXPECT_TRUE(f->leaveInput(static_cast<int>(at(*f, "baIBAN")), "IT60X0542811101000000123456"));
  EXPECT_EQ(trimBlanks(f->GetBuf("baIBAN").asText()), "IT60X0542811101000000123456");
  f->SetBuf("baDescri", Value::text("Prima"));
  ASSERT_TRUE(f->Convalida());
  ASSERT_TRUE(add("2"));
  ASSERT_TRUE(add("5"));
  EXPECT_EQ(nextBankNumber(h.ws), 6);
  EXPECT_FALSE(add("2"));  // in use
  EXPECT_TRUE(h.showed("Codice [2] gi\xE0 esistente."));
  m->Close();
}

// The lookups as an article form attaches them: a subfamily is sought under the family typed in the form,
// so a code of another family is refused and the selection opens on the form's family.
TEST_F(FamiliesTest, ASubfamilyLookupTakesOnlyCodesOfTheFormsFamily) {
  h.inst.create(17, true, {});
  auto articles = CVIEW::make(h, {}, "Articoli", [this](CVIEW& v) {
    v.aOpen = {"001S", "005S", "028S", "032S", "017S"};
    v.WBrowse(90, 10, 40);
    v.WEdit(91, 0, 60);
    v.bSetEdit = [this](CWin& w, CVIEW&) {
      auto& form = static_cast<archive::CEDIT&>(w);
      archive::Z_SETLABL(form, {archive::Label{"CodArt", "Codice"}, archive::Label{"CodFam", "Famiglia"},
                                archive::Label{"CodSotFam", "Sottofamiglia"}});
      archive::CLookUp::attach(*form.fieldNamed("CodFam"), familyLookup(h));
      archive::CLookUp::attach(*form.fieldNamed("CodSotFam"), subfamilyLookup(h, "CodFam"));
      return true;
    };
  });
  articles->Run();
  ASSERT_TRUE(articles->running());
  auto* f = static_cast<archive::CEDIT*>(articles->Edit(true));
  ASSERT_TRUE(f);
  // no family yet: the subfamily's input and its lookup wait for it
  EXPECT_FALSE(f->enterInput(static_cast<int>(at(*f, "CodSotFam"))));
  EXPECT_FALSE(f->lookupEnabled(static_cast<int>(at(*f, "CodSotFam"))));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CodFam")), "BEVA"));
  EXPECT_TRUE(f->enterInput(static_cast<int>(at(*f, "CodSotFam"))));
  std::string offered;
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    offered = w.title();
    w.press(keys::kEsc);
  };
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "CodSotFam")), "RISO"));  // ALIM's
  EXPECT_TRUE(h.showed("Codice [BEVARISO] non esistente."));
  EXPECT_EQ(offered.rfind("Tabella sottofamiglie", 0), 0u) << offered;
  h.wm.modal = nullptr;
  EXPECT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CodSotFam")), "PAST"));
  EXPECT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CodSotFam")), ""));  // empty accepted
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "CodFam")), "ZZZZ"));
  h.headless().answer(1);
  f->Esc();
  articles->Close();
}

}  // namespace
}  // namespace fondaco::masterdata
