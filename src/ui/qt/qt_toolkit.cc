// Qt rendering of the frame and of the user-feedback dialogs.
#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QColorDialog>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QPrinterInfo>
#include <QUrl>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QListWidget>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/codepage.h"

namespace fondaco::ui::qt {

QString fromCp1252(const std::string& text) { return QString::fromStdString(cp::toUtf8(text)); }

// Text that cannot be converted becomes an empty string, not a partial one.
std::string toCp1252(const QString& text) {
  auto bytes = cp::fromUtf8(text.toStdString());
  return bytes ? *bytes : std::string();
}

QString caption(const std::string& text) { return fromCp1252(text); }

// ---- the frame ----

class QtFrame : public QMainWindow, public Frame {
 public:
  QtFrame() {
    mdi_ = new QMdiArea(this);
    // a window that closes hands the focus back to the one active before it
    mdi_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(mdi_);
    setAcceptDrops(true);
    message_ = new QLabel(this);
    statusBar()->addWidget(message_, 1);
    // The loop goes through the addresses of the members, so each label is created and styled in
    // one place. Permanent widgets sit at the right end, after the message label, which takes the
    // spare width.
    for (QLabel** item : {&year_, &management_, &user_, &clock_}) {
      *item = new QLabel(this);
      (*item)->setFrameShape(QFrame::Panel);
      (*item)->setFrameShadow(QFrame::Sunken);
      statusBar()->addPermanentWidget(*item);
    }
    QFont small(QStringLiteral("Sans Serif"), 8);
    statusBar()->setFont(small);
    // The clock shows minutes but is refreshed every second, so a new minute appears about a
    // second late at most.
    auto* tick = new QTimer(this);
    QObject::connect(tick, &QTimer::timeout, this, [this] { showClock(); });
    tick->start(1000);
    showClock();
    resize(1024, 700);
  }

  void setCaption(const std::string& text) override { setWindowTitle(fromCp1252(text)); }
  std::string caption() const override { return toCp1252(windowTitle()); }
  void setStatusItems(const StatusItems& items) override {
    year_->setText(QStringLiteral("Anno: ") + fromCp1252(items.year));
    management_->setText(QStringLiteral("Gestione: ") + fromCp1252(items.management));
    user_->setText(QStringLiteral("Utente: ") + fromCp1252(items.user));
  }
  void setFont(const FontSpec& font) override {
    QFont f(fromCp1252(font.face), font.points);
    // If the face is not installed, the hint steers Qt to a typewriter-like substitute.
    f.setStyleHint(QFont::TypeWriter);
    // The override taking a FontSpec hides the QWidget method of the same name, so the base class
    // has to be named.
    QMainWindow::setFont(f);
  }
  void setWallpaper(const std::string& path) override {
    QPixmap image;
    if (!path.empty()) image.load(QString::fromStdString(path));
    // An empty path and an image that fails to load end the same way, with the palette's dark
    // colour as background.
    mdi_->setBackground(image.isNull() ? QBrush(palette().color(QPalette::Dark)) : QBrush(image));
  }
  void addMenu(const std::string& title, const std::vector<MenuCommand>& commands) override {
    fill(menuBar()->addMenu(fromCp1252(title)), commands, true);
  }
  // The entry under the mouse says what it does, or why it is not available, on the status line (Qt gives a
  // disabled entry no status tip of its own).
  void watchMenu(QMenu* menu) {
    menu->setToolTipsVisible(true);
    // An entry that opens a submenu blanks the line. Only the label is written here, so
    // `statusText_` still holds the program's text for when the menu hides.
    QObject::connect(menu, &QMenu::hovered, this, [this](QAction* a) {
      message_->setText(a && !a->menu() ? a->statusTip() : QString());
    });
    QObject::connect(menu, &QMenu::aboutToHide, this, [this] { message_->setText(fromCp1252(statusText_)); });
    // Sends the menu's events through `eventFilter` below, which deals with the disabled entries.
    menu->installEventFilter(this);
  }
  // Qt neither highlights nor explains a disabled entry: under the mouse it says why it is not available
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu && (e->type() == QEvent::MouseMove || e->type() == QEvent::ToolTip)) {
      // The two event types keep the mouse position in different classes, so the cast has to
      // follow the type just tested.
      const QPoint at = e->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(e)->position().toPoint()
                                                      : static_cast<QHelpEvent*>(e)->pos();
      QAction* a = menu->actionAt(at);
      if (a && !a->isEnabled()) {
        message_->setText(a->statusTip());
        if (e->type() == QEvent::ToolTip) {
          QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), a->toolTip(), menu);
          // True ends the handling here, so the menu does not answer the same tooltip event a
          // second time. Mouse moves go on to the menu as usual.
          return true;
        }
      }
    }
    return QMainWindow::eventFilter(watched, e);
  }
  void addWindowMenu(const std::string& title) override {
    // the open windows, listed each time the menu opens
    QMenu* menu = menuBar()->addMenu(fromCp1252(title));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
      // Starting from an empty menu keeps entries of closed windows from piling up and picks up
      // changed titles.
      menu->clear();
      menu->addAction(QStringLiteral("&Affianca"), mdi_, &QMdiArea::tileSubWindows);
      menu->addAction(QStringLiteral("&Sovrapponi"), mdi_, &QMdiArea::cascadeSubWindows);
      menu->addSeparator();
      int k = 0;
      for (QMdiSubWindow* w : mdi_->subWindowList()) {
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(++k).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == mdi_->activeSubWindow());
        // The guarded pointer turns null if the window is destroyed before the entry is used, and
        // the click then does nothing.
        QPointer<QMdiSubWindow> target(w);
        QObject::connect(a, &QAction::triggered, mdi_, [this, target] {
          if (target) mdi_->setActiveSubWindow(target);
        });
      }
    });
  }
  void enableMenus() override {
    // Only entries that `fill` put on the list are touched, so those disabled for good stay
    // disabled. The list is emptied afterwards, which makes a second call harmless.
    for (QAction* a : waiting_) a->setEnabled(true);
    waiting_.clear();
  }
  // A menu's entries: submenus, separators, entries not yet available (disabled, saying so on the status
  // line) and entries waiting for a management.
  void fill(QMenu* menu, const std::vector<MenuCommand>& commands, bool open) {
    // Runs for each submenu as well, since `fill` calls itself, so hints work at every depth.
    watchMenu(menu);
    for (const auto& c : commands) {
      if (c.caption.empty()) {
        menu->addSeparator();
        continue;
      }
      QAction* a = nullptr;
      if (!c.submenu.empty()) {
        QString text = ui::qt::caption(c.caption);
        // Only a single digit followed by a point gets the accelerator: "4. Gestione" becomes "&4.
        // Gestione", while "12. Gestione" has a digit in second place and stays as it is. A
        // caption that already has its own "&" is left alone.
        if (!text.contains(QLatin1Char('&')) && text.size() > 2 && text[0].isDigit() && text[1] == QLatin1Char('.'))
          text.prepend(QLatin1Char('&'));
        QMenu* sub = menu->addMenu(text);
        // A submenu waiting for a management passes `open` as false to everything below it. Its
        // entries are then disabled and queued along with it, even where they do not ask for a
        // management themselves, and `enableMenus` releases them together.
        fill(sub, c.submenu, open && !c.needsManagement);
        a = sub->menuAction();
      } else {
        // "4. Gestione finestre": the number chooses the entry from the keyboard
        QString text = ui::qt::caption(c.caption);
        if (!text.contains(QLatin1Char('&')) && text.size() > 2 && text[0].isDigit() && text[1] == QLatin1Char('.'))
          text.prepend(QLatin1Char('&'));
        a = menu->addAction(text);
        // The lambda keeps its own copy, because `commands` is only borrowed for the length of
        // this call.
        auto action = c.action;
        QObject::connect(a, &QAction::triggered, this, [action] {
          if (action) action();
        });
      }
      if (!c.statusTip.empty()) {
        a->setStatusTip(fromCp1252(c.statusTip));
        a->setToolTip(fromCp1252(c.statusTip));
      }
      a->setEnabled(c.enabled && open && !c.needsManagement);
      // An entry with `enabled` false is never queued, so selecting a management cannot switch it
      // on.
      if (c.enabled && (c.needsManagement || !open)) waiting_.push_back(a);
    }
  }
  int startTimer(int seconds, std::function<void()> action, bool singleShot) override {
    // The frame is the timer's parent, so timers still running are destroyed with it.
    auto* t = new QTimer(this);
    t->setSingleShot(singleShot);
    QObject::connect(t, &QTimer::timeout, this, [action] {
      if (action) action();
    });
    t->start(seconds * 1000);
    // Numbers start at 1 and go up, so 0 is never the number of a timer and a stopped timer's
    // number is not handed out again.
    int id = nextTimer_++;
    timers_[id] = t;
    return id;
  }
  void stopTimer(int id) override {
    // `take` removes the entry as it returns it and gives null for an unknown number, so stopping
    // the same timer twice does nothing.
    if (auto* t = timers_.take(id)) {
      t->stop();
      // Deletion waits for the event loop, because the call may come from the timer's own action,
      // while its signal is still being delivered.
      t->deleteLater();
    }
  }
  void setCloseCheck(std::function<bool()> check) override { closeCheck_ = std::move(check); }
  void setFilesDropped(std::function<void(const std::vector<std::string>&)> handler) override {
    dropped_ = std::move(handler);
  }
  void restore() override {
    if (isMinimized()) showNormal();
  }
  void closeNow() override {
    // Set before close(), since `closeEvent` asks the close check only while this flag is unset.
    closing_ = true;
    close();
  }

  std::string statusText() const { return statusText_; }
  void setStatusText(const std::string& text) {
    // Kept apart from the label, which a hovered menu entry overwrites for a while. `watchMenu`
    // puts this text back when the menu hides.
    statusText_ = text;
    message_->setText(fromCp1252(text));
  }
  bool finished() const { return finished_; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The check is asked only for a close that is not yet decided. If it answers false the event
    // is ignored, the window stays open and the flags do not change, so the next attempt asks
    // again.
    if (!closing_ && closeCheck_ && !closeCheck_()) {
      e->ignore();
      return;
    }
    closing_ = true;
    // quit() has no effect on an event loop that has not started, so `QtToolkit::run` reads this
    // flag before it enters one.
    finished_ = true;
    e->accept();
    QApplication::quit();
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // Any dragged address is accepted at this stage. `dropEvent` then keeps the local files, and a
    // drop without one does not reach the handler.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls()) {
      if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
    }
    if (dropped_ && !paths.empty()) dropped_(paths);
  }

 private:
  void showClock() {
    clock_->setText(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy  hh:mm")));
  }

  friend QMdiArea* frameArea(QtFrame* f);
  QMdiArea* mdi_;
  std::vector<QPointer<QAction>> waiting_;  // entries enabled when a management is first selected
  QLabel *message_, *year_, *management_, *user_, *clock_;
  std::string statusText_;  // what the program put on the status line (a hovered entry shows over it)
  QMap<int, QTimer*> timers_;
  int nextTimer_ = 1;
  std::function<bool()> closeCheck_;
  std::function<void(const std::vector<std::string>&)> dropped_;
  bool closing_ = false, finished_ = false;
};

QMdiArea* frameArea(QtFrame* f) { return f->mdi_; }

// ---- the dialogs ----

QWidget* QtPort::parent() const { return frame_; }

namespace {
// A dialog hands the keyboard back to the input or row that had it, so that typing goes on where it was (a
// message about a value leaves the focus on that value's input).
class FocusReturn {
 public:
  explicit FocusReturn(QWidget* frame) : widget_(QApplication::focusWidget()), frame_(frame) {}
  ~FocusReturn() {
    // now, and once more after the events the dialog's end caused: unless something else took the keyboard
    // meanwhile (a form the answer opened keeps it)
    auto restore = [w = widget_, frame = frame_] {
      // Another modal dialog is open by now, and taking the focus from it would leave the user
      // typing behind it.
      if (QApplication::activeModalWidget()) return;
      QWidget* now = QApplication::focusWidget();
      if (now && now != w && now->isVisible()) return;
      // The widget may have been destroyed or hidden while the dialog was open. The guarded
      // pointer shows the first case, and both fall back to activating the frame.
      if (w && w->isVisible()) {
        if (QWidget* top = w->window()) top->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
      } else if (frame) {
        frame->activateWindow();
      }
    };
    restore();
    // The lambda holds copies of both pointers, because this second run comes after the
    // FocusReturn object is gone.
    QTimer::singleShot(0, qApp, restore);
  }

 private:
  QPointer<QWidget> widget_, frame_;
};
}  // namespace

int QtPort::alert(const Alert& a) {
  if (closing_) return 0;
  // Declared ahead of the dialog on purpose: locals are destroyed in reverse order, so the dialog
  // is gone before the focus is handed back. The other dialogs below keep the same order.
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(a.title));
  auto* layout = new QVBoxLayout(&d);
  const QString text = fromCp1252(a.text);
  QFontMetrics fm(d.font());
  const QRect bounds = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, text);
  // A text over 500 pixels wide or 400 high goes into a scrolling box, so that the dialog stays
  // within the screen. A text of 620 by 60 gets a box of at least 500 by 100: 650 is cut to 500,
  // and 80 is raised to 100.
  if (bounds.width() > 500 || bounds.height() > 400) {
    auto* box = new QPlainTextEdit(text, &d);
    box->setReadOnly(true);
    box->setMinimumSize(std::min(bounds.width() + 30, 500), std::clamp(bounds.height() + 20, 100, 400));
    layout->addWidget(box);
  } else {
    auto* label = new QLabel(text, &d);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
  }
  QBoxLayout* buttons = a.vertical ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  buttons->addStretch();
  int widest = 0;
  for (const auto& b : a.buttons) widest = std::max(widest, fm.horizontalAdvance(caption(b)));
  // All buttons share the width of the longest caption plus 50 pixels, and at least 100. A widest
  // caption of 80 pixels gives 130, one of 30 gives 100.
  const int width = std::max(widest + 50, 100);
  // Stays 0 unless a button or the timeout sets it, so closing the window, Esc and `requestClose`
  // all return 0.
  int result = 0;
  for (size_t i = 0; i < a.buttons.size(); ++i) {
    auto* b = new QPushButton(caption(a.buttons[i]), &d);
    b->setFixedWidth(width);
    const int number = static_cast<int>(i) + 1;
    QObject::connect(b, &QPushButton::clicked, &d, [&d, &result, number] {
      result = number;
      d.accept();
    });
    if (number == a.preselected) {
      b->setDefault(true);
      b->setFocus();
    }
    buttons->addWidget(b);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  if (a.timeoutSeconds > 0) {
    // The dialog is the timer's context object, so an answer given earlier destroys the dialog and
    // the timer no longer fires. The references are valid as long as exec runs.
    QTimer::singleShot(a.timeoutSeconds * 1000, &d, [&d, &result, &a] {
      result = a.preselected;
      d.accept();
    });
  }
  d.exec();
  return result;
}

void QtPort::message(const std::vector<std::string>& lines, const std::string& title, bool centred, int seconds) {
  if (closing_) return;
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(title));
  auto* layout = new QVBoxLayout(&d);
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  QFontMetrics fm(d.font());
  // Windows-1252 has one byte per character, so size() counts characters. The width allows ten
  // more than the longest line and at least 20, each as wide as an "M": 30 characters give room
  // for 40.
  d.setMinimumWidth(fm.horizontalAdvance(QLatin1Char('M')) * static_cast<int>(std::max<size_t>(longest + 10, 20)));
  // An empty label leaves some space above the text. A picture on the first line goes without it.
  if (lines.empty() || lines.front().rfind("bitmap:", 0) != 0) layout->addWidget(new QLabel(&d));
  for (const auto& l : lines) {
    auto* label = new QLabel(&d);
    // The prefix is 7 characters long and the rest of the line is the image's path. An image that
    // does not load leaves an empty label in its place.
    if (l.rfind("bitmap:", 0) == 0) {
      QPixmap image(QString::fromStdString(l.substr(7)));
      if (!image.isNull()) label->setPixmap(image.scaled(120, 120, Qt::KeepAspectRatio));
      label->setAlignment(Qt::AlignCenter);
    } else {
      label->setText(fromCp1252(l));
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft);
    }
    layout->addWidget(label);
  }
  auto* ok = new QPushButton(QStringLiteral("  &OK  "), &d);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignCenter);
  if (seconds > 0) QTimer::singleShot(seconds * 1000, &d, &QDialog::accept);
  d.exec();
}

std::string QtPort::status(const std::string& text) {
  // The port keeps its own copy, so the previous text is returned correctly even while there is no
  // frame to show it.
  std::string previous = status_;
  status_ = text;
  if (frame_) frame_->setStatusText(text);
  return previous;
}

void QtPort::busy(bool on) {
  if (on) {
    // Only the step from 0 to 1 sets the cursor and only the step back to 0 restores it: on, on,
    // off, off changes it twice. An "off" without its "on" is ignored, so the depth never goes
    // below 0.
    if (busyDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

namespace {
// Borrows the widgets and the flag that live in `QtPort::progress`, so an action must not keep the
// sink after it returns.
class DialogSink : public ProgressSink {
 public:
  DialogSink(QDialog* dialog, QPushButton* cancel, QProgressBar* bar, QLabel* label, bool* cancelled,
             const QtPort* port)
      : dialog_(dialog), cancel_(cancel), bar_(bar), label_(label), cancelled_(cancelled), port_(port) {}
  void setTitle(const std::string& title) override { dialog_->setWindowTitle(fromCp1252(title)); }
  void setCancelText(const std::string& text) override { cancel_->setText(fromCp1252(text)); }
  // The bar counts in int, so a larger total is held at the highest int value instead of wrapping
  // round to a negative one.
  void setTotal(long total) override { bar_->setMaximum(static_cast<int>(std::min<long>(total, INT32_MAX))); }
  void setValue(long value) override { bar_->setValue(static_cast<int>(std::min<long>(value, INT32_MAX))); }
  void setText(const std::string& text) override { label_->setText(fromCp1252(text)); }
  bool cancelled() override {
    // The action runs on the thread that handles the windows, so a click on the button waits in
    // the queue until events are processed here. Work that polls often also keeps its window
    // repainted.
    QApplication::processEvents();
    return *cancelled_ || port_->closing();  // the program asked to end stops the work as "Cancel" does
  }

 private:
  QDialog* dialog_;
  QPushButton* cancel_;
  QProgressBar* bar_;
  QLabel* label_;
  bool* cancelled_;
  const QtPort* port_;
};
}  // namespace

bool QtPort::progress(const std::string& title, const std::string& text,
                      const std::function<void(ProgressSink&)>& action) {
  // There is no test of `closing_` as in the other dialogs: the action still runs, and its first
  // poll of `cancelled` tells it to stop.
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(title));
  d.setModal(true);
  auto* layout = new QVBoxLayout(&d);
  auto* label = new QLabel(fromCp1252(text), &d);
  auto* bar = new QProgressBar(&d);
  bar->setMinimumWidth(360);
  // The range holds until the action calls `setTotal`. Work that never does so reports its value
  // as a percentage.
  bar->setRange(0, 100);
  bar->setValue(0);
  auto* cancel = new QPushButton(QStringLiteral(" &Annulla "), &d);
  bool cancelled = false;
  QObject::connect(cancel, &QPushButton::clicked, &d, [&cancelled] { cancelled = true; });
  layout->addWidget(label);
  layout->addWidget(bar);
  layout->addWidget(cancel, 0, Qt::AlignCenter);
  d.show();
  // Lets the window paint itself before the action takes over the thread.
  QApplication::processEvents();
  DialogSink sink(&d, cancel, bar, label, &cancelled, this);
  if (action) action(sink);
  d.hide();
  // Tells only whether the button was pressed. An action stopped because the program is closing
  // still gives false here.
  return cancelled;
}

namespace {
// The "&OK" and "&Annulla" buttons under a dialog's form.
void addOkCancel(QDialog& d, QFormLayout* form) {
  // The roles connect the buttons to the dialog's result: the first makes exec return Accepted,
  // the second Rejected, which is what the callers test.
  auto* box = new QDialogButtonBox(&d);
  box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  box->addButton(QStringLiteral("&Annulla"), QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(box);
}
}  // namespace

bool QtPort::prompt(Prompt& p) {
  if (closing_) return false;
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(p.title));
  auto* form = new QFormLayout(&d);
  // One editor per field in the same order, so that the index links the two again when the values
  // are read back.
  std::vector<QWidget*> editors;
  for (const auto& f : p.fields) {
    if (!f.choices.empty()) {
      auto* combo = new QComboBox(&d);
      for (const auto& c : f.choices) combo->addItem(fromCp1252(c));
      int at = combo->findText(fromCp1252(f.value));
      // A value that is not among the choices leaves the first choice selected, and confirming
      // then stores that one.
      if (at >= 0) combo->setCurrentIndex(at);
      editors.push_back(combo);
    } else {
      auto* edit = new QLineEdit(fromCp1252(f.value), &d);
      // The limit is at least 1 character. QLineEdit also cuts a starting value that is longer
      // than the limit.
      edit->setMaxLength(std::max(f.width, 1));
      if (f.hidden) edit->setEchoMode(QLineEdit::Password);
      if (f.upper)
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
          // setText moves the cursor to the end, so typing in the middle of a word needs the
          // position saved and put back. It does not emit textEdited, so the handler does not call
          // itself.
          const int at = edit->cursorPosition();
          edit->setText(t.toUpper());
          edit->setCursorPosition(at);
        });
      editors.push_back(edit);
    }
    if (!f.tooltip.empty()) editors.back()->setToolTip(fromCp1252(f.tooltip));
    form->addRow(fromCp1252(f.label), editors.back());
  }
  addOkCancel(d, form);
  // the keyboard on the first input still to fill (the password, once the id is given)
  for (QWidget* e : editors)
    if (auto* line = qobject_cast<QLineEdit*>(e); line && line->text().isEmpty()) {
      // Put off until the dialog's event loop runs, so that the focus set while the dialog opens
      // does not override it.
      QTimer::singleShot(0, line, [line] { line->setFocus(Qt::OtherFocusReason); });
      break;
    }
  // Nothing has been written to `p` up to here, which is how a cancelled prompt keeps its old
  // values.
  if (d.exec() != QDialog::Accepted) return false;
  for (size_t i = 0; i < p.fields.size(); ++i) {
    if (auto* combo = qobject_cast<QComboBox*>(editors[i])) p.fields[i].value = toCp1252(combo->currentText());
    else if (auto* edit = qobject_cast<QLineEdit*>(editors[i])) p.fields[i].value = toCp1252(edit->text());
  }
  return true;
}

namespace {

// The pop-up's list: a printable key (or a digit of the keypad) chooses the item it begins.
class ChoiceList : public QListWidget {
 public:
  // `items_` keeps the Windows-1252 texts next to the displayed ones, because `itemForKey`
  // compares bytes in that encoding.
  ChoiceList(std::vector<std::string> items, QDialog* dialog) : QListWidget(dialog), items_(std::move(items)), dialog_(dialog) {}
  int chosen = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    // Arrows, function keys and the space bar fail this test and keep their usual meaning in a
    // list.
    if (text.size() == 1 && text[0].isPrint() && !text[0].isSpace()) {
      // With "  Apri" and "Chiudi", the key "c" gives 2 and closes the pop-up at once. A result of
      // 0 means no item begins with the key, and the event goes on to the tests below.
      if (const int item = itemForKey(items_, toCp1252(text).front())) {
        chosen = item;
        dialog_->accept();
        return;
      }
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      // Rows count from 0 and the port's items from 1. With no current row, -1 becomes 0, the
      // value for no choice.
      chosen = currentRow() + 1;
      dialog_->accept();
      return;
    }
    QListWidget::keyPressEvent(e);
  }

 private:
  std::vector<std::string> items_;
  QDialog* dialog_;
};

}  // namespace

int QtPort::choose(const std::string& title, const std::vector<std::string>& items, int initial) {
  // An empty list must leave here: the clamp below needs an upper bound of at least 1.
  if (closing_ || items.empty()) return 0;
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(title));
  auto* box = new QVBoxLayout(&d);
  auto* list = new ChoiceList(items, &d);
  list->setAccessibleName(fromCp1252(title));
  for (const auto& item : items) list->addItem(fromCp1252(item));
  // An `initial` outside the list moves to the nearest item. With 4 items, 0 highlights the first
  // row and 9 the last, so Enter has a row to choose.
  list->setCurrentRow(std::clamp(initial, 1, static_cast<int>(items.size())) - 1);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &d, [list, &d] {
    // Stored before accept(), because the value is read from the list once exec has returned.
    list->chosen = list->currentRow() + 1;
    d.accept();
  });
  box->addWidget(list);
  const int rows = std::min(static_cast<int>(items.size()), 25);
  // Room for up to 25 rows plus the frame's two edges, and longer lists scroll. With 40 items,
  // rows of 20 pixels and an edge of 1 pixel, that is 20 * 25 + 2 = 502.
  list->setMinimumHeight(list->sizeHintForRow(0) * rows + 2 * list->frameWidth());
  list->setFocus();
  if (d.exec() != QDialog::Accepted) return 0;
  return list->chosen;
}

std::vector<std::string> QtPort::printers() {
  std::vector<std::string> out;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) out.push_back(toCp1252(name));
  return out;
}

std::string QtPort::fileDialog(const std::string& title, const std::string& proposed,
                               const std::vector<std::string>& filters, bool save) {
  if (closing_) return "";
  FocusReturn focusBack(frame_);
  // Qt's own dialog: the same on every desktop, and reachable by the tools that drive the program
  QFileDialog d(parent(), fromCp1252(title), fromCp1252(proposed));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving may name a file that does not exist yet, while opening insists on one that does.
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList list;
  for (const auto& f : filters) list << fromCp1252(f);
  if (!list.isEmpty()) d.setNameFilters(list);
  // Puts the proposed name in the input, so that confirming at once takes it.
  if (!proposed.empty()) d.selectFile(fromCp1252(proposed));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return "";
  return toCp1252(d.selectedFiles().front());
}

bool QtPort::chooseColours(const std::string& title, std::vector<ColourEntry>& entries) {
  if (closing_) return false;
  FocusReturn focusBack(frame_);
  QDialog d(parent());
  d.setWindowTitle(fromCp1252(title));
  auto* form = new QFormLayout(&d);
  // The working copy that the buttons change. `entries` is written only after "&OK", so cancelling
  // leaves it as it was.
  std::vector<int> chosen;
  std::vector<QPushButton*> buttons;
  // stored colours are 0x00BBGGRR; 0 is the program's own colour for that place
  auto show = [](QPushButton* b, int c) {
    if (c == 0) {
      b->setText(QStringLiteral("Predefinito"));
      b->setStyleSheet(QString());
    } else {
      // Red is in the lowest byte: 0x0000FF gives red 255 and shows as "#ff0000", the reverse of
      // the usual web order.
      const QColor q(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      b->setText(q.name());
      b->setStyleSheet(QStringLiteral("background-color: %1").arg(q.name()));
    }
  };
  for (const auto& e : entries) chosen.push_back(e.colour);
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* row = new QWidget(&d);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* pick = new QPushButton(row);
    auto* reset = new QPushButton(QStringLiteral("Predefinito"), row);
    pick->setAccessibleName(fromCp1252(entries[i].label));
    show(pick, chosen[i]);
    // `i` and `pick` are captured by value because they change or end with each turn of the loop.
    // Everything captured by reference lasts until exec returns.
    QObject::connect(pick, &QPushButton::clicked, &d, [&, i, pick] {
      const int c = chosen[i];
      const QColor start = c == 0 ? QColor(Qt::white) : QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
      const QColor q = QColorDialog::getColor(start, &d, fromCp1252(entries[i].label));
      // An invalid colour means the picker was cancelled, and the earlier choice stands.
      if (!q.isValid()) return;
      // Pure black would pack to 0, which already means the program's own colour, so it is stored
      // as 1, a red too faint to tell from black.
      chosen[i] = std::max(1, q.red() | (q.green() << 8) | (q.blue() << 16));
      show(pick, chosen[i]);
    });
    QObject::connect(reset, &QPushButton::clicked, &d, [&, i, pick] {
      chosen[i] = 0;
      show(pick, 0);
    });
    h->addWidget(pick, 1);
    h->addWidget(reset);
    form->addRow(fromCp1252(entries[i].label), row);
    // The field is a container with two buttons, so the label is tied by hand to the one that
    // picks the colour. An accelerator in the label then reaches it.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(row))) label->setBuddy(pick);
  }
  addOkCancel(d, form);
  if (d.exec() != QDialog::Accepted) return false;
  for (size_t i = 0; i < entries.size(); ++i) entries[i].colour = chosen[i];
  return true;
}

// ---- the toolkit ----

QMdiArea* frameArea(QtFrame* f);

// `windows_` gets a function and not a pointer, because the frame does not exist yet and goes away
// again when `run` ends.
QtToolkit::QtToolkit() : windows_([this] { return frame_ ? frameArea(frame_) : nullptr; }) {
  // Qt's own dialogs and menus (file dialogs, a sub-window's system menu) in Italian, as the program is
  static bool installed = false;
  // The translation belongs to the whole application, so it is installed once per process. Without
  // an application object the flag stays false, and a toolkit created later can still do it.
  if (!installed && QCoreApplication::instance()) {
    installed = true;
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Italian, QLocale::Italy), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(translator);
  }
}
QtToolkit::~QtToolkit() = default;

std::unique_ptr<Frame> QtToolkit::createFrame() {
  auto f = std::make_unique<QtFrame>();
  // The caller owns the frame. This pointer and the port's are only borrowed, and `run` clears
  // both before it returns.
  frame_ = f.get();
  port_.setFrame(frame_);
  return f;
}

void QtToolkit::run(Frame& frame, const std::function<void()>& afterShow) {
  // The cast is unchecked, so `frame` must be one that `createFrame` made.
  auto& f = static_cast<QtFrame&>(frame);
  if (port_.closing()) {
    f.close();  // asked to end during the start-up: the close check runs, nothing more is shown
    port_.setFrame(nullptr);
    frame_ = nullptr;
    return;
  }
  // a display without a window manager (./run's virtual display): nobody could move or size the frame, so
  // it fills the screen, and follows the screen when its size changes
  if (!qEnvironmentVariableIsEmpty("FONDACO_FILL_SCREEN"))
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      f.setGeometry(screen->geometry());
      // The frame is the context object, so the connection ends with it and the captured reference
      // is not used afterwards.
      QObject::connect(screen, &QScreen::geometryChanged, &f, [&f](const QRect& g) { f.setGeometry(g); });
    }
  f.show();
  // without a window manager nobody else gives the frame the keyboard
  f.activateWindow();
  // Queued, so `afterShow` runs from inside the event loop with the frame already shown. The
  // events it caused are processed before the screenshot, so that the picture includes what it
  // opened.
  QTimer::singleShot(0, &f, [this, &f, afterShow] {
    if (afterShow) afterShow();
    if (!screenshot_.empty()) {
      QApplication::processEvents();
      f.grab().save(QString::fromStdString(screenshot_), "PNG");
    }
  });
  if (!f.finished()) QApplication::exec();
  // The frame may be destroyed once this method returns. Clearing the pointers keeps later calls
  // of the port from reaching it.
  port_.setFrame(nullptr);
  frame_ = nullptr;
}

void QtToolkit::splash(const std::string& image, int milliseconds) {
  if (port_.closing()) return;
  for (const char* ext : {".png", ".bmp", ".jpg"}) {
    QPixmap pic(QString::fromStdString(image) + QLatin1String(ext));
    // The second try lowers the whole path, for file systems that tell upper case from lower.
    // "Logo" is looked for as "Logo.png", "logo.png", "Logo.bmp" and so on. If no image loads, the
    // method returns without a pause.
    if (pic.isNull()) pic.load(QString::fromStdString(image).toLower() + QLatin1String(ext));
    if (pic.isNull()) continue;
    QSplashScreen s(pic);
    s.show();
    // A local event loop and not a sleep, so that the image is painted while the time runs.
    QEventLoop wait;
    QTimer::singleShot(milliseconds, &wait, &QEventLoop::quit);
    wait.exec();
    return;
  }
}

bool QtToolkit::openUrl(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  // Only web addresses go to the desktop. QUrl lowers the scheme, so "HTTPS" passes as well, while
  // a plain path or a name without a scheme gives false.
  if (u.scheme() != QStringLiteral("https") && u.scheme() != QStringLiteral("http")) return false;
  return QDesktopServices::openUrl(u);
}

bool QtToolkit::startProgram(const std::string& path) {
  // a virtual display without a desktop (./run's): another program's window would have nothing around it;
  // the caller uses its own way instead
  if (!qEnvironmentVariableIsEmpty("FONDACO_NO_DESKTOP")) return false;
  // The program runs detached and goes on after this one ends. True says that it was started, not
  // how it fared.
  return QProcess::startDetached(QString::fromStdString(path), {});
}

bool QtToolkit::openDocument(const std::string& path) {
  // no desktop around the program: the caller says where the file is instead
  if (!qEnvironmentVariableIsEmpty("FONDACO_NO_DESKTOP")) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void QtToolkit::tone(int, int milliseconds) {
  // Qt offers only the system bell, whatever the pitch; the length is kept as the pause after it.
  QApplication::beep();
  // Windows go on being served during the pause, so other events may be handled before this method
  // returns.
  QEventLoop wait;
  QTimer::singleShot(milliseconds, &wait, &QEventLoop::quit);
  wait.exec();
}

void QtToolkit::requestClose() {
  // The flag goes up first, so that code resumed by the closing dialog gets an immediate answer
  // from the port's next dialogs instead of opening another.
  port_.setClosing();
  if (QWidget* modal = QApplication::activeModalWidget()) {
    // reject() ends the dialog's exec as a cancel does, so the waiting code takes its usual path
    // for a refusal.
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    else modal->close();
  }
  // Goes through `closeEvent`, so the close check is still asked and can refuse. Without a frame,
  // `run` finds the flag when it starts.
  if (frame_) frame_->close();
}

}  // namespace fondaco::ui::qt
