// Any bytes as a backup archive: reading its list, its description and every entry (into new files of a
// folder of its own) never crashes, never writes outside that folder and never writes more than an entry
// declares.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/zip_archive.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char templ[] = "/tmp/fondaco-zipfuzz-XXXXXX";
    return std::string(mkdtemp(templ));
  }();
  const std::string zip = dir + "/in.zip", out = dir + "/out";
  std::ofstream(zip, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto reader = fondaco::system::ZipReader::open(zip);
  if (!reader) return 0;
  fs::remove_all(out);
  fs::create_directories(out);
  int n = 0;
  for (const auto& e : (*reader)->entries()) {
    if (e.directory || e.size > (8u << 20)) continue;
    const std::string target = out + "/" + std::to_string(n++);
    uint64_t done = 0;
    if ((*reader)->extract(e, target, &done, e.size)) {
      if (fs::file_size(target) != e.size) std::abort();
    } else if (fs::exists(target)) {
      std::abort();  // a failed entry leaves nothing behind
    }
    if (done > e.size) std::abort();
  }
  for (const auto& f : fs::directory_iterator(dir))
    if (f.path() != zip && f.path() != out) std::abort();  // nothing written beside
  return 0;
}
