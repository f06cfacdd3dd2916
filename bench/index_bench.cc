// Index bags against SQLite's indexes on the same rows, in the same run: tag builds, random seeks, an ordered
// scan, appends with three tags kept (exclusive and shared), and the peak memory of a tag build.
//
//   bench_index [records=1000000] [folder=/tmp]
//
// Prints seconds for each side and the ratio Fondaco / SQLite (below 1 means Fondaco is faster). Builds,
// seeks and the scan are run three times on each side, taking turns, and the best time of each side counts:
// they leave the data as it was, and a shared machine's noise is then the same for both. Appends change the
// data and run once.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include "bench_common.h"
#include "xbase/table.h"

using namespace fondaco;
using namespace fondaco::xbase;
using namespace bench;

namespace {

// Index benchmarks write shared tables too, always with their bag.
std::unique_ptr<Table> openTable(const std::string& path, bool exclusive) {
  return openOrDie(path, exclusive, true, true);
}

void makeTable(const std::string& path, uint32_t first, uint32_t n) {
  std::filesystem::remove(replaceExtension(path, ".cdx"));
  check(Table::create(path, articleFields()));
  auto t = openTable(path, true);
  for (uint32_t i = first; i < first + n; ++i) {
    check(t->append());
    fill(*t, makeRow(i));
  }
  check(t->close());
}

void makeDb(const std::string& path, uint32_t n) {
  std::filesystem::remove(path);
  sqlite3* db = openDb(path);
  exec(db,
       "CREATE TABLE artic(codart TEXT, descr TEXT, codfam TEXT, codsotfam TEXT, prezzo REAL, datault INTEGER,"
       " barcode TEXT, codforn TEXT)");
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO artic VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (uint32_t i = 1; i <= n; ++i) {
    bindRow(st, makeRow(i));
    if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

double fondacoBuild(const std::string& path, const char* tag, const char* key) {
  auto t = openTable(path, true);
  const auto t0 = Clock::now();
  check(t->createTag(tag, key));
  check(t->close());
  return since(t0);
}

double sqliteExec(const std::string& path, const char* sql) {
  sqlite3* db = openDb(path);
  const auto t0 = Clock::now();
  exec(db, sql);
  sqlite3_close(db);
  return since(t0);
}

// An index built again: the old one is dropped first, outside the time.
double sqliteIndex(const std::string& path, const char* name, const char* columns) {
  sqliteExec(path, (std::string("DROP INDEX IF EXISTS ") + name).c_str());
  return sqliteExec(path, (std::string("CREATE INDEX ") + name + " ON artic(" + columns + ")").c_str());
}

// The best of three turns of each side, the sides taking turns.
template <typename F, typename S>
std::pair<double, double> bestOfThree(F fondaco, S sqlite) {
  double f = 1e300, s = 1e300;
  for (int turn = 0; turn < 3; ++turn) {
    f = std::min(f, fondaco());
    s = std::min(s, sqlite());
  }
  return {f, s};
}

double fondacoSeeks(const std::string& path, const std::vector<std::string>& codes, size_t* hits) {
  auto t = openTable(path, false);
  check(t->setOrder("codart"));
  const auto t0 = Clock::now();
  size_t h = 0;
  for (const auto& c : codes) {
    auto f = t->seek(expr::Value::text(c));
    if (!f) die(f.status().toString());
    h += *f && t->number(4) > -1;
  }
  *hits = h;
  return since(t0);
}

double sqliteSeeks(const std::string& path, const std::vector<std::string>& codes, size_t* hits) {
  sqlite3* db = openDb(path);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM artic WHERE codart = ?", -1, &st, nullptr);
  const auto t0 = Clock::now();
  size_t h = 0;
  for (const auto& c : codes) {
    sqlite3_bind_text(st, 1, c.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) h += sqlite3_column_double(st, 4) > -1;
    sqlite3_reset(st);
  }
  double s = since(t0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  *hits = h;
  return s;
}

double fondacoOrderedScan(const std::string& path, double* sum) {
  auto t = openTable(path, false);
  check(t->setOrder("codart"));
  const auto t0 = Clock::now();
  double s = 0;
  for (check(t->goTop()); !t->eof(); check(t->skip(1))) s += t->number(4);
  *sum = s;
  return since(t0);
}

double sqliteOrderedScan(const std::string& path, double* sum) {
  sqlite3* db = openDb(path);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT codart, prezzo FROM artic ORDER BY codart", -1, &st, nullptr);
  const auto t0 = Clock::now();
  double s = 0;
  while (sqlite3_step(st) == SQLITE_ROW) s += sqlite3_column_double(st, 1);
  double secs = since(t0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  *sum = s;
  return secs;
}

double fondacoAppends(const std::string& path, uint32_t first, uint32_t n, bool exclusive) {
  auto t = openTable(path, exclusive);
  const auto t0 = Clock::now();
  for (uint32_t i = first; i < first + n; ++i) {
    check(t->append());
    fill(*t, makeRow(i));
    if (!exclusive) check(t->unlockRecord(t->recNo()));
  }
  check(t->close());
  return since(t0);
}

double sqliteAppends(const std::string& path, uint32_t first, uint32_t n) {
  sqlite3* db = openDb(path);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO artic VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  const auto t0 = Clock::now();
  exec(db, "BEGIN");
  for (uint32_t i = first; i < first + n; ++i) {
    bindRow(st, makeRow(i));
    if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
    sqlite3_reset(st);
  }
  exec(db, "COMMIT");
  double s = since(t0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--build") {
    fondacoBuild(argv[2], "descr", "Upper(Descr)+CodArt");
    std::printf("%ld\n", ownPeakKiB());
    return 0;
  }
  const uint32_t n = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string dbf = dir + "/bench_index.dbf", small = dir + "/bench_index_small.dbf",
                    db = dir + "/bench_index.db";
  std::printf("%u records, articles-shaped (C10 C40 C3 C3 N15.3 D C13 C6)\n", n);
  makeTable(dbf, 1, n);
  makeDb(db, n);

  auto [f, s] = bestOfThree([&] { return fondacoBuild(dbf, "codart", "CodArt"); },
                            [&] { return sqliteIndex(db, "i_codart", "codart"); });
  report("build a tag on CodArt (C10)", f, s, "<= 0.30");
  auto [fd, sd] = bestOfThree([&] { return fondacoBuild(dbf, "descr", "Upper(Descr)+CodArt"); },
                              [&] { return sqliteIndex(db, "i_descr", "upper(descr), codart"); });
  auto [ff, sf] = bestOfThree([&] { return fondacoBuild(dbf, "fam", "CodFam+CodSotFam+CodArt"); },
                              [&] { return sqliteIndex(db, "i_fam", "codfam, codsotfam, codart"); });
  report("build two more tags", fd + ff, sd + sf, "<= 0.30");
  {
    // the builds above replaced tags and left their old pages behind: the appends start from a fresh bag,
    // as a rebuild leaves it
    auto t = openTable(dbf, true);
    check(t->reindex());
    check(t->close());
  }

  std::mt19937 rng(42);
  std::vector<std::string> codes(200000);
  for (auto& c : codes) c = makeRow(1 + uint32_t(rng() % n)).code;
  size_t fh = 0, sh = 0;
  std::tie(f, s) =
      bestOfThree([&] { return fondacoSeeks(dbf, codes, &fh); }, [&] { return sqliteSeeks(db, codes, &sh); });
  report("200,000 random exact seeks", f, s, "<= 0.40");
  if (fh != sh || fh != codes.size()) die("the seeks disagree");

  double fsum = 0, ssum = 0;
  std::tie(f, s) = bestOfThree([&] { return fondacoOrderedScan(dbf, &fsum); },
                               [&] { return sqliteOrderedScan(db, &ssum); });
  report("scan in CodArt order, sum price", f, s, "<= 0.30");
  if (std::abs(fsum - ssum) > 1e-3 * std::abs(ssum)) die("the ordered scans disagree");

  const uint32_t more = std::min<uint32_t>(100000, n);
  const double fe = fondacoAppends(dbf, n + 1, more, true);
  s = sqliteAppends(db, n + 1, more);
  const std::string appendsLabel = std::to_string(more) + " appends, 3 tags, ";
  report((appendsLabel + "exclusive").c_str(), fe, s, "<= 1.00");
  const double fsh = fondacoAppends(dbf, n + more + 1, more, false);
  std::printf("%-34s fondaco %8.3f s   exclusive %8.3f s   ratio %5.2f   (target <= 2.00)\n",
              (appendsLabel + "shared").c_str(), fsh, fe, fsh / fe);
  {
    auto t = openTable(dbf, true);
    std::vector<std::string> problems;
    check(t->checkIndex(&problems));
    if (!problems.empty()) die("index check after the appends: " + problems[0]);
  }

  makeTable(small, 1, n / 10);
  const long peakSmall = childPeakKiB("--build", small), peakFull = childPeakKiB("--build", dbf);
  std::printf("peak memory of a tag build: %ld KiB for %u records, %ld KiB for %u records (ratio %.2f)\n", peakSmall,
              n / 10, peakFull, n + 2 * more, double(peakFull) / double(peakSmall));
  for (const auto& p : {dbf, small, db}) {
    std::filesystem::remove(p);
    std::filesystem::remove(replaceExtension(p, ".cdx"));
  }
  return 0;
}
