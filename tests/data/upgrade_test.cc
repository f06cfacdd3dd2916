// Upgrading a table to a new layout: values go by field name whatever the order; a field from C to N and
// one from N to C keep every value that fits; a value that cannot be converted keeps the old copy (".BAK")
// and says so; an old copy left by an earlier upgrade is never overwritten.
#include "data/upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "support/test_support.h"

namespace fondaco::data {
namespace {

namespace fs = std::filesystem;
using xbase::FieldDef;

std::vector<FieldDef> oldLayout() {
  return {{"CODICE", 'C', 5}, {"QTA", 'C', 6}, {"PREZZO", 'N', 8, 2}, {"VIA", 'C', 3}, {"NOTE", 'M', 10}};
}
// reordered, one field gone, one added, two types changed
std::vector<FieldDef> newLayout() {
  return {{"PREZZO", 'C', 10}, {"NUOVO", 'L', 1}, {"CODICE", 'C', 5}, {"QTA", 'N', 6, 1}, {"NOTE", 'M', 10}};
}

struct Row {
  const char* code;
  const char* qty;
  double price;
  const char* note;
  bool deleted;
};

void makeOld(const std::string& path, const std::vector<Row>& rows) {
  ASSERT_TRUE(xbase::Table::create(path, oldLayout()));
  auto t = test::openTable(path, true);
  for (const Row& r : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, r.code));
    ASSERT_TRUE(t->setText(1, r.qty));
    ASSERT_TRUE(t->setNumber(2, r.price));
    ASSERT_TRUE(t->setText(3, "zzz"));
    ASSERT_TRUE(t->setMemo(4, r.note));
    if (r.deleted) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  ASSERT_TRUE(t->flush());
}

// The three phases over one file, the new table made from the new layout in between.
UpgradeOutcome upgrade(const std::string& path) {
  TableUpgrade u([](int) { return newLayout(); });
  UpgradeFile f{17, path};
  EXPECT_TRUE(u.moveAside(f));
  EXPECT_TRUE(xbase::Table::create(path, newLayout()));
  u.convert(f);
  u.cleanUp(f);
  return u.outcome();
}

TEST(TableUpgrade, ValuesGoByNameAndTypeChangesKeepWhatFits) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  makeOld(path, {{"A1", "  12.5", 3.5, "nota uno", false}, {"A2", "", 1234.25, "", true}});
  const UpgradeOutcome out = upgrade(path);
  EXPECT_TRUE(out.ok()) << (out.kept.empty() ? "" : out.kept[0]) << (out.failed.empty() ? "" : out.failed[0]);
  EXPECT_EQ(out.converted, std::vector<std::string>{"artic.dbf"});
  auto t = test::openTable(path);
  ASSERT_EQ(t->recordCount(), 2u);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(trimBlanks(t->text(2)), "A1");
  EXPECT_DOUBLE_EQ(t->number(3), 12.5);
  EXPECT_EQ(trimBlanks(t->text(0)), "3.50");
  EXPECT_EQ(*t->memo(4), "nota uno");
  EXPECT_FALSE(t->deleted());
  ASSERT_TRUE(t->goTo(2));
  EXPECT_EQ(trimBlanks(t->text(0)), "1234.25");
  EXPECT_DOUBLE_EQ(t->number(3), 0);
  EXPECT_TRUE(t->deleted()) << "a record marked deleted stays so";
  for (const char* leftover : {"artic.OLD", "artic.BAK", "artic.DBK", "artic.FPO", "_artic.dbf"})
    EXPECT_FALSE(fs::exists(dir.file(leftover))) << leftover;
}

TEST(TableUpgrade, AValueThatCannotBeConvertedKeepsTheOldCopyAndSaysWhy) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  makeOld(path, {{"A1", "tre", 3.5, "nota", false}, {"A2", "4", 5, "", false}});
  const std::string before = test::readFile(path);
  const UpgradeOutcome out = upgrade(path);
  ASSERT_EQ(out.kept.size(), 1u);
  EXPECT_NE(out.kept[0].find("QTA"), std::string::npos) << out.kept[0];
  EXPECT_NE(out.kept[0].find("artic.BAK"), std::string::npos) << out.kept[0];
  EXPECT_EQ(test::readFile(dir.file("artic.BAK")), before) << "the old copy is not the old data";
  EXPECT_TRUE(fs::exists(dir.file("artic.DBK")));
  auto t = test::openTable(path);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_DOUBLE_EQ(t->number(3), 4);  // what fits is converted
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(*t->memo(4), "nota");

  // a second upgrade does not overwrite the only copy of the old data
  TableUpgrade again([](int) { return newLayout(); });
  EXPECT_FALSE(again.moveAside({17, path}));
  ASSERT_EQ(again.outcome().failed.size(), 1u);
  EXPECT_EQ(test::readFile(dir.file("artic.BAK")), before);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace fondaco::data
