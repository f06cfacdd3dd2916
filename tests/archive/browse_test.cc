// The browse's rows: the range with a row condition, counts from the index or counted once, the status text,
// the filter refusal, and the periodic refresh seeing another user's change.
#include "archive/browse.h"
#include "archive/keys.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include "archive/export.h"
#include "archive/view.h"
#include "archive_host.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::archive {
namespace {

using test::ArchiveHost;
namespace keys = archive::keys;

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kFamilies, true,
                  {{{"CodFam", "A1"}, {"Descr", "Alimentari"}},
                   {{"CodFam", "B1"}, {"Descr", "Bevande"}},
                   {{"CodFam", "B2"}, {"Descr", "Birre"}},
                   {{"CodFam", "C1"}, {"Descr", "Casalinghi"}}});
    ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "006S", "028S"}, this));
    h.ws.select(28);
    t = h.ws.table(28);
    ASSERT_TRUE(t->setOrder(1));
    b = std::make_unique<CBROWSE>(h, 64, 10, 60, nullptr);
    b->LoadColumns(28, 28);
    ASSERT_TRUE(b->Open("Tabella famiglie"));
  }
  void TearDown() override {
    b.reset();
    h.ws.KV_CLOSE(own, this);
  }
  std::string descr() { return std::string(t->raw(static_cast<size_t>(t->fieldIndex("Descr")))).substr(0, 6); }

  ArchiveHost h;
  data::OpenList own;
  xbase::Table* t = nullptr;
  std::unique_ptr<CBROWSE> b;
};

TEST_F(BrowseTest, RowsFailingTheConditionAreSkippedAndCountedOnce) {
  b->SetFilter("");
  EXPECT_EQ(b->RowCount(), 4u);
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.1/4]");

  int asked = 0;
  b->bFor = [&] {
    ++asked;
    return descr()[0] == 'B';
  };
  b->ResetCache();
  b->GoTopBotSafe(true);
  EXPECT_EQ(t->recNo(), 2u);
  b->Skip(1);
  EXPECT_EQ(t->recNo(), 3u);
  b->Skip(5);  // nothing acceptable further: stays on the last acceptable row
  EXPECT_EQ(t->recNo(), 3u);
  b->GoTopBotSafe(false);
  EXPECT_EQ(t->recNo(), 3u);
  b->Skip(-1);
  EXPECT_EQ(t->recNo(), 2u);
  EXPECT_EQ(b->RowCount(), 2u);
  const int afterFirstCount = asked;
  EXPECT_EQ(b->RowCount(), 2u);  // cached: the condition is not asked again
  EXPECT_EQ(asked, afterFirstCount);
  EXPECT_EQ(b->RowPos(), 1u);
  EXPECT_EQ(t->recNo(), 2u);  // counting moved nothing
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.1/2]");
  b->aSelected = {2, 3};
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.1/2/2]");
  b->aSelected.clear();

  // a condition no row meets: the empty state
  b->bFor = [] { return false; };
  b->ResetCache();
  b->GoTopBotSafe(true);
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(b->Status(), "Tabella famiglie [ Nessun record ]");
  b->GoTopBotSafe(false);
  EXPECT_TRUE(t->eof());
}

TEST_F(BrowseTest, TheFilterPrefixLimitsTheRangeAndNeedsAnIndex) {
  b->SetFilter("B");
  EXPECT_EQ(b->RowCount(), 2u);
  EXPECT_EQ(t->recNo(), 2u);
  b->GoTopBotSafe(false);
  EXPECT_EQ(t->recNo(), 3u);
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.2/2]");

  // a record marked deleted, shown to users who see them
  h.ws.setDeletedHidden(false);
  ASSERT_TRUE(t->lockRecord(3));
  ASSERT_TRUE(t->setDeleted(true));
  ASSERT_TRUE(t->unlockRecord(3));
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.2/2 <canc>]");
  h.ws.setDeletedHidden(true);
  ASSERT_TRUE(t->lockRecord(3));
  ASSERT_TRUE(t->setDeleted(false));
  ASSERT_TRUE(t->unlockRecord(3));
  b->ResetCache();

  // sorted by description, the rows are still the codes beginning with "B": the prefix belongs to the
  // order of the codes, and filters the rows of another order by that order's key
  b->aFields[0]->nOrder = 1;
  b->aFields[1]->nOrder = 2;
  b->SetOrder(1);
  EXPECT_EQ(b->nFilterIndex, 1);
  EXPECT_EQ(b->RowCount(), 2u);
  b->GoTopBotSafe(true);
  EXPECT_EQ(descr(), "Bevand");
  b->Skip(1);
  EXPECT_EQ(descr(), "Birre ");
  b->Skip(1);
  EXPECT_EQ(descr(), "Birre ");  // no further row
  EXPECT_EQ(b->rows().size(), 2u);
  b->SetOrder(0);  // back to the codes: the prefix is the scope again
  EXPECT_EQ(b->RowCount(), 2u);
  EXPECT_FALSE(b->rowCondition());

  ASSERT_TRUE(t->setOrder(0));
  b->SetFilter("C");
  EXPECT_TRUE(h.showed("Attenzione nessun indice aperto."));
  ASSERT_EQ(h.traces.size(), 1u);
  EXPECT_NE(h.traces[0].find("Attenzione nessun indice aperto: "), std::string::npos);
  EXPECT_EQ(b->filter(), "B");  // the filter stays as it was
}

TEST_F(BrowseTest, ThePeriodicRefreshShowsAnotherUsersAppendOnceAndCostsNothingOtherwise) {
  b->SetFilter("");
  EXPECT_TRUE(b->RefreshIfChanged());  // the first look
  EXPECT_FALSE(b->RefreshIfChanged());
  auto* w = static_cast<ui::HeadlessWindow*>(b->oWnd.get());
  const int shown = w->refreshed();

  // another workstation on the same folder adds a family
  data::test::TestHost otherHost(h.inst.root());
  data::Workspace other(otherHost, h.inst.catalogue());
  {
    data::TableUse use(other);
    ASSERT_TRUE(use.open({"028S"}));
    ASSERT_TRUE(use.append(28, [](xbase::Table& f) {
      return f.setText(static_cast<size_t>(f.fieldIndex("CodFam")), "D1").isOk() &&
             f.setText(static_cast<size_t>(f.fieldIndex("Descr")), "Detersivi").isOk();
    }));
  }
  EXPECT_TRUE(b->RefreshIfChanged());  // one timer tick later
  EXPECT_EQ(w->refreshed(), shown + 1);
  EXPECT_EQ(b->RowCount(), 5u);
  EXPECT_NE(w->title().find("/5]"), std::string::npos) << w->title();
  EXPECT_FALSE(b->RefreshIfChanged());

  // and deletes one: the grid, which hides deleted records, no longer shows it after the next tick
  {
    data::TableUse use(other);
    ASSERT_TRUE(use.open({"028S"}));
    xbase::Table* f = other.table(28);
    ASSERT_TRUE(f->setOrder(1));
    ASSERT_TRUE(*f->seek(expr::Value::text("B1")));
    ASSERT_TRUE(f->lockRecord(f->recNo()));
    ASSERT_TRUE(f->setDeleted(true));
    ASSERT_TRUE(f->unlockRecord(f->recNo()));
  }
  EXPECT_TRUE(b->RefreshIfChanged());
  EXPECT_EQ(b->rowCount(), 4);
  std::vector<std::string> codes;
  for (int r = 0; r < b->rowCount(); ++r) codes.push_back(b->cell(r, 0));
  EXPECT_EQ(codes, (std::vector<std::string>{"A1", "B2", "C1", "D1"}));
  EXPECT_FALSE(b->RefreshIfChanged());

  // and renames a family on screen: no key moved, the row shown changed
  {
    data::TableUse use(other);
    ASSERT_TRUE(use.open({"028S"}));
    ASSERT_TRUE(other.table(28)->goTo(1));
    ASSERT_TRUE(use.change(28, [](xbase::Table& f) {
      return f.setText(static_cast<size_t>(f.fieldIndex("Descr")), "Alimenti").isOk();
    }));
  }
  EXPECT_TRUE(b->RefreshIfChanged());
  EXPECT_FALSE(b->RefreshIfChanged());
}

// Two browses of one table share its order, range and record: each operation of one sets them to its own
// and gives the table back; the focus decides who owns it.
TEST_F(BrowseTest, TwoBrowsesOfOneTableEachKeepTheirOrderRangeAndRecord) {
  b->SetFilter("B");
  ASSERT_EQ(t->recNo(), 2u);
  ClsCmd probe("Prova", 9001, [&](CWin&, CVIEW*, CEditFld*) {}, "", true);
  int seenOrder = -1;
  uint32_t seenRecord = 0;
  probe.bBlock = [&](CWin&, CVIEW*, CEditFld*) {
    seenOrder = t->order();
    seenRecord = t->recNo();
  };
  b->AddCmd(probe);
  b->publishCommands();

  CBROWSE second(h, 0, 10, 60, nullptr);
  second.LoadColumns(28, 28);
  ASSERT_TRUE(second.Open("Famiglie per descrizione"));  // it has the focus now: the first's range is lifted
  EXPECT_EQ(*t->keyCount(), 4u);
  ASSERT_TRUE(t->setOrder(2));
  second.GoTopBotSafe(false);
  EXPECT_EQ(descr(), "Casali");
  const uint32_t secondAt = t->recNo();

  // the first browse works on its own range and record, and gives the table back as it found it
  EXPECT_EQ(b->RowCount(), 2u);
  b->GoTopBotSafe(false);
  EXPECT_EQ(b->nRecord, 3u);
  EXPECT_EQ(b->Status(), "Tabella famiglie [Rec.2/2]");
  EXPECT_EQ(b->cell(0, 0), "B1");
  EXPECT_EQ(t->order(), 2);
  EXPECT_EQ(t->recNo(), secondAt);
  EXPECT_EQ(*t->keyCount(), 4u);

  // a command of the first runs on its place
  ASSERT_TRUE(static_cast<ui::HeadlessWindow*>(b->oWnd.get())->press(9001));
  EXPECT_EQ(seenOrder, 1);
  EXPECT_EQ(seenRecord, 3u);
  EXPECT_EQ(t->recNo(), secondAt);

  // the focus moves: the table follows
  b->Select();
  EXPECT_EQ(t->order(), 1);
  EXPECT_EQ(t->recNo(), 3u);
  EXPECT_EQ(*t->keyCount(), 2u);
  second.Select();
  EXPECT_EQ(t->order(), 2);
  EXPECT_EQ(t->recNo(), secondAt);
  EXPECT_EQ(second.Status(), "Famiglie per descrizione [Rec.4/4]");
  second.Close();
  EXPECT_EQ(t->order(), 1);  // the first is current again
  EXPECT_EQ(*t->keyCount(), 2u);
}

// Columns that are not fields of the browse's table (an expression, a callback) show each row's value,
// and reading them leaves the table where it was.
TEST_F(BrowseTest, ColumnsThatAreNotFieldsShowEachRowsValue) {
  b->SetFilter("");
  auto upper = std::make_shared<CEditFld>("Upper(Descr)", &h.ws, 28);
  ASSERT_TRUE(upper->problem().empty()) << upper->problem();
  auto called = std::make_shared<CEditFld>("Codice e lunghezza", nullptr, 0);
  called->bData = [this](const expr::Value*) {
    const std::string code = t->trimmedText("CodFam");
    return expr::Value::text(code + ":" + std::to_string(t->trimmedText("Descr").size()));
  };
  b->aFields.push_back(upper);
  b->aFields.push_back(called);
  const int u = static_cast<int>(b->aFields.size()) - 2, c = u + 1;
  ASSERT_TRUE(t->goTo(3));
  EXPECT_EQ(b->cell(0, u), "ALIMENTARI");
  EXPECT_EQ(b->cell(1, u), "BEVANDE");
  EXPECT_EQ(b->cell(3, c), "C1:10");
  EXPECT_EQ(b->cell(0, c), "A1:10");
  EXPECT_EQ(t->recNo(), 3u) << "reading a cell moved the table";
}

// What modules do with a running list: walk its rows, take them as values, drop a column, add a command
// after another or take one away, and give up its filter.
TEST_F(BrowseTest, RowsAreWalkedAndTakenAsValuesAndCommandsAndColumnsChange) {
  b->SetFilter("B");
  ASSERT_TRUE(t->goTo(3));
  std::vector<std::string> seen;
  const size_t ran = b->BrEval([&] { seen.push_back(descr()); }, [&] { return descr() != "Birre "; });
  EXPECT_EQ(ran, 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Bevand"}));
  EXPECT_EQ(t->recNo(), 3u) << "the walk moved the current row";
  // the walk stops where its while-condition fails
  seen.clear();
  b->BrEval([&] { seen.push_back(descr()); }, {}, [&] { return seen.empty(); });
  EXPECT_EQ(seen.size(), 1u);

  auto rows = b->ToArray(true, {[] { return expr::Value::text("x"); }});
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), b->aFields.size() + 1);
  EXPECT_EQ(std::string(trimBlanks(rows[1][0].asText())), "B2");
  EXPECT_EQ(rows[1].back().asText(), "x");

  const size_t columns = b->aFields.size();
  EXPECT_TRUE(b->DelFld("descr"));
  EXPECT_FALSE(b->DelFld("Descr"));
  EXPECT_EQ(b->aFields.size(), columns - 1);

  b->AddCmd(ClsCmd("Primo", keys::kF7, nullptr));
  b->AddCmd(ClsCmd("Ultimo", keys::kF9, nullptr));
  b->AddCmdAfter(ClsCmd("Dopo il primo", keys::kF8, nullptr), keys::kF7);
  auto at = [&](int key) {
    for (size_t i = 0; i < b->aCmds.size(); ++i)
      if (b->aCmds[i].nHot == key) return static_cast<int>(i);
    return -1;
  };
  EXPECT_EQ(at(keys::kF8), at(keys::kF7) + 1);
  b->Disabilita(keys::kF7);
  EXPECT_EQ(at(keys::kF7), -1);
  EXPECT_EQ(b->command(keys::kF7), nullptr);

  b->ResetFilter();
  EXPECT_EQ(b->rowCount(), 4);
  EXPECT_EQ(descr(), "Alimen");

  // a range of two bounds, kept when the list goes back to its order
  b->SetFilter(expr::Value::text("A1"), expr::Value::text("B1"));
  EXPECT_EQ(b->rowCount(), 2);
  EXPECT_EQ(descr(), "Alimen");
  b->SetFilter(expr::Value(), expr::Value());
  EXPECT_EQ(b->rowCount(), 4);

  // a scope over the filter's prefix, then the filter back
  b->SetFilter("B");
  b->SetScope([] { return std::make_pair(expr::Value::text("B2"), expr::Value::text("C1")); });
  EXPECT_EQ(b->rowCount(), 2);
  b->ResetScope();
  EXPECT_EQ(b->rowCount(), 2);
  EXPECT_EQ(descr(), "Bevand");
  b->ResetFilter();
}

TEST_F(BrowseTest, SearchSortAndTotalsWorkOnTheColumns) {
  b->SetFilter("");
  b->aFields[0]->nOrder = 1;
  b->aFields[0]->cSeek = "Upper(xGet)";
  b->aFields[1]->nOrder = 2;
  b->aFields[1]->cOrder = "Descrizione";
  b->nCurCol = 1;  // a column without cSeek: the search moves to the first searchable one
  h.headless().answerPrompt({"b"});
  b->Ricerca();
  EXPECT_EQ(b->nCurCol, 0u);
  EXPECT_EQ(descr(), "Bevand");
  // what the user types is a value: quotes, operators and macros never become expression text
  for (std::string typed : {"') + Descr + ('", "&xGet", "\"B2\" .OR. .T."}) {
    h.headless().answerPrompt({typed});
    b->Ricerca();
    EXPECT_EQ(descr(), "Alimen") << typed;  // sorted as the text it is: before every code
  }
  h.headless().answerPrompt({"zzz"});
  b->Ricerca();
  EXPECT_EQ(descr(), "Casali");

  // Ctrl+O: the columns' orders, the chosen one and the lock
  h.headless().answerPrompt({"Descrizione", "Si"});
  b->Sort();
  EXPECT_EQ(t->order(), 2);
  EXPECT_TRUE(b->lOrdLock);
  ASSERT_TRUE(t->goTop());
  EXPECT_EQ(descr(), "Alimen");

  // Ctrl+T: a counting total over the range, then over the selected rows
  b->aFields[0]->lTotal = true;
  b->aFields[0]->bTotal = [](double running, const expr::Value&) { return running + 1; };
  b->SetTotal();
  EXPECT_EQ(b->total(0), "4");
  b->aSelected = {1, 3};
  b->Totali();
  EXPECT_EQ(b->total(0), "2");
  b->SetTotal();
  EXPECT_EQ(b->total(0), "");

  for (auto& f : b->aFields) f->nOrder = 0;
  b->Sort();
  EXPECT_TRUE(h.showed("Nessun ordinamento disponibile."));
}

// Deleting articles: a movement of the article forbids it with the referential message; another goes; a
// restore that would give a second live record the same code is refused.
TEST(BrowseDelete, TheReferentialCheckDecidesAndARestoreKeepsCodesUnique) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(data::tables::kArticles, true,
                {{{"CodArt", "ART1"}, {"Descr", "Usato"}}, {{"CodArt", "ART2"}, {"Descr", "Libero"}},
                 {{"CodArt", "ART3"}, {"Descr", "Altro"}}});
  h.inst.create(data::tables::kRows, true, {{{"TipoDoc", "01"}, {"CodArt", "ART1"}, {"Qta", "1"}}});
  h.inst.create(data::tables::kStock);  // stock and per-party records go with their article
  h.inst.create(data::tables::kPartyArticles);
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "017S"}, &h));
  h.ws.select(17);
  xbase::Table* t = h.ws.table(17);
  ASSERT_TRUE(t->setOrder(1));
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(17, 17);
  ASSERT_TRUE(b.Open("Tabella articoli"));
  b.SetFilter("");

  b.lSiDel = false;
  b.DelRecord();
  EXPECT_TRUE(h.showed("Non abilitato."));

  b.lSiDel = true;
  h.headless().answer(1);  // "Confermi cancellazione?" Si
  b.DelRecord();
  EXPECT_TRUE(h.showed("Attenzione, cancellazione non permessa,\nesistono records di livello inferiore.")) << h.shown().back();
  ASSERT_TRUE(t->goTo(1));
  EXPECT_FALSE(t->deleted());

  ASSERT_TRUE(t->goTo(2));
  h.headless().answer(1);
  b.DelRecord();
  ASSERT_TRUE(t->goTo(2));
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(b.RowCount(), 2u);  // its key stays in the index, but the row is hidden and not counted
  ASSERT_TRUE(t->goTop());
  b.Skip(1);
  EXPECT_EQ(t->recNo(), 3u);

  // the code is taken again by a new article; restoring the old one would make two
  {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.append(17, [](xbase::Table& a) {
      return a.setText(static_cast<size_t>(a.fieldIndex("CodArt")), "ART2").isOk();
    }));
  }
  h.ws.setDeletedHidden(false);
  ASSERT_TRUE(t->goTo(2));
  h.headless().answer(1);  // "Confermi ripristino?" Si
  b.DelRecord();
  EXPECT_TRUE(h.showed("Confermi ripristino?"));
  EXPECT_TRUE(h.showed("Codice [ART2] gi\xE0 esistente."));
  ASSERT_TRUE(t->goTo(2));
  EXPECT_TRUE(t->deleted());
  // once the new one is gone, the restore goes through
  ASSERT_TRUE(t->goTo(4));
  h.headless().answer(1);
  b.DelRecord();
  ASSERT_TRUE(t->goTo(2));
  h.headless().answer(1);
  b.DelRecord();
  ASSERT_TRUE(t->goTo(2));
  EXPECT_FALSE(t->deleted());
  h.ws.setDeletedHidden(true);
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

// The articles table's list over the given rows, its columns CodArt ... PrezzoAcq, all rows in code order.
struct ArticlesList {
  ArchiveHost h;
  data::OpenList own;
  std::unique_ptr<CBROWSE> b;
  explicit ArticlesList(const std::vector<std::map<std::string, std::string>>& rows) {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kArticles, true, rows);
    EXPECT_TRUE(h.ws.KV_OPEN(own, {"005S", "017S"}, &h));
    EXPECT_TRUE(h.ws.table(17)->setOrder(1));
    b = std::make_unique<CBROWSE>(h, 0, 10, 60, nullptr);
    b->LoadColumns(17, 17);
    EXPECT_TRUE(b->Open("Tabella articoli"));
    b->aFields.resize(8);
    b->SetFilter("");
  }
  ~ArticlesList() {
    b->Close();
    h.ws.KV_CLOSE(own, &h);
  }
};

// "Esporta Excel": a real workbook, read back as the zip of XML files it is.
TEST(BrowseExport, TheRangeGoesToAWorkbookWithHeadingsNumbersAndWidths) {
  ArticlesList list({{{"CodArt", "A1"}, {"Descr", "Caff\xE8"}, {"PrezzoAcq", "1234.5"}},
                     {{"CodArt", "B1"}, {"Descr", "Birra"}, {"PrezzoAcq", "2"}}});
  ArchiveHost& h = list.h;
  CBROWSE& b = *list.b;
  b.aFields[7]->cPicture = "@E 9999999.99";  // the decimals after the point, whatever "@E" shows
  fondaco::test::TempDir dir;
  const std::string path = dir.file("articoli.xlsx");
  auto workbook = [&path] {
    const std::string cmd = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "print(z.read('xl/sharedStrings.xml').decode()); print(z.read('xl/worksheets/sheet1.xml').decode()); "
                            "print(z.read('xl/styles.xml').decode())\" '" +
                            path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string xml;
    if (!p) return xml;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) xml.append(buf, n);
    if (pclose(p) != 0) xml.clear();
    return xml;
  };
  std::string error;
  ASSERT_TRUE(exportXlsx(b, path, &error)) << error;
  std::string xml = workbook();
  EXPECT_NE(xml.find("CodArt"), std::string::npos);
  EXPECT_NE(xml.find("Caff\xC3\xA8"), std::string::npos);  // UTF-8 in the workbook
  EXPECT_NE(xml.find("<v>1234.5</v>"), std::string::npos);    // a number, not text
  EXPECT_NE(xml.find("<col "), std::string::npos);            // widths set
  EXPECT_NE(xml.find("formatCode=\"#,##0.00\""), std::string::npos) << xml;

  // in the euro view an amount goes out in euro, as the list shows it, with the euro picture's decimals
  b.aFields[7]->cPicture = "@E ###,###,###";
  b.aFields[7]->lEuro = true;
  b.aFields[7]->cEuroPic.clear();
  h.euro = true;
  ASSERT_TRUE(exportXlsx(b, path, &error)) << error;
  xml = workbook();
  EXPECT_NE(xml.find("<v>0.64</v>"), std::string::npos) << xml;  // 1234.5 lire
  EXPECT_NE(xml.find("formatCode=\"#,##0.00\""), std::string::npos);
  h.euro = false;

  // an empty range
  ASSERT_TRUE(h.ws.table(17)->setOrder(1));
  b.SetFilter("Z");
  EXPECT_FALSE(exportXlsx(b, path, &error));
  EXPECT_EQ(error, "Nessun record da esportare.");
}

// The cells of field columns through their pictures, made from the stored text: rounded at the picture's
// decimals, a negative zero and a value too wide as transform shows them, a text in capitals.
TEST(BrowseCells, StoredFieldsShowThroughTheirPicturesAsTheirValuesDo) {
  ArticlesList list({{{"CodArt", "A1"}, {"Descr", "Caff\xE8 macinato"}, {"PrezzoAcq", "1234.565"}},
                     {{"CodArt", "B1"}, {"Descr", "birra"}, {"PrezzoAcq", "-0.004"}},
                     {{"CodArt", "C1"}, {"Descr", ""}, {"PrezzoAcq", "0"}},
                     {{"CodArt", "D1"}, {"Descr", "x"}, {"PrezzoAcq", "-98765.4"}}});
  ArchiveHost& h = list.h;
  CBROWSE& b = *list.b;
  auto column = [&b](const char* name) {
    for (size_t i = 0; i < b.aFields.size(); ++i)
      if (strcasecmp(b.aFields[i]->fieldName().c_str(), name) == 0) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
  };
  const int descr = column("Descr"), price = column("PrezzoAcq");
  struct Case {
    const char* picture;
    const char* rows[4];
  };
  const Case cases[] = {
      {"@E ###,###.##", {"  1.234,57", "      0,00", "      0,00", "-98.765,40"}},
      {"@Z 9999.9", {"1234.6", "   0.0", "", "******"}},
      {"@( 999,999", {"  1,235", "      0", "      0", "(98,765)"}},
      {"@E 99999999.9999", {"    1234,5650", "      -0,0040", "       0,0000", "  -98765,4000"}},
  };
  for (const Case& c : cases) {
    b.aFields[static_cast<size_t>(price)]->cPicture = c.picture;
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(b.cell(r, price), c.rows[r]) << c.picture << " row " << r;
      // the same as the value read shows
      ASSERT_TRUE(h.ws.table(17)->goTo(static_cast<uint32_t>(r + 1)));
      EXPECT_EQ(b.aFields[static_cast<size_t>(price)]->shown(expr::Value::number(h.ws.table(17)->number("PrezzoAcq"))),
                c.rows[r]);
    }
  }
  b.aFields[static_cast<size_t>(descr)]->cPicture = "@!";
  EXPECT_EQ(b.cell(0, descr), "CAFF\xC8 MACINATO");
  EXPECT_EQ(b.cell(1, descr), "BIRRA");
  EXPECT_EQ(b.cell(2, descr), "");
}

// 700 families, every third marked deleted: the grid's n-th row under hidden deleted records and under a row
// condition, reached from anywhere (past the known rows every 256), the current row, and the selection.
TEST(BrowseRows, TheGridFindsEachRowOfAConditionedRangeAndSelectsRows) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  std::vector<std::map<std::string, std::string>> rows;
  char code[8];
  for (int i = 1; i <= 700; ++i) {
    std::snprintf(code, sizeof code, "%04d", i);
    rows.push_back({{"CodFam", code}, {"Descr", std::string("Famiglia ") + code}});
  }
  h.inst.create(data::tables::kFamilies, true, rows);
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "028S"}, &h));
  xbase::Table* t = h.ws.table(28);
  for (uint32_t r = 3; r <= 700; r += 3) {
    ASSERT_TRUE(t->lockRecord(r));
    ASSERT_TRUE(t->goTo(r));
    ASSERT_TRUE(t->setDeleted(true));
    ASSERT_TRUE(t->unlockRecord(r));
  }
  ASSERT_TRUE(t->setOrder(1));
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(28, 28);
  ASSERT_TRUE(b.Open("Famiglie"));

  auto check = [&](const std::function<bool(int)>& shown, const char* what) {
    std::vector<int> expected;
    for (int i = 1; i <= 700; ++i)
      if (shown(i)) expected.push_back(i);
    b.ResetCache();
    ASSERT_EQ(b.rowCount(), static_cast<int>(expected.size())) << what;
    // forward, backward, jumps, the last row and one past it
    const int n = static_cast<int>(expected.size());
    for (int row : {0, 1, 2, 255, 256, 257, 300, n - 1, 100, 99, 511, 512, 5, n / 2, n - 2}) {
      if (row >= n) continue;
      std::snprintf(code, sizeof code, "%04d", expected[static_cast<size_t>(row)]);
      EXPECT_EQ(b.cell(row, 0), code) << what << " row " << row;
    }
    EXPECT_EQ(b.cell(n, 0), "") << what;
    // the current row of a record, and a row chosen
    b.rowChosen(n - 3);
    EXPECT_EQ(t->recNo(), static_cast<uint32_t>(expected[static_cast<size_t>(n - 3)])) << what;
    EXPECT_EQ(b.currentRow(), n - 3) << what;
    EXPECT_EQ(b.RowPos(), static_cast<uint64_t>(n - 2)) << what;
  };
  h.ws.setDeletedHidden(true);
  check([](int i) { return i % 3 != 0; }, "deleted hidden");
  b.bFor = [&] { return std::atoi(std::string(t->raw(0)).c_str()) % 5 != 0; };
  check([](int i) { return i % 3 != 0 && i % 5 != 0; }, "row condition");
  h.ws.setDeletedHidden(false);
  check([](int i) { return i % 5 != 0; }, "row condition, deleted shown");
  b.bFor = nullptr;
  check([](int) { return true; }, "every row");
  EXPECT_TRUE(b.marks(2).deleted);
  EXPECT_FALSE(b.marks(3).deleted);

  // selection: off until the footer or the module turns it on
  b.toggleRow(0);
  EXPECT_TRUE(b.aSelected.empty());
  b.EnableMultiSelect();
  b.toggleRow(0);
  b.toggleRow(4);
  EXPECT_TRUE(b.marks(4).selected);
  EXPECT_EQ(b.aSelected, (std::vector<uint32_t>{1, 5}));
  b.toggleRow(0);
  EXPECT_EQ(b.aSelected, (std::vector<uint32_t>{5}));
  b.InvertSelection();
  EXPECT_EQ(b.aSelected.size(), 699u);
  EXPECT_FALSE(b.isSelected(5));
  b.SelectAll();  // some selected: none
  EXPECT_TRUE(b.aSelected.empty());
  b.SelectAll();
  EXPECT_EQ(b.aSelected.size(), 700u);

  // the information bars: a shape given once, new values on each row, another shape refused and noted
  auto* w = static_cast<ui::HeadlessWindow*>(b.oWnd.get());
  b.DispSopra({{{"Codice", "0001"}, {"Descrizione", "Famiglia 0001"}}}, true);
  b.DispSotto({{{"Righe", "700"}}}, true);
  b.DispSopra({{{"Codice", "0002"}, {"Descrizione", "Famiglia 0002"}}}, false);
  ASSERT_EQ(w->infoAbove().size(), 1u);
  EXPECT_EQ(w->infoAbove()[0][0].second, "0002");
  EXPECT_EQ(w->infoBelow()[0][0].second, "700");
  b.DispSopra({{{"Codice", "0003"}}}, false);
  EXPECT_EQ(w->infoAbove()[0][0].second, "0002");
  ASSERT_FALSE(h.traces.empty());
  EXPECT_EQ(h.traces.back(), "struttura aExpr diversa dalla barra");
  EXPECT_NE(b.oWnd->title().find("/700/700]"), std::string::npos) << b.oWnd->title();
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

TEST(BrowseEmpty, AnEmptyTableSaysSo) {
  ArchiveHost h;
  h.inst.create(data::tables::kWindows, false);
  h.inst.create(data::tables::kFamilies);
  data::OpenList own;
  ASSERT_TRUE(h.ws.KV_OPEN(own, {"005S", "028S"}, &h));
  CBROWSE b(h, 0, 10, 60, nullptr);
  b.LoadColumns(28, 28);
  ASSERT_TRUE(b.Open("Tabella famiglie"));
  b.SetFilter("");
  EXPECT_EQ(b.Status(), "Tabella famiglie [ Archivio vuoto ]");
  b.Close();
  h.ws.KV_CLOSE(own, &h);
}

}  // namespace
}  // namespace fondaco::archive
