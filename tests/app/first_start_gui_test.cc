// The very first start of the real program, with the real Qt widgets under the offscreen platform: on an
// empty installation the managements screen opens with its insert form; the user types the first
// management and writes it with Ctrl+W, closes the form, takes the base tables, and lands in the new
// management with its tables made and the base files in its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <set>

#include <QTableView>

#include "data/dictionary.h"
#include "data/presence.h"
#include "program_gui.h"
#include "support/test_support.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;

QLineEdit* input(QMdiSubWindow* form, const QString& name) {
  for (auto* e : form->findChildren<QLineEdit*>())
    if (e->accessibleName().startsWith(name)) return e;
  return nullptr;
}

TEST(FirstStartGui, TheFirstManagementIsAskedForMadeAndGivenTheBaseTables) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\nDefGest=\r\n");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    QMdiSubWindow* form = subWindow(QStringLiteral("Gestioni - Inserimento"));
    ASSERT_TRUE(form) << "no insert form at the first start";
    EXPECT_TRUE(subWindow(QStringLiteral("Gestioni")));
    QLineEdit* code = input(form, QStringLiteral("Gestione"));
    ASSERT_TRUE(code);
    QApplication::setActiveWindow(frame());
    code->setFocus();
    QTest::keyClicks(code, QStringLiteral("az01"));  // "@!": upper case
    QTest::keyClick(code, Qt::Key_Return);
    QLineEdit* descr = input(form, QStringLiteral("Descrizione"));
    ASSERT_TRUE(descr);
    QTest::keyClicks(descr, QStringLiteral("Prima ditta"));
    QTest::keyClick(descr, Qt::Key_Return);
    QLineEdit* year = input(form, QStringLiteral("Anno"));
    ASSERT_TRUE(year);
    QTest::qWait(20);
    EXPECT_EQ(QApplication::focusWidget(), year) << "Enter did not move to the year";
    year->setFocus();
    year->selectAll();
    QTest::keyClicks(year, QStringLiteral("2026"));
    QString asked;
    test::answerNextDialog(QStringLiteral("Si"), &asked);  // the base tables: yes
    QTest::keyClick(year, Qt::Key_W, Qt::ControlModifier);
    // written: the form (if still open for another) is left with Esc, then the screen closes by itself
    for (int i = 0; i < 100 && subWindow(QStringLiteral("Gestioni - Inserimento")); ++i) {
      if (QWidget* focus = QApplication::focusWidget(); focus && i == 5) QTest::keyClick(focus, Qt::Key_Escape);
      QTest::qWait(50);
    }
    EXPECT_FALSE(subWindow(QStringLiteral("Gestioni - Inserimento"))) << "the form stayed open";
    for (int i = 0; i < 200 && asked.isEmpty(); ++i) QTest::qWait(50);
    EXPECT_TRUE(asked.contains(QStringLiteral("set minimo di tabelle"))) << asked.toStdString();
    QTest::qWait(100);
    EXPECT_FALSE(subWindow(QStringLiteral("Gestioni"))) << "the screen stayed open";
    EXPECT_TRUE(frame()->statusBar()->findChildren<QLabel*>().size() > 0);
    QString status;
    for (auto* l : frame()->statusBar()->findChildren<QLabel*>()) status += l->text() + "|";
    EXPECT_TRUE(status.contains(QStringLiteral("2026|"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("AZ01"))) << status.toStdString();
    // then the new management's setup data: the company name is required, the heading becomes the caption
    QMdiSubWindow* setup = nullptr;
    for (int i = 0; i < 100 && !(setup = test::windowTitled(QStringLiteral("Tabella Setup"))); ++i) QTest::qWait(50);
    ASSERT_TRUE(setup) << "the setup data did not open after the first management";
    QLineEdit* company = test::inputNamed(setup, QStringLiteral("Azienda"));
    QLineEdit* heading = test::inputNamed(setup, QStringLiteral("Intestazione Programma"));
    ASSERT_TRUE(company && heading);
    company->setFocus();
    company->selectAll();
    QTest::keyClick(company, Qt::Key_Delete);
    QString refused;
    test::answerNextDialog(QStringLiteral("OK"), &refused);
    test::keyOn(company, Qt::Key_F5);
    for (int i = 0; i < 100 && refused.isEmpty(); ++i) QTest::qWait(50);
    EXPECT_TRUE(refused.contains(QStringLiteral("Inserire la ragione sociale della ditta"))) << refused.toStdString();
    ASSERT_TRUE(test::windowTitled(QStringLiteral("Tabella Setup"))) << "the form closed without a company name";
    test::typeInto(company, QStringLiteral("Rossi Forniture S.r.l."));
    test::typeInto(heading, QStringLiteral("Fondaco Rossi"));
    // the SMTP password is typed unseen
    QLineEdit* password = input(setup, QStringLiteral("Smtp password"));  // on the mail page, not shown
    ASSERT_TRUE(password);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    test::keyOn(heading, Qt::Key_F5);
    for (int i = 0; i < 100 && test::windowTitled(QStringLiteral("Tabella Setup")); ++i) QTest::qWait(50);
    EXPECT_FALSE(test::windowTitled(QStringLiteral("Tabella Setup"))) << "the setup data was not written";
    EXPECT_TRUE(frame()->windowTitle().contains(QStringLiteral("Fondaco Rossi"))) << frame()->windowTitle().toStdString();
  });
  {
    auto setup = test::openTable(dir.file("DATI/AZ01/Setup.dbf"));
    ASSERT_EQ(setup->recordCount(), 1u);
    ASSERT_TRUE(setup->goTo(1));
    EXPECT_EQ(setup->trimmedText("DGDITTA"), "Rossi Forniture S.r.l.");
    EXPECT_EQ(setup->trimmedText("DGINTESTA"), "Fondaco Rossi");
  }
  // the base set's reasons and the nine counters came with it
  {
    auto reasons = test::openTable(dir.file("DATI/AZ01/causa.dbf"));
    std::set<std::string> types;
    for (uint32_t r = 1; r <= reasons->recordCount(); ++r) {
      ASSERT_TRUE(reasons->goTo(r));
      types.insert(reasons->trimmedText("TipoDoc"));
    }
    EXPECT_EQ(types.size(), 9u);
    auto counters = test::openTable(dir.file("DATI/AZ01/ultnu.dbf"));
    EXPECT_EQ(counters->recordCount(), 9u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.file("DATI/AZ01/artic.dbf")));
  // a new installation has no base folder: the program's own base tables (VAT codes, payment terms,
  // warehouses, the code lists) go there and into the new management
  for (const char* table : {"taiva", "pagam", "magaz", "tabelle", "causa", "ultnu"}) {
    const auto dump = test::run({test::dbfTool(), "check", dir.file(std::string("DATI/AZ01/") + table + ".dbf")});
    EXPECT_EQ(dump.exitCode, 0) << table << ": " << dump.out << dump.err;
    EXPECT_EQ(dump.out.find(" 0 record"), std::string::npos) << table << " is empty: " << dump.out;
  }
  auto t = test::openTable(dir.file("GEST/Gest.dbf"));
  ASSERT_EQ(t->recordCount(), 1u);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->text(static_cast<size_t>(t->fieldIndex("Gest"))), "AZ01");
  EXPECT_EQ(t->number(static_cast<size_t>(t->fieldIndex("Anno"))), 2026);
}

// Two managements: the program starts in the default one; choosing the other from "Selezione gestione"
// closes the windows opened in the first, and the program's presence moves to the other's folder.
TEST(FirstStartGui, ChoosingAnotherManagementClosesTheFirstOnesWindows) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
  test::makeManagements(dir.path(), {"0001", "0002"});
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    QString status;
    for (auto* l : frame()->statusBar()->findChildren<QLabel*>()) status += l->text() + "|";
    EXPECT_TRUE(status.contains(QStringLiteral("Gestione: 0001"))) << status.toStdString();
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Gestione finestre")));
    ASSERT_TRUE(subWindow(QStringLiteral("Gestione Finestre")));
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Selezione gestione")));
    QMdiSubWindow* list = subWindow(QStringLiteral("Gestioni"));
    ASSERT_TRUE(list);
    auto* grid = list->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->currentIndex().row(), 0) << "not on the current management";
    QApplication::setActiveWindow(frame());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    for (int i = 0; i < 100 && subWindow(QStringLiteral("Gestioni")); ++i) QTest::qWait(50);
    EXPECT_FALSE(subWindow(QStringLiteral("Gestioni")));
    EXPECT_FALSE(subWindow(QStringLiteral("Gestione Finestre"))) << "the first management's window stayed open";
    status.clear();
    for (auto* l : frame()->statusBar()->findChildren<QLabel*>()) status += l->text() + "|";
    EXPECT_TRUE(status.contains(QStringLiteral("Gestione: 0002"))) << status.toStdString();
    // inside 0002 now, and no longer in 0001
    data::PresenceLock maintenance;
    EXPECT_TRUE(maintenance.beginMaintenance(dir.file("DATI/0001")));
    maintenance.endMaintenance();
    EXPECT_FALSE(maintenance.beginMaintenance(dir.file("DATI/0002")));
  });
}

}  // namespace
}  // namespace fondaco
