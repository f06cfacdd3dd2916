// The table driver against SQLite on the same rows, in the same run: appends, a full scan, random reads.
//
//   bench_table [records=1000000] [folder=/tmp]
//
// Prints seconds for each side and the ratio Fondaco / SQLite (below 1 means Fondaco is faster), and the
// peak memory of a scan in a child process for a table of a tenth of the size and of the full size.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "bench_common.h"
#include "xbase/table.h"

using namespace fondaco;
using namespace fondaco::xbase;
using namespace bench;

namespace {

// The table is created before the clock starts, so the time covers opening, appending, filling and
// closing.
double fondacoAppend(const std::string& path, const std::vector<Row>& rows) {
  check(Table::create(path, articleFields()));
  const auto t0 = Clock::now();
  auto t = openOrDie(path, true);
  Table& tab = *t;
  for (const Row& r : rows) {
    check(tab.append());
    // Filling follows the append because it works on the record the append has just made current.
    fill(tab, r);
  }
  // Closing is inside the measured time, so work put off until then counts, as the COMMIT and
  // close do in sqliteInsert.
  check(tab.close());
  return since(t0);
}

double fondacoScan(const std::string& path, double* sum) {
  const auto t0 = Clock::now();
  auto t = openOrDie(path, false);
  Table& tab = *t;
  double s = 0;
  // Field indexes start at 0, so 4 is the N15.3 price, the same column sqliteScan sums.
  for (check(tab.goTop()); !tab.eof(); check(tab.skip())) s += tab.number(4);
  *sum = s;
  return since(t0);
}

// Takes record numbers counted from 1. The byte total passed back depends on both the code and the
// price, so neither read can be dropped as unused.
double fondacoRandom(const std::string& path, const std::vector<uint32_t>& recs, size_t* bytes) {
  const auto t0 = Clock::now();
  auto t = openOrDie(path, false);
  Table& tab = *t;
  size_t b = 0;
  for (uint32_t r : recs) {
    check(tab.goTo(r));
    b += tab.raw(0).size() + size_t(tab.number(4) > -1);
  }
  *bytes = b;
  return since(t0);
}

double sqliteInsert(const std::string& path, const std::vector<Row>& rows) {
  // A database left from an earlier run would make CREATE TABLE fail, so it goes first, outside
  // the measured time.
  std::filesystem::remove(path);
  const auto t0 = Clock::now();
  sqlite3* db = openDb(path, Job::kLoad);
  exec(db,
       "CREATE TABLE artic(codart TEXT, descr TEXT, codfam TEXT, codsotfam TEXT, prezzo REAL, datault INTEGER,"
       " barcode TEXT, codforn TEXT)");
  // One transaction holds all the inserts; without it SQLite would commit after each row, and the
  // commits would dominate the time.
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO artic VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (const Row& r : rows) {
    bindRow(st, r);
    if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
    // A stepped statement must be reset before it can take new bindings, so one prepared statement
    // serves every row.
    sqlite3_reset(st);
  }
  // The statement is finalized before the close, because sqlite3_close refuses while a statement
  // is still open.
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  sqlite3_close(db);
  return since(t0);
}

double sqliteScan(const std::string& path, double* sum) {
  const auto t0 = Clock::now();
  sqlite3* db = openDb(path, Job::kRead);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT prezzo FROM artic", -1, &st, nullptr);
  double s = 0;
  while (sqlite3_step(st) == SQLITE_ROW) s += sqlite3_column_double(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  *sum = s;
  return since(t0);
}

double sqliteRandom(const std::string& path, const std::vector<uint32_t>& recs, size_t* bytes) {
  const auto t0 = Clock::now();
  sqlite3* db = openDb(path, Job::kRead);
  sqlite3_stmt* st = nullptr;
  // In a freshly filled table SQLite numbers rows from 1 in insertion order, so rowid r is the
  // same row as record r in fondacoRandom.
  sqlite3_prepare_v2(db, "SELECT * FROM artic WHERE rowid = ?", -1, &st, nullptr);
  size_t b = 0;
  for (uint32_t r : recs) {
    sqlite3_bind_int(st, 1, int(r));
    if (sqlite3_step(st) != SQLITE_ROW) die("sqlite row missing");
    b += size_t(sqlite3_column_bytes(st, 0)) + size_t(sqlite3_column_double(st, 4) > -1);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  *bytes = b;
  return since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  // The child's side of the memory measurement: it scans one table and prints its own peak for the
  // parent to read. Using the sum in the exit code keeps the scan's result needed.
  if (argc == 3 && std::string(argv[1]) == "--scan") {
    double sum = 0;
    fondacoScan(argv[2], &sum);
    std::printf("%ld\n", ownPeakKiB());
    return sum > -1 ? 0 : 1;
  }
  const uint32_t n = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string dbf = dir + "/bench_artic.dbf", small = dir + "/bench_small.dbf", db = dir + "/bench_artic.db";
  std::printf("%u records, articles-shaped (C10 C40 C3 C3 N15.3 D C13 C6)\n", n);
  printSqliteSettings();

  // Rows are made before the clocks start, so both sides time only their own work.
  std::vector<Row> rows;
  rows.reserve(n);
  for (uint32_t i = 1; i <= n; ++i) rows.push_back(makeRow(i));
  const double fa = fondacoAppend(dbf, rows);
  const double sa = sqliteInsert(db, rows);
  report("append all records", fa, sa, "<= 0.50");

  double fsum = 0, ssum = 0;
  const double fs = fondacoScan(dbf, &fsum);
  const double ss = sqliteScan(db, &ssum);
  report("scan in natural order, sum price", fs, ss, "<= 1.00");
  // The tolerance is relative, since rounding may differ between the two sums: for an SQLite sum
  // of 5,000,000 a difference up to 5,000 passes.
  if (std::abs(fsum - ssum) > 1e-3 * std::abs(ssum)) die("the two scans disagree");

  // The fixed seed gives the same sequence of records in each run with the same n.
  std::mt19937 rng(42);
  std::vector<uint32_t> recs(200000);
  // The remainder lies in 0 to n-1 and adding 1 makes it a valid record number: with n =
  // 1,000,000, a draw of 2,500,000 gives record 500,001.
  for (auto& r : recs) r = 1 + uint32_t(rng() % n);
  size_t fb = 0, sb = 0;
  const double fr = fondacoRandom(dbf, recs, &fb);
  const double sr = sqliteRandom(db, recs, &sb);
  report("200,000 random reads", fr, sr, "no target");

  // This drops all but the first tenth of the rows, so it has to come after both full-size loads.
  rows.resize(n / 10);
  fondacoAppend(small, rows);
  // Peak memory is a high-water mark that never falls within a process, and this one already held
  // all the rows, so each scan is measured in a child of its own.
  const long peakSmall = childPeakKiB("--scan", small), peakFull = childPeakKiB("--scan", dbf);
  std::printf("peak memory of a scan: %ld KiB for %u records, %ld KiB for %u records (ratio %.2f, target 1.00)\n",
              peakSmall, n / 10, peakFull, n, double(peakFull) / double(peakSmall));
  for (const auto& p : {dbf, small, db}) std::filesystem::remove(p);
  return 0;
}
