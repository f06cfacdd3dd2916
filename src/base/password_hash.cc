// SHA-256, HMAC and PBKDF2 for stored passwords, written from FIPS 180-4, RFC 2104 and RFC 8018.
#include "base/password_hash.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <cstring>

#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::pw {

namespace {

// Turns a password into a text that can be kept and compared again later. Sha256 takes bytes
// through update and closes with finish; hmacSha256 runs it twice around a key, and pbkdf2Sha256
// repeats the HMAC so that each attempt costs time. storedPassword builds a repeatable text on top
// of that, while hashSecret writes its salt and iteration count into the text so that checkSecret
// can derive the same digest again.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay between 1 and 31: at 0 or 32 one of the shifts would be by the full 32 bits, which
// C++ leaves undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One object makes one digest: finish pads the block and alters the state, so a second message
// needs a new Sha256.
struct Sha256 {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block[64] = {};
  // Between update calls this stays between 0 and 63, as a full block is compressed at once.
  size_t used = 0;
  uint64_t bytes = 0;

  void compress(const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    // Each word is built from words 2, 7, 15 and 16 places back, so the schedule must be filled in
    // ascending order.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The shift runs from the last variable backwards; started at a, it would overwrite values
      // still to be moved.
      k = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding to the old state instead of replacing it chains this block to those before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
  }
  void update(std::string_view data) {
    bytes += data.size();
    for (char ch : data) {
      block[used++] = static_cast<uint8_t>(ch);
      if (used == 64) {
        compress(block);
        used = 0;
      }
    }
  }
  std::array<uint8_t, 32> finish() {
    // Taken before the padding, because update counts the padding bytes too.
    const uint64_t bits = bytes * 8;
    // Padding leaves 8 bytes free for the length. After a 3-byte message, 0x80 and 52 zeros bring
    // used to 56; after 60 bytes, 0x80 and 3 zeros fill the block, and 56 more zeros go into a new
    // one.
    update(std::string_view("\x80", 1));
    while (used != 56) update(std::string_view("\0", 1));
    for (int i = 7; i >= 0; --i) {
      const char b = static_cast<char>(bits >> (8 * i));
      block[used++] = static_cast<uint8_t>(b);
    }
    compress(block);
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[size_t(4 * i + j)] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return out;
  }
};

// The view borrows the array, which must outlive it.
std::string_view asText(const std::array<uint8_t, 32>& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
  Sha256 s;
  s.update(data);
  return s.finish();
}

std::array<uint8_t, 32> hmacSha256(std::string_view key, std::string_view data) {
  // A key over 64 bytes is replaced by its 32-byte digest; one of exactly 64 is used as it is.
  // Zeros then fill up to the block size.
  std::string k(key.size() > 64 ? std::string(asText(sha256(key))) : std::string(key));
  k.resize(64, '\0');
  std::string inner(64, '\0'), outer(64, '\0');
  for (size_t i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  Sha256 in;
  in.update(inner);
  in.update(data);
  const auto innerDigest = in.finish();
  Sha256 out;
  out.update(outer);
  out.update(asText(innerDigest));
  return out.finish();
}

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations, size_t length) {
  std::string out;
  // Each pass yields 32 bytes and blocks are numbered from 1: a length of 40 takes two passes, and
  // the last 24 bytes are cut off.
  for (uint32_t blockIndex = 1; out.size() < length; ++blockIndex) {
    std::string first(salt);
    for (int i = 3; i >= 0; --i) first += static_cast<char>(blockIndex >> (8 * i));
    auto u = hmacSha256(password, first);
    auto t = u;
    // Starts at 1 because t already holds the first HMAC; iterations of 0 and 1 therefore give the
    // same result.
    for (uint32_t i = 1; i < iterations; ++i) {
      u = hmacSha256(password, asText(u));
      for (size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    out.append(asText(t));
  }
  out.resize(length);
  return out;
}

// The result is a search key, so changing kIterations, the salt prefix or the alphabet makes every
// text already stored stop matching.
std::string storedPassword(std::string_view userId, std::string_view password, size_t width) {
  auto trim = [](std::string_view s) { return trimField(s); };
  password = trimRight(password);
  if (password.empty() || width == 0) return std::string(width, ' ');
  const std::string salt = "fondaco-utente:" + cp::upper(trim(userId));
  // six bits a character, from a digest long enough for the field
  const std::string digest = pbkdf2Sha256(password, salt, kIterations, (width * 6 + 7) / 8);
  static const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : digest) {
    // Older bits may fall off the top of acc: at most 13 are pending at once. A first byte of 0xFF
    // gives index 63, 'z', and leaves two bits for the next character.
    acc = (acc << 8) | static_cast<uint8_t>(c);
    bits += 8;
    while (bits >= 6 && out.size() < width) {
      out += kAlphabet[(acc >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  while (out.size() < width) out += kAlphabet[(acc << (6 - bits)) & 63], bits = 0;
  return out;
}

namespace {

// Lower case matters: checkSecret compares these digits character by character.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

std::string hashSecret(std::string_view secret) {
  std::string salt(16, '\0');
  std::ifstream random("/dev/urandom", std::ios::binary);
  random.read(salt.data(), static_cast<std::streamsize>(salt.size()));
  if (!random) {
    // no random source: the clock and the address space still make the salt differ between installations
    const auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    salt = std::to_string(t) + std::to_string(reinterpret_cast<uintptr_t>(&salt));
  }
  // The count travels with the text, so secrets hashed earlier still check after kIterations
  // changes. The salt is hashed as raw bytes; only its written form is hexadecimal.
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + hex(salt) + "$" +
         hex(pbkdf2Sha256(secret, salt, kIterations, 32));
}

bool checkSecret(std::string_view secret, std::string_view stored) {
  // pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>
  std::vector<std::string_view> parts;
  size_t from = 0;
  // An empty text still gives one empty part, which the count of four then refuses.
  for (size_t at; (at = stored.find('$', from)) != std::string_view::npos; from = at + 1)
    parts.push_back(stored.substr(from, at - from));
  parts.push_back(stored.substr(from));
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  const unsigned long iterations = std::strtoul(std::string(parts[1]).c_str(), nullptr, 10);
  // The 64 digits are a precondition of the comparison loop below, which indexes that many
  // characters; the upper limit bounds how long a check can run.
  if (iterations == 0 || iterations > 10000000 || parts[2].size() % 2 != 0 || parts[3].size() != 64) return false;
  std::string salt;
  for (size_t i = 0; i < parts[2].size(); i += 2) {
    const std::string byte(parts[2].substr(i, 2));
    char* end = nullptr;
    const long v = std::strtol(byte.c_str(), &end, 16);
    if (!end || *end) return false;
    salt += static_cast<char>(v);
  }
  const std::string digest = hex(pbkdf2Sha256(secret, salt, static_cast<uint32_t>(iterations), 32));
  // compared in full whatever differs, so the time says nothing of where
  unsigned diff = 0;
  for (size_t i = 0; i < 64; ++i) diff |= static_cast<unsigned>(digest[i] ^ parts[3][i]);
  return diff == 0;
}

}  // namespace fondaco::pw
