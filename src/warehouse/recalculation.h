// The stock recalculation (`RICALCOLO`): every stock figure of a management made again from its document rows.
// The situation per warehouse (table 23), per customer or supplier (table 25) and the articles' totals (table
// 17) are worked out in memory by replaying the rows in document order (index 1 of table 22) with the same
// arithmetic as each posting, then written in one pass over each table. The caller has the management to
// itself (no other program inside: its presence lock held exclusively) and its tables closed elsewhere.
//
// Nothing is changed until the replay is over: a recalculation cancelled or stopped before then leaves every
// figure as it was. While the figures are written, a mark file in the management's folder says so; a program
// killed meanwhile leaves it, and the management is reported as needing a recalculation until one completes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/calendar.h"
#include "data/workspace.h"

namespace fondaco::warehouse {

// The mark of a recalculation whose writing did not end, in the management's data folder.
inline constexpr const char* kRecalculationMark = "Ricalcolo.interrotto";
bool recalculationPending(const std::string& managementFolder);

struct RecalcOptions {
  // Rows dated after it are left out (the end of the management's year); empty: every row.
  cal::Day upTo = cal::kEmpty;
  // The management's data folder, where the mark is written.
  std::string managementFolder;
  // Told the phase, the work done and the whole; false asks to stop (heard until the figures are written).
  std::function<bool(const std::string& phase, uint64_t done, uint64_t total)> progress;
  // The memory the figures worked out may take before the replay is split into passes over groups of articles.
  size_t memoryBudget = size_t(256) << 20;
  // The stock at a past date (the inventory, the year's closing): the situation per warehouse replayed into a
  // work table of its layout, which the caller holds open in this slot to itself; the situation, the parties'
  // figures and the articles are only read then, and nothing needs the management to itself.
  int workTable = 0;
};

enum class RecalcEnd { kCompleted, kCancelled, kFailed };

struct RecalcResult {
  RecalcEnd end = RecalcEnd::kFailed;
  uint64_t rows = 0;       // rows replayed
  uint64_t refused = 0;    // rows whose figures would not fit their fields: left out, each traced
  int passes = 0;
  std::string message;     // for the user, ";" a line break
};

RecalcResult RICALCOLO(data::Workspace& ws, const RecalcOptions& options);

}  // namespace fondaco::warehouse
