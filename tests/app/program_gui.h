// The real program run in the test's process with the real Qt widgets under the offscreen platform: its
// frame, its sub-windows by title, and a run in which the user acts once the frame shows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/program.h"
#include "headless_program.h"
#include "data/dictionary.h"
#include "support/test_support.h"
#include "ui/qt/qt_toolkit.h"

namespace fondaco::test {

// The Qt application of a test of the real program: the offscreen platform, no logo.
class OffscreenApplication {
 public:
  OffscreenApplication() : argv_{name_, nullptr}, app_((setUp(), argc_), argv_) {}

 private:
  static void setUp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FONDACO_NO_LOGO", "1");
    // the offscreen platform says this of every window it sizes: it would bury what a failing test prints
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
          if (message.contains(QLatin1String("propagateSizeHints"))) return;
          if (previous) previous(type, context, message);
        });
  }
  int argc_ = 1;
  char name_[16] = "fondaco_test";
  char* argv_[2];
  QApplication app_;
};

inline QMainWindow* frame() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) return m;
  return nullptr;
}

inline QMdiSubWindow* subWindow(const QString& title) {
  QMainWindow* f = frame();
  if (!f) return nullptr;
  for (auto* s : f->findChildren<QMdiSubWindow*>())
    if (s->windowTitle().startsWith(title) && s->isVisible()) return s;
  return nullptr;
}

// A dialog nobody answers would hang the test: after some seconds it fails the test, saying what it asked,
// and is closed.
inline void watchForForgottenDialogs() {
  auto* watch = new QTimer(qApp);
  auto* since = new QElapsedTimer;
  auto* seen = new QPointer<QWidget>;
  QObject::connect(watch, &QTimer::timeout, watch, [watch, since, seen] {
    QWidget* d = QApplication::activeModalWidget();
    if (d != seen->data()) {
      *seen = d;
      since->start();
      return;
    }
    if (!d || since->elapsed() < 8000) return;
    QString said = d->windowTitle();
    for (auto* l : d->findChildren<QLabel*>()) said += QStringLiteral(" | ") + l->text();
    ADD_FAILURE() << "a dialog nobody answered: " << said.toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
    (void)watch;
  });
  watch->start(200);
}

// Runs the program in the current folder, MAIN logging in with its password (the profiles made first when
// the folder has none); once its frame shows, `user` acts (on the event loop), then the program is asked to
// end.
inline void runWith(ui::qt::QtToolkit& toolkit, std::function<void()> user) {
  ensureProfiles(".");
  watchForForgottenDialogs();
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, user, &toolkit] {
    if (!frame()) return;
    poll->stop();
    poll->deleteLater();
    user();
    toolkit.requestClose();
  });
  poll->start(50);
  EXPECT_EQ(app::runProgram(toolkit, "MAIN      ", kMainPassword), 0);
}

// Triggers the menu entry whose text (without "&") ends with `entry`; false when there is none.
inline bool triggerMenu(const QString& entry) {
  QMainWindow* f = frame();
  if (!f) return false;
  for (QAction* a : f->findChildren<QAction*>())
    if (a->text().remove('&').endsWith(entry)) {
      a->trigger();
      return true;
    }
  return false;
}

// Answers the next modal dialog that shows by pressing its button of that caption (without "&"), and keeps
// the texts it showed in `said`.
inline void answerNextDialog(const QString& button, QString* said = nullptr) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, button, said] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    for (auto* b : d->findChildren<QAbstractButton*>())
      if (b->text().remove('&').trimmed() == button) {
        if (said)
          for (auto* l : d->findChildren<QLabel*>()) *said += l->text();
        poll->stop();
        poll->deleteLater();
        b->click();
        return;
      }
  });
  poll->start(20);
}

// The visible sub-window whose title holds `part` (an insert form: "Inserimento").
inline QMdiSubWindow* windowTitled(const QString& part) {
  QMainWindow* f = frame();
  if (!f) return nullptr;
  for (auto* w : f->findChildren<QMdiSubWindow*>())
    if (w->isVisible() && w->windowTitle().contains(part)) return w;
  return nullptr;
}

// The visible line input of a window whose accessible name begins with `name`.
inline QLineEdit* inputNamed(QWidget* window, const QString& name) {
  for (auto* e : window->findChildren<QLineEdit*>())
    if (e->accessibleName().startsWith(name) && e->isVisible()) return e;
  return nullptr;
}

// Types into an input as a user would: the focus on it, its text replaced, then Enter.
inline void typeInto(QLineEdit* e, const QString& text, bool enter = true) {
  ASSERT_TRUE(e);
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
  if (enter) QTest::keyClick(e, Qt::Key_Return);
  QTest::qWait(20);
}

// A key pressed on a widget of the frame, as the keyboard would.
inline void keyOn(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QApplication::setActiveWindow(frame());
  w->setFocus();
  QTest::keyClick(w, k, m);
  QApplication::processEvents();
}

// The current management's tables made as a user makes them: "Selezione gestione", F9 "Crea archivi", Esc.
inline void createManagementTables() {
  ASSERT_TRUE(triggerMenu(QStringLiteral("Selezione gestione")));
  QMdiSubWindow* managements = subWindow(QStringLiteral("Gestioni"));
  ASSERT_TRUE(managements);
  keyOn(managements->findChild<QTableView*>(), Qt::Key_F9);
  keyOn(managements->findChild<QTableView*>(), Qt::Key_Escape);
}

// F2 on the list a menu entry opens; its insert form.
inline QMdiSubWindow* insertFrom(const QString& entry, const QString& title) {
  if (!triggerMenu(entry)) return nullptr;
  QMdiSubWindow* list = subWindow(title);
  if (!list) return nullptr;
  auto* grid = list->findChild<QTableView*>();
  if (!grid) return nullptr;
  keyOn(grid, Qt::Key_F2);
  return windowTitled(QStringLiteral("Inserimento"));
}

// Waits a little for the insert form to close (its record written); whether it did.
inline bool insertFormClosed() {
  for (int i = 0; i < 40 && windowTitled(QStringLiteral("Inserimento")); ++i) QTest::qWait(25);
  return !windowTitled(QStringLiteral("Inserimento"));
}

// An installation of one management "0001", the default one, in `folder`, which becomes the current folder.
inline void oneManagementInstallation(const std::string& folder) {
  writeFile(folder + "/setup.ini", "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
  makeManagements(folder, {"0001"});
  ASSERT_EQ(chdir(folder.c_str()), 0);
}

// A record appended to a table of the installation, its fields given as text (its index kept).
inline void appendRow(const std::string& file, const std::vector<std::pair<const char*, std::string>>& values) {
  auto t = openTable(file);
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->append());
  for (const auto& [field, value] : values) ASSERT_TRUE(t->setFromText(static_cast<size_t>(t->fieldIndex(field)), value)) << field;
  ASSERT_TRUE(t->flush());
}

// Answers the next file dialog that shows with `path` (typed into its name, then Enter).
inline void answerFileDialog(const std::string& path) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
    QWidget* d = QApplication::activeModalWidget();
    if (!d) return;
    for (auto* e : d->findChildren<QLineEdit*>()) {
      e->setText(QString::fromStdString(path));
      poll->stop();
      poll->deleteLater();
      QTest::keyClick(e, Qt::Key_Return);
      return;
    }
  });
  poll->start(20);
}

// A PDF file's text as pdftotext lays it out ("" when it cannot be read).
inline std::string pdfText(const std::string& path) {
  return run({"pdftotext", "-layout", "-enc", "UTF-8", path, "-"}).out;
}
inline bool havePdfToText() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

}  // namespace fondaco::test
