// Choosing a document type: the pop-up menu "Tipo Documento" (`SCELTATIPODOC`) and the check of a type typed
// into a form (`CTRLTIPODOC`), which offers the menu for a code that is not a type.
#pragma once

#include <string>
#include <vector>

#include "archive/edit_form.h"
#include "data/document_types.h"
#include "ui/port.h"

namespace fondaco::masterdata {

// The menu's entries for the types: the key (the code's number as a digit, "A" for 10 and on), " - ", the
// description; then "T - Termina".
std::vector<std::string> typeMenuItems(const std::vector<data::DocumentType>& types);
// SCELTATIPODOC: the code chosen, or "" for "T - Termina" and a menu closed.
std::string SCELTATIPODOC(ui::UserPort& port, const std::vector<data::DocumentType>& types = data::ATIPIDOC());
// CTRLTIPODOC: an empty value or a type's code (with `labels`, also "EA" and "EC") is accepted; otherwise the
// menu "Tipo di documento" offers the types, and the one chosen goes into the form's field.
bool CTRLTIPODOC(const expr::Value& value, archive::CEDIT& form, const std::string& field, bool labels = false);

}  // namespace fondaco::masterdata
