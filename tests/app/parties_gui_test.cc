// The customers in the real program, with the real Qt widgets under the offscreen platform: "Anagrafiche >
// Clienti", F2, a customer whose payment terms are picked from the lookup's list, F5; then F12 shows its
// destinations and one is added. Both are in the tables as the administrator's tool reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;
using test::windowTitled;

// The name is matched as a prefix among the visible inputs, the first match wins, and the result
// is null when there is none.
QLineEdit* input(QWidget* w, const QString& name) { return test::inputNamed(w, name); }
// Replaces whatever the input held. With `enter` false the focus stays in the input, so that the
// next key sent goes to the same field.
void type(QLineEdit* e, const QString& text, bool enter = true) { test::typeInto(e, text, enter); }
void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { test::keyOn(w, k, m); }

TEST(PartiesGui, ACustomerWithItsPaymentTermsPickedAndADestination) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  // The lambda runs from a timer once the frame shows, inside the program's own event loop. A
  // failed ASSERT in it leaves only the lambda: the program is still asked to close, and the
  // checks after the run still execute.
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());
    // a payment term to pick
    QMdiSubWindow* form = test::insertFrom(QStringLiteral("Modalit\u00e0 di pagamento"), QStringLiteral("tabella tipi di pagamento"));
    ASSERT_TRUE(form);
    type(input(form, QStringLiteral("Codice")), QStringLiteral("3"));
    type(input(form, QStringLiteral("Descrizione")), QStringLiteral("Bonifico 30 giorni"), false);
    // Ctrl+W on the last field writes the record and closes the form; the next line waits for
    // that, up to 40 turns of 25 ms, about one second.
    QTest::keyClick(input(form, QStringLiteral("Descrizione")), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::insertFormClosed());
    // The list has to be gone before the lookup is used: the timer below finds the lookup's window
    // by this same title and would otherwise send Enter to this one.
    key(subWindow(QStringLiteral("tabella tipi di pagamento"))->findChild<QTableView*>(), Qt::Key_Escape);

    // "Anagrafiche > Clienti", F2
    form = test::insertFrom(QStringLiteral("Clienti"), QStringLiteral("Tabella Clienti"));
    ASSERT_TRUE(form) << "no customer form";
    type(input(form, QStringLiteral("Codice")), QStringLiteral("ros01"));
    // The code was typed in lower case and the field shows it in upper case once Enter has left
    // it.
    EXPECT_EQ(input(form, QStringLiteral("Codice"))->text(), QStringLiteral("ROS01"));
    type(input(form, QStringLiteral("Ragione sociale")), QStringLiteral("Rossi Forniture S.r.l."));
    type(input(form, QStringLiteral("Partita IVA")), QStringLiteral("00159560366"));
    type(input(form, QStringLiteral("Sede: indirizzo")), QStringLiteral("Via Roma 1"));
    type(input(form, QStringLiteral("luogo/citt\u00e0")), QStringLiteral("Lodi"));
    type(input(form, QStringLiteral("CAP")), QStringLiteral("26900"));
    // Nothing was typed here: the destination address is filled from the address of the "Sede"
    // field.
    EXPECT_EQ(input(form, QStringLiteral("Dest. indirizzo"))->text().trimmed(), QStringLiteral("Via Roma 1"));
    // the payment terms from their list: the lookup's button, Enter on the row
    key(input(form, QStringLiteral("CAP")), Qt::Key_C, Qt::AltModifier);
    QToolButton* look = nullptr;
    for (auto* b : form->findChildren<QToolButton*>())
      if (b->accessibleName() == QStringLiteral("Cerca Pagamento")) look = b;
    ASSERT_TRUE(look) << "no lookup button for the payment terms";
    // The timer starts before the click, so the row is picked whether the click returns at once or
    // only after the list closes. It stops itself before sending Enter, because the key processes
    // events and a second tick could press it again.
    auto* pick = new QTimer;
    QObject::connect(pick, &QTimer::timeout, pick, [pick] {
      QMdiSubWindow* terms = subWindow(QStringLiteral("tabella tipi di pagamento"));
      if (!terms) return;
      pick->stop();
      pick->deleteLater();
      key(terms->findChild<QTableView*>(), Qt::Key_Return);
    });
    pick->start(50);
    look->click();
    // The chosen code is read only once the list has closed, or after about a second.
    for (int i = 0; i < 40 && subWindow(QStringLiteral("tabella tipi di pagamento")); ++i) QTest::qWait(25);
    QLineEdit* terms = input(form, QStringLiteral("Pagamento"));
    ASSERT_TRUE(terms);
    // "3" is the code given to the payment term inserted above.
    EXPECT_EQ(terms->text().trimmed(), QStringLiteral("3"));
    key(terms, Qt::Key_F5);
    EXPECT_TRUE(test::insertFormClosed()) << "the customer was not written";

    // F12: its destinations; F2 adds one
    QMdiSubWindow* list = subWindow(QStringLiteral("Tabella Clienti"));
    ASSERT_TRUE(list);
    auto* grid = list->findChild<QTableView*>();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    key(grid, Qt::Key_F12);
    QMdiSubWindow* destinations = subWindow(QStringLiteral("Tabella destinazioni"));
    ASSERT_TRUE(destinations) << "F12 did not open the destinations";
    key(destinations->findChild<QTableView*>(), Qt::Key_F2);
    QMdiSubWindow* place = windowTitled(QStringLiteral("Tabella destinazioni - Inserimento"));
    ASSERT_TRUE(place);
    type(input(place, QStringLiteral("Codice")), QStringLiteral("mag2"));
    type(input(place, QStringLiteral("Destinazione")), QStringLiteral("Magazzino di Codogno"), false);
    QTest::keyClick(input(place, QStringLiteral("Destinazione")), Qt::Key_W, Qt::ControlModifier);
    // Waits on the full title, as the form was found by it, for up to about a second.
    for (int i = 0; i < 40 && windowTitled(QStringLiteral("Tabella destinazioni - Inserimento")); ++i) QTest::qWait(25);
    EXPECT_FALSE(windowTitled(QStringLiteral("Tabella destinazioni - Inserimento"))) << "the destination was not written";
    EXPECT_EQ(destinations->findChild<QTableView*>()->model()->rowCount(), 1);
  });
  // The tables are read by a separate tool after the program has ended, so these checks see what
  // reached the disk and not what the widgets show.
  auto parties = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/anagr.dbf")});
  EXPECT_NE(parties.out.find("ROS01"), std::string::npos) << parties.out << parties.err;
  EXPECT_NE(parties.out.find("00159560366"), std::string::npos) << parties.out;
  EXPECT_NE(parties.out.find("Lodi"), std::string::npos) << parties.out;
  auto places = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/destinaz.dbf")});
  EXPECT_NE(places.out.find("MAG2"), std::string::npos) << places.out << places.err;
  // The customer's code was never typed in the destination's form: finding it here shows that F12
  // tied the new row to the customer selected in the list.
  EXPECT_NE(places.out.find("ROS01"), std::string::npos) << places.out;
}

}  // namespace
}  // namespace fondaco
