// The main frame as the program's logic sees it: caption, status line items, the font, the wallpaper, the
// "Servizio" commands, timers and the close check. The Qt adapter implements it with a multiple-document
// window; the headless toolkit records what was asked, so the application object is tested without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/port.h"
#include "ui/windows.h"

namespace fondaco::ui {

struct FontSpec {
  std::string face = "Courier New";
  int points = 12;
  bool operator==(const FontSpec&) const = default;
};

// What the status line shows beside the messages: the year, the management and the user.
struct StatusItems {
  std::string year, management, user;
};

struct MenuCommand {
  std::string caption;  // "&" marks the accelerator; "" is a separator
  std::function<void()> action;
  std::vector<MenuCommand> submenu;  // a submenu instead of an action
  bool enabled = true;
  bool needsManagement = false;  // disabled until enableMenus(), when a management is first selected
  std::string statusTip;         // shown on the status line while the entry is highlighted
};

// A caption without its "&" marks and its numbering prefix ("4. Gestione finestre" -> "Gestione finestre").
inline std::string plainCaption(const std::string& caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out += c;
  if (out.size() > 3 && out[1] == '.' && out[2] == ' ') out.erase(0, 3);
  return out;
}

class Frame {
 public:
  virtual ~Frame() = default;
  virtual void setCaption(const std::string& text) = 0;
  virtual std::string caption() const = 0;
  virtual void setStatusItems(const StatusItems& items) = 0;
  virtual void setFont(const FontSpec& font) = 0;
  // The image tiled as background; "" for none.
  virtual void setWallpaper(const std::string& path) = 0;
  // A drop-down menu of the menu bar with its commands, in order.
  virtual void addMenu(const std::string& caption, const std::vector<MenuCommand>& commands) = 0;
  // The menu listing the open windows of the frame (choosing one brings it to the front).
  virtual void addWindowMenu(const std::string& caption) { (void)caption; }
  // Enables every entry that waited for a management (and is available).
  virtual void enableMenus() {}
  // Runs the action every `seconds` (once when singleShot) on the user-interface thread; returns its id.
  virtual int startTimer(int seconds, std::function<void()> action, bool singleShot = false) = 0;
  virtual void stopTimer(int id) = 0;
  // Asked when the user closes the frame: true lets it close.
  virtual void setCloseCheck(std::function<bool()> check) = 0;
  // Files dropped on the frame (their paths).
  virtual void setFilesDropped(std::function<void(const std::vector<std::string>&)> handler) = 0;
  // Brings a minimised frame back to its normal size.
  virtual void restore() = 0;
  // Closes the frame without asking the close check again (the check already ran, or there is none).
  virtual void closeNow() = 0;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual UserPort& port() = 0;
  virtual std::unique_ptr<Frame> createFrame() = 0;
  // The framework's windows inside the frame.
  virtual WindowManager& windows() = 0;
  // Shows the frame, runs `afterShow` once it is visible, and runs the event loop until the frame closes.
  virtual void run(Frame& frame, const std::function<void()>& afterShow) = 0;
  // Shows the named splash image for a moment; nothing when there is no such image.
  virtual void splash(const std::string& image, int milliseconds) = 0;
  // Opens a file or folder with the program the desktop associates with it; false when none could.
  virtual bool openDocument(const std::string& path) = 0;
  // A short tone of the given pitch and length.
  virtual void tone(int hertz, int milliseconds) = 0;
  // Opens a web address (http or https) in the desktop's browser; false when none could.
  virtual bool openUrl(const std::string& url) {
    (void)url;
    return false;
  }
  // Starts a program of the desktop (found on the PATH by the caller) without waiting for it.
  virtual bool startProgram(const std::string& path) {
    (void)path;
    return false;
  }
};

}  // namespace fondaco::ui
