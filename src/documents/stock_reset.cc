// The article selection and the stock reset document.
#include "documents/stock_reset.h"

#include <map>
#include <tuple>

#include "archive/prompt.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/tables.h"
#include "masterdata/articles.h"
#include "masterdata/families.h"
#include "masterdata/reasons.h"
#include "warehouse/stock_update.h"
#include "xbase/cursor.h"

namespace fondaco::documents {

using expr::Value;
using expr::numberOf;
using expr::textOf;
namespace tables = data::tables;

namespace {


// What the reset needs of an article, read once and kept for the run. When the article is not in
// the table, found stays false and the texts stay empty, so it counts as active and passes unless
// a family or subfamily is asked for.
struct ArticleInfo {
  std::string family, subfamily, inactive, descr;
  bool found = false;
};

}  // namespace

// Both bounds are inclusive and compare as text, not as numbers: "10" sorts before "9". A blank
// criterion lets everything through, and so does an active value other than 2 or 3.
bool articleSelected(const ArticleSelection& s, const std::string& code, const std::string& family,
                     const std::string& subfamily, const std::string& inactive) {
  if (!s.from.empty() && code < s.from) return false;
  if (!s.to.empty() && code > s.to) return false;
  if (!s.family.empty() && family != s.family) return false;
  if (!s.subfamily.empty() && subfamily != s.subfamily) return false;
  const bool off = inactive == "S";
  if (s.active == 2 && off) return false;
  if (s.active == 3 && !off) return false;
  return true;
}

// The dialog edits local copies, and s is written only after it is confirmed, so an abandoned
// dialog leaves the caller's selection as it was.
bool SELARTIC(archive::Host& host, ArticleSelection& s, bool withWarehouse) {
  Value from = Value::text(padRight(s.from, 13)), to = Value::text(padRight(s.to, 13));
  Value fam = Value::text(padRight(s.family, 4)), sub = Value::text(padRight(s.subfamily, 4));
  Value active = Value::number(s.active), mag = Value::text(padRight(s.warehouse, 4));
  // The entries and their conditions point at the locals above, which must therefore outlive the
  // dialog. The names are what the set-up callback finds the fields by.
  std::vector<archive::ReadEntry> entries{
      {.label = "Articoli:      da...: ", .variable = &from, .picture = "@!", .name = "da"},
      {.label = "                a...: ", .variable = &to, .picture = "@!",
       .valid = [&from](const Value& v) { return textOf(v).empty() || textOf(v) >= textOf(from); }, .name = "a"},
      {.label = "Famiglia ...........: ", .variable = &fam, .picture = "@!", .name = "fam"},
      {.label = "Sottofamiglia ......: ", .variable = &sub, .picture = "@!",
       .when = [&fam](const Value&) { return !textOf(fam).empty(); }, .name = "sot"},
      {.label = "Considera articoli .: ", .variable = &active, .picture = "9",
       .valid = [](const Value& v) { return v.isNumber() && v.asNumber() >= 1 && v.asNumber() <= 3; }, .name = "att"}};
  if (withWarehouse)
    entries.push_back({.label = "Seleziona magazzino : ", .variable = &mag, .picture = "@!", .name = "mag"});
  archive::CRead dialog(host, std::move(entries), padRight("[ Intervalli filtro ]", 60), true, 0,
                        [&host](archive::CRead& d) {
                          for (const char* n : {"da", "a"})
                            if (auto* f = d.fieldNamed(n)) archive::CLookUp::attach(*f, masterdata::articleLookup(host));
                          if (auto* f = d.fieldNamed("fam")) archive::CLookUp::attach(*f, masterdata::familyLookup(host));
                          if (auto* f = d.fieldNamed("sot")) archive::CLookUp::attach(*f, masterdata::subfamilyLookup(host, "fam"));
                          // Null when the warehouse was not asked for, since its entry was never
                          // added.
                          if (auto* f = d.fieldNamed("mag")) archive::CLookUp::attach(*f, masterdata::warehouseLookup(host));
                          return true;
                        });
  if (!dialog.Run()) return false;
  s.from = textOf(from);
  s.to = textOf(to);
  s.family = textOf(fam);
  // The family can be blanked after a subfamily was typed; the subfamily is then dropped, as it
  // means nothing without its family.
  s.subfamily = s.family.empty() ? "" : textOf(sub);
  s.active = active.isNumber() ? static_cast<int>(active.asNumber()) : 1;
  // Cleared when not asked for, even if the caller's selection came in with one.
  s.warehouse = withWarehouse ? textOf(mag) : "";
  return true;
}

// Sums the selected rows with their signs reversed, then writes one row for each total that is not
// zero. The checks that can refuse come before the header is created, so those refusals leave no
// document behind.
StockReset stockResetDocument(data::Workspace& ws, const DocumentSettings& settings, const ArticleSelection& s,
                              cal::Day date, const std::function<bool(int, int)>& progress) {
  StockReset out;
  CLSDOCUM doc(ws, settings);
  if (!doc.opened()) {
    out.message = "Tabelle dei documenti non aperte.";
    return out;
  }
  if (!masterdata::reasonEffect(ws, "CARI")) {
    out.message = "Causale CARI non presente: impossibile creare il documento di azzeramento.";
    return out;
  }
  // what the rows up to the date left, per article and warehouse pair
  using Pair = std::tuple<std::string, std::string, std::string>;  // article key, first and second warehouse
  // Quantity and amount per pair. The map's order is also the order of the document's rows: by
  // article key, then by warehouses.
  std::map<Pair, std::pair<double, double>> totals;
  std::map<std::string, ArticleInfo> articles;
  std::map<std::string, int> directions;
  // The reference returned stays good while other articles are added, because a std::map does not
  // move its elements. Articles not found are kept too, so they are sought only once.
  auto article = [&](const std::string& code) -> const ArticleInfo& {
    auto it = articles.find(code);
    if (it != articles.end()) return it->second;
    ArticleInfo a;
    xbase::Cursor c(*ws.table(tables::kArticles));
    if (c.setOrder(1)) {
      auto found = c.seek(Value::text(padRight(code, 13)));
      if (found && *found && !c.eof()) {
        a.found = true;
        a.family = c.trimmedText("CodFam");
        a.subfamily = c.trimmedText("CodSotFam");
        a.inactive = c.trimmedText("Disattivo");
        a.descr = c.trimmedText("Descr");
      }
    }
    return articles.emplace(code, a).first->second;
  };
  xbase::Table* rows = ws.table(tables::kRows);
  {
    xbase::Cursor c(*rows);
    const int dataMov = rows->fieldIndex("DataMov");
    for (bool ok = c.goTop().isOk(); ok && !c.eof(); ok = c.skip(1).isOk()) {
      if (c.deleted()) continue;
      const std::string code = c.trimmedText("CodArt");
      // Rows dated on the day itself still count.
      if (code.empty() || c.date(static_cast<size_t>(dataMov)) > date) continue;
      const ArticleInfo& a = article(code);
      if (!articleSelected(s, code, a.family, a.subfamily, a.inactive)) continue;
      const std::string mag1 = c.trimmedText("Mag1"), mag2 = c.trimmedText("Mag2");
      if (!s.warehouse.empty() && mag1 != s.warehouse && mag2 != s.warehouse) continue;
      const std::string reason = c.trimmedText("CodCaus");
      auto d = directions.find(reason);
      if (d == directions.end()) d = directions.emplace(reason, masterdata::CTRLFLAGSCAUSA(ws, reason)).first;
      if (d->second == 0) continue;  // it neither loads nor unloads
      // Any effect other than 0 and 1 is taken as an unload.
      const bool loads = d->second == 1;
      int sign;
      Pair pair;
      // Fixed widths of 13, 4 and 4, which the row filling below cuts apart again at 0, 13 and 17.
      const std::string key = padRight(code, 13) + padRight(c.trimmedText("Serie"), 4) + padRight(c.trimmedText("Colore"), 4);
      if (s.warehouse.empty()) {
        // The document's reason loads, so a load counts negative: 10 loaded and 4 unloaded give
        // -10 + 4 = -6, and loading -6 clears the 6 left.
        sign = loads ? -1 : 1;
        pair = {key, mag1, mag2};
      } else {
        // the row as it touched that warehouse alone: what came in goes out again, what went out comes back
        const bool increased = (loads && mag1 == s.warehouse) || (!loads && mag2 == s.warehouse);
        sign = increased ? -1 : 1;
        pair = {key, s.warehouse, ""};
      }
      auto& t = totals[pair];
      t.first += sign * c.number("Qta");
      t.second += sign * c.number("Importo");
    }
  }
  NewHeader h;
  h.type = "09";
  h.reason = "CARI";
  h.date = date;
  h.warehouse = s.warehouse;
  h.values = {{"Note1", "Documento di azzeramento giacenze"}};
  if (!doc.CreaTesta(h)) {
    out.message = "Documento di azzeramento non creato.";
    return out;
  }
  // Set before any row is made, so the caller has the key even when a row fails later.
  out.key = doc.cKeyDoc;
  std::vector<std::pair<Pair, std::pair<double, double>>> todo;
  // Rounding drops the residue of summing doubles, such as 0.1 + 0.2 - 0.3. Only the quantity
  // decides, not the amount. With nothing left to do, the document keeps its header alone and
  // still counts as done.
  for (const auto& t : totals)
    if (dec::round(t.second.first, 3) != 0) todo.push_back(t);
  int made = 0;
  for (const auto& [pair, amounts] : todo) {
    // Asked before the row is made. A stop leaves the message empty but done false, which tells it
    // from a failure.
    if (progress && !progress(made + 1, static_cast<int>(todo.size()))) break;
    const auto& [key, mag1, mag2] = pair;
    // Trimmed because the articles were stored under their trimmed code during the scan.
    const std::string descr = article(std::string(trimBlanks(key.substr(0, 13)))).descr;
    NewRow r;
    r.commit = false;
    // Captures this turn's locals by reference, so it must run within the CreaRiga call below. The
    // chain stops at the first field that cannot be set.
    r.fill = [&](xbase::Table& t) {
      auto put = [&t](const char* name, const std::string& v) {
        return t.setText(static_cast<size_t>(t.fieldIndex(name)), v, true).isOk();
      };
      return put("CodArt", key.substr(0, 13)) && put("Serie", key.substr(13, 4)) && put("Colore", key.substr(17, 4)) &&
             put("Mag1", mag1) && put("Mag2", mag2) && put("Descr", descr) &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("Qta")), dec::round(amounts.first, 3)).isOk() &&
             t.setNumber(static_cast<size_t>(t.fieldIndex("Importo")), dec::round(amounts.second, 4)).isOk();
    };
    if (!doc.CreaRiga(r)) {
      out.message = "Riga " + std::to_string(made + 1) + " del documento di azzeramento non creata.";
      break;
    }
    ++made;
  }
  // Rows were made without a commit of their own; this one covers them all, and is reached after a
  // stop or a failed row too.
  ws.KV_COMMIT(true);
  out.rows = made;
  out.done = out.message.empty() && made == static_cast<int>(todo.size());
  return out;
}

}  // namespace fondaco::documents
