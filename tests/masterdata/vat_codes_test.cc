// VAT codes over a real table 16 with headless windows: the rate proposed from a new code, a code of its own,
// no negative rate, a zero rate needing a nature and a treatment, the combos, and the rate read by code.
#include "masterdata/vat_codes.h"

#include <gtest/gtest.h>

#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/tables.h"

namespace fondaco::masterdata {
namespace {

using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;

// Drives the VAT code form over table 16 and reads back what it proposes, refuses and stores. The
// fixture seeds code 22 and runs the module; insert() opens a new record and leaves its code
// input, which sets off the rate proposal and the duplicate check. A test then either drops the
// form through abandon() or completes it and writes it with Convalida. Saved values are checked
// through vatRate or in the table, and the last test runs the selection list without the fixture.
class VatCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kProfiles);
    h.inst.create(13);
    h.inst.create(16, true, {{{"ivCodice", "22"}, {"ivDescri", "Ordinaria"}, {"ivaFlag", "1"}, {"ivAliquota", "22"}}});
    module = vatCodesModule(h, {});
    module->Run();
    ASSERT_TRUE(module->running());
  }
  void TearDown() override {
    if (module) module->Close();
  }
  // Returns the form even when the code was refused, so the caller can still look at it and must
  // close it; accepted tells the two cases apart.
  archive::CEDIT* insert(const char* code, bool* accepted = nullptr) {
    auto* f = static_cast<archive::CEDIT*>(module->Edit(true));
    // An EXPECT and not an ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; the null check below does the stopping.
    EXPECT_TRUE(f);
    if (!f) return nullptr;
    const bool ok = f->leaveInput(static_cast<int>(at(*f, "IvCodice")), code);
    if (accepted) *accepted = ok;
    return f;
  }
  void abandon(archive::CEDIT* f) {
    // Queued before Esc, which asks the question while it runs.
    h.headless().answer(1);  // "Annulla le modifiche ?" Si
    f->Esc();
  }

  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::shared_ptr<archive::CVIEW> module;
};

TEST_F(VatCodesTest, ANewCodeProposesItsRateAndMustBeItsOwn) {
  const struct {
    const char* code;
    // The rate is the number the code spells: 04 gives 4 and 5.5 keeps its decimal, while N4 and
    // ESE do not start with a number and give 0.
    double rate;
  } cases[] = {{"04", 4}, {"10", 10}, {"5.5", 5.5}, {"N4", 0}, {"ESE", 0}};
  for (const auto& c : cases) {
    auto* f = insert(c.code);
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->GetBuf("IvAliquota").asNumber(), c.rate) << c.code;
    EXPECT_DOUBLE_EQ(f->GetBuf("IvaFlag").asNumber(), 1) << "treatment on insert";
    // Nothing is written, so 04 is still free when it is inserted again below.
    abandon(f);
  }
  // Starts as true, so the check below passes only if insert() really reported a refusal.
  bool accepted = true;
  auto* f = insert("22", &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(h.showed("Codice [22] gi\xE0 esistente."));
  abandon(f);
  // no negative rate
  f = insert("04");
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "IvAliquota")), "-4"));
  EXPECT_TRUE(h.showed("L'aliquota non pu\xF2 essere negativa."));
  f->SetBuf("IvDescri", Value::text("Super ridotta"));
  ASSERT_TRUE(f->Convalida());
  // The rate is 4, so the refused -4 did not reach the record.
  EXPECT_DOUBLE_EQ(vatRate(h.ws, "04"), 4);
  EXPECT_DOUBLE_EQ(vatRate(h.ws, "22"), 22);
  // A missing or empty code gives 0, the same as a code whose rate is zero; the caller cannot tell
  // them apart from the result.
  EXPECT_DOUBLE_EQ(vatRate(h.ws, "99"), 0);  // not in the table
  EXPECT_DOUBLE_EQ(vatRate(h.ws, ""), 0);
}

TEST_F(VatCodesTest, AZeroRateNeedsANatureAndATreatmentOtherThanNormal) {
  auto* f = insert("ESE");
  ASSERT_TRUE(f);
  f->SetBuf("IvDescri", Value::text("Esente art. 10"));
  // Nature and treatment are both wrong here, and the nature is the one reported first.
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed("Natura IVA non definita."));
  // the nature picked from its combo: the first five characters are stored
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Natura")), vatNatures()[10]));
  EXPECT_EQ(f->GetBuf("Natura").asText(), "N4   ");
  // The treatment is still the 1 proposed on insert, which a zero rate does not allow.
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed("Flag non valido."));
  // Treatments are stored counting from 1, so item 3 of the list becomes 4.
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "IvaFlag")), std::string(trimBlanks(vatTreatments()[3]))));
  EXPECT_DOUBLE_EQ(f->GetBuf("IvaFlag").asNumber(), 4);
  ASSERT_TRUE(f->Convalida());
  xbase::Table* t = h.ws.table(16);
  // The seeded code and this one: the two refused attempts added nothing.
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("Natura")))), "N4");
  EXPECT_DOUBLE_EQ(t->number(static_cast<size_t>(t->fieldIndex("ivaFlag"))), 4);
}

TEST(VatCodes, SelectionReturnsTheCode) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(data::tables::kWindowColumns);
  h.inst.create(data::tables::kProfiles);
  h.inst.create(13);
  // 22 is written first, so getting 10 below shows that the list follows the code and not the
  // record order.
  h.inst.create(16, true, {{{"ivCodice", "22"}, {"ivAliquota", "22"}}, {{"ivCodice", "10"}, {"ivAliquota", "10"}}});
  // Must be set before the call, which returns only once its modal window has closed; Enter picks
  // the row the list opens on.
  h.wm.modal = [](ui::HeadlessWindow& w) { w.press(archive::keys::kEnter); };
  const Value chosen = M_TAIVA(h, true);
  ASSERT_TRUE(chosen.isText());
  EXPECT_EQ(trimBlanks(chosen.asText()), "10");  // the first in code order
}

}  // namespace
}  // namespace fondaco::masterdata
