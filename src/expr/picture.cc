// Picture parsing, Transform and the input mask.
#include "expr/picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/codepage.h"
#include "base/decimal.h"
#include "expr/format.h"

namespace fondaco::expr {

Picture Picture::parse(std::string_view s) {
  Picture p;
  if (!s.empty() && s[0] == '@') {
    size_t i = 1;
    for (; i < s.size() && s[i] != ' '; ++i) {
      switch (cp::upper(static_cast<unsigned char>(s[i]))) {
        case '!': p.upper = true; break;
        case 'E': p.european = true; break;
        case 'Z': p.zeroBlank = true; break;
        case 'R': p.insert = true; break;
        case 'D': p.date = true; break;
        case 'B': p.left = true; break;
        case '(': p.parens = true; break;
        case 'C': p.credit = true; break;
        case 'X': p.debit = true; break;
        case 'K': p.clearOnKey = true; break;
        case 'S': {
          int n = 0;
          bool any = false;
          while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
            n = std::min(n * 10 + (s[++i] - '0'), 9999);
            any = true;
          }
          p.scroll = any ? n : -1;
          break;
        }
        default: break;  // functions we do not know are ignored, as xBase programs do
      }
    }
    if (i < s.size()) p.mask.assign(s.substr(i + 1));  // the first blank only separates
  } else {
    p.mask.assign(s);
  }
  for (size_t i = 0; i < p.mask.size(); ++i) {
    const char c = p.mask[i];
    if (c == '.' && p.point == std::string::npos) p.point = i;
    else if (c == '9' || c == '#') ++(p.point == std::string::npos ? p.intSlots : p.fracSlots);
    else if (c == '*') p.star = true;
  }
  return p;
}

bool Picture::isPlaceholder(char c) {
  switch (c) {
    case '9': case '#': case 'X': case 'x': case 'A': case 'a': case 'N': case 'n':
    case 'L': case 'l': case 'Y': case 'y': case '!':
      return true;
    default:
      return false;
  }
}

namespace {

bool isDigitSlot(char c) { return c == '9' || c == '#'; }

void swapMarks(std::string& s) {
  for (char& c : s) {
    if (c == '.') c = ',';
    else if (c == ',') c = '.';
  }
}

// Where the picture's digits go: the template's point, and its digit slots before and after it.
struct Slots {
  size_t point = std::string::npos, intEnd = 0;
  int intSlots = 0, fracSlots = 0;
  bool star = false;  // a literal "*": the European marks are then left as they are
};
Slots slotsOf(const Picture& p) {
  return {p.point, p.point == std::string::npos ? p.mask.size() : p.point, p.intSlots, p.fracSlots, p.star};
}

// `digits` ("1234.50", as many decimals as the template has slots, no sign) placed in the template.
std::string digitsThroughMask(std::string_view digits, bool negative, const Picture& p, const Slots& s) {
  const std::string& t = p.mask;
  const size_t dp = s.point, intEnd = s.intEnd;
  const int intSlots = s.intSlots;
  // no "-0.00" (the digits scanned by hand: a set of characters to skip costs a search per character)
  if (std::none_of(digits.begin(), digits.end(), [](char c) { return c >= '1' && c <= '9'; })) negative = false;
  const size_t point = digits.find('.');
  std::string_view intDigits = digits.substr(0, point);
  const std::string_view fracDigits = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  // a zero integer part still shows its 0 when there is room; without room it is simply left out
  if (intDigits == "0" && intSlots == 0) intDigits = {};
  bool sign = negative && !p.parens && !p.credit && !p.debit;
  if (static_cast<int>(intDigits.size()) + (sign ? 1 : 0) > intSlots) return std::string(t.size(), '*');

  std::string out(t);
  int next = static_cast<int>(intDigits.size()) - 1;  // next digit to place, from the right
  bool signPlaced = !sign;
  for (size_t k = intEnd; k-- > 0;) {
    char c = t[k];
    if (isDigitSlot(c)) {
      if (next >= 0) {
        out[k] = intDigits[static_cast<size_t>(next--)];
      } else if (!signPlaced) {
        out[k] = '-';
        signPlaced = true;
      } else {
        out[k] = ' ';
      }
    } else if (c == ',') {
      if (next >= 0) {
        out[k] = ',';
      } else if (!signPlaced) {
        out[k] = '-';
        signPlaced = true;
      } else {
        out[k] = ' ';
      }
    }
  }
  size_t f = 0;
  for (size_t k = intEnd + 1; k < t.size() && dp != std::string::npos; ++k) {
    if (isDigitSlot(t[k])) out[k] = f < fracDigits.size() ? fracDigits[f++] : '0';
  }
  if (p.parens && negative) {
    size_t first = out.find_first_not_of(' ');
    if (first != std::string::npos && first > 0) out[first - 1] = '(';
    else out.insert(out.begin(), '(');
    out.push_back(')');
  }
  return out;
}

std::string numberThroughMask(double n, const Picture& p) {
  const Slots s = slotsOf(p);
  // the digits in a buffer of their own: a list shows numbers by the hundred
  char buf[dec::kFixedRoom];
  if (const size_t len = dec::formatFixedInto(std::fabs(n), s.fracSlots, buf))
    return digitsThroughMask(std::string_view(buf, len), n < 0, p, s);
  const auto longer = dec::formatFixed(std::fabs(n), s.fracSlots);
  if (!longer) return std::string(p.mask.size(), '*');
  return digitsThroughMask(*longer, n < 0, p, s);
}

// What the functions add around the number in its template: blanks for a zero, the European marks, CR or
// DB, the number to the left. `sign` is the value's: -1, 0 or 1.
std::string finishNumber(std::string out, int sign, const Picture& p) {
  if (p.zeroBlank && sign == 0) return std::string(out.size(), ' ');
  if (p.european && out.find('*') == std::string::npos) swapMarks(out);
  if (p.credit && sign > 0) out += " CR";
  if (p.debit && sign < 0) out += " DB";
  if (p.left) {
    size_t first = out.find_first_not_of(' ');
    if (first != std::string::npos && first > 0) out = out.substr(first) + std::string(first, ' ');
  }
  return out;
}

std::string numberText(const Value& v, const Picture& p) {
  double n = v.asNumber();
  std::string out;
  if (std::none_of(p.mask.begin(), p.mask.end(), isDigitSlot)) {
    int w = 0, d = 0;
    defaultWidth(v, &w, &d);
    out = str(p.parens ? std::fabs(n) : n, w, d);
    if (p.parens && n < 0) {
      out.erase(0, std::min<size_t>(out.find_first_not_of(' '), out.size()));
      out.insert(out.begin(), '(');
      out += ')';
    }
    if (!p.mask.empty()) out += p.mask;  // a template of literals only, such as "%"
  } else {
    out = numberThroughMask(n, p);
  }
  return finishNumber(std::move(out), n < 0 ? -1 : n > 0 ? 1 : 0, p);
}

}  // namespace

std::optional<std::string> transformScaled(int64_t scaled, int decimals, const Picture& p) {
  static constexpr uint64_t kTens[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
                                       100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
                                       1000000000000ull, 10000000000000ull, 100000000000000ull,
                                       1000000000000000ull, 10000000000000000ull, 100000000000000000ull,
                                       1000000000000000000ull};
  if (decimals < 0 || decimals > 18 || std::none_of(p.mask.begin(), p.mask.end(), isDigitSlot)) return std::nullopt;
  const Slots s = slotsOf(p);
  // more than 15 digits are shown through a double as any other number is, with what it rounds them to
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  if (magnitude >= kTens[15] || s.fracSlots > 15) return std::nullopt;
  // to the template's decimals: the digits of a number of at most 15 are those of its double, rounded from
  // the digit after the last kept, half away from zero, as the double's digits are
  uint64_t m = magnitude;
  if (s.fracSlots < decimals) {
    const uint64_t unit = kTens[decimals - s.fracSlots];
    m = m / unit + (m % unit * 2 >= unit ? 1 : 0);
  } else {
    for (int k = decimals; k < s.fracSlots; ++k) {
      if (m > UINT64_MAX / 10) return std::nullopt;
      m *= 10;
    }
  }
  char whole[24];
  const size_t n = static_cast<size_t>(std::to_chars(whole, whole + sizeof whole, m).ptr - whole);
  const size_t d = static_cast<size_t>(s.fracSlots), total = std::max(n, d + 1), lead = total - n;
  const int sign = scaled < 0 ? -1 : scaled > 0 ? 1 : 0;
  if (!p.parens && !p.credit && !p.debit && !p.left && !(p.european && s.star)) {
    // the pictures of amounts and quantities: the digits straight into the template, the marks swapped as
    // they are placed (what digitsThroughMask and finishNumber below do for every picture, in one pass: a
    // list's page shows a few hundred of these)
    const std::string& t = p.mask;
    if (p.zeroBlank && sign == 0) return std::string(t.size(), ' ');
    const bool minus = m != 0 && sign < 0;
    // the integer digits, a lone 0 left out when the template has no room before the point
    const char* intDigits = whole;
    size_t intCount = total - d;  // with the zeros in front of a fraction below one: "0"
    char zero = '0';
    if (n <= d) intDigits = &zero;
    if (intCount == 1 && *intDigits == '0' && s.intSlots == 0) intCount = 0;
    if (static_cast<int>(intCount) + (minus ? 1 : 0) > s.intSlots) return std::string(t.size(), '*');
    const char point = p.european ? ',' : '.', comma = p.european ? '.' : ',';
    std::string out(t);
    auto swapped = [&](char c) { return p.european ? (c == '.' ? ',' : c == ',' ? '.' : c) : c; };
    size_t next = intCount;  // digits still to place, from the right
    bool signPlaced = !minus;
    for (size_t k = s.intEnd; k-- > 0;) {
      const char c = t[k];
      if (isDigitSlot(c) || c == ',') {
        if (next > 0) out[k] = isDigitSlot(c) ? intDigits[--next] : comma;
        else if (!signPlaced) out[k] = '-', signPlaced = true;
        else out[k] = ' ';
      } else {
        out[k] = swapped(c);
      }
    }
    if (s.point != std::string::npos) {
      out[s.point] = point;
      // the fraction's digits: the last d of the number, after the zeros in front of a fraction below one
      size_t f = 0;
      for (size_t k = s.point + 1; k < t.size(); ++k) {
        const char c = t[k];
        if (isDigitSlot(c)) {
          const size_t at = total - d + f++;  // its place among the `total` digits
          out[k] = at < lead ? '0' : whole[at - lead];
        } else {
          out[k] = swapped(c);
        }
      }
    }
    return out;
  }
  char digits[48];
  char* q = digits;
  for (size_t k = 0; k < total; ++k) {
    if (d > 0 && k == total - d) *q++ = '.';
    *q++ = k < lead ? '0' : whole[k - lead];
  }
  return finishNumber(digitsThroughMask(std::string_view(digits, static_cast<size_t>(q - digits)), sign < 0, p, s),
                      sign, p);
}

namespace {

// The result is as long as the template when there is one: short texts are filled with blanks and
// surplus characters are dropped. "AB123" through "XX-999" gives "AB-23 ", as the hyphen covers
// the 1; with @R it gives "AB-123".
std::string textThroughMask(std::string_view s, const Picture& p) {
  if (p.mask.empty()) return p.upper ? cp::upper(s) : std::string(s);
  std::string out;
  out.reserve(p.mask.size());
  size_t i = 0;
  for (char c : p.mask) {
    if (Picture::isPlaceholder(c)) {
      char ch = i < s.size() ? s[i] : ' ';
      // The index moves on past the end of the text too, where blanks are supplied.
      ++i;
      if (c == '!' || p.upper) ch = static_cast<char>(cp::upper(static_cast<unsigned char>(ch)));
      out.push_back(ch);
    } else {
      out.push_back(c);
      if (!p.insert) ++i;  // without @R a literal takes the place of the character under it
    }
  }
  return out;
}

}  // namespace

std::string transform(const Value& v, const Picture& p) {
  switch (v.type()) {
    case Type::Number: return numberText(v, p);
    case Type::Text: return textThroughMask(v.asText(), p);
    case Type::Date: {
      std::string d = dtoc(v.asDate());
      // The template plays no part for dates; dtoc() decides the format, and the blanks for an
      // empty date are as many as it would have written.
      return p.zeroBlank && v.asDate() == cal::kEmpty ? std::string(d.size(), ' ') : d;
    }
    case Type::Logical: {
      // The first template character alone chooses the letters: Y gives Y or N, anything else T or
      // F.
      char first = p.mask.empty() ? 'L' : static_cast<char>(cp::upper(static_cast<unsigned char>(p.mask[0])));
      if (first == 'Y') return v.asLogical() ? "Y" : "N";
      return v.asLogical() ? "T" : "F";
    }
    default: return "";
  }
}

// Parses the picture at each call; a caller with many values can keep the Picture and use the
// other overload.
std::string transform(const Value& v, std::string_view picture) { return transform(v, Picture::parse(picture)); }

std::string euroPicture(std::string_view lire, int euroDecimals) {
  size_t comma = lire.rfind(',');
  if (comma == std::string_view::npos || lire.find('.') != std::string_view::npos) return std::string(lire);
  // The lower bound matters because a negative count cast to size_t would ask for a huge string.
  euroDecimals = std::clamp(euroDecimals, 0, 9);
  std::string out(lire.substr(0, comma));
  out += '.';
  out.append(static_cast<size_t>(euroDecimals), '#');
  // The last comma and three digits are replaced by a point and three places, so the picture keeps
  // its width for up to three decimals and widens beyond that.
  out.append(static_cast<size_t>(std::max(0, 3 - euroDecimals)), ' ');
  return out;
}

// --- input ---

InputMask::InputMask(const Picture& p, char type, int width) : pic_(p), type_(type), mask_(p.mask) {
  if (mask_.empty()) {
    char fill = type == 'N' ? '#' : (type == 'L' ? 'L' : 'X');
    if (type == 'D') mask_ = "99-99-9999";
    else mask_.assign(static_cast<size_t>(std::max(width, 1)), fill);
  }
}

bool InputMask::editable(int pos) const {
  if (pos < 0 || pos >= length()) return false;
  char c = mask_[static_cast<size_t>(pos)];
  if (type_ == 'N' && (c == '.' || c == ',')) return false;
  return Picture::isPlaceholder(c);
}

// The editable() test also covers positions out of range, so the template can be indexed after it.
// For numbers the kind of slot does not matter; decimal marks are refused here and taken by
// admits() instead.
std::optional<char> InputMask::accept(int pos, char c) const {
  if (!editable(pos)) return std::nullopt;
  unsigned char u = static_cast<unsigned char>(c);
  char t = static_cast<char>(cp::upper(static_cast<unsigned char>(mask_[static_cast<size_t>(pos)])));
  bool digit = c >= '0' && c <= '9';
  if (type_ == 'N') {
    if (digit || c == ' ' || c == '-' || c == '+') return c;
    return std::nullopt;
  }
  char up = static_cast<char>(cp::upper(u));
  switch (t) {
    // A 9 takes a sign as well, except in a text input; # takes signs and blanks for other types
    // too.
    case '9': if (digit || (type_ != 'C' && (c == '-' || c == '+'))) return c; return std::nullopt;
    case '#': if (digit || c == ' ' || c == '-' || c == '+') return c; return std::nullopt;
    case 'A': if (cp::isAlpha(u)) return pic_.upper ? up : c; return std::nullopt;
    case 'N': if (cp::isAlpha(u) || digit) return pic_.upper ? up : c; return std::nullopt;
    case 'L': if (up == 'T' || up == 'F' || up == 'Y' || up == 'N') return up; return std::nullopt;
    case 'Y': if (up == 'Y' || up == 'N') return up; return std::nullopt;
    case '!': return up;
    default: return pic_.upper ? up : c;  // X
  }
}

// Checks the typed text as a whole, from its first character. Numbers and dates are tested for
// length and characters without regard to positions, logicals are folded to upper case, and texts
// are walked along the template.
std::optional<std::string> InputMask::admits(std::string_view typed) const {
  std::string out;
  switch (type_) {
    case 'N':
      if (static_cast<int>(typed.size()) > length()) return std::nullopt;
      for (char c : typed)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == ',' || c == ' ')) return std::nullopt;
      return std::string(typed);
    case 'D':
      if (typed.size() > 10) return std::nullopt;
      for (char c : typed)
        if (!((c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == ' ')) return std::nullopt;
      return std::string(typed);
    case 'L': {
      if (typed.size() > 1) return std::nullopt;
      for (char c : typed) {
        const char up = static_cast<char>(cp::upper(static_cast<unsigned char>(c)));
        if (up != 'T' && up != 'F' && up != 'Y' && up != 'N' && up != 'S') return std::nullopt;
        out += up;
      }
      return out;
    }
    default:
      // i walks the typed text and pos the template. Through "XX-999" both "AB1" and "AB-1" come
      // out as "AB-1". The loop ends with the typed text, so literals after it are not added yet.
      for (size_t i = 0, pos = 0; i < typed.size(); ++pos) {
        if (static_cast<int>(pos) >= length()) return std::nullopt;
        if (editable(static_cast<int>(pos))) {
          auto c = accept(static_cast<int>(pos), typed[i++]);
          if (!c) return std::nullopt;
          out += *c;
        } else {
          // a literal of the template: typed as it is, or put in by itself before what was typed
          if (typed[i] == mask_[pos]) ++i;
          out += mask_[pos];
        }
      }
      return out;
  }
}

// Pass -1 to get the first editable position.
int InputMask::nextEditable(int pos) const {
  for (int i = pos + 1; i < length(); ++i) {
    if (editable(i)) return i;
  }
  return -1;
}

int InputMask::previousEditable(int pos) const {
  // A position beyond the end is brought back to length(), so passing length() finds the last
  // editable one.
  for (int i = std::min(pos, length()) - 1; i >= 0; --i) {
    if (editable(i)) return i;
  }
  return -1;
}

std::string InputMask::blank() const {
  std::string out(mask_);
  for (int i = 0; i < length(); ++i) {
    // Thousands commas are blanked too, since they belong between digits; the decimal point stays
    // in view.
    if (editable(i) || (type_ == 'N' && mask_[static_cast<size_t>(i)] == ',')) out[static_cast<size_t>(i)] = ' ';
  }
  if (type_ == 'N' && pic_.european) swapMarks(out);
  return out;
}

std::optional<Value> InputMask::read(std::string_view typed) const {
  switch (type_) {
    case 'N': {
      std::string s;
      char decimalMark = pic_.european ? ',' : '.';
      char thousands = pic_.european ? '.' : ',';
      for (char c : typed) {
        // With @E, "1.234,50" loses its dot and the comma becomes a point, so dec::parse() sees
        // "1234.50". An opening parenthesis becomes a minus, and the closing one is dropped.
        if (c == thousands) continue;
        if (c == decimalMark) s.push_back('.');
        else if ((c >= '0' && c <= '9') || c == '-' || c == '+') s.push_back(c);
        else if (c == ' ') continue;
        else if (c == '(' ) s.push_back('-');
      }
      auto n = dec::parse(s);
      if (!n) return std::nullopt;
      // The number carries as many decimals as the template has slots after its point, so "###.##"
      // gives 2.
      int decimals = 0;
      size_t point = mask_.find('.');
      if (point != std::string::npos) {
        for (size_t i = point + 1; i < mask_.size(); ++i) decimals += isDigitSlot(mask_[i]);
      }
      return Value::number(*n, 0, decimals);
    }
    case 'D': {
      std::string_view t = typed;
      // This must come before ctod(), whose empty answer for anything else means an unreadable
      // date.
      if (t.find_first_not_of(" -/.") == std::string_view::npos) return Value::date(cal::kEmpty);
      cal::Day d = ctod(t);
      if (d == cal::kEmpty) return std::nullopt;
      return Value::date(d);
    }
    case 'L': {
      char c = typed.empty() ? ' ' : static_cast<char>(cp::upper(static_cast<unsigned char>(typed[0])));
      // Never fails: an empty input or any letter but T, Y and S reads as false.
      return Value::logical(c == 'T' || c == 'Y' || c == 'S');
    }
    default: {
      // Taking out literals needs both @R and a template given by the picture. Typed characters
      // are matched to the template by position, so "AB-123" through "XX-999" gives "AB123".
      if (!pic_.insert || pic_.mask.empty()) return Value::text(typed);
      std::string s;
      for (size_t i = 0; i < typed.size() && i < mask_.size(); ++i) {
        if (Picture::isPlaceholder(mask_[i])) s.push_back(typed[i]);
      }
      return Value::text(s);
    }
  }
}

}  // namespace fondaco::expr
