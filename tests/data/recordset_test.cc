// Record sets over real tables of a small installation: the prefix, the loops, the writes and the totals.
#include "data/recordset.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/tables.h"
#include "installation.h"
#include "xbase/table_env.h"

namespace fondaco::data {
namespace {

using expr::Value;
using test::Installation;
using test::TestHost;

// Rows of two documents of type "05" (3 and 2 rows), one of type "01", one deleted row of the first.
std::vector<std::map<std::string, std::string>> movements() {
  auto row = [](const char* type, const char* num, const char* riga, const char* art, const char* qta,
                const char* imp) {
    return std::map<std::string, std::string>{{"TipoDoc", type}, {"LetOperaz", "A"},  {"NumOperaz", num},
                                              {"CodAnagr", "C00001"}, {"NumRiga", riga}, {"CodArt", art},
                                              {"Qta", qta},  {"Importo", imp}};
  };
  return {row("05", "1", "1", "ART1", "2", "100"), row("05", "1", "2", "ART2", "3", "50"),
          row("05", "1", "3", "ART1", "1", "10"),  row("01", "7", "1", "ART9", "9", "9"),
          row("05", "2", "1", "ART3", "4", "40"),  row("05", "2", "2", "ART3", "5", "5")};
}

class RecordSetTest : public ::testing::Test {
 protected:
  RecordSetTest() : host(inst.root()), ws(host, inst.catalogue()) {}
  void SetUp() override {
    inst.create(tables::kRows, true, movements());
    // one more row of document 1, marked deleted: no loop may see it
    OpenList own;
    ASSERT_TRUE(ws.KV_OPEN(own, {"022S"}, this));
    ws.select(22);
    ASSERT_TRUE(ws.KV_LOCKAPPEND());
    xbase::Table* t = ws.table(22);
    for (auto [f, v] : std::vector<std::pair<const char*, const char*>>{
             {"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "1"}, {"CodAnagr", "C00001"}, {"NumRiga", "4"},
             {"Qta", "1000"}})
      ASSERT_TRUE(t->setFromText(static_cast<size_t>(t->fieldIndex(f)), v));
    ASSERT_TRUE(t->setDeleted(true));
    ASSERT_TRUE(t->unlockAll());
    ws.KV_CLOSE(own, this);
  }
  static std::string doc(int n) { return "05A " + std::string(9, '0') + std::to_string(n); }

  Installation inst;
  TestHost host;
  Workspace ws;
};

TEST_F(RecordSetTest, APrefixDefinesTheSetAndTheLoopsCountSumAndLoadIt) {
  CRECORDSET rs(ws, tables::kRows, doc(1));
  ASSERT_TRUE(rs.lOk);
  EXPECT_TRUE(rs.lOpened);  // nobody had table 22 open
  EXPECT_EQ(rs.cKeyDoc, doc(1));
  EXPECT_EQ(rs.Count(), 3);
  EXPECT_EQ(rs.Count([](CRECORDSET& s, int) { return s.value("CodArt").asText().rfind("ART1", 0) == 0; }), 2);
  // the stop condition ends the loop at the first record where it fails
  EXPECT_EQ(rs.Count({}, [](CRECORDSET&, int count) { return count < 2; }), 2);

  auto sums = rs.Sum({rs.field("Qta"), rs.field("Importo")});
  ASSERT_EQ(sums.size(), 3u);
  EXPECT_DOUBLE_EQ(sums[0], 6);
  EXPECT_DOUBLE_EQ(sums[1], 160);
  EXPECT_DOUBLE_EQ(sums[2], 3);

  rs.toArray({}, {[](CRECORDSET& s) { return Value::number(s.value("Qta").asNumber() * 2); }});
  ASSERT_EQ(rs.nRecs, 3);
  xbase::Table* t = rs.table();
  const size_t qta = static_cast<size_t>(t->fieldIndex("Qta"));
  EXPECT_EQ(rs.aArray[1][qta].asNumber(), 3);
  EXPECT_EQ(rs.aArray[1].back().asNumber(), 6);  // the extra column
  EXPECT_EQ(rs.aArray[0].size(), t->fieldCount() + 1);

  // a second prefix, then the whole table
  rs.Goto(doc(2));
  EXPECT_EQ(rs.Count(), 2);
  rs.Clear();
  EXPECT_EQ(rs.Count(), 6);
}

TEST_F(RecordSetTest, AMissingPrefixGivesAnEmptySet) {
  CRECORDSET rs(ws, tables::kRows, "09");
  EXPECT_FALSE(rs.lOk);
  EXPECT_EQ(rs.Count(), 0);
  auto sums = rs.Sum({rs.field("Qta")});
  EXPECT_EQ(sums, (std::vector<double>{0, 0}));
  rs.toArray();
  EXPECT_EQ(rs.nRecs, 0);
  int calls = 0;
  EXPECT_EQ(rs.rsEval([&](uint32_t, int, CRECORDSET&) { ++calls; }), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(RecordSetTest, LoopsPutPositionsBackOrLeaveTheTableAfterTheSet) {
  OpenList own;
  ASSERT_TRUE(ws.KV_OPEN(own, {"022S"}, this));
  ws.select(22);
  xbase::Table* t = ws.table(22);
  ASSERT_TRUE(t->setOrder(2));
  ASSERT_TRUE(t->goTo(4));
  {
    CRECORDSET rs(ws, tables::kRows, doc(1));
    EXPECT_FALSE(rs.lOpened);  // the table was open: the set leaves it to its owner
    ASSERT_TRUE(t->goTo(4));
    ASSERT_TRUE(t->setOrder(2));
    EXPECT_EQ(rs.Count(), 3);
    EXPECT_EQ(t->recNo(), 4u);
    EXPECT_EQ(t->order(), 2);

    std::vector<uint32_t> seen;
    CRECORDSET::EvalOptions restore;
    restore.restore = true;
    rs.rsEval([&](uint32_t r, int, CRECORDSET&) { seen.push_back(r); }, restore);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(t->recNo(), 4u);
    EXPECT_EQ(t->order(), 2);

    // without restore: on the first record after the set, in the set's order
    rs.rsEval([](uint32_t, int, CRECORDSET&) {});
    EXPECT_EQ(t->order(), 1);
    EXPECT_EQ(t->recNo(), 5u);  // document 2's first row
  }
  EXPECT_TRUE(ws.inUse(22));  // still open for its owner
  ws.KV_CLOSE(own, this);
}

TEST_F(RecordSetTest, SetFldFillAndGetFldWriteAndReadTheRecords) {
  CRECORDSET rs(ws, tables::kRows, doc(2));
  ASSERT_TRUE(rs.Fill({std::string("FlagEvaso"), std::string("QtaEvasa")},
                      {Value::text("S"), CRECORDSET::ValueFn([](CRECORDSET& s) { return s.value("Qta"); })}));
  EXPECT_EQ(rs.Count([](CRECORDSET& s, int) { return s.value("FlagEvaso").asText() == "S"; }), 2);
  EXPECT_DOUBLE_EQ(rs.Sum({rs.field("QtaEvasa")})[0], 9);
  EXPECT_EQ(rs.Count([](CRECORDSET& s, int) { return std::string(trimBlanks(s.value("FlagMod").asText())) == "U"; }), 2);

  // a value the field cannot take: nothing of the record changes
  rs.Gotop();
  EXPECT_FALSE(rs.setFld({std::string("Qta"), std::string("CodArt")}, {Value::number(77), Value::number(1)}));
  EXPECT_FALSE(rs.lOk);
  EXPECT_EQ(rs.getFirst(std::string("Qta")).asNumber(), 4);
  // a field that is not there
  EXPECT_FALSE(rs.setFld(std::string("Nessuno"), Value::number(1)));

  // getFld: one field, or the whole record as a list
  EXPECT_EQ(rs.getFld(std::string("CodArt"), doc(1)).asText().substr(0, 4), "ART1");
  Value all = rs.getFirst();
  ASSERT_TRUE(all.isList());
  EXPECT_EQ(all.asList().size(), rs.table()->fieldCount());
}

TEST_F(RecordSetTest, SetFldOnARecordLockedElsewhereLeavesItUnchanged) {
  CRECORDSET rs(ws, tables::kRows, doc(1));
  // another copy of the program holds the first row
  auto other = fondaco::test::openTable(inst.dataFile("movim.dbf"));
  ASSERT_TRUE(other->lockRecord(1));
  // the lock dialog of the table access offers "Ritenta"/"Abbandona": the user gives up
  host.headless().answer(2);
  ws.select(22);
  ASSERT_TRUE(ws.table(22)->goTo(1));
  EXPECT_FALSE(rs.setFld(std::string("Qta"), Value::number(99)));
  EXPECT_FALSE(rs.lOk);
  ASSERT_TRUE(other->unlockAll());
  EXPECT_EQ(rs.getFirst(std::string("Qta")).asNumber(), 2);
}

TEST_F(RecordSetTest, ATableOfRowsGoesBackWholeOrNotAtAll) {
  CRECORDSET rs(ws, tables::kRows, doc(1));
  rs.toArray();
  ASSERT_EQ(rs.nRecs, 3);
  const size_t tipo = static_cast<size_t>(rs.table()->fieldIndex("TipoDoc"));
  const size_t qta = static_cast<size_t>(rs.table()->fieldIndex("Qta"));
  for (auto& row : rs.aArray) row[tipo] = Value::text("06");
  rs.aArray[1][qta] = Value::text("not a number");  // this row cannot be written
  const uint32_t before = rs.table()->recordCount();
  EXPECT_FALSE(rs.aToDb());
  EXPECT_FALSE(rs.lOk);
  CRECORDSET copies(ws, tables::kRows, "06");
  EXPECT_EQ(copies.Count(), 2);  // the two good rows; the bad one left nothing behind
  EXPECT_LE(rs.table()->recordCount(), before + 3);
  int blank = 0;
  copies.Clear();
  copies.rsEval([&](uint32_t, int, CRECORDSET& s) { blank += trimBlanks(s.value("TipoDoc").asText()).empty(); });
  EXPECT_EQ(blank, 0);
}

TEST_F(RecordSetTest, TotalsGroupConsecutiveRowsInAListOrANewTable) {
  CRECORDSET rs(ws, tables::kRows, "05");
  ASSERT_TRUE(rs.lOk);
  rs.toArray();
  ASSERT_EQ(rs.nRecs, 5);
  const size_t num = static_cast<size_t>(rs.table()->fieldIndex("NumOperaz"));
  auto groups = rs.Total({std::string("Qta"), std::string("Importo")},
                         [num](const CRECORDSET::Row& r) { return r[num]; });
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(rs.nRecs, 2);
  const size_t qta = static_cast<size_t>(rs.table()->fieldIndex("Qta"));
  EXPECT_EQ(groups[0][qta].asNumber(), 6);
  EXPECT_EQ(groups[1][qta].asNumber(), 9);

  const std::string out = inst.dataFile("totali.dbf");
  ASSERT_TRUE(rs.Total({std::string("Qta")}, rs.field("NumOperaz"), out));
  auto t = fondaco::test::openTable(out);
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(t->number(qta), 9);
}

TEST_F(RecordSetTest, AttachmentsAreFoundByTheSetsKeyAndNeverLeadOutOfTheirFolder) {
  const std::string key = "MOVIM.DBF   " + padRight(doc(1), 100);
  inst.create(tables::kAttachments, true,
              {{{"NomeDbf", "MOVIM.DBF"}, {"KeyVal", doc(1)}, {"NomeFile", "fattura.pdf"}, {"Descriz", "Fattura"},
                {"Riga", "1"}},
               {{"NomeDbf", "MOVIM.DBF"}, {"KeyVal", doc(1)}, {"NomeFile", "../../segreto"}, {"Riga", "2"}}});
  CRECORDSET rs(ws, tables::kRows, doc(1));
  EXPECT_EQ(rs.cKeyAllega(), key);
  EXPECT_FALSE(rs.hasAllega());  // table 11 is not open
  EXPECT_EQ(host.count("Trace.log"), 1u);

  OpenList own;
  ASSERT_TRUE(ws.KV_OPEN(own, {"011S"}, this));
  EXPECT_TRUE(rs.hasAllega());
  host.names["PathAllega"] = "$xDATI\\$xGEST\\DOCS\\";
  auto files = rs.getAlle(std::nullopt, /*withFolder=*/true);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].description, "Fattura");
  EXPECT_NE(files[0].file.find("DOCS\\fattura.pdf"), std::string::npos) << files[0].file;
  EXPECT_EQ(rs.getAlle().size(), 2u);  // names alone, as stored
  ws.KV_CLOSE(own, this);
}

}  // namespace
}  // namespace fondaco::data
