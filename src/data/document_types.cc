// The document types' catalogue and predicates.
#include "data/document_types.h"

#include <algorithm>
#include <cstdio>

#include "base/program_text.h"
#include "base/text.h"

namespace fondaco::data {

namespace {

// Holds the fixed lists of two-character codes and answers questions about a code by comparing it
// with them or with short lists of its own. Codes are first brought to one form by code2, so
// blanks around them do not matter. Document descriptions share this width, which the longest,
// "Fattura accompagnatoria", fills exactly.
constexpr size_t kDescription = 23;

// Pads but neither cuts nor adds zeros: " 1" becomes "1 " and does not match "01", and "011" stays
// three characters long.
std::string code2(std::string_view code) { return padRight(std::string(trimBlanks(code)), 2); }

bool oneOf(std::string_view code, std::initializer_list<const char*> list) {
  const std::string c = code2(code);
  return std::any_of(list.begin(), list.end(), [&c](const char* x) { return c == x; });
}

}  // namespace

const std::vector<DocumentType>& ATIPIDOC() {
  static const std::vector<DocumentType> types = [] {
    std::vector<DocumentType> t{{"01", "Fattura accompagnatoria"}, {"02", "Nota debito"},
                                {"03", "Nota credito"},            {"04", "Fattura immediata"},
                                {"05", "Documento di trasporto"},  {"06", "Fattura da d.d.t."},
                                {"07", "Fattura di acquisto"},     {"08", "Carico da d.d.t."},
                                {"09", "Movim. di magazzino"}};
    for (auto& d : t) d.description = padRight(d.description, kDescription);
    return t;
  }();
  return types;
}

// These descriptions are 18 characters long and, unlike the document ones, are not padded to
// kDescription.
const std::vector<DocumentType>& ATIPIETI() {
  static const std::vector<DocumentType> types{{"EA", "Etichette articoli"}, {"EC", "Etichette clienti "}};
  return types;
}

bool isDocumentType(std::string_view code) {
  const std::string c = code2(code);
  return std::any_of(ATIPIDOC().begin(), ATIPIDOC().end(), [&c](const DocumentType& d) { return d.code == c; });
}

std::string DESCRTIPODOC(std::string_view code) {
  const std::string c = code2(code);
  for (const auto& d : ATIPIDOC())
    if (d.code == c) return d.description;
  for (const auto& d : ATIPIETI())
    if (d.code == c) return d.description;
  return std::string(kDescription, ' ');
}

// Searches the document types alone, so "EA" gives blanks here but "Etichette articoli" from
// DESCRTIPODOC.
std::string VEDITIPODOC(std::string_view code, std::string_view) {
  const std::string c = code2(code);
  for (const auto& d : ATIPIDOC())
    if (d.code == c) return d.description;
  return std::string(kDescription, ' ');
}

std::string DEFTIPOANAG(std::string_view code) {
  if (oneOf(code, {"01", "02", "03", "04", "05", "06"})) return "C";
  if (oneOf(code, {"07", "08"})) return "F";
  return " ";
}

bool DOCCONTAB(std::string_view code) { return oneOf(code, {"01", "02", "03", "04", "06", "07"}); }

// The base holds either "05" or "06", never both; deliveryNotes can add "05" to the second base
// and changes nothing in the first.
bool DOCVENDITA(std::string_view code, bool deliveryBase, bool creditNotes, bool deliveryNotes) {
  const bool base = deliveryBase ? oneOf(code, {"01", "02", "04", "05"}) : oneOf(code, {"01", "02", "04", "06"});
  return base || (creditNotes && oneOf(code, {"03"})) || (deliveryNotes && oneOf(code, {"05"}));
}

bool IsFiscale(std::string_view code) { return oneOf(code, {"01", "02", "03", "04", "05", "06"}); }

std::string DOCTRASP(std::string_view extra) { return "01,05,08," + std::string(extra); }

bool carriesTransport(std::string_view code) { return oneOf(code, {"01", "05", "08"}); }

// "03" belongs unless the party kind is "F"; a blank kind lets it in.
bool inInvoiceFamily(std::string_view code, std::string_view partyKind) {
  if (oneOf(code, {"01", "02", "04", "06"})) return true;
  return oneOf(code, {"03"}) && trimBlanks(partyKind) != "F";
}

// Lists "03" without the party test of inInvoiceFamily.
const std::vector<std::string>& invoiceFamily() {
  static const std::vector<std::string> family{"01", "02", "04", "06", "03"};
  return family;
}

// Fixed-width pieces in the order of the document key in dictionary_relations.cc: "01", "A", 42,
// "C1" gives "01A 0000000042C1    ". Parties alike in their first six characters get the same
// piece.
std::string cKeyDoc(std::string_view type, std::string_view letter, int64_t number, std::string_view party) {
  char digits[16];
  // The remainder keeps ten digits at most, so the text fits the buffer: 10000000001 is written as
  // 0000000001, and a negative number as zeros.
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(number < 0 ? 0 : number % 10000000000LL));
  return code2(type) + padRight(std::string(letter).substr(0, 2), 2) + digits +
         padRight(std::string(party).substr(0, 6), 6);
}

}  // namespace fondaco::data
