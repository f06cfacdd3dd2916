// The free search over the articles: what each operator finds, typed texts that hold the condition
// language's own syntax finding exactly the records that hold them, the one-by-one scan, and the search
// filter built as a private index, removed with Ctrl+F11.
#include "archive/search_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/view.h"
#include "archive_host.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"
#include "data/workspace_env.h"

namespace fondaco::archive {
namespace {

using expr::Value;
using test::ArchiveHost;
using test::at;

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    std::vector<std::map<std::string, std::string>> rows{
        {{"CodArt", "ART1"}, {"Descr", "Vite D'Amico"}, {"Prezzo1", "12"}},
        {{"CodArt", "ART2"}, {"Descr", "Dado \"esagonale\""}, {"Prezzo1", "112"}},
        {{"CodArt", "ART3"}, {"Descr", "Rondella [x] .or. &y"}, {"Prezzo1", "1.12"}},
        {{"CodArt", "ART4"}, {"Descr", "Bullone"}, {"Prezzo1", "12.5"}, {"UltimoAcq", "20260115"}},
        {{"CodArt", "ART5"}, {"Descr", "Vite"}, {"UltimoAcq", "20260301"}}};
    for (int i = 6; i <= extra + 5; ++i)
      rows.push_back({{"CodArt", "X" + std::to_string(1000 + i)}, {"Descr", i % 7 == 0 ? "Vite lunga" : "Altro"}});
    h.inst.create(17, true, rows);
    h.forms().search = [this](CVIEW& v) {
      return std::unique_ptr<CWin>(std::make_unique<CRicLib>(h, v.hWinRl, v.nHiWinRl, v.nLenWinRl, v.oBrow.get(), &v));
    };
    module = CVIEW::make(h, {}, "Articoli", [](CVIEW& v) {
      v.aOpen = {"001S", "005S", "017S"};
      v.WBrowse(70, 14, 60);
      v.WRicl(72, 0, 70);
      v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
        b.fieldNamed("CodArt")->nOrder = 1;
        b.fieldNamed("Descr")->nOrder = 2;
        return true;
      };
    });
    module->Run();
    ASSERT_TRUE(module->running());
  }
  void TearDown() override {
    if (module) module->Close();
    h.forms().search = nullptr;
  }
  CRicLib* open() {
    auto* f = dynamic_cast<CRicLib*>(module->Ricl());
    EXPECT_TRUE(f && f->lExecuting);
    return f;
  }
  // The input of a table field, and its operator just before it.
  void set(CRicLib& f, const char* name, char op, const std::string& value, const std::string& upTo = "") {
    const size_t i = at(f, name);
    for (const auto& item : searchOperators(true))
      if (item[0] == op) f.SetBuf(f.aFields[i - 1]->cName, Value::text(item));
    if (!value.empty()) {
      ASSERT_TRUE(f.leaveInput(static_cast<int>(i), value)) << name << " " << value;
    }
    if (!upTo.empty()) {
      ASSERT_TRUE(f.leaveInput(static_cast<int>(i + 1), upTo));
    }
  }
  // The codes the browse lists.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    CBROWSE& b = *module->oBrow;
    for (int r = 0; r < b.rowCount(); ++r) out.push_back(std::string(trimBlanks(b.cell(r, 0))));
    return out;
  }
  // Searches with a filter: "Imposta filtro", the first sortable column as main order.
  std::vector<std::string> filtered(const std::function<void(CRicLib&)>& fill) {
    CRicLib* f = open();
    if (!f) return {};
    fill(*f);
    h.headless().answer(1);  // "Imposta filtro"
    h.headless().answer(1);  // main order: the code
    EXPECT_TRUE(f->Convalida(2));
    std::vector<std::string> out = listed();
    RemoveSearchFilter(*module->oBrow);
    return out;
  }

  ArchiveHost h;
  std::shared_ptr<CVIEW> module;
  int extra = 0;
};

using V = std::vector<std::string>;

TEST_F(SearchTest, EachOperatorFindsWhatItSays) {
  struct Case {
    const char* field;
    char op;
    std::string value, upTo;
    V codes;
  };
  const Case cases[] = {
      {"Descr", '$', "vite", "", {"ART1", "ART5"}},
      {"Descr", '$', "bullone vite", "", {"ART1", "ART4", "ART5"}},  // either word
      {"Descr", '$', "d'amico", "", {"ART1"}},
      {"Descr", '$', "\"esagonale\"", "", {"ART2"}},
      {"Descr", '$', "[x] .or. &y", "", {"ART3"}},
      {"Descr", '=', "vite", "", {}},  // "=" holds only when the content fills the field's width
      {"Descr", '#', "vite", "", {"ART1", "ART2", "ART3", "ART4", "ART5"}},
      {"Descr", '=', "x\" .or. .t. .or. \"", "", {}},
      {"Prezzo1", '$', "12", "", {"ART1", "ART2", "ART3", "ART4"}},  // 12, 112, 1.12, 12.50
      {"Prezzo1", '=', "12", "", {"ART1"}},
      {"Prezzo1", '@', "10", "100", {"ART1", "ART4"}},
      {"Prezzo1", 'V', "", "", {"ART5"}},
      {"Prezzo1", '>', "100", "", {"ART2"}},
      {"UltimoAcq", '>', "01/02/2026", "", {"ART5"}},
      {"UltimoAcq", '!', "", "", {"ART4", "ART5"}},
      {"UltimoAcq", '@', "01/01/2026", "31/01/2026", {"ART4"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filtered([&](CRicLib& f) { set(f, c.field, c.op, c.value, c.upTo); }), c.codes)
        << c.field << " " << c.op << " " << c.value;
  // two clauses: both must hold
  EXPECT_EQ(filtered([&](CRicLib& f) {
              set(f, "Descr", '$', "vite");
              set(f, "Prezzo1", '=', "12");
            }),
            (V{"ART1"}));
}

TEST_F(SearchTest, AValueTypedWithoutOperatorChoosesOneExceptForDates) {
  CRicLib* f = open();
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Descr")), "vite"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Prezzo1")), "12"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "UltimoAcq")), "01/02/2026"));
  EXPECT_EQ(f->Key(), "(\"VITE\" $ Upper(DESCR)) .and. PREZZO1 = 12");
  // the upper bound of a range shows with "@" only, and is not below the lower one
  const size_t price = at(*f, "Prezzo1");
  EXPECT_FALSE(f->shown(static_cast<int>(price + 1)));
  set(*f, "Prezzo1", '@', "20");
  EXPECT_TRUE(f->shown(static_cast<int>(price + 1)));
  EXPECT_FALSE(f->leaveInput(static_cast<int>(price + 1), "10"));
  EXPECT_TRUE(h.showed("Input non valido"));
  // F2 starts again
  ASSERT_TRUE(h.wm.find("Ricerca Libera")->press(keys::kF2));
  EXPECT_EQ(f->Key(), "");
  f->Esc();
}

// Whatever the user types, the condition compiles and finds exactly the records holding that text.
TEST_F(SearchTest, TypedTextsCannotChangeTheCondition) {
  CRicLib* f = open();
  ASSERT_TRUE(f);
  xbase::Table* t = h.ws.table(17);
  data::Workspace& ws = h.ws;
  std::mt19937 random(20261214);
  const std::string alphabet = "abcXYZ\"'[]{}()&|.!$#=<>+-*/\\:oOrRtTfFaAnNdD%@?~^0123456789\xE8\xE0";
  const std::vector<std::string> pieces{".or.", ".and.", ".t.", ".not.", "&x", "\"+\"", "'+'", "])", "Eval({||.t.})"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(random() % 20);
    while (static_cast<int>(text.size()) < length)
      text += random() % 4 == 0 ? pieces[random() % pieces.size()] : std::string(1, alphabet[random() % alphabet.size()]);
    text = text.substr(0, 40);
    set(*f, "Descr", '$', text);
    const std::string condition = f->Key();
    expr::Error err;
    auto program = expr::Program::compile(condition, &ws.environment(), &err);
    ASSERT_TRUE(program) << text << " -> " << condition << ": " << err.describe();
    // on a record holding the text it holds, on one holding something else it does not
    auto holds = [&](uint32_t rec, const std::string& descr) {
      EXPECT_TRUE(t->goTo(rec));
      EXPECT_TRUE(t->lockRecord(rec));
      EXPECT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), descr));
      EXPECT_TRUE(t->flush());
      EXPECT_TRUE(t->unlockRecord(rec));
      Value v;
      EXPECT_TRUE(program->evaluate(v, &err)) << condition;
      return v.isLogical() && v.asLogical();
    };
    EXPECT_TRUE(holds(1, "<" + text + ">")) << text << " -> " << condition;
    EXPECT_FALSE(holds(2, "_")) << text << " -> " << condition;
  }
  f->Esc();
}

// "Uno per volta" answered "No" at the first match: one found, and the browse on it after the form closes.
TEST_F(SearchTest, OneByOneStopsOnNoAndLeavesTheBrowseOnTheRecord) {
  CRicLib* f = open();
  ASSERT_TRUE(f);
  set(*f, "Descr", '$', "bullone");
  h.headless().answer(2);  // "Uno per volta"
  h.headless().answer(2);  // "Altro record ?" No
  h.ws.select(5);  // another window used another table last: the condition still reads the articles
  EXPECT_TRUE(f->Convalida(1));
  EXPECT_EQ(f->nRecs, 1u);
  EXPECT_TRUE(h.showed("Non ci sono altri records."));
  EXPECT_TRUE(h.showed("1 trovati."));
  EXPECT_EQ(trimBlanks(f->GetBuf("CodArt").asText()), "ART4");  // the record found, shown in the form
  ASSERT_TRUE(h.wm.find("Ricerca Libera")->press(keys::kEsc));
  EXPECT_EQ(module->oBrow->nRecord, 4u);
  // nothing found
  f = open();
  set(*f, "Descr", '$', "chiodo");
  h.headless().answer(2);
  EXPECT_TRUE(f->Convalida(2));
  EXPECT_TRUE(h.showed("Non trovato."));
  f->Esc();
}

class SearchFilterTest : public SearchTest {
 protected:
  void SetUp() override {
    extra = 70;
    SearchTest::SetUp();
  }
};

// A filter over more than 50 records shows its progress; the browse lists only the matches on a private
// index, sorted by the column chosen, which alone keeps its order; Ctrl+F11 gives back the orders and
// deletes the index; a new search removes a filter in force first.
TEST_F(SearchFilterTest, TheFilterIsAPrivateIndexAndGoesWithCtrlF11) {
  CBROWSE& b = *module->oBrow;
  const int before = b.nIndex;
  CRicLib* f = open();
  EXPECT_EQ(b.nIndex, before) << "opening the search";
  ASSERT_TRUE(f);
  set(*f, "Descr", '$', "vite");
  h.headless().answer(1);  // "Imposta filtro"
  h.headless().answer(2);  // main order: the description
  EXPECT_EQ(b.nIndex, before) << "before the filter";
  h.ws.select(5);  // another table selected last
  ASSERT_TRUE(f->Convalida(2));
  EXPECT_TRUE(h.showed("Costruisco indice..."));
  EXPECT_EQ(b.searchFilter->oldIndex, before);
  xbase::Table* t = h.ws.table(17);
  EXPECT_EQ(b.nIndex, t->temporaryOrder());
  EXPECT_EQ(b.RowCount(), 12u);  // ART1, ART5 and ten "Vite lunga"
  EXPECT_EQ(listed().front(), "ART5");  // "VITE" sorts first, then "VITE D'AMICO", "VITE LUNGA"...
  EXPECT_EQ(b.fieldNamed("Descr")->nOrder, t->temporaryOrder());
  EXPECT_EQ(b.fieldNamed("CodArt")->nOrder, 0);
  bool local = false;
  for (const auto& e : std::filesystem::directory_iterator(h.inst.root() + "/LOC"))
    local = local || e.path().filename().string().rfind("tmpfil", 0) == 0;
  EXPECT_TRUE(local) << "the index is not in the user's folder";
  auto* w = h.wm.find("Articoli");
  ASSERT_TRUE(w->press(keys::kCtrlF11));
  EXPECT_EQ(b.nIndex, before);
  EXPECT_EQ(b.fieldNamed("CodArt")->nOrder, 1);
  EXPECT_EQ(b.fieldNamed("Descr")->nOrder, 2);
  EXPECT_EQ(b.RowCount(), 75u);
  EXPECT_EQ(t->temporaryOrder(), 0);
  for (const auto& e : std::filesystem::directory_iterator(h.inst.root() + "/LOC"))
    EXPECT_NE(e.path().filename().string().rfind("tmpfil", 0), 0u) << "left behind: " << e.path();
  EXPECT_FALSE(w->press(keys::kCtrlF11));  // the command went with the filter

  // in force again, then a new search: the filter goes first
  f = open();
  set(*f, "Descr", '$', "bullone");
  h.headless().answer(1);
  h.headless().answer(1);
  ASSERT_TRUE(f->Convalida(2));
  EXPECT_EQ(b.RowCount(), 1u);
  f = open();
  ASSERT_TRUE(f);
  EXPECT_EQ(b.RowCount(), 75u);
  f->Esc();
}

}  // namespace
}  // namespace fondaco::archive
