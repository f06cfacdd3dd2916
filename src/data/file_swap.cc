// Files replaced together under a journal.
#include "data/file_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/codepage.h"
#include "base/program_text.h"
#include "base/system_error.h"
#include "xbase/file.h"

namespace fondaco::data {

namespace fs = std::filesystem;

namespace {

// The hook lives inside the function, so it is constructed on first use. It is one for the whole
// process, shared by every swap.
std::function<void(std::string_view)>& stepHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

Status systemError(const std::string& what, int errnum) {
  return Status::ioError(what + ": " + sys::errorText(errnum)).withSystemError(errnum);
}

// The file (or folder) reaches the disk.
void syncPath(const std::string& path) {
  // A read-only descriptor is enough for fsync and can be had for a folder too; syncing the folder
  // is what makes the renames and removals in it durable. A symbolic link is not followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Uses lstat, so a symbolic link counts as present even when what it points to is gone.
bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("Impossibile spostare " + from + " in " + to, errno);
  return Status::ok();
}

// Every name of the folder equal to `name` whatever its case.
std::vector<std::string> variants(const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (cp::equalNoCase(n, name)) out.push_back(n);
  }
  return out;
}

// A name not taken yet: `path`, or `path` with a number added.
std::string freeName(const std::string& path) {
  // Both tests are needed: lexists sees the exact name, resolve a file in use under another case.
  // With "a.dbf" taken, the next candidates are "a.dbf1", "a.dbf2" and so on.
  if (!lexists(path) && !xbase::Env::posix()->resolve(path)) return path;
  for (int k = 1; k < 1000; ++k) {
    const std::string p = path + std::to_string(k);
    if (!lexists(p) && !xbase::Env::posix()->resolve(p)) return p;
  }
  return path + ".copia";
}

bool plainLine(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

// What recovery needs to finish a swap after a restart. The staged and slot paths are relative to
// the staging folder, such as "d1/a.dbf" and "old/1", while target and path are absolute. An empty
// keepAs means that the replaced file is deleted.
struct Journal {
  std::string label, phase;
  struct New {
    std::string staged, target;
  };
  struct Old {
    std::string path, slot, keepAs;
  };
  std::vector<New> news;
  std::vector<Old> olds;
};

// Empty fields are kept, the last one included: a path, "old/1" and nothing after the second tab
// still give three parts, which is how a replaced file without a keepAs is written.
std::vector<std::string> splitTabs(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t tab; (tab = s.find('\t', at)) != std::string::npos; at = tab + 1) out.push_back(s.substr(at, tab - at));
  out.push_back(s.substr(at));
  return out;
}

Result<Journal> readJournal(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::ioError("Giornale non leggibile: " + path);
  Journal j;
  std::string line;
  if (!std::getline(in, line) || line != "FONDACO-SCAMBIO 1") return Status::corruption("Giornale non riconosciuto: " + path);
  while (std::getline(in, line)) {
    // Only the first space separates the key, so paths that contain spaces come through whole in
    // the rest of the line.
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (key == "etichetta") {
      j.label = rest;
    } else if (key == "fase") {
      j.phase = rest;
    } else if (key == "nuovo") {
      auto parts = splitTabs(rest);
      if (parts.size() != 2) return Status::corruption("Giornale danneggiato: " + path);
      j.news.push_back({parts[0], parts[1]});
    } else if (key == "vecchio") {
      auto parts = splitTabs(rest);
      if (parts.size() != 3) return Status::corruption("Giornale danneggiato: " + path);
      j.olds.push_back({parts[0], parts[1], parts[2]});
    } else if (key != "fine") {
      return Status::corruption("Giornale danneggiato: " + path);
    }
  }
  if (j.phase != "preparazione" && j.phase != "scambio" && j.phase != "pulizia")
    return Status::corruption("Giornale danneggiato: " + path);
  return j;
}

// The text is written to a ".new" file, synced, and then renamed over the journal. A crash
// therefore leaves either the previous journal or the new one under the real name, not a mixture.
// The folder is synced last so that the rename itself is durable before the caller moves any file.
Status writeJournalFile(const std::string& folder, const std::string& name, const Journal& j) {
  std::ostringstream out;
  out << "FONDACO-SCAMBIO 1\n"
      << "etichetta " << j.label << "\n"
      << "fase " << j.phase << "\n";
  for (const auto& n : j.news) out << "nuovo " << n.staged << "\t" << n.target << "\n";
  for (const auto& o : j.olds) out << "vecchio " << o.path << "\t" << o.slot << "\t" << o.keepAs << "\n";
  out << "fine\n";  // a journal cut short has no last line
  const std::string text = out.str();
  const std::string path = (fs::path(folder) / (name + ".jnl")).string();
  const std::string fresh = path + ".new";
  ::unlink(fresh.c_str());
  // O_EXCL refuses an existing name, which is why a leftover from an interrupted write is unlinked
  // first.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return systemError("Impossibile scrivere il giornale " + fresh, errno);
  size_t done = 0;
  // write may accept only part of the text or be interrupted by a signal, so the loop continues
  // from the bytes already done.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error number is saved first, because close and unlink may overwrite errno.
      const int e = errno;
      ::close(fd);
      ::unlink(fresh.c_str());
      return systemError("Impossibile scrivere il giornale " + fresh, e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(fresh.c_str());
    return systemError("Impossibile scrivere il giornale " + fresh, e);
  }
  ::close(fd);
  if (Status s = renameFile(fresh, path); !s) {
    ::unlink(fresh.c_str());
    return s;
  }
  syncPath(folder);
  return Status::ok();
}

// The last phase: replaced files removed or kept, the staging folder and the journal gone.
Status finish(const std::string& folder, const std::string& name, Journal& j) {
  const std::string staging = (fs::path(folder) / (name + ".tmp")).string();
  // The phase is recorded before any old copy is touched. From then on a restart only repeats this
  // cleanup and doesn't try to move files into place again. When recovery arrives with the phase
  // already set, the journal isn't rewritten.
  if (j.phase != "pulizia") {
    j.phase = "pulizia";
    XB_RETURN_IF_ERROR(writeJournalFile(folder, name, j));
    swapStep("pulizia");
  }
  for (const auto& o : j.olds) {
    // Files without a keepAs stay in their slot and disappear with the staging folder below.
    if (o.keepAs.empty()) continue;
    const std::string slot = staging + "/" + o.slot;
    if (!lexists(slot)) continue;  // kept already
    // The kept files must leave the staging folder before it is removed, and freeName keeps them
    // from overwriting an earlier copy.
    XB_RETURN_IF_ERROR(renameFile(slot, freeName(o.keepAs)));
    syncPath(fs::path(o.keepAs).parent_path().string());
  }
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return systemError("Impossibile togliere la cartella " + staging, ec.value());
  ::unlink((fs::path(folder) / (name + ".jnl")).c_str());
  syncPath(folder);
  return Status::ok();
}

}  // namespace

void setSwapStepHook(std::function<void(std::string_view)> hook) { stepHook() = std::move(hook); }

void swapStep(std::string_view step) {
  if (stepHook()) stepHook()(step);
}

FileSwap::FileSwap(std::string folder, std::string name, std::string label)
    : folder_(std::move(folder)), name_(std::move(name)), label_(std::move(label)) {
  staging_ = (fs::path(folder_) / (name_ + ".tmp")).string();
}

// A swap that goes out of scope without a finished commit is discarded. When done_ is set the
// files are left alone, either because nothing remains or because recover needs them.
FileSwap::~FileSwap() {
  if (!done_) abandon();
}

bool FileSwap::pending(const std::string& folder, const std::string& name) {
  return lexists((fs::path(folder) / (name + ".jnl")).string()) || lexists((fs::path(folder) / (name + ".tmp")).string());
}

Result<std::unique_ptr<FileSwap>> FileSwap::begin(const std::string& folder, const std::string& name,
                                                  const std::string& label) {
  std::error_code ec;
  const std::string abs = fs::absolute(folder, ec).lexically_normal().string();
  if (pending(abs, name))
    return Status::invalidArgument("Un'operazione interrotta va completata prima: " + (fs::path(abs) / (name + ".jnl")).string());
  // The journal has one item per line, so a label with a tab or a line break would corrupt it and
  // is replaced by a fixed word.
  std::unique_ptr<FileSwap> swap(new FileSwap(abs, name, plainLine(label) ? label : std::string("operazione")));
  Journal j;
  j.label = swap->label_;
  j.phase = "preparazione";
  // the journal first: a staging folder is never there without it
  if (Status s = writeJournalFile(abs, name, j); !s) {
    swap->done_ = true;
    return s;
  }
  if (::mkdir(swap->staging_.c_str(), 0700) != 0 || ::mkdir((swap->staging_ + "/old").c_str(), 0700) != 0) {
    // Saved before abandon, whose own system calls can change errno.
    const int e = errno;
    swap->abandon();
    swap->done_ = true;
    return systemError("Impossibile creare la cartella " + swap->staging_, e);
  }
  swapStep("preparato");
  return swap;
}

// Reserves a place for the new content of target and returns the path where the caller must write
// it before commit; the target itself isn't touched yet. The target must lie below the swap's
// folder, and a name repeated in another case is refused, because both would claim the same file.
Result<std::string> FileSwap::stage(const std::string& target) {
  std::error_code ec;
  const fs::path abs = fs::absolute(target, ec).lexically_normal();
  const std::string t = abs.string();
  if (!plainLine(t)) return Status::invalidArgument("Nome di file non ammesso: " + t);
  const fs::path rel = abs.lexically_relative(folder_);
  if (rel.empty() || *rel.begin() == ".." || rel == ".")
    return Status::invalidArgument(t + " non sta nella cartella " + folder_);
  for (const auto& n : staged_)
    if (cp::equalNoCase(n.target, t)) return Status::invalidArgument("File ripetuto: " + t);
  // the swap's own files are never a target
  const std::string first = rel.begin()->string();
  for (const char* own : {".tmp", ".jnl", ".jnl.new"})
    if (cp::equalNoCase(first, name_ + own)) return Status::invalidArgument("Nome di file riservato: " + t);
  // the folders on the way, made when missing; never a file or a link in their place
  fs::path at(folder_);
  for (auto it = rel.begin(); std::next(it) != rel.end(); ++it) {
    at /= *it;
    struct stat st;
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return Status::invalidArgument("Il percorso passa per un collegamento: " + at.string());
      if (!S_ISDIR(st.st_mode)) return Status::invalidArgument("Al posto della cartella " + at.string() + " c'\xE8 un file");
    } else if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) {
      return systemError("Impossibile creare la cartella " + at.string(), errno);
    }
  }
  const std::string dir = abs.parent_path().string();
  auto known = dirs_.find(dir);
  // Each target folder gets its own staging subfolder, "d1" for the first, "d2" for the second, so
  // files with the same name in different folders don't collide.
  if (known == dirs_.end()) {
    struct stat a, b;
    if (::stat(dir.c_str(), &a) != 0) return systemError("Cartella non accessibile: " + dir, errno);
    if (::stat(staging_.c_str(), &b) != 0) return systemError("Cartella non accessibile: " + staging_, errno);
    // rename can't move a file between file systems, so this is found out here, before any file in
    // use has been moved.
    if (a.st_dev != b.st_dev)
      return Status::invalidArgument("La cartella " + dir + " sta su un altro disco: i file non vi si possono sostituire insieme");
    const std::string sub = "d" + std::to_string(dirs_.size() + 1);
    if (::mkdir((staging_ + "/" + sub).c_str(), 0700) != 0) return systemError("Impossibile creare la cartella " + staging_ + "/" + sub, errno);
    known = dirs_.emplace(dir, sub).first;
  }
  const std::string staged = known->second + "/" + abs.filename().string();
  staged_.push_back({staged, t});
  return staging_ + "/" + staged;
}

void FileSwap::replaceToo(const std::string& path, const std::string& keepAs) {
  std::error_code ec;
  extra_.emplace_back(fs::absolute(path, ec).lexically_normal().string(), keepAs);
}

void FileSwap::keepReplaced(const std::string& target, const std::string& keepAs) {
  std::error_code ec;
  // The key is upper-cased because commit looks it up by the upper-cased staged target, so the two
  // calls may spell the name in different cases.
  keep_[cp::upper(fs::absolute(target, ec).lexically_normal().string())] = keepAs;
}

Status FileSwap::writeJournal(const char* phase, const std::vector<New>& news, const std::vector<Replaced>& olds) const {
  Journal j;
  j.label = label_;
  j.phase = phase;
  for (const auto& n : news) j.news.push_back({n.staged, n.target});
  for (const auto& o : olds) j.olds.push_back({o.path, o.slot, o.keepAs});
  return writeJournalFile(folder_, name_, j);
}

// Replaces all the staged files, or puts the old ones back if a move fails. The order matters: new
// content is synced, the full plan is journalled, old files move to their slots, new ones take
// their places, and only then are the old ones disposed of. If it returns an error before the
// journal records the exchange, the destructor discards the staging folder.
Status FileSwap::commit() {
  if (done_) return Status::invalidArgument("Sostituzione gi\xE0 conclusa");
  // 1. every staged file whole on the disk
  for (const auto& n : staged_) {
    struct stat st;
    const std::string p = staging_ + "/" + n.staged;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::notFound("File preparato mancante: " + p);
    syncPath(p);
  }
  for (const auto& [dir, sub] : dirs_) syncPath(staging_ + "/" + sub);

  // 2. what goes and what comes, in the names found on the disk
  std::vector<New> news;
  std::vector<Replaced> olds;
  // A path may be reached both from a staged file and from replaceToo. Listing it twice would make
  // the second rename fail, so the first listing stands, with its keepAs.
  auto already = [&](const std::string& path) {
    for (const auto& o : olds)
      if (o.path == path) return true;
    return false;
  };
  // Every case variant of the name is moved out of the way, but only the one in use takes keepAs;
  // the others are deleted during cleanup. Slots are numbered across all folders, "old/1",
  // "old/2", so equal names can't clash there.
  auto replace = [&](const std::string& dir, const std::string& name, const std::string& chosen, const std::string& keepAs) {
    for (const auto& v : variants(dir, name)) {
      const std::string path = (fs::path(dir) / v).string();
      if (already(path)) continue;
      olds.push_back({path, "old/" + std::to_string(olds.size() + 1), v == chosen ? keepAs : std::string()});
    }
  };
  for (const auto& n : staged_) {
    const fs::path t(n.target);
    const std::string dir = t.parent_path().string();
    // a file there under another case keeps its name: the new one takes the place of the one in use
    std::string target = n.target;
    if (!lexists(target))
      if (auto found = xbase::Env::posix()->resolve(target)) target = *found;
    const auto keep = keep_.find(cp::upper(n.target));
    replace(dir, t.filename().string(), fs::path(target).filename().string(), keep == keep_.end() ? std::string() : keep->second);
    news.push_back({n.staged, target});
  }
  for (const auto& [path, keepAs] : extra_) {
    const fs::path p(path);
    std::string chosen = p.filename().string();
    if (auto found = xbase::Env::posix()->resolve(path)) chosen = fs::path(*found).filename().string();
    replace(p.parent_path().string(), p.filename().string(), chosen, keepAs);
  }

  // 3. the point of no return
  XB_RETURN_IF_ERROR(writeJournal("scambio", news, olds));
  swapStep("scambio");

  size_t oldsMoved = 0, newsMoved = 0;
  Status moved;
  // All old files leave before any new one arrives, since a rename onto an occupied name would
  // destroy the old file and leave nothing to put back. On failure the break skips the increment,
  // so the counter is exactly the number of moves to undo.
  for (; moved.isOk() && oldsMoved < olds.size(); ++oldsMoved) {
    moved = renameFile(olds[oldsMoved].path, staging_ + "/" + olds[oldsMoved].slot);
    if (!moved.isOk()) break;
    swapStep("vecchio");
  }
  for (; moved.isOk() && newsMoved < news.size(); ++newsMoved) {
    moved = renameFile(staging_ + "/" + news[newsMoved].staged, news[newsMoved].target);
    if (!moved.isOk()) break;
    swapStep("nuovo");
  }
  if (!moved.isOk()) {
    // taken back while it still can be: the moves made so far undone, in reverse
    bool undone = true;
    // The new files go back first because they occupy the names that the old ones need. The rename
    // stands before "&& undone", so the remaining files are still tried after one has failed.
    for (size_t k = newsMoved; k-- > 0;)
      undone = renameFile(news[k].target, staging_ + "/" + news[k].staged).isOk() && undone;
    for (size_t k = oldsMoved; k-- > 0;)
      undone = renameFile(staging_ + "/" + olds[k].slot, olds[k].path).isOk() && undone;
    // With everything back in place, the journal returns to the preparation phase, so a restart
    // discards the staging folder instead of completing the exchange. done_ stays false and the
    // destructor cleans up.
    if (undone && writeJournal("preparazione", {}, {}).isOk()) return moved;
    done_ = true;  // the journal stays: recover() finishes it
    return Status::ioError(moved.message() + "; la sostituzione sar\xE0 completata alla prossima apertura");
  }
  // The moves must be durable before finish records the cleanup phase, because after that recovery
  // no longer repeats them.
  for (const auto& [dir, sub] : dirs_) syncPath(dir);
  syncPath(staging_ + "/old");

  // 4. what was replaced goes, or stays under the names asked
  Journal j;
  j.label = label_;
  j.phase = "scambio";
  for (const auto& n : news) j.news.push_back({n.staged, n.target});
  for (const auto& o : olds) j.olds.push_back({o.path, o.slot, o.keepAs});
  done_ = true;
  return finish(folder_, name_, j);
}

void FileSwap::abandon() {
  if (done_) return;
  done_ = true;
  std::error_code ec;
  fs::remove_all(staging_, ec);
  ::unlink((fs::path(folder_) / (name_ + ".jnl")).c_str());
  syncPath(folder_);
}

// Brings an interrupted swap to a definite end, chosen by the journal's phase: preparation is
// thrown away, an exchange is carried forward, a cleanup is resumed. It can itself be interrupted
// and run again, since each move first checks what is already there. report may be null.
Status FileSwap::recover(const std::string& folder, const std::string& name, std::vector<std::string>* report) {
  const std::string journal = (fs::path(folder) / (name + ".jnl")).string();
  const std::string staging = (fs::path(folder) / (name + ".tmp")).string();
  auto tell = [&](const std::string& line) {
    if (report) report->push_back(line);
  };
  if (!lexists(journal)) {
    // a staging folder is made after its journal and removed before it: alone, it holds nothing in use
    if (lexists(staging)) {
      std::error_code ec;
      fs::remove_all(staging, ec);
      if (ec) return systemError("Impossibile togliere la cartella " + staging, ec.value());
    }
    return Status::ok();
  }
  auto read = readJournal(journal);
  if (!read) return read.status();
  Journal& j = *read;
  if (j.phase == "preparazione") {
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (ec) return systemError("Impossibile togliere la cartella " + staging, ec.value());
    ::unlink(journal.c_str());
    syncPath(folder);
    tell(j.label + ": interrotto prima di sostituire i file; tutto \xE8 rimasto com'era.");
    return Status::ok();
  }
  if (j.phase == "scambio") {
    for (const auto& o : j.olds) {
      const std::string slot = staging + "/" + o.slot;
      // An occupied slot means that the old file was already moved, and what now stands at its
      // path may be the new one, which must stay. A missing path leaves nothing to move.
      if (lexists(slot) || !lexists(o.path)) continue;
      XB_RETURN_IF_ERROR(renameFile(o.path, slot));
    }
    for (const auto& n : j.news) {
      const std::string staged = staging + "/" + n.staged;
      // A staged file that is gone has already reached its target.
      if (!lexists(staged)) continue;
      XB_RETURN_IF_ERROR(renameFile(staged, n.target));
    }
    for (const auto& n : j.news) syncPath(fs::path(n.target).parent_path().string());
    tell(j.label + ": interrotto durante la sostituzione dei file; completato ora.");
  } else {
    tell(j.label + ": completato ora (restavano da togliere le vecchie copie).");
  }
  return finish(folder, name, j);
}

}  // namespace fondaco::data
