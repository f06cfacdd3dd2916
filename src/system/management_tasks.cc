// The managements screen's maintenance commands: backup, restore and deletion of a management.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <fnmatch.h>

#include "archive/browse.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "data/upgrade.h"
#include "data/workspace.h"
#include "system/managements.h"
#include "system/restore.h"
#include "system/zip_archive.h"
#include "xbase/file.h"

namespace fondaco::system {

namespace fs = std::filesystem;
using expr::Value;

namespace {

// Runs the long operations on a management from its browse screen: upgrading its table files,
// copying them to a zip archive, bringing them back and deleting them. The work starts from the
// catalogue in table 1, whose rows give file paths for whichever management is current, so a
// management is selected before its files are listed. A Maintenance object keeps other users out
// until the operation returns. A backup writes a small manifest into the archive, and the restore
// reads it to decide between one management and the whole installation. Questions, progress and
// outcomes go through the host's port and workspace.
constexpr int kManagements = 4;

// A message whose ";" are line breaks.
void say(archive::Host& host, const std::string& text, int seconds = 0) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Cuts the text at each ";" and leaves the rest for the line after the loop: "A;B" gives "A"
  // here and "B" below. A text without ";" is one line, and one that ends in ";" gets an empty
  // last line.
  for (size_t semi; (semi = text.find(';', at)) != std::string::npos; at = semi + 1) lines.push_back(text.substr(at, semi - at));
  lines.push_back(text.substr(at));
  host.port().message(lines, "", true, seconds);
}

// A question answered "&Si" ("&No" preselected); ";" in the text is a line break.
bool yes(archive::Host& host, const std::string& text, const std::string& title = "") {
  // Buttons count from 1, so 1 is "&Si", and the last argument preselects button 2. Any result
  // other than 1 counts as a refusal.
  return host.workspace().alert(text, {"&Si", "&No"}, title, 2) == 1;
}

// Asks with the same text as message and window title. Callers compare the result with the
// position of a button, counted from 1, so reordering a list of buttons changes what the callers
// do.
int choose(archive::Host& host, const std::string& title, std::vector<std::string> buttons) {
  return host.workspace().alert(title, std::move(buttons), title);
}

// A maintenance held for as long as this object lives.
class Maintenance {
 public:
  // Asks for the maintenance while constructing. Without a beginMaintenance hook nobody can object
  // and it counts as held. The kind passed here is 1 for a backup, 2 for a restore or a deletion
  // and 3 for an upgrade. Callers must test the object before they touch any file.
  Maintenance(const ManagementHooks& hooks, int kind, const std::string& code)
      : hooks_(hooks), held_(!hooks.beginMaintenance || hooks.beginMaintenance(kind, code)) {}
  // Releases on every way out of the calling function, early returns included. A maintenance that
  // was refused is not released, as it was not ours to end.
  ~Maintenance() {
    if (held_ && hooks_.endMaintenance) hooks_.endMaintenance();
  }
  // A copy would call endMaintenance a second time when it goes.
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;
  explicit operator bool() const { return held_; }

 private:
  // A reference, not a copy: the hooks passed in must outlive this object.
  const ManagementHooks& hooks_;
  bool held_;
};

// Blanks around both codes are ignored, as codes read from a table field can be padded. Without a
// current hook the answer is no, which makes makeCurrent try to select.
bool isCurrent(const ManagementHooks& hooks, const std::string& code) {
  return hooks.current && trimBlanks(hooks.current()) == trimBlanks(code);
}

// The management made current when it is not (its tables are not verified).
bool makeCurrent(const ManagementHooks& hooks, const std::string& code, int year) {
  // Only the code is compared, so the year counts only when a selection is really made. This
  // shortcut leaves the management as it stands; Aggiorna calls select itself because it needs the
  // tables closed.
  if (isCurrent(hooks, code)) return true;
  return hooks.select && hooks.select(code, year, false);
}

// A path as the archive stores it: relative to the installation folder (the current one), "" when it lies
// elsewhere.
std::string relativeToInstallation(const std::string& path) {
  std::error_code ec;
  // Works on the text of the path, so the file need not exist and links are not followed. With
  // /srv/app as current folder, /srv/app/dati/g01/art.dbf becomes dati/g01/art.dbf. A folder given
  // with a final slash keeps it, which is why callers that need a bare prefix strip it.
  const fs::path rel = fs::absolute(path, ec).lexically_normal().lexically_relative(fs::current_path(ec));
  const std::string s = rel.generic_string();
  if (s.empty() || s == "." || !safeEntryName(s)) return "";
  return s;
}

// The catalogue rows of the current management whose file name (without extension) matches the pattern,
// with their files.
std::vector<data::UpgradeFile> managementFiles(data::Workspace& ws, const std::string& pattern) {
  std::vector<data::UpgradeFile> out;
  if (!ws.ensureCatalogue()) return out;
  const uint32_t rows = ws.table(1)->recordCount();
  std::vector<std::string> seen;
  // The row number serves as the table number for FULLPATH and for the upgrade. Row 1 is passed
  // over because table 1 is the catalogue being read.
  for (uint32_t r = 2; r <= rows; ++r) {
    if (!ws.catalogueRow(static_cast<int>(r))) continue;
    // A row belongs to the management when its path goes through $XGEST; the other tables are
    // shared and are left out.
    if (cp::upper(ws.catalogueField("fipath")).find("$XGEST") == std::string::npos) continue;
    const std::string file = ws.catalogueField("finome");
    if (file.empty()) continue;
    const std::string stem = fs::path(file).stem().string();
    // The pattern is compared with the name without extension, ignoring case: "art*" finds
    // ARTICOLI.DBF, while "art*.dbf" would not. An empty pattern takes every file.
    if (fnmatch(pattern.empty() ? "*" : pattern.c_str(), stem.c_str(), FNM_CASEFOLD) != 0) continue;
    const std::string path = data::toFileSystem(ws.FULLPATH(static_cast<int>(r)));
    const std::string key = cp::upper(path);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;  // one file under several numbers
    seen.push_back(key);
    // The name as found on disk is preferred, as its case may differ from the catalogue's. A file
    // that is not there keeps the catalogue path and stays in the list, so that callers can report
    // it.
    out.push_back({static_cast<int>(r), xbase::Env::posix()->resolve(path).value_or(path)});
  }
  return out;
}

// The table files of the current management as the archive stores them, each with its memo when it has one;
// those outside the installation folder go to `elsewhere`.
std::vector<std::string> managementTables(data::Workspace& ws, std::vector<std::string>* elsewhere) {
  std::vector<std::string> out;
  for (const auto& f : managementFiles(ws, "*")) {
    const std::string rel = relativeToInstallation(f.path);
    if (rel.empty()) {
      if (elsewhere) elsewhere->push_back(f.path);
      continue;
    }
    out.push_back(rel);
    // Cuts only the extension and keeps the folder: dati/g01/art.dbf leaves dati/g01/art, to which
    // each memo extension is added. Memos are listed when found on disk, whereas the table itself
    // is listed without that check.
    const std::string stem = f.path.substr(0, f.path.size() - fs::path(f.path).extension().string().size());
    for (const char* ext : {".dbt", ".fpt"})
      if (auto memo = xbase::Env::posix()->resolve(stem + ext)) {
        if (std::string m = relativeToInstallation(*memo); !m.empty()) out.push_back(m);
      }
  }
  return out;
}

// Every file of the management's data folder matching one of the patterns (any case).
std::vector<fs::path> filesMatching(const std::string& folder, std::initializer_list<const char*> patterns) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    // is_regular_file follows links, so the second test is needed to leave out a link to a file.
    // DEL_GEST deletes what this returns.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    // Patterns are whole extensions in lower case with their dot, compared for equality and not as
    // wildcards: ".dbt" takes ART.DBT. A folder that cannot be read gives an empty list.
    const std::string ext = cp::lower(e.path().extension().string());
    for (const char* p : patterns)
      if (ext == p) out.push_back(e.path());
  }
  return out;
}

// Whether table n of the current management has every one of the fields already.
bool hasFields(data::Workspace& ws, int n, const std::vector<std::string>& fields) {
  const std::string path = data::toFileSystem(ws.FULLPATH(n));
  // Opens the file on disk directly instead of going through the workspace. A table that cannot be
  // opened answers false, so the upgrade is not skipped on its account. Blank field names are
  // ignored.
  auto t = xbase::Table::open(xbase::Env::posix()->resolve(path).value_or(path));
  if (!t) return false;
  for (const auto& f : fields)
    if (!trimBlanks(f).empty() && (*t)->fieldIndex(std::string(trimBlanks(f))) < 0) return false;
  return true;
}

}  // namespace

// Upgrades the files of one management that match the pattern, then selects it again with
// verification. When table and fields are given and the table already has them all, it returns
// true without changing anything. It returns false when the selection or the maintenance is
// refused, when the user stops it or when the upgrade's outcome is not good; the reasons go to the
// trace and, if given, to the report.
bool Aggiorna(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year,
              const std::string& pattern, int table, const std::vector<std::string>& fields,
              std::vector<std::string>* report) {
  ui::UserPort& port = host.port();
  data::Workspace& ws = host.workspace();
  auto tell = [&](const std::string& line) {
    if (report) report->push_back(line);
    host.trace(line);
  };
  // the management current, its tables closed
  if (!hooks.select || !hooks.select(code, year, false)) {
    tell(code + ": gestione non selezionabile");
    return false;
  }
  // Must follow the selection, as the path of the table depends on the current management. It
  // comes before the maintenance is asked for, so a user at work does not make an already upgraded
  // table count as a failure.
  if (table > 0 && !fields.empty() && hasFields(ws, table, fields)) return true;  // upgraded already
  Maintenance held(hooks, 3, code);
  if (!held) {
    say(host, "ATTENZIONE;Aggiornamento archivi non ammesso.;Utente presente in gestione : " + code);
    tell(code + ": aggiornamento non ammesso, utente presente in gestione");
    return false;
  }
  // Declared before the upgrade object, whose second callback refers to it and so must not outlive
  // it.
  data::Maintenance catalogue(host.dictionary(), ws);
  data::TableUpgrade upgrade([&host](int n) { return host.dictionary().Struct(n); },
                             [&catalogue](int n) { return catalogue.tagsOf(n); });
  const std::vector<data::UpgradeFile> files = managementFiles(ws, pattern);
  const std::string before = port.status("Aggiornamento archivi...");
  bool stopped = false;
  size_t done = 0;
  port.progress("Aggiornamento archivi...", "", [&](ui::ProgressSink& sink) {
    // The file being worked on when the user stops is still counted by ++done before the condition
    // ends the loop. With five files and a stop during the third, done ends at 3 and the last two
    // are reported below as not upgraded.
    for (; done < files.size() && !stopped; ++done) {
      const data::UpgradeFile& f = files[done];
      sink.setText(fs::path(f.path).filename().string());
      upgrade.upgrade(f, [&](const std::string& file, uint64_t n, uint64_t total) {
        sink.setTotal(static_cast<long>(total));
        sink.setValue(static_cast<long>(n));
        port.status("Fase 3: ripristino dati..." + std::to_string(total) + " records del file: " + file);
        stopped = sink.cancelled();
        return !stopped;
      });
      if (!upgrade.typeChanges().empty()) {
        std::string line = "pr_gest " + fs::path(f.path).filename().string();
        for (const auto& c : upgrade.typeChanges()) line += "; " + c;
        host.log("Trace.log", line);
      }
    }
  });
  // the tables not there yet are created, and every missing tag
  port.status("Fase 5: creazione indici...");
  // Done after an interruption too, so that the management is left selected with its tables
  // verified.
  if (hooks.select) hooks.select(code, year, true);
  port.status(before);
  const data::UpgradeOutcome& out = upgrade.outcome();
  for (const auto& line : out.lines()) tell(code + ": " + line);
  for (; done < files.size(); ++done) tell(code + ": " + fs::path(files[done].path).filename().string() + ": non aggiornata (interrotto)");
  return out.ok() && !stopped;
}

// Upgrades each code found in the managements table once, with the year of the first row that has
// it: rows A 2022, A 2023 and B 2023 lead to A with 2022 and B with 2023. Returns true only if all
// of them succeed.
bool upgradeEveryManagement(archive::Host& host, const ManagementHooks& hooks, const std::string& pattern, int table,
                            const std::vector<std::string>& fields, std::vector<std::string>* report) {
  data::Workspace& ws = host.workspace();
  std::vector<std::pair<std::string, int>> all;
  {
    // The rows are copied into a list inside this block, so the table use and the cursor are gone
    // before Aggiorna starts changing the current management.
    data::TableUse use(ws);
    if (!use.open({data::tables::shared(kManagements)})) return false;
    xbase::Cursor c(*ws.table(kManagements));
    const int gest = c.table().fieldIndex("Gest"), anno = c.table().fieldIndex("Anno");
    if (c.goTop())
      for (; !c.eof(); (void)c.skip(1))
        all.emplace_back(std::string(trimBlanks(c.text(static_cast<size_t>(gest)))), static_cast<int>(c.number(static_cast<size_t>(anno))));
  }
  // one data folder per code: each is upgraded once
  std::vector<std::string> done;
  bool ok = true;
  for (const auto& [code, year] : all) {
    if (std::find(done.begin(), done.end(), code) != done.end()) continue;
    done.push_back(code);
    // The call stands to the left of && so that one failure does not keep the remaining
    // managements from being upgraded.
    ok = Aggiorna(host, hooks, code, year, pattern, table, fields, report) && ok;
  }
  return ok;
}

// Upgrades from the managements screen, starting from the row the table stands on. With `all` set
// it asks nothing and takes every file of every management; otherwise the user picks the files
// first and then how many managements. The system files follow, and one message sums up both
// parts.
void AggFiles(archive::CVIEW& view, const ManagementHooks& hooks, bool all) {
  archive::Host& host = view.host();
  data::Workspace& ws = host.workspace();
  xbase::Table* t = ws.table(kManagements);
  if (!t || t->eof()) return;
  const std::string code(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("Gest")))));
  const int year = static_cast<int>(t->number(static_cast<size_t>(t->fieldIndex("Anno"))));
  std::string pattern = "*";
  if (!all) {
    const int which = choose(host, "Seleziona Aggiornamento", {"File singolo", "Tutti i files"});
    if (which == 1) {
      // The list of files offered comes from the current management, so the chosen row's
      // management must be current before it is built.
      if (!makeCurrent(hooks, code, year)) return;
      std::vector<std::string> names;
      for (const auto& f : managementFiles(ws, "*")) names.push_back(fs::path(f.path).filename().string());
      const int k = names.empty() ? 0 : host.port().choose("Gestione Files", names, 1);
      if (k <= 0) {
        say(host, "Annullato.");
        return;
      }
      // The choice counts from 1, hence k - 1. The extension is dropped because managementFiles
      // compares patterns with names without one.
      pattern = fs::path(names[static_cast<size_t>(k - 1)]).stem().string();
    } else if (which != 2) {
      return;
    }
  }
  std::vector<std::string> report;
  bool ok = true;
  // "Completo" extends the chosen pattern to every management, so a single file can be upgraded in
  // all of them at once.
  if (!all) all = choose(host, "Seleziona Aggiornamento", {"Completo", "Gestione"}) == 1;
  if (all) {
    ok = upgradeEveryManagement(host, hooks, pattern, 0, {}, &report);
  } else {
    ok = Aggiorna(host, hooks, code, year, pattern, 0, {}, &report);
  }
  if (view.running()) view.oBrow->Close();
  if (hooks.upgradeSystem) {
    const std::string before = host.port().status("Aggiornamento files di sistema...");
    // The hook is called first in the expression, so the system files are upgraded even when a
    // management failed.
    ok = hooks.upgradeSystem(&report) && ok;
    host.port().status(before);
  }
  host.port().message(upgradeMessage(ok, report), "", true, 0);
}

std::vector<std::string> upgradeMessage(bool ok, std::vector<std::string> report) {
  // what went wrong first, then the tables upgraded
  auto done = [](const std::string& line) {
    // Recognises a line by its wording, so these texts must stay in step with the lines the
    // upgrade produces. An interrupted file reads ": non aggiornata (interrotto)", which does not
    // contain ": aggiornata (" and therefore counts as a problem.
    return line.find(": aggiornata (") != std::string::npos || line.find(": non presente") != std::string::npos;
  };
  // The stable partition keeps the original order within both groups, so the problems of one
  // management stay together.
  std::stable_partition(report.begin(), report.end(), [&](const std::string& l) { return !done(l); });
  const size_t upgraded = static_cast<size_t>(std::count_if(report.begin(), report.end(), done));
  std::vector<std::string> lines{ok ? "Aggiornamento completato" : "Aggiornamento NON completato:"};
  if (ok) {
    lines.push_back(std::to_string(upgraded) + " tabelle aggiornate o da creare (elenco in Trace.log)");
    return lines;
  }
  for (size_t i = 0; i < report.size() && i < 15; ++i) lines.push_back(report[i]);
  // With 18 lines, 15 are shown and this one says that 3 more are in the log.
  if (report.size() > 15) lines.push_back("... e altre " + std::to_string(report.size() - 15) + " (vedi Trace.log)");
  return lines;
}

// Copies one management or the whole installation into a zip archive the user names. The
// maintenance is held from before the first question until the function returns, so it covers the
// writing of the archive. Nothing is compressed until the user has chosen a destination.
void BACKGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year) {
  ui::UserPort& port = host.port();
  Maintenance held(hooks, 1, code);
  if (!held) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Copia di riserva non consentita.;Utente presente in gestione " + code);
    return;
  }
  if (!yes(host, "Confermi Backup Gestione ?", "Copia di una Gestione")) return;
  if (!makeCurrent(hooks, code, year)) return;
  std::vector<std::string> names, optional, elsewhere;
  std::string archiveName, kind;
  bool everyFolder = false;
  const int set = choose(host, "Seleziona Backup", {"Gestione", "Completo"});
  if (set == 1) {
    kind = "Gestione";
    names = managementTables(host.workspace(), &elsewhere);
    if (yes(host, "copia anche allegati ?") && hooks.fullPath) {
      const std::string docs = relativeToInstallation(hooks.fullPath("$xDATI\\$xGEST\\DOCS\\"));
      // Empty when the attachments lie outside the installation folder; they are then left out, as
      // the archive stores relative names.
      if (!docs.empty())
        for (const char* p : {"*.doc*", "*.xls*", "*.jpg", "*.bmp", "*.gif", "*.txt", "*.pdf", "*.htm*", "*.xml"})
          optional.push_back(docs + "/" + p);
    }
    archiveName = "Back" + std::string(trimBlanks(code)) + ".zip";
  } else if (set == 2) {
    kind = "Completo";
    const int which = choose(host, "Seleziona Backup", {"Solo Archivi", "Tutti i files"});
    if (which == 1) names = {"*.db*", "*.fpt"};  // in every folder of the installation
    else if (which == 2) names = {""};
    else return;
    everyFolder = true;
    archiveName = "BackAll.zip";
  } else {
    return;
  }
  // the list, one name a line, as it was asked for
  {
    // Written before the destination is asked for, so the list is there even if the user then
    // gives up. It holds the names and patterns as requested, not the files they expand to.
    std::ofstream list(fs::path(host.localFolder()) / "ZipList", std::ios::binary | std::ios::trunc);
    for (const auto& n : names) list << n << "\r\n";
    for (const auto& n : optional) list << n << "\r\n";
  }
  const std::string chosen =
      port.fileDialog("Salva backup con nome", archiveName, {"Zip files (*.zip)", "All files (*.*)"}, true);
  if (trimBlanks(chosen).empty()) return;
  // what the archive holds: the listed files (a name or pattern that finds nothing is missing), the
  // attachments there are; never itself, nor what belongs to a running program
  std::vector<std::string> missing;
  std::vector<std::string> files = expandNames(".", names, &missing, everyFolder);
  // No list of missing names is passed here: a management without, say, any .gif attachments is
  // normal and must not be reported.
  for (const auto& f : expandNames(".", optional, nullptr)) files.push_back(f);
  const std::string self = relativeToInstallation(chosen);
  // The archive may be saved inside the folder being copied. Saved as dati/BackA.zip, both that
  // name and dati/BackA.zip.part are dropped from the list, so the archive does not try to contain
  // itself.
  std::erase_if(files, [&](const std::string& f) { return f == self || f == self + ".part" || notForBackup(f); });
  const std::string folder = hooks.fullPath ? relativeToInstallation(hooks.fullPath("$xDATI\\$xGEST\\")) : std::string();
  // RESTGEST reads Tipo, Gestione and Cartella back, and Tipo=Completo sends it to the restore of
  // the whole installation. Renaming a key or that value here requires the same change there.
  std::string manifest = "[Backup]\r\nTipo=" + kind + "\r\n";
  if (kind == "Gestione") {
    manifest += "Gestione=" + std::string(trimBlanks(code)) + "\r\nAnno=" + std::to_string(year) + "\r\n";
    // Stored without its final slash, since the restore uses it as a prefix and checks the slash
    // itself.
    if (!folder.empty()) manifest += "Cartella=" + (folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder) + "\r\n";
  }
  manifest += "Creato=" + host.user() + "\r\n";
  ZipOutcome outcome;
  const bool cancelled = port.progress("Compressione dati...", "attendere ...", [&](ui::ProgressSink& sink) {
    outcome = writeZip(chosen, ".", files, 6, [&](uint64_t done, uint64_t total) {
      // Progress is counted in units of 1024 bytes, and the added 1 keeps the total above zero for
      // small copies: 500 bytes give a total of 1, 10240 bytes a total of 11.
      sink.setTotal(static_cast<long>(total / 1024 + 1));
      sink.setValue(static_cast<long>(done / 1024));
      return !sink.cancelled();
    }, false, manifest);
  });
  missing.insert(missing.end(), outcome.missing.begin(), outcome.missing.end());
  missing.insert(missing.end(), elsewhere.begin(), elsewhere.end());
  if (cancelled || outcome.cancelled) {
    say(host, "Copia annullata.");
    return;
  }
  if (!outcome.ok) {
    host.trace("Backup non riuscito: " + outcome.error);
    say(host, "Backup non riuscito.;" + outcome.error);
    return;
  }
  // For a whole installation a missing name makes the copy incomplete, and the function ends with
  // that warning. For one management it is only a notice, and the closing message still follows.
  if (!missing.empty()) {
    for (const auto& m : missing) host.trace("Backup: file non trovato " + m);
    if (kind == "Completo") {
      // a pattern that finds nothing means the installation is not what the archive should hold
      std::vector<std::string> lines{"Backup NON completo: nessun file trovato per:"};
      lines.insert(lines.end(), missing.begin(), missing.end());
      lines.push_back("L'archivio " + chosen + " contiene il resto.");
      port.message(lines, "", true, 0);
      return;
    }
    // a table the management does not have yet has nothing to copy
    std::vector<std::string> lines{"File non trovati (non copiati):"};
    for (size_t i = 0; i < missing.size() && i < 20; ++i) lines.push_back(missing[i]);
    if (missing.size() > 20) lines.push_back("... e altri " + std::to_string(missing.size() - 20));
    port.message(lines, "", true, 0);
  }
  port.message({"Operazione terminata."}, "", true, 2);
}

namespace {

// The tags the catalogue gives each table file, by file name (upper case): what a restored table is given.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> catalogueTags(archive::Host& host) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> out;
  data::Workspace& ws = host.workspace();
  if (!ws.ensureCatalogue()) return out;
  data::Maintenance catalogue(host.dictionary(), ws);
  const uint32_t rows = ws.table(1)->recordCount();
  for (uint32_t r = 2; r <= rows; ++r) {
    if (!ws.catalogueRow(static_cast<int>(r))) continue;
    const std::string file = cp::upper(ws.catalogueField("finome"));
    // The first row that names a file decides its tags; later rows with the same file name are
    // passed over, whatever their folder. Lookups must use the upper case name too.
    if (file.empty() || out.count(file)) continue;
    out[file] = catalogue.tagsOf(static_cast<int>(r));
  }
  return out;
}

// The outcome of a restore, said once.
void tellRestore(archive::Host& host, const RestoreOutcome& r, const std::string& what) {
  if (r.ok) {
    host.port().message({"Operazione terminata."}, "", true, 2);
    return;
  }
  host.trace("Ripristino non eseguito: " + r.error);
  // Tested before `cancelled` because a pending restore is to be completed later, so the promise
  // that everything is as it was would not hold for it.
  if (r.pending) {
    // Accented letters are written as Windows-1252 bytes. A hexadecimal escape takes in every hex
    // digit that follows, so the next character must not be one; here it is a space.
    say(host, "Ripristino interrotto: " + r.error + ";Sar\xE0 completato alla prossima apertura di " + what + ".");
  } else if (r.cancelled) {
    say(host, "Ripristino annullato: " + what + " \xE8 rimasta com'era.");
  } else {
    say(host, "Ripristino non eseguito: " + what + " \xE8 rimasta com'era.;" + r.error);
  }
}

// The whole installation brought back from a "Completo" archive: only while no other program runs in it,
// after a question that says so; the program ends afterwards, as everything it had open was replaced.
void restoreInstallation(archive::Host& host, const ManagementHooks& hooks, std::shared_ptr<ZipReader> zip) {
  // A missing hook means refusal here, the opposite of the Maintenance class: without a way to
  // keep other programs out, the installation is not replaced.
  if (!hooks.beginInstallationMaintenance || !hooks.beginInstallationMaintenance()) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Ripristino dell'intera installazione non ammesso:;altri programmi la stanno usando.");
    return;
  }
  if (!yes(host, "A  T  T  E  N  Z  I  O  N  E;L'archivio " + fs::path(zip->path()).filename().string() +
                     " contiene l'intera installazione;(tutte le gestioni, gli utenti e le impostazioni).;"
                     "I file dell'installazione saranno sostituiti da quelli dell'archivio;e al termine il programma "
                     "si chiuder\xE0.;Nessun altro programma potr\xE0 avviarsi nel frattempo. Continui ?",
           "Recupero Copia di un ANNO"))
    return;
  // Read now, while the catalogue can still be used, because the posted work closes everything
  // first. It is shared because that work runs after this function's variables are gone; the
  // archive reader is passed on the same way.
  auto tags = std::make_shared<std::map<std::string, std::vector<std::pair<std::string, std::string>>>>(catalogueTags(host));
  const std::string keep = hooks.programFile;
  // after the command that asked: its window, and every other, closes first
  host.windows().post([&host, hooks, zip, tags, keep] {
    if (hooks.closeEverything) hooks.closeEverything();
    std::error_code ec;
    const fs::path root = fs::current_path(ec);
    std::vector<RestoreFile> files;
    for (const auto& e : zip->entries()) {
      if (e.directory || notForBackup(e.name)) continue;
      const fs::path target = root / e.name;
      // Compares the files themselves, not their names, so another spelling of the program's path
      // is recognised as well. A target that does not exist yet is not equivalent and is restored.
      if (!keep.empty() && fs::equivalent(target, keep, ec)) continue;  // the running program stays
      // Keeps a pointer to the archive's entry, so the reader must stay alive until restoreFiles
      // has returned.
      files.push_back({&e, target.string()});
    }
    RestoreOptions o;
    o.folder = root.string();
    o.label = "Ripristino dell'installazione";
    o.tags = [tags](const std::string& name) {
      auto it = tags->find(cp::upper(name));
      return it == tags->end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
    };
    RestoreOutcome r;
    host.port().progress("Decompressione dei dati...", "attendere ...", [&](ui::ProgressSink& sink) {
      o.progress = [&](uint64_t done, uint64_t total) {
        sink.setTotal(static_cast<long>(total / 1024 + 1));
        sink.setValue(static_cast<long>(done / 1024));
        return !sink.cancelled();
      };
      r = restoreFiles(*zip, files, o);
    });
    if (r.ok) {
      host.port().message({"Ripristino dell'installazione completato.", "Il programma si chiude: riavviarlo."}, "", true, 0);
    } else {
      tellRestore(host, r, "l'installazione");
      host.port().message({"Il programma si chiude: riavviarlo."}, "", true, 0);
    }
    // Reached after a failed or cancelled restore as well, since the windows were already closed
    // before it began.
    if (hooks.endProgram) hooks.endProgram();
  });
}

}  // namespace

// Restores one management from a chosen archive, or hands over to restoreInstallation when the
// archive holds everything. All entries are sorted before any file is replaced, and a single entry
// outside the management's folder stops the restore of that management.
void RESTGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year) {
  ui::UserPort& port = host.port();
  Maintenance held(hooks, 2, code);
  if (!held) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Recupero copia di riserva non ammessa.;Utente presente in gestione : " + code);
    return;
  }
  if (!yes(host, "Confermi Restore ?", "Recupero Copia di un ANNO")) return;
  const std::string gest(trimBlanks(code));
  const std::string chosen = port.fileDialog("Carica backup con nome", "Back" + gest + ".zip",
                                             {"Zip files (*.zip)", "All files (*.*)"}, false);
  if (trimBlanks(chosen).empty()) return;
  std::error_code ec;
  // only the archive the user chose: another one is never restored in its place
  if (!fs::is_regular_file(chosen, ec)) {
    say(host, "File non trovato: " + chosen);
    return;
  }
  auto opened = ZipReader::open(chosen);
  if (!opened) {
    say(host, "Ripristino non eseguito.;" + opened.status().message());
    return;
  }
  std::shared_ptr<ZipReader> zip(std::move(*opened));
  const std::string name = fs::path(chosen).filename().string();
  // what the archive holds: its own word for it, else where its entries lie
  const auto& manifest = zip->manifest();
  // A key that the manifest lacks reads as "", so archives without a manifest fall through to the
  // checks on entry names.
  auto said = [&](const char* key) {
    auto it = manifest.find(key);
    return it == manifest.end() ? std::string() : std::string(trimBlanks(it->second));
  };
  if (cp::equalNoCase(said("Tipo"), "Completo")) {
    restoreInstallation(host, hooks, zip);
    return;
  }
  if (!said("Gestione").empty() && !cp::equalNoCase(said("Gestione"), gest)) {
    say(host, "Ripristino non eseguito: l'archivio " + name + " contiene la gestione " + said("Gestione") +
                  ", non la " + gest + ".");
    return;
  }
  // the management's windows and tables are closed before its files are replaced
  if (!hooks.select || !hooks.select(code, year, false) || !hooks.fullPath) return;
  const fs::path folder = fs::path(hooks.fullPath("$xDATI\\$xGEST\\")).lexically_normal();
  // The folder recorded at backup time goes first: the entries carry that path even if the
  // management's folder is a different one now. Without it the present folder is assumed.
  std::string prefix = said("Cartella");
  if (prefix.empty()) prefix = relativeToInstallation(folder.string());
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  std::vector<RestoreFile> files;
  std::vector<std::string> outside;
  for (const auto& e : zip->entries()) {
    if (e.directory || notForBackup(e.name)) continue;
    // With prefix dati/g01, the entry dati/g01/docs/a.pdf is restored as docs/a.pdf in the
    // management's folder. The test for the slash keeps dati/g010/art.dbf out, and the length test
    // asks for a name after the slash.
    if (!prefix.empty() && e.name.size() > prefix.size() + 1 && e.name.compare(0, prefix.size(), prefix) == 0 &&
        e.name[prefix.size()] == '/')
      files.push_back({&e, (folder / e.name.substr(prefix.size() + 1)).lexically_normal().string()});
    else
      outside.push_back(e.name);
  }
  if (!outside.empty()) {
    // another management's archive names its folder; anything wider is a whole installation's
    const fs::path dataRoot = fs::path(prefix).parent_path();
    std::string other;
    bool oneManagement = !dataRoot.empty();
    for (const auto& n : outside) {
      // Seen from dati, the entry dati/g02/art.dbf is g02/art.dbf and points to management g02. An
      // entry dati/art.dbf has one part and sys/a.dbf becomes ../sys/a.dbf; either shows that the
      // archive is not that of a single management. Two different first folders show it too.
      const fs::path rel = fs::path(n).lexically_relative(dataRoot);
      if (rel.empty() || *rel.begin() == ".." || std::distance(rel.begin(), rel.end()) < 2) {
        oneManagement = false;
        break;
      }
      const std::string code2 = rel.begin()->string();
      if (!other.empty() && other != code2) oneManagement = false;
      other = code2;
    }
    if (oneManagement && files.empty()) {
      say(host, "Ripristino non eseguito: l'archivio " + name + " contiene la gestione " + other + ", non la " + gest + ".");
      return;
    }
    // Offered as a whole installation only if the manifest gives no type and nothing belongs to
    // this management's folder; restoreInstallation still asks for its own confirmation.
    if (files.empty() && said("Tipo").empty()) {
      restoreInstallation(host, hooks, zip);
      return;
    }
    say(host, "Ripristino non eseguito: l'archivio " + name + " contiene file fuori dalla cartella della gestione " + gest +
                  " (" + outside.front() + ").");
    return;
  }
  const auto tags = catalogueTags(host);
  RestoreOptions o;
  o.folder = folder.string();
  o.label = "Ripristino della gestione " + gest;
  // Capturing the tags by reference is enough here, because the restore finishes before this
  // function returns.
  o.tags = [&tags](const std::string& file) {
    auto it = tags.find(cp::upper(file));
    return it == tags.end() ? std::vector<std::pair<std::string, std::string>>{} : it->second;
  };
  const std::string before = port.status("Decompressione dei dati..." + name);
  RestoreOutcome r;
  port.progress("Decompressione dei dati...", "attendere ...", [&](ui::ProgressSink& sink) {
    o.progress = [&](uint64_t done, uint64_t total) {
      sink.setTotal(static_cast<long>(total / 1024 + 1));
      sink.setValue(static_cast<long>(done / 1024));
      return !sink.cancelled();
    };
    r = restoreFiles(*zip, files, o);
  });
  port.status(before);
  tellRestore(host, r, "la gestione " + gest);
}

// Deletes the files of the management on the current row and marks its rows as deleted, after two
// confirmations with the maintenance asked for in between. On a row already marked it offers to
// remove the mark instead.
void DEL_GEST(archive::CBROWSE& browse, const ManagementHooks& hooks) {
  archive::Host& host = browse.host();
  data::Workspace& ws = host.workspace();
  xbase::Table* t = ws.table(kManagements);
  if (!t || t->eof()) return;
  // Kept because marking and scanning move the table; the record number brings the browse back to
  // the same row at the end.
  const uint32_t rec = t->recNo();
  const std::string code = t->trimmedText("Gest");
  const int year = static_cast<int>(t->number("Anno"));
  auto mark = [&](uint32_t r, bool deleted) {
    ws.select(kManagements);
    if (!t->goTo(r)) return false;
    // Goes through TableUse for the write, with "C" when the row is marked as deleted and "M" when
    // the mark is removed.
    return data::TableUse(ws, nullptr, false).change(kManagements, [&](xbase::Table& tt) { return tt.setDeleted(deleted).isOk(); },
                                                     deleted ? "C" : "M");
  };
  if (t->deleted()) {
    // Only the mark on this row is removed. Files deleted earlier do not come back, and other rows
    // of the same code keep their mark.
    if (yes(host, "Confermi ripristino ?")) mark(rec, false);
    browse.GoToRecord(rec);
    browse.Refresh();
    return;
  }
  if (!yes(host, "Confermi cancellazione gestione ?")) return;
  Maintenance held(hooks, 2, code);
  if (!held) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Cancellazione Gestione non ammessa.;Altro utente presente in gestione: " + code);
    return;
  }
  if (hooks.tone) hooks.tone();
  if (!yes(host, "A  T  T  E  N  Z  I  O  N  E ;Dopo questa operazione non potranno essere ;pi\xF9 recuperati i dati della "
                 "gestione: " + code + ". Continui ?"))
    return;
  if (!makeCurrent(hooks, code, year)) return;
  // the management's files: its tables, and the memo, index and leftover files of its folder
  std::vector<std::string> failed;
  std::error_code ec;
  // remove also returns false for a file that was not there, with no error set; only a real error
  // counts as a failure. The names are relative to the current folder, and tables outside the
  // installation are not in the list.
  for (const auto& rel : managementTables(ws, nullptr))
    if (!fs::remove(rel, ec) && ec) failed.push_back(rel);
  if (hooks.fullPath) {
    const std::string folder = hooks.fullPath("$xDATI\\$xGEST\\");
    // Table files are absent from these extensions: only those the catalogue lists are deleted, by
    // the loop above.
    for (const auto& p : filesMatching(folder, {".dbt", ".fpt", ".ntx", ".cdx", ".old", ".bak"}))
      if (!fs::remove(p, ec) && ec) failed.push_back(p.string());
  }
  if (!failed.empty()) {
    for (const auto& f : failed) host.trace("Cancellazione gestione: non eliminato " + f);
    say(host, "Cancellazione incompleta: " + std::to_string(failed.size()) + " file non eliminati (vedi Trace.log).");
  } else {
    say(host, "Cancellazione avvenuta");
  }
  // its row, and every row of the same code (other years and groups): one code is one data folder
  std::vector<uint32_t> rows;
  {
    // Record numbers are collected first and marked afterwards, because mark moves the same table
    // the cursor is reading.
    xbase::Cursor c(*t);
    if (c.goTop())
      for (; !c.eof(); (void)c.skip(1)) {
        const int i = t->fieldIndex("Gest");
        if (i >= 0 && trimBlanks(c.text(static_cast<size_t>(i))) == code) rows.push_back(c.recNo());
      }
  }
  // The row the user chose is marked even if the scan did not come across it.
  if (std::find(rows.begin(), rows.end(), rec) == rows.end()) rows.push_back(rec);
  for (uint32_t r : rows) mark(r, true);
  browse.GoToRecord(rec);
  browse.Refresh();
}

}  // namespace fondaco::system
