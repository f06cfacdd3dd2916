// The Qt model of a framework grid, checked by Qt's own model tester while its rows change, and its cells
// in the program's code page.
#include "ui/qt/grid_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>

namespace fondaco::ui::qt {
namespace {

class Rows : public GridSource {
 public:
  int rows = 3;
  int asked = 0;
  int rowCount() override { return rows; }
  int columnCount() override { return 2; }
  std::string heading(int c) override { return c == 0 ? "Codice" : "Citt\xE0"; }
  std::string cell(int r, int c) override {
    ++asked;
    return c == 0 ? "R" + std::to_string(r) : "Perch\xE9";
  }
  int currentRow() override { return 0; }
  void rowChosen(int) override {}
};

TEST(GridModel, PassesTheModelTesterAsItsRowsChange) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "grid_model_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  Rows source;
  GridModel model(&source, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("R2"));
  EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString::fromUtf8("Perch\xC3\xA9"));
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Citt\xC3\xA0"));
  // a painted row is read once until the next reset
  const int asked = source.asked;
  (void)model.data(model.index(2, 1), Qt::DisplayRole);
  EXPECT_EQ(source.asked, asked);
  source.rows = 1000;
  model.reset();
  EXPECT_EQ(model.rowCount(), 1000);
  EXPECT_EQ(model.data(model.index(999, 0), Qt::DisplayRole).toString(), QStringLiteral("R999"));
  source.rows = 0;
  model.reset();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace fondaco::ui::qt
