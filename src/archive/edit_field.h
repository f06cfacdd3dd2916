// The field descriptor (`CEditFld`): one field wherever it is shown, as a browse column, an input of an edit
// or search form, a line of a detail panel or an input of a prompt. It names a field of the window's table,
// a field of another table ("017->Descr" or "artic->Descr"), an expression, or an unbound input ("cmb_...",
// "rng_...") whose value lives in `buffer`; it carries the heading, the picture, the control kind and the
// callbacks the window calls.
//
// Values are read and written through `bData`; the euro and VAT-included views derive from it: `bEData`
// (lire / 1936.27, rounded to nEuroDec), `bIData` (with VAT added at the owner's rate), `bEIData` (both).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/workspace.h"
#include "expr/expr.h"
#include "expr/value.h"

namespace fondaco::expr {
struct Picture;
}

namespace fondaco::archive {

class CWin;
class CEditFld;
class CLookUp;

// Control kinds: the framework's vocabulary for what an input is.
namespace kind {
// In a browse, 3 is an image cell (the value names the image).
inline constexpr int kImage = 3;
inline constexpr int kInput = 1, kDisplay = 2, kMemoButton = 3, kCheckBox = 4, kRadio = 5, kCombo = 6,
                     kDate = 7, kMemo = 9, kGroup = 10, kCalculator = 13, kFileButton = 16;
}

inline constexpr double kLirePerEuro = 1936.27;

class CEditFld {
 public:
  // Reads the value (no argument) or writes it (the new value) and gives it back.
  using DataFn = std::function<expr::Value(const expr::Value* write)>;
  // Called with the value, the window and the field.
  using FieldCheck = std::function<bool(const expr::Value&, CWin*, CEditFld&)>;

  // A descriptor of `name` on the table open in slot `area` of `ws` (0: no table: an expression or an unbound
  // input), bound as the name says; heading, kind and type get their defaults.
  CEditFld(std::string name, data::Workspace* ws = nullptr, int area = 0);

  // ---- members ----
  std::string cName, cHead, cPicture;
  DataFn bData;
  // A computed column's value read from the row's own record where a list's grid stands: its page is painted
  // without the table moved to each row (bData still gives the value everywhere else).
  std::function<expr::Value(xbase::Cursor&)> bRow;
  expr::Value buffer;
  bool lEdit = true;
  int nType = kind::kInput;
  std::string cType = "U";
  expr::List aValori;
  std::function<expr::List()> bValori;  // choices given by a callback
  FieldCheck bWhen, bValid;
  std::string cValidMsg;
  std::function<void(CWin*, const expr::Value&, CEditFld&)> bAfter;
  std::function<void(const expr::Value&, CEditFld&)> bChange;
  std::string cbDefault;                            // an expression evaluated on append
  std::function<expr::Value(CWin*)> bDefault;       // or a callback of the form
  std::string cSeek;
  int nOrder = 0;
  std::string cOrder;
  std::function<std::pair<expr::Value, expr::Value>()> bScope;
  std::pair<expr::Value, expr::Value> aScope;
  std::function<bool()> bFor;
  bool lTotal = false;
  double nTotal = 0;       // of the stored values
  double nTotalShown = 0;  // of the values as the views show them (the footer's)
  std::function<double(double running, const expr::Value&)> bTotal;
  bool lIva = false, lEuro = false;
  int nEuroDec = 2;
  std::string cEuroPic;
  bool lPwd = false, lObbligo = false;
  std::string cToolTip;
  int nRow = 0, nCol = 0;
  bool lSide = false, lVertical = false;
  int nWidth = 0;  // column width in characters (0: from the value)
  // A browse column whose cells the user edits in place (its `bValid` checks what is typed); an image
  // column's tooltips by image name.
  bool lCellEdit = false;
  std::vector<std::pair<std::string, std::string>> aTips;
  int nArea = 0;   // the table the value comes from
  expr::Value xCargo;
  std::shared_ptr<CLookUp> oLookUp;  // the code is looked up in another table (see lookup.h)
  // The owner's VAT rate (`onbAliq`): a percentage.
  std::function<double()> vatRate;

  // ---- what the binding knows ----
  // The field of table nArea this descriptor reads (from 0), or -1 (an expression or an unbound input).
  int fieldIndex() const { return field_; }
  // Whether the value is the field's own, as the binding reads it (no callback of a screen in its place).
  bool readsItsField() const;
  bool unbound() const { return unbound_; }
  // The name of the table field it shows ("" for expressions and unbound inputs): what label tables match.
  const std::string& fieldName() const { return fieldName_; }
  // Why the expression did not compile ("" when it did, or there is none).
  const std::string& problem() const { return problem_; }

  // ---- values ----
  expr::Value get() const { return bData ? bData(nullptr) : buffer; }
  expr::Value put(const expr::Value& v) { return bData ? bData(&v) : (buffer = v); }
  expr::Value getEuro() const;
  void putEuro(const expr::Value& v);
  expr::Value getVat() const;
  void putVat(const expr::Value& v);
  expr::Value getEuroVat() const;
  void putEuroVat(const expr::Value& v) { putEuro(v); }
  // The picture for the view: in the euro view, money fields use cEuroPic (built once from cPicture).
  const std::string& picture(bool euroView);
  // The value as the application's views show it: a participating amount in euro (`lEuro`), VAT included
  // (`lIva`, at the owner's rate), both, or as stored; and such a value as text, through the view's picture.
  expr::Value viewed(bool euroView, bool vatView) const;
  std::string shownViewed(const expr::Value& v, bool euroView);

  // A value as the field shows it: through its picture, or as text without trailing blanks.
  std::string shown(const expr::Value& v) const;
  // A field's stored text (of field type `type` with `decimals`) as shown() shows its value, made from the
  // text alone: a number from its digits, a text through functions only. Nothing when the value must be read.
  std::optional<std::string> shownStored(std::string_view stored, char type, int decimals) const;
  // A check box edits a one-character "S"/"N" field: "S" is ticked, and a tick is written as "S".
  static bool checkBoxTicked(const expr::Value& stored);
  static expr::Value checkBoxValue(bool ticked);

  // The default heading of a field name: the name, a blank, dots up to 11 characters, then ":".
  static std::string defaultHeading(std::string_view name);

 private:
  // The binding's reader and writer of a table field.
  struct FieldReader {
    data::Workspace* ws;
    int slot;
    size_t field;
    expr::Value operator()(const expr::Value* write) const;
  };
  void bind(data::Workspace* ws, int area);
  int field_ = -1;
  bool unbound_ = false;
  std::string fieldName_, problem_;
  std::shared_ptr<expr::Program> program_;
  // cPicture parsed, and the text it was parsed from: a grid shows many values through one picture
  mutable std::shared_ptr<const expr::Picture> parsed_;
  mutable std::string parsedFrom_;
  const expr::Picture& parsedPicture() const;
};

using FieldList = std::vector<std::shared_ptr<CEditFld>>;

// Whether a working value is empty as the framework means it: nil, blanks, zero, the empty date, false.
bool isBlank(const expr::Value& v);

}  // namespace fondaco::archive
