// A document's totals and VAT summary, worked out in whole hundredths of the currency the business counts in,
// so that no binary fraction reaches a total: each row's part kept by its record, so a row saved changes the
// totals by what it changed (a document of R rows costs R steps to enter, not R x R), and the result equals a
// pass over every row in row order.
//
// One currency and one formula for every user: the business's currency (`Currency`), not a user's view.
// Amounts are stored in lire (the tables' unit); in euro they are converted (/ 1936.27) and rounded to the
// cent before they are added, and converted back (x 1936.27) to whole lire when stored. In lire a VAT total
// with a fraction is raised to the next whole lira on its absolute value, so a credit note rounds as the
// invoice it reverses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

namespace fondaco::documents {

enum class Currency { kEuro, kLire };

inline constexpr double kLirePerEuro = 1936.27;
inline constexpr int kVatSlots = 5;

// What a row gives to the totals (stored units: lire).
struct RowAmounts {
  int rowNumber = 0;
  std::string codArt, descr, iva, um;
  double importo = 0, costo = 0, prezzo = 0, sconto = 0, qta = 0, pesoLordo = 0;
};

// What the header gives (stored units).
struct HeaderAmounts {
  std::string type;
  int64_t number = 0;
  double speseIva = 0, speseInc = 0, scontoV = 0;
  std::string codSpeIva, codSpeInc;
};

struct VatSlot {
  std::string code;  // blank when free
  double rate = 0;
  int64_t taxable = 0, tax = 0;  // hundredths
};

struct TotalsResult {
  // Empty when the totals could be made; else the message (";" a line break) and nothing is to be written.
  std::string error;
  int64_t goods = 0, taxable = 0, vat = 0, total = 0, cost = 0, zeroRate = 0;  // hundredths
  std::array<VatSlot, kVatSlots> slots{};
  double discountValue = 0;  // stored units, 4 decimals
  double grossWeight = 0, netWeight = 0;
};

// Hundredths of the calculation currency for a stored amount, rounded half away from zero.
int64_t toHundredths(double stored, Currency c, int decimals = 2);
// A stored amount (whole lire) for hundredths of the calculation currency.
double toStored(int64_t hundredths, Currency c);
// The percentage p of hundredths h, rounded to the hundredth half away from zero (exact for p with 2 decimals).
int64_t percentOf(int64_t h, double p);

class DocumentTotals {
 public:
  // `rate`: the rate of a VAT code (ALIQUOTA), none when the code is unknown (taken as 0).
  using RateOf = std::function<double(const std::string& code)>;
  DocumentTotals(Currency c, int euroDecimals, RateOf rate);

  // A row's part, added or put in place of the part it had (by record number); a deleted row is removed.
  void setRow(uint32_t recNo, const RowAmounts& row);
  void removeRow(uint32_t recNo);
  void clear();
  size_t rows() const { return parts_.size(); }

  TotalsResult compute(const HeaderAmounts& h) const;

 private:
  struct Part {
    int64_t amount = 0, cost = 0, discount = 0;  // discount in ten-thousandths of stored units
    int64_t gross = 0, net = 0;                  // thousandths
    std::string code, codArt, descr;
    std::pair<int, uint32_t> order;              // row number, record
  };
  void add(const Part& p, int sign);

  Currency currency_;
  int euroDecimals_;
  RateOf rate_;
  std::unordered_map<uint32_t, Part> parts_;
  // per VAT code: its taxable and the rows that carry it (their order decides the code's slot)
  struct Code {
    int64_t taxable = 0;
    std::map<std::pair<int, uint32_t>, int> rows;
  };
  std::map<std::string, Code> codes_;
  // rows with an amount and no VAT code, by their order
  std::map<std::pair<int, uint32_t>, uint32_t> missing_;
  int64_t goods_ = 0, cost_ = 0, discount_ = 0, gross_ = 0, net_ = 0;
};

}  // namespace fondaco::documents
