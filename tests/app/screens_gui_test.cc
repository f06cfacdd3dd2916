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
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <set>

#include "archive/screen.h"
#include "data/tables.h"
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

// F9 on the managements' list creates the management's tables, as a user does once after creating one.
void createTheTables() {
  ASSERT_TRUE(test::triggerMenu(QStringLiteral("Selezione gestione")));
  QMdiSubWindow* managements = subWindow(QStringLiteral("Gestioni"));
  ASSERT_TRUE(managements);
  QTest::qWait(100);
  QApplication::setActiveWindow(frame());
  managements->findChild<QTableView*>()->setFocus();
  ASSERT_TRUE(press(Qt::Key_F9));
  QTest::qWait(300);
}

// The management's tables made, then the VAT codes opened from the menu with the keyboard on their list.
void openVatCodes(QTableView** grid) {
  createTheTables();
  ASSERT_TRUE(test::triggerMenu(QStringLiteral("Iva")));
  QTest::qWait(100);
  QMdiSubWindow* list = subWindow(QStringLiteral("tabella IVA"));
  ASSERT_TRUE(list);
  QApplication::setActiveWindow(frame());
  *grid = list->findChild<QTableView*>();
  (*grid)->setFocus();
}

// A VAT code written from its list, which has the keyboard: F2, the code, its description, F5.
void addVatCode(const char* code, const char* description, const char* rate = nullptr) {
  ASSERT_TRUE(press(Qt::Key_F2));
  typeText(QString::fromLatin1(code));
  ASSERT_TRUE(press(Qt::Key_Return));
  typeText(QString::fromLatin1(description));
  if (rate) {
    ASSERT_TRUE(press(Qt::Key_Return));
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QString::fromLatin1(rate));
  }
  ASSERT_TRUE(press(Qt::Key_F5));
  QTest::qWait(100);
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

// A VAT code typed from the keyboard alone: a refused value keeps the keyboard on its input, Esc after typing
// asks before anything is dropped, F5 writes and gives the keyboard back to the list, on the new row; typing
// in the list looks the code up, and Del asks before it deletes.
TEST_F(ScreensGui, AVatCodeFromTheKeyboardAlone) {
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    frame()->resize(1280, 800);
    QTableView* grid = nullptr;
    openVatCodes(&grid);
    ASSERT_TRUE(grid);
    addVatCode("4", "Ridotta");
    addVatCode("22", "Ordinaria");
    addVatCode("Z9", "Ultima", "9");
    const int before = grid->model()->rowCount();
    ASSERT_EQ(before, 3);
    ASSERT_TRUE(press(Qt::Key_F2));
    QTest::qWait(50);
    EXPECT_EQ(focusedName(), QStringLiteral("Codice IVA"));
    typeText(QStringLiteral("q7"));
    ASSERT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(focusedName(), QStringLiteral("Descrizione"));
    typeText(QStringLiteral("Prova tastiera"));
    ASSERT_TRUE(press(Qt::Key_Return));
    EXPECT_EQ(focusedName(), QStringLiteral("Aliquota (%)"));
    // a negative rate: refused with its message, the keyboard stays on the rate
    QString said;
    test::answerNextDialog(QStringLiteral("Ok"), &said);
    QString again;
    QTimer::singleShot(500, [&again] { test::answerNextDialog(QStringLiteral("Ok"), &again); });
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("-5"));
    ASSERT_TRUE(press(Qt::Key_Return));
    QTest::qWait(100);
    EXPECT_TRUE(said.contains(QStringLiteral("negativa"))) << said.toStdString();
    EXPECT_TRUE(again.isEmpty()) << "the refusal was said twice";
    EXPECT_EQ(focusedName(), QStringLiteral("Aliquota (%)"));
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("7"));
    ASSERT_TRUE(press(Qt::Key_Return));
    // Esc after typing asks; "No" keeps the form and what was typed
    said.clear();
    test::answerNextDialog(QStringLiteral("No"), &said);
    ASSERT_TRUE(press(Qt::Key_Escape));
    QTest::qWait(100);
    EXPECT_TRUE(said.contains(QStringLiteral("Annulla le modifiche ?"))) << said.toStdString();
    ASSERT_NE(subWindow(QStringLiteral("tabella IVA")), nullptr);
    ASSERT_TRUE(press(Qt::Key_F5));
    QTest::qWait(150);
    EXPECT_EQ(grid->model()->rowCount(), before + 1) << "F5 did not write the code";
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the keyboard is on " << focusedName().toStdString();
    EXPECT_TRUE(grid->model()->data(grid->currentIndex().siblingAtColumn(0)).toString().startsWith("Q7"));
    // typing in the list opens the search with the key typed; the rest typed there finds the code
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QString searched;
    auto* typing = new QTimer(qApp);
    QObject::connect(typing, &QTimer::timeout, typing, [typing, &searched] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d || !QApplication::focusWidget()) return;
      typing->stop();
      typing->deleteLater();
      searched = d->windowTitle();
      QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    typing->start(20);
    typeText(QStringLiteral("q"));
    QTest::qWait(150);
    EXPECT_EQ(searched, QStringLiteral("Cerca"));
    EXPECT_TRUE(grid->model()->data(grid->currentIndex().siblingAtColumn(0)).toString().startsWith("Q7"));
    // Del asks, and the answer "Si" deletes it
    said.clear();
    test::answerNextDialog(QStringLiteral("Si"), &said);
    grid->setFocus();
    ASSERT_TRUE(press(Qt::Key_Delete));
    QTest::qWait(150);
    EXPECT_FALSE(said.isEmpty()) << "Del deleted without asking";
    EXPECT_EQ(grid->model()->rowCount(), before);
    EXPECT_EQ(QApplication::focusWidget(), grid);
  });
}

// F3 on a code another workstation holds: the answer "Ritenta", once it let go, opens the form with the
// keyboard on its first input, and F5 writes the change.
TEST_F(ScreensGui, ARetriedLockGivesTheKeyboardToTheForm) {
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    frame()->resize(1280, 800);
    QTableView* grid = nullptr;
    openVatCodes(&grid);
    ASSERT_TRUE(grid);
    addVatCode("22", "Ordinaria");
    // another workstation holds it
    auto other = test::openTable(dir.file("DATI/0001/taiva.dbf"));
    ASSERT_TRUE(other);
    ASSERT_EQ(other->recordCount(), 1u);
    ASSERT_TRUE(other->lockRecord(1).ok());
    QString said;
    auto* answer = new QTimer(qApp);
    QObject::connect(answer, &QTimer::timeout, answer, [answer, &said, &other] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      for (auto* b : d->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == QStringLiteral("Ritenta")) {
          answer->stop();
          answer->deleteLater();
          for (auto* l : d->findChildren<QLabel*>()) said += l->text();
          (void)other->unlockRecord(1);
          b->click();
          return;
        }
    });
    answer->start(50);
    ASSERT_TRUE(press(Qt::Key_F3));
    QTest::qWait(200);
    EXPECT_TRUE(said.contains(QStringLiteral("bloccato"))) << said.toStdString();
    EXPECT_EQ(focusedName(), QStringLiteral("Descrizione"));
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("Cambiata da tastiera"));
    ASSERT_TRUE(press(Qt::Key_F5));
    QTest::qWait(150);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    const auto dump = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/taiva.dbf")});
    EXPECT_NE(dump.out.find("Cambiata da tastiera"), std::string::npos) << "F5 did not write the change";
  });
}

// A screen whose declaration names a field its table does not have stops the start, naming it, before any
// window shows: its checks would otherwise be skipped without a word.
TEST_F(ScreensGui, AScreenThatDisagreesWithTheDictionaryStopsTheStart) {
  static const archive::Screen bad{.name = "prova",
                                   .title = "Prova",
                                   .table = data::tables::kFamilies,
                                   .windows = {990, 991, 0, 0},
                                   .columns = {{"CodFam", "Codice"}},
                                   .form = {{"&Generale", {{.field = "Descrizone", .label = "Descrizione"}}}}};
  archive::registerScreen(bad);
  ui::qt::QtToolkit toolkit;
  QString said;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [&said] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    for (auto* l : d->findChildren<QLabel*>()) said += l->text() + QLatin1Char('|');
    d->reject();
  });
  poll->start(30);
  EXPECT_EQ(app::runProgram(toolkit, "MAIN      ", "               "), 1);
  archive::unregisterScreen(bad);  // the other tests of this process start the program again
  poll->stop();
  EXPECT_TRUE(said.contains(QStringLiteral("prova: modulo: campo Descrizone non esiste"))) << said.toStdString();
  EXPECT_EQ(frame(), nullptr);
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
  // a detail panel shows its lines whole, without scrolling sideways
  for (auto* panel : sub->findChildren<QScrollArea*>())
    if (panel->accessibleName() == QStringLiteral("Dettaglio") && panel->isVisible()) {
      EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0) << "the detail panel's lines are cut";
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
    createTheTables();
    looksRight(subWindow(QStringLiteral("Gestioni")), QStringLiteral("Selezione gestione"));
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
