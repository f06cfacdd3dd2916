// The Italian Windows code page (Windows-1252): collation, case and conversion to and from UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fondaco::cp {

// Place of a byte in the Italian collation (0 for the NUL byte, 1..255 otherwise; no ties).
uint8_t weight(unsigned char c);

// Compares two texts byte by byte through the collation; a text that begins a longer one is the smaller.
// Returns <0, 0 or >0.
int compare(std::string_view a, std::string_view b);

unsigned char upper(unsigned char c);
unsigned char lower(unsigned char c);
bool isAlpha(unsigned char c);
std::string upper(std::string_view s);
// Writes the upper case of `s` to `out` (room for s.size() bytes); the fast form for building keys.
void upperInto(std::string_view s, char* out);
std::string lower(std::string_view s);
// Whether two texts are equal without regard to case (names of sections, keys, fields and files).
bool equalNoCase(std::string_view a, std::string_view b);

// Windows-1252 bytes to UTF-8. The five bytes the code page leaves undefined map to the C1 controls of the
// same value, so every byte string survives a round trip.
std::string toUtf8(std::string_view cp1252);

// UTF-8 to Windows-1252. Fails (nullopt) on malformed UTF-8 or a character the code page cannot hold;
// `badOffset` then receives the byte offset of the offending character.
std::optional<std::string> fromUtf8(std::string_view utf8, size_t* badOffset = nullptr);
// Why fromUtf8 refused `utf8` at `badOffset`, in Italian: bytes that are not UTF-8 at all, or the character
// (quoted in UTF-8) that Windows-1252 lacks.
std::string utf8Problem(std::string_view utf8, size_t badOffset);

}  // namespace fondaco::cp
