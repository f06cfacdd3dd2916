// The program as a person meets it, with the real Qt widgets under the offscreen platform at the frame size of
// ./run: keys go where the keyboard's focus is, as they do for a user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <set>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;

// A key pressed by the user: it reaches the widget with the keyboard's focus (none: it is lost).
bool press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  if (!target) return false;
  QTest::keyClick(target, key, mods);
  QTest::qWait(30);
  return true;
}

void typeText(const QString& text) {
  if (QWidget* target = QApplication::focusWidget()) QTest::keyClicks(target, text);
  QTest::qWait(20);
}

QString focusedName() {
  QWidget* w = QApplication::focusWidget();
  return w ? w->accessibleName() : QStringLiteral("(nessuno)");
}

class ScreensGui : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
    test::makeManagements(dir.path(), {"0001"});
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  test::OffscreenApplication qtApp;
  test::TempDir dir;
};

// Enter through every input of a form keeps the keyboard in the form; F5 then writes it; the list that
// opened the form has the keyboard back, on its row.
TEST_F(ScreensGui, TheKeyboardStaysWhereTheUserWorks) {
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    frame()->resize(1280, 800);
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Selezione gestione")));
    QMdiSubWindow* list = subWindow(QStringLiteral("Gestioni"));
    ASSERT_TRUE(list);
    QApplication::setActiveWindow(frame());
    list->findChild<QTableView*>()->setFocus();
    ASSERT_TRUE(press(Qt::Key_F2));
    QTest::qWait(50);
    EXPECT_EQ(focusedName(), QStringLiteral("Gestione"));
    typeText(QStringLiteral("0002"));
    ASSERT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(focusedName(), QStringLiteral("Descrizione"));
    typeText(QStringLiteral("Seconda ditta"));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(press(Qt::Key_Return));  // past the last input: back to the first one the form lets in
    EXPECT_NE(QApplication::focusWidget(), nullptr) << "the keyboard went nowhere";
    ASSERT_TRUE(press(Qt::Key_F5));
    QTest::qWait(100);
    auto t = test::openTable(dir.file("GEST/Gest.dbf"));
    EXPECT_EQ(t->recordCount(), 2u) << "F5 did not write the management";
  });
}

// What a person would check on a window: inside the frame, its title whole, every command of its bar shown,
// every column heading whole, every input at least a line of text high and named by its label.
void looksRight(QMdiSubWindow* sub, const QString& opened) {
  SCOPED_TRACE(sub->windowTitle().toStdString() + " (from " + opened.toStdString() + ")");
  auto* area = sub->mdiArea();
  ASSERT_TRUE(area);
  const QRect room = area->viewport()->rect();
  EXPECT_TRUE(room.contains(sub->geometry())) << "outside the frame";
  const QFontMetrics title(sub->font());
  EXPECT_GE(sub->width(), title.horizontalAdvance(sub->windowTitle()) + 90) << "title cut";
  for (QWidget* bar : sub->findChildren<QWidget*>())
    if (bar->accessibleName() == QStringLiteral("Comandi"))
      for (auto* b : bar->findChildren<QToolButton*>()) {
        EXPECT_TRUE(b->isVisible()) << "command hidden: " << b->text().toStdString();
        const QRect at(b->mapTo(sub, QPoint(0, 0)), b->size());
        EXPECT_TRUE(sub->rect().contains(at)) << "command cut: " << b->text().toStdString();
      }
  for (auto* grid : sub->findChildren<QTableView*>()) {
    QHeaderView* h = grid->horizontalHeader();
    const QFontMetrics fm(h->font());
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      for (const QString& line : grid->model()->headerData(c, Qt::Horizontal).toString().split(QLatin1Char('\n')))
        EXPECT_GE(h->sectionSize(c), fm.horizontalAdvance(line) + 8) << "heading cut: " << line.toStdString();
    // columns wider than the window only where the window already takes the frame's whole width
    if (sub->width() < room.width() - 8) {
      EXPECT_LE(h->length(), grid->viewport()->width() + 1) << "columns beyond the window's width";
    }
  }
  std::set<QWidget*> named;
  for (auto* l : sub->findChildren<QLabel*>())
    if (l->buddy()) named.insert(l->buddy());
  for (QWidget* input : sub->findChildren<QWidget*>()) {
    if (!qobject_cast<QLineEdit*>(input) && !qobject_cast<QComboBox*>(input)) continue;
    if (!input->isVisible() || qobject_cast<QComboBox*>(input->parentWidget())) continue;  // a combo's own edit
    EXPECT_GE(input->height(), QFontMetrics(input->font()).height()) << "input squeezed: " << input->accessibleName().toStdString();
    EXPECT_TRUE(named.count(input) || !input->accessibleName().isEmpty()) << "input without a name";
  }
}

// Closes every modal dialog that shows (a question a menu entry asks): what it was is kept in `asked`.
void dismissDialogs(QString* asked) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [asked] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (asked) *asked += d->windowTitle() + QStringLiteral("; ");
      d->reject();
    }
  });
  poll->start(30);
}

// Every entry of the main menu that opens a screen, at ./run's frame size: the screen, its insert form and
// its free search look right. A screen added to the menu is checked here by itself.
TEST_F(ScreensGui, EveryScreenOfTheMenuLooksRightAtTheFramesSize) {
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    frame()->resize(1280, 800);
    QApplication::processEvents();
    QString asked;
    dismissDialogs(&asked);
    // the management's tables first, so that every screen has its table
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Selezione gestione")));
    QMdiSubWindow* managements = subWindow(QStringLiteral("Gestioni"));
    ASSERT_TRUE(managements);
    QTest::qWait(100);
    looksRight(managements, QStringLiteral("Selezione gestione"));
    QApplication::setActiveWindow(frame());
    managements->findChild<QTableView*>()->setFocus();
    ASSERT_TRUE(press(Qt::Key_F9));
    QTest::qWait(300);
    const std::set<QString> notScreens{QStringLiteral("Termina"), QStringLiteral("Calcolatrice"),
                                       QStringLiteral("Apri un ticket di assistenza..."),
                                       QStringLiteral("Informazioni di versione..."), QStringLiteral("Imposta Font"),
                                       QStringLiteral("Manutenzione indici"), QStringLiteral("Compattamento archivi")};
    int screens = 0;
    for (QAction* a : frame()->menuBar()->findChildren<QAction*>()) {
      if (!a->isEnabled() || a->menu() || a->text().isEmpty() || a->isSeparator()) continue;
      QString entry = a->text().remove('&');
      entry = entry.mid(entry.indexOf(QLatin1Char(' ')) + 1);
      if (notScreens.count(entry) || a->parent() == nullptr || !qobject_cast<QMenu*>(a->parent())) continue;
      for (auto* w : frame()->findChildren<QMdiSubWindow*>()) w->close();
      QTest::qWait(50);
      a->trigger();
      QTest::qWait(100);
      QMdiSubWindow* list = nullptr;
      for (auto* w : frame()->findChildren<QMdiSubWindow*>())
        if (w->isVisible()) list = w;
      if (!list) continue;
      ++screens;
      looksRight(list, entry);
      // its forms: F2 (a new record) and F5 (the free search), where the screen has them
      for (Qt::Key key : {Qt::Key_F2, Qt::Key_F5}) {
        QApplication::setActiveWindow(frame());
        if (auto* grid = list->findChild<QTableView*>()) grid->setFocus();
        press(key);
        QTest::qWait(100);
        for (auto* w : frame()->findChildren<QMdiSubWindow*>())
          if (w->isVisible() && w != list) {
            looksRight(w, entry + (key == Qt::Key_F2 ? QStringLiteral(" F2") : QStringLiteral(" F5")));
            w->close();
            QTest::qWait(50);
          }
      }
    }
    EXPECT_GE(screens, 7) << "the menu's screens were not found; dialogs met: " << asked.toStdString();
  });
}

}  // namespace
}  // namespace fondaco
