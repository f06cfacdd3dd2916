// The standard function library: text, numbers, dates, values, table facts and the shared helpers.
//
// Each function checks its own arguments and writes its result into `out`, reusing its buffer. Errors
// name the argument; the evaluator prefixes the function's name.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/codepage.h"
#include "base/decimal.h"
#include "expr/clsarray.h"
#include "expr/expr.h"
#include "expr/format.h"
#include "expr/helpers.h"
#include "expr/picture.h"

namespace fondaco::expr {
namespace {

using Args = std::span<Value>;
// Implements the native functions that expressions call by name, with the one signature this macro
// spells out. buildStandard pairs them with their names and argument counts, and
// FunctionTable::standard hands out that single table. A call typically passes its arguments
// through accessors such as textArg and optInt, lets the format, calendar, code page or helpers
// code do the work, and returns true; false means it failed. Functions that read a[0] or a[1]
// directly need the table's minimum counts to be enforced before they run. Table data is reached
// through ctx.env(), and code blocks run through ctx.callBlock.
#define FN(name) bool name(CallContext& ctx, Args a, Value& out)

// Nil counts as not given, so a script can pass nil for a middle argument and still get its
// default.
bool given(Args a, size_t i) { return i < a.size() && !a[i].isNil(); }

// The index counts from 0 but the message from 1: index 0 reports "l'argomento 1". The result of
// ctx.fail is passed on so that callers can fail in a single return.
bool badArg(CallContext& ctx, size_t i, const char* what) {
  return ctx.fail("l'argomento " + std::to_string(i + 1) + " deve essere " + what);
}

// Argument accessors: false (with the error set) when the argument is missing or of the wrong type.
bool textArg(CallContext& ctx, Args a, size_t i, const std::string** s) {
  // The size test comes first, so a missing argument gives an error instead of a read past the
  // span. The pointer handed back refers to the text inside the argument, not to a copy.
  if (i >= a.size() || !a[i].isText()) return badArg(ctx, i, "un testo");
  *s = &a[i].asText();
  return true;
}
// Infinity and NaN pass through unchecked; callers that cast to an integer deal with them first,
// as fnChr does.
bool numArg(CallContext& ctx, Args a, size_t i, double* n) {
  if (i >= a.size() || !a[i].isNumber()) return badArg(ctx, i, "un numero");
  *n = a[i].asNumber();
  return true;
}
// The empty date is accepted as a date, which is why datePart tests for cal::kEmpty itself.
bool dateArg(CallContext& ctx, Args a, size_t i, cal::Day* d) {
  if (i >= a.size() || !a[i].isDate()) return badArg(ctx, i, "una data");
  *d = a[i].asDate();
  return true;
}
// An optional whole-number argument.
bool optInt(CallContext& ctx, Args a, size_t i, long def, long* n) {
  if (!given(a, i)) {
    *n = def;
    return true;
  }
  if (!a[i].isNumber()) return badArg(ctx, i, "un numero");
  // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
  double d = std::trunc(a[i].asNumber());
  // Infinity and NaN become 0, because casting them to an integer is undefined. The next line
  // clips the rest to one billion either way, which fits even a 32-bit long.
  if (!std::isfinite(d)) d = 0;
  *n = d > 1e9 ? 1000000000L : (d < -1e9 ? -1000000000L : static_cast<long>(d));
  return true;
}
// The view points either into the argument or at the caller's default, so the default must outlive
// its use.
bool optText(CallContext& ctx, Args a, size_t i, std::string_view def, std::string_view* s) {
  if (!given(a, i)) {
    *s = def;
    return true;
  }
  if (!a[i].isText()) return badArg(ctx, i, "un testo");
  *s = a[i].asText();
  return true;
}
// Unlike its siblings this takes no default: a missing or nil argument means today.
bool optDate(CallContext& ctx, Args a, size_t i, cal::Day* d) {
  if (!given(a, i)) {
    *d = cal::today();
    return true;
  }
  return dateArg(ctx, a, i, d);
}
// Numbers and texts are refused rather than read as true or false.
bool optLogical(CallContext& ctx, Args a, size_t i, bool def, bool* b) {
  if (!given(a, i)) {
    *b = def;
    return true;
  }
  if (!a[i].isLogical()) return badArg(ctx, i, "un valore logico");
  *b = a[i].asLogical();
  return true;
}

// That is 1048576 characters. fnStrTran, fnStuff and separatorsFit measure their results against
// kMaxTextBytes instead.
constexpr long kMaxText = 1L << 20;  // Space(), Replicate() and padding stop here rather than exhaust memory

std::string nowTime() { return cal::timeNow(); }

// --- text ---

FN(fnUpper) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  std::string& o = out.textBuffer();
  // upperInto gets a bare pointer, so the buffer needs its full length before the call.
  o.resize(s->size());
  cp::upperInto(*s, o.data());
  return true;
}
FN(fnLower) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  std::string& o = out.textBuffer();
  o.resize(s->size());
  // Without the unsigned cast, characters above 127 could reach cp::lower as negative numbers.
  for (size_t i = 0; i < s->size(); ++i) o[i] = static_cast<char>(cp::lower(static_cast<unsigned char>((*s)[i])));
  return true;
}
FN(fnIsAlpha) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  // Just the first character is tested, and an empty text gives false.
  out.setLogical(!s->empty() && cp::isAlpha(static_cast<unsigned char>((*s)[0])));
  return true;
}
FN(fnIsDigit) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setLogical(!s->empty() && (*s)[0] >= '0' && (*s)[0] <= '9');
  return true;
}
FN(fnIsUpper) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  unsigned char c = s->empty() ? 0 : static_cast<unsigned char>((*s)[0]);
  // The last test turns away letters without a separate lower case form, so such a letter is
  // neither upper nor lower here.
  out.setLogical(cp::isAlpha(c) && cp::upper(c) == c && cp::lower(c) != c);
  return true;
}
FN(fnIsLower) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  unsigned char c = s->empty() ? 0 : static_cast<unsigned char>((*s)[0]);
  out.setLogical(cp::isAlpha(c) && cp::lower(c) == c && cp::upper(c) != c);
  return true;
}
FN(fnLeft) {
  const std::string* s = nullptr;
  long n = 0;
  if (!textArg(ctx, a, 0, &s) || !optInt(ctx, a, 1, 0, &n)) return false;
  // optInt accepts nil and supplies 0, so this line is what makes the count required.
  if (!given(a, 1)) return badArg(ctx, 1, "un numero");
  // The count is held between 0 and the text's length: Left("abc", 5) gives "abc" and a negative
  // count gives an empty text.
  out.setText(std::string_view(*s).substr(0, static_cast<size_t>(std::clamp(n, 0L, static_cast<long>(s->size())))));
  return true;
}
FN(fnRight) {
  const std::string* s = nullptr;
  long n = 0;
  if (!textArg(ctx, a, 0, &s) || !optInt(ctx, a, 1, 0, &n)) return false;
  if (!given(a, 1)) return badArg(ctx, 1, "un numero");
  size_t k = static_cast<size_t>(std::clamp(n, 0L, static_cast<long>(s->size())));
  // Right("abcde", 2) starts at offset 3 and gives "de". With k at 0 the offset equals the length,
  // which substr allows.
  out.setText(std::string_view(*s).substr(s->size() - k));
  return true;
}
FN(fnSubStr) {
  const std::string* s = nullptr;
  long start = 0, len = 0;
  if (!textArg(ctx, a, 0, &s) || !optInt(ctx, a, 1, 1, &start)) return false;
  long size = static_cast<long>(s->size());
  // SubStr("abcdef", -2) gives 6 - 2 + 1 = 5 and so "ef". A start before the beginning, such as
  // -9, becomes 1.
  if (start < 0) start = std::max(0L, size + start) + 1;  // counted from the end
  if (start == 0) start = 1;
  // Without a length the whole size is asked for, and substr stops at the end of the text.
  if (!optInt(ctx, a, 2, size, &len)) return false;
  // Both tests must precede the substr call: it throws for a start past the end, and a negative
  // length cast to size_t would turn into a huge one.
  if (start > size || len <= 0) {
    out.setText("");
    return true;
  }
  out.setText(std::string_view(*s).substr(static_cast<size_t>(start - 1), static_cast<size_t>(len)));
  return true;
}
FN(fnAllTrim) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  size_t b = s->find_first_not_of(' ');
  // A text of blanks alone has no b to measure from, so it is answered before e - b + 1 is
  // computed. Tabs and line breaks are not blanks here and stay.
  if (b == std::string::npos) {
    out.setText("");
    return true;
  }
  size_t e = s->find_last_not_of(' ');
  out.setText(std::string_view(*s).substr(b, e - b + 1));
  return true;
}
FN(fnTrim) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  size_t e = s->find_last_not_of(' ');
  // An all-blank text has no last character to keep, so the length becomes 0.
  out.setText(std::string_view(*s).substr(0, e == std::string::npos ? 0 : e + 1));
  return true;
}
FN(fnLTrim) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  size_t b = s->find_first_not_of(' ');
  out.setText(b == std::string::npos ? std::string_view() : std::string_view(*s).substr(b));
  return true;
}

// PadL/PadR/PadC take texts, numbers, dates and logicals, as their displayed text.
bool pad(CallContext& ctx, Args a, Value& out, int where) {
  // The where argument picks the side that is filled: 0 the left, 1 the right, 2 both.
  long n = 0;
  std::string_view fill = {};
  if (!optInt(ctx, a, 1, 0, &n) || !optText(ctx, a, 2, " ", &fill)) return false;
  if (!given(a, 1)) return badArg(ctx, 1, "un numero");
  n = std::clamp(n, 0L, kMaxText);
  // A nil, a list, a block or an object leaves s empty, so the result is made of fill characters
  // alone.
  std::string s;
  if (a[0].isText()) s = a[0].asText();
  else if (a[0].isNumber()) s = str(a[0]), s.erase(0, s.find_first_not_of(' '));
  else if (a[0].isDate()) s = dtoc(a[0].asDate());
  else if (a[0].isLogical()) s = a[0].asLogical() ? "T" : "F";
  // Just the first character of the fill text is used, and an empty fill text means a blank.
  char f = fill.empty() ? ' ' : fill[0];
  size_t len = static_cast<size_t>(n);
  if (s.size() >= len) {
    // A text that is too long keeps its end when padded on the left and its start otherwise:
    // PadL("12345", 3) gives "345", PadR gives "123".
    out.setText(where == 0 ? std::string_view(s).substr(s.size() - len) : std::string_view(s).substr(0, len));
    return true;
  }
  size_t missing = len - s.size();
  // When centering leaves an odd number of places, the extra one goes right: PadC("ab", 7) has 5
  // missing, 2 on the left and 3 on the right.
  size_t left = where == 0 ? missing : (where == 1 ? 0 : missing / 2);
  std::string& o = out.textBuffer();
  o.assign(left, f);
  o += s;
  o.append(missing - left, f);
  return true;
}
FN(fnPadL) { return pad(ctx, a, out, 0); }
FN(fnPadR) { return pad(ctx, a, out, 1); }
FN(fnPadC) { return pad(ctx, a, out, 2); }

FN(fnSpace) {
  long n = 0;
  if (!optInt(ctx, a, 0, 0, &n)) return false;
  // A count beyond kMaxText is quietly cut to it, and a negative one gives an empty text;
  // fnReplicate reports an error for a result that is too long.
  out.textBuffer().assign(static_cast<size_t>(std::clamp(n, 0L, kMaxText)), ' ');
  return true;
}
FN(fnReplicate) {
  const std::string* s = nullptr;
  long n = 0;
  if (!textArg(ctx, a, 0, &s) || !optInt(ctx, a, 1, 0, &n)) return false;
  if (n <= 0 || s->empty()) {
    out.setText("");
    return true;
  }
  // The product is taken in double, so a large count times a long text cannot overflow before it
  // is compared.
  if (static_cast<double>(n) * static_cast<double>(s->size()) > kMaxText) return ctx.fail("testo risultante troppo lungo");
  // the first copy, then the text so far doubled: a few large copies rather than a million small ones
  std::string& r = out.textBuffer();
  const size_t total = static_cast<size_t>(n) * s->size();
  r.resize(total);
  std::memcpy(r.data(), s->data(), s->size());
  for (size_t done = s->size(); done < total;) {
    // A step is at most done, so source and target do not overlap, as memcpy requires. For "ab"
    // five times, done runs 2, 4, 8 and 10, and the last step copies just 2.
    const size_t step = std::min(done, total - done);
    std::memcpy(r.data() + done, r.data(), step);
    done += step;
  }
  return true;
}
FN(fnLen) {
  // Trailing blanks count, and the length is in bytes.
  if (a[0].isText()) out.setNumber(static_cast<double>(a[0].asText().size()));
  else if (a[0].isList()) out.setNumber(static_cast<double>(a[0].asList().size()));
  else return badArg(ctx, 0, "un testo o una lista");
  return true;
}
FN(fnAt) {
  const std::string *n = nullptr, *h = nullptr;
  if (!textArg(ctx, a, 0, &n) || !textArg(ctx, a, 1, &h)) return false;
  // An empty search text is answered with 0, not as a match at position 1.
  size_t at = n->empty() ? std::string::npos : helpers::findText(*h, *n);
  out.setNumber(at == std::string::npos ? 0 : static_cast<double>(at + 1));
  return true;
}
FN(fnRAt) {
  const std::string *n = nullptr, *h = nullptr;
  if (!textArg(ctx, a, 0, &n) || !textArg(ctx, a, 1, &h)) return false;
  // As in fnAt, an empty search text finds nothing; the position is that of the last match but
  // still counts from the left.
  size_t at = n->empty() ? std::string::npos : helpers::rfindText(*h, *n);
  out.setNumber(at == std::string::npos ? 0 : static_cast<double>(at + 1));
  return true;
}
FN(fnStrTran) {
  const std::string *s = nullptr, *find = nullptr;
  std::string_view repl = {};
  long start = 0, count = 0;
  // Without further arguments the replacement is empty, so matches are deleted, start is 1 and a
  // count of -1 means no limit.
  if (!textArg(ctx, a, 0, &s) || !textArg(ctx, a, 1, &find) || !optText(ctx, a, 2, "", &repl) ||
      !optInt(ctx, a, 3, 1, &start) || !optInt(ctx, a, 4, -1, &count)) {
    return false;
  }
  std::string r;
  // With an empty search text b would not move past a match, and the loops below would not end.
  if (find->empty()) {
    out.setText(*s);
    return true;
  }
  // the result's length first: a short text with many matches and a long replacement would otherwise
  // take the memory before any limit is met
  if (repl.size() > find->size()) {
    uint64_t matches = 0;
    for (size_t at = helpers::findText(*s, *find); at != std::string::npos;
         at = helpers::findText(*s, *find, at + find->size())) {
      ++matches;
    }
    // This counts all matches, even those that start and count leave alone, so it is an upper
    // bound. A text of 100 with 50 matches, each growing by 2, gives 200.
    if (double(s->size()) + double(matches) * double(repl.size() - find->size()) > double(kMaxTextBytes))
      return ctx.fail("testo risultante troppo lungo");
    // The work is charged to the call's budget in proportion to the bytes to insert, and a refusal
    // ends the call before the result is built.
    if (!ctx.spend(matches * repl.size() / 8)) return false;
  }
  long seen = 0, done = 0;
  size_t b = 0;
  // The search resumes after the match, so overlapping matches are not seen: StrTran("aaa", "aa",
  // "b") gives "ba".
  for (size_t at = helpers::findText(*s, *find); at != std::string::npos; at = helpers::findText(*s, *find, b)) {
    ++seen;
    r.append(*s, b, at - b);
    // start counts matches seen and count limits replacements made: StrTran("aaa", "a", "b", 2, 1)
    // keeps the first, replaces the second and gives "aba".
    if (seen >= start && (count < 0 || done < count)) {
      r += repl;
      ++done;
    } else {
      r += *find;
    }
    b = at + find->size();
  }
  // Adds the rest after the last match, which is the whole text when nothing matched.
  r.append(*s, b);
  out.setText(r);
  return true;
}
FN(fnStuff) {
  const std::string* s = nullptr;
  long start = 0, del = 0;
  std::string_view ins = {};
  if (!textArg(ctx, a, 0, &s) || !optInt(ctx, a, 1, 1, &start) || !optInt(ctx, a, 2, 0, &del) ||
      !optText(ctx, a, 3, "", &ins)) {
    return false;
  }
  // Stuff("abcdef", 2, 3, "X") has from 1 and n 3 and gives "aXef". A start outside the text moves
  // to the nearest end.
  size_t from = static_cast<size_t>(std::clamp(start - 1, 0L, static_cast<long>(s->size())));
  // The deletion is limited to what follows from, so the subtraction in the next test cannot wrap
  // below zero; a negative count deletes nothing.
  size_t n = static_cast<size_t>(std::clamp(del, 0L, static_cast<long>(s->size() - from)));
  if (s->size() - n + ins.size() > kMaxTextBytes) return ctx.fail("testo risultante troppo lungo");
  std::string r = s->substr(0, from);
  r += ins;
  r.append(*s, from + n);
  out.setText(r);
  return true;
}
FN(fnChr) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // Codes wrap around at 256: 321 gives 65, and -1 gives 255 through the next line. Infinity and
  // NaN become 0 before the cast.
  double byte = std::isfinite(n) ? std::fmod(std::trunc(n), 256.0) : 0;
  char c = static_cast<char>(static_cast<int>(byte < 0 ? byte + 256 : byte));
  out.setText(std::string_view(&c, 1));
  return true;
}
FN(fnAsc) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  // The unsigned cast keeps the result in 0 to 255; an empty text gives 0.
  out.setNumber(s->empty() ? 0 : static_cast<unsigned char>((*s)[0]));
  return true;
}
FN(fnEmpty) {
  (void)ctx;
  out.setLogical(isEmpty(a[0]));
  return true;
}

// --- numbers ---

FN(fnStr) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // Without a width the value itself goes to str, so its own width and decimals apply, not just
  // its number.
  if (!given(a, 1)) {
    out.setText(str(a[0]));
    return true;
  }
  long w = 0, d = 0;
  // A width without decimals means none, whatever the number carries: Str(3.75, 5) gives "    4".
  if (!optInt(ctx, a, 1, 10, &w) || !optInt(ctx, a, 2, 0, &d)) return false;
  // The long values are brought into range before the casts to int.
  strInto(out.textBuffer(), n, static_cast<int>(std::clamp(w, 1L, 255L)), static_cast<int>(std::clamp(d, 0L, 15L)),
          false);
  return true;
}
FN(fnStrZero) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  int w = 0, d = 0;
  defaultWidth(a[0], &w, &d);
  long lw = 0, ld = 0;
  // The number's own decimals apply just when the width is missing too. With a width alone they
  // are 0, so StrZero(7, 3) gives "007".
  if (!optInt(ctx, a, 1, w, &lw) || !optInt(ctx, a, 2, given(a, 1) ? 0 : d, &ld)) return false;
  strInto(out.textBuffer(), n, static_cast<int>(std::clamp(lw, 1L, 255L)), static_cast<int>(std::clamp(ld, 0L, 15L)),
          true);
  return true;
}
FN(fnVal) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  // the longest leading number: blanks, a sign, digits, a point, digits
  size_t i = s->find_first_not_of(' ');
  if (i == std::string::npos) i = s->size();
  // b marks the start of the number after the blanks and i runs to its end, so "  -12.5abc" hands
  // "-12.5" to dec::parse.
  size_t b = i;
  if (i < s->size() && ((*s)[i] == '-' || (*s)[i] == '+')) ++i;
  while (i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9') ++i;
  int decimals = 0;
  if (i < s->size() && (*s)[i] == '.') {
    ++i;
    while (i < s->size() && (*s)[i] >= '0' && (*s)[i] <= '9') {
      ++i;
      // The decimals are counted as written and stored with the number, so Val("12.50") still
      // carries two.
      ++decimals;
    }
  }
  auto n = dec::parse(std::string_view(*s).substr(b, i - b));
  // Text that dec::parse does not accept gives 0, not an error.
  out.setNumber(n ? *n : 0, 0, decimals);
  return true;
}
FN(fnRound) {
  double n = 0;
  long d = 0;
  if (!numArg(ctx, a, 0, &n) || !optInt(ctx, a, 1, 0, &d)) return false;
  // Negative counts round to the left of the point; they are limited here like positive ones, and
  // the stored decimals are then 0.
  d = std::clamp(d, -15L, 15L);
  out.setNumber(dec::round(n, static_cast<int>(d)), 0, static_cast<int>(std::max(0L, d)));
  return true;
}
FN(fnInt) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // the integer part of a number with a width keeps the width less its decimals and point (Str(Int(x)) of an
  // N(11,2) field is 8 characters), as xBase engines give it
  const int w = a[0].width(), d = a[0].decimals();
  // Adding 0.0 turns the negative zero that trunc(-0.4) gives into plain zero. A width without
  // decimals is kept as it is, and 0, meaning no width, stays 0.
  out.setNumber(std::trunc(n) + 0.0, w > 0 && d > 0 ? std::max(1, w - d - 1) : w, 0);
  return true;
}
FN(fnAbs) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // Width and decimals are carried over, so Str lays the result out as it would the original.
  out.setNumber(std::fabs(n), a[0].width(), a[0].decimals());
  return true;
}
bool minMax(CallContext& ctx, Args a, Value& out, bool max) {
  // Both arguments must have the same type, so a number is not compared with a text that looks
  // like one.
  if (a[0].type() != a[1].type() || !(a[0].isNumber() || a[0].isDate() || a[0].isText())) {
    return ctx.fail("gli argomenti devono essere due numeri, due date o due testi");
  }
  bool comparable = false;
  int c = compareValues(a[0], a[1], true, &comparable);
  // When the two are equal both Max and Min give the first argument. The value is passed on as a
  // whole, not just its number.
  out = (max ? c >= 0 : c <= 0) ? a[0] : a[1];
  return true;
}
FN(fnMax) { return minMax(ctx, a, out, true); }
FN(fnMin) { return minMax(ctx, a, out, false); }
FN(fnMod) {
  double x = 0, y = 0;
  if (!numArg(ctx, a, 0, &x) || !numArg(ctx, a, 1, &y)) return false;
  // A zero divisor gives the dividend back, because fmod would give NaN.
  if (y == 0) {
    out.setNumber(x);
    return true;
  }
  double r = std::fmod(x, y);
  // fmod takes the sign of the dividend: Mod(-7, 3) gets -1 and becomes 2, Mod(7, -3) gets 1 and
  // becomes -2.
  if (r != 0 && ((r < 0) != (y < 0))) r += y;  // the sign of the divisor, as dBase's MOD()
  // The result carries the decimals of whichever argument has more.
  out.setNumber(r, 0, std::max(a[0].decimals(), a[1].decimals()));
  return true;
}
FN(fnSqrt) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // Zero and negative numbers give 0. The 2 sets the decimals to show and rounds nothing here, so
  // the square root of 2 appears as 1.41.
  out.setNumber(n > 0 ? std::sqrt(n) : 0, 0, 2);
  return true;
}

// --- dates ---

FN(fnDate) {
  (void)ctx;
  (void)a;
  out.setDate(cal::today());
  return true;
}
FN(fnTime) {
  (void)ctx;
  (void)a;
  out.setText(nowTime());
  return true;
}
FN(fnDToS) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  out.setText(cal::toDtos(d));
  return true;
}
FN(fnSToD) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setDate(cal::fromDtos(*s));
  return true;
}
FN(fnDToC) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  out.setText(dtoc(d));
  return true;
}
FN(fnCToD) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setDate(ctod(*s));
  return true;
}
bool datePart(CallContext& ctx, Args a, Value& out, int part) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  cal::Ymd y = cal::toYmd(d);
  // The weekday is shifted up by 1, which leaves 0 for the empty date; cal::weekday is not asked
  // about that one.
  int v = part == 0 ? y.year : (part == 1 ? y.month : (part == 2 ? y.day : (d == cal::kEmpty ? 0 : cal::weekday(d) + 1)));
  out.setNumber(v);
  return true;
}
FN(fnYear) { return datePart(ctx, a, out, 0); }
FN(fnMonth) { return datePart(ctx, a, out, 1); }
FN(fnDay) { return datePart(ctx, a, out, 2); }
FN(fnDoW) { return datePart(ctx, a, out, 3); }

// --- values ---

FN(fnTransform) {
  std::string_view pic = {};
  if (!optText(ctx, a, 1, "", &pic)) return false;
  out.setText(transform(a[0], pic));
  return true;
}
FN(fnValType) {
  (void)ctx;
  char c = a[0].typeLetter();
  out.setText(std::string_view(&c, 1));
  return true;
}
FN(fnEval) {
  if (!a[0].isBlock()) return badArg(ctx, 0, "un blocco di codice");
  // The block receives the arguments after itself. The table's minimum of 1 keeps subspan(1)
  // within the span.
  return ctx.callBlock(a[0], a.subspan(1), out);
}
FN(fnAEval) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  if (!a[1].isBlock()) return badArg(ctx, 1, "un blocco di codice");
  List items = a[0].asList();  // a copy: the callback may change the list
  Value r;
  for (size_t i = 0; i < items.size(); ++i) {
    // The block gets the item and its position counted from 1. What it returns is dropped, and the
    // first failure ends the walk.
    Value args[2] = {items[i], Value::number(static_cast<double>(i + 1))};
    if (!ctx.callBlock(a[1], args, r)) return false;
  }
  out = a[0];
  return true;
}
FN(fnAScan) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  // A copy, as in fnAEval, so a block that changes the list does not disturb the loop.
  List items = a[0].asList();
  Value r;
  for (size_t i = 0; i < items.size(); ++i) {
    bool hit = false;
    if (a[1].isBlock()) {
      Value arg[1] = {items[i]};
      if (!ctx.callBlock(a[1], arg, r)) return false;
      // A block result that is not a logical counts as no match rather than as an error.
      hit = r.isLogical() && r.asLogical();
    } else {
      bool comparable = false;
      // The comparable flag is needed beside the 0, so that a pair that cannot be compared is not
      // taken for a match.
      hit = compareValues(items[i], a[1], false, &comparable) == 0 && comparable;
    }
    if (hit) {
      out.setNumber(static_cast<double>(i + 1));
      return true;
    }
  }
  out.setNumber(0);
  return true;
}
FN(fnAAdd) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  // The limit is tested before the item is added, so a refused call leaves the list as it was.
  if (a[0].asList().size() >= kMaxListItems) return ctx.fail("lista risultante troppo lunga");
  a[0].asList().push_back(a[1]);
  // The result is the added value, not the list.
  out = a[1];
  return true;
}

// --- table facts through the environment ---

bool fact(CallContext& ctx, Args a, Value& out, TableFact f) {
  // Without an argument the area stays as AreaRef creates it, the same reference fnScorta uses.
  AreaRef area;
  if (given(a, 0)) {
    if (a[0].isNumber()) {
      double n = a[0].asNumber();  // numbers no table can have name no table
      // Fractions are refused too: 2.5 becomes -1 and is not cut to table 2.
      area.number = n >= 1 && n <= 65535 && n == std::trunc(n) ? static_cast<int>(n) : -1;
    }
    else if (a[0].isText()) area.alias = cp::upper(a[0].asText());
    else return badArg(ctx, 0, "un numero o un nome di tabella");
  }
  // The environment writes its own message straight into the call's error text.
  return ctx.env().tableFact(f, area, out, ctx.error());
}
FN(fnRecNo) { return fact(ctx, a, out, TableFact::RecNo); }
FN(fnDeleted) { return fact(ctx, a, out, TableFact::Deleted); }
FN(fnEof) { return fact(ctx, a, out, TableFact::Eof); }
FN(fnBof) { return fact(ctx, a, out, TableFact::Bof); }
FN(fnFound) { return fact(ctx, a, out, TableFact::Found); }
FN(fnRecCount) { return fact(ctx, a, out, TableFact::RecCount); }

// --- the program's shared helpers ---

FN(fnDtostr) {
  cal::Day d = 0;
  if (!optDate(ctx, a, 0, &d)) return false;
  out.setText(helpers::dtostr(d));
  return true;
}
FN(fnD2st) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  // The second argument is a flag of whatever type: one that is not empty switches it on.
  out.setText(helpers::d2st(d, given(a, 1) && !isEmpty(a[1])));
  return true;
}
FN(fnDtoiso) {
  cal::Day d = 0;
  std::string_view t = {};
  bool compact = false;
  // This must be a local declared before optText, because t may be a view of it. It is also passed
  // to dtoiso by itself, beside the given time.
  std::string now = nowTime();
  if (!optDate(ctx, a, 0, &d) || !optText(ctx, a, 1, now, &t) || !optLogical(ctx, a, 2, false, &compact)) return false;
  out.setText(helpers::dtoiso(d, t, now, compact));
  return true;
}
FN(fnIsotodt) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  // The first ten characters are the date and the last eight the time: "2024-03-05T10:20:30"
  // splits into "2024-03-05" and "10:20:30". A text under eight characters serves whole as the
  // time.
  cal::Day d = helpers::damg2gma(s->substr(0, 10));
  std::string t = s->size() >= 8 ? s->substr(s->size() - 8) : *s;
  out = Value::list({Value::date(d), Value::text(t)});
  return true;
}
FN(fnKvStod) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setDate(helpers::kvStod(*s));
  return true;
}
FN(fnKvD2s) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  std::string& o = out.textBuffer();
  o = cal::toDtos(d);
  return true;
}
// fDocC: "S" for the document types that count for accounting.
FN(fnFDocC) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  static constexpr const char* kCounting[] = {"01", "02", "03", "04", "06", "07", "13", "15", "21"};
  bool counts = false;
  // The match is exact, so "1" or "01 " with a trailing blank gives "N".
  for (const char* t : kCounting) counts = counts || *s == t;
  out.setText(counts ? "S" : "N");
  return true;
}
// Scorta: "-" when the stock-situation record's available quantity is below its minimum stock, else "+".
FN(fnScorta) {
  (void)a;
  // The order matters: the calculation below addresses the values by their index here, with the
  // minimum last.
  static constexpr const char* kFields[] = {"QInizEsis", "QIn", "QOut", "QImpe", "QInizImpe", "ScortaMin"};
  double v[6];
  Environment& env = ctx.env();
  for (size_t i = 0; i < 6; ++i) {
    const int h = env.resolveField(AreaRef{}, kFields[i]);
    // A missing field ends the call with its name in the message, while a field that is not a
    // number counts as 0.
    if (h < 0) return ctx.fail(std::string("Scorta(): campo ") + kFields[i] + " inesistente");
    Value x;
    std::string error;
    if (!env.readField(h, x, error)) return ctx.fail(error);
    v[i] = x.isNumber() ? x.asNumber() : 0;
  }
  // With 10 + 5 - 3 - 2 - 0 = 10 available and a minimum of 12, the difference is -2 and the
  // result "-". Stock equal to the minimum gives "+".
  const double available = v[0] + v[1] - v[2] - v[3] - v[4];
  // quantities have three decimals: a difference below half a thousandth is no difference
  out.setText(available - v[5] < -0.0005 ? "-" : "+");
  return true;
}
FN(fnStrToDate) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setDate(helpers::strToDateGgmmaa(*s, cal::today()));
  return true;
}
FN(fnDamg2gma) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setDate(helpers::damg2gma(*s));
  return true;
}
FN(fnMeseNum) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setNumber(helpers::meseNum(*s));
  return true;
}
FN(fnCdowi) {
  cal::Day d = 0;
  if (!dateArg(ctx, a, 0, &d)) return false;
  out.setText(helpers::cdowi(d));
  return true;
}
FN(fnKvWeek) {
  cal::Day d = 0;
  if (!optDate(ctx, a, 0, &d)) return false;
  out.setNumber(helpers::kvWeek(d));
  return true;
}
FN(fnTimeIsValid) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setLogical(helpers::timeIsValid(*s));
  return true;
}
FN(fnAddTime) {
  const std::string *x = nullptr, *y = nullptr;
  if (!textArg(ctx, a, 0, &x) || !textArg(ctx, a, 1, &y)) return false;
  out.setText(helpers::addTime(*x, *y));
  return true;
}
FN(fnTimeDiff) {
  const std::string *x = nullptr, *y = nullptr;
  if (!textArg(ctx, a, 0, &x) || !textArg(ctx, a, 1, &y)) return false;
  out.setText(helpers::timeDiff(*x, *y));
  return true;
}
FN(fnTimeAsSeconds) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setNumber(static_cast<double>(helpers::timeAsSeconds(*s)));
  return true;
}
FN(fnTimeAsString) {
  double n = 0;
  if (!numArg(ctx, a, 0, &n)) return false;
  // Negative numbers, NaN and counts from 1e12 up are shown as 0 seconds, and fractions are
  // dropped.
  out.setText(helpers::timeAsString(n >= 0 && n < 1e12 ? static_cast<long>(n) : 0));
  return true;
}
FN(fnStripChars) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  std::vector<std::string> chars;
  if (a[1].isList()) {
    for (const Value& v : a[1].asList()) {
      // Items of other types are skipped without an error.
      if (v.isText()) chars.push_back(v.asText());
    }
  } else if (a[1].isText()) {
    // "-;/" names texts split by ";", "-/" names single characters
    const std::string& t = a[1].asText();
    // The size test lets a lone ";" through as a character to strip, not as a separator.
    if (t.find(';') != std::string::npos && t.size() > 1) chars = helpers::split(t, ";");
    else for (char c : t) chars.emplace_back(1, c);
  } else {
    return badArg(ctx, 1, "un testo o una lista");
  }
  out.setText(helpers::stripChars(*s, chars));
  return true;
}
// COMPACTSPACES and TOKENIZER put a separator for each run of blanks: whether the result stays within the
// longest text, counted before it is built.
bool separatorsFit(CallContext& ctx, const std::string& s, std::string_view sep, int minRun) {
  uint64_t runs = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != ' ') {
      ++i;
      continue;
    }
    const size_t b = i;
    while (i < s.size() && s[i] == ' ') ++i;
    // A minimum below 1 is treated as 1. In "a  b c" a minimum of 2 counts one run, a minimum of 1
    // counts two.
    if (static_cast<int>(i - b) >= std::max(minRun, 1)) ++runs;
  }
  // The blanks that the separators replace are not subtracted, so this is an upper bound. The sum
  // is taken in double to avoid overflow.
  if (double(s.size()) + double(runs) * double(sep.size()) > double(kMaxTextBytes))
    return ctx.fail("testo risultante troppo lungo");
  return ctx.spend(runs * sep.size() / 8);
}

FN(fnCompactSpaces) {
  const std::string* s = nullptr;
  std::string_view sep = {};
  if (!textArg(ctx, a, 0, &s) || !optText(ctx, a, 1, ";", &sep)) return false;
  if (!separatorsFit(ctx, *s, sep, 1)) return false;
  out.setText(helpers::compactSpaces(*s, sep));
  return true;
}
FN(fnTokenizer) {
  const std::string* s = nullptr;
  std::string_view sep = {};
  long run = 0;
  if (!textArg(ctx, a, 0, &s) || !optText(ctx, a, 1, ";", &sep) || !optInt(ctx, a, 2, 1, &run)) return false;
  // optInt has already limited run to one billion either way, so the cast to int keeps its value.
  // The check and the tokenizer must be given the same run.
  if (!separatorsFit(ctx, *s, sep, static_cast<int>(run))) return false;
  out.setText(helpers::tokenizer(*s, sep, static_cast<int>(run)));
  return true;
}
FN(fnSubsToken) {
  const std::string* s = nullptr;
  std::string_view sep = {};
  long pos = 0;
  if (!textArg(ctx, a, 0, &s) || !optText(ctx, a, 1, ";", &sep) || !optInt(ctx, a, 2, 1, &pos)) return false;
  std::vector<std::string> tokens = helpers::split(*s, sep);
  // An empty text counts as having no tokens, so setting token 2 of it to "x" gives "x" and not
  // ";x".
  if (s->empty()) tokens.clear();
  // Positions count from 1, and anything lower means the first token.
  size_t at = static_cast<size_t>(std::max(pos, 1L)) - 1;
  bool hasValue = given(a, 3);
  // A position past the end adds one token and fills no gap: "a;b" with position 5 and "x" becomes
  // "a;b;x". Without a value nothing changes.
  if (at >= tokens.size()) {
    if (hasValue) {
      Value v;
      if (a[3].isBlock()) {
        // There is no current token to show the block, so it gets an empty text.
        Value arg[1] = {Value::text("")};
        if (!ctx.callBlock(a[3], arg, v)) return false;
      } else {
        v = a[3];
      }
      tokens.push_back(toText(v));
    }
  } else if (!hasValue) {
    // Without a value, or with nil, the token is removed: "a;b;c" at position 2 becomes "a;c".
    tokens.erase(tokens.begin() + static_cast<long>(at));
  } else if (a[3].isBlock()) {
    // The block receives the current token, and its result, as text, takes that token's place.
    Value arg[1] = {Value::text(tokens[at])};
    Value v;
    if (!ctx.callBlock(a[3], arg, v)) return false;
    tokens[at] = toText(v);
  } else {
    tokens[at] = toText(a[3]);
  }
  std::string r;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i) r += sep;
    r += tokens[i];
  }
  out.setText(r);
  return true;
}
FN(fnIsOnlyNumbers) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setLogical(helpers::isOnlyNumbers(*s));
  return true;
}
FN(fnMemoMaxLine) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  std::string line = helpers::longestLine(*s);
  // The result's type depends on the flag: the longest line itself when it is set, otherwise that
  // line's length.
  if (given(a, 1) && !isEmpty(a[1])) out.setText(line);
  else out.setNumber(static_cast<double>(line.size()));
  return true;
}
FN(fnPutLastChar) {
  const std::string* s = nullptr;
  std::string_view c = {};
  if (!textArg(ctx, a, 0, &s) || !optText(ctx, a, 1, "\\", &c)) return false;
  // An empty second argument falls back to the backslash, and of a longer one just the first
  // character is used.
  out.setText(helpers::putLastChar(*s, c.empty() ? '\\' : c[0]));
  return true;
}
FN(fnBaseName) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setText(helpers::baseName(*s));
  return true;
}
FN(fnPath2File) {
  const std::string* s = nullptr;
  if (!textArg(ctx, a, 0, &s)) return false;
  out.setText(helpers::path2File(*s));
  return true;
}
FN(fnVar2Char) {
  (void)ctx;
  // A call without arguments is treated as nil and gives "nil".
  out.setText(toText(a.empty() ? Value() : a[0]));
  return true;
}
FN(fnToLogic) {
  (void)ctx;
  // A logical passes through. A text is true when it starts with S in either case; other values
  // give false without an error.
  if (a[0].isLogical()) out.setLogical(a[0].asLogical());
  else out.setLogical(a[0].isText() && !a[0].asText().empty() && cp::upper(static_cast<unsigned char>(a[0].asText()[0])) == 'S');
  return true;
}
FN(fnRange) {
  bool c1 = false, c2 = false;
  int lo = compareValues(a[0], a[1], false, &c1);
  int hi = compareValues(a[0], a[2], true, &c2);
  // The value must be comparable with both limits before the two results mean anything.
  if (!c1 || !c2) return ctx.fail("argomenti di tipi diversi");
  // Both limits belong to the range.
  out.setLogical(lo >= 0 && hi <= 0);
  return true;
}
FN(fnNextVal) {
  const std::string* s = nullptr;
  bool back = false;
  if (!textArg(ctx, a, 0, &s) || !optLogical(ctx, a, 1, false, &back)) return false;
  out.setText(helpers::nextVal(*s, back));
  return true;
}
FN(fnStr2Array) {
  const std::string* s = nullptr;
  std::string_view sep = {};
  if (!textArg(ctx, a, 0, &s) || !optText(ctx, a, 1, ";", &sep)) return false;
  List items;
  // The pieces stay texts, even those that look like numbers.
  for (std::string& t : helpers::split(*s, sep)) items.push_back(Value::text(t));
  out = Value::list(std::move(items));
  return true;
}
FN(fnAMaxLen) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  out.setNumber(static_cast<double>(CLSARRAY(a[0].asList()).maxLen()));
  return true;
}
FN(fnATrueDel) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  List& items = a[0].asList();
  CLSARRAY list(items);
  // A number is taken as a position and anything else is looked up by value, so a list of numbers
  // cannot be searched this way. Negative positions become 0.
  size_t at = a[1].isNumber() ? static_cast<size_t>(std::max(0.0, a[1].asNumber())) : list.scan(a[1]);
  // The assignment goes through the reference, so the list in the argument itself changes;
  // fnFieldSort returns a new one instead.
  items = list.trueDel(at).aArray;
  out = a[0];
  return true;
}
FN(fnATrueIns) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  if (!a[1].isNumber()) return badArg(ctx, 1, "un numero");
  List& items = a[0].asList();
  // Without a third argument nil is inserted. The list is changed in place, as in fnATrueDel.
  items = CLSARRAY(items).trueIns(static_cast<size_t>(std::max(0.0, a[1].asNumber())), a.size() > 2 ? a[2] : Value()).aArray;
  out = a[0];
  return true;
}
FN(fnFieldSort) {
  if (!a[0].isList()) return badArg(ctx, 0, "una lista");
  CLSARRAY list(a[0].asList());  // a sorted copy; the list itself stays as it is
  if (given(a, 1) && a[1].isList()) {
    std::vector<size_t> positions;
    // An entry that is not a number becomes position 0, so the entries after it keep their rank in
    // the sort.
    for (const auto& p : a[1].asList()) positions.push_back(p.isNumber() ? static_cast<size_t>(p.asNumber()) : 0);
    list.sortBy(positions);
  } else if (given(a, 1) && a[1].isBlock()) {
    bool failed = false;
    list.sortBy([&](const Value& x, const Value& y) {
      // A comparison cannot return an error, so a failed block is remembered here; the remaining
      // comparisons answer false without calling it, and the call fails once the sort ends.
      if (failed) return false;
      Value args[2] = {x, y}, r;
      if (!ctx.callBlock(a[1], args, r)) failed = true;
      // True means x goes before y; a result that is not a logical counts as false.
      return r.isLogical() && r.asLogical();
    });
    if (failed) return false;
  } else {
    list.sortBy();
  }
  out = Value::list(std::move(list.aArray));
  return true;
}
FN(fnAutoTranslate) {
  (void)ctx;
  out = a.size() > 1 ? a[1] : Value();  // interface translation is off: the text as it is
  return true;
}
FN(fnKvLang) {
  // KV_LANG(language, it, en, fr, es, de, ro) or KV_LANG(language, {it, en, fr, es, de, ro})
  static const char* const kLanguages[] = {"IT", "EN", "FR", "ES", "DE", "RO"};
  std::vector<Value> texts;
  // Both ways of calling end up in one vector, so the choice below need not tell them apart.
  if (a.size() == 2 && a[1].isList()) texts = a[1].asList();
  else texts.assign(a.begin() + 1, a.end());
  std::string lang = a[0].isText() ? cp::upper(a[0].asText()) : std::string("IT");
  while (!lang.empty() && lang.back() == ' ') lang.pop_back();
  // An unknown language keeps index 0, the same as "IT".
  size_t pick = 0;
  for (size_t i = 0; i < 6; ++i) {
    if (lang == kLanguages[i]) pick = i;
  }
  const Value* chosen = pick < texts.size() ? &texts[pick] : nullptr;
  // A missing, empty or non-text translation falls back to the first text: "FR" with just two
  // texts picks index 2 and gets the first one.
  if (!chosen || !chosen->isText() || chosen->asText().empty()) chosen = texts.empty() ? nullptr : &texts[0];
  // Reached when the texts were passed as an empty list.
  if (!chosen) return ctx.fail("KV_LANG senza testi");
  out = *chosen;
  return true;
}
FN(fnVediTutto) {
  if (!a[1].isList() || !a[2].isList()) return ctx.fail("codici e testi devono essere liste");
  const List& codes = a[1].asList();
  const List& texts = a[2].asList();
  // Codes and texts are paired by position, and what the longer list has beyond the shorter one is
  // ignored.
  for (size_t i = 0; i < codes.size() && i < texts.size(); ++i) {
    bool comparable = false;
    if (compareValues(codes[i], a[0], true, &comparable) == 0 && comparable) {
      out = texts[i];
      return true;
    }
  }
  // An unknown code gives blanks as wide as the first text, so a column keeps its width; with a
  // first text of 6 characters that is 6 blanks.
  size_t width = !texts.empty() && texts[0].isText() ? texts[0].asText().size() : 0;
  out.textBuffer().assign(width, ' ');
  return true;
}

FunctionTable buildStandard() {
  FunctionTable t;
  struct Entry {
    const char* name;
    NativeFn fn;
    // The least and most arguments accepted. Lowering a minimum means checking that the function
    // does not read that argument directly, as fnAEval reads a[1]. Eval's -1 stands for no upper
    // limit.
    int min, max;
  };
  // Some functions appear under two names: Trim and RTrim, PadR and Pad, RecCount and LastRec. A
  // change to one of them affects both.
  static const Entry kEntries[] = {
      {"Upper", fnUpper, 1, 1}, {"Lower", fnLower, 1, 1}, {"IsAlpha", fnIsAlpha, 1, 1},
      {"IsDigit", fnIsDigit, 1, 1}, {"IsUpper", fnIsUpper, 1, 1}, {"IsLower", fnIsLower, 1, 1},
      {"Left", fnLeft, 2, 2}, {"Right", fnRight, 2, 2}, {"SubStr", fnSubStr, 2, 3},
      {"AllTrim", fnAllTrim, 1, 1}, {"Trim", fnTrim, 1, 1}, {"RTrim", fnTrim, 1, 1}, {"LTrim", fnLTrim, 1, 1},
      {"PadL", fnPadL, 2, 3}, {"PadR", fnPadR, 2, 3}, {"PadC", fnPadC, 2, 3}, {"Pad", fnPadR, 2, 3},
      {"Space", fnSpace, 1, 1}, {"Replicate", fnReplicate, 2, 2}, {"Len", fnLen, 1, 1},
      {"At", fnAt, 2, 2}, {"RAt", fnRAt, 2, 2}, {"StrTran", fnStrTran, 2, 5}, {"Stuff", fnStuff, 4, 4},
      {"Chr", fnChr, 1, 1}, {"Asc", fnAsc, 1, 1}, {"Empty", fnEmpty, 1, 1},
      {"Str", fnStr, 1, 3}, {"StrZero", fnStrZero, 1, 3}, {"Val", fnVal, 1, 1}, {"Round", fnRound, 2, 2},
      {"Int", fnInt, 1, 1}, {"Abs", fnAbs, 1, 1}, {"Max", fnMax, 2, 2}, {"Min", fnMin, 2, 2},
      {"Mod", fnMod, 2, 2}, {"Sqrt", fnSqrt, 1, 1},
      {"Date", fnDate, 0, 0}, {"Time", fnTime, 0, 0}, {"DToS", fnDToS, 1, 1}, {"SToD", fnSToD, 1, 1},
      {"DToC", fnDToC, 1, 1}, {"CToD", fnCToD, 1, 1}, {"Year", fnYear, 1, 1}, {"Month", fnMonth, 1, 1},
      {"Day", fnDay, 1, 1}, {"DoW", fnDoW, 1, 1},
      {"Transform", fnTransform, 2, 2}, {"ValType", fnValType, 1, 1}, {"Eval", fnEval, 1, -1},
      {"AEval", fnAEval, 2, 2}, {"AScan", fnAScan, 2, 2}, {"AAdd", fnAAdd, 2, 2},
      {"RecNo", fnRecNo, 0, 1}, {"Deleted", fnDeleted, 0, 1}, {"Eof", fnEof, 0, 1}, {"Bof", fnBof, 0, 1},
      {"Found", fnFound, 0, 1}, {"RecCount", fnRecCount, 0, 1}, {"LastRec", fnRecCount, 0, 1},
      {"DTOSTR", fnDtostr, 0, 1}, {"D2ST", fnD2st, 1, 2}, {"DTOISO", fnDtoiso, 0, 3},
      {"ISOTODT", fnIsotodt, 1, 1}, {"KV_STOD", fnKvStod, 1, 1}, {"kv_d2s", fnKvD2s, 1, 1},
      {"fDocC", fnFDocC, 1, 1}, {"Scorta", fnScorta, 0, 0},
      {"STRTODATE_GGMMAA", fnStrToDate, 1, 1}, {"DAMG2GMA", fnDamg2gma, 1, 1}, {"MESENUM", fnMeseNum, 1, 1},
      {"CDOWI", fnCdowi, 1, 1}, {"KV_WEEK", fnKvWeek, 0, 1}, {"TIMEISVALID", fnTimeIsValid, 1, 1},
      {"ADDTIME", fnAddTime, 2, 2}, {"TIMEDIFF", fnTimeDiff, 2, 2}, {"TIMEASSECONDS", fnTimeAsSeconds, 1, 1},
      {"TIMEASSTRING", fnTimeAsString, 1, 1}, {"STRIPCHARS", fnStripChars, 2, 2},
      {"COMPACTSPACES", fnCompactSpaces, 1, 2}, {"TOKENIZER", fnTokenizer, 1, 3},
      {"SUBSTOKEN", fnSubsToken, 1, 4}, {"ISONLYNUMBERS", fnIsOnlyNumbers, 1, 1},
      {"MEMOMAXLINE", fnMemoMaxLine, 1, 2}, {"PUTLASTCHAR", fnPutLastChar, 1, 2},
      {"BASENAME", fnBaseName, 1, 1}, {"PATH2FILE", fnPath2File, 1, 1}, {"VAR2CHAR", fnVar2Char, 0, 1},
      {"TOLOGIC", fnToLogic, 1, 1}, {"RANGE", fnRange, 3, 3}, {"NEXTVAL", fnNextVal, 1, 2},
      {"KV_STR2ARRAY", fnStr2Array, 1, 2}, {"VEDITUTTO", fnVediTutto, 3, 3},
      {"AMAXLEN", fnAMaxLen, 1, 1}, {"ATRUEDEL", fnATrueDel, 2, 2}, {"ATRUEINS", fnATrueIns, 2, 3},
      {"FIELDSORT", fnFieldSort, 1, 2}, {"AUTOTRANSLATE", fnAutoTranslate, 2, 4}, {"KV_LANG", fnKvLang, 2, 7},
  };
  for (const Entry& e : kEntries) t.add(e.name, e.fn, e.min, e.max);
  return t;
}

}  // namespace

const FunctionTable& FunctionTable::standard() {
  // C++ builds a local static once, on the first call, even if several threads arrive together, so
  // callers may keep the reference.
  static const FunctionTable table = buildStandard();  // immutable once built
  return table;
}

}  // namespace fondaco::expr
