// Prompt dialogs and the choice pop-up.
#include "archive/prompt.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "expr/format.h"
#include "expr/picture.h"

namespace fondaco::archive {

using expr::Value;

namespace {

// The remainder keeps the result at two digits: 7 gives "07", 12 gives "12" and 100 gives "00".
std::string twoDigits(size_t n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02zu", n % 100);
  return buf;
}

}  // namespace

// Builds one input per entry, at the same index in `aFields` as in `aGets`; `Convalida` relies on
// that pairing when it hands the values back.
CRead::CRead(Host& host, std::vector<ReadEntry> entries, std::string title, bool labelsBeside, int number,
             std::function<bool(CRead&)> setRead)
    : CEDIT(host, Kind::kPrompt, number, 0, 0, host.windowList().current()),
      aGets(std::move(entries)),
      cTitolo(std::move(title)),
      bSetRead(std::move(setRead)) {
  lLabelsAbove = !labelsBeside;
  lCanWrite = true;  // a prompt writes no table
  size_t widest = std::max<size_t>(35, cTitolo.size());
  for (size_t i = 0; i < aGets.size(); ++i) {
    ReadEntry& e = aGets[i];
    if (e.label.empty()) e.label = "Campo " + twoDigits(i + 1) + ":";
    if (e.name.empty()) e.name = "get_" + twoDigits(i + 1);
    auto f = std::make_shared<CEditFld>(e.name);
    f->cHead = e.label;
    f->cPicture = e.picture;
    f->lPwd = e.hidden;
    // The input edits a copy, so the caller's variable stays untouched until `Convalida`. An entry
    // without a variable starts as empty text.
    f->buffer = e.variable ? *e.variable : Value::text("");
    if (f->buffer.isNumber()) f->cType = "N";
    else if (f->buffer.isDate()) {
      f->cType = "D";
      f->nType = kind::kDate;
    } else if (f->buffer.isLogical()) {
      f->nType = kind::kCheckBox;
    }
    if (e.when) f->bWhen = [when = e.when](const Value& v, CWin*, CEditFld&) { return when(v); };
    if (e.valid) f->bValid = [valid = e.valid](const Value& v, CWin*, CEditFld&) { return valid(v); };
    const Value& b = f->buffer;
    const std::string shown = b.isText() ? b.asText() : expr::toText(b);
    // numbers as wide as their variable (10 when it has no width), dates ten characters
    const size_t room = b.isNumber() ? (b.width() > 0 ? static_cast<size_t>(b.width()) : 10) : b.isDate() ? 10 : 1;
    const size_t value = std::max({shown.size(), e.picture.size(), room});
    // With a label of 10 characters and a value of 8, the line needs 10 + 8 + 2 = 20 characters
    // with labels beside, but only 10 with labels above.
    widest = std::max(widest, labelsBeside ? e.label.size() + value + 2 : std::max(e.label.size(), value));
    f->nWidth = static_cast<int>(std::max<size_t>(value, 1));
    aFields.push_back(f);
  }
  // Three entries take 3 + 6 = 9 rows with labels beside, and 6 + 6 = 12 with each label on a row
  // of its own.
  nHeight = static_cast<int>(aGets.size()) * (labelsBeside ? 1 : 2) + 6;
  nWidth = static_cast<int>(widest) + 7;
}

bool CRead::Run() {
  if (bSetRead && !bSetRead(*this)) return false;
  // The title is copied after `bSetRead` has run, so a `cTitolo` changed there is the one shown.
  cTitle = cTitolo;
  if (!Execute(false)) return false;
  // The caller is held here until `lExecuting` drops. The result is then read from `lModificato`,
  // which `Convalida` sets before closing and `Esc` leaves alone.
  host_.windows().waitWhileOpen(*oWnd, [this] { return lExecuting; });
  return lModificato;
}

bool CRead::Convalida() {
  // A refusal here comes before the first assignment, so no variable is changed and the dialog
  // stays open.
  if (bControl && !bControl(*this, true)) return false;
  for (size_t i = 0; i < aGets.size() && i < aFields.size(); ++i) {
    const ReadEntry& e = aGets[i];
    Value v = GetBuf(e.name);
    // A check box yields a logical. When the caller's variable is of another kind, the value is
    // converted first so that the variable does not turn logical.
    if (v.isLogical() && e.variable && !e.variable->isLogical()) v = CEditFld::checkBoxValue(v.asLogical());
    // The transform sees the value after the check box conversion. It is called even without a
    // variable to receive its result.
    if (e.transform) v = e.transform(v, *aFields[i], *this);
    if (e.variable) *e.variable = v;
  }
  // Runs after the whole loop, so the callback finds all the variables already assigned, and while
  // the dialog is still open.
  if (bOnWrite) bOnWrite(*this);
  lModificato = true;
  Close();
  return true;
}

void CRead::Esc() { Close(); }

bool MSGGET(ui::UserPort& port, const std::string& title, const std::string& text, Value& value, bool hidden,
            const std::string& picture) {
  ui::Prompt p;
  p.title = title;
  const std::string shown = value.isText() ? std::string(trimRight(value.asText())) : value.isNil() ? "" : expr::toText(value);
  // The input is at least 30 wide and leaves 5 characters beyond the shown text: a text of 40
  // gives 45, unless the title or label is longer.
  ui::PromptField f{text, shown, {}, static_cast<int>(std::max<size_t>({30, title.size(), text.size(), shown.size() + 5}))};
  f.hidden = hidden;
  f.upper = picture.find('!') != std::string::npos;
  p.fields.push_back(f);
  if (!port.prompt(p)) return false;
  const std::string& typed = p.fields[0].value;
  if (value.isNumber() || value.isDate()) {
    // the typed text read as the value's kind; what cannot be read leaves the value as it was
    expr::InputMask mask(expr::Picture::parse(picture), value.isNumber() ? 'N' : 'D', static_cast<int>(typed.size()));
    auto read = mask.admits(typed) ? mask.read(typed) : std::nullopt;
    if (!read) {
      port.message({"Valore non valido: " + typed}, title, true, 0);
      return false;
    }
    value = *read;
  } else if (value.isText() && !value.asText().empty() && typed.size() < value.asText().size()) {
    // Blanks were trimmed for display, so they are put back: "ABC" typed over a variable of 10
    // characters is stored with 7 blanks after it.
    value = Value::text(padRight(typed, value.asText().size()));  // a padded variable stays padded
  } else {
    value = Value::text(typed);
  }
  return true;
}

int Z_MENU(ui::UserPort& port, const std::string& title, const std::vector<std::string>& items, bool forceFirst) {
  // Only an answer of 0 is replaced, and only with `forceFirst`; any other answer passes through
  // unchanged.
  const int chosen = port.choose(title, items, 1);
  return chosen == 0 && forceFirst ? 1 : chosen;
}

}  // namespace fondaco::archive
