// The edit form (`CEDIT`): one record of a module's table inserted (F2) or modified (F3). The form keeps a
// working value per field, loaded when it opens (defaults on append), validated as the user leaves each
// input, checked against the mandatory rules and the module's whole-record check, and written under a lock:
// stamped, a changed key carried to the related tables all or nothing, committed, the browse moved to the
// record. Nothing the user typed is lost to a refused lock or a failed write: the form stays open with it.
//
// The form is driven through its operations (the toolkit's form calls them as the user moves between
// inputs and presses keys), so its logic is tested without a display.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/window.h"
#include "data/relations.h"

namespace fondaco::archive {

class CBROWSE;
class CVIEW;
class CEDIT;

// A mandatory-field rule (an entry of `aNoEmpty`).
struct NoEmptyRule {
  std::string field;  // the field's name
  std::string text;   // how messages name it
  std::function<bool(CEDIT&, CEditFld&)> when;  // the rule applies now (none: always)
  // false: the field is required; true: the user is warned and may go on ("Ignora"); or asked each time
  std::variant<bool, std::function<bool(CEDIT&, CEditFld&)>> warn = false;
  std::variant<int, std::function<int(CEDIT&)>> page = 0;  // the page to show when the rule fails (0: stay)
};


class CEDIT : public CWin, public ui::FormSource {
 public:
  CEDIT(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view);
  // A form of another kind built on this one (the prompt dialog: no table, nothing written).
  CEDIT(Host& host, Kind kind, int number, int rows, int cols, CWin* parent);
  ~CEDIT() override;

  // Opens the form on the table's current record, or on a new one: the working values are loaded (defaults
  // on append), the record's values and first key remembered, the window opened. False when there is no
  // table, no field, or the form is already running.
  bool Execute(bool append) override;

  // ---- working values ----
  // The field's working value (nil for an unknown field); text padded to the field's length (or `len`).
  expr::Value GetBuf(std::string_view name);
  bool SetBuf(std::string_view name, const expr::Value& value, int len = 0);
  // The field's value when the form opened.
  expr::Value GetBufOrg(std::string_view name);
  // On append: the value is not empty; otherwise it differs from the value at opening.
  bool FldChanged(std::string_view name);
  // Some working value (or that field's) differs from what the record holds now. A value that cannot be
  // compared with the record counts as changed (and is traced), so that Esc never drops a change unasked.
  bool BuffChanged(std::string_view name = {});
  // Appending, or some field of the record differs from its value at opening.
  bool RecChanged();

  // ---- the user on the inputs ----
  // Entering an input: false when its `bWhen` skips it.
  bool Enter(size_t field);
  // Leaving an input with the value typed: `bValid` decides; a refusal with `cValidMsg` shows it in an
  // "Input non valido" alert and the value is not taken. The accepted value becomes the working value, unless
  // the check put another in its place (SetBuf on the same field).
  bool Leave(size_t field, const expr::Value& typed);
  // The current input (from 0 among aFields). GoToGet moves the focus there, showing its page and screen;
  // Next moves among the inputs of the screen shown, wrapping at both ends.
  size_t nIdx = 0;
  void GoToGet(size_t field);
  void Next(int step);

  // ---- pages and screens ----
  // The inputs of a page that do not fit the window (its rows less 5, less 6 with folders) are shown in
  // successive screens: PgDn and Enter on the last input show the next one (after the last, the first),
  // PgUp the previous one. Each page keeps its screen and its current input.
  void PageDown();
  void PageUp();
  // Shows folder page `page` (from 1) once `bChangeTab` agrees.
  bool ChangePage(int page);
  int screenCount() const;  // of the page shown
  int screenShown() const;  // from 1
  bool onScreen(size_t field) const;
  // The window title: the module's title, " - ", "Inserimento [ n ]   pag." (n the record a write would
  // add) or "Modifica record [ n ]   pag.", the screen and "/" the number of screens; `bStatus` may replace it.
  std::string Status();
  std::function<std::string(CEDIT&, const std::string&)> bStatus;
  // Asked on a page change (from, to); false keeps the page shown.
  std::function<bool(CEDIT&, int from, int to)> bChangeTab;
  // The input that takes the focus first on a page (from 1): one for all pages, a callback, or one per page.
  std::variant<int, std::function<int(CEDIT&)>, std::vector<int>> nStartGet = 1;
  // The window's height in rows, as the module asked or as computed from the pages (what paging fits).
  int formRows() const { return formRows_; }
  int formColumns() const { return formCols_; }

  // ---- lookups ----
  // The current input's lookup: `run` opens its selection (the button, Ctrl+O); otherwise its check runs on
  // the working value. True when there is no lookup.
  bool LookUp(bool run);
  // A lookup button may be pressed while its input may be entered (its `bWhen` for the working value).
  bool lookupEnabled(int i) override;
  void lookupPressed(int i) override;

  // ---- other controls ----
  // A memo button: the field's `bWhen` runs instead of the editor when it has one (false: no editor).
  bool MemoPressed(size_t field);
  // The file button: the field's `bChange`, or the file the value names opened with the desktop's program
  // ("File non trovato:" and the name when there is no such file).
  bool OpenDocument(size_t field);

  // ---- checks and writing ----
  // The write permission: search forms and prompts always; an insert form with the insert right, a
  // modification form with the modify right. Computed once; a module may force it.
  bool CanWrite();
  std::optional<bool> lCanWrite;
  // The mandatory rules (only when `check`): the first failing one stops, showing its page.
  bool NoEmpty(bool check = true);
  // F5: with permission, an acceptable record is written and the form closes; an unacceptable one keeps it
  // open; without permission the form closes.
  virtual bool Convalida();
  // Writes the record: locked (appended) first, the codes checked again under their lock, fields written,
  // stamped, `bOnApp`/`bOnWrite`, the key cascade, commit, the browse moved to it. False leaves everything
  // as typed and the form open.
  bool Write();
  // Esc: with a change, "Annulla le modifiche ?" (default No); then closes.
  virtual void Esc();
  // The euro view: every participating (`lEuro`) non-empty amount into euro (lire / 1936.27, rounded to the
  // field's euro decimals) or back (× 1936.27). The VAT-included display: every participating (`lIva`)
  // amount times (1 + rate / 100), or back. When writing, an amount the user did not touch keeps its stored
  // value exactly; only a changed one goes back through the views.
  // Toggling here switches the application's view, and so every other open window, unless the
  // application's guard is raised (the switch is itself being propagated).
  void Euro();
  void Iva();
  bool lEuro = false, lIva = false;
  // The application's views changed: the form takes them.
  void viewsChanged() override;
  // F11 and F12: the fields' values to the shared store, and back into a form of the same window number.
  void Copy();
  void Paste();
  // A value picked in a module this form opened in selection mode: into the input the selection was opened
  // for (`choosingFor`), else the current one, checked again.
  void receiveChoice(const expr::Value& value) override;
  // The input a lookup's selection is opened for: the focus may have moved on meanwhile (a Tab that left a
  // code not found enters the next input while the selection opens), the pick still goes there.
  void choosingFor(const CEditFld& field);

  // ---- members ----
  std::vector<NoEmptyRule> aNoEmpty;
  std::function<void(CEDIT&)> bOnDisp, bOnWrite, bOnClose;
  std::function<void(CEDIT&, CVIEW*)> bOnApp;
  std::function<bool(CEDIT&, bool canWrite)> bControl;
  // Every key before the form handles it: the key it becomes, 0 to swallow it. Once the form is shown.
  std::function<int(CEDIT&, int key)> bOnExit;
  std::function<void(CEDIT&)> bAfterActive;
  int filterKey(int key) override { return bOnExit ? bOnExit(*this, key) : key; }
  // Work done with the record's write as one unit (a document row's stock): `before` runs with the record
  // locked and still as stored, and may refuse the write; `complete` runs with the form's values in the record
  // before it goes to the file, sets what the save works out from them (without moving the table) and may
  // refuse the write; `after` runs once the record is on the file, and may refuse it too, which puts the record
  // back as it was; `undo` takes back what `before` did whenever the write did not stand.
  struct WriteUnit {
    std::function<bool(CEDIT&, bool appending)> before, complete, after;
    std::function<void(CEDIT&, bool appending)> undo;
  };
  WriteUnit writeUnit;
  bool lAppend = false, lModificato = false, lExecuting = false;
  bool lSiDel = false;  // a " &Cancella " button sending F6 to the form
  bool lModify = true, lCommit = true;
  // The record's save leaves its disk sync to the flusher (Table::flushSoon): forms saved many times a minute,
  // a document's rows.
  bool lFlushSoon = false;
  int nPage = 1;  // the folder page shown
  uint32_t nRecord = 0;
  std::vector<expr::Value> aOldRec;  // the record's values in table order when the form opened
  std::string cOldKey;               // its key in the first order
  CBROWSE* oBrow = nullptr;
  CVIEW* oView = nullptr;
  // Fields whose value must be a free code of the table (set by CTRLCOD/CTRLINCODICE): checked again under
  // the code's lock at every write attempt, records marked deleted included. A code may be unique within a
  // key prefix (a code table's type, a subfamily's family): the order's keys begin with it.
  struct UniqueCode {
    int order = 1;
    std::function<std::string(CEDIT&)> prefix;
    bool emptyAllowed = false;  // an empty value is no code: any number of records may leave it empty
  };
  std::map<std::string, UniqueCode> aUnique;

  // Labels above their inputs instead of beside them.
  bool labelsAbove() override { return lLabelsAbove; }
  bool lLabelsAbove = false;
  // What the toolkit's form shows and reports.
  std::vector<std::string> pageCaptions() override { return aPages; }
  int fieldCount() override { return static_cast<int>(aFields.size()); }
  ui::FormField formField(int i) override;
  std::string inputText(int i) override;
  bool enterInput(int i) override { return Enter(static_cast<size_t>(i)); }
  bool leaveInput(int i, const std::string& text) override;
  void calculate(int i) override { Calculate(static_cast<size_t>(i)); }
  std::string description(int i) override;
  int currentPage() override { return nPage - 1; }
  bool shown(int i) override { return i >= 0 && onScreen(static_cast<size_t>(i)); }
  void choosePage(int page) override { (void)ChangePage(page + 1); }
  void enterPressed(int i) override;
  std::pair<int, int> focusRequest() override { return {focusSerial_, static_cast<int>(nIdx)}; }
  bool memoPressed(int i) override { return MemoPressed(static_cast<size_t>(i)); }
  std::string dateOf(int i) override;
  void chooseDate(int i, const std::string& dtos) override;
  void openFile(int i) override { (void)OpenDocument(static_cast<size_t>(i)); }
  // A description shown beside a field's input (the looked-up code's description), replaced on each call.
  void Relate(std::string_view field, const std::string& text);
  // The calculator of a numeric input: "Inserisci formula = " in a "Calcola" prompt; plain arithmetic only
  // (numbers, + - × ÷, parentheses), never the expression language; the result is checked as if typed.
  bool Calculate(size_t field);

  // What an edit form offers the framework.
  bool mayWrite() const override;
  bool setWorkingValue(std::string_view field, const expr::Value& value) override;
  bool convalida() override { return Convalida(); }
  void redisplay() override;

 protected:
  void closing() override;
  std::pair<int, int> preferredSize() const override { return {formRows_, formCols_}; }

 private:
  bool closingAfterWrite_ = false;  // Convalida: the form closes once written
  // What the module's access check allows this form: insert or modify.
  bool rightsAllowWrite() const;
  // "Abbandona "/"Convalida (F5) " (or "&Esci " without the right to write), F11 and F12.
  void addButtons();
  // The field named (any case) and its position in aFields; npos when none.
  size_t position(std::string_view name) const;
  // The stored value of a field now (through its binding), and its value at opening.
  expr::Value stored(const CEditFld& f) const;
  bool unequal(const CEditFld& f, const expr::Value& a, const expr::Value& b, bool& comparable) const;
  // The codes of `aUnique` are free (another record, deleted ones included, does not hold them).
  bool codesFree();
  // The working value as it would be shown for the stored value now (the views applied), and the value to
  // store for a working value (the views taken off).
  expr::Value viewed(const CEditFld& f, const expr::Value& stored) const;
  expr::Value unviewed(const CEditFld& f, const expr::Value& working) const;
  std::vector<expr::Value> working_;
  std::vector<expr::Value> original_;  // each field's value when the form opened
  std::map<size_t, std::string> descriptions_;
  // Paging: the fields of a page (from 1), how many rows a field takes, the screens of each page (first and
  // last position in the page's list), and per page the screen shown and the current input.
  const std::vector<size_t>& pageFields(int page) const;
  int pageCount() const { return std::max<int>(1, static_cast<int>(aPageFields.size())); }
  int rowsOf(const std::vector<size_t>& list, size_t k) const;
  void layOut();
  size_t startInput(int page);
  void showScreen(int screen, bool focusFirst);
  void requestFocus(size_t field);
  void toggleEuro(bool propagate);
  void toggleIva(bool propagate);
  std::vector<std::vector<size_t>> pages_;
  std::vector<std::vector<std::pair<size_t, size_t>>> screens_;
  std::vector<int> pageScreen_;
  std::vector<size_t> pageCurrent_;
  int formRows_ = 0, formCols_ = 0;
  size_t leaving_ = std::string::npos;  // the input being left, while its check runs
  bool leavingSet_ = false;             // ... and the check set its value itself
  int picks_ = 0;  // values picked in a selection and taken (a lookup's check waits on its selection)
  size_t choosingFor_ = std::string::npos;  // the input the open selection picks for
  int focusSerial_ = 0;
  bool locked_ = false;                // the record is locked by this form
};

// ---- validators a module gives its fields ----
// The code is not empty and is the record's own or held by no record of the order (records marked deleted
// ignored when `hideDeleted`); "Codice [x] già esistente." otherwise. Marks the field for the check under
// the lock at write time.
// `prefix`, when given, is the part of the order's key before the code (the code is unique within it).
using CodePrefix = std::function<std::string(CEDIT&)>;
bool CTRLCOD(CEDIT& form, CEditFld& field, const expr::Value& value, int order = 1, bool hideDeleted = true,
             const CodePrefix& prefix = {});
// The same, allowing an empty value; `message` false checks quietly.
bool CTRLINCODICE(CEDIT& form, CEditFld& field, const expr::Value& value, int order = 1, bool message = true,
                  const CodePrefix& prefix = {}, bool hideDeleted = true);
// A record's code: the input can be entered only while the form inserts a record.
void insertOnly(CEditFld& field);
// ... and what is typed must be a free code of the table (CTRLCOD on `order`).
void newCodeOnly(CEditFld& field, int order = 1);
// One of "-", "=", "+".
bool CTRLFLAG(const expr::Value& value);

}  // namespace fondaco::archive
