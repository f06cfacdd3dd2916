// The document type's menus.
#include "masterdata/type_choice.h"

#include "base/text.h"

namespace fondaco::masterdata {

std::vector<std::string> typeMenuItems(const std::vector<data::DocumentType>& types) {
  std::vector<std::string> items;
  for (const auto& t : types) {
    const int n = std::atoi(t.code.c_str());
    // Adding 55 turns 10 into 'A' (65) and 11 into 'B', while 1 to 9 become the digits themselves.
    const std::string key = n > 0 && n < 10 ? std::string(1, static_cast<char>('0' + n))
                                            : std::string(1, static_cast<char>(55 + n));
    items.push_back(key + " - " + t.description);
  }
  items.push_back("T - Termina");
  return items;
}

std::string SCELTATIPODOC(ui::UserPort& port, const std::vector<data::DocumentType>& types) {
  const int chosen = port.choose("Tipo Documento", typeMenuItems(types), 1);
  // Choices are 1-based and follow the order of `types`; the closing entry sits at size + 1, so
  // with 14 types a choice of 15 gives "" just as 0 does.
  if (chosen < 1 || static_cast<size_t>(chosen) > types.size()) return "";
  return types[static_cast<size_t>(chosen) - 1].code;
}

bool CTRLTIPODOC(const expr::Value& value, archive::CEDIT& form, const std::string& field, bool labels) {
  const std::string code(trimBlanks(value.isText() ? value.asText() : std::string()));
  if (code.empty() || data::isDocumentType(code)) return true;
  std::vector<data::DocumentType> offered;
  if (labels) {
    // The label types come ahead of the document types in the menu; a code that matches one
    // returns before any menu opens.
    for (const auto& t : data::ATIPIETI()) {
      if (t.code == code) return true;
      offered.push_back(t);
    }
  }
  for (const auto& t : data::ATIPIDOC()) offered.push_back(t);
  std::vector<std::string> items;
  for (const auto& t : offered) items.push_back(t.code + " - " + t.description);
  const int chosen = form.host().port().choose("Tipo di documento", items, 1);
  // `items` and `offered` run in parallel, so choice 3 is `offered[2]`; outside the range the
  // check fails and the field's buffer stays as it was.
  if (chosen < 1 || static_cast<size_t>(chosen) > offered.size()) return false;
  form.SetBuf(field, expr::Value::text(offered[static_cast<size_t>(chosen) - 1].code));
  form.redisplay();
  return true;
}

}  // namespace fondaco::masterdata
