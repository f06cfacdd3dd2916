// Prompt dialogs, the one-value prompt and the choice pop-up, answered as a user would.
#include "archive/prompt.h"

#include <gtest/gtest.h>

#include "archive/keys.h"
#include "archive_host.h"
#include "base/calendar.h"

namespace fondaco::archive {
namespace {

using expr::Value;
using test::ArchiveHost;

// Confirming writes every variable (also one left as it was, through its transform); Esc writes none; a
// refused whole-record check keeps the dialog open.
TEST(CRead, ConfirmAssignsEveryVariableAndEscNone) {
  ArchiveHost h;
  Value code = Value::text("A1  "), quantity = Value::number(5, 5, 0), from = Value::date(cal::fromYmd(2026, 1, 1));
  // Each call builds a new list of entries, but the pointers lead to the same three variables, so
  // the second dialog starts from whatever the first one left in them.
  auto entries = [&] {
    return std::vector<ReadEntry>{{"Codice ...:", &code, "@!"},
                                  {"", &quantity},
                                  {"Dal ......:", &from, "", {}, {}, false,
                                   [](const Value& v, CEditFld&, CRead&) { return Value::date(v.asDate() + 1); }}};
  };
  {
    CRead dialog(h, entries(), "Parametri");
    // An entry without a label is headed by its position, counted from one: index 1 gives 02.
    EXPECT_EQ(dialog.aGets[1].label, "Campo 02:");
    // The hook plays the user while Run waits, so it has to be set before Run is called.
    h.wm.modal = [&](ui::HeadlessWindow& w) {
      EXPECT_EQ(w.title(), "Parametri");
      // The input accepts the value, yet it stays in the dialog: after Esc the variable still
      // reads "A1  ".
      ASSERT_TRUE(dialog.leaveInput(0, "b2"));
      ASSERT_TRUE(dialog.leaveInput(1, "12"));
      w.press(keys::kEsc);
    };
    EXPECT_FALSE(dialog.Run());
    EXPECT_FALSE(dialog.lModificato);
    EXPECT_EQ(code.asText(), "A1  ");
    EXPECT_EQ(quantity.asNumber(), 5);
  }
  {
    CRead dialog(h, entries(), "Parametri");
    int checks = 0;
    // Refuses the first confirmation and accepts the second: F5 makes checks 1, and 1 > 1 is
    // false; Ctrl+W makes it 2.
    dialog.bControl = [&](CEDIT&, bool) { return ++checks > 1; };
    h.wm.modal = [&](ui::HeadlessWindow& w) {
      ASSERT_TRUE(dialog.leaveInput(1, "12"));
      w.press(keys::kF5);  // refused by the check: still open
      EXPECT_TRUE(dialog.lExecuting);
      w.press(keys::kCtrlW);
    };
    EXPECT_TRUE(dialog.Run());
    EXPECT_EQ(code.asText(), "A1  ");
    EXPECT_EQ(quantity.asNumber(), 12);
    // Nobody typed a date: confirming alone ran the entry's transform, which took 1 January to 2
    // January.
    EXPECT_EQ(from.asDate(), cal::fromYmd(2026, 1, 2));
  }
  // a password entry shows no characters
  Value secret = Value::text("");
  // The sixth member marks the entry as a password; the flag reaches the field on construction,
  // without Run.
  CRead dialog(h, {{"Password:", &secret, "", {}, {}, true}}, "Accesso");
  EXPECT_TRUE(dialog.formField(0).hidden);
}

TEST(MSGGET, TheValueChangesOnlyWhenConfirmed) {
  ArchiveHost h;
  Value n = Value::number(3, 5, 0);
  h.headless().answerPrompt({"42"});
  EXPECT_TRUE(MSGGET(h.port(), "Copie", "Numero copie:", n));
  EXPECT_EQ(n.asNumber(), 42);
  h.headless().answerPrompt({});  // cancelled
  EXPECT_FALSE(MSGGET(h.port(), "Copie", "Numero copie:", n));
  EXPECT_EQ(n.asNumber(), 42);
  // The return value is false as for a cancelled prompt, so a caller can't tell the two apart.
  h.headless().answerPrompt({"tre"});  // not a number: nothing changes
  EXPECT_FALSE(MSGGET(h.port(), "Copie", "Numero copie:", n));
  EXPECT_EQ(n.asNumber(), 42);
  Value word = Value::text("abc   ");
  h.headless().answerPrompt({"xy"});
  EXPECT_TRUE(MSGGET(h.port(), "Parola", "Parola:", word, true));
  // The new text is padded to the old value's six characters: two letters and four blanks.
  EXPECT_EQ(word.asText(), "xy    ");
}

TEST(ZMenu, TheChoiceOrNothingOrTheFirstWhenForced) {
  ArchiveHost h;
  const std::vector<std::string> items{"1 - per causale", "2 - per tipo di documento"};
  h.headless().answer(2);
  EXPECT_EQ(Z_MENU(h.port(), "Ordine", items), 2);
  h.headless().answer(0);
  EXPECT_EQ(Z_MENU(h.port(), "Ordine", items), 0);
  // Zero stands for leaving without a choice; the last argument turns it into item 1.
  h.headless().answer(0);
  EXPECT_EQ(Z_MENU(h.port(), "Ordine", items, true), 1);
  EXPECT_EQ(ui::itemForKey(items, '2'), 2);
  // Letter case is ignored, and the result is a position counted from one, with 0 for no match.
  EXPECT_EQ(ui::itemForKey({" a - primo", "B - secondo"}, 'b'), 2);
  EXPECT_EQ(ui::itemForKey(items, 'x'), 0);
}

}  // namespace
}  // namespace fondaco::archive
