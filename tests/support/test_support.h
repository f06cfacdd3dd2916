// Helpers shared by the tests: temporary folders, fixtures, running programs.
#pragma once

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

}  // namespace fondaco::test
