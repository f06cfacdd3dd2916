// Backup archives: standard zip files (libzip) holding files by their paths relative to a base folder, as
// the backup of a management writes them and its restore reads them back. Other zip tools open them.
//
// Writing never leaves a half archive under the chosen name (it is written beside it and renamed when
// complete); reading refuses an archive with any entry that would land outside the base folder (an
// absolute path, "..", a link in the archive or on the way) before anything is written, and writes each
// file beside its place first, so an interrupted restore leaves whole files only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fondaco::system {

struct ZipOutcome {
  bool ok = false;
  bool cancelled = false;
  std::string error;                   // why it failed, in Italian
  std::vector<std::string> files;      // the files written into (or out of) the archive, as stored
  std::vector<std::string> missing;    // listed names (or patterns) that matched no file: skipped
};

// Progress: done and total (bytes); false cancels.
using ZipProgress = std::function<bool(uint64_t done, uint64_t total)>;

// The names to archive, relative to `base`: plain names, or patterns with "*" and "?" in their last part
// (any case), expanded to the files they match. "" lists every file under `base`, folders included.
std::vector<std::string> expandNames(const std::string& base, const std::vector<std::string>& names,
                                     std::vector<std::string>* missing);

// Writes the names (expanded as above) into the archive at `zipPath`, each stored under its relative path;
// `level` is the deflate level (1 to 9).
ZipOutcome writeZip(const std::string& zipPath, const std::string& base, const std::vector<std::string>& names,
                    int level = 6, const ZipProgress& progress = {});

// Extracts every entry of the archive under `base`, replacing files of the same names (except `keep`, a
// file that must not be replaced, such as the running program).
ZipOutcome extractZip(const std::string& zipPath, const std::string& base, const ZipProgress& progress = {},
                      const std::string& keep = "");

// Whether an entry's name stays under the base folder: relative, without "..", not empty.
bool safeEntryName(const std::string& name);

}  // namespace fondaco::system
