// A PDF file as a device of character cells: each page drawn into the document as the report reaches it (a
// listing of thousands of pages keeps only the pages' text operators, never the table's rows), text in DejaVu Sans Mono
// embedded in the file, so that the columns align and every Windows-1252 letter ("è", "à", "€") is exact.
#pragma once

#include <memory>
#include <string>

#include "reporting/page.h"
#include "reporting/report.h"

namespace fondaco::reporting {

struct PdfOptions : PageOptions {
  std::string font;  // the monospaced TrueType file ("": DejaVu Sans Mono)
  std::string title, author;
};

class PdfDevice : public CellDevice {
 public:
  explicit PdfDevice(PdfOptions options = {});
  ~PdfDevice() override;
  PdfDevice(const PdfDevice&) = delete;
  PdfDevice& operator=(const PdfDevice&) = delete;

  // Why the document cannot be made or written ("" when all is well).
  const std::string& problem() const { return problem_; }

  int lineChars(Font f) const override;
  int pageLines(Font f) const override;
  void startPage() override;
  void endPage() override {}
  void text(int row, int col, const std::string& text) override;
  int pages() const { return pages_; }

  // Writes the document; false (and `problem`) when it could not be written.
  bool save(const std::string& path);

 private:
  struct Doc;
  PdfOptions o_;
  std::unique_ptr<Doc> doc_;
  int pages_ = 0;
  std::string problem_;
};

}  // namespace fondaco::reporting
