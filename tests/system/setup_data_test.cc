// The setup data over real tables with headless windows: only administrators open it; the form alone on
// the record, its company name required, the reasons it names of the warehouse movements, the fax printer
// one of those installed, the SMTP password kept off the fields' shared store, the heading given to the
// caption, and the module gone with its form.
#include "system/setup_data.h"

#include <gtest/gtest.h>

#include "archive/keys.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/tables.h"
#include "masterdata/reasons.h"

namespace fondaco::system {
namespace {

using archive::CEDIT;
using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;
namespace tables = data::tables;

class SetupDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    h.inst.create(tables::kWarehouses, true, {{{"CodMag", "01"}, {"Descr", "Sede"}}});
    h.inst.create(tables::kReasons, true,
                  {{{"TipoDoc", "09"}, {"CodCaus", "ZERO"}, {"TipoDocAde", "TD01"}},
                   {{"TipoDoc", "09"}, {"CodCaus", "CARI"}, {"qInizEsis1", "+"}, {"TipoDocAde", "TD01"}},
                   {{"TipoDoc", "01"}, {"CodCaus", "VEN"}, {"qOut", "+"}, {"TipoDocAde", "TD01"}}});
    h.inst.create(tables::kSetup, false,
                  {{{"DGINTESTA", "Fondaco"}, {"DGDITTA", "Ditta di prova"}, {"ScortaMin", "S"}, {"AutoList", "S"},
                    {"SmtpServ", "smtp.example.it"}, {"SmtpPass", "segreta"}}});
  }
  CEDIT* open(const char* level = "0") {
    SetupHooks hooks;
    hooks.level = level;
    hooks.caption = [this](const std::string& heading) { captions.push_back(heading); };
    return M_SETUP(h, hooks);
  }
  bool type(CEDIT& f, const char* field, const std::string& text) { return f.leaveInput(static_cast<int>(at(f, field)), text); }
  std::string stored(const char* field) {
    auto t = fondaco::test::openTable(h.inst.dataFile("Setup.dbf"));
    EXPECT_TRUE(t->goTo(1));
    return t->trimmedText(field);
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::vector<std::string> captions;
};

TEST_F(SetupDataTest, OnlyAdministratorsOpenIt) {
  EXPECT_EQ(open("2"), nullptr);
  EXPECT_TRUE(h.showed("Procedura non abilitata per"));
  EXPECT_TRUE(h.list.aWindows().empty());
  EXPECT_EQ(h.ws.table(tables::kSetup), nullptr);  // nothing opened
  CEDIT* f = open("1");
  ASSERT_TRUE(f);
  f->Esc();
}

TEST_F(SetupDataTest, TheFormOnTheRecordWithItsChecks) {
  CEDIT* f = open();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->nRecno, 25);
  EXPECT_NE(f->Status().find("Tabella Setup"), std::string::npos);
  EXPECT_FALSE(f->lAppend);
  EXPECT_EQ(f->pageCaptions(), (std::vector<std::string>{"Dati &Azienda", "&Parametri magazzino", "&Mail"}));
  EXPECT_TRUE(h.ws.table(tables::kSetup)->isRecordLocked(1));  // held while the form is open
  // the mail page's frames and the password typed unseen
  int group = -1;
  for (size_t i = 0; i < f->aFields.size(); ++i)
    if (f->aFields[i]->cName == "grpSmtp") group = static_cast<int>(i);
  ASSERT_GE(group, 0);
  const ui::FormField frame = f->formField(group);
  EXPECT_EQ(frame.label, "Server SMTP");
  EXPECT_EQ(frame.kind, 10);
  EXPECT_EQ(frame.groupRows, 4);
  EXPECT_TRUE(f->formField(static_cast<int>(at(*f, "SmtpPass"))).hidden);
  EXPECT_FALSE(f->formField(static_cast<int>(at(*f, "SmtpServ"))).hidden);

  // the reasons named are reasons of the warehouse movements
  h.wm.modal = [](ui::HeadlessWindow& w) { w.press(archive::keys::kEsc); };  // their list offered: left
  EXPECT_FALSE(type(*f, "CausZero", "VEN"));
  EXPECT_FALSE(type(*f, "CausIniz", "NONE"));
  h.wm.modal = nullptr;
  ASSERT_TRUE(type(*f, "CausZero", "zero"));
  ASSERT_TRUE(type(*f, "CausIniz", "CARI"));
  EXPECT_TRUE(type(*f, "CausIniz", ""));  // none is allowed
  ASSERT_TRUE(type(*f, "CausIniz", "CARI"));

  // the fax printer: none, or one installed here, offered when the name typed is not one
  EXPECT_TRUE(type(*f, "PrnFax", ""));
  EXPECT_FALSE(type(*f, "PrnFax", "Fax"));
  EXPECT_TRUE(h.showed("Nessuna stampante installata"));
  h.headless().printerNames = {"Laser ufficio", "Fax server"};
  EXPECT_TRUE(type(*f, "PrnFax", "laser UFFICIO"));
  h.headless().answer(2);
  EXPECT_TRUE(type(*f, "PrnFax", "Fax"));
  EXPECT_EQ(trimBlanks(f->GetBuf("PrnFax").asText()), "Fax server");
  h.headless().answer(0);
  EXPECT_FALSE(type(*f, "PrnFax", "Altra"));

  // the company name is required
  ASSERT_TRUE(type(*f, "DGDITTA", ""));
  h.headless().clearTranscript();
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed("Inserire la ragione sociale della ditta"));
  EXPECT_EQ(f->nPage, 1);
  ASSERT_TRUE(type(*f, "DGDITTA", "Rossi Forniture S.r.l."));
  ASSERT_TRUE(type(*f, "DGINTESTA", "Fondaco Rossi"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(captions, std::vector<std::string>{"Fondaco Rossi"});
  EXPECT_EQ(stored("DGDITTA"), "Rossi Forniture S.r.l.");
  EXPECT_EQ(stored("CausZero"), "ZERO");
  EXPECT_EQ(stored("PrnFax"), "Fax server");
  EXPECT_EQ(stored("SmtpPass"), "segreta");  // untouched
  // the form closed, the module goes with it: the record free, its tables closed
  h.wm.runPosted();
  EXPECT_TRUE(h.list.aWindows().empty());
  EXPECT_EQ(h.ws.table(tables::kSetup), nullptr);
}

TEST_F(SetupDataTest, ThePasswordNeverGoesOnTheSharedStore) {
  CEDIT* f = open();
  ASSERT_TRUE(f);
  f->Copy();
  const auto& values = h.fieldClipboard().values;
  EXPECT_TRUE(values.count("SMTPSERV"));
  EXPECT_FALSE(values.count("SMTPPASS"));
  // pasted into the form again, the password it holds stays
  ASSERT_TRUE(type(*f, "SmtpPass", "nuova"));
  f->Paste();
  EXPECT_EQ(trimBlanks(f->GetBuf("SmtpPass").asText()), "nuova");
  f->Esc();
}

}  // namespace
}  // namespace fondaco::system
