// The Qt dialogs of the user-feedback port under the offscreen platform: timeouts answer with the
// preselected button, buttons and cancel act, prompts give back what was chosen, texts keep their code page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include "ui/keys.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/windows.h"

namespace fondaco::ui::qt {
namespace {

// The port's dialogs are modal, so a test arms whenDialogShows first and only then makes the
// blocking call; the timer then acts from inside that call's event loop. What the call returns, or
// writes into the structure passed to it, is checked afterwards. Tests of windows build their own
// QtToolkit and frame, create a window through the toolkit, and find its QMdiSubWindow among all
// widgets by the start of its title, to look at the real Qt controls behind the interface.
class QtPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the application exists, because Qt chooses its platform plugin while QApplication
    // is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc and the argv pointers, so they are static and live as
    // long as it does.
    static int argc = 1;
    static char name[] = "qt_port_test";
    static char* argv[] = {name, nullptr};
    // Only one application may exist in a process, so one that is already there is used as it is.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  // Once the next modal dialog is up, runs `act` on it.
  static void whenDialogShows(std::function<void(QDialog*)> act) {
    // The timer is also the connection's context, so deleting it ends the connection. It has no
    // limit of its own: if no dialog comes up it keeps polling, and would act on the next one
    // shown by a later call.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        // Stopped before `act` runs, so an event loop turned inside `act` can't fire it again. It
        // is deleted later because this lambda is still running from its signal.
        poll->stop();
        poll->deleteLater();
        act(d);
      }
    });
    poll->start(20);
  }
  // The text must match exactly, mnemonic ampersand and blanks included: "&Si" is found, "Si" is
  // not. Without a match the failure is recorded but the dialog is left open.
  static void click(QDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>()) {
      if (b->text() == text) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
  }
  QtPort port;
};

TEST_F(QtPortTest, AlertsAnswerWithTheButtonChosenTheTimeoutOrNothing) {
  Alert a{"Confermi;la cancellazione ?", {"&Si", "&No", "&Annulla"}, "Attenzione", 2, 0, false};
  whenDialogShows([](QDialog* d) { click(d, "&Annulla"); });
  // Answers count buttons from 1, so the third, "&Annulla", gives 3. That leaves 0 free to mean
  // that the dialog was dismissed without a button.
  EXPECT_EQ(port.alert(a), 3);
  whenDialogShows([](QDialog* d) { d->reject(); });
  EXPECT_EQ(port.alert(a), 0);
  a.timeoutSeconds = 1;
  EXPECT_EQ(port.alert(a), 2);  // nobody answers: the preselected button
  a.vertical = true;
  a.text = std::string(3000, 'x');  // a long text goes in a scrolling box
  // The one-second timeout is still set here. The poll clicks well before it, and the answer 1
  // differs from the preselected 2, so a timeout could not pass for the click.
  whenDialogShows([](QDialog* d) { click(d, "&Si"); });
  EXPECT_EQ(port.alert(a), 1);
}

// The choice pop-up: a digit chooses the item it begins at once (the keypad's too), Enter the highlighted
// one, Esc none.
TEST_F(QtPortTest, TheChoicePopUpTakesTheKeyOfAnItemEnterOrEsc) {
  // The third item starts with two blanks, so its digit has to be found past them.
  const std::vector<std::string> items{"1 - per causale", "2 - per tipo di documento", "  3 - per data"};
  // Sends the key press straight to the widget, so the result doesn't depend on which window the
  // platform holds active.
  auto key = [](QWidget* w, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, k, modifiers, text);
    QApplication::sendEvent(w, &down);
  };
  auto press = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    // Captures by value, because `press` has returned and its parameters are gone by the time the
    // timer runs this.
    whenDialogShows([=](QDialog* d) {
      auto* list = d->findChild<QListWidget*>();
      ASSERT_TRUE(list);
      key(list, k, modifiers, text);
    });
  };
  press(Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
  EXPECT_EQ(port.choose("Ordine", items, 1), 2);
  press(Qt::Key_3, Qt::KeypadModifier, QStringLiteral("3"));
  EXPECT_EQ(port.choose("Ordine", items, 1), 3);
  // Item 1 starts highlighted, so Down moves to item 2 and Return takes it. Capturing by reference
  // is enough here, as the enclosing test is still inside `choose` when this runs.
  whenDialogShows([&](QDialog* d) {
    auto* list = d->findChild<QListWidget*>();
    key(list, Qt::Key_Down);
    key(list, Qt::Key_Return);
  });
  EXPECT_EQ(port.choose("Ordine", items, 1), 2);
  whenDialogShows([](QDialog* d) { d->reject(); });  // Esc
  EXPECT_EQ(port.choose("Ordine", items, 1), 0);
}

TEST_F(QtPortTest, MessagesCloseByThemselvesAndProgressCanBeCancelled) {
  // Nothing is armed to close this one: the call returns only because its time runs out.
  port.message({"Elaborazione terminata", "bitmap:nessuna.bmp"}, "Fine", true, 1);
  bool sawCancel = false;
  whenDialogShows([](QDialog* d) { click(d, " &Annulla "); });
  // The work runs as a callback while the dialog is up. The click comes from a timer, so it can
  // arrive only if events are handled while the loop is working.
  const bool cancelled = port.progress("Attendere", "Indicizzazione", [&](ProgressSink& s) {
    s.setTotal(1000);
    // The bound makes a cancel that never arrives end in a failed expectation instead of an
    // endless loop. The remainder keeps the value from 0 to 999, below the total of 1000.
    for (long i = 0; i < 1000000 && !sawCancel; ++i) {
      s.setValue(i % 1000);
      sawCancel = s.cancelled();
    }
  });
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(port.progress("Attendere", "Breve", [](ProgressSink& s) { s.setText("fatto"); }));
}

TEST_F(QtPortTest, PromptsGiveBackTheChosenValuesOrNothingWhenCancelled) {
  // A field with choices is shown as a combo box and starts on "Consolas", index 1; picking index
  // 0 is therefore a real change.
  Prompt p{"[ Selezione Font ]", {{"Tipo Font ......: ", "Consolas", {"Courier New", "Consolas"}, 20},
                                  {"Nota: ", "Caff\xE8", {}, 10}}};
  whenDialogShows([](QDialog* d) {
    d->findChild<QComboBox*>()->setCurrentIndex(0);
    d->accept();
  });
  ASSERT_TRUE(port.prompt(p));
  EXPECT_EQ(p.fields[0].value, "Courier New");
  EXPECT_EQ(p.fields[1].value, "Caff\xE8");  // Windows-1252 in, Windows-1252 out
  whenDialogShows([](QDialog* d) {
    d->findChild<QComboBox*>()->setCurrentIndex(1);
    d->reject();
  });
  // The combo box was moved to "Consolas" before the reject, yet the field keeps "Courier New":
  // edits reach the prompt only when it is accepted.
  EXPECT_FALSE(port.prompt(p));
  EXPECT_EQ(p.fields[0].value, "Courier New");
}

TEST_F(QtPortTest, APasswordIsTypedUnseenAndColoursArePickedOrReset) {
  Prompt p{"[ Inserire password ]", {{"Password: ", "", {}, 10}}};
  p.fields[0].hidden = true;
  p.fields[0].tooltip = "la password di manutenzione";
  whenDialogShows([](QDialog* d) {
    auto* edit = d->findChild<QLineEdit*>();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("la password di manutenzione"));
    edit->setText(QStringLiteral("segreta"));
    d->accept();
  });
  ASSERT_TRUE(port.prompt(p));
  EXPECT_EQ(p.fields[0].value, "segreta");

  std::vector<UserPort::ColourEntry> colours{{"Colore 1 testo", 0x0000FF}, {"Colore 1 sfondo", 0x00FF00}};
  whenDialogShows([](QDialog* d) {
    // each colour has its picker, named after its label, and a button back to the default
    QPushButton* firstDefault = nullptr;
    for (auto* b : d->findChildren<QPushButton*>()) {
      if (b->accessibleName() == QStringLiteral("Colore 1 testo")) {
        // Colours hold red in the lowest byte, so 0x0000FF is shown as #ff0000 in Qt's
        // red-green-blue order.
        EXPECT_EQ(b->text(), QStringLiteral("#ff0000"));
      }
      if (!firstDefault && b->text() == QStringLiteral("Predefinito")) firstDefault = b;
    }
    ASSERT_TRUE(firstDefault);
    firstDefault->click();
    d->accept();
  });
  ASSERT_TRUE(port.chooseColours("Colori", colours));
  // Going back to the default is reported as 0, while the colour that was not touched comes back
  // unchanged.
  EXPECT_EQ(colours[0].colour, 0);
  EXPECT_EQ(colours[1].colour, 0x00FF00);
}

TEST_F(QtPortTest, TheFrameKeepsCaptionAndStatusLineInTheProgramsCodePage) {
  QtToolkit kit;
  auto frame = kit.createFrame();
  frame->setCaption("Citt\xE0 - (Euro)");
  EXPECT_EQ(frame->caption(), "Citt\xE0 - (Euro)");
  // `status` returns the line it replaces: the first call finds it empty, the second clears it and
  // gives back the text set by the first.
  EXPECT_EQ(kit.port().status("Perch\xE9"), "");
  EXPECT_EQ(kit.port().status(""), "Perch\xE9");
  int fired = 0;
  frame->startTimer(1, [&] { ++fired; }, true);
  // A timer fires only while events are handled, so a local loop runs for 1500 ms before the count
  // is checked.
  QEventLoop wait;
  QTimer::singleShot(1500, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_EQ(fired, 1);
}

// Every key a window's command may take is its shortcut: Ctrl and Shift with a function key,
// "+" and "-".
TEST_F(QtPortTest, AWindowsCommandsTakeCtrlAndShiftFunctionKeysPlusAndMinus) {
  QtToolkit kit;
  auto frame = kit.createFrame();
  frame->restore();  // shown
  auto window = kit.windows().createWindow("browse", "Prova");
  std::vector<std::string> ran;
  std::vector<WindowCommand> commands;
  // Each name serves as the caption and as what the action logs, so the order of `ran` shows which
  // command each shortcut reached.
  const std::vector<std::pair<int, std::string>> wanted{
      {keys::kCtrlF2, "Ctrl+F2"}, {keys::kCtrlF3, "Ctrl+F3"}, {keys::kCtrlF5, "Ctrl+F5"}, {keys::kCtrlF8, "Ctrl+F8"},
      {keys::kShiftF2, "Shift+F2"}, {keys::kPlus, "+"}, {keys::kMinus, "-"}};
  for (const auto& [key, name] : wanted) {
    WindowCommand c;
    c.caption = name;
    c.key = key;
    // The name is copied into the action, since the action runs long after this loop; `ran` is
    // held by reference and collects from all of them.
    c.action = [&ran, name = name] { ran.push_back(name); };
    commands.push_back(c);
  }
  window->setCommands(commands);
  window->show();
  QApplication::processEvents();
  QMdiSubWindow* sub = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* s = qobject_cast<QMdiSubWindow*>(w); s && s->windowTitle().startsWith(QStringLiteral("Prova"))) sub = s;
  ASSERT_TRUE(sub);
  // each command is an action of the window with its key as the shortcut, and runs its command
  const std::vector<QKeySequence> keysWanted{
      QKeySequence(Qt::CTRL | Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_F3),  QKeySequence(Qt::CTRL | Qt::Key_F5),
      QKeySequence(Qt::CTRL | Qt::Key_F8), QKeySequence(Qt::SHIFT | Qt::Key_F2), QKeySequence(Qt::Key_Plus),
      QKeySequence(Qt::Key_Minus)};
  for (const QKeySequence& k : keysWanted) {
    QAction* found = nullptr;
    for (QAction* a : sub->actions())
      if (a->shortcut() == k) found = a;
    ASSERT_TRUE(found) << k.toString().toStdString();
    // Triggering the action directly tests the binding of shortcut to command without needing
    // keyboard focus. The keys follow the order of `wanted`, which the final comparison relies on.
    found->trigger();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"Ctrl+F2", "Ctrl+F3", "Ctrl+F5", "Ctrl+F8", "Shift+F2", "+", "-"}));
}

// A detail panel of two folder pages is a real folder whose lines keep their labels as buddies; a long text
// wraps; the page the user picks is said.
TEST_F(QtPortTest, APanelOfTwoPagesIsAFolder) {
  struct Source : PanelSource {
    int lineCount() override { return 3; }
    std::string label(int line) override { return line == 0 ? "Codice" : line == 1 ? "Prezzo" : "Note"; }
    std::string value(int line) override { return line == 2 ? std::string(300, 'x') : "ART1"; }
    std::vector<std::string> pages() override { return {"&Generale", "&Altro"}; }
    int pageOf(int line) override { return line == 0 ? 0 : 1; }
    void pageChosen(int page) override { chosen = page; }
    bool wrapped(int line) override { return line == 2; }
    // Starts at -1, which is no page, so a report of page 0 could be told from no report.
    int chosen = -1;
  } source;
  QtToolkit kit;
  auto frame = kit.createFrame();
  auto window = kit.windows().createWindow("browse", "Pannello");
  struct Rows : GridSource {
    int rowCount() override { return 0; }
    int columnCount() override { return 1; }
    std::string heading(int) override { return "Codice"; }
    std::string cell(int, int) override { return ""; }
    int currentRow() override { return -1; }
    void rowChosen(int) override {}
  } rows;
  window->showGrid(&rows);
  window->showPanel(&source, 100);
  QMdiSubWindow* sub = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* s = qobject_cast<QMdiSubWindow*>(w); s && s->windowTitle().startsWith(QStringLiteral("Pannello"))) sub = s;
  ASSERT_TRUE(sub);
  auto* tabs = sub->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("&Altro"));
  tabs->setCurrentIndex(1);
  EXPECT_EQ(source.chosen, 1);
  int buddies = 0;
  bool wraps = false;
  for (auto* l : tabs->widget(1)->findChildren<QLabel*>()) {
    if (l->buddy()) ++buddies;
    if (l->wordWrap()) wraps = true;
  }
  // Only the second page is searched, so the labels of "Prezzo" and "Note" count and that of
  // "Codice" does not.
  EXPECT_EQ(buddies, 2);
  EXPECT_TRUE(wraps);
}

// The bars' check boxes and buttons are real Qt controls named for screen readers, and say their clicks.
TEST_F(QtPortTest, ABarsCheckBoxAndButtonAreRealControls) {
  QtToolkit kit;
  auto frame = kit.createFrame();
  auto window = kit.windows().createWindow("browse", "Barre");
  std::vector<std::string> said;
  BarControl vat;
  vat.caption = " Iva inclusa ";
  vat.checkBox = true;
  vat.toggled = [&said](bool on) { said.push_back(on ? "si" : "no"); };
  BarControl summary;
  summary.caption = "&Riepilogo";
  summary.above = true;
  summary.toggled = [&said](bool) { said.push_back("riepilogo"); };
  window->showBarControls({vat, summary});
  QMdiSubWindow* sub = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* s = qobject_cast<QMdiSubWindow*>(w); s && s->windowTitle().startsWith(QStringLiteral("Barre"))) sub = s;
  ASSERT_TRUE(sub);
  QCheckBox* box = nullptr;
  QPushButton* button = nullptr;
  for (auto* b : sub->findChildren<QCheckBox*>())
    if (b->accessibleName() == QStringLiteral("Iva inclusa")) box = b;
  for (auto* b : sub->findChildren<QPushButton*>())
    if (b->accessibleName() == QStringLiteral("Riepilogo")) button = b;
  ASSERT_TRUE(box);
  ASSERT_TRUE(button);
  EXPECT_FALSE(box->isChecked());
  box->click();
  button->click();
  box->click();
  EXPECT_EQ(said, (std::vector<std::string>{"si", "riepilogo", "no"}));
  // shown again with its state set: no click is said
  vat.checked = true;
  window->showBarControls({vat});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old bar goes
  for (auto* b : sub->findChildren<QCheckBox*>()) {
    if (b->accessibleName() == QStringLiteral("Iva inclusa")) {
      EXPECT_TRUE(b->isChecked());
    }
  }
  EXPECT_EQ(said.size(), 3u);

  // a click whose action shows the same controls again (the program's VAT view reaching every window): the
  // box that says the click stays, with its state, and says nothing twice
  BarControl again = vat;
  again.checked = false;
  int clicks = 0;
  again.toggled = [&](bool on) {
    ++clicks;
    BarControl next = again;
    next.checked = on;
    window->showBarControls({next});
  };
  window->showBarControls({again});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCheckBox* live = nullptr;
  for (auto* b : sub->findChildren<QCheckBox*>())
    if (b->accessibleName() == QStringLiteral("Iva inclusa")) live = b;
  ASSERT_TRUE(live);
  QPointer<QCheckBox> watched(live);
  live->click();
  QApplication::processEvents();
  ASSERT_TRUE(watched);
  EXPECT_TRUE(watched->isChecked());
  EXPECT_EQ(clicks, 1);
  watched->click();
  EXPECT_FALSE(watched->isChecked());
  EXPECT_EQ(clicks, 2);
}

// Below the grid the information lines come first and the controls after them, however often either is made
// again (a row whose lines differ in shape, the check box shown again): the bottom of a list does not reorder
// itself as the user moves.
TEST_F(QtPortTest, TheLinesAndControlsBelowTheGridKeepTheirOrder) {
  QtToolkit kit;
  auto frame = kit.createFrame();
  auto window = kit.windows().createWindow("browse", "Sotto");
  QMdiSubWindow* sub = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* s = qobject_cast<QMdiSubWindow*>(w); s && s->windowTitle().startsWith(QStringLiteral("Sotto"))) sub = s;
  ASSERT_TRUE(sub);
  BarControl vat;
  vat.caption = " Iva inclusa ";
  vat.checkBox = true;
  const InfoRows two = {{{"Esistenza...:", "6,00"}, {"Ordinato..:", "0,00"}}, {{"Disponibile.:", "6,00"}}};
  const InfoRows one = {{{"Esistenza...:", "0,00"}}};
  // the line's and the check box's places in their layout, after each step
  auto order = [&](const char* when) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QLabel* line = nullptr;
    QWidget* controls = nullptr;
    for (auto* l : sub->findChildren<QLabel*>())
      if (l->accessibleName() == QStringLiteral("Informazioni")) line = l;
    for (auto* w : sub->findChildren<QWidget*>())
      if (w->accessibleName() == QStringLiteral("Comandi sotto")) controls = w;
    ASSERT_TRUE(line && controls) << when;
    ASSERT_EQ(line->parentWidget(), controls->parentWidget()) << when;
    QLayout* layout = line->parentWidget()->layout();
    ASSERT_TRUE(layout) << when;
    EXPECT_LT(layout->indexOf(line), layout->indexOf(controls)) << when;
  };
  window->showInfo({}, two);
  window->showBarControls({vat});
  order("first shown");
  window->showInfo({}, one);
  order("the lines made again");
  BarControl other = vat;
  other.caption = " Altro ";
  window->showBarControls({vat, other});
  order("the controls made again");
  window->showInfo({}, two);
  order("the lines made again, once more");
}

}  // namespace
}  // namespace fondaco::ui::qt
