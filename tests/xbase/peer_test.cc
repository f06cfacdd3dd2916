// Independent readers and writers on the same files: Debian's python3-dbfread and python3-dbf.
#include <sstream>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "support/test_support.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

// Absolute path, so that Debian's own interpreter runs, the one its packaged modules are installed
// for, whatever PATH finds first.
const char* kPython = "/usr/bin/python3";

// Keeps a record on one line and a field in one column. The backslash is escaped too, so a stored
// backslash followed by "n" stays distinct from a line feed. Bytes of multibyte UTF-8 characters
// match no case and pass through unchanged.
std::string esc(const std::string& utf8) {
  std::string r;
  for (char c : utf8) {
    switch (c) {
      case '\\': r += "\\\\"; break;
      case '\t': r += "\\t"; break;
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      default: r += c;
    }
  }
  return r;
}

// The current record in the peers' line format.
std::string lineOf(Table& t, uint32_t recno) {
  // The deletion column is written for live records too, as an empty one: live record 3 starts
  // "3\t\t", a deleted one "3\t*\t".
  std::string l = std::to_string(recno) + "\t" + (t.deleted() ? "*" : "");
  for (size_t i = 0; i < t.fieldCount(); ++i) {
    auto v = t.display(i);
    EXPECT_TRUE(v.isOk()) << v.status().toString();
    // A field that cannot be read fails the test but still adds an empty column, so the later ones
    // stay aligned.
    l += "\t" + esc(cp::toUtf8(v.isOk() ? *v : std::string()));
  }
  return l;
}

// A final newline adds no empty element, so the size is the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

class PeerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void writeSample(const std::string& path) {
    ASSERT_TRUE(Table::create(path, {{"CodArt", 'C', 10}, {"Descr", 'C', 40}, {"Prezzo", 'N', 13, 3},
                                     {"Esis", 'N', 9, 0}, {"DataUlt", 'D', 8}, {"Attivo", 'L', 1}, {"Note", 'M', 10}}));
    auto t = test::openTable(path, true);
    for (int i = 1; i <= 200; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, "A" + std::to_string(100000 + i)));
      // Every third record carries bytes above 0x7F, which compare equal only if both sides
      // convert the code page alike.
      ASSERT_TRUE(t->setText(1, i % 3 ? "articolo " + std::to_string(i) : "Caff\xE8 perch\xE9 citt\xE0 \x80 " + std::to_string(i)));
      // Every fourth price is negative, and the fourth decimal does not fit the field: record 4
      // gets -49.3824 for three decimals.
      ASSERT_TRUE(t->setNumber(2, (i % 4 ? 1 : -1) * i * 12.3456));
      ASSERT_TRUE(t->setNumber(3, i * 1000 - 7));
      // Every sixth record keeps the blank date of a new record.
      if (i % 6) {
        ASSERT_TRUE(t->setDate(4, cal::fromYmd(2024, 1, 1) + i * 3));
      }
      ASSERT_TRUE(t->setLogical(5, i % 2 == 0));
      std::string memo;
      // Zero to four lines: record 7 gets two, multiples of 5 an empty memo, except that multiples
      // of 50 then get 5000 bytes.
      for (int k = 0; k < i % 5; ++k) memo += "riga " + std::to_string(k) + " \xE8\r\n";
      if (i % 50 == 0) memo = std::string(5000, 'z');
      ASSERT_TRUE(t->setMemo(6, memo));
      if (i % 7 == 0) {
        ASSERT_TRUE(t->setDeleted(true));
      }
    }
    ASSERT_TRUE(t->close());
  }
  test::TempDir dir_;
};

TEST_F(PeerTest, Python3DbfReadsWhatFondacoWrites) {
  const std::string path = dir_.file("artic.dbf");
  writeSample(path);
  auto t = test::openTable(path, false, true);
  // The fields were created in mixed case; their names are expected back in upper case.
  std::vector<std::string> expected = {"CODART\tDESCR\tPREZZO\tESIS\tDATAULT\tATTIVO\tNOTE"};
  for (t->goTop(); !t->eof(); t->skip()) expected.push_back(lineOf(*t, t->recNo()));

  auto r = test::run({kPython, test::peerScript("read_pydbf.py"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), expected);
}

TEST_F(PeerTest, DbfreadReadsWhatFondacoWrites) {
  const std::string path = dir_.file("artic.dbf");
  writeSample(path);
  auto t = test::openTable(path, false, true);
  std::vector<std::string> live = {"CODART\tDESCR\tPREZZO\tESIS\tDATAULT\tATTIVO\tNOTE"}, deleted;
  for (t->goTop(); !t->eof(); t->skip()) {
    const bool del = t->deleted();
    auto& list = del ? deleted : live;
    // The script lists live and deleted records apart, each numbered from 1. The header already
    // counts in live, so its size is the next number: with record 7 deleted, record 8 becomes live
    // 7 and record 7 becomes deleted 1.
    list.push_back(lineOf(*t, uint32_t(del ? deleted.size() + 1 : live.size())));
  }
  live.push_back("--deleted--");
  live.insert(live.end(), deleted.begin(), deleted.end());

  auto r = test::run({kPython, test::peerScript("read_dbfread.py"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), live);
}

TEST_F(PeerTest, FondacoReadsWhatPython3DbfWrites) {
  const std::string path = dir_.file("peer.dbf");
  auto r = test::run({kPython, test::peerScript("write_pydbf.py"), path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto expected = lines(r.out);
  // The header and 120 records.
  ASSERT_EQ(expected.size(), 121u);

  auto t = test::openTable(path, false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->codePage(), 0x03);
  std::vector<std::string> got = {"CODART\tDESCR\tPREZZO\tQTA\tDATAULT\tATTIVO\tNOTE"};
  for (t->goTop(); !t->eof(); t->skip()) got.push_back(lineOf(*t, t->recNo()));
  EXPECT_EQ(got, expected);
  // The shared reader must be closed before the file is opened for exclusive use below.
  t.reset();

  // And changes made by Fondaco to that file read back right in the peer.
  {
    auto w = test::openTable(path, true);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->goTo(3));
    ASSERT_TRUE(w->setMemo(6, std::string(3000, 'm')));
    ASSERT_TRUE(w->setNumber(2, -0.001));
    ASSERT_TRUE(w->append());
    ASSERT_TRUE(w->setText(0, "NUOVO"));
    ASSERT_TRUE(w->close());
  }
  auto back = test::run({kPython, test::peerScript("read_pydbf.py"), path});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  const auto peerLines = lines(back.out);
  ASSERT_EQ(peerLines.size(), 122u);
  // The header is at index 0, so index n is record n. The columns not set above must still hold
  // what the peer wrote.
  EXPECT_EQ(peerLines[3], "3\t\tA00003\tarticolo 3\t-0.001\t9\t2020-02-03\tF\t" + std::string(3000, 'm'));
  // The twelve characters reach past the empty Descr of the appended record; its later columns are
  // not compared.
  EXPECT_EQ(peerLines[121].substr(0, 12), "121\t\tNUOVO\t\t");
}

// Perl's XBase::Index (Debian's libdbd-xbase-perl) walks every tag Fondaco writes, both built in one go
// and grown key by key, and must meet the records in Fondaco's order.
TEST_F(PeerTest, XBaseIndexReadsEveryTagInFondacosOrder) {
  const std::string path = dir_.file("artic.dbf");
  writeSample(path);
  auto t = test::openTable(path, true);
  struct Def {
    const char* name;
    const char* key;
    const char* cond;
    bool descending;
    const char* type;
  } defs[] = {
      {"codart", "CodArt", "", false, "char"},
      {"descr", "Upper(Descr)+CodArt", "", false, "char"},
      {"prezzo", "Prezzo", "", false, "num"},
      {"data", "DataUlt", "", false, "num"},
      {"esis", "Esis", "", true, "num"},
      {"attivi", "CodArt", "Attivo", false, "char"},
  };
  // Built here over the 200 sample records in one go; the writes below then go through key-by-key
  // updates.
  for (const Def& d : defs) ASSERT_TRUE(t->createTag(d.name, d.key, d.cond, false, d.descending));
  // grow the tags key by key too: new records and changed keys split and rewrite pages
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(t->append());
    // 7919 shares no factor with 1000, so the 600 codes are all different and arrive scattered:
    // N0, N919, N838.
    ASSERT_TRUE(t->setText(0, "N" + std::to_string((i * 7919) % 1000)));
    ASSERT_TRUE(t->setText(1, i % 2 ? "\xE8lica " + std::to_string(i) : "vite " + std::to_string(i)));
    // The factor runs from -2 to 2, so prices take both signs, and every i with i % 5 == 2 gives
    // zero: equal keys, whose order is compared too.
    ASSERT_TRUE(t->setNumber(2, (i % 5 - 2) * 3.25 * i));
    ASSERT_TRUE(t->setNumber(3, (i * 37) % 500));
    ASSERT_TRUE(t->setLogical(5, i % 3 == 0));
  }
  // Moves the keys of 67 existing records, from "A" codes to "M" ones and to new prices.
  for (uint32_t r = 1; r <= 200; r += 3) {
    ASSERT_TRUE(t->goTo(r));
    ASSERT_TRUE(t->setText(0, "M" + std::to_string(r)));
    ASSERT_TRUE(t->setNumber(2, -1.5 * r));
  }
  // Exclusive use holds changed pages in memory, and index_dump reads the file.
  ASSERT_TRUE(t->flush());
  for (size_t i = 0; i < std::size(defs); ++i) {
    ASSERT_TRUE(t->setOrder(defs[i].name));
    std::vector<uint32_t> ours;
    ASSERT_TRUE(t->goTop());
    while (!t->eof()) {
      ours.push_back(t->recNo());
      ASSERT_TRUE(t->skip(1));
    }
    // The type tells index_dump how to read the keys, dates being passed as numbers; the bag holds
    // tag names in upper case.
    auto r = test::run({"/usr/bin/index_dump", std::string("-type=") + defs[i].type, dir_.file("artic.cdx"),
                        cp::upper(defs[i].name)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint32_t> theirs;
    for (const std::string& l : lines(r.out)) {
      // Keys can contain spaces themselves, so the record number is what follows the last one.
      size_t sp = l.find_last_of(' ');
      theirs.push_back(static_cast<uint32_t>(std::stoul(l.substr(sp + 1))));
    }
    EXPECT_EQ(theirs, ours) << defs[i].name;
    // The condition holds for 100 sample records (even i) and 200 added ones (i % 3 == 0). The
    // other tags hold all 800, deleted records included.
    EXPECT_EQ(ours.size(), defs[i].cond[0] ? 100u + 200u : 800u) << defs[i].name;
  }
}

}  // namespace
}  // namespace fondaco::xbase
