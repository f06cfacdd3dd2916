// Helpers shared by the benchmarks: the articles-shaped rows, clocks, SQLite calls, peak memory, reports.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/calendar.h"
#include "xbase/table.h"

namespace bench {

using Clock = std::chrono::steady_clock;
using fondaco::xbase::Status;
namespace cal = fondaco::cal;

struct Row {
  char code[11], descr[41], fam[4], sub[4], barcode[14], supplier[7];
  double price;
  cal::Day date;
};

// Descriptions longer than the field are cut to it, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
inline Row makeRow(uint32_t i) {
  Row r{};
  std::snprintf(r.code, sizeof r.code, "A%09u", (i * 2654435761u) % 1000000000u);
  std::snprintf(r.descr, sizeof r.descr, "Articolo numero %u della famiglia %u", i, i % 97);
  std::snprintf(r.fam, sizeof r.fam, "F%02u", i % 97);
  std::snprintf(r.sub, sizeof r.sub, "S%02u", i % 13);
  std::snprintf(r.barcode, sizeof r.barcode, "80%011u", i);
  std::snprintf(r.supplier, sizeof r.supplier, "F%05u", i % 5000);
  r.price = double(i % 100000) / 8.0;
  r.date = cal::fromYmd(2020, 1, 1) + int(i % 2000);
  return r;
}
#pragma GCC diagnostic pop

// The articles-shaped table both sides of the benchmarks hold.
inline std::vector<fondaco::xbase::FieldDef> articleFields() {
  return {{"CodArt", 'C', 10},   {"Descr", 'C', 40},      {"CodFam", 'C', 3}, {"CodSotFam", 'C', 3},
          {"Prezzo", 'N', 15, 3}, {"DataUlt", 'D', 8}, {"Barcode", 'C', 13}, {"CodForn", 'C', 6}};
}

inline double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The best time of `runs` runs of the job (the files in the page cache after the first).
template <typename F>
double bestOf(int runs, F job) {
  double b = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    job();
    b = std::min(b, since(t0));
  }
  return b;
}

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

inline void check(const Status& s) {
  if (!s) die(s.toString());
}

// Opens a benchmark table (shared ones read-only unless `writable`), with its index bag when asked.
inline std::unique_ptr<fondaco::xbase::Table> openOrDie(const std::string& path, bool exclusive,
                                                        bool writable = false, bool withIndex = false) {
  fondaco::xbase::OpenOptions o;
  o.exclusive = exclusive;
  o.readOnly = !exclusive && !writable;
  auto t = fondaco::xbase::Table::open(path, o);
  if (!t) die(t.status().toString());
  if (withIndex) check((*t)->openIndex());
  return std::move(t.value());
}

// Writes a row into the current record of an articles-shaped table.
inline void fill(fondaco::xbase::Table& tab, const Row& r) {
  check(tab.setText(0, r.code));
  check(tab.setText(1, r.descr));
  check(tab.setText(2, r.fam));
  check(tab.setText(3, r.sub));
  check(tab.setNumber(4, r.price));
  check(tab.setDate(5, r.date));
  check(tab.setText(6, r.barcode));
  check(tab.setText(7, r.supplier));
}

// SQLite at its best for each job, so that the ratios do not flatter us (the settings were chosen by timing the
// alternatives on the same 1,000,000 rows): reads with the file mapped and a page cache as large as the file
// (Fondaco reads through a mapping of the whole file); index builds with no journal and the file mapped (a
// larger cache or sorting in memory made them slower); loads with no journal and no sync but at the end
// (Fondaco writes no journal and syncs only when a table is flushed or closed).
enum class Job { kRead, kBuild, kLoad };
inline const char* sqliteSettings(Job job) {
  switch (job) {
    case Job::kRead: return "PRAGMA mmap_size=17179869184; PRAGMA cache_size=-4194304;";
    case Job::kBuild: return "PRAGMA journal_mode=OFF; PRAGMA synchronous=NORMAL; PRAGMA mmap_size=17179869184;";
    case Job::kLoad: return "PRAGMA journal_mode=OFF; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-262144;";
  }
  return "";
}

inline void exec(sqlite3* db, const char* sql);

inline sqlite3* openDb(const std::string& path, Job job) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, sqliteSettings(job));
  return db;
}

inline void printSqliteSettings() {
  std::printf("SQLite settings: reads: %s\n                 builds: %s\n                 loads: %s\n",
              sqliteSettings(Job::kRead), sqliteSettings(Job::kBuild), sqliteSettings(Job::kLoad));
}

// Binds a row to an "INSERT INTO artic VALUES(?,?,?,?,?,?,?,?)" statement (texts copied by SQLite).
inline void bindRow(sqlite3_stmt* st, const Row& r) {
  sqlite3_bind_text(st, 1, r.code, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, r.descr, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, r.fam, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 4, r.sub, -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(st, 5, r.price);
  sqlite3_bind_int(st, 6, r.date);
  sqlite3_bind_text(st, 7, r.barcode, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 8, r.supplier, -1, SQLITE_TRANSIENT);
}

// Peak resident memory (KiB) of a fresh copy of this benchmark run with `flag` and `path`; the copy prints it.
inline long childPeakKiB(const std::string& flag, const std::string& path) {
  const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe " + flag + " '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) die("cannot start " + cmd);
  long kib = -1;
  if (std::fscanf(p, "%ld", &kib) != 1) kib = -1;
  pclose(p);
  return kib;
}

inline void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) die(std::string("sqlite: ") + err);
}

// VmHWM: the high-water mark of this process's resident memory since it started (reset by exec).
inline long ownPeakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  if (f) std::fclose(f);
  return kib;
}

inline void report(const char* what, double fondaco, double sqlite, const char* target) {
  // in milliseconds, with three decimals: a screen's figure is a millisecond or less
  std::printf("%-34s fondaco %10.3f ms   sqlite %10.3f ms   ratio %5.2f   (target %s)\n", what, fondaco * 1e3,
              sqlite * 1e3, fondaco / sqlite, target);
}


}  // namespace bench
