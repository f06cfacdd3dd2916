// The Italian form of a party's tax numbers: the VAT number (partita IVA: 11 digits, the last a check digit)
// and the fiscal code (codice fiscale: 16 characters with a check letter, or a company's 11 digits). A
// foreign party is not held to them.
#pragma once

#include <string>
#include <string_view>

namespace fondaco::masterdata {

// Whether the text is 11 digits whose last is the check digit of the first ten.
bool italianVatNumber(std::string_view text);
// Whether the text is a person's fiscal code (letters and digits in their places, digits possibly replaced
// by the letters of a homonym's code, the last letter the check character) or a company's 11-digit one.
bool italianFiscalCode(std::string_view text);

// What is wrong with a VAT number or a fiscal code typed for a party ("" when nothing is): empty is
// accepted, a foreign party's numbers are not checked.
std::string vatNumberProblem(std::string_view text, bool foreign);
std::string fiscalCodeProblem(std::string_view text, bool foreign);

}  // namespace fondaco::masterdata
