// Prompt dialogs: `CRead`, a small form over named values (filters, listing ranges, passwords, dates);
// `MSGGET`, one value; the choice pop-up (`CPopm`, `Z_MENU`).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/edit_form.h"

namespace fondaco::archive {

class CRead;

// An entry of a prompt dialog (`aGets`): the value it edits lives in the caller's variable, which receives
// the edited value only when the dialog is confirmed.
struct ReadEntry {
  std::string label;  // "" gives "Campo nn:"
  expr::Value* variable = nullptr;
  std::string picture;
  std::function<bool(const expr::Value&)> when;   // the input may be entered
  std::function<bool(const expr::Value&)> valid;  // the value is acceptable
  bool hidden = false;                            // a password: the characters are not shown
  // What the variable receives, made from the value typed.
  std::function<expr::Value(const expr::Value&, CEditFld&, CRead&)> transform;
  std::string name;  // the input's name, for lookups and `GetBuf` ("" gives "get_nn")
};

class CRead : public CEDIT {
 public:
  // `labelsBeside` false puts each input under its label. `setRead` adjusts the dialog once its inputs
  // exist (lookups, kinds, pictures); false keeps it from showing.
  CRead(Host& host, std::vector<ReadEntry> entries, std::string title = "", bool labelsBeside = true, int number = 0,
        std::function<bool(CRead&)> setRead = {});
  // Shows the dialog and waits until it is confirmed or left; true when confirmed (`lModificato`): every
  // variable then holds its input's value, also those not changed. Left with Esc, no variable changes.
  bool Run();

  // F5, Ctrl+W or "Convalida": the whole-record check, then the variables assigned.
  bool Convalida() override;
  // Esc closes at once, without a question and without assigning anything.
  void Esc() override;

  std::vector<ReadEntry> aGets;
  std::string cTitolo;
  std::function<bool(CRead&)> bSetRead;
};

// One value asked in a dialog titled `title`, with `text` as its label: true and the new value when
// confirmed, false and the value unchanged otherwise. A hidden value shows no characters.
bool MSGGET(ui::UserPort& port, const std::string& title, const std::string& text, expr::Value& value,
            bool hidden = false, const std::string& picture = "");

// The choice pop-up: the items, the first one chosen at start when `initial` is 1; the item chosen (from 1),
// or 0 when left with Esc (1 when `forceFirst`).
int Z_MENU(ui::UserPort& port, const std::string& title, const std::vector<std::string>& items, bool forceFirst = false);

}  // namespace fondaco::archive
