// Lookups: the check of a code against another table, the selection it opens, the description it shows.
#include "archive/lookup.h"

#include "archive/edit_form.h"
#include "base/text.h"
#include "data/workspace.h"
#include "expr/format.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;

namespace {


}  // namespace

// Keeps the field's existing check and puts the lookup behind it: a value the field's own check
// refuses never reaches `Exec`, and one it accepts goes on to `KV_LOOKUP`.
void CLookUp::attach(CEditFld& field, std::shared_ptr<CLookUp> lookup) {
  field.oLookUp = lookup;
  CEditFld::FieldCheck own = field.bValid;
  // The check holds the lookup weakly and so does not prolong its life. Once the lookup is gone,
  // or when the window is not a `CEDIT`, the field's own check alone decides.
  std::weak_ptr<CLookUp> weak = lookup;
  field.bValid = [own, weak](const Value& value, CWin* win, CEditFld& f) {
    if (own && !own(value, win, f)) return false;
    auto l = weak.lock();
    auto* form = dynamic_cast<CEDIT*>(win);
    return !l || !form || l->Exec(*form, f, false, value);
  };
}

// A prefix "03" and a typed "12" give "0312"; a nil value gives the prefix alone. Text is taken as
// it is, without trimming.
std::string CLookUp::key(CEDIT& owner, const Value& value) const {
  std::string prefix;
  if (const auto* text = std::get_if<std::string>(&cbSeek)) prefix = *text;
  else if (const auto& ask = std::get<std::function<std::string(CEDIT&)>>(cbSeek)) prefix = ask(owner);
  const std::string typed = value.isText() ? value.asText() : value.isNil() ? std::string() : expr::toText(value);
  return prefix + typed;
}

bool CLookUp::Exec(CEDIT& owner, CEditFld& field, bool button, const Value& value) {
  if (!button) return KV_LOOKUP(value, owner, field, *this);
  if (bAction) return bAction(true, *this, field);
  // the selection straight away, the table placed as after a failed search
  if (xbase::Table* t = owner.host().workspace().table(nArea); t && t->eof()) (void)t->goBottom();
  owner.choosingFor(field);
  if (bLook) bLook(false, owner, field);
  return true;
}

bool KV_LOOKUP(const Value& value, CEDIT& owner, CEditFld& field, CLookUp& lookup) {
  data::Workspace& ws = owner.host().workspace();
  xbase::Table* t = ws.table(lookup.nArea);
  if (!t) {
    owner.host().trace("Ricerca su tabella non aperta " + data::tableNumber(lookup.nArea));
    return false;
  }
  const std::string name = field.fieldName().empty() ? field.cName : field.fieldName();
  if (isBlank(value) && lookup.lOkEmpty) {
    if (lookup.lDisplay) owner.Relate(name, "");
    return true;
  }
  bool found = false;
  if (!isBlank(value)) {
    const std::string key = lookup.key(owner, value);
    const bool say = lookup.lMsg;
    // a number without a prefix is sought as a number (a payment term's code), not as its text
    const bool number = value.isNumber() && lookup.key(owner, Value::text("")).empty();
    found = ws.KV_EXIST(lookup.nArea, number ? value : Value::text(key), [say](bool was) { return say && !was; }, true,
                        std::vector<int>{lookup.nOrder}, false);
  }
  if (!found) {
    // the description beside belonged to the code before: a code not found has none
    if (lookup.lDisplay) owner.Relate(name, "");
    // an empty value opens the selection at once, without a message
    if (t->eof()) (void)t->goBottom();
    owner.choosingFor(field);
    if (lookup.bLook) lookup.bLook(false, owner, field);
    return false;
  }
  if (lookup.lDisplay) {
    std::string description;
    if (const auto* text = std::get_if<std::string>(&lookup.nField)) {
      description = *text;
    } else if (const auto* number = std::get_if<int>(&lookup.nField)) {
      Value v;
      std::string error;
      if (*number >= 1 && static_cast<size_t>(*number) <= t->fieldCount() &&
          xbase::readFieldValue(*t, static_cast<size_t>(*number - 1), v, error))
        description = v.isText() ? std::string(trimRight(v.asText())) : expr::toText(v);
    } else if (const auto& ask = std::get<std::function<std::string(CEDIT&, int)>>(lookup.nField)) {
      description = ask(owner, lookup.nArea);
    }
    owner.Relate(name, description);
  }
  return true;
}

std::string choicePrefix(int code) {
  if (code >= 1 && code <= 9) return std::string(1, static_cast<char>('0' + code));
  if (code >= 10 && code < 10 + 26) return std::string(1, static_cast<char>('A' + code - 10));
  return "";
}

}  // namespace fondaco::archive
