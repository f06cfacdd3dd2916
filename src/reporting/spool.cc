// The spool file: per text its row, column and font, its length and its bytes.
#include "reporting/spool.h"

#include <cstdint>

namespace fondaco::reporting {

namespace {

// Texts are appended to a temporary file as a fixed header followed by their bytes, while memory
// keeps the offset and orientation of each page's start. A page is read back by replaying the
// records from its offset up to the next page's offset, or up to the end of the file for the last
// page. Drawing and reading share one file position, which startPage moves to the end.
struct Record {
  int32_t row, col;
  uint8_t font;
  uint32_t length;
};

}  // namespace

SpoolDevice::SpoolDevice(PageOptions options) : o_(options) {
  // an unnamed temporary file: removed by the system whatever way the program ends
  file_.reset(std::tmpfile());
  if (!file_) problem_ = "Non \xE8 stato possibile creare il file temporaneo di stampa.";
}

void SpoolDevice::startPage() {
  if (!file_) return;
  std::fflush(file_.get());
  // C streams need a flush or a seek between reading and writing, and a page may have been read
  // just before.
  std::fseek(file_.get(), 0, SEEK_END);
  starts_.push_back({std::ftell(file_.get()), landscape_});
}

void SpoolDevice::text(int row, int col, const std::string& t) {
  if (!file_ || t.empty()) return;
  // Text drawn before any startPage opens the first page itself, so every record belongs to a
  // page.
  if (starts_.empty()) startPage();
  const Record r{row, col, static_cast<uint8_t>(font_), static_cast<uint32_t>(t.size())};
  if (std::fwrite(&r, sizeof r, 1, file_.get()) != 1 || std::fwrite(t.data(), 1, t.size(), file_.get()) != t.size())
    if (problem_.empty()) problem_ = "Scrittura non riuscita del file temporaneo di stampa (disco pieno?).";
}

ui::PrintPage SpoolDevice::page(int index) const {
  ui::PrintPage p;
  if (!file_ || index < 0 || index >= count()) return p;
  const Start& s = starts_[static_cast<size_t>(index)];
  p.landscape = s.landscape;
  p.widthPt = o_.paperWidth(s.landscape);
  p.heightPt = o_.paperHeight(s.landscape);
  std::FILE* f = file_.get();
  std::fflush(f);
  std::fseek(f, 0, SEEK_END);
  const long end = static_cast<size_t>(index) + 1 < starts_.size() ? starts_[static_cast<size_t>(index) + 1].offset
                                                                     : std::ftell(f);
  std::fseek(f, s.offset, SEEK_SET);
  long at = s.offset;
  while (at < end) {
    Record r{};
    // A short read or a length above 1 MiB ends the page, keeping the texts already read.
    if (std::fread(&r, sizeof r, 1, f) != 1 || r.length > 1u << 20) break;
    std::string t(r.length, ' ');
    if (std::fread(t.data(), 1, r.length, f) != r.length) break;
    // Padding counts too: with the usual 16-byte header, a text of 5 bytes advances by 21.
    at += static_cast<long>(sizeof r + r.length);
    const Font font = static_cast<Font>(r.font);
    p.texts.push_back({o_.cellX(font, r.col), o_.baselineFromTop(font, r.row), o_.fontSize(font), std::move(t)});
  }
  return p;
}

}  // namespace fondaco::reporting
