// The browse against SQLite on the same rows, in the same run: the articles table (every field of its layout)
// in the order of the code, shown as the grid shows it (the row count and pages of 40 rows, every column
// formatted), and SQLite's COUNT and ORDER BY ... LIMIT 40 [OFFSET k] over the same rows through an index on
// (CodArt, deleted).
//
//   bench_browse [articles=1000000] [folder=/tmp/fondaco-browse]
//
// Jobs: opening (count and first page; also its first run, which makes the directory of the index's leaves), 100 jumps of the scrollbar, a prefix of about 2% of the codes (count
// and first page), 1000 incremental searches (F4, each followed by its page), and with records marked
// deleted hidden (1 in 100) the first count of a prefix of about 20% of the codes, then 100 jumps in it.
// Each job runs three times on each side and the best time counts (the files are in the page cache).
// Then the heap the browse holds after its jumps, at a tenth of the rows and at all of them.
#include <malloc.h>
#include <sqlite3.h>

#include <filesystem>
#include <cstring>
#include <random>

#include "archive/browse.h"
#include "archive/host.h"
#include "archive/window.h"
#include "bench_archive.h"
#include "bench_data.h"
#include "data/table_use.h"

using namespace fondaco;
using namespace bench;

namespace {

constexpr uint32_t kCodeSpan = 500000000u;  // "A00" about 2% of the codes, "A0" about 20%

// The best of three runs; `first`, when given, gets the first run's time.
template <typename F>
double best(F job, double* first = nullptr) {
  double b = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    job();
    b = std::min(b, since(t0));
    if (i == 0 && first) *first = since(t0);
  }
  return b;
}

// An installation with `n` articles, one in a hundred marked deleted, and its SQLite copy.
void build(const std::string& folder, uint32_t n) {
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  const std::string artic = folder + "/DATI/0001/artic.dbf";
  fillArticles(artic, dict, n, kCodeSpan);
  auto t = openOrDie(artic, true);
  for (uint32_t r = 50; r <= n; r += 100) {
    check(t->goTo(r));
    check(t->setDeleted(true));
  }
  auto keys = dict.GetKey(17);
  auto tags = dict.GetIndex(17);
  for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
  check(t->close());
  copyToSqlite(folder + "/artic.sqlite", artic, "artic", true);
  sqlite3* db = openDb(folder + "/artic.sqlite", Job::kLoad);
  exec(db, "CREATE INDEX artic1 ON artic(CodArt, deleted)");
  sqlite3_close(db);
}

size_t heapInUse() { return mallinfo2().uordblks; }

struct Run {
  double open, openFirst, jumps, prefix, search, hiddenCount, hiddenJumps;
  double sOpen, sJumps, sPrefix, sSearch, sHiddenCount, sHiddenJumps;
  size_t heap = 0, rowMap = 0;
};

// FONDACO_BENCH_KEEP=1 keeps the files for the next run (for profiling the jobs alone).
bool keep() { return std::getenv("FONDACO_BENCH_KEEP") != nullptr; }

Run runAt(const std::string& folder, uint32_t n, bool timed) {
  const std::string marker = folder + "/built-" + std::to_string(n);
  if (!keep() || !std::filesystem::exists(marker)) {
    build(folder, n);
    std::fclose(std::fopen(marker.c_str(), "w"));
  }
  std::filesystem::current_path(folder);
  Run out{};
  BrowseHost host(folder);
  data::Workspace& ws = host.workspace();
  data::TableUse use(ws);
  if (!use.open({"017S"})) die("the articles do not open");
  ws.select(17);
  xbase::Table* t = ws.table(17);
  check(t->setOrder(1));
  archive::CBROWSE b(host, 0, 40, 80, nullptr);
  b.LoadColumns(17, 17);
  b.aFields[0]->nOrder = 1;
  b.aFields[0]->cSeek = "xGet";
  if (!b.Open("Articoli")) die("the browse does not open");
  ArticlesDb sql(folder + "/artic.sqlite");
  std::mt19937 rng(7);
  const size_t heapBefore = heapInUse();

  // records marked deleted shown: the counts come from the index
  ws.setDeletedHidden(false);
  uint64_t count = 0;
  std::string first;
  out.open = best(
      [&] {
        b.SetFilter("");
        count = b.RowCount();
        gridPage(b, 0);
      },
      &out.openFirst);
  out.sOpen = best([&] {
    if (sql.count("") != count) die("the counts differ");
    first = sql.page("", 0);
    if (first.empty()) die("sqlite page empty");
  });
  if (b.cell(0, 0) != first) die("the first rows differ: " + b.cell(0, 0) + " / " + first);
  std::vector<uint64_t> jumps(100);
  for (auto& k : jumps) k = rng() % (count - 40);
  out.jumps = best([&] {
    for (uint64_t k : jumps) gridPage(b, static_cast<int>(k));
  });
  out.sJumps = best([&] {
    for (uint64_t k : jumps) sql.page("", k);
  });
  if (b.cell(static_cast<int>(jumps[3]), 0) != sql.page("", jumps[3])) die("a jump differs");

  const std::string narrow = " WHERE CodArt >= 'A00' AND CodArt < 'A01'";
  uint64_t narrowCount = 0;
  out.prefix = best([&] {
    b.SetFilter("A00");
    narrowCount = b.RowCount();
    gridPage(b, 0);
  });
  out.sPrefix = best([&] {
    if (sql.count(narrow) != narrowCount) die("the prefix counts differ");
    first = sql.page(narrow, 0);
  });
  if (b.cell(0, 0) != first) die("the prefix's first rows differ");

  // F4: a typed code, the browse on the first row from it, its page
  b.SetFilter("");
  std::vector<std::string> codes(1000);
  for (auto& c : codes) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%06u", static_cast<unsigned>(rng() % (kCodeSpan / 1000)));
    c = buf;
  }
  out.search = best([&] {
    for (const auto& c : codes) {
      host.headless().answerPrompt({c});
      b.Ricerca();
      gridPage(b, b.currentRow());
    }
  });
  out.sSearch = best([&] {
    for (const auto& c : codes) sql.page(" WHERE CodArt >= ?", 0, c);
  });
  host.headless().answerPrompt({codes[5]});
  b.Ricerca();
  if (b.cell(b.currentRow(), 0) != sql.page(" WHERE CodArt >= ?", 0, codes[5])) die("a search differs");

  // records marked deleted hidden: the first count of a range walks its keys' flags once; jumps use it
  ws.setDeletedHidden(true);
  const std::string wide = " WHERE CodArt >= 'A0' AND CodArt < 'A1' AND deleted = 0";
  uint64_t wideCount = 0;
  out.hiddenCount = best([&] {
    b.SetFilter("A0");
    wideCount = b.RowCount();
  });
  out.sHiddenCount = best([&] {
    if (sql.count(wide) != wideCount) die("the counts without deleted records differ");
  });
  for (auto& k : jumps) k = rng() % (wideCount - 40);
  out.hiddenJumps = best([&] {
    for (uint64_t k : jumps) gridPage(b, static_cast<int>(k));
  });
  out.sHiddenJumps = best([&] {
    for (uint64_t k : jumps) sql.page(wide, k);
  });
  if (b.cell(static_cast<int>(jumps[9]), 0) != sql.page(wide, jumps[9])) die("a jump without deleted records differs");
  out.heap = heapInUse() > heapBefore ? heapInUse() - heapBefore : 0;
  out.rowMap = b.rowMapBytes();
  if (timed) {
    std::printf("%u articles; prefix A00: %llu rows; prefix A0 without deleted records: %llu rows\n", n,
                static_cast<unsigned long long>(narrowCount), static_cast<unsigned long long>(wideCount));
  }
  b.Close();
  std::filesystem::current_path("/");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-browse";
  printSqliteSettings();
  std::printf("filling %u articles...\n", n / 10);
  const Run small = runAt(folder + "-small", n / 10, false);
  std::printf("filling %u articles...\n", n);
  const Run r = runAt(folder, n, true);
  report("open: count + first page", r.open, r.sOpen, "<= 0.25");
  std::printf("%-34s fondaco %8.3f s   (its first run reads the index's leaves for their directory)\n",
              "open, the first time", r.openFirst);
  report("100 scrollbar jumps", r.jumps, r.sJumps, "<= 0.25");
  report("prefix: count + first page", r.prefix, r.sPrefix, "<= 0.25");
  report("1000 incremental searches", r.search, r.sSearch, "<= 0.25");
  report("deleted hidden: first count", r.hiddenCount, r.sHiddenCount, "<= 1.00");
  report("deleted hidden: 100 jumps", r.hiddenJumps, r.sHiddenJumps, "<= 0.25");
  std::printf("heap grown during the jobs (the index's page cache, bounded by the driver, and the browse): %zu KiB at "
              "%u rows, %zu KiB at %u rows\n",
              small.heap / 1024, n / 10, r.heap / 1024, n);
  std::printf("the browse's own row map under hidden deleted records: %zu bytes at %u rows, %zu bytes at %u rows\n",
              small.rowMap, n / 10, r.rowMap, n);
  if (!keep()) {
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(folder + "-small");
  }
  return 0;
}
