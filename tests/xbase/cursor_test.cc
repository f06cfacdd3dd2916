// Read cursors over an open table: their own order, range and position; the table's record, its pending
// change and its relations' listener stay as they are whatever the cursor does.
#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("artic.dbf");
    ASSERT_TRUE(Table::create(path_, {{"CODE", 'C', 6}, {"QTY", 'N', 6}}));
    auto t = test::openTable(path_, true);
    for (int i = 1; i <= 50; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, "C" + std::to_string(100 - i)));  // codes run backwards
      ASSERT_TRUE(t->setNumber(1, i));
      if (i % 10 == 0) {
        ASSERT_TRUE(t->setDeleted(true));
      }
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  test::TempDir dir_;
  std::string path_;
};

TEST_F(CursorTest, ACursorMovesWhileTheTablesRecordAndItsPendingChangeStayPut) {
  auto t = test::openTable(path_);
  ASSERT_TRUE(t->openIndex());
  t->setDeletedHidden(true);
  ASSERT_TRUE(t->setOrder(0));
  ASSERT_TRUE(t->goTo(5));
  ASSERT_TRUE(t->lockRecord(5));
  ASSERT_TRUE(t->setNumber(1, 999));  // a form's change, not written yet
  int heard = 0;
  t->setMoveListener([&] { ++heard; });

  Cursor c(*t);
  ASSERT_TRUE(c.setOrder("code"));
  ASSERT_TRUE(c.setScope(expr::Value::text("C6"), expr::Value::text("C8")));
  ASSERT_TRUE(c.goTop());
  std::vector<std::string> codes;
  while (!c.eof()) {
    codes.push_back(trimmed(c.text(0)));
    ASSERT_TRUE(c.skip(1));
  }
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), "C61");  // C60 is record 40, deleted and hidden
  EXPECT_EQ(codes.back(), "C89");
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "C70"), 0);  // record 30, deleted and hidden
  auto found = c.seek(expr::Value::text("C95"));
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);  // outside the cursor's range
  c.clearScope();
  found = c.seek(expr::Value::text("C95"));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(c.recNo(), 5u);
  EXPECT_EQ(c.number(1), 5);  // the record as the file has it: the form's change is not written
  ASSERT_TRUE(c.goToKeyNo(1));
  EXPECT_EQ(trimmed(c.text(0)), "C51");  // the first key, C50, is a deleted record's: the next one shown

  // the table has not moved, its change is still pending, its order and listener untouched
  EXPECT_EQ(t->recNo(), 5u);
  EXPECT_EQ(t->order(), 0);
  EXPECT_EQ(t->number(1), 999);
  EXPECT_EQ(heard, 0);
  auto reader = test::openTable(path_, false, true);
  ASSERT_TRUE(reader->goTo(5));
  EXPECT_EQ(reader->number(1), 5);
  ASSERT_TRUE(t->unlockRecord(5));  // written now, by the table's owner
  ASSERT_TRUE(c.goTo(5));
  EXPECT_EQ(c.number(1), 999);
  ASSERT_TRUE(t->skip(1));
  EXPECT_EQ(heard, 1);
}

// A change another copy makes is seen by the cursor and by the table alike.
TEST_F(CursorTest, TheCursorAndTheTableSeeAChangeTheirOwnerDidNotMake) {
  auto t = test::openTable(path_);
  ASSERT_TRUE(t->openIndex());
  Cursor c(*t);
  ASSERT_TRUE(c.setOrder("code"));
  ASSERT_TRUE(t->goTo(7));
  ASSERT_TRUE(c.seek(expr::Value::text("C93")));
  EXPECT_EQ(c.recNo(), 7u);
  {
    auto other = test::openTable(path_);
    ASSERT_TRUE(other->openIndex());
    ASSERT_TRUE(other->goTo(7));
    ASSERT_TRUE(other->lockRecord(7));
    ASSERT_TRUE(other->setText(0, "Z01"));
    ASSERT_TRUE(other->unlockRecord(7));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the trust given to cached reads
  auto found = c.seek(expr::Value::text("Z01"));
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(c.recNo(), 7u);
  ASSERT_TRUE(t->goTo(7));
  EXPECT_EQ(trimmed(t->text(0)), "Z01");
}

}  // namespace
}  // namespace fondaco::xbase
