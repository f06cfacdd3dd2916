// The user-feedback port: what the program's logic asks of a user interface (button dialogs with a timeout,
// message windows, the status line, progress with a cancel button). The Qt adapter implements it with
// widgets; the headless implementation answers from a script and records what was shown, so that the logic
// of every screen can be tested without a display. Texts are Windows-1252, as everywhere in the program.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace fondaco::ui {

struct Alert {
  std::string text;                  // ";" already turned into line breaks
  std::vector<std::string> buttons;  // captions, "&" marking the accelerator
  std::string title;
  int preselected = 1;               // 1-based
  int timeoutSeconds = 0;            // 0: none
  bool vertical = false;
};

// What a progress action gets: it sets the bar and the text, and polls for the cancel button.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void setTotal(long total) = 0;
  virtual void setValue(long value) = 0;
  virtual void setText(const std::string& text) = 0;
  // Whether "&Cancel" was pressed (the user interface gets a chance to process events here).
  virtual bool cancelled() = 0;
  // The window's caption and the cancel button's text, for work whose window tells what it is doing now.
  virtual void setTitle(const std::string& title) { (void)title; }
  virtual void setCancelText(const std::string& text) { (void)text; }
};

// A prompt of a few fields (MSGGET, the font choice): each field has a label and a value; a field with choices
// is picked from them.
struct PromptField {
  std::string label;
  std::string value;
  std::vector<std::string> choices;  // empty: free text
  int width = 20;
  bool hidden = false;   // a password: typed characters are not shown
  bool upper = false;    // typed letters become upper case
  std::string tooltip;
};
struct Prompt {
  std::string title;
  std::vector<PromptField> fields;
};

// A page to print or preview, as the report engine laid it out: texts in a monospaced face at points from the
// paper's top-left corner.
struct PrintText {
  double x = 0, baseline = 0;  // points from the left edge and from the top
  double size = 12;            // points
  std::string text;            // Windows-1252
};
struct PrintPage {
  double widthPt = 595.28, heightPt = 841.89;
  bool landscape = false;
  std::vector<PrintText> texts;
};
// The pages of a job, read one at a time (a long listing is kept on disk, not in memory).
class PrintPages {
 public:
  virtual ~PrintPages() = default;
  virtual int count() const = 0;
  virtual PrintPage page(int index) const = 0;  // from 0
};

class UserPort {
 public:
  virtual ~UserPort() = default;
  // Shows the dialog; returns the chosen button (1-based), 0 when closed without one, and the preselected
  // button when the timeout expires.
  virtual int alert(const Alert& a) = 0;
  // A message window with an OK button; closes by itself after `seconds` when > 0.
  virtual void message(const std::vector<std::string>& lines, const std::string& title, bool centred,
                       int seconds) = 0;
  // Sets the status line (blank for an empty text) and returns the previous text.
  virtual std::string status(const std::string& text) = 0;
  // Runs the action in a progress window; returns whether "&Cancel" was pressed.
  virtual bool progress(const std::string& title, const std::string& text,
                        const std::function<void(ProgressSink&)>& action) = 0;
  // Shows the prompt with its fields' values; on confirmation the values are updated and true returned;
  // false when it was closed or cancelled (the values stay as they were).
  virtual bool prompt(Prompt& p) = 0;
  // A colour for each named entry, as 0x00BBGGRR numbers (0: the program's own colour for it). The default
  // asks them as numbers in a prompt; a toolkit shows colour pickers. False when cancelled (nothing changes).
  struct ColourEntry {
    std::string label;
    int colour = 0;
  };
  virtual bool chooseColours(const std::string& title, std::vector<ColourEntry>& entries) {
    Prompt p;
    p.title = title;
    for (const auto& e : entries) p.fields.push_back({e.label, std::to_string(e.colour), {}, 10});
    if (!prompt(p)) return false;
    for (size_t i = 0; i < entries.size() && i < p.fields.size(); ++i) {
      const std::string& v = p.fields[i].value;
      char* end = nullptr;
      const long c = std::strtol(v.c_str(), &end, 10);
      // a colour is a number; anything else keeps the colour it had
      if (!v.empty() && end && *end == '\0' && c >= 0 && c <= 0xFFFFFF) entries[i].colour = static_cast<int>(c);
    }
    return true;
  }
  // The choice pop-up: a list of items, `initial` (from 1; 0 none) highlighted; the item chosen (from 1), or
  // 0 when left with Esc. Enter or a double click chooses the highlighted item; a printable key chooses at
  // once the first item whose first non-blank character it is (`itemForKey`). The default asks through a
  // dialog with one button per item.
  virtual int choose(const std::string& title, const std::vector<std::string>& items, int initial) {
    Alert a;
    a.title = title;
    a.buttons = items;
    a.vertical = true;
    a.preselected = initial;
    return alert(a);
  }
  // A file name chosen in a save dialog (`save`) or an open dialog: the title, the name proposed (a path) and
  // the filters ("Zip files (*.zip)"). "" when cancelled. The default asks the name in a prompt.
  virtual std::string fileDialog(const std::string& title, const std::string& proposed,
                                 const std::vector<std::string>& filters, bool save) {
    (void)filters, (void)save;
    Prompt p;
    p.title = title;
    p.fields.push_back({"Nome file: ", proposed, {}, 60});
    if (!prompt(p)) return "";
    return p.fields[0].value;
  }
  // The names of the printers installed on this workstation (none known: empty).
  virtual std::vector<std::string> printers() { return {}; }
  // The workstation's default printer ("" when there is none).
  virtual std::string defaultPrinter() { return ""; }
  // The printer setup dialog, starting on `printer`; true with the printer chosen, false when cancelled.
  virtual bool printerSetup(std::string& printer) {
    (void)printer;
    return false;
  }
  // Prints the pages on the named printer as the job `job` from paper tray `tray` (1 to 3; 0 the printer's
  // own), or shows them in the print preview (from which the user may print them; the printer may then be "");
  // false with `problem` (Italian) when the printer cannot be opened.
  virtual bool print(const std::string& printer, const std::string& job, const PrintPages& pages, bool preview,
                     int tray, std::string* problem) {
    (void)printer, (void)job, (void)pages, (void)preview, (void)tray;
    *problem = "Stampante non definita.";
    return false;
  }
  // The wait cursor while work runs (on), the arrow again (off). Calls nest: the arrow comes back with the
  // last "off".
  virtual void busy(bool on) { (void)on; }
};

// The item (from 1) a key chooses in a choice pop-up: the first whose first non-blank character is the key,
// any case; 0 for none.
inline int itemForKey(const std::vector<std::string>& items, char key) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t first = items[i].find_first_not_of(' ');
    if (first != std::string::npos && lower(items[i][first]) == lower(key)) return static_cast<int>(i + 1);
  }
  return 0;
}

}  // namespace fondaco::ui
