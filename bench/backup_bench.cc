// A management's backup and restore against Debian's zip and unzip on the same files, same compression
// level, same run: the movements (1,000,000 rows) and articles (100,000 rows) tables with their bags. Our
// restore does what a management's does (each file staged, every table checked, then all swapped in);
// unzip only writes the files.
// Each side runs twice and the best time counts (the files are in the page cache). Also the longest gap
// between two progress reports of our backup and restore (the progress window must move at least every
// second).
//
//   bench_backup [movements=1000000] [folder=/tmp/fondaco-backup]
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "bench_data.h"
#include "system/restore.h"
#include "system/zip_archive.h"

using namespace fondaco;
using namespace bench;

namespace {


void shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("failed: " + command);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-backup";
  const std::string marker = folder + "/built-" + std::to_string(n);
  const bool keep = std::getenv("FONDACO_BENCH_KEEP") != nullptr;
  if (!keep || !std::filesystem::exists(marker)) {
    std::printf("filling %u movements and %u articles...\n", n, n / 10);
    auto paths = templates();
    data::CDICT dict(paths);
    makeInstallation(folder, dict);
    for (int table : {22, 17}) {
      const std::string path = folder + "/DATI/0001/" + (table == 22 ? "movim.dbf" : "artic.dbf");
      if (table == 22) fillMovements(path, dict, n, n / 10);
      else fillArticles(path, dict, n / 10);
      auto t = openOrDie(path, true);
      auto keys = dict.GetKey(table);
      auto tags = dict.GetIndex(table);
      for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
      check(t->close());
    }
    std::fclose(std::fopen(marker.c_str(), "w"));
  }
  // the tables with their memos (a restore refuses a table whose memo is missing) and their bags
  std::vector<std::string> names;
  for (const char* table : {"movim", "artic"})
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      if (std::filesystem::exists(folder + "/DATI/0001/" + table + ext)) names.push_back(std::string("DATI/0001/") + table + ext);
  uint64_t bytes = 0;
  for (const auto& name : names) bytes += std::filesystem::file_size(folder + "/" + name);
  const std::string ours = folder + "/ours.zip", theirs = folder + "/theirs.zip";
  double gap = 0;
  auto watch = [&gap](Clock::time_point& last) {
    return [&gap, &last](uint64_t, uint64_t) {
      gap = std::max(gap, since(last));
      last = Clock::now();
      return true;
    };
  };
  const double backup = bestOf(2, [&] {
    auto last = Clock::now();
    const system::ZipOutcome r = system::writeZip(ours, folder, names, 6, watch(last));
    if (!r.ok) die("backup: " + r.error);
  });
  const double zip = bestOf(2, [&] {
    std::filesystem::remove(theirs);
    std::string command = "cd " + folder + " && zip -q -6 " + theirs;
    for (const auto& name : names) command += " " + name;
    shell(command);
  });
  const std::string back = folder + "/restored";
  // the restore as a management's runs it: staged, every table checked, then swapped in
  std::filesystem::create_directories(back);
  const double restore = bestOf(2, [&] {
    auto last = Clock::now();
    auto zipReader = system::ZipReader::open(ours);
    if (!zipReader) die("restore: " + zipReader.status().message());
    std::vector<system::RestoreFile> files;
    for (const auto& e : (*zipReader)->entries()) files.push_back({&e, back + "/" + e.name});
    system::RestoreOptions o;
    o.folder = back;
    o.label = "bench";
    o.progress = watch(last);
    const system::RestoreOutcome r = system::restoreFiles(**zipReader, files, o);
    if (!r.ok) die("restore: " + r.error);
  });
  const std::string backTheirs = folder + "/restored-theirs";
  const double unzip = bestOf(2, [&] { shell("unzip -q -o " + theirs + " -d " + backTheirs); });
  shell("cmp " + folder + "/DATI/0001/movim.dbf " + back + "/DATI/0001/movim.dbf");
  std::printf("%u movements, %u articles: %.0f MiB; archives: ours %.0f MiB, zip's %.0f MiB\n", n, n / 10,
              double(bytes) / (1 << 20), double(std::filesystem::file_size(ours)) / (1 << 20),
              double(std::filesystem::file_size(theirs)) / (1 << 20));
  std::printf("%-34s fondaco %8.3f s   zip   %8.3f s   ratio %5.2f   (target <= 1.00)\n", "backup (deflate 6)", backup,
              zip, backup / zip);
  std::printf("%-34s fondaco %8.3f s   unzip %8.3f s   ratio %5.2f   (target <= 1.00)\n", "restore", restore, unzip,
              restore / unzip);
  std::printf("longest gap between two progress reports: %.3f s (at most 1 s)\n", gap);
  if (!keep) std::filesystem::remove_all(folder);
  return 0;
}
