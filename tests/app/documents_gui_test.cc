// A document entered in the real program at the keyboard, with the real Qt widgets under the offscreen platform:
// "Gestione > Documenti", the invoice type chosen with Enter, Ctrl+F2 and its header, F2 and a row whose article
// brings its price, the next row's form opening by itself and Esc ending the rows; the row's stock and the
// header's totals are on the files at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::subWindow;

void appendRow(const std::string& file, const std::vector<std::pair<const char*, std::string>>& values) {
  auto t = test::openTable(file);
  ASSERT_TRUE(t->openIndex());
  ASSERT_TRUE(t->append());
  for (const auto& [field, value] : values) ASSERT_TRUE(t->setFromText(static_cast<size_t>(t->fieldIndex(field)), value)) << field;
  ASSERT_TRUE(t->flush());
}

QMdiSubWindow* waitFor(const QString& part) {
  for (int i = 0; i < 100; ++i) {
    if (QMdiSubWindow* w = test::windowTitled(part)) {
      QTest::qWait(150);  // shown whole: its inputs too
      return w;
    }
    QTest::qWait(50);
  }
  return nullptr;
}

double stored(const std::string& file, const char* field) {
  auto t = test::openTable(file);
  if (t->recordCount() == 0 || !t->goTo(1)) return -1;
  return t->number(field);
}

TEST(DocumentsGui, AnInvoiceEnteredAtTheKeyboard) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
  test::makeManagements(dir.path(), {"0001"});
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());
    const std::string d = dir.path() + "/DATI/0001/";
    appendRow(d + "taiva.dbf", {{"ivCodice", "22"}, {"ivDescri", "Iva 22%"}, {"ivAliquota", "22"}});
    appendRow(d + "artic.dbf", {{"CodArt", "VITI"}, {"Descr", "Viti da legno"}, {"UM", "PZ"}, {"CodIva", "22"},
                                {"Prezzo1", "2000"}});
    appendRow(d + "causa.dbf", {{"CodCaus", "VEN1"}, {"TipoDoc", "01"}, {"Descr", "Vendita"}, {"qOut", "+"},
                                {"vOut", "+"}, {"TipoVal", "1"}, {"FlagDflt", "S"}});
    appendRow(d + "anagr.dbf", {{"Codice", "C00001"}, {"RagSoc", "Rossi srl"}, {"FlagCli", "S"}, {"Categoria", "1"}});
    // the type's menu: Enter on its first entry, the invoice
    auto* pick = new QTimer;
    QObject::connect(pick, &QTimer::timeout, pick, [pick] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QListWidget* list = dlg ? dlg->findChild<QListWidget*>() : nullptr;
      if (!list) return;
      pick->stop();
      pick->deleteLater();
      QTest::keyClick(list, Qt::Key_Return);
    });
    pick->start(30);
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Documenti")));
    QMdiSubWindow* screen = waitFor(QStringLiteral("Fattura accompagnatoria"));
    ASSERT_TRUE(screen);
    auto* grid = screen->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    QTest::qWait(100);
    // the keyboard is the screen's as it opens: Ctrl+F2 straight away
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2, Qt::ControlModifier);
    QMdiSubWindow* header = waitFor(QStringLiteral("Testata documento"));
    ASSERT_TRUE(header) << "no header form";
    QLineEdit* party = test::inputNamed(header, QStringLiteral("Nominativo"));
    ASSERT_TRUE(party);
    test::typeInto(party, QStringLiteral("C00001"));
    QTest::keyClick(party, Qt::Key_W, Qt::ControlModifier);
    for (int i = 0; i < 50 && test::windowTitled(QStringLiteral("Testata documento")); ++i) QTest::qWait(50);
    EXPECT_FALSE(test::windowTitled(QStringLiteral("Testata documento"))) << "the header was not written";
    EXPECT_DOUBLE_EQ(stored(d + "opera.dbf", "NumOperaz"), 1);
    // F2: a row of VITI, its price from the customer's list
    test::keyOn(grid, Qt::Key_F2);
    QMdiSubWindow* row = waitFor(QStringLiteral("Inserimento"));
    ASSERT_TRUE(row) << "no row form";
    test::typeInto(test::inputNamed(row, QStringLiteral("Articolo")), QStringLiteral("viti"));
    QLineEdit* qty = test::inputNamed(row, QStringLiteral("Quantit\u00E0"));
    ASSERT_TRUE(qty);
    test::typeInto(qty, QStringLiteral("3"));
    // selling what is not there: the warning below the minimum, and the row stays
    QString warned;
    test::answerNextDialog(QStringLiteral("OK"), &warned);
    QTest::keyClick(qty, Qt::Key_W, Qt::ControlModifier);
    QTest::qWait(300);
    // the next row's form opens by itself, with the keyboard; Esc ends the rows
    QMdiSubWindow* next = waitFor(QStringLiteral("Inserimento"));
    ASSERT_TRUE(next) << "the next row did not open";
    EXPECT_TRUE(next->isAncestorOf(QApplication::focusWidget()));
    test::answerNextDialog(QStringLiteral("Si"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    for (int i = 0; i < 50 && test::windowTitled(QStringLiteral("Inserimento")); ++i) QTest::qWait(50);
    EXPECT_FALSE(test::windowTitled(QStringLiteral("Inserimento")));
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_DOUBLE_EQ(stored(d + "situa.dbf", "QOut"), 3);
    EXPECT_TRUE(warned.contains(QStringLiteral("sottoscorta"))) << warned.toStdString();
    // the customer's list price, as the euro view showed it (1,033 euro)
    EXPECT_NEAR(stored(d + "movim.dbf", "Prezzo") / 1936.27, 1.033, 1e-6);
    // 3 x 2000 lire, in euro to the cent and back: the totals of the header
    EXPECT_GT(stored(d + "opera.dbf", "TotFattura"), 0);
  });
}

}  // namespace
}  // namespace fondaco
