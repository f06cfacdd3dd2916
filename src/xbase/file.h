// The operating-system calls the table driver makes, behind one small interface so that tests and fuzzers
// can put in-memory or failing files in their place.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "xbase/status.h"

namespace fondaco::xbase {

enum class LockKind { kShared, kExclusive };

// What a handle worked out from a file's bytes and leaves for the file's next handle (see File::keepWith).
struct KeptData {
  virtual ~KeptData() = default;
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at off; *got tells how many were there (fewer at the end of the file).
  virtual Status read(uint64_t off, void* buf, size_t n, size_t* got) = 0;
  virtual Status write(uint64_t off, const void* buf, size_t n) = 0;
  virtual Result<uint64_t> size() = 0;
  // The size the file had when it was opened, given once, to the first question right after the open (none
  // where the open did not see it, and from the second question on).
  virtual std::optional<uint64_t> takeSizeAsOpened() { return std::nullopt; }
  virtual Status truncate(uint64_t size) = 0;
  virtual Status sync() = 0;
  // What was written is handed to the flusher, which syncs it a moment later on a thread of its own (see
  // flusher.h); files that have no flusher sync at once.
  virtual Status syncSoon() { return sync(); }
  // The same for a file about to be closed: what was written goes to the disk a moment after the close, on
  // the flusher's thread, however the file is renamed or removed meanwhile (the flusher is handed the open
  // file itself, its locks given back first). Nothing may be written after it. A file that must be on the
  // disk before what follows (a rename that puts it in place) is synced by sync() first.
  virtual Status syncWhenClosed() { return sync(); }
  // Byte-range locks owned by this open file: two File objects never share or release each other's
  // locks, even in one process. Never waits: a conflicting lock gives kLockConflict.
  virtual Status lock(uint64_t off, uint64_t len, LockKind kind) = 0;
  virtual Status unlock(uint64_t off, uint64_t len) = 0;

  // Reads `width` bytes at each of n offsets into out[0..n*width) (the deletion flags, or one field, of many
  // records); bytes past the end of the file are a corruption.
  virtual Status readSlices(const uint64_t* offsets, size_t n, size_t width, char* out);
  // Reads the byte at first, first + stride, ... (n of them) into out[0..n): one flag of many records in
  // the file's order.
  virtual Status readStrided(uint64_t first, uint64_t stride, size_t n, char* out);
  // Something worked out from the file's bytes (an index's leaf directories), handed with the file's kept
  // mapping to the next handle of the same file in this process; that handle must check that the file did
  // not change before it uses it. The kept mapping holds the file, so the same device and inode are the same
  // file. Files that are not mapped keep nothing.
  virtual void keepWith(std::shared_ptr<const KeptData> data) { (void)data; }
  // What the handle before this one left (none when it left nothing, or another handle took it).
  virtual std::shared_ptr<const KeptData> keptWith() { return nullptr; }
  // Reads exactly n bytes or reports the file as too short (a corruption of `what`).
  Status readExact(uint64_t off, void* buf, size_t n, const char* what);
  // lock() tried again, with pauses growing from 20 microseconds to 2 milliseconds, until it is had or
  // `patience` has passed (then kLockConflict). For the locks every copy holds only for a few writes: the
  // table's header, the memo file's header, the index bag.
  Status lockWaiting(uint64_t off, uint64_t len, LockKind kind, std::chrono::milliseconds patience);
  const std::string& path() const { return path_; }

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,
  kCreate,     // read-write, truncated or new
  kCreateNew,  // read-write, new: a file already there gives kInvalidArgument
};

class Env {
 public:
  virtual ~Env() = default;
  virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) = 0;
  virtual bool exists(const std::string& path) = 0;
  // exists(a) || exists(b), for two files looked for at every open (what a pack killed half way left)
  virtual bool eitherExists(const std::string& a, const std::string& b) { return exists(a) || exists(b); }
  virtual Status remove(const std::string& path) = 0;
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // The existing file whose name matches `path` without regard to case (the exact name first),
  // or nullopt when there is none.
  virtual std::optional<std::string> resolve(const std::string& path) = 0;
  // The file a symbolic link (or a chain of them) leads to, so that a table's memo and bag are looked for
  // beside the table itself; the path as it is when it is no link.
  virtual std::string followLinks(const std::string& path) { return path; }
  // resolve(), then followLinks(): the file a table's name leads to, nullopt when there is none.
  virtual std::optional<std::string> resolveFollowingLinks(const std::string& path) {
    auto found = resolve(path);
    if (found) *found = followLinks(*found);
    return found;
  }

  static Env* posix();
};

// Files held in memory: for fuzzers and for tests that build damaged files byte by byte.
class MemEnv : public Env {
 public:
  MemEnv();
  ~MemEnv() override;
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
  bool exists(const std::string& path) override;
  Status remove(const std::string& path) override;
  Status rename(const std::string& from, const std::string& to) override;
  std::optional<std::string> resolve(const std::string& path) override;

  void put(const std::string& path, std::string bytes);
  std::optional<std::string> get(const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "dir/name.ext" -> "dir/name" + newExt (newExt includes the dot).
// Milliseconds of a monotonic clock with a few milliseconds of resolution, cheap enough to read on every
// record of a scan: it times how long cached file contents are trusted in shared use.
int64_t coarseMillis();

std::string replaceExtension(const std::string& path, const std::string& newExt);

}  // namespace fondaco::xbase
