// A user-feedback port without a display: answers come from a script, and everything shown is recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <functional>
#include <map>
#include <memory>

#include "ui/frame.h"
#include "ui/port.h"
#include "ui/windows.h"

namespace fondaco::ui {

class HeadlessPort : public UserPort {
 public:
  // Answers for the next dialogs, in order: a button number, 0 (closed), or kTimeout (the dialog waits out
  // its timeout, giving the preselected button). A dialog with no scripted answer times out when it has a
  // timeout and otherwise gets its preselected button, as a user pressing Enter would.
  static constexpr int kTimeout = -1;
  void answer(int button) { answers_.push_back(button); }
  // The button (or choice item) of that caption; none of that caption closes the dialog (0).
  void answer(const std::string& caption) {
    answers_.push_back(kByCaption);
    captions_.push_back(caption);
  }
  // Values for the next prompt's fields, in order; a prompt without scripted values is confirmed unchanged,
  // and an empty list cancels it.
  void answerPrompt(std::vector<std::string> values) { promptAnswers_.push_back(std::move(values)); }
  // Progress windows whose action polls cancelled() this many times are cancelled on that poll.
  void cancelProgressAfter(int polls) { cancelAfter_ = polls; }
  // Real time, for tests where other processes go on meanwhile: a dialog that times out waits its timeout
  // times `pace` seconds, and a scripted answer comes after `thinkMillis` milliseconds. Both 0 by default.
  void setPace(double pace, int thinkMillis = 0) {
    pace_ = pace;
    thinkMillis_ = thinkMillis;
  }
  void busy(bool on) override { busyDepth_ += on ? 1 : (busyDepth_ > 0 ? -1 : 0); }
  int busyDepth() const { return busyDepth_; }
  // The printers this workstation has.
  std::vector<std::string> printerNames;
  std::vector<std::string> printers() override { return printerNames; }
  std::string defaultPrinter() override { return printerNames.empty() ? "" : printerNames.front(); }
  // The printer setup answers this printer (empty: the dialog is cancelled).
  std::string setupAnswer;
  bool printerSetup(std::string& printer) override;
  // What was printed or previewed: the printer, the job, whether previewed, and each page's texts by line.
  struct Printed {
    std::string printer, job;
    bool preview = false;
    int tray = 0;
    std::vector<std::vector<std::string>> pages;
  };
  std::vector<Printed> printed;
  bool print(const std::string& printer, const std::string& job, const PrintPages& pages, bool preview,
             int tray, std::string* problem) override;

  int alert(const Alert& a) override;
  void message(const std::vector<std::string>& lines, const std::string& title, bool centred, int seconds) override;
  std::string status(const std::string& text) override;
  bool progress(const std::string& title, const std::string& text,
                const std::function<void(ProgressSink&)>& action) override;
  bool prompt(Prompt& p) override;

  // What was shown, one entry per dialog, message, status change or progress window, as readable lines:
  // "alert <title>: <text> [buttons] -> <answer>", "message <title>: ...", "status: ...", "progress ...".
  const std::vector<std::string>& transcript() const { return transcript_; }
  void clearTranscript() { transcript_.clear(); }
  const std::string& statusText() const { return status_; }

 private:
  static constexpr int kByCaption = -2;
  std::deque<int> answers_;
  std::deque<std::string> captions_;
  std::deque<std::vector<std::string>> promptAnswers_;
  std::vector<std::string> transcript_;
  std::string status_;
  int cancelAfter_ = -1;
  double pace_ = 0;
  int thinkMillis_ = 0;
  int busyDepth_ = 0;
};

// A frame without a display: it keeps what it was asked to show, and its timers fire when a test says so.
class HeadlessFrame : public Frame {
 public:
  void setCaption(const std::string& text) override { caption_ = text; }
  std::string caption() const override { return caption_; }
  void setStatusItems(const StatusItems& items) override { items_ = items; }
  void setFont(const FontSpec& font) override { font_ = font; }
  void setWallpaper(const std::string& path) override { wallpaper_ = path; }
  void addMenu(const std::string& caption, const std::vector<MenuCommand>& commands) override;
  void addWindowMenu(const std::string& caption) override { menus_.emplace_back(caption, std::vector<MenuCommand>{}); }
  void enableMenus() override { menusEnabled_ = true; }
  bool menusEnabled() const { return menusEnabled_; }
  int startTimer(int seconds, std::function<void()> action, bool singleShot) override;
  void stopTimer(int id) override { timers_.erase(id); }
  void setCloseCheck(std::function<bool()> check) override { closeCheck_ = std::move(check); }
  void setFilesDropped(std::function<void(const std::vector<std::string>&)> handler) override {
    dropped_ = std::move(handler);
  }
  void restore() override {}
  void closeNow() override { closed_ = true; }

  // What a user would do: close the frame (the close check decides), drop files, run a menu command.
  bool userClose();
  void dropFiles(const std::vector<std::string>& paths) {
    if (dropped_) dropped_(paths);
  }
  bool runCommand(const std::string& menu, const std::string& command);
  // Fires every timer whose period is `seconds` (single-shot timers are removed once fired).
  void fireTimers(int seconds);

  struct Timer {
    int seconds;
    bool singleShot;
    std::function<void()> action;
  };
  const std::map<int, Timer>& timers() const { return timers_; }
  const StatusItems& statusItems() const { return items_; }
  const FontSpec& font() const { return font_; }
  const std::string& wallpaper() const { return wallpaper_; }
  bool closed() const { return closed_; }
  const std::vector<std::pair<std::string, std::vector<MenuCommand>>>& menus() const { return menus_; }

 private:
  std::string caption_, wallpaper_;
  StatusItems items_;
  FontSpec font_;
  std::map<int, Timer> timers_;
  int nextTimer_ = 1;
  std::function<bool()> closeCheck_;
  std::function<void(const std::vector<std::string>&)> dropped_;
  std::vector<std::pair<std::string, std::vector<MenuCommand>>> menus_;
  bool menusEnabled_ = false;
  bool closed_ = false;
};

// A window without a display: it keeps its title and geometry; a test closes or activates it as a user would.
class HeadlessWindow : public Window {
 public:
  HeadlessWindow(std::string kind, std::string title, std::vector<HeadlessWindow*>* list);
  ~HeadlessWindow() override;
  void setTitle(const std::string& title) override { title_ = title; }
  std::string title() const override { return title_; }
  Geometry geometry() const override { return geometry_; }
  void setGeometry(const Geometry& g) override { geometry_ = g; }
  bool minimised() const override { return minimised_; }
  void show() override { shown_ = true; }
  void bringToFront() override { ++fronted_; }
  void setCloseRequest(std::function<void()> handler) override { closeRequest_ = std::move(handler); }
  void setActivated(std::function<void()> handler) override { activated_ = std::move(handler); }
  void setCommands(const std::vector<WindowCommand>& commands) override { commands_ = commands; }
  void showGrid(GridSource* source) override { grid_ = source; }
  void refreshGrid() override { ++refreshed_; }
  void showPanel(PanelSource* source, int width) override {
    panel_ = source;
    panelWidth_ = width;
  }
  void refreshPanel() override { ++panelRefreshed_; }
  void showInfo(const InfoRows& above, const InfoRows& below) override {
    above_ = above;
    below_ = below;
  }
  void showBarControls(const std::vector<BarControl>& controls) override { controls_ = controls; }
  const std::vector<BarControl>& barControls() const { return controls_; }
  // The user clicks the bar's control with that caption: a check box changes state; false when there is none.
  bool clickBarControl(const std::string& caption) {
    for (auto& c : controls_)
      if (c.caption == caption) {
        if (c.checkBox) c.checked = !c.checked;
        if (c.toggled) c.toggled(c.checkBox ? c.checked : true);
        return true;
      }
    return false;
  }
  const InfoRows& infoAbove() const { return above_; }
  const InfoRows& infoBelow() const { return below_; }
  int panelWidth() const override { return panelWidth_; }
  PanelSource* panel() const { return panel_; }
  int panelRefreshed() const { return panelRefreshed_; }

  // A key pressed in the window: the enabled command with that key runs.
  bool press(int key) {
    for (auto& c : commands_)
      if (c.key == key && c.enabled && c.action) {
        c.action();
        return true;
      }
    return false;
  }
  // A command chosen by its caption (a menu entry, the system menu).
  bool choose(const std::string& caption) {
    for (auto& c : commands_)
      if (c.caption == caption && c.enabled && c.action) {
        c.action();
        return true;
      }
    return false;
  }
  const std::vector<WindowCommand>& commands() const { return commands_; }
  GridSource* grid() const { return grid_; }
  int refreshed() const { return refreshed_; }

  void userClose() {
    if (closeRequest_) closeRequest_();
  }
  void userActivate() {
    if (activated_) activated_();
  }
  const std::string& kind() const { return kind_; }
  bool shown() const { return shown_; }
  int fronted() const { return fronted_; }
  bool minimised_ = false;

 private:
  std::string kind_, title_;
  std::vector<HeadlessWindow*>* list_;
  Geometry geometry_;
  bool shown_ = false;
  int fronted_ = 0;
  std::function<void()> closeRequest_, activated_;
  std::vector<WindowCommand> commands_;
  GridSource* grid_ = nullptr;
  int refreshed_ = 0;
  PanelSource* panel_ = nullptr;
  int panelWidth_ = 0, panelRefreshed_ = 0;
  InfoRows above_, below_;
  std::vector<BarControl> controls_;
};

// Windows without a display, listed while they exist; rows of 16 and characters of 8 pixels.
class HeadlessWindows : public WindowManager {
 public:
  std::unique_ptr<Window> createWindow(const std::string& kind, const std::string& title) override {
    return std::make_unique<HeadlessWindow>(kind, title, &open_);
  }
  // A window waited on runs the test's session for it (picking a row, closing it); the wait ends there.
  void waitWhileOpen(Window& w, const std::function<bool()>& open) override {
    if (modal && open()) modal(static_cast<HeadlessWindow&>(w));
  }
  std::function<void(HeadlessWindow&)> modal;
  // Posted actions wait until the test runs them.
  void post(std::function<void()> action) override { posted_.push_back(std::move(action)); }
  void runPosted() {
    while (!posted_.empty()) {
      auto action = std::move(posted_.front());
      posted_.erase(posted_.begin());
      action();
    }
  }
  int rowHeight() const override { return 16; }
  int averageCharWidth() const override { return 8; }
  const std::vector<HeadlessWindow*>& open() const { return open_; }
  // The window whose title begins with `title` (a browse's title carries its status after the module's).
  HeadlessWindow* find(const std::string& title) const {
    for (auto* w : open_)
      if (w->title().rfind(title, 0) == 0) return w;
    return nullptr;
  }

 private:
  std::vector<HeadlessWindow*> open_;
  std::vector<std::function<void()>> posted_;
};

// The toolkit without a display: its frames are HeadlessFrames; run() shows the frame, runs afterShow and
// then whatever the test set as the user's session (by default, nothing: the loop ends at once).
class HeadlessToolkit : public Toolkit {
 public:
  HeadlessPort& headlessPort() { return port_; }
  UserPort& port() override { return port_; }
  WindowManager& windows() override { return windows_; }
  HeadlessWindows& headlessWindows() { return windows_; }
  std::unique_ptr<Frame> createFrame() override;
  void run(Frame& frame, const std::function<void()>& afterShow) override;
  void splash(const std::string& image, int milliseconds) override {
    splashes_.push_back(image + ":" + std::to_string(milliseconds));
  }
  bool openUrl(const std::string& url) override {
    opened_.push_back(url);
    return true;
  }
  bool startProgram(const std::string& path) override {
    opened_.push_back(path);
    return true;
  }
  bool openDocument(const std::string& path) override {
    opened_.push_back(path);
    return true;
  }
  void tone(int hertz, int milliseconds) override {
    tones_.push_back(std::to_string(hertz) + "/" + std::to_string(milliseconds));
  }
  const std::vector<std::string>& opened() const { return opened_; }
  const std::vector<std::string>& tones() const { return tones_; }

  // What the "user" does once the frame is shown.
  void setSession(std::function<void(HeadlessFrame&)> session) { session_ = std::move(session); }
  HeadlessFrame* lastFrame() const { return last_; }
  const std::vector<std::string>& splashes() const { return splashes_; }

 private:
  HeadlessPort port_;
  HeadlessWindows windows_;
  std::function<void(HeadlessFrame&)> session_;
  HeadlessFrame* last_ = nullptr;
  std::vector<std::string> splashes_, opened_, tones_;
};

}  // namespace fondaco::ui
