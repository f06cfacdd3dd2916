// The numbering over real tables 24 and 21: the proposal, the uniqueness test across the invoice family, a
// supplier's own numbers, the counter moved only by a document of the management's year, the number given
// back by the last document alone, and a save finding its proposal taken.
#include "documents/numbering.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/tables.h"
#include "installation.h"
#include "support/test_support.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

constexpr int kYear = 2027;

class NumberingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::map<std::string, std::string>> counters;
    for (const char* t : {"01", "02", "03", "04", "05", "06", "07", "08"})
      counters.push_back({{"TipoDoc", t}, {"UltLet", ""}, {"UltNum", "4"}});
    counters.push_back({{"TipoDoc", "09"}, {"UltLet", "M"}, {"UltNum", "41"}});
    inst.create(tables::kLastNumbers, true, counters);
    inst.create(tables::kDocuments, true,
                {header("01", 4, "C00001", "C"), header("03", 7, "F00001", "F"), header("07", 12, "F00001", "F")});
  }
  static std::map<std::string, std::string> header(const char* type, int number, const char* party,
                                                   const char* kind, const char* letter = "") {
    return {{"TipoDoc", type},  {"NumOperaz", std::to_string(number)}, {"LetOperaz", letter},
            {"CodAnagr", party}, {"TipoAnagr", kind},                   {"DataOperaz", "20270105"}};
  }
  // The counter of a type, read from the file.
  int counter(const std::string& type) {
    auto t = fondaco::test::openTable(inst.dataFile("ultnu.dbf"));
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (trimBlanks(t->text(0)) == type) return static_cast<int>(t->number("UltNum"));
    }
    return -1;
  }
  static DocumentNumber number(const char* type, int64_t n, const char* party, const char* kind,
                               const char* letter = "") {
    DocumentNumber d;
    d.type = type;
    d.letter = letter;
    d.number = n;
    d.party = party;
    d.partyKind = kind;
    d.date = cal::fromYmd(kYear, 1, 6);
    return d;
  }
  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
};

TEST_F(NumberingTest, TheProposalIsTheCounterPlusOneWithItsLetter) {
  EXPECT_EQ(CREANUMDOC(ws, "01"), 5);
  EXPECT_EQ(CREALETDOC(ws, "01"), "  ");
  EXPECT_EQ(CREANUMDOC(ws, "09"), 42);
  EXPECT_EQ(CREALETDOC(ws, "09"), "M ");
  EXPECT_EQ(CREANUMDOC(ws, "EA"), 1);  // a type without a counter starts at one
  EXPECT_EQ(CREALETDOC(ws, "EA"), "  ");
}

TEST_F(NumberingTest, TheInvoiceFamilySharesItsNumbers) {
  struct Case {
    const char* type;
    int64_t n;
    const char* party;
    const char* kind;
    const char* letter;
    bool taken;
  } cases[] = {
      {"04", 4, "C00002", "C", "", true},    // a receipt may not take an invoice's number, whoever the customer
      {"02", 4, "C00001", "C", "", true},
      {"03", 4, "C00003", "C", "", true},    // nor a credit note to a customer
      {"04", 4, "C00002", "C", "B", false},  // another letter is another numbering
      {"04", 5, "C00002", "C", "", false},
      {"05", 4, "C00001", "C", "", false},   // the delivery notes number on their own
      {"03", 4, "F00001", "F", "", false},   // a credit note from a supplier is outside the family
      {"03", 7, "F00001", "F", "", true},    // ... and the supplier's own number is unique for that supplier
      {"03", 7, "F00002", "F", "", false},
      {"07", 12, "F00001", "F", "", true},
      {"07", 12, "F00002", "F", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.n) + " " + c.party + " " + c.letter);
    EXPECT_EQ(numberTaken(ws, number(c.type, c.n, c.party, c.kind, c.letter)), c.taken);
  }
  // the header being changed does not hold its own number
  DocumentNumber itself = number("01", 4, "C00001", "C");
  itself.record = 1;
  EXPECT_FALSE(numberTaken(ws, itself));
}

TEST_F(NumberingTest, TheCounterMovesForTheManagementsYearAndTheFamilyFollows) {
  // an invoice of another year leaves the counters, whatever today's date
  EXPECT_TRUE(AGGULTNUM(ws, "01", 9, false, "C", cal::fromYmd(kYear - 1, 12, 31), kYear));
  EXPECT_EQ(counter("01"), 4);
  // one of the management's year moves every member of the family
  EXPECT_TRUE(AGGULTNUM(ws, "01", 9, false, "C", cal::fromYmd(kYear, 2, 1), kYear));
  for (const char* t : {"01", "02", "03", "04", "06"}) EXPECT_EQ(counter(t), 9) << t;
  EXPECT_EQ(counter("05"), 4);
  // a lower number never takes the counter back unless forced
  EXPECT_TRUE(AGGULTNUM(ws, "04", 6, false, "C", cal::fromYmd(kYear, 2, 1), kYear));
  EXPECT_EQ(counter("04"), 9);
  // the suppliers' own numbers are never recorded: a purchase invoice, a credit note from a supplier
  EXPECT_TRUE(AGGULTNUM(ws, "07", 500, true, "F", cal::fromYmd(kYear, 2, 1), kYear));
  EXPECT_TRUE(AGGULTNUM(ws, "03", 500, false, "F", cal::fromYmd(kYear, 2, 1), kYear));
  EXPECT_EQ(counter("07"), 4);
  EXPECT_EQ(counter("03"), 9);
  // a purchase load is recorded like any other type
  EXPECT_TRUE(AGGULTNUM(ws, "08", 5, false, "F", cal::fromYmd(kYear, 2, 1), kYear));
  EXPECT_EQ(counter("08"), 5);
}

TEST_F(NumberingTest, OnlyTheLastDocumentGivesItsNumberBack) {
  ASSERT_TRUE(AGGULTNUM(ws, "05", 10, false, "C", cal::fromYmd(kYear, 3, 1), kYear));
  giveBackNumber(ws, host.port(), "05", 8, "C", cal::fromYmd(kYear, 3, 1), kYear);  // a gap stays
  EXPECT_EQ(counter("05"), 10);
  giveBackNumber(ws, host.port(), "05", 10, "C", cal::fromYmd(kYear, 3, 1), kYear);
  EXPECT_EQ(counter("05"), 9);
  // the invoice family gives back together
  ASSERT_TRUE(AGGULTNUM(ws, "01", 20, false, "C", cal::fromYmd(kYear, 3, 1), kYear));
  giveBackNumber(ws, host.port(), "01", 20, "C", cal::fromYmd(kYear, 3, 1), kYear);
  for (const char* t : {"01", "02", "03", "04", "06"}) EXPECT_EQ(counter(t), 19) << t;
}

TEST_F(NumberingTest, ASaveChecksTheNumberAgainUnderTheLock) {
  std::vector<int64_t> written;
  auto write = [&](const DocumentNumber& d) {
    written.push_back(d.number);
    return true;
  };
  // a number typed by hand that is taken is refused, and nothing is recorded
  DocumentNumber typed = number("04", 4, "C00002", "C");
  EXPECT_FALSE(RECONTRNUM(ws, host.port(), typed, kYear));
  EXPECT_FALSE(saveNumbered(ws, host.port(), typed, false, kYear, write));
  EXPECT_TRUE(written.empty());
  ASSERT_GE(host.headless().transcript().size(), 1u);
  EXPECT_NE(host.headless().transcript().back().find("Documento gi\xE0 esistente"), std::string::npos);
  // a proposal another workstation took meanwhile moves on to the next free number, and the user is told
  host.headless().clearTranscript();
  DocumentNumber proposed = number("04", 4, "C00002", "C");
  EXPECT_TRUE(saveNumbered(ws, host.port(), proposed, true, kYear, write));
  EXPECT_EQ(proposed.number, 5);
  EXPECT_EQ(written, std::vector<int64_t>{5});
  EXPECT_EQ(counter("01"), 5);
  ASSERT_EQ(host.headless().transcript().size(), 1u);
  EXPECT_NE(host.headless().transcript()[0].find("il documento ha il numero 5."), std::string::npos);
  // a failed write records nothing
  DocumentNumber failing = number("05", 5, "C00002", "C");
  EXPECT_FALSE(saveNumbered(ws, host.port(), failing, true, kYear, [](const DocumentNumber&) { return false; }));
  EXPECT_EQ(counter("05"), 4);
}

}  // namespace
}  // namespace fondaco::documents
