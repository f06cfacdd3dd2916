// The browse window of a module (`CBROWSE`): the columns, commands and callbacks a module sets up, the range
// its filter prefix gives, and what a listing or a replace needs of it (first and last row of the range, the
// row condition, the selected rows). Navigation, the grid and its commands build on this.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/window.h"
#include "expr/expr.h"
#include "xbase/cursor.h"

namespace fondaco::archive {

class CVIEW;

class CBROWSE : public CWin, public ui::GridSource {
 public:
  CBROWSE(Host& host, int number, int rows, int cols, CWin* parent) : CWin(host, Kind::kBrowse, number, rows, cols, parent) {}

  // One column per field of table `area` (from the dictionary's layout of table `dictNumber` when it knows
  // it, else from the open table).
  void LoadColumns(int area, int dictNumber);

  CVIEW* oView = nullptr;
  bool lSelect = false;  // selection mode: Enter picks the row
  // The delete policy: allowed, not allowed, or asked each time. A module that sets none gets the user's
  // delete right on the table (the access check); one that allows deleting keeps it only with that right.
  using DeletePolicy = std::variant<bool, std::function<bool()>>;
  std::optional<DeletePolicy> lSiDel;
  // Whether Del may run at all (a policy that asks each time counts as allowed).
  bool deleteAllowed() const {
    return lSiDel && (std::holds_alternative<std::function<bool()>>(*lSiDel) || std::get<bool>(*lSiDel));
  }
  std::function<void(CBROWSE&, bool deleted)> bOnDel;  // after a record is deleted (true) or restored
  bool lAutoDel = false;   // delete without asking
  bool lMultiDel = false;  // Del may delete every selected row
  std::function<void(CBROWSE&)> bInit;     // once the window exists
  // The list becomes the window in front (its order and row taken back first), and stops being it; once
  // it is open and shown, after everything else.
  std::function<void(CBROWSE&)> bGotFocus, bLostFocus;
  std::function<void(CBROWSE&, CVIEW*)> bAfterActive;
  // The text put before a typed search value; none: the filter prefix when the order's key is text.
  std::function<std::string(CBROWSE&)> bXSeekPrefix;
  std::function<void(CBROWSE&)> bOnIdle;   // after each row change
  // Asked before the user closes the list (Esc, the close box); false keeps it open.
  std::function<bool(CBROWSE&)> bValid;
  bool mayClose() override { return !bValid || bValid(*this); }
  std::function<std::string(CBROWSE&)> bStatus;
  std::function<bool()> bFor;  // the row condition: rows failing it are skipped (none: every row)
  // The records that meet `bFor`, when an index gives them faster than a walk of the range (a family's
  // articles by the family's order): only those are placed in the list. None: the range is walked.
  std::function<std::optional<std::vector<uint32_t>>(CBROWSE&)> bCandidates;
  std::vector<uint32_t> aSelected;         // selected rows, by record number
  std::vector<std::vector<std::string>> aInfo;  // information lines a listing prints in its header
  // Information bars: rows of {label, value} pairs above the grid ("Dati principali") and below it. The
  // module's row callback calls these once with `create` to give the bar its shape, then on every row
  // change to replace the texts; rows of another shape are not shown, and "struttura aExpr diversa dalla
  // barra" goes to "dispSotto.log".
  void DispSopra(const ui::InfoRows& rows, bool create);
  // Check boxes and buttons in the bars (" Iva inclusa ", a document's buttons beside its summary): shown
  // once the window is open, again whenever one is added or a check box is set; a click runs with the list
  // holding its table, as a command does.
  std::vector<ui::BarControl> aBarControls;
  void AddBarControl(ui::BarControl control);
  void SetBarControl(const std::string& caption, bool checked);
  void showBarControls();
  void DispSotto(const ui::InfoRows& rows, bool create);
  // Both bars at once, shown once (nothing is shown again when neither changed).
  void DispBars(const ui::InfoRows& above, const ui::InfoRows& below, bool create);
  ui::InfoRows aSopra, aSotto;
  bool lTotali = false;  // the footer of totals is shown
  std::function<void()> onClosing;  // as the window closes (a detail panel saves its page and width)
  // A search filter in force (see search_form.h): what the browse had before it, given back on removal.
  struct SearchFilter {
    std::function<bool()> oldFor;
    std::vector<std::pair<int, std::string>> columns;  // each column's order and search
    int oldIndex = 0;
    std::string oldFilter;
  };
  std::optional<SearchFilter> searchFilter;

  // The range: the controlling order's keys beginning with the filter prefix (none: the whole order).
  void SetFilter(const std::string& prefix);
  // The range between two bounds of the order's key (texts, numbers or dates; the lower one may be the
  // same as the upper): like a filter prefix, kept when the order changes; an empty pair removes it.
  void SetFilter(const expr::Value& lower, const expr::Value& upper);
  const std::string& filter() const { return filter_; }
  // The order the filter was set in (`nFilterIndex`): its bounds are the scope there, and in an order whose
  // key begins with the same field; in other orders the range condition filters the rows.
  int nFilterIndex = 0;
  // The row condition and the filter's range condition together (none: every row of the range).
  std::function<bool()> rowCondition();
  // The order the browse shows (0: natural order).
  int order() const;
  // The first and last record of the range, in the browse's order, hidden rows and the row condition
  // applied; 0 when the range is empty.
  uint32_t firstRow();
  uint32_t lastRow();
  // Every record of the range in order (what "Browse" means to a replace).
  std::vector<uint32_t> rows();
  // Runs `action` on each row of the range (or the selected rows) that meets `condition`, while `keepOn`
  // holds, with a progress window (`message`) when `meter`; the current row is the same afterwards. The
  // number of rows the action ran on.
  size_t BrEval(const std::function<void()>& action, const std::function<bool()>& condition = {},
                const std::function<bool()>& keepOn = {}, bool meter = false,
                const std::string& message = "Elaborazione in corso. Attendere prego...", bool selected = false);
  // The rows of the range (or the selected ones), each the list of its columns' values as shown (the grid's
  // columns when `gridColumns`, else every field of the table), then one value per extra callback.
  std::vector<std::vector<expr::Value>> ToArray(bool gridColumns = true,
                                                const std::vector<std::function<expr::Value()>>& extra = {},
                                                bool selected = false);
  // Columns added and removed by name (any case) or position (from 0); false when there is none.
  void AddFld(std::shared_ptr<CEditFld> field) { aFields.push_back(std::move(field)); }
  bool DelFld(std::string_view name);
  bool DelFld(size_t position);
  // No filter prefix, no row condition: the whole table, from its first row.
  void ResetFilter();
  // The current order's scope from the bounds `range` gives (asked again whenever the list takes the order
  // back), the totals added up again over it when `totals`; and the scope taken away, the filter back.
  void SetScope(std::function<std::pair<expr::Value, expr::Value>()> range, bool totals = false);
  void ResetScope();

  // The footer's text of a column ("" when it is not totalled or the footer is off).
  std::string total(int column) override;
  // The grid's rows: the keys of the range in the browse's order, read through a read cursor.
  int rowCount() override;
  int columnCount() override { return static_cast<int>(aFields.size()); }
  std::string heading(int column) override;
  // Widths and places from table 6 when the user's columns are kept and the window has them, else the
  // longer of the value and the heading.
  int columnWidth(int column) override;
  int columnPosition(int column) override;
  bool columnWidthKept(int column) override;
  int valueChars(int column) override;
  bool checkColumn(int column) override {
    return column >= 0 && static_cast<size_t>(column) < aFields.size() &&
           aFields[static_cast<size_t>(column)]->nType == kind::kCheckBox;
  }
  bool sortable(int column) override {
    return column >= 0 && static_cast<size_t>(column) < aFields.size() && aFields[static_cast<size_t>(column)]->nOrder > 0;
  }
  std::string cell(int row, int column) override;
  // ---- cells edited in place, images, colours (browse_cells.cc) ----
  // A column marked for editing in place, of a field of the browse's table, while the user may modify
  // records and the list is not choosing a row.
  bool editable(int column) override;
  std::string editText(int row, int column) override;
  // The typed text read through the column's picture, checked by its `bValid`, then written to the
  // row's record under its lock, stamped and committed; a refusal is said and nothing is written.
  bool editCell(int row, int column, const std::string& text) override;
  bool imageColumn(int column) override;
  std::string cellTip(int row, int column) override;
  // Editable cells on the background nColor0, the current cell in nColor3 on nColor4.
  ui::GridColours colours() override;
  // A value picked in a module this list opened in selection mode: into the current cell when it is
  // edited in place, else the rows are shown again.
  void receiveChoice(const expr::Value& value) override;
  int currentRow() override;
  void rowChosen(int row) override;
  // Shows the rows again (after a change, a new filter or order).
  void Refresh();
  // A refresh owed by a write whose form closes at once: the list takes the keyboard back with a refresh of
  // its own, or the form gives it (refreshOwed) once it is closed; never two.
  void owe() { refreshOwed_ = true; }
  bool refreshOwed() const { return refreshOwed_; }

  // ---- rows of the range, the row condition applied ----
  // The first (last) acceptable row of the range; the empty state (end of file) when there is none.
  void GoTopBotSafe(bool top);
  // Once the window exists, a browse standing past the end (a filter that left it there) goes to its
  // first row (after the module's own bInit).
  void firstRowWhenPastTheEnd();
  // Moves n acceptable rows (back when negative); with none further, stays on the last acceptable one.
  void Skip(int64_t n);
  // Rows of the range and the current row's position among them (from 1; 0 when none): from the index
  // without a row condition, else counted once by a read cursor and kept until ResetCache.
  uint64_t RowCount();
  uint64_t RowPos();
  void ResetCache();
  // The rows changed under the list (a row deleted, rows written by a service): counted again from the first
  // row when `fromTop`, added up again in the footer and shown.
  void RowsChanged(bool fromTop = false);
  // After a form wrote record `recNo` (`appended`: a new one): what the list knows of its rows is kept when the
  // write cannot have moved a row, a new record shown as the very last of the range (a document's next row), and
  // forgotten otherwise.
  void rowWritten(uint32_t recNo, bool appended);
  // The memory the browse keeps for its rows (the row map), in bytes: what grows with the range.
  size_t rowMapBytes() const {
    return map_.keyAt.capacity() * sizeof(uint64_t) + map_.recAt.capacity() * sizeof(uint32_t) +
           map_.rowByRec.capacity() * sizeof(std::pair<uint32_t, uint32_t>);
  }
  // The status text in the window title: the module title and "[Rec.n/m]", "[ Nessun record ]", ...
  std::string Status();
  // The periodic refresh: when the table or its index changed since the last look (another user appended
  // or changed a key), or a row on screen changed (another user edited, deleted or restored it), the counts
  // are forgotten and the rows shown again; true when it did. While nothing changes it costs a header read
  // and the rows on screen; every tenth look shows everything again whatever it finds, so that a record
  // deleted off screen leaves the counts within a few looks.
  bool RefreshIfChanged();
  bool lStatusAdv = false;

  // ---- commands of the browse ----
  // Incremental search (F4) on the current column, or the first with `cSeek`: the typed value reaches the
  // seek as the value of `xGet` in the column's `cSeek` expression, never as expression text. Started by a
  // printable key on the grid, the prompt opens with that text instead of the current value.
  void Ricerca(const std::string& typed = {});
  void typed(const std::string& text) override { Ricerca(text); }
  void columnChosen(int column) override {
    if (column >= 0 && static_cast<size_t>(column) < aFields.size()) nCurCol = static_cast<size_t>(column);
  }
  // Every sortable column without a search of its own searches by what its order's key needs: the typed
  // text, upper-cased where the key is, a date, a number. Then the first sortable column's order is the
  // browse's (the module's initial callback may choose another).
  void defaultSearches();
  // The sort dialog (Ctrl+O): the columns' orders, and the lock that keeps the order when moving columns.
  void Sort();
  bool lOrdLock = false;
  // Sorts by a column's order (unless locked): the column's own range replaces the filter's scope.
  void SetOrder(size_t column);
  // The footer of totals: recomputed over the range (or the selected rows), toggled by Ctrl+T.
  void Totali();
  // What one record adds to the footer, per column: its value and what its cell shows (nothing when the
  // footer does not count it). None when the footer cannot be kept that way and is summed again: a column
  // with its own way of adding, a selection, a range other than a key prefix.
  struct Contribution {
    bool counted = false;
    std::vector<std::pair<double, double>> values;  // per column; zeros for columns without a total
  };
  std::optional<Contribution> contribution(uint32_t recNo);
  // After record `recNo` changed (or was added, `before` then of record 0): the footer takes away what the
  // record added before and adds what it adds now, without summing the range again; summed again when
  // `before` is none.
  void totalsChanged(const std::optional<Contribution>& before, uint32_t recNo);
  // Delete, or restore a record marked deleted (Del, "DEL= Cancella record"): the delete policy, the
  // confirmation, the record locked, the referential check with its cascade, the stamp; a restore that
  // would give a second live record the same code is refused.
  void DelRecord(bool lAuto = false);
  // After a row change: every child browse (a module opened from this one) takes the prefix its module's
  // filter callback gives now, keeping the selection it had under each prefix; a child whose user may no
  // longer see it closes.
  void UpdChilds();
  // The selection remembered under the current filter prefix, and taking back the one of the new prefix.
  void storeSelRecs() { aSelections[filter_] = aSelected; }
  void getSelRecs() {
    auto it = aSelections.find(filter_);
    aSelected = it == aSelections.end() ? std::vector<uint32_t>{} : it->second;
  }
  std::map<std::string, std::vector<uint32_t>> aSelections;
  void SetTotal();
  size_t nCurCol = 0;  // the current column
  void redisplay() override { Refresh(); }
  // The euro or VAT-included view changed: totals, bars and the panel (the row callback) and the rows again.
  void viewsChanged() override;

  // ---- the table shared with every window of the same table ----
  // The browse's own order and record (0: no current row), with the range of that order. Every operation
  // of the browse, and every command it runs, first sets the shared table to them and afterwards keeps
  // where it ended and puts back what was there; the browse with the focus owns the table, and work done on
  // the table meanwhile (a form writing, a module's command) is where the browse then stands.
  int nIndex = 0;
  uint32_t nRecord = 0;
  // Moves the browse to a record (a form has written a new one): now when it owns the table, else the next
  // time it takes it.
  void GoToRecord(uint32_t recNo);
  // Focus: gaining it sets the table to the browse's order, range and record and shows the rows again;
  // losing it keeps them and lifts the range from the table.
  void focusGained() override;
  void focusLost() override;

  // The diagnostic inspectors, read-only: the browse's state (Shift+F12) and its table's layout, tags and
  // current record (Ctrl+F12).
  void InspectBrowse();
  void InspectTable();

  // ---- row selection ----
  bool isSelected(uint32_t recNo) const;
  // "Seleziona tutto (on/off)": every row of the range when none is selected, else none; "Inverti
  // selezione": every row of the range toggled. Both show the rows, the status and the totals again.
  void SelectAll();
  void InvertSelection();
  // Multi-row selection: on with the footer of totals, or when a module asks for it; the right-click menu
  // then offers "Seleziona tutto (on/off)" and "Inverti selezione".
  bool lMultiSel = false;
  void EnableMultiSelect();
  bool multiSelect() override { return lMultiSel; }
  // A row toggled (Ctrl+click, or passed over with Shift+Up/Down).
  void toggleRow(int row) override;
  ui::RowMarks marks(int row) override;

 protected:
  void runCommand(const std::function<void()>& action) override;
  // "Status avanzato"; for the administrator ("MAIN") also "FreeEdit...", "Replace...." and "Somma......".
  std::vector<std::pair<std::string, std::function<void()>>> systemEntries() override;
  void fillRecord(WindowRecord& r) const override;
  void saveExtra() override;
  void closing() override;

 private:
  // Holds the shared table for one operation (see nIndex): taken from whoever has it and given back.
  class Own;
  // The table's order, range and record now, and setting them.
  void capture();
  void place();
  // Rows of a range with a row condition (or with deleted records hidden): how many, and the key number of
  // every kStride-th row, found in one pass and kept until ResetCache. The n-th row is then at most
  // kStride steps from a known key.
  static constexpr uint64_t kStride = 64;
  struct RowMap {
    bool built = false;
    uint64_t count = 0;
    std::vector<uint64_t> keyAt;
    uint64_t stride = kStride;
    // rows found among a condition's candidates: the record of every row, in the list's order (keyAt empty),
    // and the rows by record, for a record's row
    std::vector<uint32_t> recAt;
    std::vector<std::pair<uint32_t, uint32_t>> rowByRec;
  };
  bool conditioned();
  // The table's range as a key prefix: "" for the whole order, none for a range of two other bounds.
  static std::optional<std::string> keyPrefix(xbase::Table& t);
  // The footer summed from the index and the fields' bytes (false when it cannot be: it is summed row by row).
  bool totalsFromFields();
  // A row condition holds (bFor, or the filter of another order), and whether it holds on the current record.
  bool rowConditioned() const { return static_cast<bool>(bFor) || filterOutside_; }
  bool rowHolds();
  bool scopesIn(int order);
  void applyFilterScope(xbase::Table& t);
  bool filterOutside_ = false;
  std::unique_ptr<expr::Program> filterKey_;  // the filter order's key, outside that order
  // A read cursor set to the browse's order and range.
  void aim(xbase::Cursor& c);
  void selectionChanged();
  // false when the rows are of another shape than the bar's (logged)
  bool setBar(ui::InfoRows& bar, const ui::InfoRows& rows, bool create, bool* changed);
  const RowMap& rowMap();
  // Whether the record meets the row condition (the table's record lent to it for the test).
  bool meets(uint32_t recNo);
  // The grid's cursor on the row-th row of the range (from 0); false past the last.
  bool gridAt(int row);
  bool placeGrid(int row);
  bool gridFor_ = false, gridHidden_ = false;  // what the grid's row was found under
  bool refreshing_ = false;
  bool refreshOwed_ = false;
  // The row of a record in a range with a row condition (from 0), -1 when it is not one of its rows.
  int64_t rowOf(uint32_t recNo);
  uint32_t edgeRow(bool last);
  // The grid's cursor, following the browse's order and range.
  xbase::Cursor* gridCursor();
  // A new read cursor in the browse's order, limited to its filter prefix; null without the table.
  std::unique_ptr<xbase::Cursor> rangeCursor();
  bool acceptable();
  std::string filter_;
  expr::Value rangeLower_, rangeUpper_;  // a range of two bounds, when the filter is not a prefix
  std::function<std::pair<expr::Value, expr::Value>()> scopeRange_;  // SetScope's, on the current order
  int scopeOrder_ = 0;
  bool placed_ = false;
  expr::Value scopeTop_, scopeBottom_;
  RowMap map_;
  int64_t gridRow_ = -1;  // the row the grid's cursor stands on, under a row condition
  std::optional<uint64_t> nCachePos_;
  uint32_t nCachePosRecno_ = 0;
  std::string seenStamp_;
  uint64_t seenRows_ = 0;  // a digest of the rows on screen
  int looks_ = 0;
  uint64_t screenDigest();
  uint32_t seenCount_ = 0;
  std::unique_ptr<xbase::Cursor> grid_;
  bool gridStale_ = true;
  std::optional<std::map<std::string, ColumnRecord>> savedColumns_;
  const ColumnRecord* savedColumn(int column);
  static std::string savedName(const CEditFld& f);
  int computedWidth(const CEditFld& f) const;
  // A filter needs an index: without one it is refused, said and traced.
  bool filterable(xbase::Table* t);
  // A column that is not a field of the browse's table, on the grid cursor's record.
  std::string computedCell(const CEditFld& f);
  int valueCharsOf(const CEditFld& f) const;
  expr::Value cellValue_;  // kept with its buffer from cell to cell
  std::map<std::string, std::unique_ptr<expr::Program>> seekPrograms_;  // the columns' search keys
 public:
  // A number as its field stores it in plain form ("-12.50" with the field's decimals): shown as stored.
  static bool isPlainNumber(std::string_view s, int decimals);
 private:
};

}  // namespace fondaco::archive
