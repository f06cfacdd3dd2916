// The access check against the rights tables.
#include "archive/access.h"

#include <cstdio>
#include <vector>

#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"

namespace fondaco::archive {

namespace {

// Empty parts are kept, so positions stay meaningful: "A,,B" gives "A", "" and "B". Empty input
// gives one empty part.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t at = s.find(sep, from);
    out.emplace_back(trimBlanks(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from)));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

// A field the table lacks reads as empty, just like a blank one, so it grants nothing. Upper case
// lets callers compare with "S" and "OK" directly.
std::string field(xbase::Table& t, const char* name) {
  const int i = t.fieldIndex(name);
  return i < 0 ? std::string() : cp::upper(trimBlanks(t.raw(static_cast<size_t>(i))));
}

// Whether `value` is exactly one of the comma-separated values of `entry`.
bool listed(const std::string& value, const std::string& entry) {
  for (const auto& v : split(entry, ','))
    if (!v.empty() && v == value) return true;
  return false;
}

}  // namespace

// A global right decides alone; otherwise the table's own right is needed, narrowed by any
// restriction on the active order. The lookups change the current work area, so it is saved first
// and restored once the fields are copied.
AccessRights checkAccess(data::Workspace& ws, const AccessQuery& q) {
  AccessRights out;
  if (q.table > q.catalogueSize) return out;
  const auto saved = ws.KV_TOTALAMB();
  // The id is padded to its full width because the table number follows it in the second key:
  // "ANNA" at width 6 with table 8 seeks "ANNA    8".
  const std::string id = padRight(q.user, static_cast<size_t>(q.lenUserId));
  // global rights
  bool hasProfile = false;
  std::string global[4];
  if (xbase::Table* t7 = ws.table(data::tables::kRights)) {
    ws.select(data::tables::kRights);
    if (t7->setOrder(1) && ws.SCOPESEEK(expr::Value::text(id), false)) {
      hasProfile = true;
      global[0] = field(*t7, "USER_VIS");
      global[1] = field(*t7, "USER_INS");
      global[2] = field(*t7, "USER_MOD");
      global[3] = field(*t7, "USER_DEL");
    }
  }
  // the table's rights and restrictions
  bool hasTable = false;
  std::string own[4], filters, counts;
  if (xbase::Table* t8 = ws.table(data::tables::kTableRights)) {
    ws.select(data::tables::kTableRights);
    char area[8];
    std::snprintf(area, sizeof area, "%3d", q.table % 1000);
    if (t8->setOrder(1) && ws.SCOPESEEK(expr::Value::text(id + area), false)) {
      hasTable = true;
      own[0] = field(*t8, "U_VIS");
      own[1] = field(*t8, "U_INS");
      own[2] = field(*t8, "U_MOD");
      own[3] = field(*t8, "U_DEL");
      filters = field(*t8, "U_FILTERS");
      counts = field(*t8, "CNTFILTRO");
    }
  }
  ws.KV_RIPRIAMB(saved);

  // the part of the filter prefix the restriction of the active order designates; "OK" or none: no limit
  bool restricted = false;
  std::string part;
  if (!filters.empty()) {
    // An item is order, start, length; the first one for the active order decides. With order 2,
    // "2,1,3" takes "ABC" from the filter "ABC001".
    for (const auto& item : split(filters, '|')) {
      const auto f = split(item, ',');
      if (f.empty() || std::atoi(f[0].c_str()) != q.order || f[0].empty()) continue;
      if (f.size() >= 2 && f[1] == "OK") break;
      if (f.size() < 3) break;
      // The start counts from 1 and is raised to 1 if lower; a negative length becomes 0.
      const int start = std::max(1, std::atoi(f[1].c_str())), length = std::max(0, std::atoi(f[2].c_str()));
      restricted = true;
      const std::string filter = cp::upper(q.filter);
      // A start past the end of the filter would make substr throw, so the part is left empty;
      // then only "*" can still allow the operation.
      part = static_cast<size_t>(start - 1) < filter.size() ? filter.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)) : "";
      part = std::string(trimBlanks(part));
      break;
    }
  }
  // Entries go by operation: 0 view, 1 insert, 2 modify, 3 delete.
  const auto entries = split(counts, '|');
  auto entry = [&](int op) { return static_cast<size_t>(op) < entries.size() ? entries[static_cast<size_t>(op)] : std::string(); };
  // "*" accepts any part and "~" borrows the view list. With "A,B|*|~|A" and part "B", a user
  // holding all four table rights may view, insert and modify, but not delete.
  auto allowed = [&](int op) {
    if (global[op] == "S") return true;
    if (!hasTable || own[op] != "S") return false;
    if (!restricted) return true;
    const std::string e = entry(op);
    return e == "*" || (!part.empty() && listed(part, e)) || (e == "~" && !part.empty() && listed(part, entry(0)));
  };
  out.allowed = allowed(0);
  out.profile = hasProfile;
  // Without a global profile record, table rights can still grant viewing, but never a change.
  if (!out.allowed || !hasProfile) {
    out.insert = out.modify = out.remove = false;
    return out;
  }
  out.insert = allowed(1);
  out.modify = allowed(2);  // without it the edit form only shows the record
  out.remove = allowed(3);
  return out;
}

}  // namespace fondaco::archive
