// Bringing files back from a backup archive: all of them, or none.
//
// The archive's entries are first written into a staging folder beside the files they replace (a file swap,
// data/file_swap.h, journal "Ripristino"), after the free space was checked against what they declare;
// every table that came out is checked (header, records, memo pointers) and given its tags there; the tables
// in place are then held exclusively (refused while another program or the administrator's tool has one
// open), and only then do the new files take the old ones' places, each table with its memo and bag
// together. Anything short of that leaves every file as it was, and says why. A kill during the swap is
// finished at the next start.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "system/zip_archive.h"

namespace fondaco::system {

struct RestoreFile {
  const ArchiveEntry* entry = nullptr;
  std::string target;  // where it goes (absolute)
};

struct RestoreOptions {
  std::string folder;  // the folder whose files are replaced: every target lies in it
  std::string label;   // what the restore is, for the journal and the messages
  // The tags (name, key) of a table known by its file name; none for a file the program does not know.
  std::function<std::vector<std::pair<std::string, std::string>>(const std::string& fileName)> tags;
  ZipProgress progress;  // bytes written, against the bytes of every entry; false cancels
};

struct RestoreOutcome {
  bool ok = false;
  bool cancelled = false;
  bool pending = false;  // the swap stopped past its point of no return: it is finished at the next opening
  std::string error;     // why nothing was restored, in Italian
  std::vector<std::string> files;  // the files restored (targets)
};

RestoreOutcome restoreFiles(ZipReader& zip, const std::vector<RestoreFile>& files, const RestoreOptions& options);

// Free bytes for a non-privileged writer on the disk holding `folder`.
uint64_t freeSpace(const std::string& folder);

// Files that belong to a running installation, not to its data: never written into a backup, never restored
// (the presence locks, the journals of a maintenance in progress).
bool notForBackup(const std::string& relativePath);

}  // namespace fondaco::system
