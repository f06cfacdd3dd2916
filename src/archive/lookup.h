// The lookup (`CLookUp`): a code typed into an input is checked against another table; a missing or empty
// code opens that table's module in selection mode as a child of the form, whose pick comes back into the
// input and is checked again; the code's description is shown beside the input.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "archive/edit_field.h"
#include "expr/value.h"

namespace fondaco::archive {

class CEDIT;

class CLookUp {
 public:
  // Opens the selection browse: (owner is a prompt dialog, owner, field). As a rule it runs another
  // module's entry in selection mode, started from the current window.
  std::function<void(bool prompt, CEDIT& owner, CEditFld& field)> bLook;
  int nArea = 0;   // the looked-up table
  int nOrder = 1;  // the order the code is sought in
  // What is shown beside the input: a field number of the looked-up table (from 1), a fixed text, or a
  // callback (owner, table number).
  std::variant<int, std::string, std::function<std::string(CEDIT&, int)>> nField = 2;
  // A key prefix before the typed value (for example the family code before a subfamily code).
  std::variant<std::string, std::function<std::string(CEDIT&)>> cbSeek;
  bool lOkEmpty = false;  // an empty value is accepted without looking up
  bool lDisplay = true;   // show the description
  bool lMsg = true;       // say that a code does not exist before opening the selection
  // Whether the input may be entered now (a subfamily only once its family is entered); none: always.
  std::function<bool(CEDIT&)> bWhen;
  // What the button and Ctrl+O do (button pressed, the lookup, the field); none: open the selection.
  std::function<bool(bool button, CLookUp&, CEditFld&)> bAction;

  // Attaches the lookup to a field: its check runs when the user leaves the input (after the field's own
  // check, when it has one).
  static void attach(CEditFld& field, std::shared_ptr<CLookUp> lookup);

  // With the button: opens the selection browse (the value is not checked) and answers true. Without: the
  // check of the value.
  bool Exec(CEDIT& owner, CEditFld& field, bool button, const expr::Value& value);
  // The key sought: the prefix, then the value as text.
  std::string key(CEDIT& owner, const expr::Value& value) const;
};

// The check: an empty value is accepted when the lookup allows it (the description cleared); otherwise the
// key is sought; a missing code is named ("Codice [x] non esistente.", unless empty or without message)
// and the selection opens, the value refused until a pick comes back. An accepted code shows its description.
bool KV_LOOKUP(const expr::Value& value, CEDIT& owner, CEditFld& field, CLookUp& lookup);

// The prefix of a numbered menu's item for a code: 1 to 9 the digit, 10 on the letters ("A" for 10).
std::string choicePrefix(int code);

}  // namespace fondaco::archive
