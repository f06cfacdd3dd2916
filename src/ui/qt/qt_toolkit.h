// The Qt 6 Widgets toolkit: the main multiple-document frame, the user-feedback dialogs (button dialogs with
// timeouts, message windows, progress with "&Cancel", prompts) and the status line. Texts arrive as
// Windows-1252 and are converted here, at the edge.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "ui/frame.h"
#include "ui/port.h"
#include "ui/qt/qt_windows.h"

class QWidget;

namespace fondaco::ui::qt {

QString fromCp1252(const std::string& text);
std::string toCp1252(const QString& text);
// "&OK" keeps its accelerator; "&&" stays a literal ampersand.
QString caption(const std::string& text);

class QtFrame;

class QtPort : public UserPort {
 public:
  int alert(const Alert& a) override;
  void message(const std::vector<std::string>& lines, const std::string& title, bool centred, int seconds) override;
  std::string status(const std::string& text) override;
  void busy(bool on) override;
  bool progress(const std::string& title, const std::string& text,
                const std::function<void(ProgressSink&)>& action) override;
  bool prompt(Prompt& p) override;
  int choose(const std::string& title, const std::vector<std::string>& items, int initial) override;
  bool chooseColours(const std::string& title, std::vector<ColourEntry>& entries) override;
  std::string fileDialog(const std::string& title, const std::string& proposed, const std::vector<std::string>& filters,
                         bool save) override;
  std::vector<std::string> printers() override;
  std::string defaultPrinter() override;
  bool printerSetup(std::string& printer) override;
  bool print(const std::string& printer, const std::string& job, const PrintPages& pages, bool preview, int tray,
             std::string* problem) override;

  void setFrame(QtFrame* frame) { frame_ = frame; }
  // Once the program is asked to end, no dialog opens any more: each answers as if closed at once.
  void setClosing() { closing_ = true; }
  bool closing() const { return closing_; }

 private:
  QWidget* parent() const;
  QtFrame* frame_ = nullptr;
  std::string status_;
  int busyDepth_ = 0;
  bool closing_ = false;
};

class QtToolkit : public Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;
  UserPort& port() override { return port_; }
  std::unique_ptr<Frame> createFrame() override;
  WindowManager& windows() override { return windows_; }
  void run(Frame& frame, const std::function<void()>& afterShow) override;
  void splash(const std::string& image, int milliseconds) override;
  bool openDocument(const std::string& path) override;
  bool openUrl(const std::string& url) override;
  bool startProgram(const std::string& path) override;
  void tone(int hertz, int milliseconds) override;

  // Ends the program as closing its frame would (its close check runs), also while the start-up is still
  // asking something: the open dialog closes, later ones are not shown, and the frame closes as soon as
  // it is there. Used on SIGTERM.
  void requestClose();
  // A picture of the frame once it is shown (for the documentation and tests); "" for none.
  void setScreenshotPath(std::string path) { screenshot_ = std::move(path); }

 private:
  QtPort port_;
  QtFrame* frame_ = nullptr;
  QtWindows windows_;
  std::string screenshot_;
};

}  // namespace fondaco::ui::qt
