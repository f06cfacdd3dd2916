// The whole index maintenance of a management (KV_MANUT, mode "M") against the tag builds it is made of:
// a movements table and an articles table are filled, then a fresh copy of this program rebuilds every bag
// through the maintenance (time and peak memory), and this one builds the same tags directly, one by one.
//
//   bench_manut [movements=1000000] [articles=100000] [folder=/tmp/fondaco-manut]
//
// Prints seconds for each and the ratio maintenance / direct builds (the maintenance adds its catalogue
// reading, the exclusive opens and the progress window to the builds, so it should cost little more).
#include <filesystem>
#include <map>

#include "base/codepage.h"
#include "bench_data.h"
#include "data/catalogue.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "ui/headless.h"

using namespace fondaco;
using namespace bench;
namespace fs = std::filesystem;

namespace {

// The maintenance of every catalogue table, as "Manutenzione indici" runs it; prints seconds and peak KiB.
int runMaintenance(const std::string& folder) {
  fs::current_path(folder);
  auto paths = templates();
  data::CDICT dict(paths);
  BenchHost host(folder);
  data::Workspace ws(host, folder + "/Tabfiles.dbf");
  data::Maintenance m(dict, ws);
  const auto t0 = Clock::now();
  if (!m.KV_MANUT(100, 'M')) die("maintenance stopped");
  const double seconds = since(t0);
  std::printf("%.3f %ld\n", seconds, ownPeakKiB());
  return 0;
}

// The same tags built one by one on the tables, without the maintenance around them.
double directBuilds(const std::string& path, const data::CDICT& dict, int n) {
  auto t = openOrDie(path, true);
  check(t->deleteIndex());
  auto keys = dict.GetKey(n);
  auto tags = dict.GetIndex(n);
  const auto t0 = Clock::now();
  for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
  const double s = since(t0);
  check(t->close());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--maintenance") return runMaintenance(argv[2]);
  const uint32_t movements = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const uint32_t articles = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 100000;
  const std::string folder = argc > 3 ? argv[3] : "/tmp/fondaco-manut";
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  std::printf("filling %u movements and %u articles...\n", movements, articles);
  const std::string movim = folder + "/DATI/0001/movim.dbf", artic = folder + "/DATI/0001/artic.dbf";
  fillArticles(artic, dict, articles);
  fillMovements(movim, dict, movements, articles);

  // the maintenance in a fresh process, so that its peak memory is its own
  const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --maintenance '" + folder + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) die("cannot start " + cmd);
  double manut = 0;
  long peak = -1;
  if (std::fscanf(p, "%lf %ld", &manut, &peak) != 2) die("the maintenance run printed nothing");
  pclose(p);

  const double direct = directBuilds(artic, dict, 17) + directBuilds(movim, dict, 22);
  std::printf("%-34s fondaco %8.3f s   direct %8.3f s   ratio %5.2f   (target 1.15)\n",
              "KV_MANUT \"M\" (15 tags)", manut, direct, manut / direct);
  std::printf("%-34s %ld MiB\n", "maintenance peak memory", peak / 1024);
  fs::remove_all(folder);
  return 0;
}
