// The description of a code and the next free number, read without moving the table a window stands on.
#include "data/codes.h"

#include <gtest/gtest.h>

#include "installation.h"

namespace fondaco::data {
namespace {

TEST(Codes, ADescriptionAndTheNextNumberLeaveTheTableWhereItWas) {
  test::Installation inst;
  inst.create(28, true, {{{"CodFam", "A1"}, {"Descr", "  Alimentari "}}, {{"CodFam", "B1"}, {"Descr", "Bevande"}}});
  inst.create(15, true, {{{"baCodice", "3"}}, {{"baCodice", "7"}}, {{"baCodice", "9"}}});
  test::TestHost host(inst.root());
  Workspace ws(host, inst.catalogue());
  OpenList open;
  int owner = 0;
  ASSERT_TRUE(ws.KV_OPEN(open, {"028S", "015S"}, &owner));
  xbase::Table* families = ws.table(28);
  ASSERT_TRUE(families->goTo(2));
  EXPECT_EQ(describeCode(ws, 28, 1, "A1  ", "Descr"), "Alimentari");
  EXPECT_EQ(describeCode(ws, 28, 1, "Z9  ", "Descr"), "");
  EXPECT_EQ(describeCode(ws, 28, 1, "A1  ", "Nessuno"), "");
  EXPECT_EQ(families->recNo(), 2u);
  // the highest number not marked deleted, plus one
  EXPECT_EQ(nextFreeNumber(ws, 15, 1, "baCodice"), 10);
  xbase::Table* banks = ws.table(15);
  ASSERT_TRUE(banks->goTo(3));
  ASSERT_TRUE(banks->lockRecord(3));
  ASSERT_TRUE(banks->setDeleted(true));
  ASSERT_TRUE(banks->flush());
  EXPECT_EQ(nextFreeNumber(ws, 15, 1, "baCodice"), 8);
  EXPECT_EQ(nextFreeNumber(ws, 28, 1, "Nessuno"), 1);
  ws.KV_CLOSE(open, &owner);
}

}  // namespace
}  // namespace fondaco::data
