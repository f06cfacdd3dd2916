// The login and logout over a real profiles table, answered through the headless port: a good login and its
// connection counted in and out, a wrong password ending at once, unknown ids, a withdrawn access, MAIN
// leaving the initial password, only the exact id, and no password in any trace.
#include "shell/login.h"

#include <gtest/gtest.h>

#include "base/password_hash.h"
#include "data/installation.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::shell {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

std::map<std::string, std::string> profile(const std::string& id, const std::string& password, const std::string& access = "S",
                                           const std::string& level = "9") {
  return {{"RT_id", id}, {"RT_passw", pw::storedPassword(id, password, 15)}, {"RT_accesso", access}, {"RT_level", level},
          {"RT_euro", "E"}};
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.create(tables::kProfiles, true,
                {profile("MAIN", "Segreta1", "S", "0"), profile("UT02", "uno"), profile("UT03", ""),
                 profile("BLOCCATO", "due", "N"), profile("MAINT", "altra")});
    inst.create(tables::kSpecialFunctions, true, {});
  }
  Login login(std::string initial = "Iniziale9") {
    Login::Settings s;
    s.initialPassword = std::move(initial);
    return Login(ws, host.headless(), s, [this](const std::string& t) { traces.push_back(t); });
  }
  // The profile of `id` as stored: its field's text.
  std::string field(const std::string& id, const char* name) {
    data::TableUse use(ws);
    EXPECT_TRUE(use.open({"003S"}));
    xbase::Table* t = ws.table(3);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText("RT_id") == id) return t->trimmedText(name);
    }
    return "?";
  }
  bool said(const std::string& text) {
    for (const auto& l : host.headless().transcript())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Nothing typed as a password reaches a trace or the transcript.
  void noPasswordShown(const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
      for (const auto& t : traces) EXPECT_EQ(t.find(s), std::string::npos) << t;
      for (const auto& l : host.headless().transcript()) EXPECT_EQ(l.find(s), std::string::npos) << l;
    }
  }

  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
  std::vector<std::string> traces;
};

TEST_F(LoginTest, AGoodLoginIsCountedInAndTheLogoutOut) {
  Login l = login();
  std::string id = "ut02", digest;
  ASSERT_TRUE(l.KV_ID_PASS(id, "uno", &digest));
  EXPECT_EQ(id, "UT02      ");
  EXPECT_EQ(digest, pw::storedPassword("UT02", "uno", 15));
  EXPECT_EQ(field("UT02", "RT_conness"), "1");
  EXPECT_EQ(field("UT02", "RT_datain"), cal::toDtos(cal::today()));
  EXPECT_FALSE(field("UT02", "RT_orain").empty());
  EXPECT_TRUE(field("UT02", "RT_oraout").empty());
  // a second program of the same profile, then both leave
  std::string again = "UT02";
  ASSERT_TRUE(login().KV_ID_PASS(again, "uno", nullptr));
  EXPECT_EQ(field("UT02", "RT_conness"), "2");
  EXPECT_TRUE(KV_ID_CLOSE(ws, "UT02"));
  EXPECT_TRUE(KV_ID_CLOSE(ws, "UT02"));
  EXPECT_EQ(field("UT02", "RT_conness"), "0");
  EXPECT_FALSE(field("UT02", "RT_oraout").empty());
  EXPECT_TRUE(KV_ID_CLOSE(ws, "UT02"));  // never below nought
  EXPECT_EQ(field("UT02", "RT_conness"), "0");
  noPasswordShown({"uno"});
}

// Each refusal: what the user is told, whether the program goes on, and what the trace says.
TEST_F(LoginTest, RefusalsEndTheProgramAndAreTracedWithoutThePassword) {
  struct Case {
    const char* what;
    std::string id, password;
    std::vector<int> answers;  // the buttons pressed
    bool in;
    const char* told;
  } cases[] = {
      {"a wrong password", "UT02", "sbagliata", {}, false, "Password errata"},
      {"MAIN's password on another id beginning with MAIN", "MAINT", "Segreta1", {}, false, "Password errata"},
      {"an id that does not exist, given with a password", "NESSUNO", "x", {}, false, "ID NESSUNO non presente"},
      {"access withdrawn", "BLOCCATO", "due", {}, false, "Accesso negato"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.headless().clearTranscript();
    traces.clear();
    Login l = login();
    std::string id = c.id;
    EXPECT_EQ(l.KV_ID_PASS(id, c.password, nullptr), c.in);
    EXPECT_TRUE(said(c.told));
    ASSERT_FALSE(traces.empty());
    EXPECT_NE(traces.back().find(c.id), std::string::npos) << traces.back();
    noPasswordShown({c.password});
  }
  EXPECT_NE(field("MAINT", "RT_conness"), "1");  // nobody came in
}

TEST_F(LoginTest, TheDialogAsksAgainForAnUnknownIdUntilTheThird) {
  Login l = login();
  host.headless().answerPrompt({"PRIMO", "x"});
  host.headless().answerPrompt({"SECONDO", "x"});
  host.headless().answerPrompt({"TERZO", "x"});
  std::string id;
  EXPECT_FALSE(l.KV_ID_PASS(id, "", nullptr));
  EXPECT_TRUE(said("Tentativo n. 1"));
  EXPECT_TRUE(said("Tentativo n. 2"));
  EXPECT_TRUE(said("ID TERZO non presente"));
  EXPECT_TRUE(said("Impossibile continuare"));
  EXPECT_EQ(l.failedIds(), 3);
  // an id known at the second try, and a profile without a password
  Login k = login();
  host.headless().answerPrompt({"NESSUNO", ""});
  host.headless().answerPrompt({"ut03", ""});
  std::string known;
  EXPECT_TRUE(k.KV_ID_PASS(known, "", nullptr));
  EXPECT_EQ(known, "UT03      ");
  // the dialog abandoned
  Login m = login();
  host.headless().answerPrompt({});
  std::string none;
  EXPECT_FALSE(m.KV_ID_PASS(none, "", nullptr));
}

TEST_F(LoginTest, MainOrAnAcclockedUserMayForceAWithdrawnAccess) {
  {
    data::TableUse use(ws);
    ASSERT_TRUE(use.open({"003S", "002S"}));
    ws.select(3);
    xbase::Table* t = ws.table(3);
    ASSERT_TRUE(t->goTo(1));  // MAIN
    ASSERT_TRUE(use.change(3, [](xbase::Table& p) { return p.setText(static_cast<size_t>(p.fieldIndex("RT_accesso")), "N").isOk(); }));
    ASSERT_TRUE(use.append(2, [](xbase::Table& f) {
      return f.setText(static_cast<size_t>(f.fieldIndex("User")), "BLOCCATO").isOk() &&
             f.setText(static_cast<size_t>(f.fieldIndex("CodFun")), "ACCLOCKED").isOk() &&
             f.setText(static_cast<size_t>(f.fieldIndex("Abilitato")), "S").isOk();
    }));
  }
  EXPECT_TRUE(KV_ABIFUNSPE(ws, "acclocked", "BLOCCATO"));
  EXPECT_FALSE(KV_ABIFUNSPE(ws, "ACCLOCKED", "UT02"));
  EXPECT_FALSE(KV_ABIFUNSPE(ws, "ACCLOCKED", ""));
  for (const char* who : {"MAIN", "BLOCCATO"}) {
    SCOPED_TRACE(who);
    const std::string password = std::string(who) == "MAIN" ? "Segreta1" : "due";
    host.headless().answer(2);  // "Annulla"
    std::string id = who;
    EXPECT_FALSE(login().KV_ID_PASS(id, password, nullptr));
    EXPECT_TRUE(said("Accesso bloccato"));
    host.headless().answer(1);  // "Forza"
    EXPECT_TRUE(login().KV_ID_PASS(id, password, nullptr));
  }
}

TEST_F(LoginTest, MainLeavesTheInitialPasswordAtItsFirstLogin) {
  {
    // MAIN without a password: it gets the installation's initial one, then must choose its own
    data::TableUse use(ws);
    ASSERT_TRUE(use.open({"003S"}));
    ws.select(3);
    ASSERT_TRUE(ws.table(3)->goTo(1));
    ASSERT_TRUE(use.change(3, [](xbase::Table& p) { return p.setText(static_cast<size_t>(p.fieldIndex("RT_passw")), "").isOk(); }));
  }
  std::string id = "MAIN";
  host.headless().answerPrompt({"MAIN", ""});  // no password: refused, as MAIN has the initial one now
  EXPECT_FALSE(login().KV_ID_PASS(id, "", nullptr));
  EXPECT_EQ(field("MAIN", "RT_passw"), pw::storedPassword("MAIN", "Iniziale9", 15));
  // the initial password: asked for a new one, twice the same, not empty, not the initial one
  host.headless().answerPrompt({"Nuova1", "Nuova2"});
  host.headless().answerPrompt({"", ""});
  host.headless().answerPrompt({"Iniziale9", "Iniziale9"});
  host.headless().answerPrompt({"Nuova1", "Nuova1"});
  std::string digest;
  ASSERT_TRUE(login().KV_ID_PASS(id, "Iniziale9", &digest));
  EXPECT_TRUE(said("Le password non coincidono."));
  EXPECT_TRUE(said("La password non pu\xF2 essere vuota."));
  EXPECT_TRUE(said("Scegliere una password diversa da quella attuale."));
  EXPECT_EQ(field("MAIN", "RT_passw"), pw::storedPassword("MAIN", "Nuova1", 15));
  EXPECT_EQ(digest, field("MAIN", "RT_passw"));
  // abandoning the new password ends the program
  ASSERT_TRUE(setProfilePassword(ws, "MAIN", "Iniziale9"));
  host.headless().answerPrompt({});
  EXPECT_FALSE(login().KV_ID_PASS(id, "Iniziale9", nullptr));
  noPasswordShown({"Nuova1", "Iniziale9", "Segreta1"});
}

}  // namespace
}  // namespace fondaco::shell
