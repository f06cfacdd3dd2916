// Index bags against SQLite's indexes on the same rows, in the same run: tag builds, random seeks, an ordered
// scan, appends with three tags kept (exclusive and shared), and the peak memory of a tag build.
//
//   bench_index [records=1000000] [folder=/tmp]
//
// Prints seconds for each side and the ratio Fondaco / SQLite (below 1 means Fondaco is faster). Builds,
// seeks and the scan are run three times on each side, taking turns, and the best time of each side counts:
// they leave the data as it was, and a shared machine's noise is then the same for both. Appends change the
// data and run once. Beside the shared appends it times the system calls they need alone: the lowest ratio
// to exclusive appends that the machine allows.
#include <fcntl.h>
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
  sqlite3* db = openDb(path, Job::kLoad);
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
  sqlite3* db = openDb(path, Job::kBuild);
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
  sqlite3* db = openDb(path, Job::kRead);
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
  sqlite3* db = openDb(path, Job::kRead);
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

// The system calls a shared append cannot do without, alone, on two scratch files shaped like the table and
// its bag: the table's header lock, the new record's lock, the blank record with the end-of-file mark and the
// header's count (other copies must see the record before the header lock goes), the header unlock; then the
// bag's lock, one leaf page for each of the three tags, the bag's change counter and the bag's unlock (other
// copies must see the keys before the bag's lock goes); the record itself and its unlock. Shared appends
// cannot be faster than exclusive ones by less than this: it is the floor of the shared/exclusive ratio on
// this machine.
double sharingCallsAlone(const std::string& dir, uint32_t n, uint64_t bagBytes) {
  const std::string dbfPath = dir + "/bench_index_calls.dbf", cdxPath = dir + "/bench_index_calls.cdx";
  const int dbf = ::open(dbfPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int cdx = ::open(cdxPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (dbf < 0 || cdx < 0) die("cannot create the scratch files in " + dir);
  std::string page(512, 'x');
  for (uint64_t off = 0; off < bagBytes; off += page.size()) {
    if (::pwrite(cdx, page.data(), page.size(), off_t(off)) != ssize_t(page.size())) die("scratch write");
  }
  if (::pwrite(dbf, page.data(), 32, 0) != 32) die("scratch write");
  auto lock = [](int fd, off_t at, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) die("scratch lock");
  };
  auto write = [](int fd, const char* p, size_t len, uint64_t at) {
    if (::pwrite(fd, p, len, off_t(at)) != ssize_t(len)) die("scratch write");
  };
  constexpr off_t kHeaderLock = 0x7FFFFFFE;
  std::mt19937 rng(7);
  const uint32_t pages = uint32_t(bagBytes / 512);
  const auto t0 = Clock::now();
  for (uint32_t r = 1; r <= n; ++r) {
    const uint64_t at = 32 + uint64_t(r - 1) * 99;
    lock(dbf, kHeaderLock, F_WRLCK);
    lock(dbf, kHeaderLock - r, F_WRLCK);
    write(dbf, page.data(), 100, at);
    write(dbf, page.data(), 7, 1);
    lock(dbf, kHeaderLock, F_UNLCK);
    lock(cdx, kHeaderLock, F_WRLCK);
    for (int tag = 0; tag < 3; ++tag) write(cdx, page.data(), 512, uint64_t(2 + rng() % (pages - 2)) * 512);
    write(cdx, page.data(), 4, 8);
    lock(cdx, kHeaderLock, F_UNLCK);
    write(dbf, page.data(), 99, at);
    lock(dbf, kHeaderLock - r, F_UNLCK);
  }
  const double t = since(t0);
  ::close(dbf);
  ::close(cdx);
  std::filesystem::remove(dbfPath);
  std::filesystem::remove(cdxPath);
  return t;
}

double sqliteAppends(const std::string& path, uint32_t first, uint32_t n) {
  sqlite3* db = openDb(path, Job::kLoad);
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
  printSqliteSettings();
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
  const double calls =
      sharingCallsAlone(dir, more, std::filesystem::file_size(replaceExtension(dbf, ".cdx")));
  std::printf(
      "%-34s calls    %8.3f s   floor of the shared ratio here: (exclusive + calls) / exclusive %5.2f\n",
      "  their 13 system calls alone", calls, (fe + calls) / fe);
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
