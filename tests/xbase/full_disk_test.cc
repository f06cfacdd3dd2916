// Writes refused part way, as a full disk or a file-size limit refuses them: whatever the table, memo or bag
// was growing when the room ran out, the change is taken back and the files stay as they were before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/test_support.h"
#include "xbase/check.h"
#include "xbase/table.h"

namespace fondaco::xbase {
namespace {

// The real file system with a budget of bytes the files may grow by, all together: a write past a file's
// end takes from it, and one that does not fit writes what fits and fails, as a disk that fills up does.
class QuotaEnv : public test::WriteHookEnv {
 public:
  explicit QuotaEnv(Env* base)
      : WriteHookEnv(base, [this](File& real, uint64_t o, const void* b, size_t n) { return write(real, o, b, n); }) {}
  int64_t room = INT64_MAX;

 private:
  Status write(File& real, uint64_t o, const void* b, size_t n) {
    auto size = real.size();
    if (!size) return size.status();
    const uint64_t growth = o + n > *size ? o + n - std::max<uint64_t>(*size, o) : 0;
    if (int64_t(growth) <= room) {
      room -= int64_t(growth);
      return real.write(o, b, n);
    }
    // what fits goes in, then the disk is full
    const uint64_t fits = std::max<uint64_t>(*size, o) - o + uint64_t(std::max<int64_t>(room, 0));
    if (fits > 0) real.write(o, b, std::min<uint64_t>(fits, n));
    room = 0;
    return Status::ioError(real.path() + ": spazio su disco esaurito");
  }
};

std::string codeOf(int i) { return "C" + std::to_string((i * 7919) % 100003); }
std::string descrOf(int i) { return "articolo " + std::to_string((i * 104729) % 99991) + " di prova"; }
std::string noteOf(int i) { return std::string(size_t(i % 7) * 90, char('a' + i % 26)); }

// What a table holds, record by record, as the program reads it.
std::map<uint32_t, std::string> contents(Table& t) {
  std::map<uint32_t, std::string> out;
  const uint32_t n = t.recordCount();
  for (uint32_t r = 1; r <= n; ++r) {
    EXPECT_TRUE(t.goTo(r));
    std::string row = t.deleted() ? "*" : " ";
    for (size_t i = 0; i < t.fieldCount(); ++i) {
      auto v = t.display(i);
      row += (v ? *v : "?") + "|";
    }
    out[r] = row;
  }
  return out;
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("artic.dbf");
    ASSERT_TRUE(Table::create(path_, {{"CODE", 'C', 10}, {"DESCR", 'C', 40}, {"NOTE", 'M', 10}}));
    auto t = test::openTable(path_, true);
    for (int i = 1; i <= 300; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, codeOf(i)));
      ASSERT_TRUE(t->setText(1, descrOf(i)));
      ASSERT_TRUE(t->setMemo(2, noteOf(i)));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
    ASSERT_TRUE(t->createTag("descr", "Upper(Descr)+Code"));
  }

  // Everything a check looks at: no problem in the table, its memos or its bag.
  void expectSound() {
    CheckReport report;
    ASSERT_TRUE(checkTable(path_, &report));
    EXPECT_TRUE(report.ok()) << report.problems.front();
    auto t = test::openTable(path_, false, true);
    ASSERT_TRUE(t->openIndex());
    std::vector<std::string> problems;
    ASSERT_TRUE(t->checkIndex(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
  }

  test::TempDir dir_;
  std::string path_;
};

// Rows appended until the room runs out, for many sizes of room: each ends inside a different write (the
// record, a memo block, a new page of either tag). The rows written before are all there with their keys,
// the refused one is taken back, and a check finds nothing wrong.
TEST_F(FullDisk, AnAppendRefusedPartWayIsTakenBackWhateverFileWasGrowing) {
  for (const bool exclusive : {false, true}) {
    for (int64_t room = 0; room < 24000; room += 397) {
      SCOPED_TRACE((exclusive ? "exclusive, room " : "shared, room ") + std::to_string(room));
      std::map<uint32_t, std::string> before;
      {
        auto t = test::openTable(path_, false, true);
        before = contents(*t);
      }
      QuotaEnv env(Env::posix());
      int written = 0;
      {
        OpenOptions o;
        o.env = &env;
        o.exclusive = exclusive;
        auto opened = Table::open(path_, o);
        ASSERT_TRUE(opened);
        Table& t = **opened;
        ASSERT_TRUE(t.openIndex());
        env.room = room;
        for (int i = 1000; i < 1100; ++i) {
          Status s = t.append();
          if (s) s = t.setText(0, codeOf(i));
          if (s) s = t.setText(1, descrOf(i));
          if (s) s = t.setMemo(2, noteOf(i) + "x");
          if (s) s = t.unlockRecord(t.recNo());
          if (!s) {
            t.cancelAppend();
            break;
          }
          ++written;
        }
        Status closed = t.close();
        // exclusive use writes at the close: refused there, every row since the open is lost together
        if (exclusive && !closed) written = 0;
      }
      expectSound();
      auto t = test::openTable(path_, false, true);
      auto after = contents(*t);
      ASSERT_EQ(after.size(), before.size() + size_t(written));
      for (const auto& [r, row] : before) EXPECT_EQ(after[r], row) << "record " << r;
      ASSERT_TRUE(t->openIndex());
      ASSERT_TRUE(t->setOrder("code"));
      for (int i = 1000; i < 1000 + written; ++i) {
        auto found = t->seek(expr::Value::text(codeOf(i)));
        ASSERT_TRUE(found && *found) << codeOf(i);
        EXPECT_EQ(t->text(1).substr(0, descrOf(i).size()), descrOf(i));
      }
      if (written == 100) break;  // room enough for every row: larger rooms show nothing new
    }
  }
}

// A change that moves a record's keys, refused when the bag has no room for a new page: the record and its
// keys stay as they were, and the change can be made once there is room.
TEST_F(FullDisk, AChangeWhoseNewKeysFindNoRoomLeavesRecordAndKeysAsTheyWere) {
  for (int64_t room = 0; room <= 4096; room += 256) {
    SCOPED_TRACE("room " + std::to_string(room));
    QuotaEnv env(Env::posix());
    OpenOptions o;
    o.env = &env;
    auto opened = Table::open(path_, o);
    ASSERT_TRUE(opened);
    Table& t = **opened;
    ASSERT_TRUE(t.openIndex());
    env.room = room;
    // long codes that all go at one end of the tag, so that its last leaf splits
    int changed = 0;
    Status s;
    for (uint32_t r = 1; r <= 300 && s; ++r) {
      ASSERT_TRUE(t.goTo(r));
      const std::string old = t.text(0);
      if (old[0] == 'Z') continue;
      ASSERT_TRUE(t.lockRecord(r));
      ASSERT_TRUE(t.setText(0, "ZZ" + std::to_string(100000 + r)));
      s = t.unlockRecord(r);
      if (!s) {
        // refused: the file holds the record as it was
        auto other = test::openTable(path_, false, true);
        ASSERT_TRUE(other->goTo(r));
        EXPECT_EQ(other->text(0), old);
      } else {
        ++changed;
      }
    }
    env.room = INT64_MAX;
    ASSERT_TRUE(t.close());  // the refused change is still pending, and goes in now that there is room
    expectSound();
    if (s) break;
  }
}

}  // namespace
}  // namespace fondaco::xbase

namespace fondaco::xbase {
namespace {

// A filter's private order that runs out of room while it is written: refused, its file is gone, the
// table's own order and record are where they were, and the table goes on (the order can be built again
// once there is room).
TEST(FullDiskTemporaryOrder, ARefusedBuildLeavesNoFileAndTheTableAsItWas) {
  test::TempDir dir;
  const std::string path = dir.file("artic.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODE", 'C', 10}}));
  {
    auto t = test::openTable(path, true);
    for (int i = 1; i <= 3000; ++i) {
      ASSERT_TRUE(t->append());
      ASSERT_TRUE(t->setText(0, codeOf(i)));
    }
    ASSERT_TRUE(t->createTag("code", "Code"));
  }
  QuotaEnv env(Env::posix());
  OpenOptions o;
  o.env = &env;
  auto opened = Table::open(path, o);
  ASSERT_TRUE(opened);
  Table& t = **opened;
  ASSERT_TRUE(t.openIndex());
  ASSERT_TRUE(t.setOrder(1));
  ASSERT_TRUE(t.goTo(77));
  const std::string bag = dir.file("tmpfil1.cdx");
  for (int64_t room = 0; room < 40000; room += 1999) {
    SCOPED_TRACE("room " + std::to_string(room));
    env.room = room;
    Status s = t.createTemporaryOrder(bag, "Code", [] { return true; });
    if (s) {
      ASSERT_TRUE(t.dropTemporaryOrder());
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(bag));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_TRUE(e.path().filename() == "artic.dbf" || e.path().filename() == "artic.cdx") << "left: " << e.path();
    EXPECT_EQ(t.order(), 1);
    EXPECT_EQ(t.recNo(), 77u);
    EXPECT_EQ(t.temporaryOrder(), 0);
  }
  env.room = INT64_MAX;
  ASSERT_TRUE(t.createTemporaryOrder(bag, "Code", [] { return true; }));
  auto n = t.keyCount();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3000u);
}

}  // namespace
}  // namespace fondaco::xbase
