// A record set (`CRECORDSET`): the records of one table whose key in one order begins with a prefix (all rows
// of a document, all headers of one type, all components of an article), and the loops the program runs over
// them: counting, summing, copying into rows and back, grouping totals, writing a field into each. It is the
// standard way the program walks the children of a record.
//
// The set works on the table's slot of the Workspace: a loop selects the table, makes the set's order
// current, seeks the prefix and skips while the current record's key still begins with it. The loops that
// restore the position (`Count`, `Sum`, `toArray`, `rsEval` with `restore`) put every table's
// position back; `rsEval` without it leaves the table on the first record after the set.
//
//   CRECORDSET rs(ws, tables::kRows, type + letter + number);   // opens table 22 when nobody has it
//   const int rows = rs.Count();
//   auto sums = rs.Sum({rs.field("Qta"), rs.field("Importo")});     // {qta, importo, count}
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/workspace.h"
#include "expr/value.h"

namespace fondaco::data {

class CRECORDSET {
 public:
  // A condition of the loops: given the set (its table is current, on the record) and the running count.
  using Condition = std::function<bool(CRECORDSET&, int count)>;
  // The action of rsEval: record number, running count, the set.
  using Action = std::function<void(uint32_t recNo, int count, CRECORDSET&)>;
  // A value computed on the current record (a column of toArray, an addend of Sum, a group key).
  using ValueFn = std::function<expr::Value(CRECORDSET&)>;
  // A field by name (any case) or by position (from 1).
  using FieldName = std::variant<int, std::string>;
  // A value to write: as it is, or computed on the record by a callback.
  using FieldValue = std::variant<expr::Value, ValueFn>;
  using Row = expr::List;

  // New: on `table` (0: the current one) in `order`; with a key, positions on it (`lOk` false when it is not
  // there). Opens the table, with the `extra` open codes, when it is not open yet or extras are given.
  CRECORDSET(Workspace& ws, int table = 0, std::optional<std::string> key = std::nullopt, Owner view = nullptr,
             int order = 1, std::vector<std::string> extra = {});
  // Close.
  ~CRECORDSET();
  CRECORDSET(const CRECORDSET&) = delete;
  CRECORDSET& operator=(const CRECORDSET&) = delete;

  // ---- members ----
  int nArea = 0;
  int nOrder = 1;
  std::string cKeyDoc;  // the prefix as the index stores it; "" is the whole table
  size_t nKLen = 0;
  // The first nKLen characters of the current record's key in nOrder (blanks at end of file).
  std::function<std::string(CRECORDSET&)> bKey;
  Condition bFor;  // the loops' condition when they are given none
  std::vector<std::string> aFiles;
  OpenList aOpen;
  bool lOpened = false;
  bool lOk = true;
  std::vector<Row> aArray;
  int nRecs = 0;
  std::string cTesta;
  Owner oView = nullptr;
  expr::Value xCargo;

  // ---- positioning ----
  bool Open();
  // Releases the tables the set opened itself; a set on a table somebody else opened leaves it open.
  void Close();
  // Looks `key` (default cKeyDoc) up in `order` (default nOrder); found and `set`: the prefix becomes that key.
  bool Seek(std::optional<std::string> key = std::nullopt, bool soft = false, int order = 0, bool set = true);
  // The prefix taken from the current record: its first key.size() key characters in nOrder.
  void Set(int table = 0, const std::string& key = "");
  // Seek, and the set itself for chaining.
  CRECORDSET& Goto(const std::string& key, bool soft = false, int order = 0, bool set = true);
  // Back on the first record of the set's own prefix.
  bool Gotop();
  // The whole table.
  void Clear();

  // ---- loops ----
  struct EvalOptions {
    Condition condition;  // default bFor; none: every record
    bool restore = false;
    Condition stop;  // the loop goes on while it holds
    int table = 0;   // default nArea
    int order = 0;   // default nOrder
    bool progress = false;
    bool fromCurrent = false;  // from the current record instead of the first of the prefix
  };
  // Runs the action on every record of the set satisfying the condition; returns how many.
  int rsEval(const Action& action, const EvalOptions& options);
  int rsEval(const Action& action) { return rsEval(action, EvalOptions{}); }
  int Count(const Condition& condition = {}, const Condition& stop = {});
  // The sums of each value over the records satisfying the condition, then the record count.
  std::vector<double> Sum(const std::vector<ValueFn>& values, const Condition& condition = {},
                          const Condition& stop = {}, bool progress = false, std::vector<double> initial = {});
  // Loads aArray: each record's field values in layout order (or `row`'s result), then the extra columns.
  void toArray(const Condition& condition = {}, const std::vector<ValueFn>& extra = {}, bool progress = false,
               const ValueFn& row = {});
  // Appends every row of aArray to `table` (default nArea), values by position; a row that cannot be
  // appended whole is not appended at all, lOk turns false and the next rows are still tried.
  bool aToDb(int table = 0, bool progress = false);
  // Writes the value(s) into every record of the set (through setFld); false when a record was refused.
  bool Fill(const std::vector<FieldName>& fields, const std::vector<FieldValue>& values,
            const Condition& condition = {}, bool progress = false);
  // Writes one record: the current one, or the first of `key` in `order`. A refused lock or a value the field
  // cannot take leaves the record unchanged and gives false (lOk too).
  bool setFld(const std::vector<FieldName>& fields, const std::vector<FieldValue>& values,
              std::optional<std::string> key = std::nullopt, int table = 0, int order = 0);
  bool setFld(const FieldName& field, const FieldValue& value) {
    return setFld(std::vector<FieldName>{field}, std::vector<FieldValue>{value});
  }

  // ---- reading ----
  // A field (by name or position) or, without one, the list of every field value, of the first record of
  // `key` (default cKeyDoc) in order 1; nil when there is none. `stay` leaves the table there.
  expr::Value getFld(std::optional<FieldName> field = std::nullopt, std::optional<std::string> key = std::nullopt,
                     bool stay = false);
  expr::Value getFirst(std::optional<FieldName> field = std::nullopt, bool stay = false) {
    return getFld(std::move(field), cKeyDoc, stay);
  }
  // A value callback reading a field of the current record (for Sum, toArray, Total).
  ValueFn field(const FieldName& name) const;
  // The current record's field value (nil when the field is not there).
  expr::Value value(const FieldName& name);

  // ---- totals ----
  // Group totals over aArray: consecutive rows with the same group key become one row (the first of them)
  // whose given fields hold the sums. Replaces aArray when `replace`; returns the groups either way.
  std::vector<Row> Total(const std::vector<FieldName>& fields, const std::function<expr::Value(const Row&)>& group,
                         bool replace = true);
  // The same to a new table at `path` (the set's layout): one record per consecutive group of the set, the
  // given numeric fields summed, over the records satisfying the condition. An existing file is replaced.
  bool Total(const std::vector<FieldName>& fields, const ValueFn& group, const std::string& path,
             const Condition& condition = {}, const Condition& stop = {});

  // ---- attachments (table 11) ----
  std::string cKeyAllega();
  bool hasAllega(std::optional<std::string> key = std::nullopt);
  struct Attachment {
    std::string file, description, type;
  };
  // The key's attachments; `withFolder` prefixes the attachments folder (PathAllega).
  std::vector<Attachment> getAlle(std::optional<std::string> key = std::nullopt, bool withFolder = false);

  Workspace& workspace() { return ws_; }
  xbase::Table* table() const { return ws_.table(nArea); }

 private:
  // The loop every method shares: select, order, seek the prefix (unless fromCurrent), walk while the key
  // belongs; `body` returns false to stop. Returns the number of records that met the condition.
  // `readOnly` loops (whose body moves no table) walk the prefix as a range of the order, which the index
  // ends by itself; the others compare each record's key with the prefix.
  int walk(int table, int order, bool fromCurrent, const Condition& condition, const Condition& stop,
           bool progress, const std::function<bool(int count)>& body, bool readOnly = false);
  struct DefaultKey {
    std::string operator()(CRECORDSET& rs) const { return rs.currentPrefix(); }
  };
 public:
  // What field() gives: a field of a table, read from its current record.
  struct FieldReader {
    int pos;
    xbase::Table* table;
    expr::Value operator()(CRECORDSET& rs) const;
  };

 private:
  std::string currentPrefix();
  int fieldPosition(xbase::Table& t, const FieldName& f) const;

  Workspace& ws_;
};

}  // namespace fondaco::data
