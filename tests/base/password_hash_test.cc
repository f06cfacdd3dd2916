// Stored passwords: the digest functions against their published test vectors, and the stored text.
#include <gtest/gtest.h>

#include "base/password_hash.h"

namespace fondaco::pw {
namespace {

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}
std::string hex(const std::array<uint8_t, 32>& d) {
  return hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

TEST(PasswordHash, DigestsGiveThePublishedTestVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(hex(hmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hex(pbkdf2Sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(hex(pbkdf2Sha256("Password", "NaCl", 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

// The same id and password always give the same text of the field's width (blanks and case of the id do not
// matter, trailing blanks of the password neither); another id or password gives another; no password stays
// blank.
TEST(PasswordHash, StoredPasswordsAreFixedWidthDeterministicAndSaltedByTheUser) {
  const std::string main = storedPassword("MAIN      ", "Segreta99      ");
  EXPECT_EQ(main.size(), 15u);
  EXPECT_EQ(main, storedPassword("main", "Segreta99"));
  EXPECT_NE(main, storedPassword("UT02", "Segreta99"));
  EXPECT_NE(main, storedPassword("MAIN", "Segreta98"));
  EXPECT_EQ(main.find("Segreta"), std::string::npos);
  EXPECT_NE(main.back(), ' ');
  EXPECT_EQ(main.find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_EQ(storedPassword("MAIN", "               "), std::string(15, ' '));
  EXPECT_EQ(storedPassword("MAIN", "x", 20).size(), 20u);
}

}  // namespace
}  // namespace fondaco::pw
