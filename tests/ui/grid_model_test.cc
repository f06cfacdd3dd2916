// The Qt model of a framework grid, checked by Qt's own model tester while its rows change, and its cells
// in the program's code page.
#include "ui/qt/grid_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <map>
#include <QLabel>
#include <QMdiArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <set>

#include "base/text.h"
#include "ui/keys.h"
#include "ui/qt/qt_windows.h"

namespace fondaco::ui::qt {
namespace {

// One offscreen application for every test of this file.
void ensureApplication() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "grid_model_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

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

// A column of "S"/"N" values is a column of check boxes.
TEST(GridModel, ACheckColumnShowsBoxes) {
  ensureApplication();
  struct Checks : Rows {
    std::string cell(int r, int c) override { return c == 1 ? (r == 0 ? "S" : "N") : "R"; }
    bool checkColumn(int c) override { return c == 1; }
  } source;
  GridModel model(&source, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.data(model.index(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(1, 1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).isValid());
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
}

TEST(GridModel, PassesTheModelTesterAsItsRowsChange) {
  ensureApplication();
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

// Rows that can be selected, one in three a deleted record.
class Selectable : public Rows {
 public:
  std::set<int> selected;
  bool multiSelect() override { return true; }
  void toggleRow(int r) override {
    if (!selected.erase(r)) selected.insert(r);
  }
  RowMarks marks(int r) override { return {r % 3 == 2, selected.count(r) > 0, text, background}; }
  int text = 0, background = 0;
  void typed(const std::string& text) override { typedText += text; }
  std::string typedText;
};

// The browse's grid on Qt: Ctrl+click and Shift+Down select rows, selected and deleted rows are drawn apart,
// a double click runs Enter (selection mode) or else F3, and wheel notches arrive as one scroll.
TEST(GridView, SelectsRowsRunsTheDoubleClickAndGathersTheWheel) {
  ensureApplication();
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QtWindows windows([&] { return &area; });
  auto w = windows.createWindow("browse", "Prova");
  Selectable source;
  source.rows = 500;
  int modified = 0;
  WindowCommand f3;
  f3.caption = "F3 = Modifica";
  f3.key = keys::kF3;
  f3.action = [&] { ++modified; };
  w->setCommands({f3});
  w->show();
  w->setGeometry({0, 0, 500, 400});
  w->showGrid(&source);
  QTableView* grid = area.findChild<QTableView*>();
  ASSERT_TRUE(grid);
  QApplication::processEvents();

  const QPoint row1 = grid->visualRect(grid->model()->index(1, 0)).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, row1);
  EXPECT_EQ(source.selected, (std::set<int>{1}));
  EXPECT_TRUE(grid->model()->data(grid->model()->index(1, 0), Qt::BackgroundRole).isValid());
  EXPECT_TRUE(grid->model()->data(grid->model()->index(2, 0), Qt::BackgroundRole).isValid());  // deleted
  EXPECT_FALSE(grid->model()->data(grid->model()->index(3, 0), Qt::BackgroundRole).isValid());
  // the window's colours (0x00BBGGRR), swapped on a deleted row
  source.text = 0x0000FF;
  source.background = 0xFFFF00;
  static_cast<GridModel*>(grid->model())->reset();
  EXPECT_EQ(grid->model()->data(grid->model()->index(3, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 255));
  EXPECT_EQ(grid->model()->data(grid->model()->index(3, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  EXPECT_EQ(grid->model()->data(grid->model()->index(2, 0), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
  source.text = source.background = 0;
  static_cast<GridModel*>(grid->model())->reset();
  grid->setCurrentIndex(grid->model()->index(5, 0));
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(source.selected, (std::set<int>{1, 5, 6}));
  EXPECT_EQ(grid->currentIndex().row(), 7);

  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
  EXPECT_EQ(modified, 1);

  // Home and End: the range's first and last row; with Ctrl, the first and last column
  QTest::keyClick(grid, Qt::Key_End);
  EXPECT_EQ(grid->currentIndex().row(), 499);
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  QTest::keyClick(grid, Qt::Key_Home);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->currentIndex().column(), 0);
  // a printable key starts the incremental search, without the view reading every row for it
  const int asked = source.asked;
  QTest::keyClick(grid, Qt::Key_B);
  EXPECT_EQ(source.typedText, "b");
  EXPECT_LT(source.asked - asked, 100);

  // three notches down in quick succession: one scroll of three steps, after a moment
  const int before = grid->verticalScrollBar()->value();
  for (int i = 0; i < 3; ++i) {
    QWheelEvent e(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &e);
  }
  EXPECT_EQ(grid->verticalScrollBar()->value(), before);
  QTest::qWait(150);
  EXPECT_EQ(grid->verticalScrollBar()->value(), before + 3 * QApplication::wheelScrollLines());

  // the information bars: labels are their values' buddies, and a row change replaces the values
  w->showInfo({{{"Codice", "A1"}, {"Descrizione", "Alimentari"}}}, {{{"Totale", "3"}}});
  auto* box = area.findChild<QGroupBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title(), QStringLiteral("Dati principali"));
  QLabel* value = nullptr;
  for (auto* l : box->findChildren<QLabel*>())
    if (l->text() == QStringLiteral("Codice")) value = qobject_cast<QLabel*>(l->buddy());
  ASSERT_TRUE(value);
  EXPECT_EQ(value->text(), QStringLiteral("A1"));
  w->showInfo({{{"Codice", "B2"}, {"Descrizione", "Birre"}}}, {{{"Totale", "4"}}});
  EXPECT_EQ(value->text(), QStringLiteral("B2"));
  w.reset();
}

// A column edited in place: Enter opens the cell's editor with its value, the text typed goes to the
// source, which may refuse it; a printable key on another column still starts the search. An image column
// shows the program's image with its tooltip, read by screen readers too.
TEST(GridView, ACellIsEditedInPlaceAndAnImageHasItsTooltip) {
  ensureApplication();
  struct Editable : Selectable {
    std::string value = "2,00";
    std::vector<std::string> typedIn;
    std::string cell(int r, int c) override {
      if (c == 1) return r == 0 ? value : "1,00";
      return r == 0 ? "ok" : "no";
    }
    bool editable(int c) override { return c == 1; }
    std::string editText(int r, int c) override { return cell(r, c); }
    bool editCell(int, int, const std::string& text) override {
      typedIn.push_back(text);
      if (text.find('-') != std::string::npos) return false;
      value = text;
      return true;
    }
    bool imageColumn(int c) override { return c == 0; }
    std::string cellTip(int r, int) override { return r == 0 ? "Ok" : "Sotto scorta"; }
    GridColours colours() override { return {0, 0xFFFFFF, 0, 0x0000FF}; }
  } source;
  source.rows = 3;
  GridModel model(&source, nullptr);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 255, 255));
  EXPECT_TRUE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull() == false);
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
  EXPECT_EQ(model.data(model.index(1, 0), Qt::ToolTipRole).toString(), QStringLiteral("Sotto scorta"));
  EXPECT_EQ(model.data(model.index(1, 0), Qt::AccessibleTextRole).toString(), QStringLiteral("Sotto scorta"));
  EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("-1"), Qt::EditRole));

  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QtWindows windows([&] { return &area; });
  auto w = windows.createWindow("browse", "Scorte");
  w->show();
  w->setGeometry({0, 0, 500, 400});
  w->showGrid(&source);
  QTableView* grid = area.findChild<QTableView*>();
  ASSERT_TRUE(grid);
  QApplication::processEvents();
  EXPECT_EQ(grid->palette().color(QPalette::Highlight), QColor(255, 0, 0));  // the current cell's colour
  grid->setCurrentIndex(grid->model()->index(0, 1));
  QTest::keyClick(grid, Qt::Key_Return);
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_TRUE(editor) << "Enter opened no editor";
  EXPECT_EQ(editor->text(), QStringLiteral("2,00"));
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("7,5"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_FALSE(source.typedIn.empty());
  EXPECT_EQ(source.typedIn.back(), "7,5");
  EXPECT_EQ(source.value, "7,5");
  // typing on a column that is not edited is still the search
  grid->setCurrentIndex(grid->model()->index(1, 0));
  QTest::keyClick(grid, Qt::Key_C);
  EXPECT_EQ(source.typedText, "c");
  w.reset();
}

// A form of three inputs: a code that refuses "X", a check box and a combo box.
class Inputs : public FormSource {
 public:
  std::vector<std::string> texts{"A1", "", "Uno"};
  std::vector<std::pair<int, std::string>> left;
  std::vector<std::string> pageCaptions() override { return {}; }
  int fieldCount() override { return 3; }
  FormField formField(int i) override {
    FormField f;
    f.label = i == 0 ? "Codice" : i == 1 ? "Attivo" : "Tipo";
    f.kind = i == 0 ? 1 : i == 1 ? 4 : 6;
    f.width = 4;
    if (i == 0) f.picture = "@!";
    if (i == 2) f.choices = {"Uno", "Due"};
    return f;
  }
  std::string inputText(int i) override { return texts[static_cast<size_t>(i)]; }
  bool enterInput(int i) override { return !(skipBox && i == 1); }
  std::string description(int i) override { return i == 0 ? codeDescription : ""; }
  bool skipBox = false;
  std::string codeDescription;
  std::vector<int> entered;
  void enterPressed(int i) override { entered.push_back(i); }
  bool leaveInput(int i, const std::string& text) override {
    left.emplace_back(i, text);
    if (i == 0 && text == "X") return false;
    texts[static_cast<size_t>(i)] = text;
    return true;
  }
};

// The edit form on Qt: each label is its input's buddy, a refused input keeps the focus and its text, a
// check box and a combo box report what the user chose, and the focused input is left on request (F5).
TEST(FormView, LabelsAreBuddiesAndARefusedInputKeepsTheFocus) {
  ensureApplication();
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QtWindows windows([&] { return &area; });
  auto w = windows.createWindow("edit", "Scheda");
  Inputs source;
  w->show();
  w->showForm(&source);
  QApplication::processEvents();
  std::map<QString, QWidget*> byLabel;
  for (auto* l : area.findChildren<QLabel*>())
    if (l->buddy()) byLabel[l->text()] = l->buddy();
  ASSERT_EQ(byLabel.size(), 3u);
  auto* code = qobject_cast<QLineEdit*>(byLabel[QStringLiteral("Codice")]);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text(), QStringLiteral("A1"));
  EXPECT_EQ(code->accessibleName(), QStringLiteral("Codice"));

  code->setFocus();
  code->selectAll();
  QTest::keyClicks(code, QStringLiteral("X"));
  QTest::keyClick(code, Qt::Key_Return);  // refused: the focus comes back
  QTest::qWait(20);
  ASSERT_FALSE(source.left.empty());
  EXPECT_EQ(source.left.back(), (std::pair<int, std::string>{0, "X"}));
  EXPECT_TRUE(code->hasFocus());
  EXPECT_EQ(code->text(), QStringLiteral("X"));
  QTest::keyClick(code, Qt::Key_Backspace);
  QTest::keyClicks(code, QStringLiteral("b2xyz"));  // upper case as typed, and no longer than the field
  EXPECT_EQ(code->text(), QStringLiteral("B2XY"));
  EXPECT_TRUE(code->hasFocus());
  EXPECT_TRUE(w->commitInput());  // what F5 does first
  EXPECT_EQ(source.texts[0], "B2XY");

  // Enter on the check box moves on, as from a typed value, and ticks nothing; the space bar ticks it
  auto* box = qobject_cast<QCheckBox*>(byLabel[QStringLiteral("Attivo")]);
  ASSERT_TRUE(box);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_FALSE(box->isChecked());
  ASSERT_FALSE(source.entered.empty());
  EXPECT_EQ(source.entered.back(), 1);
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(source.texts[1], "S");
  auto* kind = qobject_cast<QComboBox*>(byLabel[QStringLiteral("Tipo")]);
  ASSERT_TRUE(kind);
  kind->setCurrentIndex(1);
  emit kind->activated(1);
  EXPECT_EQ(source.texts[2], "Due");

  // a description beside the code's input, and an input the form skips
  source.codeDescription = "Alimentari";
  w->refreshForm();
  QLabel* described = nullptr;
  for (auto* l : area.findChildren<QLabel*>())
    if (l->accessibleName() == QStringLiteral("Codice (descrizione)")) described = l;
  ASSERT_TRUE(described);
  EXPECT_EQ(described->text(), QStringLiteral("Alimentari"));
  source.skipBox = true;
  QApplication::setActiveWindow(&area);
  code->setFocus();
  QTest::qWait(10);
  byLabel[QStringLiteral("Attivo")]->setFocus();
  QTest::qWait(20);
  EXPECT_FALSE(byLabel[QStringLiteral("Attivo")]->hasFocus());
  w.reset();
}

// A number's input: the first key typed replaces the value shown, as on the terminals the program comes
// from, whatever its picture; the keys after it are added.
TEST(FormView, TheFirstKeyOnANumberReplacesIt) {
  ensureApplication();
  struct Number : FormSource {
    std::string text = "      0,00";
    std::vector<std::string> pageCaptions() override { return {}; }
    int fieldCount() override { return 1; }
    FormField formField(int) override {
      FormField f;
      f.label = "Prezzo";
      f.type = 'N';
      f.picture = "@E 999,999.99";
      f.width = 10;
      return f;
    }
    std::string inputText(int) override { return text; }
    bool enterInput(int) override { return true; }
    bool leaveInput(int, const std::string& t) override {
      text = t;
      return true;
    }
  } source;
  QMdiArea area;
  area.resize(600, 400);
  area.show();
  QtWindows windows([&] { return &area; });
  auto w = windows.createWindow("edit", "Numero");
  w->show();
  w->showForm(&source);
  QApplication::processEvents();
  QLineEdit* price = area.findChild<QLineEdit*>();
  ASSERT_TRUE(price);
  QApplication::setActiveWindow(&area);
  price->setFocus();
  QTest::qWait(20);
  QTest::keyClicks(price, QStringLiteral("12,5"));
  EXPECT_EQ(price->text().trimmed(), QStringLiteral("12,5"));
  QTest::keyClick(price, Qt::Key_Return);
  EXPECT_EQ(trimBlanks(source.text), "12,5");
  w.reset();
}

// A form of the other controls: a frame holding a radio group and a date, a memo, a document name with a
// tooltip; the document is on a second screen.
class Controls : public FormSource {
 public:
  std::vector<std::string> texts{"", "Uno", "14/12/2026", "prima riga", "fattura.pdf"};
  std::vector<std::pair<int, std::string>> left;
  std::string picked;
  int screen = 0, serial = 0, focus = -1;
  std::vector<std::string> pageCaptions() override { return {}; }
  int fieldCount() override { return 5; }
  FormField formField(int i) override {
    static const char* labels[] = {"Dati", "Scelta", "Data", "Note", "Documento"};
    static const int kinds[] = {10, 5, 7, 9, 16};
    FormField f;
    f.label = labels[i];
    f.kind = kinds[i];
    f.width = 10;
    if (i == 0) f.groupRows = 2;
    if (i == 1) f.choices = {"Uno", "Due"};
    if (i == 2) f.type = 'D';
    if (i == 3) f.type = 'M';
    if (i == 4) f.tip = "Il nome del documento";
    f.lookup = i == 4;
    return f;
  }
  void lookupPressed(int i) override { looked = i; }
  bool lookupEnabled(int) override { return lookupOn; }
  int looked = -1;
  bool lookupOn = false;
  std::string inputText(int i) override { return texts[static_cast<size_t>(i)]; }
  bool enterInput(int) override { return true; }
  bool leaveInput(int i, const std::string& text) override {
    left.emplace_back(i, text);
    texts[static_cast<size_t>(i)] = text;
    return true;
  }
  bool shown(int i) override { return (i == 4) == (screen == 1); }
  std::pair<int, int> focusRequest() override { return {serial, focus}; }
  std::string dateOf(int) override { return "20261214"; }
  void chooseDate(int, const std::string& dtos) override { picked = dtos; }
};

// Answers the next modal dialog with `act` once it shows.
void whenDialog(const std::function<void(QDialog*)>& act) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(d);
    }
  });
  poll->start(20);
}

TEST(FormView, FramesRadiosDatesMemosAndScreens) {
  ensureApplication();
  QMdiArea area;
  area.resize(800, 600);
  area.show();
  QtWindows windows([&] { return &area; });
  auto w = windows.createWindow("edit", "Scheda");
  Controls source;
  w->show();
  w->showForm(&source);
  QApplication::processEvents();
  auto* frame = area.findChild<QGroupBox*>();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->title(), QStringLiteral("Dati"));
  QRadioButton* two = nullptr;
  for (auto* r : frame->findChildren<QRadioButton*>())
    if (r->text() == QStringLiteral("Due")) two = r;
  ASSERT_TRUE(two) << "the radio group is not inside its frame";
  two->click();
  EXPECT_EQ(source.left.back(), (std::pair<int, std::string>{1, "Due"}));

  // the calendar: the day picked goes to the form
  QToolButton* calendar = nullptr;
  for (auto* b : area.findChildren<QToolButton*>())
    if (b->accessibleName() == QStringLiteral("Calendario Data")) calendar = b;
  ASSERT_TRUE(calendar);
  QString title;
  whenDialog([&title](QDialog* d) {
    title = d->windowTitle();
    d->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2027, 1, 15));
    d->accept();
  });
  calendar->click();
  EXPECT_EQ(title, QStringLiteral("[ Seleziona data ]"));
  EXPECT_EQ(source.picked, "20270115");

  // the memo editor: its lines go back as dBase writes them
  QPushButton* memo = nullptr;
  for (auto* b : area.findChildren<QPushButton*>())
    if (b->accessibleName() == QStringLiteral("Note")) memo = b;
  ASSERT_TRUE(memo);
  EXPECT_EQ(memo->text(), QStringLiteral("Memo (compilato)"));
  whenDialog([](QDialog* d) {
    auto* text = d->findChild<QPlainTextEdit*>();
    text->setPlainText(QStringLiteral("prima riga\nseconda riga"));
    d->accept();
  });
  memo->click();
  EXPECT_EQ(source.left.back(), (std::pair<int, std::string>{3, "prima riga\r\nseconda riga"}));

  // the document waits on the second screen; its tooltip has a button of its own
  QLineEdit* document = nullptr;
  for (auto* e : area.findChildren<QLineEdit*>())
    if (e->accessibleName() == QStringLiteral("Documento")) document = e;
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->isVisible());
  source.screen = 1;
  source.focus = 4;
  ++source.serial;
  QApplication::setActiveWindow(&area);  // back from the dialogs
  w->refreshForm();
  QTest::qWait(20);
  EXPECT_TRUE(document->isVisible());
  EXPECT_FALSE(memo->isVisible());
  EXPECT_TRUE(document->hasFocus());
  EXPECT_EQ(document->toolTip(), QStringLiteral("Il nome del documento"));
  bool tip = false;
  for (auto* b : area.findChildren<QToolButton*>()) tip = tip || b->accessibleName() == QStringLiteral("Suggerimento Documento");
  EXPECT_TRUE(tip);
  // the lookup button follows whether its input may be entered, and opens the selection for its input
  QToolButton* lookup = nullptr;
  for (auto* b : area.findChildren<QToolButton*>())
    if (b->accessibleName() == QStringLiteral("Cerca Documento")) lookup = b;
  ASSERT_TRUE(lookup);
  EXPECT_FALSE(lookup->isEnabled());
  source.lookupOn = true;
  w->refreshForm();
  ASSERT_TRUE(lookup->isEnabled());
  lookup->click();
  EXPECT_EQ(source.looked, 4);
  w.reset();
}

}  // namespace
}  // namespace fondaco::ui::qt
