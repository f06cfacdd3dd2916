// fondaco-admin: the administrator's jobs on an installation, without the desktop (nightly jobs, scripts).
//
//   fondaco-admin ricalcolo INSTALLAZIONE GESTIONE
//
// "ricalcolo" rebuilds the stock figures of a management from its document rows, as "Utilità > Ricalcolo di
// magazzino" does: only with the management to itself (no program working in it), the rows up to the end of
// the management's year, progress on standard error. Exit status: 0 completed, 1 not completed (the reason on
// standard error), 2 wrong arguments, 3 another program works in the management, 4 interrupted (SIGINT,
// SIGTERM) before the figures were written.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/codepage.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/presence.h"
#include "data/tables.h"
#include "data/workspace.h"
#include "expr/format.h"
#include "shell/ini_file.h"
#include "ui/headless.h"
#include "warehouse/recalculation.h"
#include "xbase/cursor.h"

namespace fs = std::filesystem;
using namespace fondaco;

namespace {

volatile std::sig_atomic_t stopAsked = 0;
void askStop(int) { stopAsked = 1; }

// Texts of the program are Windows-1252; the terminal speaks UTF-8.
void say(const std::string& text) { std::fprintf(stderr, "%s\n", cp::toUtf8(text).c_str()); }

class AdminHost : public data::Host {
 public:
  AdminHost(std::string dati, std::string gest, std::string code, std::string local)
      : dati_(std::move(dati)), gest_(std::move(gest)), code_(std::move(code)), local_(std::move(local)) {}
  ui::UserPort& port() override { return port_; }
  std::string userId() const override { return "ADMIN"; }
  std::string cpath(std::string_view templ) const override {
    return data::kvCpath(templ, [this](std::string_view n) -> std::optional<std::string> {
      if (cp::equalNoCase(n, "xDATI")) return dati_;
      if (cp::equalNoCase(n, "xSYSTEM")) return gest_;
      if (cp::equalNoCase(n, "xGEST")) return code_;
      if (cp::equalNoCase(n, "cLocale")) return local_;
      return std::nullopt;
    });
  }
  void log(std::string_view file, const std::vector<expr::Value>& values, int, CallSite) override {
    std::string line;
    for (const auto& v : values) line += expr::toText(v);
    say(std::string(file) + ": " + line);
  }
  ui::HeadlessPort& headless() { return port_; }

 private:
  std::string dati_, gest_, code_, local_;
  ui::HeadlessPort port_;
};

// A folder of the settings file: absolute as written, or under the installation.
std::string folderOf(const fs::path& root, const shell::IniFile& ini, const char* key, const char* fallback) {
  std::string v(trimBlanks(ini.get("Path", key, "")));
  if (v.empty()) v = fallback;
  const fs::path p(data::toFileSystem(v));
  return (p.is_absolute() ? p : root / p).string();
}

int usage() {
  say("uso: fondaco-admin ricalcolo INSTALLAZIONE GESTIONE");
  return 2;
}

int recalculate(const fs::path& root, const std::string& code) {
  if (!data::isPlainName(code) || code.size() > 4) {
    say("Codice di gestione non valido: " + code);
    return 2;
  }
  shell::IniFile ini = shell::IniFile::parse("");
  if (auto loaded = shell::IniFile::load((root / "setup.ini").string())) ini = std::move(*loaded);
  const std::string dati = folderOf(root, ini, "Dati", "DATI"), gest = folderOf(root, ini, "Gest", "GEST");
  const std::string gestCode = padRight(code, 4);
  const fs::path folder = fs::path(dati) / code;
  if (!fs::is_directory(folder)) {
    say("Gestione " + code + " inesistente: manca la cartella " + folder.string());
    return 1;
  }
  AdminHost host(dati, gest, gestCode, (root / "LOC_ADMIN").string());
  data::Workspace ws(host, (root / "Tabfiles.dbf").string());
  // the management's year, from the managements table: the rows up to its end
  int year = 0;
  {
    data::OpenList open;
    if (!ws.KV_OPEN(open, {data::tables::shared(data::tables::kManagements)})) {
      say("Tabella delle gestioni non aperta.");
      return 1;
    }
    xbase::Cursor c(*ws.table(data::tables::kManagements));
    for (bool ok = c.goTop().isOk(); ok && !c.eof(); ok = c.skip(1).isOk())
      if (c.trimmedText("Gest") == code) year = std::max(year, static_cast<int>(c.number("Anno")));
    ws.KV_CLOSE(open);
  }
  if (year == 0) {
    say("Gestione " + code + " non presente nella tabella delle gestioni.");
    return 1;
  }
  data::PresenceLock presence;
  if (!presence.beginMaintenance(folder.string())) {
    say("A T T E N Z I O N E");
    say("Ricalcolo magazzino non ammesso.");
    say("Altro utente presente in gestione: " + code);
    return 3;
  }
  std::signal(SIGINT, askStop);
  std::signal(SIGTERM, askStop);
  warehouse::RecalcOptions o;
  o.upTo = cal::fromYmd(year, 12, 31);
  o.managementFolder = folder.string();
  std::string lastPhase;
  int lastPercent = -1;
  o.progress = [&](const std::string& phase, uint64_t done, uint64_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (phase != lastPhase || percent / 10 != lastPercent / 10) {
      say(phase + ": " + std::to_string(percent) + "%");
      lastPhase = phase;
      lastPercent = percent;
    }
    return !stopAsked;
  };
  if (warehouse::recalculationPending(folder.string())) say("Un ricalcolo precedente non era stato completato.");
  say("Ricalcolo di magazzino della gestione " + code + " (" + std::to_string(year) + ")");
  const warehouse::RecalcResult r = warehouse::RICALCOLO(ws, o);
  for (const auto& line : host.headless().transcript()) say(line);
  std::string message = r.message;
  for (char& ch : message)
    if (ch == ';') ch = '\n';
  say(message);
  presence.endMaintenance();
  if (r.end == warehouse::RecalcEnd::kCompleted) {
    say(std::to_string(r.rows) + " righe ricalcolate.");
    return 0;
  }
  return r.end == warehouse::RecalcEnd::kCancelled && !warehouse::recalculationPending(folder.string()) ? 4 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "ricalcolo") return usage();
  return recalculate(fs::path(argv[2]), std::string(trimBlanks(argv[3])));
}
