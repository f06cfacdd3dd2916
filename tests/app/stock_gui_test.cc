// The stock in the real program, with the real Qt widgets under the offscreen platform: rows written into a
// management by another program leave its figures behind; "Utilità > Ricalcolo di magazzino" makes them again,
// "Situazione magazzino" shows them, and F9 on the article shows its movements with the signed total.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QTableView>
#include <QTest>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;

using test::appendRow;

QMdiSubWindow* waitFor(const QString& title) {
  for (int i = 0; i < 100; ++i) {
    if (QMdiSubWindow* w = subWindow(title)) return w;
    QTest::qWait(50);
  }
  return nullptr;
}

TEST(StockGui, TheRecalculatedFiguresAndAnArticlesMovementsWithTheirSignedTotal) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());
    const std::string d = dir.path() + "/DATI/0001/";
    appendRow(d + "artic.dbf", {{"CodArt", "VITI"}, {"Descr", "Viti da legno"}, {"UM", "PZ"}});
    appendRow(d + "causa.dbf", {{"CodCaus", "VEN1"}, {"TipoDoc", "01"}, {"Descr", "Vendita"}, {"qOut", "+"}, {"vOut", "+"}});
    appendRow(d + "causa.dbf", {{"CodCaus", "CAR1"}, {"TipoDoc", "08"}, {"Descr", "Carico"}, {"qIn", "+"}, {"vIn", "+"}});
    appendRow(d + "movim.dbf", {{"TipoDoc", "08"}, {"NumOperaz", "1"}, {"CodCaus", "CAR1"}, {"Mag1", "01"},
                                {"CodArt", "VITI"}, {"Qta", "8"}, {"Importo", "80"}, {"DataMov", "20260110"}, {"NumRiga", "1"}});
    appendRow(d + "movim.dbf", {{"TipoDoc", "01"}, {"NumOperaz", "1"}, {"CodCaus", "VEN1"}, {"Mag1", "01"},
                                {"CodArt", "VITI"}, {"Qta", "5"}, {"Importo", "75"}, {"DataMov", "20260112"}, {"NumRiga", "1"}});
    // the recalculation: asked first, then its outcome
    QString said;
    test::answerNextDialog(QStringLiteral("Continua"));
    test::answerNextDialog(QStringLiteral("OK"), &said);  // the outcome comes while the work posted runs
    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Ricalcolo di magazzino")));
    for (int i = 0; i < 100 && said.isEmpty(); ++i) QTest::qWait(50);
    EXPECT_TRUE(said.contains(QStringLiteral("Ricalcolo completato"))) << said.toStdString();

    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Situazione magazzino")));
    QMdiSubWindow* situation = waitFor(QStringLiteral("Situazione di magazzino"));
    ASSERT_TRUE(situation);
    auto* grid = situation->findChild<QTableView*>();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString().trimmed(), QStringLiteral("VITI"));
    EXPECT_EQ(grid->model()->index(0, 2).data().toString().trimmed(), QStringLiteral("3,00"));
    situation->close();

    ASSERT_TRUE(test::triggerMenu(QStringLiteral("Articoli")));
    QMdiSubWindow* articles = waitFor(QStringLiteral("Tabella articoli"));
    ASSERT_TRUE(articles);
    test::keyOn(articles->findChild<QTableView*>(), Qt::Key_F9);
    QMdiSubWindow* movements = waitFor(QStringLiteral("Movimenti per articolo"));
    ASSERT_TRUE(movements);
    auto* rows = movements->findChild<QTableView*>();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->model()->rowCount(), 2);
    QLabel* totals = nullptr;
    for (auto* l : movements->findChildren<QLabel*>())
      if (l->accessibleName() == QStringLiteral("Totali")) totals = l;
    ASSERT_TRUE(totals);
    // a load of 8 and a sale of 5: +3
    EXPECT_TRUE(totals->text().contains(QStringLiteral("Quantit\u00E0: 3,000"))) << totals->text().toStdString();
  });
}

}  // namespace
}  // namespace fondaco
