// Program texts (messages, captions, log lines) are Windows-1252 bytes, like the tables' data they are joined
// with; the source files are UTF-8. A literal with a letter outside ASCII is written "già esistente"_cp and
// turned into Windows-1252 when the program is compiled: one rule, checked by a test that reads the sources.
// Only the edges that speak UTF-8 themselves (the command-line tool's own output, the Qt adapter) may hold
// UTF-8 literals.
#pragma once

#include <cstddef>

namespace fondaco {

namespace detail {

template <size_t N>
struct Cp1252Literal {
  char text[N] = {};
  consteval Cp1252Literal(const char (&utf8)[N]) {  // NOLINT: implicit by design, for the literal operator
    size_t out = 0;
    for (size_t i = 0; i + 1 < N;) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        text[out++] = static_cast<char>(c);
        i += 1;
      } else if ((c & 0xE0) == 0xC0 && i + 2 < N) {
        const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        // Latin-1 letters and signs keep their value in Windows-1252; its 0x80-0x9F block is not used here
        if (cp < 0xA0 || cp > 0xFF) throw "carattere che Windows-1252 non ha allo stesso posto";
        text[out++] = static_cast<char>(cp);
        i += 2;
      } else if (c == 0xE2 && i + 3 < N && static_cast<unsigned char>(utf8[i + 1]) == 0x82 &&
                 static_cast<unsigned char>(utf8[i + 2]) == 0xAC) {
        text[out++] = static_cast<char>(0x80);  // the euro sign
        i += 3;
      } else {
        throw "carattere che Windows-1252 non ha";
      }
    }
  }
};

}  // namespace detail

// "già"_cp: the literal's Windows-1252 bytes, NUL-terminated.
template <detail::Cp1252Literal S>
constexpr const char* operator""_cp() {
  return S.text;
}

}  // namespace fondaco
