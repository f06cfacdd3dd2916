// The paper of a print job and where the character cells of the three printing fonts fall on it: the one
// geometry of the PDF file, the printer and the preview, so that a listing breaks its pages alike on all three.
#pragma once

#include <algorithm>

#include "reporting/report.h"

namespace fondaco::reporting {

struct PageOptions {
  double widthPt = 595.28, heightPt = 841.89;  // A4, portrait
  double marginPt = 28.35;                     // 1 cm on every side
  double linesPerInch = 6;
  // The smallest font size in points (the user's "MinPrnFont"): a font below it takes it, and its cells
  // grow with it.
  double minPoints = 0;

  // A monospaced face's advance: DejaVu Sans Mono's, 1233 of 2048 units per em.
  static constexpr double kAdvance = 1233.0 / 2048.0;
  static double perInch(Font f) { return f == Font::k10 ? 10 : f == Font::k12 ? 12 : 17; }
  // Ten per inch is 12 points, twelve 10 points, seventeen 7 points.
  double fontSize(Font f) const { return std::max(72.0 / perInch(f) / kAdvance, minPoints); }
  double charWidth(Font f) const { return fontSize(f) * kAdvance; }
  // A line as high as the font asks, at least the printer's lines per inch.
  double lineHeight(Font f) const { return std::max(72.0 / linesPerInch, fontSize(f) * 1.15); }
  double paperWidth(bool landscape) const { return landscape ? heightPt : widthPt; }
  double paperHeight(bool landscape) const { return landscape ? widthPt : heightPt; }
  int lineChars(Font f, bool landscape) const {
    return static_cast<int>((paperWidth(landscape) - 2 * marginPt) / charWidth(f));
  }
  int pageLines(Font f, bool landscape) const {
    return static_cast<int>((paperHeight(landscape) - 2 * marginPt) / lineHeight(f));
  }
  // Where the text of cell (row, col), both from 1, starts: x from the left edge, y of its baseline from the
  // paper's top.
  double cellX(Font f, int col) const { return marginPt + (col - 1) * charWidth(f); }
  double baselineFromTop(Font f, int row) const {
    const double line = lineHeight(f);
    return marginPt + row * line - (line - fontSize(f)) / 2;
  }
};

}  // namespace fondaco::reporting
