// The numbering of documents over tables 24 (the counters) and 21 (the headers).
#include "documents/numbering.h"

#include <cstdio>
#include <map>

#include "base/program_text.h"
#include "base/text.h"
#include "data/document_types.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "xbase/cursor.h"

namespace fondaco::documents {

using expr::Value;
namespace tables = data::tables;

namespace {

// Gives a type the two-character width it has in the keys, so that a blank type becomes two blanks
// and the parts after it stay in place.
std::string code2(std::string_view c) { return padRight(std::string(trimBlanks(c)), 2); }

// A number as the keys carry it, ten digits with leading zeros: 42 gives "0000000042". A negative
// number gives ten zeros, and one above ten digits keeps its last ten, so the width never changes.
std::string digits10(int64_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%010lld", static_cast<long long>(n < 0 ? 0 : n % 10000000000LL));
  return b;
}

// Table 24's record of the type (the first of the type, whatever its letter), through a cursor of its own;
// 0 when the type has none.
uint32_t counterOf(xbase::Table& t, std::string_view type) {
  if (!t.changeStamp()) return 0;  // the counters as they stand now, not as cached a moment ago
  xbase::Cursor c(t);
  if (!c.setOrder(1)) return 0;
  auto found = c.seek(Value::text(code2(type)), true);
  if (!found || c.eof()) return 0;
  // The record the seek stopped at counts only if its own type is the one asked for.
  return c.trimmedText("TipoDoc") == std::string(trimBlanks(type)) ? c.recNo() : 0;
}

// The headers of table 21 whose key in order 1 begins with `prefix`, each visited with its record number
// and counterparty kind until `visit` says stop.
void headersWith(xbase::Table& t, const std::string& prefix,
                 const std::function<bool(uint32_t recNo, const std::string& partyKind)>& visit) {
  xbase::Cursor c(t);
  if (!c.setOrder(1)) return;
  auto found = c.seek(Value::text(prefix), true);
  if (!found) return;
  // Keys with the same beginning lie together in the order, so the first one that differs ends the
  // walk.
  for (; !c.eof() && c.keyBegins(prefix); (void)c.skip(1))
    if (!visit(c.recNo(), c.trimmedText("TipoAnagr"))) return;
}

}  // namespace

// A counter at 41 proposes 42. A table that can't be opened gives 1 too, just like a type without
// a counter; the proposal is harmless because `saveNumbered` checks it again under the lock.
int64_t CREANUMDOC(data::Workspace& ws, std::string_view type) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kLastNumbers)})) return 1;
  xbase::Table* t = ws.table(tables::kLastNumbers);
  const uint32_t r = counterOf(*t, type);
  if (r == 0) return 1;
  xbase::Cursor c(*t);
  if (!c.goTo(r)) return 1;
  return static_cast<int64_t>(c.number("UltNum")) + 1;
}

// Padded to two characters, as the letter stands in the keys: "A" gives "A ". Every failure gives
// two blanks.
std::string CREALETDOC(data::Workspace& ws, std::string_view type) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kLastNumbers)})) return "  ";
  xbase::Table* t = ws.table(tables::kLastNumbers);
  const uint32_t r = counterOf(*t, type);
  if (r == 0) return "  ";
  xbase::Cursor c(*t);
  if (!c.goTo(r)) return "  ";
  return padRight(c.trimmedText("UltLet"), 2);
}

NumberingLock::NumberingLock(data::Workspace& ws, ui::UserPort& port) : ws_(ws) {
  // `held_` stays false when the table can't be opened, and no question is asked; callers must
  // test `held()` before they go on.
  if (!ws_.KV_OPEN(opened_, {tables::shared(tables::kLastNumbers)})) return;
  xbase::Table* t = ws_.table(tables::kLastNumbers);
  for (;;) {
    auto s = t->lockKey(kKey);
    if (s) {
      held_ = true;
      return;
    }
    ui::Alert a;
    a.title = "Numerazione documenti";
    a.text = "La numerazione dei documenti \xE8 in uso da un altro utente.;" + s.message();
    a.buttons = {"&Riprova", "&Annulla"};
    a.preselected = 1;
    a.timeoutSeconds = 15;  // unanswered, it tries again
    // Any answer but the first button gives up, with `held_` still false.
    if (port.alert(a) != 1) return;
  }
}

NumberingLock::~NumberingLock() {
  // The lock is released while the table is still open, and only if it was obtained; what the
  // constructor opened is closed in either case.
  if (xbase::Table* t = ws_.table(tables::kLastNumbers); t && held_) (void)t->unlockKey(kKey);
  ws_.KV_CLOSE(opened_);
}

bool numberTaken(data::Workspace& ws, const DocumentNumber& d) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kDocuments)})) return true;  // unknown: not to be taken
  xbase::Table* t = ws.table(tables::kDocuments);
  // what another workstation saved a moment ago counts: the index is read now, not from its cached pages
  if (!t->changeStamp()) return true;
  // Both parts are brought to their key width: type "01", letter "A" and number 42 make "01A
  // 0000000042".
  const std::string type = code2(d.type), letter = padRight(std::string(d.letter).substr(0, 2), 2);
  // Only "F" makes a supplier; a blank kind counts as a customer.
  const bool customer = std::string(trimBlanks(d.partyKind)) != "F";
  bool taken = false;
  // A header being changed doesn't clash with itself; for a new document (record 0) every header
  // found counts.
  auto other = [&d](uint32_t r) { return d.record == 0 || r != d.record; };
  if (data::inInvoiceFamily(type, d.partyKind) && customer) {
    for (const std::string& member : data::invoiceFamily()) {
      headersWith(*t, member + letter + digits10(d.number), [&](uint32_t r, const std::string& kind) {
        // The key searched here has no counterparty in it, so a supplier's header with the same
        // type, letter and number turns up as well; it is passed over and the walk goes on.
        if (other(r) && kind != "F") taken = true;
        return !taken;
      });
      if (taken) break;
    }
    return taken;
  }
  std::string key = type + letter + digits10(d.number);
  const bool perSupplier = type == "07" || type == "08" || (type == "03" && !customer);
  // With the party's six characters in the key, two suppliers may each have a document number 42.
  if (perSupplier) key += padRight(std::string(d.party).substr(0, 6), 6);
  headersWith(*t, key, [&](uint32_t r, const std::string&) {
    if (other(r)) taken = true;
    return !taken;
  });
  return taken;
}

bool AGGULTNUM(data::Workspace& ws, std::string_view type, int64_t number, bool force, std::string_view partyKind,
               cal::Day date, int managementYear, bool propagate, bool commit) {
  const std::string t2 = code2(type);
  const bool supplier = std::string(trimBlanks(partyKind)) == "F";
  // Decided before any table is opened, and reported as success, since there is nothing to record.
  if (t2 == "07" || (t2 == "03" && supplier)) return true;  // the supplier's own numbers
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kLastNumbers)})) return false;
  xbase::Table* t = ws.table(tables::kLastNumbers);
  // The empty date is ruled out before it is taken apart; a document without a date never moves a
  // counter unless forced.
  const bool thisYear = date != cal::kEmpty && cal::toYmd(date).year == managementYear;
  auto record = [&](const std::string& member) {
    const uint32_t r = counterOf(*t, member);
    // A type without a counter is no failure: none is created here.
    if (r == 0 || !t->goTo(r)) return true;
    // With the counter at 41, a document of the year numbered 42 moves it and one numbered 40
    // doesn't. Forced, the counter is set whatever it holds, downwards too, which `giveBackNumber`
    // relies on.
    if (!force && !(number > static_cast<int64_t>(t->number("UltNum")) && thisYear)) return true;
    ws.select(tables::kLastNumbers);
    return use.change(tables::kLastNumbers, [number, force](xbase::Table& c) {
      // asked again with the record locked: another workstation may have moved it past us since
      if (!force && number <= static_cast<int64_t>(c.number("UltNum"))) return true;
      // Giving back number 0 asks for -1, which is stored as 0.
      return c.setNumber(static_cast<size_t>(c.fieldIndex("UltNum")), static_cast<double>(number < 0 ? 0 : number)).isOk();
    }, "U");
  };
  bool ok = record(t2);
  if (propagate) {
    static const std::map<std::string, std::vector<std::string>> kOthers{
        {"01", {"04", "02", "06", "03"}}, {"02", {"01", "04", "06", "03"}}, {"03", {"01", "02", "04", "06"}},
        {"04", {"01", "02", "06", "03"}}, {"06", {"01", "02", "04", "03"}}};
    // The other family counters are each tested on their own, so after an "01" numbered 42 the
    // family's next proposals follow it. Their failures are dropped: the result speaks for the
    // document's own type only.
    if (auto it = kOthers.find(t2); it != kOthers.end())
      for (const std::string& member : it->second) (void)record(member);
  }
  if (commit) ws.KV_COMMIT(true);
  return ok;
}

// Takes no lock itself: without the caller's, another save could take the number between the check
// and the record.
bool RECONTRNUM(data::Workspace& ws, ui::UserPort& port, const DocumentNumber& d, int managementYear) {
  if (numberTaken(ws, d)) {
    port.message({"Attenzione. Documento gi\xE0 esistente."}, "", true, 0);
    return false;
  }
  (void)AGGULTNUM(ws, d.type, d.number, false, d.partyKind, d.date, managementYear);
  return true;
}

bool saveNumbered(data::Workspace& ws, ui::UserPort& port, DocumentNumber& d, bool proposed, int managementYear,
                  const std::function<bool(const DocumentNumber&)>& write) {
  // Held until the function returns, so the check, the write and the counter form one step for
  // other workstations using this lock.
  NumberingLock lock(ws, port);
  if (!lock.held()) return false;
  if (numberTaken(ws, d)) {
    if (!proposed) {
      port.message({"Attenzione. Documento gi\xE0 esistente."}, "", true, 0);
      return false;
    }
    const int64_t was = d.number;
    // The number in `d` is already known to be taken, so it moves before the first test: with 42
    // and 43 used, the document gets 44. `d` is the caller's object, which thus learns the new
    // number.
    do ++d.number;
    while (numberTaken(ws, d));
    port.message({"Il numero " + std::to_string(was) + " \xE8 stato usato da un altro utente:",
                  "il documento ha il numero " + std::to_string(d.number) + "."},
                 "Numerazione documenti", false, 5);
  }
  // The header is written before the counter moves, so a failed write uses up no number.
  if (!write(d)) return false;
  (void)AGGULTNUM(ws, d.type, d.number, false, d.partyKind, d.date, managementYear);
  return true;
}

bool giveBackNumber(data::Workspace& ws, ui::UserPort& port, std::string_view type, int64_t number,
                    std::string_view partyKind, cal::Day date, int managementYear) {
  // under the lock: a save of another workstation may not move the counter between the look and the write
  NumberingLock lock(ws, port);
  if (!lock.held()) return false;
  xbase::Table* t = ws.table(tables::kLastNumbers);
  const uint32_t r = counterOf(*t, type);
  if (r == 0) return true;
  xbase::Cursor c(*t);
  // Only the latest number goes back: with the counter at 42, deleting 42 sets it to 41, while
  // deleting 40 changes nothing. That still returns true, as nothing failed.
  if (!c.goTo(r) || static_cast<int64_t>(c.number("UltNum")) != number) return true;
  (void)AGGULTNUM(ws, type, number - 1, true, partyKind, date, managementYear);
  return true;
}

}  // namespace fondaco::documents
