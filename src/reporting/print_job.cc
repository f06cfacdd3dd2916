// The print job and its destinations.
#include "reporting/print_job.h"

#include <filesystem>
#include <system_error>

#include "base/codepage.h"
#include "base/text.h"
#include "reporting/pdf_device.h"
#include "reporting/spool.h"
#include "reporting/xlsx_report.h"

namespace fondaco::reporting {

namespace fs = std::filesystem;

// Carries one print request from the choice of destination to the finished output. `Exec` asks
// through `SelStampa` when no destination is given, prepares a device or a file name, and calls
// `cbBlock`; the callback builds a report with `makeReport` and hands it to `run`, more than once
// if it likes, because `lStampato` accumulates. `oPrn` points to a device local to `Exec` or
// `printPages` and is valid only while the callback runs. Once it returns, spooled pages go to the
// port and the PDF is saved. A missing callback is replaced by one that answers true.
CLSSTAMP::CLSSTAMP(ui::UserPort& port, PrintSettings settings, Callback callback, int destination, std::string printer,
                   std::string docName)
    : cbBlock(std::move(callback)), cModel(std::move(printer)), nTipSta(destination), cDocName(std::move(docName)),
      port_(port), settings_(std::move(settings)) {
  if (!cbBlock) cbBlock = [](CLSSTAMP&) { return true; };
  if (trimBlanks(cDocName).empty()) cDocName = "Fondaco";
  page.minPoints = settings_.minFontPoints;
}

// The answer of `Exec` is dropped: the caller reads `nTipSta` and `lStampato` on the job it gets
// back.
CLSSTAMP CLSSTAMP::New(ui::UserPort& port, PrintSettings settings, Callback callback, int destination,
                       std::string printer, std::string docName) {
  CLSSTAMP job(port, std::move(settings), std::move(callback), destination, std::move(printer), std::move(docName));
  (void)job.Exec();
  return job;
}

void CLSSTAMP::say(const std::string& text) { port_.message({text}, "Stampa...", true, 0); }

// Forbidden characters are dropped, not replaced: "Conto 12/A" with ".pdf" becomes "Conto
// 12A.pdf".
std::string CLSSTAMP::fileName(const std::string& docName, const std::string& extension) {
  std::string name;
  for (char c : std::string(trimBlanks(docName)))
    if (c != ':' && c != '\\' && c != '/' && c != '\r' && c != '\n' && c != '\0') name += c;
  // a name made only of dots would climb out of the folder
  if (name.find_first_not_of(". ") == std::string::npos) name = "Fondaco";
  const std::string low = cp::lower(name);
  // Only the name was lowered, so `extension` must come in lower case; "Conto.PDF" then stays as
  // it is.
  if (low.size() < extension.size() || low.compare(low.size() - extension.size(), extension.size(), extension) != 0)
    name += extension;
  return name;
}

int CLSSTAMP::SelStampa() {
  while (true) {
    ui::Alert a;
    a.text = "Quale scelta ?";
    a.title = "Stampa...";
    a.buttons = {" &Stampa  ", "&Anteprima", " &E-mail  ", "   &Fax   ", "  E&xcel  ",
                 "File .&PDF", "File .&CSV", "Stam&pante", " A&nnulla "};
    a.preselected = 1;
    const int answer = port_.alert(a);
    // An answer outside buttons 1 to 8 counts as cancelled, and 8 sets `cModel` and asks again, so
    // the caller gets 0 to 7.
    if (answer <= 0 || answer == kCancel || answer > kCancel) return kCancelled;
    if (answer != kPrinterSetup) return answer;
    std::string chosen = cModel.empty() ? port_.defaultPrinter() : cModel;
    if (port_.printerSetup(chosen)) cModel = chosen;
    else cModel.clear();
  }
}

std::string CLSSTAMP::printerNamed(const std::string& name, bool* found) {
  const std::vector<std::string> all = port_.printers();
  const std::string wanted = cp::upper(trimBlanks(name));
  *found = true;
  // With no name wanted, the default printer is taken, else the first installed one, without a
  // question.
  if (wanted.empty()) {
    const std::string d = port_.defaultPrinter();
    if (!d.empty()) return d;
    if (!all.empty()) return all.front();
    *found = false;
    return "";
  }
  // Two passes, so that an exact name wins over one that merely contains it: "Ufficio" finds its
  // printer even when "Ufficio 2" stands before it in the list.
  for (const auto& p : all)
    if (cp::upper(p) == wanted) return p;
  for (const auto& p : all)
    if (cp::upper(p).find(wanted) != std::string::npos) return p;
  // none of that name: the user picks one
  std::string chosen = port_.defaultPrinter();
  if (port_.printerSetup(chosen) && !chosen.empty()) return chosen;
  *found = false;
  return "";
}

// False only when the dialog comes back blank. A folder that is missing and not created, or a path
// without a file name, falls back to the proposed file, and the user is told.
bool CLSSTAMP::chooseFile(const std::string& extension, const std::string& filter) {
  const std::string proposed = (fs::path(settings_.localFolder) / fileName(cDocName, extension)).string();
  std::string answer = std::string(trimBlanks(port_.fileDialog("Salva file con nome", proposed, {filter}, true)));
  if (answer.empty()) return false;  // the user changed his mind
  const fs::path chosen(answer);
  std::error_code ec;
  const fs::path folder = chosen.has_parent_path() ? chosen.parent_path() : fs::path(settings_.localFolder);
  bool usable = fs::is_directory(folder, ec);
  if (!usable && !folder.empty()) {
    ui::Alert a;
    a.text = "La cartella " + folder.string() + " non esiste,\nla si vuole creare ?";
    a.title = "Stampa...";
    a.buttons = {"  Si  ", "  No  "};
    // `create_directories` answers false when it had nothing to create, so the folder is looked at
    // again before giving up.
    if (port_.alert(a) == 1) usable = fs::create_directories(folder, ec) || fs::is_directory(folder, ec);
  }
  if (!usable || chosen.filename().empty()) {
    cFile = proposed;
    say("L'output sar\xE0 rediretto sul file: " + proposed);
  } else {
    cFile = (chosen.has_parent_path() ? chosen : fs::path(settings_.localFolder) / chosen).string();
  }
  return true;
}

// A report for pages keeps the `oPrn` of this moment, so it must not be run after the callback has
// returned.
std::unique_ptr<CREPORT> CLSSTAMP::makeReport(ReportSource* source) {
  if (cTipo == 'X') return std::make_unique<CREPEXCEL>(source, cFile);
  if (cTipo == 'V') return std::make_unique<CREPCSV>(source, cFile);
  return std::make_unique<CREPORT>(oPrn, source);
}

bool CLSSTAMP::run(CREPORT& r) {
  const std::string before = port_.status("Stampa in corso, attendere...");
  bool stop = false;
  bool printed = false;
  // `stop` and the progress function refer to locals of this call, so both are cleared before it
  // returns.
  r.stop = &stop;
  port_.busy(true);
  port_.progress("Stampa...", "Stampa in corso, attendere...", [&](ui::ProgressSink& sink) {
    sink.setTotal(100);
    r.progress = [&](double done) {
      sink.setValue(static_cast<long>(done * 100));
      if (sink.cancelled()) stop = true;
    };
    // `driver` picks orientation and font from the column widths: it runs after the callback has
    // added its columns and before `Exec` lays them out.
    if (cTipo == 'D' || cTipo == 'P') r.driver();
    printed = r.Exec();
  });
  port_.busy(false);
  r.stop = nullptr;
  r.progress = nullptr;
  port_.status(before);
  std::string problem;
  if (auto* x = dynamic_cast<CREPEXCEL*>(&r)) {
    problem = x->problem();
    if (problem.empty() && !x->notice().empty()) say(x->notice());
  } else if (auto* v = dynamic_cast<CREPCSV*>(&r)) {
    problem = v->problem();
  }
  if (!problem.empty()) {
    say(problem);
    if (settings_.trace) settings_.trace(problem);
    return false;
  }
  // Stays true once one report of the job has printed, even if a later one finds no records.
  lStampato = lStampato || r.lStampato;
  return printed;
}

// The whole job is spooled first and reaches the port only if the spool reports no problem and
// holds a page; an empty job returns false without a message.
bool CLSSTAMP::printPages(bool preview, const std::string& printer) {
  SpoolDevice spool(page);
  if (!spool.problem().empty()) {
    say(spool.problem());
    return false;
  }
  oPrn = &spool;
  cTipo = 'D';
  lStampato = cbBlock(*this) || lStampato;
  oPrn = nullptr;
  if (!spool.problem().empty()) {
    say(spool.problem());
    return false;
  }
  if (spool.count() == 0) return false;
  std::string problem;
  if (!port_.print(printer, cDocName, spool, preview, nTray, &problem)) {
    say(problem.empty() ? "Stampante non definita." : problem);
    return false;
  }
  return true;
}

bool CLSSTAMP::Exec() {
  if (nTipSta == 0) nTipSta = SelStampa();
  switch (nTipSta) {
    case kPreview: {
      // the preview needs no printer of its own; from it the user prints on the printer chosen there
      bool found = false;
      const std::string printer = printerNamed(cModel, &found);
      return printPages(true, found ? printer : "");
    }
    case kPrinter: {
      bool found = false;
      const std::string printer = printerNamed(cModel, &found);
      if (!found) {
        say("Stampante non definita.");
        return false;
      }
      cModel = printer;
      const std::string low = cp::lower(printer);
      if (settings_.trayQuestion && low.find("pdf") == std::string::npos && low.find("fax") == std::string::npos) {
        ui::Alert a;
        a.text = "Seleziona cassetto ?";
        a.title = "Stampa...";
        a.buttons = {"Carta riciclata", "Carta bianca", "Terzo cassetto"};
        const int tray = port_.alert(a);
        // A question closed without a choice counts as the first tray.
        nTray = tray <= 0 ? 1 : tray;
      }
      return printPages(false, printer);
    }
    case kMail:
      say("Invio per e-mail: Non ancora disponibile");
      return false;
    case kFax: {
      const std::string driver(trimBlanks(settings_.faxDriver));
      if (driver.empty()) {
        say("Driver per stampa Fax non impostato!");
        return false;
      }
      if (cp::upper(driver) == "FAXMAKER") {
        say("Nessun servizio fax configurato su questa postazione: il fax non pu\xF2 essere inviato.");
        return false;
      }
      // the fax printer's driver takes the pages
      const std::vector<std::string> all = port_.printers();
      bool installed = false;
      // The fax driver must match a printer's whole name; unlike `printerNamed`, no other printer
      // is offered.
      for (const auto& p : all) installed = installed || cp::upper(p) == cp::upper(driver);
      if (!installed) {
        say("Stampante non definita.");
        return false;
      }
      return printPages(false, driver);
    }
    case kSpreadsheet: {
      // The file is chosen before the callback runs, because `makeReport` hands `cFile` to the
      // report.
      if (!chooseFile(".xlsx", "Cartelle di lavoro Excel (*.xlsx)")) return false;
      cTipo = 'X';
      lStampato = cbBlock(*this) || lStampato;
      if (lStampato && fs::exists(cFile)) {
        // The status line names the file only when no program opened it.
        if (!settings_.openDocument || !settings_.openDocument(cFile)) port_.status("File creato: " + cFile);
      }
      return lStampato;
    }
    case kCsv: {
      if (!chooseFile(".csv", "File CSV (*.csv)")) return false;
      cTipo = 'V';
      lStampato = cbBlock(*this) || lStampato;
      if (lStampato) port_.status("File creato: " + cFile);
      return lStampato;
    }
    case kPdf: {
      // a file the caller named, else one in the local folder named after the document (a copy to view:
      // the local folder's PDF files are removed when the program starts and ends)
      if (cFile.empty()) cFile = (fs::path(settings_.localFolder) / fileName(cDocName, ".pdf")).string();
      PdfOptions o;
      // Copies just the page geometry: `font` stays empty, so the device takes its default face,
      // and pages break as in the spool, which gets the same `page`.
      static_cast<PageOptions&>(o) = page;
      o.title = cp::toUtf8(cDocName);
      PdfDevice pdf(o);
      if (!pdf.problem().empty()) {
        say("Motore HaruPDF non disponibile. " + pdf.problem());
        return false;
      }
      oPrn = &pdf;
      cTipo = 'P';
      lStampato = cbBlock(*this) || lStampato;
      oPrn = nullptr;
      // With `lDirect` a job that printed nothing leaves before `save`; without it, `save` writes
      // a file of at least one page.
      if (lDirect && !lStampato) return false;
      port_.status("Generazione file pdf...");
      if (!pdf.save(cFile)) {
        port_.status("");
        say("Impossibile generare il file " + cFile);
        if (settings_.trace) settings_.trace("Impossibile generare il file " + cFile + ": " + pdf.problem());
        return false;
      }
      port_.status("");
      if (!settings_.openDocument || !settings_.openDocument(cFile)) port_.status("File pdf generato: " + cFile);
      return true;
    }
    default:
      // Reached for 0 and for numbers without a case, such as 8 or 9 given by a caller; all of
      // them end as cancelled.
      nTipSta = kCancelled;
      return false;
  }
}

}  // namespace fondaco::reporting
