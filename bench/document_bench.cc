// Entering a document row by row through the document object: 2,000 rows into one document, each saved with
// its stock effect (situation per warehouse, per customer, the article's totals) and the header's totals. It
// prints the time per row of the first and of the last 100 rows (the totals are kept row by row, so the last
// rows must cost about what the first did), and the time of one row save against SQLite doing the same writes:
// the row inserted and the three stock records upserted in one transaction, in WAL mode, with the same indexes
// as our tags. A row save writes everything through to the system and hands the files it wrote to the flusher,
// which syncs them to the disk a moment later on a thread of its own; the time of the last round, waited for
// at the end, is counted in the rows' time. SQLite is timed with the same durability (synchronous=NORMAL in WAL
// mode: the log synced at its checkpoints, which its commits pay for as they come; the last commits lost on a
// power cut), with a stronger one (synchronous=FULL: the log synced before each commit returns) and with none
// (synchronous=OFF: never synced, SQLite's fastest). Every save figure is the best of three runs, on each side.
//
//   bench_document [folder]   (default /tmp/fondaco-bench-document)
#include <strings.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "bench_archive.h"
#include "data/maintenance.h"
#include "documents/document.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "documents/document_screen.h"
#include "xbase/flusher.h"
#include "data/document_types.h"

using namespace bench;
namespace tables = fondaco::data::tables;

namespace {

constexpr int kRows = 2000, kArticles = 200;

void createTable(const std::string& folder, const data::CDICT& dict, int n,
                 const std::vector<std::vector<std::pair<const char*, std::string>>>& rows = {}) {
  const std::string path = folder + "/DATI/0001/" + dict.GetName(n);
  xbase::CreateOptions replace;
  replace.replace = true;
  check(xbase::Table::create(path, dict.Struct(n), replace));
  auto t = openOrDie(path, true);
  for (const auto& row : rows) {
    check(t->append());
    for (const auto& [field, value] : row) check(t->setFromText(static_cast<size_t>(t->fieldIndex(field)), value));
  }
  check(t->flush());
  const auto keys = dict.GetKey(n);
  const auto tags = dict.GetIndex(n);
  for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
  check(t->close());
}

std::string article(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "ART%05d", i % kArticles);
  return b;
}

// The installation and the tables the documents read, with their few records.
void makeTables(const std::string& folder) {
  const data::CDICT dict(templates());
  makeInstallation(folder, dict);
  createTable(folder, dict, tables::kSetup, {{{"DGDITTA", "Bench"}, {"ScortaMin", "N"}, {"AutoList", "N"}}});
  createTable(folder, dict, tables::kWarehouses, {{{"CodMag", "01"}}});
  createTable(folder, dict, tables::kVatCodes, {{{"ivCodice", "22"}, {"ivAliquota", "22"}}});
  createTable(folder, dict, tables::kReasons,
              {{{"CodCaus", "VEN"}, {"TipoDoc", "01"}, {"qOut", "+"}, {"vOut", "+"}, {"TipoVal", "1"}}});
  std::vector<std::vector<std::pair<const char*, std::string>>> articles;
  for (int i = 0; i < kArticles; ++i)
    articles.push_back({{"CodArt", article(i)}, {"Descr", "Articolo"}, {"CodIva", "22"}, {"PrezzoAcq", "1000"}});
  createTable(folder, dict, tables::kArticles, articles);
  createTable(folder, dict, tables::kParties, {{{"Codice", "C00001"}, {"FlagCli", "S"}, {"Categoria", "1"}}});
  createTable(folder, dict, tables::kLastNumbers, {{{"TipoDoc", "01"}, {"UltNum", "0"}}});
  for (int n : {tables::kDocuments, tables::kRows, tables::kStock, tables::kPartyArticles, tables::kFulfilments})
    createTable(folder, dict, n);

}

// Fondaco: the rows entered through the document object; the seconds each save took.
std::vector<double> fondacoRows(const std::string& folder) {
  makeTables(folder);
  BenchHost host(folder);
  data::Workspace ws(host, folder + "/Tabfiles.dbf");
  documents::DocumentSettings settings;
  settings.managementYear = 2027;
  documents::CLSDOCUM doc(ws, settings);
  if (!doc.opened()) die("tables not opened");
  documents::NewHeader h;
  h.type = "01";
  h.party = "C00001";
  h.reason = "VEN";
  h.warehouse = "01";
  h.date = cal::fromYmd(2027, 3, 1);
  if (!doc.CreaTesta(h)) die("header not made");
  std::vector<double> times;
  for (int i = 1; i <= kRows; ++i) {
    const auto t0 = Clock::now();
    const bool ok = doc.saveRow(0, [&](xbase::Table& t) {
      setText(t, "TipoDoc", "01");
      setNumber(t, "NumOperaz", static_cast<double>(doc.nNumDoc));
      setText(t, "CodAnagr", "C00001");
      setText(t, "TipoAnagr", "C");
      setText(t, "CodCaus", "VEN");
      setText(t, "Mag1", "01");
      setText(t, "CodArt", article(i));
      setNumber(t, "NumRiga", i);
      setNumber(t, "Qta", 1 + i % 7);
      setNumber(t, "Prezzo", 1000 + i);
      setText(t, "Iva", "22");
      return true;
    });
    times.push_back(since(t0));
    if (!ok) die("row " + std::to_string(i) + " not saved");
  }
  // the last rows on the disk, their wait shared by all the rows
  const auto t0 = Clock::now();
  xbase::flusher::drain();
  const double last = since(t0) / kRows;
  for (double& t : times) t += last;
  return times;
}

// SQLite: the same row and the three stock records in one transaction per row.
std::vector<double> sqliteRows(const std::string& folder, const char* synchronous) {
  const std::string path = folder + "/document.sqlite";
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  exec(db, (std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + synchronous + ";").c_str());
  exec(db,
       "CREATE TABLE movim(TipoDoc TEXT, NumOperaz INTEGER, CodAnagr TEXT, TipoAnagr TEXT, CodCaus TEXT, Mag1 TEXT,"
       " CodArt TEXT, NumRiga INTEGER, Qta REAL, Prezzo REAL, Importo REAL, Iva TEXT, DataMov INTEGER,"
       " FlagEvaso TEXT, IdRiga TEXT);"
       // the eight tags of the rows
       "CREATE INDEX movim1 ON movim(TipoDoc, NumOperaz, CodAnagr, NumRiga);"
       "CREATE INDEX movim2 ON movim(TipoDoc, DataMov);"
       "CREATE INDEX movim3 ON movim(CodArt, DataMov);"
       "CREATE INDEX movim4 ON movim(TipoAnagr, CodAnagr, DataMov);"
       "CREATE INDEX movim5 ON movim(TipoDoc, TipoAnagr, CodAnagr, FlagEvaso, NumOperaz, NumRiga);"
       "CREATE INDEX movim6 ON movim(CodAnagr, TipoDoc, NumOperaz, NumRiga);"
       "CREATE INDEX movim7 ON movim(CodAnagr, DataMov);"
       "CREATE INDEX movim8 ON movim(TipoDoc, NumOperaz, CodAnagr, IdRiga);"
       "CREATE TABLE situa(CodArt TEXT, CodMag TEXT, QOut REAL, VOut REAL, CodBar TEXT, PRIMARY KEY(CodArt, CodMag));"
       "CREATE INDEX situa2 ON situa(CodMag, CodArt);"
       "CREATE INDEX situa3 ON situa(CodBar);"
       "CREATE TABLE forsi(CodArt TEXT, CodAnagr TEXT, qOut REAL, vOut REAL, PRIMARY KEY(CodArt, CodAnagr));"
       "CREATE INDEX forsi2 ON forsi(CodAnagr, CodArt);"
       "CREATE TABLE artic(CodArt TEXT PRIMARY KEY, Esis REAL);");
  exec(db, "BEGIN");
  for (int i = 0; i < kArticles; ++i)
    exec(db, ("INSERT INTO artic VALUES('" + article(i) + "', 0)").c_str());
  exec(db, "COMMIT");
  sqlite3_stmt *row = nullptr, *sit = nullptr, *party = nullptr, *art = nullptr;
  auto prepare = [&](const char* sql, sqlite3_stmt** st) {
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) die(std::string("sqlite prepare ") + sql);
  };
  prepare("INSERT INTO movim VALUES('01', 1, 'C00001', 'C', 'VEN', '01', ?1, ?2, ?3, ?4, ?5, '22', 10000, 'N', "
          "printf('%04d', ?2))",
          &row);
  prepare("INSERT INTO situa VALUES(?1, '01', ?2, ?3, '') ON CONFLICT(CodArt, CodMag) DO UPDATE SET "
          "QOut = QOut + excluded.QOut, VOut = VOut + excluded.VOut",
          &sit);
  prepare("INSERT INTO forsi VALUES(?1, 'C00001', ?2, ?3) ON CONFLICT(CodArt, CodAnagr) DO UPDATE SET "
          "qOut = qOut + excluded.qOut, vOut = vOut + excluded.vOut",
          &party);
  prepare("UPDATE artic SET Esis = -(SELECT SUM(QOut) FROM situa WHERE situa.CodArt = ?1) WHERE CodArt = ?1", &art);
  std::vector<double> times;
  for (int i = 1; i <= kRows; ++i) {
    const auto t0 = Clock::now();
    const std::string code = article(i);
    const double qty = 1 + i % 7, amount = (1000 + i) * qty;
    exec(db, "BEGIN");
    sqlite3_bind_text(row, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(row, 2, i);
    sqlite3_bind_double(row, 3, qty);
    sqlite3_bind_double(row, 4, 1000 + i);
    sqlite3_bind_double(row, 5, amount);
    for (sqlite3_stmt* st : {sit, party}) {
      sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 2, qty);
      sqlite3_bind_double(st, 3, amount);
    }
    sqlite3_bind_text(art, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    for (sqlite3_stmt* st : {row, sit, party, art}) {
      if (sqlite3_step(st) != SQLITE_DONE) die("sqlite step");
      sqlite3_reset(st);
    }
    exec(db, "COMMIT");
    times.push_back(since(t0));
  }
  for (sqlite3_stmt* st : {row, sit, party, art}) sqlite3_finalize(st);
  sqlite3_close(db);
  return times;
}

// A document of 500 rows opened on its screen: the header summary, the first page of rows, the totals. Against
// SQLite reading the same: the header by key, the first 40 rows by prefix joined to the articles for their
// description, the totals over the rows; once on a connection already open with its statements prepared, and
// once opening its database and preparing them first, as a new screen opens its tables.
struct Opened {
  double screen, sqlite, moved;  // the screen opened on the document; SQLite's reads; + or - to it on the open screen
  double sqliteFresh;            // SQLite's reads with its database opened and its statements prepared first
};
Opened openDocument(const std::string& folder, int profileRounds = 0) {
  constexpr int kOpenRows = 500;
  std::string key;
  {
    BrowseHost host(folder);
    data::Maintenance m(host.dictionary(), host.workspace(), true);
    if (!m.VerMain(0, true) || !m.VerWind(0, true) || !m.VerDB(0)) die("the tables were not made");
    documents::DocumentSettings settings;
    settings.managementYear = 2027;
    documents::CLSDOCUM doc(host.workspace(), settings);
    for (int64_t number : {900, 901}) {
    documents::NewHeader h;
    h.type = "05";
    h.party = "C00001";
    h.reason = "VEN";
    h.warehouse = "01";
    h.number = number;
    if (!doc.CreaTesta(h)) die("header of the 500 rows not made");
    if (number == 900) key = doc.cKeyDoc;
    for (int i = 0; i < kOpenRows; ++i) {
      documents::NewRow r;
      r.commit = false;
      r.fill = [i](xbase::Table& t) {
        setText(t, "CodArt", article(i));
        setNumber(t, "Qta", 1 + i % 5);
        setNumber(t, "Importo", 1000 + i);
        setText(t, "Iva", "22");
        return true;
      };
      if (!doc.CreaRiga(r)) die("row not made");
    }
    }
    host.workspace().KV_COMMIT(true);
  }
  double ours = 0, moved = 0;
  {
    BrowseHost host(folder);
    documents::DocumentSettings settings;
    settings.managementYear = 2027;
    size_t painted = 0;
    ours = bestOf(profileRounds > 0 ? profileRounds : 5, [&] {
      auto screen = documents::documentScreen(host, settings, "05", key);
      screen->Run();
      if (!screen->oBrow) die("document screen not open");
      painted += gridPage(*screen->oBrow, 0);
      screen->Close();
    });
    if (painted == 0) die("no rows painted");
    // on the screen already open, + and - move between the two documents: the summary, the rows, the totals
    auto screen = documents::documentScreen(host, settings, "05", key);
    screen->Run();
    if (!screen->oBrow) die("document screen not open");
    bool forward = true;
    moved = bestOf(profileRounds > 0 ? profileRounds * 20 : 20, [&] {
      if (!screen->oBrow->KeyDown(forward ? archive::keys::kPlus : archive::keys::kMinus)) die("+/- refused");
      forward = !forward;
      painted += gridPage(*screen->oBrow, 0);
    });
    screen->Close();
  }
  // SQLite: the same tables, with the indexes these reads use
  const std::string db = folder + "/open.sqlite";
  copyToSqlite(db, folder + "/DATI/0001/movim.dbf", "movim");
  copyToSqlite(folder + "/opera.sqlite", folder + "/DATI/0001/opera.dbf", "opera");
  copyToSqlite(folder + "/artic.sqlite", folder + "/DATI/0001/artic.dbf", "artic");
  {
    sqlite3* s = openDb(db, Job::kRead);
    exec(s, ("ATTACH '" + folder + "/opera.sqlite' AS o; ATTACH '" + folder + "/artic.sqlite' AS a;").c_str());
    exec(s, "CREATE INDEX IF NOT EXISTS movim1 ON movim(TipoDoc, LetOperaz, NumOperaz, CodAnagr, NumRiga);"
            "CREATE INDEX IF NOT EXISTS o.opera1 ON opera(TipoDoc, LetOperaz, NumOperaz, CodAnagr);"
            "CREATE INDEX IF NOT EXISTS a.artic1 ON artic(CodArt);");
    sqlite3_close(s);
  }
  // the database opened with the other two attached and the three statements prepared: once for the reads
  // on an open connection (as + and - find the screen's tables open), and for each reading as a new screen
  // opens its tables
  struct Reads {
    sqlite3* s = nullptr;
    sqlite3_stmt *head = nullptr, *page = nullptr, *sum = nullptr;
    Reads(const std::string& db, const std::string& folder) {
      s = openDb(db, Job::kRead);
      exec(s, ("ATTACH '" + folder + "/opera.sqlite' AS o; ATTACH '" + folder + "/artic.sqlite' AS a;").c_str());
      prepare("SELECT * FROM opera WHERE TipoDoc = '05' AND LetOperaz = '  ' AND NumOperaz = 900 AND CodAnagr = 'C00001'", &head);
      prepare("SELECT m.CodArt, a.Descr, m.UM, m.Prezzo, m.Sconto, m.Qta, m.Importo, m.Iva FROM movim m "
              "LEFT JOIN artic a ON a.CodArt = m.CodArt WHERE m.TipoDoc = '05' AND m.LetOperaz = '  ' AND m.NumOperaz = 900 "
              "AND m.CodAnagr = 'C00001' ORDER BY m.NumRiga LIMIT 40",
              &page);
      prepare("SELECT SUM(Qta), SUM(Importo) FROM movim WHERE TipoDoc = '05' AND LetOperaz = '  ' AND NumOperaz = 900 "
              "AND CodAnagr = 'C00001'",
              &sum);
    }
    ~Reads() {
      for (sqlite3_stmt* st : {head, page, sum}) sqlite3_finalize(st);
      sqlite3_close(s);
    }
    void prepare(const char* sql, sqlite3_stmt** st) {
      if (sqlite3_prepare_v2(s, sql, -1, st, nullptr) != SQLITE_OK) die(std::string("sqlite prepare ") + sqlite3_errmsg(s));
    }
    size_t run() {
      size_t got = 0;
      for (sqlite3_stmt* st : {head, page, sum}) {
        while (sqlite3_step(st) == SQLITE_ROW) got += static_cast<size_t>(sqlite3_column_bytes(st, 0)) + 1;
        sqlite3_reset(st);
      }
      return got;
    }
  };
  size_t got = 0;
  double theirs = 0;
  {
    Reads open(db, folder);
    theirs = bestOf(5, [&] { got += open.run(); });
  }
  const double fresh = bestOf(5, [&] {
    Reads r(db, folder);
    got += r.run();
  });
  if (got == 0) die("sqlite read nothing");
  return {ours, theirs, moved, fresh};
}

// Rows saved from the row form on the document screen, as a user saves them: F2, then in each form the loop
// opens the article and the quantity typed, F5 (the time of that save: the row, its stock, the totals shown).
// The seconds per save, the flusher's last round counted in, over as many rows as SQLite's rows are timed.
double formRows(const std::string& folder, int n) {
  BrowseHost host(folder);
  host.forms().edit = [](archive::CVIEW& v, bool) -> std::unique_ptr<archive::CWin> {
    return std::make_unique<archive::CEDIT>(v.host(), v.hWinEd, v.nHiWinEd, v.nLenWinEd, v.oBrow.get(), &v);
  };
  documents::DocumentSettings settings;
  settings.managementYear = 2027;
  auto screen = documents::documentScreen(host, settings, "05", data::cKeyDoc("05", "  ", 901, "C00001"));
  screen->Run();
  if (!screen->oBrow) die("document screen not open");
  auto lastForm = [&]() -> archive::CEDIT* {
    for (auto it = host.windowList().aWindows().rbegin(); it != host.windowList().aWindows().rend(); ++it)
      if ((*it)->kind() == archive::CWin::Kind::kEdit) return static_cast<archive::CEDIT*>(*it);
    return nullptr;
  };
  auto type = [](archive::CEDIT& f, const char* name, const std::string& v) {
    for (size_t i = 0; i < f.aFields.size(); ++i)
      if (strcasecmp(f.aFields[i]->fieldName().c_str(), name) == 0) return f.leaveInput(static_cast<int>(i), v);
    die(std::string("no input ") + name);
  };
  double total = 0;
  // F2 once; then each row in the form the loop opens after the one before, as a user goes on
  if (!screen->oBrow->KeyDown(archive::keys::kF2))
    die("F2 refused: " + (host.headless().transcript().empty() ? std::string() : host.headless().transcript().back()));
  for (int i = 0; i < n; ++i) {
    archive::CEDIT* row = lastForm();
    if (!row || !type(*row, "CodArt", article(i)) || !type(*row, "Qta", std::to_string(1 + i % 5))) die("row not typed");
    const auto t0 = Clock::now();
    if (!row->Convalida()) die("row form not saved");
    total += since(t0);
    host.headlessWindows().runPosted();  // the next row's form
  }
  if (archive::CEDIT* next = lastForm()) next->Close();
  host.headlessWindows().runPosted();
  screen->Close();
  const auto t0 = Clock::now();
  xbase::flusher::drain();
  return (total + since(t0)) / n;
}

double average(const std::vector<double>& v, size_t from, size_t n) {
  double s = 0;
  for (size_t i = from; i < from + n; ++i) s += v[i];
  return s / static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/fondaco-bench-document";
  // "--rows": only our rows saved (to profile them)
  if (argc > 2 && std::string(argv[2]) == "--rows") {
    const std::vector<double> ours = fondacoRows(folder);
    std::printf("one row saved with its stock: fondaco %8.1f us\n", average(ours, 0, kRows) * 1e6);
    std::filesystem::remove_all(folder);
    return 0;
  }
  // "--open N": only the opening of the 500-row document, N times (to profile it)
  if (argc > 3 && std::string(argv[2]) == "--open") {
    makeTables(folder);
    const auto [o, t, m, f] = openDocument(folder, std::atoi(argv[3]));
    std::printf("a 500-row document opened: fondaco %8.1f us (+/- on the open screen %8.1f us)   sqlite %8.1f us "
                "(opening its database first %8.1f us)\n",
                o * 1e6, m * 1e6, t * 1e6, f * 1e6);
    std::filesystem::remove_all(folder);
    return 0;
  }
  // "--form N": only N rows saved from the row form (to profile them)
  if (argc > 3 && std::string(argv[2]) == "--form") {
    makeTables(folder);
    (void)openDocument(folder, 1);
    std::printf("one row saved from the row form: fondaco %8.1f us\n", formRows(folder, std::atoi(argv[3])) * 1e6);
    std::filesystem::remove_all(folder);
    return 0;
  }
  std::printf("%d rows into one document, %d articles; SQLite: journal_mode=WAL\n", kRows, kArticles);
  // each side's saves run three times, the best run counts (the times move from run to run on both sides)
  auto bestRun = [](const std::function<std::vector<double>()>& run) {
    std::vector<double> best;
    double bestAverage = 0;
    for (int i = 0; i < 3; ++i) {
      std::vector<double> v = run();
      const double a = average(v, 0, v.size());
      if (best.empty() || a < bestAverage) {
        best = std::move(v);
        bestAverage = a;
      }
    }
    return best;
  };
  const std::vector<double> ours = bestRun([&] { return fondacoRows(folder); });
  const std::vector<double> full = bestRun([&] { return sqliteRows(folder, "FULL"); }),
                            normal = bestRun([&] { return sqliteRows(folder, "NORMAL"); }),
                            off = bestRun([&] { return sqliteRows(folder, "OFF"); });
  const double first = average(ours, 0, 100), last = average(ours, kRows - 100, 100);
  std::printf("per row, first 100: %8.1f us   last 100: %8.1f us   ratio %5.2f   (target <= 1.5)\n", first * 1e6,
              last * 1e6, last / first);
  const double oursAll = average(ours, 0, kRows);
  for (const auto& [name, theirs, target] :
       {std::tuple{"NORMAL", &normal, "(target <= 1.0)"}, std::tuple{"FULL  ", &full, "(stronger durability)"},
        std::tuple{"OFF   ", &off, "(never synced)"}}) {
    const double theirsAll = average(*theirs, 0, kRows);
    std::printf("one row saved with its stock: fondaco %8.1f us   sqlite %s %8.1f us   ratio %5.2f   %s\n",
                oursAll * 1e6, name, theirsAll * 1e6, oursAll / theirsAll, target);
  }
  const auto [ours2, theirs2, moved2, fresh2] = openDocument(folder);
  double form = formRows(folder, kRows);
  for (int i = 0; i < 2; ++i) form = std::min(form, formRows(folder, kRows));
  const double normalAll = average(normal, 0, kRows);
  std::printf("one row saved from the row form (F5): fondaco %8.1f us   sqlite NORMAL %8.1f us   ratio %5.2f   (target <= 1.0)\n",
              form * 1e6, normalAll * 1e6, form / normalAll);
  std::printf("a 500-row document opened: fondaco %8.1f us   sqlite %8.1f us   ratio %5.2f   (target <= 0.25)\n",
              ours2 * 1e6, theirs2 * 1e6, ours2 / theirs2);
  std::printf("the same, SQLite opening its database first: sqlite %8.1f us   ratio %5.2f   (both open their files)\n",
              fresh2 * 1e6, ours2 / fresh2);
  std::printf("the same moved to with + on the open screen: fondaco %8.1f us   ratio %5.2f   (target <= 0.25)\n",
              moved2 * 1e6, moved2 / theirs2);
  std::filesystem::remove_all(folder);
  return 0;
}
