// What the stock update and the recalculation share: the fourteen counters and the reason flags that move them,
// and the arithmetic of one row posted on a situation or party record (its counters, then the last cost of a
// warehouse or the last price for a party), at the precision the records store, so that a replay in memory
// and the postings made record by record give the same figures.
#pragma once

#include <array>
#include <string_view>

#include "base/calendar.h"
#include "base/decimal.h"
#include "warehouse/stock_update.h"

namespace fondaco::warehouse::posting {

inline constexpr size_t kCounters = 14;
// The counters in the order the situation, the party records and the reason flags share; the party table
// names them alike (field names are not case-sensitive).
inline constexpr std::array<const char*, kCounters> kCounterFields = {
    "QInizEsis", "QInizOrdi", "QInizImpe", "QOrdi", "QImpe", "QIn", "QOut",
    "VInizEsis", "VInizOrdi", "VInizImpe", "VOrdi", "VImpe", "VIn", "VOut"};
inline constexpr std::array<const char*, kCounters> kFlagFields = {
    "qInizEsis1", "qInizOrdi1", "qInizImpe1", "qOrdi", "qImpe", "qIn", "qOut",
    "vInizEsis1", "vInizOrdi1", "vInizImpe1", "vOrdi", "vImpe", "vIn", "vOut"};
enum : size_t { kQInizEsis = 0, kQInizOrdi, kQInizImpe, kQOrdi, kQImpe, kQIn, kQOut, kVInizEsis, kVIn = 12, kVOut };

using Factors = std::array<int, kCounters>;

inline int factorOf(std::string_view flag) {
  while (!flag.empty() && flag.front() == ' ') flag.remove_prefix(1);
  while (!flag.empty() && flag.back() == ' ') flag.remove_suffix(1);
  return flag == "+" ? 1 : flag == "-" ? -1 : 0;
}

// The second warehouse of a transfer: what leaves the first comes in.
inline Factors secondWarehouse(Factors f) {
  std::swap(f[kQIn], f[kQOut]);
  std::swap(f[kVIn], f[kVOut]);
  return f;
}

// The figures of a situation or party record as the posting works on them.
struct Figures {
  std::array<double, kCounters> c{};
  double medio = 0, ultimo = 0, preced = 0;
  cal::Day ultData = cal::kEmpty;
};

inline double stored3(double v) { return dec::round(v, 3); }
inline double divide(double a, double b) { return b == 0 ? 0 : a / b; }

// The counters moved by a row: quantities by Qta, values by Importo, both at three decimals.
// `delta`, when given, adds up what the posting moved.
inline void moveCounters(Figures& f, const Factors& x, int sign, double qty, double amount,
                         std::array<double, kCounters>* delta = nullptr) {
  for (size_t k = 0; k < kCounters; ++k) {
    if (x[k] == 0) continue;  // most flags move nothing
    const double d = x[k] * sign * (k < 7 ? qty : amount);
    f.c[k] = stored3(f.c[k] + d);
    if (delta) (*delta)[k] += d;
  }
}

// The last cost of a warehouse: a purchase ("07", "21") dated on or after the last one, whatever the sign.
inline void lastCost(Figures& f, const StockRow& row, double net) {
  if ((row.tipoDoc != "07" && row.tipoDoc != "21") || row.dataMov < f.ultData) return;
  f.preced = f.ultimo;
  f.ultimo = stored3(net);
  f.ultData = row.dataMov;
  f.medio = stored3(divide(f.c[kVIn] + f.c[kVInizEsis], f.c[kQIn] + f.c[kQInizEsis]));
}

// The last price for a party: any row dated on or after the last one; the average whatever the price.
inline void lastPrice(Figures& f, const StockRow& row, double net) {
  if (row.dataMov < f.ultData) return;
  if (net > 0) {
    f.preced = f.ultimo;
    f.ultimo = stored3(net);
    f.ultData = row.dataMov;
  }
  f.medio = stored3(divide(f.c[kVIn], f.c[kQIn]));
}

}  // namespace fondaco::warehouse::posting
