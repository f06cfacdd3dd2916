// The document object (`CLSDOCUM`): everything computed or changed on a whole document, over its header
// (table 21, order 1, keyed by the document key) and its rows (table 22, whose order-1 key begins with it):
// headers and rows made by program, price proposals, rows brought in line with their header, the totals and
// the VAT summary, the price list updated from typed prices, documents and rows deleted with their stock
// effect, and the state questions. The document screen, the document list and the print engine each own one.
//
// Every row's stock effect goes through the stock update. A row saved is one unit: its old effect taken away,
// the row written, the new effect applied; when a step is refused the steps before it are put back, so the
// stock figures always equal a replay of the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "data/dictionary.h"
#include "data/tables.h"
#include "archive/edit_form.h"
#include "data/workspace.h"
#include "documents/document_totals.h"

namespace fondaco::documents {

struct DocumentSettings {
  // The currency the business counts its documents in: every user's totals are the same whatever their view.
  Currency currency = Currency::kEuro;
  int euroDecimals = 2;  // nEuroDec
  int managementYear = 0;
  // The dictionary whose deletion check a deleted row passes (its fulfilment details go with it); none: no check.
  const data::CDATADICT* dict = nullptr;
  // The service utility "Controlla prezzi di vendita": the rows dated from this day on, the delivery notes of
  // this party left out (installation settings).
  cal::Day priceCheckFrom = cal::fromYmd(2025, 7, 20);
  std::string priceCheckExcluded = "PELG01";
};

// The result of a price proposal (`PREZZI`).
struct PriceProposal {
  double price = 0, discount = 0;
  char list = '1';  // '0' purchase price, '1'..'3' the sale lists
  double cost = 0, commission = 0;
  double net = 0;   // price x (100 - discount) / 100, before any VAT-included view
  bool found = false;
};

// A header made by program (`CreaTesta`): what is not given is taken from the object or proposed.
struct NewHeader {
  std::string type, letter, party, warehouse, reason;
  std::optional<int64_t> number;
  cal::Day date = cal::kEmpty;
  // Values copied into the header first (field name, stored text): another header's, for a continuation.
  std::vector<std::pair<std::string, std::string>> values;
  std::function<void(class CLSDOCUM&)> after;
};

// A row made by program (`CreaRiga`).
struct NewRow {
  std::string key;  // the document (default: the current one)
  std::function<bool(xbase::Table&)> fill;
  bool keepPosition = false;
  // Values of another row copied first (field name, stored text); its document is then recorded as origin.
  std::vector<std::pair<std::string, std::string>> copy;
  bool minimumStock = false;
  bool commit = true;
  int rowNumber = 0;
};

class CLSDOCUM {
 public:
  CLSDOCUM(data::Workspace& ws, DocumentSettings settings, int headerTable = data::tables::kDocuments);
  ~CLSDOCUM();
  CLSDOCUM(const CLSDOCUM&) = delete;
  CLSDOCUM& operator=(const CLSDOCUM&) = delete;

  // Whether the tables it works on are open.
  bool opened() const { return opened_; }

  // ---- the current document ----
  std::string cKeyDoc, cTipoDoc, cLett = "  ", cTipoAnag, cAnagr, cDest, cMag1, cLastKRow;
  int64_t nNumDoc = 0;
  cal::Day dData = cal::kEmpty;
  bool lExtraCom = false, l_Quadra = false, lOk = true;
  PriceProposal aPrz;
  int nArea, nAreaMov = data::tables::kRows, nAreaSit = data::tables::kStock,
             nAreaFor = data::tables::kPartyArticles, nAreaArt = data::tables::kArticles;

  // Positions the header on a document key; false when there is none.
  bool Seek(const std::string& key);
  // The members from the current header, when it is another document or when forced.
  void Set(bool force = false);
  bool IsFiscale() const;
  bool DocContab() const;
  // FlagChiuso "S" with a reference to the invoice.
  bool giaFatt();
  // The rows of the document with a non-zero amount.
  int Items();
  // The rows (not deleted) meeting `forRow` while `whileRow` holds.
  int Count(const std::function<bool(xbase::Table&)>& forRow = {}, const std::function<bool(xbase::Table&)>& whileRow = {});
  // Every row of the document (deleted ones too when asked), in row order, the rows table on it.
  void rsEval(const std::function<void(xbase::Table&)>& each, bool withDeleted = false);
  // Header fields written under the header's lock, stamped with `mode`.
  bool setFld(const std::vector<std::pair<std::string, expr::Value>>& fields, std::string_view mode = "U");

  // ---- prices and amounts ----
  // The price proposal of an article for the document's counterparty (`PREZZI`). `fromHeader`: valued as the
  // header's reason says (sale or purchase); `vatRate`: the VAT-included view's rate (0: none).
  PriceProposal PREZZI(const std::string& articleKey, bool fromHeader = true, double vatRate = 0);
  // The purchase price of an article by its code, nothing when there is no such article (a cursor: no table
  // moves).
  std::optional<double> purchasePrice(const std::string& articleCode);
  // The rate of a VAT code (`ALIQUOTA`), 0 when unknown.
  double ALIQUOTA(const std::string& code);
  // A row's amount from its price, quantities and discounts, by the one rule every save uses; nothing when
  // the row has no price (its amount is typed).
  std::optional<double> rowAmount(const xbase::Table& row) const;
  // The price list brought up to the typed price of the current row (`AggPrezzo`). Without `noQuestion` the
  // user is asked. `vatIncluded`: the row form shows prices with VAT.
  bool AggPrezzo(bool noQuestion = false, double vatRate = 0, bool fromForm = false);

  // ---- totals ----
  // The VAT work area over every row, stored in the header (`TotDocum`); false when not written.
  bool TotDocum();
  bool TotDoc(const std::string& key);
  // The current totals as the last computation left them.
  const TotalsResult& lastTotals() const { return last_; }
  void Finalizza() { l_Quadra = false; }

  // ---- writing ----
  // The current row aligned with its header (`AggMovim`); the caller holds the row's lock.
  void AggMovim();
  // After a header save: the new header's flags, every row aligned, the totals, the flush.
  bool Afteropera(bool totals = true, bool commit = true);
  // A header made by program, numbered under the numbering lock.
  bool CreaTesta(const NewHeader& h);
  bool CreaRiga(const NewRow& r);
  // A row a form appends to the current document, on the rows table's new record: the header's key fields,
  // its number (`number`, or after the last row when 0), the next identifier, not fulfilled, the header's
  // destination.
  // `last`: the document's last row number and identifier as read before the record was appended (reading
  // them now would first write the new record, with half its key, into the indexes).
  struct LastRow {
    int number = 0;
    std::string id = "0000";
  };
  bool newRowDefaults(xbase::Table& row, int number = 0, const LastRow* last = nullptr);
  // The current document's last row number and identifier (rows marked deleted count: their numbers stay taken).
  LastRow lastRow();
  // A row saved as one unit with its stock effect: `recNo` 0 appends a row of the current document. `edit`
  // sets the row's fields; the amount is worked out as every save does. False when any step was refused:
  // then the row and stock are as they were.
  bool saveRow(uint32_t recNo, const std::function<bool(xbase::Table&)>& edit);
  // A row an edit form has written (`CEDIT::writeUnit`): the totals brought up to it.
  void rowWritten(uint32_t recNo);
  // The rows of document `key` whose field holds the header's old value take the new one (a changed warehouse
  // or reason), each row's stock moved with it: the old effect taken away, the row written, the new applied.
  // All or none: when a row is refused the rows moved before it go back. False then.
  struct FieldMove {
    std::string field, from, to;
  };
  bool moveRows(const std::string& key, const std::vector<FieldMove>& moves);
  bool DeleteDoc(const std::string& key = "", bool header = true);
  bool DeleteMov(bool del = true, bool totals = true);
  void onDeleteMov(bool deleted = true, bool totals = true);

  // ---- state ----
  bool DocAperto(bool force = false);
  bool CheckEvasi();
  bool Riapri(const std::string& key);

  data::Workspace& workspace() { return ws_; }

 private:
  xbase::Table* header() const;
  xbase::Table* rows() const;
  // The rows of a document by record number, in row order.
  std::vector<uint32_t> rowsOf(const std::string& key, bool withDeleted);
  RowAmounts amountsOf(const xbase::Table& row) const;
  HeaderAmounts headerAmounts() const;
  // The totals loaded for the current document (once per document), then kept row by row.
  void loadTotals();
  bool writeTotals();
  void toDisk();
  void trace(const std::string& text);
  int lastRowNumber(const std::string& key, std::string* lastId);

  data::Workspace& ws_;
  DocumentSettings settings_;
  data::OpenList opened_list_;
  bool opened_ = false;
  DocumentTotals totals_;
  std::string totalsKey_;  // the document the totals were loaded for
  TotalsResult last_;
};

// The stock of a row written by an edit form over the rows table as one unit with the write: the old effect
// taken away with the row locked, the new one applied once it is written, the old one put back when the
// write does not stand; the document's totals follow.
void rowWriteUnit(archive::CEDIT& form, CLSDOCUM& doc);

}  // namespace fondaco::documents
