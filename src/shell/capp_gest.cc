// Making a management current (SeleGest) and the default management.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/codepage.h"
#include "base/text.h"
#include "data/base_tables.h"
#include "data/file_swap.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "data/workspace.h"
#include "shell/capp.h"
#include "shell/messages.h"

namespace fondaco::shell {

namespace fs = std::filesystem;

bool CAPP::SeleGest(const std::string& code, int year, bool verify, bool fill) {
  if (!oDb) return false;
  const std::string trimmed(trimBlanks(code));
  if (trimmed.empty() || trimmed.find_first_of("/\\.") != std::string::npos) {
    // a code names a folder: it may not climb out of the data folder
    KV_MSG(port(), {"Codice di gestione non valido: " + trimmed});
    return false;
  }
  // a restore or an upgrade a stopped program left half done is finished or taken back first
  const std::string folder = dataFolderOf(trimmed);
  bool recovered = false;
  for (const char* name : {data::kUpgradeSwap, data::kRestoreSwap}) recovered = recovered || data::FileSwap::pending(folder, name);
  if (recovered && !recoverInterrupted(folder, oPresence, folder)) return false;
  // a management held by a maintenance (a backup, restore or upgrade running elsewhere) cannot be entered
  if (auto entered = oPresence.enter(folder); !entered) {
    if (entered.code() == xbase::Status::Code::kLockConflict) {
      KV_MSG(port(), {heldDiagnostic()});
      return false;
    }
    // a folder where no lock can be taken (a read-only share) is worked in without one, and said in the trace
    traceText("Presenza nella gestione non registrata: " + entered.toString());
  }
  xGEST = padRight(trimmed, 4);
  char y[8];
  std::snprintf(y, sizeof y, "%04d", std::clamp(year, 0, 9999));
  xANNO = year > 0 ? std::string(y) : std::string("    ");
  // the other windows close
  if (bCloseChildren) bCloseChildren();
  // tables of the previous management still open are closed, and named
  std::string residual;
  for (int n = 11; n <= settings_.nMaxFiles && n <= data::kSlots; ++n) {
    if (!oDb->inUse(n)) continue;
    residual += " " + data::tableNumber(n);
    oDb->aOpenDbf[static_cast<size_t>(n)].clear();
    (void)oDb->closeSlot(n);
  }
  if (!residual.empty()) TRACELOG({expr::Value::text("File residui chiusi" + residual)}, "fileOpen.log");
  updateStatusItems();
  if (!managementSelected) {
    managementSelected = true;
    AbilitaMenu();
  }
  std::error_code ec;
  fs::create_directories(fullPath(PathDati), ec);
  data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
  // after a recovery every table and tag is checked, as a table may have come back without them
  if (verify || recovered) {
    PIEDE(port(), " ATTENDERE PREGO, verifica archivi ");
    maintenance.VerDB(nStep);
    maintenance.FileRiempi(true, fill, cTesta, settings_.cCliente);
    PIEDE(port(), "");
  }
  // the setup table of the management gives the caption
  maintenance.VerDB(nStep, 13);
  data::OpenList setup;
  if (oDb->KV_OPEN(setup, {"013S"})) {
    if (xbase::Table* t = oDb->table(13); t && t->goTop() && !t->eof()) {
      const int i = t->fieldIndex("DGINTESTA");
      const std::string title = i >= 0 ? std::string(trimBlanks(t->text(static_cast<size_t>(i)))) : std::string();
      if (!title.empty()) Intesta(title);
    }
    oDb->KV_CLOSE(setup);
  }
  if (bInitGest) bInitGest(*this);
  return true;
}

bool CAPP::recoverInterrupted(const std::string& folder, data::PresenceLock& presence, const std::string& lockFolder) {
  std::vector<std::string> pending;
  for (const char* name : {data::kUpgradeSwap, data::kRestoreSwap})
    if (data::FileSwap::pending(folder, name)) pending.push_back(name);
  if (pending.empty()) return true;
  if (!presence.beginMaintenance(lockFolder)) {
    traceText("Operazione interrotta da completare in " + folder + ": altri programmi presenti");
    KV_MSG(port(), {"A T T E N Z I O N E:", "un'operazione interrotta (ripristino o aggiornamento) va completata in",
                    folder, "prima di lavorarvi: altri utenti sono presenti.", "Riprovare quando saranno usciti."});
    return false;
  }
  std::vector<std::string> report;
  bool ok = true;
  for (const auto& name : pending) {
    if (auto s = data::FileSwap::recover(folder, name, &report); !s) {
      ok = false;
      report.push_back(s.message());
    }
  }
  presence.endMaintenance();
  for (const auto& line : report) traceText("Recupero di un'operazione interrotta: " + line);
  std::vector<std::string> lines{ok ? "Completata un'operazione interrotta:" : "Operazione interrotta NON completata:"};
  lines.insert(lines.end(), report.begin(), report.end());
  if (!ok) lines.push_back("Nessuno pu\xF2 lavorarvi finch\xE9 non \xE8 completata (vedi Trace.log).");
  KV_MSG(port(), lines);
  return ok;
}

void CAPP::closeAllTables() {
  if (!oDb) return;
  oDb->KV_CLOSE(aOpen);
  aOpen.clear();
  for (int n = 1; n <= data::kSlots; ++n)
    if (oDb->inUse(n)) {
      oDb->aOpenDbf[static_cast<size_t>(n)].clear();
      (void)oDb->closeSlot(n);
    }
}

void CAPP::clearStaleMarks() {
  if (!oDb) return;
  data::ProfileMarks marks(*oDb);
  for (const auto& code : marks.markedCodes()) {
    if (!data::isPlainName(code)) continue;
    data::PresenceLock probe;  // had exclusively only when nobody is inside nor maintaining it
    if (!probe.beginMaintenance(dataFolderOf(code))) continue;
    for (const auto& id : marks.clearStale(code))
      traceText("Segno di manutenzione rimasto sul profilo " + id + " per la gestione " + code + ": tolto");
    probe.endMaintenance();
  }
}

std::string CAPP::dataFolderOf(const std::string& code) const {
  if (trimBlanks(code).empty()) return fullPath(PathDati);
  // the data folder's template expanded with that code in place of the current management's
  const std::string gest = padRight(std::string(trimBlanks(code)), 4);
  return data::toFileSystem(data::kvCpath(PathDati, [this, &gest](std::string_view n) -> std::optional<std::string> {
    if (cp::equalNoCase(n, "xGEST")) return gest;
    return nameValue(n);
  }));
}

std::string CAPP::heldDiagnostic() {
  std::string why = "Non diagnosticato";
  if (oDb) {
    data::TableUse use(*oDb);
    if (use.open({data::tables::shared(data::tables::kProfiles)})) {
      const expr::Value id = expr::Value::text(padRight(std::string(trimBlanks(User)), static_cast<size_t>(settings_.nLenUserId)));
      const expr::Value mark = oDb->KV_GETFLD(data::tables::kProfiles, std::string("RT_accesso"), id);
      const std::string m = mark.isText() ? std::string(trimBlanks(mark.asText())) : std::string();
      if (m == "C") why = "Copia in corso";
      else if (m == "R") why = "Recupero in corso";
      else if (m == "A") why = "Errore in accesso";
    }
  }
  return "A T T E N Z I O N E: " + why;
}

int CAPP::FirstGest() {
  if (!KV_YESNO(port(), "Vuoi creare un set minimo di tabelle gi\xE0 pronte (Iva,Causali,...)?")) return 0;
  const std::string base = fullPath("$xDATI\\base\\");
  std::error_code ec;
  // a new installation has no base folder yet: the tables the program ships go there first
  if (!fs::exists(base, ec) && oData) {
    std::vector<std::string> written;
    if (auto s = data::writeBaseTables(base, *oData, &written); !s) {
      traceText("Tabelle di base non create: " + s.message());
      KV_MSG(port(), {"Tabelle di base non create:", s.message()});
      return 0;
    }
    traceText("Tabelle di base create in " + base + ": " + std::to_string(written.size()));
  }
  if (!fs::is_directory(base, ec)) {
    KV_MSG(port(), {"Cartella " + base + " non trovata."});
    return 0;
  }
  const fs::path target = fullPath(PathDati);
  fs::create_directories(target, ec);
  // each file goes in under a temporary name and is renamed when whole: a full disk leaves the empty table
  // the management was created with, never half a file
  int copied = 0;
  std::vector<std::string> failed;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const fs::path to = target / entry.path().filename();
    const fs::path part = target / (entry.path().filename().string() + ".part");
    std::error_code copyError;
    // a new file, never through a name already there (a link planted there would be followed)
    fs::remove(part, copyError);
    fs::copy_file(entry.path(), part, fs::copy_options::none, copyError);
    if (!copyError) fs::rename(part, to, copyError);
    if (copyError) {
      fs::remove(part, ec);
      failed.push_back(entry.path().filename().string() + ": " + copyError.message());
      continue;
    }
    ++copied;
  }
  if (!failed.empty()) {
    std::vector<std::string> lines{"Tabelle di base non copiate:"};
    lines.insert(lines.end(), failed.begin(), failed.end());
    KV_MSG(port(), lines);
    for (const auto& f : failed) traceText("Tabella di base non copiata: " + f);
  }
  if (copied > 0) {
    // the copied tables come with indexes of another folder's records: every index is built again
    data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
    maintenance.KV_MANUT(nStep, 'M');
  }
  return copied;
}

void CAPP::SetDefault(const std::string& code) {
  const std::string trimmed(trimBlanks(code));
  if (!KV_YESNO(port(), "Vuoi impostare " + trimmed + " come default per tutti gli utenti?")) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  oIni.set("Settings", "DefGest", trimmed);
  oIni.set("Settings", "DefGestUser", std::string(trimBlanks(User)) + "-" + stamp);
  if (auto s = oIni.save(); !s) traceText("Impostazioni non salvate: " + s.toString());
  KV_MSG(port(), {trimmed + " Impostata come default."});
}

}  // namespace fondaco::shell
