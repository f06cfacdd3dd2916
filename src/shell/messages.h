// The program's messages to the user: button dialogs, yes/no questions, message windows, the status line
// and progress windows, over the user-feedback port.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/port.h"

namespace fondaco::shell {

struct AlertOptions {
  std::vector<std::string> buttons{"&OK"};
  std::string title = "Attenzione";
  int preselected = 1;
  int timeoutSeconds = 0;  // 0: none; -1: show nothing
  bool vertical = false;
};

// KV_ALERT: the chosen button (1-based), 0 when closed, the preselected one on timeout; nothing at all
// with a timeout of -1 (the dialog is not shown). ";" in the text is a line break.
std::optional<int> KV_ALERT(ui::UserPort& port, const std::string& text = "Attenzione!",
                            const AlertOptions& options = {});

// KV_YESNO: true when the first button was chosen, also by the timeout.
bool KV_YESNO(ui::UserPort& port, const std::string& text = "Convalida ?", const std::string& yes = "Si",
              const std::string& no = "No", int timeoutSeconds = 0);

// KV_MSG: a message window with an OK button, closing by itself after `seconds` when > 0.
void KV_MSG(ui::UserPort& port, const std::vector<std::string>& lines, bool centred = true,
            const std::string& title = "", int seconds = 0);

// PIEDE: sets the status line (blank without a text) and returns the previous text.
std::string PIEDE(ui::UserPort& port, const std::string& text = "");

// MSGMETER: runs the action in a progress window; true when "&Cancel" was pressed.
bool MSGMETER(ui::UserPort& port, const std::function<void(ui::ProgressSink&)>& action,
              const std::string& text = "Processing...", const std::string& title = "Please, wait");

// CTRLSINO: a one-character flag as typed, accepted when "S" or "N" (or blank, when allowed); anything else
// asks KV_YESNO("Valori Ammessi") and becomes "S" on yes, "N" on no. The caller writes the result back into
// the field being edited.
std::string CTRLSINO(ui::UserPort& port, std::string_view value, bool blankAllowed = false);

// BEARLY: a callback that gives the value.
template <typename T>
std::function<T()> BEARLY(T value) {
  return [value] { return value; };
}

// A dialog text with its ";" turned into line breaks.
std::string dialogText(const std::string& text);

}  // namespace fondaco::shell
