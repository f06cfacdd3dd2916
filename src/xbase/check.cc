// Record-by-record validation of field contents against their types.
#include "base/program_text.h"
#include "xbase/check.h"

#include "base/decimal.h"

namespace fondaco::xbase {

// Opens the table read-only and adds its findings to the caller's report in three stages: the
// bytes after the last record, the presence of the memo file, then every record field by field.
// Damage goes to problems, up to maxProblems messages, and oddities at the file's end go to notes.
// The record count is taken once after opening, and both the expected end of the data and the
// record loop rest on it. The report is not cleared first, so pass a fresh one.
Status checkTable(const std::string& path, CheckReport* report, Env* env, size_t maxProblems) {
  OpenOptions o;
  o.readOnly = true;
  o.env = env;
  auto t = Table::open(path, o);
  if (!t) return t.status();
  Table& tab = **t;
  Env* e = env ? env : Env::posix();
  report->records = tab.recordCount();

  auto problem = [&](std::string m) {
    if (report->problems.size() < maxProblems) report->problems.push_back(std::move(m));
  };

  if (auto f = e->open(tab.path(), OpenMode::kReadOnly)) {
    // Widened to 64 bits before multiplying, as a large table passes 4 GB. With a 97-byte header
    // and 10 records of 20 bytes, end is 297: byte 297 should be 0x1A, and a size of 300 leaves 2
    // bytes to report.
    const uint64_t end = tab.headerLength() + uint64_t(report->records) * tab.recordLength();
    if (auto size = (*f)->size(); size && *size > end) {
      char c = 0;
      size_t got = 0;
      (*f)->read(end, &c, 1, &got);
      if (c != 0x1A)
        report->notes.push_back("manca il segno di fine file dopo l'ultimo record");
      if (*size > end + 1)
        report->notes.push_back(std::to_string(*size - end - 1) + " byte dopo l'ultimo record");
    } else if (size) {
      report->notes.push_back("manca il segno di fine file dopo l'ultimo record");
    }
  }
  bool memoFields = false;
  for (const auto& f : tab.fields())
    memoFields = memoFields || f.type == 'M' || f.type == 'G' || f.type == 'P';
  if (memoFields && !tab.hasMemo()) problem("manca il file memo " + tab.memoPath());

  for (uint32_t r = 1; r <= report->records; ++r) {
    Status s = r == 1 ? tab.goTo(1) : tab.skip(1);
    if (!s) {
      problem(s.message());
      // Later steps are relative to the current position, so after a failed move r would no longer
      // match the record read.
      break;
    }
    const std::string at = "record " + std::to_string(r) + ": ";
    const char flag = tab.deletionFlag();
    if (flag != ' ' && flag != '*') problem(at + "il segno di cancellazione non è né spazio né '*'"_cp);
    for (size_t i = 0; i < tab.fieldCount(); ++i) {
      const auto& f = tab.field(i);
      const auto raw = tab.raw(i);
      switch (f.type) {
        case 'N':
        case 'F':
          // A field of nothing but asterisks falls through to the overflow message; "1x*" is
          // reported as not a number.
          if (!dec::parse(raw) && raw.find_first_not_of('*') != std::string_view::npos)
            problem(at + f.name + " contiene \"" + std::string(raw) + "\", non un numero");
          else if (raw.find('*') != std::string_view::npos)
            problem(at + f.name + " contiene asterischi: un numero non entrava nel campo");
          break;
        case 'D':
          if (raw.find_first_not_of(' ') != std::string_view::npos && tab.date(i) == cal::kEmpty)
            problem(at + f.name + " contiene \"" + std::string(raw) + "\", non una data");
          break;
        case 'L':
          if (std::string_view("TtFfYyNn? ").find(raw[0]) == std::string_view::npos)
            problem(at + f.name + " contiene \"" + std::string(raw) + "\", non un valore logico");
          break;
        case 'M':
        case 'G':
        case 'P':
          // A missing memo file was already reported once for the whole table.
          if (tab.hasMemo()) {
            auto m = tab.memo(i);
            if (!m) problem(at + f.name + ": " + m.status().message());
          }
          break;
        default: break;
      }
    }
  }
  return Status::ok();
}

}  // namespace fondaco::xbase
