// Proleptic Gregorian calendar arithmetic on Julian day numbers.
#include "base/calendar.h"

#include <cstdio>
#include <ctime>

namespace fondaco::cal {

// Converts between calendar dates, day numbers and dBase text. Each path to a day number goes
// through fromYmd, which asks valid first, so an impossible date such as 30 February becomes
// kEmpty and not a neighbouring day. toYmd reverses the count, and toDtos builds its text from it.
bool valid(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

Day fromYmd(int y, int m, int d) {
  if (!valid(y, m, d)) return kEmpty;
  // Years are counted from March so that the leap day falls last: January and February give a = 1
  // and belong to the year before. For 1 January 2000, yy = 6799 and mm = 10, and the sum is
  // 2451545.
  const int a = (14 - m) / 12;
  const int yy = y + 4800 - a;
  const int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

Ymd toYmd(Day jd) {
  if (jd == kEmpty) return {};
  const int a = jd + 32044;
  // Takes out centuries (b), then years (d), then months from March (m); 400 years have 146097
  // days and four have 1461.
  const int b = (4 * a + 3) / 146097;
  const int c = a - 146097 * b / 4;
  const int d = (4 * c + 3) / 1461;
  const int e = c - 1461 * d / 4;
  const int m = (5 * e + 2) / 153;
  Ymd r;
  r.day = e - (153 * m + 2) / 5 + 1;
  r.month = m + 3 - 12 * (m / 10);
  r.year = 100 * b + d - 4800 + m / 10;
  return r;
}

Day fromDtos(std::string_view s) {
  if (s.size() < 8) return kEmpty;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return kEmpty;
    v[i] = s[i] - '0';
  }
  const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  return fromYmd(y, v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

std::string toDtos(Day d) {
  if (d == kEmpty) return std::string(8, ' ');
  const Ymd r = toYmd(d);
  if (r.year < 1 || r.year > 9999) return std::string(8, ' ');
  char buf[9];
  const int y = r.year;
  buf[0] = char('0' + y / 1000);
  buf[1] = char('0' + y / 100 % 10);
  buf[2] = char('0' + y / 10 % 10);
  buf[3] = char('0' + y % 10);
  buf[4] = char('0' + r.month / 10);
  buf[5] = char('0' + r.month % 10);
  buf[6] = char('0' + r.day / 10);
  buf[7] = char('0' + r.day % 10);
  return std::string(buf, 8);
}

// Day 2451545, 1 January 2000, gives 6; kEmpty gives 1, so callers must test for it first.
int weekday(Day d) { return (d + 1) % 7; }

Day today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string timeNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace fondaco::cal
