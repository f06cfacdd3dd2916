// The window-manager port: the framework's windows (browses, forms, search forms, panels) as the program's
// logic sees them. The Qt adapter implements it with sub-windows of the frame's multiple-document area; the
// headless toolkit keeps them in a list, so that modules are tested without a display.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fondaco::ui {

// A window's place on the frame, in pixels.
struct Geometry {
  int top = 0, left = 0, bottom = 0, right = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Geometry&) const = default;
};

// A command of a window: a button of its bar, an entry of its right-click menu and a key at once.
struct WindowCommand {
  std::string caption;  // "&" marks the accelerator
  std::string tip;      // tooltip and status text; when disabled, why
  int key = 0;          // the framework's key code (archive/keys.h), 0 for none
  bool enabled = true;
  bool menuOnly = false;  // in the right-click menu only, not on the bar
  bool keyOnly = false;   // a key only: neither on the bar nor in the menu (diagnostic inspectors)
  bool system = false;    // in the window's system menu ("&Colori...", "&Azzera coordinate")
  std::function<void()> action;
};

// How a grid row is drawn: a record marked deleted in swapped colours, a selected row highlighted.
struct RowMarks {
  bool deleted = false;
  bool selected = false;
  int text = 0, background = 0;  // the window's row colours, 0x00BBGGRR (0: the program's own)
};

// The colours of a grid's editable cells and of its current cell, 0x00BBGGRR (0: the program's own).
struct GridColours {
  int editableText = 0, editableBackground = 0;
  int currentText = 0, currentBackground = 0;
};

// What a grid shows: rows of cells, read when painted (a browse reads them through a read cursor, so
// painting never moves the record a form or a command works on).
class GridSource {
 public:
  virtual ~GridSource() = default;
  virtual int rowCount() = 0;
  virtual int columnCount() = 0;
  virtual std::string heading(int column) = 0;
  virtual std::string cell(int row, int column) = 0;
  // The row of the table's current record (-1: none), and the user moving to another row.
  virtual int currentRow() = 0;
  virtual void rowChosen(int row) = 0;
  // A column of "S"/"N" values shown as check boxes (its cell is "S" when ticked).
  virtual bool checkColumn(int column) {
    (void)column;
    return false;
  }
  // A column's width in pixels and its place among the columns (from 1) as the window last had them; 0:
  // computed / as listed.
  virtual int columnWidth(int column) {
    (void)column;
    return 0;
  }
  virtual int columnPosition(int column) {
    (void)column;
    return 0;
  }
  // Whether the column's width is the one the user left (rather than computed), and how many characters
  // its values take (from the field's width and picture): a toolkit computes the width with its own fonts.
  virtual bool columnWidthKept(int column) {
    (void)column;
    return false;
  }
  virtual int valueChars(int column) {
    (void)column;
    return 0;
  }
  // A column the user may sort by (its heading is drawn in red).
  virtual bool sortable(int column) {
    (void)column;
    return false;
  }
  virtual RowMarks marks(int row) {
    (void)row;
    return {};
  }
  // Rows may be selected (Ctrl+click, Shift+Up/Down), and a row toggled.
  virtual bool multiSelect() { return false; }
  virtual void toggleRow(int row) { (void)row; }
  // The user moved to another column (its order and search are the ones typing and F4 use).
  virtual void columnChosen(int column) { (void)column; }
  // The user typed printable text on the grid: the incremental search starts with it.
  virtual void typed(const std::string& text) { (void)text; }
  // The footer of totals under a column ("" for none).
  virtual std::string total(int column) {
    (void)column;
    return "";
  }
  // A column whose cells the user edits in place: the text the editor starts with, and the text typed
  // (false: refused, and said by the source; the cell keeps its value).
  virtual bool editable(int column) {
    (void)column;
    return false;
  }
  virtual std::string editText(int row, int column) { return cell(row, column); }
  virtual bool editCell(int row, int column, const std::string& text) {
    (void)row, (void)column, (void)text;
    return false;
  }
  // A column of images: the cell's text names the image ("ok", "no", or a file of the installation's
  // images), and its tooltip says what it means.
  virtual bool imageColumn(int column) {
    (void)column;
    return false;
  }
  virtual std::string cellTip(int row, int column) {
    (void)row, (void)column;
    return "";
  }
  virtual GridColours colours() { return {}; }
};

// An information bar's rows, each a list of {label, value} pairs.
using InfoRows = std::vector<std::vector<std::pair<std::string, std::string>>>;

// A check box or a button in the bar above the grid (beside its information) or below it (" Iva inclusa "):
// the check box says its new state to `toggled`, the button calls it with true.
struct BarControl {
  std::string caption;  // "&" marks the accelerator
  bool checkBox = false;
  bool checked = false;
  bool above = false;
  std::string tip;
  std::function<void(bool)> toggled;
};

// What a detail panel shows beside a grid: read-only lines of a label and a value.
class PanelSource {
 public:
  virtual ~PanelSource() = default;
  virtual int lineCount() = 0;
  virtual std::string label(int line) = 0;
  virtual std::string value(int line) = 0;
  // Folder pages: their captions (none or one: a single page), the page a line is on, the page shown and
  // the user's choice of another.
  virtual std::vector<std::string> pages() { return {}; }
  virtual int pageOf(int line) {
    (void)line;
    return 0;
  }
  virtual int currentPage() { return 0; }
  virtual void pageChosen(int page) { (void)page; }
  // A long text (a memo) shown as a block that wraps, rather than one line.
  virtual bool wrapped(int line) {
    (void)line;
    return false;
  }
};

// One input of a form as the toolkit builds it.
struct FormField {
  std::string label;       // aligned, without its trailing ":" and dots
  int kind = 1;            // the framework's control kinds: 1 input, 2 display, 4 check box, 6 combo box, ...
  std::string picture;     // for inputs: the picture the typed text goes through
  char type = 'C';         // the value's type letter
  int width = 10;          // characters
  bool editable = true;
  int page = 0;            // from 0
  std::vector<std::string> choices;  // combo boxes and radio groups
  std::string tip;         // a tooltip: on the control, and a "TIP" button showing it
  int groupRows = 0;       // a group frame: how many of the following inputs it holds
  bool lookup = false;     // a lookup button beside the input
  bool hidden = false;     // a password: the characters typed are not shown
  std::string accessible;  // the name a screen reader gives the input ("": its label)
  bool side = false;       // on the row of the input before it (a search's value beside its operator)
};

// What an edit form shows: its inputs on pages, their texts, and the user entering and leaving them.
class FormSource {
 public:
  virtual ~FormSource() = default;
  virtual std::vector<std::string> pageCaptions() = 0;  // empty: one page
  virtual int fieldCount() = 0;
  virtual FormField formField(int i) = 0;
  // The input's text now (a check box: "S" ticked, "" not).
  virtual std::string inputText(int i) = 0;
  // The user moves into an input (false: it is skipped) and leaves it with a text (false: refused, the
  // focus stays and the text stays for correcting).
  virtual bool enterInput(int i) = 0;
  virtual bool leaveInput(int i, const std::string& text) = 0;
  // The calculator button of a numeric input: a formula asked and its result put into the input.
  virtual void calculate(int i) { (void)i; }
  // A description shown beside the input ("" for none).
  virtual std::string description(int i) {
    (void)i;
    return "";
  }
  // Paging: the page shown (from 0), whether an input is on the screen shown, the user choosing a folder
  // tab, and Enter pressed on an input (the form moves on, to the next screen after its last input).
  virtual int currentPage() { return 0; }
  virtual bool shown(int i) {
    (void)i;
    return true;
  }
  virtual void choosePage(int page) { (void)page; }
  virtual void enterPressed(int i) { (void)i; }
  // Where the form moved the focus itself: a number that changes with each such move, and the input.
  virtual std::pair<int, int> focusRequest() { return {0, -1}; }
  // A memo button pressed: true opens the editor (the field's own action may run instead).
  virtual bool memoPressed(int i) {
    (void)i;
    return true;
  }
  // A date input's value as "yyyymmdd" ("" when empty), and a date picked in the calendar.
  virtual std::string dateOf(int i) {
    (void)i;
    return "";
  }
  virtual void chooseDate(int i, const std::string& dtos) { (void)i, (void)dtos; }
  // The file button: opens the document the input names.
  virtual void openFile(int i) { (void)i; }
  // Labels above their inputs (a prompt may ask it) rather than beside them.
  virtual bool labelsAbove() { return false; }
  // The lookup button: pressed (the selection of the looked-up table opens), and whether it may be now.
  virtual void lookupPressed(int i) { (void)i; }
  virtual bool lookupEnabled(int i) {
    (void)i;
    return true;
  }
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual std::string title() const = 0;
  virtual Geometry geometry() const = 0;
  virtual void setGeometry(const Geometry& g) = 0;
  virtual bool minimised() const = 0;
  virtual void show() = 0;
  // A window without a saved place takes the size its content asks (every column and its heading, the
  // command bar's buttons, the title, a grid `rows` rows high), within the frame, beside or below `near` (the
  // window that opened it) when there is room there.
  virtual void fitToContent(const Window* near, int rows) { (void)near, (void)rows; }
  virtual void bringToFront() = 0;
  // Called when the user closes the window (the frame's close button, Ctrl+F4): the framework closes its
  // children and saves the geometry, then destroys the window.
  virtual void setCloseRequest(std::function<void()> handler) = 0;
  // Called when the window becomes the active one.
  virtual void setActivated(std::function<void()> handler) = 0;
  // The window's commands, in order (the bar's buttons and the keys).
  virtual void setCommands(const std::vector<WindowCommand>& commands) = 0;
  // A grid over the source (it must outlive the window), and showing it again after the rows changed.
  virtual void showGrid(GridSource* source) = 0;
  virtual void refreshGrid() = 0;
  // A form of labelled inputs (the source must outlive the window), its texts shown again, and the input
  // with the focus left as if the user had moved on (false when its check refused the text).
  virtual void showForm(FormSource* source) { (void)source; }
  virtual void refreshForm() {}
  virtual bool commitInput() { return true; }
  // Whether the input with the focus shows a text the form has not taken yet (typed, Enter not pressed).
  virtual bool inputPending() const { return false; }
  // The information bars above the grid (a panel, "Dati principali") and below it; empty: none.
  virtual void showInfo(const InfoRows& above, const InfoRows& below) {
    (void)above, (void)below;
  }
  // The check boxes and buttons of the bars, replacing those shown (empty: none); a check box's state shown
  // again without calling it.
  virtual void showBarControls(const std::vector<BarControl>& controls) { (void)controls; }
  // Each column's width in pixels and place among the columns (from 1) as the user left them; empty when
  // the window has no screen.
  virtual std::vector<std::pair<int, int>> columnLayout() const { return {}; }
  // The grid's rows on screen: the first and how many (a window without a screen: a page of 40 from the top).
  virtual std::pair<int, int> visibleRows() const { return {0, 40}; }
  // A detail panel beside the grid, `width` pixels wide, with a movable splitter; showing its values again.
  virtual void showPanel(PanelSource* source, int width) = 0;
  virtual void refreshPanel() = 0;
  virtual int panelWidth() const = 0;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  // A new hidden window on the frame; `kind` names what it shows ("browse", "edit", ...).
  virtual std::unique_ptr<Window> createWindow(const std::string& kind, const std::string& title) = 0;
  // Runs the user interface until `open` turns false (a browse in selection mode, until the user picks a row
  // or leaves): the caller then reads what was chosen.
  virtual void waitWhileOpen(Window& w, const std::function<bool()>& open) = 0;
  // Runs the action once the current event is over (a window closing itself from its own callback).
  virtual void post(std::function<void()> action) = 0;
  // The font's metrics, for sizes given in text rows and columns.
  virtual int rowHeight() const = 0;
  virtual int averageCharWidth() const = 0;
};

}  // namespace fondaco::ui
