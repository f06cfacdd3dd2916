// Fondaco's entry point (MAIN): the command line's user id and password, the application object with the
// program's settings, and the run until the main frame closes.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"
#include "app/program.h"
#include "ui/qt/qt_toolkit.h"

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

std::string padded(const char* arg, size_t width) { return fondaco::padRight(arg ? arg : "", width); }

}  // namespace

int main(int argc, char** argv) {
  QApplication qtApp(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Fondaco"));
  fondaco::ui::qt::QtToolkit toolkit;
  if (std::getenv("FONDACO_DEBUG_FOCUS"))
    QObject::connect(&qtApp, &QApplication::focusChanged, [](QWidget* from, QWidget* to) {
      std::fprintf(stderr, "focus %s(%s) -> %s(%s)\n", from ? from->metaObject()->className() : "-",
                   from ? qPrintable(from->accessibleName()) : "", to ? to->metaObject()->className() : "-",
                   to ? qPrintable(to->accessibleName()) : "");
    });
  if (const char* shot = std::getenv("FONDACO_SCREENSHOT")) toolkit.setScreenshotPath(shot);

  // A termination request (the session ending, an administrator's kill) closes the program as the close
  // button does, so the close callback runs and nothing is left half written.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &qtApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &qtApp, [&toolkit] {
      char c;
      [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
      toolkit.requestClose();
    });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  // A file-size limit makes a write fail instead of stopping the program in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);

  // The user id and password as given, padded to their field widths; missing ones are blanks. The password
  // leaves the process's arguments at once, so that the process list shows it to nobody.
  const std::string user = padded(argc > 1 ? argv[1] : nullptr, 10);
  const std::string password = padded(argc > 2 ? argv[2] : nullptr, 15);
  if (argc > 2) std::memset(argv[2], 0, std::strlen(argv[2]));

  return fondaco::app::runProgram(toolkit, user, password);
}
