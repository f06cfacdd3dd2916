// Helpers shared by the tests: temporary folders, fixtures, running programs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace fondaco::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string fixture(const std::string& relative);
// Copies a file (fixtures are read-only) and returns the copy's path.
std::string copyFile(const std::string& from, const std::string& to);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs a program with arguments (no shell) and collects its output; a file-size limit (bytes) makes every
// write past it fail, as a full disk would.
RunResult run(const std::vector<std::string>& argv, const std::string& input = "", uint64_t fileSizeLimit = 0);
std::string dbfTool();
std::string peerScript(const std::string& name);

// Opens a table or fails the test.
// The tag orders of the Italian fixture's bag, from its peer.expect: tag name (upper case) -> record numbers.
std::map<std::string, std::vector<uint32_t>> peerTagOrders();

std::unique_ptr<xbase::Table> openTable(const std::string& path, bool exclusive = false, bool readOnly = false);

// A table of one 10-character field CODE holding `n` codes "A" + a number, scattered so that the codes' order
// jumps across the file, every `deleteEvery`-th record marked deleted (0: none), with a tag "code" on them.
void makeCodeTable(const std::string& path, uint32_t n, uint32_t deleteEvery = 0);

// A file system over another whose every write goes through `write`, which does it on the real file, or part
// of it, or refuses it: for tests of what a full disk or a failing device leaves.
class WriteHookEnv : public xbase::Env {
 public:
  using Write = std::function<xbase::Status(xbase::File& real, uint64_t off, const void* buf, size_t n)>;
  WriteHookEnv(xbase::Env* base, Write write) : base_(base), write_(std::move(write)) {}
  xbase::Result<std::unique_ptr<xbase::File>> open(const std::string& path, xbase::OpenMode mode) override;
  bool exists(const std::string& p) override { return base_->exists(p); }
  xbase::Status remove(const std::string& p) override { return base_->remove(p); }
  xbase::Status rename(const std::string& a, const std::string& b) override { return base_->rename(a, b); }
  std::optional<std::string> resolve(const std::string& p) override { return base_->resolve(p); }

 private:
  xbase::Env* base_;
  Write write_;
};

}  // namespace fondaco::test
