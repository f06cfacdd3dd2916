// CREACOD on a real table with an index bag: last code plus one, within a prefix, with deleted records.
#include <gtest/gtest.h>

#include "data/creacod.h"
#include "support/test_support.h"

namespace fondaco::data {
namespace {

TEST(Creacod, GivesTheNextCodeOfTheOrderOrOne) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  ASSERT_TRUE(xbase::Table::create(path, {{"CodArt", 'C', 6}, {"Numero", 'N', 6}}));
  auto t = test::openTable(path, /*exclusive=*/true);
  ASSERT_TRUE(t->createTag("artic01", "CodArt"));
  ASSERT_TRUE(t->setOrder(1));
  t->setDeletedHidden(true);
  EXPECT_EQ(CREACOD(*t, "Numero"), 1);  // empty table
  EXPECT_EQ(CREACOD(*t, "Numero", {1, false, "A"}), 1);
  const std::pair<const char*, int> rows[] = {{"B00002", 40}, {"000001", 10}, {"A00007", 30}, {"A00005", 20}};
  for (auto [code, n] : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, code));
    ASSERT_TRUE(t->setNumber(1, n));
  }
  ASSERT_TRUE(t->flush());
  ASSERT_TRUE(t->goTo(2));
  struct Case {
    const char* field;
    CreacodOptions o;
    double want;
  } cases[] = {
      {"Numero", {}, 41},
      {"Val(Right(CodArt,5))", {}, 3},
      {"Numero", {1, true, ""}, 11},
      {"Numero", {1, false, "A"}, 31},
      {"Numero", {1, false, "A0000"}, 31},
      {"Numero", {1, false, "0"}, 11},
      {"Numero", {1, false, "C"}, 1},
      {"Numero", {1, false, "AB"}, 1},
      {"Numero", {1, false, "B00002"}, 41},
      {"Nessuno + 1", {}, 1},  // an error gives 1
      {"Numero", {9, false, ""}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CREACOD(*t, c.field, c.o), c.want) << c.field << " " << c.o.prefix;
    EXPECT_EQ(t->recNo(), 2u);
    EXPECT_EQ(t->order(), 1);
  }
  // A deleted last code is skipped unless deleted records are asked for.
  ASSERT_TRUE(t->goTo(1));
  ASSERT_TRUE(t->setDeleted(true));
  ASSERT_TRUE(t->flush());
  EXPECT_EQ(CREACOD(*t, "Numero"), 31);
  EXPECT_EQ(CREACOD(*t, "Numero", {1, false, "", true}), 41);
  EXPECT_EQ(CREACOD(*t, "Numero", {1, false, "B"}), 1);
  EXPECT_TRUE(t->deletedHidden());
}

}  // namespace
}  // namespace fondaco::data
