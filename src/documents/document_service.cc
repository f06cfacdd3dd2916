// The document screen's service utilities.
#include "documents/document_service.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archive/view.h"
#include "base/text.h"
#include "data/document_types.h"
#include "data/tables.h"
#include "expr/format.h"
#include "xbase/cursor.h"

namespace fondaco::documents {

namespace fs = std::filesystem;
using expr::Value;
namespace tables = data::tables;

namespace {

// Two maintenance runs over the document rows and the menu that starts them: one copies header
// values onto rows that differ, the other lists rows priced below the list. Each run builds a
// CLSDOCUM first, which keeps the tables open, then walks the rows with a cursor of its own. What
// happened to each row is gathered in a ServiceResult, which writeLog puts on disk before the menu
// shows the same lines on screen.
std::string dateText(cal::Day d) { return expr::toText(Value::date(d)); }
std::string numberText(double n) { return expr::toText(Value::number(n)); }

// The document key of the row a cursor is on.
std::string keyOfRow(xbase::Cursor& r) {
  // The operation letter is padded back to two characters because trimmedText strips its blanks,
  // and a shorter letter would shift the rest of the key.
  return data::cKeyDoc(r.trimmedText("TipoDoc"), padRight(r.trimmedText("LetOperaz"), 2),
                       static_cast<int64_t>(r.number("NumOperaz")), r.trimmedText("CodAnagr"));
}

// A table without the field gives kEmpty, so a missing field reads like a blank date.
cal::Day dateOf(xbase::Cursor& c, const char* field) {
  const int i = c.table().fieldIndex(field);
  return i < 0 ? cal::kEmpty : c.date(static_cast<size_t>(i));
}

// The log written in the user's local folder, line by line as the result holds it.
void writeLog(archive::Host& host, const std::string& name, ServiceResult& r) {
  // The error code overload keeps a failed folder creation from throwing; the failure then shows
  // when the log cannot be opened.
  std::error_code ec;
  fs::create_directories(host.localFolder(), ec);
  r.log = (fs::path(host.localFolder()) / name).string();
  // Binary mode keeps the "\r\n" written below as it is, where text mode on Windows would turn it
  // into "\r\r\n".
  std::ofstream out(r.log, std::ios::trunc | std::ios::binary);
  for (const auto& line : r.lines) out << line << "\r\n";
  // Flushed before the stream is tested, so that an error on text still in the buffer counts too.
  out.flush();
  r.written = static_cast<bool>(out);
  if (!r.written) host.trace("Log non scritto: " + r.log);
}

}  // namespace

ServiceResult reassignRowsToHeaders(archive::Host& host, const DocumentSettings& settings) {
  ServiceResult result;
  CLSDOCUM doc(host.workspace(), settings);  // its tables open for the whole run
  data::Workspace& ws = host.workspace();
  xbase::Table* rows = ws.table(tables::kRows);
  xbase::Table* headers = ws.table(tables::kDocuments);
  if (!doc.opened() || !rows || !headers) return result;
  xbase::Cursor walk(*rows);
  xbase::Cursor head(*headers);
  // Order 0 rather than an index: DataMov belongs to the key of order 2, and rewriting it while
  // walking that order could move the row ahead and meet it again, or skip others.
  if (!walk.setOrder(0) || !head.setOrder(1)) return result;
  const int dateField = rows->fieldIndex("DataMov");
  for (auto ok = walk.goTop(); ok && !walk.eof(); ok = walk.skip(1)) {
    const std::string key = keyOfRow(walk);
    auto hit = head.seek(Value::text(key));
    // A row whose header is not found is passed over without a log line.
    if (!hit || !*hit || head.eof()) continue;
    const cal::Day headerDate = dateOf(head, "DataOperaz");
    struct Change {
      const char* field;
      const char* label;
      std::string from, to;
    };
    // Differences are collected before any lock is taken, so rows already in line are neither
    // locked nor written.
    std::vector<Change> changes;
    const cal::Day rowDate = dateField >= 0 ? walk.date(static_cast<size_t>(dateField)) : cal::kEmpty;
    if (headerDate != cal::kEmpty && rowDate != headerDate)
      changes.push_back({"DataMov", " - Data -> ", dateText(rowDate), dateText(headerDate)});
    if (walk.trimmedText("Destinaz") != head.trimmedText("Destinaz"))
      changes.push_back({"Destinaz", " - Destin.->", walk.trimmedText("Destinaz"), head.trimmedText("Destinaz")});
    const std::string agent = walk.trimmedText("CodAgente"), headerAgent = head.trimmedText("CodAgente");
    // A "06" row that has an agent keeps it even when the header names another; an empty one takes
    // the header's. The other types follow the header in both cases.
    if (agent != headerAgent && (walk.trimmedText("TipoDoc") != "06" || agent.empty()))
      changes.push_back({"CodAgente", " - Agente-->", agent, headerAgent});
    if (changes.empty()) continue;
    const uint32_t rec = walk.recNo();
    // KV_BLOCCATO takes no argument, so the rows table must be selected and placed on the record
    // first.
    ws.select(tables::kRows);
    if (!rows->goTo(rec) || !ws.KV_BLOCCATO()) {
      result.refused.push_back(key + " riga " + numberText(walk.number("NumRiga")));
      continue;
    }
    bool written = true;
    // After the first field that fails the others are not attempted. The date goes in as toDtos
    // text, since `to` holds its display form for the log.
    for (const Change& c : changes)
      written = written && rows->setFromText(static_cast<size_t>(rows->fieldIndex(c.field)),
                                             std::string(c.field) == "DataMov" ? cal::toDtos(headerDate) : c.to);
    if (written) ws.RECLOG("M");
    // A failed goTo counts as a failed write: the change is discarded, the lock released and the
    // row listed as refused, so `refused` holds more than rows locked elsewhere.
    if (!written || !rows->goTo(rec)) {
      (void)rows->discardChange();
      (void)rows->unlockRecord(rec);
      result.refused.push_back(key + " riga " + numberText(walk.number("NumRiga")));
      continue;
    }
    (void)rows->unlockRecord(rec);
    ++result.changed;
    const std::string descr = walk.trimmedText("Descr");
    result.lines.push_back("Movim: " + key + " Art.: " + walk.trimmedText("CodArt") + " - " + descr.substr(0, 15));
    for (const Change& c : changes) result.lines.push_back(std::string(c.label) + c.from + " - Doc." + c.to);
  }
  // Refused rows go after the changes, in the same lines, so they reach both the log file and the
  // window.
  for (const auto& r : result.refused) result.lines.push_back("Non aggiornata (in uso da altri utenti): " + r);
  ws.KV_COMMIT();
  // The colons are taken out of the time because Windows file names cannot hold them: 09:05:07
  // becomes 090507.
  const std::string stamp = cal::toDtos(cal::today()) + "-" + [] {
    std::string t = cal::timeNow();
    t.erase(std::remove(t.begin(), t.end(), ':'), t.end());
    return t;
  }();
  writeLog(host, "Datamov" + stamp + ".log", result);
  return result;
}

// Changes no row: for each type it jumps to the first row from the given day, walks to the end of
// the type, and compares each price with the one PREZZI proposes for that row's document.
ServiceResult checkSalePrices(archive::Host& host, const DocumentSettings& settings, cal::Day from,
                              const std::string& excludedParty) {
  ServiceResult result;
  CLSDOCUM doc(host.workspace(), settings);
  data::Workspace& ws = host.workspace();
  xbase::Table* rows = ws.table(tables::kRows);
  if (!doc.opened() || !rows) return result;
  xbase::Cursor walk(*rows);
  if (!walk.setOrder(2)) return result;
  for (const char* type : {"01", "02", "03", "04", "06", "05"}) {
    const std::string t(type);
    // The key is type plus day, and the seek need not match exactly: with no row on the day asked,
    // the walk starts from the next one. Only a failed seek skips the type; the loop condition
    // stops a landing on another type.
    auto found = walk.seek(Value::text(t + cal::toDtos(from)), true);
    if (!found) continue;
    for (; !walk.eof() && walk.trimmedText("TipoDoc") == t; (void)walk.skip(1)) {
      const std::string article = walk.trimmedText("CodArt");
      if (article.empty()) continue;
      // Type "05" rows count only while FlagEvaso is "N"; an empty excludedParty excludes nobody.
      if (t == "05" && (walk.trimmedText("FlagEvaso") != "N" ||
                        (!excludedParty.empty() && walk.trimmedText("CodAnagr") == excludedParty)))
        continue;
      const std::string key = keyOfRow(walk);
      const double price = walk.number("Prezzo");
      const cal::Day day = dateOf(walk, "DataMov");
      const std::string number = numberText(walk.number("NumOperaz")), letter = walk.trimmedText("LetOperaz");
      const std::string party = walk.trimmedText("CodAnagr");
      // Kept so that the walk can return to this row once the price is worked out, wherever the
      // document object's calls left the position.
      const uint32_t rec = walk.recNo();
      // PREZZI receives only the article, so the row's document must be made current first for the
      // price to be its customer's.
      if (!doc.Seek(key)) continue;
      doc.Set(true);
      const PriceProposal p = doc.PREZZI(article, true, 0);
      (void)walk.goTo(rec);
      // The 0.001 margin absorbs rounding noise: against a list price of 10.00, 9.9995 passes and
      // 9.99 is listed.
      if (!p.found || price + 0.001 >= p.price) continue;
      ++result.changed;
      result.lines.push_back("Doc." + t + " n." + number + " " + letter + " Cli." + party + " del " + dateText(day) +
                             " Art." + article + " Prz." + numberText(price) + " List." + numberText(p.price));
    }
  }
  writeLog(host, "CtrlPrezzi.log", result);
  return result;
}

void documentServiceMenu(archive::Host& host, const DocumentSettings& settings) {
  // Asked before the menu appears, so a refusal leaves without running anything.
  if (!archive::maintenanceAllowed(host)) return;
  const int choice = host.port().choose("Menu di servizio",
                                        {"1 - Riassegna data documento/destin. alle righe", "2 - Controlla prezzi di vendita"}, 1);
  if (choice != 1 && choice != 2) return;
  ServiceResult r;
  if (choice == 1) {
    host.port().status("Riassegnazione date e destinazioni alle righe...");
    r = reassignRowsToHeaders(host, settings);
    host.port().status("");
    ui::Alert done;
    done.text = "Completo!";
    done.buttons = {"&Ok"};
    done.timeoutSeconds = 5;
    (void)host.port().alert(done);
  } else {
    host.port().status("Controllo prezzi di vendita...");
    r = checkSalePrices(host, settings, settings.priceCheckFrom, settings.priceCheckExcluded);
    host.port().status("");
    host.port().message({"Completo."}, "", true, 0);
  }
  // the log shown: what was changed or found
  std::vector<std::string> shown = r.lines;
  // Added after the log was written, so this sentence appears in the window only.
  if (shown.empty()) shown = {choice == 1 ? "Nessuna riga da aggiornare." : "Nessun prezzo sotto listino."};
  if (!r.written) shown.insert(shown.begin(), "Log non scritto: " + r.log);
  else shown.insert(shown.begin(), r.log);
  host.port().message(shown, choice == 1 ? "Riassegna data documento/destin." : "Controlla prezzi di vendita", false, 0);
}

}  // namespace fondaco::documents
