// What the data-layer benchmarks share: an installation folder with its catalogue, a host for the Workspace,
// and the movements (table 22) and articles (table 17) filled with generated rows.
#pragma once

#include <filesystem>

#include "base/codepage.h"
#include "bench_common.h"
#include "data/catalogue.h"
#include "data/dictionary.h"
#include "data/paths.h"
#include "data/workspace.h"
#include "ui/headless.h"

namespace bench {

using namespace fondaco;

// Stands in for the program behind a Workspace: messages go to a headless port, log entries are
// dropped, and path names resolve inside the one folder given to the constructor, so each
// benchmark works on its own installation.
class BenchHost : public data::Host {
 public:
  explicit BenchHost(std::string folder) : folder_(std::move(folder)) {}
  ui::UserPort& port() override { return port_; }
  std::string userId() const override { return "BENCH"; }
  // The lambda answers one template name at a time, ignoring case. For a folder /tmp/x, xDATI
  // gives /tmp/x\DATI and xGEST gives 0001, the directory names that makeInstallation creates. A
  // name not listed, such as xGESTNEW in templates(), gets nullopt.
  std::string cpath(std::string_view templ) const override {
    return data::kvCpath(templ, [this](std::string_view n) -> std::optional<std::string> {
      if (cp::equalNoCase(n, "xDATI")) return folder_ + "\\DATI";
      if (cp::equalNoCase(n, "xGEST")) return std::string("0001");
      if (cp::equalNoCase(n, "xSYSTEM")) return folder_ + "\\GEST";
      if (cp::equalNoCase(n, "cLocale")) return folder_ + "\\LOC";
      return std::nullopt;
    });
  }
  void log(std::string_view, const std::vector<expr::Value>&, int, CallSite) override {}

 private:
  std::string folder_;
  ui::HeadlessPort port_;
};

inline data::PathTemplates templates() {
  return {"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
          "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"};
}

// The field is found by name on each call, so the fill functions do not depend on the column order
// of the dictionary's layout. A failed write ends the benchmark through check.
inline void setText(xbase::Table& t, const char* field, const std::string& v) {
  check(t.setText(static_cast<size_t>(t.fieldIndex(field)), v, true));
}
inline void setNumber(xbase::Table& t, const char* field, double v) {
  check(t.setNumber(static_cast<size_t>(t.fieldIndex(field)), v));
}

// `codeSpan`: the codes' numbers lie below it (a smaller span puts more codes under each prefix).
// `stock`: a quantity on hand of 0, 1 or 2 (one article in three has none).
inline void fillArticles(const std::string& path, const data::CDICT& dict, uint32_t n, uint32_t codeSpan = 1000000000u,
                         bool stock = false) {
  check(xbase::Table::create(path, dict.Struct(17)));
  auto t = openOrDie(path, true);
  char code[16];
  for (uint32_t i = 1; i <= n; ++i) {
    const Row r = makeRow(i);
    // The product wraps at 32 bits; the multiplier is odd, so different rows give different
    // products, but the remainder can repeat a code. Row 1 gives A654435761 with the default span
    // and A154435761 with a span of 500000000. Only the default span matches makeRow's codes,
    // which fillMovements uses.
    std::snprintf(code, sizeof code, "A%09u", (i * 2654435761u) % codeSpan);
    check(t->append());
    setText(*t, "CodArt", code);
    setText(*t, "Descr", r.descr);
    setText(*t, "CodFam", r.fam);
    setText(*t, "CodSotFam", r.sub);
    setText(*t, "CodBar", r.barcode);
    setText(*t, "Fornitore", r.supplier);
    setText(*t, "CodArtFor", std::string(r.supplier) + r.sub);
    check(t->setDate(static_cast<size_t>(t->fieldIndex("UltimoAcq")), r.date));
    // Families repeat every 97 rows and stock every 3, so a family mixes all three quantities: in
    // F07, rows 7, 104 and 201 hold 1, 2 and 0.
    if (stock) setNumber(*t, "Esis", i % 3);
  }
  check(t->close());
}

// `articles` must not be zero, since it divides below.
inline void fillMovements(const std::string& path, const data::CDICT& dict, uint32_t n, uint32_t articles) {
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
    // The argument stays within 1..articles, so each movement names a code that fillArticles
    // writes for that many articles with its default span.
    setText(*t, "CodArt", makeRow(1 + i % articles).code);
    setText(*t, "FlagEvaso", i % 4 ? "N" : "S");
    check(t->setDate(static_cast<size_t>(t->fieldIndex("DataMov")), cal::fromYmd(2024, 1, 1) + int(doc % 700)));
    setNumber(*t, "Qta", i % 17);
    setNumber(*t, "Importo", (i % 17) * 1.5);
  }
  check(t->close());
}

// A table copied into SQLite with the same columns (numbers as REAL, dates as day numbers, memos empty) and,
// with `deletedColumn`, an INTEGER column "deleted" holding the deletion flag.
inline void copyToSqlite(const std::string& dbPath, const std::string& dbf, const std::string& name,
                         bool deletedColumn = false) {
  // A database left from an earlier run would make CREATE TABLE fail.
  std::filesystem::remove(dbPath);
  sqlite3* db = openDb(dbPath, Job::kLoad);
  auto t = openOrDie(dbf, true);
  // Deleted records must be visited too, or the copy would lack them and the "deleted" column
  // would never hold 1.
  t->setDeletedHidden(false);
  // Both statements grow in the same loop, which keeps one placeholder per column in field order,
  // with the deletion flag last.
  std::string create = "CREATE TABLE " + name + "(", insert = "INSERT INTO " + name + " VALUES(";
  for (size_t i = 0; i < t->fieldCount(); ++i) {
    const auto& f = t->field(i);
    const char* type = f.type == 'N' ? "REAL" : f.type == 'D' ? "INTEGER" : "TEXT";
    create += (i ? ", " : "") + f.name + " " + type;
    insert += i ? ",?" : "?";
  }
  if (deletedColumn) {
    create += ", deleted INTEGER";
    insert += ",?";
  }
  exec(db, (create + ")").c_str());
  // One transaction around the whole load; otherwise SQLite would commit each insert separately.
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) die("sqlite prepare");
  check(t->goTop());
  while (!t->eof()) {
    for (size_t i = 0; i < t->fieldCount(); ++i) {
      const auto& f = t->field(i);
      // SQLite numbers parameters from 1, the table its fields from 0.
      const int c = static_cast<int>(i) + 1;
      if (f.type == 'N') sqlite3_bind_double(st, c, t->number(i));
      else if (f.type == 'D') sqlite3_bind_int(st, c, t->date(i));
      else if (f.type == 'M') sqlite3_bind_text(st, c, "", 0, SQLITE_STATIC);
      else {
        // The text goes in as stored, with its padding, so conditions on the copy must compare
        // padded values, such as 'F07 ' for a family.
        auto raw = t->raw(i);
        sqlite3_bind_text(st, c, raw.data(), static_cast<int>(raw.size()), SQLITE_TRANSIENT);
      }
    }
    if (deletedColumn) sqlite3_bind_int(st, static_cast<int>(t->fieldCount()) + 1, t->deleted() ? 1 : 0);
    if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
    // A stepped statement must be reset before it can be bound again for the next record.
    sqlite3_reset(st);
    check(t->skip(1));
  }
  // The statement is finalized before sqlite3_close, which refuses to close a connection that
  // still has one.
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// A fresh installation in `folder`: DATI/0001 and GEST, the catalogue with the application's rows.
inline void makeInstallation(const std::string& folder, const data::CDICT& dict) {
  // Everything in `folder` is erased, including the marker of an earlier build, so callers write
  // the marker and the SQLite copy afterwards.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/DATI/0001");
  std::filesystem::create_directories(folder + "/GEST");
  std::filesystem::create_directories(folder + "/LOC");
  bool created = false;
  check(data::ensureCatalogue(folder + "/Tabfiles.dbf", dict, 150, &created));
  // Opened shared but writable, because the application's rows are added next.
  auto cat = openOrDie(folder + "/Tabfiles.dbf", false, true);
  check(data::fillApplicationRows(*cat, dict, 150));
  check(cat->close());
}

}  // namespace bench
