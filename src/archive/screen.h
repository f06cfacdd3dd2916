// A screen declared as data (`Screen`): its table, windows, columns, form pages, search fields, unique
// fields and commands, turned into an archive module by one builder (`buildScreen`). Code is left only for
// a screen's own rules, in its hooks. Every screen the program offers is registered (`registerScreen`) and
// checked against the data dictionary at start (`verifyScreens`), so a misspelled field stops the start
// instead of silently skipping a check.
//
//   const Screen& familiesScreen() {
//     static const Screen s{.name = "famiglie", .title = "Tabella famiglie", .table = tables::kFamilies,
//                           .tables = {tables::kSubfamilies}, .windows = windows::kFamilies,
//                           .columns = {{"CodFam", "Codice", "@!", 1}, {"Descr", "Descrizione", "", 2}},
//                           .form = {{"&Generale", {{.field = "CodFam", .label = "Codice", .picture = "@!",
//                                                    .unique = Unique{}}, {.field = "Descr", ...}}}},
//                           .returns = "CodFam"};
//     return s;
//   }
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/edit_form.h"
#include "archive/lookup.h"
#include "archive/view.h"
#include "archive/window_numbers.h"

namespace fondaco::data {
class CDATADICT;
}

namespace fondaco::archive {

// What an input is.
// What an input is; in a list, kImage is a column of images.
// In a form, kGroup is a frame titled with its label around the inputs after it (not a field of the table).
enum class Control { kInput, kDisplay, kCheckBox, kRadio, kCombo, kDate, kMemo, kMemoButton, kCalculator, kFileButton, kImage,
                     kGroup };

// A field whose value no other record of the table holds (records marked deleted included): checked when
// the user leaves the input and again under the code's lock when the record is written. `prefix` is the
// part of the order's key before the value (a subfamily's family): the value is unique within it.
struct Unique {
  int order = 1;
  CodePrefix prefix;
  // The input can be typed only while inserting (a record's code); off for a number that may change.
  bool insertOnly = true;
  // Refused without a word at the input (the write says why), and an empty value let through there.
  bool quiet = false;
  bool emptyAllowed = false;
};

struct FormField {
  std::string field;    // the table's field
  std::string label;    // aligned with dots by the framework
  std::string picture;  // "" keeps the dictionary's
  Control control = Control::kInput;
  std::vector<std::string> choices;  // a combo's or radio's items
  std::optional<Unique> unique;
  // The value a new record gets.
  std::function<expr::Value(CEDIT&)> initial;
  // Whether the input may be entered now; and a value fixed by the screen, never typed (the family of a
  // subfamilies' list), in the search too.
  std::function<bool(CEDIT&)> when;
  std::function<expr::Value(CVIEW&)> fixed;
  // The check of a typed value, with the message said when it refuses (none: the check speaks itself).
  std::function<bool(CEDIT&, const expr::Value&)> valid;
  std::string validMessage;
  // Called once a typed value passed its checks (another field proposed from it); the form shows again.
  std::function<void(CEDIT&, const expr::Value&)> after;
  std::function<std::shared_ptr<CLookUp>(Host&)> lookup;
  std::string tip;
  int width = 0;  // the input's width in characters (0: the field's)
  bool beside = false;  // on the previous input's row
  // An amount shown in euro in the euro view (stored in lire), and VAT included in the VAT view at the rate
  // `vatRate` gives (the record's VAT code).
  bool euro = false;
  bool vat = false;
  std::function<double(CVIEW&)> vatRate;
  // A password: typed without being shown, never put on the fields' shared store (F11).
  bool secret = false;
  // A group frame (kGroup): how many of the inputs after it it holds; `field` only names it.
  int groupRows = 0;
};

struct FormPage {
  std::string caption = "&Generale";
  std::vector<FormField> fields;
};

struct Column {
  std::string field;
  std::string heading;
  std::string picture;
  int order = 0;  // the table's order the column sorts by (0: none)
  std::string seek;  // the key sought for a typed value ("" : from the order's key)
  bool total = false;
  int width = 0;  // in characters (0: from the field and its picture)
  // A column that is not a field of the table: an expression over the row (and the tables related to it),
  // or a callback on the row's record; `field` then only names the column.
  std::string expression;
  std::function<expr::Value(CVIEW&)> value;
  // The same value read from the row's own record where the list's grid stands, for a `value` that needs
  // nothing else: the grid paints its page without moving the table to each row.
  std::function<expr::Value(xbase::Cursor&)> fromRow;
  bool euro = false, vat = false;  // as a form field's
  std::function<double(CVIEW&)> vatRate;
  // A check box ("S"/"N") or the items of a choice shown for the stored number or code; an image column
  // (kImage): the image each value names ("ok", "no", ...), with its tooltip.
  Control control = Control::kInput;
  std::vector<std::string> choices;
  std::vector<std::pair<std::string, std::string>> images;
  // Edited in place in the list, under the record's lock; what is typed must pass `valid` (else
  // `validMessage` is said).
  bool editable = false;
  std::function<bool(CVIEW&, const expr::Value&)> valid;
  std::string validMessage;
};

// A line of the detail panel beside the list: a field of the current row, or its code with the code's
// description after " - ".
struct PanelLine {
  std::string field;
  std::string label;
  std::string picture;
  // The code's description (on the panel's row: the table stands on it).
  std::function<std::string(CVIEW&, const std::string& code)> describe;
  std::string page;  // the folder page it is on ("": the first); a memo field shows as a block of text
  bool euro = false, vat = false;  // as a form field's: the panel shows amounts as the list does
  std::function<double(CVIEW&)> vatRate;
};

// A check box or a button in a bar of the list: its state read from the module when the list opens, and
// what a click does.
struct BarSwitch {
  std::string caption;
  bool checkBox = true;
  bool above = false;
  std::function<bool(CVIEW&)> checked;
  std::function<void(CVIEW&, bool)> toggled;
  std::string tip;
};

struct Command {
  std::string caption;
  int key = 0;
  std::function<void(CVIEW&)> run;
  std::string message;
  bool whenEmpty = false;  // available on an empty list
  std::string hotName;
  // Shown, disabled, "Non ancora disponibile": its work comes with a later part of the program.
  bool notYet = false;
  // Offered only when this says so (the administrator's commands); none: always.
  std::function<bool(Host&)> offered;
};

struct Screen {
  std::string name;   // how the registry and the start-up check name it
  std::string title;
  int table = 0;               // the main table (data/tables.h)
  std::vector<int> tables;     // the other tables it reads; the system tables every module needs come by themselves
  // A screen offered before any management is chosen (the window table) opens no management's table.
  bool needsManagement = true;
  windows::Numbers windows;
  int browseRows = 14, browseCols = 60, formCols = 70;
  std::vector<Column> columns;
  // The detail panel beside the list (none: no panel), and its width in characters.
  std::vector<PanelLine> panel;
  int panelCols = 30;
  std::vector<FormPage> form;
  // The free search's pages; none: the form's own.
  std::optional<std::vector<FormPage>> search;
  std::string returns;  // the field a selection gives back
  size_t returnLength = 0;
  std::vector<Command> commands;
  std::vector<BarSwitch> bar;
  // Del: as the user's delete right on the table says, allowed (with that right), allowed after this question
  // ("No" preselected; ";" breaks lines), or never.
  enum class Deletion { kByRights, kAllowed, kAsk, kNever } deletion = Deletion::kByRights;
  std::string deletionQuestion;
  // The screen's own rules, after the declared parts are set up: on the module, its list and its form.
  std::function<void(CVIEW&)> onModule;
  std::function<void(CBROWSE&, CVIEW&)> onBrowse;
  std::function<void(CEDIT&, CVIEW&)> onForm;
  // The listing (F6): 1 every field of the table, 3 the list's columns; `report` adjusts it before it runs
  // (false cancels it).
  int listingLayout = 1;
  std::function<bool(Listing&, CVIEW&)> report;
};

// The module of a declared screen; the screen must outlive it (declare it as a function's static).
std::shared_ptr<CVIEW> buildScreen(Host& host, ViewArgs args, const Screen& screen);
// The module's entry: builds it and runs it (its pick in selection mode).
expr::Value runScreen(Host& host, const Screen& screen, bool lRetSel, Filter xFiltro, bool lFromMenu);

// The lookup of a code of the screen's table (its first order): a missing code opens the screen in selection
// mode, as a child of the form; `description` is the field number shown beside the input; `prefix` the key
// part before the code (the family of a subfamily), also the selection's filter.
std::shared_ptr<CLookUp> screenLookup(Host& host, const Screen& screen, int description, bool okEmpty,
                                      std::function<std::string(CEDIT&)> prefix = {});

// The screens the program offers, as registered; registering one twice keeps one.
void registerScreen(const Screen& screen);
void unregisterScreen(const Screen& screen);
const std::vector<const Screen*>& registeredScreens();
// What is wrong with the screens against the dictionary: fields that are not in their table, window numbers
// used twice, orders beyond the table's tags, screens without a table. Empty when all is well.
std::vector<std::string> verifyScreens(const data::CDATADICT& dict, const std::vector<const Screen*>& screens);

}  // namespace fondaco::archive
