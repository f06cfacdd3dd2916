// The report engine on lists of rows: the page as text cells against golden files (groups, subtotals, wrapping,
// page breaks, titles on several lines, the grid), the edge cases of the walk and of the page fitting, and the
// CSV output read back by a CSV reader.
#include "reporting/report.h"
#include "reporting/pdf_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/codepage.h"
#include "base/csv.h"
#include "base/text.h"
#include "support/test_support.h"

namespace fondaco::reporting {
namespace {

using expr::Value;

using fondaco::test::readFile;

// The output compared with its golden file line by line; FONDACO_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const std::string& name, const std::string& got) {
  const std::string path = std::string(FONDACO_GOLDEN_DIR) + "/" + name;
  if (std::getenv("FONDACO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  const std::string want = readFile(path);
  std::istringstream a(got), b(want);
  std::string la, lb;
  int line = 0;
  while (true) {
    ++line;
    const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    ASSERT_EQ(ga, gb) << name << ": lengths differ at line " << line;
    ASSERT_EQ(la, lb) << name << ": line " << line;
  }
}

Value text(const char* s) { return Value::text(s); }
Value number(double v, int decimals = 2) { return Value::number(v, 12, decimals); }

// Articles in three families, some with long descriptions.
std::vector<std::vector<Value>> articles() {
  return {{text("FER"), text("VIT01"), text("Viti da legno"), number(12.5)},
          {text("FER"), text("VIT02"), text("Viti autofilettanti zincate a testa svasata piana"), number(8)},
          {text("FER"), text("BUL01"), text("Bulloni"), number(3.25)},
          {text("LEG"), text("TAV01"), text("Tavole di abete"), number(40)},
          {text("LEG"), text("LIS01"), text("Listelli"), number(2.1)},
          {text("VER"), text("SMA01"), text("Smalto all'acqua, bianco opaco, per interni ed esterni"), number(15)},
          {text("VER"), text("PEN01"), text("Pennelli"), number(4.5)}};
}

struct Grouped {
  RowsSource rows{articles()};
  TextPages pages{60, 24};
  CREPORT report{&pages, &rows};
  std::string family;
  Grouped() {
    report.cTitle = "Listino per famiglia";
    report.company = "Ferramenta Rossi";
    report.today = cal::fromYmd(2027, 1, 2);
    report.AddColumn(CREPCOLUMN("Codice", [this](bool) { return rows.getVal(1); }, false, 6));
    report.AddColumn(CREPCOLUMN("Descrizione", [this](bool) { return rows.getVal(2); }, true, 20));
    CREPCOLUMN price("Prezzo;unitario;(euro)", [this](bool) { return rows.getVal(3); }, false, 10, "@E 999,999.99");
    price.lShowTotal = price.lShowSubTotal = true;
    report.AddColumn(price);
    report.lGrid = true;
    report.lCenterReport = true;
    report.nFootRow = 2;
    report.SetFont(Font::k10);
    report.nLastRow = 18;
    report.bGroupBreak = [this](CREPORT&) {
      const std::string f = rows.getVal(0).asText();
      const bool changed = f != family;
      family = f;
      return changed;
    };
    report.bGroupHeader = [this](CREPORT& r) {
      r.cRigaStamp = "Famiglia " + rows.getVal(0).asText();
      (void)r.IncRow(true);
    };
  }
};

TEST(ReportEngine, AGroupedReportWithSubtotalsWrappingAndPageBreaksMatchesItsGolden) {
  Grouped g;
  ASSERT_TRUE(g.report.Exec());
  EXPECT_GE(g.pages.pages().size(), 2u);  // a page break among the groups
  expectGolden("grouped.txt", g.pages.all());
}

// Without groups on short pages: the running total at the foot of every page, the grand total at the end.
TEST(ReportEngine, RunningTotalsAtTheFootOfEveryPageMatchTheirGolden) {
  Grouped g;
  g.report.bGroupBreak = nullptr;
  g.report.bGroupHeader = nullptr;
  g.report.aFields[2].lShowSubTotal = false;
  g.report.nLastRow = 12;
  ASSERT_TRUE(g.report.Exec());
  EXPECT_GE(g.pages.pages().size(), 2u);
  expectGolden("running_totals.txt", g.pages.all());
}

// Lines with every blank run made one: how a text read back from a PDF compares.
std::vector<std::string> squeezed(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string s;
    for (char c : line) {
      if (c == '\f') continue;
      if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
      s += c;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// The same report on the PDF device, read back with pdftotext: the same lines, the accents and the euro exact.
TEST(ReportEngine, ThePdfHoldsTheLinesOfThePages) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
  test::TempDir dir;
  PdfDevice pdf;
  ASSERT_EQ(pdf.problem(), "");
  auto rowsWithAccents = articles();
  rowsWithAccents[3][2] = text("Tavole di abete, qualit\xE0 \xAB extra \xBB, 3 \x80 al metro");
  rowsWithAccents[4][2] = text("Listelli per cornici e perlin\xE8");
  auto run = [&](CellDevice& device) {
    RowsSource rows(rowsWithAccents);
    CREPORT r(&device, &rows);
    r.cTitle = "Listino per famiglia";
    r.company = "Ferramenta Rossi";
    r.today = cal::fromYmd(2027, 1, 2);
    r.AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(1); }, false, 6));
    r.AddColumn(CREPCOLUMN("Descrizione", [&](bool) { return rows.getVal(2); }, true, 30));
    CREPCOLUMN price("Prezzo", [&](bool) { return rows.getVal(3); }, false, 10, "@E 999,999.99");
    price.lShowTotal = true;
    r.AddColumn(price);
    r.lUndTitles = true;
    r.lCenterReport = true;
    r.SetFont(Font::k10);
    r.nLastRow = 8;  // pages of a few lines
    EXPECT_TRUE(r.Exec());
  };
  run(pdf);
  ASSERT_TRUE(pdf.save(dir.file("listino.pdf"))) << pdf.problem();
  EXPECT_GE(pdf.pages(), 2);
  TextPages same(pdf.lineChars(Font::k10), pdf.pageLines(Font::k10));
  run(same);
  ASSERT_EQ(std::system(("pdftotext -layout -enc UTF-8 " + dir.file("listino.pdf") + " " + dir.file("listino.txt")).c_str()), 0);
  const std::string read = readFile(dir.file("listino.txt"));
  std::vector<std::string> want;
  for (const auto& line : squeezed(same.all())) want.push_back(cp::toUtf8(line));
  EXPECT_EQ(squeezed(read), want);
  EXPECT_NE(read.find("qualit\xC3\xA0 \xC2\xAB"), std::string::npos) << read;
  EXPECT_NE(read.find("\xE2\x82\xAC al metro"), std::string::npos) << read;
  EXPECT_NE(read.find("perlin\xC3\xA8"), std::string::npos) << read;

  // a folder that is not there: refused with the reason, nothing left behind, the earlier file untouched
  EXPECT_FALSE(pdf.save(dir.file("manca/listino.pdf")));
  EXPECT_NE(pdf.problem().find("Non \xE8 stato possibile scrivere il file"), std::string::npos) << pdf.problem();
  EXPECT_FALSE(std::filesystem::exists(dir.file("listino.pdf.part")));
}

// An article's warehouses as child lines: a line per warehouse, the article's columns blank after the first,
// the quantities of every warehouse in the total; an article without warehouses prints its own line alone.
TEST(ReportEngine, ChildLinesForEachRecordsChildren) {
  RowsSource rows({{text("VIT01"), text("Viti")}, {text("BUL01"), text("Bulloni")}, {text("DAD01"), text("Dadi")}});
  const std::map<std::string, std::vector<std::vector<Value>>> stock = {
      {"VIT01", {{text("MAG1"), number(10, 2)}, {text("MAG2"), number(5, 2)}}},
      {"DAD01", {{text("MAG1"), number(7, 2)}}}};
  RowsSource warehouses;
  TextPages pages(60, 66);
  CREPORT r(&pages, &rows);
  r.bHeader = [](CREPORT&) {};
  r.AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(0); }, false, 6));
  r.AddColumn(CREPCOLUMN("Descrizione", [&](bool) { return rows.getVal(1); }, false, 10));
  CREPCOLUMN mag("Mag.", [&](bool) { return warehouses.Count() ? warehouses.getVal(0) : text(""); }, false, 4);
  mag.lChild = true;
  mag.childSource = &warehouses;
  mag.bToDo = [&](CREPORT&) {
    const auto it = stock.find(std::string(trimBlanks(rows.getVal(0).asText())));
    warehouses.setRows(it == stock.end() ? std::vector<std::vector<Value>>{} : it->second);
    return it != stock.end();
  };
  mag.aToBlank = {1, 2};
  r.AddColumn(mag);
  CREPCOLUMN qty("Esistenza", [&](bool) { return warehouses.Count() ? warehouses.getVal(1) : number(0, 2); }, false, 9,
                 "99999.99");
  qty.lShowTotal = true;
  r.AddColumn(qty);
  ASSERT_TRUE(r.Exec());
  std::vector<std::string> lines;
  for (const auto& l : pages.pages().at(0)) lines.push_back(std::string(trimRight(l)));
  auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  const auto vit = at("VIT01");
  ASSERT_NE(vit, lines.end());
  EXPECT_NE(vit->find("MAG1"), std::string::npos) << *vit;
  ASSERT_NE(vit + 1, lines.end());
  EXPECT_EQ((vit + 1)->find("Viti"), std::string::npos) << vit[1];  // blank on the child line
  EXPECT_NE((vit + 1)->find("MAG2"), std::string::npos) << vit[1];
  const auto bul = at("BUL01");
  ASSERT_NE(bul, lines.end());
  EXPECT_EQ(bul->find("MAG"), std::string::npos) << *bul;  // no warehouses: its line alone
  EXPECT_NE(at("DAD01"), lines.end());
  EXPECT_NE(at("   22.00"), lines.end()) << pages.all();  // 10 + 5 + 7
}

TEST(ReportEngine, TheWalksEdgeCases) {
  {
    SCOPED_TRACE("a title on three lines pads the others; a long text wraps on three lines, the others empty");
    RowsSource rows({{text(std::string(120, 'x').c_str()), number(1)}});
    TextPages pages(80, 66);
    CREPORT r(&pages, &rows);
    r.bHeader = [](CREPORT&) {};
    r.AddColumn(CREPCOLUMN("Testo", [&](bool) { return rows.getVal(0); }, true, 40));
    r.AddColumn(CREPCOLUMN("Valore;unitario;medio", [&](bool) { return rows.getVal(1); }, false, 8, "99999.99"));
    ASSERT_TRUE(r.Exec());
    EXPECT_EQ(r.nMaxTitleLen, 3);
    const auto& lines = pages.pages().at(0);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[0].find("Valore"), std::string::npos);
    EXPECT_NE(lines[2].find("medio"), std::string::npos);
    EXPECT_NE(lines[3].find(std::string(40, 'x') + "     1.00"), std::string::npos) << lines[3];
    EXPECT_EQ(std::string(trimRight(lines[4])), std::string(40, 'x'));
    EXPECT_EQ(std::string(trimRight(lines[5])), std::string(40, 'x'));
  }
  {
    SCOPED_TRACE("columns filling the line: the grid's left side does not cover the first character; an empty date is blank");
    RowsSource rows({{text("ABCDEFGHI"), Value::date(cal::kEmpty)}});
    TextPages pages(23, 66);
    CREPORT r(&pages, &rows);
    r.bHeader = [](CREPORT&) {};
    r.AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(0); }, false, 9));
    r.AddColumn(CREPCOLUMN("Data", [&](bool) { return rows.getVal(1); }, false, 10));
    r.nWidth = 21;  // centred, the columns would start at 0
    r.lGrid = r.lCenterReport = true;
    ASSERT_TRUE(r.Exec());
    const std::string all = pages.all();
    EXPECT_NE(all.find("|ABCDEFGHI|          |"), std::string::npos) << all;
    EXPECT_NE(all.find("| Codice  |"), std::string::npos) << all;
  }
  {
    SCOPED_TRACE("an empty source prints nothing, not even the header");
    RowsSource rows;
    TextPages pages;
    CREPORT r(&pages, &rows);
    r.AddColumn(CREPCOLUMN("A", [&](bool) { return rows.getVal(0); }));
    EXPECT_FALSE(r.Exec());
    EXPECT_FALSE(r.lStampato);
    EXPECT_TRUE(pages.pages().empty());
  }
  {
    SCOPED_TRACE("stopped by the user: the line says so, the totals follow");
    RowsSource rows({{number(1)}, {number(2)}, {number(3)}});
    TextPages pages;
    CREPORT r(&pages, &rows);
    r.bHeader = [](CREPORT&) {};
    bool stop = false;
    r.stop = &stop;
    CREPCOLUMN c("N", [&](bool) { return rows.getVal(0); }, false, 6, "999.99");
    c.lShowTotal = true;
    r.AddColumn(c);
    r.bAfterLine = [&](CREPORT&, bool) { stop = rows.nIdx == 2; };  // on the third record, before it prints
    ASSERT_TRUE(r.Exec());
    const std::string all = pages.all();
    EXPECT_NE(all.find("Stampa interrotta da operatore."), std::string::npos) << all;
    EXPECT_NE(all.find("  3.00"), std::string::npos) << all;  // 1 + 2
  }
  {
    SCOPED_TRACE("columns found by name whatever the case");
    RowsSource rows({{text("a")}});
    CREPORT r(nullptr, &rows);
    r.AddColumn(CREPCOLUMN("Codice articolo", [&](bool) { return rows.getVal(0); }, false, 0, "", false, "CodArt"));
    EXPECT_EQ(r.GetNumFld("codart"), 1u);
    EXPECT_EQ(r.GetNumFld("Descr"), 0u);
    EXPECT_EQ(r.aFields[0].nWidth, 15);  // the title's width
  }
}

// The page fitted to the columns: portrait at 10, 12 or 17 per inch, then landscape, then the text columns
// narrowed to fit.
TEST(ReportEngine, ThePageFitsTheColumns) {
  struct Case {
    int width;            // the one text column's width
    Font font;
    bool landscape;
    int narrowedTo;       // 0: kept
  } cases[] = {{70, Font::k10, false, 0}, {90, Font::k12, false, 0}, {130, Font::k17, false, 0},
               {140, Font::k17, true, 0}, {300, Font::k17, true, 185}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    RowsSource rows({{text("x")}});
    TextPages pages(80, 66);
    CREPORT r(&pages, &rows);
    r.AddColumn(CREPCOLUMN("T", [&](bool) { return rows.getVal(0); }, false, k.width));
    r.driver();
    EXPECT_EQ(r.bodyFont, k.font);
    EXPECT_EQ(r.landscape, k.landscape);
    EXPECT_EQ(r.aFields[0].nWidth, k.narrowedTo ? k.narrowedTo : k.width);
  }
}

// The CSV: ";" between fields, a field with ";" or quotes quoted (nothing replaced), long values whole, accented
// letters and the euro sign in UTF-8, totals on their own line; read back by a CSV reader.
TEST(ReportEngine, TheCsvHoldsTheValuesAsACsvReaderReadsThem) {
  test::TempDir dir;
  const std::string longText(2000, 'a');
  RowsSource rows({{text("A1"), text("Vite; \"testa\" piana"), number(10, 3)},
                   {text("B2"), text("Caff\xE8 \x80 5"), number(5.5, 3)},
                   {text("C3"), Value::text(longText), number(0, 3)}});
  CREPCSV r(&rows, dir.file("listino.csv"));
  r.cTitle = "Listino";
  r.company = "Prova";
  r.AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(0); }, false));
  r.AddColumn(CREPCOLUMN("Descrizione", [&](bool) { return rows.getVal(1); }, false, 30));
  CREPCOLUMN q("Quantit\xE0", [&](bool) { return rows.getVal(2); }, false, 10, "@E 999,999.999");
  q.lShowTotal = true;
  r.AddColumn(q);
  ASSERT_TRUE(r.Exec()) << r.problem();
  std::ifstream in(dir.file("listino.csv"), std::ios::binary);
  ASSERT_EQ(in.get(), 0xEF);
  ASSERT_EQ(in.get(), 0xBB);
  ASSERT_EQ(in.get(), 0xBF);
  csv::Reader reader(in, ';');
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> f;
  std::string error;
  while (reader.next(&f, &error)) records.push_back(f);
  ASSERT_TRUE(error.empty()) << error;
  const std::vector<std::vector<std::string>> want = {
      {"", "", ""}, {"", "", ""}, {"", "", ""},  // the page header's three lines
      {"Codice", "Descrizione", "Quantit\xC3\xA0"},
      {"A1", "Vite; \"testa\" piana", "10.000"},
      {"B2", "Caff\xC3\xA8 \xE2\x82\xAC 5", "5.500"},
      {"C3", longText, ""},
      {"", "", "15.500"}};
  EXPECT_EQ(records, want);
}

// Past a hundred thousand rows (the printer's "page" of a file output) the rows go on: no header inside the data.
TEST(ReportEngine, AFileOutputHasNoPages) {
  test::TempDir dir;
  std::vector<std::vector<Value>> many(100005, {text("A"), number(1, 2)});
  RowsSource rows(many);
  CREPCSV r(&rows, dir.file("molte.csv"));
  r.AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(0); }, false));
  CREPCOLUMN n("N", [&](bool) { return rows.getVal(1); }, false, 8, "99999.99");
  n.lShowTotal = true;
  r.AddColumn(n);
  ASSERT_TRUE(r.Exec()) << r.problem();
  std::ifstream in(dir.file("molte.csv"), std::ios::binary);
  std::string line;
  size_t lines = 0, titles = 0;
  while (std::getline(in, line)) {
    ++lines;
    titles += line.find("Codice") != std::string::npos;
  }
  EXPECT_EQ(titles, 1u);
  EXPECT_EQ(lines, 3 + 1 + 100005 + 1u);  // the header, the titles, the rows, the total
}

TEST(ReportEngine, ACsvThatCannotBeWrittenSaysSo) {
  RowsSource rows({{text("a")}});
  CREPCSV r(&rows, "/nonexistent-folder/x.csv");
  r.AddColumn(CREPCOLUMN("A", [&](bool) { return rows.getVal(0); }));
  EXPECT_FALSE(r.Exec());
  EXPECT_EQ(r.problem(), "Non \xE8 stato possibile creare il file: /nonexistent-folder/x.csv");
}

}  // namespace
}  // namespace fondaco::reporting
