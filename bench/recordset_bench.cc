// Record sets against SQLite on the same rows, in the same run: Count, Sum of two fields and toArray over the
// rows of one key prefix (about 50,000 of 1,000,000 movements), and SQLite's COUNT, SUM and SELECT over the
// same rows through an index on the same key columns.
//
//   bench_recordset [movements=1000000] [folder=/tmp/fondaco-recordset]
//
// Each job runs three times on each side and the best time counts (the files are in the page cache for both).
#include <sqlite3.h>

#include <filesystem>

#include "bench_data.h"
#include "data/recordset.h"
#include "xbase/table_env.h"

using namespace fondaco;
using namespace bench;

namespace {

// The prefix: type "05", letter "A", numbers 100000 to 199999.
constexpr const char* kPrefix = "05A 00001";
constexpr const char* kWhere = "TipoDoc='05' AND LetOperaz='A ' AND NumOperaz BETWEEN 100000 AND 199999";

template <typename F>
double best(F job) {
  double b = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    job();
    b = std::min(b, since(t0));
  }
  return b;
}

// The movements copied into SQLite with the same columns, and an index on the record set's key columns.
void loadSqlite(const std::string& dbPath, const std::string& movim) {
  copyToSqlite(dbPath, movim, "movim");
  sqlite3* db = openDb(dbPath, Job::kLoad);
  exec(db, "CREATE INDEX movim1 ON movim(TipoDoc, LetOperaz, NumOperaz, CodAnagr, NumRiga)");
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t movements = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-recordset";
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  std::printf("filling %u movements...\n", movements);
  const std::string movim = folder + "/DATI/0001/movim.dbf";
  fillMovements(movim, dict, movements, 100000);
  {
    auto t = openOrDie(movim, true);
    auto keys = dict.GetKey(22);
    auto tags = dict.GetIndex(22);
    for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
    check(t->close());
  }
  const std::string dbPath = folder + "/movim.sqlite";
  loadSqlite(dbPath, movim);
  printSqliteSettings();

  // Fondaco: a Workspace on the installation, the set opened as the program opens it (shared)
  std::filesystem::current_path(folder);
  BenchHost host(folder);
  data::Workspace ws(host, folder + "/Tabfiles.dbf");
  data::CRECORDSET rs(ws, 22, std::string(kPrefix));
  if (!rs.lOk) die("the prefix is not there");
  int count = 0;
  std::vector<double> sums;
  const double fCount = best([&] { count = rs.Count(); });
  const double fSum = best([&] { sums = rs.Sum({rs.field("Qta"), rs.field("Importo")}); });
  const double fArray = best([&] { rs.toArray(); });

  sqlite3* db = openDb(dbPath, Job::kRead);
  auto scalar = [&](const std::string& sql, double* a, double* b) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) die("sqlite prepare " + sql);
    if (sqlite3_step(st) != SQLITE_ROW) die("sqlite step");
    *a = sqlite3_column_double(st, 0);
    if (b) *b = sqlite3_column_double(st, 1);
    sqlite3_finalize(st);
  };
  double sCountValue = 0, sQta = 0, sImp = 0;
  const double sCount = best([&] { scalar(std::string("SELECT COUNT(*) FROM movim WHERE ") + kWhere, &sCountValue, nullptr); });
  const double sSum = best([&] { scalar(std::string("SELECT SUM(Qta), SUM(Importo) FROM movim WHERE ") + kWhere, &sQta, &sImp); });
  // SELECT: every column of every row, into rows of values as toArray loads them
  size_t sRows = 0;
  const double sArray = best([&] {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, (std::string("SELECT * FROM movim WHERE ") + kWhere).c_str(), -1, &st, nullptr) != SQLITE_OK)
      die("sqlite prepare");
    std::vector<std::vector<expr::Value>> rows;
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<expr::Value> row(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT)
          row[static_cast<size_t>(c)].setText(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        else
          row[static_cast<size_t>(c)].setNumber(sqlite3_column_double(st, c));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    sRows = rows.size();
  });
  sqlite3_close(db);

  if (static_cast<double>(count) != sCountValue || static_cast<size_t>(rs.nRecs) != sRows || sums[0] != sQta ||
      std::abs(sums[1] - sImp) > 1e-6)
    die("the two sides disagree: count " + std::to_string(count) + " / " + std::to_string(sCountValue) + ", rows " +
        std::to_string(rs.nRecs) + " / " + std::to_string(sRows));
  std::printf("%d rows in the set\n", count);
  report("Count", fCount, sCount, "<= 0.50");
  report("Sum of Qta and Importo", fSum, sSum, "<= 0.50");
  report("toArray (every field)", fArray, sArray, "<= 0.50");
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  return 0;
}
