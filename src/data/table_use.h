// The calling convention of every routine that works on tables, written once: the routine's own open list,
// the positions of the tables it shares with its caller put back, each record locked just before it is
// written, stamped and released, and everything it opened closed however it returns.
//
//   TableUse use(ws);
//   if (!use.open({shared(kArticles), shared(kStock)})) return false;   // the user was told; nothing stays open
//   ws.select(17); ... ws.SCOPESEEK(...) ...
//   use.change(17, [&](xbase::Table& t) { return t.setNumber(t.fieldIndex("Esis"), esis).isOk(); });
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/workspace.h"

namespace fondaco::data {

class TableUse {
 public:
  // Remembers the positions of every open table (unless `restorePositions` is false).
  explicit TableUse(Workspace& ws, Owner owner = nullptr, bool restorePositions = true);
  // Closes what this use opened (for its owner), then puts the remembered positions back.
  ~TableUse();
  TableUse(const TableUse&) = delete;
  TableUse& operator=(const TableUse&) = delete;

  // KV_OPEN into this use's open list; false when a table could not be opened (none of this use's stay open).
  bool open(const std::vector<std::string>& codes);
  // Changes the current record of table n: lock (KV_BLOCCATO), `edit`, stamp with `mode` (RECLOG), write and
  // release. False when the lock was refused, `edit` said no (what it had set is forgotten: the record stays
  // as it was), or the record could not be written.
  bool change(int n, const std::function<bool(xbase::Table&)>& edit, std::string_view mode = "M");
  // Appends a record to table n (KV_LOCKAPPEND, stamped "I"), lets `fill` set it, writes and releases it; when
  // `fill` says no, the record is taken back.
  bool append(int n, const std::function<bool(xbase::Table&)>& fill);

  const OpenList& aOpen() const { return aOpen_; }
  Workspace& workspace() { return ws_; }

 private:
  bool finish(xbase::Table& t, uint32_t recNo, bool ok);

  Workspace& ws_;
  Owner owner_;
  OpenList aOpen_;
  std::vector<SavedPosition> saved_;
  bool restore_;
};

}  // namespace fondaco::data
