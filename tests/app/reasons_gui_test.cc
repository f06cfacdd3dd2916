// The movement reasons and the last numbers in the real program, with the real Qt widgets under the
// offscreen platform: from "Causali di movimento" the user adds a reason of the warehouse movements at the
// keyboard, its flags on their page and the agency's type from its combo; from "Ultimi numeri documenti" a
// counter is corrected. Both are in the tables as the administrator's tool reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QTabBar>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;
using test::windowTitled;

QLineEdit* input(QWidget* w, const QString& name) { return test::inputNamed(w, name); }
void type(QLineEdit* e, const QString& text, bool enter = true) { test::typeInto(e, text, enter); }
void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { test::keyOn(w, k, m); }

TEST(ReasonsGui, AReasonTypedAtTheKeyboardAndACounterCorrected) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());

    QMdiSubWindow* form = test::insertFrom(QStringLiteral("Causali di movimento"), QStringLiteral("Tabella causali di movimento"));
    ASSERT_TRUE(form) << "no reason form";
    type(input(form, QStringLiteral("Tipo documento")), QStringLiteral("09"));
    type(input(form, QStringLiteral("Codice causale")), QStringLiteral("rett"));
    EXPECT_EQ(input(form, QStringLiteral("Codice causale"))->text(), QStringLiteral("RETT"));
    type(input(form, QStringLiteral("Descrizione")), QStringLiteral("Rettifica inventariale"));
    // the agency's type from its combo, with the arrow key
    QComboBox* ade = nullptr;
    for (auto* c : form->findChildren<QComboBox*>())
      if (c->accessibleName().startsWith(QStringLiteral("Tipo Doc. AdE"))) ade = c;
    ASSERT_TRUE(ade);
    ade->setFocus();
    QTest::keyClick(ade, Qt::Key_Down);
    EXPECT_TRUE(ade->currentText().startsWith(QStringLiteral("TD01"))) << ade->currentText().toStdString();
    // the flags' page: Alt+F
    QTest::keyClick(ade, Qt::Key_Tab);
    {
      // as the keyboard sends it: Alt down, F, Alt up
      QWidget* w = QApplication::focusWidget();
      QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
      QTest::keyClick(w, Qt::Key_F, Qt::AltModifier);
      QTest::keyRelease(w, Qt::Key_Alt);
    }
    QTabWidget* tabs = form->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QLineEdit* in = input(form, QStringLiteral("quant. entrata"));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->text(), QStringLiteral("="));
    type(in, QStringLiteral("+"));
    type(input(form, QStringLiteral("valore entrato")), QStringLiteral("+"), false);
    QTest::keyClick(input(form, QStringLiteral("valore entrato")), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::insertFormClosed()) << "the reason was not written";
    key(subWindow(QStringLiteral("Tabella causali di movimento"))->findChild<QTableView*>(), Qt::Key_Escape);

    // "Ultimi numeri documenti": F3 on the first type, its number corrected
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Ultimi numeri documenti")));
    QMdiSubWindow* numbers = subWindow(QStringLiteral("Numerazione documenti"));
    ASSERT_TRUE(numbers);
    auto* grid = numbers->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->rowCount(), 9);
    key(grid, Qt::Key_F3);
    QMdiSubWindow* change = windowTitled(QStringLiteral("Modifica"));
    ASSERT_TRUE(change);
    type(input(change, QStringLiteral("Ultimo numero usato")), QStringLiteral("41"), false);
    QTest::keyClick(input(change, QStringLiteral("Ultimo numero usato")), Qt::Key_W, Qt::ControlModifier);
    for (int i = 0; i < 40 && windowTitled(QStringLiteral("Modifica")); ++i) QTest::qWait(25);
    EXPECT_FALSE(windowTitled(QStringLiteral("Modifica")));
  });
  auto reasons = test::openTable(dir.file("DATI/0001/causa.dbf"));
  bool found = false;
  for (uint32_t r = 1; r <= reasons->recordCount(); ++r) {
    ASSERT_TRUE(reasons->goTo(r));
    if (reasons->trimmedText("CodCaus") != "RETT") continue;
    found = true;
    EXPECT_EQ(reasons->trimmedText("TipoDoc"), "09");
    EXPECT_EQ(reasons->trimmedText("qIn"), "+");
    EXPECT_EQ(reasons->trimmedText("vIn"), "+");
    EXPECT_EQ(reasons->trimmedText("qOut"), "=");
    EXPECT_EQ(reasons->trimmedText("TipoDocAde"), "TD01");
  }
  EXPECT_TRUE(found) << "no reason RETT in causa.dbf";
  auto counters = test::openTable(dir.file("DATI/0001/ultnu.dbf"));
  ASSERT_TRUE(counters->goTo(1));
  EXPECT_EQ(counters->trimmedText("TipoDoc"), "01");
  EXPECT_EQ(static_cast<int>(counters->number("UltNum")), 41);
}

}  // namespace
}  // namespace fondaco
