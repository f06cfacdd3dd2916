// fondaco-dbf: inspect, dump (with expression filters and columns), create, import, check and pack tables
// from a shell.
//
// Exit codes: 0 done; 1 the operation failed or found problems (the message says which); 2 wrong usage.
// Text goes out and comes in as UTF-8; the tables hold Windows-1252.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/decimal.h"
#include "base/system_error.h"
#include "expr/expr.h"
#include "expr/format.h"
#include "expr/helpers.h"
#include "base/csv.h"
#include "xbase/check.h"
#include "xbase/table.h"
#include "xbase/table_env.h"

using namespace fondaco;
using namespace fondaco::xbase;

namespace {

// Runs one table command per process: main picks it by its word and the arguments after it, and
// the command function's int becomes the exit code. Text from the shell passes through fromShell
// or compileArg into Windows-1252 before the table or the expression engine sees it, and table
// text goes back through cp::toUtf8 on its way out. Steps on a table are chained as "if (s) s =
// ...", so the first failure skips the rest and is the one reported. Commands that change a table
// through open handles close it explicitly, because a failing close must also reach the exit code.
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Returns the exit code as well as printing, so that callers can write "return usage()" from
// wherever they find the arguments wrong.
int usage() {
  std::cerr << "uso: fondaco-dbf COMANDO FILE [opzioni]\n"
               "  info FILE                              struttura, numero di record, code page, memo\n"
               "  dump FILE [--from N] [--count N] [--csv] [--where ESPR] [--show ESPR,...]\n"
               "                                         record in ordine naturale (CSV in UTF-8 con --csv);\n"
               "                                         --where: solo i record per cui l'espressione e' vera;\n"
               "                                         --show: colonne calcolate da espressioni\n"
               "  dump FILE --order TAG [--count N] ...   record nell'ordine di un tag\n"
               "  create FILE NOME:TIPO[:LUNG[:DEC]] ... [--replace]\n"
               "                                         crea una tabella (tipi C N D L M); --replace sostituisce\n"
               "                                         una tabella esistente con il suo memo e il suo indice\n"
               "  tags FILE                              i tag dell'indice (.cdx) della tabella\n"
               "  index FILE TAG CHIAVE [--for COND] [--unique] [--descending]\n"
               "                                         crea o sostituisce un tag (uso esclusivo)\n"
               "  index FILE TAG --drop                  elimina un tag (uso esclusivo)\n"
               "  reindex FILE                           ricostruisce tutti i tag (uso esclusivo)\n"
               "  seek FILE TAG CHIAVE [--soft]          cerca una chiave (testo, numero o data gg-mm-aaaa)\n"
               "  import FILE FILE.csv                   aggiunge le righe di un CSV UTF-8 con intestazione\n"
               "  check FILE [--repair]                  controlla intestazione, record, memo e indice; --repair\n"
               "                                         toglie i record vuoti di aggiunte interrotte e\n"
               "                                         ricostruisce l'indice (uso esclusivo)\n"
               "  pack FILE                              elimina i record cancellati e compatta il memo\n";
  return kUsage;
}

// Status messages are held in Windows-1252, hence the conversion. The returned code lets a command
// end with "return fail(s)".
int fail(const Status& s) {
  std::cerr << "fondaco-dbf: " << cp::toUtf8(s.message()) << "\n";
  return kFailed;
}

// Accepts a whole decimal number from zero up and writes *out only on success: "12" gives 12,
// while "", "12a" and "-1" are refused and leave the caller's default alone. Because negatives are
// refused, the -1 that means "no limit" in DumpOptions cannot be typed.
bool parseCount(const char* s, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  // An empty string has to be tested by itself: strtol then stops at the terminator, so *end alone
  // would look like a complete number 0.
  if (!*s || *end || v < 0) return false;
  *out = v;
  return true;
}

// At least two digits, in capitals: 3 becomes "0x03" and 245 becomes "0xF5".
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}

// Prints the structure first and opens the index afterwards, so an unreadable index still leaves
// the table's description on the screen. An index that cannot be opened, or that opens with a
// problem, makes the exit code 1; a table with no index is a normal 0.
int cmdInfo(const std::string& path) {
  OpenOptions o;
  o.readOnly = true;
  auto t = Table::open(path, o);
  if (!t) return fail(t.status());
  Table& tab = **t;
  std::cout << "File:       " << tab.path() << "\n"
            << "Tipo:       " << tab.kindName() << " (" << hex2(tab.version()) << ")\n"
            << "Code page:  " << hex2(tab.codePage())
            << (tab.codePage() == 0x03 ? " (Windows-1252)" : tab.codePage() == 0 ? " (non indicata)" : "") << "\n"
            << "Record:     " << tab.recordCount() << " (lunghezza " << tab.recordLength() << ", intestazione "
            << tab.headerLength() << ")\n"
            << "Memo:       " << (tab.memoPath().empty() ? "nessuno" : tab.memoPath())
            << (!tab.memoPath().empty() && !tab.hasMemo() ? " (MANCANTE)" : "") << "\n"
            << "Campi:      " << tab.fieldCount() << "\n";
  std::printf("  %3s  %-10s %-4s %5s %3s\n", "#", "Nome", "Tipo", "Lung", "Dec");
  for (size_t i = 0; i < tab.fieldCount(); ++i) {
    const auto& f = tab.field(i);
    std::printf("  %3zu  %-10s %-4c %5u %3u\n", i + 1, cp::toUtf8(f.name).c_str(), f.type, unsigned(f.width),
                unsigned(f.decimals));
  }
  // the index bag: its tags, or why it cannot be read
  std::cout.flush();
  // The table is opened without its index, which is a separate step here: this way its failure can
  // be told apart from a failure of the table itself.
  Status s = tab.openIndex();
  if (!s) {
    std::cout << "Indice:     ILLEGGIBILE\n";
    return fail(s);
  }
  if (!tab.hasIndex()) {
    std::cout << "Indice:     nessuno\n";
    return kOk;
  }
  std::cout << "Indice:     " << tab.indexPath() << ", " << tab.tagCount() << " tag\n";
  for (size_t i = 0; i < tab.tagCount(); ++i)
    std::cout << "  " << tab.tagInfo(i).name << ": " << cp::toUtf8(tab.tagInfo(i).keyExpr) << "\n";
  if (!tab.indexProblem().empty()) {
    std::cout << "attenzione: " << cp::toUtf8(tab.indexProblem()) << "\n";
    return kFailed;
  }
  return kOk;
}

// Splits "a,Str(b,3),c" at the commas that are not inside parentheses, braces, brackets or quotes.
std::vector<std::string> splitExpressions(const std::string& s) {
  // One depth counter serves all three bracket kinds, and a closing one at depth 0 is kept as
  // plain text. Empty pieces are kept too: "a,,b" gives three pieces, the middle one empty, and ""
  // gives one empty piece.
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    // Inside quotes only the same quote character ends the text, so brackets, commas and the other
    // quote count as ordinary characters: "'a,(',b" splits into "'a,('" and "b".
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  // The last piece has no comma after it, so it is added here.
  out.push_back(cur);
  return out;
}

// A long expression quoted around the place an error points at, so that the message stays readable.
std::string excerpt(const std::string& text, int position) {
  // The window is 60 bytes, widened where needed to finish a character, with "..." on each side
  // that was cut. Position counts from 1, and 0 means no particular place, which shows the
  // beginning. For a text of 100 ASCII bytes, position 51 gives bytes 20 to 79 with dots on both
  // sides.
  constexpr size_t kWidth = 60;
  if (text.size() <= kWidth) return text;
  const size_t at = position > 0 ? std::min(text.size(), size_t(position - 1)) : 0;
  size_t from = at > kWidth / 2 ? at - kWidth / 2 : 0;
  // Near the end the window slides back to stay full: with 100 bytes and position 81, from would
  // be 50, and 50 + 60 passes the end, so it becomes 40 and the last 60 bytes are shown. The
  // subtraction cannot go below zero because shorter texts have already returned.
  if (from + kWidth > text.size()) from = text.size() - kWidth;
  // whole UTF-8 characters only
  while (from > 0 && (uint8_t(text[from]) & 0xC0) == 0x80) --from;
  // The end is measured from the adjusted start, then moved past continuation bytes (those of the
  // form 10xxxxxx), so that a character begun inside the window is shown whole.
  size_t to = std::min(text.size(), from + kWidth);
  while (to < text.size() && (uint8_t(text[to]) & 0xC0) == 0x80) ++to;
  return (from > 0 ? "..." : "") + text.substr(from, to - from) + (to < text.size() ? "..." : "");
}

// Text given in the shell (UTF-8) as the tables hold it; nullopt after telling what was wrong with it.
std::optional<std::string> fromShell(const std::string& text, const std::string& what) {
  // The conversion leaves in bad the place where it stopped, and utf8Problem uses it to word the
  // message. A caller that gets nullopt has nothing more to print and just returns.
  size_t bad = 0;
  auto cp1252 = cp::fromUtf8(text, &bad);
  if (!cp1252) std::cerr << "fondaco-dbf: " << what << " " << cp::utf8Problem(text, bad) << "\n";
  return cp1252;
}

// An expression typed in the shell (UTF-8), compiled over the table; nullptr after telling why.
std::unique_ptr<expr::Program> compileArg(const std::string& text, expr::Environment& env) {
  // The conversion comes before compiling, so a character the tables cannot hold is reported as
  // such and not as a syntax error. The program is compiled against env, which must outlive it.
  auto cp1252 = fromShell(text, "l'espressione \"" + excerpt(text, 0) + "\"");
  if (!cp1252) return nullptr;
  expr::Error err;
  auto p = expr::Program::compile(*cp1252, &env, &err);
  // The error's position centres the excerpt on the faulty spot, which matters for expressions
  // longer than the excerpt's 60 bytes.
  if (!p) std::cerr << "fondaco-dbf: " << excerpt(text, err.position) << ": " << cp::toUtf8(err.describe()) << "\n";
  return p;
}

// Turns a computed value into the UTF-8 text of one dump cell. An empty date becomes an empty
// cell, and logicals become T or F.
std::string shown(const expr::Value& v) {
  switch (v.type()) {
    case expr::Type::Date: return cp::toUtf8(v.asDate() == cal::kEmpty ? "" : expr::helpers::dtostr(v.asDate()));
    case expr::Type::Text: return cp::toUtf8(v.asText());
    case expr::Type::Logical: return v.asLogical() ? "T" : "F";
    default: return cp::toUtf8(expr::toText(v));
  }
}

struct DumpOptions {
  std::string order;
  // A record number, counted from 1. It applies to natural order only: main refuses any other
  // value together with a tag.
  long from = 1;
  // Negative means no limit. The count is of records printed, so those that the filter drops do
  // not use it up.
  long count = -1;
  bool csv = false;
  std::string where;
  std::vector<std::string> show;
};

// Walks the table once, in natural or tag order, and prints a line for each record that passes the
// filter. A bad filter ends the dump at once, since nothing could then be said about which records
// belong in it; a bad cell only leaves that cell empty, and the exit code becomes 1 at the end.
int cmdDump(const std::string& path, const DumpOptions& opt) {
  OpenOptions o;
  o.readOnly = true;
  auto t = Table::open(path, o);
  if (!t) return fail(t.status());
  Table& tab = **t;
  // The index is opened only when a tag is asked for, so a plain dump works even on a table whose
  // index cannot be read.
  if (!opt.order.empty()) {
    Status s = tab.openIndex();
    if (s) s = tab.setOrder(opt.order);
    if (!s) return fail(s);
  }
  std::string alias = cp::upper(expr::helpers::baseName(expr::helpers::path2File(path)));
  // The programs are evaluated without naming a record: they reach the table through this
  // environment, so moving tab is what changes their results. It is declared before the programs
  // so that it is destroyed after them.
  TableEnvironment env(tab, alias);
  std::unique_ptr<expr::Program> where;
  std::vector<std::unique_ptr<expr::Program>> columns;
  // Expressions are compiled before any output, so a mistyped one gives exit code 2 and no partial
  // dump.
  if (!opt.where.empty() && !(where = compileArg(opt.where, env))) return kUsage;
  for (const auto& e : opt.show) {
    columns.push_back(compileArg(e, env));
    if (!columns.back()) return kUsage;
  }
  const uint32_t total = tab.recordCount();
  int rc = kOk;
  std::vector<std::string> cells;
  if (opt.csv) {
    // These two names are the ones cmdImport recognises, and the field names that follow are
    // matched to fields there. With computed columns the heading is the expression as typed.
    cells = {"_recno", "_deleted"};
    if (opt.show.empty()) {
      for (const auto& f : tab.fields()) cells.push_back(cp::toUtf8(f.name));
    } else {
      for (const auto& e : opt.show) cells.push_back(e);
    }
    std::cout << csv::row(cells) << "\r\n";
  }
  long shownCount = 0;
  expr::Error err;
  // The key is the column's place in opt.show. A column that fails on 500 records gives one full
  // message at the first, then a single closing line that counts the other 499.
  std::map<size_t, std::pair<std::string, long>> columnErrors;  // column -> first error, further records
  auto tellErrors = [&] {
    for (const auto& [k, e] : columnErrors)
      if (e.second > 0)
        std::cerr << "fondaco-dbf: " << excerpt(opt.show[k], 0) << ": errore anche in altri " << e.second
                  << " record\n";
  };
  const bool ordered = !opt.order.empty();
  // In natural order r is the record number and total bounds it. In tag order r only marks the
  // first pass, and the walk ends at eof, because the number of keys in a tag need not equal the
  // number of records.
  for (uint32_t r = uint32_t(std::max(1L, opt.from)); (ordered || r <= total) && (opt.count < 0 || shownCount < opt.count);
       ++r) {
    // The first pass positions the table and later passes step by one in the active order. A
    // "continue" in the body is therefore harmless: the next pass still moves on.
    Status s = r == uint32_t(std::max(1L, opt.from)) ? (ordered ? tab.goTop() : tab.goTo(r)) : tab.skip(1);
    if (!s) return fail(s);
    if (tab.eof()) break;
    if (where) {
      const expr::Value* v = where->evaluate(&err);
      // A value of another type is refused and not read as true or false. The two cases get
      // different messages, because err is filled only when the evaluation itself failed.
      if (!v || !v->isLogical()) {
        std::cerr << "fondaco-dbf: record " << tab.recNo() << ": "
                  << (v ? std::string("l'espressione di --where deve dare un valore logico")
                        : cp::toUtf8(err.describe()))
                  << "\n";
        return kFailed;
      }
      if (!v->asLogical()) continue;
    }
    // Counted after the filter: "--count 3" with "--where" prints three matching records, however
    // many were passed over to find them.
    ++shownCount;
    cells.clear();
    cells.push_back(std::to_string(tab.recNo()));
    cells.push_back(tab.deleted() ? "*" : "");
    if (!columns.empty()) {
      for (size_t k = 0; k < columns.size(); ++k) {
        const expr::Value* v = columns[k]->evaluate(&err);
        if (!v) {
          // an error is told once per column (a misspelled name fails on every record alike); the others
          // are counted
          auto& seen = columnErrors[k];
          if (seen.first.empty()) {
            seen.first = err.describe();
            std::cerr << "fondaco-dbf: record " << tab.recNo() << ", " << excerpt(opt.show[k], err.position) << ": "
                      << cp::toUtf8(err.describe()) << "\n";
          } else {
            ++seen.second;
          }
          rc = kFailed;
          // The empty cell holds the column's place; without it the values that follow would move
          // under the wrong headings.
          cells.emplace_back();
        } else {
          cells.push_back(shown(*v));
        }
      }
    } else {
      for (size_t i = 0; i < tab.fieldCount(); ++i) {
        auto v = tab.display(i);
        if (!v) {
          std::cerr << "fondaco-dbf: record " << tab.recNo() << ", campo " << tab.field(i).name << ": "
                    << cp::toUtf8(v.status().message()) << "\n";
          rc = kFailed;
          cells.emplace_back();
        } else {
          cells.push_back(cp::toUtf8(*v));
        }
      }
    }
    if (opt.csv) {
      std::cout << csv::row(cells) << "\r\n";
    } else {
      // The first two cells are the record number and the deleted mark, joined without a
      // separator: a deleted record 7 starts "7*" and a live one "7 ". Both take one character, so
      // the mark does not shift the line.
      std::cout << cells[0] << (cells[1].empty() ? " " : "*");
      for (size_t i = 2; i < cells.size(); ++i) std::cout << (i == 2 ? " " : " | ") << cells[i];
      std::cout << "\n";
    }
  }
  tellErrors();
  return rc;
}

// Reads every field definition before touching the disk, so a mistake in the last one creates
// nothing. The --replace option may stand anywhere among the fields.
int cmdCreate(const std::string& path, const std::vector<std::string>& args) {
  std::vector<FieldDef> fields;
  CreateOptions options;
  for (const auto& spec : args) {
    if (spec == "--replace") {
      options.replace = true;
      continue;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Cuts at every colon and keeps empty parts: "PREZZO:N:10:2" gives four parts, and
    // "PREZZO::10" gives an empty type, which the check below refuses because a type is exactly
    // one character.
    while (true) {
      const size_t c = spec.find(':', start);
      parts.push_back(spec.substr(start, c == std::string::npos ? std::string::npos : c - start));
      if (c == std::string::npos) break;
      start = c + 1;
    }
    FieldDef f;
    long w = 0, d = 0;
    // The limits 65535 and 255 are those of the 16-bit width and 8-bit decimals assigned below: a
    // larger number would be cut by the casts and create a field of another size without a word.
    if (parts.size() < 2 || parts.size() > 4 || parts[1].size() != 1 ||
        (parts.size() >= 3 && !parseCount(parts[2].c_str(), &w)) ||
        (parts.size() == 4 && !parseCount(parts[3].c_str(), &d)) || w > 65535 || d > 255) {
      std::cerr << "fondaco-dbf: campo non valido \"" << spec << "\" (atteso NOME:TIPO[:LUNG[:DEC]])\n";
      return kUsage;
    }
    f.name = parts[0];
    f.type = parts[1][0];
    f.width = uint16_t(w);
    f.decimals = uint8_t(d);
    // The capital letter is used for these checks only; the field keeps the type as it was typed.
    const char t = char(std::toupper(static_cast<unsigned char>(f.type)));
    if ((t == 'C' || t == 'N') && parts.size() < 3) {
      std::cerr << "fondaco-dbf: il campo " << f.name << " di tipo " << t << " richiede la lunghezza\n";
      return kUsage;
    }
    // dates, logicals and memos have their own width: one given is a mistake, not a wish
    const int fixed = t == 'D' ? 8 : t == 'L' ? 1 : t == 'M' ? 10 : 0;
    // Even the right width is refused, so "DATA:D:8" is an error and "DATA:D" is the accepted
    // form. The width passed on is then 0.
    if (fixed && parts.size() >= 3) {
      std::cerr << "fondaco-dbf: il campo " << f.name << " di tipo " << t << " ha lunghezza fissa (" << fixed
                << "): toglierla da \"" << spec << "\"\n";
      return kUsage;
    }
    if (t == 'C' && parts.size() == 4) {
      std::cerr << "fondaco-dbf: il campo " << f.name << " di tipo C non ha decimali\n";
      return kUsage;
    }
    fields.push_back(f);
  }
  if (fields.empty()) return usage();
  Status s = Table::create(path, fields, options);
  if (!s) {
    // The hint about --replace is added only when it can help: the argument was refused, --replace
    // was not given, and the path resolves to something that exists.
    if (s.code() == Status::Code::kInvalidArgument && !options.replace && Env::posix()->resolve(path))
      std::cerr << "fondaco-dbf: " << cp::toUtf8(s.message()) << " (--replace la sostituisce, con il suo memo e il suo indice)\n";
    else
      std::cerr << "fondaco-dbf: " << cp::toUtf8(s.message()) << "\n";
    return kFailed;
  }
  std::cout << "creata " << path << " con " << fields.size() << " campi\n";
  return kOk;
}

// Works in two stages: the heading is matched to the fields and anything unusable ends the import
// with the table unchanged; then each row is checked whole and appended. A row with bad values is
// refused and the import goes on, while a failed write stops it. Rows already imported stay in
// both cases.
int cmdImport(const std::string& path, const std::string& csvPath) {
  struct stat st{};
  // A folder can be opened as a stream on some systems and fails only when read, which would look
  // like an empty file; asking first gives the right message.
  if (::stat(csvPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::cerr << "fondaco-dbf: " << csvPath << " è una cartella, non un file CSV\n";
    return kFailed;
  }
  std::ifstream in(csvPath, std::ios::binary);
  if (!in) {
    std::cerr << "fondaco-dbf: impossibile leggere " << csvPath << ": " << sys::errorText(errno) << "\n";
    return kFailed;
  }
  // Peeking leaves the byte in the stream, so a file without the mark is read from its first
  // character. If the mark were left in, it would become part of the first column's name and match
  // no field.
  if (in.peek() == 0xEF) {  // a byte-order mark
    char bom[3];
    in.read(bom, 3);
    if (!(uint8_t(bom[0]) == 0xEF && uint8_t(bom[1]) == 0xBB && uint8_t(bom[2]) == 0xBF)) in.seekg(0);
  }
  auto t = Table::open(path);
  if (!t) return fail(t.status());
  Table& tab = **t;
  if (Status s = tab.openIndex(); !s) return fail(s);  // imported rows get their keys
  if (!tab.indexProblem().empty()) return fail(Status::readOnly(tab.indexProblem()));

  csv::Reader reader(in);
  std::vector<std::string> header, row;
  std::string err;
  // A false result with an empty err means the end of the input, and with a text in err a
  // malformed line; the same convention ends the loop over the rows.
  if (!reader.next(&header, &err)) {
    std::cerr << "fondaco-dbf: " << csvPath << ": " << (err.empty() ? "il file è vuoto: manca la riga di intestazione" : err)
              << "\n";
    return kFailed;
  }
  // Columns named like fields (any case); "_recno" is ignored and "_deleted" marks records deleted, so
  // that a dump --csv imports back as it was. Everything the rows need is checked before the first is
  // written: the names, and the memo file when a column goes to a memo.
  std::vector<int> target(header.size(), -1);
  // Holds, for each field, the heading that claimed it first, so that a second column for the same
  // field can be refused with both names. Without this the later column would overwrite the
  // earlier one in every row.
  std::vector<std::string> columnOf(size_t(tab.fieldCount()));
  int deletedCol = -1;
  bool memoColumn = false;
  for (size_t c = 0; c < header.size(); ++c) {
    const std::string& h = header[c];
    if (h == "_recno") continue;
    // Its target stays -1, as for "_recno", so the loops that check and write values skip it; the
    // column is read separately after the fields are set.
    if (h == "_deleted") {
      deletedCol = int(c);
      continue;
    }
    size_t bad = 0;
    auto name = cp::fromUtf8(h, &bad);
    target[c] = name ? tab.fieldIndex(*name) : -1;
    if (target[c] < 0) {
      std::cerr << "fondaco-dbf: " << csvPath << ": la colonna \"" << h << "\" non è un campo di " << tab.path()
                << "\n";
      return kFailed;
    }
    std::string& first = columnOf[size_t(target[c])];
    if (!first.empty()) {
      std::cerr << "fondaco-dbf: " << csvPath << ": le colonne \"" << first << "\" e \"" << h
                << "\" sono lo stesso campo " << tab.field(size_t(target[c])).name << "\n";
      return kFailed;
    }
    first = h;
    const char type = tab.field(size_t(target[c])).type;
    memoColumn = memoColumn || type == 'M' || type == 'G' || type == 'B';
  }
  // Found here, a lost memo file stops the import before the first row. Tables without a memo path
  // pass, and so do imports with no memo column.
  if (memoColumn && !tab.memoPath().empty() && !tab.hasMemo()) {
    std::cerr << "fondaco-dbf: " << tab.path() << ": manca il file memo " << tab.memoPath()
              << ": nessuna riga importata\n";
    return kFailed;
  }
  long imported = 0, refused = 0;
  // Captures the counter by reference, so the message gives the number reached at the moment of
  // the failure. The row that failed is not among them, because imported grows only after a row is
  // complete.
  auto stop = [&](long line, const Status& why) {
    std::cerr << "fondaco-dbf: " << csvPath << " riga " << line << " non importata: " << cp::toUtf8(why.message()) << "\n"
              << "fondaco-dbf: importati " << imported << " record in " << path << " prima dell'errore; la riga "
              << line << " e le seguenti no\n";
    return kFailed;
  };
  while (true) {
    err.clear();
    if (!reader.next(&row, &err)) {
      if (!err.empty()) {
        std::cerr << "fondaco-dbf: " << csvPath << " riga " << reader.line() << ": " << err << "\n";
        // A malformed line also ends the reading, as there is no sure place to resume. Counting it
        // as refused makes the exit code 1 even if all the rows before it were good.
        ++refused;
      }
      break;
    }
    if (row.size() == 1 && row[0].empty()) continue;  // blank line
    // Taken after the row has been read, and kept for both the refusals and the stop message.
    const long line = reader.line();
    auto refuse = [&](const std::string& why) {
      std::cerr << "fondaco-dbf: " << csvPath << " riga " << line << " rifiutata: " << why << "\n";
      ++refused;
    };
    // Checked before the values, since the loops below index header, target and row with the same
    // column number.
    if (row.size() != header.size()) {
      refuse("ha " + std::to_string(row.size()) + " colonne invece di " + std::to_string(header.size()));
      continue;
    }
    // Check every value before anything of the row is written.
    std::vector<std::string> values(row.size());
    bool ok = true;
    for (size_t c = 0; c < row.size() && ok; ++c) {
      if (target[c] < 0) continue;
      if (row[c].find('\0') != std::string::npos) {
        refuse("la colonna " + header[c] + " contiene un carattere NUL");
        ok = false;
        break;
      }
      size_t bad = 0;
      auto v = cp::fromUtf8(row[c], &bad);
      if (!v) {
        refuse("la colonna " + header[c] + " " + cp::utf8Problem(row[c], bad));
        ok = false;
        break;
      }
      std::string bytes;
      // A trial run: the encoded bytes are thrown away, and only the status matters. It finds a
      // value that does not fit its field while the row can still be refused without having
      // appended anything.
      Status s = tab.encodeFromText(size_t(target[c]), *v, &bytes);
      if (!s) {
        refuse(cp::toUtf8(s.message()));
        ok = false;
      }
      // The converted text is kept for the writing loop, so the conversion from UTF-8 is done
      // once.
      values[c] = std::move(*v);
    }
    if (!ok) continue;
    // A row that cannot be written whole (a full disk, a key the index cannot compute) is taken back and
    // the import stops there.
    Status s = tab.append();
    if (!s) return stop(line, s);
    for (size_t c = 0; s && c < row.size(); ++c)
      if (target[c] >= 0) s = tab.setFromText(size_t(target[c]), values[c]);
    // Any text in the "_deleted" column marks the record, not only the "*" that a dump writes.
    if (s && deletedCol >= 0 && !row[size_t(deletedCol)].empty()) s = tab.setDeleted(true);
    // Releasing the record is part of the same chain, so if it fails the appended record is taken
    // back like one whose fields could not be set.
    if (s) s = tab.unlockRecord(tab.recNo());
    if (!s) {
      tab.cancelAppend();
      return stop(line, s);
    }
    ++imported;
  }
  // Closed by hand because a destructor could not report a failure, and the message must tell the
  // user that the rows counted so far may not be all in place.
  Status s = tab.close();
  if (!s) {
    std::cerr << "fondaco-dbf: " << cp::toUtf8(s.message()) << "\n";
    std::cerr << "fondaco-dbf: importati " << imported << " record in " << path << "; la chiusura non è riuscita\n";
    return kFailed;
  }
  std::cout << "importati " << imported << " record in " << path;
  if (refused) std::cout << ", " << refused << " righe rifiutate";
  std::cout << "\n";
  // Refused rows give exit code 1 although the others were imported, so a script can notice a
  // partial import.
  return refused ? kFailed : kOk;
}

// Progress on standard error, every few percent, for long builds run by hand.
Progress shellProgress(const std::string& what) {
  // Shared by pointer because std::function may be copied: all copies then remember the same last
  // percentage and none repeats a line.
  auto last = std::make_shared<int>(-1);
  return [what, last](uint64_t done, uint64_t total) {
    int pct = total ? int(done * 100 / total) : 100;
    // Compares whole tens, so a line appears when a new ten is entered: after 12 is printed, 19 is
    // silent and 20 prints. An unknown total of 0 counts as 100.
    if (pct / 10 != *last / 10) {
      std::cerr << what << ": " << pct << "%\n";
      *last = pct;
    }
    // Returning true lets the work go on; this progress never cancels.
    return true;
  };
}

// Checks a table; with `repair`, first takes away the blank records interrupted appends left (those at the
// end for good, the others marked deleted) and rebuilds the index when it has faults.
int cmdCheck(const std::string& path, bool repair) {
  // The repair needs the table for itself, as it shortens the file and rebuilds the index. Its
  // handle ends with this block, before the checks below open the table again and judge the result
  // as any other check would.
  if (repair) {
    OpenOptions o;
    o.exclusive = true;
    auto t = Table::open(path, o);
    if (!t) return fail(t.status());
    Table& tab = **t;
    Status s = tab.openIndex();
    if (!s) return fail(s);
    // Stops before anything has been changed: the tag with the problem has to be dropped or
    // corrected by the user first.
    if (!tab.indexProblem().empty()) {
      std::cerr << "fondaco-dbf: " << cp::toUtf8(tab.indexProblem())
                << "\nfondaco-dbf: il tag va tolto (index FILE TAG --drop) o corretto prima della riparazione\n";
      return kFailed;
    }
    std::vector<std::string> problems;
    std::vector<uint32_t> blanks;
    s = tab.checkIndex(&problems, &blanks);
    // A check that could not finish counts as a fault of the index and leads to a rebuild, where
    // returning here would leave the table unrepaired.
    if (!s) problems.push_back(s.message());
    std::sort(blanks.begin(), blanks.end());
    uint32_t keep = tab.recordCount(), dropped = 0, marked = 0;
    // Sorted numbers let the tail be peeled from the back. With 10 records and blanks 4, 9 and 10,
    // keep goes to 8, two are dropped, and 4 stays in the list. A blank with real records after it
    // cannot be cut away, so it is marked deleted below, which leaves the other record numbers
    // unchanged.
    while (!blanks.empty() && blanks.back() == keep) {
      blanks.pop_back();
      --keep;
      ++dropped;
    }
    // also what killed appends left after the last record
    s = tab.truncateRecords(keep);
    for (uint32_t r : blanks) {
      if (!s) break;
      s = tab.goTo(r);
      if (s) s = tab.setDeleted(true);
      if (s) ++marked;
    }
    // Comes after the truncation and the marking, so the new keys are made from the records as
    // they finally stand.
    if (s && (!problems.empty() || marked)) s = tab.reindex(shellProgress("ricostruzione"));
    if (s) s = tab.close();
    if (!s) return fail(s);
    if (dropped) std::cout << "tolti " << dropped << " record vuoti lasciati da aggiunte interrotte\n";
    if (marked) std::cout << "segnati cancellati " << marked << " record vuoti lasciati da aggiunte interrotte\n";
    if (!problems.empty() || marked) std::cout << "indice ricostruito\n";
  }
  CheckReport report;
  bool indexFaults = false;
  Status s = checkTable(path, &report);
  if (!s) return fail(s);
  for (const auto& n : report.notes) std::cout << "nota: " << cp::toUtf8(n) << "\n";
  for (const auto& p : report.problems) std::cout << "errore: " << cp::toUtf8(p) << "\n";
  // the index bag, when there is one: structure, order, and every record's key present once
  if (report.ok()) {
    OpenOptions o;
    o.readOnly = true;
    auto t = Table::open(path, o);
    if (!t) return fail(t.status());
    s = (*t)->openIndex();
    if (!s) {
      std::cout << "errore: " << cp::toUtf8(s.message()) << "\n";
      // Added to the report so that index errors enter the final count and the exit code, which
      // are both taken from report.problems.
      report.problems.push_back(s.message());
    } else if ((*t)->hasIndex()) {
      std::vector<std::string> problems;
      s = (*t)->checkIndex(&problems);
      if (!s) problems.push_back(s.message());
      for (const auto& p : problems) {
        std::cout << "errore: " << cp::toUtf8(p) << "\n";
        // Set only for faults found inside an index that opened. One that cannot be opened does
        // not bring up the advice about --repair, because the repair has to open it as well.
        indexFaults = true;
        report.problems.push_back(p);
      }
      std::cout << "indice: " << (*t)->indexPath() << ", " << (*t)->tagCount() << " tag\n";
    }
  }
  std::cout << path << ": " << report.records << " record, "
            << (report.ok() ? "nessun errore" : std::to_string(report.problems.size()) + " errori") << "\n";
  if (indexFaults && !repair)
    std::cout << "(check --repair toglie i record vuoti di aggiunte interrotte e ricostruisce l'indice)\n";
  return report.ok() ? kOk : kFailed;
}

// Returns 0 on success, so callers write "if (int rc = openWithIndex(...)) return rc". The table
// is handed over through out only when both it and its index have opened; otherwise the error has
// been printed and out is untouched.
int openWithIndex(const std::string& path, bool exclusive, std::unique_ptr<Table>* out) {
  OpenOptions o;
  o.exclusive = exclusive;
  auto t = Table::open(path, o);
  if (!t) return fail(t.status());
  Status s = (*t)->openIndex();
  if (!s) return fail(s);
  *out = std::move(t.value());
  return kOk;
}

// A text key of one byte may come from a logical or from a one-character text, and the tag does
// not say which, so both are named.
std::string kindText(const TagInfo& t) {
  if (t.kind == KeyKind::kBinary) return "numero/data";
  return t.keyLength == 1 ? "logico/testo" : "testo";
}

int cmdTags(const std::string& path) {
  OpenOptions o;
  o.readOnly = true;
  auto t = Table::open(path, o);
  if (!t) return fail(t.status());
  Status s = (*t)->openIndex();
  if (!s) return fail(s);
  if (!(*t)->hasIndex()) {
    std::cout << path << ": nessun indice\n";
    return kOk;
  }
  std::cout << "Indice: " << (*t)->indexPath() << "\n";
  if (!(*t)->indexProblem().empty()) std::cout << "attenzione: " << cp::toUtf8((*t)->indexProblem()) << "\n";
  std::printf("  %3s  %-10s %4s  %-12s %s\n", "#", "Tag", "Lung", "Tipo", "Chiave");
  for (size_t i = 0; i < (*t)->tagCount(); ++i) {
    const TagInfo& g = (*t)->tagInfo(i);
    std::string extra;
    // The options follow the key expression in the same column, each with its own leading blanks,
    // so a tag without options adds nothing.
    if (!g.forExpr.empty()) extra += "  FOR " + g.forExpr;
    if (g.unique) extra += "  UNIQUE";
    if (g.descending) extra += "  DESCENDING";
    std::printf("  %3zu  %-10s %4u  %-12s %s%s\n", i + 1, g.name.c_str(), unsigned(g.keyLength), kindText(g).c_str(),
                cp::toUtf8(g.keyExpr).c_str(), cp::toUtf8(extra).c_str());
  }
  return kOk;
}

int cmdIndex(const std::string& path, const std::vector<std::string>& args) {
  std::string forExpr;
  bool unique = false, descending = false, drop = false;
  std::vector<std::string> plain;
  for (size_t i = 0; i < args.size(); ++i) {
    // Without a value after it, --for falls through to the plain arguments, where it normally
    // makes their number wrong and leads to the usage text.
    if (args[i] == "--for" && i + 1 < args.size()) forExpr = args[++i];
    else if (args[i] == "--unique") unique = true;
    else if (args[i] == "--descending") descending = true;
    else if (args[i] == "--drop") drop = true;
    else plain.push_back(args[i]);
  }
  if (drop) {
    // Dropping takes the tag name alone; a key or any option beside it is refused, as it suggests
    // that a tag was meant to be created.
    if (plain.size() != 1 || !forExpr.empty() || unique || descending) return usage();
    std::unique_ptr<Table> t;
    if (int rc = openWithIndex(path, true, &t)) return rc;
    Status s = t->dropTag(plain[0]);
    if (s) s = t->close();
    if (!s) return fail(s);
    std::cout << path << ": tag " << cp::upper(plain[0]) << " eliminato\n";
    return kOk;
  }
  if (plain.size() != 2) return usage();
  // Both texts are converted before either is tested, so mistakes in the key and in the condition
  // are reported in one run, and before the table is opened for exclusive use.
  auto key = fromShell(plain[1], "la chiave");
  auto cond = fromShell(forExpr, "la condizione FOR");
  if (!key || !cond) return kUsage;
  std::unique_ptr<Table> t;
  if (int rc = openWithIndex(path, true, &t)) return rc;
  Status s = t->createTag(plain[0], *key, *cond, unique, descending, shellProgress("indicizzazione " + plain[0]));
  if (!s) return fail(s);
  s = t->close();
  if (!s) return fail(s);
  std::cout << path << ": tag " << cp::upper(plain[0]) << " creato\n";
  return kOk;
}

int cmdReindex(const std::string& path) {
  std::unique_ptr<Table> t;
  if (int rc = openWithIndex(path, true, &t)) return rc;
  if (!t->hasIndex()) {
    std::cout << path << ": nessun indice\n";
    return kOk;
  }
  Status s = t->reindex(shellProgress("ricostruzione"));
  if (s) s = t->close();
  if (!s) return fail(s);
  std::cout << path << ": indice ricostruito\n";
  return kOk;
}

// Finds one key and shows its record. The exit code is 0 only for an exact match, so a script can
// tell it from the nearest record that --soft may show.
int cmdSeek(const std::string& path, const std::vector<std::string>& args) {
  bool soft = false;
  std::vector<std::string> plain;
  for (const auto& a : args) {
    if (a == "--soft") soft = true;
    else plain.push_back(a);
  }
  if (plain.size() != 2) return usage();
  OpenOptions o;
  o.readOnly = true;
  auto opened = Table::open(path, o);
  if (!opened) return fail(opened.status());
  Table& t = **opened;
  Status s = t.openIndex();
  if (s) s = t.setOrder(plain[0]);
  if (!s) return fail(s);
  // The active order counts tags from 1 while tagInfo counts from 0. The tag's kind decides how
  // the typed key is read, so the order must be set first.
  const TagInfo& tag = t.tagInfo(size_t(t.order() - 1));
  expr::Value key;
  if (tag.kind == KeyKind::kBinary) {
    // a number, or a date as dd-mm-yyyy
    cal::Day d = expr::ctod(plain[1]);
    auto n = dec::parse(plain[1]);
    // The search for "-" starts at the second character so that a minus sign is not taken for a
    // date: "-5" is a number, and "31-12-2024" is a date. A text with a later dash that is not a
    // valid date falls to the number test.
    if (plain[1].find('-', 1) != std::string::npos && d != cal::kEmpty) key = expr::Value::date(d);
    else if (n) key = expr::Value::number(*n);
    else {
      std::cerr << "fondaco-dbf: il tag " << tag.name << " ha chiavi numeriche o date: \"" << plain[1] << "\" non lo è\n";
      return kUsage;
    }
  } else {
    auto text = fromShell(plain[1], "la chiave");
    if (!text) return kUsage;
    key = expr::Value::text(*text);
  }
  auto found = t.seek(key, soft);
  if (!found) return fail(found.status());
  // At eof there is no record to show, which also happens with --soft when no key follows the one
  // asked for.
  if (t.eof()) {
    std::cout << "non trovato\n";
    return kFailed;
  }
  std::cout << (*found ? "trovato" : "non trovato, il successivo") << ": record " << t.recNo() << "\n";
  for (size_t i = 0; i < t.fieldCount(); ++i) {
    auto v = t.display(i);
    std::cout << "  " << t.field(i).name << " = " << (v ? cp::toUtf8(*v) : "?") << "\n";
  }
  return *found ? kOk : kFailed;
}

// Takes exclusive use, since the records that remain are moved and renumbered. The two counts are
// read around the pack, while the table is still open, and their difference is the number removed.
int cmdPack(const std::string& path) {
  OpenOptions o;
  o.exclusive = true;
  auto t = Table::open(path, o);
  if (!t) return fail(t.status());
  Status s = (*t)->openIndex();  // pack rebuilds the bag
  if (!s) return fail(s);
  const uint32_t before = (*t)->recordCount();
  s = (*t)->pack();
  if (!s) return fail(s);
  const uint32_t after = (*t)->recordCount();
  s = (*t)->close();
  if (!s) return fail(s);
  std::cout << path << ": " << before - after << " record eliminati, " << after << " rimasti\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes the kernel stop the program in the middle of a write; as a write error the
  // change is refused and undone instead.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every command needs its word and a file, so argv[1], argv[2] and the start of rest at argv + 3
  // are valid past this point.
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  const std::string file = argv[2];
  std::vector<std::string> rest(argv + 3, argv + argc);
  // Each test includes the number of arguments, so a known command with too many or too few
  // matches none of them and ends at the usage text at the bottom.
  if (cmd == "info" && rest.empty()) return cmdInfo(file);
  if (cmd == "check" && rest.empty()) return cmdCheck(file, false);
  if (cmd == "check" && rest.size() == 1 && rest[0] == "--repair") return cmdCheck(file, true);
  if (cmd == "pack" && rest.empty()) return cmdPack(file);
  if (cmd == "tags" && rest.empty()) return cmdTags(file);
  if (cmd == "reindex" && rest.empty()) return cmdReindex(file);
  if (cmd == "index" && !rest.empty()) return cmdIndex(file, rest);
  if (cmd == "seek" && rest.size() >= 2) return cmdSeek(file, rest);
  if (cmd == "import" && rest.size() == 1) return cmdImport(file, rest[0]);
  if (cmd == "create" && !rest.empty()) return cmdCreate(file, rest);
  if (cmd == "dump") {
    DumpOptions opt;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--csv") {
        opt.csv = true;
      } else if ((rest[i] == "--from" || rest[i] == "--count") && i + 1 < rest.size()) {
        // Both options share the parsing, and the pointer chosen decides which one receives the
        // number. The index moves on afterwards because the test still needs the option's own
        // name.
        if (!parseCount(rest[i + 1].c_str(), rest[i] == "--from" ? &opt.from : &opt.count)) return usage();
        ++i;
      } else if (rest[i] == "--where" && i + 1 < rest.size() && opt.where.empty()) {
        opt.where = rest[++i];
      } else if (rest[i] == "--show" && i + 1 < rest.size() && opt.show.empty()) {
        opt.show = splitExpressions(rest[++i]);
      } else if (rest[i] == "--order" && i + 1 < rest.size() && opt.order.empty()) {
        opt.order = rest[++i];
      } else {
        return usage();
      }
    }
    // In tag order the dump starts from the top of the tag and would ignore a starting record
    // number, so the pair is refused.
    if (!opt.order.empty() && opt.from != 1) return usage();
    return cmdDump(file, opt);
  }
  return usage();
}
