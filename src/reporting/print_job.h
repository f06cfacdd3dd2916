// The print job (`CLSSTAMP`): asks where the output goes (printer, preview, e-mail, fax, spreadsheet, PDF file,
// CSV file), prepares that destination, runs the caller's print callback, and finishes the destination (the
// pages to the printer or the preview, the PDF written and opened, the spreadsheet opened). Every listing and
// every printed document goes through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reporting/page.h"
#include "reporting/report.h"
#include "ui/port.h"

namespace fondaco::reporting {

// What a job needs of the workstation and the installation.
struct PrintSettings {
  std::string localFolder = ".";  // where PDF files are written and file names proposed
  std::string company;            // the page headers' company name
  std::string faxDriver;          // the setup's fax printer ("" none)
  bool trayQuestion = false;      // "[Settings] PrinterTray": ask the paper tray before printing
  double minFontPoints = 7;       // the user's "MinPrnFont"
  std::function<bool(const std::string&)> openDocument;  // opens a file with the desktop's program
  std::function<void(const std::string&)> trace;
};

class CLSSTAMP {
 public:
  // The destinations, which are also the positions of the buttons of the question.
  enum Destination { kCancelled = 0, kPrinter = 1, kPreview = 2, kMail = 3, kFax = 4, kSpreadsheet = 5, kPdf = 6,
                     kCsv = 7, kPrinterSetup = 8, kCancel = 9 };
  // The callback builds its report with `makeReport` (or writes on `oPrn` itself), runs it with `run`, and
  // answers whether something was printed.
  using Callback = std::function<bool(CLSSTAMP&)>;

  // A job on `destination` (0: asked), on the printer named `printer` ("" the default one), named `docName` (the
  // title of the job and the name of its files).
  CLSSTAMP(ui::UserPort& port, PrintSettings settings, Callback callback, int destination = 0,
           std::string printer = "", std::string docName = "Fondaco");
  // New: sets up the job, runs it; the job comes back whatever happened (`nTipSta`, `lStampato`).
  static CLSSTAMP New(ui::UserPort& port, PrintSettings settings, Callback callback, int destination = 0,
                      std::string printer = "", std::string docName = "Fondaco");

  Callback cbBlock;
  std::string cModel;    // the printer's name
  char cTipo = 'D';      // the output kind: 'D' device (printer, preview), 'P' PDF, 'X' spreadsheet, 'V' CSV
  int nTipSta = 0;       // the destination; 0 cancelled
  std::string cDocName;
  bool lDirect = false;  // the PDF file only when something was printed
  bool lStampato = false;  // the callback printed something
  std::string cFile;     // the file written (PDF, spreadsheet, CSV)
  CellDevice* oPrn = nullptr;
  int nTray = 0;         // the paper tray chosen (0: the printer's own)
  PageOptions page;      // paper, margins and fonts of the device

  // The destination question; 8 shows the printer setup and asks again. 0 when cancelled.
  int SelStampa();
  // Runs the job on its destination.
  bool Exec();
  // A file name made of the document's name: no ":", "\", "/" or line breaks, `extension` appended unless there.
  static std::string fileName(const std::string& docName, const std::string& extension);

  // For callbacks: the report fitting the output kind, over `source` (the printer report on `oPrn`, the
  // spreadsheet or the CSV on `cFile`).
  std::unique_ptr<CREPORT> makeReport(ReportSource* source);
  // Runs the report in the progress window with its cancel button; the refusal of a file output said.
  bool run(CREPORT& report);

 private:
  std::string printerNamed(const std::string& name, bool* found);
  bool chooseFile(const std::string& extension, const std::string& filter);
  bool printPages(bool preview, const std::string& printer);
  void say(const std::string& text);
  ui::UserPort& port_;
  PrintSettings settings_;
};

}  // namespace fondaco::reporting
