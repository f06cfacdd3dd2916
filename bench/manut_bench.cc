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
#include "bench_common.h"
#include "data/catalogue.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "ui/headless.h"

using namespace fondaco;
using namespace bench;
namespace fs = std::filesystem;

namespace {

class BenchHost : public data::Host {
 public:
  explicit BenchHost(std::string folder) : folder_(std::move(folder)) {}
  ui::UserPort& port() override { return port_; }
  std::string userId() const override { return "BENCH"; }
  std::string cpath(std::string_view templ) const override {
    return data::kvCpath(templ, [this](std::string_view n) -> std::optional<std::string> {
      if (cp::equalNoCase(n, "xDATI")) return folder_ + "\\DATI";
      if (cp::equalNoCase(n, "xGEST")) return std::string("0001");
      if (cp::equalNoCase(n, "xSYSTEM")) return folder_ + "\\GEST";
      return std::nullopt;
    });
  }
  void log(std::string_view, const std::vector<expr::Value>&, int, CallSite) override {}

 private:
  std::string folder_;
  ui::HeadlessPort port_;
};

data::PathTemplates templates() {
  return {"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
          "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"};
}

void setText(xbase::Table& t, const char* field, const std::string& v) {
  check(t.setText(static_cast<size_t>(t.fieldIndex(field)), v, true));
}
void setNumber(xbase::Table& t, const char* field, double v) {
  check(t.setNumber(static_cast<size_t>(t.fieldIndex(field)), v));
}

void fillArticles(const std::string& path, const data::CDICT& dict, uint32_t n) {
  check(xbase::Table::create(path, dict.Struct(17)));
  auto t = openOrDie(path, true);
  for (uint32_t i = 1; i <= n; ++i) {
    const Row r = makeRow(i);
    check(t->append());
    setText(*t, "CodArt", r.code);
    setText(*t, "Descr", r.descr);
    setText(*t, "CodFam", r.fam);
    setText(*t, "CodSotFam", r.sub);
    setText(*t, "CodBar", r.barcode);
    setText(*t, "Fornitore", r.supplier);
    setText(*t, "CodArtFor", std::string(r.supplier) + r.sub);
    check(t->setDate(static_cast<size_t>(t->fieldIndex("UltimoAcq")), r.date));
  }
  check(t->close());
}

void fillMovements(const std::string& path, const data::CDICT& dict, uint32_t n, uint32_t articles) {
  check(xbase::Table::create(path, dict.Struct(22)));
  auto t = openOrDie(path, true);
  static const char* kTypes[] = {"01", "04", "05", "06", "07", "08", "09"};
  char buf[32];
  for (uint32_t i = 1; i <= n; ++i) {
    const uint32_t doc = i / 5 + 1, row = i % 5 + 1;
    check(t->append());
    setText(*t, "TipoDoc", kTypes[doc % 7]);
    setText(*t, "LetOperaz", doc % 3 ? "A" : "B");
    setNumber(*t, "NumOperaz", doc);
    std::snprintf(buf, sizeof buf, "C%05u", doc % 3000);
    setText(*t, "CodAnagr", buf);
    setText(*t, "TipoAnagr", doc % 2 ? "C" : "F");
    setNumber(*t, "NumRiga", row);
    std::snprintf(buf, sizeof buf, "%04u", row);
    setText(*t, "IdRiga", buf);
    setText(*t, "CodArt", makeRow(1 + i % articles).code);
    setText(*t, "FlagEvaso", i % 4 ? "N" : "S");
    check(t->setDate(static_cast<size_t>(t->fieldIndex("DataMov")), cal::fromYmd(2024, 1, 1) + int(doc % 700)));
    setNumber(*t, "Qta", i % 17);
  }
  check(t->close());
}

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
  fs::remove_all(folder);
  fs::create_directories(folder + "/DATI/0001");
  fs::create_directories(folder + "/GEST");
  auto paths = templates();
  data::CDICT dict(paths);
  bool created = false;
  check(data::ensureCatalogue(folder + "/Tabfiles.dbf", dict, 150, &created));
  {
    auto cat = openOrDie(folder + "/Tabfiles.dbf", false, true);
    check(data::fillApplicationRows(*cat, dict, 150));
    check(cat->close());
  }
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
