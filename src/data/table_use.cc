// The calling convention of table routines.
#include "data/table_use.h"

#include "expr/value.h"

namespace fondaco::data {

TableUse::TableUse(Workspace& ws, Owner owner, bool restorePositions)
    : ws_(ws), owner_(owner), restore_(restorePositions) {
  if (restore_) saved_ = ws_.KV_TOTALAMB();
}

TableUse::~TableUse() {
  ws_.KV_CLOSE(aOpen_, owner_);
  if (restore_) ws_.KV_RIPRIAMB(saved_);
}

bool TableUse::open(const std::vector<std::string>& codes) { return ws_.KV_OPEN(aOpen_, codes, owner_); }

bool TableUse::finish(xbase::Table& t, uint32_t recNo, bool ok) {
  xbase::Status s = t.unlockRecord(recNo);
  if (!s) {
    ws_.host().log("Trace.log", {expr::Value::text("errore scrittura " + t.path() + " rec." +
                                                   std::to_string(recNo) + ": " + s.message())});
    return false;
  }
  return ok;
}

bool TableUse::change(int n, const std::function<bool(xbase::Table&)>& edit, std::string_view mode) {
  ws_.select(n);
  xbase::Table* t = ws_.table(n);
  if (!t || !ws_.KV_BLOCCATO()) return false;
  const uint32_t r = t->recNo();
  const bool ok = edit(*t);
  if (ok) ws_.RECLOG(mode);
  else (void)t->discardChange();  // a refused edit leaves the record as it was, whatever it had set
  return finish(*t, r, ok);
}

bool TableUse::append(int n, const std::function<bool(xbase::Table&)>& fill) {
  ws_.select(n);
  xbase::Table* t = ws_.table(n);
  if (!t || !ws_.KV_LOCKAPPEND()) return false;
  const uint32_t r = t->recNo();
  if (!fill(*t)) {
    // a record that could not be filled is taken back: nothing half written stays
    (void)t->cancelAppend();
    return false;
  }
  return finish(*t, r, true);
}

}  // namespace fondaco::data
