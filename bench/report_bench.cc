// A listing of the articles (code, description, family, VAT code and three quantities) through the print job
// and the report engine, to a PDF file and to a CSV file, side by side in one run with the floor a direct
// job sets: for the PDF, the same lines read from SQLite and laid out by a plain libharu loop (the same embedded
// font, page size and compression, no engine); for the CSV, the sqlite3 shell's ".mode csv" export of the same
// rows in the same order. Each job runs three times and the best counts; then the peak memory of a PDF run
// alone, ours and the loop's (libharu keeps a document's pages until it is saved, on both sides).
//
//   bench_report [articles=100000] [folder=/tmp/fondaco-report]
#include <hpdf.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>

#include "bench_archive.h"
#include "data/maintenance.h"
#include "data/tables.h"
#include "reporting/listing_report.h"

using namespace fondaco;
using namespace bench;

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* kFields[] = {"CodArt", "Descr", "CodFam", "CodIva", "Esis", "Ordi", "Impe"};

void build(const std::string& folder, uint32_t n) {
  auto paths = templates();
  data::CDICT dict(paths);
  makeInstallation(folder, dict);
  fillArticles(folder + "/DATI/0001/artic.dbf", dict, n, 1000000000u, true);
  makeManagementTables(folder);
  copyToSqlite(folder + "/artic.sqlite", folder + "/DATI/0001/artic.dbf", "artic");
  sqlite3* db = openDb(folder + "/artic.sqlite", Job::kBuild);
  exec(db, "CREATE INDEX artic1 ON artic(CodArt)");
  exec(db, "ANALYZE");
  sqlite3_close(db);
}

// The listing as a module hands it to the job: its columns over the articles table, in the code's order.
archive::Listing listing(data::Workspace& ws) {
  archive::Listing l;
  l.title = "Elenco articoli";
  l.table = data::tables::kArticles;
  l.order = 1;
  l.header.push_back({{"02-01-2027", "Ferramenta Rossi", "Pag. "}, false});
  l.header.push_back({{"Elenco articoli"}, false});
  xbase::Table* t = ws.table(l.table);
  for (const char* name : kFields) {
    const int i = t->fieldIndex(name);
    if (i < 0) die(std::string("no field ") + name);
    archive::ListingColumn c;
    c.field = c.heading = name;
    c.value = archive::fieldValue(ws, l.table, name);
    l.columns.push_back(std::move(c));
  }
  return l;
}

struct Ours {
  BrowseHost host;
  data::OpenList own;
  explicit Ours(const std::string& folder) : host(folder) {
    if (!host.workspace().KV_OPEN(own, {data::tables::shared(data::tables::kArticles)}, this)) die("artic not opened");
  }
  ~Ours() { host.workspace().KV_CLOSE(own, this); }
  int run(int destination, const std::string& path) {
    data::Workspace& ws = host.workspace();
    const archive::Listing l = listing(ws);
    reporting::PrintSettings s;
    s.localFolder = std::filesystem::path(path).parent_path().string();
    if (destination == reporting::CLSSTAMP::kCsv) host.headless().answerPrompt({path});
    reporting::CLSSTAMP job(host.port(), s, [&](reporting::CLSSTAMP& j) { return reporting::printListing(l, j, ws); },
                            destination, "", std::filesystem::path(path).stem().string());
    if (!job.Exec()) die("the listing printed nothing");
    return 0;
  }
};

// The floor: the same lines from SQLite, laid out by libharu directly (the page header, the titles, a
// line per article), as many lines on a page as ours.
int directPdf(const std::string& db, const std::string& path, int perPage) {
  sqlite3* s = openDb(db, Job::kRead);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s, "SELECT CodArt, Descr, CodFam, CodIva, Esis, Ordi, Impe FROM artic ORDER BY CodArt", -1,
                         &st, nullptr) != SQLITE_OK)
    die("sqlite prepare");
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, kFont, HPDF_TRUE), "CP1252");
  HPDF_Page page = nullptr;
  int line = perPage, pages = 0;
  char text[256];
  const double size = 10, lead = 12;
  auto out = [&](const char* t) {
    if (line >= perPage) {
      page = HPDF_AddPage(pdf);
      HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
      line = 0;
      ++pages;
      char head[128];
      std::snprintf(head, sizeof head, "02-01-2027         Ferramenta Rossi          Pag. %03d", pages);
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
      HPDF_Page_TextOut(page, 28, static_cast<HPDF_REAL>(800 - lead * line++), head);
      HPDF_Page_EndText(page);
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
    HPDF_Page_TextOut(page, 28, static_cast<HPDF_REAL>(800 - lead * line++), t);
    HPDF_Page_EndText(page);
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::snprintf(text, sizeof text, "|%-13s|%-50s|%-4s|%-5s|%11.2f|%11.2f|%11.2f|",
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                  reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), sqlite3_column_double(st, 4),
                  sqlite3_column_double(st, 5), sqlite3_column_double(st, 6));
    out(text);
  }
  sqlite3_finalize(st);
  sqlite3_close(s);
  if (HPDF_SaveToFile(pdf, path.c_str()) != HPDF_OK) die("libharu save");
  HPDF_Free(pdf);
  return pages;
}

void sqliteCsv(const std::string& db, const std::string& path) {
  const std::string cmd = "sqlite3 -cmd 'PRAGMA mmap_size=17179869184' -cmd 'PRAGMA cache_size=-4194304' '" + db +
                          "' '.mode csv' '.separator ;' '.headers on' '.once " + path +
                          "' 'SELECT CodArt, Descr, CodFam, CodIva, Esis, Ordi, Impe FROM artic ORDER BY CodArt'";
  if (std::system(cmd.c_str()) != 0) die("sqlite3 shell failed (the sqlite3 package)");
}

int pdfPages(const std::string& path) {
  const std::string cmd = "pdfinfo '" + path + "' 2>/dev/null | awk '/^Pages:/ {print $2}'";
  FILE* p = popen(cmd.c_str(), "r");
  int pages = -1;
  if (p && std::fscanf(p, "%d", &pages) != 1) pages = -1;
  if (p) pclose(p);
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  // a copy of this program measuring one PDF job's peak memory alone
  if (argc == 3 && (std::strcmp(argv[1], "--ours") == 0 || std::strcmp(argv[1], "--direct") == 0)) {
    const std::string folder = argv[2];
    std::filesystem::current_path(folder);
    if (std::strcmp(argv[1], "--ours") == 0) {
      Ours o(folder);
      o.run(reporting::CLSSTAMP::kPdf, folder + "/LOC/peak.pdf");
    } else {
      directPdf(folder + "/artic.sqlite", folder + "/LOC/peak-direct.pdf", 66);
    }
    std::printf("%ld\n", ownPeakKiB());
    return 0;
  }
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 100000;
  const std::string folder = argc > 2 ? argv[2] : "/tmp/fondaco-report";
  printSqliteSettings();
  buildOnce(folder, n, "articles", [&] { build(folder, n); });
  std::filesystem::current_path(folder);
  const std::string loc = folder + "/LOC";
  Ours ours(folder);
  const double pdf = bestOf(3, [&] { ours.run(reporting::CLSSTAMP::kPdf, loc + "/articoli.pdf"); });
  const int pages = pdfPages(loc + "/articoli.pdf");
  // as many lines on a page as ours (the header and titles included)
  const int perPage = pages > 0 ? static_cast<int>((n + 6.0 * pages) / pages) : 66;
  int directPages = 0;
  const double direct = bestOf(3, [&] { directPages = directPdf(folder + "/artic.sqlite", loc + "/direct.pdf", perPage); });
  const double csv = bestOf(3, [&] { ours.run(reporting::CLSSTAMP::kCsv, loc + "/articoli.csv"); });
  const double sCsv = bestOf(3, [&] { sqliteCsv(folder + "/artic.sqlite", loc + "/sqlite.csv"); });
  std::printf("%u articles: our PDF %d pages (%.1f MB), the loop's %d pages (%.1f MB); CSV %.1f MB / %.1f MB\n", n,
              pages, std::filesystem::file_size(loc + "/articoli.pdf") / 1e6, directPages,
              std::filesystem::file_size(loc + "/direct.pdf") / 1e6, std::filesystem::file_size(loc + "/articoli.csv") / 1e6,
              std::filesystem::file_size(loc + "/sqlite.csv") / 1e6);
  report("listing to PDF vs libharu loop", pdf, direct, "<= 2.0");
  report("listing to CSV vs sqlite3 .mode csv", csv, sCsv, "<= 1.0");
  const long peak = childPeakKiB("--ours", folder), peakDirect = childPeakKiB("--direct", folder);
  std::printf("peak memory of a PDF job alone: ours %.1f MB, the loop's %.1f MB (the table: %.1f MB)\n", peak / 1024.0,
              peakDirect / 1024.0, std::filesystem::file_size(folder + "/DATI/0001/artic.dbf") / 1e6);
  return 0;
}
