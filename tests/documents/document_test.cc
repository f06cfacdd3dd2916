// The document object over a real management: totals checked to the cent (cascade discounts, several VAT
// codes, exempt rows, collection costs, a discount by value, a credit note, lire and euro), the totals kept row
// by row equal to a whole pass, headers and rows made by program with their numbers and stock, rows changed
// and deleted as one unit with their effect, a document deleted only when all its rows went, the state
// questions, the price list brought up to a typed price, and writes refused at every step of a row save.
#include "documents/document.h"

#include "data/document_types.h"
#include "documents/numbering.h"

#include <random>

#include <gtest/gtest.h>

#include "base/text.h"
#include "documents/trade_fixture.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

// Rows, headers and the stored fields take amounts in lire, so a euro figure is multiplied by this
// on the way in and divided by it when a field is read back. The lire cases pass their figures as
// they are.
constexpr double kL = kLirePerEuro;

// A code not in the map gives 0, the same as the exempt codes, so a mistyped code in a case shows
// up as missing tax and not as an error.
double rateOf(const std::string& code) {
  static const std::map<std::string, double> rates = {{"22", 22}, {"10", 10}, {"4", 4}, {"5", 5}, {"E15", 0}, {"N41", 0}};
  auto it = rates.find(code);
  return it == rates.end() ? 0 : it->second;
}

// Sets the row's amount directly and leaves price, quantity and discounts at their defaults, so
// these tests check the summing and the tax and not how a row's amount is worked out.
RowAmounts amountRow(int n, double importo, const char* iva, const char* art = "ART1") {
  RowAmounts r;
  r.rowNumber = n;
  r.codArt = art;
  r.descr = "Viti";
  r.importo = importo;
  r.iva = iva;
  return r;
}

TEST(DocumentTotals, KnownDocumentsToTheCent) {
  struct Case {
    const char* name;
    Currency currency;
    std::vector<RowAmounts> rows;
    HeaderAmounts header;
    // Expected figures are whole hundredths of the case's currency: 3667 is 36.67 euro, and 560955
    // is 5609.55 lire.
    int64_t goods, taxable, vat, total, zeroRate;
  };
  HeaderAmounts plain;
  plain.type = "01";
  // Collection costs carry their own VAT code and join the taxable but not the goods: 100.00 +
  // 2.00 = 102.00 taxable, 22.44 tax, 124.44 total, with goods still at 100.00.
  HeaderAmounts collection = plain;
  collection.speseInc = 2 * kL;
  collection.codSpeInc = "22";
  // A discount by value comes off the final total and leaves the taxable and the tax alone: 100.00
  // + 22.00 - 5.00 = 117.00.
  HeaderAmounts discounted = plain;
  discounted.scontoV = 5 * kL;
  // In the case with several rates the tax is 22.00 + 5.00 + 0.80 = 27.80. The 80.00 under E15
  // counts in the taxable of 250.00 and is also reported apart as zeroRate. In the euro credit
  // note 20.04 x 22% = 4.4088 rounds to 4.41, with the sign kept.
  const Case cases[] = {
      // the tax of a code is taken on its whole taxable, not row by row: 6.61, not 3 x 2.20
      {"tre righe al 22%", Currency::kEuro,
       {amountRow(1, 10.02 * kL, "22"), amountRow(2, 10.02 * kL, "22"), amountRow(3, 10.02 * kL, "22")}, plain,
       3006, 3006, 661, 3667, 0},
      {"piu aliquote ed esente", Currency::kEuro,
       {amountRow(1, 100 * kL, "22"), amountRow(2, 50 * kL, "10"), amountRow(3, 20 * kL, "4"),
        amountRow(4, 80 * kL, "E15")},
       plain, 25000, 25000, 2780, 27780, 8000},
      {"spese d'incasso", Currency::kEuro, {amountRow(1, 100 * kL, "22")}, collection, 10000, 10200, 2244, 12444, 0},
      {"sconto in valore", Currency::kEuro, {amountRow(1, 100 * kL, "22")}, discounted, 10000, 10000, 2200, 11700, 0},
      // in lire a fraction of a lira raises the tax to the next whole one, a credit note too
      {"lire", Currency::kLire, {amountRow(1, 5609.55, "22")}, plain, 560955, 560955, 123500, 684455, 0},
      {"nota di credito in lire", Currency::kLire, {amountRow(1, -5609.55, "22")}, plain, -560955, -560955, -123500,
       -684455, 0},
      {"nota di credito in euro", Currency::kEuro, {amountRow(1, -10.02 * kL, "22"), amountRow(2, -10.02 * kL, "22")},
       plain, -2004, -2004, -441, -2445, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentTotals t(c.currency, 2, rateOf);
    uint32_t rec = 1;
    // Rows are held under a record number, separate from the row number inside them. A second
    // setRow on the same record replaces the first, which the tests below rely on.
    for (const RowAmounts& r : c.rows) t.setRow(rec++, r);
    const TotalsResult r = t.compute(c.header);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.goods, c.goods);
    EXPECT_EQ(r.taxable, c.taxable);
    EXPECT_EQ(r.vat, c.vat);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(r.zeroRate, c.zeroRate);
  }
}

TEST(DocumentTotals, TheVatSummaryKeepsEachCodeInTheSlotOfItsFirstRow) {
  DocumentTotals t(Currency::kEuro, 2, rateOf);
  // Code 10 comes back in the third row and must add to the slot it already has: 50.00 + 20.00 =
  // 70.00 taxable and 7.00 tax, with no new slot opened.
  t.setRow(10, amountRow(1, 50 * kL, "10"));
  t.setRow(11, amountRow(2, 100 * kL, "22"));
  t.setRow(12, amountRow(3, 20 * kL, "10"));
  HeaderAmounts h;
  h.speseIva = 10 * kL;
  h.codSpeIva = "4";
  TotalsResult r = t.compute(h);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.slots[0].code, "10");
  EXPECT_EQ(r.slots[0].taxable, 7000);
  EXPECT_EQ(r.slots[0].tax, 700);
  EXPECT_EQ(r.slots[1].code, "22");
  EXPECT_EQ(r.slots[2].code, "4");  // the expenses come after the rows
  EXPECT_EQ(r.slots[2].tax, 40);
  EXPECT_EQ(r.slots[3].code, "");
  EXPECT_EQ(r.goods, 17000);  // expenses are not goods
  // the first row goes: the code of the second row takes the first slot
  t.removeRow(10);
  r = t.compute(h);
  // The slots follow the rows that are left: 22 now comes first, and 10 keeps just the 20.00 of
  // the third row.
  EXPECT_EQ(r.slots[0].code, "22");
  EXPECT_EQ(r.slots[1].code, "10");
  EXPECT_EQ(r.slots[1].taxable, 2000);
}

TEST(DocumentTotals, AMissingCodeOrASixthRateStopsTheTotals) {
  DocumentTotals t(Currency::kEuro, 2, rateOf);
  t.setRow(1, amountRow(1, 100 * kL, "22"));
  RowAmounts bare = amountRow(2, 5 * kL, "", "ART9");
  bare.descr = "Senza iva";
  t.setRow(2, bare);
  TotalsResult r = t.compute({});
  // Comparing find with 0 asks that the message begin with this text, so whatever follows the
  // amount is left free.
  EXPECT_EQ(r.error.find("Calcolo dei totali impossibile.;Manca un codice IVA nel documento.;Articolo=ART9 Senza iva;"
                         "Imponibile=5.00"),
            0u)
      << r.error;
  // a row without code and without amount is no error
  t.setRow(2, amountRow(2, 0, ""));
  EXPECT_EQ(t.compute({}).error, "");
  const char* codes[] = {"10", "4", "5", "E15", "N41"};
  // With the 22 of record 1 these five make six different codes. E15 and N41 both have a zero rate
  // but count separately, because the limit is on codes and not on percentages.
  for (int i = 0; i < 5; ++i) t.setRow(static_cast<uint32_t>(10 + i), amountRow(10 + i, kL, codes[i]));
  // Accented letters are written as single bytes, here F9 for the accented u. A hex escape
  // swallows any hex digits after it, so the blank that follows must stay or the string must be
  // split.
  EXPECT_EQ(t.compute({}).error, "Attenzione.;Sono presenti pi\xF9 di 5 aliquote.;Impossibile effettuare i calcoli.");
}

TEST(DocumentTotals, KeptRowByRowTheyEqualAWholePass) {
  // The seed is fixed so that a failing step, printed with the assertion, comes back when the same
  // build is run again.
  std::mt19937 rng(7);
  const char* codes[] = {"22", "10", "4", "E15"};
  DocumentTotals kept(Currency::kEuro, 2, rateOf);
  std::map<uint32_t, RowAmounts> rows;
  for (int step = 0; step < 400; ++step) {
    // Forty records over 400 steps make the same record be added, replaced and removed many times,
    // which is where totals kept by difference could drift from the rows.
    const uint32_t rec = 1 + rng() % 40;
    if (rng() % 4 == 0) {
      // The record drawn may not be there. The map ignores such an erase, and removeRow has to
      // leave its totals unchanged too.
      kept.removeRow(rec);
      rows.erase(rec);
    } else {
      RowAmounts r = amountRow(static_cast<int>(rec), (rng() % 100000) / 100.0 * kL, codes[rng() % 4]);
      r.costo = (rng() % 5000) / 10.0;
      r.prezzo = 10;
      r.sconto = rng() % 2 ? 5 : 0;
      r.qta = 3;
      r.pesoLordo = (rng() % 1000) / 1000.0;
      kept.setRow(rec, r);
      rows[rec] = r;
    }
    // The fresh object gets the surviving rows in ascending record order, while the kept one saw
    // them in random order. Equal slots below therefore show that the order of the codes comes
    // from the rows and not from the order of the calls.
    DocumentTotals whole(Currency::kEuro, 2, rateOf);
    for (const auto& [rec2, r] : rows) whole.setRow(rec2, r);
    const TotalsResult a = kept.compute({}), b = whole.compute({});
    ASSERT_EQ(a.error, b.error);
    ASSERT_EQ(a.total, b.total) << step;
    ASSERT_EQ(a.cost, b.cost);
    // The discount value is a floating-point sum built in a different order on the two sides, so
    // it is compared within a few units in the last place. The total and the cost must match
    // exactly.
    ASSERT_DOUBLE_EQ(a.discountValue, b.discountValue);
    for (int i = 0; i < kVatSlots; ++i) ASSERT_EQ(a.slots[static_cast<size_t>(i)].code, b.slots[static_cast<size_t>(i)].code);
  }
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { test::createTradeTables(inst); }
  // The management year is the year make puts in its dates. The counters move only for documents
  // of that year, so a different year here would break the checks on CREANUMDOC.
  DocumentSettings settings(Currency c = Currency::kEuro) {
    DocumentSettings s;
    s.currency = c;
    s.managementYear = test::kTradeYear;
    return s;
  }
  // A document of the type for the party, with rows of (article, qty, price in euro, VAT code).
  struct R {
    const char* art;
    double qty, euro;
    const char* iva;
    // Zero means no discount typed on the row, and the customer's own discount may then take its
    // place, as happens for C00002.
    double sconto = 0, sconto2 = 0;
  };
  // Runs the three steps of a document made by program: header, rows, totals. It stops at the
  // first refusal and returns false without undoing what was already written, so callers assert on
  // it.
  bool make(CLSDOCUM& d, const char* type, const char* party, const std::vector<R>& rows, const char* reason = "") {
    NewHeader h;
    h.type = type;
    h.party = party;
    h.reason = reason;
    h.date = cal::fromYmd(test::kTradeYear, 1, 15);
    h.warehouse = "01";
    if (!d.CreaTesta(h)) return false;
    for (const R& r : rows) {
      NewRow n;
      // Fills the row through the && chain, which stops at the first field that refuses its value
      // and passes the refusal on to CreaRiga. The lambda holds r by reference, which is fine
      // because it is used within the same turn of the loop.
      n.fill = [&](xbase::Table& t) {
        return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), r.art).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), r.qty).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Prezzo")), r.euro * kL).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Sconto")), r.sconto).isOk() &&
               t.setNumber(static_cast<size_t>(t.fieldIndex("Sconto2")), r.sconto2).isOk() &&
               t.setText(static_cast<size_t>(t.fieldIndex("Iva")), r.iva).isOk() &&
               t.setText(static_cast<size_t>(t.fieldIndex("UM")), std::string(r.art) == "ART2" ? "KG" : "PZ").isOk();
      };
      if (!d.CreaRiga(n)) return false;
    }
    return d.TotDocum();
  }
  // Opens the file through a handle of its own, so the figure is the one stored on disk and not
  // one held in the workspace's buffers. Record 1 is the first document a test makes, record 2 the
  // second.
  double headerField(const std::string& name, uint32_t rec = 1) {
    auto t = fondaco::test::openTable(inst.dataFile("opera.dbf"));
    EXPECT_TRUE(t->goTo(rec));
    return t->number(name);
  }
  std::string headerText(const std::string& name, uint32_t rec = 1) {
    auto t = fondaco::test::openTable(inst.dataFile("opera.dbf"));
    EXPECT_TRUE(t->goTo(rec));
    return t->trimmedText(name);
  }
  uint32_t liveRows() {
    auto t = fondaco::test::openTable(inst.dataFile("movim.dbf"));
    uint32_t n = 0;
    // A deleted record stays in the file with a mark and still counts in recordCount, so the mark
    // has to be tested record by record.
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (!t->deleted()) ++n;
    }
    return n;
  }

  // The order of these members matters: the host needs the installation's root and the workspace
  // needs both, and they are destroyed in the reverse order. SetUp runs after all three exist and
  // before a test opens a document.
  Installation inst;
  TestHost host{inst.root()};
  data::Workspace ws{host, inst.catalogue()};
};

TEST_F(DocumentTest, AnInvoiceMadeByProgramHasItsNumberTotalsAndStock) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(d.opened());
  ASSERT_TRUE(make(d, "01", "C00001", {{"ART1", 2, 100, "22", 10, 5}, {"ART2", 1.5, 10.02, "10"}}, "VEN"));
  EXPECT_EQ(d.nNumDoc, 1);
  EXPECT_EQ(d.cKeyDoc, data::cKeyDoc("01", "  ", 1, "C00001"));
  // the header took the customer's terms and the reason's description
  EXPECT_EQ(headerText("CodPagam"), "1");
  EXPECT_EQ(headerText("Luogo"), "Milano");
  EXPECT_EQ(headerText("CauTrasp"), "Causale VEN");
  EXPECT_EQ(headerText("TipoAnagr"), "C");
  // cascade discounts: 100 x 0.855 x 2 = 171.00; 10.02 x 1.5 = 15.03
  EXPECT_NEAR(headerField("TotMerce") / kL, 186.03, 0.0005);
  // Tax by code: 171.00 x 22% = 37.62, and 15.03 x 10% = 1.503, rounded to 1.50.
  EXPECT_NEAR(headerField("TotIva") / kL, 37.62 + 1.50, 0.0005);
  EXPECT_NEAR(headerField("TotFattura") / kL, 186.03 + 39.12, 0.0005);
  EXPECT_EQ(headerText("Iva1"), "22");
  EXPECT_EQ(headerText("Iva2"), "10");
  EXPECT_NEAR(headerField("Imposta2") / kL, 1.50, 0.0005);
  EXPECT_NEAR(headerField("PesoNetto"), 1.5, 1e-9);  // ART2 is sold by the kilo
  // the counter recorded the number
  EXPECT_EQ(CREANUMDOC(ws, "01"), 2);
  test::expectStockMatchesRows(inst);
  auto a = fondaco::test::openTable(inst.dataFile("artic.dbf"));
  ASSERT_TRUE(a->goTo(1));
  // Selling is not stopped at zero stock: two pieces sold leave -2.
  EXPECT_DOUBLE_EQ(a->number("Esis"), -2);
}

TEST_F(DocumentTest, TheSameTotalsInLireAndADepositThatPaysCloses) {
  CLSDOCUM lire(ws, settings(Currency::kLire));
  // make multiplies prices by the lire rate, so the lire price is divided by it here to reach the
  // row as 5609.55.
  ASSERT_TRUE(make(lire, "01", "C00001", {{"ART1", 1, 5609.55 / kL, "22"}}, "VEN"));
  EXPECT_DOUBLE_EQ(headerField("TotIva"), 1235);  // 1234.101 lire raised to the next lira
  EXPECT_EQ(headerText("FlagChiuso"), "N");
  // a deposit equal to the total closes the invoice at its next totals
  ASSERT_TRUE(lire.setFld({{"Acconto", expr::Value::number(headerField("TotFattura"))}}));
  ASSERT_TRUE(lire.TotDocum());
  EXPECT_EQ(headerText("FlagChiuso"), "S");
  EXPECT_EQ(headerText("DataSald"), "20270115");
  // ... not a delivery note
  CLSDOCUM note(ws, settings(Currency::kLire));
  ASSERT_TRUE(make(note, "05", "C00001", {{"ART1", 1, 1, "22"}}, "IMP"));
  ASSERT_TRUE(note.setFld({{"Acconto", expr::Value::number(headerField("TotFattura", 2))}}));
  ASSERT_TRUE(note.TotDocum());
  EXPECT_EQ(headerText("FlagChiuso", 2), "N");
}

TEST_F(DocumentTest, AMissingVatCodeLeavesTheHeaderTotalsAsTheyWere) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "01", "C00001", {{"ART1", 1, 100, "22"}}, "VEN"));
  const double before = headerField("TotFattura");
  NewRow n;
  // No VAT code is written on this row. CreaRiga still accepts it, and the refusal comes from
  // TotDocum, which must then leave the stored header untouched.
  n.fill = [](xbase::Table& t) {
    return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), "ART2").isOk() &&
           t.setText(static_cast<size_t>(t.fieldIndex("Descr")), "Bulloni").isOk() &&
           t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), 1).isOk() &&
           t.setNumber(static_cast<size_t>(t.fieldIndex("Prezzo")), 5 * kL).isOk();
  };
  ASSERT_TRUE(d.CreaRiga(n));
  // Cleared after the row is made, so the last line of the transcript can come only from TotDocum.
  host.headless().clearTranscript();
  EXPECT_FALSE(d.TotDocum());
  EXPECT_DOUBLE_EQ(headerField("TotFattura"), before);
  ASSERT_FALSE(host.headless().transcript().empty());
  EXPECT_NE(host.headless().transcript().back().find("Articolo=ART2 Bulloni"), std::string::npos);
}

TEST_F(DocumentTest, CreaTestaRefusesWhatItCannotRecord) {
  CLSDOCUM d(ws, settings());
  struct Case {
    const char* type;
    const char* party;
    const char* says;
  } cases[] = {
      {"", "C00001", "Tipo documento non definito"},
      {"04", "C00001", "Causale movimento non presente per 04"},
      {"01", "C09999", "Codice Cli/For C09999 non presente"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    host.headless().clearTranscript();
    NewHeader h;
    h.type = c.type;
    h.party = c.party;
    EXPECT_FALSE(d.CreaTesta(h));
    EXPECT_FALSE(d.lOk);
    ASSERT_FALSE(host.headless().transcript().empty());
    EXPECT_NE(host.headless().transcript().back().find(c.says), std::string::npos);
  }
  // A document without rows is valid: TotDocum succeeds on it, and it takes number 1, which the
  // next header asks for by hand.
  ASSERT_TRUE(make(d, "01", "C00001", {}, "VEN"));
  NewHeader again;
  again.type = "01";
  again.party = "C00001";
  again.number = 1;
  host.headless().clearTranscript();
  EXPECT_FALSE(d.CreaTesta(again));
  // The message shows the two-character letter, blank here, followed by the number padded to ten
  // digits.
  EXPECT_NE(host.headless().transcript().back().find("Attenzione il documento   0000000001 gi\xE0 esiste."),
            std::string::npos);
  EXPECT_EQ(fondaco::test::openTable(inst.dataFile("opera.dbf"))->recordCount(), 1u);
  // a movement of the warehouse needs no counterparty
  CLSDOCUM m(ws, settings());
  NewHeader move;
  move.type = "09";
  move.reason = "TRA";
  EXPECT_TRUE(m.CreaTesta(move));
}

TEST_F(DocumentTest, ARowChangedOrDeletedMovesStockByWhatChanged) {
  CLSDOCUM d(ws, settings());
  // The rows carry no discount and the customer has 5%: 4 x 20 x 0.95 = 76.00 and 2 x 9 x 0.95 =
  // 17.10.
  ASSERT_TRUE(make(d, "01", "C00002", {{"ART1", 4, 20, "22"}, {"ART2", 2, 9, "10"}}, "VEN"));
  // the customer's discount went into the rows that had none
  auto rows = fondaco::test::openTable(inst.dataFile("movim.dbf"));
  ASSERT_TRUE(rows->goTo(1));
  EXPECT_DOUBLE_EQ(rows->number("Sconto"), 5);
  EXPECT_NEAR(rows->number("Importo") / kL, 76.00, 1e-6);
  rows.reset();
  // The quantity goes from 4 to 7, so stock must move by the difference of 3 and not by 7 again.
  ASSERT_TRUE(d.saveRow(1, [](xbase::Table& t) { return t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), 7).isOk(); }));
  test::expectStockMatchesRows(inst);
  // No TotDocum is called after the change: saveRow brings the header totals up to date itself.
  // Here 133.00 + 17.10 = 150.10.
  EXPECT_NEAR(headerField("TotMerce") / kL, 7 * 19.0 + 17.1, 0.0005);
  // deleted, undeleted, deleted again: each time once
  auto& t = *ws.table(tables::kRows);
  ASSERT_TRUE(t.goTo(2));
  ASSERT_TRUE(d.DeleteMov(true));
  test::expectStockMatchesRows(inst);
  EXPECT_NEAR(headerField("TotMerce") / kL, 133, 0.0005);
  // A deleted row is hidden from the workspace's table. Hiding is turned off to reach it for the
  // undelete and turned on again afterwards, since the later steps expect the usual view.
  t.setDeletedHidden(false);
  ASSERT_TRUE(t.goTo(2));
  ASSERT_TRUE(d.DeleteMov(false));
  t.setDeletedHidden(true);
  test::expectStockMatchesRows(inst);
  EXPECT_NEAR(headerField("TotMerce") / kL, 150.1, 0.0005);
  ASSERT_TRUE(t.goTo(2));
  ASSERT_TRUE(d.DeleteMov(true));
  // the whole document: the row deleted before is not taken back twice
  ASSERT_TRUE(d.DeleteDoc());
  test::expectStockMatchesRows(inst);
  EXPECT_EQ(liveRows(), 0u);
  auto h = fondaco::test::openTable(inst.dataFile("opera.dbf"));
  ASSERT_TRUE(h->goTo(1));
  EXPECT_TRUE(h->deleted());
  // it was the last number: given back
  EXPECT_EQ(CREANUMDOC(ws, "01"), 1);
}

TEST_F(DocumentTest, AQuantityNoFieldCanHoldIsRefusedAndNothingMoves) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "01", "C00001", {{"ART1", 2, 10, "22"}}, "VEN"));
  // Taken before the refused saves, so that a partial movement of stock shows even if rows and
  // stock had changed together.
  const auto before = test::storedFigures(inst);
  const double total = headerField("TotFattura");
  // One value is absurdly large and the other an ordinary number that is just too wide. Whether
  // the refusal comes from the field or later in the save, saveRow must return false and write
  // nothing that lasts.
  for (const char* qty : {"1e300", "99999999"}) {
    SCOPED_TRACE(qty);
    EXPECT_FALSE(d.saveRow(1, [qty](xbase::Table& t) {
      return t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), std::atof(qty)).isOk();
    }));
    EXPECT_EQ(test::storedFigures(inst).situation, before.situation);
    EXPECT_DOUBLE_EQ(headerField("TotFattura"), total);
    test::expectStockMatchesRows(inst);
  }
}

TEST_F(DocumentTest, ADocumentWithARowSomeoneHoldsKeepsItsHeader) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "01", "C00001", {{"ART1", 1, 10, "22"}, {"ART1", 2, 10, "22"}}, "VEN"));
  // another workstation holds the second row
  auto other = fondaco::test::openTable(inst.dataFile("movim.dbf"));
  // The lock is taken through a second handle and lasts until other is reset below, so DeleteDoc
  // meets it when it reaches the second row.
  ASSERT_TRUE(other->lockRecord(2));
  // Answers are queued before the call that asks, because the headless host has nobody to wait
  // for.
  host.headless().answer(2);  // "Abbandona" when asked about the lock
  EXPECT_FALSE(d.DeleteDoc());
  other.reset();
  auto h = fondaco::test::openTable(inst.dataFile("opera.dbf"));
  ASSERT_TRUE(h->goTo(1));
  EXPECT_FALSE(h->deleted());
  // The first row was deleted before the lock was met and stays deleted. What must hold is that
  // the header survives for the row still there and that stock agrees with that row alone.
  EXPECT_EQ(liveRows(), 1u);
  test::expectStockMatchesRows(inst);
  bool told = false;
  // Other messages may come before or after this one, so the whole transcript is searched and not
  // just its last line.
  for (const auto& line : host.headless().transcript()) told = told || line.find("non \xE8 stato cancellato") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(DocumentTest, RowNineThousandNineHundredNinetyNineIsTheLastOfADocument) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "05", "C00001", {}, "IMP"));
  NewRow last;
  last.rowNumber = 9999;
  last.fill = [](xbase::Table& t) { return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), "ART1").isOk(); };
  ASSERT_TRUE(d.CreaRiga(last));
  // With no row number given, CreaRiga takes the one after the last. After 9999 it opens a second
  // document with the same type, party and reason, and the row becomes its 0001, since a row key
  // has room for four digits.
  NewRow next;
  next.fill = last.fill;
  ASSERT_TRUE(d.CreaRiga(next));
  EXPECT_EQ(d.nNumDoc, 2);
  EXPECT_EQ(d.cLastKRow, data::cKeyDoc("05", "  ", 2, "C00001") + "0001");
  EXPECT_EQ(headerText("CodCaus", 2), "IMP");
}

TEST_F(DocumentTest, TheStateQuestions) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "05", "C00001", {{"ART1", 1, 10, "22"}}, "IMP"));
  EXPECT_TRUE(d.DocAperto());
  EXPECT_TRUE(d.CheckEvasi());
  ASSERT_TRUE(d.setFld({{"FlagChiuso", expr::Value::text("S")}, {"Riferim", expr::Value::text("FT 12")}}));
  EXPECT_TRUE(d.giaFatt());
  host.headless().answer(2);
  EXPECT_FALSE(d.DocAperto());  // "Documento già chiuso, vuoi modificare?" -> No
  // With true the closed document is accepted, and no answer is queued for it.
  EXPECT_TRUE(d.DocAperto(true));
  EXPECT_EQ(d.Items(), 1);
  ASSERT_TRUE(d.Riapri(d.cKeyDoc));
  EXPECT_EQ(headerText("FlagChiuso"), "N");
  // carried into an invoice: no longer free
  {
    auto f = fondaco::test::openTable(inst.dataFile("evasioni.dbf"));
    ASSERT_TRUE(f->openIndex());
    ASSERT_TRUE(f->append());
    // A fulfilment points to a row by the document key followed by the four-digit row number.
    // CheckEvasi has to find it from the document key alone.
    ASSERT_TRUE(f->setText(static_cast<size_t>(f->fieldIndex("KeyMov")), d.cKeyDoc + "0001"));
    ASSERT_TRUE(f->setText(static_cast<size_t>(f->fieldIndex("TipoDoc")), "01"));
    ASSERT_TRUE(f->flush());
  }
  EXPECT_FALSE(d.CheckEvasi());
}

TEST_F(DocumentTest, ATypedPriceUpdatesThePriceList) {
  CLSDOCUM d(ws, settings());
  // a purchase order made by program: its net price goes into the purchase price without a question
  ASSERT_TRUE(make(d, "08", "F00001", {{"ART1", 1, 1200 / kL, "22", 10}}, "ORD"));
  auto price = [&](const char* field) {
    auto a = fondaco::test::openTable(inst.dataFile("artic.dbf"));
    EXPECT_TRUE(a->goTo(1));
    return a->number(field);
  };
  EXPECT_DOUBLE_EQ(price("PrezzoAcq"), 1080);
  // a price typed in the row form: asked first
  ASSERT_TRUE(d.saveRow(1, [](xbase::Table& t) { return t.setNumber(static_cast<size_t>(t.fieldIndex("Prezzo")), 1500).isOk(); }));
  auto& rows = *ws.table(tables::kRows);
  // AggPrezzo reads the current row of the workspace's table, so the table is positioned again
  // before each call.
  ASSERT_TRUE(rows.goTo(1));
  host.headless().answer(1);
  EXPECT_FALSE(d.AggPrezzo(false, 0, true));
  EXPECT_DOUBLE_EQ(price("PrezzoAcq"), 1080);
  ASSERT_TRUE(rows.goTo(1));
  // Here 2 is the answer that accepts, while in TheStateQuestions 2 is the No: the number picks a
  // choice of that question and has no fixed meaning. Accepted, 1500 less 10% gives 1350.
  host.headless().answer(2);
  EXPECT_TRUE(d.AggPrezzo(false, 0, true));
  EXPECT_DOUBLE_EQ(price("PrezzoAcq"), 1350);
  // rows made by program of a fiscal document never touch the list
  CLSDOCUM sale(ws, settings());
  ASSERT_TRUE(make(sale, "01", "C00001", {{"ART1", 1, 3000 / kL, "22"}}, "VEN"));
  EXPECT_DOUBLE_EQ(price("Prezzo1"), 2000);
}

TEST_F(DocumentTest, AfteroperaBringsTheRowsInLineWithTheirHeader) {
  CLSDOCUM d(ws, settings());
  ASSERT_TRUE(make(d, "01", "C00001", {{"ART1", 1, 10, "22"}}, "VEN"));
  // setFld changes the header alone. The row keeps its old date and destination until Afteropera
  // copies them over.
  ASSERT_TRUE(d.setFld({{"DataOperaz", expr::Value::date(cal::fromYmd(test::kTradeYear, 2, 1))},
                        {"Destinaz", expr::Value::text("D1")}}));
  ASSERT_TRUE(d.Afteropera());
  auto rows = fondaco::test::openTable(inst.dataFile("movim.dbf"));
  ASSERT_TRUE(rows->goTo(1));
  EXPECT_EQ(rows->trimmedText("DataMov"), "20270201");
  EXPECT_EQ(rows->trimmedText("Destinaz"), "D1");
  EXPECT_EQ(headerText("DataReg"), "20270201");  // an invoice is registered on its date
  test::expectStockMatchesRows(inst);
}

// A row saved with the k-th write to the rows, the situation, the parties' articles or the articles refused:
// the save is refused, and stock still equals a replay of the rows as the files hold them.
TEST(DocumentFaults, ARowSaveRefusedAtAnyWriteLeavesStockEqualToTheRows) {
  int refusals = 0;
  // Each round refuses a later write. Once k is past the last write the two saves make, nothing is
  // refused and both must succeed.
  for (int k = 1; k <= 40; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    // A new installation for each round, so that what a refused save left behind cannot affect the
    // next one.
    Installation inst;
    test::createTradeTables(inst);
    TestHost host{inst.root()};
    int writes = 0;
    bool armed = false, refused = false;
    fondaco::test::WriteHookEnv env(xbase::Env::posix(), [&](xbase::File& f, uint64_t off, const void* buf, size_t n) {
      const std::string& p = f.path();
      const bool counted = p.find("movim.dbf") != std::string::npos || p.find("situa.dbf") != std::string::npos ||
                           p.find("forsi.dbf") != std::string::npos || p.find("artic.dbf") != std::string::npos;
      // The order of the tests matters: writes goes up only for armed writes to the four tables.
      // Only the k-th is refused and later ones pass, so the save can still write its undo.
      if (armed && counted && ++writes == k) {
        refused = true;
        return xbase::Status::ioError("disco pieno (prova)");
      }
      return f.write(off, buf, n);
    });
    data::Workspace ws{host, inst.catalogue()};
    // Set before CLSDOCUM opens its tables, so that their files go through the hook. The hook
    // environment is declared before the workspace and so outlives it.
    ws.env = &env;
    DocumentSettings s;
    s.managementYear = test::kTradeYear;
    CLSDOCUM d(ws, s);
    NewHeader h;
    h.type = "01";
    h.party = "C00001";
    h.reason = "VEN";
    h.warehouse = "01";
    ASSERT_TRUE(d.CreaTesta(h));
    NewRow r;
    r.fill = [](xbase::Table& t) {
      return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), "ART1").isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), 3).isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("Prezzo")), 10 * kL).isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("Iva")), "22").isOk();
    };
    ASSERT_TRUE(d.CreaRiga(r));
    // Armed only now, so the header and the first row are made without refusals and each round
    // starts from the same state.
    armed = true;
    // a change of the row (quantity and warehouse), then a new row
    const bool changed = d.saveRow(1, [](xbase::Table& t) {
      return t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), 8).isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("Mag1")), "02").isOk();
    });
    // Record 0 asks for a new row. Unlike CreaRiga, saveRow is not given the document, so the fill
    // writes the type, number, party, reason and row number that tie the row to its header.
    const bool added = d.saveRow(0, [](xbase::Table& t) {
      return t.setText(static_cast<size_t>(t.fieldIndex("CodArt")), "ART2").isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), 2).isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("TipoDoc")), "01").isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("NumOperaz")), 1).isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("CodAnagr")), "C00001").isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("TipoAnagr")), "C").isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("CodCaus")), "VEN").isOk() &&
             t.setText(static_cast<size_t>(t.fieldIndex("Mag1")), "01").isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("NumRiga")), 2).isOk();
    });
    if (refused) {
      ++refusals;
      // The single refusal falls in one of the two saves, and that one must report it. The other
      // may well succeed.
      EXPECT_FALSE(changed && added);
    } else {
      EXPECT_TRUE(changed && added);
    }
    test::expectStockMatchesRows(inst);
  }
  // Guards against a test that proves nothing: if the paths stopped matching or the hook were
  // bypassed, no write would be refused and every round would pass.
  EXPECT_GE(refusals, 15);
}

}  // namespace
}  // namespace fondaco::documents
