// The deletion check with its cascade delete, and the key-change cascade, on real tables: articles,
// customers, documents and their rows and fulfilment details, families, warehouses; and a cascade refused by a
// lock another process holds, which must leave every record as it was.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/relations.h"
#include "data/table_use.h"
#include "installation.h"

namespace fondaco::data {
namespace {

using expr::Value;
using test::Installation;
using test::TestHost;
using Rows = std::vector<std::map<std::string, std::string>>;

// The values of one field over the records not marked deleted, in natural order.
std::vector<std::string> column(const Installation& inst, int n, const char* field) {
  auto t = fondaco::test::openTable(inst.dataFile(inst.dict().GetName(n)));
  t->setDeletedHidden(true);
  std::vector<std::string> out;
  const size_t i = static_cast<size_t>(t->fieldIndex(field));
  for (t->goTop(); !t->eof(); t->skip()) out.push_back(std::string(trimBlanks(t->text(i))));
  return out;
}

using V = std::vector<std::string>;

// A management with two customers, a carrier and an agent, two articles, one document with two rows and the
// fulfilment details of those rows.
void fill(const Installation& inst) {
  inst.create(14, true,
              {{{"Codice", "C00001"}, {"RagSoc", "Rossi"}, {"FlagCli", "S"}},
               {{"Codice", "C00002"}, {"RagSoc", "Bianchi"}, {"FlagCli", "S"}},
               {{"Codice", "V00001"}, {"RagSoc", "Vettore"}, {"FlagVet", "S"}}});
  inst.create(50, true,
              {{{"CodAnagr", "C00001"}, {"Destinaz", "D1"}}, {{"CodAnagr", "C00002"}, {"Destinaz", "D1"}}});
  inst.create(17, true, {{{"CodArt", "ART1"}, {"CodFam", "F1"}}, {{"CodArt", "ART2"}, {"CodFam", "F1"}}});
  inst.create(23, true,
              {{{"CodArt", "ART1"}, {"CodMag", "M1"}}, {{"CodArt", "ART2"}, {"CodMag", "M1"}},
               {{"CodArt", "ART2"}, {"CodMag", "M2"}}});
  inst.create(25, true, {{{"CodArt", "ART2"}, {"CodAnagr", "C00001"}}});
  inst.create(21, true,
              {{{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "7"}, {"CodAnagr", "C00001"},
                {"CodVett", "V00001"}, {"Destinaz", "D1"}},
               {{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "8"}, {"CodAnagr", "C00002"},
                {"CodAgente", "C00001"}, {"Destinaz", "D1"}}});
  inst.create(22, true,
              {{{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "7"}, {"CodAnagr", "C00001"}, {"NumRiga", "1"},
                {"IdRiga", "0001"}, {"CodArt", "ART1"}, {"Destinaz", "D1"}},
               {{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "7"}, {"CodAnagr", "C00001"}, {"NumRiga", "2"},
                {"IdRiga", "0002"}, {"CodArt", "ART1"}, {"Destinaz", "D1"}},
               {{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "8"}, {"CodAnagr", "C00002"}, {"NumRiga", "1"},
                {"IdRiga", "0001"}, {"CodArt", "ART1"}, {"Destinaz", "D1"}}});
  // row 1 of document 7 was carried into invoice 06/3; row 2 of document 7 carries row 1 of document 8
  inst.create(87, true,
              {{{"KeyMov", "05A 0000000007C000010001"}, {"TipoDoc", "06"}, {"LetOperaz", "A"}, {"NumOperaz", "3"},
                {"CodAnagr", "C00001"}, {"NumRiga", "1"}},
               {{"KeyMov", "05A 0000000008C000020001"}, {"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", "7"},
                {"CodAnagr", "C00001"}, {"NumRiga", "2"}}});
  inst.create(28, true, {{{"CodFam", "F1"}}, {{"CodFam", "F2"}}});
  inst.create(32, true, {{{"CodFam", "F1"}, {"CodSotFam", "S1"}}, {{"CodFam", "F1"}, {"CodSotFam", "S2"}},
                         {{"CodFam", "F2"}, {"CodSotFam", "S1"}}});
  inst.create(33, true, {{{"CodMag", "M1"}}, {{"CodMag", "M3"}}});
}

struct Program {
  Program() : host(inst.root()), ws(host, inst.catalogue()), cascade(inst.dict(), ws), use(ws) { fill(inst); }
  // Opens table n and puts it on the record whose order-1 key is `key`.
  void at(int n, const std::string& key) {
    ASSERT_TRUE(use.open({tableNumber(n) + "S"}));
    ws.select(n);
    ASSERT_TRUE(ws.table()->setOrder(1));
    ASSERT_TRUE(ws.SCOPESEEK(Value::text(key))) << key;
  }
  // Deletes the current record of table n as the browse does: the check first, then the record.
  bool remove(int n) {
    ws.select(n);
    if (!cascade.Integrity(n)) return false;
    ws.select(n);
    if (!ws.KV_BLOCCATO()) return false;
    ws.RECLOG("D");
    EXPECT_TRUE(ws.table()->setDeleted(true));
    return ws.table()->unlockRecord(ws.table()->recNo()).isOk();
  }
  // Changes fields of the current record of table n as a form saves it, then runs the key-change cascade.
  bool change(int n, const std::map<std::string, std::string>& values) {
    ws.select(n);
    OldRecord old = snapshot(ws, n);
    EXPECT_TRUE(use.change(n, [&](xbase::Table& t) {
      for (const auto& [f, v] : values) {
        if (!t.setFromText(static_cast<size_t>(t.fieldIndex(f)), v)) return false;
      }
      return true;
    }));
    return cascade.Modify(old);
  }
  Installation inst;
  TestHost host;
  Workspace ws;
  Cascade cascade;
  TableUse use;
};

TEST(Relations, AnArticleWithMovementsCannotBeDeletedOneWithOnlyStockRecordsGoesWithThem) {
  Program p;
  p.at(17, "ART1");
  EXPECT_FALSE(p.remove(17));
  ASSERT_EQ(p.host.headless().transcript().size(), 1u);
  EXPECT_EQ(p.host.headless().transcript()[0],
            "alert Attenzione: Attenzione, cancellazione non permessa,\nesistono records di livello inferiore.\n"
            "Record: ART1                 \n(area:022 - Archivio movimenti) [&OK] -> 1");
  EXPECT_EQ(column(p.inst, 23, "CodArt"), (V{"ART1", "ART2", "ART2"}));

  p.at(17, "ART2");
  EXPECT_TRUE(p.remove(17));
  EXPECT_EQ(column(p.inst, 17, "CodArt"), V{"ART1"});
  EXPECT_EQ(column(p.inst, 23, "CodArt"), V{"ART1"});  // both warehouses' records went
  EXPECT_EQ(column(p.inst, 25, "CodArt"), V{});
  EXPECT_TRUE(p.ws.deletedHidden());
}

TEST(Relations, DeletingADocumentTakesItsRowsAndTheirFulfilmentDetails) {
  Program p;
  p.at(21, "05A 0000000007C00001");
  EXPECT_TRUE(p.remove(21));
  EXPECT_EQ(column(p.inst, 21, "NumOperaz"), V{"8"});
  EXPECT_EQ(column(p.inst, 22, "NumOperaz"), V{"8"});
  // the detail whose source was row 1 (order 1) and the one written by row 2 (order 2)
  EXPECT_EQ(column(p.inst, 87, "KeyMov"), V{});
  auto t = fondaco::test::openTable(p.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(t->goTo(1));
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("FlagMod"))), "D");
}

TEST(Relations, FamiliesTakeTheirSubfamiliesAndWarehousesWithStockStay) {
  Program p;
  p.at(28, "F1");
  EXPECT_TRUE(p.remove(28));
  EXPECT_EQ(column(p.inst, 32, "CodSotFam"), V{"S1"});
  EXPECT_EQ(column(p.inst, 32, "CodFam"), V{"F2"});
  p.at(33, "M1");
  EXPECT_FALSE(p.remove(33));
  EXPECT_NE(p.host.headless().transcript().back().find("(area:023 - situazione di magazzino)"), std::string::npos);
  p.at(33, "M3");
  EXPECT_TRUE(p.remove(33));
  EXPECT_EQ(column(p.inst, 33, "CodMag"), V{"M1"});
}

// A dictionary where a cascade child has children that forbid the deletion.
class NestedDict : public CDICT {
 public:
  using CDICT::CDICT;
  TableRelations GetRelation(int n) const override {
    if (n == 32) return {{DeleteRelation{17, 4, "CodFam+CodSotFam", false}}, {}};
    return CDICT::GetRelation(n);
  }
};

TEST(Relations, EveryCascadeChildIsCheckedNotOnlyTheFirst) {
  Program p;
  // only the second subfamily of F1 has an article
  p.inst.create(17, true, {{{"CodArt", "ART1"}, {"CodFam", "F1"}, {"CodSotFam", "S2"}}});
  PathTemplates paths{"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
                      "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"};
  NestedDict dict(paths);
  Cascade cascade(dict, p.ws);
  p.at(28, "F1");
  EXPECT_FALSE(cascade.Integrity(28));
  EXPECT_EQ(column(p.inst, 32, "CodSotFam"), (V{"S1", "S2", "S1"}));
}

TEST(Relations, ACustomerCodeChangeReachesEveryTableThatCarriesIt) {
  Program p;
  p.at(14, "C00001");
  ASSERT_TRUE(p.change(14, {{"Codice", "C00009"}}));
  EXPECT_EQ(column(p.inst, 50, "CodAnagr"), (V{"C00009", "C00002"}));
  EXPECT_EQ(column(p.inst, 25, "CodAnagr"), V{"C00009"});
  EXPECT_EQ(column(p.inst, 21, "CodAnagr"), (V{"C00009", "C00002"}));
  EXPECT_EQ(column(p.inst, 21, "CodAgente"), (V{"", "C00009"}));  // the agent of document 8
  EXPECT_EQ(column(p.inst, 22, "CodAnagr"), (V{"C00009", "C00009", "C00002"}));
  // the header's counterparty change carried on to its rows through their document key
  EXPECT_EQ(column(p.inst, 22, "FlagMod"), (V{"U", "U", ""}));

  // the carrier's code in the documents it carried, found by reading the whole table
  p.at(14, "V00001");
  ASSERT_TRUE(p.change(14, {{"Codice", "V00002"}}));
  EXPECT_EQ(column(p.inst, 21, "CodVett"), (V{"V00002", ""}));
  const auto& shown = p.host.headless().transcript();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().rfind("progress : Modifica dei records correlati in corso. Attendere prego... 100/100", 0), 0u)
      << shown.back();

  // a destination renamed: only the documents and rows of its own customer follow
  p.at(50, "C00002D1");
  ASSERT_TRUE(p.change(50, {{"Destinaz", "D2"}}));
  EXPECT_EQ(column(p.inst, 21, "Destinaz"), (V{"D1", "D2"}));
  EXPECT_EQ(column(p.inst, 22, "Destinaz"), (V{"D1", "D1", "D2"}));
}

TEST(Relations, RenumberingADocumentRewritesItsRowsAndTheirFulfilmentDetails) {
  Program p;
  p.at(21, "05A 0000000007C00001");
  ASSERT_TRUE(p.change(21, {{"NumOperaz", "17"}, {"LetOperaz", "B"}}));
  EXPECT_EQ(column(p.inst, 22, "NumOperaz"), (V{"17", "17", "8"}));
  EXPECT_EQ(column(p.inst, 22, "LetOperaz"), (V{"B", "B", "A"}));
  // order 1: the source key of row 1; order 2: the later-document fields of the detail row 2 wrote
  EXPECT_EQ(column(p.inst, 87, "KeyMov"), (V{"05B 0000000017C000010001", "05A 0000000008C000020001"}));
  EXPECT_EQ(column(p.inst, 87, "NumOperaz"), (V{"3", "17"}));
  EXPECT_EQ(column(p.inst, 87, "LetOperaz"), (V{"A", "B"}));
  std::vector<std::string> problems;
  auto rows = fondaco::test::openTable(p.inst.dataFile("movim.dbf"));
  ASSERT_TRUE(rows->openIndex());
  EXPECT_TRUE(rows->checkIndex(&problems));
}

TEST(Relations, AUserProfileCarriesItsRightsWhenRenamedAndTakesThemWhenDeleted) {
  Program p;
  p.inst.create(3, true, {{{"RT_id", "ANNA"}, {"RT_passw", "x"}}, {{"RT_id", "BRUNO"}}});
  p.inst.create(7, true, {{{"USER_ID", "ANNA"}}, {{"USER_ID", "BRUNO"}}});
  p.inst.create(8, true, {{{"U_ID", "ANNA"}, {"U_AREA", "17"}}, {{"U_ID", "ANNA"}, {"U_AREA", "21"}},
                          {{"U_ID", "BRUNO"}, {"U_AREA", "17"}}});
  p.inst.create(2, true, {{{"User", "ANNA"}, {"CodFun", "F1"}}});
  auto gest = [&](const char* file, const char* field) {
    auto t = fondaco::test::openTable(p.inst.root() + "/GEST/" + file);
    t->setDeletedHidden(true);
    V out;
    for (t->goTop(); !t->eof(); t->skip()) out.push_back(std::string(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex(field))))));
    return out;
  };
  p.at(3, "ANNA");
  ASSERT_TRUE(p.change(3, {{"RT_id", "ANNAM"}}));
  EXPECT_EQ(gest("Usergrp.dbf", "USER_ID"), (V{"ANNAM", "BRUNO"}));
  EXPECT_EQ(gest("Userabil.dbf", "U_ID"), (V{"ANNAM", "ANNAM", "BRUNO"}));
  EXPECT_EQ(gest("AbiFunSp.dbf", "User"), V{"ANNAM"});
  // deleting the profile takes its rights, and through them the per-table rights
  p.at(3, "ANNAM");
  EXPECT_TRUE(p.remove(3));
  EXPECT_EQ(gest("Rete.dbf", "RT_id"), V{"BRUNO"});
  EXPECT_EQ(gest("Usergrp.dbf", "USER_ID"), V{"BRUNO"});
  EXPECT_EQ(gest("Userabil.dbf", "U_ID"), V{"BRUNO"});
  EXPECT_EQ(gest("AbiFunSp.dbf", "User"), V{});
}

TEST(Relations, ACascadeRefusedByALockElsewhereLeavesEveryRecordAsItWas) {
  Program p;
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    // another workstation edits fulfilment detail 2
    TestHost host(p.inst.root());
    Workspace ws(host, p.inst.catalogue());
    TableUse use(ws);
    bool ok = use.open({"087S"}) && ws.table()->goTo(2) && ws.KV_BLOCCATO();
    char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    _exit(ok ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  p.host.headless().answer(2);  // "Abbandona" at the locked record's question
  p.at(21, "05A 0000000007C00001");
  EXPECT_FALSE(p.change(21, {{"NumOperaz", "17"}}));
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // nothing below the header was rewritten, and nothing stays locked
  EXPECT_EQ(column(p.inst, 22, "NumOperaz"), (V{"7", "7", "8"}));
  EXPECT_EQ(column(p.inst, 22, "FlagMod"), (V{"", "", ""}));
  EXPECT_EQ(column(p.inst, 87, "KeyMov"), (V{"05A 0000000007C000010001", "05A 0000000008C000020001"}));
  for (int n : {22, 87}) {
    if (xbase::Table* t = p.ws.table(n)) {
      EXPECT_TRUE(t->lockedRecords().empty()) << n;
    }
  }
  const auto& shown = p.host.headless().transcript();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2].rfind("alert Record bloccato: Record del file Dettaglio evasioni documenti (evasion087)", 0), 0u);
  EXPECT_EQ(shown.back().rfind("alert Attenzione: Attenzione\nLa modifica del codice sui record correlati", 0), 0u);
  close(ready[0]);
  close(ready[1]);
  close(done[0]);
  close(done[1]);
}

}  // namespace
}  // namespace fondaco::data
