// Payment terms: the due dates of every start mode across month ends and leap years, the instalment rule in
// the real form over table 19, and the panel's descriptions.
#include "masterdata/payment_terms.h"

#include <gtest/gtest.h>

#include "archive/edit_form.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/tables.h"

namespace fondaco::masterdata {
namespace {

using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;

// Checks payment terms at two levels: plain functions that compute a due date or describe a code,
// and the real edit form working over table 19. The fixture creates the tables with one seeded
// term, builds the module and runs it. Form tests then open a new record, leave inputs with typed
// text so that the form's rules fire, and read the results back from its buffer. Convalida writes
// the record, which is checked in the table itself or after moving the list and reloading the
// panel.
cal::Day d(const char* yyyymmdd) { return cal::fromDtos(yyyymmdd); }

TEST(PaymentTerms, DueDatesOfEveryStartMode) {
  // DF adds the days to the date. FM goes to a month end: 30 days from 31 January 2024 gives 29
  // February, one whole month on, although counting days would reach 1 March. With 45 days from 15
  // January 2025 the count reaches 1 March, hence 31 March. DL takes the month end first and then
  // adds the days: 31 January + 10 = 10 February.
  const struct {
    const char* start;
    // Extra days added after the mode's own step: FM 30 from 15 January 2025 gives 28 February,
    // and 5 more give 5 March.
    int plus;
    const char* date;
    int days;
    // An empty string stands for no reference date; the loop passes cal::kEmpty for it.
    const char* reference;
    const char* due;
  } cases[] = {
      // 15 January of a common year
      {"DF", 0, "20250115", 30, "", "20250214"},
      {"FM", 0, "20250115", 30, "", "20250228"},
      {"FM", 0, "20250115", 45, "", "20250331"},
      {"DL", 0, "20250115", 10, "", "20250210"},
      {"DF", 5, "20250115", 30, "", "20250219"},
      {"FM", 5, "20250115", 30, "", "20250305"},
      {"DL", 5, "20250115", 10, "", "20250215"},
      // month ends and leap years
      {"DF", 0, "20240131", 30, "", "20240301"},
      {"FM", 0, "20240131", 30, "", "20240229"},
      {"FM", 0, "20240115", 60, "", "20240331"},
      {"FM", 0, "20251120", 90, "", "20260228"},
      {"FM", 0, "20251231", 30, "", "20260131"},
      {"FM", 0, "20250110", 0, "", "20250131"},
      {"FM", 0, "20241215", 20, "", "20250131"},  // not a multiple of 30: the month of date + days
      {"DL", 0, "20240210", 0, "", "20240229"},
      {"DL", 0, "20250115", 10, "20250305", "20250410"},  // from the reference date
      {"DF", 0, "20250115", 0, "", "20250115"},
      {"XX", 0, "20250115", 30, "", "20250214"},  // an unknown mode counts from the date
  };
  for (const auto& c : cases)
    EXPECT_EQ(cal::toDtos(DATASCAD(c.start, c.plus, d(c.date), c.days, *c.reference ? d(c.reference) : cal::kEmpty)),
              c.due)
        << c.start << " " << c.date << " +" << c.days << " +" << c.plus;
  // An empty date stays empty instead of becoming a date 30 days after nothing.
  EXPECT_EQ(DATASCAD("DF", 0, cal::kEmpty, 30), cal::kEmpty);
}

TEST(PaymentTerms, MethodsAndModesAreDescribed) {
  // The code is padded to five characters before the dash, and a blank closes the text. The form
  // test types this same text into cpTipo and finds the bare code stored.
  EXPECT_EQ(paymentMethodChoice({"RD", "Rimessa diretta"}), "RD   - Rimessa diretta ");
  EXPECT_EQ(paymentMethodDescription("MP05"), "Bonifico");
  // An unknown code yields an empty description, not the code itself.
  EXPECT_EQ(paymentMethodDescription("ZZ"), "");
  EXPECT_EQ(startModeDescription("DL"), "FM+gg (D.L. n.1/2012)");
}

class PaymentTermsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kProfiles);
    h.inst.create(13);
    // The seeded term has one instalment of 100 at 0 days, so values proposed on a new record can
    // be told apart from values copied from this row.
    h.inst.create(19, true, {{{"cpCodice", "1"}, {"cpDescri", "Rimessa"}, {"cpTipo", "RD"}, {"cpStart", "DF"}, {"cpFrazio", "1"},
                              {"cpFr01", "100"}, {"cpGg01", "0"}}});
    module = paymentTermsModule(h, {});
    module->Run();
    ASSERT_TRUE(module->running());
  }
  // Google Test runs this even when an assertion in SetUp failed, so the module may still be null.
  void TearDown() override {
    if (module) module->Close();
  }
  // The name is built with a fixed zero, so n must be 1 to 9; 10 would give CpFr010.
  double share(archive::CEDIT& f, int n) { return f.GetBuf("CpFr0" + std::to_string(n)).asNumber(); }
  double days(archive::CEDIT& f, int n) { return f.GetBuf("CpGg0" + std::to_string(n)).asNumber(); }

  // Declared first because forms is built on it; members are destroyed in reverse order, so the
  // host outlives both the forms and the module.
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::shared_ptr<archive::CVIEW2> module;
};

TEST_F(PaymentTermsForm, TheInstalmentRuleSpreadsKeepsAndClears) {
  auto* f = static_cast<archive::CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_EQ(trimBlanks(f->GetBuf("cpTipo").asText()), "RD");
  EXPECT_EQ(trimBlanks(f->GetBuf("cpStart").asText()), "DF");
  // The new record proposes 12 instalments, not the 1 of the seeded row.
  EXPECT_DOUBLE_EQ(f->GetBuf("cpFrazio").asNumber(), 12);
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "cpTipo"))), "Rimessa diretta");
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "cpStart"))), "Data fattura");
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "cpCodice")), "1"));  // in use
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpCodice")), "2"));
  f->SetBuf("cpDescri", Value::text("Tre rate"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpFrazio")), "3"));
  for (int n = 1; n <= 3; ++n) {
    // 100 / 3 is kept to two decimals, so the three shares add up to 99.99.
    EXPECT_DOUBLE_EQ(share(*f, n), 33.33) << n;
    EXPECT_DOUBLE_EQ(days(*f, n), 30 * n) << n;
  }
  EXPECT_DOUBLE_EQ(share(*f, 4), 0);
  EXPECT_TRUE(f->Enter(at(*f, "CpFr03")));
  EXPECT_FALSE(f->Enter(at(*f, "CpFr04"))) << "an instalment beyond the number";
  // a share the user set stays; reducing to 1 clears the others
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "CpFr01")), "50"));
  // Leaving the number again with the same 3 runs the rule a second time, which must not put 33.33
  // back over the 50.
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpFrazio")), "3"));
  EXPECT_DOUBLE_EQ(share(*f, 1), 50);
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpFrazio")), "1"));
  // The remaining share is not raised to 100, and its 30 days stay too.
  EXPECT_DOUBLE_EQ(share(*f, 1), 50);
  EXPECT_DOUBLE_EQ(days(*f, 1), 30);
  EXPECT_DOUBLE_EQ(share(*f, 2), 0);
  EXPECT_DOUBLE_EQ(days(*f, 3), 0);
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "cpFrazio")), "13"));
  EXPECT_TRUE(h.showed("compreso tra 0 e 12."));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpStart")), "FM"));
  // Item 4 of the payment methods is MP05, as the record read below confirms.
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpTipo")), paymentMethodChoice(paymentMethods()[4])));
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "cpTipo"))), "Bonifico");
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "cpStart"))), "Fine Mese");
  // The record is accepted although its single share is 50, not 100.
  ASSERT_TRUE(f->Convalida());
  xbase::Table* t = h.ws.table(19);
  // Record 1 is the seeded term, so the new one is record 2.
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("cpTipo")))), "MP05");
  EXPECT_EQ(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("cpStart")))), "FM");
  EXPECT_DOUBLE_EQ(t->number(static_cast<size_t>(t->fieldIndex("cpFr01"))), 50);
  EXPECT_DOUBLE_EQ(t->number(static_cast<size_t>(t->fieldIndex("cpFr02"))), 0);
}

TEST_F(PaymentTermsForm, NoInstalmentsAndThePanelsDescriptions) {
  auto* f = static_cast<archive::CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpCodice")), "3"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "cpFrazio")), "0"));
  // Zero instalments clear the proposed shares; the loop stops at 9 because share() builds
  // one-digit names.
  for (int n = 1; n <= 9; ++n) EXPECT_DOUBLE_EQ(share(*f, n), 0) << n;
  f->SetBuf("cpDescri", Value::text("Senza rate"));
  ASSERT_TRUE(f->Convalida());
  // The list goes back to the seeded term before the panel is reloaded, so the RD and DF values
  // expected below come from record 1 and not from the term just saved.
  module->oBrow->GoToRecord(1);
  module->oClip->Reload();
  EXPECT_EQ(module->oClip->label(0), "Modal. pagam.:");
  // The panel shows the code without the padding that the combo's item has.
  EXPECT_EQ(module->oClip->value(0), "RD - Rimessa diretta");
  EXPECT_EQ(module->oClip->value(1), "DF - Data fattura");
}

}  // namespace
}  // namespace fondaco::masterdata
