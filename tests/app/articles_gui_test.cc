// The articles in the real program, with the real Qt widgets under the offscreen platform: from the main menu
// the user adds a VAT code and a family, then an article of that family whose VAT code is picked from the
// lookup's list and whose price comes from a markup; Ctrl+F5 with the family narrows the list to it. The
// article is in artic.dbf as the administrator's tool reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "program_gui.h"

namespace fondaco {
namespace {

using test::frame;
using test::subWindow;

using test::insertFrom;
using test::windowTitled;
QLineEdit* input(QWidget* w, const QString& name) { return test::inputNamed(w, name); }
void type(QLineEdit* e, const QString& text, bool enter = true) { test::typeInto(e, text, enter); }
void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { test::keyOn(w, k, m); }
void writeWithCtrlW(QLineEdit* last) {
  QTest::keyClick(last, Qt::Key_W, Qt::ControlModifier);
  (void)test::insertFormClosed();
}

TEST(ArticlesGui, AnArticleWithAFamilyAVatCodePickedAndAPriceFromItsMarkup) {
  test::OffscreenApplication qtApp;
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(test::oneManagementInstallation(dir.path()));
  ui::qt::QtToolkit toolkit;
  test::runWith(toolkit, [&] {
    ASSERT_NO_FATAL_FAILURE(test::createManagementTables());
    // a VAT code and a family
    QMdiSubWindow* form = insertFrom(QStringLiteral("Iva"), QStringLiteral("tabella IVA"));
    ASSERT_TRUE(form);
    type(input(form, QStringLiteral("Codice IVA")), QStringLiteral("10"));
    type(input(form, QStringLiteral("Descrizione")), QStringLiteral("Ridotta"), false);
    writeWithCtrlW(input(form, QStringLiteral("Descrizione")));
    key(subWindow(QStringLiteral("tabella IVA"))->findChild<QTableView*>(), Qt::Key_Escape);
    form = insertFrom(QStringLiteral("Famiglie/Sottofamiglie"), QStringLiteral("Tabella famiglie"));
    ASSERT_TRUE(form);
    type(input(form, QStringLiteral("Codice")), QStringLiteral("alim"));
    type(input(form, QStringLiteral("Descrizione")), QStringLiteral("alimentari"), false);
    writeWithCtrlW(input(form, QStringLiteral("Descrizione")));
    key(subWindow(QStringLiteral("Tabella famiglie"))->findChild<QTableView*>(), Qt::Key_Escape);

    // "Anagrafiche > Articoli", F2
    form = insertFrom(QStringLiteral("Articoli"), QStringLiteral("Tabella articoli"));
    ASSERT_TRUE(form) << "no article form";
    type(input(form, QStringLiteral("Codice articolo")), QStringLiteral("pen01"));
    EXPECT_EQ(input(form, QStringLiteral("Codice articolo"))->text(), QStringLiteral("PEN01"));
    type(input(form, QStringLiteral("Descrizione")), QStringLiteral("Penne rigate"));
    type(input(form, QStringLiteral("Famiglia")), QStringLiteral("alim"));
    // the VAT code from its list: the lookup's button opens the VAT codes, Enter picks the row
    QToolButton* look = nullptr;
    for (auto* b : form->findChildren<QToolButton*>())
      if (b->accessibleName() == QStringLiteral("Cerca Codice IVA")) look = b;
    ASSERT_TRUE(look);
    auto* pick = new QTimer;
    QObject::connect(pick, &QTimer::timeout, pick, [pick] {
      QMdiSubWindow* vat = subWindow(QStringLiteral("tabella IVA"));
      if (!vat) return;
      pick->stop();
      pick->deleteLater();
      key(vat->findChild<QTableView*>(), Qt::Key_Return);
    });
    pick->start(50);
    look->click();
    QTest::qWait(50);
    QLineEdit* vat = input(form, QStringLiteral("Codice IVA"));
    ASSERT_TRUE(vat);
    EXPECT_EQ(vat->text().trimmed(), QStringLiteral("10"));
    // the price list's page: a purchase price and a markup give the price (MAIN sees amounts in euro)
    auto* pages = form->findChild<QTabWidget*>();
    ASSERT_TRUE(pages);
    pages->setCurrentIndex(1);
    QTest::qWait(20);
    type(input(form, QStringLiteral("Prezzo acquisto")), QStringLiteral("10000"));
    type(input(form, QStringLiteral("Ricarico 1")), QStringLiteral("25"));
    QLineEdit* price = input(form, QStringLiteral("Prezzo 1"));
    ASSERT_TRUE(price);
    EXPECT_EQ(price->text().trimmed(), QStringLiteral("12.500,00"));
    key(price, Qt::Key_F5);
    EXPECT_TRUE(test::insertFormClosed()) << "the article was not written";

    // a second article, of no family
    QMdiSubWindow* list = subWindow(QStringLiteral("Tabella articoli"));
    ASSERT_TRUE(list);
    auto* grid = list->findChild<QTableView*>();
    key(grid, Qt::Key_F2);
    form = windowTitled(QStringLiteral("Inserimento"));
    ASSERT_TRUE(form);
    type(input(form, QStringLiteral("Codice articolo")), QStringLiteral("ZUCCHERO"));
    {
      // a family that does not exist, left with Tab: said, then the families' list opens with the keyboard
      // on it, and Enter there picks the family into the input
      QLineEdit* family = input(form, QStringLiteral("Famiglia"));
      ASSERT_TRUE(family);
      // a code typed and left with Tab; once the message is answered and the families' list stands, `inList`
      // is done there. What was said is given back.
      auto notFound = [family](const QString& code, const std::function<void(QMdiSubWindow*)>& inList) {
        QString said;
        test::answerNextDialog(QStringLiteral("OK"), &said);
        bool done = false;
        auto* watch = new QTimer;
        QObject::connect(watch, &QTimer::timeout, watch, [watch, &done, &said, inList] {
          QMdiSubWindow* families = subWindow(QStringLiteral("Tabella famiglie"));
          if (said.isEmpty() || !families || QApplication::activeModalWidget()) return;
          watch->stop();
          watch->deleteLater();
          inList(families);
          done = true;
        });
        watch->start(30);
        QApplication::setActiveWindow(frame());
        family->setFocus();
        family->selectAll();
        QTest::keyClicks(family, code);
        QTest::keyClick(family, Qt::Key_Tab);
        for (int i = 0; i < 40 && !done; ++i) QTest::qWait(25);
        QTest::qWait(50);
        return said;
      };
      QString focusedIn;
      const QString said = notFound(QStringLiteral("XX"), [&focusedIn](QMdiSubWindow* families) {
        QWidget* focused = QApplication::focusWidget();
        const bool there = focused && families->isAncestorOf(focused);
        focusedIn = there ? QStringLiteral("families") : QStringLiteral("elsewhere");
        if (!there && focused) {
          QWidget* top = focused;
          while (top && !qobject_cast<QMdiSubWindow*>(top)) top = top->parentWidget();
          focusedIn += QStringLiteral(": ") + QString::fromLatin1(focused->metaObject()->className()) + QStringLiteral(" ") +
                       focused->accessibleName() + QStringLiteral(" in ") + (top ? top->windowTitle() : QStringLiteral("-"));
        }
        if (there) QTest::keyClick(focused, Qt::Key_Return);  // where the keyboard is
        else if (auto* grid = families->findChild<QTableView*>()) QTest::keyClick(grid, Qt::Key_Escape);
      });
      EXPECT_TRUE(said.contains(QStringLiteral("Codice [XX] non esistente."))) << said.toStdString();
      EXPECT_EQ(focusedIn, QStringLiteral("families"));
      EXPECT_EQ(family->text().trimmed(), QStringLiteral("ALIM"));
      // the form has the keyboard again, on the input after the family, which the family picked opens
      QWidget* now = QApplication::focusWidget();
      ASSERT_TRUE(now);
      EXPECT_TRUE(form->isAncestorOf(now));
      EXPECT_TRUE(now->accessibleName().startsWith(QStringLiteral("Sottofamiglia"))) << now->accessibleName().toStdString();
      // the description beside the family, found by its name as a screen reader finds it
      QLabel* described = nullptr;
      for (auto* l : form->findChildren<QLabel*>())
        if (l->accessibleName() == family->accessibleName() + QStringLiteral(" (descrizione)")) described = l;
      ASSERT_TRUE(described);
      EXPECT_FALSE(described->isHidden());
      EXPECT_FALSE(described->text().isEmpty());
      // another code not found, the list left with Esc: the input keeps what was typed, with no description
      // beside it (the one there was the family's before), and the keyboard is back on it
      const QString saidAgain = notFound(QStringLiteral("YY"), [](QMdiSubWindow* families) {
        if (auto* grid = families->findChild<QTableView*>()) QTest::keyClick(grid, Qt::Key_Escape);
      });
      EXPECT_TRUE(saidAgain.contains(QStringLiteral("Codice [YY] non esistente."))) << saidAgain.toStdString();
      EXPECT_EQ(family->text().trimmed(), QStringLiteral("YY"));
      EXPECT_TRUE(described->isHidden() || described->text().isEmpty()) << described->text().toStdString();
      EXPECT_EQ(QApplication::focusWidget(), family);
      // this article has no family after all: the family deleted, as a user deletes it
      family->setFocus();
      family->selectAll();
      QTest::keyClick(family, Qt::Key_Delete);
      QTest::keyClick(family, Qt::Key_Return);
      QTest::qWait(20);
      EXPECT_EQ(family->text().trimmed(), QString());
    }
    type(input(form, QStringLiteral("Codice IVA")), QStringLiteral("10"));
    test::answerNextDialog(QStringLiteral("Ignora"));  // no price yet: only a warning
    key(input(form, QStringLiteral("Codice IVA")), Qt::Key_F5);
    (void)test::insertFormClosed();
    EXPECT_EQ(grid->model()->rowCount(), 2);

    // Ctrl+F5: the family narrows the list
    auto* fill = new QTimer;
    QObject::connect(fill, &QTimer::timeout, fill, [fill] {
      QMdiSubWindow* d = subWindow(QStringLiteral("[ Seleziona Articoli ]"));
      if (!d) return;
      fill->stop();
      fill->deleteLater();
      type(input(d, QStringLiteral("Famiglia")), QStringLiteral("alim"));
      key(input(d, QStringLiteral("Famiglia")), Qt::Key_F5);
    });
    fill->start(50);
    key(grid, Qt::Key_F5, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 0)).toString().trimmed(), QStringLiteral("PEN01"));
  });
  auto articles = test::run({test::dbfTool(), "dump", dir.file("DATI/0001/artic.dbf")});
  EXPECT_NE(articles.out.find("PEN01"), std::string::npos) << articles.out << articles.err;
  // stored in lire: 10,000.00 euro and 25 % more
  EXPECT_NE(articles.out.find("19362700.000"), std::string::npos) << articles.out;
  EXPECT_NE(articles.out.find("24203375.000"), std::string::npos) << articles.out;
  EXPECT_NE(articles.out.find("ALIM"), std::string::npos) << articles.out;
}

}  // namespace
}  // namespace fondaco
