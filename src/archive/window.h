// The window base of the framework (`CWin`): browses, edit forms, search forms, detail panels and prompts.
// A window has a number (`nRecno`): the record of table 5 (`Windows.dbf`, in the user's local folder) that
// keeps its place, size, button-bar position and colours; table 6 (`Wincols.dbf`) keeps a browse's column
// widths, headings and positions under the window number and the field name. Number 0 is "not saved".
//
// Windows form a tree: each registers as a child of its parent and in the application's window list;
// closing one closes its children first, saves its place, and selects its parent (or the last window).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/command.h"
#include "archive/edit_field.h"
#include "archive/host.h"
#include "ui/windows.h"

namespace fondaco::archive {

// What table 5 keeps for one window.
struct WindowRecord {
  ui::Geometry geometry;  // 0s: the computed size
  int bar = 1;            // button bar: 1 top, 2 left, 3 right, 4 bottom, 5 floating
  std::array<int, 10> colours{};  // five foreground/background pairs; 0: the application's palette
  std::string caption;
  int folder = 0;      // detail panel: the page last shown
  int clipWidth = 0;   // detail panel: its width
  bool totals = false; // browse: the footer of totals shown
  bool operator==(const WindowRecord&) const = default;
};

// What table 6 keeps for one browse column.
struct ColumnRecord {
  int width = 0;  // pixels, 1 to 1280
  std::string heading;
  int position = 0;
};

// Reading and writing tables 5 and 6 (open in the workspace). Writes lock the record and put the previous
// current table back; a window number past the end of table 5 gets blank records up to it.
namespace window_store {
std::optional<WindowRecord> load(data::Workspace& ws, int number);
bool save(data::Workspace& ws, int number, const WindowRecord& r);
// "Azzera coordinate": the next opening uses the computed size.
bool clearPlace(data::Workspace& ws, int number);
std::map<std::string, ColumnRecord> loadColumns(data::Workspace& ws, int number);
bool saveColumns(data::Workspace& ws, int number, const std::map<std::string, ColumnRecord>& columns);
// "Ripristina colonne": forgets the saved widths and positions.
bool forgetColumns(data::Workspace& ws, int number);
}  // namespace window_store

class CWin;
class CVIEW;

// The open framework windows and the current one (`aWindows`, `nCurrWin`).
class WindowList {
 public:
  WindowList() = default;
  ~WindowList();
  WindowList(const WindowList&) = delete;
  WindowList& operator=(const WindowList&) = delete;
  void add(CWin* w);
  void remove(CWin* w);
  const std::vector<CWin*>& aWindows() const { return windows_; }
  CWin* current() const { return current_; }
  // Makes a window the current one: the one before loses the focus, the new one gains it.
  void setCurrent(CWin* w);
  // The window that has set the shared table of an area to its own order, range and record (null: none).
  CWin* tableOwner(int area) const;
  void setTableOwner(int area, CWin* w);
  // The open window with that number, or null.
  CWin* find(int number) const;
  // The running modules: kept alive while their browse is open. A released module is destroyed later (at
  // the next keep, or with the list), never while one of its own calls is on the stack.
  void keep(std::shared_ptr<CVIEW> view);
  void release(const CVIEW* view);
  size_t running() const { return modules_.size(); }
  // The records copied by a browse's "Copia": each the values of its fields by upper-case field name. One
  // clipboard for every module; a copy replaces what was there.
  std::vector<std::map<std::string, expr::Value>> clipboard;

 private:
  std::vector<std::shared_ptr<CVIEW>> modules_, released_;
  std::vector<CWin*> windows_;
  CWin* current_ = nullptr;
  std::map<int, CWin*> owners_;
};

class CWin {
 public:
  enum class Kind { kBrowse, kEdit, kSearch, kPanel, kPrompt };

  // A window of `kind` with its number, height in rows and width in columns (0: computed), child of `parent`
  // (null: the application).
  CWin(Host& host, Kind kind, int number, int rows, int cols, CWin* parent);
  virtual ~CWin();
  CWin(const CWin&) = delete;
  CWin& operator=(const CWin&) = delete;

  // Creates the toolkit window with its saved place (or the computed size), registers it with its parent
  // and the window list, makes it current and shows it.
  bool Open(const std::string& title);
  // Closes the children (last first), saves the place, leaves the parent and the list, selects the parent
  // (or the last window) and destroys the toolkit window. Closing twice does nothing.
  void Close();
  // The user closes the window (Esc, the close box): the window may refuse first (a browse's `bValid`).
  void CloseAsked() {
    if (mayClose()) Close();
  }
  virtual bool mayClose() { return true; }
  // What the window shows is built (grid, panel, bars, or inputs): a window opened for the first time takes
  // the size of it. Called once, by whoever builds the content.
  void contentReady();
  // Made current again: its keys and colours come back.
  void Select();
  // "&Azzera coordinate" and "&Colori..." of the system menu.
  void ResetCoords();
  bool Colours();

  Kind kind() const { return kind_; }
  Host& host() { return host_; }
  // Called once the window is closed (the module forgets it).
  std::function<void()> onClosed;

  // ---- members ----
  std::vector<CWin*> aChilds;
  std::vector<int> aSetKeys;  // the keys of the commands this window assigns
  std::function<void(CWin&)> bInitObj;
  std::string cSetColor;
  bool lClosed = false, lReset = false;
  int nRecno = 0;
  int nTop = 0, nLeft = 0, nBottom = 0, nRight = 0;
  int nBarPos = 1;
  std::array<int, 10> aColors{};  // nColor1 to nColor9 and nColor0
  std::unique_ptr<ui::Window> oWnd;
  CWin* oParent = nullptr;
  expr::Value xCargo;
  int nHeight = 0, nWidth = 0;  // requested size in rows and columns
  bool forgetColumnsOnClose = false;  // "Ripristina colonne": the columns are not saved again on this close

  // What the three kinds of windows share: fields, pages, commands.
  FieldList aFields;
  std::vector<std::string> aPages;         // folder captions; empty: one page
  std::vector<std::vector<size_t>> aPageFields;  // the fields of each page, by position in aFields
  std::vector<ClsCmd> aCmds;
  std::string cTitle;
  int nArea = 0;  // the window's table

  // The field with that table field name (any case), or null.
  CEditFld* fieldNamed(std::string_view name) const;
  // Adds a command (at the end, or first).
  void AddCmd(ClsCmd cmd, bool first = false) {
    if (first) aCmds.insert(aCmds.begin(), std::move(cmd));
    else aCmds.push_back(std::move(cmd));
  }
  // Inserts a command right after the one bound to `afterKey` (at the end when there is none).
  void AddCmdAfter(ClsCmd cmd, int afterKey);
  // Removes the command bound to the key, and with it the key (`Disabilita`); on a shown window the bar
  // follows at once, as it does for `AddButton` and `DelButton`.
  void Disabilita(int key);
  void AddButton(ClsCmd cmd);
  void DelButton(int key) { Disabilita(key); }
  ClsCmd* command(int key);
  // A key pressed: the command bound to it runs when it may ("Funzione non abilitata." for a key without
  // one). False when nothing ran.
  bool KeyDown(int key);
  // What a key becomes before the window handles it (an edit form's `bOnExit`): 0 swallows it.
  virtual int filterKey(int key) { return key; }
  // Whether a command may run now: not on an empty table unless it says so ("Comando non attivo."), not
  // when it is disabled (" Funzione non abilitata. " and why). Quiet: no message (menus ask this way).
  bool Abilitato(const ClsCmd& cmd, bool quiet);
  // Hands the commands to the toolkit window (again after they changed).
  void publishCommands();
  // The command bound to the key, run when it may (the key already filtered).
  bool runKey(int key);

  // Opens the window as its kind does (an edit form loads its record first); the plain window just opens.
  virtual bool Execute(bool append) {
    (void)append;
    return oWnd || Open(cTitle);
  }

  // ---- what an edit form offers (the edit form overrides these) ----
  // Whether the form may write its record now (the write permission).
  virtual bool mayWrite() const { return false; }
  // Sets the working value of the field shown for a table field (false when none is shown or it is not
  // editable), and shows the values again.
  virtual bool setWorkingValue(std::string_view field, const expr::Value& value) {
    (void)field, (void)value;
    return false;
  }
  virtual void redisplay() {}
  // The value picked in a module this window opened in selection mode: a form puts it into its current
  // input, marks it changed and checks it again as if the user had typed it and pressed Enter; a browse
  // shows its rows again.
  virtual void receiveChoice(const expr::Value& value) {
    (void)value;
    redisplay();
  }
  // The window became the current one, or stopped being it.
  virtual void focusGained() {}
  virtual void focusLost() {}
  // Validates and writes, as the "Convalida" button does; false when something refused.
  virtual bool convalida() { return false; }
  // The application's euro or VAT-included view changed: the window shows its amounts again (a form
  // converts its working values first).
  virtual void viewsChanged() { redisplay(); }

 protected:
  // Whether there is a current record (commands not available on an empty table answer without one).
  virtual bool hasRecord() const;
  // Runs a command's action (a browse runs it holding its table: see CBROWSE::nIndex).
  virtual void runCommand(const std::function<void()>& action) { action(); }
  bool placedBefore_ = false;  // the window opened where the user last left it
  std::optional<WindowRecord> openedWith_;  // its saved record as the window opened with it
  bool fitted_ = false;
  // Entries a kind of window adds to its system menu, after the common ones.
  virtual std::vector<std::pair<std::string, std::function<void()>>> systemEntries() { return {}; }
  // The size the window opens with when no place was saved: rows and columns (0: the common default).
  virtual std::pair<int, int> preferredSize() const { return {0, 0}; }
  // Called as the window closes, after its children and before its place is saved.
  virtual void closing() {}
  // Fills a window record with what is saved on close (a browse adds its totals flag, a panel its page).
  virtual void fillRecord(WindowRecord& r) const;
  // Saves what the kind of window keeps beside its place (a browse: its columns).
  virtual void saveExtra() {}

  Host& host_;

 private:
  ui::Geometry computedGeometry() const;
  Kind kind_;
};

}  // namespace fondaco::archive
