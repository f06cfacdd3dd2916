// Small pure helpers on dates, times and text that the whole program shares, callable from C++ and, under
// the same names in upper case, from expressions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"

namespace fondaco::expr::helpers {

std::string dtostr(cal::Day d);                    // DTOSTR: yyyy-mm-dd ("" for the empty date)
std::string d2st(cal::Day d, bool shortYear);      // D2ST: ddmmyyyy, or ddmmyy; "" for the empty date
// DTOISO: yyyy-mm-ddThh:mm:ss; "hh:mm" gets ":00"; an invalid time is replaced by `now`.
std::string dtoiso(cal::Day d, std::string_view time, std::string_view now, bool compact);
std::string kvD2s(cal::Day d);                     // kv_d2s: yyyymmdd, eight blanks for the empty date
cal::Day kvStod(std::string_view yyyymmdd);        // KV_STOD
// STRTODATE_GGMMAA: ddmmyy (two-digit years from 1950 to 2049); `fallback` when not a valid date of 6 chars.
cal::Day strToDateGgmmaa(std::string_view s, cal::Day fallback);
cal::Day damg2gma(std::string_view s);             // DAMG2GMA: yyyy-mm-dd, or the program's dd-mm-yyyy
int meseNum(std::string_view name);                // MESENUM: 1..12 for gennaio..dicembre, else 0
std::string cdowi(cal::Day d);                     // CDOWI: Italian weekday name ("" for the empty date)
// KV_WEEK: weeks start on Monday; week 1 holds the year's first Thursday (so it holds 1 January when that
// is Monday to Thursday); days before it belong to the previous year's last week (52 or 53), and the days
// of a last week that holds the next year's first Thursday are in week 1.
int kvWeek(cal::Day d);

bool timeIsValid(std::string_view t);              // TIMEISVALID: hh:mm or hh:mm:ss within range
long timeAsSeconds(std::string_view t);            // TIMEASSECONDS
std::string timeAsString(long seconds);            // TIMEASSTRING: hh:mm, hours modulo 24
std::string addTime(std::string_view t1, std::string_view t2);   // ADDTIME: hh:mm:ss, "" unless both valid
std::string timeDiff(std::string_view t1, std::string_view t2);  // TIMEDIFF: t2 - t1 (across midnight)

// The first (last) place of `needle` in `hay` at or after (before) `from`, or npos; in time proportional to
// the texts' lengths however long and repetitive the needle, so that a search typed by a user cannot hang.
size_t findText(std::string_view hay, std::string_view needle, size_t from = 0);
size_t rfindText(std::string_view hay, std::string_view needle);

// STRIPCHARS: the text without any of the characters (each a text of one or more characters).
std::string stripChars(std::string_view s, const std::vector<std::string>& chars);
std::string compactSpaces(std::string_view s, std::string_view sep);            // COMPACTSPACES
std::string tokenizer(std::string_view s, std::string_view sep, int minRun);    // TOKENIZER
std::vector<std::string> split(std::string_view s, std::string_view sep);      // KV_STR2ARRAY
bool isOnlyNumbers(std::string_view s);                                         // ISONLYNUMBERS
std::string longestLine(std::string_view s);                                    // MEMOMAXLINE's line
std::string putLastChar(std::string_view s, char c);                            // PUTLASTCHAR
std::string baseName(std::string_view file);                                    // BASENAME
std::string path2File(std::string_view path);                                  // PATH2FILE
std::string nextVal(std::string_view s, bool backwards);                        // NEXTVAL

}  // namespace fondaco::expr::helpers
