// The managements screen's maintenance commands: backup, restore and deletion of a management.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fnmatch.h>

#include "archive/browse.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "data/upgrade.h"
#include "data/workspace.h"
#include "system/managements.h"
#include "system/zip_archive.h"
#include "xbase/file.h"

namespace fondaco::system {

namespace fs = std::filesystem;
using expr::Value;

namespace {

constexpr int kManagements = 4;

// A message whose ";" are line breaks.
void say(archive::Host& host, const std::string& text, int seconds = 0) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t semi; (semi = text.find(';', at)) != std::string::npos; at = semi + 1) lines.push_back(text.substr(at, semi - at));
  lines.push_back(text.substr(at));
  host.port().message(lines, "", true, seconds);
}

// A question answered "&Si" ("&No" preselected); ";" in the text is a line break.
bool yes(archive::Host& host, const std::string& text, const std::string& title = "") {
  return host.workspace().alert(text, {"&Si", "&No"}, title, 2) == 1;
}

int choose(archive::Host& host, const std::string& title, std::vector<std::string> buttons) {
  return host.workspace().alert(title, std::move(buttons), title);
}

// A maintenance held for as long as this object lives.
class Maintenance {
 public:
  Maintenance(const ManagementHooks& hooks, int kind, const std::string& code)
      : hooks_(hooks), held_(!hooks.beginMaintenance || hooks.beginMaintenance(kind, code)) {}
  ~Maintenance() {
    if (held_ && hooks_.endMaintenance) hooks_.endMaintenance();
  }
  Maintenance(const Maintenance&) = delete;
  Maintenance& operator=(const Maintenance&) = delete;
  explicit operator bool() const { return held_; }

 private:
  const ManagementHooks& hooks_;
  bool held_;
};

bool isCurrent(const ManagementHooks& hooks, const std::string& code) {
  return hooks.current && trimBlanks(hooks.current()) == trimBlanks(code);
}

// The management made current when it is not (its tables are not verified).
bool makeCurrent(const ManagementHooks& hooks, const std::string& code, int year) {
  if (isCurrent(hooks, code)) return true;
  return hooks.select && hooks.select(code, year, false);
}

// A path as the archive stores it: relative to the installation folder (the current one), "" when it lies
// elsewhere.
std::string relativeToInstallation(const std::string& path) {
  std::error_code ec;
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
  for (uint32_t r = 2; r <= rows; ++r) {
    if (!ws.catalogueRow(static_cast<int>(r))) continue;
    if (cp::upper(ws.catalogueField("fipath")).find("$XGEST") == std::string::npos) continue;
    const std::string file = ws.catalogueField("finome");
    if (file.empty()) continue;
    const std::string stem = fs::path(file).stem().string();
    if (fnmatch(pattern.empty() ? "*" : pattern.c_str(), stem.c_str(), FNM_CASEFOLD) != 0) continue;
    const std::string path = data::toFileSystem(ws.FULLPATH(static_cast<int>(r)));
    const std::string key = cp::upper(path);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;  // one file under several numbers
    seen.push_back(key);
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
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    const std::string ext = cp::lower(e.path().extension().string());
    for (const char* p : patterns)
      if (ext == p) out.push_back(e.path());
  }
  return out;
}

// Whether table n of the current management has every one of the fields already.
bool hasFields(data::Workspace& ws, int n, const std::vector<std::string>& fields) {
  const std::string path = data::toFileSystem(ws.FULLPATH(n));
  auto t = xbase::Table::open(xbase::Env::posix()->resolve(path).value_or(path));
  if (!t) return false;
  for (const auto& f : fields)
    if (!trimBlanks(f).empty() && (*t)->fieldIndex(std::string(trimBlanks(f))) < 0) return false;
  return true;
}

}  // namespace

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
  if (table > 0 && !fields.empty() && hasFields(ws, table, fields)) return true;  // upgraded already
  Maintenance held(hooks, 3, code);
  if (!held) {
    say(host, "ATTENZIONE;Aggiornamento archivi non ammesso.;Utente presente in gestione : " + code);
    tell(code + ": aggiornamento non ammesso, utente presente in gestione");
    return false;
  }
  data::TableUpgrade upgrade([&host](int n) { return host.dictionary().Struct(n); });
  const std::vector<data::UpgradeFile> files = managementFiles(ws, pattern);
  const std::string before = port.status("Fase 1: rinomina vecchi archivi...");
  std::vector<data::UpgradeFile> moved;
  for (const auto& f : files)
    if (upgrade.moveAside(f)) moved.push_back(f);
  port.status("Fase 2: creazione nuovi archivi...");
  if (hooks.createTables) hooks.createTables(code, year);
  port.status("Fase 3: ripristino dati...");
  bool stopped = false;
  port.progress("Fase 3: ripristino dati...", "", [&](ui::ProgressSink& sink) {
    for (const auto& f : moved) {
      if (stopped) break;
      sink.setText(fs::path(f.path).filename().string());
      upgrade.convert(f, [&](const std::string& file, uint64_t done, uint64_t total) {
        sink.setTotal(static_cast<long>(total));
        sink.setValue(static_cast<long>(done));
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
  port.status("Fase 4: cancellazione vecchi archivi...");
  for (const auto& f : moved) upgrade.cleanUp(f);
  port.status("Fase 5: creazione indici...");
  if (hooks.select) hooks.select(code, year, true);
  port.status(before);
  const data::UpgradeOutcome& out = upgrade.outcome();
  for (const auto& line : out.failed) tell(code + ": " + line);
  for (const auto& line : out.kept) tell(code + ": " + line);
  return out.ok() && !stopped;
}

bool upgradeEveryManagement(archive::Host& host, const ManagementHooks& hooks, const std::string& pattern, int table,
                            const std::vector<std::string>& fields, std::vector<std::string>* report) {
  data::Workspace& ws = host.workspace();
  std::vector<std::pair<std::string, int>> all;
  {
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
    ok = Aggiorna(host, hooks, code, year, pattern, table, fields, report) && ok;
  }
  return ok;
}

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
      if (!makeCurrent(hooks, code, year)) return;
      std::vector<std::string> names;
      for (const auto& f : managementFiles(ws, "*")) names.push_back(fs::path(f.path).filename().string());
      const int k = names.empty() ? 0 : host.port().choose("Gestione Files", names, 1);
      if (k <= 0) {
        say(host, "Annullato.");
        return;
      }
      pattern = fs::path(names[static_cast<size_t>(k - 1)]).stem().string();
    } else if (which != 2) {
      return;
    }
  }
  std::vector<std::string> report;
  bool ok = true;
  if (!all) all = choose(host, "Seleziona Aggiornamento", {"Completo", "Gestione"}) == 1;
  if (all) {
    ok = upgradeEveryManagement(host, hooks, pattern, 0, {}, &report);
  } else {
    ok = Aggiorna(host, hooks, code, year, pattern, 0, {}, &report);
  }
  if (view.running()) view.oBrow->Close();
  if (hooks.upgradeSystem) {
    const std::string before = host.port().status("Aggiornamento files di sistema...");
    ok = hooks.upgradeSystem(&report) && ok;
    host.port().status(before);
  }
  if (ok) {
    host.port().message({"Aggiornamento completato"}, "", true, 0);
  } else {
    std::vector<std::string> lines{"Aggiornamento NON completato:"};
    for (size_t i = 0; i < report.size() && i < 15; ++i) lines.push_back(report[i]);
    if (report.size() > 15) lines.push_back("... (vedi Trace.log)");
    host.port().message(lines, "", true, 0);
  }
}

void BACKGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year) {
  ui::UserPort& port = host.port();
  Maintenance held(hooks, 1, code);
  if (!held) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Copia di riserva non consentita.;Utente presente in gestione " + code);
    return;
  }
  if (!yes(host, "Confermi Backup Gestione ?", "Copia di una Gestione")) return;
  if (!makeCurrent(hooks, code, year)) return;
  std::vector<std::string> names, elsewhere;
  std::string archiveName;
  const int set = choose(host, "Seleziona Backup", {"Gestione", "Completo"});
  if (set == 1) {
    names = managementTables(host.workspace(), &elsewhere);
    if (yes(host, "copia anche allegati ?") && hooks.fullPath) {
      const std::string docs = relativeToInstallation(hooks.fullPath("$xDATI\\$xGEST\\DOCS\\"));
      if (!docs.empty())
        for (const char* p : {"*.doc*", "*.xls*", "*.jpg", "*.bmp", "*.gif", "*.txt", "*.pdf", "*.htm*", "*.xml"})
          names.push_back(docs + "/" + p);
    }
    archiveName = "Back" + std::string(trimBlanks(code)) + ".zip";
  } else if (set == 2) {
    const int which = choose(host, "Seleziona Backup", {"Solo Archivi", "Tutti i files"});
    if (which == 1) names = {"*.db*", "*.fpt"};
    else if (which == 2) names = {""};
    else return;
    archiveName = "BackAll.zip";
  } else {
    return;
  }
  // the list, one name a line, as it was asked for
  std::vector<std::string> missing;
  std::vector<std::string> files = expandNames(".", names, &missing);
  {
    std::ofstream list(fs::path(host.localFolder()) / "ZipList", std::ios::binary | std::ios::trunc);
    for (const auto& n : names) list << n << "\r\n";
  }
  const std::string chosen =
      port.fileDialog("Salva backup con nome", archiveName, {"Zip files (*.zip)", "All files (*.*)"}, true);
  if (trimBlanks(chosen).empty()) return;
  // the archive does not hold itself (nor an earlier copy of itself)
  const std::string self = relativeToInstallation(chosen);
  std::erase_if(files, [&](const std::string& f) { return f == self || f == self + ".part"; });
  ZipOutcome outcome;
  const bool cancelled = port.progress("Compressione dati...", "attendere ...", [&](ui::ProgressSink& sink) {
    outcome = writeZip(chosen, ".", files, 6, [&](uint64_t done, uint64_t total) {
      sink.setTotal(static_cast<long>(total / 1024 + 1));
      sink.setValue(static_cast<long>(done / 1024));
      return !sink.cancelled();
    });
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
  if (!missing.empty()) {
    std::vector<std::string> lines{"File non trovati (non copiati):"};
    for (size_t i = 0; i < missing.size() && i < 20; ++i) lines.push_back(missing[i]);
    if (missing.size() > 20) lines.push_back("... e altri " + std::to_string(missing.size() - 20));
    port.message(lines, "", true, 0);
    for (const auto& m : missing) host.trace("Backup: file non trovato " + m);
  }
  port.message({"Operazione terminata."}, "", true, 2);
}

void RESTGEST(archive::Host& host, const ManagementHooks& hooks, const std::string& code, int year) {
  ui::UserPort& port = host.port();
  Maintenance held(hooks, 2, code);
  if (!held) {
    say(host, "A  T  T  E  N  Z  I  O  N  E;Recupero copia di riserva non ammessa.;Utente presente in gestione : " + code);
    return;
  }
  if (!yes(host, "Confermi Restore ?", "Recupero Copia di un ANNO")) return;
  const std::string chosen = port.fileDialog("Carica backup con nome", "Back" + std::string(trimBlanks(code)) + ".zip",
                                             {"Zip files (*.zip)", "All files (*.*)"}, false);
  if (trimBlanks(chosen).empty()) return;
  std::error_code ec;
  // only the archive the user chose: another one is never restored in its place
  if (!fs::is_regular_file(chosen, ec)) {
    say(host, "File non trovato: " + chosen);
    return;
  }
  // the management's windows and tables are closed before its files are replaced
  if (!hooks.select || !hooks.select(code, year, false)) return;
  const std::string before = port.status("Decompressione dei dati..." + fs::path(chosen).filename().string());
  ZipOutcome outcome;
  const bool cancelled = port.progress("Decompressione dei dati...", "attendere ...", [&](ui::ProgressSink& sink) {
    outcome = extractZip(chosen, ".", [&](uint64_t done, uint64_t total) {
      sink.setTotal(static_cast<long>(total / 1024 + 1));
      sink.setValue(static_cast<long>(done / 1024));
      return !sink.cancelled();
    }, hooks.programFile);
  });
  port.status(before);
  if (!outcome.ok && !(cancelled || outcome.cancelled)) {
    host.trace("Ripristino non riuscito: " + outcome.error);
    say(host, "Ripristino non riuscito.;" + outcome.error);
    return;
  }
  // whatever was extracted (all of it, or the files before a cancel) gets its indexes again
  if (!outcome.files.empty() && hooks.rebuildIndexes) hooks.rebuildIndexes();
  if (cancelled || outcome.cancelled) {
    say(host, "Ripristino annullato: " + std::to_string(outcome.files.size()) + " file ripristinati.");
    return;
  }
  port.message({"Operazione terminata."}, "", true, 2);
}

void DEL_GEST(archive::CBROWSE& browse, const ManagementHooks& hooks) {
  archive::Host& host = browse.host();
  data::Workspace& ws = host.workspace();
  xbase::Table* t = ws.table(kManagements);
  if (!t || t->eof()) return;
  const uint32_t rec = t->recNo();
  const std::string code = t->trimmedText("Gest");
  const int year = static_cast<int>(t->number("Anno"));
  auto mark = [&](uint32_t r, bool deleted) {
    ws.select(kManagements);
    if (!t->goTo(r)) return false;
    return data::TableUse(ws, nullptr, false).change(kManagements, [&](xbase::Table& tt) { return tt.setDeleted(deleted).isOk(); },
                                                     deleted ? "C" : "M");
  };
  if (t->deleted()) {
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
  for (const auto& rel : managementTables(ws, nullptr))
    if (!fs::remove(rel, ec) && ec) failed.push_back(rel);
  if (hooks.fullPath) {
    const std::string folder = hooks.fullPath("$xDATI\\$xGEST\\");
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
    xbase::Cursor c(*t);
    if (c.goTop())
      for (; !c.eof(); (void)c.skip(1)) {
        const int i = t->fieldIndex("Gest");
        if (i >= 0 && trimBlanks(c.text(static_cast<size_t>(i))) == code) rows.push_back(c.recNo());
      }
  }
  if (std::find(rows.begin(), rows.end(), rec) == rows.end()) rows.push_back(rec);
  for (uint32_t r : rows) mark(r, true);
  browse.GoToRecord(rec);
  browse.Refresh();
}

}  // namespace fondaco::system
