// The shared date, time and text helpers.
#include "expr/helpers.h"

#include <string.h>

#include <algorithm>
#include <cstdio>

#include "base/codepage.h"
#include "expr/format.h"

namespace fondaco::expr::helpers {

namespace {
std::string fmt(const char* f, int a, int b, int c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}
// An empty text does not count as digits, so isOnlyNumbers("") is false. Only ASCII 0 to 9 pass,
// whatever the locale.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Checks nothing: callers test the text with digits() first, and pass at most four characters, so
// the int cannot overflow.
int num(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}
}  // namespace

std::string dtostr(cal::Day d) {
  if (d == cal::kEmpty) return "";
  cal::Ymd y = cal::toYmd(d);
  return fmt("%04d-%02d-%02d", y.year, y.month, y.day);
}

std::string d2st(cal::Day d, bool shortYear) {
  if (d == cal::kEmpty) return "";
  cal::Ymd y = cal::toYmd(d);
  return shortYear ? fmt("%02d%02d%02d", y.day, y.month, y.year % 100) : fmt("%02d%02d%04d", y.day, y.month, y.year);
}

std::string dtoiso(cal::Day d, std::string_view time, std::string_view now, bool compact) {
  std::string t(time);
  if (t.size() == 5) t += ":00";
  // Since "hh:mm" was already padded, a valid time has eight characters here. `now` is taken as it
  // comes, without a check.
  if (!timeIsValid(t) || t.size() != 8) t.assign(now);
  std::string out = dtostr(d) + "T" + t;
  // The compact form keeps only the digits: 2024-03-05T10:20:00 becomes 20240305102000.
  if (compact) {
    std::erase_if(out, [](char c) { return c == ':' || c == '-' || c == '/' || c == 'T'; });
  }
  return out;
}

std::string kvD2s(cal::Day d) { return cal::toDtos(d); }
cal::Day kvStod(std::string_view s) { return cal::fromDtos(s); }

cal::Day strToDateGgmmaa(std::string_view s, cal::Day fallback) {
  if (s.size() != 6 || !digits(s)) return fallback;
  int yy = num(s.substr(4, 2));
  // The century turns at 50: "010150" is in 1950 and "010149" in 2049.
  cal::Day d = cal::fromYmd(yy >= 50 ? 1900 + yy : 2000 + yy, num(s.substr(2, 2)), num(s.substr(0, 2)));
  return d == cal::kEmpty ? fallback : d;
}

cal::Day damg2gma(std::string_view s) {
  // The third character tells the two layouts apart: a digit in "2024-03-05", a separator in
  // "05-03-2024". In the year-first form the separators themselves are not checked and text after
  // the tenth character is ignored.
  if (s.size() >= 10 && s[2] >= '0' && s[2] <= '9') {
    if (!digits(s.substr(0, 4)) || !digits(s.substr(5, 2)) || !digits(s.substr(8, 2))) return cal::kEmpty;
    return cal::fromYmd(num(s.substr(0, 4)), num(s.substr(5, 2)), num(s.substr(8, 2)));
  }
  return ctod(s);
}

int meseNum(std::string_view name) {
  static const char* const kMonths[] = {"GENNAIO", "FEBBRAIO", "MARZO", "APRILE", "MAGGIO", "GIUGNO",
                                        "LUGLIO", "AGOSTO", "SETTEMBRE", "OTTOBRE", "NOVEMBRE", "DICEMBRE"};
  std::string s = cp::upper(name);
  // Blanks go wherever they stand, so padded names from fixed-width fields match too.
  std::erase(s, ' ');
  for (int i = 0; i < 12; ++i) {
    if (s == kMonths[i]) return i + 1;
  }
  return 0;
}

std::string cdowi(cal::Day d) {
  // Windows-1252: \xEC is "ì"
  static const char* const kDays[] = {"Domenica", "Luned\xEC", "Marted\xEC", "Mercoled\xEC",
                                      "Gioved\xEC", "Venerd\xEC", "Sabato"};
  if (d == cal::kEmpty) return "";
  return kDays[cal::weekday(d)];
}

int kvWeek(cal::Day d) {
  if (d == cal::kEmpty) return 0;
  int isoDay = (cal::weekday(d) + 6) % 7;  // 0 Monday .. 6 Sunday
  // A week belongs to the year that holds its Thursday, so the number is counted from that year's
  // 1 January. For Friday 1 January 2021 isoDay is 4, the Thursday is 31 December 2020, 365 days
  // after 1 January 2020, and 365 / 7 + 1 gives week 53.
  cal::Day thursday = d - isoDay + 3;
  int year = cal::toYmd(thursday).year;
  cal::Day jan1 = cal::fromYmd(year, 1, 1);
  return (thursday - jan1) / 7 + 1;
}

bool timeIsValid(std::string_view t) {
  // The length test must come first: it is what allows t[2] and the substr calls below.
  if (t.size() < 5) return false;
  if (!digits(t.substr(0, 2)) || t[2] != ':' || !digits(t.substr(3, 2))) return false;
  if (num(t.substr(0, 2)) > 24 || num(t.substr(3, 2)) > 60) return false;
  if (t.size() > 5) {
    if (t.size() != 8 || t[5] != ':' || !digits(t.substr(6, 2)) || num(t.substr(6, 2)) > 60) return false;
  }
  return true;
}

// Does not validate: a part that is missing or not two digits counts as 0, so "01:30" gives 5400.
long timeAsSeconds(std::string_view t) {
  auto part = [&](size_t at) -> long {
    return at + 2 <= t.size() && digits(t.substr(at, 2)) ? num(t.substr(at, 2)) : 0;
  };
  return part(0) * 3600 + part(3) * 60 + part(6);
}

// Seconds are cut off, not rounded, and negative input counts as 0; 90000 seconds (25 hours) gives
// "01:00".
std::string timeAsString(long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>((seconds / 3600) % 24),
                static_cast<int>((seconds / 60) % 60));
  return buf;
}

// Unlike timeAsString, hours are not wrapped at 24: addTime of "23:00" and "02:00" gives
// "25:00:00".
static std::string hms(long s) {
  return fmt("%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60), static_cast<int>(s % 60));
}

std::string addTime(std::string_view t1, std::string_view t2) {
  if (!timeIsValid(t1) || !timeIsValid(t2)) return "";
  return hms(timeAsSeconds(t1) + timeAsSeconds(t2));
}

std::string timeDiff(std::string_view t1, std::string_view t2) {
  if (!timeIsValid(t1) || !timeIsValid(t2)) return "";
  long d = timeAsSeconds(t2) - timeAsSeconds(t1);
  // A t2 earlier than t1 is taken as the next day: from 23:30 to 00:15 is -83700 + 86400 = 2700
  // seconds, "00:45:00".
  if (d < 0) d += 24 * 3600;
  return hms(d);
}

size_t findText(std::string_view hay, std::string_view needle, size_t from) {
  // Testing `from` first keeps the unsigned subtraction from wrapping round.
  if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
  // An empty needle matches at `from` itself, so loops that step by the needle's length must rule
  // it out beforehand.
  if (needle.empty()) return from;
  // the C library's memmem runs in linear time for any needle (the two-way algorithm); std::string's
  // search is its length times the text's at worst
  const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  // The offset is measured from the start of hay, not from `from`.
  return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

size_t rfindText(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  // A short needle bounds the work of rfind at each position, so the reversed copies are not worth
  // making.
  if (needle.size() <= 16) return hay.rfind(needle);
  // the first match in the reversed texts is the last one
  const std::string h(hay.rbegin(), hay.rend()), n(needle.rbegin(), needle.rend());
  const size_t at = findText(h, n);
  // Turns the reversed position back: "ab" in "abcab" is found at 0 in "bacba", and 5 - 0 - 2 = 3.
  return at == std::string_view::npos ? at : hay.size() - at - needle.size();
}

// The entries are applied in order, each to what the previous one left. Text that closes up after
// a removal is not searched again for the same entry: removing "ab" from "aabb" leaves "ab".
std::string stripChars(std::string_view s, const std::vector<std::string>& chars) {
  std::string out(s);
  for (const std::string& c : chars) {
    // An empty entry would match without moving b, and the loop below would never end.
    if (c.empty()) continue;
    // one pass: each occurrence left out, the search going on after it
    std::string kept;
    kept.reserve(out.size());
    size_t b = 0;
    for (size_t at = findText(out, c); at != std::string::npos; at = findText(out, c, b)) {
      kept.append(out, b, at - b);
      b = at + c.size();
    }
    kept.append(out, b);
    out.swap(kept);
  }
  return out;
}

// Leading blanks vanish, but a trailing run becomes a separator like an inner one: "  a  b " with
// "-" gives "a-b-".
std::string compactSpaces(std::string_view s, std::string_view sep) {
  std::string out;
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return out;
  while (i < s.size()) {
    if (s[i] == ' ') {
      while (i < s.size() && s[i] == ' ') ++i;
      out += sep;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string tokenizer(std::string_view s, std::string_view sep, int minRun) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      size_t b = i;
      while (i < s.size() && s[i] == ' ') ++i;
      // Runs shorter than minRun stay as they are: with 2 and ";", "a b  c" gives "a b;c".
      if (static_cast<int>(i - b) >= std::max(minRun, 1)) out += sep;
      else out.append(i - b, ' ');
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Empty pieces are kept, so the result has one item more than there are separators: "a,,b" gives
// three, and an empty text gives one empty item.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t b = 0;
  for (size_t at = findText(s, sep); at != std::string_view::npos; at = findText(s, sep, b)) {
    out.emplace_back(s.substr(b, at - b));
    b = at + sep.size();
  }
  out.emplace_back(s.substr(b));
  return out;
}

bool isOnlyNumbers(std::string_view s) { return digits(s); }

std::string longestLine(std::string_view s) {
  std::string_view best;
  size_t b = 0;
  while (b <= s.size()) {
    size_t e = s.find('\n', b);
    if (e == std::string_view::npos) e = s.size();
    std::string_view line = s.substr(b, e - b);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The strict comparison keeps the first of equally long lines; length is in bytes, without the
    // line ending.
    if (line.size() > best.size()) best = line;
    b = e + 1;
  }
  return std::string(best);
}

// Trims blanks at both ends before looking at the last character; a blank text gives just c.
std::string putLastChar(std::string_view s, char c) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  std::string out = b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
  if (out.empty() || out.back() != c) out += c;
  return out;
}

std::string baseName(std::string_view file) {
  size_t slash = file.find_last_of("\\/:");
  size_t dot = file.rfind('.');
  // Only a dot after the last separator starts an extension, so "a.b/c" is unchanged. The
  // directory part stays in the result.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) file = file.substr(0, dot);
  return std::string(file);
}

std::string path2File(std::string_view path) {
  size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last byte changes, with no carry into the one before: "A9" gives "A:".
std::string nextVal(std::string_view s, bool backwards) {
  std::string out(s);
  if (out.empty()) return out;
  unsigned char c = static_cast<unsigned char>(out.back());
  out.back() = static_cast<char>(backwards ? c - 1 : c + 1);
  return out;
}

}  // namespace fondaco::expr::helpers
