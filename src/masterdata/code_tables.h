// The generic code tables (`M_TABEL`): small lists of codes and descriptions kept together in table 12, one
// list per two-character type ("PO" ports, "MP" payment means, ...), each shown by the same module with the
// type as its filter prefix; and the export of a list to a table file and its import back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"

namespace fondaco::masterdata {

using archive::CLookUp;
using archive::CVIEW;
using archive::Host;

struct CodeTableType {
  std::string type, description;
  int codeLength = 6;
  std::string picture = "!!!!!!";
};
// The known types: "CO" colori, "SE" taglie articoli, "CC" centri di costo (6 characters), "PO" tipi di
// porto, "MP" mezzi di pagamento (4 characters).
const std::vector<CodeTableType>& codeTableTypes();

struct CodeTableArgs {
  bool lRetSel = false;
  std::string cTab;  // the type shown
  bool lFromMenu = true;
  int nArea = 12;      // the list's table
  int nAreaAlle = 11;  // the attachments table (export and import)
};

// The declared screen of a list (made once per list).
const archive::Screen& codeTableScreen(const CodeTableArgs& args);
std::shared_ptr<CVIEW> codeTableModule(Host& host, const CodeTableArgs& args);
// In selection mode: the first code-length characters of the chosen record's code.
expr::Value M_TABEL(Host& host, const CodeTableArgs& args);

// The lookup of a list's code (key prefix the type, description `Descri`, empty accepted).
std::shared_ptr<CLookUp> codeTableLookup(Host& host, const std::string& type);

// Export (F12) and import (F11) of the list open in the module's browse; see the module's commands.
void Esporta(CVIEW& view, const std::string& type, int nArea, int nAreaAlle);
// The import takes the rows of the list `type`, and those of other known lists into their own lists only when
// the user chooses that; every value goes in as it is or the import is refused whole (never cut), codes are
// made upper case as the form makes them and must be new to their list; attachments come by their base names,
// never through a link.
void Importa(CVIEW& view, const std::string& type, int nArea, int nAreaAlle);

}  // namespace fondaco::masterdata
