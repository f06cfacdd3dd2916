// The table driver on real files: layout on disk, typed fields, positions, memos, pack and zap, sharing.
#include "xbase/table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fondaco::xbase {
namespace {

using test::openTable;
using test::readFile;
using test::TempDir;

// Seven fields covering the C, N, D, L and M types. Tests address them by position, so 2 is the
// N10.2 price, 3 the N5.0 quantity and 6 the memo; reordering the list breaks them. The widths add
// up to 74, and the deletion flag makes a 75-byte record.
std::vector<FieldDef> articleFields() {
  return {{"CodArt", 'C', 10}, {"Descr", 'C', 30}, {"Prezzo", 'N', 10, 2}, {"Qta", 'N', 5, 0},
          {"DataUlt", 'D', 8},  {"Attivo", 'L', 1}, {"Note", 'M', 10}};
}

// Each byte goes through uint8_t first because plain char may be signed, and a byte such as 0xF5
// would otherwise spread its sign bit over the higher ones.
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }
uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
// The memo file keeps its numbers high byte first, the opposite of the .dbf header, hence a second
// reader.
uint32_t be32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}

TEST(TableCreate, WritesTheFoxPro2LayoutOtherProgramsExpect) {
  TempDir dir;
  const auto path = dir.file("artic.dbf");
  ASSERT_TRUE(Table::create(path, articleFields()));
  const std::string b = readFile(path);
  // 32 bytes of fixed header, 32 for each of the seven fields and one terminator byte: 257.
  const size_t hlen = 32 + 32 * 7 + 1;
  // With no records, the only byte after the header is the end-of-file mark.
  ASSERT_EQ(b.size(), hlen + 1);
  EXPECT_EQ(uint8_t(b[0]), 0xF5);  // FoxPro 2.x with memo
  EXPECT_EQ(le32(b, 4), 0u);
  EXPECT_EQ(le16(b, 8), hlen);
  EXPECT_EQ(le16(b, 10), 1 + 10 + 30 + 10 + 5 + 8 + 1 + 10);
  EXPECT_EQ(uint8_t(b[29]), 0x03);  // Windows-1252
  // The length is passed explicitly because the literal contains a NUL; without it the string
  // would stop at six characters and the padding would go unchecked.
  EXPECT_EQ(std::string(b.data() + 32, 7), std::string("CODART\0", 7));  // upper case, NUL padded
  EXPECT_EQ(b[32 + 11], 'C');
  // Descriptors start at 32, so the second is at 64, with its displacement 12 bytes in. The value
  // is 11: one deletion flag plus the ten bytes of the first field.
  EXPECT_EQ(le32(b, 32 + 32 + 12), 11u);  // displacement of the second field
  // The third descriptor starts at 96; its width is at byte 16 and its decimals at byte 17.
  EXPECT_EQ(uint8_t(b[32 + 2 * 32 + 16]), 10);
  EXPECT_EQ(uint8_t(b[32 + 2 * 32 + 17]), 2);
  EXPECT_EQ(uint8_t(b[hlen - 1]), 0x0D);
  EXPECT_EQ(uint8_t(b[hlen]), 0x1A);

  const std::string m = readFile(dir.file("artic.fpt"));
  ASSERT_EQ(m.size(), 512u);
  // The 512-byte header takes up blocks 0 to 7 of 64 bytes each, so the first memo goes to block
  // 8.
  EXPECT_EQ(be32(m, 0), 8u);  // first free block
  EXPECT_EQ((uint8_t(m[6]) << 8) | uint8_t(m[7]), 64);
}

TEST(TableCreate, TableWithoutMemoHasNoMemoFile) {
  TempDir dir;
  ASSERT_TRUE(Table::create(dir.file("t.dbf"), {{"A", 'C', 5}}));
  EXPECT_EQ(uint8_t(readFile(dir.file("t.dbf"))[0]), 0x03);
  EXPECT_FALSE(Env::posix()->exists(dir.file("t.fpt")));
}

// A table another program wrote with two fields of one name opens: the second gets its position after the
// name, each field reads its own bytes, and a third field is still found by its name.
TEST(TableOpen, FieldsOfOneNameAreToldApartByPosition) {
  test::TempDir dir;
  const std::string path = dir.file("doppi.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODICE", 'C', 4}, {"ALTRO", 'C', 3}, {"NOTE", 'C', 5}}));
  {
    auto t = openTable(path, true);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "AB12"));
    ASSERT_TRUE(t->setText(1, "xyz"));
    ASSERT_TRUE(t->setText(2, "nota"));
    ASSERT_TRUE(t->close());
  }
  {
    // the second descriptor's name made the first's
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char name[11] = {'C', 'O', 'D', 'I', 'C', 'E', 0, 0, 0, 0, 0};
    // Offset 64 is the 32-byte header plus the first 32-byte descriptor. Only the 11 name bytes
    // change, so type, width and displacement of the second field stay valid. The table is closed
    // before this, so no open handle still holds the old name.
    ASSERT_EQ(::pwrite(fd, name, sizeof name, 64), static_cast<ssize_t>(sizeof name));
    ::close(fd);
  }
  auto t = openTable(path);
  ASSERT_EQ(t->fieldCount(), 3u);
  EXPECT_EQ(t->field(0).name, "CODICE");
  EXPECT_EQ(t->field(1).name, "CODICE_2");
  ASSERT_TRUE(t->goTo(1));
  // The lookup ignores case and gives the plain name to the first of the two fields; the second
  // answers only to its suffixed name.
  EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("codice"))), "AB12");
  EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("Codice_2"))), "xyz");
  EXPECT_EQ(t->trimmedText("NOTE"), "nota");
}

// Tables of one layout opened one after the other each read their own count and fields; a table made again
// with another layout under the same name, or a header damaged since, is read as it is now.
TEST(TableOpen, EveryOpenReadsItsOwnHeaderWhateverWasOpenedBefore) {
  test::TempDir dir;
  // Builds or rebuilds a table with the given number of records and returns its path. It uses
  // EXPECT throughout because gtest's ASSERT macros return without a value, which a lambda
  // returning a string does not allow.
  auto make = [&](const std::string& name, std::vector<FieldDef> fields, int records) {
    const std::string path = dir.file(name);
    CreateOptions replace;
    replace.replace = true;
    EXPECT_TRUE(Table::create(path, std::move(fields), replace));
    auto t = openTable(path, true);
    for (int i = 0; i < records; ++i) {
      EXPECT_TRUE(t->append());
      EXPECT_TRUE(t->setText(0, "R" + std::to_string(i)));
    }
    EXPECT_TRUE(t->close());
    return path;
  };
  const std::string a = make("a.dbf", {{"CODICE", 'C', 10}, {"QTA", 'N', 5}}, 3);
  const std::string b = make("b.dbf", {{"CODICE", 'C', 10}, {"QTA", 'N', 5}}, 7);
  EXPECT_EQ(openTable(a)->recordCount(), 3u);
  EXPECT_EQ(openTable(b)->recordCount(), 7u);
  {
    auto t = openTable(a);
    EXPECT_EQ(t->fieldIndex("qta"), 1);
    EXPECT_EQ(t->fieldIndex("NOTE"), -1);
  }
  // Same path as before, so `a` now names a file with three fields instead of two, QTA moved from
  // position 1 to 2, and two records instead of three. Anything remembered from the earlier opens
  // would show up in the checks below.
  make("a.dbf", {{"CODICE", 'C', 12}, {"NOTE", 'C', 4}, {"QTA", 'N', 5}}, 2);
  {
    auto t = openTable(a);
    EXPECT_EQ(t->recordCount(), 2u);
    ASSERT_EQ(t->fieldCount(), 3u);
    EXPECT_EQ(t->field(0).width, 12);
    EXPECT_EQ(t->fieldIndex("QTA"), 2);
    EXPECT_EQ(t->fieldIndex("note"), 1);
  }
  {
    // the record length made shorter than the fields: damage, refused however often a good one was read
    const int fd = ::open(b.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char len[2] = {5, 0};
    // Bytes 10 and 11 hold the record length. The fields need 1 + 10 + 5 = 16 bytes, so a length
    // of 5 cannot hold them. This table was opened successfully above, and that must not help it
    // now.
    ASSERT_EQ(::pwrite(fd, len, 2, 10), 2);
    ::close(fd);
  }
  OpenOptions o;
  EXPECT_FALSE(Table::open(b, o));
}

TEST(TableCreate, RefusesBadFieldLists) {
  TempDir dir;
  // In order: no fields, a 12-character name for an 11-byte slot, a leading digit, a hyphen, two
  // names differing only in case, a zero width, a C and an N field too wide, decimals that leave
  // no room, an unknown type. For N4.3, one digit, the point and three decimals already need five
  // places.
  const std::vector<std::vector<FieldDef>> bad = {
      {},
      {{"TOOLONGNAME1", 'C', 5}},
      {{"1ABC", 'C', 5}},
      {{"A-B", 'C', 5}},
      {{"A", 'C', 5}, {"a", 'N', 5}},
      {{"A", 'C', 0}},
      {{"A", 'C', 255}},
      {{"A", 'N', 21}},
      {{"A", 'N', 4, 3}},
      {{"A", 'X', 5}},
  };
  for (const auto& fields : bad) {
    Status s = Table::create(dir.file("t.dbf"), fields);
    // The empty list has no first field to name, so the message guards against indexing it.
    EXPECT_EQ(s.code(), Status::Code::kInvalidArgument) << (fields.empty() ? "" : fields[0].name);
  }
}

// gtest builds a new fixture object for each test, so every test starts with its own directory and
// an empty table of the article fields.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("artic.dbf");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // table.
    ASSERT_TRUE(Table::create(path_, articleFields()));
  }
  std::unique_ptr<Table> open(bool exclusive = false) { return openTable(path_, exclusive); }
  int idx(Table& t, const char* name) { return t.fieldIndex(name); }

  TempDir dir_;
  std::string path_;
};

TEST_F(TableTest, FieldsByNameAnyCaseAndByPosition) {
  auto t = open();
  EXPECT_EQ(t->fieldIndex("codart"), 0);
  EXPECT_EQ(t->fieldIndex("CODART"), 0);
  EXPECT_EQ(t->fieldIndex("Note"), 6);
  EXPECT_EQ(t->fieldIndex("missing"), -1);
  // Names are given in mixed case at creation and come back in upper case.
  EXPECT_EQ(t->field(2).name, "PREZZO");
  EXPECT_EQ(t->field(2).decimals, 2);
}

// Values are written through one handle, which is closed before a second one reads them, so the
// checks see what reached the file rather than the writer's own record buffer.
TEST_F(TableTest, TypedValuesSurviveAReopen) {
  {
    auto t = open();
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "A001"));
    // The accented letters are single Windows-1252 bytes. The text is 12 bytes long, which leaves
    // 18 blanks in the 30-byte field when it is read back.
    ASSERT_TRUE(t->setText(1, "Caff\xE8 perch\xE9"));
    ASSERT_TRUE(t->setNumber(2, 1234.565));
    ASSERT_TRUE(t->setNumber(3, -42));
    ASSERT_TRUE(t->setDate(4, cal::fromYmd(2024, 2, 29)));
    ASSERT_TRUE(t->setLogical(5, true));
    ASSERT_TRUE(t->setMemo(6, "prima riga\r\nseconda riga"));
    ASSERT_TRUE(t->close());
  }
  auto t = open();
  ASSERT_EQ(t->recordCount(), 1u);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->text(0), "A001      ");
  EXPECT_EQ(t->text(1), std::string("Caff\xE8 perch\xE9") + std::string(18, ' '));
  EXPECT_EQ(t->raw(2), "   1234.57");  // half away from zero on the decimal digits
  EXPECT_DOUBLE_EQ(t->number(2), 1234.57);
  EXPECT_EQ(t->raw(3), "  -42");
  EXPECT_EQ(t->date(4), cal::fromYmd(2024, 2, 29));
  EXPECT_EQ(t->raw(4), "20240229");
  EXPECT_TRUE(t->logical(5));
  EXPECT_EQ(*t->memo(6), "prima riga\r\nseconda riga");
  EXPECT_EQ(*t->display(4), "2024-02-29");
}

TEST_F(TableTest, NumbersTooWideAreRefusedAndTheOldValueStays) {
  auto t = open();
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setNumber(2, 1.5));
  // `stored` is null for values that must be refused; that branch never reads it and compares with
  // the earlier bytes instead.
  struct Case {
    int field;
    double value;
    bool fits;
    const char* stored;
  } cases[] = {
      {2, 9999999.99, true, "9999999.99"},  // N10.2: 7 digits, point, 2 decimals
      {2, 10000000, false, nullptr},
      {2, -999999.99, true, "-999999.99"},  // the sign takes a place
      {2, -1000000, false, nullptr},
      {2, 9999999.995, false, nullptr},  // rounding carries it over the width
      {3, 99999, true, "99999"},
      {3, -9999, true, "-9999"},
      {3, -10000, false, nullptr},
      {3, -0.4, true, "    0"},  // no negative zero
  };
  for (const auto& c : cases) {
    // Copied into a string of its own, since `raw` gives a view and the next call may change the
    // bytes behind it.
    const std::string before(t->raw(c.field));
    Status s = t->setNumber(c.field, c.value);
    EXPECT_EQ(s.isOk(), c.fits) << c.value;
    if (c.fits) {
      // Numbers are stored right-aligned, so the expected text is compared with the end of the
      // field and any leading blanks are left out.
      EXPECT_EQ(std::string(t->raw(c.field)).substr(t->raw(c.field).size() - std::strlen(c.stored)), c.stored);
      // xBase programs traditionally fill a numeric field with asterisks when a value overflows
      // it; here an overflow is an error instead and no asterisk gets stored.
      EXPECT_EQ(t->raw(c.field).find('*'), std::string_view::npos);
    } else {
      EXPECT_EQ(s.code(), Status::Code::kInvalidArgument);
      EXPECT_NE(s.message().find(t->field(c.field).name), std::string::npos) << s.message();
      EXPECT_EQ(std::string(t->raw(c.field)), before) << "old value kept";
    }
  }
}

TEST_F(TableTest, TextLongerThanTheFieldIsRefusedUnlessAskedToCut) {
  auto t = open();
  ASSERT_TRUE(t->append());
  // Eleven characters for a field of ten. The third argument, left out here, is what allows
  // cutting.
  EXPECT_FALSE(t->setText(0, "12345678901"));
  EXPECT_TRUE(t->setText(0, "1234567890    "));  // blanks beyond the width do not count
  EXPECT_TRUE(t->setText(0, "abcdefghijklmno", true));
  EXPECT_EQ(t->text(0), "abcdefghij");
  EXPECT_EQ(t->setNumber(0, 1).code(), Status::Code::kInvalidArgument);  // wrong type
}

TEST_F(TableTest, PositionsFollowXbaseRules) {
  auto t = open(true);
  // An empty table stands at both ends at once.
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setNumber(3, i));
  }
  ASSERT_TRUE(t->goTo(3));
  ASSERT_TRUE(t->setDeleted(true));
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(t->recNo(), 1u);
  // Moving back from the first record sets the beginning-of-file flag but keeps the position on
  // record 1; there is no record 0.
  ASSERT_TRUE(t->skip(-1));
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recNo(), 1u);
  ASSERT_TRUE(t->goBottom());
  EXPECT_EQ(t->recNo(), 5u);
  ASSERT_TRUE(t->skip(1));
  EXPECT_TRUE(t->eof());
  // End of file is a position of its own, one past the last record: 5 + 1. Skipping back from it
  // lands on record 5 again.
  EXPECT_EQ(t->recNo(), 6u);
  EXPECT_EQ(t->number(3), 0.0);  // the end-of-file record is blank
  EXPECT_EQ(t->text(0), std::string(10, ' '));
  ASSERT_TRUE(t->skip(-1));
  EXPECT_EQ(t->recNo(), 5u);

  // Deleted records: visible by default, skipped when hidden, reached by goTo.
  std::vector<uint32_t> seen;
  t->setDeletedHidden(true);
  // The usual walk over a table: `goTop` finds the first visible record and `skip` moves on until
  // end of file. Record 3 is deleted and must not turn up.
  for (t->goTop(); !t->eof(); t->skip()) seen.push_back(t->recNo());
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 4, 5}));
  ASSERT_TRUE(t->goTo(4));
  ASSERT_TRUE(t->skip(-1));
  // Going back from 4 passes over the hidden record 3.
  EXPECT_EQ(t->recNo(), 2u);
  ASSERT_TRUE(t->goTo(3));
  EXPECT_TRUE(t->deleted());
  ASSERT_TRUE(t->setDeleted(false));  // recall
  ASSERT_TRUE(t->goTo(3));
  EXPECT_FALSE(t->deleted());
  // A number beyond the last record is no error; the call succeeds and leaves the table at end of
  // file.
  ASSERT_TRUE(t->goTo(99));
  EXPECT_TRUE(t->eof());
}

TEST_F(TableTest, AllRecordsDeletedAndHiddenLooksEmpty) {
  auto t = open(true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setDeleted(true));
  }
  t->setDeletedHidden(true);
  // With each record hidden, the move succeeds but finds nothing to stand on, so the flags read as
  // for a table without records even though three are stored.
  ASSERT_TRUE(t->goTop());
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  ASSERT_TRUE(t->goBottom());
  EXPECT_TRUE(t->eof());
}

TEST_F(TableTest, MemoBlocksAreReusedWhenTheTextFitsAndAddedWhenItGrows) {
  auto t = open(true);
  ASSERT_TRUE(t->append());
  ASSERT_TRUE(t->setMemo(6, std::string(100, 'a')));  // 8 + 100 bytes: two 64-byte blocks
  const std::string first(t->raw(6));
  EXPECT_EQ(first, "         8");
  ASSERT_TRUE(t->setMemo(6, std::string(120, 'b')));  // 128 bytes still fit the two blocks
  EXPECT_EQ(std::string(t->raw(6)), first);
  // 8 + 121 is 129 bytes, which needs a third block. The memo held blocks 8 and 9, so the new run
  // starts at 10.
  ASSERT_TRUE(t->setMemo(6, std::string(121, 'c')));  // one byte more: new blocks at the end
  EXPECT_EQ(std::string(t->raw(6)), "        10");
  const std::string big(200000, 'x');
  ASSERT_TRUE(t->setMemo(6, big));
  EXPECT_EQ(*t->memo(6), big);
  // An empty text stores no block; the field's pointer goes blank, and a blank pointer reads back
  // as an empty memo.
  ASSERT_TRUE(t->setMemo(6, ""));
  EXPECT_EQ(std::string(t->raw(6)), std::string(10, ' '));
  EXPECT_EQ(*t->memo(6), "");
}

TEST_F(TableTest, PackRemovesDeletedRecordsAndCompactsTheMemoFile) {
  auto t = open(true);
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setNumber(3, i));
    // The memo is written twice so that many records outgrow their blocks. Record 50 goes from
    // 2508 to 3008 bytes, 40 blocks to 47, and has to move; record 2 goes from 108 to 128, still
    // two blocks, and stays in place.
    ASSERT_TRUE(t->setMemo(6, std::string(size_t(i) * 50, char('a' + i % 26))));
    ASSERT_TRUE(t->setMemo(6, std::string(size_t(i) * 60, char('a' + i % 26))));  // leaves old blocks behind
    if (i % 3 == 0) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  // The size is taken from the file itself, so pending writes must get there first.
  ASSERT_TRUE(t->flush());
  const size_t memoBefore = readFile(dir_.file("artic.fpt")).size();
  uint64_t lastDone = 0;
  // The callback gets the records done so far and returns true to go on; returning false cancels
  // the pack.
  ASSERT_TRUE(t->pack([&](uint64_t done, uint64_t) {
    lastDone = done;
    return true;
  }));
  // Progress counts the records read, deleted ones included: 50, although only 34 remain after the
  // 16 multiples of 3 are gone.
  EXPECT_EQ(lastDone, 50u);
  EXPECT_EQ(t->recordCount(), 34u);
  int n = 0;
  for (t->goTop(); !t->eof(); t->skip()) {
    // Records move up during a pack, so the original number comes from the quantity field, and
    // from it the memo each record must still own.
    const int i = int(t->number(3));
    EXPECT_NE(i % 3, 0);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(*t->memo(6), std::string(size_t(i) * 60, char('a' + i % 26)));
    ++n;
  }
  EXPECT_EQ(n, 34);
  ASSERT_TRUE(t->close());
  EXPECT_LT(readFile(dir_.file("artic.fpt")).size(), memoBefore / 2);
  // Header of 257 bytes, 34 records of 75 and the end mark. The working file with the .pack suffix
  // must be gone as well.
  EXPECT_EQ(readFile(path_).size(), size_t(32 + 32 * 7 + 1) + 34 * 75 + 1);
  EXPECT_FALSE(Env::posix()->exists(path_ + ".pack"));
}

TEST_F(TableTest, PackCancelledLeavesTheTableAsItWas) {
  auto t = open(true);
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setNumber(3, i % 1000));
    if (i % 2) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  // Stops the pack partway, once 2000 of the 3000 records are done. Half the records are deleted,
  // so a pack that took effect would show in the count.
  Status s = t->pack([](uint64_t done, uint64_t) { return done < 2000; });
  EXPECT_EQ(s.code(), Status::Code::kCancelled);
  EXPECT_EQ(t->recordCount(), 3000u);
  EXPECT_FALSE(Env::posix()->exists(path_ + ".pack"));
}

TEST_F(TableTest, ZapAndPackNeedExclusiveUse) {
  {
    auto t = open();
    ASSERT_TRUE(t->append());
    // On a shared handle both calls fail as a wrong use of the table, not as a lock conflict, even
    // though nobody else has it open.
    EXPECT_EQ(t->zap().code(), Status::Code::kInvalidArgument);
    EXPECT_EQ(t->pack().code(), Status::Code::kInvalidArgument);
  }
  auto t = open(true);
  ASSERT_TRUE(t->goTo(1));
  ASSERT_TRUE(t->setMemo(6, "x"));
  ASSERT_TRUE(t->zap());
  EXPECT_EQ(t->recordCount(), 0u);
  EXPECT_TRUE(t->eof());
  ASSERT_TRUE(t->close());
  EXPECT_EQ(readFile(path_).size(), size_t(32 + 32 * 7 + 1 + 1));
  // Zap cuts the memo file back to its bare header too, dropping the memo just written.
  EXPECT_EQ(readFile(dir_.file("artic.fpt")).size(), 512u);
}

TEST_F(TableTest, ReadOnlyTablesRefuseEveryWrite) {
  {
    auto t = open();
    ASSERT_TRUE(t->append());
  }
  // The third argument opens the table read-only. Even a record lock is refused on such a handle.
  auto t = openTable(path_, false, true);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->setText(0, "x").code(), Status::Code::kReadOnly);
  EXPECT_EQ(t->append().code(), Status::Code::kReadOnly);
  EXPECT_EQ(t->lockRecord(1).code(), Status::Code::kReadOnly);
}

TEST_F(TableTest, ImportCheckRejectsAWholeRowBeforeWriting) {
  // `encodeFromText` only turns text into field bytes, so it works here on a table with no
  // records, and the count at the end confirms nothing was added.
  auto t = open();
  std::string bytes;
  // text saying more decimals than the field keeps is refused, not rounded; trailing zeros are fine
  EXPECT_EQ(t->encodeFromText(2, "12.345", &bytes).code(), Status::Code::kInvalidArgument);
  EXPECT_TRUE(t->encodeFromText(2, "12.350", &bytes));
  EXPECT_EQ(bytes, "     12.35");
  EXPECT_TRUE(t->encodeFromText(4, "2024-02-29", &bytes));
  EXPECT_EQ(bytes, "20240229");
  // An empty date is valid and becomes eight blanks, while 29 February of a year that is not a
  // leap year is refused.
  EXPECT_TRUE(t->encodeFromText(4, "", &bytes));
  EXPECT_EQ(bytes, "        ");
  EXPECT_FALSE(t->encodeFromText(4, "2023-02-29", &bytes));
  EXPECT_FALSE(t->encodeFromText(2, "abc", &bytes));
  // Nine digits, the point and two decimals make 12 places for a field of 10.
  EXPECT_FALSE(t->encodeFromText(2, "123456789", &bytes));
  EXPECT_FALSE(t->encodeFromText(5, "forse", &bytes));
  EXPECT_EQ(t->recordCount(), 0u);
}

// ---- sharing ----

TEST_F(TableTest, ExclusiveAndSharedOpensExcludeEachOther) {
  {
    auto shared = open();
    OpenOptions o;
    o.exclusive = true;
    auto ex = Table::open(path_, o);
    ASSERT_FALSE(ex.isOk());
    EXPECT_EQ(ex.status().code(), Status::Code::kLockConflict);
    EXPECT_NE(ex.status().message().find(path_), std::string::npos);
    auto second = open();  // shared with shared is fine
    ASSERT_NE(second, nullptr);
  }
  // The shared handles above are closed by the end of their block; one still open would make this
  // exclusive open fail.
  auto ex = open(true);
  auto again = Table::open(path_);
  ASSERT_FALSE(again.isOk());
  EXPECT_EQ(again.status().code(), Status::Code::kLockConflict);
  // Destroying the handle gives up its exclusive hold, so the next open succeeds.
  ex.reset();
  EXPECT_TRUE(Table::open(path_).isOk());
}

// Asks the kernel whether another open file description could take a write lock on one byte.
bool byteLockedByOthers(const std::string& path, off_t off) {
  const int fd = ::open(path.c_str(), O_RDWR);
  // Zero-initialised because the open-file-description lock commands require `l_pid` to be 0.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = 1;
  // These locks belong to the open file description, not to the process, so one held by a handle
  // in this same process counts as another's. The kernel overwrites `fl` with a lock in the way,
  // or sets its type to F_UNLCK if there is none.
  fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

TEST_F(TableTest, RecordLocksSitAtFoxProOffsetsAndConflictAcrossHandles) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a->append());  // record 1, locked by a
  ASSERT_TRUE(a->unlockAll());
  ASSERT_TRUE(a->append());  // record 2
  ASSERT_TRUE(a->unlockAll());

  ASSERT_TRUE(a->lockRecord(2));
  // A record's lock is the byte at 0x7FFFFFFE minus its number, so record 2 is at 0x7FFFFFFC.
  // These positions must not shift, or programs using the same scheme would no longer see each
  // other's locks.
  EXPECT_TRUE(byteLockedByOthers(path_, 0x7FFFFFFE - 2));
  EXPECT_FALSE(byteLockedByOthers(path_, 0x7FFFFFFE - 1));
  EXPECT_EQ(b->lockRecord(2).code(), Status::Code::kLockConflict);
  EXPECT_TRUE(b->lockRecord(1));
  // A lock on the whole file must fail while another handle holds even one record, here record 2.
  EXPECT_EQ(b->lockFile().code(), Status::Code::kLockConflict);

  // Keep-others and release-others.
  EXPECT_EQ(a->lockRecord(1, true).code(), Status::Code::kLockConflict);
  ASSERT_TRUE(b->unlockAll());
  // With true the lock on record 2 is kept beside the new one; with false, below, taking record 1
  // lets go of record 2 and `b` can have it.
  ASSERT_TRUE(a->lockRecord(1, true));
  EXPECT_TRUE(a->isRecordLocked(2));
  ASSERT_TRUE(a->lockRecord(1, false));
  EXPECT_FALSE(a->isRecordLocked(2));
  EXPECT_TRUE(b->lockRecord(2));

  // A second table in the same process does not release the first one's locks.
  ASSERT_TRUE(Table::create(dir_.file("other.dbf"), {{"A", 'C', 3}}));
  {
    auto other = openTable(dir_.file("other.dbf"));
    ASSERT_TRUE(other->append());
    ASSERT_TRUE(other->unlockAll());
  }
  // Classic POSIX locks are tied to the process and easily lost when a descriptor is closed; here
  // the lock of `a` on record 1 must outlive the other table.
  EXPECT_TRUE(byteLockedByOthers(path_, 0x7FFFFFFE - 1));
  ASSERT_TRUE(a->unlockAll());
  EXPECT_FALSE(byteLockedByOthers(path_, 0x7FFFFFFE - 1));
}

TEST_F(TableTest, SharedWritesNeedTheRecordLock) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a->append());
  // No explicit lock is needed, since `append` leaves the new record locked by its handle.
  ASSERT_TRUE(a->setText(0, "X"));
  ASSERT_TRUE(a->unlockRecord(1));
  ASSERT_TRUE(b->goTo(1));
  EXPECT_EQ(b->text(0), "X         ");  // written through on unlock
  // Nobody holds the record at this point; the write is refused because `b` has not locked it
  // itself.
  EXPECT_EQ(b->setText(0, "Y").code(), Status::Code::kInvalidArgument);
  ASSERT_TRUE(b->lockRecord(1));
  ASSERT_TRUE(b->setText(0, "Y"));
  ASSERT_TRUE(b->unlockAll());
  ASSERT_TRUE(a->goTo(1));
  EXPECT_EQ(a->text(0), "Y         ");
}

TEST_F(TableTest, AppendsOfAnotherCopyAreSeen) {
  auto a = open();
  auto b = open();
  EXPECT_EQ(b->recordCount(), 0u);
  ASSERT_TRUE(a->append());
  ASSERT_TRUE(a->append());
  // The count is not fixed at open time: `b` saw 0 above and now sees both records.
  EXPECT_EQ(b->recordCount(), 2u);
  EXPECT_EQ(a->recNo(), 2u);
  EXPECT_TRUE(a->isRecordLocked(2));  // an append comes back locked
  ASSERT_TRUE(b->goTop());
  ASSERT_TRUE(b->skip(1));
  EXPECT_EQ(b->recNo(), 2u);
  ASSERT_TRUE(a->append());
  ASSERT_TRUE(b->skip(1));  // reaches the record appended after b's last look
  EXPECT_EQ(b->recNo(), 3u);
  EXPECT_FALSE(b->eof());
  // The other copy's lock on the appended record holds.
  EXPECT_EQ(b->lockRecord(3).code(), Status::Code::kLockConflict);
}

TEST_F(TableTest, ChangesOfAnotherCopyAreSeenByAReaderMovingThroughTheTable) {
  auto a = open();
  auto b = open();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a->append());
    ASSERT_TRUE(a->setNumber(3, i));
  }
  ASSERT_TRUE(a->unlockAll());
  ASSERT_TRUE(b->goTop());  // b's read-ahead now holds all three records
  ASSERT_TRUE(a->lockRecord(2));
  ASSERT_TRUE(a->goTo(2));
  // Record 2 held 1 until now, so a stale copy in `b` is easy to tell from 42.
  ASSERT_TRUE(a->setNumber(3, 42));
  ASSERT_TRUE(a->unlockAll());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a user looking at the screen
  // Moves without taking a lock, so the new value has to reach `b` through an ordinary read.
  ASSERT_TRUE(b->skip(1));
  EXPECT_EQ(b->number(3), 42);
  ASSERT_TRUE(b->lockRecord(2));  // and a lock always brings the record up to date
  EXPECT_EQ(b->number(3), 42);
}

TEST_F(TableTest, RecreatingATableOthersHaveOpenIsRefused) {
  // a table that is there is replaced only when asked, and never while another copy has it open
  CreateOptions replace;
  replace.replace = true;
  auto a = open();
  EXPECT_EQ(Table::create(path_, articleFields()).code(), Status::Code::kInvalidArgument);
  // The replace option gets past the refusal for an existing table, and the open handle `a` is
  // then what stops the call. After `a` is gone, the same call succeeds.
  EXPECT_EQ(Table::create(path_, articleFields(), replace).code(), Status::Code::kLockConflict);
  a.reset();
  EXPECT_EQ(Table::create(path_, articleFields()).code(), Status::Code::kInvalidArgument);
  EXPECT_TRUE(Table::create(path_, articleFields(), replace));
}

TEST_F(TableTest, AFileLockBlocksAppendsOfOthers) {
  auto a = open();
  auto b = open();
  ASSERT_TRUE(a->lockFile());
  // The holder of the file lock can still append; the lock keeps out only other handles.
  ASSERT_TRUE(a->append());
  EXPECT_EQ(b->append().code(), Status::Code::kLockConflict);
  ASSERT_TRUE(a->unlockAll());
  EXPECT_TRUE(b->append());
  EXPECT_EQ(b->recNo(), 2u);
}

TEST(TableFiles, NamesAreMatchedWhateverTheirCase) {
  TempDir dir;
  const std::string src = test::fixture("public-xbase/foxprodb/");
  test::copyFile(src + "calls.dbf", dir.file("calls.dbf"));
  test::copyFile(src + "calls.FPT", dir.file("calls.FPT"));
  // The name asked for is all upper case, while the files are in lower case with an upper-case
  // memo extension. The memo path must come back as spelled on disk.
  auto t = openTable(dir.file("CALLS.DBF"));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->hasMemo());
  EXPECT_EQ(t->memoPath(), dir.file("calls.FPT"));
}

// ---- damage ----

// The real file system, with writes refused once `failWrites` is set.
class FailingEnv : public test::WriteHookEnv {
 public:
  // The hook captures `this` and looks at `failWrites` on each write, so switching it also affects
  // files that are already open.
  explicit FailingEnv(Env* base)
      : WriteHookEnv(base, [this](File& real, uint64_t o, const void* b, size_t n) {
          return failWrites ? Status::ioError(real.path() + ": disco pieno") : real.write(o, b, n);
        }) {}
  bool failWrites = false;
};

TEST_F(TableTest, AFailedWriteLeavesTheHandleRefusingWritesUntilReopened) {
  // Declared before the table so that it is destroyed after it; the handle works through this
  // environment by pointer.
  FailingEnv env(Env::posix());
  OpenOptions o;
  o.env = &env;
  auto t = Table::open(path_, o);
  ASSERT_TRUE(t.isOk());
  ASSERT_TRUE((*t)->append());
  ASSERT_TRUE((*t)->unlockAll());
  env.failWrites = true;
  ASSERT_TRUE((*t)->lockRecord(1));
  // Succeeds although writes already fail, because the change stays in the record buffer until the
  // unlock writes it out.
  ASSERT_TRUE((*t)->setText(0, "X"));
  EXPECT_FALSE((*t)->unlockRecord(1));  // the write-through fails
  env.failWrites = false;
  EXPECT_EQ((*t)->lockRecord(1).code(), Status::Code::kOk);
  // Writes would work again by now, but the handle remembers the failure and keeps refusing
  // changes. Locking still succeeds; only a fresh handle can write.
  EXPECT_EQ((*t)->setText(0, "Y").code(), Status::Code::kBroken);
  EXPECT_EQ((*t)->append().code(), Status::Code::kBroken);
  t.value().reset();
  auto again = open();
  ASSERT_TRUE(again->lockRecord(1));
  EXPECT_TRUE(again->setText(0, "Z"));
}

TEST(TableDamage, DamagedHeadersGiveAClearErrorNamingTheFile) {
  TempDir dir;
  const std::string good = test::fixture("public-xbase/dbase_03.dbf");
  const std::string bytes = readFile(good);
  // Each case takes its own copy of the good bytes and spoils one thing. Bytes 8 and 9 are the
  // header length, 10 and 11 the record length, and byte 7 is the top of the record count, where
  // 0x7F claims over two billion records.
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    Status::Code code;
  } cases[] = {
      {"empty file", [](std::string) { return std::string(); }, Status::Code::kCorruption},
      {"cut inside the header", [](std::string b) { return b.substr(0, 100); }, Status::Code::kCorruption},
      {"cut inside the records", [](std::string b) { return b.substr(0, b.size() - 1000); }, Status::Code::kCorruption},
      {"foreign file", [](std::string) { return std::string("%PDF-1.4 not a table at all, but long enough"); },
       Status::Code::kCorruption},
      {"no terminator", [](std::string b) { b[8] = char(0x60); b[9] = 0; return b; }, Status::Code::kCorruption},
      {"record length too small", [](std::string b) { b[10] = 5; b[11] = 0; return b; }, Status::Code::kCorruption},
      {"huge record count", [](std::string b) { b[7] = 0x7F; return b; }, Status::Code::kCorruption},
  };
  for (const auto& c : cases) {
    // The same path is used for every case, so each open must judge the content written just
    // before it.
    const std::string p = dir.file("damaged.dbf");
    test::writeFile(p, c.damage(bytes));
    auto t = Table::open(p);
    ASSERT_FALSE(t.isOk()) << c.what;
    EXPECT_EQ(t.status().code(), c.code) << c.what << ": " << t.status().message();
    EXPECT_NE(t.status().message().find(p), std::string::npos) << c.what;
  }
}

TEST(TableDamage, DamagedMemoPointersAndBlocksAreReportedNotFollowed) {
  MemEnv env;
  // A 64-byte block size in an in-memory file system, so the files can be edited as strings. Each
  // short memo takes one block, which puts the four at blocks 8 to 11.
  ASSERT_TRUE(Table::create("t.dbf", {{"N", 'M', 10}}, {&env, 64}));
  OpenOptions o;
  o.env = &env;
  o.exclusive = true;
  {
    auto t = Table::open("t.dbf", o);
    ASSERT_TRUE(t.isOk());
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE((*t)->append());
      ASSERT_TRUE((*t)->setMemo(0, "testo " + std::to_string(i)));
    }
    ASSERT_TRUE((*t)->close());
  }
  std::string dbf = *env.get("t.dbf");
  const size_t hlen = 32 + 32 + 1;
  // Replaces one memo pointer. A record is 11 bytes, the flag and ten digits, and the extra 1
  // skips the flag. `rec` counts from 0, while `goTo` counts from 1.
  auto putPtr = [&](int rec, const std::string& p) { dbf.replace(hlen + size_t(rec) * 11 + 1, 10, p); };
  putPtr(0, "      99x9");   // not a number
  putPtr(1, "  99999999");   // beyond the file
  putPtr(2, "         1");   // inside the header
  env.put("t.dbf", dbf);
  std::string fpt = *env.get("t.fpt");
  // A block starts with a 4-byte type and a 4-byte length, high byte first, so byte 4 is the top
  // of the length: 7 becomes 0x7F000007.
  fpt[11 * 64 + 4] = char(0x7F);  // record 4's memo (block 11) now claims far more than the file holds
  env.put("t.fpt", fpt);
  auto t = Table::open("t.dbf", o);
  // The header is sound, so the table opens; bad pointers and lengths come to light only when a
  // memo is read, and each record fails on its own.
  ASSERT_TRUE(t.isOk());
  for (uint32_t r = 1; r <= 4; ++r) {
    ASSERT_TRUE((*t)->goTo(r));
    auto m = (*t)->memo(0);
    EXPECT_EQ(m.status().code(), Status::Code::kCorruption) << r;
    EXPECT_NE(m.status().message().find("t."), std::string::npos);
  }
}

}  // namespace
}  // namespace fondaco::xbase
