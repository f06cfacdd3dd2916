// Printing in the real program, with the real Qt widgets under the offscreen platform: F6 on the VAT codes
// asks the destination, "File .PDF" writes the listing into the user's local folder, and the file read back
// with pdftotext holds the codes with their accents and the euro; Ctrl+P writes the grid into the file named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::inputNamed;
using test::insertFrom;
using test::subWindow;
using test::typeInto;

TEST(PrintingGui, F6OnTheVatCodesToAPdfFile) {
  if (!test::havePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) missing";
  setenv("FONDACO_NO_DESKTOP", "1", 1);  // no viewer opens: the status line says where the file is
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  std::string asked, text;
  test::runWith(toolkit, [&] {
    test::createManagementTables();
    QMdiSubWindow* form = insertFrom(QStringLiteral("Iva"), QStringLiteral("tabella IVA"));
    ASSERT_TRUE(form) << "no VAT code form";
    typeInto(inputNamed(form, QStringLiteral("Codice IVA")), QStringLiteral("22"));
    QLineEdit* descr = inputNamed(form, QStringLiteral("Descrizione"));
    // typed key by key; the accented letter and the euro are keys that send their text
    typeInto(descr, QStringLiteral("Ordinaria, pi"), false);
    for (const QString& key : {QStringLiteral("\u00f9"), QStringLiteral(" "), QStringLiteral("\u20ac")})
      QTest::sendKeyEvent(QTest::Click, descr, Qt::Key_unknown, key, Qt::NoModifier);
    QTest::keyClicks(descr, QStringLiteral(" di bollo"));
    QTest::keyClick(descr, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(test::insertFormClosed()) << "the VAT code was not written";
    QMdiSubWindow* vat = subWindow(QStringLiteral("tabella IVA"));
    ASSERT_TRUE(vat);
    auto* grid = vat->findChild<QTableView*>();
    QString said;
    test::answerNextDialog(QStringLiteral("File .PDF"), &said);
    test::keyOn(grid, Qt::Key_F6);
    QTest::qWait(50);
    asked = said.toStdString();
    // read while the program runs: it clears its local folder's PDF files when it ends
    const std::string local = dir.file("LOC_MAIN/tabella IVA.pdf");
    ASSERT_TRUE(std::filesystem::exists(local)) << "no PDF in the local folder";
    text = test::pdfText(local);
    // "Anteprima": the print preview with the listing's page, closed with Esc
    int previewPages = -1;
    QString previewTitle;
    auto* look = new QTimer;
    QObject::connect(look, &QTimer::timeout, look, [look, &previewPages, &previewTitle] {
      auto* d = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      auto* view = d->findChild<QPrintPreviewWidget*>();
      if (!view) return;
      QApplication::processEvents();
      previewPages = view->pageCount();
      previewTitle = d->windowTitle();
      look->stop();
      look->deleteLater();
      d->reject();
    });
    look->start(50);
    test::answerNextDialog(QStringLiteral("Anteprima"));
    test::keyOn(grid, Qt::Key_F6);
    QTest::qWait(50);
    EXPECT_EQ(previewPages, 1);
    EXPECT_EQ(previewTitle, QStringLiteral("Anteprima di stampa - tabella IVA"));
    // Ctrl+P: the grid into the file the user names
    test::answerFileDialog(dir.file("griglia.pdf"));
    test::keyOn(grid, Qt::Key_P, Qt::ControlModifier);
    QTest::qWait(50);
  });
  EXPECT_NE(asked.find("Quale scelta ?"), std::string::npos) << asked;
  EXPECT_NE(text.find("Ordinaria, pi\xC3\xB9 \xE2\x82\xAC di bollo"), std::string::npos) << text;
  EXPECT_NE(text.find("tabella IVA"), std::string::npos) << text;
  EXPECT_NE(text.find("Pag. 001"), std::string::npos) << text;
  ASSERT_TRUE(std::filesystem::exists(dir.file("griglia.pdf"))) << "Ctrl+P wrote no file";
  EXPECT_NE(test::pdfText(dir.file("griglia.pdf")).find("Ordinaria"), std::string::npos);
}

}  // namespace
}  // namespace fondaco
