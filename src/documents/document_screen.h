// Document entry (`M_DOCUM`, `C_MOVIM`): one screen per document type over its rows (table 22) filtered on
// the current document, the header summary above and the totals below; Ctrl+F2 a new document and Ctrl+F3
// its header through the header form (numbered under the numbering lock), F2/F3 the rows through the row
// form, whose write moves stock as one unit (`rowWriteUnit`), Del a row with its stock.
#pragma once

#include <memory>
#include <string>

#include "archive/screen.h"
#include "archive/view.h"
#include "documents/document.h"

namespace fondaco::documents {

// "Gestione > Documenti": the type asked, then its screen.
void M_DOCUM(archive::Host& host, const DocumentSettings& settings);
// The screen of a type, on the last document of the type (or on `key` when given).
std::shared_ptr<archive::CVIEW> documentScreen(archive::Host& host, const DocumentSettings& settings,
                                               const std::string& type, const std::string& key = "");
// The document object a screen works with (none for another module).
CLSDOCUM* documentOf(archive::CVIEW& view);

const archive::Screen& documentRowsScreen(const std::string& type);
// The header form of a type: the fields the type has, on the pages "Anagrafici", "Contabili" and, for
// documents that travel, "Trasporto".
const archive::Screen& documentHeaderScreen(const std::string& type);

}  // namespace fondaco::documents
