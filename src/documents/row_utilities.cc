// The parties' service utilities that delete document records.
#include "documents/row_utilities.h"

#include "archive/host.h"
#include "archive/prompt.h"
#include "documents/stock_reset.h"
#include "base/text.h"
#include "data/document_types.h"
#include "data/table_use.h"
#include "masterdata/parties_service.h"
#include "xbase/cursor.h"

namespace fondaco::documents {

using expr::Value;
namespace tables = data::tables;

namespace {

// Cuts or fills to exactly n characters: for n = 2, "ABC" gives "AB" and "A" gives "A ".
std::string padded(std::string_view s, size_t n) { return padRight(std::string(s.substr(0, std::min(s.size(), n))), n); }

// Builds, from the row's own fields, the key its header would have in order 1 of the documents.
// The letter is read untrimmed and kept at two characters, so a blank letter still fills its
// place.
std::string rowKey(const xbase::Table& t) {
  return data::cKeyDoc(t.trimmedText("TipoDoc"), padded(t.text(static_cast<size_t>(t.fieldIndex("LetOperaz"))), 2),
                       static_cast<int64_t>(t.number("NumOperaz")), t.trimmedText("CodAnagr"));
}

// A record of a table that moves no stock, deleted under its lock and stamped.
bool deletePlain(data::Workspace& ws, int n, uint32_t r) {
  xbase::Table* t = ws.table(n);
  // A record that can't be reached or locked is left untouched, and the caller lists it for the
  // user.
  if (!t->goTo(r) || !t->lockRecord(r)) return false;
  (void)t->goTo(r);
  // `RECLOG` is given no table, so the record's table is selected first.
  ws.select(n);
  ws.RECLOG("D");
  // When the deletion is refused, the stamp just made is discarded with it and the lock released,
  // so the record stays as it was.
  if (!t->setDeleted(true)) {
    (void)t->discardChange();
    (void)t->unlockRecord(r);
    return false;
  }
  return t->unlockRecord(r).isOk();
}

void trace(data::Workspace& ws, const std::string& text) { ws.host().log("Trace.log", {Value::text(text)}); }

}  // namespace

RowUtilityOutcome deleteOrphanRows(data::Workspace& ws, const DocumentSettings& settings, int rowsTable) {
  RowUtilityOutcome out;
  CLSDOCUM doc(ws, settings);
  data::TableUse use(ws);
  if (!doc.opened() || !use.open({tables::shared(rowsTable)})) {
    out.lines.push_back("Tabelle dei documenti non aperte.");
    return out;
  }
  xbase::Table* rows = ws.table(rowsTable);
  xbase::Table* headers = ws.table(tables::kDocuments);
  (void)headers->changeStamp();
  // Rows are visited by record number rather than through an index, so deleting one doesn't shift
  // the walk. The count is taken once: rows added meanwhile are not looked at.
  const uint32_t count = rows->recordCount();
  for (uint32_t r = 1; r <= count; ++r) {
    if (!rows->goTo(r) || rows->eof() || rows->deleted() || rows->trimmedText("TipoDoc") == "30") continue;
    const std::string key = rowKey(*rows);
    // The header is sought through a separate cursor on the headers table, and the rows table
    // stays on record r.
    xbase::Cursor c(*headers);
    if (c.setOrder(1)) {
      auto found = c.seek(Value::text(key));
      if (found && *found && !c.eof()) continue;
    }
    // no header: the row goes, and with a document row its stock
    const bool gone = rowsTable == tables::kRows ? doc.DeleteMov(true, false) : deletePlain(ws, rowsTable, r);
    if (gone) {
      ++out.deleted;
      trace(ws, "riga senza documento cancellata: " + ws.alias(rowsTable) + " rec." + std::to_string(r) + " " + key);
    } else {
      out.locked.push_back(key + " riga " + std::to_string(static_cast<int>(rows->number("NumRiga"))));
    }
  }
  out.lines.push_back("Completato.");
  return out;
}

RowUtilityOutcome deleteDuplicateKeys(data::Workspace& ws, const DocumentSettings& settings) {
  RowUtilityOutcome out;
  CLSDOCUM doc(ws, settings);
  data::TableUse use(ws);
  // Only the two rights tables are opened here; the other three are expected open through `doc`,
  // and a table that isn't there is passed over.
  const int kTables[] = {tables::kParties, tables::kDocuments, tables::kRows, tables::kRights, tables::kTableRights};
  if (!doc.opened() || !use.open({tables::shared(tables::kRights), tables::shared(tables::kTableRights)})) {
    out.lines.push_back("Tabelle non aperte.");
    return out;
  }
  for (int n : kTables) {
    xbase::Table* t = ws.table(n);
    if (!t || t->tagCount() == 0) continue;
    (void)t->changeStamp();
    // the unique key of each record, in its order: a record whose key repeats the one before is a double
    std::vector<uint32_t> doubles;
    {
      // walked on the table itself (its position is given back when the utility ends)
      if (!t->setOrder(1) || !t->goTop()) continue;
      std::string previous;
      // Keeps the first record from being compared with the empty starting text, which a blank key
      // would match.
      bool first = true;
      for (; !t->eof(); (void)t->skip(1)) {
        auto key = t->currentKey(0);
        // A key that can't be read ends the walk of this table; the doubles found before it are
        // still dealt with.
        if (!key) break;
        // With keys A, A, A, B on records 5, 9, 12 and 7, records 9 and 12 are doubles; 5, the
        // first in the order, stays.
        if (!first && *key == previous) doubles.push_back(t->recNo());
        previous = *key;
        first = false;
      }
    }
    int deleted = 0;
    // Deletion starts only when the walk is over, from the record numbers gathered, so it can't
    // disturb the order being read.
    for (uint32_t r : doubles) {
      bool gone;
      if (n == tables::kRows) gone = t->goTo(r) && doc.DeleteMov(true, false);
      else gone = deletePlain(ws, n, r);
      if (gone) {
        ++deleted;
        trace(ws, "codice doppio cancellato: " + ws.alias(n) + " rec." + std::to_string(r));
      } else {
        out.locked.push_back(ws.alias(n) + " rec." + std::to_string(r));
      }
    }
    out.deleted += deleted;
    // Each table walked gets its line, even when nothing was deleted.
    out.lines.push_back("cancellati " + std::to_string(deleted) + " di " + ws.describe(n));
  }
  return out;
}

void registerPartyServiceEntries() {
  // Question, run and report shared by entries 5, 6 and 7. It captures nothing, so the entries can
  // keep copies of it after this function has returned.
  auto run = [](archive::CVIEW& view, const char* question, auto utility) {
    archive::Host& host = view.host();
    ui::Alert a;
    a.text = question;
    a.buttons = {"&Si", "&No"};
    // "No" is the preselected answer, and anything but "Si" leaves without touching a record.
    a.preselected = 2;
    if (host.port().alert(a) != 1) return;
    DocumentSettings settings;
    settings.managementYear = cal::toYmd(cal::today()).year;
    settings.dict = &host.dictionary();
    const RowUtilityOutcome o = utility(host.workspace(), settings);
    std::vector<std::string> lines = o.lines;
    if (!o.locked.empty()) {
      lines.push_back("Record in uso da altri utenti, non cancellati:");
      std::string list;
      // The records left behind are joined by commas into a single line, shown to the user and
      // also traced.
      for (const auto& l : o.locked) list += (list.empty() ? "" : ", ") + l;
      lines.push_back(list);
      host.trace("Menu servizio anagrafiche: record non bloccati " + list);
    }
    host.port().message(lines, "Menu servizio", true, 0);
  };
  masterdata::setServiceEntry(4, [](archive::CVIEW& view) {
    archive::Host& host = view.host();
    ui::Alert a;
    a.text = "Crea nuovo documento per azzerare esistenza Articoli ad una certa data. Continui?";
    a.buttons = {"&Si", "&No"};
    a.preselected = 2;
    if (host.port().alert(a) != 1) return;
    ArticleSelection selection;
    // Giving up the selection ends the entry silently; giving up the date below is answered with
    // "Annullato.".
    if (!SELARTIC(host, selection, true)) return;
    expr::Value date = expr::Value::date(cal::today());
    if (!archive::MSGGET(host.port(), "Azzera esistenze", "Alla data ..:", date) || !date.isDate()) {
      host.port().message({"Annullato."}, "Menu servizio", true, 0);
      return;
    }
    DocumentSettings settings;
    settings.managementYear = cal::toYmd(cal::today()).year;
    // Declared outside the progress call, because the outcome is read after it ends.
    StockReset r;
    host.port().progress("Azzera esistenze", "", [&](ui::ProgressSink& sink) {
      r = stockResetDocument(host.workspace(), settings, selection, date.asDate(), [&sink](int row, int rows) {
        sink.setTotal(rows);
        sink.setValue(row);
        sink.setText("riga " + std::to_string(row) + " di " + std::to_string(rows));
        // False once the user has cancelled, which tells the reset to stop.
        return !sink.cancelled();
      });
    });
    if (!r.done) host.trace("Azzera esistenze: " + (r.message.empty() ? std::string("interrotto") : r.message));
    // A reset not done and without a message counts as interrupted; otherwise its own message is
    // shown.
    host.port().message({r.done ? std::string("Completato.") : r.message.empty() ? std::string("Interrotto.") : r.message},
                        "Menu servizio", true, 0);
  });
  masterdata::setServiceEntry(5, [run](archive::CVIEW& view) {
    run(view, "Confermi?", [](data::Workspace& ws, const DocumentSettings& s) { return deleteDuplicateKeys(ws, s); });
  });
  masterdata::setServiceEntry(6, [run](archive::CVIEW& view) {
    run(view, "Confermi cancellazione delle righe senza documento?",
        [](data::Workspace& ws, const DocumentSettings& s) { return deleteOrphanRows(ws, s, tables::kRows); });
  });
  // Asks the same question as entry 6 but works on the other rows table, whose rows go through
  // `deletePlain` with no stock to undo.
  masterdata::setServiceEntry(7, [run](archive::CVIEW& view) {
    run(view, "Confermi cancellazione delle righe senza documento?",
        [](data::Workspace& ws, const DocumentSettings& s) { return deleteOrphanRows(ws, s, tables::kOrderRows); });
  });
}

}  // namespace fondaco::documents
