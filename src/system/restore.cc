// Restoring files from a backup archive through a staging folder.
#include "system/restore.h"

#include <sys/statvfs.h>

#include <filesystem>
#include <memory>

#include "base/codepage.h"
#include "data/file_swap.h"
#include "xbase/check.h"
#include "xbase/file.h"
#include "xbase/table.h"

namespace fondaco::system {

namespace fs = std::filesystem;

namespace {

bool hasExtension(const std::string& path, const char* ext) { return cp::equalNoCase(fs::path(path).extension().string(), ext); }

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

uint64_t freeSpace(const std::string& folder) {
  struct statvfs s;
  if (::statvfs(folder.c_str(), &s) != 0) return UINT64_MAX;  // unknown: the writes will tell
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

bool notForBackup(const std::string& relativePath) {
  const std::string name = fs::path(relativePath).filename().string();
  if (cp::equalNoCase(name, "Presenze.lck")) return true;
  for (const char* swap : {data::kUpgradeSwap, data::kRestoreSwap})
    for (const char* ext : {".jnl", ".jnl.new"})
      if (cp::equalNoCase(name, std::string(swap) + ext)) return true;
  return false;
}

RestoreOutcome restoreFiles(ZipReader& zip, const std::vector<RestoreFile>& files, const RestoreOptions& o) {
  RestoreOutcome out;
  auto refuse = [&](const std::string& why) {
    out.error = why;
    return out;
  };
  if (files.empty()) return refuse("L'archivio non contiene file da ripristinare.");

  // the room it needs, as its entries declare it (an entry never writes more), with the bags built beside
  uint64_t total = 0;
  for (const auto& f : files) total += f.entry->size;
  const uint64_t room = freeSpace(o.folder);
  const uint64_t margin = total / 10 + (8u << 20);
  if (room != UINT64_MAX && total + margin > room)
    return refuse("Spazio su disco insufficiente per il ripristino in " + o.folder + ": servono circa " +
                  megabytes(total + margin) + ", ne restano " + megabytes(room) + ".");

  auto begun = data::FileSwap::begin(o.folder, data::kRestoreSwap, o.label);
  if (!begun) return refuse(begun.status().message());
  data::FileSwap& swap = **begun;

  // the tables given their tags here: their bags in the archive, if any, are not taken
  auto tagsOf = [&](const std::string& target) {
    return o.tags && hasExtension(target, ".dbf") ? o.tags(fs::path(target).filename().string())
                                                 : std::vector<std::pair<std::string, std::string>>{};
  };
  std::vector<std::string> indexed;
  for (const auto& f : files)
    if (!tagsOf(f.target).empty()) indexed.push_back(cp::upper(fs::path(f.target).replace_extension(".cdx").string()));
  auto builtHere = [&](const std::string& target) {
    return hasExtension(target, ".cdx") && std::find(indexed.begin(), indexed.end(), cp::upper(target)) != indexed.end();
  };

  // 1. every entry written whole into the staging folder
  struct Staged {
    const RestoreFile* file;
    std::string path;
  };
  std::vector<Staged> staged;
  uint64_t done = 0;
  for (const auto& f : files) {
    if (builtHere(f.target)) continue;
    auto at = swap.stage(f.target);
    if (!at) return refuse(at.status().message());
    if (Status s = zip.extract(*f.entry, *at, &done, total, o.progress); !s) {
      out.cancelled = s.code() == Status::Code::kCancelled;
      return refuse(s.message());
    }
    staged.push_back({&f, *at});
    data::swapStep("estratto");
  }

  // 2. every table checked, and given its tags
  for (const auto& s : staged) {
    if (!hasExtension(s.path, ".dbf")) continue;
    xbase::CheckReport report;
    if (Status st = xbase::checkTable(s.path, &report, nullptr, 5); !st)
      return refuse("Tabella danneggiata nell'archivio: " + s.file->entry->name + ": " + st.message());
    if (!report.ok())
      return refuse("Tabella danneggiata nell'archivio: " + s.file->entry->name + ": " + report.problems.front());
    const auto tags = tagsOf(s.file->target);
    if (tags.empty()) {
      // a bag left from the table replaced would lead to records it no longer has
      const std::string bag = fs::path(s.file->target).replace_extension(".cdx").string();
      bool restored = false;
      for (const auto& f : files) restored = restored || cp::equalNoCase(f.target, bag);
      if (!restored) swap.replaceToo(bag);
      continue;
    }
    if (auto b = swap.stage(fs::path(s.file->target).replace_extension(".cdx").string()); !b) return refuse(b.status().message());
    xbase::OpenOptions exclusive;
    exclusive.exclusive = true;
    auto t = xbase::Table::open(s.path, exclusive);
    if (!t) return refuse("Tabella danneggiata nell'archivio: " + s.file->entry->name + ": " + t.status().message());
    for (const auto& [tag, key] : tags)
      if (Status st = (*t)->createTag(tag, key); !st)
        return refuse("Indice " + tag + " della tabella " + s.file->entry->name + " non costruibile: " + st.message());
    if (Status st = (*t)->close(); !st) return refuse(st.message());
  }
  data::swapStep("controllato");

  // 3. the tables in place held: nobody else has one open, and nobody opens one until the swap is over
  std::vector<std::unique_ptr<xbase::Table>> held;
  for (const auto& s : staged) {
    if (!hasExtension(s.path, ".dbf")) continue;
    const auto there = xbase::Env::posix()->resolve(s.file->target);
    if (!there) continue;
    xbase::OpenOptions exclusive;
    exclusive.exclusive = true;
    exclusive.readOnly = true;
    auto t = xbase::Table::open(*there, exclusive);
    if (!t) {
      if (t.status().code() == Status::Code::kLockConflict)
        return refuse("La tabella " + *there + " \xE8 in uso da un altro programma.");
      continue;  // a damaged table in place is simply replaced
    }
    held.push_back(std::move(*t));
  }

  // 4. in place, together
  if (Status s = swap.commit(); !s) {
    out.pending = data::FileSwap::pending(o.folder, data::kRestoreSwap);
    return refuse(s.message());
  }
  for (const auto& s : staged) out.files.push_back(s.file->target);
  out.ok = true;
  return out;
}

}  // namespace fondaco::system
