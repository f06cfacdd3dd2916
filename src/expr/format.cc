// Str, StrZero, dates as text and values as text.
#include "expr/format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/decimal.h"

namespace fondaco::expr {

// Writes numbers, dates and values as text and puts a value's text into a layout formula. Numbers
// with a width go through str, whose result strZero reworks into leading zeros; strInto writes
// whole numbers digit by digit and hands the rest to those two. toText picks the form by type,
// with plainNumber for numbers and dtoc for dates, and substituteValue builds on toText and
// quoteLiteral. Nothing is kept between calls, and a number too long for its width comes out as
// asterisks, not as an error.
void strInto(std::string& out, double n, int width, int decimals, bool zeros) {
  if (width < 1) width = 1;
  if (width > 255) width = 255;
  // whole numbers, as numeric fields and counters hold them, are written without the general formatter
  if (decimals <= 0 && n == std::trunc(n) && std::fabs(n) < 1e15) {
    // Below 1e15 a double holds whole numbers exactly and int64_t has room for them, so this cast
    // loses nothing.
    int64_t v = static_cast<int64_t>(std::fabs(n));
    bool negative = n < 0;
    char digits[24];
    int len = 0;
    // Digits come out last first, so 120 is stored as 0, 2, 1 and copied back reversed at the end.
    // The do loop gives zero its one digit.
    do {
      digits[len++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    // The minus sign takes a column too: -123 in width 3 becomes "***".
    if (len + (negative ? 1 : 0) > width) {
      out.assign(static_cast<size_t>(width), '*');
      return;
    }
    out.resize(static_cast<size_t>(width));
    char* p = out.data();
    int pad = width - len - (negative ? 1 : 0);
    // With -5 in width 4, pad is 2: zeros give "-005", blanks give "  -5".
    if (zeros) {
      if (negative) *p++ = '-';
      std::memset(p, '0', static_cast<size_t>(pad));
    } else {
      std::memset(p, ' ', static_cast<size_t>(pad));
      if (negative) p[pad] = '-';
    }
    p = out.data() + width - len;
    for (int i = 0; i < len; ++i) p[i] = digits[len - 1 - i];
    return;
  }
  out = zeros ? strZero(n, width, decimals) : str(n, width, decimals);
}

std::string str(double n, int width, int decimals) {
  if (width < 1) width = 1;
  if (width > 255) width = 255;
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  // Decimals give way to leave room for a digit and the point: width 5 with 4 decimals drops to 3,
  // as in "1.234".
  if (decimals > 0 && decimals >= width - 1) decimals = std::max(0, width - 2);
  auto text = dec::formatFixed(n, decimals);
  // The length is checked after rounding, which can add a digit: 9.99 in width 3 with 1 decimal
  // becomes "10.0" and gives "***".
  if (!text || static_cast<int>(text->size()) > width) return std::string(static_cast<size_t>(width), '*');
  std::string out(static_cast<size_t>(width) - text->size(), ' ');
  out += *text;
  return out;
}

void defaultWidth(const Value& n, int* width, int* decimals) {
  if (n.width() > 0) {
    *width = n.width();
    *decimals = n.decimals();
    return;
  }
  double d = n.asNumber();
  // The ten columns include the sign, so the negative limit is a digit shorter: -999999999 just
  // fits, -1000000000 does not.
  int intWidth = (d >= 1e10 || d <= -1e9) ? 20 : 10;
  *decimals = n.decimals();
  *width = intWidth + (*decimals > 0 ? *decimals + 1 : 0);
}

std::string str(const Value& n) {
  int w = 0, d = 0;
  defaultWidth(n, &w, &d);
  return str(n.asNumber(), w, d);
}

std::string strZero(double n, int width, int decimals) {
  std::string s = str(n, width, decimals);
  if (s.empty() || s[0] == '*') return s;
  size_t first = s.find_first_not_of(' ');
  bool negative = first != std::string::npos && s[first] == '-';
  // The sign is blanked, the blanks become zeros, then the sign returns in front: "   -5", "
  // 5", "00005", "-0005".
  if (negative) s[first] = ' ';
  for (char& c : s) {
    if (c != ' ') break;
    c = '0';
  }
  if (negative) s[0] = '-';
  return s;
}

std::string dtoc(cal::Day d) {
  if (d == cal::kEmpty) return "  -  -    ";
  cal::Ymd y = cal::toYmd(d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", y.day, y.month, y.year);
  return buf;
}

cal::Day ctod(std::string_view s) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int k = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && k < 3; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      // A fifth digit in one part gives the empty date, so "05032024" without separators is
      // refused.
      if (digits[k] >= 4) return cal::kEmpty;
      parts[k] = parts[k] * 10 + (c - '0');
      ++digits[k];
    } else if (c == ' ' && digits[k] == 0) {
      continue;
    } else {
      // A separator with no digits before it means a blank or partial date. After the third part a
      // separator ends the loop, so a time that follows is ignored.
      if (digits[k] == 0) return cal::kEmpty;
      ++k;
    }
  }
  if (k < 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0) return cal::kEmpty;
  int year = parts[2];
  if (digits[2] <= 2) year += year >= 50 ? 1900 : 2000;
  return cal::fromYmd(year, parts[1], parts[0]);
}

std::string plainNumber(const Value& n) {
  int decimals = n.decimals();
  if (decimals <= 0 && n.width() == 0) {
    // a computed number shows the decimals it has, up to the precision a double carries
    double d = n.asNumber();
    if (d != std::trunc(d)) {
      // For 0.125 the scaled values are 1.25, 12.5 and 125; the third is whole, so three decimals
      // are shown.
      for (decimals = 1; decimals < 9; ++decimals) {
        double scaled = d * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled))) break;
      }
    }
  }
  auto text = dec::formatFixed(n.asNumber(), std::min(decimals, 15));
  return text ? *text : std::string("*");
}

std::string toText(const Value& v) {
  switch (v.type()) {
    case Type::Nil: return "nil";
    case Type::Text: return v.asText();
    case Type::Number: return plainNumber(v);
    case Type::Date: return dtoc(v.asDate());
    case Type::Logical: return v.asLogical() ? ".T." : ".F.";
    case Type::List: {
      std::string out = "{";
      bool first = true;
      for (const Value& item : v.asList()) {
        if (!first) out += ", ";
        first = false;
        out += toText(item);
      }
      return out + "}";
    }
    case Type::Block: return "block";
    case Type::Object: return v.asObject().className();
  }
  return "";
}

namespace {
// The text between two delimiters, appended (not inserted before a temporary: GCC 12's -Wrestrict misreads
// that at -O3).
std::string wrapped(char open, std::string_view text, char close) {
  std::string out;
  out.reserve(text.size() + 2);
  out += open;
  out.append(text);
  out += close;
  return out;
}
}  // namespace

std::string quoteLiteral(std::string_view text) {
  if (text.find('"') == std::string_view::npos) return wrapped('"', text, '"');
  if (text.find('\'') == std::string_view::npos) return wrapped('\'', text, '\'');
  if (text.find(']') == std::string_view::npos) return wrapped('[', text, ']');
  // every kind of quote: runs without a double quote in "...", the double quotes in '...'
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!out.empty()) out += "+";
    size_t end = text.find('"', i);
    // Here a run of double quotes starts at i. A text holding a"b'c] becomes "a"+'"'+"b'c]", and
    // each round moves i forward.
    if (end == i) {
      size_t run = text.find_first_not_of('"', i);
      if (run == std::string_view::npos) run = text.size();
      out += wrapped('\'', text.substr(i, run - i), '\'');
      i = run;
    } else {
      if (end == std::string_view::npos) end = text.size();
      out += wrapped('"', text.substr(i, end - i), '"');
      i = end;
    }
  }
  return out;
}

std::string substituteValue(std::string_view formula, const Value& value) {
  size_t b = formula.find_first_not_of(' ');
  size_t e = formula.find_last_not_of(' ');
  std::string_view f = b == std::string_view::npos ? std::string_view() : formula.substr(b, e - b + 1);
  std::string plain = toText(value);
  std::string out;
  size_t i = 0;
  // The search goes on in the formula after the replaced part, so a "$VAL" inside the value's own
  // text is not expanded again.
  for (size_t at = f.find("$VAL"); at != std::string_view::npos; at = f.find("$VAL", i)) {
    char before = at > 0 ? f[at - 1] : '\0';
    char after = at + 4 < f.size() ? f[at + 4] : '\0';
    if ((before == '"' || before == '\'') && after == before) {
      out.append(f.substr(i, at - 1 - i));
      out += quoteLiteral(plain);
      i = at + 5;
    } else {
      out.append(f.substr(i, at - i));
      out += plain;
      i = at + 4;
    }
  }
  out.append(f.substr(std::min(i, f.size())));
  return out;
}

}  // namespace fondaco::expr
