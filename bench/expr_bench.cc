// Key expressions evaluated over an in-memory record buffer, against hand-written C++ that builds the
// same bytes, in the same run.
//
//   bench_expr [records=1000000]
//
// For each key prints the seconds of the compiled expression and of the hand-written function, and the
// ratio expression / hand-written (the target is at most 3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/decimal.h"
#include "expr/expr.h"

using namespace fondaco;
using Clock = std::chrono::steady_clock;

namespace {

// Offsets count from the start of the record, where byte 0 is the deletion flag, so the first
// field starts at 1.
struct Field {
  const char* name;
  char type;
  int width, decimals, offset;
};

// A document-rows record as stored in a table: deletion flag, then the fields' bytes.
const Field kFields[] = {
    {"TIPODOC", 'C', 2, 0, 1},   {"LETOPERAZ", 'C', 2, 0, 3}, {"NUMOPERAZ", 'N', 10, 0, 5},
    {"CODANAGR", 'C', 6, 0, 15}, {"NUMRIGA", 'N', 4, 0, 21},  {"DESCR", 'C', 40, 0, 25},
    {"CODART", 'C', 13, 0, 65},
};
// The last field starts at 65 and is 13 wide, which gives 78. A change to the layout must be
// carried over here and to the fixed offsets in makeRecords and the hand-written keys.
constexpr int kRecordLength = 78;

// The fields of the record under `current`, as the data layer's environment reads them from a table.
class RecordEnvironment : public expr::Environment {
 public:
  // Borrowed, not owned: it must point at a whole record before each evaluation. Moving it is all
  // that is needed to evaluate the same program on another record.
  const char* current = nullptr;

  // The handle returned is the field's position in kFields, which the two readers below use as an
  // index without a range check. The name is put in capitals to match the table, so TipoDoc finds
  // TIPODOC; a name qualified with an area is not resolved.
  int resolveField(const expr::AreaRef& area, std::string_view name) override {
    if (area.qualified()) return -1;
    std::string upper = cp::upper(name);
    for (size_t i = 0; i < std::size(kFields); ++i) {
      if (upper == kFields[i].name) return static_cast<int>(i);
    }
    return -1;
  }
  // Appends the full width, padding blanks included, as fixed-width keys need. A numeric field
  // returns false and leaves the output untouched.
  bool appendTextField(int h, std::string& out) override {
    if (kFields[h].type != 'C') return false;
    out.append(current + kFields[h].offset, static_cast<size_t>(kFields[h].width));
    return true;
  }
  bool readField(int h, expr::Value& out, std::string&) override {
    const Field& f = kFields[h];
    std::string_view bytes(current + f.offset, static_cast<size_t>(f.width));
    if (f.type == 'C') {
      out.setText(bytes);
    } else {
      // Bytes that do not parse as a number count as zero.
      auto n = dec::parse(bytes);
      out.setNumber(n ? *n : 0, f.width, f.decimals);
    }
    return true;
  }
};

std::vector<char> makeRecords(size_t n) {
  // Starting from blanks leaves the deletion flag clear and pads each text shorter than its field,
  // such as the one-letter LETOPERAZ.
  std::vector<char> buf(n * kRecordLength, ' ');
  const char* types[] = {"01", "02", "05", "13", "21"};
  for (size_t i = 0; i < n; ++i) {
    char* r = buf.data() + i * kRecordLength;
    char tmp[64];
    std::memcpy(r + 1, types[i % 5], 2);
    r[3] = static_cast<char>('A' + i % 3);
    // Seven records share a number and are told apart by NUMRIGA: index 10 gets number 2 and row
    // 4.
    std::snprintf(tmp, sizeof tmp, "%10zu", i / 7 + 1);
    std::memcpy(r + 5, tmp, 10);
    std::snprintf(tmp, sizeof tmp, "C%05zu", i % 4000);
    std::memcpy(r + 15, tmp, 6);
    std::snprintf(tmp, sizeof tmp, "%4zu", i % 7 + 1);
    std::memcpy(r + 21, tmp, 4);
    // The accented bytes lie outside ASCII, so Upper has to handle them through the code page. The
    // fixed part takes 25 bytes, which leaves 15 of the field's 40 for the number.
    int len = std::snprintf(tmp, sizeof tmp, "Caff\xE8 in grani perch\xE9 n. %zu", i);
    std::memcpy(r + 25, tmp, static_cast<size_t>(len));
    std::snprintf(tmp, sizeof tmp, "ART%06zu", i % 100000);
    std::memcpy(r + 65, tmp, 9);
  }
  return buf;
}

// The hand-written keys: what a programmer would write for these two key shapes.
long parseDigits(const char* p, int width) {
  long v = 0;
  bool neg = false;
  for (int i = 0; i < width; ++i) {
    // Characters other than digits and the minus sign are skipped, so the leading blanks of a
    // right-aligned number cost nothing.
    if (p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i] - '0');
    else if (p[i] == '-') neg = true;
  }
  return neg ? -v : v;
}
// Fills from the right, so 43 at width 4 becomes 0043. The value must not be negative, the width
// may not exceed the 24-byte buffer, and digits beyond the width are lost.
void appendZeroPadded(std::string& out, long v, int width) {
  char tmp[24];
  for (int i = width - 1; i >= 0; --i) {
    tmp[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(tmp, static_cast<size_t>(width));
}
// The key is 24 bytes long: record index 10 gives "01B 0000000002C000100004". The assign drops the
// previous key, so one string can serve every record.
void documentKey(const char* r, std::string& out) {
  out.assign(r + 1, 4);  // TipoDoc + LetOperaz
  appendZeroPadded(out, parseDigits(r + 5, 10), 10);
  out.append(r + 15, 6);
  appendZeroPadded(out, parseDigits(r + 21, 4), 4);
}
void descriptionKey(const char* r, std::string& out) {
  // upperInto writes straight into the string, so its 40 bytes must exist beforehand.
  out.resize(40);
  cp::upperInto(std::string_view(r + 25, 40), out.data());
  out.append(r + 65, 13);
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  std::vector<char> records = makeRecords(n);
  RecordEnvironment env;
  struct Case {
    const char* expression;
    void (*hand)(const char*, std::string&);
  } cases[] = {
      {"TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+StrZero(NumRiga,4)", documentKey},
      {"Upper(Descr)+CodArt", descriptionKey},
  };
  std::printf("%zu records\n", n);
  int failures = 0;
  for (const Case& c : cases) {
    expr::Error err;
    // Compiled once per key and outside the timed loops, so the ratio covers evaluation alone.
    auto p = expr::Program::compile(c.expression, &env, &err);
    if (!p) {
      std::fprintf(stderr, "%s: %s\n", c.expression, err.describe().c_str());
      return 1;
    }
    // the two sides must build the same bytes
    std::string hand;
    // The step of 997 shares no factor with the cycles of the generated values, so the sample
    // meets every document type and letter. A million records give 1004 comparisons.
    for (size_t i = 0; i < n; i += 997) {
      env.current = records.data() + i * kRecordLength;
      c.hand(env.current, hand);
      const expr::Value* v = p->evaluate(&err);
      if (!v || v->asText() != hand) {
        std::fprintf(stderr, "%s: record %zu differs\n", c.expression, i + 1);
        ++failures;
        break;
      }
    }
    double best[2] = {1e9, 1e9};
    // Summing the middle byte of each key keeps both loops from being optimised away, and also
    // compares the two sides roughly over all records, not just the sample.
    size_t checksum[2] = {0, 0};
    for (int round = 0; round < 3; ++round) {
      auto t0 = Clock::now();
      for (size_t i = 0; i < n; ++i) {
        env.current = records.data() + i * kRecordLength;
        const expr::Value* v = p->evaluate(&err);
        checksum[0] += static_cast<unsigned char>(v->asText()[v->asText().size() / 2]);
      }
      best[0] = std::min(best[0], since(t0));
      t0 = Clock::now();
      for (size_t i = 0; i < n; ++i) {
        c.hand(records.data() + i * kRecordLength, hand);
        checksum[1] += static_cast<unsigned char>(hand[hand.size() / 2]);
      }
      best[1] = std::min(best[1], since(t0));
    }
    // A difference still lets the timings print, but makes the program exit with 1.
    if (checksum[0] != checksum[1]) ++failures;
    std::printf("%-72s expression %.3f s, hand-written %.3f s, ratio %.2f\n", c.expression, best[0], best[1],
                best[0] / best[1]);
  }
  return failures ? 1 : 0;
}
