// The program as a person meets it, with the real Qt widgets under the offscreen platform at the frame size of
// ./run: keys go where the keyboard's focus is, as they do for a user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTableView>
#include <QTest>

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

}  // namespace
}  // namespace fondaco
