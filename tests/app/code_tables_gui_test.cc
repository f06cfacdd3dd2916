// The code tables in the real program, with the real Qt widgets under the offscreen platform: from the main
// menu the user adds a VAT code (its rate proposed from the code), a payment term in two instalments and a
// family whose subfamilies F7 opens; all are in their tables, as the administrator's tool reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;

using test::insertFrom;
using test::inputNamed;
using test::typeInto;

TEST(CodeTablesGui, AVatCodeAPaymentTermAndAFamilyAddedFromTheMenu) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    // the management's tables made first: "Selezione gestione", F9 "Crea archivi", Esc
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Selezione gestione")));
    QMdiSubWindow* managements = subWindow(QStringLiteral("Gestioni"));
    ASSERT_TRUE(managements);
    auto* rows = managements->findChild<QTableView*>();
    QApplication::setActiveWindow(frame());
    rows->setFocus();
    // the message closes by itself after two seconds; what it said is read while it shows
    QString said;
    auto* watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, watch, [&said] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        for (auto* l : d->findChildren<QLabel*>()) said += l->text();
    });
    watch->start(50);
    QTest::keyClick(rows, Qt::Key_F9);
    delete watch;
    EXPECT_TRUE(said.contains(QStringLiteral("Archivi creati."))) << said.toStdString();
    QApplication::setActiveWindow(frame());
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Escape);
    // "Tabelle > Contabilità > Iva": F2, the code, its proposed rate, a description, Ctrl+W
    QMdiSubWindow* form = insertFrom(QStringLiteral("Iva"), QStringLiteral("tabella IVA"));
    ASSERT_TRUE(form) << "no VAT code form";
    typeInto(inputNamed(form, QStringLiteral("Codice IVA")), QStringLiteral("04"));
    QLineEdit* rate = inputNamed(form, QStringLiteral("Aliquota"));
    ASSERT_TRUE(rate);
    EXPECT_TRUE(rate->text().contains(QStringLiteral("4,00"))) << rate->text().toStdString();  // "@E": comma
    QLineEdit* descr = inputNamed(form, QStringLiteral("Descrizione"));
    typeInto(descr, QStringLiteral("Super ridotta"), false);
    QTest::keyClick(descr, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::insertFormClosed()) << "the VAT code was not written";
    QMdiSubWindow* vat = subWindow(QStringLiteral("tabella IVA"));
    ASSERT_TRUE(vat);
    EXPECT_EQ(vat->findChild<QTableView*>()->model()->rowCount(), 1);
    QTest::keyClick(vat->findChild<QTableView*>(), Qt::Key_Escape);

    // "Modalità di pagamento": a term in two instalments
    form = insertFrom(QStringLiteral("Modalit\u00e0 di pagamento"), QStringLiteral("tabella tipi di pagamento"));
    ASSERT_TRUE(form) << "no payment term form";
    // the method's combo shows the stored code's item, its description beside it
    QComboBox* method = nullptr;
    for (auto* c : form->findChildren<QComboBox*>())
      if (c->accessibleName().startsWith(QStringLiteral("Modal. pagamento"))) method = c;
    ASSERT_TRUE(method);
    EXPECT_TRUE(method->currentText().startsWith(QStringLiteral("RD "))) << method->currentText().toStdString();
    QString beside;
    for (auto* l : form->findChildren<QLabel*>())
      if (l->accessibleName().startsWith(QStringLiteral("Modal. pagamento")) && l->isVisible()) beside += l->text();
    EXPECT_TRUE(beside.contains(QStringLiteral("Rimessa diretta"))) << beside.toStdString();
    typeInto(inputNamed(form, QStringLiteral("Codice")), QStringLiteral("5"));
    typeInto(inputNamed(form, QStringLiteral("Descrizione")), QStringLiteral("Trenta sessanta"));
    QLineEdit* count = inputNamed(form, QStringLiteral("Numero rate"));
    typeInto(count, QStringLiteral("2"));
    QTest::keyClick(count, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(test::insertFormClosed()) << "the payment term was not written";

    // "Famiglie/Sottofamiglie": a family, then F7 shows its subfamilies with the family named above them
    form = insertFrom(QStringLiteral("Famiglie/Sottofamiglie"), QStringLiteral("Tabella famiglie"));
    ASSERT_TRUE(form) << "no family form";
    typeInto(inputNamed(form, QStringLiteral("Codice")), QStringLiteral("alim"));
    QLineEdit* family = inputNamed(form, QStringLiteral("Descrizione"));
    typeInto(family, QStringLiteral("alimentari"), false);
    QTest::keyClick(family, Qt::Key_W, Qt::ControlModifier);
    (void)test::insertFormClosed();
    QMdiSubWindow* families = subWindow(QStringLiteral("Tabella famiglie"));
    ASSERT_TRUE(families);
    auto* grid = families->findChild<QTableView*>();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    QApplication::setActiveWindow(frame());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F7);
    QApplication::processEvents();
    QMdiSubWindow* subs = subWindow(QStringLiteral("Tabella sottofamiglie"));
    ASSERT_TRUE(subs) << "F7 opened no subfamilies";
    QString bar;
    for (auto* l : subs->findChildren<QLabel*>()) bar += l->text() + "|";
    EXPECT_TRUE(bar.contains(QStringLiteral("ALIM ALIMENTARI"))) << bar.toStdString();
  });
  auto vat = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/taiva.dbf")});
  EXPECT_NE(vat.out.find("Super ridotta"), std::string::npos) << vat.out << vat.err;
  EXPECT_NE(vat.out.find("4.00"), std::string::npos) << vat.out;
  auto terms = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/pagam.dbf")});
  EXPECT_NE(terms.out.find("Trenta sessanta"), std::string::npos) << terms.out << terms.err;
  EXPECT_NE(terms.out.find("50.00"), std::string::npos) << terms.out;
  EXPECT_NE(terms.out.find("RD"), std::string::npos) << terms.out;
  auto families = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/famig.dbf")});
  EXPECT_NE(families.out.find("ALIMENTARI"), std::string::npos) << families.out << families.err;
}

}  // namespace
}  // namespace fondaco
