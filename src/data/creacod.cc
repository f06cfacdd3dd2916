// CREACOD.
#include "data/creacod.h"

#include <cstdlib>

#include "expr/expr.h"
#include "expr/helpers.h"
#include "xbase/table_env.h"

namespace fondaco::data {

namespace {

// Puts back the position, order and deleted-records setting on every way out.
class SavedPosition {
 public:
  explicit SavedPosition(xbase::Table& t) : t_(t), recNo_(t.recNo()), order_(t.order()), hidden_(t.deletedHidden()) {}
  ~SavedPosition() {
    t_.setDeletedHidden(hidden_);
    (void)t_.setOrder(order_);
    (void)t_.goTo(recNo_);
  }

 private:
  xbase::Table& t_;
  uint32_t recNo_;
  int order_;
  bool hidden_;
};

double valuePlusOne(xbase::Table& t, const std::string& field) {
  xbase::TableEnvironment env(t, "");
  expr::Error err;
  auto prog = expr::Program::compile(field, &env, &err);
  if (!prog) return 1;
  expr::Value v;
  if (!prog->evaluate(v, &err)) return 1;
  if (v.isNumber()) return v.asNumber() + 1;
  if (v.isText()) return std::atof(v.asText().c_str()) + 1;
  return 1;
}

}  // namespace

double CREACOD(xbase::Table& t, const std::string& field, const CreacodOptions& o) {
  SavedPosition saved(t);
  if (o.includeDeleted) t.setDeletedHidden(false);
  if (!t.setOrder(o.order)) return 1;
  if (o.prefix.empty()) {
    if (!(o.first ? t.goTop() : t.goBottom()) || t.eof()) return 1;
    return valuePlusOne(t, field);
  }
  // The successor of the prefix, then one record back: the last key that begins with the prefix, if any.
  auto found = t.seek(expr::Value::text(expr::helpers::nextVal(o.prefix, false)), /*soft=*/true);
  if (!found) return 1;
  auto back = t.eof() ? t.goBottom() : t.skip(-1);
  if (!back || t.bof() || t.eof()) return 1;
  auto key = t.currentKey(static_cast<size_t>(o.order - 1));
  if (!key || key->compare(0, o.prefix.size(), o.prefix) != 0) return 1;
  return valuePlusOne(t, field);
}

}  // namespace fondaco::data
