// The list object on lists of values and of rows.
#include "expr/clsarray.h"

#include <gtest/gtest.h>

#include "expr/format.h"
#include "support/test_support.h"

namespace fondaco::expr {
namespace {

Value T(const char* s) { return Value::text(s); }
Value N(double n) { return Value::number(n); }
Value row(List items) { return Value::list(std::move(items)); }

// Wrapping the list in a Value lets toText render it, so a test can compare a whole list as one
// string.
std::string show(const List& items) { return toText(Value::list(items)); }

TEST(ClsArray, ScansSplitsAndJoins) {
  CLSARRAY a;
  // The piece between the two semicolons is kept as an empty text at element 5, hence six elements
  // and three texts.
  a.str2array("uno;nil;.T.;.f.;;due", ";", true, true);
  ASSERT_EQ(a.nLen(), 6u);
  EXPECT_TRUE(a.get(2).isNil());
  EXPECT_TRUE(a.get(3).isLogical() && a.get(3).asLogical());
  EXPECT_TRUE(a.get(4).isLogical() && !a.get(4).asLogical());
  // NIL is written as nothing, so elements 2 and 5 look alike in the joined string although their
  // types differ.
  EXPECT_EQ(a.aToStr("|"), "uno||.T.|.F.||due");
  // scan returns a position counted from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(a.scan(T("due")), 6u);
  EXPECT_EQ(a.scan(T("tre")), 0u);
  EXPECT_EQ(a.scan([](const Value& v) { return v.isLogical(); }), 3u);
  EXPECT_EQ(a.count([](const Value& v) { return v.isText(); }), 3u);
  EXPECT_EQ(a.Tail().asText(), "due");
  EXPECT_TRUE(a.get(99).isNil());
  a.str2array("tre", ";", /*clear=*/false);
  EXPECT_EQ(a.nLen(), 7u);
  // The calls chain and change the list itself: the insert moves NIL to position 3, where
  // trueDel(3) removes it, and a position past the end deletes nothing.
  EXPECT_EQ(a.trueIns(1, T("zero")).trueDel(3).trueDel(99).aToStr(","), "zero,uno,.T.,.F.,,due,tre");
  EXPECT_EQ(a.maxLen(), 4u);
  int seen = 0;
  // Start 2 and count 3 cover "uno", .T. and .F. at this point. The element comes by reference, so
  // the assignment writes into the list.
  a.aAeval([&](Value& v, size_t i) { seen += static_cast<int>(i); v = T("x"); }, 2, 3,
           [](const Value& v) { return !v.isLogical(); });
  EXPECT_EQ(seen, 2);  // only element 2 of elements 2 to 4 satisfies the condition
  EXPECT_EQ(a.get(2).asText(), "x");
}

TEST(ClsArray, WorksOnRowsByColumn) {
  CLSARRAY rows({row({T("A01"), T("Viti"), N(10)}), row({T("B02"), T("Dadi"), N(5)}),
                 row({T("A01"), T("Viti bis"), N(1)}), row({T("C03"), T("Rondelle"), N(2.5)})});
  EXPECT_EQ(rows.getVal(T("B02"), 1, 2).asText(), "Dadi");
  EXPECT_TRUE(rows.getVal(T("Z"), 1, 2).isNil());
  // Both rows keyed A01 match, and their column 3 is collected in row order. Columns count from 1,
  // while asList() indexes from 0.
  EXPECT_EQ(show(rows.getSub(T("A01"), 1, 3)), "{10, 1}");
  EXPECT_EQ(rows.getSub([](const Value& r) { return r.asList()[2].asNumber() < 5; }).size(), 2u);
  EXPECT_DOUBLE_EQ(rows.Total(3), 18.5);
  CLSARRAY copy = rows;
  // Rows 1 and 3 share A01 in column 1, so row 3 goes. The copy has its own list: rows still has
  // four when it is reordered below.
  copy.delDoppi(1);
  EXPECT_EQ(copy.nLen(), 3u);
  EXPECT_EQ(copy.get(1).asList()[1].asText(), "Viti");  // the first is kept
  copy.sortBy([](const Value& a, const Value& b) { return a.asList()[2].asNumber() < b.asList()[2].asNumber(); });
  EXPECT_EQ(copy.get(1).asList()[0].asText(), "C03");
  copy.SelColumn({2, 9});
  EXPECT_EQ(toText(copy.get(1)), "{Rondelle, nil}");
  // Given positions instead of a comparison, sortBy keeps just the listed rows in that order: row
  // 4, then row 1.
  rows.sortBy(std::vector<size_t>{4, 1});
  EXPECT_EQ(rows.nLen(), 2u);
  EXPECT_EQ(rows.get(1).asList()[0].asText(), "C03");
  CLSARRAY flat;
  flat.Set({row({N(1), N(2)}), N(3)}, false, /*flatten=*/true);
  EXPECT_EQ(flat.aToStr(","), "1,2,3");
}

TEST(ClsArray, DumpsAndWritesFiles) {
  CLSARRAY a({T("a"), row({N(1), Value()})});
  EXPECT_EQ(a.aToText("aRighe", 0), "::aRighe[ 1 ] = a\n::aRighe[ 2 ] = {\n   ::aRighe[2][ 1 ] = 1\n   ::aRighe[2][ 2 ] = NIL\n}\n");
  test::TempDir dir;
  ASSERT_TRUE(a.a2file(dir.file("lista.txt")));
  // Each field of a row is followed by ";", so 1 and NIL give "1;;", and each line ends in CR LF.
  EXPECT_EQ(test::readFile(dir.file("lista.txt")), "a\r\n1;;\r\n");
}

}  // namespace
}  // namespace fondaco::expr
