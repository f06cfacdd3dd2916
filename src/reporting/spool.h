// The pages of a printer job or a preview, recorded as the report draws them into a spool file beside the
// program's temporary files, and read back one page at a time by the printer or the preview: a listing of
// thousands of pages holds in memory only where each page starts.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reporting/page.h"
#include "reporting/report.h"
#include "ui/port.h"

namespace fondaco::reporting {

class SpoolDevice : public CellDevice, public ui::PrintPages {
 public:
  explicit SpoolDevice(PageOptions options = {});
  // Why the spool file could not be made or written ("" when all is well).
  const std::string& problem() const { return problem_; }

  int lineChars(Font f) const override { return o_.lineChars(f, landscape_); }
  int pageLines(Font f) const override { return o_.pageLines(f, landscape_); }
  void startPage() override;
  void endPage() override {}
  void text(int row, int col, const std::string& text) override;

  int count() const override { return static_cast<int>(starts_.size()); }
  ui::PrintPage page(int index) const override;

 private:
  PageOptions o_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  struct Start {
    long offset;
    bool landscape;
  };
  std::vector<Start> starts_;
  std::string problem_;
};

}  // namespace fondaco::reporting
