// The stock recalculation of a management with 1,000,000 movement rows, 100,000 articles, 3 warehouses and
// 10,000 parties, end to end (the replay, the situation and party records written with their tags, the
// articles' totals), against SQLite doing the same recomputation at its best: the reset as UPDATEs, the replay
// as INSERT ... SELECT ... GROUP BY upserts over the rows joined with the reasons, the articles' totals as one
// UPDATE, in one transaction with no journal. Also its ratio to a plain read of the rows (the floor), and the
// peak memory of a process doing only the recalculation. The result is checked against SQLite's, record by
// record.
//
//   bench_recalc [folder]   (default /tmp/fondaco-bench-recalc)
#include <cmath>
#include <filesystem>
#include <map>

#include "bench_data.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "warehouse/recalculation.h"

using namespace bench;
namespace tables = fondaco::data::tables;

namespace {

// Every generated code and row derives from these sizes by modulo arithmetic, so a run always
// builds the same data. kParties has to stay even, because party() relies on it.
constexpr uint32_t kRows = 1000000, kArticles = 100000, kParties = 10000;
// The position in this list is the reason number used below: makeManagement pairs it with its
// flags row, and treats 1 (ACQ) and 4 (TRA) specially when it writes the movements.
const char* kReasons[] = {"VEN", "ACQ", "ORD", "IMP", "TRA"};

// Wraps at kArticles, so 100005 gives "A0000005", the same code as 5.
std::string article(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "A%07u", i % kArticles);
  return b;
}
// The letter follows the parity of i, and since kParties is even the wrap keeps that parity: 10001
// gives "C00001", and no number appears under both letters. That makes 10,000 distinct codes whose
// letter agrees with the TipoAnagr written beside them.
std::string party(uint32_t i) {
  char b[16];
  std::snprintf(b, sizeof b, "%c%05u", i % 2 ? 'C' : 'F', i % kParties);
  return b;
}

// GetKey and GetIndex are read as parallel lists: tags[i] names the tag built on keys[i].expr. For
// the filled tables it is called after the append loop has closed the table, so the rows are
// appended before any tag exists.
void withTags(const std::string& path, const data::CDICT& dict, int n) {
  auto t = openOrDie(path, true);
  const auto keys = dict.GetKey(n);
  const auto tags = dict.GetIndex(n);
  for (size_t i = 0; i < keys.size(); ++i) check(t->createTag(tags[i], keys[i].expr));
  check(t->close());
}

// Each filled table goes through create, append, close and then withTags, which opens it again by
// path; the inner blocks end each handle's life before that. The row contents are chosen so that
// the recalculation and SQLite must agree exactly, whatever order they add in.
void makeManagement(const std::string& folder) {
  const data::CDICT dict(templates());
  makeInstallation(folder, dict);
  const std::string d = folder + "/DATI/0001/";
  // reasons: sale, purchase, order, commitment, transfer
  check(xbase::Table::create(d + "causa.dbf", dict.Struct(tables::kReasons)));
  {
    auto t = openOrDie(d + "causa.dbf", true);
    // Row i holds the quantity and value flags of kReasons[i]. The same flags are written out as 0
    // and 1 in the causa rows of sqliteRecalc, so a change here must be made there too or the
    // comparison fails. TRA carries the flags of a sale, because only the first warehouse loses
    // the goods.
    const char* flags[][2] = {{"qOut", "vOut"}, {"qIn", "vIn"}, {"qOrdi", "vOrdi"}, {"qImpe", "vImpe"}, {"qOut", "vOut"}};
    for (int i = 0; i < 5; ++i) {
      check(t->append());
      setText(*t, "CodCaus", kReasons[i]);
      setText(*t, flags[i][0], "+");
      setText(*t, flags[i][1], "+");
    }
    check(t->close());
  }
  withTags(d + "causa.dbf", dict, tables::kReasons);
  check(xbase::Table::create(d + "artic.dbf", dict.Struct(tables::kArticles)));
  {
    auto t = openOrDie(d + "artic.dbf", true);
    for (uint32_t i = 0; i < kArticles; ++i) {
      check(t->append());
      setText(*t, "CodArt", article(i));
      setNumber(*t, "PrezzoAcq", 1000 + i % 500);
    }
    check(t->close());
  }
  withTags(d + "artic.dbf", dict, tables::kArticles);
  check(xbase::Table::create(d + "movim.dbf", dict.Struct(tables::kRows)));
  {
    auto t = openOrDie(d + "movim.dbf", true);
    for (uint32_t i = 0; i < kRows; ++i) {
      // Eight rows make one document. As 7 and 5 have no common factor, the reasons cycle 0, 2, 4,
      // 1, 3 and each gets a fifth of the rows.
      const uint32_t doc = i / 8, reason = (i * 7) % 5;
      check(t->append());
      setText(*t, "TipoDoc", reason == 1 ? "07" : "01");
      setNumber(*t, "NumOperaz", doc);
      // Transfers carry no party, so they count for the warehouses but stay out of the party
      // records, as the filters on TipoAnagr and CodAnagr do in the SQL.
      setText(*t, "CodAnagr", reason == 4 ? "" : party(doc));
      setText(*t, "TipoAnagr", reason == 4 ? "" : doc % 2 ? "C" : "F");
      setNumber(*t, "NumRiga", i % 8 + 1);
      // The product wraps at 32 bits and scatters neighbouring rows over the articles instead of
      // walking them in order: row 1 falls on article 35761, row 2 on 4226.
      setText(*t, "CodArt", article((i * 2654435761u) % kArticles));
      setText(*t, "CodCaus", kReasons[reason]);
      setText(*t, "Mag1", std::to_string(1 + doc % 3));
      // The second warehouse always differs from the first: document 2 moves goods from 3 to 1.
      if (reason == 4) setText(*t, "Mag2", std::to_string(1 + (doc + 1) % 3));
      setNumber(*t, "Qta", 1 + i % 13);
      // Whole quantities times 1500.5 are exact in binary floating point, so the sums do not
      // depend on the order of the additions.
      setNumber(*t, "Importo", (1 + i % 13) * 1500.5);
      setNumber(*t, "Prezzo", 1500.5);
      // The dates run from 1 January to 26 December 2027, all within the 31 December limit that
      // both sides apply, so no row is left out.
      check(t->setDate(static_cast<size_t>(t->fieldIndex("DataMov")), cal::fromYmd(2027, 1, 1) + int(doc % 360)));
    }
    check(t->close());
  }
  withTags(d + "movim.dbf", dict, tables::kRows);
  // These two stay empty: the first recalculation has to add their records, and later ones find
  // them there.
  for (int n : {tables::kStock, tables::kPartyArticles}) {
    check(xbase::Table::create(d + dict.GetName(n), dict.Struct(n)));
    withTags(d + dict.GetName(n), dict, n);
  }
}

// The anonymous memory the process holds now (KiB): its heap, not the table files it maps.
long anonKiB() {
  // Returns -1 when the status file cannot be opened or has no RssAnon line; a line that does not
  // match leaves kib as it was.
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (f && std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) break;
  if (f) std::fclose(f);
  return kib;
}
// Highest sample taken by the progress callback in recalculate. It is never reset, so it describes
// one recalculation only in a process that runs just one.
long peakAnon = 0;

// Opens a fresh workspace on every call, so the timed runs include that cost, and stops the
// program unless the recalculation completes.
warehouse::RecalcResult recalculate(const std::string& folder) {
  BenchHost host(folder);
  data::Workspace ws(host, folder + "/Tabfiles.dbf");
  warehouse::RecalcOptions o;
  o.upTo = cal::fromYmd(2027, 12, 31);
  o.managementFolder = folder + "/DATI/0001";
  // The variable is in MiB and the option in bytes: 64 becomes 67108864. Without it the option
  // keeps its default.
  if (const char* mb = std::getenv("RECALC_BUDGET_MB")) o.memoryBudget = size_t(std::atol(mb)) << 20;
  // Memory is sampled only when the recalculation reports progress, so a peak between two reports
  // goes unseen.
  o.progress = [](const std::string&, uint64_t, uint64_t) {
    peakAnon = std::max(peakAnon, anonKiB());
    return true;
  };
  auto r = warehouse::RICALCOLO(ws, o);
  if (r.end != warehouse::RecalcEnd::kCompleted) die("recalculation: " + r.message);
  return r;
}

// Opening the table is part of the timed job, as it is in recalculate.
double plainRead(const std::string& folder) {
  return bestOf(2, [&] {
    auto t = openOrDie(folder + "/DATI/0001/movim.dbf", true);
    double sum = 0;
    const int qta = t->fieldIndex("Qta"), imp = t->fieldIndex("Importo");
    for (check(t->goTop()); !t->eof(); check(t->skip(1)))
      sum += t->number(static_cast<size_t>(qta)) + t->number(static_cast<size_t>(imp));
    // Gives the sum a use, so that the reads cannot be dropped as dead code.
    if (sum < 0) die("sum");
  });
}

// SQLite: the rows and the reasons copied in, then the recomputation timed.
double sqliteRecalc(const std::string& folder, std::map<std::string, std::array<double, 4>>* out) {
  const std::string db = folder + "/recalc.sqlite";
  copyToSqlite(db, folder + "/DATI/0001/movim.dbf", "movim");
  sqlite3* s = openDb(db, Job::kLoad);
  exec(s,
       "CREATE TABLE causa(CodCaus TEXT PRIMARY KEY, qIn INT, qOut INT, qOrdi INT, qImpe INT, vIn INT, vOut INT, vOrdi INT, vImpe INT);"
       "INSERT INTO causa VALUES('VEN',0,1,0,0,0,1,0,0),('ACQ',1,0,0,0,1,0,0,0),('ORD',0,0,1,0,0,0,1,0),"
       "('IMP',0,0,0,1,0,0,0,1),('TRA',0,1,0,0,0,1,0,0);"
       "CREATE TABLE situa(CodArt TEXT, CodMag TEXT, QIn REAL DEFAULT 0, QOut REAL DEFAULT 0, QOrdi REAL DEFAULT 0,"
       " QImpe REAL DEFAULT 0, VIn REAL DEFAULT 0, VOut REAL DEFAULT 0, VOrdi REAL DEFAULT 0, VImpe REAL DEFAULT 0,"
       " PRIMARY KEY(CodArt, CodMag));"
       "CREATE INDEX situa2 ON situa(CodMag, CodArt);"
       "CREATE TABLE forsi(CodArt TEXT, CodAnagr TEXT, qIn REAL DEFAULT 0, qOut REAL DEFAULT 0, qOrdi REAL DEFAULT 0,"
       " qImpe REAL DEFAULT 0, vIn REAL DEFAULT 0, vOut REAL DEFAULT 0, vOrdi REAL DEFAULT 0, vImpe REAL DEFAULT 0,"
       " PRIMARY KEY(CodArt, CodAnagr));"
       "CREATE INDEX forsi2 ON forsi(CodAnagr, CodArt);"
       "CREATE TABLE artic(CodArt TEXT PRIMARY KEY, Esis REAL, Ordi REAL, Impe REAL);"
       "INSERT INTO artic SELECT DISTINCT CodArt, 0, 0, 0 FROM movim;");
  // The zeroing comes first because the situa upserts add to what is there: a record can receive
  // goods both as first and as second warehouse. A transfer of 5 from 1 to 2 adds 5 to QOut of 1
  // and, with the flags swapped, 5 to QIn of 2, leaving the article's Esis unchanged. The forsi
  // records are fed by a single statement, so there the upsert simply replaces.
  std::string recompute =
      "BEGIN;"
      "UPDATE situa SET QIn=0, QOut=0, QOrdi=0, QImpe=0, VIn=0, VOut=0, VOrdi=0, VImpe=0;"
      "UPDATE forsi SET qIn=0, qOut=0, qOrdi=0, qImpe=0, vIn=0, vOut=0, vOrdi=0, vImpe=0;"
      "UPDATE artic SET Esis=0, Ordi=0, Impe=0;"
      "INSERT INTO situa SELECT trim(m.CodArt), trim(m.Mag1), SUM(c.qIn*m.Qta), SUM(c.qOut*m.Qta), SUM(c.qOrdi*m.Qta),"
      " SUM(c.qImpe*m.Qta), SUM(c.vIn*m.Importo), SUM(c.vOut*m.Importo), SUM(c.vOrdi*m.Importo), SUM(c.vImpe*m.Importo)"
      " FROM movim m JOIN causa c ON c.CodCaus = trim(m.CodCaus) WHERE m.DataMov <= 2463585 GROUP BY 1, 2"
      " ON CONFLICT(CodArt, CodMag) DO UPDATE SET QIn=QIn+excluded.QIn, QOut=QOut+excluded.QOut,"
      " QOrdi=QOrdi+excluded.QOrdi, QImpe=QImpe+excluded.QImpe, VIn=VIn+excluded.VIn, VOut=VOut+excluded.VOut,"
      " VOrdi=VOrdi+excluded.VOrdi, VImpe=VImpe+excluded.VImpe;"
      // the second warehouse of a transfer: what leaves the first comes in
      "INSERT INTO situa SELECT trim(m.CodArt), trim(m.Mag2), SUM(c.qOut*m.Qta), SUM(c.qIn*m.Qta), SUM(c.qOrdi*m.Qta),"
      " SUM(c.qImpe*m.Qta), SUM(c.vOut*m.Importo), SUM(c.vIn*m.Importo), SUM(c.vOrdi*m.Importo), SUM(c.vImpe*m.Importo)"
      " FROM movim m JOIN causa c ON c.CodCaus = trim(m.CodCaus) WHERE m.DataMov <= 2463585 AND trim(m.Mag2) <> ''"
      " GROUP BY 1, 2 ON CONFLICT(CodArt, CodMag) DO UPDATE SET QIn=QIn+excluded.QIn, QOut=QOut+excluded.QOut,"
      " QOrdi=QOrdi+excluded.QOrdi, QImpe=QImpe+excluded.QImpe, VIn=VIn+excluded.VIn, VOut=VOut+excluded.VOut,"
      " VOrdi=VOrdi+excluded.VOrdi, VImpe=VImpe+excluded.VImpe;"
      "INSERT INTO forsi SELECT trim(m.CodArt), trim(m.CodAnagr), SUM(c.qIn*m.Qta), SUM(c.qOut*m.Qta), SUM(c.qOrdi*m.Qta),"
      " SUM(c.qImpe*m.Qta), SUM(c.vIn*m.Importo), SUM(c.vOut*m.Importo), SUM(c.vOrdi*m.Importo), SUM(c.vImpe*m.Importo)"
      " FROM movim m JOIN causa c ON c.CodCaus = trim(m.CodCaus) WHERE m.DataMov <= 2463585"
      " AND trim(m.TipoAnagr) IN ('C','F') AND trim(m.CodAnagr) <> '' GROUP BY 1, 2"
      " ON CONFLICT(CodArt, CodAnagr) DO UPDATE SET qIn=excluded.qIn, qOut=excluded.qOut, qOrdi=excluded.qOrdi,"
      " qImpe=excluded.qImpe, vIn=excluded.vIn, vOut=excluded.vOut, vOrdi=excluded.vOrdi, vImpe=excluded.vImpe;"
      "UPDATE artic SET (Esis, Ordi, Impe) = (SELECT SUM(QIn-QOut), SUM(QOrdi), SUM(QImpe) FROM situa"
      " WHERE situa.CodArt = artic.CodArt);"
      "COMMIT;";
  // Must be the same day as upTo in recalculate.
  const std::string limit = std::to_string(cal::fromYmd(2027, 12, 31));
  // The search restarts from the beginning after each replacement, so it ends only if the day
  // number put in does not itself contain the text sought.
  for (size_t at; (at = recompute.find("2463585")) != std::string::npos;) recompute.replace(at, 7, limit);
  exec(s, recompute.c_str());  // the first run makes the records, as ours does
  const double t = bestOf(2, [&] { exec(s, recompute.c_str()); });
  sqlite3_stmt* st = nullptr;
  // Column order matters: main compares these four quantities by position, under the key
  // "CodArt/CodMag".
  if (sqlite3_prepare_v2(s, "SELECT CodArt, CodMag, QIn, QOut, QOrdi, QImpe FROM situa", -1, &st, nullptr) != SQLITE_OK)
    die("sqlite select");
  while (sqlite3_step(st) == SQLITE_ROW)
    (*out)[std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "/" +
           reinterpret_cast<const char*>(sqlite3_column_text(st, 1))] = {
        sqlite3_column_double(st, 2), sqlite3_column_double(st, 3), sqlite3_column_double(st, 4), sqlite3_column_double(st, 5)};
  // The statement has to go first, since sqlite3_close refuses to close a connection that still
  // has one.
  sqlite3_finalize(st);
  sqlite3_close(s);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  // A separate mode, "--walk folder E": reads the movements through their first tag and prints the
  // bytes seen and the process's peak KiB.
  if (argc == 4 && std::string(argv[1]) == "--walk") {
    auto t = openOrDie(std::string(argv[2]) + "/DATI/0001/movim.dbf", std::string(argv[3]) == "E", false, true);
    check(t->setOrder(1));
    size_t n = 0;
    for (check(t->goTop()); !t->eof(); check(t->skip(1))) n += t->raw(0).size();
    std::printf("%zu %ld\n", n, ownPeakKiB());
    return 0;
  }
  // The mode childPeakKiB asks for: one recalculation in its own process, so that earlier runs and
  // SQLite do not weigh on the figure. Only the number is printed.
  if (argc == 3 && std::string(argv[1]) == "--recalculate-only") {
    (void)recalculate(argv[2]);
    std::printf("%ld\n", peakAnon);
    return 0;
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp/fondaco-bench-recalc";
  std::printf("%u rows, %u articles, 3 warehouses, %u parties\n", kRows, kArticles, kParties);
  // With KEEP set, to whatever value, existing tables are reused. Only movim.dbf is looked for, so
  // delete the folder after changing the generator or the sizes.
  if (!std::getenv("KEEP") || !std::filesystem::exists(folder + "/DATI/0001/movim.dbf")) makeManagement(folder);
  (void)recalculate(folder);  // the first run makes the records; the timed ones find them there
  warehouse::RecalcResult r;
  const double ours = bestOf(2, [&] { r = recalculate(folder); });
  const long peak = childPeakKiB("--recalculate-only", folder);
  const double read = plainRead(folder);
  std::map<std::string, std::array<double, 4>> theirs;
  const double sqlite = sqliteRecalc(folder, &theirs);
  // the same figures as SQLite's, record by record
  auto t = openOrDie(folder + "/DATI/0001/situa.dbf", true);
  size_t checked = 0;
  // Looks up each of our records in SQLite's; the count afterwards covers the other direction, a
  // record that only SQLite has.
  for (check(t->goTop()); !t->eof(); check(t->skip(1))) {
    const std::string key = t->trimmedText("CodArt") + "/" + t->trimmedText("CodMag");
    auto it = theirs.find(key);
    if (it == theirs.end()) die("record missing in SQLite: " + key);
    // Same order as the columns selected in sqliteRecalc.
    const double mine[4] = {t->number("QIn"), t->number("QOut"), t->number("QOrdi"), t->number("QImpe")};
    for (int k = 0; k < 4; ++k)
      if (std::fabs(mine[k] - it->second[k]) > 0.0005) die("different figures for " + key);
    ++checked;
  }
  if (checked != theirs.size()) die("different record counts");
  std::printf("rows replayed %llu in %d pass(es); %zu situation records checked against SQLite\n",
              static_cast<unsigned long long>(r.rows), r.passes, checked);
  report("recalculation", ours, sqlite, "<= 1.0");
  std::printf("%-34s fondaco %8.3f s   read  %8.3f s   ratio %5.2f   (goal <= 5)\n", "recalculation / plain read", ours,
              read, ours / read);
  std::printf("peak memory of the recalculation: %ld MiB of its own (the table files it maps not counted)\n",
              peak / 1024);
  // Deletes the whole folder, including one named on the command line, so it must hold nothing
  // else worth keeping.
  if (!std::getenv("KEEP")) std::filesystem::remove_all(folder);
  return 0;
}
