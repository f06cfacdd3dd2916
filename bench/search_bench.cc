// The free search's filter against SQLite on the same rows, in the same run: on the articles table, a
// search matching about 1% of the rows ("F42" in the family code) built as the search filter (a private
// index of the matching records, sorted by the code), then the browse's count, its first page and 20 jumps
// of the scrollbar; SQLite builds CREATE TEMP TABLE ... AS SELECT ... WHERE ..., an index on its code, then
// COUNT and the same pages. Each side runs three times and the best time counts (files in the page cache).
// Then the heap the filter's build grew, against the sort budget that bounds it.
//
//   bench_search [articles=1000000] [folder=/tmp/fondaco-search]
#include <malloc.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "archive/browse.h"
#include "archive/search_form.h"
#include "bench_archive.h"
#include "bench_data.h"
#include "data/table_use.h"

using namespace fondaco;
using namespace bench;

namespace {


size_t heapInUse() { return mallinfo2().uordblks; }

void build(const std::string& folder, uint32_t n) {
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  const std::string artic = folder + "/DATI/0001/artic.dbf";
  fillArticles(artic, dict, n);
  auto t = openOrDie(artic, true);
  auto keys = dict.GetKey(17);
  auto tags = dict.GetIndex(17);
  for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
  check(t->close());
  copyToSqlite(folder + "/artic.sqlite", artic, "artic", true);
}

size_t page(archive::CBROWSE& b, int row) {
  size_t bytes = 0;
  for (int r = row; r < row + 40; ++r)
    for (int c = 0; c < b.columnCount(); ++c) bytes += b.cell(r, c).size();
  return bytes;
}

// SQLite's page of 40 rows of the filtered table, every column as text; the first row's code.
std::string sqlPage(sqlite3* db, uint64_t offset) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM found ORDER BY CodArt LIMIT 40 OFFSET ?", -1, &st, nullptr) != SQLITE_OK)
    die("sqlite prepare");
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(offset));
  std::string first;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_text(st, c);
    if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  while (!first.empty() && first.back() == ' ') first.pop_back();
  return first;
}

uint64_t sqlCount(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM found", -1, &st, nullptr) != SQLITE_OK) die("sqlite prepare");
  if (sqlite3_step(st) != SQLITE_ROW) die("sqlite count");
  const uint64_t n = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-search";
  printSqliteSettings();
  const std::string marker = folder + "/built-" + std::to_string(n);
  const bool keep = std::getenv("FONDACO_BENCH_KEEP") != nullptr;
  if (!keep || !std::filesystem::exists(marker)) {
    std::printf("filling %u articles...\n", n);
    build(folder, n);
    std::fclose(std::fopen(marker.c_str(), "w"));
  }
  std::filesystem::current_path(folder);

  BrowseHost host(folder);
  data::Workspace& ws = host.workspace();
  data::TableUse use(ws);
  if (!use.open({"017S"})) die("the articles do not open");
  ws.select(17);
  ws.setDeletedHidden(false);
  check(ws.table(17)->setOrder(1));
  archive::CBROWSE b(host, 0, 40, 80, nullptr);
  b.LoadColumns(17, 17);
  b.aFields[0]->nOrder = 1;
  if (!b.Open("Articoli")) die("the browse does not open");
  b.nIndex = 1;
  b.SetFilter("");

  // the condition as the search form builds it from "$ Contiene" F42 in the family code
  archive::CRicLib form(host, 0, 0, 70, &b, nullptr);
  for (const auto& f : b.aFields) form.aFields.push_back(std::make_shared<archive::CEditFld>(*f));
  if (!form.Execute(true)) die("the search form does not open");
  for (size_t i = 0; i < form.aFields.size(); ++i)
    if (cp::equalNoCase(form.aFields[i]->fieldName(), "CodFam")) {
      form.SetBuf(form.aFields[i - 1]->cName, expr::Value::text(archive::searchOperators(false)[3]));
      if (!form.leaveInput(static_cast<int>(i), "F42")) die("the value is refused");
    }
  const std::string condition = form.Key();
  form.Close();
  std::printf("condition: %s\n", condition.c_str());

  std::mt19937 rng(11);
  uint64_t count = 0;
  std::vector<uint64_t> jumps;
  size_t grown = 0;
  const double fondaco = bestOf(3, [&] {
    const size_t before = heapInUse();
    host.headless().answer(1);  // the main order: the code
    if (!archive::Elenco(b, condition)) die("the filter was not built");
    grown = std::max(grown, heapInUse() > before ? heapInUse() - before : 0);
    count = b.RowCount();
    page(b, 0);
    if (jumps.empty())
      for (int k = 0; k < 20; ++k) jumps.push_back(rng() % (count - 40));
    for (uint64_t k : jumps) page(b, static_cast<int>(k));
    if (count == 0) die("nothing found");
  });
  const std::string ourFirst = b.cell(0, 0), ourJump = b.cell(static_cast<int>(jumps[5]), 0);
  archive::RemoveSearchFilter(b);

  sqlite3* db = openDb(folder + "/artic.sqlite", Job::kRead);
  const double sqlite = bestOf(3, [&] {
    exec(db, "DROP TABLE IF EXISTS temp.found");
    exec(db, "CREATE TEMP TABLE found AS SELECT * FROM artic WHERE instr(upper(CodFam), 'F42') > 0");
    exec(db, "CREATE INDEX temp.found1 ON found(CodArt)");
    if (sqlCount(db) != count) die("the counts differ");
    sqlPage(db, 0);
    for (uint64_t k : jumps) sqlPage(db, k);
  });
  if (sqlPage(db, 0) != ourFirst) die("the first rows differ: " + ourFirst + " / " + sqlPage(db, 0));
  if (sqlPage(db, jumps[5]) != ourJump) die("a jump differs");
  sqlite3_close(db);

  std::printf("%u articles, %llu found\n", n, static_cast<unsigned long long>(count));
  report("filter: build, count, 21 pages", fondaco, sqlite, "<= 0.50");
  std::printf("heap grown by the filter's build: %zu KiB (the sort budget is 65536 KiB)\n", grown / 1024);
  b.Close();
  std::filesystem::current_path("/");
  if (!keep) std::filesystem::remove_all(folder);
  return 0;
}
