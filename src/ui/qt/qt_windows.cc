// Framework windows on Qt: QMdiSubWindow, QToolBar of commands, QTableView over the grid's rows.
#include "ui/qt/qt_windows.h"

#include "ui/qt/grid_model.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QToolTip>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolTip>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QSplitter>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>

#include "expr/picture.h"
#include "ui/keys.h"
#include "ui/qt/qt_toolkit.h"

namespace fondaco::ui::qt {

namespace {

// The choice showing a stored value: the item of that text, else the item it is the code of (a stored "RD"
// is the item "RD   - Rimessa diretta"); -1 for none.
int choiceFor(const QString& value, const std::function<QString(int)>& item) {
  const QString v = value.trimmed();
  int byCode = -1;
  for (int n = 0;; ++n) {
    const QString text = item(n);
    if (text.isNull()) break;
    const QString t = text.trimmed();
    if (t == v) return n;
    if (byCode < 0 && !v.isEmpty() && t.startsWith(v) && t.size() > v.size() && t[v.size()] == QLatin1Char(' ')) byCode = n;
  }
  return byCode;
}


QKeySequence sequenceOf(int key) {
  switch (key) {
    case keys::kEnter: return QKeySequence(Qt::Key_Return);
    case keys::kEsc: return QKeySequence(Qt::Key_Escape);
    case keys::kDel: return QKeySequence(Qt::Key_Delete);
    case keys::kF1: return QKeySequence(Qt::Key_F1);
    case keys::kF11: return QKeySequence(Qt::Key_F11);
    case keys::kF12: return QKeySequence(Qt::Key_F12);
    case keys::kShiftF12: return QKeySequence(Qt::SHIFT | Qt::Key_F12);
    case keys::kCtrlF12: return QKeySequence(Qt::CTRL | Qt::Key_F12);
    case keys::kCtrlF11: return QKeySequence(Qt::CTRL | Qt::Key_F11);
    case keys::kCtrlF4: return QKeySequence(Qt::CTRL | Qt::Key_F4);
    case keys::kCtrlPgUp: return QKeySequence(Qt::CTRL | Qt::Key_PageUp);
    case keys::kCtrlPgDn: return QKeySequence(Qt::CTRL | Qt::Key_PageDown);
    case keys::kCtrlO: return QKeySequence(Qt::CTRL | Qt::Key_O);
    case keys::kCtrlT: return QKeySequence(Qt::CTRL | Qt::Key_T);
    case keys::kCtrlE: return QKeySequence(Qt::CTRL | Qt::Key_E);
    case keys::kCtrlP: return QKeySequence(Qt::CTRL | Qt::Key_P);
    case keys::kCtrlW: return QKeySequence(Qt::CTRL | Qt::Key_W);
    case keys::kPgDn: return QKeySequence(Qt::Key_PageDown);
    case keys::kPgUp: return QKeySequence(Qt::Key_PageUp);
    default: break;
  }
  if (key <= keys::kF2 && key >= keys::kF10) return QKeySequence(Qt::Key_F2 + (keys::kF2 - key));
  if (key <= keys::kCtrlF1 && key >= keys::kCtrlF10) return QKeySequence(Qt::CTRL | (Qt::Key_F1 + (keys::kCtrlF1 - key)));
  if (key <= keys::kShiftF1 && key >= keys::kShiftF10) return QKeySequence(Qt::SHIFT | (Qt::Key_F1 + (keys::kShiftF1 - key)));
  if (key == keys::kPlus) return QKeySequence(Qt::Key_Plus);
  if (key == keys::kMinus) return QKeySequence(Qt::Key_Minus);
  return {};
}

// Widgets laid out left to right, going on to a new row when the next one does not fit: a command bar whose
// every button stays visible however narrow the window.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~FlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(i)];
    items_.erase(items_.begin() + i);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    place(r, true);
  }
  // One row with every button.
  QSize sizeHint() const override {
    int w = 0, h = 0;
    for (QLayoutItem* item : items_) {
      w += item->sizeHint().width() + kGap;
      h = std::max(h, item->sizeHint().height());
    }
    return {w, h};
  }
  QSize minimumSize() const override {
    QSize s;
    for (QLayoutItem* item : items_) s = s.expandedTo(item->minimumSize());
    return s;
  }

 private:
  static constexpr int kGap = 2;
  int place(const QRect& r, bool move) const {
    int x = r.x(), y = r.y(), row = 0;
    for (QLayoutItem* item : items_) {
      const QSize hint = item->sizeHint();
      if (x + hint.width() > r.right() + 1 && x > r.x()) {
        x = r.x();
        y += row + kGap;
        row = 0;
      }
      if (move) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + kGap;
      row = std::max(row, hint.height());
    }
    return y + row - r.y();
  }
  std::vector<QLayoutItem*> items_;
};

// The window's commands as buttons, on as many rows as the window's width needs.
class CommandBar : public QWidget {
 public:
  explicit CommandBar(QWidget* parent) : QWidget(parent), flow_(new FlowLayout(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  }
  void clear() {
    for (QToolButton* b : buttons_) delete b;
    buttons_.clear();
  }
  void addAction(QAction* a) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(a);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the keys reach the commands; Tab moves between inputs
    flow_->addWidget(b);
    buttons_.push_back(b);
  }
  const std::vector<QToolButton*>& buttons() const { return buttons_; }

 private:
  FlowLayout* flow_;
  std::vector<QToolButton*> buttons_;
};

// What a screen reader says of a shown value: its label (without the dots and colon) and the value itself.
QString spoken(const QString& label, const QString& value) {
  QString l = label.trimmed();
  while (!l.isEmpty() && (l.endsWith(QLatin1Char(':')) || l.endsWith(QLatin1Char('.')))) l.chop(1);
  return l.trimmed() + QStringLiteral(": ") + value.trimmed();
}

// The letter a caption's "&" marks (upper case), or 0.
QChar mnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

// Alt and a letter inside a window: the window's own page tabs and buttons come before the main menu's
// entries of the same letter (the "&Flags" page before the "&Finestre" menu), as a dialog's own keys do.
class OwnMnemonics : public QObject {
 public:
  explicit OwnMnemonics(QWidget* window) : QObject(window), window_(window) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() != Qt::AltModifier || k->text().isEmpty() || !window_) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !window_->isAncestorOf(w)) return false;
    const QChar letter = k->text().at(0).toUpper();
    if (!letter.isLetterOrNumber()) return false;
    std::function<void()> act;
    for (auto* bar : window_->findChildren<QTabBar*>()) {
      if (!bar->isVisible()) continue;
      for (int i = 0; i < bar->count() && !act; ++i)
        if (bar->isTabEnabled(i) && mnemonicOf(bar->tabText(i)) == letter) act = [bar, i] { bar->setCurrentIndex(i); };
    }
    if (!act)
      for (auto* b : window_->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled() && mnemonicOf(b->text()) == letter) {
          act = [b] { b->animateClick(); };
          break;
        }
    if (!act) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();  // a key of the window: no shortcut of the frame takes it
      return true;
    }
    act();
    return true;
  }

 private:
  QPointer<QWidget> window_;
};

class SubWindow : public QMdiSubWindow {
 public:
  std::function<void()> closeRequest;
  bool framework = false;  // the framework itself is closing the window

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (framework || !closeRequest) {
      QMdiSubWindow::closeEvent(e);
      return;
    }
    // the user closes it: the framework closes its children and saves its place, then destroys it
    e->ignore();
    QTimer::singleShot(0, this, [request = closeRequest] { request(); });
  }
};

// What an input lets stand as the user types, by its picture (upper case, digits only, ...).
class PictureValidator : public QValidator {
 public:
  PictureValidator(const FormField& f, QObject* parent)
      : QValidator(parent), mask_(expr::Picture::parse(f.picture), f.type, f.width) {}
  State validate(QString& input, int& cursor) const override {
    auto stands = mask_.admits(toCp1252(input));
    if (!stands) return Invalid;
    const bool atEnd = cursor >= input.size();
    input = fromCp1252(*stands);
    if (atEnd) cursor = static_cast<int>(input.size());  // past a literal the template put in
    return Acceptable;
  }

 private:
  expr::InputMask mask_;
};

// Moves the focus to the next widget that takes it from the keyboard.
void focusNext(QWidget* from) {
  QWidget* w = from->nextInFocusChain();
  for (int guard = 0; w && w != from && guard < 1000; ++guard, w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
}

// Tells when a widget gains the focus.
class FocusWatch : public QObject {
 public:
  FocusWatch(QObject* parent, std::function<void()> gained) : QObject(parent), gained_(std::move(gained)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::FocusIn && gained_) gained_();
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> gained_;
};

// Enter on an input that is not a line of text (a check box, a choice, a radio group): the form moves on,
// as it does after a typed value; a check box is ticked with the space bar, never by Enter.
class EnterMoves : public QObject {
 public:
  EnterMoves(QObject* parent, std::function<void()> moved) : QObject(parent), moved_(std::move(moved)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      auto* combo = qobject_cast<QComboBox*>(watched);
      if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier &&
          !(combo && combo->view() && combo->view()->isVisible())) {
        if (moved_) moved_();
        return true;
      }
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void()> moved_;
};

// The browse's grid: Ctrl+click toggles a row's selection and Shift+Up/Down the rows passed over; wheel
// notches are gathered for a moment and applied in one step, so that a fast wheel over a large table moves
// once instead of once per notch; a double click is Enter in selection mode and F3 otherwise.
class GridView : public QTableView {
 public:
  GridView(GridSource* source, QWidget* parent) : QTableView(parent), source_(source) {
    wheelTimer_.setSingleShot(true);
    wheelTimer_.setInterval(60);
    QObject::connect(&wheelTimer_, &QTimer::timeout, this, [this] { applyWheel(); });
  }
  GridModel* gridModel() const { return static_cast<GridModel*>(model()); }
  std::function<void()> doubleClicked;
  int wantedRows = 14;  // the rows a new window shows
  // What the grid asks to show every column whole and `wantedRows` rows.
  QSize sizeHint() const override {
    int w = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    if (model())
      for (int c = 0; c < model()->columnCount(); ++c)
        if (!isColumnHidden(c)) w += columnWidth(c);
    const int h = 2 * frameWidth() + horizontalHeader()->sizeHint().height() +
                  std::max(3, wantedRows) * verticalHeader()->defaultSectionSize() + horizontalScrollBar()->sizeHint().height();
    return {w, h};
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid() && (e->modifiers() & Qt::ControlModifier) && source_->multiSelect()) {
      source_->toggleRow(at.row());
      gridModel()->rowChanged(at.row());
      return;
    }
    QTableView::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (indexAt(e->position().toPoint()).isValid() && doubleClicked) {
      doubleClicked();
      return;
    }
    QTableView::mouseDoubleClickEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    const bool shiftMove = (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && e->modifiers() == Qt::ShiftModifier;
    if (shiftMove && source_->multiSelect()) {
      const int row = currentIndex().row();
      if (row >= 0) {
        source_->toggleRow(row);
        gridModel()->rowChanged(row);
      }
      const int next = row + (e->key() == Qt::Key_Down ? 1 : -1);
      if (next >= 0 && next < model()->rowCount()) setCurrentIndex(model()->index(next, std::max(0, currentIndex().column())));
      return;
    }
    // Enter on a cell edited in place opens its editor (a printable key does too, starting with it)
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier &&
        state() != QAbstractItemView::EditingState && currentIndex().isValid() &&
        (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
      edit(currentIndex());
      return;
    }
    // Home/End: the first and last row of the range; with Ctrl, the first and last column
    if ((e->key() == Qt::Key_Home || e->key() == Qt::Key_End) && model()->rowCount() > 0) {
      const bool home = e->key() == Qt::Key_Home;
      const int row = std::max(0, currentIndex().row()), column = std::max(0, currentIndex().column());
      if (e->modifiers() & Qt::ControlModifier)
        setCurrentIndex(model()->index(row, home ? 0 : model()->columnCount() - 1));
      else
        setCurrentIndex(model()->index(home ? 0 : model()->rowCount() - 1, column));
      return;
    }
    QTableView::keyPressEvent(e);
  }
  // A printable key starts the incremental search with what was typed (the view's own search would read
  // every row of the table).
  void keyboardSearch(const QString& search) override {
    if (!search.isEmpty()) source_->typed(toCp1252(search));
  }
  void wheelEvent(QWheelEvent* e) override {
    wheelDelta_ += e->angleDelta().y();
    if (!wheelTimer_.isActive()) wheelTimer_.start();
    e->accept();
  }

 private:
  void applyWheel() {
    const int notches = wheelDelta_ / 120;
    wheelDelta_ -= notches * 120;
    if (notches == 0) return;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - notches * QApplication::wheelScrollLines());
  }
  GridSource* source_;
  QTimer wheelTimer_;
  int wheelDelta_ = 0;
};

class QtWindow : public Window {
 public:
  QtWindow(QMdiArea* area, const std::string& kind, const std::string& title) : area_(area) {
    sub_ = new SubWindow;
    sub_->setAttribute(Qt::WA_DeleteOnClose);
    sub_->setObjectName(QString::fromStdString(kind));
    new OwnMnemonics(sub_);
    // the window menu's Close gives up its keys: Ctrl+W is the form's "validate and write" and Ctrl+F4 a
    // command of some screens; Esc and the close button close the window
    if (QMenu* menu = sub_->systemMenu())
      for (QAction* a : menu->actions())
        if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)) ||
            a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
          a->setShortcuts(QList<QKeySequence>{});
    content_ = new QWidget;
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(2, 2, 2, 2);
    bar_ = new CommandBar(content_);
    bar_->setAccessibleName(QStringLiteral("Comandi"));
    layout_->addWidget(bar_);
    sub_->setWidget(content_);
    setTitle(title);
    if (area_) area_->addSubWindow(sub_);
    // the input or row the user was on, given the focus again when the window comes back to the front
    focusWatch_ = QObject::connect(qApp, &QApplication::focusChanged, sub_, [this](QWidget*, QWidget* now) {
      if (now && sub_ && sub_->isAncestorOf(now)) lastFocus_ = now;
    });
  }
  ~QtWindow() override {
    QObject::disconnect(focusWatch_);  // the sub-window may outlive this object for a moment
    formSource_ = nullptr;  // inputs losing the focus as the window goes tell no one
    if (sub_) {
      sub_->framework = true;
      sub_->close();
    }
  }
  void setTitle(const std::string& title) override {
    if (!sub_) return;
    sub_->setWindowTitle(fromCp1252(title));
    sub_->setAccessibleName(fromCp1252(title));
  }
  std::string title() const override { return sub_ ? toCp1252(sub_->windowTitle()) : std::string(); }
  Geometry geometry() const override {
    if (!sub_) return {};
    const QRect r = sub_->geometry();
    return {r.top(), r.left(), r.top() + r.height(), r.left() + r.width()};
  }
  void setGeometry(const Geometry& g) override {
    if (!sub_) return;
    QRect r(g.left, g.top, g.width(), g.height());
    // a place kept from a larger screen is brought inside the frame
    if (area_ && area_->viewport()->width() > 100 && area_->viewport()->height() > 100) r = inside(r);
    sub_->setGeometry(r);
  }
  void fitToContent(const Window* near, int rows) override {
    if (!sub_) return;
    wantedRows_ = rows > 0 ? rows : 14;
    near_ = near ? static_cast<const QtWindow*>(near)->sub_.data() : nullptr;
    fit();
  }
  // A rectangle moved (and shrunk when it must) inside the frame's area.
  QRect inside(QRect r) const {
    const QSize room = area_->viewport()->size();
    r.setWidth(std::min(r.width(), room.width()));
    r.setHeight(std::min(r.height(), room.height()));
    if (r.right() >= room.width()) r.moveLeft(room.width() - r.width());
    if (r.bottom() >= room.height()) r.moveTop(room.height() - r.height());
    if (r.left() < 0) r.moveLeft(0);
    if (r.top() < 0) r.moveTop(0);
    return r;
  }
  void fit() {
    if (!sub_ || !area_) return;
    if (view_) {
      view_->wantedRows = wantedRows_;
      view_->updateGeometry();
    }
    // the content: the grid with every column, a form's inputs, panels and bars; the command bar's buttons
    // side by side; the title whole
    // what the window's parts ask, those not shown yet included (a part added to a shown window is shown a
    // moment later), those hidden on purpose (an empty footer) left out
    QSize want(0, 0);
    for (int i = 0; i < layout_->count(); ++i) {
      QWidget* w = layout_->itemAt(i)->widget();
      if (!w || (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->isHidden())) continue;
      QSize hint = w == bar_ ? QSize(0, bar_->sizeHint().height()) : w->sizeHint();
      // the grid with every column beside the panel as wide as its lines
      if (w == splitter_ && splitter_->count() > 1 && view_)
        hint.setWidth(view_->sizeHint().width() + splitter_->handleWidth() + panelWidth_);
      want.setWidth(std::max(want.width(), hint.width()));
      want.setHeight(want.height() + hint.height() + layout_->spacing());
    }
    const QMargins m = layout_->contentsMargins();
    want += QSize(m.left() + m.right(), m.top() + m.bottom());
    const QFontMetrics title(sub_->font());
    // the command bar goes on more rows rather than wider than the frame
    const int bar = std::min(bar_->sizeHint().width() + 8, std::max(want.width(), 640));
    want.setWidth(std::max({want.width(), bar, title.horizontalAdvance(sub_->windowTitle()) + 110}));
    const int barRows = bar_->heightForWidth(want.width() - 8) - bar_->sizeHint().height();
    if (barRows > 0) want.setHeight(want.height() + barRows);
    if (splitter_ && splitter_->count() > 1 && view_) splitter_->setSizes({view_->sizeHint().width(), panelWidth_});
    // the sub-window's frame and title bar around it
    QStyleOptionTitleBar option;
    option.initFrom(sub_);
    const int border = sub_->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub_);
    const int titleBar = sub_->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub_);
    QRect r(QPoint(0, 0), want + QSize(2 * border + 4, titleBar + border + 4));

    const QSize room = area_->viewport()->size();
    if (near_) {
      // beside the window that opened it, else below it, else over it a little further in
      // beside the window that opened it, else below it, else where it covers the least of it
      const QRect p = near_->geometry();
      const QPoint places[] = {{p.right() + 4, p.top()}, {p.left(), p.bottom() + 4},
                               {room.width() - r.width(), p.top()}, {p.left(), room.height() - r.height()},
                               {p.left() + 32, p.top() + 32}};
      long best = -1;
      for (const QPoint& at : places) {
        const QRect there = inside(QRect(at, r.size()));
        const QRect covered = there.intersected(p);
        const long overlap = covered.isEmpty() ? 0 : static_cast<long>(covered.width()) * covered.height();
        if (best < 0 || overlap < best) {
          best = overlap;
          r = there;
        }
      }
    } else {
      // a window of its own: the first place of a cascade no other window starts at
      int k = 0;
      for (; k < 20; ++k) {
        bool taken = false;
        for (QMdiSubWindow* w : area_->subWindowList())
          if (w != sub_ && w->isVisible() && w->pos() == QPoint(k * 24, k * 24)) taken = true;
        if (!taken) break;
      }
      r.moveTopLeft({k * 24, k * 24});
    }
    sub_->setGeometry(inside(r));
  }
  bool minimised() const override { return sub_ && sub_->isMinimized(); }
  void show() override {
    if (sub_) sub_->show();
  }
  void bringToFront() override {
    if (!sub_) return;
    if (area_) area_->setActiveSubWindow(sub_);
    sub_->raise();
    QWidget* target = lastFocus_ ? lastFocus_.data() : view_ ? static_cast<QWidget*>(view_) : nullptr;
    if (!target)
      for (QWidget* w : inputs_)
        if (w && w->isVisible() && w->isEnabled()) {
          target = w;
          break;
        }
    if (target) target->setFocus(Qt::OtherFocusReason);
    else sub_->setFocus();
  }
  void setCloseRequest(std::function<void()> handler) override {
    if (sub_) sub_->closeRequest = std::move(handler);
  }
  void setActivated(std::function<void()> handler) override {
    if (!area_ || !sub_) return;
    QObject::connect(area_, &QMdiArea::subWindowActivated, sub_, [s = sub_.data(), handler](QMdiSubWindow* w) {
      if (w == s && handler) handler();
    });
  }
  void setCommands(const std::vector<WindowCommand>& commands) override {
    if (!sub_) return;
    for (QAction* a : actions_) {
      sub_->removeAction(a);
      if (QMenu* menu = sub_->systemMenu()) menu->removeAction(a);
      a->deleteLater();
    }
    actions_.clear();
    byKey_.clear();
    bar_->clear();
    for (const auto& c : commands) {
      auto* a = new QAction(caption(c.caption), sub_);
      a->setToolTip(fromCp1252(c.tip));
      a->setStatusTip(fromCp1252(c.tip));
      a->setEnabled(c.enabled);
      const QKeySequence key = sequenceOf(c.key);
      if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      }
      QObject::connect(a, &QAction::triggered, sub_, [action = c.action] {
        if (action) action();
      });
      if (c.system) {
        // the window's own menu: not on the bar, not among the grid's entries
        if (QMenu* menu = sub_->systemMenu()) {
          menu->addAction(a);
          actions_.push_back(a);
        }
        continue;
      }
      if (c.key != 0) byKey_[c.key] = a;
      if (c.keyOnly) {  // a key without a button or a menu entry
        a->setProperty("keyOnly", true);
        sub_->addAction(a);
        actions_.push_back(a);
        continue;
      }
      if (!c.menuOnly) bar_->addAction(a);
      sub_->addAction(a);
      if (view_) view_->addAction(a);
      actions_.push_back(a);
    }
  }
  void showGrid(GridSource* source) override {
    if (!sub_) return;
    source_ = source;
    view_ = new GridView(source, content_);
    view_->doubleClicked = [this] {
      // Enter picks the row in selection mode; otherwise the row is modified
      for (int key : {keys::kEnter, keys::kF3})
        if (auto it = byKey_.find(key); it != byKey_.end() && it->second->isEnabled()) {
          it->second->trigger();
          return;
        }
    };
    view_->setAccessibleName(sub_->windowTitle());
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    // only cells of editable columns take keys as an edit; the others give typing to the search
    view_->setEditTriggers(QAbstractItemView::AnyKeyPressed);
    {
      // the current cell in the window's colours, when it has them
      const GridColours c = source->colours();
      QPalette p = view_->palette();
      auto colour = [](int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); };
      if (c.currentBackground) p.setColor(QPalette::Highlight, colour(c.currentBackground));
      if (c.currentText) p.setColor(QPalette::HighlightedText, colour(c.currentText));
      view_->setPalette(p);
    }
    view_->verticalHeader()->setVisible(false);
    // the right-click menu holds every command of the window
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (QAction* a : sub_->actions())
      if (!a->property("keyOnly").toBool()) view_->addAction(a);
    model_ = new GridModel(source, view_);
    view_->setModel(model_);
    // widths and places the user left, or computed; columns may be dragged to another place
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionsMovable(true);
    std::vector<std::pair<int, int>> places;
    const QFontMetrics cells(view_->font()), heads(header->font());
    for (int c = 0; c < model_->columnCount(); ++c) {
      int w = source->columnWidth(c);
      if (!source->columnWidthKept(c)) {
        // a value of the field's width (wide letters, at most 40 of them) and every line of the heading
        const int chars = std::clamp(source->valueChars(c), 1, 40);
        w = cells.horizontalAdvance(QString(chars, QLatin1Char('N'))) + 12;
        for (const QString& line : fromCp1252(source->heading(c)).split(QLatin1Char('\n')))
          w = std::max(w, heads.horizontalAdvance(line) + 24);
      }
      if (w > 0) view_->setColumnWidth(c, std::min(w, 1280));
      if (const int p = source->columnPosition(c); p > 0) places.emplace_back(p, c);
    }
    std::sort(places.begin(), places.end());
    for (size_t i = 0; i < places.size(); ++i) {
      const int to = std::min(static_cast<int>(i), model_->columnCount() - 1);
      header->moveSection(header->visualIndex(places[i].second), to);
    }
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, view_,
                     [this](const QModelIndex& now) {
                       if (now.isValid() && !resetting_) source_->rowChosen(now.row());
                     });
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentColumnChanged, view_,
                     [this](const QModelIndex& now) {
                       if (now.isValid()) source_->columnChosen(now.column());
                     });
    splitter_ = new QSplitter(Qt::Horizontal, content_);
    splitter_->addWidget(view_);
    layout_->addWidget(splitter_, 1);
    footer_ = new QLabel(content_);
    footer_->setAccessibleName(QStringLiteral("Totali"));
    footer_->setVisible(false);
    layout_->addWidget(footer_);
    refreshGrid();
    view_->setFocus();
  }
  void showForm(FormSource* source) override {
    if (!sub_ || !layout_) return;
    formSource_ = source;
    const std::vector<std::string> captions = source->pageCaptions();
    QWidget* holder = nullptr;
    std::vector<QFormLayout*> pages;
    if (captions.size() > 1) {
      tabs_ = new QTabWidget(content_);
      tabs_->setAccessibleName(QStringLiteral("Pagine"));
      for (const auto& c : captions) {
        auto* page = new QWidget(tabs_);
        pages.push_back(new QFormLayout(page));
        tabs_->addTab(page, fromCp1252(c));
      }
      // a tab the user picks goes to the form, which may keep the page it shows
      QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int page) {
        if (formSource_ && !refreshing_) {
          formSource_->choosePage(page);
          refreshForm();
        }
      });
      holder = tabs_;
    } else {
      holder = new QWidget(content_);
      pages.push_back(new QFormLayout(holder));
    }
    for (QFormLayout* l : pages) {
      l->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
      l->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);  // an input as wide as its field
      if (source->labelsAbove()) l->setRowWrapPolicy(QFormLayout::WrapAllRows);
    }
    const int n = source->fieldCount();
    QFormLayout* group = nullptr;  // the frame the next inputs go into, and how many more it holds
    int groupLeft = 0;
    for (int i = 0; i < n; ++i) {
      const FormField f = source->formField(i);
      QFormLayout* page = pages[static_cast<size_t>(std::clamp(f.page, 0, static_cast<int>(pages.size()) - 1))];
      QFormLayout* layout = group && groupLeft-- > 0 ? group : page;
      if (groupLeft <= 0) group = nullptr;
      const QString caption = fromCp1252(f.label);
      // what a screen reader calls the input, its buttons and its description
      // (a second line without a label of its own is named after the line before it)
      QString named = f.accessible.empty() ? caption : fromCp1252(f.accessible);
      if (named.trimmed().isEmpty() && lastLabel_) named = lastLabel_->text().trimmed() + QStringLiteral(" (segue)");
      if (f.kind == 10) {  // a group frame titled with the label, holding the next inputs
        auto* frame = new QGroupBox(caption);
        frame->setAccessibleName(caption);
        group = new QFormLayout(frame);
        group->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        groupLeft = f.groupRows;
        layout->addRow(frame);
        inputs_.push_back(nullptr);
        descriptions_.push_back(nullptr);
        rows_.push_back({layout, frame});
        continue;
      }
      auto* label = new QLabel(caption);
      QWidget* control = nullptr;    // what the value is in
      QWidget* focusable = nullptr;  // what the label gives the focus to
      if (f.kind == 4) {
        auto* box = new QCheckBox;
        box->setEnabled(f.editable);
        QObject::connect(box, &QCheckBox::toggled, box, [this, i](bool on) { leave(i, on ? "S" : ""); });
        control = box;
      } else if (f.kind == 6 && !f.choices.empty()) {
        auto* combo = new QComboBox;
        for (const auto& c : f.choices) combo->addItem(fromCp1252(c));
        combo->setEnabled(f.editable);
        QObject::connect(combo, &QComboBox::activated, combo, [this, i, combo](int) {
          leave(i, toCp1252(combo->currentText()));
        });
        control = combo;
      } else if (f.kind == 5 && !f.choices.empty()) {
        // a radio group: one button per choice
        auto* radios = new QWidget;
        auto* line = new QHBoxLayout(radios);
        line->setContentsMargins(0, 0, 0, 0);
        auto* buttons = new QButtonGroup(radios);
        for (const auto& c : f.choices) {
          auto* b = new QRadioButton(fromCp1252(c), radios);
          b->setEnabled(f.editable);
          buttons->addButton(b);
          line->addWidget(b);
          if (!focusable) focusable = b;
          enterWatch(b, i);
        }
        line->addStretch(1);
        QObject::connect(buttons, &QButtonGroup::buttonToggled, radios, [this, i](QAbstractButton* b, bool on) {
          if (on) leave(i, toCp1252(b->text()));
        });
        control = radios;
      } else if (f.kind == 9) {
        // a memo: a button opening the text editor
        auto* memo = new QPushButton(QStringLiteral("Memo"));
        QObject::connect(memo, &QPushButton::clicked, memo, [this, i, f] { editMemo(i, f); });
        control = memo;
      } else {
        auto* edit = new QLineEdit;
        // the picture decides what fits (a text never longer than its field); a key or a paste it refuses
        // is said, never cut silently
        edit->setMaxLength(std::max(32, f.width * 2 + 8));
        edit->setReadOnly(!f.editable);
        if (f.hidden) edit->setEchoMode(QLineEdit::Password);
        const int chars = std::min(std::max(f.width, 4), 60);
        // as wide as the field, in the window's own font (the input takes it once it is in the window)
        edit->setMinimumWidth(QFontMetrics(content_->font()).horizontalAdvance(QString(chars, QLatin1Char('n'))) + 16);
        // Enter finishes the editing too: the value it just checked is not checked (and refused) twice
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, i, edit] {
          if (entered_ == edit) {
            entered_ = nullptr;
            return;
          }
          if (formSource_ && (edit->isModified() || toCp1252(edit->text()) != formSource_->inputText(i)))
            leave(i, toCp1252(edit->text()));
        });
        // Enter: the value is checked, then the form moves on (to the next screen after the last input)
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [this, i, edit] {
          if (!formSource_) return;
          const bool refused = (edit->isModified() || toCp1252(edit->text()) != formSource_->inputText(i)) &&
                               !leave(i, toCp1252(edit->text()));
          // the editingFinished that follows this Enter at once is not another leaving
          entered_ = edit;
          QTimer::singleShot(0, edit, [this] { entered_ = nullptr; });
          if (refused || !formSource_) return;
          formSource_->enterPressed(i);
          refreshForm();
        });
        if (f.editable) {
          edit->setValidator(new PictureValidator(f, edit));
          QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, f, caption] {
            QApplication::beep();
            const QString why = f.type == 'C' && f.picture.find_first_of("9#ANX!") == std::string::npos
                                    ? QStringLiteral("%1: al massimo %2 caratteri").arg(caption).arg(f.width)
                                    : QStringLiteral("%1: carattere non ammesso qui").arg(caption);
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), why, edit);
          });
          // "@K", and any number: the first key replaces what the input held
          if (f.type == 'N' || expr::InputMask(expr::Picture::parse(f.picture), f.type, f.width).clearsOnFirstKey())
            edit->installEventFilter(new FocusWatch(edit, [edit] { QTimer::singleShot(0, edit, [edit] { edit->selectAll(); }); }));
        }
        control = edit;
      }
      if (!focusable) focusable = control;
      label->setBuddy(focusable);  // (a side input's label is dropped below: the row keeps the first one's)
      control->setAccessibleName(named);
      if (control != focusable) focusable->setAccessibleDescription(caption);
      if (f.kind != 5) enterWatch(control, i);
      if (!qobject_cast<QLineEdit*>(focusable)) {
        // Enter moves on from a box, a choice or a radio button as from a typed value
        auto moved = [this, i] {
          if (!formSource_) return;
          formSource_->enterPressed(i);
          refreshForm();
        };
        focusable->installEventFilter(new EnterMoves(focusable, moved));
        for (auto* b : control->findChildren<QRadioButton*>()) b->installEventFilter(new EnterMoves(b, moved));
      }
      // beside the input before it (on its row), or a row of its own
      const bool beside = f.side && lastLine_ && lastRow_ && lastLayout_ == layout;
      // a side input is a part of its row of its own, shown or hidden by itself
      QWidget* row = beside ? new QWidget(lastRow_) : new QWidget;
      QHBoxLayout* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      if (beside) lastLine_->addWidget(row, 1);
      if (beside) {
        const QString sideCaption = caption.trimmed();
        if (!sideCaption.isEmpty()) line->addWidget(new QLabel(sideCaption, row));
        label->deleteLater();
        label = nullptr;
        // a screen reader names it after the row's first input
        if (f.accessible.empty() && lastLabel_) control->setAccessibleName(lastLabel_->text() + QStringLiteral(" (") +
                                                                           (sideCaption == QStringLiteral("-") ? QStringLiteral("valore") : sideCaption) +
                                                                           QStringLiteral(")"));
      }
      line->addWidget(control, 1);
      auto addButton = [&](const QString& text, const QString& name, auto&& clicked) {
        auto* b = new QToolButton(row);
        b->setText(text);
        b->setAccessibleName(name);
        b->setToolTip(name);
        b->setEnabled(f.editable || text == QStringLiteral("TIP"));
        b->setFocusPolicy(Qt::NoFocus);  // Tab goes from input to input; the tip is the input's tooltip too
        QObject::connect(b, &QToolButton::clicked, b, clicked);
        line->addWidget(b);
      };
      if (f.type == 'N' && f.editable && f.kind == 1) {
        // numbers get the calculator beside them
        addButton(QStringLiteral("="), QStringLiteral("Calcola ") + named, [this, i] {
          if (formSource_) formSource_->calculate(i);
        });
      }
      if (f.lookup) {
        // the lookup: the focus to its input, then the selection of the looked-up table
        auto* b = new QToolButton(row);
        b->setText(QStringLiteral("Cerca"));
        b->setAccessibleName(QStringLiteral("Cerca ") + named);
        b->setToolTip(QStringLiteral("Cerca (Ctrl+O)"));
        b->setFocusPolicy(Qt::NoFocus);  // Ctrl+O on the input
        QPointer<QWidget> input(control);
        QObject::connect(b, &QToolButton::clicked, b, [this, i, input] {
          if (input) input->setFocus();
          if (formSource_) formSource_->lookupPressed(i);
          refreshForm();
        });
        line->addWidget(b);
        lookups_[i] = b;
      }
      if (f.kind == 7 || f.type == 'D') {
        addButton(QStringLiteral("..."), QStringLiteral("Calendario ") + named, [this, i] { pickDate(i); });
      }
      if (f.kind == 16) {
        auto* open = new QPushButton(QStringLiteral(" Apri il documento "), row);
        open->setAccessibleName(QStringLiteral("Apri il documento ") + named);
        QObject::connect(open, &QPushButton::clicked, open, [this, i] {
          if (formSource_ && commitInput()) formSource_->openFile(i);
        });
        line->addWidget(open);
      }
      if (!f.tip.empty()) {
        const QString tip = fromCp1252(f.tip);
        control->setToolTip(tip);
        addButton(QStringLiteral("TIP"), QStringLiteral("Suggerimento ") + named,
                  [this, tip, caption] { QMessageBox::information(sub_, caption, tip); });
      }
      // the description of a looked-up code, beside the input
      auto* description = new QLabel(row);
      description->setAccessibleName(named + QStringLiteral(" (descrizione)"));
      description->setVisible(false);
      line->addWidget(description);
      descriptions_.push_back(description);
      if (beside) {
        rows_.push_back({nullptr, row});
      } else {
        layout->addRow(label, row);
        lastLabel_ = label;
        rows_.push_back({layout, row});
        lastRow_ = row;
        lastLine_ = line;
        lastLayout_ = layout;
      }
      inputs_.push_back(control);
    }
    layout_->insertWidget(1, holder, 1);
    form_ = holder;
    refreshForm();
  }
  // Entering an input asks the form first: an input it skips passes the focus on.
  void enterWatch(QWidget* w, int i) {
    w->installEventFilter(new FocusWatch(w, [this, i, w] {
      if (!formSource_ || refreshing_ || formSource_->enterInput(i)) return;
      QTimer::singleShot(0, w, [w] { focusNext(w); });
    }));
  }
  // The memo editor, titled with the field's label; read-only when the field may not be changed.
  void editMemo(int i, const FormField& f) {
    if (!formSource_ || !formSource_->memoPressed(i)) {
      refreshForm();
      return;
    }
    QDialog dialog(sub_);
    dialog.setWindowTitle(fromCp1252(f.label));
    auto* box = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("&Testo"), &dialog);
    auto* text = new QPlainTextEdit(&dialog);
    QString stored = fromCp1252(formSource_->inputText(i));
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->setPlainText(stored);
    text->setReadOnly(!f.editable);
    label->setBuddy(text);
    box->addWidget(label);
    box->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    if (f.editable) {
      buttons->addButton(QStringLiteral("&Conferma"), QDialogButtonBox::AcceptRole);
      buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    } else {
      buttons->addButton(QStringLiteral("&Chiudi"), QDialogButtonBox::RejectRole);
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    box->addWidget(buttons);
    dialog.resize(560, 360);
    if (dialog.exec() != QDialog::Accepted || !formSource_) return;
    // memos keep their lines as dBase programs write them
    QString typed = text->toPlainText();
    typed.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    leave(i, toCp1252(typed));
  }
  // The calendar of a date input: "[ Seleziona data ]" with a date picker.
  void pickDate(int i) {
    if (!formSource_) return;
    QDialog dialog(sub_);
    dialog.setWindowTitle(QStringLiteral("[ Seleziona data ]"));
    auto* box = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Data ...: "), &dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    label->setBuddy(calendar);
    const std::string now = formSource_->dateOf(i);
    if (now.size() == 8)
      calendar->setSelectedDate(QDate(std::stoi(now.substr(0, 4)), std::stoi(now.substr(4, 2)), std::stoi(now.substr(6, 2))));
    box->addWidget(label);
    box->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    box->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || !formSource_) return;
    formSource_->chooseDate(i, calendar->selectedDate().toString(QStringLiteral("yyyyMMdd")).toStdString());
    refreshForm();
  }
  void refreshForm() override {
    if (!formSource_) return;
    refreshing_ = true;
    if (tabs_) tabs_->setCurrentIndex(formSource_->currentPage());
    for (size_t i = 0; i < inputs_.size(); ++i) {
      // only the inputs of the screen shown
      if (i < rows_.size() && rows_[i].first) rows_[i].first->setRowVisible(rows_[i].second, formSource_->shown(static_cast<int>(i)));
      else if (i < rows_.size() && rows_[i].second) rows_[i].second->setVisible(formSource_->shown(static_cast<int>(i)));
      QWidget* w = inputs_[i];
      if (!w) continue;
      const QString text = fromCp1252(formSource_->inputText(static_cast<int>(i)));
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // the input being left keeps what was typed while the form checks it: once it is taken it shows the
        // value as the form keeps it, refused it stays as typed (a Tab has already moved the focus on)
        if (!(e->hasFocus() && e->isModified()) && static_cast<int>(i) != leavingInput_) {
          e->setText(text);
          e->setModified(false);
        }
      } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
        b->setChecked(text == QStringLiteral("S"));
      } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        const int k = choiceFor(text, [c](int n) { return n < c->count() ? c->itemText(n) : QString(); });
        if (k >= 0) c->setCurrentIndex(k);
      } else if (auto* m = qobject_cast<QPushButton*>(w)) {
        m->setText(text.trimmed().isEmpty() ? QStringLiteral("Memo") : QStringLiteral("Memo (compilato)"));
      } else {
        const auto radios = w->findChildren<QRadioButton*>();
        const int k = choiceFor(text, [&radios](int n) { return n < radios.size() ? radios[n]->text() : QString(); });
        if (k >= 0 && !radios[k]->isChecked()) radios[k]->setChecked(true);
      }
      if (auto l = lookups_.find(static_cast<int>(i)); l != lookups_.end())
        l->second->setEnabled(formSource_->lookupEnabled(static_cast<int>(i)));
      if (i < descriptions_.size() && descriptions_[i]) {
        const QString d = fromCp1252(formSource_->description(static_cast<int>(i)));
        descriptions_[i]->setText(d);
        descriptions_[i]->setVisible(!d.isEmpty());
      }
    }
    // the form moved the focus itself (a new screen or page, an input to correct)
    const auto [serial, input] = formSource_->focusRequest();
    if (serial != focusSeen_ && input >= 0 && static_cast<size_t>(input) < inputs_.size() && inputs_[static_cast<size_t>(input)]) {
      focusSeen_ = serial;
      QPointer<QWidget> to(inputs_[static_cast<size_t>(input)]);
      QTimer::singleShot(0, to, [to] {
        if (!to) return;
        QWidget* target = to;
        if (auto radios = to->findChildren<QRadioButton*>(); !radios.isEmpty()) target = radios.front();
        target->setFocus(Qt::OtherFocusReason);
      });
    }
    refreshing_ = false;
  }
  bool inputPending() const override {
    if (!formSource_) return false;
    QWidget* focused = QApplication::focusWidget();
    for (size_t i = 0; i < inputs_.size(); ++i)
      if (inputs_[i] && inputs_[i] == focused)
        if (auto* e = qobject_cast<QLineEdit*>(focused))
          return e->isModified() && toCp1252(e->text()) != formSource_->inputText(static_cast<int>(i));
    return false;
  }
  bool commitInput() override {
    if (!formSource_) return true;
    QWidget* focused = QApplication::focusWidget();
    for (size_t i = 0; i < inputs_.size(); ++i)
      if (inputs_[i] && inputs_[i] == focused)
        if (auto* e = qobject_cast<QLineEdit*>(focused);
            e && (e->isModified() || toCp1252(e->text()) != formSource_->inputText(static_cast<int>(i))))
          return leave(static_cast<int>(i), toCp1252(e->text()));
    return true;
  }
  void showPanel(PanelSource* source, int width) override {
    if (!sub_ || !splitter_) return;
    panelSource_ = source;
    // one scrolled page of lines, or a folder of them
    const std::vector<std::string> pages = source->pages();
    QTabWidget* tabs = pages.size() > 1 ? new QTabWidget(splitter_) : nullptr;
    std::vector<QScrollArea*> scrolls;
    std::vector<QFormLayout*> layouts;
    const size_t count = std::max<size_t>(1, pages.size());
    for (size_t p = 0; p < count; ++p) {
      auto* scroll = new QScrollArea(tabs ? static_cast<QWidget*>(tabs) : splitter_);
      scroll->setWidgetResizable(true);
      scroll->setAccessibleName(QStringLiteral("Dettaglio"));
      auto* panel = new QWidget;
      layouts.push_back(new QFormLayout(panel));
      scroll->setWidget(panel);
      scrolls.push_back(scroll);
      if (tabs) tabs->addTab(scroll, caption(pages[p]));
    }
    panelLayout_ = layouts.front();
    for (int i = 0; i < source->lineCount(); ++i) {
      const int page = std::clamp(source->pageOf(i), 0, static_cast<int>(layouts.size()) - 1);
      QWidget* panel = scrolls[static_cast<size_t>(page)]->widget();
      auto* value = new QLabel(panel);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      value->setTextFormat(Qt::PlainText);
      if (source->wrapped(i)) {
        // a block of text wraps within the width the module asked for the panel (40 characters at most)
        value->setWordWrap(true);
        const int forty = QFontMetrics(value->font()).horizontalAdvance(QString(40, QLatin1Char('n')));
        value->setMinimumWidth(width > 0 ? std::min(forty, std::max(width - 40, 80)) : forty);
      }
      auto* label = new QLabel(fromCp1252(source->label(i)), panel);
      label->setBuddy(value);
      value->setAccessibleName(label->text());
      if (source->wrapped(i)) {
        // a block of text under its label, the panel's whole width
        layouts[static_cast<size_t>(page)]->addRow(label);
        layouts[static_cast<size_t>(page)]->addRow(value);
      } else {
        layouts[static_cast<size_t>(page)]->addRow(label, value);
      }
      panelValues_.push_back(value);
      panelLabels_.push_back(label->text());
    }
    QWidget* shown = tabs ? static_cast<QWidget*>(tabs) : scrolls.front();
    shown->setAccessibleName(QStringLiteral("Dettaglio"));
    splitter_->addWidget(shown);
    if (tabs) {
      tabs->setCurrentIndex(std::clamp(source->currentPage(), 0, tabs->count() - 1));
      QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int page) {
        if (panelSource_) panelSource_->pageChosen(page);
      });
    }
    // a wider window widens the grid; the panel keeps the width of its lines
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    refreshPanel();
    // as wide as its widest page's lines with the values of the first row, beside its scroll bar: a value is
    // not cut
    int widest = 0;
    for (QScrollArea* scroll : scrolls) {
      scroll->widget()->adjustSize();
      widest = std::max(widest, scroll->widget()->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() +
                                    2 * scroll->frameWidth() + 4);
    }
    if (tabs) {
      widest += 8;
      // and every tab's caption whole, without the bar's scroll arrows
      widest = std::max(widest, tabs->tabBar()->sizeHint().width() + 16);
    }
    panelWidth_ = std::max(width, widest);
    const int total = std::max(splitter_->width(), panelWidth_ * 3);
    splitter_->setSizes({total - panelWidth_, panelWidth_});
  }
  void refreshPanel() override {
    if (!panelSource_) return;
    for (size_t i = 0; i < panelValues_.size(); ++i) {
      const QString v = fromCp1252(panelSource_->value(static_cast<int>(i)));
      panelValues_[i]->setText(v);
      panelValues_[i]->setAccessibleName(spoken(panelLabels_[i], v));
    }
  }
  void showInfo(const InfoRows& above, const InfoRows& below) override {
    if (!sub_ || !layout_) return;
    auto shape = [](const InfoRows& rows) {
      std::vector<size_t> out;
      for (const auto& r : rows) out.push_back(r.size());
      return out;
    };
    if (above_ && shape(above) == aboveShape_ && shape(below) == belowShape_) {
      // a row change: the same bars with new values
      size_t k = 0;
      for (const auto& row : above)
        for (const auto& item : row)
          if (k < aboveValues_.size()) {
            aboveValues_[k]->setText(fromCp1252(item.second));
            aboveValues_[k++]->setAccessibleName(spoken(fromCp1252(item.first), fromCp1252(item.second)));
          }
      if (auto* line = qobject_cast<QLabel*>(below_)) line->setText(belowText(below));
      return;
    }
    aboveShape_ = shape(above);
    belowShape_ = shape(below);
    aboveValues_.clear();
    // above: a panel of labels and values, one grid row per row; below: one line per row
    auto rebuild = [this](QWidget*& box, const InfoRows& rows, bool panel, QWidget* parent) {
      delete box;
      box = nullptr;
      if (rows.empty()) return;
      if (panel) {
        auto* group = new QGroupBox(QStringLiteral("Dati principali"), parent);
        auto* grid = new QGridLayout(group);
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t i = 0; i < rows[r].size(); ++i) {
            auto* label = new QLabel(fromCp1252(rows[r][i].first), group);
            auto* value = new QLabel(fromCp1252(rows[r][i].second), group);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            label->setBuddy(value);
            value->setAccessibleName(spoken(label->text(), value->text()));
            aboveValues_.push_back(value);
            grid->addWidget(label, static_cast<int>(r), static_cast<int>(2 * i));
            grid->addWidget(value, static_cast<int>(r), static_cast<int>(2 * i + 1));
          }
        box = group;
      } else {
        auto* line = new QLabel(belowText(rows), parent);
        line->setAccessibleName(QStringLiteral("Informazioni"));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box = line;
      }
    };
    rebuild(above_, above, true, content_);
    rebuild(below_, below, false, content_);
    // above the grid (after the bar), below it (before the controls below it and the footer): made again, they
    // go back where they were
    if (above_) layout_->insertWidget(1, above_);
    if (below_) layout_->insertWidget(belowPlace(belowControls_), below_);
  }
  // Where a row below the grid goes: before `next` when it is there, else before the footer, else last.
  int belowPlace(QWidget* next) const {
    if (next && layout_->indexOf(next) >= 0) return layout_->indexOf(next);
    if (footer_ && layout_->indexOf(footer_) >= 0) return layout_->indexOf(footer_);
    return layout_->count();
  }
  void showBarControls(const std::vector<BarControl>& controls) override {
    if (!sub_ || !layout_) return;
    // the same controls again (a check box set from elsewhere): their states and actions replaced in place,
    // never the widgets, one of which may be the very one saying its click now
    auto shape = [](const std::vector<BarControl>& list) {
      std::vector<std::tuple<std::string, bool, bool>> out;
      for (const BarControl& c : list) out.emplace_back(c.caption, c.checkBox, c.above);
      return out;
    };
    barActions_.clear();
    for (const BarControl& c : controls) barActions_.push_back(c.toggled);
    if (shape(controls) == barShape_ && barButtons_.size() == controls.size()) {
      for (size_t k = 0; k < controls.size(); ++k)
        if (auto* box = qobject_cast<QCheckBox*>(barButtons_[k].data()); box && box->isChecked() != controls[k].checked) {
          const QSignalBlocker quiet(box);
          box->setChecked(controls[k].checked);
        }
      return;
    }
    barShape_ = shape(controls);
    barButtons_.clear();
    for (QWidget** row : {&aboveControls_, &belowControls_}) {
      if (*row) {
        (*row)->hide();
        (*row)->deleteLater();
      }
      *row = nullptr;
    }
    auto act = [this](size_t k, bool on) {
      if (k < barActions_.size() && barActions_[k]) {
        auto action = barActions_[k];  // the action may show the controls again
        action(on);
      }
    };
    auto make = [this, &controls, act](bool above) -> QWidget* {
      QWidget* row = nullptr;
      QHBoxLayout* line = nullptr;
      for (size_t k = 0; k < controls.size(); ++k) {
        const BarControl& c = controls[k];
        if (c.above != above) continue;
        if (!row) {
          row = new QWidget(content_);
          row->setAccessibleName(above ? QStringLiteral("Comandi sopra") : QStringLiteral("Comandi sotto"));
          line = new QHBoxLayout(row);
          line->setContentsMargins(0, 0, 0, 0);
        }
        QAbstractButton* b = nullptr;
        if (c.checkBox) {
          auto* box = new QCheckBox(caption(c.caption), row);
          box->setChecked(c.checked);
          QObject::connect(box, &QCheckBox::toggled, box, [act, k](bool on) { act(k, on); });
          b = box;
        } else {
          auto* button = new QPushButton(caption(c.caption), row);
          QObject::connect(button, &QPushButton::clicked, button, [act, k] { act(k, true); });
          b = button;
        }
        if (!c.tip.empty()) b->setToolTip(fromCp1252(c.tip));
        b->setAccessibleName(caption(c.caption).remove(QLatin1Char('&')).trimmed());
        line->addWidget(b);
      }
      if (line) line->addStretch();
      return row;
    };
    barButtons_.assign(controls.size(), nullptr);
    aboveControls_ = make(true);
    belowControls_ = make(false);
    for (QWidget* row : {aboveControls_, belowControls_}) {
      if (!row) continue;
      size_t k = 0;
      for (auto* b : row->findChildren<QAbstractButton*>()) {
        while (k < controls.size() && (barButtons_[k] || controls[k].above != (row == aboveControls_))) ++k;
        if (k < controls.size()) barButtons_[k] = b;
      }
    }
    // above: after the information panel (or the bar); below: after the grid, before the footer
    if (aboveControls_) layout_->insertWidget(above_ ? layout_->indexOf(above_) + 1 : 1, aboveControls_);
    if (belowControls_) {
      // below the information lines under the grid, before the footer
      const int info = below_ ? layout_->indexOf(below_) : -1;
      layout_->insertWidget(info >= 0 ? info + 1 : belowPlace(nullptr), belowControls_);
    }
  }
  std::vector<std::pair<int, int>> columnLayout() const override {
    std::vector<std::pair<int, int>> out;
    if (!view_ || !model_) return out;
    for (int c = 0; c < model_->columnCount(); ++c)
      out.emplace_back(view_->columnWidth(c), view_->horizontalHeader()->visualIndex(c) + 1);
    return out;
  }
  static QString belowText(const InfoRows& rows) {
    QStringList lines;
    for (const auto& row : rows) {
      QStringList parts;
      for (const auto& [label, value] : row) parts << fromCp1252(label) + QStringLiteral(" ") + fromCp1252(value);
      lines << parts.join(QStringLiteral("   "));
    }
    return lines.join(QStringLiteral("\n"));
  }
  // The user left input i with a text: refused, the focus goes back to it with the text selected.
  bool leave(int i, const std::string& text) {
    if (!formSource_ || refreshing_ || leavingInput_ >= 0) return true;
    leavingInput_ = i;
    const bool ok = formSource_->leaveInput(i, text);
    leavingInput_ = -1;
    if (!formSource_) return ok;  // the window went meanwhile
    QWidget* w = i >= 0 && static_cast<size_t>(i) < inputs_.size() ? inputs_[static_cast<size_t>(i)] : nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setModified(!ok);
      // taken: the input shows the value as the form keeps it (a pick from a lookup's selection, say)
      if (ok) e->setText(fromCp1252(formSource_->inputText(i)));
    }
    if (!ok && w) {
      QPointer<QWidget> back(w);
      QTimer::singleShot(0, w, [back] {
        if (!back) return;
        back->setFocus();
        if (auto* e = qobject_cast<QLineEdit*>(back.data())) e->selectAll();
      });
    }
    return ok;
  }
  std::pair<int, int> visibleRows() const override {
    if (!view_ || !model_) return {0, 0};
    const int first = std::max(0, view_->rowAt(0));
    int last = view_->rowAt(view_->viewport()->height() - 1);
    if (last < 0) last = model_->rowCount() - 1;
    return {first, std::max(0, last - first + 1)};
  }
  int panelWidth() const override {
    if (!splitter_ || splitter_->count() < 2) return 0;
    return splitter_->sizes().value(1);
  }
  void refreshGrid() override {
    if (!model_) return;
    if (view_->currentIndex().isValid()) column_ = view_->currentIndex().column();
    resetting_ = true;
    model_->reset();
    const int row = source_->currentRow();
    if (row >= 0) view_->setCurrentIndex(model_->index(row, std::clamp(column_, 0, std::max(0, model_->columnCount() - 1))));
    resetting_ = false;
    // the footer of totals: the totalled columns' headings and totals
    QStringList totals;
    for (int c = 0; c < source_->columnCount(); ++c) {
      const std::string t = source_->total(c);
      if (!t.empty()) totals << fromCp1252(source_->heading(c)) + QStringLiteral(": ") + fromCp1252(t);
    }
    footer_->setText(QStringLiteral("Totali  ") + totals.join(QStringLiteral("   ")));
    footer_->setVisible(!totals.isEmpty());
  }

 private:
  QMdiArea* area_;
  QPointer<SubWindow> sub_;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  CommandBar* bar_ = nullptr;
  GridView* view_ = nullptr;
  std::map<int, QAction*> byKey_;
  GridModel* model_ = nullptr;
  GridSource* source_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLabel* footer_ = nullptr;
  QWidget *above_ = nullptr, *below_ = nullptr;
  QWidget *aboveControls_ = nullptr, *belowControls_ = nullptr;
  // the bars' controls as shown: their shape, their widgets in order, what each does
  std::vector<std::tuple<std::string, bool, bool>> barShape_;
  std::vector<QPointer<QAbstractButton>> barButtons_;
  std::vector<std::function<void(bool)>> barActions_;
  FormSource* formSource_ = nullptr;
  QWidget* form_ = nullptr;
  std::vector<QWidget*> inputs_;  // one per field (null for a group frame)
  std::vector<QLabel*> descriptions_;
  std::vector<std::pair<QFormLayout*, QWidget*>> rows_;  // each field's row, for showing its screen only
  QTabWidget* tabs_ = nullptr;
  std::map<int, QToolButton*> lookups_;
  int focusSeen_ = 0;
  bool refreshing_ = false;
  int leavingInput_ = -1;  // the input whose text the form is checking (-1: none is being left)
  QPointer<QLineEdit> entered_;  // the input whose Enter is being handled
  std::vector<QLabel*> aboveValues_;
  std::vector<size_t> aboveShape_, belowShape_;
  PanelSource* panelSource_ = nullptr;
  QFormLayout* panelLayout_ = nullptr;
  std::vector<QLabel*> panelValues_;
  std::vector<QString> panelLabels_;
  std::vector<QAction*> actions_;
  bool resetting_ = false;
  QPointer<QWidget> lastFocus_;
  QMetaObject::Connection focusWatch_;
  int wantedRows_ = 14, panelWidth_ = 0;
  int column_ = 0;  // the grid's current column, kept across a reset
  QWidget* lastRow_ = nullptr;  // the last form row built, and its line: where a side input goes
  QHBoxLayout* lastLine_ = nullptr;
  QLabel* lastLabel_ = nullptr;
  QFormLayout* lastLayout_ = nullptr;
  QPointer<QMdiSubWindow> near_;
};

}  // namespace

std::unique_ptr<Window> QtWindows::createWindow(const std::string& kind, const std::string& title) {
  return std::make_unique<QtWindow>(area_ ? area_() : nullptr, kind, title);
}

void QtWindows::waitWhileOpen(Window& w, const std::function<bool()>& open) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (!open()) loop.quit();
  });
  poll.start(50);
  // the window waited for has the keyboard once what is under way ends: one opened while an input was being
  // left (a lookup's list after a code not found, the Tab's move to the next input still under way, and the
  // message before it just closed) would otherwise leave the keys to that next input
  QTimer::singleShot(0, &loop, [&w, open] {
    if (open()) w.bringToFront();
  });
  if (open()) loop.exec();
}

void QtWindows::post(std::function<void()> action) {
  QTimer::singleShot(0, qApp, std::move(action));
}

int QtWindows::rowHeight() const { return QFontMetrics(QApplication::font()).height() + 4; }
int QtWindows::averageCharWidth() const { return QFontMetrics(QApplication::font()).averageCharWidth(); }

}  // namespace fondaco::ui::qt
