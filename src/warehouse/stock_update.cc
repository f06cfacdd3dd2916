// The stock update over tables 23 (situation per warehouse), 25 (per customer or supplier), 17 (articles) and
// 20 (movement reasons).
#include "warehouse/stock_update.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <chrono>
#include <set>
#include <thread>

#include "base/decimal.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/table_use.h"
#include "expr/value.h"
#include "warehouse/posting.h"
#include "xbase/cursor.h"

namespace fondaco::warehouse {

using expr::Value;
namespace tables = data::tables;

namespace {

using namespace posting;

std::string padded(std::string_view s, size_t n) { return padRight(std::string(s.substr(0, std::min(s.size(), n))), n); }
bool blank(std::string_view s) { return trimBlanks(s).empty(); }

// The reason's fourteen factors; all 0 when there is no such reason.
Factors reasonFactors(data::Workspace& ws, const std::string& code) {
  Factors f{};
  xbase::Table* t = ws.table(tables::kReasons);
  if (!t || blank(code)) return f;
  xbase::Cursor c(*t);
  if (!c.setOrder(1)) return f;
  auto found = c.seek(Value::text(padded(code, 4)));
  if (!found || !*found || c.eof()) return f;
  for (size_t k = 0; k < kCounters; ++k) {
    const int i = t->fieldIndex(kFlagFields[k]);
    if (i >= 0) f[k] = factorOf(c.raw(static_cast<size_t>(i)));
  }
  return f;
}

struct Article {
  uint32_t recNo = 0;
  std::string codBar;
  double cosMedio = 0, prezzoAcq = 0;
};

// The article of the key, found by its code alone (the article-code order holds 13 characters).
Article findArticle(data::Workspace& ws, int slot, const std::string& key) {
  Article a;
  xbase::Table* t = ws.table(slot);
  if (!t) return a;
  xbase::Cursor c(*t);
  if (!c.setOrder(1)) return a;
  auto found = c.seek(Value::text(key.substr(0, 13)));
  if (!found || !*found || c.eof()) return a;
  a.recNo = c.recNo();
  a.codBar = c.trimmedText("CodBar");
  a.cosMedio = c.number("CosMedio");
  a.prezzoAcq = c.number("PrezzoAcq");
  return a;
}

bool belowMinimumCheck(data::Workspace& ws) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kSetup)})) return true;
  xbase::Table* t = ws.table(tables::kSetup);
  if (!t || t->recordCount() == 0) return true;
  xbase::Cursor c(*t);
  if (!c.goTo(1)) return true;
  const std::string flag = c.trimmedText("ScortaMin");
  return flag.empty() || flag == "S";
}

// A field of a record being made (a field the table lacks is no error).
bool put(xbase::Table& t, const char* name, const std::string& v) {
  const int i = t.fieldIndex(name);
  return i < 0 || t.setText(static_cast<size_t>(i), v, true).isOk();
}
bool put(xbase::Table& t, const char* name, double v) {
  const int i = t.fieldIndex(name);
  return i < 0 || t.setNumber(static_cast<size_t>(i), v).isOk();
}
// The article key's three fields.
bool putKey(xbase::Table& t, const std::string& key) {
  return put(t, "CodArt", key.substr(0, 13)) && put(t, "Serie", key.substr(13, 4)) && put(t, "Colore", key.substr(17, 4));
}

void trace(data::Workspace& ws, const std::string& text) { ws.host().log("Trace.log", {Value::text(text)}); }

// The record of `key` in order 1 of the slot's table, made when missing. Two workstations making the same one
// at once would append it twice: the look and the append are done under a code lock of that key.
uint32_t ensureRecord(data::Workspace& ws, int slot, const std::string& key,
                      const std::function<bool(xbase::Table&)>& fill) {
  xbase::Table* t = ws.table(slot);
  if (!t) return 0;
  auto look = [&]() -> uint32_t {
    xbase::Cursor c(*t);
    if (!c.setOrder(1)) return 0;
    auto found = c.seek(Value::text(key));
    return found && *found && !c.eof() ? c.recNo() : 0;
  };
  if (uint32_t r = look()) return r;
  const std::string lock = "SITUAZIONE " + key;
  for (int attempt = 0;; ++attempt) {
    if (t->lockKey(lock)) break;
    if (attempt >= 200) {
      trace(ws, "chiave " + key + " di " + ws.alias(slot) + " bloccata da altro utente");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  uint32_t r = 0;
  if (t->changeStamp()) r = look();  // another workstation may have made it meanwhile
  bool made = r != 0;
  if (r == 0) {
    ws.select(slot);
    if (ws.KV_LOCKAPPEND()) {
      const uint32_t rec = t->recNo();
      if (fill(*t)) {
        ws.RECLOG("I");
        if (t->unlockRecord(rec)) {
          r = rec;
          made = true;
        }
      } else {
        (void)t->cancelAppend();
        made = true;  // nothing was written
      }
    }
  }
  (void)t->unlockKey(lock);
  if (!made) {
    // a write the disk refused leaves the handle refusing every other: opened again for what follows
    trace(ws, "record non creato in " + ws.alias(slot) + " per " + key);
    (void)ws.reopen(slot);
  }
  return r;
}

// One field to change: its text before and after, and for a counter the amount added.
struct FieldChange {
  int idx = 0;
  std::string before, after;
  bool counter = false;
  double delta = 0;
};
struct RecordChange {
  int slot = 0;
  uint32_t recNo = 0;
  std::vector<FieldChange> fields;
  bool written = false;
};

struct PriceFields {
  const char *medio, *ultimo, *preced;
};
constexpr PriceFields kSituationPrices{"VPrMedio", "VPrUltim", "VPrPreced"};
constexpr PriceFields kPartyPrices{"vPrMedio", "vPrUltim", "vPrPreced"};

Figures readValues(xbase::Table& t, const PriceFields& p) {
  Figures v;
  for (size_t k = 0; k < kCounters; ++k) v.c[k] = t.number(kCounterFields[k]);
  v.medio = t.number(p.medio);
  v.ultimo = t.number(p.ultimo);
  v.preced = t.number(p.preced);
  const int d = t.fieldIndex("UltData");
  if (d >= 0) v.ultData = t.date(static_cast<size_t>(d));
  return v;
}

// The fixed-decimal text of a value for field i, or nothing when it does not fit the field.
std::optional<std::string> fieldText(const xbase::Table& t, int i, double value) {
  const auto& f = t.field(static_cast<size_t>(i));
  auto s = dec::formatFixed(value, f.decimals);
  if (!s || s->size() > f.width) return std::nullopt;
  return s;
}

std::string dateText(cal::Day d) { return d == cal::kEmpty ? std::string() : cal::toDtos(d); }

// Holds the locks of a posting and gives back those it still holds however the posting ends.
class Locks {
 public:
  explicit Locks(data::Workspace& ws) : ws_(ws) {}
  ~Locks() { releaseAll(); }
  bool take(int slot, uint32_t r) {
    xbase::Table* t = ws_.table(slot);
    if (!t || !t->goTo(r)) return false;
    ws_.select(slot);
    if (!ws_.KV_BLOCCATO()) return false;
    held_.push_back({slot, r});
    return true;
  }
  // Writes what the record holds and gives its lock back; false when the write was refused.
  xbase::Status release(int slot, uint32_t r) {
    auto it = std::find(held_.begin(), held_.end(), std::pair{slot, r});
    if (it == held_.end()) return xbase::Status::ok();
    held_.erase(it);
    xbase::Table* t = ws_.table(slot);
    return t ? t->unlockRecord(r) : xbase::Status::ok();
  }
  void forget(int slot) {
    held_.erase(std::remove_if(held_.begin(), held_.end(), [slot](auto& h) { return h.first == slot; }),
                held_.end());
  }
  void releaseAll() {
    for (auto [slot, r] : held_)
      if (xbase::Table* t = ws_.table(slot)) {
        (void)t->discardChange();
        (void)t->unlockRecord(r);
      }
    held_.clear();
  }

 private:
  data::Workspace& ws_;
  std::vector<std::pair<int, uint32_t>> held_;
};

// Writes one record's changes (the record locked by the caller); the write reaches the file before return.
xbase::Status writeChange(data::Workspace& ws, RecordChange& rc) {
  xbase::Table* t = ws.table(rc.slot);
  XB_RETURN_IF_ERROR(t->goTo(rc.recNo));
  for (const FieldChange& f : rc.fields) XB_RETURN_IF_ERROR(t->setFromText(static_cast<size_t>(f.idx), f.after));
  ws.select(rc.slot);
  ws.RECLOG("M");
  XB_RETURN_IF_ERROR(t->goTo(rc.recNo));  // the change goes to the file here
  rc.written = true;
  return xbase::Status::ok();
}

// Takes back what a posting wrote, after a write the disk refused on `broken`: that handle is opened again
// and its records locked again; a field still holding what the posting wrote gets its old text back, a
// counter that another workstation moved since (only possible while the lock was lost) loses the posting's
// amount only. The record whose write was refused is left alone unless it holds the posting's values.
void takeBack(data::Workspace& ws, const std::vector<RecordChange*>& changes, Locks& locks, int broken) {
  if (broken > 0) {
    locks.forget(broken);
    if (!ws.reopen(broken)) {
      trace(ws, "situazione non ripristinata: " + ws.alias(broken) + " non riaperta");
      return;
    }
    for (RecordChange* rc : changes)
      if (rc->slot == broken && !locks.take(rc->slot, rc->recNo))
        trace(ws, "situazione non ripristinata " + ws.alias(rc->slot) + " rec." + std::to_string(rc->recNo));
  }
  for (RecordChange* rc : changes) {
    xbase::Table* t = ws.table(rc->slot);
    if (!t || !t->isRecordLocked(rc->recNo) || !t->goTo(rc->recNo)) continue;
    bool asWritten = true;
    for (const FieldChange& f : rc->fields)
      if (std::string(trimBlanks(t->text(static_cast<size_t>(f.idx)))) != f.after) asWritten = false;
    if (!rc->written && !asWritten) continue;  // the refused write left the record as it was
    for (const FieldChange& f : rc->fields) {
      const std::string now(trimBlanks(t->text(static_cast<size_t>(f.idx))));
      if (now == f.after) {
        (void)t->setFromText(static_cast<size_t>(f.idx), f.before);
      } else if (f.counter) {
        if (auto back = fieldText(*t, f.idx, t->number(static_cast<size_t>(f.idx)) - f.delta))
          (void)t->setFromText(static_cast<size_t>(f.idx), *back);
      }
    }
    xbase::Status s = t->goTo(rc->recNo);
    if (!s) trace(ws, "situazione non ripristinata " + ws.alias(rc->slot) + ": " + s.message());
  }
}

void refuse(data::Workspace& ws, const std::string& text) {
  ws.alert(text + ";Il movimento non \xE8 stato registrato.", {"&OK"}, "Aggiornamento magazzino");
}

// The totals of the article summed from its situation records and written under the article's lock (the
// caller holds it). An error only when the write was refused.
xbase::Status writeArticleTotals(data::Workspace& ws, const StockOptions& o, const std::string& key,
                                 uint32_t articleRec, bool* tooWide) {
  xbase::Table* sit = ws.table(o.situation);
  xbase::Table* art = ws.table(o.articles);
  double onHand = 0, ordered = 0, committed = 0, qtyIn = 0, valueIn = 0;
  cal::Day last = cal::kEmpty;
  {
    (void)sit->changeStamp();  // the records as every workstation left them, not as read a moment ago
    std::vector<uint32_t> recs;
    xbase::Cursor c(*sit);
    if (c.setOrder(1)) {
      auto found = c.seek(Value::text(key), true);
      for (; found && !c.eof() && c.keyBegins(key); (void)c.skip(1)) recs.push_back(c.recNo());
    }
    const int ultData = sit->fieldIndex("UltData");
    for (uint32_t r : recs) {
      if (!c.goTo(r)) continue;  // read one by one: no read-ahead kept from an earlier walk
      auto n = [&c](size_t k) { return c.number(kCounterFields[k]); };
      onHand += n(kQInizEsis) + n(kQIn) - n(kQOut);
      ordered += n(kQOrdi) + n(kQInizOrdi);
      committed += n(kQImpe) + n(kQInizImpe);
      qtyIn += n(kQIn) + n(kQInizEsis);
      valueIn += n(kVIn) + n(kVInizEsis);
      if (ultData >= 0) last = std::max(last, c.date(static_cast<size_t>(ultData)));
    }
  }
  XB_RETURN_IF_ERROR(art->goTo(articleRec));
  const double cosMedio = qtyIn > 0 && valueIn > 0 ? valueIn / qtyIn : 0;
  const int lastBuy = art->fieldIndex("UltimoAcq");
  const cal::Day stored = lastBuy >= 0 ? art->date(static_cast<size_t>(lastBuy)) : cal::kEmpty;
  struct Set {
    const char* name;
    double value;
  } sets[] = {{"Esis", onHand}, {"Ordi", ordered}, {"Impe", committed}, {"CosMedio", cosMedio}};
  std::vector<std::pair<int, std::string>> texts;
  for (const Set& s : sets) {
    const int i = art->fieldIndex(s.name);
    if (i < 0) continue;
    auto text = fieldText(*art, i, s.value);
    if (!text) {
      // kept as it was: a cut or zero total would be believed
      *tooWide = true;
      trace(ws, "Overflow " + ws.alias(o.articles) + " rec." + std::to_string(articleRec) + " campo " + s.name +
                    " valore " + dec::formatFixed(s.value, 3).value_or("?"));
      ws.alert("Il valore " + dec::formatFixed(s.value, 3).value_or("?") + " non entra nel campo " + s.name +
                   " dell'articolo " + std::string(trimBlanks(key.substr(0, 13))) + ": resta il valore precedente.",
               {"&OK"}, "Aggiornamento magazzino");
      continue;
    }
    texts.push_back({i, *text});
  }
  for (auto& [i, text] : texts) XB_RETURN_IF_ERROR(art->setFromText(static_cast<size_t>(i), text));
  if (lastBuy >= 0 && last > stored) XB_RETURN_IF_ERROR(art->setDate(static_cast<size_t>(lastBuy), last));
  ws.select(o.articles);
  ws.RECLOG("U");
  return art->goTo(articleRec);
}

}  // namespace

std::string StockRow::articleKey() const { return padded(codArt, 13) + padded(serie, 4) + padded(colore, 4); }

StockRow readStockRow(const xbase::Table& t) {
  StockRow r;
  auto text = [&t](const char* name) { return t.trimmedText(name); };
  auto num = [&t](const char* name) { return t.number(name); };
  r.codArt = text("CodArt");
  r.serie = text("Serie");
  r.colore = text("Colore");
  r.mag1 = text("Mag1");
  r.mag2 = text("Mag2");
  r.codCaus = text("CodCaus");
  r.tipoDoc = text("TipoDoc");
  r.tipoAnagr = text("TipoAnagr");
  r.codAnagr = text("CodAnagr");
  r.codBar = text("CodBar");
  r.qta = num("Qta");
  r.importo = num("Importo");
  r.prezzo = num("Prezzo");
  r.sconto = num("Sconto");
  r.sconto2 = num("Sconto2");
  r.sconto3 = num("Sconto3");
  const int d = t.fieldIndex("DataMov");
  if (d >= 0) r.dataMov = t.date(static_cast<size_t>(d));
  return r;
}

double totalDiscount(double s1, double s2, double s3) {
  return 100 - (100 - s1) * (1 - s2 / 100) * (1 - s3 / 100);
}

double netPrice(const StockRow& row) {
  return row.prezzo * (1 - totalDiscount(row.sconto, row.sconto2, row.sconto3) / 100);
}

Status AGGSITUAZ(data::Workspace& ws, const StockOptions& o) {
  xbase::Table* t = ws.table(o.rows);
  if (!t || t->eof()) return Status::ok();
  return AGGSITUAZ(ws, readStockRow(*t), o);
}

Status AGGSITUAZ(data::Workspace& ws, const StockRow& row, const StockOptions& o) {
  if (blank(row.codArt)) return Status::ok();  // a descriptive row moves nothing
  data::TableUse use(ws);
  if (!use.open({tables::shared(o.situation), tables::shared(o.party), tables::shared(o.articles),
                 tables::shared(tables::kReasons)}))
    return Status::ioError("tabelle del magazzino non aperte");
  const bool warn = o.warn ? *o.warn : o.sign > 0 && belowMinimumCheck(ws);
  const bool commit = o.commit ? *o.commit : o.sign > 0;
  const std::string key = row.articleKey();
  const Factors factors = reasonFactors(ws, row.codCaus);
  const Article art = findArticle(ws, o.articles, key);
  const double net = netPrice(row);
  // posted at the counters' precision, so that taking a row away and applying it again cancel exactly
  const double qty = dec::round(row.qta, 3), amount = dec::round(row.importo, 3);

  struct Target {
    std::string mag;
    Factors f;
    bool party;
    uint32_t recNo = 0;
  };
  const bool partyApplies = (row.tipoAnagr == "C" || row.tipoAnagr == "F") && !blank(row.codAnagr);
  std::vector<Target> targets{{padded(row.mag1, 4), factors, o.withParty && partyApplies}};
  if (!blank(row.mag2)) targets.push_back({padded(row.mag2, 4), secondWarehouse(factors), false});

  // the records exist before anything is locked
  for (Target& tg : targets) {
    tg.recNo = ensureRecord(ws, o.situation, key + tg.mag, [&](xbase::Table& s) {
      return putKey(s, key) && put(s, "CodMag", tg.mag) && put(s, "CodBar", art.codBar) &&
             put(s, "VPrMedio", art.cosMedio) && put(s, "VPrUltim", art.prezzoAcq);
    });
    if (tg.recNo == 0) {
      refuse(ws, "Impossibile creare la situazione dell'articolo " + std::string(trimBlanks(row.codArt)) +
                     " nel magazzino " + std::string(trimBlanks(tg.mag)) + ".");
      return Status::ioError("situazione di magazzino non creata");
    }
  }
  uint32_t partyRec = 0;
  if (partyApplies) {
    partyRec = ensureRecord(ws, o.party, key + padded(row.codAnagr, 6), [&](xbase::Table& s) {
      return putKey(s, key) && put(s, "TipoAnagr", row.tipoAnagr) && put(s, "CodAnagr", row.codAnagr) &&
             put(s, "CodBar", row.codBar) && put(s, "vPrMedio", art.cosMedio) && put(s, "vPrUltim", art.prezzoAcq);
    });
    if (partyRec == 0) {
      refuse(ws, "Impossibile creare la situazione dell'articolo " + std::string(trimBlanks(row.codArt)) +
                     " per " + row.codAnagr + ".");
      return Status::ioError("situazione per cliente/fornitore non creata");
    }
  }

  // every record locked, in record order: two postings never hold one each of what the other wants
  Locks locks(ws);
  std::vector<uint32_t> order;
  for (const Target& tg : targets) order.push_back(tg.recNo);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  for (uint32_t r : order)
    if (!locks.take(o.situation, r)) return Status::lockConflict("situazione di magazzino bloccata");
  if (partyRec && !locks.take(o.party, partyRec)) return Status::lockConflict("situazione per cliente/fornitore bloccata");

  // the new values, worked out before anything is written
  xbase::Table* sit = ws.table(o.situation);
  xbase::Table* par = ws.table(o.party);
  std::map<uint32_t, Figures> sitValues, sitBefore;
  std::map<uint32_t, std::array<double, kCounters>> sitDelta;
  Figures partyValues, partyBefore;
  std::array<double, kCounters> partyDelta{};
  bool partyMoved = false;
  if (partyRec) {
    (void)par->goTo(partyRec);
    partyValues = partyBefore = readValues(*par, kPartyPrices);
  }
  for (const Target& tg : targets) {
    if (!sitValues.count(tg.recNo)) {
      (void)sit->goTo(tg.recNo);
      sitValues[tg.recNo] = sitBefore[tg.recNo] = readValues(*sit, kSituationPrices);
    }
    Figures& v = sitValues[tg.recNo];
    moveCounters(v, tg.f, o.sign, qty, amount, &sitDelta[tg.recNo]);
    if (tg.party && partyRec) moveCounters(partyValues, tg.f, o.sign, qty, amount, &partyDelta);
    lastCost(v, row, net);
    if (tg.party && partyRec) {
      partyMoved = true;
      lastPrice(partyValues, row, net);
    }
  }

  // the changes as field texts; a value that does not fit refuses the whole posting
  std::vector<RecordChange> changes;
  auto build = [&](int slot, uint32_t r, const Figures& before, const Figures& after,
                   const std::array<double, kCounters>& delta, const PriceFields& p, bool bounded) -> bool {
    xbase::Table* t = ws.table(slot);
    RecordChange rc{slot, r, {}, false};
    for (size_t k = 0; k < kCounters; ++k) {
      const int i = t->fieldIndex(kCounterFields[k]);
      if (i < 0 || delta[k] == 0) continue;
      const double value = after.c[k];
      const bool inBounds = !bounded || (k < 7 ? value >= kQuantityMin && value <= kQuantityMax
                                               : value >= kValueMin && value <= kValueMax);
      auto text = fieldText(*t, i, value);
      auto oldText = fieldText(*t, i, before.c[k]);
      if (!inBounds || !text) {
        const std::string shown = dec::formatFixed(value, 3).value_or("?");
        trace(ws, "Overflow " + ws.alias(slot) + " rec." + std::to_string(r) + " campo " + std::to_string(i + 1) +
                      " valore " + shown);
        refuse(ws, "Il valore " + shown + " \xE8 fuori dai limiti del campo " + kCounterFields[k] + " di " +
                       ws.alias(slot) + " (articolo " + std::string(trimBlanks(row.codArt)) + ").");
        return false;
      }
      rc.fields.push_back({i, oldText.value_or("0"), *text, true, delta[k]});
    }
    auto price = [&](const char* name, double b, double a) {
      const int i = t->fieldIndex(name);
      if (i < 0) return true;
      auto text = fieldText(*t, i, a), oldText = fieldText(*t, i, b);
      if (!text) {
        trace(ws, "Overflow " + ws.alias(slot) + " rec." + std::to_string(r) + " campo " + std::to_string(i + 1) +
                      " valore " + dec::formatFixed(a, 3).value_or("?"));
        return true;  // a price that does not fit keeps its old value; the counters still move
      }
      if (oldText && *oldText == *text) return true;
      rc.fields.push_back({i, oldText.value_or("0"), *text, false, 0});
      return true;
    };
    price(p.medio, before.medio, after.medio);
    price(p.ultimo, before.ultimo, after.ultimo);
    price(p.preced, before.preced, after.preced);
    if (after.ultData != before.ultData)
      if (const int i = t->fieldIndex("UltData"); i >= 0)
        rc.fields.push_back({i, dateText(before.ultData), dateText(after.ultData), false, 0});
    if (!rc.fields.empty()) changes.push_back(std::move(rc));
    return true;
  };
  for (auto& [r, v] : sitValues)
    if (!build(o.situation, r, sitBefore[r], v, sitDelta[r], kSituationPrices, true)) return Status::invalidArgument("Overflow");
  if (partyRec && partyMoved && !build(o.party, partyRec, partyBefore, partyValues, partyDelta, kPartyPrices, false))
    return Status::invalidArgument("Overflow");

  // written one by one; a refused write takes back every one before it
  std::vector<RecordChange*> done;
  for (RecordChange& rc : changes) {
    done.push_back(&rc);
    xbase::Status s = writeChange(ws, rc);
    if (!s) {
      trace(ws, "scrittura rifiutata " + ws.alias(rc.slot) + " rec." + std::to_string(rc.recNo) + ": " + s.message());
      takeBack(ws, done, locks, rc.slot);
      refuse(ws, "Scrittura della situazione di magazzino non riuscita: " + s.message());
      return s;
    }
  }

  // the article's totals: its lock first, then the sum over every warehouse
  if (o.withArticle && art.recNo) {
    xbase::Table* a = ws.table(o.articles);
    ws.select(o.articles);
    if (a->goTo(art.recNo) && ws.KV_BLOCCATO()) {
      bool tooWide = false;
      xbase::Status s = writeArticleTotals(ws, o, key, art.recNo, &tooWide);
      if (!s) {
        // the article keeps the totals it had: the situation goes back with it
        trace(ws, "scrittura rifiutata " + ws.alias(o.articles) + " rec." + std::to_string(art.recNo) + ": " +
                      s.message());
        (void)a->discardChange();
        (void)ws.reopen(o.articles);
        takeBack(ws, done, locks, 0);
        refuse(ws, "Scrittura dei totali dell'articolo non riuscita: " + s.message());
        return s;
      }
      s = a->unlockRecord(art.recNo);
      if (!s) trace(ws, "sblocco " + ws.alias(o.articles) + ": " + s.message());
    } else {
      trace(ws, "totali dell'articolo " + std::string(trimBlanks(row.codArt)) +
                    " non aggiornati: record bloccato da altro utente");
    }
  }

  for (uint32_t r : order) (void)locks.release(o.situation, r);
  if (partyRec) (void)locks.release(o.party, partyRec);

  if (warn) {
    for (const Target& tg : targets) {
      xbase::Cursor c(*sit);
      if (!c.goTo(tg.recNo)) continue;
      const double available = c.number("QInizEsis") + c.number("QIn") - c.number("QOut") - c.number("QImpe");
      if (available < c.number("ScortaMin"))
        ws.alert("Attenzione disponibilit\xE0 di " + c.text(static_cast<size_t>(sit->fieldIndex("CodArt"))) +
                     "; nel magazzino " + tg.mag + " sottoscorta.;(" +
                     std::string(trimBlanks(dec::formatFixed(available, 3).value_or(""))) + ")",
                 {"&OK"}, "Attenzione");
    }
  }
  if (commit) {
    // written through now; on the disk a moment later, with the row that moved them
    if (par) (void)par->flushSoon();
    (void)sit->flushSoon();
  }
  return Status::ok();
}

bool AGGARTICOLO(data::Workspace& ws, const std::string& articleKey, const StockOptions& o) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(o.situation), tables::shared(o.articles)})) return false;
  const Article art = findArticle(ws, o.articles, articleKey);
  if (!art.recNo) return false;
  xbase::Table* a = ws.table(o.articles);
  ws.select(o.articles);
  if (!a->goTo(art.recNo) || !ws.KV_BLOCCATO()) return false;
  bool tooWide = false;
  xbase::Status s = writeArticleTotals(ws, o, padded(articleKey, 21), art.recNo, &tooWide);
  if (!s) {
    (void)a->discardChange();
    (void)ws.reopen(o.articles);
    return false;
  }
  return a->unlockRecord(art.recNo).isOk();
}

std::string SCORTA(const xbase::Table& s) {
  const double available = s.number("QInizEsis") + s.number("QIn") - s.number("QOut") - s.number("QImpe") -
                           s.number("QInizImpe");
  return available < s.number("ScortaMin") ? "-" : "+";
}

double DISPONIBILE(const xbase::Table& a, bool withOrders) {
  double v = a.number("Esis") + a.number("Esis1") - a.number("Impe") - a.number("Impe1");
  if (withOrders) v += a.number("Ordi") + a.number("Ordi1");
  return v;
}

}  // namespace fondaco::warehouse
