// Messages to the user.
#include "shell/messages.h"

#include "base/codepage.h"

namespace fondaco::shell {

// Replaces character by character with no escape, so a dialog text cannot show a ";" of its own.
std::string dialogText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == ';') c = '\n';
  }
  return out;
}

std::optional<int> KV_ALERT(ui::UserPort& port, const std::string& text, const AlertOptions& options) {
  // Every negative timeout returns here, before the port is touched.
  if (options.timeoutSeconds < 0) return std::nullopt;
  ui::Alert a;
  a.text = dialogText(text);
  // An empty list still gets one button, so the fallback preselection of 1 below is valid.
  a.buttons = options.buttons.empty() ? std::vector<std::string>{"&OK"} : options.buttons;
  a.title = options.title;
  // Buttons count from 1: with two of them, 0 or 3 falls back to 1.
  a.preselected = options.preselected >= 1 && options.preselected <= static_cast<int>(a.buttons.size())
                      ? options.preselected
                      : 1;
  a.timeoutSeconds = options.timeoutSeconds;
  a.vertical = options.vertical;
  return port.alert(a);
}

bool KV_YESNO(ui::UserPort& port, const std::string& text, const std::string& yes, const std::string& no,
              int timeoutSeconds) {
  AlertOptions o;
  o.buttons = {yes, no};
  o.timeoutSeconds = timeoutSeconds;
  auto r = KV_ALERT(port, text, o);
  // No dialog (empty result), a closed one (0) and the second button all count as no.
  return r && *r == 1;
}

void KV_MSG(ui::UserPort& port, const std::vector<std::string>& lines, bool centred, const std::string& title,
            int seconds) {
  port.message(lines, title, centred, seconds);
}

std::string PIEDE(ui::UserPort& port, const std::string& text) { return port.status(text); }

bool MSGMETER(ui::UserPort& port, const std::function<void(ui::ProgressSink&)>& action, const std::string& text,
              const std::string& title) {
  return port.progress(title, text, action);
}

std::string CTRLSINO(ui::UserPort& port, std::string_view value, bool blankAllowed) {
  // Only the first character counts: "si" becomes "S" without a question, and an empty value stays
  // empty.
  const std::string v(value.substr(0, std::min<size_t>(value.size(), 1)));
  const std::string upper = cp::upper(v);
  if (upper == "S" || upper == "N") return upper;
  // An empty value comes back as one space, so the result is one character long on every path.
  if (blankAllowed && (v.empty() || v == " ")) return " ";
  return KV_YESNO(port, "Valori Ammessi") ? "S" : "N";
}

}  // namespace fondaco::shell
