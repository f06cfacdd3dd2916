// Numbers, dates and values written as text the way xBase programs write them.
#pragma once

#include <string>
#include <string_view>

#include "base/calendar.h"
#include "expr/value.h"

namespace fondaco::expr {

// Str(n, width, decimals): right-aligned, rounded half away from zero; asterisks when it does not fit.
std::string str(double n, int width, int decimals);
// Str(n) without a width: a field's own width and decimals, else 10 integer digits (20 for very large
// numbers) plus the number's decimals.
std::string str(const Value& n);
// The width and decimals Str(n) uses.
void defaultWidth(const Value& n, int* width, int* decimals);
// StrZero: as Str with leading zeros; a minus sign goes first ("-005").
std::string strZero(double n, int width, int decimals);
// Str (or StrZero, with `zeros`) written into `out`, reusing its buffer.
void strInto(std::string& out, double n, int width, int decimals, bool zeros);

// The program's date format "dd-mm-yyyy"; the empty date is "  -  -    ".
std::string dtoc(cal::Day d);
// Reads "dd-mm-yyyy" or "dd-mm-yy" (any separators; two-digit years from 1950 to 2049). Blank, partial
// or invalid text gives the empty date.
cal::Day ctod(std::string_view s);

// A number as plain text without leading blanks, keeping its decimals ("12.5000" for a field of four).
std::string plainNumber(const Value& n);

// Any value as text: texts as they are, numbers as plainNumber, dates as dtoc, logicals ".T."/".F.",
// nil as "nil" (a list as "{...}" of its items, a callback as "block", an object as its class name).
std::string toText(const Value& v);

// A literal that reads back as exactly `text`, whatever quotes it holds: "...", else '...', else [...],
// else pieces joined with "+".
std::string quoteLiteral(std::string_view text);

// The text of a print-layout formula with the item's value put in place of every "$VAL": numbers as their
// digits (keeping their decimals), dates as dd-mm-yyyy, logicals as .T./.F., nil as "nil", texts as they are.
// A "$VAL" written between quotes ("$VAL" or '$VAL') becomes a literal of the value as quoteLiteral makes
// it, so a value holding quotes reads back as itself and cannot change the formula.
std::string substituteValue(std::string_view formula, const Value& value);

}  // namespace fondaco::expr
