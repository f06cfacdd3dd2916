// A management's restore as an unlucky or hostile user meets it, on a real installation: only an archive of
// that management goes in, and only into its folder; an archive that cannot be restored whole (a damaged
// entry or table, a file twice, a file where a folder should be, a full disk before or during the work)
// leaves every file of the installation as it was and says why; a restored file replaces the one in use
// whatever its case; a table another program holds refuses the restore; a whole installation's archive is
// restored only with nobody else in it. Backups say what they hold, and a "Completo" one holds every table
// and memo of every folder.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "data/file_swap.h"
#include "management_fixture.h"
#include "support/test_support.h"
#include "system/zip_archive.h"

namespace fondaco::system {
namespace {

using test::ManagementTasksTest;
namespace keys = archive::keys;
namespace fs = std::filesystem;

// Every file of the installation (relative name -> bytes), but the logs and the presence locks, which a
// restore has no business with.
std::map<std::string, std::string> installation(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string name = e.path().filename().string();
    if (name == "Presenze.lck" || e.path().extension() == ".log" || e.path().extension() == ".zip") continue;
    out[fs::relative(e.path(), root).string()] = fondaco::test::readFile(e.path().string());
  }
  return out;
}

class RestoreTest : public ManagementTasksTest {
 protected:
  // An archive written by another tool (python's zipfile): entries as make_zip.py takes them.
  std::string zip(const std::string& name, const std::vector<std::string>& entries) {
    std::vector<std::string> argv{"python3", fondaco::test::peerScript("make_zip.py"), h.inst.root() + "/" + name};
    argv.insert(argv.end(), entries.begin(), entries.end());
    const auto r = fondaco::test::run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return name;
  }
  // F8 with the archive named.
  void restore(const std::string& name) {
    h.headless().answer(1);  // "Confermi Restore ?"
    h.headless().answerPrompt({name});
    ASSERT_TRUE(screen()->press(keys::kF8));
  }
  // F7, "Gestione", no attachments.
  void backup(const std::string& name) {
    h.headless().answer(1);
    h.headless().answer(1);
    h.headless().answer(2);
    h.headless().answerPrompt({name});
    ASSERT_TRUE(screen()->press(keys::kF7));
  }
  std::string artic() const { return folder() + "/artic.dbf"; }
};

// Another management's archive, with its description or without (its entries under its own folder), is
// refused with that management's code; an archive of this management written under another data folder
// comes into this one's.
TEST_F(RestoreTest, OnlyAnArchiveOfThisManagementIsRestored) {
  fs::create_directories(h.inst.root() + "/DATI/0002");
  fs::copy_file(artic(), h.inst.root() + "/DATI/0002/artic.dbf");
  if (fs::exists(folder() + "/artic.fpt")) fs::copy_file(folder() + "/artic.fpt", h.inst.root() + "/DATI/0002/artic.fpt");
  ASSERT_TRUE(writeZip("Altra.zip", ".", {"DATI/0002/artic.dbf"}, 6, {}, false,
                       "[Backup]\r\nTipo=Gestione\r\nGestione=0002\r\nCartella=DATI/0002\r\n").ok);
  ASSERT_TRUE(writeZip("Senza.zip", ".", {"DATI/0002/artic.dbf"}).ok);
  const auto before = installation(h.inst.root());
  for (const char* name : {"Altra.zip", "Senza.zip"}) {
    SCOPED_TRACE(name);
    restore(name);
    EXPECT_TRUE(h.showed(std::string("l'archivio ") + name + " contiene la gestione 0002, non la 0001"));
    EXPECT_EQ(installation(h.inst.root()), before);
  }
  // this management's tables, kept under another data folder: they come into this one's
  test::writeFile(h.inst.root() + "/nuovi.dbf", test::readFile(artic()));
  {
    auto t = test::openTable(h.inst.root() + "/nuovi.dbf", true);
    ASSERT_TRUE(t->goTo(1));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), "Vite nuova"));
  }
  zip("Spostata.zip", {"Fondaco-backup.ini=[Backup]\r\nTipo=Gestione\r\nGestione=0001\r\nCartella=ALTRI/0001\r\n",
                       "ALTRI/0001/artic.dbf=@" + h.inst.root() + "/nuovi.dbf"});
  restore("Spostata.zip");
  EXPECT_TRUE(h.showed("Operazione terminata."));
  EXPECT_EQ(test::readFile(artic()), test::readFile(h.inst.root() + "/nuovi.dbf"));
  EXPECT_FALSE(fs::exists(h.inst.root() + "/ALTRI"));
}

// Whatever stops a restore before its end, every file of the installation is as it was, the staging folder is
// gone, and the message says what happened, naming the entry or the path.
TEST_F(RestoreTest, AnArchiveThatCannotBeRestoredWholeChangesNothing) {
  const std::string good = artic();
  test::writeFile(h.inst.root() + "/rotta.dbf", std::string("\x30garbage that is no table header at all", 40));
  test::writeFile(folder() + "/DOCS", "a file where the attachments folder should be");
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    const char* said;
  };
  const std::string p = "DATI/0001/";
  const Case cases[] = {
      {"a damaged entry", {p + "nota.txt=testo", p + "artic.dbf!crc=@" + good}, "Voce danneggiata nell'archivio: DATI/0001/artic.dbf (controllo CRC non superato)"},
      {"a damaged table", {p + "artic.dbf=@" + h.inst.root() + "/rotta.dbf"}, "Tabella danneggiata nell'archivio: DATI/0001/artic.dbf"},
      {"one file twice", {p + "artic.dbf=@" + good, p + "artic.dbf=@" + h.inst.root() + "/rotta.dbf"}, "compare due volte"},
      {"one file twice in two cases", {p + "artic.dbf=@" + good, p + "ARTIC.DBF=@" + good}, "compare due volte"},
      {"a file where a folder should be", {p + "artic.dbf=@" + good, p + "DOCS/foto.jpg=jpeg"}, "c'\xE8 un file"},
      {"files of the installation", {p + "artic.dbf=@" + good, "setup.ini=[Settings]", "GEST/Usergrp.dbf=@" + good}, "fuori dalla cartella della gestione 0001"},
  };
  const auto before = installation(h.inst.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(zip("Caso.zip", c.entries));
    EXPECT_TRUE(h.showed(c.said)) << h.shown().back();
    EXPECT_TRUE(h.showed("Ripristino non eseguito")) << h.shown().back();
    EXPECT_EQ(installation(h.inst.root()), before);
    EXPECT_FALSE(data::FileSwap::pending(folder(), data::kRestoreSwap));
    EXPECT_FALSE(h.showed("Operazione terminata."));
    fs::remove(h.inst.root() + "/Caso.zip");
  }
}

// A link planted in the management's folder where the restore will write (a table's bag, the staging
// folder's name) never leads it outside; a file of another case is replaced, not kept beside.
TEST_F(RestoreTest, NoLinkLeadsOutsideAndAnotherCaseIsReplaced) {
  backup("Back0001.zip");
  ASSERT_TRUE(h.showed("Operazione terminata."));
  const std::string saved = test::readFile(artic());
  test::TempDir outside;
  test::writeFile(outside.file("segreto.cdx"), "not to be touched");
  fs::remove(folder() + "/artic.cdx");
  fs::create_symlink(outside.file("segreto.cdx"), folder() + "/artic.cdx");
  // the table in use under another case holds other data
  fs::rename(artic(), folder() + "/ARTIC.DBF");
  {
    auto t = test::openTable(folder() + "/ARTIC.DBF", true);
    ASSERT_TRUE(t->goTo(1));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), "Cambiato"));
  }
  restore("Back0001.zip");
  EXPECT_TRUE(h.showed("Operazione terminata.")) << h.shown().back();
  EXPECT_EQ(test::readFile(outside.file("segreto.cdx")), "not to be touched");
  EXPECT_FALSE(fs::is_symlink(folder() + "/artic.cdx"));
  std::vector<std::string> tables;
  for (const auto& e : fs::directory_iterator(folder()))
    if (cp::equalNoCase(e.path().filename().string(), "artic.dbf")) tables.push_back(e.path().filename().string());
  ASSERT_EQ(tables, std::vector<std::string>{"ARTIC.DBF"}) << "one table, under the name in use";
  EXPECT_EQ(test::readFile(folder() + "/ARTIC.DBF"), saved);
}

// A table another program (the administrator's tool, here) has open refuses the restore: nothing changes.
TEST_F(RestoreTest, ATableInUseElsewhereRefusesTheRestore) {
  backup("Back0001.zip");
  const auto before = installation(h.inst.root());
  const pid_t pid = fork();
  if (pid == 0) {
    auto t = xbase::Table::open(artic());
    sleep(t ? 3 : 0);
    _exit(0);
  }
  usleep(300000);
  restore("Back0001.zip");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(h.showed("in uso da un altro programma")) << h.shown().back();
  EXPECT_EQ(installation(h.inst.root()), before);
}

// Runs `body` in a child process where the management's folder is a small disk of its own (a tmpfs of
// `megabytes`); the child's failures fail the test. Skipped where the system does not let a test mount one.
void onSmallDisk(const std::string& folder, int megabytes, const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    test::TempDir keep;
    fs::copy(folder, keep.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string size = "size=" + std::to_string(megabytes) + "m";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) _exit(77);
    fs::copy(keep.path(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restore on a small disk failed (see above)";
}

// A disk too small for what the archive declares (a large entry that compresses to little), or one that fills
// up while the restore writes: the management stays as it was and the message says the disk is full.
TEST_F(RestoreTest, AFullDiskBeforeOrDuringTheRestoreChangesNothing) {
  test::writeFile(h.inst.root() + "/zeri.bin", std::string(24 << 20, '\0'));
  zip("Grande.zip", {"DATI/0001/artic.dbf=@" + artic(), "DATI/0001/DOCS/zeri.bin=@" + h.inst.root() + "/zeri.bin"});
  fs::remove(h.inst.root() + "/zeri.bin");
  test::writeFile(h.inst.root() + "/a.txt", std::string(300000, 'a'));
  zip("Piccolo.zip", {"DATI/0001/artic.dbf=@" + artic(), "DATI/0001/DOCS/a.txt=@" + h.inst.root() + "/a.txt",
                      "DATI/0001/DOCS/b.txt=@" + h.inst.root() + "/a.txt"});
  onSmallDisk(folder(), 16, [&] {
    const auto before = installation(folder());
    restore("Grande.zip");
    EXPECT_TRUE(h.showed("Spazio su disco insufficiente per il ripristino")) << h.shown().back();
    EXPECT_EQ(installation(folder()), before);
    // the disk fills up after the first entry is written
    data::setSwapStepHook([&](std::string_view step) {
      if (step != "estratto") return;
      std::FILE* f = std::fopen((folder() + "/riempi").c_str(), "w");
      std::string block(1 << 16, 'x');
      while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      if (f) std::fclose(f);
      data::setSwapStepHook({});
    });
    restore("Piccolo.zip");
    data::setSwapStepHook({});
    fs::remove(folder() + "/riempi");
    EXPECT_TRUE(h.showed("Spazio su disco esaurito scrivendo")) << h.shown().back();
    EXPECT_EQ(installation(folder()), before);
    EXPECT_FALSE(data::FileSwap::pending(folder(), data::kRestoreSwap));
  });
}

// A whole installation's archive is restored from a management's F8 only when no other program runs in the
// installation, and after a question that says what it does.
TEST_F(RestoreTest, AWholeInstallationsArchiveAsksAndNeedsTheInstallationToItself) {
  ASSERT_TRUE(writeZip("BackAll.zip", ".", {"*.db*", "*.fpt"}, 6, {}, true, "[Backup]\r\nTipo=Completo\r\n").ok);
  bool othersInside = true;
  hooks.beginInstallationMaintenance = [&] { return !othersInside; };
  int closed = 0, ended = 0;
  hooks.closeEverything = [&] {
    ++closed;
    module->Close();
    module.reset();
    h.ws.closeSlot(data::tables::kProfiles);
  };
  hooks.endProgram = [&] { ++ended; };
  module->Close();
  module = managementsModule(h, hooks);
  module->Run();
  restore("BackAll.zip");
  EXPECT_TRUE(h.showed("Ripristino dell'intera installazione non ammesso"));
  othersInside = false;
  h.headless().answer(1);  // "Confermi Restore ?"
  h.headless().answerPrompt({"BackAll.zip"});
  h.headless().answer(2);  // the question: no
  ASSERT_TRUE(screen()->press(keys::kF8));
  EXPECT_TRUE(h.showed("contiene l'intera installazione"));
  h.wm.runPosted();
  EXPECT_EQ(closed, 0);
  const std::string artic0 = test::readFile(artic());
  {
    auto t = test::openTable(artic(), true);
    ASSERT_TRUE(t->goTo(1));
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Descr")), "Cambiato dopo il backup"));
  }
  ASSERT_NE(test::readFile(artic()), artic0);
  h.headless().answer(1);
  h.headless().answerPrompt({"BackAll.zip"});
  h.headless().answer(1);  // yes
  ASSERT_TRUE(screen()->press(keys::kF8));
  h.wm.runPosted();  // after the command: everything closed, restored, the program ends
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(h.showed("Ripristino dell'installazione completato.")) << h.shown().back();
  EXPECT_EQ(test::readFile(artic()), artic0);
}

// "Completo > Solo Archivi" takes every table and memo of every folder of the installation; a pattern that
// finds nothing is said, never "Operazione terminata.". The archive says what it holds.
TEST_F(RestoreTest, ACompleteBackupTakesTheTablesOfEveryFolder) {
  auto complete = [&](const std::string& name) {
    h.headless().answer(1);  // "Confermi Backup Gestione ?"
    h.headless().answer(2);  // "Completo"
    h.headless().answer(1);  // "Solo Archivi"
    h.headless().answerPrompt({name});
    ASSERT_TRUE(screen()->press(keys::kF7));
  };
  test::writeFile(folder() + "/note.fpt", "a memo file");
  complete("Tutto.zip");
  const auto listed = test::run({"unzip", "-Z1", "Tutto.zip"}).out;
  for (const char* f : {"DATI/0001/artic.dbf", "DATI/0001/note.fpt", "GEST/Rete.dbf", "GEST/Gest.dbf", "Tabfiles.dbf", "Fondaco-backup.ini"})
    EXPECT_NE(listed.find(f), std::string::npos) << f << " not in:\n" << listed;
  EXPECT_EQ(listed.find("Presenze.lck"), std::string::npos);
  EXPECT_NE(test::run({"unzip", "-p", "Tutto.zip", "Fondaco-backup.ini"}).out.find("Tipo=Completo"), std::string::npos);
  // no memo anywhere: said, and no "terminata"
  for (const auto& e : fs::recursive_directory_iterator(h.inst.root()))
    if (cp::equalNoCase(e.path().extension().string(), ".fpt")) fs::remove(e.path());
  complete("Senza.zip");
  EXPECT_TRUE(h.showed("Backup NON completo: nessun file trovato per:"));
  EXPECT_TRUE(h.showed("*.fpt"));
  EXPECT_EQ(std::count_if(h.shown().begin(), h.shown().end(),
                          [](const std::string& l) { return l.find("Operazione terminata.") != std::string::npos; }),
            1);
}

}  // namespace
}  // namespace fondaco::system
