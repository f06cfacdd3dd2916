// A document's totals from the parts of its rows.
#include "documents/document_totals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/decimal.h"
#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::documents {

namespace {

// Keeps a document's totals up to date row by row, in scaled integers, so that taking a row out
// cancels exactly what it put in. setRow turns the stored amounts into a Part kept under the
// record number, and add applies it with sign +1 or -1 to the sums and to the groups by VAT code.
// compute changes none of this: it spreads the groups over the VAT slots, adds the header's
// expenses, then works out tax and total, or stops early with an error text.
int64_t scaled(double v, int decimals) {
  double f = 1;
  for (int i = 0; i < decimals; ++i) f *= 10;
  return std::llround(dec::round(v, decimals) * f);
}

// The sign is written apart because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
std::string hundredthsText(int64_t h) {
  const int64_t a = std::llabs(h);
  std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
  return h < 0 ? "-" + s : s;
}

}  // namespace

int64_t toHundredths(double stored, Currency c, int decimals) {
  // the fields hold at most 16 digits: anything beyond (or not a number) was never a stored amount
  if (!(std::fabs(stored) < 1e16)) return 0;
  const double v = c == Currency::kEuro ? stored / kLirePerEuro : stored;
  const double r = dec::round(v, decimals);
  return std::llround(dec::round(r * 100, 0));
}

// Rounds to whole lire, so a euro round trip may not give back the first figure: 516 becomes 9991,
// not 10000.
double toStored(int64_t hundredths, Currency c) {
  const double v = static_cast<double>(hundredths) / 100;
  return dec::round(c == Currency::kEuro ? v * kLirePerEuro : v, 0);
}

// The rate is taken to two decimals and halves round away from zero: 25 at 10% is 25000 / 10000,
// so 3, and -25 gives -3.
int64_t percentOf(int64_t h, double p) {
  // wide enough for any document the fields can hold: no overflow on the product
  const __int128 n = static_cast<__int128>(h) * std::llround(p * 100);
  const __int128 a = n < 0 ? -n : n;
  const __int128 r = a / 10000 + (a % 10000 >= 5000 ? 1 : 0);
  return static_cast<int64_t>(n < 0 ? -r : r);
}

DocumentTotals::DocumentTotals(Currency c, int euroDecimals, RateOf rate)
    : currency_(c), euroDecimals_(euroDecimals), rate_(std::move(rate)) {}

void DocumentTotals::add(const Part& p, int sign) {
  if (!p.code.empty()) {
    Code& c = codes_[p.code];
    c.taxable += sign * p.amount;
    if (sign > 0) {
      // Rows are counted per position so that a code disappears with its last row; compute relies
      // on each remaining code having a first row.
      ++c.rows[p.order];
    } else if (auto it = c.rows.find(p.order); it != c.rows.end() && --it->second == 0) {
      c.rows.erase(it);
    }
    if (c.rows.empty()) codes_.erase(p.code);
  } else if (p.amount != 0) {
    // Only a row with an amount needs a code; one at zero without a code raises no error.
    if (sign > 0) missing_[p.order] = p.order.second;
    else missing_.erase(p.order);
  }
  goods_ += sign * p.amount;
  cost_ += sign * p.cost;
  discount_ += sign * p.discount;
  gross_ += sign * p.gross;
  net_ += sign * p.net;
}

void DocumentTotals::setRow(uint32_t recNo, const RowAmounts& row) {
  // The old part must go first: otherwise its amounts would be counted twice, and emplace would
  // keep it in place of the new one.
  removeRow(recNo);
  Part p;
  p.amount = toHundredths(row.importo, currency_, 2);
  p.cost = toHundredths(row.costo, currency_, euroDecimals_);
  // Price 100 by quantity 3 with an amount of 270 gives 30, held as 300000. Without a discount on
  // the row, a difference between price and amount is not counted.
  if (row.prezzo != 0 && row.sconto != 0 && row.qta != 0) p.discount = scaled(row.prezzo * row.qta - row.importo, 4);
  p.gross = scaled(row.pesoLordo, 3);
  if (cp::upper(std::string(trimBlanks(row.um))) == "KG") p.net = scaled(row.qta, 3);
  p.code = std::string(trimBlanks(row.iva));
  p.codArt = row.codArt;
  p.descr = row.descr;
  // The record number separates rows that share a row number and settles their order.
  p.order = {row.rowNumber, recNo};
  add(p, +1);
  parts_.emplace(recNo, std::move(p));
}

void DocumentTotals::removeRow(uint32_t recNo) {
  auto it = parts_.find(recNo);
  if (it == parts_.end()) return;
  add(it->second, -1);
  parts_.erase(it);
}

void DocumentTotals::clear() {
  parts_.clear();
  codes_.clear();
  missing_.clear();
  goods_ = cost_ = discount_ = gross_ = net_ = 0;
}

TotalsResult DocumentTotals::compute(const HeaderAmounts& h) const {
  TotalsResult r;
  const std::string doc = ";Doc.tipo " + h.type + " Numero " + std::to_string(h.number);
  auto missingCode = [&](const std::string& codArt, const std::string& descr, int64_t amount) {
    return "Calcolo dei totali impossibile.;Manca un codice IVA nel documento.;Articolo=" +
           std::string(trimBlanks(codArt)) + " " + std::string(trimBlanks(descr)) + ";Imponibile=" +
           hundredthsText(amount) + " Iva=" + doc;
  };
  const std::string tooMany = "Attenzione.;Sono presenti pi\xF9 di 5 aliquote.;Impossibile effettuare i calcoli.";
  // the codes in the order their first row comes: that is the slot each one takes
  std::vector<std::pair<std::pair<int, uint32_t>, const std::string*>> firsts;
  // Sorted by first row, not by code: rows coded "22", "10", "22" put "22" in the first slot.
  for (const auto& [code, c] : codes_) firsts.push_back({c.rows.begin()->first, &code});
  std::sort(firsts.begin(), firsts.end());
  const bool anyMissing = !missing_.empty();
  const auto firstMissing = anyMissing ? missing_.begin()->first : std::pair<int, uint32_t>{};
  auto missingError = [&]() {
    const Part& p = parts_.at(missing_.begin()->second);
    return missingCode(p.codArt, p.descr, p.amount);
  };
  int used = 0;
  for (const auto& [order, code] : firsts) {
    // Errors come out as if the rows were read in order: a row without a code is reported ahead of
    // the excess codes only if it comes before the first code that finds no slot.
    if (anyMissing && firstMissing < order) {
      r.error = missingError();
      return r;
    }
    if (used == kVatSlots) {
      r.error = tooMany;
      return r;
    }
    VatSlot& s = r.slots[static_cast<size_t>(used++)];
    s.code = *code;
    s.taxable = codes_.at(*code).taxable;
  }
  if (anyMissing) {
    r.error = missingError();
    return r;
  }
  auto expense = [&](double stored, const std::string& rawCode) {
    const int64_t amount = toHundredths(stored, currency_, 2);
    const std::string code(trimBlanks(rawCode));
    // A code with a zero amount goes on and may take a slot; an amount without a code is an error.
    if (amount == 0 && code.empty()) return true;
    if (code.empty()) {
      r.error = missingCode("", "", amount);
      return false;
    }
    for (int i = 0; i < used; ++i)
      if (r.slots[static_cast<size_t>(i)].code == code) {
        r.slots[static_cast<size_t>(i)].taxable += amount;
        return true;
      }
    if (used == kVatSlots) {
      r.error = tooMany;
      return false;
    }
    VatSlot& s = r.slots[static_cast<size_t>(used++)];
    s.code = code;
    s.taxable = amount;
    return true;
  };
  // The first expense that fails stops the second, so its error text is the one returned.
  if (!expense(h.speseIva, h.codSpeIva) || !expense(h.speseInc, h.codSpeInc)) return r;
  for (int i = 0; i < used; ++i) {
    VatSlot& s = r.slots[static_cast<size_t>(i)];
    s.rate = rate_ ? rate_(s.code) : 0;
    // Tax is worked out once on the slot's whole taxable amount, so rounding happens per code and
    // not per row.
    s.tax = percentOf(s.taxable, s.rate);
    if (s.rate == 0) r.zeroRate += s.taxable;
    r.taxable += s.taxable;
    r.vat += s.tax;
  }
  if (currency_ == Currency::kLire && r.vat % 100 != 0) {
    // a fraction of a lira raises the tax to the next whole lira, away from zero for a credit note too
    const int64_t whole = std::llabs(r.vat) / 100 + 1;
    r.vat = (r.vat < 0 ? -whole : whole) * 100;
  }
  r.goods = goods_;
  r.cost = cost_;
  // The header discount comes off after tax, leaving taxable and VAT as they are.
  r.total = r.taxable + r.vat - toHundredths(h.scontoV, currency_, euroDecimals_);
  r.discountValue = static_cast<double>(discount_) / 10000;
  r.grossWeight = static_cast<double>(gross_) / 1000;
  r.netWeight = static_cast<double>(net_) / 1000;
  return r;
}

}  // namespace fondaco::documents
