// Printing through Qt Print Support: the system's printers (CUPS), the printer dialog, the print preview, and
// the pages of a job painted in the monospaced face the report engine laid them out for.
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include <algorithm>

#include "base/codepage.h"
#include "ui/qt/qt_toolkit.h"

namespace fondaco::ui::qt {

namespace {

QString text(const std::string& cp1252) { return QString::fromStdString(cp::toUtf8(cp1252)); }
// When the conversion gives no value the result is "", so a caller sees such a name as if there
// were none.
std::string cp1252(const QString& s) { return cp::fromUtf8(s.toStdString()).value_or(""); }

// Each page scaled from its paper in points to the printer's paper, texts at their baselines.
bool paint(QPrinter& printer, const PrintPages& pages) {
  // A failed begin or newPage leaves with false. The painter's destructor then ends the painting
  // that had started.
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont face("DejaVu Sans Mono");
  face.setStyleHint(QFont::Monospace);
  face.setBold(true);
  for (int i = 0; i < pages.count(); ++i) {
    const PrintPage page = pages.page(i);
    // The first page's orientation was set by `prepare` before painting began. Later pages set
    // theirs ahead of newPage, because a change made while printing takes effect from the next
    // sheet.
    if (i > 0) {
      printer.setPageOrientation(page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
      if (!printer.newPage()) return false;
    }
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    // The smaller ratio serves both directions, so nothing is stretched or runs off the paper. An
    // A4 page of 595.28 by 841.89 points on paper of 4960 by 7016 pixels gives 8.332 and 8.334, so
    // `s` is 8.332. At 600 dots per inch `fontScale` is then 8.332 / 8.333, about 1.
    const double sx = paper.width() / page.widthPt, sy = paper.height() / page.heightPt;
    const double s = std::min(sx, sy);
    // a point of the page is `s` device pixels; a font's points are the printer's resolution's
    const double fontScale = s / (printer.resolution() / 72.0);
    // No text has size -1, so the first one on each page sets the font. After that the font
    // changes only when the size does.
    double size = -1;
    for (const PrintText& t : page.texts) {
      if (t.size != size) {
        size = t.size;
        face.setPointSizeF(size * fontScale);
        painter.setFont(face);
      }
      painter.drawText(QPointF(t.x * s, t.baseline * s), text(t.text));
    }
  }
  return painter.end();
}

void prepare(QPrinter& printer, const std::string& name, const std::string& job, const PrintPages& pages, int tray) {
  // An empty name keeps the printer that QPrinter picked by itself.
  if (!name.empty()) printer.setPrinterName(text(name));
  printer.setDocName(text(job));
  // Full page puts the origin at the paper's corner instead of the printable area's, which is
  // where the texts' positions are measured from.
  printer.setFullPage(true);
  printer.setPageSize(QPageSize(QPageSize::A4));
  const bool landscape = pages.count() > 0 && pages.page(0).landscape;
  printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  // Any other number, 0 included, leaves the paper source alone.
  if (tray == 1) printer.setPaperSource(QPrinter::Upper);
  else if (tray == 2) printer.setPaperSource(QPrinter::Lower);
  else if (tray == 3) printer.setPaperSource(QPrinter::Middle);
}

}  // namespace

std::string QtPort::defaultPrinter() {
  return cp1252(QPrinterInfo::defaultPrinterName());
}

bool QtPort::printerSetup(std::string& printer) {
  if (closing_) return false;
  QPrinter p;
  if (!printer.empty()) p.setPrinterName(text(printer));
  QPrintDialog d(&p, parent());
  d.setWindowTitle(text("Impostazione stampante"));
  d.setOption(QAbstractPrintDialog::PrintToFile, false);
  // `printer` is written only after confirmation. Only the name outlives the dialog, as the other
  // settings go with the local QPrinter.
  if (d.exec() != QDialog::Accepted) return false;
  printer = cp1252(p.printerName());
  return true;
}

bool QtPort::print(const std::string& printer, const std::string& job, const PrintPages& pages, bool preview, int tray,
                   std::string* problem) {
  if (closing_) return false;
  QPrinter p(QPrinter::HighResolution);
  prepare(p, printer, job, pages, tray);
  // The preview comes before the printer check, so it opens on a workstation without a printer
  // too.
  if (preview) {
    QPrintPreviewDialog d(&p, parent());
    d.setWindowTitle(text("Anteprima di stampa - " + job));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      d.resize(area.width() * 9 / 10, area.height() * 9 / 10);
    }
    // The signal can come several times, for the preview and again for printing from it, so each
    // call paints the whole job afresh. Holding `pages` by reference is sound because exec returns
    // before this method does.
    QObject::connect(&d, &QPrintPreviewDialog::paintRequested, &d, [&pages](QPrinter* target) { paint(*target, pages); });
    d.exec();
    return true;
  }
  if (!p.isValid() || p.printerName().isEmpty()) {
    *problem = "Stampante non definita.";
    return false;
  }
  busy(true);
  const bool done = paint(p, pages);
  busy(false);
  if (!done) *problem = "Stampa non riuscita sulla stampante " + printer + ".";
  return done;
}

}  // namespace fondaco::ui::qt
