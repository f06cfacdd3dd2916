// The print preview of a long listing: 3,500 pages (the articles' listing of 200,000 rows is as long) recorded
// in the spool file and shown in Qt's print preview under the offscreen platform. Prints the time to record the
// pages, the time until the preview shows every page, the spool file's size and the peak memory, against the
// pages' text alone (what holding them in memory would take).
//
//   bench_preview [pages=3500]
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_common.h"
#include "reporting/spool.h"
#include "ui/qt/qt_toolkit.h"

using namespace fondaco;

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 3500;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  char name[] = "bench_preview";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  const auto t0 = std::chrono::steady_clock::now();
  reporting::SpoolDevice spool;
  long textBytes = 0;
  char line[160];
  for (int p = 0; p < pages; ++p) {
    spool.startPage();
    for (int r = 1; r <= 60; ++r) {
      std::snprintf(line, sizeof line, "|A%09d   |Articolo numero %7d della famiglia %2d          |F%02d |22   |%11.2f|%11.2f|",
                    p * 60 + r, p * 60 + r, r % 90, r % 90, r * 1.5, r * 0.25);
      spool.text(r, 1, line);
      textBytes += static_cast<long>(std::strlen(line));
    }
  }
  const double recorded = bench::since(t0);
  if (!spool.problem().empty()) bench::die(spool.problem());
  ui::qt::QtPort port;
  int shown = -1;
  double showing = 0;
  const auto t1 = std::chrono::steady_clock::now();
  auto* look = new QTimer;
  QObject::connect(look, &QTimer::timeout, look, [&] {
    auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    auto* view = d->findChild<QPrintPreviewWidget*>();
    if (!view || view->pageCount() == 0) return;
    shown = view->pageCount();
    showing = bench::since(t1);
    look->stop();
    d->reject();
  });
  look->start(10);
  std::string problem;
  port.print("", "Elenco articoli", spool, true, 0, &problem);
  std::printf("%d pages recorded in %.2f s; the preview showed %d pages after %.2f s\n", spool.count(), recorded, shown,
              showing);
  std::printf("peak memory %.1f MB; the pages' text alone %.1f MB\n", bench::ownPeakKiB() / 1024.0, textBytes / 1e6);
  return 0;
}
