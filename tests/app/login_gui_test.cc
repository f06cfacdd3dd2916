// The login of the real program: its dialog with the real Qt widgets under the offscreen platform (a good
// login typed with the keyboard, a wrong password ending the program, the third unknown id, MAIN leaving
// the initial password), and the real program run headless for what follows a login (an access withdrawn,
// "MAINT" with MAIN's password, a user who is no administrator, a killed program's connection cleared, two
// programs on one profile). No password typed reaches a log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <thread>

#include "archive/keys.h"
#include "base/password_hash.h"
#include "program_gui.h"

namespace fondaco {
namespace {

namespace fs = std::filesystem;
using test::frame;

// The field of a profile in GEST/Rete.dbf.
std::string profileField(const std::string& root, const std::string& id, const char* name) {
  auto t = test::openTable(root + "/GEST/Rete.dbf", false, true);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    if (t->trimmedText("RT_id") == id) return t->trimmedText(name);
  }
  return "?";
}

// Every file of the installation (the logs among them) without any of the texts.
void noneHolds(const std::string& root, const std::vector<std::string>& secrets) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string text = test::readFile(e.path().string());
    for (const auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << s << " in " << e.path();
  }
}

// Answers the program's dialogs as a user at the keyboard: each step sees the dialog in front and acts on
// it (false: not this dialog yet). Steps left over fail the test.
class Dialogs {
 public:
  explicit Dialogs(std::vector<std::function<bool(QDialog*)>> steps) : steps_(std::move(steps)) {
    timer_ = new QTimer;
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!d || next_ >= steps_.size()) return;
      QString said;
      for (auto* l : d->findChildren<QLabel*>()) said += l->text() + "|";
      seen += d->windowTitle() + ": " + said + "\n";
      if (steps_[next_](d)) ++next_;
    });
    timer_->start(40);
  }
  ~Dialogs() {
    timer_->stop();
    delete timer_;
    EXPECT_EQ(next_, steps_.size()) << seen.toStdString();
  }
  QString seen;

 private:
  std::vector<std::function<bool(QDialog*)>> steps_;
  size_t next_ = 0;
  QTimer* timer_;
};

// The login dialog filled from the keyboard: the id, Tab, the password, Enter.
std::function<bool(QDialog*)> typeLogin(const QString& id, const QString& password) {
  return [id, password](QDialog* d) {
    if (d->windowTitle() != QStringLiteral("[ Id e Password ]")) return false;
    auto edits = d->findChildren<QLineEdit*>();
    if (edits.size() != 2) return false;
    // each input has its label as buddy
    int buddies = 0;
    for (auto* l : d->findChildren<QLabel*>()) buddies += l->buddy() != nullptr;
    EXPECT_EQ(buddies, 2);
    EXPECT_EQ(edits[1]->echoMode(), QLineEdit::Password);
    edits[0]->setFocus();
    edits[0]->selectAll();
    QTest::keyClicks(edits[0], id);
    QTest::keyClick(edits[0], Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), password);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return true;
  };
}

// A message saying `text`, closed with its OK.
std::function<bool(QDialog*)> okOn(const QString& text) {
  return [text](QDialog* d) {
    QString said;
    for (auto* l : d->findChildren<QLabel*>()) said += l->text();
    if (!said.contains(text)) return false;
    for (auto* b : d->findChildren<QPushButton*>())
      if (b->text().remove('&').trimmed().compare(QStringLiteral("OK"), Qt::CaseInsensitive) == 0) {
        b->click();
        return true;
      }
    d->accept();
    return true;
  };
}

class LoginGui : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir.file("setup.ini"), "[Settings]\r\nAggiorna=NO\r\nPasswordIniziale=Iniziale9\r\n");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { (void)chdir("/"); }
  int run(const std::string& user, const std::string& password) {
    ui::qt::QtToolkit toolkit;
    bool shown = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
      if (!frame()) return;
      shown = true;
      poll->stop();
      toolkit.requestClose();
    });
    poll->start(50);
    const int code = app::runProgram(toolkit, user, password);
    delete poll;
    framed = shown;
    return code;
  }
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  bool framed = false;
};

TEST_F(LoginGui, AGoodLoginFromTheDialogIsCountedInAndOut) {
  test::makeProfiles(dir.path(), "Segreta1", "uno");
  {
    Dialogs dialogs({typeLogin(QStringLiteral("ut02"), QStringLiteral("uno"))});
    EXPECT_EQ(run("", ""), 0);
  }
  EXPECT_TRUE(framed);
  EXPECT_EQ(profileField(dir.path(), "UT02", "RT_conness"), "0");  // out again
  EXPECT_FALSE(profileField(dir.path(), "UT02", "RT_oraout").empty());
  noneHolds(dir.path(), {"uno\r", "Segreta1"});
}

TEST_F(LoginGui, AWrongPasswordOrTheThirdUnknownIdEndsTheProgram) {
  test::makeProfiles(dir.path(), "Segreta1", "uno");
  {
    Dialogs dialogs({typeLogin(QStringLiteral("MAIN"), QStringLiteral("sbagliata")), okOn(QStringLiteral("Password errata"))});
    EXPECT_EQ(run("", ""), 1);
  }
  EXPECT_FALSE(framed);
  {
    Dialogs dialogs({typeLogin(QStringLiteral("ALFA"), QStringLiteral("x")), okOn(QStringLiteral("Tentativo n. 1")),
                     typeLogin(QStringLiteral("BETA"), QStringLiteral("x")), okOn(QStringLiteral("Tentativo n. 2")),
                     typeLogin(QStringLiteral("GAMMA"), QStringLiteral("x")), okOn(QStringLiteral("Impossibile continuare"))});
    EXPECT_EQ(run("", ""), 1);
  }
  EXPECT_FALSE(framed);
  const std::string trace = test::readFile(dir.file("Trace.log"));
  EXPECT_NE(trace.find("GAMMA"), std::string::npos);
  noneHolds(dir.path(), {"sbagliata"});
}

// A new installation: MAIN has the initial password of setup.ini, and chooses its own at once.
TEST_F(LoginGui, MainChoosesItsOwnPasswordAtTheFirstLogin) {
  {
    auto newPassword = [](QDialog* d) {
      if (d->windowTitle() != QStringLiteral("[ Nuova Password ]")) return false;
      auto edits = d->findChildren<QLineEdit*>();
      EXPECT_EQ(edits.size(), 2);
      for (auto* e : edits) {
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        e->setText(QStringLiteral("MiaNuova7"));
      }
      QTest::keyClick(edits.back(), Qt::Key_Return);
      return true;
    };
    Dialogs dialogs({okOn(QStringLiteral("ancora quella iniziale")), newPassword});
    EXPECT_EQ(run("MAIN", "Iniziale9"), 0);
  }
  EXPECT_TRUE(framed);
  EXPECT_EQ(profileField(dir.path(), "MAIN", "RT_passw"), pw::storedPassword("MAIN", "MiaNuova7", 15));
  noneHolds(dir.path(), {"MiaNuova7", "Iniziale9\r\n\r\n"});
}

// ---- the real program run headless ----

TEST(LoginHeadless, AccessWithdrawnTheExactIdAndWhatALevelGives) {
  test::TempDir dir;
  const std::string root = dir.file("inst");
  fs::create_directories(root);
  test::writeFile(root + "/setup.ini", "[Settings]\r\nAggiorna=NO\r\nDefGest=0001\r\n");
  test::makeManagements(root, {"0001"});
  test::makeProfiles(root, "Segreta1", "uno");
  // UT02 is no administrator: the managements' list has no F2 and F3, the profiles' neither
  const auto user = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ui::HeadlessWindow* screen = test::managementsScreen(kit, f);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->press(archive::keys::kF2));
    EXPECT_FALSE(screen->press(archive::keys::kF3));
    screen->press(archive::keys::kEsc);
    ASSERT_TRUE(f.runCommand("Servizio", "Profili utente"));
    ui::HeadlessWindow* profiles = kit.headlessWindows().find("Profili utente");
    ASSERT_NE(profiles, nullptr);
    EXPECT_FALSE(profiles->press(archive::keys::kF2));
    EXPECT_FALSE(profiles->press(archive::keys::kF7));
  }, 0, "UT02", "uno");
  EXPECT_EQ(user.exitCode, 0) << user.all();
  // MAIN withdraws UT02's access with F7
  const auto admin = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ASSERT_TRUE(f.runCommand("Servizio", "Profili utente"));
    ui::HeadlessWindow* profiles = kit.headlessWindows().find("Profili utente");
    ASSERT_NE(profiles, nullptr);
    ASSERT_TRUE(profiles->press(archive::keys::kCtrlPgDn));  // the last row: UT03
    ASSERT_TRUE(profiles->press(archive::keys::kCtrlPgUp));
    profiles->grid()->rowChosen(1);                          // UT02
    ASSERT_TRUE(profiles->press(archive::keys::kF7));
  }, 0, "MAIN", "Segreta1");
  EXPECT_EQ(admin.exitCode, 0) << admin.all();
  EXPECT_EQ(profileField(root, "UT02", "RT_accesso"), "N");
  const auto refused = test::runHeadless(root, [](ui::HeadlessToolkit&, ui::HeadlessFrame&) {}, 0, "UT02", "uno");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.said("Accesso negato")) << refused.all();
  // only the exact id: MAIN's password does not let "MAINT" in
  const auto maint = test::runHeadless(root, [](ui::HeadlessToolkit&, ui::HeadlessFrame&) {}, 0, "MAINT", "Segreta1");
  EXPECT_EQ(maint.exitCode, 1);
  EXPECT_TRUE(maint.said("ID MAINT non presente")) << maint.all();
  noneHolds(root, {"Segreta1", "uno\r"});
}

// Two programs on one profile count two connections; a program killed leaves its one, which the
// administrator's "F8 = Ripristina" clears.
TEST(LoginHeadless, TwoProgramsOnOneProfileAndAKilledOnesConnection) {
  test::TempDir dir;
  const std::string root = dir.file("inst");
  fs::create_directories(root);
  test::writeFile(root + "/setup.ini", "[Settings]\r\nAggiorna=NO\r\n");
  test::makeProfiles(root, "Segreta1", "uno");
  auto start = [&root](const std::string& shot) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(root.c_str()) != 0) _exit(100);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("FONDACO_NO_LOGO", "1", 1);
      setenv("FONDACO_SCREENSHOT", shot.c_str(), 1);
      execl(FONDACO_PROGRAM, FONDACO_PROGRAM, "UT02", "uno", static_cast<char*>(nullptr));
      _exit(101);
    }
    for (int i = 0; i < 300 && !fs::exists(shot); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pid;
  };
  const pid_t one = start(dir.file("one.png"));
  const pid_t two = start(dir.file("two.png"));
  ASSERT_TRUE(fs::exists(dir.file("one.png")) && fs::exists(dir.file("two.png"))) << "a program never showed";
  EXPECT_EQ(profileField(root, "UT02", "RT_conness"), "2");
  // one ends as a user ends it, the other is killed
  int status = 0;
  kill(one, SIGTERM);
  waitpid(one, &status, 0);
  EXPECT_EQ(profileField(root, "UT02", "RT_conness"), "1");
  kill(two, SIGKILL);
  waitpid(two, &status, 0);
  EXPECT_EQ(profileField(root, "UT02", "RT_conness"), "1");
  const auto reset = test::runHeadless(root, [](ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
    ASSERT_TRUE(f.runCommand("Servizio", "Profili utente"));
    ui::HeadlessWindow* profiles = kit.headlessWindows().find("Profili utente");
    ASSERT_NE(profiles, nullptr);
    profiles->grid()->rowChosen(1);  // UT02
    ASSERT_TRUE(profiles->press(archive::keys::kF8));
  }, 0, "MAIN", "Segreta1");
  EXPECT_EQ(reset.exitCode, 0) << reset.all();
  EXPECT_EQ(profileField(root, "UT02", "RT_conness"), "0");
}

}  // namespace
}  // namespace fondaco
