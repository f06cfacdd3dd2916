// A document entered in the real program at the keyboard, with the real Qt widgets under the offscreen platform:
// "Gestione > Documenti", "Fattura immediata" chosen with the arrows, Ctrl+F2 and its header with the customer
// picked from the lookup's list, F5, F2 and a row whose article brings its price, F5, the next row's form opening by itself and Esc ending the rows; the row's stock and the
// header's totals are on the files at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::subWindow;

using test::appendRow;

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
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());
    const std::string d = dir.path() + "/DATI/0001/";
    appendRow(d + "taiva.dbf", {{"ivCodice", "22"}, {"ivDescri", "Iva 22%"}, {"ivAliquota", "22"}});
    appendRow(d + "magaz.dbf", {{"CodMag", "01"}, {"Descr", "Sede"}});
    appendRow(d + "artic.dbf", {{"CodArt", "VITI"}, {"Descr", "Viti da legno"}, {"UM", "PZ"}, {"CodIva", "22"},
                                {"Prezzo1", "2000"}});
    appendRow(d + "causa.dbf", {{"CodCaus", "VEN1"}, {"TipoDoc", "04"}, {"Descr", "Vendita"}, {"qOut", "+"},
                                {"vOut", "+"}, {"TipoVal", "1"}, {"FlagDflt", "S"}, {"Mag1", "01"}});
    appendRow(d + "anagr.dbf", {{"Codice", "C00001"}, {"RagSoc", "Rossi srl"}, {"FlagCli", "S"}, {"Categoria", "1"},
                                {"Pagamento", "1"}});
    appendRow(d + "anagr.dbf", {{"Codice", "C00002"}, {"RagSoc", "Bianchi srl"}, {"FlagCli", "S"}, {"Categoria", "1"},
                                {"Pagamento", "1"}});
    // the type's menu: its fourth entry, "Fattura immediata", with the arrows and Enter
    auto* pick = new QTimer;
    QObject::connect(pick, &QTimer::timeout, pick, [pick] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QListWidget* list = dlg ? dlg->findChild<QListWidget*>() : nullptr;
      if (!list) return;
      pick->stop();
      pick->deleteLater();
      for (int i = 0; i < 3; ++i) QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Return);
    });
    pick->start(30);
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Documenti")));
    QMdiSubWindow* screen = waitFor(QStringLiteral("Fattura immediata"));
    ASSERT_TRUE(screen);
    auto* grid = screen->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    QTest::qWait(100);
    // the keyboard is the screen's as it opens: Ctrl+F2 straight away
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2, Qt::ControlModifier);
    QMdiSubWindow* header = waitFor(QStringLiteral("Testata documento"));
    ASSERT_TRUE(header) << "no header form";
    // the customer from the lookup's list: Ctrl+O on the code opens it (by name: Bianchi first), Enter picks
    QLineEdit* party = test::inputNamed(header, QStringLiteral("Codice"));
    ASSERT_TRUE(party);
    auto* choose = new QTimer;
    QObject::connect(choose, &QTimer::timeout, choose, [choose] {
      QMdiSubWindow* list = subWindow(QStringLiteral("Tabella Clienti"));
      if (!list) return;
      choose->stop();
      choose->deleteLater();
      test::keyOn(list->findChild<QTableView*>(), Qt::Key_Return);
    });
    choose->start(50);
    test::keyOn(party, Qt::Key_O, Qt::ControlModifier);
    for (int i = 0; i < 60 && (subWindow(QStringLiteral("Tabella Clienti")) || party->text().trimmed().isEmpty()); ++i)
      QTest::qWait(50);
    EXPECT_EQ(party->text().trimmed(), QStringLiteral("C00002"));
    test::answerNextDialog(QStringLiteral("Ignora"));  // a management of last year
    test::keyOn(party, Qt::Key_F5);
    for (int i = 0; i < 50 && test::windowTitled(QStringLiteral("Testata documento")); ++i) QTest::qWait(50);
    EXPECT_FALSE(test::windowTitled(QStringLiteral("Testata documento"))) << "the header was not written";
    EXPECT_DOUBLE_EQ(stored(d + "opera.dbf", "NumOperaz"), 1);
    // F2: a row of VITI, its price from the customer's list
    test::keyOn(grid, Qt::Key_F2);
    QMdiSubWindow* row = waitFor(QStringLiteral("Inserimento"));
    ASSERT_TRUE(row) << "no row form";
    test::typeInto(test::inputNamed(row, QStringLiteral("Codice articolo")), QStringLiteral("viti"));
    QLineEdit* qty = test::inputNamed(row, QStringLiteral("Quantit\u00E0"));
    ASSERT_TRUE(qty);
    test::typeInto(qty, QStringLiteral("3"));
    // selling what is not there: the warning below the minimum, and the row stays
    QString warned;
    test::answerNextDialog(QStringLiteral("OK"), &warned);
    test::keyOn(qty, Qt::Key_F5);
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
    EXPECT_TRUE(warned.contains(QStringLiteral("sottoscorta"))) << warned.toStdString();
    // on the files: the header with its customer and totals, the row, its stock
    auto header21 = test::openTable(d + "opera.dbf");
    ASSERT_TRUE(header21->goTo(1));
    EXPECT_EQ(header21->trimmedText("TipoDoc"), "04");
    EXPECT_EQ(header21->trimmedText("CodAnagr"), "C00002");
    auto rows22 = test::openTable(d + "movim.dbf");
    ASSERT_TRUE(rows22->goTo(1));
    EXPECT_EQ(rows22->trimmedText("CodArt"), "VITI");
    EXPECT_EQ(rows22->trimmedText("CodAnagr"), "C00002");
    EXPECT_DOUBLE_EQ(rows22->number("Qta"), 3);
    EXPECT_DOUBLE_EQ(stored(d + "situa.dbf", "QOut"), 3);
    // the customer's list price, as the euro view showed it (1,033 euro)
    EXPECT_NEAR(rows22->number("Prezzo") / 1936.27, 1.033, 1e-6);
    // the totals below the rows say what the header holds, in the euro view
    const double total = header21->number("TotFattura");
    EXPECT_GT(total, 0);
    const QString euro = QString::number(total / 1936.27, 'f', 2).replace('.', ',');
    bool shown = false;
    for (auto* l : screen->findChildren<QLabel*>())
      shown = shown || l->text().contains(QRegularExpression(QStringLiteral("TOT\\. DOCUMENTO: +") + QRegularExpression::escape(euro)));
    EXPECT_TRUE(shown) << "the totals below the rows do not show the document's total";
    // F6 prints the document (no layout yet: its rows as a listing under the customer and the number) to a PDF
    if (test::havePdfToText()) {
      setenv("FONDACO_NO_DESKTOP", "1", 1);
      test::answerNextDialog(QStringLiteral("File .PDF"));
      test::keyOn(grid, Qt::Key_F6);
      QTest::qWait(100);
      std::string pdf;
      for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/LOC_MAIN"))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
      ASSERT_FALSE(pdf.empty()) << "F6 wrote no PDF";
      const std::string text = test::pdfText(pdf);
      EXPECT_NE(text.find("Spett.le Bianchi srl"), std::string::npos) << text;
      EXPECT_NE(text.find("Fattura immediata numero 1"), std::string::npos) << text;
      EXPECT_NE(text.find("Viti da legno"), std::string::npos) << text;
      EXPECT_NE(text.find("Importo"), std::string::npos) << text;
      // amounts as the rows show them, in the euro view: the list price of 2.000 lire as 1,03
      EXPECT_NE(text.find("1,03"), std::string::npos) << text;
      EXPECT_EQ(text.find("2.000"), std::string::npos) << text;
      // Ctrl+P: the rows' columns into the file named
      test::answerFileDialog(dir.file("righe.pdf"));
      test::keyOn(grid, Qt::Key_P, Qt::ControlModifier);
      QTest::qWait(100);
      EXPECT_TRUE(std::filesystem::exists(dir.file("righe.pdf"))) << "Ctrl+P wrote no PDF";
    }
  });
}

}  // namespace
}  // namespace fondaco
