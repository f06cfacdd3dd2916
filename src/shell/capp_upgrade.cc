// AggSyst: the tables of the shared system folder and of the user's own folder upgraded to new layouts.
#include <algorithm>
#include <cstdlib>

#include "base/text.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "data/upgrade.h"
#include "expr/helpers.h"
#include "shell/capp.h"
#include "xbase/file.h"

namespace fondaco::shell {

bool CAPP::AggSyst(std::vector<std::string>* report) {
  if (!oDb || !oData) return false;
  auto tell = [&](const std::string& line) {
    if (report) report->push_back(line);
    traceText(line);
  };
  data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
  // only the tables whose layout differs: the shared ones are in use by every program of the installation
  std::vector<int> rows;
  bool shared = false;
  for (const auto& item : expr::helpers::split(maintenance.VerifyStructs(), ",")) {
    const int n = std::atoi(std::string(trimBlanks(item)).c_str());
    if (n == 5 || n == 6) rows.push_back(n);
    if ((n >= 2 && n <= 4) || (n >= 7 && n <= 10)) {
      rows.push_back(n);
      shared = true;
    }
  }
  if (rows.empty()) return true;
  if (shared && !oSystemPresence.beginMaintenance(fullPath(PathGest))) {
    tell("Aggiornamento delle tabelle di sistema non ammesso: altri utenti stanno usando la procedura.");
    return false;
  }
  const std::string before = PIEDE(port(), "Aggiornamento files di sistema...");
  // every table of this program closed: their files are about to move
  oDb->KV_CLOSE(aOpen);
  aOpen.clear();
  for (int n = 2; n <= 10; ++n)
    if (oDb->inUse(n)) {
      oDb->aOpenDbf[static_cast<size_t>(n)].clear();
      (void)oDb->closeSlot(n);
    }
  data::TableUpgrade upgrade([this](int n) { return oData->Struct(n); },
                             [&maintenance](int n) { return maintenance.tagsOf(n); });
  std::vector<std::string> seen;
  PIEDE(port(), "Fase 3: ripristino dati...");
  for (int n : rows) {
    const std::string path = data::toFileSystem(oDb->FULLPATH(n));
    const std::string file = xbase::Env::posix()->resolve(path).value_or(path);
    if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
    seen.push_back(file);
    upgrade.upgrade({n, file});
  }
  // tables not there yet, and missing tags
  maintenance.VerMain(nStep, false);
  maintenance.VerWind(nStep, false);
  openLibraryTables();
  oSystemPresence.endMaintenance();
  PIEDE(port(), before);
  for (const auto& line : upgrade.outcome().lines()) tell(line);
  return upgrade.outcome().ok();
}

}  // namespace fondaco::shell
