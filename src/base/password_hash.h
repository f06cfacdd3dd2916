// Stored passwords: a slow, salted one-way digest (PBKDF2 with HMAC-SHA-256, the user id as salt) written in
// as many characters as the password field holds. The same user id and password always give the same text,
// so a profile is still found by seeking user id + stored password, as the profiles' index expects; nobody
// who reads the table learns a password from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace fondaco::pw {

// SHA-256 of the bytes (FIPS 180-4).
std::array<uint8_t, 32> sha256(std::string_view data);
// HMAC-SHA-256 (RFC 2104).
std::array<uint8_t, 32> hmacSha256(std::string_view key, std::string_view data);
// PBKDF2 with HMAC-SHA-256 (RFC 8018): `length` bytes.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations, size_t length);

// The text stored for a password: blank for a blank password (no password), otherwise the digest of the
// password (trailing blanks ignored) salted with the user id (blanks ignored, any case), in `width`
// characters of [A-Za-z0-9./] that never end in a blank.
std::string storedPassword(std::string_view userId, std::string_view password, size_t width = 15);

constexpr uint32_t kIterations = 100000;

// A secret kept in a setting (the maintenance password): "pbkdf2-sha256$<iterations>$<salt>$<digest>", salt
// and digest in hexadecimal, the salt random. Nothing in it gives the secret back.
std::string hashSecret(std::string_view secret);
// Whether `secret` is the one `stored` was made from; false for an empty or malformed `stored`.
bool checkSecret(std::string_view secret, std::string_view stored);

}  // namespace fondaco::pw
