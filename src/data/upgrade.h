// Upgrading a folder's tables to the layouts of a new program version: each table is made again from the
// dictionary and filled from its old copy, field by field by name.
//
// One table at a time, under a file swap of its own (data/file_swap.h, journal "Aggiorna"):
//   1. the old table is opened exclusively and held until its replacement is in place: refused while
//      another program (or the administrator's tool) has it open, and nobody opens it meanwhile;
//   2. the new table is created from the dictionary in the staging folder and every record of the old one
//      appended to it, each new field taking the old field of the same name; a field whose type changed
//      becomes text (new C) or the number the text holds (new N); its tags are built there too;
//   3. the swap puts the new table, memo and bag in the old ones' places together; the old copy is removed,
//      or kept as ".BAK" (memo ".DBK") when some of its values could not be converted.
// A kill at any moment leaves the table either old or new: the next start or F11 finishes or takes back the
// swap (`recover`). Leftovers of an earlier way of upgrading (".OLD", ".BAK", "_name.dbf") hold data: a
// table that has one is not touched, and the outcome says why.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/table.h"

namespace fondaco::data {

// Field `i` of `from`'s current record stored into field `j` of `to`'s, by its meaning whatever the two
// types: text as text (leading blanks kept), a number into a character field as its digits, a text into a
// numeric one as the number it holds, dates, logicals and memos as they are. A value that does not fit the
// new field is refused (never cut), and the field keeps its value. `dryRun` only checks.
Status copyFieldValue(xbase::Table& from, size_t i, xbase::Table& to, size_t j, bool dryRun = false);

struct UpgradeFile {
  int number = 0;    // catalogue row
  std::string path;  // the table file, as it is on disk
};

struct UpgradeOutcome {
  std::vector<std::string> converted;  // tables filled from their old copy, every value kept
  std::vector<std::string> kept;       // tables whose old copy stays (".BAK"), and why
  std::vector<std::string> failed;     // tables not upgraded, and why
  std::vector<std::string> absent;     // tables not there yet (the verification creates them)
  bool ok() const { return kept.empty() && failed.empty(); }
  // Every table, a line each: what failed first, then what kept its old copy, then the rest.
  std::vector<std::string> lines() const;
};

class TableUpgrade {
 public:
  using Layout = std::function<std::vector<xbase::FieldDef>(int number)>;
  // The tags (name, key) a table is given, by catalogue row.
  using Tags = std::function<std::vector<std::pair<std::string, std::string>>(int number)>;
  explicit TableUpgrade(Layout layout, Tags tags = {}) : layout_(std::move(layout)), tags_(std::move(tags)) {}

  // Progress: (records done, records in all) of the table; false stops (the table stays as it was).
  using Progress = std::function<bool(const std::string& file, uint64_t done, uint64_t total)>;
  // Upgrades one table (see above). False when it was not upgraded, or kept its old copy.
  bool upgrade(const UpgradeFile& f, const Progress& progress = {});
  const UpgradeOutcome& outcome() const { return outcome_; }
  // The differences between the old and the new layout the last upgrade met (fields of one name and two
  // types), as "NAME C10 -> N8.2" lines.
  const std::vector<std::string>& typeChanges() const { return typeChanges_; }

  // Finishes or takes back the upgrade of a table a stopped program left in `folder`.
  static Status recover(const std::string& folder, std::vector<std::string>* report);

 private:
  UpgradeOutcome outcome_;
  Layout layout_;
  Tags tags_;
  std::vector<std::string> typeChanges_;
};

}  // namespace fondaco::data
