// The edit form's logic: working values, checks, the write cycle, abandon and close, field copy and paste.
#include "archive/edit_form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "archive/browse.h"
#include "archive/edit_form_detail.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "archive/lookup.h"
#include "archive/view.h"
#include "base/arithmetic.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;
using namespace form_detail;

// With a browse, the form works on the browse's own area, and the browse is also handed to CWin as
// the parent window.
CEDIT::CEDIT(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view)
    : CWin(host, Kind::kEdit, number, rows, cols, browse), oBrow(browse), oView(view) {
  if (browse) nArea = browse->nArea;
}

CEDIT::CEDIT(Host& host, Kind kind, int number, int rows, int cols, CWin* parent)
    : CWin(host, kind, number, rows, cols, parent) {}

// Within a destructor, virtual calls resolve no further than this class, so nothing a derived form
// overrides can run from here.
CEDIT::~CEDIT() { Close(); }

// A bound field answers to its field name and an unbound one to its cName; case and surrounding
// blanks don't count. With duplicate names the first field wins. An unknown name gives npos, which
// callers must test before indexing working_ or original_.
size_t CEDIT::position(std::string_view name) const {
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return i;
  }
  return std::string::npos;
}

// Opens the form in a fixed order: old record, working values, views, layout, buttons, window. It
// returns false without touching anything when the form is already running, has no fields, or has
// no table and is not a prompt.
bool CEDIT::Execute(bool append) {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  const bool tableless = kind() == Kind::kPrompt;  // a prompt edits values, not a record
  if ((!t && !tableless) || aFields.empty() || lExecuting) return false;
  if (t) ws.select(nArea);
  // A prompt has no table and so keeps lAppend false, yet the local append still selects the
  // default values in the loop below.
  lAppend = append && t;
  // A new record does not exist yet, so it gets the number after the last one: with 120 records in
  // the table, nRecord is 121.
  nRecord = !t ? 0 : append ? t->recordCount() + 1 : t->recNo();
  if (!t) {
    aOldRec.clear();
    cOldKey.clear();
  } else if (append) {
    aOldRec.clear();
    for (size_t i = 0; i < t->fieldCount(); ++i) aOldRec.push_back(blankOf(t->field(i)));
    cOldKey.clear();
  } else {
    const data::OldRecord old = data::snapshot(ws, nArea);
    aOldRec = old.values;
    cOldKey = old.key;
  }
  // All entries exist before the first default runs, since bDefault receives the form and may call
  // GetBuf on any field. It finds the final starting values of earlier fields, while later ones
  // are still nil.
  working_.assign(aFields.size(), Value());
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    if (f.bValori) f.aValori = f.bValori();
    if (f.nType == kind::kGroup) continue;
    Value v;
    // The first source that applies gives the starting value: the bDefault callback, the cbDefault
    // expression, the blank of the form's own table field, then the field's current value. An
    // expression that does not compile is traced and leaves the value nil; the form still opens.
    if (append && f.bDefault) {
      v = f.bDefault(this);
    } else if (append && !f.cbDefault.empty()) {
      expr::Error error;
      auto program = expr::Program::compile(f.cbDefault, &ws.environment(), &error);
      if (!program || !program->evaluate(v, &error)) host_.trace("Valore iniziale non valido " + f.cbDefault);
    } else if (append && t && f.fieldIndex() >= 0 && f.nArea == nArea) {
      v = blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
    } else {
      v = f.get();
    }
    // From here on a check box holds a logical, whatever type its source had.
    if (f.nType == kind::kCheckBox && !v.isLogical()) v = Value::logical(CEditFld::checkBoxTicked(v));
    working_[i] = v;
  }
  // GetBufOrg indexes original_ without a size check, so the entries must be there before the
  // views run.
  original_ = working_;
  // the application's views hold for the form from the start
  if (host_.euroView()) Euro();
  if (host_.vatView()) Iva();
  // Taken again after the views, so that what they did to the working values is part of the
  // starting point and FldChanged does not report it as the user's change.
  original_ = working_;
  // a modification form holds the lock its module took when it opened it
  locked_ = !append && t;
  // The layout comes before startInput and addButtons; the latter reads screens_ to decide whether
  // the page keys also get buttons.
  layOut();
  nPage = 1;
  nIdx = startInput(1);
  addButtons();
  const std::string title = !cTitle.empty() ? cTitle : oView ? oView->cTesta : std::string();
  if (!oWnd && !Open(title.empty() ? "Modifica" : title)) return false;
  oWnd->showForm(this);
  // Set once the window shows the form: redisplay and Relate refresh the inputs only while this is
  // true, so earlier callbacks change values without drawing them.
  lExecuting = true;
  requestFocus(nIdx);
  redisplay();
  contentReady();
  if (bAfterActive) bAfterActive(*this);
  return true;
}

// Adds the standard commands around those the module has registered. A key that already has a
// command keeps it, so a module replaces a standard command by adding its own before Execute.
void CEDIT::addButtons() {
  auto has = [this](int key) { return command(key) != nullptr; };
  auto cmd = [](std::string caption, int key, ClsCmd::Action action, std::string tip, std::string image) {
    return ClsCmd(std::move(caption), key, std::move(action), std::move(tip), true, true, std::move(image));
  };
  auto keyOnly = [&cmd](std::string caption, int key, ClsCmd::Action action) {
    ClsCmd c = cmd(std::move(caption), key, std::move(action), "", "");
    c.lKeyOnly = true;
    return c;
  };
  const bool english = host_.english();
  const ClsCmd::Action convalida = [](CWin& w, CVIEW*, CEditFld*) {
    // the input with the focus is left first, so that its check runs
    if (w.oWnd && !w.oWnd->commitInput()) return;
    static_cast<CEDIT&>(w).Convalida();
  };
  // A form that can write gets abandon and submit; one that cannot gets a plain exit on the same
  // Esc key and no submit key.
  if (CanWrite()) {
    if (!has(keys::kEsc))
      AddCmd(cmd(english ? "Abandon " : "Abbandona ", keys::kEsc,
                 [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); }, "Chiudi senza salvare", "NO"));
    if (!has(keys::kF5)) AddCmd(cmd(english ? "Submit (F5) " : "Convalida (F5) ", keys::kF5, convalida, "Salva e chiudi", "OK"));
    if (!has(keys::kCtrlW)) AddCmd(keyOnly("Convalida (Ctrl+W)", keys::kCtrlW, convalida));
  } else if (!has(keys::kEsc)) {
    AddCmd(cmd(english ? "&Esc " : "&Esci ", keys::kEsc,
               [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); }, "Chiudi", "NO"));
  }
  if (lSiDel)  // the module's own F6 command, from a button
    AddCmd(cmd(english ? " &Delete " : " &Cancella ", 0, [](CWin& w, CVIEW*, CEditFld*) { (void)w.KeyDown(keys::kF6); },
               "Cancella il record", "Delete"));
  if (!has(keys::kCtrlO)) AddCmd(keyOnly("Ricerca (Ctrl+O)", keys::kCtrlO, [](CWin& w, CVIEW*, CEditFld*) {
    static_cast<CEDIT&>(w).lookupPressed(static_cast<int>(static_cast<CEDIT&>(w).nIdx));
  }));
  // the screens of a page that does not fit; the keys work on any page
  bool pages = false;
  for (const auto& screens : screens_) pages = pages || screens.size() > 1;
  // The test on PgDn stands for both keys: a module with its own PgDn command gets neither of
  // these two and has to supply PgUp as well.
  if (!has(keys::kPgDn)) {
    ClsCmd down = cmd("Pg&Dn ", keys::kPgDn, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).PageDown(); },
                      "Pagina avanti", "MOVEDOWN16");
    ClsCmd up = cmd("Pg&Up ", keys::kPgUp, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).PageUp(); },
                    "Pagina indietro", "MOVEUP16");
    down.lKeyOnly = up.lKeyOnly = !pages;
    AddCmd(std::move(down));
    AddCmd(std::move(up));
  }
  if (!has(keys::kF11))
    AddCmd(cmd("F11 = Copia campi", keys::kF11, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Copy(); },
               "Copia i valori dei campi", "Copy"));
  if (!has(keys::kF12))
    AddCmd(cmd("F12 = Incolla campi", keys::kF12, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Paste(); },
               "Incolla i valori copiati", "Paste"));
}

// Builds the description of one input for the user interface. It is made afresh at each call from
// the field, its table and its working value; an index out of range gives a default FormField.
ui::FormField CEDIT::formField(int i) {
  ui::FormField out;
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return out;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  // the label without its trailing ":" and dots
  out.label = plainLabel(f.cHead);
  out.kind = f.nType;
  // an amount in the euro view is shown and typed through the euro picture, with its decimals
  out.picture = aFields[static_cast<size_t>(i)]->picture(lEuro);
  out.editable = f.lEdit && f.nType != kind::kDisplay;
  xbase::Table* t = host_.workspace().table(f.nArea);
  if (t && f.fieldIndex() >= 0) {
    const xbase::FieldDef& d = t->field(static_cast<size_t>(f.fieldIndex()));
    // Types F and N are both numeric, and the rest of the form tests for N alone.
    out.type = d.type == 'F' ? 'N' : d.type;
    out.width = d.width;
  } else if (working_.size() > static_cast<size_t>(i)) {
    // Without a table field the type follows the value held now, so it can change with the value;
    // nil counts as text. The width falls back to 20 when the field gives none.
    const Value& v = working_[static_cast<size_t>(i)];
    out.type = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : 'C';
    out.width = f.nWidth > 0 ? f.nWidth : 20;
  }
  // a text or number without a picture of its own: the first key replaces what the input shows ("@K"), so
  // that typing 2026 over a shown 0 gives 2026
  if (out.picture.empty() && (out.type == 'C' || out.type == 'N') && out.kind == kind::kInput) out.picture = "@K";
  // The page number counts from 0 here, while nPage counts from 1. A field listed on several pages
  // reports the last of them.
  for (size_t p = 0; p < aPageFields.size(); ++p)
    if (std::find(aPageFields[p].begin(), aPageFields[p].end(), static_cast<size_t>(i)) != aPageFields[p].end())
      out.page = static_cast<int>(p);
  for (const auto& c : f.aValori) out.choices.push_back(c.isText() ? c.asText() : expr::toText(c));
  // A memo field declared as a plain input or display becomes a memo here. inputText relies on
  // this when it asks formField for the kind, so that the text keeps its trailing blanks.
  if (out.type == 'M' && (out.kind == kind::kInput || out.kind == kind::kDisplay)) out.kind = kind::kMemo;
  if (out.kind == kind::kMemoButton) out.kind = kind::kMemo;
  out.tip = f.cToolTip;
  out.lookup = f.oLookUp != nullptr;
  out.hidden = f.lPwd;
  // The first field has none before it to stand beside, so its side flag is ignored.
  out.side = f.lSide && i > 0;
  if (f.nType == kind::kGroup) out.groupRows = std::max(0, static_cast<int>(f.nTotal));
  return out;
}

namespace {

// A choice list (combo box, radio group) holds texts; a numeric field stores the choice's number (from 1).
bool choosing(int k) { return k == kind::kCombo || k == kind::kRadio; }

}  // namespace

// Turns a working value into the text its input shows; leaveInput goes the other way, so a change
// to the text form of a kind must be made in both. A ticked check box is "S", an unticked one
// empty.
std::string CEDIT::inputText(int i) {
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  const Value& v = working_[static_cast<size_t>(i)];
  if (f.nType == kind::kCheckBox) return (v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v)) ? "S" : "";
  if (v.isNil()) return "";
  if (choosing(f.nType) && v.isNumber()) {
    // Stored choices count from 1: with the items "Carta" and "Legno", 2 shows "Legno", while 0 or
    // 3 shows nothing.
    const auto k = static_cast<size_t>(v.asNumber());
    if (k < 1 || k > f.aValori.size()) return "";
    const Value& c = f.aValori[k - 1];
    return std::string(trimBlanks(c.isText() ? c.asText() : expr::toText(c)));
  }
  if (choosing(f.nType) && v.isText()) {
    // a choice stores the code its item begins with (as wide as the field): the item shown is that code's
    const ui::FormField shape = formField(i);
    const size_t width = static_cast<size_t>(std::max(1, shape.width));
    // Both sides are brought to the field's width before comparing. With width 2 and a stored "A",
    // the code is "A "; the item "A  Attivo" begins with the same two characters and is shown. A
    // blank code skips the search, and a code that no item has is shown as it stands.
    const std::string code = padRight(v.asText(), width).substr(0, width);
    if (!trimBlanks(code).empty())
      for (const auto& c : f.aValori)
        if (c.isText() && padRight(c.asText(), width).substr(0, width) == code) return std::string(trimBlanks(c.asText()));
    return std::string(trimBlanks(v.asText()));
  }
  if (v.isText() && (f.nType == kind::kMemo || f.nType == kind::kMemoButton || formField(i).kind == kind::kMemo))
    return v.asText();
  const std::string& picture = aFields[static_cast<size_t>(i)]->picture(lEuro);
  if (!picture.empty()) return std::string(trimRight(expr::transform(v, picture)));
  if (v.isText()) return std::string(trimRight(v.asText()));
  return expr::toText(v);
}

// Converts the text of an input to a value of the field's type and passes it to Leave, which
// checks and stores it. False means that the text was refused; an index out of range has nothing
// to refuse and gives true.
bool CEDIT::leaveInput(int i, const std::string& text) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return true;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  Value typed;
  if (f.nType == kind::kCheckBox) {
    typed = Value::logical(text == "S");
  } else if (choosing(f.nType) && working_[static_cast<size_t>(i)].isNumber()) {
    // the number of the choice whose text was picked
    double chosen = 0;
    // There is no break, so of two items with the same text the later number is taken. A text that
    // matches no item gives 0, which inputText shows as empty.
    for (size_t k = 0; k < f.aValori.size(); ++k) {
      const Value& c = f.aValori[k];
      if (trimBlanks(c.isText() ? c.asText() : expr::toText(c)) == trimBlanks(text)) chosen = static_cast<double>(k + 1);
    }
    const Value& now = working_[static_cast<size_t>(i)];
    // The new number keeps the width and decimals of the one it replaces.
    typed = Value::number(chosen, now.width(), now.decimals());
  } else {
    const ui::FormField shape = formField(i);
    if (shape.type == 'C' && f.fieldIndex() >= 0) {
      // a text longer than its field is refused, never cut; a choice stores the code it begins with
      if (choosing(f.nType)) {
        // The reverse of the lookup in inputText: the item "A  Attivo" in a field of width 2 is
        // stored as "A ". A shorter text is padded to the width.
        typed = Value::text(padRight(text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(shape.width))),
                                     static_cast<size_t>(shape.width)));
      } else if (trimRight(text).size() > static_cast<size_t>(shape.width)) {
        say(host_, {"Testo troppo lungo per " + shape.label + ": al massimo " + std::to_string(shape.width) + " caratteri."});
        return false;
      } else {
        // an upper-case picture holds whatever port the text came from, not only what the toolkit's
        // input lets stand; a code keeps the field's width, as stored: sought, it is the whole code and
        // not a beginning
        const expr::Picture pic = expr::Picture::parse(shape.picture);
        // A mask made up entirely of "!" also means upper case: "!!!!" does, "!99" does not.
        const bool upper = pic.upper || (!pic.mask.empty() && pic.mask.find_first_not_of('!') == std::string::npos);
        const std::string given(trimRight(text));
        typed = Value::text(padRight(upper ? cp::upper(given) : given, static_cast<size_t>(shape.width)));
      }
    } else if (shape.type == 'C' || shape.type == 'M') {
      typed = Value::text(text);
    } else {
      // numbers and dates through the input side of the picture; what cannot be read is refused
      expr::InputMask mask(expr::Picture::parse(shape.picture), shape.type, shape.width);
      // read is tried only on a text the mask admits; either step failing leaves v empty and leads
      // to the refusal below.
      auto v = mask.admits(text) ? mask.read(text) : std::nullopt;
      if (!v) {
        ui::Alert a;
        a.text = "Valore non valido: " + text;
        a.title = "Input non valido";
        a.buttons = {"&Ok"};
        (void)host_.port().alert(a);
        return false;
      }
      typed = *v;
      if (typed.isNumber() && shape.type == 'N') {
        const xbase::Table* t = host_.workspace().table(f.nArea);
        if (t && f.fieldIndex() >= 0) {
          const auto& d = t->field(static_cast<size_t>(f.fieldIndex()));
          // A number read from the input takes the width and decimals of its table field rather
          // than those of the typed text.
          typed = Value::number(typed.asNumber(), d.width, d.decimals);
        }
      }
    }
  }
  const bool ok = Leave(static_cast<size_t>(i), typed);
  if (!ok) return false;
  // what a value taken may change beside the inputs (a code's description, an article's stock) is shown at
  // once, before the user types the next input
  if (bOnDisp) bOnDisp(*this);
  if (oWnd) oWnd->refreshForm();
  return true;
}

// ---- working values ----

Value CEDIT::GetBuf(std::string_view name) {
  // An unknown name gives nil. Text of a table field is returned at full width, so "AB" in a field
  // of 5 comes back as "AB" and three blanks; the padding is on the returned copy and working_
  // stays as it is.
  const size_t i = position(name);
  if (i == std::string::npos) return {};
  Value v = working_[i];
  const CEditFld& f = *aFields[i];
  xbase::Table* t = host_.workspace().table(f.nArea);
  if (v.isText() && t && f.fieldIndex() >= 0) {
    const size_t width = t->field(static_cast<size_t>(f.fieldIndex())).width;
    if (v.asText().size() < width) v = Value::text(padRight(v.asText(), width));
  }
  return v;
}

// Sets a working value directly: no check, no bChange and no refresh, so it can be called from
// those callbacks. A positive len pads a text to that length but does not cut a longer one.
bool CEDIT::SetBuf(std::string_view name, const Value& value, int len) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  Value v = value;
  if (v.isText() && len > 0) v = Value::text(padRight(v.asText(), static_cast<size_t>(len)));
  working_[i] = v;
  // Tells Leave that the running check has put its own value in place, so the typed one must not
  // overwrite it.
  if (i == leaving_) leavingSet_ = true;
  return true;
}

// Gives the value the field had when the form opened, after the views were applied; it does not
// read the table again.
Value CEDIT::GetBufOrg(std::string_view name) {
  const size_t i = position(name);
  return i == std::string::npos ? Value() : original_[i];
}

// A new record has nothing in the table to read, so a field of the form's own area counts as
// blank.
Value CEDIT::stored(const CEditFld& f) const {
  if (lAppend) {
    xbase::Table* t = host_.workspace().table(f.nArea);
    if (t && f.fieldIndex() >= 0 && f.nArea == nArea) return blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
  }
  return f.get();
}

// True when two values differ for the user. Trailing blanks and number differences up to 1e-9 are
// ignored, so "AB" equals "AB  ". Values of different types return true with comparable set to
// false, which lets the caller tell a real difference from a failed comparison.
bool CEDIT::unequal(const CEditFld& f, const Value& a, const Value& b, bool& comparable) const {
  comparable = true;
  // Tested before the types, because a tick may be a logical on one side and another type on the
  // other.
  if (f.nType == kind::kCheckBox) return CEditFld::checkBoxTicked(a) != CEditFld::checkBoxTicked(b);
  if (a.isNil() && b.isNil()) return false;
  if (a.type() != b.type()) {
    comparable = false;
    return true;
  }
  switch (a.type()) {
    case expr::Type::Text: return trimRight(a.asText()) != trimRight(b.asText());
    case expr::Type::Number: return std::fabs(a.asNumber() - b.asNumber()) > 1e-9;
    case expr::Type::Date: return a.asDate() != b.asDate();
    case expr::Type::Logical: return a.asLogical() != b.asLogical();
    default: comparable = false; return true;
  }
}

// On a new record any value that is not blank counts as changed, even a default the form proposed
// itself. BuffChanged differs here: it compares a new record with the values proposed at opening.
bool CEDIT::FldChanged(std::string_view name) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  if (lAppend) return !isBlank(working_[i]);
  bool comparable = true;
  return unequal(*aFields[i], working_[i], original_[i], comparable);
}

bool CEDIT::BuffChanged(std::string_view name) {
  xbase::Table* t = host_.workspace().table(nArea);
  // The stored values are read from the current record, and other code may have moved the table
  // since the form opened.
  if (t && !lAppend && (t->eof() || t->recNo() != nRecord)) (void)t->goTo(nRecord);
  const size_t only = name.empty() ? std::string::npos : position(name);
  // An empty name means the whole form, while an unknown one must not fall through to that and
  // gives false.
  if (!name.empty() && only == std::string::npos) return false;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.nType == kind::kGroup) continue;
    if (only != std::string::npos && i != only) continue;
    bool comparable = true;
    // a new record's values are the user's once they differ from what the form proposed when it opened
    if (!unequal(f, working_[i], lAppend ? original_[i] : viewed(f, stored(f)), comparable)) continue;
    // a value that cannot be compared is a change: Esc must ask rather than drop it
    if (!comparable) host_.trace("Valore non confrontabile nel campo " + f.cName + " della finestra " + std::to_string(nRecno));
    return true;
  }
  return false;
}

// Compares the record as it is in the table now with the copy taken by Execute, not with what the
// user typed. A new record, or a field that cannot be read, counts as changed.
bool CEDIT::RecChanged() {
  if (lAppend) return true;
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return false;
  if (t->eof() || t->recNo() != nRecord) (void)t->goTo(nRecord);
  for (size_t i = 0; i < t->fieldCount() && i < aOldRec.size(); ++i) {
    Value now;
    std::string error;
    if (!xbase::readFieldValue(*t, i, now, error)) return true;
    // The skip comes after the read, so the contents of a memo are not compared but a memo that
    // cannot be read still counts as a change.
    if (t->field(i).type == 'M') continue;
    // unequal looks only at the kind of the field it is given, so a bare one made from the name is
    // enough.
    CEditFld plain(t->field(i).name);
    bool comparable = true;
    if (unequal(plain, now, aOldRec[i], comparable)) return true;
  }
  return false;
}

// ---- the user on the inputs ----

bool CEDIT::Enter(size_t field) {
  // Decides whether an input may take the focus, and moves nIdx only when every condition agrees.
  // The bWhen callbacks run at each attempt, so Next can call several of them before one accepts.
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return false;
  if (f.bWhen && !f.bWhen(working_[field], this, f)) return false;
  if (f.oLookUp && f.oLookUp->bWhen && !f.oLookUp->bWhen(*this)) return false;
  nIdx = field;
  return true;
}

// The common way in for typed, picked and calculated values: check, store, then notify. A field
// the user cannot edit gives true and takes nothing, so that it does not hold the focus.
bool CEDIT::Leave(size_t field, const Value& typed) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return true;
  // receiveChoice raises picks_ when a pick has passed its own Leave. Comparing the count from
  // before bValid with the one after tells a plain refusal from one whose replacement is already
  // stored.
  const int picks = picks_;
  // the check may put the value it accepts in place of the one typed (a right typed "X" asked and made "N")
  leaving_ = field;
  leavingSet_ = false;
  const bool valid = !f.bValid || f.nType == kind::kRadio || f.bValid(typed, this, f);
  // Cleared before bChange runs, so that a SetBuf made there is not mistaken for one made by the
  // check.
  leaving_ = std::string::npos;
  if (!valid) {
    // a lookup refused the value and opened its selection, whose pick came back and was taken meanwhile
    if (picks_ != picks) return true;
    if (!f.cValidMsg.empty()) {
      ui::Alert a;
      a.text = f.cValidMsg;
      a.title = "Input non valido";
      a.buttons = {"&Ok"};
      (void)host_.port().alert(a);
    }
    return false;
  }
  if (!leavingSet_) working_[field] = typed;
  // The callback gets the value as stored, which may be the one the check put in place of the
  // typed one.
  if (f.bChange) f.bChange(working_[field], f);
  return true;
}

void CEDIT::GoToGet(size_t field) {
  if (field >= aFields.size()) return;
  // the field's page and screen are shown first
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    const auto at = std::find(list.begin(), list.end(), field);
    if (at == list.end()) continue;
    if (p != nPage && !ChangePage(p)) return;
    const size_t k = static_cast<size_t>(at - list.begin());
    // Each screen is a pair of first and last positions in the page's list, both included. With
    // the pairs 0-9 and 10-15, position 12 selects screen 1, the second.
    const auto& screens = screens_[static_cast<size_t>(p - 1)];
    for (size_t s = 0; s < screens.size(); ++s)
      if (k >= screens[s].first && k <= screens[s].second) pageScreen_[static_cast<size_t>(p - 1)] = static_cast<int>(s);
    break;
  }
  requestFocus(field);
  redisplay();
}

// Only the sign of step counts. At most one full round is made, ending on the input it began from;
// if none accepts the focus, nIdx stays where it was.
void CEDIT::Next(int step) {
  if (aFields.empty() || step == 0) return;
  // among the inputs of the screen shown: forwards from the last to the first, backwards from the first
  // to the last
  std::vector<size_t> screen;
  for (size_t i : pageFields(nPage))
    if (onScreen(i)) screen.push_back(i);
  if (screen.empty()) return;
  const auto at = std::find(screen.begin(), screen.end(), nIdx);
  size_t k = at == screen.end() ? screen.size() - 1 : static_cast<size_t>(at - screen.begin());
  const size_t n = screen.size();
  for (size_t tried = 0; tried < n; ++tried) {
    // Adding n before subtracting keeps the unsigned index from dropping below zero: with three
    // inputs and k at 0, a step back gives (0 + 3 - 1) % 3 = 2.
    k = step > 0 ? (k + 1) % n : (k + n - 1) % n;
    if (Enter(screen[k])) return;
  }
}

void CEDIT::Esc() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!lAppend && t) {
    (void)t->goTo(nRecord);
    // On a deleted record there is nothing left to save to, so the form closes without asking.
    if (t->deleted()) {
      Close();
      return;
    }
  }
  // what was typed and not yet taken (no Enter) counts as a change too
  if (BuffChanged() || (oWnd && oWnd->inputPending())) {
    ui::Alert a;
    a.text = "Annulla le modifiche ?";
    a.title = "Abbandona";
    a.buttons = {"&Si", "&No"};
    // The second button, No, is preselected, and any answer other than the first keeps the form
    // open.
    a.preselected = 2;
    if (host_.port().alert(a) != 1) return;
  }
  Close();
}

// Gives back what Execute took. locked_ is set for a modification only, so a new record or a
// prompt has no lock to release here.
void CEDIT::closing() {
  data::Workspace& ws = host_.workspace();
  if (xbase::Table* t = ws.table(nArea); t && locked_ && nRecord > 0) {
    if (t->eof() || t->recNo() != nRecord) (void)t->goTo(nRecord);
    if (!t->unlockRecord(nRecord)) host_.trace("Record " + std::to_string(nRecord) + " non scritto: " + t->path());
  }
  locked_ = false;
  // Cleared before bOnClose, so a Relate or redisplay made from that callback no longer refreshes
  // the inputs.
  lExecuting = false;
  if (bOnClose) bOnClose(*this);
}

// Stores the working values under upper-case names, together with the form's number, which Paste
// compares with its own. Text typed but not yet taken is not in working_ and so is not copied.
void CEDIT::Copy() {
  FieldClipboard& c = host_.fieldClipboard();
  c.window = nRecno;
  c.values.clear();
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    // a password never goes on the shared store: another form could paste it where it shows
    if (f.lPwd) continue;
    if (!n.empty() && f.nType != kind::kGroup) c.values[cp::upper(trimBlanks(n))] = working_[i];
  }
}

void CEDIT::Paste() {
  const FieldClipboard& c = host_.fieldClipboard();
  if (c.values.empty()) {
    say(host_, {"Nessun dato da incollare."});
    return;
  }
  if (c.window != nRecno) {
    say(host_, {"I dati negli appunti non sono validi per questa finestra."});
    return;
  }
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lEdit || f.nType == kind::kGroup) continue;
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    auto it = c.values.find(cp::upper(trimBlanks(n)));
    // The value goes straight into working_, so neither bValid nor bChange runs for it. An
    // editable field without an entry in the store keeps its value.
    if (it != c.values.end()) working_[i] = it->second;
  }
  redisplay();
}

std::string CEDIT::description(int i) {
  auto it = descriptions_.find(static_cast<size_t>(i));
  return it == descriptions_.end() ? std::string() : it->second;
}

// Keeps a text beside the field, kept by index, which description returns. Before the form is
// running the text is just stored, and the first display shows it.
void CEDIT::Relate(std::string_view field, const std::string& text) {
  const size_t i = position(field);
  if (i == std::string::npos) return;
  descriptions_[i] = text;
  if (oWnd && lExecuting) oWnd->refreshForm();
}

// Asks for a formula, starting from the text now shown, and passes the result through Leave as if
// typed. False covers a cancelled prompt, an invalid formula and a refused result alike.
bool CEDIT::Calculate(size_t field) {
  if (field >= aFields.size() || !aFields[field]->lEdit) return false;
  ui::Prompt p;
  p.title = "Calcola";
  p.fields.push_back({"Inserisci formula = ", inputText(static_cast<int>(field)), {}, 50});
  if (!host_.port().prompt(p)) return false;
  const std::string formula = p.fields[0].value;
  const auto result = evaluateArithmetic(formula);
  if (!result) {
    host_.trace("errore CtrlFormula: " + formula);
    say(host_, {"Formula non valida:", formula});
    return false;
  }
  const ui::FormField shape = formField(static_cast<int>(field));
  const xbase::Table* t = host_.workspace().table(aFields[field]->nArea);
  // The result is rounded to the table field's decimals: with 2 decimals, 3.3333 is taken as 3.33.
  // A field outside any table gets a whole number.
  int decimals = 0;
  if (t && aFields[field]->fieldIndex() >= 0) decimals = t->field(static_cast<size_t>(aFields[field]->fieldIndex())).decimals;
  const bool ok = Leave(field, Value::number(dec::round(*result, decimals), shape.width, decimals));
  redisplay();
  return ok;
}

// Remembers which input a selection was opened for, since nIdx may have moved by the time the pick
// returns. The field is found by address, so it must be one of the form's own objects and not a
// copy.
void CEDIT::choosingFor(const CEditFld& field) {
  for (size_t i = 0; i < aFields.size(); ++i)
    if (aFields[i].get() == &field) {
      choosingFor_ = i;
      return;
    }
}

void CEDIT::receiveChoice(const Value& value) {
  if (choosingFor_ < aFields.size()) nIdx = choosingFor_;
  // Forgotten at once, so that a later pick without its own choosingFor goes to the input at nIdx.
  choosingFor_ = std::string::npos;
  if (nIdx < aFields.size()) {
    // the pick goes into its input and is checked again as if typed; taken, the focus moves on
    Value picked = value;
    const CEditFld& f = *aFields[nIdx];
    if (xbase::Table* t = host_.workspace().table(f.nArea); t && f.fieldIndex() >= 0 && picked.isText()) {
      const auto& d = t->field(static_cast<size_t>(f.fieldIndex()));
      // The pick is cut or padded to the field's width: with width 3, "ABCD" becomes "ABC" and "A"
      // becomes "A" and two blanks.
      if (d.type == 'C') picked = Value::text(padRight(picked.asText().substr(0, std::min<size_t>(picked.asText().size(), d.width)), d.width));
    }
    if (Leave(nIdx, picked)) {
      // Counted only after the pick was accepted, because a Leave still waiting on its check takes
      // a higher count to mean that the field holds a good value.
      ++picks_;
      Next(1);
      requestFocus(nIdx);
    }
  }
  redisplay();
}

// Works on the input at nIdx; one without a lookup gives true. With run set, the input must also
// be enabled at this moment; without it, Exec is called regardless.
bool CEDIT::LookUp(bool run) {
  if (nIdx >= aFields.size() || !aFields[nIdx]->oLookUp) return true;
  CEditFld& f = *aFields[nIdx];
  if (run) return lookupEnabled(static_cast<int>(nIdx)) && f.oLookUp->Exec(*this, f, true, working_[nIdx]);
  return f.oLookUp->Exec(*this, f, false, working_[nIdx]);
}

// Asks the same bWhen conditions as Enter but leaves nIdx alone, so it can be called without
// moving the focus.
bool CEDIT::lookupEnabled(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return false;
  CEditFld& f = *aFields[static_cast<size_t>(i)];
  return f.lEdit && (!f.bWhen || f.bWhen(working_[static_cast<size_t>(i)], this, f)) &&
         (!f.oLookUp || !f.oLookUp->bWhen || f.oLookUp->bWhen(*this));
}

void CEDIT::lookupPressed(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  // LookUp takes its input from nIdx and not from i, so the focus is requested first.
  requestFocus(static_cast<size_t>(i));
  (void)LookUp(true);
  redisplay();
}

// Unlike SetBuf, this refuses a field the user cannot edit and shows the new value at once; it too
// bypasses Leave and its callbacks.
bool CEDIT::setWorkingValue(std::string_view field, const Value& value) {
  const size_t i = position(field);
  if (i == std::string::npos || !aFields[i]->lEdit) return false;
  working_[i] = value;
  redisplay();
  return true;
}

void CEDIT::redisplay() {
  // Runs before the refresh, so that what it sets with SetBuf is already shown. A handler that
  // calls setWorkingValue each time would come back here without end.
  if (bOnDisp) bOnDisp(*this);
  if (oWnd && lExecuting) oWnd->refreshForm();
  if (oWnd) oWnd->setTitle(Status());
}

bool CEDIT::MemoPressed(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  // With a bWhen the press belongs to that callback: its answer is ignored, nIdx stays and the
  // method returns false.
  if (f.bWhen) {
    (void)f.bWhen(working_[field], this, f);
    return false;
  }
  nIdx = field;
  return true;
}

bool CEDIT::OpenDocument(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  // A field with its own bChange opens the document itself, and the checks on the file below do
  // not apply to it.
  if (f.bChange) {
    f.bChange(working_[field], f);
    return true;
  }
  const std::string name(trimBlanks(working_[field].isText() ? working_[field].asText() : std::string()));
  std::error_code ec;
  // The overload with an error code reports an unreadable path as not a regular file instead of
  // throwing.
  if (name.empty() || !std::filesystem::is_regular_file(std::filesystem::path(name), ec)) {
    say(host_, {"File non trovato:", name});
    return false;
  }
  // a document, not a program: the desktop would run an executable file or a launcher rather than show it
  const auto perms = std::filesystem::status(std::filesystem::path(name), ec).permissions();
  std::string extension = std::filesystem::path(name).extension().string();
  // The cast is needed because tolower is undefined for negative char values. Lower case makes
  // ".Desktop" match as well.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // One execute bit, for owner, group or others, is enough to refuse the file.
  const bool runnable = (perms & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                  std::filesystem::perms::others_exec)) != std::filesystem::perms::none;
  if (runnable || extension == ".desktop") {
    say(host_, {"Il file non è un documento:"_cp, name});
    host_.trace("Documento non aperto perché eseguibile: "_cp + name);
    return false;
  }
  if (!host_.openDocument(name)) {
    say(host_, {"Impossibile aprire il documento:", name});
    return false;
  }
  return true;
}

// Gives the date as the text that chooseDate accepts; an empty date or a value of another type
// gives an empty string.
std::string CEDIT::dateOf(int i) {
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return "";
  const Value& v = working_[static_cast<size_t>(i)];
  return v.isDate() && v.asDate() != cal::kEmpty ? cal::toDtos(v.asDate()) : std::string();
}

void CEDIT::chooseDate(int i, const std::string& dtos) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  const cal::Day d = cal::fromDtos(dtos);
  // A text that yields no date is ignored, so the input keeps its value; a real date goes through
  // Leave and can still be refused by the field's check.
  if (d == cal::kEmpty) return;
  (void)Leave(static_cast<size_t>(i), Value::date(d));
  redisplay();
}

}  // namespace fondaco::archive
