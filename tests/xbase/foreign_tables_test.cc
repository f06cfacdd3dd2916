// Tables, memos and values written by other dBase and FoxPro programs read as those programs wrote them.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/codepage.h"
#include "support/test_support.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

using test::fixture;

// Reads fixture tables with Table and compares the results with values known from elsewhere.
// Summary carries one text listing from readSummary to SummaryTest, which matches it against the
// table's header, then walks each record and runs a check. The tests after it look up single
// values by field name, one dBase or FoxPro format at a time. Tests that write do so on copies or
// new tables in a temporary directory, so the fixtures keep their bytes. The last test compares a
// whole table, row by row, with a text export.
struct Summary {
  uint32_t records = 0;
  struct Field {
    std::string name;
    char type;
    int width, decimals;
  };
  std::vector<Field> fields;
};

// The "*_summary.txt" files list the record count and the fields as another library reads them.
Summary readSummary(const std::string& path) {
  // A file that can't be opened gives no lines and so a Summary without fields, which the caller's
  // assertion on the field count catches.
  std::ifstream in(path);
  Summary s;
  std::string line;
  bool inFields = false;
  while (std::getline(in, line)) {
    // The label is 8 characters long and stoul skips the blanks after it, so "Records: 14" gives
    // 14. A label without a number throws.
    if (line.rfind("Records:", 0) == 0) s.records = uint32_t(std::stoul(line.substr(8)));
    // The dashed rule ends the headings. Rows count as fields only after it, so column titles are
    // never taken for a field.
    if (line.rfind("-----", 0) == 0) {
      inFields = true;
      continue;
    }
    if (!inFields || line.empty()) continue;
    std::istringstream ls(line);
    Summary::Field f;
    std::string type;
    // Columns are split at white space, so this relies on field names without blanks; one with a
    // blank would shift type, width and decimals.
    ls >> f.name >> type >> f.width >> f.decimals;
    // Only the first character of the type column counts. An empty column gives a NUL, which
    // matches no real field type.
    f.type = type[0];
    s.fields.push_back(f);
  }
  return s;
}

class SummaryTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SummaryTest, LayoutAndEveryValueRead) {
  const std::string name = GetParam();
  const Summary expected = readSummary(fixture("public-xbase/" + name + "_summary.txt"));
  auto t = test::openTable(fixture("public-xbase/" + name + ".dbf"), false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recordCount(), expected.records);
  // This must stop the test on a mismatch, since the loop below indexes the expected fields by the
  // table's own count.
  ASSERT_EQ(t->fieldCount(), expected.fields.size());
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    const auto& f = t->field(i);
    const auto& e = expected.fields[i];
    EXPECT_EQ(f.type, e.type) << e.name;
    EXPECT_EQ(f.width, e.width) << e.name;
    EXPECT_EQ(f.decimals, e.decimals) << e.name;
    // The cast matters where char is signed: a byte such as 0xC8 would be negative there and pass
    // for ASCII. Fields with such names still have type, width and decimals compared.
    const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) {
      // A prefix test: the table's name may go on after the listed one, but must begin with it in
      // upper case.
      EXPECT_EQ(f.name.rfind(cp::upper(e.name), 0), 0u) << e.name;
    }
  }
  // Every value of every record, memos included, reads without an error.
  for (t->goTop(); !t->eof(); t->skip())
    for (size_t i = 0; i < t->fieldCount(); ++i) ASSERT_TRUE(t->display(i).isOk()) << t->recNo() << " " << i;
  CheckReport report;
  // The return value says that the check ran to its end; what it found is in the report, tested
  // next.
  ASSERT_TRUE(checkTable(t->path(), &report));
  EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
}

INSTANTIATE_TEST_SUITE_P(PublicFixtures, SummaryTest,
                         ::testing::Values("dbase_03", "dbase_03_cyrillic", "dbase_30", "dbase_31", "dbase_83",
                                           "dbase_8b", "dbase_f5"));

TEST(ForeignTables, DBaseIIIWithDbtMemoGivesTheRecordsValues) {
  auto t = test::openTable(fixture("public-xbase/dbase_83.dbf"), false, true);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->number(t->fieldIndex("ID")), 87);
  EXPECT_EQ(*t->display(t->fieldIndex("NAME")), "Assorted Petits Fours");
  EXPECT_EQ(*t->display(t->fieldIndex("THUMBNAIL")), "graphics/00000001/t_1.jpg");
  EXPECT_DOUBLE_EQ(t->number(t->fieldIndex("WEIGHT")), 5.51);
  EXPECT_TRUE(t->logical(t->fieldIndex("TAXABLE")));
  auto memo = t->memo(t->fieldIndex("DESC"));
  ASSERT_TRUE(memo.isOk());
  // rfind from position 0 tests a prefix only. The line break inside the memo must come through as
  // CR and LF.
  EXPECT_EQ(memo->rfind("Our Original assortment...a little taste of heaven for everyone.  Let us\r\nselect", 0), 0u);
  // The expected ending is exactly 20 characters, so any terminator or block padding left on the
  // memo would show here.
  EXPECT_EQ(memo->substr(memo->size() - 20), "and Raspberry Blanc.");
  ASSERT_TRUE(t->goTo(10));
  EXPECT_EQ(*t->display(t->fieldIndex("CODE")), "AB01");
  EXPECT_DOUBLE_EQ(t->number(t->fieldIndex("PRICE")), 37.95);
  EXPECT_FALSE(t->logical(t->fieldIndex("TAXABLE")));
  EXPECT_NE(t->memo(t->fieldIndex("DESC"))->find("judge \"It's a lip Smacker!\""), std::string::npos);
}

TEST(ForeignTables, MissingMemoFileStillOpensAndSaysWhatIsMissing) {
  auto t = test::openTable(fixture("public-xbase/dbase_83_missing_memo.dbf"), false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->hasMemo());
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->number(0), 87);
  auto memo = t->memo(t->fieldIndex("DESC"));
  // The missing file is reported when the memo is read, not at opening, and the message names the
  // file looked for.
  EXPECT_EQ(memo.status().code(), Status::Code::kNotFound);
  EXPECT_NE(memo.status().message().find("dbase_83_missing_memo.dbt"), std::string::npos);
}

TEST(ForeignTables, VisualFoxProBinaryTypesReadAsTheirValues) {
  auto t = test::openTable(fixture("public-xbase/dbase_31.dbf"), false, true);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->number(t->fieldIndex("PRODUCTID")), 1);                  // I
  EXPECT_EQ(*t->display(t->fieldIndex("PRODUCTNAM")), "Chai");
  EXPECT_DOUBLE_EQ(t->number(t->fieldIndex("UNITPRICE")), 18.0);        // Y
  EXPECT_EQ(t->number(t->fieldIndex("UNITSINSTO")), 39);
  EXPECT_FALSE(t->logical(t->fieldIndex("DISCONTINU")));
  EXPECT_TRUE(t->display(t->fieldIndex("_NULLFLAGS")).isOk());          // unknown type: raw text
  ASSERT_TRUE(t->goTo(77));
  EXPECT_EQ(t->number(t->fieldIndex("PRODUCTID")), 77);

  auto v = test::openTable(fixture("public-xbase/dbase_30.dbf"), false, true);
  ASSERT_TRUE(v->goTo(1));
  EXPECT_EQ(v->field(v->fieldIndex("APPNOTES")).width, 4);  // binary memo pointer
  for (uint32_t r = 1; r <= v->recordCount(); ++r) {
    ASSERT_TRUE(v->goTo(r));
    ASSERT_TRUE(v->memo(v->fieldIndex("NOTES")).isOk());
    const auto when = *v->display(v->fieldIndex("FLAGDATE"));  // T: date and time
    // A full value has 19 characters, as in "1999-12-31 23:59:59", with a dash at index 4 and a
    // colon at index 13. An empty one is accepted as no date.
    EXPECT_TRUE(when.empty() || (when.size() == 19 && when[4] == '-' && when[13] == ':')) << when;
  }
}

TEST(ForeignTables, DBaseIVMemosAndFloats) {
  auto t = test::openTable(fixture("public-xbase/dbase_8b.dbf"), false, true);
  ASSERT_TRUE(t->goTo(1));
  // The line break at the end belongs to the stored text and is not trimmed.
  EXPECT_EQ(*t->memo(t->fieldIndex("MEMO")), "First memo\r\n");
  EXPECT_DOUBLE_EQ(t->number(t->fieldIndex("FLOAT")), 1.23456789012346);
  EXPECT_EQ(t->date(t->fieldIndex("DATE")), cal::fromYmd(1970, 1, 1));
  ASSERT_TRUE(t->goTo(3));
  EXPECT_EQ(*t->display(t->fieldIndex("LOGICAL")), "");  // "?" : undecided
}

TEST(ForeignTables, VisualFoxProDatabaseTablesOpenWithTheirUpperCaseMemoFiles) {
  for (const char* name : {"calls", "contacts", "setup", "types"}) {
    auto t = test::openTable(fixture(std::string("public-xbase/foxprodb/") + name + ".dbf"), false, true);
    ASSERT_NE(t, nullptr) << name;
    for (t->goTop(); !t->eof(); t->skip())
      for (size_t i = 0; i < t->fieldCount(); ++i) ASSERT_TRUE(t->display(i).isOk()) << name;
  }
  auto c = test::openTable(fixture("public-xbase/foxprodb/contacts.dbf"), false, true);
  EXPECT_TRUE(c->hasMemo());
}

// peer.expect: recno|*deleted|CODART|DESCR (UTF-8)|PREZZOACQ|ESIS|ULTIMOACQ|ATTIVO|length of NOTE
// Visual FoxPro's bags: integer keys of four bytes, pages with its extra attribute bit, and a key naming a
// field by the long name its database gives it. Each checks clean, seeks find, and a copy changed by us
// (rows added, the bag rebuilt) checks clean again with the same kind of keys.
TEST(ForeignTables, VisualFoxProBagsReadAndAreKeptRight) {
  test::TempDir dir;
  for (const char* name : {"calls", "contacts", "setup", "types"}) {
    SCOPED_TRACE(name);
    for (const char* ext : {".dbf", ".CDX", ".FPT"}) {
      const std::string from = fixture(std::string("public-xbase/foxprodb/") + name + ext);
      // Not every table need have a bag or a memo file, so only those present are copied. The
      // copies keep the upper-case extensions.
      if (std::filesystem::exists(from)) test::copyFile(from, dir.file(std::string(name) + ext));
    }
    auto t = test::openTable(dir.file(std::string(name) + ".dbf"));
    ASSERT_TRUE(t->openIndex());
    // Asked separately from openIndex, which can succeed and still leave a problem to report here.
    ASSERT_TRUE(t->indexProblem().empty()) << t->indexProblem();
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  auto calls = test::openTable(dir.file("calls.dbf"));
  ASSERT_TRUE(calls->openIndex());
  EXPECT_EQ(calls->tagInfo(0).keyLength, 4u);
  ASSERT_TRUE(calls->setOrder("contact_id"));
  auto found = calls->seek(expr::Value::number(3));
  // Two conditions: the search ran without an error, and it found the key.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(calls->recNo(), 12u);
  const int id = calls->fieldIndex("call_id"), contact = calls->fieldIndex("contact_id");
  // These values lie at both ends of the order, and the contact field gets them negated, so both
  // tags take negative and large keys. All fit in a signed four-byte integer.
  for (const double v : {-7.0, 2000000000.0, 100.0}) {
    ASSERT_TRUE(calls->append());
    ASSERT_TRUE(calls->setNumber(size_t(id), v));
    ASSERT_TRUE(calls->setNumber(size_t(contact), -v));
    // Releasing the record writes the pending row and its keys.
    ASSERT_TRUE(calls->unlockRecord(calls->recNo()));
  }
  ASSERT_TRUE(calls->setOrder("call_id"));
  ASSERT_TRUE(calls->goTop());
  // In plain two's complement bytes -7 would sort after the positive numbers; finding it first
  // shows that the keys keep signed order.
  EXPECT_EQ(calls->number(size_t(id)), -7);
  ASSERT_TRUE(calls->goBottom());
  EXPECT_EQ(calls->number(size_t(id)), 2000000000);
  // Closed first, so the checks below read what reached the files and not this handle's memory.
  ASSERT_TRUE(calls->close());
  // The order matters: the first pass checks the bag as single-key updates left it, before the
  // second pass rebuilds it and would hide any damage.
  for (const bool rebuild : {false, true}) {
    auto t = test::openTable(dir.file("calls.dbf"), true);
    ASSERT_TRUE(t->openIndex());
    if (rebuild) {
      ASSERT_TRUE(t->reindex());
    }
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    // A rebuild must keep the four-byte form and not fall back to the eight-byte number keys used
    // elsewhere.
    EXPECT_EQ(t->tagInfo(1).keyLength, 4u);
  }
  // a tag we build on an integer field takes the same four-byte keys
  auto t = test::openTable(dir.file("calls.dbf"), true);
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->createTag("ours", "Call_Id"));
  // The bag held two tags, so the new one has index 2.
  EXPECT_EQ(t->tagInfo(2).keyLength, 4u);
}

// A table reached through a symbolic link finds its memo and bag beside the real file, and keeps the bag
// right when written through the link.
TEST(ForeignTables, ATableOpenedThroughALinkUsesTheMemoAndBagBesideTheRealFile) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("real"));
  std::filesystem::create_directories(dir.file("links"));
  const std::string real = dir.file("real/artic.dbf");
  ASSERT_TRUE(Table::create(real, {{"CODE", 'C', 5}, {"NOTE", 'M', 10}}));
  {
    auto t = test::openTable(real, true);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "A"));
    ASSERT_TRUE(t->setMemo(1, "nota"));
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  // The link differs in directory and in base name, so neither links/other nor real/other has a
  // memo or bag beside it. Only following the link to real/artic finds them.
  std::filesystem::create_symlink(real, dir.file("links/other.dbf"));
  auto t = test::openTable(dir.file("links/other.dbf"));
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->hasMemo());
  ASSERT_TRUE(t->hasIndex());
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setText(0, "B"));
  ASSERT_TRUE(t->setMemo(1, "altra"));
  ASSERT_TRUE(t->close());
  // Reopened by its real path, so a memo or key written beside the link would be missed here.
  auto back = test::openTable(real, false, true);
  ASSERT_TRUE(back->openIndex());
  std::vector<std::string> problems;
  ASSERT_TRUE(back->checkIndex(&problems));
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_TRUE(back->goTo(2));
  EXPECT_EQ(*back->memo(1), "altra");
}

TEST(ForeignTables, ItalianTableReadsAsTheProgramThatWroteItReadsIt) {
  auto t = test::openTable(fixture("xbase-itwin/peer.dbf"), false, true);
  ASSERT_NE(t, nullptr);
  std::ifstream in(fixture("xbase-itwin/peer.expect"));
  std::string line;
  uint32_t n = 0;
  // The rows end at the first line that starts with "tag "; the lines from there on are not rows.
  while (std::getline(in, line) && line.rfind("tag ", 0) != 0) {
    std::vector<std::string> col;
    size_t start = 0;
    // Each turn takes the text up to the next bar and starts again after it, so empty columns are
    // kept. For "7||AB" the bars at 1 and 2 give "7" and "", and start ends at 3.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      col.push_back(line.substr(start, bar - start));
    // The last column has no bar after it, so the loop leaves it to be added here.
    col.push_back(line.substr(start));
    ASSERT_EQ(col.size(), 9u) << line;
    const uint32_t r = uint32_t(std::stoul(col[0]));
    ASSERT_TRUE(t->goTo(r));
    ++n;
    EXPECT_EQ(t->deleted(), col[1] == "*") << r;
    EXPECT_EQ(*t->display(0), col[2]) << r;
    // display gives the text in the table's code page, while the export is UTF-8.
    EXPECT_EQ(cp::toUtf8(*t->display(1)), col[3]) << r;
    EXPECT_EQ(*t->display(2), col[4]) << r;
    EXPECT_EQ(*t->display(3), col[5]) << r;
    const std::string date = *t->display(4);
    // An empty date displays as an empty string, but the export writes it as blanks around two
    // dashes.
    EXPECT_EQ(date.empty() ? "    -  -  " : date, col[6]) << r;
    EXPECT_EQ(t->logical(5) ? "T" : "F", col[7]) << r;
    // Only the memo's length in bytes is compared, not its text.
    EXPECT_EQ(std::to_string(t->memo(6)->size()), col[8]) << r;
  }
  // Without this count, a missing or shortened export would pass with few or no rows compared.
  EXPECT_EQ(n, 2000u);
  EXPECT_EQ(t->recordCount(), 2000u);
}

}  // namespace
}  // namespace fondaco::xbase
