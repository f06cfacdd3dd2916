// The PDF device, over libharu.
#include "reporting/pdf_device.h"

#include <hpdf.h>

#include <algorithm>
#include <cstdio>

namespace fondaco::reporting {

namespace {

// Draws character cells into a libharu document: the constructor creates the document and loads
// the font, `text` puts a string at the cell the page geometry computes, and `save` writes the
// result. Without a font `startPage` and `text` do nothing and `save` answers false, so a caller
// looks at `problem` after construction. The libharu error callback writes into that same string,
// and an error left there makes `save` discard what it wrote.
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Keeps the first error and ignores later ones, which may only follow from it; `save` takes a
// non-empty string as failure.
void onError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* problem = static_cast<std::string*>(user);
  if (!problem->empty()) return;
  char b[96];
  std::snprintf(b, sizeof b, "errore PDF %04X (%u)", static_cast<unsigned>(error), static_cast<unsigned>(detail));
  *problem = b;
}

}  // namespace

struct PdfDevice::Doc {
  HPDF_Doc pdf = nullptr;
  HPDF_Font font = nullptr;
  HPDF_Page page = nullptr;
  ~Doc() {
    if (pdf) HPDF_Free(pdf);
  }
};

PdfDevice::PdfDevice(PdfOptions options) : o_(std::move(options)), doc_(std::make_unique<Doc>()) {
  doc_->pdf = HPDF_New(onError, &problem_);
  if (!doc_->pdf) {
    problem_ = "Documento PDF non creato: memoria insufficiente.";
    return;
  }
  HPDF_SetCompressionMode(doc_->pdf, HPDF_COMP_ALL);
  const std::string file = o_.font.empty() ? kDefaultFont : o_.font;
  const char* name = HPDF_LoadTTFontFromFile(doc_->pdf, file.c_str(), HPDF_TRUE);
  if (name) doc_->font = HPDF_GetFont(doc_->pdf, name, "CP1252");
  if (!doc_->font) {
    problem_ = "Carattere per il PDF non trovato: " + file;
    return;
  }
  if (!o_.title.empty()) HPDF_SetInfoAttr(doc_->pdf, HPDF_INFO_TITLE, o_.title.c_str());
  HPDF_SetInfoAttr(doc_->pdf, HPDF_INFO_CREATOR, "Fondaco");
}

PdfDevice::~PdfDevice() = default;

int PdfDevice::lineChars(Font f) const { return o_.lineChars(f, landscape_); }
int PdfDevice::pageLines(Font f) const { return o_.pageLines(f, landscape_); }

void PdfDevice::startPage() {
  if (!doc_->font) return;
  doc_->page = HPDF_AddPage(doc_->pdf);
  if (!doc_->page) return;
  HPDF_Page_SetWidth(doc_->page, static_cast<HPDF_REAL>(o_.paperWidth(landscape_)));
  HPDF_Page_SetHeight(doc_->page, static_cast<HPDF_REAL>(o_.paperHeight(landscape_)));
  ++pages_;
}

void PdfDevice::text(int row, int col, const std::string& t) {
  if (!doc_->font) return;
  if (!doc_->page) startPage();
  if (!doc_->page || row < 1 || col < 1 || t.empty()) return;
  const double x = o_.cellX(font_, col);
  // PDF measures y from the bottom edge, the cells from the top. For row 1 of portrait A4 at 10
  // per inch the baseline lies about 41.2 points down, so y is 841.89 - 41.2, about 800.7.
  const double y = o_.paperHeight(landscape_) - o_.baselineFromTop(font_, row);
  HPDF_Page_BeginText(doc_->page);
  HPDF_Page_SetFontAndSize(doc_->page, doc_->font, static_cast<HPDF_REAL>(o_.fontSize(font_)));
  HPDF_Page_TextOut(doc_->page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), t.c_str());
  HPDF_Page_EndText(doc_->page);
}

bool PdfDevice::save(const std::string& path) {
  if (!doc_->pdf || !doc_->font) return false;
  if (pages_ == 0) startPage();
  // Written under the part name first, so that a failed save leaves an earlier file at `path` as
  // it was.
  const bool saved = HPDF_SaveToFile(doc_->pdf, partName(path).c_str()) == HPDF_OK && problem_.empty();
  if (!putInPlace(path, saved)) {
    problem_ = "Non \xE8 stato possibile scrivere il file: " + path + (problem_.empty() ? "" : " (" + problem_ + ")");
    return false;
  }
  return true;
}

}  // namespace fondaco::reporting
