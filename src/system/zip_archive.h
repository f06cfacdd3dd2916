// Backup archives: standard zip files (libzip) holding files by their paths relative to a base folder, as
// the backup of a management writes them and its restore reads them back. Other zip tools open them.
//
// Writing never leaves a half archive under the chosen name (it is written beside it and renamed when
// complete). Reading lists and checks every entry before anything is written: an archive is refused whole
// when an entry would land outside the base folder (an absolute path, "..", a link), or when two entries
// name one file (whatever their case). Each entry is then written by the caller's choice of place (the
// restore's staging folder), into a file created new, never more bytes than the entry declares, with its
// CRC checked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"

namespace fondaco::system {

// The entry a backup adds to say what it holds (a section [Backup]: Tipo, Gestione, Anno, Cartella, Creato).
inline constexpr const char* kManifestName = "Fondaco-backup.ini";

struct ZipOutcome {
  bool ok = false;
  bool cancelled = false;
  std::string error;                   // why it failed, in Italian
  std::vector<std::string> files;      // the files written into the archive, as stored
  std::vector<std::string> missing;    // listed names (or patterns) that matched no file: skipped
};

// Progress: done and total (bytes); false cancels.
using ZipProgress = std::function<bool(uint64_t done, uint64_t total)>;

// The names to archive, relative to `base`: plain names, or patterns with "*" and "?" in their last part
// (any case), expanded to the files they match (with `everyFolder`, in `base` and in every folder below
// it). "" lists every file under `base`, folders included. Links are never followed nor listed.
std::vector<std::string> expandNames(const std::string& base, const std::vector<std::string>& names,
                                     std::vector<std::string>* missing, bool everyFolder = false);

// Writes the names (expanded as above) into the archive at `zipPath`, each stored under its relative path,
// and, when `manifest` is not empty, the entry kManifestName holding it; `level` is the deflate level.
ZipOutcome writeZip(const std::string& zipPath, const std::string& base, const std::vector<std::string>& names,
                    int level = 6, const ZipProgress& progress = {}, bool everyFolder = false,
                    const std::string& manifest = "");

// Whether an entry's name stays under the base folder: relative, without "..", not empty.
bool safeEntryName(const std::string& name);

struct ArchiveEntry {
  uint64_t index = 0;
  std::string name;   // as stored, "/" between folders
  uint64_t size = 0;  // uncompressed, as declared
  bool directory = false;
};

class ZipReader {
 public:
  // Opens and checks the archive (see above). The manifest, when there is one, is read; it is not among
  // the entries returned.
  static Result<std::unique_ptr<ZipReader>> open(const std::string& zipPath);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::string& path() const { return path_; }
  const std::vector<ArchiveEntry>& entries() const { return entries_; }
  // The manifest's keys (any case asked as written: "Tipo", "Gestione", ...); empty for an archive without.
  const std::map<std::string, std::string>& manifest() const { return manifest_; }
  // Writes the entry into a new file at `path` (an existing name, or a link, refuses it), never more bytes
  // than it declares, checking its CRC; a failure removes what was written. `done` grows by the bytes
  // written; `progress` sees it against `total` and can cancel.
  Status extract(const ArchiveEntry& e, const std::string& path, uint64_t* done = nullptr, uint64_t total = 0,
                 const ZipProgress& progress = {});

 private:
  ZipReader() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  std::vector<ArchiveEntry> entries_;
  std::map<std::string, std::string> manifest_;
};

}  // namespace fondaco::system
