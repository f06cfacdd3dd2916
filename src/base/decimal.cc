// Decimal rounding done on the digits, not on the binary value, so that results match what users typed.
#include "base/decimal.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fondaco::dec {

size_t formatFixedInto(double value, int decimals, char* out) {
  if (!std::isfinite(value)) return 0;
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  const bool negative = std::signbit(value);
  const double mag = std::fabs(value);

  // Fast path: the scaled value is an exact integer range and clearly away from a tie, so rounding the
  // double agrees with rounding its 15 significant digits.
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double x = mag * kPow10[decimals];
  if (x < 1e14) {
    const double fl = std::floor(x);
    const double frac = x - fl;
    if (std::fabs(frac - 0.5) > x * 1e-13 + 1e-9) {
      const uint64_t rounded = uint64_t(fl) + (frac > 0.5 ? 1 : 0);
      // the digits (at least one more than the decimals, zeros in front), the point before the last decimals
      const size_t d = size_t(decimals);
      char ours[24];
      const size_t n = size_t(std::to_chars(ours, ours + sizeof ours, rounded).ptr - ours);
      const size_t total = std::max(n, d + 1), lead = total - n;
      char* p = out;
      if (negative && rounded != 0) *p++ = '-';
      for (size_t k = 0; k < total; ++k) {
        if (k == total - d) *p++ = '.';
        *p++ = k < lead ? '0' : ours[k - lead];
      }
      return size_t(p - out);
    }
  }
  const auto slow = detail::formatFixedBySignificantDigits(value, decimals);
  if (!slow || slow->size() > kFixedRoom) return 0;
  std::memcpy(out, slow->data(), slow->size());
  return slow->size();
}

std::optional<std::string> formatFixed(double value, int decimals) {
  char buf[kFixedRoom];
  if (const size_t n = formatFixedInto(value, decimals, buf)) return std::string(buf, n);
  return detail::formatFixedBySignificantDigits(value, decimals);
}

namespace detail {

std::optional<std::string> formatFixedBySignificantDigits(double value, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  const bool negative = std::signbit(value);
  const double mag = std::fabs(value);

  // 15 significant digits: d.dddddddddddddde+XX
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf - 1, mag, std::chars_format::scientific, 14);
  *res.ptr = '\0';
  char digits[16];
  int nd = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && nd < 15) digits[nd++] = *p;
  const int exp10 = std::atoi(p + 1);  // value = d.dddd * 10^exp10

  // Integer part has exp10+1 digits; keep that many plus the decimals.
  int keep = exp10 + 1 + decimals;
  std::string kept;
  if (mag == 0.0 || keep < 0) {
    kept.clear();
  } else if (keep >= nd) {
    kept.assign(digits, size_t(nd));
    kept.append(size_t(keep - nd), '0');
  } else {
    kept.assign(digits, size_t(keep));
    if (digits[keep] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0)
        ++kept[i];
      else
        kept.insert(kept.begin(), '1');
    }
  }
  // kept holds the number times 10^decimals; split into integer and fraction.
  if (kept.size() < static_cast<size_t>(decimals) + 1)
    kept.insert(kept.begin(), decimals + 1 - kept.size(), '0');
  const size_t intLen = kept.size() - decimals;
  std::string intPart = kept.substr(0, intLen);
  const size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string out;
  const bool isZero = kept.find_first_not_of('0') == std::string::npos;
  if (negative && !isZero) out += '-';
  out += intPart;
  if (decimals > 0) {
    out += '.';
    out += kept.substr(intLen);
  }
  return out;
}

}  // namespace detail

double round(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // the rounded text read back (parse gives the nearest double, as the standard conversion does)
  if (decimals >= 0) {
    const auto s = formatFixed(value, decimals);
    return s ? parse(*s).value_or(value) : value;
  }
  const double f = std::pow(10.0, -decimals);
  const auto s = formatFixed(value / f, 0);
  return s ? parse(*s).value_or(value / f) * f : value;
}

std::optional<double> parse(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\0')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
  if (t.empty()) return 0.0;
  if (t.front() == '+') t.remove_prefix(1);
  // Up to 15 digits with or without a point, the common case of numeric fields, convert without from_chars:
  // the digits and the power of ten are both exact doubles, so their quotient, rounded once, is the nearest
  // double to the text, as from_chars gives it.
  {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const size_t i = t.front() == '-' ? 1 : 0;
    int64_t digits = 0;
    size_t count = 0, decimals = 0, k = i;
    bool point = false, plain = t.size() > i;
    for (; k < t.size() && plain; ++k) {
      const char c = t[k];
      if (c >= '0' && c <= '9') {
        digits = digits * 10 + (c - '0');
        if (++count > 15) plain = false;
        if (point) ++decimals;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        plain = false;
      }
    }
    if (plain && count > 0) {
      const double v = decimals ? double(digits) / kTens[decimals] : double(digits);
      return v == 0.0 ? 0.0 : (i ? -v : v);
    }
  }
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    // A lone "." or "-." is what some programs write for zero.
    if (t == "." || t == "-." || t == "-") return 0.0;
    return std::nullopt;
  }
  return v == 0.0 ? 0.0 : v;
}

bool scaled(std::string_view t, int decimals, int64_t* out) {
  if (decimals < 0 || decimals > 18) return false;
  // a stored number stands to the right of its field: its blanks are skipped eight at a time
  const char* p = t.data();
  const char* e = p + t.size();
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  for (uint64_t w; e - p >= 8;) {
    std::memcpy(&w, p, 8);
    if (w == kBlanks) {
      p += 8;
      continue;
    }
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    p += __builtin_ctzll(w ^ kBlanks) / 8;  // to the first byte that is not a blank
    break;
  }
  while (p < e && (*p == ' ' || *p == '\0')) ++p;
  while (e > p && (e[-1] == ' ' || e[-1] == '\0')) --e;
  if (p == e) {
    *out = 0;
    return true;
  }
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  // the digits before the point and after it, into an unsigned whole number: more than 18 are refused below,
  // before the number they made counts
  uint64_t v = 0;
  const char* q = p;
  while (q < e && static_cast<unsigned char>(*q - '0') < 10) v = v * 10 + static_cast<unsigned>(*q++ - '0');
  size_t count = static_cast<size_t>(q - p), fraction = 0;
  if (q < e && *q == '.') {
    const char* f = ++q;
    while (q < e && static_cast<unsigned char>(*q - '0') < 10) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    fraction = static_cast<size_t>(q - f);
    count += fraction;
  }
  if (q != e || count == 0 || count > 18 || fraction > static_cast<size_t>(decimals)) return false;
  for (size_t k = fraction; k < static_cast<size_t>(decimals); ++k) {
    if (v > static_cast<uint64_t>(INT64_MAX) / 10) return false;
    v *= 10;
  }
  *out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace fondaco::dec
