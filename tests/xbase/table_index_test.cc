// A table with its index bag: orders, seeks, scopes and counts, and keys kept right by every write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <chrono>

#include "base/codepage.h"
#include "xbase/cursor.h"
#include "support/test_support.h"
#include "xbase/cdx.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

std::vector<uint32_t> walkOrder(Table& t) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(t.goTop());
  while (!t.eof()) {
    out.push_back(t.recNo());
    EXPECT_TRUE(t.skip(1));
    if (out.size() > 100000) break;
  }
  return out;
}

std::vector<uint32_t> walkBack(Table& t) {
  std::vector<uint32_t> out;
  EXPECT_TRUE(t.goBottom());
  while (!t.eof()) {
    out.insert(out.begin(), t.recNo());
    EXPECT_TRUE(t.skip(-1));
    if (t.bof() || out.size() > 100000) break;
  }
  return out;
}

class PeerBag : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"peer.dbf", "peer.fpt", "peer.cdx"}) {
      test::copyFile(test::fixture(std::string("xbase-itwin/") + f), dir_.file(f));
    }
  }
  test::TempDir dir_;
};

TEST_F(PeerBag, TagsComeBackInTheOtherProgramsOrderAndSoDoTheirRebuilds) {
  auto expected = test::peerTagOrders();
  for (int pass = 0; pass < 2; ++pass) {
    auto t = test::openTable(dir_.file("peer.dbf"), true);
    ASSERT_TRUE(t->openIndex());
    ASSERT_TRUE(t->indexProblem().empty()) << t->indexProblem();
    ASSERT_EQ(t->tagCount(), 4u);
    if (pass == 1) {
      ASSERT_TRUE(t->reindex());  // our own build of the same keys
    }
    for (size_t i = 0; i < t->tagCount(); ++i) {
      ASSERT_TRUE(t->setOrder(static_cast<int>(i) + 1));
      const auto& want = expected[t->tagInfo(i).name];
      EXPECT_EQ(walkOrder(*t), want) << t->tagInfo(i).name << " pass " << pass;
      EXPECT_EQ(walkBack(*t), want) << t->tagInfo(i).name << " backwards, pass " << pass;
    }
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems[0];
  }
}

TEST_F(PeerBag, SeeksScopesAndCounts) {
  auto t = test::openTable(dir_.file("peer.dbf"));
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->setOrder("descr"));
  // a prefix in the collation: "CAFFÈ" is not after "CAFFZ" as in byte order
  auto f = t->seek(expr::Value::text("CAFF\xC8"));
  ASSERT_TRUE(f);
  EXPECT_TRUE(*f);
  EXPECT_EQ(t->recNo(), 5u);
  EXPECT_TRUE(t->found());
  f = t->seek(expr::Value::text("CAFF\xC8"), false, true);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ(t->recNo(), 2000u);  // the last "Caffè"
  f = t->seek(expr::Value::text("BANANA"));
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
  EXPECT_TRUE(t->eof());
  f = t->seek(expr::Value::text("BANANA"), true);
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
  EXPECT_EQ(t->recNo(), 5u);  // soft: the next greater key
  // numbers
  ASSERT_TRUE(t->setOrder("prezzo"));
  f = t->seek(expr::Value::number(-49.783));
  ASSERT_TRUE(f && *f);
  EXPECT_EQ(t->recNo(), 7u);
  // a scope: only the "Caffè" rows, counted from the tree
  ASSERT_TRUE(t->setOrder("descr"));
  ASSERT_TRUE(t->setScope(expr::Value::text("CAFF"), expr::Value::text("CAFF")));
  auto n = t->keyCount();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 400u);
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->recNo(), 5u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_EQ(*t->keyNo(), 2u);
  ASSERT_TRUE(t->goBottom());
  EXPECT_EQ(t->recNo(), 2000u);
  EXPECT_EQ(*t->keyNo(), 400u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(walkOrder(*t).size(), 400u);
  ASSERT_TRUE(t->setScope(expr::Value::text("ARTICOLO       199"), expr::Value::text("ARTICOLO       199")));
  auto in199 = walkOrder(*t);
  EXPECT_EQ(in199.size(), 8u);  // 1990 to 1999, less the two "Caffè" rows among them
  for (uint32_t r : in199) {
    ASSERT_TRUE(t->goTo(r));
    EXPECT_EQ(t->text(1).substr(0, 18), "articolo       199");
  }
  // each order keeps its own range: another order shows everything, and coming back brings the range back
  ASSERT_TRUE(t->setOrder("prezzo"));
  EXPECT_EQ(*t->keyCount(), 2000u);
  ASSERT_TRUE(t->setOrder("descr"));
  EXPECT_EQ(*t->keyCount(), 8u);
  expr::Value top, bottom;
  t->scope(&top, &bottom);
  EXPECT_EQ(top.asText(), "ARTICOLO       199");
  t->clearScope();
  EXPECT_EQ(*t->keyCount(), 2000u);
  t->scope(&top, &bottom);
  EXPECT_TRUE(top.isNil() && bottom.isNil());
  // records hidden as deleted are passed over in an order too
  t->setDeletedHidden(true);
  EXPECT_EQ(walkOrder(*t).size(), 2000u - 222u);
}

TEST(TableIndex, KeysFollowAppendsChangesDeletesPackAndZap) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODART", 'C', 8}, {"DESCR", 'C', 20}, {"PREZZO", 'N', 10, 2}, {"DATA", 'D', 8}}));
  auto t = test::openTable(path, true);
  ASSERT_TRUE(t->createTag("codart", "CodArt"));
  ASSERT_TRUE(t->createTag("descr", "Upper(Descr)+CodArt"));
  ASSERT_TRUE(t->createTag("prezzo", "Prezzo", "", false, true));  // descending
  ASSERT_TRUE(t->createTag("data", "Data", "Prezzo > 0"));          // only priced articles
  EXPECT_EQ(t->tagInfo(1).keyLength, 28);
  EXPECT_EQ(t->tagInfo(2).kind, KeyKind::kBinary);
  std::mt19937 rng(3);
  std::map<uint32_t, std::string> codes;
  for (int i = 0; i < 2500; ++i) {
    ASSERT_TRUE(t->append());
    std::string code = "A" + std::to_string(rng() % 100000);
    ASSERT_TRUE(t->setText(0, code));
    ASSERT_TRUE(t->setText(1, i % 7 ? "vite" : "\xE8lica"));
    ASSERT_TRUE(t->setNumber(2, double(int(rng() % 2000)) - 500));
    ASSERT_TRUE(t->setDate(3, cal::fromYmd(2020, 1, 1) + int(rng() % 900)));
    codes[t->recNo()] = code;
  }
  // change keys of some records, delete others (deleted records keep their keys)
  for (int i = 0; i < 800; ++i) {
    uint32_t r = 1 + rng() % 2500;
    ASSERT_TRUE(t->goTo(r));
    if (i % 3 == 0) {
      ASSERT_TRUE(t->setDeleted(true));
    } else {
      std::string code = "B" + std::to_string(rng() % 100000);
      ASSERT_TRUE(t->setText(0, code));
      ASSERT_TRUE(t->setNumber(2, double(int(rng() % 2000)) - 500));
      codes[r] = code;
    }
  }
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  ASSERT_TRUE(problems.empty()) << problems[0];
  ASSERT_TRUE(t->setOrder("codart"));
  auto order = walkOrder(*t);
  ASSERT_EQ(order.size(), 2500u);
  for (size_t i = 1; i < order.size(); ++i) {
    const std::string& a = codes[order[i - 1]];
    const std::string& b = codes[order[i]];
    ASSERT_TRUE(a < b || (a == b && order[i - 1] < order[i])) << a << " " << b;
  }
  auto f = t->seek(expr::Value::text(codes[1234]));
  ASSERT_TRUE(f && *f);
  EXPECT_EQ(t->text(0), (codes[1234] + "        ").substr(0, 8));
  // descending numbers, and a FOR condition
  ASSERT_TRUE(t->setOrder("prezzo"));
  ASSERT_TRUE(t->goTop());
  double prev = t->number(2);
  while (!t->eof()) {
    EXPECT_LE(t->number(2), prev);
    prev = t->number(2);
    ASSERT_TRUE(t->skip(1));
  }
  ASSERT_TRUE(t->setOrder("data"));
  ASSERT_TRUE(t->goTop());
  size_t priced = 0;
  while (!t->eof()) {
    EXPECT_GT(t->number(2), 0);
    ++priced;
    ASSERT_TRUE(t->skip(1));
  }
  EXPECT_GT(priced, 0u);
  // "è" sorts with the e's, before "v"
  ASSERT_TRUE(t->setOrder("descr"));
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->text(1).substr(0, 5), "\xE8lica");
  // pack and zap rebuild the tags
  ASSERT_TRUE(t->pack());
  problems.clear();
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems[0];
  ASSERT_TRUE(t->setOrder("codart"));
  EXPECT_EQ(walkOrder(*t).size(), t->recordCount());
  ASSERT_TRUE(t->zap());
  ASSERT_TRUE(t->goTop());
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setText(0, "Z1"));
  ASSERT_TRUE(t->flush());
  EXPECT_EQ(walkOrder(*t), std::vector<uint32_t>{1});
}

// Keys that only join text fields are copied from the record's bytes: they must be the keys the expression
// gives. Each pair below says the same key once in the form that is copied and once in one that is evaluated.
TEST(TableIndex, KeysCopiedFromTheRecordAreTheKeysTheExpressionGives) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}, {"DESCR", 'C', 12}, {"QTY", 'N', 5}}));
  auto t = test::openTable(path, true);
  const char* descrs[] = {"\xE8lica", "Vite \xE0 croce", "\xC8LICA", "dado\xFF", "", "zz\xF9"};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "c" + std::to_string(i)));
    ASSERT_TRUE(t->setText(1, descrs[i]));
    ASSERT_TRUE(t->setNumber(2, i));
  }
  const std::pair<const char*, const char*> pairs[] = {
      {"Upper(Descr)+Code", "Upper(Left(Descr,12))+Left(Code,6)"},
      {"Upper(Descr+Code)", "Upper(Left(Descr,12)+Left(Code,6))"},
      {"Code+Upper(Code)+Descr", "Left(Code,6)+Upper(Left(Code,6))+Left(Descr,12)"},
  };
  for (const auto& [copied, evaluated] : pairs) {
    SCOPED_TRACE(copied);
    ASSERT_TRUE(t->createTag("copied", copied));
    ASSERT_TRUE(t->createTag("evaluated", evaluated));
    for (uint32_t r = 1; r <= 6; ++r) {
      ASSERT_TRUE(t->goTo(r));
      auto a = t->currentKey(t->tagCount() - 2);
      auto b = t->currentKey(t->tagCount() - 1);
      ASSERT_TRUE(a.isOk() && b.isOk());
      EXPECT_EQ(*a, *b) << "record " << r;
    }
  }
}

// A changed record whose key reads only fields it did not change keeps its key without the key being worked
// out; any change to what a key or its condition reads, or a key that asks more than fields (the deletion
// mark), still moves it: the check finds every record's key where the record says.
TEST(TableIndex, AChangedRecordMovesEveryKeyThatReadsWhatChanged) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}, {"DESCR", 'C', 12}, {"QTY", 'N', 5}}));
  const std::pair<const char*, const char*> tags[] = {
      {"Str(Qty,5)+Code", ""}, {"Code", "Qty > 2"}, {"IIf(Deleted(),'D','L')+Code", ""}, {"Upper(Descr)", ""}};
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::filesystem::remove(path);
    std::filesystem::remove(dir.file("t.cdx"));
    ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}, {"DESCR", 'C', 12}, {"QTY", 'N', 5}}));
    {
      auto t = test::openTable(path, true);
      for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(t->append());
        ASSERT_TRUE(t->setText(0, "c" + std::to_string(i)));
        ASSERT_TRUE(t->setText(1, "vite " + std::to_string(i)));
        ASSERT_TRUE(t->setNumber(2, i));
      }
      for (size_t i = 0; i < std::size(tags); ++i) ASSERT_TRUE(t->createTag("t" + std::to_string(i), tags[i].first, tags[i].second));
    }
    auto t = test::openTable(path, !shared);
    ASSERT_TRUE(t->openIndex());
    auto change = [&](uint32_t r, const std::function<void()>& edit) {
      ASSERT_TRUE(t->goTo(r));
      if (shared) {
        ASSERT_TRUE(t->lockRecord(r));
      }
      edit();
      ASSERT_TRUE(t->goTo(r));  // written here
      if (shared) {
        ASSERT_TRUE(t->unlockRecord(r));
      }
    };
    change(2, [&] { ASSERT_TRUE(t->setNumber(2, 40)); });         // a key's field and a condition's
    change(1, [&] { ASSERT_TRUE(t->setDeleted(true)); });         // only the deletion mark
    change(4, [&] { ASSERT_TRUE(t->setText(1, "bullone")); });     // one key's field, the others untouched
    change(5, [&] { ASSERT_TRUE(t->setNumber(2, 1)); });          // out of the condition
    ASSERT_TRUE(t->flush());
    // the same from the tags' counts: the condition's tag holds records 3 and 4 (40 and 3), not 5 (now 1)
    {
      Status s = t->setOrder(2);
      ASSERT_TRUE(s.isOk()) << s.message();
    }
    auto inCondition = t->keyCount();
    ASSERT_TRUE(inCondition.isOk());
    EXPECT_EQ(*inCondition, 2u);
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
  }
}

// A shared change whose keys go into one tag and then fail on a damaged page of the next leaves the bag as it
// was: the first tag does not keep the new key, so the record, still pending, can be written later without
// finding some of its keys already in.
TEST(TableIndex, ASharedUpdateThatFailsPartWayLeavesTheBagAsItWas) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 8}}));
  uint32_t damaged = 0;
  {
    auto t = test::openTable(path, true);
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, "C" + std::to_string(1000 + i)));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->createTag("upper", "Upper(Code)"));
    damaged = t->indexBag()->tag(1).root;
  }
  {
    // the second tag's only page gets an unknown page type
    std::fstream f(dir.file("t.cdx"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(damaged);
    f.write("\xFF\xFF", 2);
  }
  auto t = test::openTable(path, false);
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->lockRecord(1));
  ASSERT_TRUE(t->goTo(1));
  ASSERT_TRUE(t->setText(0, "NEW"));
  EXPECT_FALSE(t->unlockRecord(1));  // the change cannot be written
  auto other = test::openTable(path, false);
  ASSERT_TRUE(other->openIndex());
  ASSERT_TRUE(other->setOrder("code"));
  auto found = other->seek(expr::Value::text("NEW"));
  ASSERT_TRUE(found.isOk());
  EXPECT_FALSE(*found);
  found = other->seek(expr::Value::text("C1000"));
  ASSERT_TRUE(found.isOk());
  EXPECT_TRUE(*found);
  EXPECT_EQ(other->recNo(), 1u);
}

TEST(TableIndex, ATagWhoseKeyCannotBeEvaluatedMakesTheTableReadOnly) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 5}}));
  {
    auto t = test::openTable(path, true);
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->createTag("odd", "Upper(Code)"));
  }
  // another program's function in the key: Fondaco cannot evaluate it
  {
    auto bag = IndexBag::open(Env::posix(), dir.file("t.cdx"), false, true);
    ASSERT_TRUE(bag);
    TagInfo info = (*bag)->tag(1);
    info.keyExpr = "FoxOnly(Code)";
    ASSERT_TRUE((*bag)->beginUpdate());
    ASSERT_TRUE((*bag)->addTag(info, {}));
    ASSERT_TRUE((*bag)->endUpdate());
  }
  auto t = test::openTable(path, true);
  ASSERT_TRUE(t->openIndex());
  EXPECT_NE(t->indexProblem().find("FoxOnly"), std::string::npos) << t->indexProblem();
  Status s = t->append();
  EXPECT_EQ(s.code(), Status::Code::kReadOnly);
  EXPECT_TRUE(t->setOrder("code"));
  EXPECT_FALSE(t->setOrder("odd"));
}

// A tag that cannot be built (its FOR condition or its key fails on some record, or changes type) is not
// written: the bag keeps the tags it had, appends and rebuilds go on, and a tag can be dropped by name.
TEST(TableIndex, ATagThatCannotBeBuiltLeavesNoTraceAndATagCanBeDropped) {
  struct Case {
    const char *what, *key, *cond;
  };
  const Case cases[] = {
      {"unknown name in the condition", "Code", "NOPE > 1"},
      {"condition that is not logical", "Code", "Code"},
      {"key whose type changes after the first record", "IIF(RecNo() > 1, 1, \"x\")", ""},
      {"key failing on a later record", "IIF(RecNo() > 2, Nope(), Code)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir.file("t.dbf");
    ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 5}}));
    auto t = test::openTable(path, true);
    for (const char* code : {"B", "A", "C"}) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, code));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    EXPECT_FALSE(t->createTag("bad", c.key, c.cond));
    ASSERT_EQ(t->tagCount(), 1u);
    EXPECT_TRUE(t->indexProblem().empty());
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "D"));
    ASSERT_TRUE(t->reindex());
    ASSERT_TRUE(t->close());
    auto again = test::openTable(path, true);
    ASSERT_TRUE(again->openIndex());
    ASSERT_EQ(again->tagCount(), 1u);
    std::vector<std::string> problems;
    ASSERT_TRUE(again->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_TRUE(again->createTag("other", "Code", "", false, true));
    ASSERT_TRUE(again->dropTag("code"));
    ASSERT_EQ(again->tagCount(), 1u);
    EXPECT_EQ(again->tagInfo(0).name, "OTHER");
    EXPECT_EQ(again->dropTag("code").code(), Status::Code::kNotFound);
  }
}

// An append taken back before its record is written leaves the table as it was: the count goes back when it
// is still the last record; behind another copy's append, it stays blank and deleted, with the keys of a
// blank record, so that a check finds nothing to report.
TEST(TableIndex, AnAppendTakenBackLeavesNothingAKeyOrACheckWouldFind) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 5}}));
  {
    auto t = test::openTable(path, true);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "A"));
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    auto t = test::openTable(path, exclusive);
    ASSERT_TRUE(t->openIndex());
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "GONE"));
    ASSERT_TRUE(t->cancelAppend());
    EXPECT_TRUE(t->eof());
    EXPECT_EQ(t->recordCount(), 1u);
    EXPECT_EQ(t->cancelAppend().code(), Status::Code::kInvalidArgument);  // nothing left to take back
    ASSERT_TRUE(t->close());
    auto check = test::openTable(path, false, true);
    EXPECT_EQ(check->recordCount(), 1u);
  }
  // shared, with another copy's record after it
  auto a = test::openTable(path);
  auto b = test::openTable(path);
  ASSERT_TRUE(a->openIndex() && b->openIndex());
  ASSERT_TRUE(a->append());
  ASSERT_TRUE(a->setText(0, "GONE"));
  ASSERT_TRUE(b->append());
  ASSERT_TRUE(b->setText(0, "B"));
  ASSERT_TRUE(b->unlockRecord(3));
  ASSERT_TRUE(a->cancelAppend());
  ASSERT_TRUE(a->close());
  ASSERT_TRUE(b->close());
  auto t = test::openTable(path, false, true);
  ASSERT_TRUE(t->openIndex());
  ASSERT_EQ(t->recordCount(), 3u);
  ASSERT_TRUE(t->goTo(2));
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(t->text(0), "     ");
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(t->setOrder("code"));
  auto found = t->seek(expr::Value::text("GONE"));
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
}

// The n-th key of an order within its scope, as the browse's scrollbar asks for it: every record shown comes
// back at its own key position, a deleted one hidden gives its place to the next shown, and past the last
// key is the end of file. In natural order, the n-th key is record n.
TEST(TableIndex, TheNthKeyWithinAScopeIsTheRecordAtThatKeyPosition) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 8}}));
  auto t = test::openTable(path, true);
  for (uint32_t i = 1; i <= 3000; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, (i % 3 == 0 ? "B" : "A") + std::to_string((i * 7919) % 10007)));
    if (i % 7 == 0) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  ASSERT_TRUE(t->createTag("code", "Code"));
  t->setDeletedHidden(true);
  ASSERT_TRUE(t->setOrder("code"));
  ASSERT_TRUE(t->setScope(expr::Value::text("B"), expr::Value::text("B")));
  auto total = t->keyCount();
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 1000u);  // every B key, the deleted records' too
  size_t shown = 0;
  for (Status s = t->goTop(); s && !t->eof(); s = t->skip(1)) {
    ++shown;
    const uint32_t rec = t->recNo();
    auto k = t->keyNo();
    ASSERT_TRUE(k);
    ASSERT_TRUE(t->goToKeyNo(*k));
    ASSERT_EQ(t->recNo(), rec) << "key " << *k;
    if (shown > 40) break;
  }
  // a deleted record's key position gives the next record shown
  for (uint64_t k = 1; k <= *total; ++k) {
    ASSERT_TRUE(t->goToKeyNo(k));
    if (t->eof()) break;
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->text(0)[0], 'B');
    auto back = t->keyNo();
    ASSERT_TRUE(back);
    EXPECT_GE(*back, k);
    EXPECT_LE(*back, k + 2);  // at most a couple of deleted records in a row
  }
  ASSERT_TRUE(t->goToKeyNo(*total + 1));
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->setOrder(0));
  ASSERT_TRUE(t->goToKeyNo(12));
  EXPECT_EQ(t->recNo(), 12u);
}

// Records put in an order from their keys: a descending tag, equal keys by record number, the records its
// FOR condition leaves out dropped, the codepage's order of letters.
TEST(TableIndex, RecordsPutInAnOrderFromTheirKeys) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}, {"QTY", 'N', 5, 0}}));
  auto t = test::openTable(path, true);
  const std::vector<std::pair<std::string, int>> rows = {
      {"b", 1}, {"A", 2}, {"\xC8", 3}, {"a", 0}, {"B", 5}, {"b", 6}, {"E", 7}};
  for (const auto& [code, qty] : rows) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, code));
    ASSERT_TRUE(t->setNumber(1, qty));
  }
  ASSERT_TRUE(t->createTag("up", "Code"));
  ASSERT_TRUE(t->createTag("down", "Code", "Qty > 0", false, true));
  auto walk = [&] {
    std::vector<uint32_t> order;
    for (Status st = t->goTop(); st && !t->eof(); st = t->skip(1)) order.push_back(t->recNo());
    return order;
  };
  for (const char* tag : {"up", "down"}) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(t->setOrder(tag));
    std::vector<uint32_t> recs = {7, 6, 5, 4, 3, 2, 1};
    ASSERT_TRUE(t->inKeyOrder(&recs));
    EXPECT_EQ(recs, walk());
  }
  ASSERT_TRUE(t->setOrder(0));
  std::vector<uint32_t> natural = {3, 1, 2};
  ASSERT_TRUE(t->inKeyOrder(&natural));
  EXPECT_EQ(natural, (std::vector<uint32_t>{1, 2, 3}));
}

// A large tag: counts and n-th keys are answered from the directory of its leaves, exactly as a walk over the
// keys answers them, and still so after another copy and this one changed keys.
TEST(TableIndex, CountsAndNthKeysOfALargeTagFollowEveryChange) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}}));
  {
    auto t = test::openTable(path, true);
    for (uint32_t i = 1; i <= 20000; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, (i % 4 == 0 ? "B" : "A") + std::to_string((i * 7919u) % 100003u)));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->close());
  }
  auto first = test::openTable(path);
  auto b = test::openTable(path);
  Table* a = first.get();
  ASSERT_TRUE(a->openIndex() && b->openIndex());
  ASSERT_TRUE(a->setOrder("code") && b->setOrder("code"));
  std::mt19937 rng(11);
  auto check = [&](const char* when) {
    for (const char* prefix : {"", "B"}) {
      if (*prefix) ASSERT_TRUE(a->setScope(expr::Value::text(prefix), expr::Value::text(prefix)));
      else a->clearScope();
      // counted and jumped to first, before a walk has read the leaves
      auto n = a->keyCount();
      ASSERT_TRUE(n);
      std::vector<std::pair<uint64_t, uint32_t>> jumps;
      for (int i = 0; i < 60 && *n > 0; ++i) {
        const uint64_t k = i < 3 ? (i == 0 ? 1 : i == 1 ? *n : *n / 2) : 1 + rng() % *n;
        ASSERT_TRUE(a->goToKeyNo(k));
        jumps.emplace_back(k, a->recNo());
        auto back = a->keyNo();
        ASSERT_TRUE(back);
        ASSERT_EQ(*back, k) << when;
      }
      std::vector<uint32_t> order;
      for (Status s = a->goTop(); s && !a->eof(); s = a->skip(1)) order.push_back(a->recNo());
      ASSERT_EQ(*n, order.size()) << when << " prefix '" << prefix << "'";
      for (const auto& [k, rec] : jumps) ASSERT_EQ(rec, order[k - 1]) << when << " prefix '" << prefix << "' key " << k;
      // records put in the order from the records alone, as the walk met them
      std::vector<uint32_t> sample;
      for (size_t i = 0; i < order.size(); i += 37) sample.push_back(order[i]);
      std::vector<uint32_t> shuffled = sample;
      std::shuffle(shuffled.begin(), shuffled.end(), rng);
      ASSERT_TRUE(a->inKeyOrder(&shuffled));
      ASSERT_EQ(shuffled, sample) << when << " prefix '" << prefix << "'";
      ASSERT_TRUE(a->goToKeyNo(order.size() + 1));
      EXPECT_TRUE(a->eof());
      // the last key of the range, found by the successor seek
      ASSERT_TRUE(a->goBottom());
      EXPECT_EQ(a->recNo(), order.back()) << when << " prefix '" << prefix << "'";
      if (*prefix) {
        a->clearScope();
        auto found = a->seek(expr::Value::text(prefix), false, true);
        ASSERT_TRUE(found && *found);
        EXPECT_EQ(a->recNo(), order.back()) << when;
      }
      // counted from the index and the records' deletion marks, as a list counts its rows: how many are shown
      // and the key number of every 64th of them
      a->setDeletedHidden(true);
      std::vector<uint64_t> marks;
      auto shownRows = a->countKeys(prefix, &marks, 64);
      a->setDeletedHidden(false);
      ASSERT_TRUE(shownRows);
      std::vector<uint64_t> expectedMarks;
      uint64_t live = 0;
      for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(a->goTo(order[i]));
        if (a->deleted()) continue;
        if (live % 64 == 0) expectedMarks.push_back(i + 1);
        ++live;
      }
      EXPECT_EQ(*shownRows, live) << when << " prefix '" << prefix << "'";
      EXPECT_EQ(marks, expectedMarks) << when << " prefix '" << prefix << "'";
      auto all = a->countKeys(prefix);
      ASSERT_TRUE(all);
      EXPECT_EQ(*all, order.size()) << when << " prefix '" << prefix << "'";
    }
    a->clearScope();
  };
  check("at first");
  // another copy adds keys at both ends and in the middle, and moves some
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(b->append());
    ASSERT_TRUE(b->setText(0, std::string(i % 3 == 0 ? "0" : i % 3 == 1 ? "B" : "Z") + std::to_string(i)));
    ASSERT_TRUE(b->unlockRecord(b->recNo()));
  }
  for (uint32_t r = 10; r < 2000; r += 97) {
    ASSERT_TRUE(b->lockRecord(r));
    ASSERT_TRUE(b->goTo(r));
    ASSERT_TRUE(b->setText(0, "B" + std::to_string(r)));
    if (r % 2) {
      ASSERT_TRUE(b->setDeleted(true));
    }
    ASSERT_TRUE(b->unlockRecord(r));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the time cached pages are trusted
  check("after another copy's changes");
  // and this copy too
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(a->append());
    ASSERT_TRUE(a->setText(0, "B0" + std::to_string(i)));
    ASSERT_TRUE(a->unlockRecord(a->recNo()));
  }
  check("after this copy's changes");
  ASSERT_TRUE(first->close());
  ASSERT_TRUE(b->close());

  // exclusive use keeps changed pages in memory: they count as the file will have them
  auto only = test::openTable(path, true);
  a = only.get();
  ASSERT_TRUE(a->openIndex());
  ASSERT_TRUE(a->setOrder("code"));
  check("exclusive, before changes");
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(a->append());
    ASSERT_TRUE(a->setText(0, (i % 2 ? "B1" : "A1") + std::to_string(i)));
  }
  check("exclusive, with changes not yet written");
}

// A whole tag's rows shown when deleted records are hidden, counted from the flags of every record: the same
// count and marks as a walk, with records another copy added and deleted since this one last counted, and
// in exclusive use with new and changed records still in the write-behind buffer.
TEST(TableIndex, AWholeTagCountedFromEveryRecordsFlagIsTheWalksCount) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_NO_FATAL_FAILURE(test::makeCodeTable(path, 5000, 7));
  // the walk over the order, deleted records shown, tells the key number of every record
  auto expect = [](Table* t, const char* when) {
    std::vector<uint32_t> order;
    for (Status s = t->goTop(); s && !t->eof(); s = t->skip(1)) order.push_back(t->recNo());
    std::vector<uint64_t> marks;
    uint64_t live = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_TRUE(t->goTo(order[i])) << when;
      if (t->deleted()) continue;
      if (live % 64 == 0) marks.push_back(i + 1);
      ++live;
    }
    return std::make_pair(live, marks);
  };
  auto counted = [](Table* t) {
    t->setDeletedHidden(true);
    std::vector<uint64_t> marks;
    auto n = t->countKeys("", &marks, 64);
    t->setDeletedHidden(false);
    EXPECT_TRUE(n) << n.status().message();
    return std::make_pair(n ? *n : 0, marks);
  };
  auto a = test::openTable(path);
  auto b = test::openTable(path);
  ASSERT_TRUE(a->openIndex() && b->openIndex());
  ASSERT_TRUE(a->setOrder("code") && b->setOrder("code"));
  auto before = counted(a.get());
  EXPECT_EQ(before.first, 5000u - 5000u / 7);
  EXPECT_EQ(before, expect(a.get(), "at first"));
  // the other copy adds records, some deleted, and deletes old ones; this copy counts before anything else
  // tells it the table grew
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(b->append());
    ASSERT_TRUE(b->setText(0, (i % 2 ? "0" : "Z") + std::to_string(i)));
    if (i % 5 == 0) {
      ASSERT_TRUE(b->setDeleted(true));
    }
    ASSERT_TRUE(b->unlockRecord(b->recNo()));
  }
  for (uint32_t r = 3; r < 5000; r += 211) {
    ASSERT_TRUE(b->lockRecord(r));
    ASSERT_TRUE(b->goTo(r));
    ASSERT_TRUE(b->setDeleted(true));
    ASSERT_TRUE(b->unlockRecord(r));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the time cached pages are trusted
  auto grown = counted(a.get());
  EXPECT_EQ(grown, expect(a.get(), "after the other copy's changes"));
  EXPECT_GT(grown.first, before.first);
  ASSERT_TRUE(a->close() && b->close());

  auto only = test::openTable(path, true);
  ASSERT_TRUE(only->openIndex() && only->setOrder("code"));
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(only->append());
    ASSERT_TRUE(only->setText(0, "B" + std::to_string(i)));
    if (i % 3 == 0) {
      ASSERT_TRUE(only->setDeleted(true));
    }
  }
  // a record of the buffer (the 100th of this copy's, deleted), brought back
  ASSERT_TRUE(only->goTo(5300));
  ASSERT_TRUE(only->deleted());
  ASSERT_TRUE(only->setDeleted(false));
  auto pending = counted(only.get());
  EXPECT_EQ(pending, expect(only.get(), "exclusive, records not yet written"));
  ASSERT_TRUE(only->close());
  auto again = test::openTable(path);
  ASSERT_TRUE(again->openIndex() && again->setOrder("code"));
  EXPECT_EQ(counted(again.get()), pending);
  // the table cut short under the open handle: the count says so, it neither crashes nor counts what is gone
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  again->setDeletedHidden(true);
  auto cut = again->countKeys("");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.status().code(), Status::Code::kCorruption) << cut.status().message();
}

// The directory of a tag's leaves that a closed handle leaves with the bag's file serves the next handle of
// the same file while nobody changed the bag; a change by a copy that was open all along is seen.
TEST(TableIndex, ALeafDirectoryLeftByAClosedHandleServesOnlyAnUnchangedBag) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_NO_FATAL_FAILURE(test::makeCodeTable(path, 20000));
  // the count and a few n-th keys, against a walk
  auto agrees = [](Table* t, const char* when) {
    std::vector<uint32_t> order;
    for (Status s = t->goTop(); s && !t->eof(); s = t->skip(1)) order.push_back(t->recNo());
    auto n = t->keyCount();
    ASSERT_TRUE(n) << when;
    EXPECT_EQ(*n, order.size()) << when;
    for (uint64_t k : {uint64_t(1), uint64_t(order.size() / 3), uint64_t(order.size() - 7), uint64_t(order.size())}) {
      ASSERT_TRUE(t->goToKeyNo(k)) << when;
      EXPECT_EQ(t->recNo(), order[k - 1]) << when << " key " << k;
    }
  };
  auto open = [&](test::TempDir&) {
    auto t = test::openTable(path);
    EXPECT_TRUE(t->openIndex() && t->setOrder("code"));
    return t;
  };
  auto other = open(dir);  // open all along, with its own mapping of the bag
  {
    auto a = open(dir);
    agrees(a.get(), "the first handle");
    ASSERT_TRUE(a->close());
  }
  {
    auto b = open(dir);
    agrees(b.get(), "the next handle, nothing changed");
    ASSERT_TRUE(b->close());
  }
  // the copy open all along adds keys at both ends and in the middle
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(other->append());
    ASSERT_TRUE(other->setText(0, std::string(i % 3 == 0 ? "0" : i % 3 == 1 ? "A5" : "Z") + std::to_string(i)));
    ASSERT_TRUE(other->unlockRecord(other->recNo()));
  }
  {
    auto c = open(dir);
    agrees(c.get(), "the next handle after another copy's changes");
    auto n = c->keyCount();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 20300u);
    ASSERT_TRUE(c->close());
  }
  ASSERT_TRUE(other->close());
}

// Counting and scanning a prefix from the index: the records a walk in order shows, with their fields as
// stored, also those still in the write-behind buffer of exclusive use, and the range's upper end kept.
TEST(TableIndex, APrefixIsCountedAndScannedAsTheOrderedWalkShowsIt) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}, {"QTA", 'N', 8, 2}}));
  auto t = test::openTable(path, true);
  ASSERT_TRUE(t->createTag("code", "Code"));
  ASSERT_TRUE(t->setOrder("code"));
  t->setDeletedHidden(true);
  for (uint32_t i = 1; i <= 2000; ++i) {  // appended after the tag: many still in memory only
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, std::string(i % 4 == 0 ? "B" : "A") + std::to_string(i)));
    ASSERT_TRUE(t->setNumber(1, i));
    if (i % 10 == 0) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  for (std::string prefix : {"B", "A1", ""}) {
    ASSERT_TRUE(t->setScope(expr::Value::text(prefix), expr::Value::text(prefix)));
    if (prefix.empty()) t->clearScope();
    uint64_t walked = 0;
    double sum = 0;
    std::vector<uint32_t> order;
    for (Status s = t->goTop(); s && !t->eof(); s = t->skip(1)) {
      ++walked;
      sum += t->number(1);
      order.push_back(t->recNo());
    }
    t->clearScope();
    auto counted = t->countKeys(prefix);
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, walked) << prefix;
    double scannedSum = 0;
    std::vector<uint32_t> scannedOrder;
    auto scanned = t->scanKeys(prefix, {1}, [&](uint32_t r, const std::vector<std::string_view>& v) {
      scannedSum += std::stod(std::string(v[0]));
      scannedOrder.push_back(r);
      return true;
    });
    ASSERT_TRUE(scanned);
    EXPECT_EQ(*scanned, walked);
    EXPECT_EQ(scannedOrder, order) << prefix;
    EXPECT_DOUBLE_EQ(scannedSum, sum);
    // the scan's marks are the count's, deleted records shown and hidden
    for (bool hidden : {false, true}) {
      t->setDeletedHidden(hidden);
      std::vector<uint64_t> countMarks, scanMarks;
      auto n = t->countKeys(prefix, &countMarks, 64);
      auto m = t->scanKeys(prefix, {}, [](uint32_t, const std::vector<std::string_view>&) { return true; }, &scanMarks, 64);
      ASSERT_TRUE(n && m);
      EXPECT_EQ(*m, *n) << prefix << (hidden ? " hidden" : " shown");
      EXPECT_EQ(scanMarks, countMarks) << prefix << (hidden ? " hidden" : " shown");
      EXPECT_GT(countMarks.size(), 1u) << prefix;
    }
    t->setDeletedHidden(false);
  }
  // the upper end of the range stops the count
  ASSERT_TRUE(t->setScope(expr::Value::text("A"), expr::Value::text("A1")));
  auto upTo = t->countKeys("A");
  ASSERT_TRUE(upTo);
  t->clearScope();
  auto all = t->countKeys("A1");
  ASSERT_TRUE(all);
  EXPECT_EQ(*upTo, *all);
}

// A build larger than its memory budget sorts in runs on disk and merges them: the tags come out the same.
TEST(TableIndex, BuildsBeyondTheMemoryBudgetSortInRunsAndGiveTheSameTags) {
  test::TempDir dir;
  const std::string path = dir.file("big.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 12}, {"DESCR", 'C', 30}, {"QTY", 'N', 8, 1}}));
  std::set<std::string> distinct;
  {
    auto t = test::openTable(path, true);
    std::mt19937 rng(11);
    const char* words[] = {"\xE8lica", "vite", "Vite", "\xC8LICA", "dado", "Dado", "\xE0ncora"};
    for (int i = 0; i < 20000; ++i) {
      ASSERT_TRUE(t->append());
      std::string code = "C" + std::to_string(rng() % 5000);
      distinct.insert(code);
      ASSERT_TRUE(t->setText(0, code));
      ASSERT_TRUE(t->setText(1, std::string(words[rng() % 7]) + " " + std::to_string(rng() % 50)));
      ASSERT_TRUE(t->setNumber(2, double(int(rng() % 20000) - 10000) / 10));
    }
  }
  std::map<std::string, std::vector<uint32_t>> orders[2];
  for (int pass = 0; pass < 2; ++pass) {
    auto t = test::openTable(path, true);
    ASSERT_TRUE(t->openIndex());
    if (pass == 1) t->setIndexSortBudget(64 * 1024);  // runs of about a thousand keys
    ASSERT_TRUE(t->createTag("descr", "Upper(Descr)+Code"));
    ASSERT_TRUE(t->createTag("qty", "Qty", "", false, true));
    ASSERT_TRUE(t->createTag("code", "Code", "", true));
    for (const char* tag : {"descr", "qty", "code"}) {
      ASSERT_TRUE(t->setOrder(tag));
      orders[pass][tag] = walkOrder(*t);
    }
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems[0];
    ASSERT_TRUE(t->close());
    std::filesystem::remove(dir.file("big.cdx"));
  }
  EXPECT_EQ(orders[1], orders[0]);
  EXPECT_EQ(orders[0]["code"].size(), distinct.size());  // unique: one record per code
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().string().find(".run"), std::string::npos) << "temporary run left: " << e.path();
  }
}

TEST(TableIndex, ACancelledBuildLeavesTheBagAsItWasAndABagCanBeDeleted) {
  test::TempDir dir;
  const std::string path = dir.file("t.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}}));
  auto t = test::openTable(path, true);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, std::to_string(i * 37 % 10000)));
  }
  // no bag yet: a cancelled first tag leaves none
  uint64_t calls = 0;
  auto cancel = [&](uint64_t done, uint64_t total) {
    ++calls;
    EXPECT_LE(done, total);
    return done < 5000;
  };
  Status s = t->createTag("code", "Code", "", false, false, cancel);
  EXPECT_EQ(s.code(), Status::Code::kCancelled);
  EXPECT_GT(calls, 1u);
  EXPECT_FALSE(t->hasIndex());
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.cdx")));
  // with a bag: a cancelled second tag leaves the first one alone
  ASSERT_TRUE(t->createTag("code", "Code"));
  s = t->createTag("desc", "Code", "", false, true, cancel);
  EXPECT_EQ(s.code(), Status::Code::kCancelled);
  ASSERT_EQ(t->tagCount(), 1u);
  // and a cancelled replacement keeps the tag it was replacing
  s = t->createTag("code", "Upper(Code)", "", false, true, cancel);
  EXPECT_EQ(s.code(), Status::Code::kCancelled);
  ASSERT_EQ(t->tagCount(), 1u);
  EXPECT_EQ(t->tagInfo(0).keyExpr, "Code");
  EXPECT_FALSE(t->tagInfo(0).descending);
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems[0];
  // deleting the bag: the table goes on in natural order
  ASSERT_TRUE(t->setOrder(1));
  ASSERT_TRUE(t->deleteIndex());
  EXPECT_FALSE(t->hasIndex());
  EXPECT_EQ(t->order(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.cdx")));
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setText(0, "X"));
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->recNo(), 1u);
}

}  // namespace
}  // namespace fondaco::xbase

namespace fondaco::xbase {
namespace {

// A private order over some records: built from a condition into a bag of its own, walked, counted,
// sought and numbered like any order, shared by a read cursor, left as it was by later writes, and gone
// with its file when dropped or when the table closes.
TEST(TemporaryOrder, HoldsTheRecordsTakenAndGoesWithItsFile) {
  test::TempDir dir;
  const std::string path = dir.file("art.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 6}, {"QTY", 'N', 6}}));
  {
    auto t = test::openTable(path, true);
    for (int i = 1; i <= 1000; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, "C" + std::to_string(2000 - i)));
      ASSERT_TRUE(t->setNumber(1, i));
      if (i == 500) {
        ASSERT_TRUE(t->setDeleted(true));
      }
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  auto t = test::openTable(path);
  ASSERT_TRUE(t->openIndex());
  t->setDeletedHidden(true);
  ASSERT_TRUE(t->setOrder(1));
  const std::string bag = dir.file("filtro.cdx");
  long polled = 0;
  // every hundredth record, the deleted one among them
  ASSERT_TRUE(t->createTemporaryOrder(bag, "Code", [&] { return static_cast<int>(t->number(1)) % 100 == 0; },
                                      [&](uint64_t, uint64_t) { return ++polled > 0; }));
  EXPECT_EQ(polled, 100);
  EXPECT_EQ(t->temporaryOrder(), 2);
  EXPECT_EQ(t->order(), 2);
  EXPECT_TRUE(std::filesystem::exists(bag));
  auto count = t->keyCount();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 10u);  // 9 shown: the deleted record's key is there, hidden
  std::vector<int> seen;
  ASSERT_TRUE(t->goTop());
  while (!t->eof()) {
    seen.push_back(static_cast<int>(t->number(1)));
    ASSERT_TRUE(t->skip(1));
  }
  EXPECT_EQ(seen, (std::vector<int>{1000, 900, 800, 700, 600, 400, 300, 200, 100}));  // by code: C1000 first
  ASSERT_TRUE(t->goToKeyNo(3));
  EXPECT_EQ(t->number(1), 800);
  auto found = t->seek(expr::Value::text("C1700"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
  EXPECT_EQ(t->number(1), 300);
  found = t->seek(expr::Value::text("C1701"));  // a record the order does not hold
  EXPECT_FALSE(*found);
  ASSERT_TRUE(t->goBottom());
  ASSERT_TRUE(t->skip(-1));
  EXPECT_EQ(t->number(1), 200);
  // a read cursor walks the same order; the table's own tag is still there and kept on writes
  {
    Cursor c(*t);
    ASSERT_TRUE(c.setOrder(2));
    ASSERT_TRUE(c.goTop());
    EXPECT_EQ(c.number(1), 1000);
  }
  ASSERT_TRUE(t->setOrder(1));
  ASSERT_TRUE(t->setOrder(2));
  ASSERT_TRUE(t->seek(expr::Value::text("C1900")));
  ASSERT_TRUE(t->lockRecord(t->recNo()));
  ASSERT_TRUE(t->setText(0, "Z1900"));
  ASSERT_TRUE(t->flush());
  ASSERT_TRUE(t->unlockRecord(t->recNo()));
  ASSERT_TRUE(t->setOrder(1));
  ASSERT_TRUE(*t->seek(expr::Value::text("Z1900")));
  std::vector<std::string> problems;
  ASSERT_TRUE(t->checkIndex(&problems));
  EXPECT_TRUE(problems.empty());
  // dropped: the file goes and the order with it
  ASSERT_TRUE(t->dropTemporaryOrder());
  EXPECT_FALSE(std::filesystem::exists(bag));
  EXPECT_EQ(t->temporaryOrder(), 0);
  EXPECT_FALSE(t->setOrder(2));
  // built again and the table closed: the file goes too
  ASSERT_TRUE(t->createTemporaryOrder(bag, "Qty", [] { return true; }));
  EXPECT_TRUE(std::filesystem::exists(bag));
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->number(1), 1);
  t.reset();
  EXPECT_FALSE(std::filesystem::exists(bag));
}

}  // namespace
}  // namespace fondaco::xbase
