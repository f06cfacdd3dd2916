// The headless user-feedback port.
#include "ui/headless.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <chrono>
#include <thread>

namespace fondaco::ui {

// Returns a button number from 1, or 0 for a closed dialog. A scripted answer is used first;
// timeouts, scripted or not, then become the preselected button, and the range check comes last.
int HeadlessPort::alert(const Alert& a) {
  int answer;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
    // answer(caption) queues this marker together with one caption, so taking one caption per
    // marker keeps the two queues in step.
    if (answer == kByCaption) {
      const std::string caption = captions_.front();
      captions_.pop_front();
      answer = 0;
      // a caption as read, without the "&" that marks its accelerator
      auto plain = [](std::string c) {
        c.erase(std::remove(c.begin(), c.end(), '&'), c.end());
        return c;
      };
      // With buttons "&Yes" and "&No", the caption "No" matches at i = 1 and gives 2. No match
      // leaves 0.
      for (size_t i = 0; i < a.buttons.size(); ++i)
        if (plain(a.buttons[i]) == plain(caption)) answer = static_cast<int>(i) + 1;
    }
    // A scripted timeout skips this delay because it has its own wait below.
    if (answer != kTimeout && thinkMillis_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(thinkMillis_));
  } else {
    answer = a.timeoutSeconds > 0 ? kTimeout : a.preselected;
  }
  std::string how;
  if (answer == kTimeout) {
    answer = a.preselected;
    how = " (timeout)";
    // With a pace of 0.01, a 30 second timeout sleeps 300000 microseconds, 0.3 seconds.
    if (pace_ > 0 && a.timeoutSeconds > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(a.timeoutSeconds * pace_ * 1e6)));
    }
  }
  // Covers the scripted number and the preselected one alike: 3 on a dialog of two buttons counts
  // as closed.
  if (answer < 0 || answer > static_cast<int>(a.buttons.size())) answer = 0;
  std::string line = "alert " + a.title + ": " + a.text + " [";
  for (size_t i = 0; i < a.buttons.size(); ++i) line += (i ? "|" : "") + a.buttons[i];
  line += "] -> " + std::to_string(answer) + how;
  transcript_.push_back(line);
  return answer;
}

void HeadlessPort::message(const std::vector<std::string>& lines, const std::string& title, bool, int) {
  std::string line = "message " + title + ":";
  for (const auto& l : lines) line += " " + l;
  transcript_.push_back(line);
}

// Hands back the text it replaces, so a caller can put it back afterwards.
std::string HeadlessPort::status(const std::string& text) {
  std::string previous = status_;
  status_ = text;
  transcript_.push_back("status: " + text);
  return previous;
}

namespace {
class RecordingSink : public ProgressSink {
 public:
  RecordingSink(int cancelAfter) : cancelAfter_(cancelAfter) {}
  void setTotal(long t) override { total = t; }
  void setValue(long v) override { value = v; }
  void setText(const std::string& t) override { text = t; }
  void setTitle(const std::string& t) override { title = t; }
  bool cancelled() override {
    // A negative limit never cancels. With a limit of 3, two polls answer false and the third
    // true; from then on the flag stays set and polls are no longer counted.
    if (!wasCancelled && cancelAfter_ >= 0 && ++polls >= cancelAfter_) wasCancelled = true;
    return wasCancelled;
  }
  long total = 0, value = 0;
  int polls = 0;
  bool wasCancelled = false;
  std::string text, title;

 private:
  int cancelAfter_;
};
}  // namespace

// The action runs to its end inside this call. The limit only takes effect when the action polls
// cancelled(), and it stays set for later progress windows.
bool HeadlessPort::progress(const std::string& title, const std::string& text,
                            const std::function<void(ProgressSink&)>& action) {
  RecordingSink sink(cancelAfter_);
  sink.text = text;
  sink.title = title;
  if (action) action(sink);
  transcript_.push_back("progress " + sink.title + ": " + sink.text + " " + std::to_string(sink.value) + "/" +
                        std::to_string(sink.total) + (sink.wasCancelled ? " (cancelled)" : ""));
  return sink.wasCancelled;
}

bool HeadlessPort::prompt(Prompt& p) {
  std::string line = "prompt " + p.title + ":";
  // The line is built before scripted values are applied, so it records the fields as offered,
  // with hidden ones masked.
  for (const auto& f : p.fields) line += " [" + f.label + (f.hidden ? std::string("***") : f.value) + "]";
  if (promptAnswers_.empty()) {
    transcript_.push_back(line + " -> confirmed");
    return true;
  }
  auto values = std::move(promptAnswers_.front());
  promptAnswers_.pop_front();
  if (values.empty()) {
    transcript_.push_back(line + " -> cancelled");
    return false;
  }
  // A list shorter than the fields leaves the rest unchanged; surplus values are ignored.
  for (size_t i = 0; i < values.size() && i < p.fields.size(); ++i) p.fields[i].value = values[i];
  transcript_.push_back(line + " -> confirmed");
  return true;
}

void HeadlessFrame::addMenu(const std::string& caption, const std::vector<MenuCommand>& commands) {
  menus_.emplace_back(caption, commands);
}

// Ids start at 1 and are not reused, so stopping a timer that is already gone cannot hit a newer
// one.
int HeadlessFrame::startTimer(int seconds, std::function<void()> action, bool singleShot) {
  int id = nextTimer_++;
  timers_[id] = Timer{seconds, singleShot, std::move(action)};
  return id;
}

bool HeadlessFrame::userClose() {
  if (closed_) return true;
  // Returns closed_ rather than the check's answer, so a check that calls closeNow() itself also
  // counts as closed.
  if (!closeCheck_ || closeCheck_()) closed_ = true;
  return closed_;
}

namespace {

// The entry captioned so (any "&", any numbering prefix), in a submenu too, that may be chosen now.
const MenuCommand* findEntry(const std::vector<MenuCommand>& commands, const std::string& command, bool open) {
  for (const auto& c : commands) {
    if (!c.submenu.empty()) {
      if (const MenuCommand* inner = findEntry(c.submenu, command, open && c.enabled)) return inner;
      // An entry with a submenu is never matched by its own caption; the search moves on to its
      // next sibling.
      continue;
    }
    const bool usable = c.enabled && (!c.needsManagement || open);
    // Requiring an action keeps separators out, and both captions are reduced, so "4. &Stampa" is
    // found as "Stampa".
    if (plainCaption(c.caption) == plainCaption(command) && c.action && usable) return &c;
  }
  return nullptr;
}

}  // namespace

bool HeadlessFrame::runCommand(const std::string& menu, const std::string& command) {
  for (const auto& [caption, commands] : menus_) {
    if (plainCaption(caption) != plainCaption(menu)) continue;
    if (const MenuCommand* c = findEntry(commands, command, menusEnabled_)) {
      c->action();
      return true;
    }
  }
  // Also reached when the menu exists but its entry is disabled or still waits for a management.
  return false;
}

void HeadlessFrame::fireTimers(int seconds) {
  // Ids are collected first because an action may start or stop timers: one stopped meanwhile is
  // skipped below, and one started waits for the next call.
  std::vector<int> due;
  for (const auto& [id, t] : timers_) {
    if (t.seconds == seconds) due.push_back(id);
  }
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    // The copy keeps the action alive while it runs, even if its timer is erased here or by the
    // action itself.
    auto action = it->second.action;
    if (it->second.singleShot) timers_.erase(it);
    if (action) action();
  }
}

std::unique_ptr<Frame> HeadlessToolkit::createFrame() {
  auto f = std::make_unique<HeadlessFrame>();
  // Only a borrowed pointer: the caller owns the frame.
  last_ = f.get();
  return f;
}

void HeadlessToolkit::run(Frame& frame, const std::function<void()>& afterShow) {
  if (afterShow) afterShow();
  // The cast is unchecked, so the frame must be a HeadlessFrame, as createFrame() makes.
  if (session_) session_(static_cast<HeadlessFrame&>(frame));
}

HeadlessWindow::HeadlessWindow(std::string kind, std::string title, std::vector<HeadlessWindow*>* list)
    : kind_(std::move(kind)), title_(std::move(title)), list_(list) {
  // The window adds itself to a list it does not own and removes itself when destroyed, so the
  // list must outlive it.
  list_->push_back(this);
}

HeadlessWindow::~HeadlessWindow() { std::erase(*list_, this); }

}  // namespace fondaco::ui

namespace fondaco::ui {

bool HeadlessPort::printerSetup(std::string& printer) {
  transcript_.push_back("printer setup: " + printer + " -> " + (setupAnswer.empty() ? "(annullato)" : setupAnswer));
  // A cancelled setup leaves the caller's printer as it was.
  if (setupAnswer.empty()) return false;
  printer = setupAnswer;
  return true;
}

bool HeadlessPort::print(const std::string& printer, const std::string& job, const PrintPages& pages, bool preview,
                         int tray, std::string* problem) {
  const bool known = std::find(printerNames.begin(), printerNames.end(), printer) != printerNames.end();
  // An unknown printer is refused, except for a preview that names none. A refusal writes its
  // reason through `problem`, which must then point to a string.
  if (!(known || (preview && printer.empty()))) {
    *problem = "Stampante non definita.";
    transcript_.push_back("print " + printer + ": " + *problem);
    return false;
  }
  Printed p{printer, job, preview, tray, {}};
  for (int i = 0; i < pages.count(); ++i) {
    const PrintPage page = pages.page(i);
    // the texts by line, each at the cell its position falls in (cells of a monospaced face)
    std::map<long, std::string> lines;
    for (const PrintText& t : page.texts) {
      std::string& line = lines[std::lround(t.baseline * 100)];
      // At size 10 a cell is about 6.02 wide, so x = 60.2 falls in column 10.
      const auto col = static_cast<size_t>(std::lround(t.x / (t.size * 1233.0 / 2048.0)));
      // Pads with blanks up to the text's end; a later text overwrites the cells it overlaps.
      if (line.size() < col + t.text.size()) line.resize(col + t.text.size(), ' ');
      line.replace(col, t.text.size(), t.text);
    }
    std::vector<std::string> out;
    // Only baselines that carry text give a line, so vertical gaps on the page leave no blank
    // lines.
    for (auto& [y, line] : lines) out.push_back(std::move(line));
    p.pages.push_back(std::move(out));
  }
  transcript_.push_back(std::string(preview ? "preview " : "print ") + printer + " \"" + job + "\": " +
                        std::to_string(p.pages.size()) + " pagine");
  printed.push_back(std::move(p));
  return true;
}

}  // namespace fondaco::ui
