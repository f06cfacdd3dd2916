// The document object over tables 21 (headers), 22 (rows), 23 and 25 (stock), 17 (articles), 14 (parties),
// 16 (VAT codes), 20 (reasons), 24 (numbering), 33 (warehouses), 87 (fulfilments) and 13 (setup).
#include "documents/document.h"

#include <algorithm>
#include <cmath>

#include "base/decimal.h"
#include "base/program_text.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/document_types.h"
#include "data/relations.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "documents/numbering.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "masterdata/reasons.h"
#include "warehouse/stock_update.h"
#include "xbase/cursor.h"
#include "xbase/flusher.h"

namespace fondaco::documents {

using expr::Value;
namespace tables = data::tables;

namespace {

// Cuts to n characters, then fills with blanks on the right, which gives index keys their fixed
// width: with n = 6, "A12" becomes "A12   " and "ABCDEFGH" becomes "ABCDEF".
std::string padded(std::string_view s, size_t n) { return padRight(std::string(s.substr(0, std::min(s.size(), n))), n); }
std::string trimmed(std::string_view s) { return std::string(trimBlanks(s)); }

// A field the table lacks counts as success here and in the two setters below, so a chain of &&
// goes on past it. Only a value refused by an existing field stops the chain.
xbase::Status setText(xbase::Table& t, const char* name, std::string_view v) {
  const int i = t.fieldIndex(name);
  return i < 0 ? xbase::Status::ok() : t.setText(static_cast<size_t>(i), v, true);
}
xbase::Status setNumber(xbase::Table& t, const char* name, double v) {
  const int i = t.fieldIndex(name);
  return i < 0 ? xbase::Status::ok() : t.setNumber(static_cast<size_t>(i), v);
}
xbase::Status setDate(xbase::Table& t, const char* name, cal::Day v) {
  const int i = t.fieldIndex(name);
  return i < 0 ? xbase::Status::ok() : t.setDate(static_cast<size_t>(i), v);
}
// A missing field reads as the empty date, so callers cannot tell it from a field left blank.
cal::Day dateOf(const xbase::Table& t, const char* name) {
  const int i = t.fieldIndex(name);
  return i < 0 ? cal::kEmpty : t.date(static_cast<size_t>(i));
}

// Every field of the current record as stored text, by name.
std::vector<std::pair<std::string, std::string>> fieldTexts(const xbase::Table& t) {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < t.fieldCount(); ++i) {
    const auto& f = t.field(i);
    // Memo and general fields stay out of the snapshot, so putting it back with copyValues does
    // not touch them.
    if (f.type == 'M' || f.type == 'G') continue;
    out.push_back({f.name, trimmed(t.text(i))});
  }
  return out;
}

// Copies values by field name; audit fields and fields the table lacks are left alone.
bool copyValues(xbase::Table& t, const std::vector<std::pair<std::string, std::string>>& values) {
  // Stops at the first value a field refuses, with the earlier ones already set in the record. A
  // caller that gets false has to discard the change or carry on knowing the copy is partial.
  for (const auto& [name, text] : values) {
    if (name.rfind("FLAG", 0) == 0 && (name == "FLAGMOD" || name.rfind("FLAGDATA", 0) == 0 ||
                                       name.rfind("FLAGORA", 0) == 0 || name.rfind("FLAGUSR", 0) == 0))
      continue;
    const int i = t.fieldIndex(name);
    if (i < 0) continue;
    if (!t.setFromText(static_cast<size_t>(i), text)) return false;
  }
  return true;
}

// The document types that writeTotals closes by itself once the deposit equals the total; the
// others keep their FlagChiuso.
bool closesWhenPaid(const std::string& type) {
  return type == "01" || type == "02" || type == "03" || type == "04" || type == "06" || type == "07";
}

}  // namespace

// Opens twelve tables with this object as owner, the same owner the destructor closes them under.
// totals_ receives a callback that captures this object to look up VAT rates, so the object must
// stay at the same address for as long as totals_ is used.
CLSDOCUM::CLSDOCUM(data::Workspace& ws, DocumentSettings settings, int headerTable)
    : nArea(headerTable),
      ws_(ws),
      settings_(settings),
      totals_(settings.currency, settings.euroDecimals, [this](const std::string& code) { return ALIQUOTA(code); }) {
  dData = cal::today();
  opened_ = ws_.KV_OPEN(opened_list_, {tables::shared(tables::kSetup), tables::shared(tables::kWarehouses),
                                      tables::shared(tables::kVatCodes), tables::shared(tables::kReasons),
                                      tables::shared(nArea), tables::shared(nAreaArt),
                                      tables::shared(tables::kParties), tables::shared(tables::kLastNumbers),
                                      tables::shared(nAreaFor), tables::shared(nAreaSit),
                                      tables::shared(tables::kFulfilments), tables::shared(nAreaMov)},
                        this);
  if (opened_) {
    (void)header()->setOrder(1);
    (void)rows()->setOrder(1);
  }
}

CLSDOCUM::~CLSDOCUM() { ws_.KV_CLOSE(opened_list_, this); }

// Asked of the workspace at each call instead of being kept, because a reopen after a failed write
// can put another Table in the slot. Code that reopens has to fetch its pointer again.
xbase::Table* CLSDOCUM::header() const { return ws_.table(nArea); }
xbase::Table* CLSDOCUM::rows() const { return ws_.table(nAreaMov); }

void CLSDOCUM::trace(const std::string& text) { ws_.host().log("ClsDoc.log", {Value::text(text)}); }

// Moves the header table to the document with this key, without changing cKeyDoc or the other
// members: that is the work of Set. An empty key is never found.
bool CLSDOCUM::Seek(const std::string& key) {
  xbase::Table* h = header();
  if (!h || key.empty()) return false;
  // When the current header record already has the key, the index is not used and the order is
  // left as it is. A record marked deleted does not qualify and goes through the seek.
  if (!h->eof() && !h->deleted() &&
      data::cKeyDoc(h->trimmedText("TipoDoc"), h->text(static_cast<size_t>(h->fieldIndex("LetOperaz"))),
                    static_cast<int64_t>(h->number("NumOperaz")), h->trimmedText("CodAnagr")) == key)
    return true;
  if (h->order() != 1) (void)h->setOrder(1);
  auto found = h->seek(Value::text(key));
  return found && *found && !h->eof();
}

// Loads the current header record into the members the other methods work from. With the key
// unchanged it returns at once, so pass force after changing header fields that are not part of
// the key, such as the date or Mag1.
void CLSDOCUM::Set(bool force) {
  xbase::Table* h = header();
  if (!h || h->eof()) return;
  const std::string letter = padded(h->text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2);
  const std::string key = data::cKeyDoc(h->trimmedText("TipoDoc"), letter,
                                        static_cast<int64_t>(h->number("NumOperaz")), h->trimmedText("CodAnagr"));
  if (key == cKeyDoc && !force) return;
  cKeyDoc = key;
  cTipoDoc = h->trimmedText("TipoDoc");
  cLett = letter;
  nNumDoc = static_cast<int64_t>(h->number("NumOperaz"));
  cTipoAnag = h->trimmedText("TipoAnagr");
  cAnagr = h->trimmedText("CodAnagr");
  cDest = h->trimmedText("Destinaz");
  dData = dateOf(*h, "DataOperaz");
  cMag1 = h->trimmedText("Mag1");
  lExtraCom = false;
  if (xbase::Table* p = ws_.table(tables::kParties); p && !cAnagr.empty()) {
    // A cursor of its own reads the party, so the record current in the parties slot does not move
    // under other code using it.
    xbase::Cursor c(*p);
    if (c.setOrder(1)) {
      auto found = c.seek(Value::text(padded(cAnagr, 6)));
      if (found && *found && !c.eof()) lExtraCom = c.trimmedText("FlagFor") == "S" && c.trimmedText("IntraCom") == "E";
    }
  }
}

bool CLSDOCUM::IsFiscale() const { return data::IsFiscale(cTipoDoc); }
bool CLSDOCUM::DocContab() const { return data::DOCCONTAB(cTipoDoc); }

bool CLSDOCUM::giaFatt() {
  if (!Seek(cKeyDoc)) return false;
  return header()->trimmedText("FlagChiuso") == "S" && !header()->trimmedText("Riferim").empty();
}

// Collects the record numbers first and lets the callers visit them afterwards. Callers edit,
// delete or re-key the rows they visit, and a walk along the index while doing so could skip rows
// or meet them twice. The slot's own record does not move here.
std::vector<uint32_t> CLSDOCUM::rowsOf(const std::string& key, bool withDeleted) {
  std::vector<uint32_t> out;
  xbase::Table* t = rows();
  if (!t || key.empty()) return out;
  const bool hidden = t->deletedHidden();
  // Visibility of deleted records is a setting of the table, so it is lifted only for the walk and
  // then put back to what it was.
  if (withDeleted) t->setDeletedHidden(false);
  {
    xbase::Cursor c(*t);
    if (c.setOrder(1)) {
      // A soft seek, because the document key is only the beginning of a row key, which goes on
      // with the four-digit row number. It lands on the first row at or after the key; with no
      // rows, keyBegins ends the loop before its first turn.
      auto found = c.seek(Value::text(key), true);
      for (; found && !c.eof() && c.keyBegins(key); (void)c.skip(1))
        if (withDeleted || !c.deleted()) out.push_back(c.recNo());
    }
  }
  if (withDeleted) t->setDeletedHidden(hidden);
  return out;
}

// Calls back with the table standing on each row in turn and leaves it on the last one reached.
// With withDeleted, deleted rows are visible only during the goTo: the callback runs under the
// table's usual setting.
void CLSDOCUM::rsEval(const std::function<void(xbase::Table&)>& each, bool withDeleted) {
  xbase::Table* t = rows();
  const bool hidden = t->deletedHidden();
  for (uint32_t r : rowsOf(cKeyDoc, withDeleted)) {
    if (withDeleted) t->setDeletedHidden(false);
    const bool ok = t->goTo(r).isOk();
    if (withDeleted) t->setDeletedHidden(hidden);
    if (ok) each(*t);
  }
}

// Counts rows in key order: whileRow ends the count at the first row it refuses, forRow only
// leaves a row out. Either may be empty. The rows table is left on the last row visited.
int CLSDOCUM::Count(const std::function<bool(xbase::Table&)>& forRow, const std::function<bool(xbase::Table&)>& whileRow) {
  int n = 0;
  xbase::Table* t = rows();
  for (uint32_t r : rowsOf(cKeyDoc, false)) {
    if (!t->goTo(r)) continue;
    if (whileRow && !whileRow(*t)) break;
    if (!forRow || forRow(*t)) ++n;
  }
  return n;
}

// Rows with no amount, such as pure description lines, do not count: amounts 10, 0 and 5 give 2.
int CLSDOCUM::Items() {
  return Count([](xbase::Table& t) { return t.number("Importo") != 0; });
}

bool CLSDOCUM::setFld(const std::vector<std::pair<std::string, Value>>& fields, std::string_view mode) {
  if (!Seek(cKeyDoc)) return false;
  data::TableUse use(ws_);
  return use.change(nArea, [&](xbase::Table& t) {
    for (const auto& [name, v] : fields) {
      const int i = t.fieldIndex(name);
      // Unlike the setters at the top, an unknown field name is a failure here, so a misspelt name
      // does not pass as written.
      if (i < 0) return false;
      xbase::Status s;
      if (v.isNumber()) s = t.setNumber(static_cast<size_t>(i), v.asNumber());
      else if (v.isDate()) s = t.setDate(static_cast<size_t>(i), v.asDate());
      else if (v.isLogical()) s = t.setLogical(static_cast<size_t>(i), v.asLogical());
      else s = t.setText(static_cast<size_t>(i), expr::toText(v), true);
      if (!s) return false;
    }
    return true;
  }, mode);
}

// ---------------------------------------------------------------------------------------------------------
// Prices and amounts

double CLSDOCUM::ALIQUOTA(const std::string& code) {
  // A blank or unknown code gives 0, the same answer as a code whose rate is 0. totals_ calls this
  // during its computation, and the cursor keeps the VAT slot where it is.
  xbase::Table* t = ws_.table(tables::kVatCodes);
  if (!t || trimBlanks(code).empty()) return 0;
  xbase::Cursor c(*t);
  if (!c.setOrder(1)) return 0;
  auto found = c.seek(Value::text(padded(code, 5)));
  if (!found || !*found || c.eof()) return 0;
  return c.number("IvAliquota");
}

// Proposes price, discount, cost and commission for an article. A sale takes one of the three
// price lists by the party's Categoria; anything else takes the purchase price. The result is also
// kept in aPrz, and an article that is not found replaces it with an empty proposal.
PriceProposal CLSDOCUM::PREZZI(const std::string& articleKey, bool fromHeader, double vatRate) {
  PriceProposal p;
  xbase::Table* a = ws_.table(nAreaArt);
  if (!a) return p;
  xbase::Cursor art(*a);
  if (!art.setOrder(1)) return p;
  auto found = art.seek(Value::text(padded(articleKey, 13)));
  if (!found || !*found || art.eof()) {
    aPrz = p;
    return p;
  }
  p.found = true;
  bool sale = true;
  // Without fromHeader the proposal is taken as a sale. With it, the header's reason decides: only
  // a valuation of 1 is a sale, so a reason that is not on file leads to the purchase price.
  if (fromHeader && Seek(cKeyDoc)) {
    const std::string reason = header()->trimmedText("CodCaus");
    auto effect = masterdata::reasonEffect(ws_, reason);
    sale = effect && effect->valuation == 1;
  }
  if (sale) {
    int n = 1;
    if (xbase::Table* pt = ws_.table(tables::kParties); pt && !cAnagr.empty()) {
      xbase::Cursor party(*pt);
      if (party.setOrder(1)) {
        auto f = party.seek(Value::text(padded(cAnagr, 6)));
        if (f && *f && !party.eof()) n = static_cast<int>(party.number("Categoria"));
      }
    }
    // A category outside 1 to 3, or a party that is not found, falls back to the first list.
    // Category 2 reads Prezzo2 and Sconto2 and sets list to '2'; '0' is kept for the purchase
    // price.
    if (n < 1 || n > 3) n = 1;
    p.price = art.number("Prezzo" + std::to_string(n));
    p.discount = art.number("Sconto" + std::to_string(n));
    p.list = static_cast<char>('0' + n);
  } else {
    p.price = art.number("PrezzoAcq");
    p.discount = 0;
    p.list = '0';
  }
  p.cost = art.number("PrezzoAcq");
  p.commission = art.number("Provvig");
  // The article's own commission comes first; the header's is taken only when the article has
  // none.
  if (fromHeader && p.commission == 0 && Seek(cKeyDoc)) p.commission = header()->number("Provvig");
  // The net is worked out before VAT goes onto the price, so the two are on different footings:
  // price 100, discount 10 and rate 22 give net 90 and price 122.
  p.net = p.price * (100 - p.discount) / 100;
  if (vatRate != 0) p.price *= 1 + vatRate / 100;
  aPrz = p;
  return p;
}

// Returns nothing for an unknown article, as distinct from a known one priced at 0. The form's
// save relies on this and leaves Costo alone when there is no article to value it by.
std::optional<double> CLSDOCUM::purchasePrice(const std::string& articleCode) {
  xbase::Table* a = ws_.table(nAreaArt);
  if (!a) return std::nullopt;
  xbase::Cursor art(*a);
  if (!art.setOrder(1)) return std::nullopt;
  auto found = art.seek(Value::text(padded(articleCode, 13)));
  if (!found || !*found || art.eof()) return std::nullopt;
  return art.number("PrezzoAcq");
}

// Works out Importo from the price, the three discounts combined and the charged quantity. With
// price 1000, a total discount of 10, quantity 5 and 1 free, the lire branch gives 1000 * 0.9 * 4
// = 3600.
std::optional<double> CLSDOCUM::rowAmount(const xbase::Table& row) const {
  const double price = row.number("Prezzo");
  // No price means no computed amount, not an amount of zero: callers then keep the Importo
  // already in the row, typed by hand for instance.
  if (price == 0) return std::nullopt;
  const double d = warehouse::totalDiscount(row.number("Sconto"), row.number("Sconto2"), row.number("Sconto3"));
  // the free quantity is not charged, whichever save works the amount out
  const double qty = row.number("Qta") - row.number("QtaOmaggio");
  const std::string type = row.trimmedText("TipoDoc");
  double amount;
  if (settings_.currency == Currency::kEuro) {
    // The stored price is in lire, so it is turned into euro and rounded there before discount and
    // quantity, then the amount goes back to lire. A price worth 1.23456 euro counts as 1.2346 on
    // types 03 and 07, and as 1.23 elsewhere when euroDecimals is 2.
    const int decimals = type == "07" || type == "03" ? 4 : settings_.euroDecimals;
    amount = dec::round(price / kLirePerEuro, decimals) * (1 - d / 100) * qty * kLirePerEuro;
  } else {
    amount = price * (1 - d / 100) * qty;
  }
  return dec::round(amount, 4);
}

// Carries the price of the current row back into the article's price list, and returns true only
// when the list was really changed. Type 09 is left out, fiscal types are accepted only from the
// form, and the setup record must have AutoList at "S".
bool CLSDOCUM::AggPrezzo(bool noQuestion, double vatRate, bool fromForm) {
  xbase::Table* r = rows();
  if (!r || r->eof()) return false;
  const std::string type = r->trimmedText("TipoDoc");
  if (type == "09") return false;
  if (!fromForm && data::IsFiscale(type)) return false;
  {
    xbase::Table* s = ws_.table(tables::kSetup);
    if (!s || s->recordCount() == 0) return false;
    xbase::Cursor c(*s);
    if (!c.goTo(1) || c.trimmedText("AutoList") != "S") return false;
  }
  const std::string code = r->trimmedText("CodArt");
  if (code.empty()) return false;
  xbase::Table* a = ws_.table(nAreaArt);
  uint32_t articleRec = 0;
  {
    xbase::Cursor c(*a);
    if (!c.setOrder(1)) return false;
    auto found = c.seek(Value::text(padded(code, 13)));
    if (!found || !*found || c.eof()) return false;
    articleRec = c.recNo();
  }
  ui::UserPort& port = ws_.host().port();
  port.status("Aggiornamento listini");
  const warehouse::StockRow row = warehouse::readStockRow(*r);
  // Asked with a VAT rate of 0, so the list price comes back without VAT; the typed price is
  // brought to the same footing below before the two are compared.
  const PriceProposal p = PREZZI(code, true, 0);
  // The purchase list holds one price with no discount of its own, so the row's price net of
  // discounts is compared with it. A sales list keeps its discount apart and is compared with the
  // plain row price.
  double typed = p.list == '0' ? warehouse::netPrice(row) : row.prezzo;
  // Takes the VAT out of a price typed with it: 122 at rate 22 becomes 100.
  if (vatRate != 0 && p.list != '0') typed /= 1 + vatRate / 100;
  // Both sides are rounded to three decimals, so 10.0004 against 10 is no difference and raises no
  // question.
  typed = dec::round(typed, 3);
  bool changed = false;
  if (typed != dec::round(p.price, 3)) {
    bool yes = noQuestion;
    if (!yes) {
      const bool euro = settings_.currency == Currency::kEuro;
      auto shown = [&](double v) {
        return trimmed(expr::transform(Value::number(euro ? v / kLirePerEuro : v), euro ? "@E ###,###,###.##" : "@E ###,###,###"));
      };
      ui::Alert q;
      q.text = "Prezzo netto inserito: " + shown(typed) + "\nPrezzo in archivio ..: " + shown(p.price) +
               "\nVuoi aggiornare il listino con il nuovo prezzo ?";
      q.buttons = {"No", "Si"};
      q.title = "Aggiornamento listini";
      // Button 2 is "Si"; any other answer leaves the list as it is.
      yes = port.alert(q) == 2;
    }
    if (yes) {
      const std::string field = p.list == '0' ? "PrezzoAcq" : "Prezzo" + std::string(1, p.list);
      data::TableUse use(ws_);
      // Only now does the article slot itself move, to the record found earlier by the cursor,
      // because the change is made on the slot's current record.
      if (a->goTo(articleRec)) {
        changed = use.change(nAreaArt, [&](xbase::Table& t) { return setNumber(t, field.c_str(), typed).isOk(); }, "U");
        if (changed) (void)a->flush();
      }
    }
  }
  port.status("");
  return changed;
}

// ---------------------------------------------------------------------------------------------------------
// Totals

RowAmounts CLSDOCUM::amountsOf(const xbase::Table& t) const {
  // Copies the figures out while the row is current, so that totals_ can be fed after the row has
  // been unlocked or the table has moved.
  RowAmounts r;
  r.rowNumber = static_cast<int>(t.number("NumRiga"));
  r.codArt = t.trimmedText("CodArt");
  r.descr = t.trimmedText("Descr");
  r.iva = t.trimmedText("Iva");
  r.um = t.trimmedText("UM");
  r.importo = t.number("Importo");
  r.costo = t.number("Costo");
  r.prezzo = t.number("Prezzo");
  r.sconto = t.number("Sconto");
  r.qta = t.number("Qta");
  r.pesoLordo = t.number("PesoLordo");
  return r;
}

HeaderAmounts CLSDOCUM::headerAmounts() const {
  HeaderAmounts h;
  const xbase::Table* t = header();
  h.type = t->trimmedText("TipoDoc");
  h.number = static_cast<int64_t>(t->number("NumOperaz"));
  h.speseIva = t->number("SpeseIva");
  h.codSpeIva = t->trimmedText("CodSpeIva");
  h.speseInc = t->number("SpeseInc");
  h.codSpeInc = t->trimmedText("CodSpeInc");
  h.scontoV = t->number("ScontoV");
  return h;
}

// Keeps the invariant behind the quick updates: when totalsKey_ equals cKeyDoc, totals_ holds that
// document's rows, and a save need only replace one of them with setRow. Loading moves the rows
// table to the last row read.
void CLSDOCUM::loadTotals() {
  if (totalsKey_ == cKeyDoc) return;
  totals_.clear();
  xbase::Table* t = rows();
  for (uint32_t r : rowsOf(cKeyDoc, false))
    if (t->goTo(r)) totals_.setRow(r, amountsOf(*t));
  totalsKey_ = cKeyDoc;
}

// Computes from the rows held in totals_ and from the header's own expenses and discount, then
// writes the results in the stored currency. Rows must be loaded beforehand: an unloaded totals_
// would write figures that are not the document's.
bool CLSDOCUM::writeTotals() {
  if (!Seek(cKeyDoc)) return false;
  last_ = totals_.compute(headerAmounts());
  // A computation error is shown to the user and the header keeps the totals it had.
  if (!last_.error.empty()) {
    ws_.alert(last_.error);
    return false;
  }
  const Currency c = settings_.currency;
  data::TableUse use(ws_);
  return use.change(nArea, [&](xbase::Table& t) {
    const double merce = toStored(last_.goods, c), imponib = toStored(last_.taxable, c);
    const double totale = toStored(last_.total, c);
    struct {
      const char* name;
      double v;
    } sets[] = {{"TotMerce", merce},
                {"TotImponib", imponib},
                {"TotIva", toStored(last_.vat, c)},
                {"TotFattura", totale},
                {"TotCosto", toStored(last_.cost, c)},
                {"NoIva", toStored(last_.zeroRate, c)},
                {"valSconto", dec::round(last_.discountValue + merce - imponib + t.number("ScontoV"), 4)}};
    for (const auto& s : sets)
      if (auto st = setNumber(t, s.name, s.v); !st) {
        trace("totali non scritti " + cKeyDoc + ": " + st.message());
        return false;
      }
    // A weight of zero is not written, so a weight already in the header survives when the rows
    // carry none.
    if (last_.grossWeight != 0 && !setNumber(t, "PesoKg", last_.grossWeight)) return false;
    if (last_.netWeight != 0 && !setNumber(t, "PesoNetto", last_.netWeight)) return false;
    // Every slot is written, used or not, so a VAT code that has left the document does not linger
    // from an earlier save.
    for (int i = 0; i < kVatSlots; ++i) {
      const VatSlot& s = last_.slots[static_cast<size_t>(i)];
      const std::string n = std::to_string(i + 1);
      if (!setNumber(t, ("Impon" + n).c_str(), toStored(s.taxable, c)) || !setText(t, ("Iva" + n).c_str(), s.code) ||
          !setNumber(t, ("Imposta" + n).c_str(), toStored(s.tax, c)))
        return false;
    }
    const std::string type = t.trimmedText("TipoDoc");
    // Deposit and total are compared as hundredths, not as doubles, so a trace of rounding does
    // not keep a paid document open. A total of zero does not close anything, even though a
    // deposit of zero would match it.
    if (closesWhenPaid(type) && totale != 0 &&
        toHundredths(t.number("Acconto"), c, 2) == toHundredths(totale, c, 2)) {
      // paid in full: the document is closed on its own date
      if (!setText(t, "FlagChiuso", "S") || !setDate(t, "DataSald", dateOf(t, "DataOperaz"))) return false;
    }
    return true;
  }, "M");
}

// The full recalculation, for when rows may have changed outside this object. saveRow and
// rowWritten take the shorter way of updating a single row in totals_.
bool CLSDOCUM::TotDocum() {
  l_Quadra = true;
  if (!Seek(cKeyDoc)) return false;
  totalsKey_.clear();  // a whole pass: the rows as they are on the file now
  loadTotals();
  return writeTotals();
}

// Recalculates a document given by key and leaves the object on it: Set makes it the current
// document, replacing the one held before.
bool CLSDOCUM::TotDoc(const std::string& key) {
  if (!Seek(key)) {
    trace("Documento " + key + " non trovato, area:" + std::to_string(nArea) + " indice: 1");
    ws_.alert("Documento " + key + " non trovato, area:" + std::to_string(nArea) + " indice: 1");
    return false;
  }
  Set();
  return TotDocum();
}

// ---------------------------------------------------------------------------------------------------------
// Writing

void CLSDOCUM::AggMovim() {
  // Brings the current row in line with the current header. It sets values in the record only: the
  // caller holds the row's lock, writes or discards the change, and sees to the stock, because the
  // date, party kind and amount set here are values the stock depends on.
  xbase::Table* r = rows();
  xbase::Table* h = header();
  if (!r || r->eof() || !h || h->eof()) return;
  const cal::Day date = dateOf(*h, "DataOperaz");
  const std::string kind = h->trimmedText("TipoAnagr");
  // The two fields are touched only when one of them differs, which leaves rows already in line
  // unchanged.
  if (dateOf(*r, "DataMov") != date || r->trimmedText("TipoAnagr") != kind) {
    (void)setDate(*r, "DataMov", date);
    (void)setText(*r, "TipoAnagr", kind);
  }
  if (auto amount = rowAmount(*r)) (void)setNumber(*r, "Importo", *amount);
  const std::string dest = h->trimmedText("Destinaz");
  // A type 06 row that has its own Destinaz keeps it; in the other cases the header's replaces it.
  if (h->trimmedText("TipoDoc") != "06" || r->trimmedText("Destinaz").empty()) (void)setText(*r, "Destinaz", dest);
}

// Replaces given values in a document's rows and moves the stock with them, all rows or none: when
// one row fails, those already done are turned back. Only a failure of that turning back, which is
// traced, leaves a mixture.
bool CLSDOCUM::moveRows(const std::string& key, const std::vector<FieldMove>& moves) {
  xbase::Table* t = rows();
  if (!t) return false;
  // one row: its fields set, its effect moved with them; false leaves row and stock as they were
  auto moveOne = [&](uint32_t rec, const std::vector<std::pair<std::string, std::string>>& values) {
    ws_.select(nAreaMov);
    if (!t->goTo(rec) || t->eof() || !ws_.KV_BLOCCATO()) return false;
    // Both the field texts and the stock figures are taken before anything changes; the way back
    // needs the first for the row and the second for its effect.
    const auto before = fieldTexts(*t);
    const warehouse::StockRow old = warehouse::readStockRow(*t);
    warehouse::StockOptions out;
    // The old effect goes out with sign -1 and the new one comes in further down with the default
    // sign. Warnings and commits are off because the stock between the two steps is not a real
    // state.
    out.sign = -1;
    out.warn = false;
    out.commit = false;
    if (!warehouse::AGGSITUAZ(ws_, old, out)) {
      (void)t->unlockRecord(rec);
      return false;
    }
    warehouse::StockOptions in;
    in.warn = false;
    in.commit = false;
    ws_.select(nAreaMov);
    if (!copyValues(*t, values)) {
      (void)t->discardChange();
      (void)t->unlockRecord(rec);
      (void)warehouse::AGGSITUAZ(ws_, old, in);
      return false;
    }
    ws_.RECLOG("M");
    // Going to the record the table is already on makes the driver write the pending change. A
    // refused write therefore shows up here, while the old effect can still be put back.
    if (!t->goTo(rec)) {
      (void)t->discardChange();
      (void)t->unlockRecord(rec);
      (void)warehouse::AGGSITUAZ(ws_, old, in);
      return false;
    }
    // Read again after the write, so the new effect is based on the values as the fields hold them
    // and not on the texts passed in.
    const warehouse::StockRow now = warehouse::readStockRow(*t);
    (void)t->unlockRecord(rec);
    if (warehouse::AGGSITUAZ(ws_, now, in)) return true;
    // the new effect refused: the row as it was, and its effect
    ws_.select(nAreaMov);
    if (t->goTo(rec) && ws_.KV_BLOCCATO()) {
      (void)copyValues(*t, before);
      (void)t->unlockRecord(rec);
      (void)warehouse::AGGSITUAZ(ws_, old, in);
    } else {
      trace("riga " + std::to_string(rec) + " di " + key + " non ripristinata: situazione da ricalcolare");
    }
    return false;
  };
  // Holds the old values of the rows done so far, so the same moveOne can run them backwards,
  // stock included.
  std::vector<std::pair<uint32_t, std::vector<std::pair<std::string, std::string>>>> moved;  // rec, old values
  for (uint32_t rec : rowsOf(key, false)) {
    if (!t->goTo(rec) || t->eof()) continue;
    std::vector<std::pair<std::string, std::string>> to, from;
    // A field moves only when its present value, trimmed, equals the move's from. Moving Mag1 from
    // "A" to "B" leaves a row at "C" alone, and a row with no match is skipped without being
    // locked.
    for (const FieldMove& m : moves)
      if (m.from != m.to && t->trimmedText(m.field.c_str()) == std::string(trimBlanks(m.from))) {
        to.push_back({m.field, m.to});
        from.push_back({m.field, t->trimmedText(m.field.c_str())});
      }
    if (to.empty()) continue;
    if (!moveOne(rec, to)) {
      // Turned back from the last row done to the first. A row that will not go back is traced and
      // the others are still tried.
      for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (!moveOne(it->first, it->second))
          trace("riga " + std::to_string(it->first) + " di " + key + " non riportata indietro");
      return false;
    }
    moved.push_back({rec, std::move(from)});
  }
  return true;
}

// Saves one row together with its stock: old effect out, edit, amount, stamp, write, new effect
// in, then totals. recNo 0 appends a row; otherwise the record is edited in place. On failure the
// row and the stock are put back as far as the file allows, and what could not be is traced.
bool CLSDOCUM::saveRow(uint32_t recNo, const std::function<bool(xbase::Table&)>& edit) {
  xbase::Table* t = rows();
  if (!t || !Seek(cKeyDoc)) return false;
  Set();
  ws_.select(nAreaMov);
  // the row as it stands, and its effect taken away
  std::vector<std::pair<std::string, std::string>> before;
  // Stays empty for an appended row, which has no earlier effect; putBack then only writes its
  // trace.
  std::optional<warehouse::StockRow> old;
  if (recNo) {
    if (!t->goTo(recNo) || t->eof()) return false;
    if (!ws_.KV_BLOCCATO()) return false;
    before = fieldTexts(*t);
    old = warehouse::readStockRow(*t);
    warehouse::StockOptions o;
    o.sign = -1;
    o.warn = false;
    o.commit = false;
    if (!warehouse::AGGSITUAZ(ws_, *old, o)) {
      (void)t->unlockRecord(recNo);
      return false;
    }
  } else {
    if (!ws_.KV_LOCKAPPEND()) return false;
  }
  const uint32_t r = t->recNo();
  // puts the old effect back when the new row cannot stand
  auto putBack = [&](const char* why) {
    trace(std::string(why) + " " + cKeyDoc + " rec." + std::to_string(r));
    if (old) {
      warehouse::StockOptions o;
      o.warn = false;
      if (!warehouse::AGGSITUAZ(ws_, *old, o))
        trace("situazione da ricalcolare: effetto della riga " + std::to_string(r) + " non ripristinato");
    }
  };
  bool ok = edit(*t);
  if (ok) {
    // The amount is worked out after the edit and replaces what the edit put in Importo, unless
    // the price is zero.
    if (auto amount = rowAmount(*t)) ok = setNumber(*t, "Importo", *amount).isOk();
  }
  if (ok) {
    // RECLOG stamps the current slot, and the edit or the stock update may have selected another
    // one.
    ws_.select(nAreaMov);
    ws_.RECLOG(recNo ? "M" : "I");
  } else {
    (void)t->discardChange();
    if (!recNo) (void)t->cancelAppend();
    else (void)t->unlockRecord(r);
    putBack("riga rifiutata");
    return false;
  }
  // The goTo to the same record forces the write and returns its outcome. The stock must not take
  // the new effect before the row is known to be in the file.
  xbase::Status written = t->goTo(r);
  if (!written) {
    // the driver refuses the handle now: opened again, the row is what the file holds
    (void)t->discardChange();
    (void)ws_.reopen(nAreaMov);
    // The reopen may have replaced the Table, so the pointer taken at the start must not be used
    // any more.
    t = rows();
    if (!recNo && t->goTo(r) && !t->eof()) {
      // an appended row that did not get written whole is taken away
      ws_.select(nAreaMov);
      if (t->lockRecord(r)) {
        (void)t->setDeleted(true);
        (void)t->unlockRecord(r);
      }
    }
    putBack("scrittura riga rifiutata");
    ws_.alert("Scrittura della riga non riuscita: " + written.message());
    return false;
  }
  // Stock figures and totals are both read while the lock is still held, so they describe the row
  // just written and not a change made by another workstation after the unlock.
  const warehouse::StockRow now = warehouse::readStockRow(*t);
  const RowAmounts amounts = amountsOf(*t);
  (void)t->unlockRecord(r);
  if (!warehouse::AGGSITUAZ(ws_, now, {})) {
    // the new effect was refused: the row goes back to what it was, and so does its effect
    ws_.select(nAreaMov);
    bool back = false;
    if (t->goTo(r) && ws_.KV_BLOCCATO()) {
      // An edited row gets its old texts back, while an appended one is marked deleted, having no
      // earlier state to return to.
      if (recNo) back = copyValues(*t, before);
      else back = t->setDeleted(true).isOk();
      if (back) back = t->unlockRecord(r).isOk();
      else (void)t->unlockRecord(r);
    }
    // When the row itself cannot be put back, the old effect is not restored either: it would
    // belong to values the row no longer has. The trace says that the stock needs recalculating.
    if (!back) {
      trace("riga " + std::to_string(r) + " di " + cKeyDoc + " non ripristinata: situazione da ricalcolare");
      return false;
    }
    putBack("effetto della riga rifiutato");
    return false;
  }
  l_Quadra = true;
  // With the document's rows already loaded, one replacement is enough; otherwise all are read,
  // the saved one included.
  if (totalsKey_ == cKeyDoc) totals_.setRow(r, amounts);
  else loadTotals();
  (void)writeTotals();
  toDisk();
  return true;
}

// The rows and the header's totals go to the disk with the stock they moved, a moment later (the flusher); a
// disk that refused an earlier round is told.
void CLSDOCUM::toDisk() {
  if (xbase::Table* t = rows()) (void)t->flushSoon();
  if (xbase::Table* h = header()) (void)h->flushSoon();
  if (const std::string failed = xbase::flusher::takeFailure(); !failed.empty()) {
    trace(failed);
    ws_.alert("Il disco non ha confermato la scrittura delle ultime modifiche: " + failed);
  }
}

// The totals half of a save made through the form: the row is already in the file and its stock
// already moved. saveRow does the same work itself, so a row goes through one or the other.
void CLSDOCUM::rowWritten(uint32_t recNo) {
  xbase::Table* t = rows();
  // the row just written stands where it was: read again only when the table moved
  if (!t || ((t->eof() || t->recNo() != recNo) && !t->goTo(recNo)) || t->eof()) return;
  l_Quadra = true;
  if (totalsKey_ == cKeyDoc) totals_.setRow(recNo, amountsOf(*t));
  else loadTotals();
  (void)writeTotals();
  toDisk();
  // loadTotals leaves the table on the document's last row; the form expects to stand on the row
  // it has just written.
  if (t->eof() || t->recNo() != recNo) (void)t->goTo(recNo);
}

// Makes the form's save one unit with the stock: before takes the old effect away, complete fixes
// amount and cost in the record, after adds the new effect and the totals, undo returns the old
// effect. The hooks keep references to the document and its workspace, so both must outlive the
// form's use of them.
void rowWriteUnit(archive::CEDIT& form, CLSDOCUM& doc) {
  // Shared by the before and undo hooks, which run after this function has returned; a local
  // variable would be gone by then.
  auto old = std::make_shared<std::optional<warehouse::StockRow>>();
  data::Workspace& ws = doc.workspace();
  const int rowsTable = doc.nAreaMov;
  form.lFlushSoon = true;  // the row goes to the disk with its stock, a moment later
  form.writeUnit.before = [old, &ws, rowsTable](archive::CEDIT&, bool appending) {
    // Cleared on each save, so that undo cannot return the effect of a row saved earlier. For an
    // appended row it stays empty and undo has nothing to do.
    old->reset();
    if (appending) return true;
    xbase::Table* t = ws.table(rowsTable);
    if (!t || t->eof()) return false;
    *old = warehouse::readStockRow(*t);
    warehouse::StockOptions o;
    o.sign = -1;
    o.warn = false;
    o.commit = false;
    return warehouse::AGGSITUAZ(ws, **old, o).isOk();
  };
  // the amount by the one rule every save uses, whatever the form showed, and the cost of the quantity at
  // the article's purchase price: set in the record before it goes to the file, so that it is written once
  form.writeUnit.complete = [&ws, &doc, rowsTable](archive::CEDIT&, bool) {
    xbase::Table* t = ws.table(rowsTable);
    if (!t || t->eof()) return false;
    // The field is set only when the amount differs, and a row with no price keeps the amount it
    // has.
    if (auto amount = doc.rowAmount(*t); amount && *amount != t->number("Importo")) {
      if (!t->setNumber(static_cast<size_t>(t->fieldIndex("Importo")), *amount)) {
        ws.alert("L'importo della riga non entra nel campo Importo: riga non salvata.");
        return false;
      }
    }
    if (const std::string code = t->trimmedText("CodArt"); !code.empty()) {
      if (const std::optional<double> price = doc.purchasePrice(code)) {
        // Purchase price 2.5 and quantity 3 give 7.5. The two limits are equally long when written
        // with four decimals, 15 characters, the minus sign taking the place of one digit.
        const double cost = std::clamp(dec::round(*price * t->number("Qta"), 4), -999999999.9999, 9999999999.9999);
        if (cost != t->number("Costo") && !t->setNumber(static_cast<size_t>(t->fieldIndex("Costo")), cost)) {
          ws.alert("Il costo della riga non entra nel campo Costo: riga non salvata.");
          return false;
        }
      }
    }
    return true;
  };
  form.writeUnit.after = [&ws, &doc, rowsTable](archive::CEDIT&, bool) {
    xbase::Table* t = ws.table(rowsTable);
    if (!t || t->eof()) return false;
    const uint32_t r = t->recNo();
    // Reached with the row already written. A false here reports that the stock did not follow,
    // and the totals are then left alone.
    if (!warehouse::AGGSITUAZ(ws, warehouse::readStockRow(*t), {})) return false;
    doc.rowWritten(r);
    return true;
  };
  form.writeUnit.undo = [old, &ws](archive::CEDIT&, bool) {
    if (!*old) return;
    warehouse::StockOptions o;
    o.warn = false;
    if (!warehouse::AGGSITUAZ(ws, **old, o))
      ws.host().log("Trace.log", {Value::text("situazione da ricalcolare: effetto della riga non ripristinato")});
    old->reset();
  };
}

// Run after a header has been changed: fills in its flags and registration date, brings the rows
// in line with it and, on request, recalculates the totals and hands both tables to the flusher.
// Rows that cannot be reached or locked are passed over and the rest still done.
bool CLSDOCUM::Afteropera(bool totals, bool commit) {
  if (!Seek(cKeyDoc)) return false;
  Set(true);
  data::TableUse use(ws_);
  const std::string type = cTipoDoc, kind = cTipoAnag;
  (void)use.change(nArea, [&](xbase::Table& t) {
    // A blank FlagChiuso marks a header whose flags were not set yet, and all three start at "N".
    // A header with a value there keeps its flags.
    if (t.trimmedText("FlagChiuso").empty()) {
      if (!setText(t, "FlagStamp", "N") || !setText(t, "FlagContab", "N") || !setText(t, "FlagChiuso", "N")) return false;
    }
    // For these types, and for type 03 with a party of kind "C", the registration date follows the
    // document date every time. For the others it is filled only when empty, so a date already
    // there stays.
    const bool always = type == "01" || type == "02" || type == "04" || type == "06" || (type == "03" && kind == "C");
    if (dateOf(t, "DataReg") == cal::kEmpty || always) return setDate(t, "DataReg", dateOf(t, "DataOperaz")).isOk();
    return true;
  }, "M");
  // every row in line with the header; a row whose stock-moving values change is saved as one unit
  xbase::Table* r = rows();
  const bool hidden = r->deletedHidden();
  for (uint32_t rec : rowsOf(cKeyDoc, true)) {
    // Deleted rows are visible just long enough to reach the record and read its mark; the table's
    // own setting is then put back before anything else runs.
    r->setDeletedHidden(false);
    const bool ok = r->goTo(rec).isOk();
    const bool gone = ok && r->deleted();
    r->setDeletedHidden(hidden);
    if (!ok) continue;
    if (gone) {
      // a deleted row carries no stock: aligned in place
      r->setDeletedHidden(false);
      ws_.select(nAreaMov);
      if (ws_.KV_BLOCCATO()) {
        AggMovim();
        ws_.RECLOG("M");
        (void)r->unlockRecord(rec);
      }
      r->setDeletedHidden(hidden);
      continue;
    }
    // A trial run: the row is aligned under lock, the result read, and the change thrown away.
    // Comparing the two readings shows whether the stock must move before anything has been
    // written.
    const warehouse::StockRow was = warehouse::readStockRow(*r);
    ws_.select(nAreaMov);
    if (!ws_.KV_BLOCCATO()) continue;
    AggMovim();
    const warehouse::StockRow will = warehouse::readStockRow(*r);
    (void)r->discardChange();
    (void)r->unlockRecord(rec);
    // Amount, date and party kind are the values compared. If they agree, the alignment is simply
    // written; if one differs, saveRow takes out the old effect and adds the new one, so the row
    // has to be unlocked and unchanged when it starts.
    if (was.importo == will.importo && was.dataMov == will.dataMov && was.tipoAnagr == will.tipoAnagr) {
      // nothing the stock reads: written as it is
      if (r->goTo(rec) && ws_.KV_BLOCCATO()) {
        AggMovim();
        ws_.RECLOG("M");
        (void)r->unlockRecord(rec);
      }
    } else {
      (void)saveRow(rec, [this](xbase::Table&) {
        AggMovim();
        return true;
      });
    }
  }
  if (totals) (void)TotDocum();
  if (commit) {
    (void)header()->flushSoon();
    (void)rows()->flushSoon();
  }
  return true;
}

// Creates a header, filling what the caller left out from the document held by the object, then
// from the program's defaults. Every check comes before the write, and lOk becomes true only at
// the very end, with the object standing on the new document.
bool CLSDOCUM::CreaTesta(const NewHeader& in) {
  lOk = false;
  ui::UserPort& port = ws_.host().port();
  auto refuse = [&](const std::string& text) {
    trace(text);
    ui::Alert a;
    a.text = text;
    a.buttons = {"&OK"};
    a.title = "Attenzione";
    a.timeoutSeconds = 15;
    port.alert(a);
    return false;
  };
  const std::string type = trimmed(in.type.empty() ? cTipoDoc : in.type);
  if (type.empty()) return refuse("Tipo documento non definito, impossibile registrare il documento!");
  const std::string reason = trimmed(in.reason.empty() ? masterdata::GETCAUSA(ws_, type) : in.reason);
  if (reason.empty())
    return refuse("Causale movimento non presente per " + type + ", impossibile registrare il documento!");
  const std::string party = trimmed(in.party.empty() ? cAnagr : in.party);
  std::vector<std::pair<std::string, std::string>> partyValues;
  std::string partyKind = data::DEFTIPOANAG(type);
  // Type 09 may go without a party; for the other types the party must exist. When one is found,
  // its payment, bank, address, discount and notes are copied to the header.
  if (type != "09" || !party.empty()) {
    xbase::Table* p = ws_.table(tables::kParties);
    xbase::Cursor c(*p);
    bool found = false;
    if (c.setOrder(1) && !party.empty()) {
      auto f = c.seek(Value::text(padded(party, 6)));
      found = f && *f && !c.eof();
    }
    if (!found && type != "09")
      return refuse("Codice Cli/For " + party + " non presente, impossibile registrare il documento!");
    if (found) {
      // A customer's VAT code is taken from Iva, any other kind's from IvaFor.
      const bool customer = trimmed(partyKind) == "C";
      partyValues = {{"CodPagam", c.trimmedText("Pagamento")}, {"CodBanca", c.trimmedText("Banca")},
                     {"Luogo", c.trimmedText("Luogo2")},       {"Indirizzo", c.trimmedText("Indirizzo2")},
                     {"Cap", c.trimmedText("Cap2")},           {"ScontoP", c.trimmedText("Sconto")},
                     {"Note1", c.trimmedText("NoteCom1")},     {"Note2", c.trimmedText("NoteCom2")},
                     {"Codiva", c.trimmedText(customer ? "Iva" : "IvaFor")}};
    }
  }
  // Only a number that neither the caller nor the object supplied counts as proposed, and
  // saveNumbered is told so.
  const bool proposed = !in.number && nNumDoc == 0;
  int64_t number = in.number ? *in.number : nNumDoc != 0 ? nNumDoc : CREANUMDOC(ws_, type);
  const std::string letter = padded(in.letter.empty() ? CREALETDOC(ws_, type) : in.letter, 2);
  const cal::Day date = in.date != cal::kEmpty ? in.date : dData != cal::kEmpty ? dData : cal::today();
  std::string warehouse = trimmed(in.warehouse.empty() ? cMag1 : in.warehouse);
  if (warehouse.empty()) {
    xbase::Table* w = ws_.table(tables::kWarehouses);
    xbase::Cursor c(*w);
    if (c.setOrder(1) && c.goTop() && !c.eof()) warehouse = c.trimmedText("CodMag");
  }
  std::string reasonName;
  if (auto effect = masterdata::reasonEffect(ws_, reason)) reasonName = effect->description;
  // A document with the same type, letter, number and party is refused before anything is written.
  // The message shows the number in ten digits: 123 becomes 0000000123.
  if (Seek(data::cKeyDoc(type, letter, number, party))) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(number));
    return refuse("Attenzione il documento " + letter + digits + " gi\xE0 esiste.");
  }
  DocumentNumber d;
  d.type = type;
  d.letter = letter;
  d.number = number;
  d.party = party;
  d.partyKind = partyKind;
  d.date = date;
  const std::string user = ws_.host().userId();
  // A carrier code that is not blank among the caller's values, whatever the case of its name,
  // makes TraspCura 3 instead of 1.
  const bool carrier = std::any_of(in.values.begin(), in.values.end(), [](const auto& v) {
    return cp::upper(v.first) == "CODVETT" && !trimBlanks(v.second).empty();
  });
  // The record takes its number from n and the seek afterwards takes it from d, so both follow the
  // number saveNumbered settles on, even if it is not the one worked out above.
  bool written = saveNumbered(ws_, port, d, proposed, settings_.managementYear, [&](const DocumentNumber& n) {
    data::TableUse use(ws_);
    return use.append(nArea, [&](xbase::Table& t) {
      // The caller's values go in first and the document's own fields after them. The order
      // matters: CreaRiga passes every text of an earlier header here, and its number, date and
      // flags must not win over the new ones.
      return copyValues(t, in.values) && setNumber(t, "NumOperaz", static_cast<double>(n.number)) &&
             setText(t, "LetOperaz", n.letter) && setText(t, "TipoDoc", type) && setText(t, "CodCaus", reason) &&
             setDate(t, "DataOperaz", date) && setText(t, "CodAnagr", party) && setText(t, "Mag1", warehouse) &&
             setText(t, "FlagChiuso", "N") && setText(t, "FlagStamp", "N") && setText(t, "FlagContab", "N") &&
             setText(t, "FlagFE", " ") && copyValues(t, partyValues) &&
             setNumber(t, "TraspCura", carrier ? 3 : 1) && setText(t, "CauTrasp", reasonName) &&
             setText(t, "TipoAnagr", partyKind) && setText(t, "Operatore", user) &&
             setDate(t, "DataReg", cal::today());
    });
  });
  if (!written) return false;
  if (!Seek(data::cKeyDoc(type, letter, d.number, party))) return false;
  Set(true);
  // Runs with the object already set to the new document, so the callback can add rows to it
  // directly.
  if (in.after) in.after(*this);
  lOk = true;
  return true;
}

// Returns the highest row number and, through lastId, the highest row identifier. A document with
// no rows gives 0 and "0000", so its first row becomes number 1 with identifier "0001".
int CLSDOCUM::lastRowNumber(const std::string& key, std::string* lastId) {
  // the last key of the document in the order by row number, and in the order by row identifier (rows marked
  // deleted count: their numbers stay taken), each found by the index, not by a walk of the rows
  int last = 0;
  std::string id = "0000";
  xbase::Table* t = rows();
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(false);
  auto lastOf = [&](int order, const std::function<void(xbase::Cursor&)>& take) {
    xbase::Cursor c(*t);
    if (!c.setOrder(order)) return false;
    auto found = c.seek(Value::text(key), true, true);
    if (found && *found && !c.eof() && c.keyBegins(key)) take(c);
    // True means that the order could be used, not that a row was found: an empty document must
    // not trigger the slow walk below.
    return true;
  };
  const bool byNumber = lastOf(1, [&last](xbase::Cursor& c) { last = static_cast<int>(c.number("NumRiga")); });
  // The order by identifier is the eighth tag, so an index bag with fewer tags leads to the walk
  // over the rows.
  const bool byId = t->tagCount() >= 8 &&
                    lastOf(8, [&id](xbase::Cursor& c) { id = padded(c.trimmedText("IdRiga"), 4); });
  t->setDeletedHidden(hidden);
  if (!byNumber || !byId) {
    // without those orders: every row of the document
    for (uint32_t r : rowsOf(key, true)) {
      t->setDeletedHidden(false);
      if (t->goTo(r)) {
        last = std::max(last, static_cast<int>(t->number("NumRiga")));
        const std::string i = padded(t->trimmedText("IdRiga"), 4);
        // Comparing as text gives the numeric order because identifiers are four digits with
        // leading zeros: "0012" is above "0009".
        if (i > id) id = i;
      }
      t->setDeletedHidden(hidden);
    }
  }
  if (lastId) *lastId = id;
  return last;
}

// Lets a caller look the last number and identifier up beforehand and hand them to newRowDefaults,
// which then does no search while the new record is current.
CLSDOCUM::LastRow CLSDOCUM::lastRow() {
  LastRow out;
  out.number = lastRowNumber(cKeyDoc, &out.id);
  return out;
}

// Fills a new row's identity from the header; t must already stand on the new record. A number of
// 0 or less means the one after the last, and the identifier goes up by one whatever number the
// caller chose.
bool CLSDOCUM::newRowDefaults(xbase::Table& t, int number, const LastRow* known) {
  if (!Seek(cKeyDoc)) return false;
  Set();
  xbase::Table* h = header();
  const uint32_t r = t.recNo();
  std::string lastId = known ? known->id : std::string();
  const int last = known ? known->number : lastRowNumber(cKeyDoc, &lastId);
  // The search for the last row may have moved the table off the new record, so it goes back
  // before any field is set.
  if (!known) (void)t.goTo(r);
  char id[16];
  // The identifier stops at 9999 to stay within four digits: "0041" gives "0042", and an empty one
  // gives "0001".
  std::snprintf(id, sizeof id, "%04d", std::min(9999, std::atoi(lastId.c_str()) + 1));
  return setNumber(t, "NumOperaz", h->number("NumOperaz")) && setText(t, "LetOperaz", cLett) &&
         setText(t, "TipoDoc", cTipoDoc) && setText(t, "CodAnagr", cAnagr) &&
         setText(t, "TipoAnagr", h->trimmedText("TipoAnagr")) && setText(t, "Destinaz", h->trimmedText("Destinaz")) &&
         setText(t, "FlagEvaso", "N") && setNumber(t, "NumRiga", number > 0 ? number : last + 1) &&
         setText(t, "IdRiga", id);
}

// Appends a row to a document, with its stock effect. It updates the loaded totals in memory but
// does not write them to the header, so after adding rows the caller has to recalculate, for
// instance with TotDocum.
bool CLSDOCUM::CreaRiga(const NewRow& in) {
  lOk = false;
  const std::string key = in.key.empty() ? cKeyDoc : in.key;
  if (!Seek(key)) return false;
  if (key != cKeyDoc) Set(true);
  xbase::Table* h = header();
  if (cMag1.empty()) {
    // The reason's first warehouse stands in when the header has none.
    if (auto effect = masterdata::reasonEffect(ws_, h->trimmedText("CodCaus"))) cMag1 = trimmed(effect->warehouse1);
  }
  std::string lastId;
  int number = in.rowNumber > 0 ? in.rowNumber : lastRowNumber(cKeyDoc, &lastId) + 1;
  // With the row number given, the search is still made for the identifier, which has to follow
  // the highest one in use.
  if (in.rowNumber > 0) (void)lastRowNumber(cKeyDoc, &lastId);
  // Row numbers take four digits in the row key, so 9999 is the last that fits.
  if (number > 9999) {
    // a continuation document, one number above, takes the row as its first
    NewHeader next;
    next.type = cTipoDoc;
    next.number = nNumDoc + 1;
    next.letter = cLett;
    next.party = cAnagr;
    next.date = dData;
    next.warehouse = h->trimmedText("Mag1");
    next.reason = h->trimmedText("CodCaus");
    // The whole old header is carried over as text; CreaTesta then overwrites what identifies the
    // new document. On return the object and its header are on that document, so numbering and
    // identifiers start again.
    next.values = fieldTexts(*h);
    if (!CreaTesta(next)) return false;
    h = header();
    number = 1;
    lastId = "0000";
  }
  char id[16];
  std::snprintf(id, sizeof id, "%04d", std::min(9999, std::atoi(lastId.c_str()) + 1));
  xbase::Table* t = rows();
  ws_.select(nAreaMov);
  if (!ws_.KV_LOCKAPPEND()) return false;
  const uint32_t r = t->recNo();
  bool ok = true;
  if (!in.copy.empty()) {
    ok = copyValues(*t, in.copy);
    // The source row's type, letter, number and date are also kept in the origin fields. It has to
    // be read from in.copy, since the row's own fields are about to receive the new document's
    // values.
    for (const auto& [name, text] : in.copy) {
      const std::string n = cp::upper(name);
      if (n == "TIPODOC") ok = ok && setText(*t, "TipoDocOrg", text);
      else if (n == "LETOPERAZ") ok = ok && setText(*t, "LetOperOrg", text);
      else if (n == "NUMOPERAZ") ok = ok && t->setFromText(static_cast<size_t>(t->fieldIndex("NumOperOrg")), text);
      else if (n == "DATAMOV") ok = ok && t->setFromText(static_cast<size_t>(t->fieldIndex("DatOperOrg")), text);
    }
  }
  // Set after the copy so that the new document's identity replaces the source's, and nothing
  // counts as fulfilled yet whatever the source row had.
  ok = ok && setNumber(*t, "NumOperaz", h->number("NumOperaz")) && setText(*t, "LetOperaz", cLett) &&
       setText(*t, "TipoDoc", cTipoDoc) && setText(*t, "CodCaus", h->trimmedText("CodCaus")) &&
       setDate(*t, "DataMov", dateOf(*h, "DataOperaz")) && setText(*t, "CodAnagr", cAnagr) &&
       setText(*t, "TipoAnagr", h->trimmedText("TipoAnagr")) && setText(*t, "Mag2", h->trimmedText("Mag2")) &&
       setText(*t, "Destinaz", h->trimmedText("Destinaz")) && setText(*t, "Mag1", cMag1) &&
       setText(*t, "FlagEvaso", "N") && setNumber(*t, "NumRiga", number) && setText(*t, "IdRiga", id) &&
       setNumber(*t, "QtaEvasa", 0);
  // The caller's own changes come after the defaults and so can replace them, but before the
  // discount and amount, which are worked out from the result.
  if (ok && in.fill) ok = in.fill(*t);
  if (ok) {
    (void)AggPrezzo(true);
    const double scontoP = h->number("ScontoP");
    // The header's discount is given only to a row that has none of its own and has a price or
    // amount. It must come before rowAmount, which takes it into account.
    if (scontoP != 0 && t->number("Sconto") == 0 && (t->number("Importo") != 0 || t->number("Prezzo") != 0))
      ok = setNumber(*t, "Sconto", scontoP).isOk();
    if (ok)
      if (auto amount = rowAmount(*t)) ok = setNumber(*t, "Importo", *amount).isOk();
  }
  if (!ok) {
    (void)t->discardChange();
    (void)t->cancelAppend();
    return false;
  }
  ws_.select(nAreaMov);
  ws_.RECLOG("I");
  // Writes the appended row before its stock is moved; a refusal here leaves the stock untouched.
  if (xbase::Status s = t->goTo(r); !s) {
    (void)ws_.reopen(nAreaMov);
    trace("riga non scritta " + cKeyDoc + ": " + s.message());
    return false;
  }
  const warehouse::StockRow row = warehouse::readStockRow(*t);
  const RowAmounts amounts = amountsOf(*t);
  (void)t->unlockRecord(r);
  char four[16];
  std::snprintf(four, sizeof four, "%04d", number);
  // Document key plus four-digit number, the form row keys have: row 7 ends in "0007".
  cLastKRow = cKeyDoc + four;
  warehouse::StockOptions o;
  o.warn = in.minimumStock;
  o.commit = in.commit;
  if (!warehouse::AGGSITUAZ(ws_, row, o)) {
    // the row cannot move stock: it does not stay
    if (t->goTo(r) && t->lockRecord(r)) {
      (void)t->setDeleted(true);
      (void)t->unlockRecord(r);
    }
    return false;
  }
  if (totalsKey_ == cKeyDoc) totals_.setRow(r, amounts);
  if (in.keepPosition) (void)t->goTo(r);
  lOk = true;
  return true;
}

// Deletes the current row (del true) or recalls it, and moves its stock accordingly. A row already
// in the wanted state returns true at once with the stock untouched, so a repeated call does not
// count an effect twice.
bool CLSDOCUM::DeleteMov(bool del, bool totals) {
  xbase::Table* t = rows();
  if (!t || t->eof()) return false;
  const uint32_t r = t->recNo();
  ws_.select(nAreaMov);
  if (!ws_.KV_BLOCCATO()) return false;
  if (del) {
    if (t->deleted()) {
      (void)t->unlockRecord(r);
      return true;
    }
    // The check on linked data is made only when the settings bring a dictionary. It may select
    // other slots and move the row, so position and slot are set again afterwards.
    if (settings_.dict) {
      data::Cascade cascade(*settings_.dict, ws_);
      ws_.select(nAreaMov);
      if (!cascade.Integrity(nAreaMov)) {
        (void)t->unlockRecord(r);
        return false;
      }
      (void)t->goTo(r);
    }
    const warehouse::StockRow row = warehouse::readStockRow(*t);
    warehouse::StockOptions o;
    o.sign = -1;
    o.warn = false;
    o.commit = false;
    // The effect goes out before the row is marked; if the stock refuses, the row has not been
    // changed and only needs unlocking.
    if (!warehouse::AGGSITUAZ(ws_, row, o)) {
      (void)t->unlockRecord(r);
      return false;
    }
    ws_.select(nAreaMov);
    (void)t->goTo(r);
    ws_.RECLOG("D");
    xbase::Status s = t->setDeleted(true);
    // The unlock's outcome counts as part of the write: a deletion is complete only when both
    // steps succeed, and otherwise the effect is returned.
    if (s) s = t->unlockRecord(r);
    if (!s) {
      // the row stays: so does its effect
      (void)t->discardChange();
      (void)ws_.reopen(nAreaMov);
      warehouse::StockOptions back;
      back.warn = false;
      (void)warehouse::AGGSITUAZ(ws_, row, back);
      trace("riga non cancellata " + cKeyDoc + " rec." + std::to_string(r) + ": " + s.message());
      return false;
    }
    if (totalsKey_ == cKeyDoc) totals_.removeRow(r);
    l_Quadra = true;
    if (totals) (void)TotDocum();
    return true;
  }
  if (!t->deleted()) {
    (void)t->unlockRecord(r);
    return true;
  }
  // On a recall the order is reversed: the row is brought back and written first, and its effect
  // added afterwards from the values read back.
  ws_.RECLOG("R");
  xbase::Status s = t->setDeleted(false);
  if (s) s = t->unlockRecord(r);
  if (!s) {
    (void)t->discardChange();
    (void)ws_.reopen(nAreaMov);
    return false;
  }
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(false);
  (void)t->goTo(r);
  t->setDeletedHidden(hidden);
  const warehouse::StockRow row = warehouse::readStockRow(*t);
  warehouse::StockOptions o;
  o.warn = false;
  if (!warehouse::AGGSITUAZ(ws_, row, o)) {
    // recalled without its effect it would drift: deleted again
    if (t->goTo(r) && t->lockRecord(r)) {
      (void)t->setDeleted(true);
      (void)t->unlockRecord(r);
    }
    return false;
  }
  if (totalsKey_ == cKeyDoc) totals_.setRow(r, amountsOf(*t));
  if (totals) (void)TotDocum();
  return true;
}

// Moves only the stock, and on a deletion the totals; the row's deletion mark and lock are not
// touched here. A recall leaves the header's totals as they were.
void CLSDOCUM::onDeleteMov(bool deleted, bool totals) {
  warehouse::StockOptions o;
  o.sign = deleted ? -1 : +1;
  o.warn = false;
  (void)warehouse::AGGSITUAZ(ws_, o);
  if (deleted) {
    if (totals) (void)TotDocum();
    l_Quadra = true;
  }
}

// Deletes the rows one by one with their stock, then the header, and last gives the number back.
// The header goes only if every row did, so no remaining row is left without its document; rows
// already deleted by then are not recalled.
bool CLSDOCUM::DeleteDoc(const std::string& keyIn, bool withHeader) {
  const std::string key = keyIn.empty() ? cKeyDoc : keyIn;
  ws_.select(nArea);
  if (!Seek(key) || !ws_.KV_BLOCCATO()) {
    trace("cKeyDoc non trovato o non bloccato: " + key);
    return false;
  }
  xbase::Table* h = header();
  const uint32_t headerRec = h->recNo();
  Set(key != cKeyDoc);
  // Copied now because the number is given back at the end, after the rows and the header have
  // gone.
  const std::string type = cTipoDoc, kind = cTipoAnag;
  const int64_t number = nNumDoc;
  const cal::Day date = dData;
  // the rows that are not deleted already (a deleted row's effect went with it), each with its effect
  int kept = 0;
  xbase::Table* t = rows();
  for (uint32_t r : rowsOf(key, false)) {
    // A row that cannot be reached counts as kept, just like one that refuses deletion. Totals are
    // not recalculated per row.
    if (!t->goTo(r) || !DeleteMov(true, false)) ++kept;
  }
  totalsKey_.clear();
  ws_.select(nArea);
  (void)h->goTo(headerRec);
  if (kept > 0) {
    (void)h->unlockRecord(headerRec);
    ws_.alert("Il documento " + trimmed(cLett) + std::to_string(number) + " non \xE8 stato cancellato:;" +
              std::to_string(kept) + (kept == 1 ? " riga non si \xE8 potuta cancellare." : " righe non si sono potute cancellare."));
    trace("documento " + key + " non cancellato: " + std::to_string(kept) + " righe rimaste");
    return false;
  }
  // Without the header the document stays as an empty one. Its lock is released, and its totals
  // are not rewritten here.
  if (!withHeader) {
    (void)h->unlockRecord(headerRec);
    return true;
  }
  ws_.RECLOG("D");
  xbase::Status s = h->setDeleted(true);
  if (s) s = h->unlockRecord(headerRec);
  if (!s) {
    (void)ws_.reopen(nArea);
    trace("testata non cancellata " + key + ": " + s.message());
    return false;
  }
  (void)giveBackNumber(ws_, ws_.host().port(), type, number, kind, date, settings_.managementYear);
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// State

bool CLSDOCUM::DocAperto(bool force) {
  // Answers whether the document may be changed. Only a closed type 05 raises the question, and
  // force skips it; a document not yet on file counts as open. The question starts on "No", and
  // only button 1, "Si", allows the change.
  if (!Seek(cKeyDoc)) return true;
  if (header()->trimmedText("TipoDoc") != "05" || header()->trimmedText("FlagChiuso") != "S") return true;
  if (force) return true;
  return ws_.alert("Documento gi\xE0 chiuso, vuoi modificare?", {"&Si", "&No"}, "Attenzione", 2) == 1;
}

// False when a later document has already drawn on this one: type 05 carried into 01, 04 or 06, or
// type 08 into 07. Fulfilment keys begin with the source document's key, while TipoDoc in the
// record is read as the later document's type.
bool CLSDOCUM::CheckEvasi() {
  xbase::Table* f = ws_.table(tables::kFulfilments);
  if (!f || cKeyDoc.empty()) return true;
  (void)f->changeStamp();  // what another workstation carried a moment ago counts
  xbase::Cursor c(*f);
  if (!c.setOrder(1)) return true;
  auto found = c.seek(Value::text(cKeyDoc), true);
  for (; found && !c.eof() && c.keyBegins(cKeyDoc); (void)c.skip(1)) {
    const std::string later = c.trimmedText("TipoDoc");
    if (cTipoDoc == "05" && (later == "01" || later == "04" || later == "06")) return false;
    if (cTipoDoc == "08" && later == "07") return false;
  }
  return true;
}

// Reopens a document and clears the fulfilled state of its rows. A header that cannot be changed
// stops everything before the rows are touched; a row that cannot be changed is passed over and
// the result is still true.
bool CLSDOCUM::Riapri(const std::string& key) {
  if (!Seek(key)) return false;
  Set(key != cKeyDoc);
  {
    data::TableUse use(ws_);
    if (!use.change(nArea, [](xbase::Table& t) { return setText(t, "FlagChiuso", "N").isOk(); }, "M")) return false;
  }
  xbase::Table* t = rows();
  for (uint32_t r : rowsOf(key, false)) {
    if (!t->goTo(r)) continue;
    data::TableUse use(ws_);
    (void)use.change(nAreaMov, [](xbase::Table& row) {
      return setNumber(row, "QtaEvasa", 0).isOk() && setText(row, "FlagEvaso", "N").isOk();
    }, "M");
  }
  return true;
}

}  // namespace fondaco::documents
