// POSIX files with open-file-description locks, and an in-memory stand-in.
#include "base/program_text.h"
#include "xbase/file.h"

#include "xbase/flusher.h"

#include <time.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "base/system_error.h"

namespace fondaco::xbase {

Status File::readSlices(const uint64_t* offsets, size_t n, size_t width, char* out) {
  for (size_t i = 0; i < n; ++i) {
    size_t got = 0;
    XB_RETURN_IF_ERROR(read(offsets[i], out + i * width, width, &got));
    if (got != width)
      return Status::corruption(path() + ": byte " + std::to_string(offsets[i]) + " oltre la fine del file");
  }
  return Status::ok();
}

Status File::readStrided(uint64_t first, uint64_t stride, size_t n, char* out) {
  uint64_t at[512];
  for (size_t done = 0; done < n;) {
    const size_t k = std::min<size_t>(512, n - done);
    for (size_t i = 0; i < k; ++i) at[i] = first + (done + i) * stride;
    XB_RETURN_IF_ERROR(readSlices(at, k, 1, out + done));
    done += k;
  }
  return Status::ok();
}

Status File::readExact(uint64_t off, void* buf, size_t n, const char* what) {
  size_t got = 0;
  XB_RETURN_IF_ERROR(read(off, buf, n, &got));
  if (got != n)
    return Status::corruption(path() + ": il file finisce dentro " + what + " (posizione " + std::to_string(off) +
                              ", " + std::to_string(got) + " di " + std::to_string(n) + " byte)");
  return Status::ok();
}

Status File::lockWaiting(uint64_t off, uint64_t len, LockKind kind, std::chrono::milliseconds patience) {
  using namespace std::chrono;
  const auto until = steady_clock::now() + patience;
  auto pause = microseconds(20);
  while (true) {
    Status s = lock(off, len, kind);
    if (s.code() != Status::Code::kLockConflict || steady_clock::now() >= until) return s;
    std::this_thread::sleep_for(pause);
    if (pause < milliseconds(2)) pause *= 2;
  }
}

std::string replaceExtension(const std::string& path, const std::string& newExt) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + newExt;
  return path.substr(0, dot) + newExt;
}

namespace {

std::string sysError(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + sys::errorText(err);
}

// Whether the file lives on a local file system, whose page cache is the one every reader and writer of the
// file goes through. Network file systems keep their own caching rules: there every read is a pread.
bool localFileSystemType(const struct statfs& fs);
bool localFileSystemType(int fd) {
  struct statfs fs{};
  return ::fstatfs(fd, &fs) == 0 && localFileSystemType(fs);
}
bool localFileSystemType(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x794C7630UL:  // overlayfs
    case 0x2FC12FC1UL:  // zfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

// The same for a file of device `dev`, asked of the system once a second per device at most: a screen opens a
// score of files on one or two file systems. A device's number names one mounted file system while it stays
// mounted; the answer is asked again soon, so that one mounted in its place later is asked about.
bool localFileSystem(int fd, dev_t dev) {
  struct Known {
    dev_t dev;
    bool local;
    std::chrono::steady_clock::time_point asked;
  };
  static std::mutex m;
  static std::vector<Known> known;
  if (dev == 0) return localFileSystemType(fd);  // the file's device unknown
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> g(m);
    for (const Known& k : known)
      if (k.dev == dev && now - k.asked < std::chrono::seconds(1)) return k.local;
  }
  const bool local = localFileSystemType(fd);
  std::lock_guard<std::mutex> g(m);
  std::erase_if(known, [&](const Known& k) { return k.dev == dev || now - k.asked >= std::chrono::seconds(1); });
  known.push_back({dev, local, now});
  return local;
}

// Another program may shorten a file while it is mapped here; touching a mapped page that is no longer in
// the file raises SIGBUS. A copy out of a mapping runs with a way back: the handler jumps out of the copy,
// which then reports that the bytes are not there, and the read goes through pread, which sees the file as
// it is now. A SIGBUS anywhere else is handled as the program would have handled it.
thread_local sigjmp_buf* volatile mappedCopyJump = nullptr;  // volatile: the handler reads it
struct sigaction previousBusAction;

void onBusError(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = mappedCopyJump) {
    mappedCopyJump = nullptr;
    siglongjmp(*jump, 1);
  }
  // not ours: the previous action takes over, and the faulting instruction runs again under it
  sigaction(SIGBUS, &previousBusAction, nullptr);
  (void)sig;
  (void)info;
  (void)context;
}

void installBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa{};
    sa.sa_sigaction = onBusError;
    sigemptyset(&sa.sa_mask);
    // not blocked while handled, so that jumping out leaves the signal mask as it was without saving it
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigaction(SIGBUS, &sa, &previousBusAction);
  });
}

// Copies n bytes out of a mapping; false when the file no longer holds them.
bool copyFromMapping(void* dst, const char* src, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  mappedCopyJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(dst, src, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mappedCopyJump = nullptr;
  return true;
}

// Gathers the byte at first, first + stride, ... out of a mapping under one guard; false when the file no
// longer holds them.
bool gatherStrided(char* out, const char* map, uint64_t first, uint64_t stride, size_t n) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  mappedCopyJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const char* p = map + first;
  for (size_t i = 0; i < n; ++i, p += stride) out[i] = *p;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mappedCopyJump = nullptr;
  return true;
}

// The same over a long stretch, in parts gathered side by side: one core keeps only so many reads from memory
// in flight, and a stride through a large file is bound by them, not by the memory's speed. Each part runs
// under its own guard (the guard is the thread's); false when any part found its bytes gone.
bool gatherStridedInParts(char* out, const char* map, uint64_t first, uint64_t stride, size_t n) {
  constexpr size_t kPart = size_t(1) << 17;  // below this a thread costs more than it brings
  static const size_t cores = [] {
    // the cores this process may run on, which a machine's count overstates under an affinity mask
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return size_t(std::max(1, CPU_COUNT(&set)));
    return size_t(std::max(1u, std::thread::hardware_concurrency()));
  }();
  const size_t parts = std::min<size_t>({4, cores, n / kPart});
  if (parts < 2) return gatherStrided(out, map, first, stride, n);
  const size_t per = (n + parts - 1) / parts;
  std::vector<std::thread> helpers;
  std::vector<char> done(parts, 0);
  size_t k = 1;
  try {
    for (; k < parts; ++k) {
      const size_t a = k * per, m = std::min(n, a + per) - a;
      helpers.emplace_back([&done, k, out, map, first, stride, a, m] {
        done[k] = gatherStrided(out + a, map, first + a * stride, stride, m);
      });
    }
  } catch (const std::system_error&) {
    // no thread to be had: the parts not handed out are gathered here
  }
  bool ok = gatherStrided(out, map, first, stride, std::min(n, per));
  for (size_t j = k; j < parts && ok; ++j) {
    const size_t a = j * per;
    ok = gatherStrided(out + a, map, first + a * stride, stride, std::min(n, a + per) - a);
  }
  for (auto& h : helpers) h.join();
  for (size_t j = 1; j < k; ++j) ok = ok && done[j];
  return ok;
}

// Gathers `width` bytes at each offset out of a mapping under one guard; false when the file no longer holds
// them.
bool gatherFromMapping(char* out, const char* map, const uint64_t* offsets, size_t n, size_t width) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  mappedCopyJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (size_t i = 0; i < n; ++i) {
    if (i + 64 < n) __builtin_prefetch(map + offsets[i + 64]);
    if (width == 1) out[i] = map[offsets[i]];
    else std::memcpy(out + i * width, map + offsets[i], width);
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mappedCopyJump = nullptr;
  return true;
}

// Mappings of files closed lately, kept for the next handle of the same file (its device and inode): their
// pages stay mapped, so that a table opened again (a list, many times a day) reads without faulting them in
// again, and closing it does not tear them down. An entry goes after a minute unused, when too many are kept,
// or when the file is removed or replaced here, so that a removed file's disk space is not held.
class KeptMappings {
 public:
  static KeptMappings& instance() {
    static KeptMappings* kept = [] {
      auto* k = new KeptMappings;  // never destroyed: handles may close during exit
      // a child forked while another thread holds the store finds it free, with the mappings it inherited
      pthread_atfork([] { instance().m_.lock(); }, [] { instance().m_.unlock(); }, [] { instance().m_.unlock(); });
      return k;
    }();
    return *kept;
  }
  void keep(dev_t dev, ino_t ino, char* map, size_t reserved, std::shared_ptr<const KeptData> data) {
    std::vector<Entry> gone;
    {
      std::lock_guard<std::mutex> l(m_);
      expire(&gone);
      entries_.push_back({dev, ino, map, reserved, now(), std::move(data)});
      bytes_ += reserved;
      while (!entries_.empty() && (entries_.size() > kEntries || bytes_ > kBytes)) {
        bytes_ -= entries_.front().reserved;
        gone.push_back(entries_.front());
        entries_.erase(entries_.begin());
      }
    }
    release(gone);
  }
  // The mapping kept of that file when it covers `need` bytes (taken out of the store, with what was kept
  // with it), else none.
  bool take(dev_t dev, ino_t ino, uint64_t need, char** map, size_t* reserved,
            std::shared_ptr<const KeptData>* data = nullptr) {
    std::vector<Entry> gone;
    bool found = false;
    {
      std::lock_guard<std::mutex> l(m_);
      expire(&gone);
      for (size_t i = entries_.size(); i-- > 0;) {
        Entry& e = entries_[i];
        if (e.dev != dev || e.ino != ino) continue;
        bytes_ -= e.reserved;
        if (e.reserved >= need && !found) {
          *map = e.map;
          *reserved = e.reserved;
          if (data) *data = std::move(e.data);
          found = true;
        } else {
          gone.push_back(e);
        }
        entries_.erase(entries_.begin() + static_cast<long>(i));
      }
    }
    release(gone);
    return found;
  }
  // The file is about to be removed or replaced: nothing of it is kept.
  void forget(dev_t dev, ino_t ino) {
    char* map = nullptr;
    size_t reserved = 0;
    while (take(dev, ino, 0, &map, &reserved)) ::munmap(map, reserved);
  }

 private:
  struct Entry {
    dev_t dev;
    ino_t ino;
    char* map;
    size_t reserved;
    int64_t since;
    std::shared_ptr<const KeptData> data;
  };
  static constexpr size_t kEntries = 32;
  static constexpr size_t kBytes = size_t(16) << 30;  // address space, not memory
  static constexpr int64_t kUnusedSeconds = 60;
  static int64_t now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return ts.tv_sec;
  }
  void expire(std::vector<Entry>* gone) {
    const int64_t t = now();
    for (size_t i = entries_.size(); i-- > 0;)
      if (t - entries_[i].since > kUnusedSeconds) {
        bytes_ -= entries_[i].reserved;
        gone->push_back(entries_[i]);
        entries_.erase(entries_.begin() + static_cast<long>(i));
      }
  }
  static void release(const std::vector<Entry>& gone) {
    for (const Entry& e : gone) ::munmap(e.map, e.reserved);
  }
  std::mutex m_;
  std::vector<Entry> entries_;
  size_t bytes_ = 0;
};

void forgetMappingOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) KeptMappings::instance().forget(st.st_dev, st.st_ino);
}

class PosixFile final : public File {
 public:
  // `st` is the file as opened: its size serves the first mapping, made moments later by the first read
  PosixFile(std::string path, int fd, const struct stat& st)
      : File(std::move(path)),
        fd_(fd),
        mappable_(localFileSystem(fd, st.st_dev)),
        absolute_(absolutePath(this->path())),
        opened_(st),
        sizeAsOpened_(static_cast<uint64_t>(st.st_size)) {}
  ~PosixFile() override {
    // the mapping stays for the file's next handle; it holds the open file description, whose locks would
    // outlive the handle with it: they are given back first, every one
    bool unlocked = false;
    if (map_ && (unlocked = setLock(0, 0, F_UNLCK).isOk()))
      KeptMappings::instance().keep(dev_, ino_, map_, reserved_, std::move(leave_));
    else unmap();
    if (syncWhenClosed_) {
      // the open file goes to the flusher, which syncs and closes it; its locks go now, as a close's would
      if ((unlocked || setLock(0, 0, F_UNLCK).isOk()) && flusher::handDescriptor(fd_, absolute_)) return;
      while (::fdatasync(fd_) != 0 && errno == EINTR) {
      }
    }
    ::close(fd_);
  }

  // Reads of a record or a page come from a shared read-only mapping of the file on local file systems: the
  // same page cache as every copy's writes, without a system call per read. The mapping covers the file as
  // it was when mapped and is made again when a read goes past it; only the part inside the file is ever
  // touched. Larger reads (scans' read-ahead, sorting runs) are preads.
  Status readSlices(const uint64_t* offsets, size_t n, size_t width, char* out) override {
    if (mappable_ && n > 0 && width > 0 && width <= kMappedRead) {
      uint64_t end = 0;
      for (size_t i = 0; i < n; ++i) end = std::max(end, offsets[i] + width);
      if (end > mapped_) remap(end);
      if (end <= mapped_ && gatherFromMapping(out, map_, offsets, n, width)) return Status::ok();
      if (end <= mapped_) unmap();  // the file was shortened under the mapping
    }
    return File::readSlices(offsets, n, width, out);
  }

  void keepWith(std::shared_ptr<const KeptData> data) override { leave_ = std::move(data); }
  std::shared_ptr<const KeptData> keptWith() override { return std::exchange(inherited_, nullptr); }

  Status readStrided(uint64_t first, uint64_t stride, size_t n, char* out) override {
    if (mappable_ && n > 0) {
      const uint64_t end = first + (n - 1) * stride + 1;
      if (end > mapped_) remap(end);
      if (end <= mapped_ && gatherStridedInParts(out, map_, first, stride, n)) return Status::ok();
      if (end <= mapped_) unmap();  // the file was shortened under the mapping
    }
    return File::readStrided(first, stride, n, out);
  }

  Status read(uint64_t off, void* buf, size_t n, size_t* got) override {
    if (mappable_ && n <= kMappedRead) {
      if (off + n > mapped_) remap(off + n);
      if (off + n <= mapped_) {
        if (copyFromMapping(buf, map_ + off, n)) {
          *got = n;
          return Status::ok();
        }
        unmap();  // the file was shortened under the mapping: read what it holds now
      }
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::ioError(sysError("impossibile leggere", path(), errno));
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::ok();
  }

  Status write(uint64_t off, const void* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      const ssize_t r =
          ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::ioError(sysError("impossibile scrivere", path(), errno));
      }
      done += static_cast<size_t>(r);
    }
    unsynced_ = true;
    // the file now reaches past what was written: a record just appended reads back through the mapping
    // where it has room, without asking the file's size
    if (map_ && off + n > mapped_ && off + n <= reserved_) mapped_ = off + n;
    return Status::ok();
  }

  Result<uint64_t> size() override {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return Status::ioError(sysError("impossibile leggere gli attributi di", path(), errno));
    return static_cast<uint64_t>(st.st_size);
  }
  std::optional<uint64_t> takeSizeAsOpened() override { return std::exchange(sizeAsOpened_, std::nullopt); }

  Status truncate(uint64_t size) override {
    unmap();  // nothing may stay mapped past the new end
    unsynced_ = true;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
      return Status::ioError(sysError("impossibile accorciare", path(), errno));
    return Status::ok();
  }

  // What this handle wrote goes to the disk; a handle that wrote nothing since has nothing to wait for (a
  // table only read, closed, costs no disk flush).
  Status sync() override {
    if (!unsynced_) return Status::ok();
    if (::fdatasync(fd_) != 0) return Status::ioError(sysError("impossibile scrivere su disco", path(), errno));
    unsynced_ = false;
    return Status::ok();
  }
  Status syncWhenClosed() override {
    syncWhenClosed_ = unsynced_;
    unsynced_ = false;
    return Status::ok();
  }
  Status syncSoon() override {
    if (!unsynced_) return Status::ok();
    if (!flusher::hand(absolute_)) return sync();
    unsynced_ = false;
    return Status::ok();
  }

  Status lock(uint64_t off, uint64_t len, LockKind kind) override {
    return setLock(off, len, kind == LockKind::kShared ? F_RDLCK : F_WRLCK);
  }
  Status unlock(uint64_t off, uint64_t len) override { return setLock(off, len, F_UNLCK); }

 private:
  // reads up to this size come from the mapping: records and pages, and a wide record such as a catalogue
  // row (4 KB and more); longer ones (read-ahead, sorting runs) are preads
  static constexpr size_t kMappedRead = 16384;
  // The file's name from the root, as it was when opened: what the flusher opens, whatever folder the program
  // is in by then.
  static std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
  }

  void unmap() {
    if (map_) ::munmap(map_, reserved_);
    map_ = nullptr;
    mapped_ = 0;
    reserved_ = 0;
  }
  // Makes the file's first `need` bytes readable through the mapping when the file holds them; otherwise
  // leaves the read to pread, which reports the short file. The mapping reserves room beyond the end, so
  // that a file other copies keep appending to is mapped again only now and then: bytes past the end are
  // never touched, and become readable as the file grows over them.
  void remap(uint64_t need) {
    struct stat st{};
    if (opened_.st_size > 0 && static_cast<uint64_t>(opened_.st_size) >= need && !map_) {
      // the first mapping, moments after the open: the file as the open saw it. One shortened since raises
      // SIGBUS in the copy, which then reads through pread, as for a file shortened under any mapping.
      st = opened_;
    } else if (::fstat(fd_, &st) != 0) {
      return;
    }
    opened_.st_size = 0;
    if (static_cast<uint64_t>(st.st_size) < need) return;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (map_ && size <= reserved_) {
      mapped_ = size;
      return;
    }
    unmap();
    installBusHandler();
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    if (KeptMappings::instance().take(dev_, ino_, size, &map_, &reserved_, &inherited_)) {
      mapped_ = size;
      return;
    }
    const size_t reserve = static_cast<size_t>(size + size / 4 + (size_t(1) << 20));
    void* p = ::mmap(nullptr, reserve, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
      mappable_ = false;
      return;
    }
    map_ = static_cast<char*>(p);
    reserved_ = reserve;
    mapped_ = size;
  }

  Status setLock(uint64_t off, uint64_t len, short type) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES) return Status::lockConflict(path() + ": bloccato da altro utente");
      return Status::ioError(sysError("impossibile bloccare", path(), errno));
    }
    return Status::ok();
  }
  int fd_;
  bool mappable_;
  std::string absolute_;
  bool unsynced_ = false;  // written (or shortened) since the last sync
  bool syncWhenClosed_ = false;  // written, to be synced by the flusher once closed
  char* map_ = nullptr;
  uint64_t mapped_ = 0;  // the bytes of the file known to be there
  size_t reserved_ = 0;  // the mapping's length
  // what the file's handle before left, and what this one leaves for the next: only what it set itself,
  // never what it was left and did not take (it may have changed the file since)
  std::shared_ptr<const KeptData> inherited_, leave_;
  dev_t dev_ = 0;        // the file mapped
  ino_t ino_ = 0;
  struct stat opened_{};  // the file as opened, until the first mapping
  std::optional<uint64_t> sizeAsOpened_;  // its size then, until the first question (takeSizeAsOpened)
};

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (cp::upper(static_cast<unsigned char>(a[i])) != cp::upper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string upperName(const std::string& name) {
  std::string up(name);
  for (auto& c : up) c = static_cast<char>(cp::upper(static_cast<unsigned char>(c)));
  return up;
}

// The names in folders searched lately for a name in another case, so that a table opened again without its
// bag (there is none) does not read its whole folder each time. A listing serves while the folder is the same
// folder with the same change and status times; any name made, removed or renamed in it changes them. A
// listing is kept only of a folder on a local file system, and only when the folder's last change was a tenth
// of a second or more before the listing began: a change within the same tick of the clock that stamps the
// times (a few milliseconds on the file systems counted local, which keep nanoseconds) as an earlier one may
// leave the times as they were; a network server keeps its own clock.
class FolderNames {
 public:
  static FolderNames& instance() {
    static auto* f = new FolderNames;  // never destroyed: tables may open during exit
    return *f;
  }
  // The name in `dir` that is `name` in another case; nullopt when there is none. `*folder` tells whether
  // `dir` is there at all.
  std::optional<std::string> find(const std::string& dir, const std::string& name, bool* folder) {
    struct stat st{};
    *folder = ::stat(dir.c_str(), &st) == 0;
    if (!*folder || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string up = upperName(name);
    {
      std::lock_guard<std::mutex> g(m_);
      if (const Listing* l = kept(dir, st)) {
        auto n = l->names.find(up);
        if (n == l->names.end()) return std::nullopt;
        return n->second;
      }
    }
    struct timespec began{};
    ::clock_gettime(CLOCK_REALTIME, &began);
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return std::nullopt;
    Listing l;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dp)) {
      std::string entry(e->d_name);
      std::string entryUp = upperName(entry);
      if (!found && entryUp == up) found = entry;
      l.names.emplace(std::move(entryUp), std::move(entry));  // the first of names alike in case, as a search finds it
    }
    ::closedir(dp);
    constexpr int64_t kSettleNanos = 100'000'000;
    const auto nanos = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    const auto settled = [&](const struct timespec& t) { return nanos(t) + kSettleNanos <= nanos(began); };
    struct statfs fs{};
    if (settled(st.st_mtim) && settled(st.st_ctim) && ::statfs(dir.c_str(), &fs) == 0 && localFileSystemType(fs)) {
      std::lock_guard<std::mutex> g(m_);
      if (known_.size() >= kMostKept) known_.clear();
      known_[dir] = std::move(l);
    }
    return found;
  }

  // Whether `a` or `b` (names exactly as given) is in `dir`, told by the listing kept of the folder as it is
  // now; nullopt when none is kept, or when the listing has either name in another case only.
  std::optional<bool> holdsEither(const std::string& dir, const std::string& a, const std::string& b) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::string upA = upperName(a), upB = upperName(b);
    std::lock_guard<std::mutex> g(m_);
    const Listing* l = kept(dir, st);
    if (!l) return std::nullopt;
    bool any = false;
    for (const auto& [up, name] : {std::pair{&upA, &a}, std::pair{&upB, &b}}) {
      auto n = l->names.find(*up);
      if (n == l->names.end()) continue;
      if (n->second != *name) return std::nullopt;
      any = true;
    }
    return any;
  }

 private:
  struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime{}, ctime{};
    std::unordered_map<std::string, std::string> names;  // upper case -> as on the disk
  };
  static bool sameFolder(const Listing& l, const struct stat& st) {
    return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
           l.mtime.tv_nsec == st.st_mtim.tv_nsec && l.ctime.tv_sec == st.st_ctim.tv_sec &&
           l.ctime.tv_nsec == st.st_ctim.tv_nsec;
  }
  // The listing kept of `dir`, when it is still the folder `st` describes; under m_.
  const Listing* kept(const std::string& dir, const struct stat& st) const {
    auto it = known_.find(dir);
    return it != known_.end() && sameFolder(it->second, st) ? &it->second : nullptr;
  }
  static constexpr size_t kMostKept = 64;
  std::mutex m_;
  std::unordered_map<std::string, Listing> known_;
};

class PosixEnv final : public Env {
 public:
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadOnly: flags |= O_RDONLY; break;
      case OpenMode::kReadWrite: flags |= O_RDWR; break;
      case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
      case OpenMode::kCreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT) return Status::notFound(path + ": file inesistente").withSystemError(err);
      if (err == EEXIST) return Status::invalidArgument(path + ": il file esiste già"_cp).withSystemError(err);
      if (err == EACCES || err == EROFS)
        return Status::readOnly(sysError("impossibile aprire", path, err)).withSystemError(err);
      return Status::ioError(sysError("impossibile aprire", path, err)).withSystemError(err);
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) st = {};
    else if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return Status::invalidArgument(path + ": non è un file"_cp).withSystemError(EISDIR);
    }
    return std::unique_ptr<File>(new PosixFile(path, fd, st));
  }

  bool exists(const std::string& path) override {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  }

  Status remove(const std::string& path) override {
    forgetMappingOf(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Status::ioError(sysError("impossibile cancellare", path, errno));
    return Status::ok();
  }

  Status rename(const std::string& from, const std::string& to) override {
    forgetMappingOf(to);  // replaced
    if (::rename(from.c_str(), to.c_str()) != 0)
      return Status::ioError(sysError("impossibile rinominare " + from + " in", to, errno));
    return Status::ok();
  }

  std::string followLinks(const std::string& path) override {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    ::free(real);
    return out;
  }

  bool eitherExists(const std::string& a, const std::string& b) override {
    // two names of one folder: the listing kept of it tells of both with one question about the folder
    const size_t slash = a.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && b.size() > slash && b.compare(0, slash + 1, a, 0, slash + 1) == 0 &&
        b.find('/', slash + 1) == std::string::npos) {
      if (auto known = FolderNames::instance().holdsEither(a.substr(0, slash), a.substr(slash + 1), b.substr(slash + 1)))
        return *known;
    }
    return Env::eitherExists(a, b);
  }

  std::optional<std::string> resolveFollowingLinks(const std::string& path) override {
    // the usual case in one question: the exact name, a file and no link
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return path;
    return Env::resolveFollowingLinks(path);
  }

  std::optional<std::string> resolve(const std::string& path) override {
    if (exists(path)) return path;
    const size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    bool folder = false;
    auto found = FolderNames::instance().find(dir, name, &folder);
    if (!folder) {
      // the folder itself in another case
      if (slash == std::string::npos || slash == 0) return std::nullopt;
      auto d = resolve(dir);
      if (!d) return std::nullopt;
      dir = *d;
      found = FolderNames::instance().find(dir, name, &folder);
    }
    if (!found) return std::nullopt;
    return (slash == std::string::npos ? std::string() : dir + "/") + *found;
  }
};

}  // namespace

Env* Env::posix() {
  static PosixEnv env;
  return &env;
}

// ---- in memory ----

struct MemEnv::Impl {
  struct Range {
    uint64_t off, len;
    LockKind kind;
    const void* owner;
  };
  struct Node {
    std::string bytes;
    std::vector<Range> locks;
  };
  std::mutex mu;
  std::map<std::string, std::shared_ptr<Node>> files;
};

namespace {

class MemFile final : public File {
 public:
  using Node = MemEnv::Impl::Node;
  MemFile(std::string path, std::shared_ptr<Node> node, std::mutex* mu, bool writable)
      : File(std::move(path)), node_(std::move(node)), mu_(mu), writable_(writable) {}
  ~MemFile() override {
    std::lock_guard<std::mutex> g(*mu_);
    std::erase_if(node_->locks, [this](const auto& r) { return r.owner == this; });
  }
  Status read(uint64_t off, void* buf, size_t n, size_t* got) override {
    std::lock_guard<std::mutex> g(*mu_);
    const auto& b = node_->bytes;
    *got = off >= b.size() ? 0 : std::min<uint64_t>(n, b.size() - off);
    if (*got) std::memcpy(buf, b.data() + off, *got);
    return Status::ok();
  }
  Status write(uint64_t off, const void* buf, size_t n) override {
    if (!writable_) return Status::ioError(path() + ": aperto in sola lettura");
    std::lock_guard<std::mutex> g(*mu_);
    auto& b = node_->bytes;
    if (off + n > b.size()) b.resize(off + n, '\0');
    std::memcpy(b.data() + off, buf, n);
    return Status::ok();
  }
  Result<uint64_t> size() override {
    std::lock_guard<std::mutex> g(*mu_);
    return static_cast<uint64_t>(node_->bytes.size());
  }
  Status truncate(uint64_t size) override {
    std::lock_guard<std::mutex> g(*mu_);
    node_->bytes.resize(size, '\0');
    return Status::ok();
  }
  Status sync() override { return Status::ok(); }
  Status lock(uint64_t off, uint64_t len, LockKind kind) override {
    std::lock_guard<std::mutex> g(*mu_);
    for (const auto& r : node_->locks) {
      if (r.owner == this) continue;
      const bool overlap = off < r.off + r.len && r.off < off + len;
      if (overlap && (kind == LockKind::kExclusive || r.kind == LockKind::kExclusive))
        return Status::lockConflict(path() + ": bloccato da altro utente");
    }
    removeOwn(off, len);
    node_->locks.push_back({off, len, kind, this});
    return Status::ok();
  }
  Status unlock(uint64_t off, uint64_t len) override {
    std::lock_guard<std::mutex> g(*mu_);
    removeOwn(off, len);
    return Status::ok();
  }

 private:
  // Simplified: drops any own range that overlaps (the driver always unlocks exactly what it locked).
  void removeOwn(uint64_t off, uint64_t len) {
    std::erase_if(node_->locks,
                  [&](const auto& r) { return r.owner == this && off < r.off + r.len && r.off < off + len; });
  }
  std::shared_ptr<Node> node_;
  std::mutex* mu_;
  bool writable_;
};

}  // namespace

MemEnv::MemEnv() : impl_(std::make_unique<Impl>()) {}
MemEnv::~MemEnv() = default;

Result<std::unique_ptr<File>> MemEnv::open(const std::string& path, OpenMode mode) {
  std::lock_guard<std::mutex> g(impl_->mu);
  auto it = impl_->files.find(path);
  if (mode == OpenMode::kCreateNew) {
    if (it != impl_->files.end()) return Status::invalidArgument(path + ": il file esiste già"_cp);
    it = impl_->files.emplace(path, std::make_shared<Impl::Node>()).first;
  } else if (mode == OpenMode::kCreate) {
    if (it == impl_->files.end()) it = impl_->files.emplace(path, std::make_shared<Impl::Node>()).first;
    it->second->bytes.clear();
  } else if (it == impl_->files.end()) {
    return Status::notFound(path + ": file inesistente");
  }
  return std::unique_ptr<File>(new MemFile(path, it->second, &impl_->mu, mode != OpenMode::kReadOnly));
}

bool MemEnv::exists(const std::string& path) {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->files.count(path) > 0;
}

Status MemEnv::remove(const std::string& path) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->files.erase(path);
  return Status::ok();
}

Status MemEnv::rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(impl_->mu);
  auto it = impl_->files.find(from);
  if (it == impl_->files.end()) return Status::notFound(from + ": file inesistente");
  auto node = it->second;
  impl_->files.erase(it);
  impl_->files[to] = node;
  return Status::ok();
}

std::optional<std::string> MemEnv::resolve(const std::string& path) {
  std::lock_guard<std::mutex> g(impl_->mu);
  if (impl_->files.count(path)) return path;
  for (const auto& [name, node] : impl_->files)
    if (sameNameIgnoringCase(name, path)) return name;
  return std::nullopt;
}

void MemEnv::put(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> g(impl_->mu);
  auto& n = impl_->files[path];
  if (!n) n = std::make_shared<Impl::Node>();
  n->bytes = std::move(bytes);
}

std::optional<std::string> MemEnv::get(const std::string& path) const {
  std::lock_guard<std::mutex> g(impl_->mu);
  auto it = impl_->files.find(path);
  if (it == impl_->files.end()) return std::nullopt;
  return it->second->bytes;
}

int64_t coarseMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace fondaco::xbase
