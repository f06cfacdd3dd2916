// The check digit of a VAT number and the check character of a fiscal code.
#include "masterdata/party_codes.h"

#include <array>
#include <cctype>

#include "base/text.h"

namespace fondaco::masterdata {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return c >= 'A' && c <= 'Z'; }

// A fiscal code's character in an odd place (the first, third, ...), worth its number in this table.
int oddValue(char c) {
  static constexpr std::array<int, 26> kValues{1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                               20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
  return kValues[static_cast<size_t>(digit(c) ? c - '0' : c - 'A')];
}
int evenValue(char c) { return digit(c) ? c - '0' : c - 'A'; }

// The letters that stand for digits in a homonym's code, 0 to 9.
bool digitOrHomonym(char c) {
  static constexpr std::string_view kHomonym = "LMNPQRSTUV";
  return digit(c) || kHomonym.find(c) != std::string_view::npos;
}

std::string upperTrimmed(std::string_view text) {
  std::string out(trimBlanks(text));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool italianVatNumber(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text)
    if (!digit(c)) return false;
  int sum = 0;
  for (size_t i = 0; i < 10; ++i) {
    int d = text[i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return (10 - sum % 10) % 10 == text[10] - '0';
}

bool italianFiscalCode(std::string_view text) {
  if (text.size() == 11) return italianVatNumber(text);
  if (text.size() != 16) return false;
  // surname, name, year, month, day, place, check: LLLLLL DD L DD LDDD L
  static constexpr std::string_view kShape = "LLLLLLDDLDDLDDDL";
  for (size_t i = 0; i < 16; ++i) {
    const char c = text[i];
    if (kShape[i] == 'L' ? !letter(c) : !digitOrHomonym(c)) return false;
  }
  int sum = 0;
  for (size_t i = 0; i < 15; ++i) sum += i % 2 == 0 ? oddValue(text[i]) : evenValue(text[i]);
  return text[15] == static_cast<char>('A' + sum % 26);
}

std::string vatNumberProblem(std::string_view text, bool foreign) {
  std::string v = upperTrimmed(text);
  if (v.empty() || foreign) return "";
  if (v.size() == 13 && v.rfind("IT", 0) == 0) v = v.substr(2);  // the EU prefix of an Italian number
  if (italianVatNumber(v)) return "";
  return "Partita IVA non valida: sono 11 cifre, l'ultima di controllo.";
}

std::string fiscalCodeProblem(std::string_view text, bool foreign) {
  const std::string v = upperTrimmed(text);
  if (v.empty() || foreign || italianFiscalCode(v)) return "";
  return "Codice fiscale non valido: 16 caratteri con l'ultimo di controllo, o le 11 cifre di una societ\xE0.";
}

}  // namespace fondaco::masterdata
