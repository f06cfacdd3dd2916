// The framework's windows as sub-windows of the frame's multiple-document area: a bar of command buttons
// (their keys as shortcuts) and, for a browse, a grid over the browse's rows.
#pragma once

#include <functional>

#include "ui/windows.h"

class QMdiArea;

namespace fondaco::ui::qt {

class QtWindows : public WindowManager {
 public:
  // `area` gives the frame's area (null before the frame exists: then windows float on their own).
  explicit QtWindows(std::function<QMdiArea*()> area) : area_(std::move(area)) {}
  std::unique_ptr<Window> createWindow(const std::string& kind, const std::string& title) override;
  void waitWhileOpen(Window& w, const std::function<bool()>& open) override;
  void post(std::function<void()> action) override;
  int rowHeight() const override;
  int averageCharWidth() const override;

 private:
  std::function<QMdiArea*()> area_;
};

}  // namespace fondaco::ui::qt
