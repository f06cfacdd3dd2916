// The print job over a headless user port: the destination question and each destination's outcome (the
// pages to the printer and the preview, the PDF file, the spreadsheet and the CSV file read back), the refusals
// with their messages, the fonts' smallest size, and a listing stopped from the progress window.
#include "reporting/print_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "reporting/xlsx_report.h"
#include "support/test_support.h"
#include "ui/headless.h"

namespace fondaco::reporting {
namespace {

using expr::Value;

using fondaco::test::readFile;

// Sample rows shared by the tests that do not replace them. The code is text so that the zeros of
// 00123 survive, the second description holds \xE8 and \x80 as single code page bytes that the
// outputs must turn into UTF-8, and the third holds a ";" to force CSV quoting. The prices add up
// to 12.50 + 4.50 + 3.25 = 20.25, the total looked for later; a change here breaks those checks.
std::vector<std::vector<Value>> articles() {
  return {{Value::text("00123"), Value::text("Viti da legno"), Value::number(12.5, 10, 2)},
          {Value::text("00124"), Value::text("Pennelli \xE8 \x80"), Value::number(4.5, 10, 2)},
          {Value::text("BUL01"), Value::text("Bulloni; con dado"), Value::number(3.25, 10, 2)}};
}

// A listing callback as the modules hand it: the report the job's kind asks, three columns, a total.
struct Listing {
  // A copy for each Listing, so a test can replace the rows without touching another's.
  std::vector<std::vector<Value>> data = articles();
  // Counts the calls of the callback: 0 after a cancelled question proves that the report was not
  // even started.
  int runs = 0;
  bool consent = true;
  // The lambda keeps a pointer to this Listing, which therefore has to outlive the CLSSTAMP::New
  // call that receives it.
  CLSSTAMP::Callback callback() {
    return [this](CLSSTAMP& job) {
      ++runs;
      // The columns below read this local source by reference, which holds because job.run walks
      // the report before the lambda returns.
      RowsSource rows(data);
      auto r = job.makeReport(&rows);
      r->cTitle = "Listino";
      r->company = "Ferramenta Rossi";
      r->AddColumn(CREPCOLUMN("Codice", [&](bool) { return rows.getVal(0); }, false, 6));
      r->AddColumn(CREPCOLUMN("Descrizione", [&](bool) { return rows.getVal(1); }, true, 20));
      CREPCOLUMN price("Prezzo", [&](bool) { return rows.getVal(2); }, false, 10, "@E 999,999.99");
      price.lShowTotal = true;
      r->AddColumn(price);
      r->lGrid = true;
      // The listing's own agreement to spreadsheet output; with false the job refuses that
      // destination.
      r->lXls = consent;
      return job.run(*r);
    };
  }
};

// One user port and one temporary folder for each scenario, so that queued answers, transcript and
// files of one cannot satisfy the checks of another.
struct Job {
  ui::HeadlessPort port;
  test::TempDir dir;
  std::vector<std::string> opened;
  PrintSettings settings() {
    PrintSettings s;
    s.localFolder = dir.path();
    // Stands in for the system's viewer: it only records the path, and returns true as if the
    // document had been opened. It captures this Job, so the settings must not be used after the
    // Job is gone.
    s.openDocument = [this](const std::string& p) {
      opened.push_back(p);
      return true;
    };
    return s;
  }
  // Looks for a piece of text in any transcript line, whatever came before or after it. The text
  // is compared byte by byte, so accents are written in the code page of the messages, as \xE0,
  // not in UTF-8.
  bool said(const std::string& text) const {
    for (const auto& line : port.transcript())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(PrintJob, TheQuestionAndItsAnswers) {
  {
    SCOPED_TRACE("the nine buttons; closing or \" A&nnulla \" cancels and nothing runs");
    // 0 stands for the closed window and 9 for the last button; both must leave nTipSta at 0.
    for (int answer : {0, 9}) {
      Job j;
      Listing l;
      j.port.answer(answer);
      CLSSTAMP job = CLSSTAMP::New(j.port, j.settings(), l.callback(), 0, "", "Listino");
      EXPECT_EQ(job.nTipSta, 0);
      EXPECT_EQ(l.runs, 0);
      ASSERT_FALSE(j.port.transcript().empty());
      EXPECT_NE(j.port.transcript()[0].find("Quale scelta ?"), std::string::npos) << j.port.transcript()[0];
      EXPECT_NE(j.port.transcript()[0].find("Stam&pante"), std::string::npos) << j.port.transcript()[0];
    }
  }
  {
    SCOPED_TRACE("\"Stam&pante\" shows the printer setup and asks again; then the printer prints");
    Job j;
    Listing l;
    j.port.printerNames = {"Ufficio", "Magazzino"};
    j.port.setupAnswer = "Magazzino";
    // The answers are used in order: the first opens the setup, which returns setupAnswer, and the
    // question then comes back and takes the second. Labels are matched without their "&", but the
    // blanks of " Stampa  " are given as they are.
    j.port.answer("Stampante");
    j.port.answer(" Stampa  ");
    CLSSTAMP job = CLSSTAMP::New(j.port, j.settings(), l.callback(), 0, "", "Listino");
    EXPECT_EQ(job.nTipSta, CLSSTAMP::kPrinter);
    ASSERT_EQ(j.port.printed.size(), 1u);
    EXPECT_EQ(j.port.printed[0].printer, "Magazzino");
    EXPECT_FALSE(j.port.printed[0].preview);
    std::string all;
    for (const auto& line : j.port.printed[0].pages.at(0)) all += line + "\n";
    EXPECT_NE(all.find("Viti da legno"), std::string::npos) << all;
    // A comma here because the price column's picture starts with @E; the CSV and the spreadsheet
    // write the same total with a point.
    EXPECT_NE(all.find("20,25"), std::string::npos) << all;  // the total
    EXPECT_NE(all.find("Pag. 001"), std::string::npos) << all;
  }
  {
    SCOPED_TRACE("a printer named in part is found by its name; none installed: \"Stampante non definita.\"");
    Job j;
    Listing l;
    j.port.printerNames = {"HP LaserJet Ufficio"};
    (void)CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kPrinter, "laserjet", "Listino");
    ASSERT_EQ(j.port.printed.size(), 1u);
    EXPECT_EQ(j.port.printed[0].printer, "HP LaserJet Ufficio");
    // No printerNames are set on this port, so an empty printer name has nothing to fall back on.
    Job none;
    CLSSTAMP job = CLSSTAMP::New(none.port, none.settings(), l.callback(), CLSSTAMP::kPrinter, "", "Listino");
    EXPECT_FALSE(job.lStampato);
    EXPECT_TRUE(none.said("Stampante non definita.")) << none.port.transcript().back();
  }
  {
    SCOPED_TRACE("the preview needs no printer; the tray is asked when the installation wants it");
    Job j;
    Listing l;
    (void)CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kPreview, "", "Listino");
    // No printer was given to this port either, yet the pages arrive.
    ASSERT_EQ(j.port.printed.size(), 1u);
    EXPECT_TRUE(j.port.printed[0].preview);
    Job t;
    t.port.printerNames = {"Ufficio", "Fax di rete"};
    PrintSettings s = t.settings();
    s.trayQuestion = true;
    t.port.answer("Carta bianca");
    (void)CLSSTAMP::New(t.port, s, l.callback(), CLSSTAMP::kPrinter, "Ufficio", "Listino");
    ASSERT_EQ(t.port.printed.size(), 1u);
    EXPECT_EQ(t.port.printed[0].tray, 2);
    EXPECT_TRUE(t.said("Seleziona cassetto ?"));
    // Without this the question asked by the previous job would still be in the transcript, and
    // the check that it is absent would fail.
    t.port.clearTranscript();
    (void)CLSSTAMP::New(t.port, s, l.callback(), CLSSTAMP::kPrinter, "Fax di rete", "Listino");
    EXPECT_FALSE(t.said("Seleziona cassetto ?"));  // not on a fax or PDF printer
  }
}

TEST(PrintJob, EMailAndFaxSayWhyTheyCannotRun) {
  Listing l;
  struct Case {
    int destination;
    std::string faxDriver, message;
  } cases[] = {
      {CLSSTAMP::kMail, "", "Non ancora disponibile"},
      {CLSSTAMP::kFax, "", "Driver per stampa Fax non impostato!"},
      {CLSSTAMP::kFax, "faxmaker", "Nessun servizio fax configurato"},
      {CLSSTAMP::kFax, "Fax che non c'\xE8", "Stampante non definita."},
  };
  // The cases differ by destination and driver alone: no driver, the fax service's name, and a
  // driver that is not among the installed printers each have their own message. In each one
  // nothing may reach the printer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Job j;
    PrintSettings s = j.settings();
    s.faxDriver = c.faxDriver;
    CLSSTAMP job = CLSSTAMP::New(j.port, s, l.callback(), c.destination, "", "Listino");
    EXPECT_TRUE(j.said(c.message)) << (j.port.transcript().empty() ? "" : j.port.transcript().back());
    EXPECT_FALSE(job.lStampato);
    EXPECT_TRUE(j.port.printed.empty());
  }
  {
    SCOPED_TRACE("a fax printer that is installed takes the pages");
    Job j;
    j.port.printerNames = {"Fax"};
    PrintSettings s = j.settings();
    // The driver has the name of an installed printer, so the fax goes out as an ordinary print to
    // it.
    s.faxDriver = "Fax";
    (void)CLSSTAMP::New(j.port, s, l.callback(), CLSSTAMP::kFax, "", "Listino");
    ASSERT_EQ(j.port.printed.size(), 1u);
    EXPECT_EQ(j.port.printed[0].printer, "Fax");
  }
}

TEST(PrintJob, APdfWithoutQuestionNamedAfterTheDocumentAndOpened) {
  Job j;
  Listing l;
  CLSSTAMP job = CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kPdf, "", "Listino: 2027/01 ../..");
  EXPECT_EQ(job.nTipSta, CLSSTAMP::kPdf);
  // ":" and "/" are dropped from the document's name, while blanks and dots stay: "2027/01"
  // becomes "202701", and "../.." leaves four dots before the extension's own. The file thus
  // cannot land outside the local folder.
  const std::string path = j.dir.file("Listino 202701 .....pdf");
  EXPECT_EQ(job.cFile, path);
  ASSERT_TRUE(std::filesystem::exists(path)) << job.cFile;
  ASSERT_EQ(j.opened, std::vector<std::string>{path});
  EXPECT_TRUE(j.said("status: Generazione file pdf..."));
  // The text is read back only where pdftotext is installed; the checks on name, existence and
  // opening run anyway.
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const std::string text = fondaco::test::run({"pdftotext", "-layout", "-enc", "UTF-8", path, "-"}).out;
    EXPECT_NE(text.find("Pennelli \xC3\xA8 \xE2\x82\xAC"), std::string::npos) << text;
  }
  // A name made of dots alone gives way to a default one, and an extension already there, whatever
  // its case, is not added twice.
  EXPECT_EQ(CLSSTAMP::fileName("..", ".pdf"), "Fondaco.pdf");
  EXPECT_EQ(CLSSTAMP::fileName("Elenco.PDF", ".pdf"), "Elenco.PDF");
  {
    SCOPED_TRACE("a PDF that cannot be written is said, and nothing is opened");
    Job k;
    PrintSettings s = k.settings();
    // A folder that was never created, so the write must fail.
    s.localFolder = k.dir.file("manca");
    (void)CLSSTAMP::New(k.port, s, l.callback(), CLSSTAMP::kPdf, "", "Listino");
    EXPECT_TRUE(k.said("Impossibile generare il file " + k.dir.file("manca") + "/Listino.pdf"));
    EXPECT_TRUE(k.opened.empty());
  }
}

TEST(PrintJob, TheSmallestFontOfTheUser) {
  PageOptions o;
  // The natural sizes are 12, 10 and about 7.05 points, all above 7, so this minimum changes none
  // of them. With 9 the smallest is raised to exactly 9, and fewer characters fit on the line.
  o.minPoints = 7;
  EXPECT_NEAR(o.fontSize(Font::k10), 12, 0.05);
  EXPECT_NEAR(o.fontSize(Font::k12), 10, 0.05);
  EXPECT_NEAR(o.fontSize(Font::k17), 7.05, 0.05);
  o.minPoints = 9;
  EXPECT_NEAR(o.fontSize(Font::k17), 9, 1e-9);
  EXPECT_LT(o.lineChars(Font::k17, false), PageOptions{}.lineChars(Font::k17, false));  // bigger cells, fewer
}

TEST(PrintJob, CsvIntoTheFileChosenAFolderCreatedOnRequest) {
  Job j;
  Listing l;
  // Two levels are missing, "nuova" and "cartella"; the one "Si" must create both.
  const std::string path = j.dir.file("nuova/cartella/listino.csv");
  j.port.answerPrompt({path});
  j.port.answer("  Si  ");
  CLSSTAMP job = CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kCsv, "", "Listino");
  EXPECT_EQ(job.cFile, path);
  EXPECT_TRUE(j.said("non esiste"));
  const std::string csv = readFile(path);
  // The value has the column's two decimals and a point, with no trace of the @E picture, and the
  // code keeps its zeros.
  EXPECT_NE(csv.find("00123;Viti da legno;12.50"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"Bulloni; con dado\""), std::string::npos) << csv;  // quoted, not changed
  {
    SCOPED_TRACE("\"  No  \": the file goes to the proposed name, and the user is told");
    Job k;
    k.port.answerPrompt({k.dir.file("manca/listino.csv")});
    k.port.answer("  No  ");
    CLSSTAMP other = CLSSTAMP::New(k.port, k.settings(), l.callback(), CLSSTAMP::kCsv, "", "Listino");
    // The proposed name comes from the document's name, "Listino", hence the capital that the
    // refused path did not have.
    EXPECT_EQ(other.cFile, k.dir.file("Listino.csv"));
    EXPECT_TRUE(k.said("L'output sar\xE0 rediretto sul file: "));
    EXPECT_TRUE(std::filesystem::exists(k.dir.file("Listino.csv")));
  }
  {
    SCOPED_TRACE("the save dialog cancelled: no file, no report");
    Job k;
    // A Listing of its own, because l has already counted the runs of the jobs above.
    Listing m;
    k.port.answerPrompt({});
    (void)CLSSTAMP::New(k.port, k.settings(), m.callback(), CLSSTAMP::kCsv, "", "Listino");
    EXPECT_EQ(m.runs, 0);
  }
}

TEST(PrintJob, TheSpreadsheetReadBack) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip missing";
  Job j;
  Listing l;
  const std::string path = j.dir.file("listino.xlsx");
  j.port.answerPrompt({path});
  CLSSTAMP job = CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kSpreadsheet, "", "Listino");
  ASSERT_TRUE(std::filesystem::exists(path)) << (j.port.transcript().empty() ? "" : j.port.transcript().back());
  // The ".part" name is for the file while it is being written; a finished job must not leave it
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  EXPECT_EQ(j.opened, std::vector<std::string>{path});
  // An xlsx file is a zip archive: the cells are in the sheet, while texts sit apart in the shared
  // strings, so each is looked for in its own part.
  const std::string sheet = fondaco::test::run({"unzip", "-p", path, "xl/worksheets/sheet1.xml"}).out;
  const std::string strings = fondaco::test::run({"unzip", "-p", path, "xl/sharedStrings.xml"}).out;
  const std::string styles = fondaco::test::run({"unzip", "-p", path, "xl/styles.xml"}).out;
  // the codes as text with their zeros, the accents and the euro in UTF-8, the header's lines
  for (const char* s : {"00123", "Pennelli \xC3\xA8 \xE2\x82\xAC", "Bulloni; con dado", "Ferramenta Rossi", "Listino",
                        "Codice", "Prezzo"})
    EXPECT_NE(strings.find(s), std::string::npos) << s << "\n" << strings;
  // rows: 1 empty, 2 the date line, 3 the title, 4 the titles, 5-7 the records, 8 the total as a number
  EXPECT_NE(sheet.find("<row r=\"4\""), std::string::npos) << sheet;
  // Column C is the price and row 5 the first record, whose number is stored bare as 12.5; the two
  // decimals belong to the cell's style.
  EXPECT_NE(sheet.find("<c r=\"C5\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<v>12.5</v>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<row r=\"8\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<v>20.25</v>"), std::string::npos) << sheet;
  for (const char* colour : {"FFD1E1F5", "FFFFFF99", "FFF5F5F5"})
    EXPECT_NE(styles.find(colour), std::string::npos) << colour;
  {
    SCOPED_TRACE("a listing not prepared for the spreadsheet refuses it");
    Job k;
    Listing m;
    m.consent = false;
    k.port.answerPrompt({k.dir.file("no.xlsx")});
    (void)CLSSTAMP::New(k.port, k.settings(), m.callback(), CLSSTAMP::kSpreadsheet, "", "Listino");
    EXPECT_TRUE(k.said("Stampa non predisposta per file .xls"));
    // The refusal must come before the chosen file is made, so nothing is left at that path.
    EXPECT_FALSE(std::filesystem::exists(k.dir.file("no.xlsx")));
    EXPECT_TRUE(k.opened.empty());
  }
}

TEST(PrintJob, CancelledFromTheProgressWindow) {
  Job j;
  Listing l;
  l.data.clear();
  // Each value is 1, so the total equals the number of rows printed, wherever the stop falls.
  for (int i = 0; i < 500; ++i) l.data.push_back({Value::text("A" + std::to_string(i)), Value::text("riga"), Value::number(1, 10, 2)});
  j.port.cancelProgressAfter(1);
  const std::string path = j.dir.file("fermo.csv");
  j.port.answerPrompt({path});
  (void)CLSSTAMP::New(j.port, j.settings(), l.callback(), CLSSTAMP::kCsv, "", "Listino");
  const std::string csv = readFile(path);
  // the line that says so is free text: an empty line in the CSV
  EXPECT_NE(csv.find("A0;"), std::string::npos);
  EXPECT_EQ(csv.find("A499;"), std::string::npos);  // stopped before the end
  // then an empty line for the one that says it was stopped, and the total of what was printed
  int printed = 0;
  // Counts the lines that start with "A", which are the records: the titles start with "Codice"
  // and come before A0, so the first record also has a line end in front of it.
  for (size_t at = csv.find("\nA"); at != std::string::npos; at = csv.find("\nA", at + 1)) ++printed;
  // The three empty fields are the stop line, and the total follows at once. If 40 rows had been
  // printed, it would read ";;40.00": a stopped listing still adds up what it shows.
  EXPECT_NE(csv.find(";;\r\n;;" + std::to_string(printed) + ".00\r\n"), std::string::npos) << csv.substr(csv.size() - 60);
  EXPECT_TRUE(j.said("Stampa in corso, attendere..."));
}

}  // namespace
}  // namespace fondaco::reporting
