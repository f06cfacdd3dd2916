// Expressions over the fields of a real table: widths, types, memos, qualification and table facts.
#include <gtest/gtest.h>

#include "expr/expr.h"
#include "support/test_support.h"
#include "xbase/table_env.h"

namespace fondaco::xbase {
namespace {

TEST(TableEnvironment, KeysAndFiltersReadTheCurrentRecord) {
  test::TempDir dir;
  const std::string path = dir.file("movim.dbf");
  ASSERT_TRUE(Table::create(path, {{"TIPODOC", 'C', 2}, {"NUMOPERAZ", 'N', 10}, {"QTA", 'N', 8, 3},
                                   {"DATAOPERAZ", 'D', 8}, {"CHIUSO", 'L', 1}, {"NOTE", 'M', 10}}));
  auto t = test::openTable(path);
  struct Row {
    const char* tipo;
    double num, qta;
    cal::Day data;
    bool chiuso;
    const char* note;
  };
  const Row rows[] = {{"01", 7, 1.5, cal::fromYmd(2021, 1, 1), false, "prima"},
                      {"05", 123456, -2, cal::kEmpty, true, ""}};
  for (const Row& r : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, r.tipo));
    ASSERT_TRUE(t->setNumber(1, r.num));
    ASSERT_TRUE(t->setNumber(2, r.qta));
    ASSERT_TRUE(t->setDate(3, r.data));
    ASSERT_TRUE(t->setLogical(4, r.chiuso));
    ASSERT_TRUE(t->setMemo(5, r.note));
    ASSERT_TRUE(t->unlockAll());
  }

  TableEnvironment env(*t, "movim", 22);
  expr::Error err;
  auto key = expr::Program::compile("TipoDoc+StrZero(NumOperaz,10)+kv_d2s(DataOperaz)+Str(Qta)", &env, &err);
  auto facts = expr::Program::compile(
      "Str(RecNo(),2)+IIF(Deleted(),'*',' ')+IIF(Chiuso,'C','A')+MOVIM->Note+Str((22)->Qta*2)", &env, &err);
  ASSERT_TRUE(key && facts) << err.describe();

  const char* keys[] = {"01000000000720210101   1.500", "050000123456          -2.000"};
  // a computed number is ten digits wide plus its decimals
  const char* factTexts[] = {" 1 Aprima         3.000", " 2*C        -4.000"};
  ASSERT_TRUE(t->goTo(2));
  ASSERT_TRUE(t->lockRecord(2));
  ASSERT_TRUE(t->setDeleted(true));
  ASSERT_TRUE(t->goTop());
  for (int i = 0; i < 2; ++i, t->skip(1)) {
    const expr::Value* k = key->evaluate(&err);
    ASSERT_TRUE(k) << err.describe();
    EXPECT_EQ(k->asText(), keys[i]);  // Str() of a field takes the field's width and decimals
    const expr::Value* f = facts->evaluate(&err);
    ASSERT_TRUE(f) << err.describe();
    EXPECT_EQ(f->asText(), factTexts[i]);
  }

  // names of another table, and functions this environment does not have, fail when evaluated
  expr::Value v;
  EXPECT_FALSE(expr::evaluate("ARTIC->CodArt", &env, v, &err));
  EXPECT_EQ(err.message, "Campo sconosciuto: CodArt");
  EXPECT_FALSE(expr::evaluate("(17)->(RecNo())", &env, v, &err));
  EXPECT_EQ(err.message, "Tabella non aperta: 17");
  env.variables().set("cTipo", expr::Value::text("05"));
  ASSERT_TRUE(t->goTo(2));
  ASSERT_TRUE(expr::evaluate("TipoDoc == cTipo .and. Empty(Note) .and. Eof() == .F.", &env, v, &err));
  EXPECT_TRUE(v.asLogical());
}

}  // namespace
}  // namespace fondaco::xbase
