// Small text helpers shared by the layers.
#pragma once

#include <string>
#include <string_view>

namespace fondaco {

// The text without leading and trailing blanks and tabs.
inline std::string_view trimBlanks(std::string_view s) {
  // a plain loop: the character-set searches ask memchr once per character
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The text without trailing blanks and NUL bytes (how field bytes end).
inline std::string_view trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

// The text without leading blanks, and without trailing blanks and NUL bytes.
inline std::string_view trimField(std::string_view s) {
  s = trimRight(s);
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// The text padded with blanks to `width` (longer ones stay as they are).
inline std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace fondaco
