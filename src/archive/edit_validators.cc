// The validators a module gives its fields: a free code (within a prefix), a record's code typed only on
// insert, a sign flag.
#include "archive/edit_form.h"

#include <algorithm>
#include <cmath>

#include "archive/browse.h"
#include "archive/edit_form_detail.h"
#include "archive/keys.h"
#include "archive/lookup.h"
#include "archive/view.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;
using namespace form_detail;

// ---- validators ----

namespace form_detail {

// Whether a record of the form's table holds the code in the order (deleted ones as asked).
// Two codes alike: texts without their trailing blanks, numbers by value.
bool sameCode(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return a.asNumber() == b.asNumber();
  if (a.isText() && b.isText()) return trimRight(a.asText()) == trimRight(b.asText());
  return false;
}

bool codeHeld(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix) {
  data::Workspace& ws = form.host().workspace();
  xbase::Table* t = ws.table(form.nArea);
  if (!t || !(value.isText() || value.isNumber())) return false;
  // a text code is sought at the field's width; a numeric one (a bank's number) by its value
  Value key = value;
  if (value.isText() && field.fieldIndex() >= 0)
    key = Value::text(padRight(value.asText(), t->field(static_cast<size_t>(field.fieldIndex())).width));
  if (prefix && key.isText()) key = Value::text(prefix(form) + key.asText());
  auto c = ws.newCursor(form.nArea);
  if (!c || !c->setOrder(order)) return false;
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(hideDeleted);
  auto found = c->seek(key);
  bool held = found && *found;
  // the form's own record keeps its code
  while (held && !form.lAppend && c->recNo() == form.nRecord) {
    if (!c->skip(1) || c->eof()) {
      held = false;
      break;
    }
    if (key.isText()) {
      held = c->keyBegins(key.asText());
    } else {
      Value next;
      std::string error;
      held = field.fieldIndex() >= 0 && xbase::readFieldValue(*c, static_cast<size_t>(field.fieldIndex()), next, error) &&
             sameCode(next, key);
    }
  }
  t->setDeletedHidden(hidden);
  return held;
}

bool codeFree(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, bool message,
              const CodePrefix& prefix) {
  const std::string name = field.fieldName().empty() ? field.cName : field.fieldName();
  form.aUnique[name] = {order, prefix};
  if (!form.lAppend && sameCode(value, form.GetBufOrg(name))) return true;
  if (!codeHeld(form, field, value, order, hideDeleted, prefix)) return true;
  const std::string shown = value.isText() ? std::string(trimBlanks(value.asText())) : expr::toText(value);
  if (message) say(form.host(), {"Codice [" + std::string(trimBlanks(shown)) + "] gi\xE0 esistente."});
  return false;
}

}  // namespace form_detail

bool CTRLCOD(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix) {
  return !isBlank(value) && codeFree(form, field, value, order, hideDeleted, true, prefix);
}

bool CTRLINCODICE(CEDIT& form, CEditFld& field, const Value& value, int order, bool message, const CodePrefix& prefix,
                  bool hideDeleted) {
  return isBlank(value) || codeFree(form, field, value, order, hideDeleted, message, prefix);
}

void insertOnly(CEditFld& field) {
  field.bWhen = [](const Value&, CWin* win, CEditFld&) { return static_cast<CEDIT*>(win)->lAppend; };
}

void newCodeOnly(CEditFld& field, int order) {
  insertOnly(field);
  field.bValid = [order](const Value& value, CWin* win, CEditFld& f) { return CTRLCOD(*static_cast<CEDIT*>(win), f, value, order); };
}

bool CTRLFLAG(const Value& value) {
  if (!value.isText()) return false;
  const std::string_view v = trimBlanks(value.asText());
  return v == "-" || v == "=" || v == "+";
}

}  // namespace fondaco::archive
