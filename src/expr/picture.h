// Pictures: how values are shown ("@E ###,###.##", "@Z 999", "@!", "@R XX-999") and what inputs accept.
//
// A picture is an optional function part, "@" followed by letters (in any case) and ended by a blank, then a
// template. Functions: E (comma as decimal mark, dot between thousands), Z (blank when zero), ! (upper case),
// R (template literals are inserted into text rather than replacing characters), D (date), B (numbers
// left-aligned), ( (negatives in parentheses), C and X (" CR" after positives, " DB" after negatives),
// K (an input is cleared by the first key), S<n> (an input scrolls within n columns). Template characters:
// 9 # (digits; for text any character), X A N L Y (characters of a kind), ! (upper case), the decimal point
// "." and the thousands comma "," (numbers); anything else is literal text, such as "%".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "expr/value.h"

namespace fondaco::expr {

struct Picture {
  bool upper = false;        // !
  bool european = false;     // E
  bool zeroBlank = false;    // Z
  bool insert = false;       // R
  bool date = false;         // D
  bool left = false;         // B
  bool parens = false;       // (
  bool credit = false;       // C
  bool debit = false;        // X
  bool clearOnKey = false;   // K
  int scroll = 0;            // S<n>; -1 for S without a number
  std::string mask;          // the template
  // Where the template places a number's digits, as parse found them: its first point, the digit slots
  // ("9", "#") before and after it, whether it holds a literal "*".
  size_t point = std::string::npos;
  int intSlots = 0, fracSlots = 0;
  bool star = false;

  static Picture parse(std::string_view picture);
  // Whether the template character stands for a character of the value (rather than literal text).
  static bool isPlaceholder(char c);
};

// The value as text through the picture; numbers that do not fit show as asterisks.
std::string transform(const Value& v, const Picture& p);
std::string transform(const Value& v, std::string_view picture);

// A number given as a whole number of its last decimal place (12.50 with 2 decimals as 1250) through the
// picture, as transform shows the same number, without making a double of it: a list shows stored numbers
// this way. Nothing when the picture places no digits or the number has more than 15 (transform shows it).
std::optional<std::string> transformScaled(int64_t scaled, int decimals, const Picture& p);

// The picture used in the euro view for a money picture written for lire: a picture with a thousands comma
// and no decimal point becomes the picture up to its last comma, a point, one "#" per euro decimal and
// blanks up to three decimal places ("@E ###,###,###" with 2 decimals: "@E ###,###.## "); any other
// picture stays as it is.
std::string euroPicture(std::string_view lirePicture, int euroDecimals);

// The input side of a picture: which positions of an input take a character, and which characters.
class InputMask {
 public:
  // `type` is the value's type letter (C N D L); `width` the input's width when the template is empty.
  InputMask(const Picture& p, char type, int width);

  int length() const { return static_cast<int>(mask_.size()); }
  bool editable(int pos) const;
  // The character to store when `c` is typed at `pos`, or nullopt when the position refuses it.
  std::optional<char> accept(int pos, char c) const;
  // The next (previous) editable position after (before) `pos`, or -1.
  int nextEditable(int pos) const;
  int previousEditable(int pos) const;
  // What the user has typed so far, as the picture lets it stand while typing: text upper-cased where the
  // picture says so, a character refused where its position does not take it (nullopt: the key is refused).
  // Numbers take digits, signs, the decimal marks and blanks up to the picture's length; dates digits and
  // separators; logicals one of T F Y N S. Literal positions of a text template take their own character.
  std::optional<std::string> admits(std::string_view typed) const;
  bool clearsOnFirstKey() const { return pic_.clearOnKey; }
  // The blank input as first shown (literals in place).
  std::string blank() const;
  // The value typed: text without inserted literals (with @R), numbers read with the picture's
  // decimal mark and thousands separators, dates through the program's date format, logicals from T/Y.
  // nullopt when a number or date is not readable.
  std::optional<Value> read(std::string_view typed) const;

 private:
  Picture pic_;
  char type_;
  std::string mask_;  // one template character per input position
};

}  // namespace fondaco::expr
