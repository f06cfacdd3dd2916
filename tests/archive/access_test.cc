// The access check against real rights tables: global rights, per-table rights and key restrictions, which
// allow a filter prefix only when its designated part is one of the values listed, never a piece of one.
#include "archive/access.h"

#include <gtest/gtest.h>

#include "archive_host.h"
#include "data/tables.h"

namespace fondaco::archive {
namespace {

using test::ArchiveHost;

class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kRights, true,
                  {{{"USER_ID", "MAIN"}, {"USER_VIS", "S"}, {"USER_INS", "S"}, {"USER_MOD", "S"}, {"USER_DEL", "S"}},
                   {{"USER_ID", "UT02"}, {"USER_VIS", "N"}, {"USER_INS", "N"}, {"USER_MOD", "N"}, {"USER_DEL", "N"}},
                   {{"USER_ID", "UT04"}, {"USER_VIS", "N"}, {"USER_INS", "N"}, {"USER_MOD", "N"}, {"USER_DEL", "N"}}});
    h.inst.create(data::tables::kTableRights, true,
                  {{{"U_ID", "UT02"}, {"U_AREA", "14"}, {"U_VIS", "S"}, {"U_INS", "S"}, {"U_MOD", "S"}, {"U_DEL", "S"},
                    {"U_Filters", "1,1,2|3,OK"}, {"CntFiltro", "AB,CD|*|~|"}},
                   {{"U_ID", "UT03"}, {"U_AREA", "14"}, {"U_VIS", "S"}, {"U_INS", "S"}, {"U_MOD", "S"}, {"U_DEL", "S"}},
                   {{"U_ID", "UT04"}, {"U_AREA", "14"}, {"U_VIS", "S"}, {"U_INS", "S"}, {"U_MOD", "N"}, {"U_DEL", "S"}}});
    ASSERT_TRUE(h.ws.KV_OPEN(own, {"007S", "008S"}, this));
  }
  void TearDown() override { h.ws.KV_CLOSE(own, this); }
  AccessRights check(const std::string& user, int table, int order, const std::string& filter) {
    AccessQuery q;
    q.user = user;
    q.table = table;
    q.catalogueSize = 150;
    q.order = order;
    q.filter = filter;
    return checkAccess(h.ws, q);
  }
  ArchiveHost h;
  data::OpenList own;
};

TEST_F(AccessTest, RightsComeFromTheProfileTheTableAndTheKeyRestriction) {
  struct Case {
    const char* user;
    int table, order;
    const char* filter;
    bool view, insert, modify, remove;
  } cases[] = {
      {"MAIN", 14, 1, "ZZ", true, true, true, true},    // global rights
      {"UT02", 14, 1, "AB01", true, true, true, false}, // "AB" is listed; insert "*", modify "~"; no delete entry
      {"UT02", 14, 1, "CD", true, true, true, false},
      {"UT02", 14, 1, "A", false, false, false, false},  // "A" is a piece of "AB", not a value listed: refused
      {"UT02", 14, 1, "B,", false, false, false, false}, // nor a piece across two values
      {"UT02", 14, 1, "", false, false, false, false},
      {"UT02", 14, 3, "anything", true, true, true, true},  // "OK": no limit in order 3
      {"UT02", 14, 2, "anything", true, true, true, true},  // no restriction for order 2
      {"UT02", 17, 1, "AB", false, false, false, false},    // no rights on that table
      {"UT02", 200, 1, "", true, true, true, true},         // beyond the catalogue: not checked
      {"UT03", 14, 1, "", true, false, false, false},       // no profile record: may look, nothing more
      {"UT04", 14, 1, "", true, true, false, true},         // the table's modify right refused
      {"NESSUNO", 14, 1, "", false, false, false, false},
  };
  for (const auto& c : cases) {
    const AccessRights r = check(c.user, c.table, c.order, c.filter);
    EXPECT_EQ(r.allowed, c.view) << c.user << " " << c.table << " '" << c.filter << "'";
    EXPECT_EQ(r.insert, c.insert) << c.user << " " << c.table << " '" << c.filter << "'";
    EXPECT_EQ(r.modify, c.modify) << c.user << " " << c.table << " '" << c.filter << "'";
    EXPECT_EQ(r.remove, c.remove) << c.user << " " << c.table << " '" << c.filter << "'";
  }
}

}  // namespace
}  // namespace fondaco::archive
