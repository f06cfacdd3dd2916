// The nine document types and the two label types, and what the other parts ask of a type: its description,
// its counterparty, whether it is an accounting, fiscal, sales or transport document, whether it shares the
// invoices' numbering, and the key of one document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fondaco::data {

struct DocumentType {
  std::string code, description;  // descriptions all 23 characters long
};

// ATIPIDOC: "01" to "09"; ATIPIETI: the label types "EA" and "EC" of the print layouts.
const std::vector<DocumentType>& ATIPIDOC();
const std::vector<DocumentType>& ATIPIETI();
bool isDocumentType(std::string_view code);

// The description of a document type, else of a label type, else blanks as long as a description.
std::string DESCRTIPODOC(std::string_view code);
// The description in a language ("IT", "EN", "FR", "SP", "RO", "DE"): the catalogue holds the Italian one,
// which every language gets; blanks for a code outside the catalogue.
std::string VEDITIPODOC(std::string_view code, std::string_view language = "IT");

// DEFTIPOANAG: the counterparty of a new document: "C" customer for "01" to "06", "F" supplier for "07" and
// "08", " " for the warehouse movements.
std::string DEFTIPOANAG(std::string_view code);
// DOCCONTAB: the accounting documents "01", "02", "03", "04", "06", "07".
bool DOCCONTAB(std::string_view code);
// DOCVENDITA: the sales documents "01", "02", "04" and "06" ("05" instead of "06" with `deliveryBase`), with
// the credit notes "03" and the delivery notes "05" when asked.
bool DOCVENDITA(std::string_view code, bool deliveryBase = false, bool creditNotes = false, bool deliveryNotes = false);
// IsFiscale: "01" to "06".
bool IsFiscale(std::string_view code);
// DOCTRASP: "01,05,08," and `extra`: the types whose header carries transport data.
std::string DOCTRASP(std::string_view extra = "");
bool carriesTransport(std::string_view code);
// The invoice numbering family: "01", "02", "04", "06", and "03" when its counterparty is a customer.
bool inInvoiceFamily(std::string_view code, std::string_view partyKind);
// The family's members in the order the uniqueness check looks at them.
const std::vector<std::string>& invoiceFamily();

// cKeyDoc: type (2) + letter (2) + number as 10 digits + counterparty code (6).
std::string cKeyDoc(std::string_view type, std::string_view letter, int64_t number, std::string_view party);

}  // namespace fondaco::data
