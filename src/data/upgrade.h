// Upgrading a management's tables to the layouts of a new program version: each table file is moved aside,
// made again empty from the dictionary, and filled from the old copy, field by field by name.
//
// The phases, over the files of one folder:
//   1. `moveAside`: the table's bag is deleted, the table renamed to ".OLD", its memo to ".FPO" (".DBO" for a
//      dBase memo). A table whose ".OLD" or ".BAK" is still there (an earlier upgrade stopped half way, or
//      one whose data could not all be converted) is not touched: its old copy would be overwritten.
//   2. the caller creates the missing tables from the dictionary (the management's verification);
//   3. `convert`: the new table's bag deleted (its tags are built at the end), every record of the ".OLD"
//      appended to the new table, each new field taking the old field
//      of the same name; a field whose type changed becomes text (new C) or the number the text holds
//      (new N); then the old table becomes ".BAK" and its memo ".DBK";
//   4. `cleanUp`: the ".BAK"/".DBK" copies are deleted, except for a table some of whose values could not
//      be converted (or whose conversion failed): its old copy is the only one, so it stays and is reported;
//   5. the caller rebuilds the tags (the verification again).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace fondaco::data {

struct UpgradeFile {
  int number = 0;    // catalogue row
  std::string path;  // the table file, as it is on disk
};

struct UpgradeOutcome {
  std::vector<std::string> converted;  // tables filled from their old copy, every value kept
  std::vector<std::string> kept;       // tables whose old copy stays (".BAK"), and why
  std::vector<std::string> failed;     // tables not upgraded, and why
  bool ok() const { return kept.empty() && failed.empty(); }
};

class TableUpgrade {
 public:
  using Layout = std::function<std::vector<xbase::FieldDef>(int number)>;
  explicit TableUpgrade(Layout layout) : layout_(std::move(layout)) {}

  bool moveAside(const UpgradeFile& f);
  // Progress: (records done, records in all) of the table; false stops.
  using Progress = std::function<bool(const std::string& file, uint64_t done, uint64_t total)>;
  bool convert(const UpgradeFile& f, const Progress& progress = {});
  void cleanUp(const UpgradeFile& f);
  const UpgradeOutcome& outcome() const { return outcome_; }
  // The differences between the old and the new layout the last convert met (fields of one name and two
  // types), as "NAME C10 -> N8.2" lines.
  const std::vector<std::string>& typeChanges() const { return typeChanges_; }

 private:
  UpgradeOutcome outcome_;
  Layout layout_;
  std::vector<std::string> lossy_;  // files whose ".BAK" must stay
  std::vector<std::string> typeChanges_;
};

}  // namespace fondaco::data
