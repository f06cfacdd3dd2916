// "Gestione finestre" over a real window table with headless windows: its columns and commands, the colours
// reset, and the record number a pick returns.
#include "system/window_table.h"

#include <gtest/gtest.h>

#include "archive/keys.h"
#include "archive_host.h"
#include "data/tables.h"

namespace fondaco::system {
namespace {

using archive::test::ArchiveHost;
namespace keys = archive::keys;

// Each test gets its own host holding a two-row windows table and an empty window-columns table,
// so colours reset in one test cannot affect the other.
class WindowTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false,
                  {{{"Descri", "Articoli"}, {"Top", "10"}, {"ColWin1f", "255"}, {"ColWin5b", "7"}},
                   {{"Descri", "Famiglie"}, {"ColWin2b", "9"}}});
    h.inst.create(data::tables::kWindowColumns);
  }
  ArchiveHost h;
};

TEST_F(WindowTableTest, TheModuleShowsTheWindowsAndResetsTheirColours) {
  auto v = windowTableModule(h, {});
  v->Run();
  ASSERT_TRUE(v->running());
  archive::CBROWSE& b = *v->oBrow;
  EXPECT_EQ(b.cTitle, "Gestione Finestre");
  EXPECT_EQ(b.nRecno, 17);
  std::vector<std::string> headings;
  for (int c = 0; c < b.columnCount(); ++c) headings.push_back(b.heading(c));
  EXPECT_EQ(headings, (std::vector<std::string>{"Riga", "Colonna", "Descrizione Finestra", "Alto", "Sinistra",
                                                "Basso", "Destra"}));
  EXPECT_EQ(b.rowCount(), 2);
  // Cells count from zero: row 0 is the first record and column 2 is the "Descrizione Finestra"
  // heading.
  EXPECT_EQ(b.cell(0, 2), "Articoli");
  EXPECT_EQ(b.command(keys::kF2), nullptr);
  EXPECT_EQ(b.command(keys::kF4), nullptr);
  EXPECT_EQ(b.command(keys::kF6), nullptr);
  EXPECT_EQ(b.command(keys::kDel), nullptr);

  // F7 through the window, as the user presses it
  ui::HeadlessWindow* w = h.wm.find("Gestione Finestre");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->press(keys::kF7));
  EXPECT_TRUE(h.showed("Ripristino completato."));
  xbase::Table* t = h.ws.table(data::tables::kWindows);
  // Record numbers start at 1. Record 1 was seeded with ColWin1f 255 and ColWin5b 7, record 2 with
  // ColWin2b 9, so each field checked held a non-zero value in one of them.
  for (uint32_t r = 1; r <= 2; ++r) {
    ASSERT_TRUE(t->goTo(r));
    for (const char* f : {"ColWin1f", "ColWin2b", "ColWin5b"}) EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex(f))), 0) << f;
  }
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex("Top"))), 10);  // the place stays
  w->press(keys::kEsc);
  EXPECT_FALSE(v->running());
}

TEST_F(WindowTableTest, PickingARowReturnsItsRecordNumber) {
  // Set before KV_COLOR is called, because the pick is made from inside that call. A failed ASSERT
  // here leaves only the lambda, not the test.
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    ASSERT_NE(w.grid(), nullptr);
    // Grid rows count from zero, so row 1 is "Famiglie", the second record created, and the pick
    // must return 2.
    w.grid()->rowChosen(1);
    ASSERT_TRUE(w.press(keys::kEnter));
  };
  expr::Value picked = KV_COLOR(h, true, std::string(), false);
  ASSERT_TRUE(picked.isNumber());
  EXPECT_EQ(picked.asNumber(), 2);
}

}  // namespace
}  // namespace fondaco::system
