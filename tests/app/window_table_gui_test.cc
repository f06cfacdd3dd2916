// The real program with the real Qt widgets under the offscreen platform, run twice in one folder: the user
// opens "Gestione finestre" from the frame's menu, moves its window and leaves it with Esc; the next run
// opens it where it was left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

#include "program_gui.h"
#include "support/test_support.h"
#include "ui/qt/qt_toolkit.h"

namespace fondaco {
namespace {

using test::frame;
using test::runWith;
using test::subWindow;

void openFromMenu() {
  QMainWindow* f = frame();
  ASSERT_TRUE(f);
  for (QAction* a : f->findChildren<QAction*>()) {
    if (a->text().remove('&') == QStringLiteral("4. Gestione finestre")) {
      a->trigger();
      return;
    }
  }
  FAIL() << "no menu entry Gestione finestre";
}

TEST(WindowTableGui, TheWindowOpensFromTheMenuAndComesBackWhereItWasLeft) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\n");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  const QRect moved(20, 30, 500, 300);
  {
    ui::qt::QtToolkit toolkit;
    runWith(toolkit, [&] {
      // the whole menu: the window menu just before "?", entries not built yet shown disabled and saying so
      QStringList tops;
      for (QAction* a : frame()->menuBar()->actions()) tops << a->text();
      EXPECT_EQ(tops.join(QStringLiteral("|")),
                QStringLiteral("&Gestione|&Stampe|&Anagrafiche|&Tabelle|&Utilit\u00e0|Ser&vizio|&Finestre|&?"));
      for (QAction* a : frame()->findChildren<QAction*>())
        if (a->text().remove('&') == QStringLiteral("1. Elenco documenti")) {
          EXPECT_FALSE(a->isEnabled());
          EXPECT_EQ(a->statusTip(), QStringLiteral("Non ancora disponibile"));
        }
      openFromMenu();
      QMdiSubWindow* sub = subWindow(QStringLiteral("Gestione Finestre"));
      ASSERT_TRUE(sub) << "the window did not open";
      auto* grid = sub->findChild<QTableView*>();
      ASSERT_TRUE(grid);
      EXPECT_TRUE(grid->accessibleName().startsWith(QStringLiteral("Gestione Finestre")));
      EXPECT_TRUE(sub->windowTitle().contains(QStringLiteral("[Rec.1/"))) << sub->windowTitle().toStdString();
      EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Descrizione Finestra"));
      EXPECT_GT(grid->model()->rowCount(), 0);
      sub->setGeometry(moved);
      grid->setColumnWidth(2, 321);  // the user widens a column
      QApplication::setActiveWindow(frame());
      grid->setFocus();
      // Ctrl+O: this screen has no sortable column, and says so in a message the user closes
      QString said;
      auto* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, poll, [poll, &said] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
          for (auto* l : d->findChildren<QLabel*>()) said += l->text();
          poll->stop();
          poll->deleteLater();
          d->accept();
        }
      });
      poll->start(20);
      QTest::keyClick(grid, Qt::Key_O, Qt::ControlModifier);
      EXPECT_TRUE(said.contains(QStringLiteral("Nessun ordinamento disponibile."))) << said.toStdString();
      QTest::keyClick(grid, Qt::Key_F4);  // removed from this screen: nothing happens
      EXPECT_NE(subWindow(QStringLiteral("Gestione Finestre")), nullptr);
      QApplication::setActiveWindow(frame());  // back from the message
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_Escape);  // "ESC=Exit"
      QApplication::processEvents();
      EXPECT_EQ(subWindow(QStringLiteral("Gestione Finestre")), nullptr) << "Esc did not close the window";
    });
  }
  {
    auto t = test::openTable(dir.file("LOC_MAIN/Windows.dbf"));
    ASSERT_TRUE(t->goTo(17));
    EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex("Top"))), 30);
    EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex("Left"))), 20);
  }
  {
    ui::qt::QtToolkit toolkit;
    runWith(toolkit, [&] {
      openFromMenu();
      QMdiSubWindow* sub = subWindow(QStringLiteral("Gestione Finestre"));
      ASSERT_TRUE(sub);
      EXPECT_EQ(sub->geometry(), moved);
      auto* grid = sub->findChild<QTableView*>();
      ASSERT_TRUE(grid);
      EXPECT_EQ(grid->columnWidth(2), 321);  // kept in the window's columns

      // F3 on the row: the form, a description typed, F5 writes it and closes the form
      QApplication::setActiveWindow(frame());
      grid->setFocus();
      grid->setCurrentIndex(grid->model()->index(0, 0));
      QTest::keyClick(grid, Qt::Key_F3);
      QApplication::processEvents();
      QMdiSubWindow* form = nullptr;
      for (auto* w : frame()->findChildren<QMdiSubWindow*>())
        if (w->isVisible() && w->windowTitle().contains(QStringLiteral("Modifica record"))) form = w;
      ASSERT_TRUE(form) << "F3 opened no form";
      QLineEdit* descr = nullptr;
      for (auto* e : form->findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("Descrizione")) descr = e;
      ASSERT_TRUE(descr) << "no input labelled Descrizione";
      descr->setFocus();
      descr->selectAll();
      QTest::keyClicks(descr, QStringLiteral("Finestra provata"));
      // Enter takes the value and moves on to the next input; Ctrl+W then writes, as F5 does
      QTest::keyClick(descr, Qt::Key_Return);
      QTest::qWait(20);
      QWidget* next = QApplication::focusWidget();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->accessibleName(), QStringLiteral("Alto")) << "Enter did not move to the next input";
      EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("pag.1/1"))) << form->windowTitle().toStdString();
      QTest::keyClick(next, Qt::Key_W, Qt::ControlModifier);

      QApplication::processEvents();
      QApplication::processEvents();
      for (auto* w : frame()->findChildren<QMdiSubWindow*>())
        EXPECT_FALSE(w->isVisible() && w->windowTitle().contains(QStringLiteral("Modifica record"))) << "Ctrl+W left the form open";
      // F5: the free search; a word typed beside the description, then F5 and "Imposta filtro": the
      // list keeps the one window described so; Ctrl+F11 gives every row back
      const int all = grid->model()->rowCount();
      QApplication::setActiveWindow(frame());
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_F5);
      QApplication::processEvents();
      QMdiSubWindow* search = subWindow(QStringLiteral("Ricerca Libera"));
      ASSERT_TRUE(search) << "F5 opened no search";
      QLineEdit* word = nullptr;
      for (auto* e : search->findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("Descrizione (valore)")) word = e;  // the edit form's label
      ASSERT_TRUE(word) << "no input named Descrizione (valore)";
      word->setFocus();
      QTest::keyClicks(word, QStringLiteral("provata"));
      QString asked;
      auto* answer = new QTimer;
      QObject::connect(answer, &QTimer::timeout, answer, [answer, &asked] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        for (auto* l : d->findChildren<QLabel*>()) asked += l->text();
        for (auto* b : d->findChildren<QAbstractButton*>())
          if (b->text().remove('&') == QStringLiteral("Imposta filtro")) {
            answer->stop();
            answer->deleteLater();
            b->click();
            return;
          }
      });
      answer->start(20);
      QTest::keyClick(word, Qt::Key_F5);
      QApplication::processEvents();
      QApplication::processEvents();
      EXPECT_TRUE(asked.contains(QStringLiteral("Quale modalit"))) << asked.toStdString();
      EXPECT_EQ(subWindow(QStringLiteral("Ricerca Libera")), nullptr) << "the search stayed open";
      EXPECT_EQ(grid->model()->rowCount(), 1);
      QApplication::setActiveWindow(frame());
      grid->setFocus();
      QTest::keyClick(grid, Qt::Key_F11, Qt::ControlModifier);
      QApplication::processEvents();
      EXPECT_EQ(grid->model()->rowCount(), all) << "Ctrl+F11 did not remove the filter";

      // the frame's close button on the window closes it through the framework too
      sub->close();
      QApplication::processEvents();
      QApplication::processEvents();
      EXPECT_EQ(subWindow(QStringLiteral("Gestione Finestre")), nullptr);
    });
  }
  {
    // on a display without a window manager the frame fills the screen
    qputenv("FONDACO_FILL_SCREEN", "1");
    ui::qt::QtToolkit toolkit;
    runWith(toolkit, [&] {
      QScreen* screen = QGuiApplication::primaryScreen();
      ASSERT_TRUE(screen);
      EXPECT_EQ(frame()->geometry().size(), screen->geometry().size());
    });
    qunsetenv("FONDACO_FILL_SCREEN");
  }
  {
    // what F5 wrote is in the table
    auto t = test::openTable(dir.file("LOC_MAIN/Windows.dbf"));
    bool found = false;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      ASSERT_TRUE(t->goTo(r));
      if (t->text(static_cast<size_t>(t->fieldIndex("Descri"))).rfind("Finestra provata", 0) == 0) found = true;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace fondaco
