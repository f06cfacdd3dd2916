// Dates as day numbers (Julian day numbers, as index keys store them), with 0 as the empty date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fondaco::cal {

using Day = int32_t;  // Julian day number; 0 is the empty date
constexpr Day kEmpty = 0;

struct Ymd {
  int year = 0, month = 0, day = 0;
};

bool valid(int year, int month, int day);
// The day number of a valid date, kEmpty otherwise.
Day fromYmd(int year, int month, int day);
Ymd toYmd(Day d);  // all zero for the empty date
// "yyyymmdd" as dBase stores dates; blanks or an invalid date give kEmpty.
Day fromDtos(std::string_view s);
// "yyyymmdd", or eight blanks for the empty date.
std::string toDtos(Day d);
// 0 Sunday .. 6 Saturday.
int weekday(Day d);
Day today();
// The local time of day as "hh:mm:ss".
std::string timeNow();

}  // namespace fondaco::cal
