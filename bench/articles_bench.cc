// The articles screen (the real module, its list in the order of the code) against SQLite on the same rows,
// in the same run: opening (the row count and the first page of 40 rows, every column formatted), a jump to
// the end, 100 incremental searches by description (each followed by its page), and the filter dialog's
// condition with a family and "Esistenti" (a row condition: its count and first page). SQLite holds the same
// table with an index on each of the orders the screen uses (the code; the description upper-cased with the
// code; family, subfamily and code), each with the deletion flag, and answers with COUNT and ORDER BY ...
// LIMIT 40 [OFFSET k], leaving out the records marked deleted (one in a hundred) as the screen does.
//
//   bench_articles [articles=1000000] [folder=/tmp/fondaco-articles] [--open N | --open-shown N | --filter N]
//
// With --open, --open-shown or --filter, only that job runs, N times on our side (to profile it).
//
// Opening counts the opening of the files on both sides (the screen's tables, SQLite's database). Each job
// runs three times on each side and the best time counts (the files are in the page cache).
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "archive/browse.h"
#include "archive/host.h"
#include "bench_archive.h"
#include "bench_data.h"
#include "data/maintenance.h"
#include "masterdata/articles.h"

using namespace fondaco;
using namespace bench;

namespace {

double best(const std::function<void()>& job) { return bestOf(3, job); }

// An installation whose management holds `n` articles (and every other table the screen opens, empty), and
// the SQLite copy of the articles.
void build(const std::string& folder, uint32_t n) {
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  fillArticles(folder + "/DATI/0001/artic.dbf", dict, n, 1000000000u, true);
  {
    // one in a hundred marked deleted
    auto t = openOrDie(folder + "/DATI/0001/artic.dbf", true);
    for (uint32_t r = 50; r <= n; r += 100) {
      check(t->goTo(r));
      check(t->setDeleted(true));
    }
    check(t->close());
  }
  makeManagementTables(folder);
  copyToSqlite(folder + "/artic.sqlite", folder + "/DATI/0001/artic.dbf", "artic", true);
  sqlite3* db = openDb(folder + "/artic.sqlite", Job::kBuild);
  // the screen hides records marked deleted: so does every query, and each index carries the flag
  exec(db, "CREATE INDEX artic1 ON artic(CodArt, deleted)");
  exec(db, "CREATE INDEX artic2 ON artic(upper(Descr), CodArt, deleted)");
  exec(db, "CREATE INDEX artic4 ON artic(CodFam, CodSotFam, CodArt, deleted)");
  exec(db, "ANALYZE");
  sqlite3_close(db);
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-articles";
  printSqliteSettings();
  buildOnce(folder, n, "articles", [&] { build(folder, n); });
  std::filesystem::current_path(folder);
  BrowseHost host(folder);
  ArticlesDb sql(folder + "/artic.sqlite");
  if (argc > 4) {
    const std::string job = argv[3];
    const int rounds = std::atoi(argv[4]);
    auto module = masterdata::articlesModule(host, {});
    for (int i = 0; i < rounds; ++i) {
      if (job == "--open" || job == "--open-shown") {
        module->Close();
        host.hide = job == "--open";
        module = masterdata::articlesModule(host, {});
        module->Run(false);
        (void)module->oBrow->RowCount();
        gridPage(*module->oBrow, 0);
      } else {
        if (i == 0) module->Run(false);
        masterdata::ArticleFilter filter;
        filter.family = "F07";
        filter.onHand = true;
        masterdata::applyArticleFilter(*module, filter);
        (void)module->oBrow->RowCount();
        gridPage(*module->oBrow, 0);
      }
    }
    module->Close();
    std::filesystem::current_path("/");
    return 0;
  }

  // opening: the module's tables, its list, the count and the first page (a new module each time)
  std::shared_ptr<archive::CVIEW> module;
  uint64_t count = 0;
  const double open = best([&] {
    if (module) module->Close();
    module = masterdata::articlesModule(host, {});
    module->Run(false);
    if (!module->running()) die("the articles screen does not open");
    count = module->oBrow->RowCount();
    gridPage(*module->oBrow, 0);
  });
  std::string first;
  // SQLite opens its database too, as the screen opens its tables
  const double sOpen = best([&] {
    ArticlesDb fresh(folder + "/artic.sqlite");
    if (fresh.count(" WHERE deleted = 0") != count) die("the counts differ");
    first = fresh.page(" WHERE deleted = 0", 0);
  });
  if (trimmed(module->oBrow->cell(0, 0)) != first) die("the first rows differ: " + module->oBrow->cell(0, 0) + " / " + first);
  // for a user who sees records marked deleted the count comes from the index alone, as SQLite's does
  const double openShown = best([&] {
    module->Close();
    host.hide = false;
    module = masterdata::articlesModule(host, {});
    module->Run(false);
    count = module->oBrow->RowCount();
    gridPage(*module->oBrow, 0);
  });
  const double sOpenShown = best([&] {
    ArticlesDb fresh(folder + "/artic.sqlite");
    if (fresh.count("") != count) die("the counts with deleted records differ");
    first = fresh.page("", 0);
  });
  module->Close();
  host.hide = true;
  module = masterdata::articlesModule(host, {});
  module->Run(false);
  archive::CBROWSE& b = *module->oBrow;

  // the end of the list: End, its page
  const double end = best([&] {
    b.GoTopBotSafe(false);
    gridPage(b, b.currentRow() - 39);
  });
  const double sEnd = best([&] { first = sql.page(" WHERE deleted = 0", 0, "", "CodArt DESC"); });
  if (trimmed(b.cell(b.currentRow(), 0)) != first) die("the last rows differ");

  // typing on the description column: the first row from the text typed, its page
  std::mt19937 rng(11);
  std::vector<std::string> words(100);
  for (auto& w : words) w = "ARTICOLO NUMERO " + std::to_string(rng() % n);
  b.columnChosen(1);
  const double search = best([&] {
    for (const auto& w : words) {
      host.headless().answerPrompt({w});  // the search's prompt, confirmed with the text typed
      b.typed(w);
      gridPage(b, b.currentRow());
    }
  });
  const double sSearch = best([&] {
    for (const auto& w : words) sql.page(" WHERE upper(Descr) >= ? AND deleted = 0", 0, w, "upper(Descr), CodArt");
  });

  // the filter: a family and "Esistenti", the list in the order of the code again
  b.SetOrder(0);
  masterdata::ArticleFilter filter;
  filter.family = "F07";
  filter.onHand = true;
  uint64_t filtered = 0;
  const double filterTime = best([&] {
    masterdata::applyArticleFilter(*module, filter);  // the rows counted again each time
    filtered = b.RowCount();
    gridPage(b, 0);
  });
  // codes as stored, padded
  const std::string where = " WHERE CodFam = 'F07 ' AND Esis + Esis1 > 0 AND deleted = 0";
  const double sFilter = best([&] {
    if (sql.count(where) != filtered) die("the filtered counts differ");
    first = sql.page(where, 0);
  });
  b.GoTopBotSafe(true);
  if (trimmed(b.cell(0, 0)) != first) die("the filtered first rows differ: " + b.cell(0, 0) + " / " + first);
  module->Close();
  std::filesystem::current_path("/");

  std::printf("%u articles; the filter keeps %llu\n", n, static_cast<unsigned long long>(filtered));
  report("open: count + first page", open, sOpen, "<= 0.25");
  report("open, deleted records shown", openShown, sOpenShown, "<= 0.25");
  report("End: the last page", end, sEnd, "<= 0.25");
  report("100 searches by description", search, sSearch, "<= 0.25");
  report("filter family + on hand", filterTime, sFilter, "<= 0.50");
  if (!std::getenv("FONDACO_BENCH_KEEP")) std::filesystem::remove_all(folder);
  return 0;
}
