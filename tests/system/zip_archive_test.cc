// Backup archives against Debian's zip and unzip: what we write they test and list with the relative paths
// stored, what they write we read; hostile archives (a "..", an absolute path, a link) are refused before
// anything is written; a cancelled backup leaves no archive; a restore gives the files back byte for byte.
#include "system/zip_archive.h"

#include "system/restore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/test_support.h"

namespace fondaco::system {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a shell command, giving its output and exit status.
int run(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  std::string out;
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every entry of the archive restored under `base`, as a restore does it (staged, checked, swapped in).
RestoreOutcome restoreAll(const std::string& zipPath, const fs::path& base) {
  auto zip = ZipReader::open(zipPath);
  if (!zip) {
    RestoreOutcome r;
    r.error = zip.status().message();
    return r;
  }
  fs::create_directories(base);
  std::vector<RestoreFile> files;
  for (const auto& e : (*zip)->entries())
    if (!e.directory) files.push_back({&e, (base / e.name).string()});
  RestoreOptions o;
  o.folder = base.string();
  o.label = "prova";
  return restoreFiles(**zip, files, o);
}

std::vector<std::string> filesUnder(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZipArchive, ABackupOtherToolsReadComesBackByteForByte) {
  test::TempDir dir;
  const fs::path base = dir.file("inst");
  std::mt19937 random(3);
  std::string table(300000, '\0');
  for (auto& c : table) c = static_cast<char>(random() % 7 == 0 ? random() : ' ');
  writeAll(base / "DATI/0001/foto.jpg", table);
  writeAll(base / "DATI/0001/ARTIC.CDX", std::string(4096, 'k'));
  writeAll(base / "DATI/0001/movim.fpt", "memo");
  writeAll(base / "LOC/note.txt", "local");
  uint64_t lastDone = 0, calls = 0;
  const ZipOutcome w = writeZip(dir.file("Back0001.zip"), base.string(),
                                {"DATI/0001/foto.jpg", "DATI/0001/*.cdx", "DATI/0001/*.fpt", "DATI/0001/manca.dbf"}, 6,
                                [&](uint64_t done, uint64_t) {
                                  lastDone = done;
                                  ++calls;
                                  return true;
                                });
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(w.missing, std::vector<std::string>{"DATI/0001/manca.dbf"});
  EXPECT_EQ(w.files.size(), 3u);
  EXPECT_GT(calls, 0u);
  EXPECT_FALSE(fs::exists(dir.file("Back0001.zip.part")));
  // Debian's unzip tests it and lists the relative paths
  std::string listing;
  EXPECT_EQ(run("unzip -t " + dir.file("Back0001.zip"), &listing), 0) << listing;
  EXPECT_EQ(run("unzip -Z1 " + dir.file("Back0001.zip"), &listing), 0);
  EXPECT_EQ(listing, "DATI/0001/ARTIC.CDX\nDATI/0001/foto.jpg\nDATI/0001/movim.fpt\n");
  // restored elsewhere: the same bytes
  const fs::path back = dir.file("restored");
  const RestoreOutcome r = restoreAll(dir.file("Back0001.zip"), back);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readAll(back / "DATI/0001/foto.jpg"), table);
  EXPECT_EQ(filesUnder(back), (std::vector<std::string>{"DATI/0001/ARTIC.CDX", "DATI/0001/foto.jpg", "DATI/0001/movim.fpt"}));
  // what Debian's zip writes, we read
  ASSERT_EQ(run("cd " + base.string() + " && zip -q -r " + dir.file("theirs.zip") + " LOC DATI"), 0);
  const fs::path theirs = dir.file("theirs");
  ASSERT_TRUE(restoreAll(dir.file("theirs.zip"), theirs).ok);
  EXPECT_EQ(readAll(theirs / "LOC/note.txt"), "local");
  EXPECT_EQ(readAll(theirs / "DATI/0001/foto.jpg"), table);
  // "" is every file under the folder
  std::vector<std::string> missing;
  EXPECT_EQ(expandNames(base.string(), {""}, &missing).size(), 4u);
  EXPECT_TRUE(missing.empty());
}

TEST(ZipArchive, AnEntryLeavingTheFolderRefusesTheWholeArchive) {
  test::TempDir dir;
  const fs::path base = dir.file("inst");
  fs::create_directories(base);
  fs::create_directories(dir.file("outside"));
  fs::create_symlink(dir.file("outside"), base / "via");
  struct Case {
    const char* entry;
    bool link;
  };
  const Case cases[] = {{"../evil.txt", false},   {"/tmp/fondaco-evil.txt", false}, {"DATI/../../evil.txt", false},
                        {"C:/evil.txt", false},   {"DATI\\..\\..\\evil.txt", false}, {"DATI/lnk", true},
                        {"via/evil.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::string zip = dir.file("hostile.zip");
    // an honest file first, then the hostile entry: nothing at all may be written
    const std::string script =
        std::string("import zipfile,sys\n"
                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                    "z.writestr('DATI/ok.txt','ok')\n"
                    "i=zipfile.ZipInfo(sys.argv[2])\n") +
        (c.link ? "i.create_system=3\ni.external_attr=(0o120777<<16)\nz.writestr(i,'/etc/passwd')\n"
                : "z.writestr(i,'evil')\n") +
        "z.close()\n";
    writeAll(dir.file("make.py"), script);
    ASSERT_EQ(run("python3 " + dir.file("make.py") + " " + zip + " '" + c.entry + "'"), 0);
    const RestoreOutcome r = restoreAll(zip, base);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.find("Archivio rifiutato") != std::string::npos ||
                r.error.find("collegamento") != std::string::npos) << r.error;
    EXPECT_FALSE(fs::exists(base / "DATI/ok.txt"));
    EXPECT_TRUE(fs::is_empty(dir.file("outside")));
    EXPECT_FALSE(fs::exists("/tmp/fondaco-evil.txt"));
  }
  // a chosen archive that is not there is named, and nothing else is tried
  const RestoreOutcome none = restoreAll(dir.file("Back9999.zip"), base);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, "File non trovato: " + dir.file("Back9999.zip"));
}

TEST(ZipArchive, ACancelledBackupLeavesNoArchive) {
  test::TempDir dir;
  const fs::path base = dir.file("inst");
  std::mt19937 random(5);
  std::string big(4 << 20, '\0');
  for (auto& c : big) c = static_cast<char>(random());
  writeAll(base / "big.dbf", big);
  const ZipOutcome w =
      writeZip(dir.file("Back.zip"), base.string(), {"big.dbf"}, 6, [](uint64_t done, uint64_t total) { return done < total / 4; });
  EXPECT_FALSE(w.ok);
  EXPECT_TRUE(w.cancelled);
  EXPECT_FALSE(fs::exists(dir.file("Back.zip")));
  EXPECT_FALSE(fs::exists(dir.file("Back.zip.part")));
}

}  // namespace
}  // namespace fondaco::system
