// What the edit form's files share inside the framework: a field's blank value, a message said once, a
// view switched for every window. Not for other layers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/host.h"
#include "expr/value.h"
#include "xbase/table.h"

namespace fondaco::archive::form_detail {

using expr::Value;


// The blank value of a table field: what a new record holds.
inline Value blankOf(const xbase::FieldDef& f) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y': return Value::number(0, f.width, f.decimals);
    case 'D':
    case 'T': return Value::date(cal::kEmpty);
    case 'L': return Value::logical(false);
    case 'M':
    case 'G': return Value::text("");
    default: return Value::text(std::string(f.width, ' '));
  }
}

inline void say(Host& host, std::vector<std::string> lines, const std::string& title = "") {
  host.port().message(lines, title, true, 0);
}

// A view switched in one window goes to the application, and from it to every other open window; the
// guard keeps those windows from handing it on again.
inline void propagateView(Host& host, bool propagate, const std::function<void(Host&)>& set) {
  if (!propagate || host.viewGuard) return;
  host.viewGuard = true;
  set(host);
  host.viewGuard = false;
}

}  // namespace fondaco::archive::form_detail

namespace fondaco::archive {
class CEDIT;
class CEditFld;
using CodePrefix = std::function<std::string(CEDIT&)>;
namespace form_detail {
// Whether a record of the form's table other than the form's own holds the code in the order (records
// marked deleted counted unless `hideDeleted`), the code within `prefix` when given.
bool codeHeld(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, const CodePrefix& prefix);
}  // namespace form_detail
}  // namespace fondaco::archive
