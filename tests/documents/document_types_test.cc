// The catalogue of document types and what the other parts ask of a type, as a table of cases.
#include "data/document_types.h"

#include <gtest/gtest.h>

namespace fondaco::data {
namespace {

TEST(DocumentTypes, TheCatalogueHoldsNineTypesAndTwoLabelTypes) {
  ASSERT_EQ(ATIPIDOC().size(), 9u);
  for (size_t i = 0; i < ATIPIDOC().size(); ++i) {
    // The position in the list gives the code, 01 to 09 in order. A tenth type would need another
    // way of building it.
    EXPECT_EQ(ATIPIDOC()[i].code, "0" + std::to_string(i + 1));
    EXPECT_EQ(ATIPIDOC()[i].description.size(), 23u) << ATIPIDOC()[i].code;
  }
  ASSERT_EQ(ATIPIETI().size(), 2u);
  EXPECT_EQ(ATIPIETI()[0].code, "EA");
  EXPECT_EQ(ATIPIETI()[1].code, "EC");
  // An unknown code gives blanks of the full width of 23, so columns stay aligned. The label types
  // have a description here but are not document types.
  EXPECT_EQ(DESCRTIPODOC("10"), std::string(23, ' '));
  EXPECT_EQ(DESCRTIPODOC("EA"), ATIPIETI()[0].description);
  EXPECT_EQ(VEDITIPODOC("01", "EN"), VEDITIPODOC("01"));
  EXPECT_EQ(VEDITIPODOC("99"), std::string(23, ' '));
  EXPECT_FALSE(isDocumentType("10"));
  EXPECT_FALSE(isDocumentType("EA"));
}

TEST(DocumentTypes, PredicatesByType) {
  struct Case {
    const char* code;
    const char* party;
    bool accounting, fiscal, sales, transport, invoiceFamilyCustomer, invoiceFamilySupplier;
  };
  const Case cases[] = {
      // type party accounting fiscal sales transport family(C) family(F)
      {"01", "C", true, true, true, true, true, true},
      {"02", "C", true, true, true, false, true, true},
      {"03", "C", true, true, false, false, true, false},
      {"04", "C", true, true, true, false, true, true},
      {"05", "C", false, true, false, true, false, false},
      {"06", "C", true, true, true, false, true, true},
      {"07", "F", true, false, false, false, false, false},
      {"08", "F", false, false, false, true, false, false},
      {"09", " ", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(DEFTIPOANAG(c.code), c.party);
    EXPECT_EQ(DOCCONTAB(c.code), c.accounting);
    EXPECT_EQ(IsFiscale(c.code), c.fiscal);
    EXPECT_EQ(DOCVENDITA(c.code), c.sales);
    EXPECT_EQ(carriesTransport(c.code), c.transport);
    // Type 03 is in the family for a customer and outside it for a supplier, whose credit notes
    // carry the supplier's own number.
    EXPECT_EQ(inInvoiceFamily(c.code, "C"), c.invoiceFamilyCustomer);
    EXPECT_EQ(inInvoiceFamily(c.code, "F"), c.invoiceFamilySupplier);
  }
  // the sales documents counted from the delivery notes, and with the credit notes asked for
  EXPECT_TRUE(DOCVENDITA("05", true));
  EXPECT_FALSE(DOCVENDITA("06", true));
  EXPECT_TRUE(DOCVENDITA("03", false, true));
  EXPECT_TRUE(DOCVENDITA("05", false, false, true));
  EXPECT_EQ(DOCTRASP(), "01,05,08,");
  // The list ends with a comma, so an addition is simply appended and must end with one too.
  EXPECT_EQ(DOCTRASP("02,"), "01,05,08,02,");
}

TEST(DocumentTypes, TheKeyOfADocument) {
  // The key has 20 characters: type 2, letter 2, number 10 with leading zeros, party 6, padded
  // with blanks.
  EXPECT_EQ(cKeyDoc("01", "A", 42, "C001"), "01A 0000000042C001  ");
  // Longer values are cut: the number keeps its last ten digits and the party its first six
  // characters, so values that differ only beyond those share a key.
  EXPECT_EQ(cKeyDoc("07", "", 12345678901LL, "FORNITORE9"), "07  2345678901FORNIT");
}

}  // namespace
}  // namespace fondaco::data
