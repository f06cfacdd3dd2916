// The users' screens over real tables 3, 7, 8 and 2 with headless windows: the commands a level gives, the
// password and the hidden records of one's own profile only, the administrator's commands, a changed id
// carried into the rights, the rights per table completed and copied, and a right withdrawn taking effect
// at the next opening of a screen.
#include "system/users.h"

#include <gtest/gtest.h>

#include "archive/access.h"
#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive_host.h"
#include "base/password_hash.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "masterdata/families.h"
#include "shell/login.h"

namespace fondaco::system {
namespace {

using archive::test::ArchiveHost;
using expr::Value;
namespace keys = archive::keys;
namespace tables = data::tables;

std::map<std::string, std::string> profile(const std::string& id, const std::string& password, const std::string& level,
                                           const std::string& connections = "0") {
  return {{"RT_id", id}, {"RT_passw", pw::storedPassword(id, password, 15)}, {"RT_accesso", "S"},
          {"RT_level", level}, {"RT_conness", connections}, {"RT_cancel", "S"}};
}

// The access check as the program makes it, over the test's tables 7 and 8.
class RightsHost : public ArchiveHost {
 public:
  archive::AccessRights access(int table, const std::string&, int order, const std::string& filter) override {
    archive::AccessQuery q;
    q.user = userId;
    q.table = table;
    q.catalogueSize = 150;
    q.order = order;
    q.filter = filter;
    return archive::checkAccess(ws, q);
  }
};

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles, true,
                  {profile("MAIN", "Segreta1", "0"), profile("UT02", "uno", "9", "1"), profile("UT03", "tre", "9")});
    h.inst.create(tables::kRights, true,
                  {{{"USER_ID", "MAIN"}, {"USER_VIS", "S"}, {"USER_INS", "S"}, {"USER_MOD", "S"}, {"USER_DEL", "S"}, {"USER_MAN", "S"}},
                   {{"USER_ID", "UT02"}, {"USER_VIS", "S"}, {"USER_INS", "S"}, {"USER_MOD", "S"}, {"USER_DEL", "S"}}});
    h.inst.create(tables::kTableRights, true, {});
    h.inst.create(tables::kSpecialFunctions, true, {});
    // the library tables the program holds open
    ASSERT_TRUE(h.ws.KV_OPEN(own, {"001S", "003S", "007S", "008S", "002S"}, &h));
  }
  void TearDown() override {
    if (m) m->Close();
    h.ws.KV_CLOSE(own, &h);
  }
  UserHooks hooks(const std::string& user, const std::string& level, const std::string& password) {
    UserHooks u;
    u.user = user;
    u.level = level;
    digest = pw::storedPassword(user, password, 15);
    u.passwordDigest = [this] { return digest; };
    u.setPasswordDigest = [this](const std::string& d) { digest = d; };
    u.initialPassword = "Iniziale9";
    u.setDeletedHidden = [this](bool hidden) { hiddenSet.push_back(hidden); };
    h.userId = user;
    return u;
  }
  void open(const std::string& user, const std::string& level, const std::string& password) {
    m = KV_RETE(h, hooks(user, level, password));
    ASSERT_TRUE(m->running());
  }
  // The profiles list on the row of `id`.
  void onRow(const std::string& id) {
    xbase::Table* t = h.ws.table(tables::kProfiles);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      ASSERT_TRUE(t->goTo(r));
      if (t->trimmedText("RT_id") == id) {
        m->oBrow->GoToRecord(r);
        return;
      }
    }
    FAIL() << id;
  }
  std::string field(int table, const std::string& id, const char* idField, const char* name) {
    xbase::Cursor c(*h.ws.table(table));
    for (bool ok = c.goTop().isOk(); ok && !c.eof(); ok = c.skip(1).isOk())
      if (c.trimmedText(idField) == id) return c.trimmedText(name);
    return "?";
  }
  std::string profileField(const std::string& id, const char* name) { return field(tables::kProfiles, id, "RT_id", name); }
  bool has(int key) {
    for (const auto& c : m->oBrow->aCmds)
      if (c.nHot == key) return true;
    return false;
  }

  RightsHost h;
  archive::test::FrameworkForms forms{h};
  data::OpenList own;
  std::shared_ptr<archive::CVIEW> m;
  std::string digest;
  std::vector<bool> hiddenSet;
};

TEST_F(UsersTest, ALevelGivesItsCommands) {
  open("UT02", "9", "uno");
  for (int key : {keys::kF2, keys::kF3, keys::kF6, keys::kF7, keys::kF8, keys::kF9, keys::kF11, keys::kF12, keys::kCtrlF2})
    EXPECT_FALSE(has(key)) << key;
  EXPECT_TRUE(has(keys::kF4));
  EXPECT_TRUE(has(keys::kF5));
  EXPECT_FALSE(m->oBrow->deleteAllowed());
  m->Close();
  open("MAIN", "0", "Segreta1");
  for (int key : {keys::kF2, keys::kF3, keys::kF4, keys::kF5, keys::kF6, keys::kF7, keys::kF8, keys::kF9, keys::kF11,
                  keys::kF12, keys::kCtrlF2})
    EXPECT_TRUE(has(key)) << key;
  // MAIN's profile stays
  onRow("MAIN");
  m->oBrow->DelRecord();
  EXPECT_TRUE(h.showed("Il profilo MAIN non si pu\xF2 cancellare."));
  EXPECT_EQ(profileField("MAIN", "RT_id"), "MAIN");
}

TEST_F(UsersTest, OnlyOnesOwnPasswordAndHiddenRecordsAreChanged) {
  open("UT02", "9", "uno");
  onRow("UT03");
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF4));
  EXPECT_TRUE(h.showed("Non \xE8 possibile modificare la password di"));
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF5));
  EXPECT_TRUE(h.showed("Non \xE8 possibile modificare i dati di"));
  onRow("UT02");
  h.headless().answerPrompt({"nuova7", "nuova7"});
  h.headless().answer(1);  // "Confermi ?"
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF4));
  EXPECT_EQ(profileField("UT02", "RT_passw"), pw::storedPassword("UT02", "nuova7", 15));
  EXPECT_EQ(digest, pw::storedPassword("UT02", "nuova7", 15));  // the running program's too
  // the password changed elsewhere meanwhile: refused
  digest = "altro";
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF5));
  EXPECT_TRUE(h.showed("Password ERRATA"));
  digest = pw::storedPassword("UT02", "nuova7", 15);
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF5));
  EXPECT_EQ(profileField("UT02", "RT_cancel"), "N");
  EXPECT_EQ(hiddenSet, std::vector<bool>{false});
}

TEST_F(UsersTest, TheAdministratorsCommands) {
  open("MAIN", "0", "Segreta1");
  // a connected user's password stays; another's goes; MAIN's goes back to the initial one
  onRow("UT02");
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF6));
  EXPECT_TRUE(h.showed("Utente connesso, impossibile cancellare!"));
  onRow("UT03");
  h.headless().answer(1);
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF6));
  EXPECT_EQ(profileField("UT03", "RT_passw"), "");
  onRow("MAIN");
  h.headless().answer(1);
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF6));
  EXPECT_EQ(profileField("MAIN", "RT_passw"), pw::storedPassword("MAIN", "Iniziale9", 15));
  EXPECT_EQ(digest, profileField("MAIN", "RT_passw"));
  // access withdrawn and given back; a killed program's counter reset; leftover marks cleared
  onRow("UT02");
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF7));
  EXPECT_EQ(profileField("UT02", "RT_accesso"), "N");
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF8));
  EXPECT_EQ(profileField("UT02", "RT_accesso"), "S");
  EXPECT_EQ(profileField("UT02", "RT_conness"), "0");
  {
    data::TableUse use(h.ws);
    h.ws.select(tables::kProfiles);
    xbase::Table* t = h.ws.table(tables::kProfiles);
    ASSERT_TRUE(t->goTo(3));
    ASSERT_TRUE(use.change(tables::kProfiles, [](xbase::Table& p) {
      return p.setText(static_cast<size_t>(p.fieldIndex("RT_accesso")), "C").isOk() &&
             p.setText(static_cast<size_t>(p.fieldIndex("RT_gest")), "0001").isOk();
    }));
  }
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF12));
  EXPECT_EQ(profileField("UT03", "RT_accesso"), "S");
  EXPECT_EQ(profileField("UT03", "RT_gest"), "");
  // no error log yet
  EXPECT_TRUE(m->oBrow->KeyDown(keys::kF9));
  EXPECT_TRUE(h.showed("Log non presente."));
}

TEST_F(UsersTest, AChangedIdGoesIntoTheRights) {
  open("MAIN", "0", "Segreta1");
  onRow("UT02");
  auto* f = static_cast<archive::CEDIT*>(m->Edit(false));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->leaveInput(static_cast<int>(archive::test::at(*f, "RT_id")), "MARIO"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(profileField("MARIO", "RT_level"), "9");
  EXPECT_EQ(field(tables::kRights, "MARIO", "USER_ID", "USER_VIS"), "S");
  EXPECT_EQ(field(tables::kRights, "UT02", "USER_ID", "USER_VIS"), "?");
  // MAIN's own id is never typed over
  onRow("MAIN");
  f = static_cast<archive::CEDIT*>(m->Edit(false));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->enterInput(static_cast<int>(archive::test::at(*f, "RT_id"))));
  h.headless().answer(1);
  f->Esc();
}

TEST_F(UsersTest, TheRightsPerTableAreCompletedSetAndCopied) {
  open("MAIN", "0", "Segreta1");
  auto rights = KV_ACCES(h, hooks("MAIN", "0", "Segreta1"), "UT03");
  ASSERT_TRUE(rights->running());
  EXPECT_EQ(rights->oBrow->RowCount(), 150u);  // a row per table of the catalogue
  EXPECT_EQ(field(tables::kTableRights, "UT03", "U_ID", "U_INS"), "N");
  EXPECT_FALSE(hiddenSet.empty());
  EXPECT_FALSE(hiddenSet.back());  // the rights screens show deleted records
  // every row's insert right on
  h.headless().answerPrompt({"Inserisce", "Si"});
  EXPECT_TRUE(rights->oBrow->KeyDown(keys::kF8));
  size_t on = 0;
  for (const auto& row : rights->oBrow->ToArray(true)) on += trimBlanks(expr::toText(row[3])) == "S";
  EXPECT_EQ(on, 150u);
  // UT02 copies UT03's
  rights->Close();
  auto copy = KV_ACCES(h, hooks("MAIN", "0", "Segreta1"), "UT02");
  h.headless().answerPrompt({"NESSUNO"});
  EXPECT_TRUE(copy->oBrow->KeyDown(keys::kF9));
  EXPECT_TRUE(h.showed("Utente NESSUNO inesistente."));
  h.headless().answerPrompt({"UT03"});
  EXPECT_TRUE(copy->oBrow->KeyDown(keys::kF9));
  on = 0;
  for (const auto& row : copy->oBrow->ToArray(true)) on += trimBlanks(expr::toText(row[3])) == "S";
  EXPECT_EQ(on, 150u);
  // opened again: nothing added twice
  copy->Close();
  EXPECT_EQ(completeTableRights(h.ws, h.inst.dict(), "UT02", 150), 0);
}

// The global rights: one record per user, a right "S" or "N" (anything else asked); the special functions
// of the profile the screen is about.
TEST_F(UsersTest, TheGlobalRightsAndTheSpecialFunctionsOfAProfile) {
  open("MAIN", "0", "Segreta1");
  auto rights = KV_LEVEL(h, hooks("MAIN", "0", "Segreta1"), "UT02");
  ASSERT_TRUE(rights->running());
  EXPECT_EQ(rights->oBrow->RowCount(), 1u);
  for (const auto& c : rights->oBrow->aCmds)
    EXPECT_TRUE(c.nHot != keys::kF4 && c.nHot != keys::kF5 && c.nHot != keys::kF6) << c.cDescr;
  EXPECT_TRUE(rights->oBrow->KeyDown(keys::kF2));
  EXPECT_TRUE(h.showed("record gi\xE0 presente"));
  auto* f = static_cast<archive::CEDIT*>(rights->Edit(false));
  ASSERT_TRUE(f);
  h.headless().answer(2);  // "Valori Ammessi": N
  ASSERT_TRUE(f->leaveInput(static_cast<int>(archive::test::at(*f, "USER_DEL")), "X"));
  EXPECT_EQ(trimBlanks(f->GetBuf("USER_DEL").asText()), "N");
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(field(tables::kRights, "UT02", "USER_ID", "USER_DEL"), "N");
  rights->Close();
  // a profile without rights yet: the form opens by itself, on its id
  auto fresh = KV_LEVEL(h, hooks("MAIN", "0", "Segreta1"), "UT03");
  ASSERT_TRUE(fresh->running());
  h.wm.runPosted();
  auto* insert = dynamic_cast<archive::CEDIT*>(fresh->oEdit.get());
  ASSERT_TRUE(insert);
  EXPECT_TRUE(insert->lAppend);
  EXPECT_EQ(trimBlanks(insert->GetBuf("USER_ID").asText()), "UT03");
  h.headless().answer(1);
  insert->Esc();
  fresh->Close();
  // special functions: the profile's own, a function once
  auto special = KV_FUNSPE(h, hooks("MAIN", "0", "Segreta1"), "UT03");
  ASSERT_TRUE(special->running());
  auto* g = static_cast<archive::CEDIT*>(special->Edit(true));
  ASSERT_TRUE(g);
  EXPECT_EQ(trimBlanks(g->GetBuf("User").asText()), "UT03");
  ASSERT_TRUE(g->leaveInput(static_cast<int>(archive::test::at(*g, "CodFun")), "acclocked"));
  ASSERT_TRUE(g->leaveInput(static_cast<int>(archive::test::at(*g, "Abilitato")), "S"));
  ASSERT_TRUE(g->Convalida());
  special->Close();
  EXPECT_TRUE(shell::KV_ABIFUNSPE(h.ws, "ACCLOCKED", "UT03"));
}

// Global rights off and the table's own right "N": the families screen opened again refuses F2.
TEST_F(UsersTest, ARightWithdrawnTakesEffectAtTheNextOpening) {
  h.inst.create(tables::kFamilies, true, {});
  h.inst.create(tables::kSubfamilies, true, {});
  h.inst.create(tables::kSetup, true, {});
  hooks("UT02", "9", "uno");
  auto families = masterdata::familiesModule(h, {});
  families->Run();
  ASSERT_TRUE(families->running());
  EXPECT_TRUE(families->canInsert);
  families->Close();
  // the administrator withdraws the global right and the families' own
  {
    data::TableUse use(h.ws);
    h.ws.select(tables::kRights);
    ASSERT_TRUE(h.ws.table(tables::kRights)->goTo(2));
    ASSERT_TRUE(use.change(tables::kRights, [](xbase::Table& r) {
      return r.setText(static_cast<size_t>(r.fieldIndex("USER_INS")), "N").isOk();
    }));
  }
  ASSERT_GT(completeTableRights(h.ws, h.inst.dict(), "UT02", 150), 0);
  families = masterdata::familiesModule(h, {});
  families->Run();
  ASSERT_TRUE(families->running());
  EXPECT_FALSE(families->canInsert);
  families->Close();
}

}  // namespace
}  // namespace fondaco::system
