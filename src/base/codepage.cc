// Collation and case tables measured on the Italian Windows code page; see docs/formats/dbf.md.
#include "base/codepage.h"

#include <array>

namespace fondaco::cp {
namespace {

// The bytes 1..255 in collation order, smallest first.
constexpr uint8_t kOrder[255] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,
    45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  192,
    193, 194, 195, 196, 197, 66,  67,  68,  69,  200, 201, 70,  71,  72,  73,  204, 205, 74,  75,  76,  77,  78,
    79,  210, 211, 80,  81,  82,  83,  84,  85,  217, 218, 86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,
    97,  224, 225, 226, 227, 228, 229, 98,  99,  100, 101, 232, 233, 102, 103, 104, 105, 236, 237, 106, 107, 108,
    109, 110, 111, 242, 243, 112, 113, 114, 115, 116, 117, 249, 250, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
    149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
    171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 198,
    199, 202, 203, 206, 207, 208, 209, 212, 213, 214, 215, 216, 219, 220, 221, 222, 223, 230, 231, 234, 235, 238,
    239, 240, 241, 244, 245, 246, 247, 248, 251, 252, 253, 254, 255};

// Lookup arrays indexed by byte value, derived from kOrder and kAccented. A byte counts as alpha
// only when it has a case pair here, so 223 and 241 are not letters to isAlpha and keep their
// value in both case tables.
struct Tables {
  std::array<uint8_t, 256> weight{};
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
  std::array<bool, 256> alpha{};
};

// Accented small letters that have a capital in the code page, with that capital.
constexpr std::pair<uint8_t, uint8_t> kAccented[] = {{224, 192}, {225, 193}, {226, 194}, {227, 195}, {228, 196},
                                                     {229, 197}, {232, 200}, {233, 201}, {236, 204}, {237, 205},
                                                     {242, 210}, {243, 211}, {249, 217}, {250, 218}};

// The tables are built on the first call and are constant afterwards; initialising a local static
// is thread-safe, so callers need no set-up step or lock.
const Tables& tables() {
  static const Tables t = [] {
    Tables r;
    // Inverts kOrder, from place to byte into byte to place: 65 ('A') stands at index 64 and
    // weighs 65, 192 weighs 66, and 66 ('B') weighs 72 because the accented capitals of A come
    // between. NUL is not in kOrder and keeps weight 0.
    for (int i = 0; i < 255; ++i) r.weight[kOrder[i]] = static_cast<uint8_t>(i + 1);
    // Each byte starts as its own upper and lower case; this must run before the letter loops,
    // which overwrite only the bytes that have a pair.
    for (int c = 0; c < 256; ++c) r.upper[c] = r.lower[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) {
      r.upper[c] = static_cast<uint8_t>(c - 32);
      r.lower[c - 32] = static_cast<uint8_t>(c);
      r.alpha[c] = r.alpha[c - 32] = true;
    }
    for (auto [small, capital] : kAccented) {
      r.upper[small] = capital;
      r.lower[capital] = small;
      r.alpha[small] = r.alpha[capital] = true;
    }
    return r;
  }();
  return t;
}

// Unicode code points of the bytes 0x80..0x9F; the undefined ones keep their own value.
constexpr uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, which is enough because the callers pass only kHigh entries or byte
// values, none above 0xFFFF. For example, 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points 0x80 to 0x9F are not taken as bytes directly but looked up in kHigh: 0x81 is there
// under its own value, while 0x80 is refused because that byte holds 0x20AC.
std::optional<uint8_t> toByte(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return static_cast<uint8_t>(0x80 + i);
  return std::nullopt;
}

}  // namespace

uint8_t weight(unsigned char c) { return tables().weight[c]; }

// The result is the difference of the first unequal weights, so only its sign has meaning. Weights
// have no ties, so 0 means identical bytes: 'a' and 'A' differ here, unlike in equalNoCase.
int compare(std::string_view a, std::string_view b) {
  const auto& w = tables().weight;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = int(w[static_cast<unsigned char>(a[i])]) - int(w[static_cast<unsigned char>(b[i])]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

unsigned char upper(unsigned char c) { return tables().upper[c]; }
unsigned char lower(unsigned char c) { return tables().lower[c]; }
bool isAlpha(unsigned char c) { return tables().alpha[c]; }

// Writes exactly s.size() bytes and no terminating NUL. Each byte is read before its own place is
// written, so `out` may be the start of `s` itself.
void upperInto(std::string_view s, char* out) {
  const auto& t = tables().upper;
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(t[static_cast<unsigned char>(s[i])]);
}

std::string upper(std::string_view s) {
  std::string r(s);
  // The cast picks the single-byte overload and keeps bytes from 0x80 up as indexes 128 to 255,
  // where a signed char would be negative.
  for (auto& c : r) c = static_cast<char>(upper(static_cast<unsigned char>(c)));
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return r;
}

std::string toUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (unsigned char c : in) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0xA0)
      appendUtf8(out, kHigh[c - 0x80]);
    else
      appendUtf8(out, c);
  }
  return out;
}

// Decodes one character at a time: the lead byte gives the number of continuation bytes, each of
// which adds six bits to cp. One refused character discards the whole result, and badOffset is
// written only on failure.
std::optional<std::string> fromUtf8(std::string_view in, size_t* badOffset) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  auto fail = [&](size_t at) -> std::optional<std::string> {
    if (badOffset) *badOffset = at;
    return std::nullopt;
  };
  while (i < in.size()) {
    const size_t start = i;
    const unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    int more;
    if (c < 0x80) {
      cp = c;
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      more = 3;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
      // character.
      return fail(start);
    }
    ++i;
    for (int k = 0; k < more; ++k, ++i) {
      // Reports the start of the character, not the byte that broke it, because utf8Problem reads
      // its lead byte at that offset.
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return fail(start);
      cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    const auto b = toByte(cp);
    // Here the sequence was complete but no byte stands for it, as with U+0100.
    if (!b) return fail(start);
    out += static_cast<char>(*b);
  }
  return out;
}

// Works out again from the lead byte which of fromUtf8's refusals happened. A complete sequence
// must have failed for lack of a byte in the code page, so it can be quoted whole. Pass the same
// text and the offset fromUtf8 gave.
std::string utf8Problem(std::string_view in, size_t at) {
  if (at >= in.size()) return "testo UTF-8 troncato";
  const unsigned char c = static_cast<unsigned char>(in[at]);
  const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  bool valid = len > 0 && at + len <= in.size();
  // valid is already false when the sequence would run past the end, so in[at + k] stays inside
  // the text. The message then counts bytes from 1.
  for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(in[at + k]) & 0xC0) == 0x80;
  if (!valid) return "non è testo UTF-8 valido (byte " + std::to_string(at + 1) + ")";
  return "contiene il carattere \"" + std::string(in.substr(at, len)) + "\", che la code page Windows-1252 non ha";
}

bool equalNoCase(std::string_view a, std::string_view b) {
  // Case mapping replaces byte by byte and never changes the length, so unequal sizes settle it;
  // trailing blanks count.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace fondaco::cp
