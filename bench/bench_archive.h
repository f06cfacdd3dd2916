// What the archive benchmarks share: a host for the framework's windows over a benchmark installation.
#pragma once

#include <sqlite3.h>

#include <cstring>

#include "archive/browse.h"
#include "archive/host.h"
#include "archive/window.h"
#include "bench_data.h"
#include "data/maintenance.h"

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace bench {

class BrowseHost : public archive::Host {
 public:
  explicit BrowseHost(const std::string& folder)
      : folder_(folder), data_(folder), dict_(paths_), ws_(data_, folder + "/Tabfiles.dbf") {}
  data::Workspace& workspace() override { return ws_; }
  const data::CDATADICT& dictionary() override { return dict_; }
  ui::UserPort& port() override { return data_.port(); }
  ui::WindowManager& windows() override { return wm_; }
  archive::WindowList& windowList() override { return list_; }
  std::string user() const override { return "BENCH"; }
  bool& freeEditUnlocked() override { return unlocked_; }
  void trace(const std::string&) override {}
  std::string localFolder() const override { return folder_; }
  // the user's profile: records marked deleted hidden
  bool hideDeleted() override { return hide; }
  bool hide = true;
  ui::HeadlessPort& headless() { return static_cast<ui::HeadlessPort&>(data_.port()); }
  ui::HeadlessWindows& headlessWindows() { return wm_; }

 private:
  std::string folder_;
  BenchHost data_;
  // Members are built in declaration order: dict_ reads paths_ and ws_ takes data_, so both must
  // stay above their users.
  data::PathTemplates paths_ = templates();
  data::CDICT dict_;
  data::Workspace ws_;
  ui::HeadlessWindows wm_;
  archive::WindowList list_;
  bool unlocked_ = false;
};

// The management's tables, window tables and indexes made as the program makes them.
inline void makeManagementTables(const std::string& folder) {
  BrowseHost host(folder);
  data::Maintenance m(host.dictionary(), host.workspace(), true);
  if (!m.VerMain(0, true) || !m.VerWind(0, true) || !m.VerDB(0)) die("the tables were not made");
}

// The installation of `n` rows built by `build`, again unless FONDACO_BENCH_KEEP is set and one of that size
// is there already.
inline void buildOnce(const std::string& folder, uint32_t n, const char* what, const std::function<void()>& build) {
  const std::string marker = folder + "/built-" + std::to_string(n);
  if (std::getenv("FONDACO_BENCH_KEEP") && std::filesystem::exists(marker)) return;
  std::printf("filling %u %s...\n", n, what);
  build();
  std::fclose(std::fopen(marker.c_str(), "w"));
}

// A page of 40 rows from `row` as the grid paints it: every cell of every column, formatted.
inline size_t gridPage(archive::CBROWSE& b, int row) {
  size_t bytes = 0;
  for (int r = row; r < row + 40; ++r)
    for (int c = 0; c < b.columnCount(); ++c) bytes += b.cell(r, c).size();
  return bytes;
}

// The SQLite copy of the articles, asked what a list shows: a count, and a page of 40 rows in an order.
class ArticlesDb {
 public:
  explicit ArticlesDb(const std::string& path) : db_(openDb(path, Job::kRead)) {}
  ~ArticlesDb() { sqlite3_close(db_); }
  ArticlesDb(const ArticlesDb&) = delete;
  ArticlesDb& operator=(const ArticlesDb&) = delete;
  uint64_t count(const std::string& where) {
    sqlite3_stmt* st = prepare("SELECT COUNT(*) FROM artic" + where);
    if (sqlite3_step(st) != SQLITE_ROW) die("sqlite count");
    const uint64_t n = static_cast<uint64_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return n;
  }
  // A page of 40 rows from `offset`, every column read as text (`from` binds the first "?" of `where`);
  // the first row's code without its trailing blanks.
  std::string page(const std::string& where, uint64_t offset, const std::string& from = "",
                   const std::string& order = "CodArt") {
    sqlite3_stmt* st = prepare("SELECT * FROM artic" + where + " ORDER BY " + order + " LIMIT 40 OFFSET ?");
    int p = 1;
    if (!from.empty()) sqlite3_bind_text(st, p++, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, p, static_cast<sqlite3_int64>(offset));
    std::string first;
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* text = sqlite3_column_text(st, c);
        bytes += text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
      }
      if (first.empty()) first = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    while (!first.empty() && first.back() == ' ') first.pop_back();
    return first;
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) die("sqlite prepare " + sql);
    return st;
  }
  sqlite3* db_;
};

}  // namespace bench
