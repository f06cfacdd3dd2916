// The movement reasons (`M_CAUSA`, table 20): what a document row does to stock, as fourteen effect flags,
// each "+", "-" or "="; the reasons of each document type, its default one (`GETCAUSA`), whether a reason
// loads or unloads stock (`CTRLFLAGSCAUSA`), and the effect the stock update reads.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/lookup.h"
#include "archive/screen.h"
#include "archive/view.h"
#include "data/workspace.h"

namespace fondaco::masterdata {

// The seven counters a reason moves, in quantity and in value, in the order the flags are listed.
enum class Counter { kIn, kOut, kOrdered, kCommitted, kInitialOnHand, kInitialOrdered, kInitialCommitted };
inline constexpr size_t kCounters = 7;
// The field names of the flags: quantities ("qIn", ...) and values ("vIn", ...), in Counter order.
const std::array<const char*, kCounters>& quantityFlags();
const std::array<const char*, kCounters>& valueFlags();

// What a reason does to stock.
struct ReasonEffect {
  std::string code, type, description;
  std::array<int, kCounters> quantity{}, value{};  // +1, -1 or 0 per counter
  bool twoWarehouses = false;  // Flag2: goods move from the first warehouse to the second
  std::string warehouse1, warehouse2;
  int valuation = 1;  // 1 sale price, 2 purchase cost
  // The flags of the second warehouse of a transfer: "in" and "out" swapped.
  ReasonEffect secondWarehouse() const;
};

// The sign a flag stands for: +1, -1, 0 ("=", blank or anything else).
int flagSign(std::string_view flag);
// The reason's effect; none when there is no such reason.
std::optional<ReasonEffect> reasonEffect(data::Workspace& ws, const std::string& code);
// CTRLFLAGSCAUSA: 1 the reason loads stock (a "+" in qInizEsis1 or qIn, or qOut "-"), 2 it unloads it (a "-"
// there, or qOut "+"), 0 otherwise, for an unknown reason, and for a transfer unless `transfers`.
int CTRLFLAGSCAUSA(data::Workspace& ws, const std::string& code, bool transfers = true);
// GETCAUSA: the type's reason marked default (the first in order 2), else its first reason, else "".
std::string GETCAUSA(data::Workspace& ws, const std::string& type);

// The tax agency's document types of the TipoDocAde combo, as it lists them (stored: the first four).
const std::vector<std::string>& adeDocumentTypes();

const archive::Screen& reasonsScreen();
std::shared_ptr<archive::CVIEW> reasonsModule(archive::Host& host, archive::ViewArgs args);
// `type`: the document type the list is about (its reasons only, and a new one of that type); "" all.
expr::Value M_CAUSA(archive::Host& host, bool lRetSel = false, const std::string& type = "", bool lFromMenu = true);
// The lookup of a reason: of the document type `type` gives (none: any), the selection showing those.
std::shared_ptr<archive::CLookUp> reasonLookup(archive::Host& host, std::function<std::string(archive::CEDIT&)> type,
                                               bool okEmpty);

}  // namespace fondaco::masterdata
