// A small trading management for the document and stock tests: VAT codes, movement reasons (sale, purchase,
// order, commitment, transfer, a return booked as a negative load), two warehouses, articles, a customer and
// a supplier, the counters and the setup record; and an independent replay of rows into the stock figures
// that the stored situation must equal.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/tables.h"
#include "installation.h"
#include "support/test_support.h"

namespace fondaco::test {

namespace tables = data::tables;
using Row = std::map<std::string, std::string>;

// Builds a small trade installation and checks the stock figures kept in it. createTradeTables has
// to run first, because the readers open tables it creates. Once a test has stored movements,
// storedFigures reads the counters as saved, replayedFigures works them out again from the
// movement rows and the reasons' signs, and expectStockMatchesRows compares the two. One fixed
// order of fourteen counters and keys of the form article/warehouse or article/party tie these
// steps together.
inline constexpr int kTradeYear = 2027;

// reason code -> the flags it sets (field -> "+"/"-")
inline const std::map<std::string, std::map<std::string, std::string>>& tradeReasons() {
  // A negative flag lowers the counter it names: a RES row of 5 pieces posts -5 to QIn, so stock
  // falls by 5 while QOut stays as it was. Static, because callers receive a reference.
  static const std::map<std::string, std::map<std::string, std::string>> r = {
      {"VEN", {{"qOut", "+"}, {"vOut", "+"}}},
      {"ACQ", {{"qIn", "+"}, {"vIn", "+"}}},
      {"ORD", {{"qOrdi", "+"}, {"vOrdi", "+"}}},
      {"IMP", {{"qImpe", "+"}, {"vImpe", "+"}}},
      {"TRA", {{"qOut", "+"}, {"vOut", "+"}}},
      {"RES", {{"qIn", "-"}, {"vIn", "-"}}},
      {"INI", {{"qInizEsis1", "+"}, {"vInizEsis1", "+"}}},
  };
  return r;
}

inline void createTradeTables(const data::test::Installation& inst, const std::string& setupCheck = "N") {
  inst.create(tables::kSetup, false,
              {{{"DGINTESTA", "Prova"}, {"DGDITTA", "Prova srl"}, {"ScortaMin", setupCheck}, {"AutoList", "S"}}});
  inst.create(tables::kWarehouses, true, {{{"CodMag", "01"}, {"Descr", "Sede"}}, {{"CodMag", "02"}, {"Descr", "Deposito"}}});
  inst.create(tables::kVatCodes, true,
              {{{"ivCodice", "22"}, {"ivDescri", "Iva 22%"}, {"ivAliquota", "22"}},
               {{"ivCodice", "10"}, {"ivDescri", "Iva 10%"}, {"ivAliquota", "10"}},
               {{"ivCodice", "4"}, {"ivDescri", "Iva 4%"}, {"ivAliquota", "4"}},
               {{"ivCodice", "5"}, {"ivDescri", "Iva 5%"}, {"ivAliquota", "5"}},
               {{"ivCodice", "E15"}, {"ivDescri", "Esente art.15"}, {"ivAliquota", "0"}, {"Natura", "N1"}},
               {{"ivCodice", "N41"}, {"ivDescri", "Non imponibile"}, {"ivAliquota", "0"}, {"Natura", "N3.1"}}});
  std::vector<Row> reasons;
  // Needs an entry for each code of tradeReasons: at() below throws std::out_of_range for a code
  // added there and forgotten here.
  const std::map<std::string, std::pair<std::string, std::string>> typeVal = {
      {"VEN", {"01", "1"}}, {"ACQ", {"07", "2"}}, {"ORD", {"08", "2"}}, {"IMP", {"05", "1"}},
      {"TRA", {"09", "2"}}, {"RES", {"03", "1"}}, {"INI", {"09", "2"}}};
  for (const auto& [code, flags] : tradeReasons()) {
    Row r{{"CodCaus", code}, {"TipoDoc", typeVal.at(code).first}, {"Descr", "Causale " + code},
          {"TipoVal", typeVal.at(code).second}, {"Mag1", "01"}};
    if (code == "TRA") {
      r["Flag2"] = "S";
      r["Mag2"] = "02";
    }
    // The map's field names are the table's column names, so the signs are copied as they are. A
    // flag left out reads back as neither sign and counts as factor 0 in the replay.
    for (const auto& [f, v] : flags) r[f] = v;
    reasons.push_back(r);
  }
  // NC stays out of tradeReasons, so a test that walks that map does not meet it, while the
  // replay, which reads the table, does. It shares type 03 with RES; of the two, NC carries
  // FlagDflt.
  reasons.push_back({{"CodCaus", "NC"}, {"TipoDoc", "03"}, {"Descr", "Nota credito"}, {"TipoVal", "1"},
                     {"qIn", "+"}, {"vIn", "+"}, {"FlagDflt", "S"}});
  inst.create(tables::kReasons, true, reasons);
  inst.create(tables::kArticles, true,
              {{{"CodArt", "ART1"}, {"Descr", "Viti"}, {"CodIva", "22"}, {"PrezzoAcq", "1000"}, {"Prezzo1", "2000"},
                {"Prezzo2", "1800"}, {"Sconto2", "10"}, {"CodBar", "8001"}, {"UM", "PZ"}},
               {{"CodArt", "ART2"}, {"Descr", "Bulloni"}, {"CodIva", "10"}, {"PrezzoAcq", "500"}, {"Prezzo1", "900"},
                {"CodBar", "8002"}, {"UM", "KG"}}});
  inst.create(tables::kParties, true,
              {{{"Codice", "C00001"}, {"RagSoc", "Rossi spa"}, {"FlagCli", "S"}, {"Categoria", "1"}, {"Iva", "22"},
                {"Pagamento", "1"}, {"Luogo2", "Milano"}},
               {{"Codice", "C00002"}, {"RagSoc", "Bianchi srl"}, {"FlagCli", "S"}, {"Categoria", "2"}, {"Sconto", "5"}},
               {{"Codice", "F00001"}, {"RagSoc", "Verdi sas"}, {"FlagFor", "S"}, {"IvaFor", "22"}}});
  std::vector<Row> counters;
  for (const char* t : {"01", "02", "03", "04", "05", "06", "07", "08", "09"})
    counters.push_back({{"TipoDoc", t}, {"UltLet", ""}, {"UltNum", "0"}});
  inst.create(tables::kLastNumbers, true, counters);
  for (int n : {tables::kDocuments, tables::kRows, tables::kStock, tables::kPartyArticles, tables::kFulfilments})
    inst.create(n, true);
}

// The fourteen counters of a situation or party record, in their shared order.
using Counters = std::array<double, 14>;
// Positions matter, because they are used as numbers elsewhere: 0 to 6 are quantities and 7 to 13
// the matching values, so slot k + 7 is the value of slot k. A reordering must also reach
// flagFields, which pairs with this list slot by slot, the swap in replayedFigures and the sums in
// expectStockMatchesRows.
inline const std::array<const char*, 14>& counterFields() {
  static const std::array<const char*, 14> f = {"QInizEsis", "QInizOrdi", "QInizImpe", "QOrdi", "QImpe", "QIn",
                                                "QOut",      "VInizEsis", "VInizOrdi", "VInizImpe", "VOrdi",
                                                "VImpe",     "VIn",       "VOut"};
  return f;
}
inline const std::array<const char*, 14>& flagFields() {
  static const std::array<const char*, 14> f = {"qInizEsis1", "qInizOrdi1", "qInizImpe1", "qOrdi", "qImpe", "qIn",
                                                "qOut",       "vInizEsis1", "vInizOrdi1", "vInizImpe1", "vOrdi",
                                                "vImpe",      "vIn",        "vOut"};
  return f;
}

// The stock figures as stored: per article+warehouse, per article+party, and the articles' Esis/Ordi/Impe.
struct StockFigures {
  std::map<std::string, Counters> situation, party;
  std::map<std::string, std::array<double, 3>> articles;
};

// Removes the residue of binary sums: 0.1 + 0.2 gives 0.30000000000000004, which rounds to 300
// after scaling and comes back as 0.3.
inline double rounded3(double v) { return std::round(v * 1000) / 1000; }

inline StockFigures storedFigures(const data::test::Installation& inst) {
  StockFigures f;
  auto read = [&](const std::string& file, const char* second, std::map<std::string, Counters>& out) {
    auto t = openTable(inst.dataFile(file));
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      // Skipped before the key is checked, so a deleted record beside a live one with the same key
      // is no duplicate.
      if (t->deleted()) continue;
      const std::string key = t->trimmedText("CodArt") + "/" + t->trimmedText(second);
      EXPECT_FALSE(out.count(key)) << "two records for " << key << " in " << file;
      Counters c{};
      for (size_t k = 0; k < 14; ++k) c[k] = rounded3(t->number(counterFields()[k]));
      out[key] = c;
    }
  };
  read("situa.dbf", "CodMag", f.situation);
  read("forsi.dbf", "CodAnagr", f.party);
  auto a = openTable(inst.dataFile("artic.dbf"));
  for (uint32_t r = 1; r <= a->recordCount(); ++r) {
    EXPECT_TRUE(a->goTo(r));
    f.articles[a->trimmedText("CodArt")] = {a->number("Esis"), a->number("Ordi"), a->number("Impe")};
  }
  return f;
}

// What the rows of table 22 (not deleted) make of stock, worked out here from the reasons' flags alone.
inline StockFigures replayedFigures(const data::test::Installation& inst) {
  StockFigures f;
  std::map<std::string, std::array<int, 14>> factors;
  {
    auto t = openTable(inst.dataFile("causa.dbf"));
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      std::array<int, 14> x{};
      for (size_t k = 0; k < 14; ++k) {
        const std::string v = t->trimmedText(flagFields()[k]);
        x[k] = v == "+" ? 1 : v == "-" ? -1 : 0;
      }
      factors[t->trimmedText("CodCaus")] = x;
    }
  }
  auto t = openTable(inst.dataFile("movim.dbf"));
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    EXPECT_TRUE(t->goTo(r));
    if (t->deleted() || t->trimmedText("CodArt").empty()) continue;
    const std::string art = t->trimmedText("CodArt");
    // A copy, since the swap below changes it. A reason code missing from the table yields
    // fourteen zeros: the row still creates its record but moves nothing.
    std::array<int, 14> x = factors[t->trimmedText("CodCaus")];
    auto post = [&](std::map<std::string, Counters>& m, const std::string& key, const std::array<int, 14>& fx) {
      Counters& c = m[key];
      // the counters carry three decimals: each row counts at that precision
      for (size_t k = 0; k < 14; ++k)
        c[k] = rounded3(c[k] + fx[k] * rounded3(k < 7 ? t->number("Qta") : t->number("Importo")));
    };
    post(f.situation, art + "/" + t->trimmedText("Mag1"), x);
    const std::string kind = t->trimmedText("TipoAnagr");
    // Posted before the swap below, so a party's counters follow the direction of the first
    // warehouse.
    if ((kind == "C" || kind == "F") && !t->trimmedText("CodAnagr").empty())
      post(f.party, art + "/" + t->trimmedText("CodAnagr"), x);
    if (!t->trimmedText("Mag2").empty()) {
      // Goods that leave the first warehouse enter the second, so in and out trade places. With 5
      // pieces under TRA, ART1/01 gets QOut 5 and ART1/02 gets QIn 5, and the article's total does
      // not change.
      std::swap(x[5], x[6]);
      std::swap(x[12], x[13]);
      post(f.situation, art + "/" + t->trimmedText("Mag2"), x);
    }
  }
  return f;
}

// The stored figures equal the replay: every record the replay makes (records with no movement at zero).
inline void expectStockMatchesRows(const data::test::Installation& inst) {
  const StockFigures stored = storedFigures(inst), replay = replayedFigures(inst);
  auto compare = [](const std::map<std::string, Counters>& s, const std::map<std::string, Counters>& r,
                    const char* what) {
    // A stored record that the replay does not produce is compared with zeros, so it may exist as
    // long as its counters are empty.
    for (const auto& [key, c] : s) {
      const Counters zero{};
      const Counters& want = r.count(key) ? r.at(key) : zero;
      for (size_t k = 0; k < 14; ++k)
        EXPECT_NEAR(c[k], want[k], 0.0005) << what << " " << key << " " << counterFields()[k];
    }
    // The other direction is strict: a record the replay makes must be stored, even when its
    // counters come to zero.
    for (const auto& [key, c] : r) EXPECT_TRUE(s.count(key)) << what << " missing " << key;
  };
  compare(stored.situation, replay.situation, "situazione");
  compare(stored.party, replay.party, "cliente/fornitore");
  std::map<std::string, std::array<double, 3>> totals;
  for (const auto& [key, c] : replay.situation) {
    // Cuts the key at its first slash and so adds up the article's warehouses; an article code
    // containing a slash would be split wrongly.
    auto& a = totals[key.substr(0, key.find('/'))];
    // Stock is the opening quantity plus in minus out: 10 + 5 - 3 gives 12. The two lines below
    // add opening and later quantities for orders and commitments.
    a[0] += c[0] + c[5] - c[6];
    a[1] += c[3] + c[1];
    a[2] += c[4] + c[2];
  }
  // Checks articles that have replayed movements; at() throws if one of them is absent from the
  // article table. Totals are compared at two decimals, not three as the counters are.
  for (const auto& [art, a] : totals)
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(stored.articles.at(art)[k], std::round(a[k] * 100) / 100, 0.005) << art << " totale " << k;
}

}  // namespace fondaco::test
