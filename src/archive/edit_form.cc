// The edit form's logic: working values, checks, the write cycle, abandon and close, field copy and paste.
#include "archive/edit_form.h"

#include <algorithm>
#include <cmath>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/view.h"
#include "base/arithmetic.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;

namespace {

bool isEmptyValue(const Value& v) {
  switch (v.type()) {
    case expr::Type::Nil: return true;
    case expr::Type::Text: return trimBlanks(v.asText()).empty();
    case expr::Type::Number: return v.asNumber() == 0;
    case expr::Type::Date: return v.asDate() == cal::kEmpty;
    case expr::Type::Logical: return !v.asLogical();
    default: return false;
  }
}

// The blank value of a table field: what a new record holds.
Value blankOf(const xbase::FieldDef& f) {
  switch (f.type) {
    case 'N':
    case 'F':
    case 'I':
    case 'B':
    case 'Y': return Value::number(0, f.width, f.decimals);
    case 'D':
    case 'T': return Value::date(cal::kEmpty);
    case 'L': return Value::logical(false);
    case 'M':
    case 'G': return Value::text("");
    default: return Value::text(std::string(f.width, ' '));
  }
}

void say(Host& host, std::vector<std::string> lines, const std::string& title = "") {
  host.port().message(lines, title, true, 0);
}

}  // namespace

FieldClipboard& fieldClipboard() {
  static FieldClipboard clipboard;
  return clipboard;
}

CEDIT::CEDIT(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view)
    : CWin(host, Kind::kEdit, number, rows, cols, browse), oBrow(browse), oView(view) {
  if (browse) nArea = browse->nArea;
}

CEDIT::~CEDIT() { Close(); }

size_t CEDIT::position(std::string_view name) const {
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return i;
  }
  return std::string::npos;
}

bool CEDIT::Execute(bool append) {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t || aFields.empty() || lExecuting) return false;
  ws.select(nArea);
  lAppend = append;
  nRecord = append ? t->recordCount() + 1 : t->recNo();
  if (append) {
    aOldRec.clear();
    for (size_t i = 0; i < t->fieldCount(); ++i) aOldRec.push_back(blankOf(t->field(i)));
    cOldKey.clear();
  } else {
    const data::OldRecord old = data::snapshot(ws, nArea);
    aOldRec = old.values;
    cOldKey = old.key;
  }
  working_.assign(aFields.size(), Value());
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    if (f.bValori) f.aValori = f.bValori();
    if (f.nType == kind::kGroup) continue;
    Value v;
    if (append && f.bDefault) {
      v = f.bDefault(this);
    } else if (append && !f.cbDefault.empty()) {
      expr::Error error;
      auto program = expr::Program::compile(f.cbDefault, &ws.environment(), &error);
      if (!program || !program->evaluate(v, &error)) host_.trace("Valore iniziale non valido " + f.cbDefault);
    } else if (append && f.fieldIndex() >= 0 && f.nArea == nArea) {
      v = blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
    } else {
      v = f.get();
    }
    if (f.nType == kind::kCheckBox && !v.isLogical()) v = Value::logical(CEditFld::checkBoxTicked(v));
    working_[i] = v;
  }
  original_ = working_;
  // the application's views hold for the form from the start
  if (host_.euroView()) Euro();
  if (host_.vatView()) Iva();
  original_ = working_;
  // a modification form holds the lock its module took when it opened it
  locked_ = !append;
  nIdx = 0;
  while (nIdx < aFields.size() && (!aFields[nIdx]->lEdit || aFields[nIdx]->nType == kind::kGroup)) ++nIdx;
  if (nIdx >= aFields.size()) nIdx = 0;
  addButtons();
  const std::string title = !cTitle.empty() ? cTitle : oView ? oView->cTesta : std::string();
  if (!oWnd && !Open(title.empty() ? "Modifica" : title)) return false;
  oWnd->showForm(this);
  lExecuting = true;
  redisplay();
  return true;
}

void CEDIT::addButtons() {
  auto has = [this](int key) { return command(key) != nullptr; };
  auto cmd = [](std::string caption, int key, ClsCmd::Action action, std::string tip, std::string image) {
    return ClsCmd(std::move(caption), key, std::move(action), std::move(tip), true, true, std::move(image));
  };
  if (CanWrite()) {
    if (!has(keys::kEsc)) AddCmd(cmd("Abbandona ", keys::kEsc, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); },
                                     "Chiudi senza salvare", "NO"));
    if (!has(keys::kF5))
      AddCmd(cmd("Convalida (F5) ", keys::kF5,
                 [](CWin& w, CVIEW*, CEditFld*) {
                   // the input with the focus is left first, so that its check runs
                   if (w.oWnd && !w.oWnd->commitInput()) return;
                   static_cast<CEDIT&>(w).Convalida();
                 },
                 "Salva e chiudi", "OK"));
  } else if (!has(keys::kEsc)) {
    AddCmd(cmd("&Esci ", keys::kEsc, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Esc(); }, "Chiudi", "NO"));
  }
  if (!has(keys::kF11))
    AddCmd(cmd("F11 = Copia campi", keys::kF11, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Copy(); },
               "Copia i valori dei campi", "Copy"));
  if (!has(keys::kF12))
    AddCmd(cmd("F12 = Incolla campi", keys::kF12, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CEDIT&>(w).Paste(); },
               "Incolla i valori copiati", "Paste"));
}

ui::FormField CEDIT::formField(int i) {
  ui::FormField out;
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return out;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  // the label without its trailing ":" and dots
  std::string label(trimBlanks(f.cHead));
  while (!label.empty() && (label.back() == ':' || label.back() == '.' || label.back() == ' ')) label.pop_back();
  out.label = label;
  out.kind = f.nType;
  out.picture = f.cPicture;
  out.editable = f.lEdit && f.nType != kind::kDisplay;
  xbase::Table* t = host_.workspace().table(f.nArea);
  if (t && f.fieldIndex() >= 0) {
    const xbase::FieldDef& d = t->field(static_cast<size_t>(f.fieldIndex()));
    out.type = d.type == 'F' ? 'N' : d.type;
    out.width = d.width;
  } else if (working_.size() > static_cast<size_t>(i)) {
    const Value& v = working_[static_cast<size_t>(i)];
    out.type = v.isNumber() ? 'N' : v.isDate() ? 'D' : v.isLogical() ? 'L' : 'C';
    out.width = f.nWidth > 0 ? f.nWidth : 20;
  }
  for (size_t p = 0; p < aPageFields.size(); ++p)
    if (std::find(aPageFields[p].begin(), aPageFields[p].end(), static_cast<size_t>(i)) != aPageFields[p].end())
      out.page = static_cast<int>(p);
  for (const auto& c : f.aValori) out.choices.push_back(c.isText() ? c.asText() : expr::toText(c));
  return out;
}

std::string CEDIT::inputText(int i) {
  if (i < 0 || static_cast<size_t>(i) >= working_.size()) return "";
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  const Value& v = working_[static_cast<size_t>(i)];
  if (f.nType == kind::kCheckBox) return (v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v)) ? "S" : "";
  if (v.isNil()) return "";
  if (!f.cPicture.empty()) return std::string(trimRight(expr::transform(v, f.cPicture)));
  if (v.isText()) return std::string(trimRight(v.asText()));
  return expr::toText(v);
}

bool CEDIT::leaveInput(int i, const std::string& text) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return true;
  const CEditFld& f = *aFields[static_cast<size_t>(i)];
  Value typed;
  if (f.nType == kind::kCheckBox) {
    typed = Value::logical(text == "S");
  } else {
    const ui::FormField shape = formField(i);
    if (shape.type == 'C' || shape.type == 'M') {
      typed = Value::text(text);
    } else {
      // numbers and dates through the input side of the picture; what cannot be read is refused
      expr::InputMask mask(expr::Picture::parse(f.cPicture), shape.type, shape.width);
      auto v = mask.read(text);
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
          typed = Value::number(typed.asNumber(), d.width, d.decimals);
        }
      }
    }
  }
  const bool ok = Leave(static_cast<size_t>(i), typed);
  if (ok && oWnd) oWnd->refreshForm();
  return ok;
}

// ---- working values ----

Value CEDIT::GetBuf(std::string_view name) {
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

bool CEDIT::SetBuf(std::string_view name, const Value& value, int len) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  Value v = value;
  if (v.isText() && len > 0) v = Value::text(padRight(v.asText(), static_cast<size_t>(len)));
  working_[i] = v;
  return true;
}

Value CEDIT::GetBufOrg(std::string_view name) {
  const size_t i = position(name);
  return i == std::string::npos ? Value() : original_[i];
}

Value CEDIT::stored(const CEditFld& f) const {
  if (lAppend) {
    xbase::Table* t = host_.workspace().table(f.nArea);
    if (t && f.fieldIndex() >= 0 && f.nArea == nArea) return blankOf(t->field(static_cast<size_t>(f.fieldIndex())));
  }
  return f.get();
}

bool CEDIT::unequal(const CEditFld& f, const Value& a, const Value& b, bool& comparable) const {
  comparable = true;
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

bool CEDIT::FldChanged(std::string_view name) {
  const size_t i = position(name);
  if (i == std::string::npos) return false;
  if (lAppend) return !isEmptyValue(working_[i]);
  bool comparable = true;
  return unequal(*aFields[i], working_[i], original_[i], comparable);
}

bool CEDIT::BuffChanged(std::string_view name) {
  xbase::Table* t = host_.workspace().table(nArea);
  if (t && !lAppend && (t->eof() || t->recNo() != nRecord)) (void)t->goTo(nRecord);
  const size_t only = name.empty() ? std::string::npos : position(name);
  if (!name.empty() && only == std::string::npos) return false;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.nType == kind::kGroup) continue;
    if (only != std::string::npos && i != only) continue;
    bool comparable = true;
    if (!unequal(f, working_[i], viewed(f, stored(f)), comparable)) continue;
    // a value that cannot be compared is a change: Esc must ask rather than drop it
    if (!comparable) host_.trace("Valore non confrontabile nel campo " + f.cName + " della finestra " + std::to_string(nRecno));
    return true;
  }
  return false;
}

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
    if (t->field(i).type == 'M') continue;
    CEditFld plain(t->field(i).name);
    bool comparable = true;
    if (unequal(plain, now, aOldRec[i], comparable)) return true;
  }
  return false;
}

// ---- the user on the inputs ----

bool CEDIT::Enter(size_t field) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return false;
  if (f.bWhen && !f.bWhen(working_[field], this, f)) return false;
  nIdx = field;
  return true;
}

bool CEDIT::Leave(size_t field, const Value& typed) {
  if (field >= aFields.size()) return false;
  CEditFld& f = *aFields[field];
  if (!f.lEdit || f.nType == kind::kGroup || f.nType == kind::kDisplay) return true;
  if (f.bValid && f.nType != kind::kRadio && !f.bValid(typed, this, f)) {
    if (!f.cValidMsg.empty()) {
      ui::Alert a;
      a.text = f.cValidMsg;
      a.title = "Input non valido";
      a.buttons = {"&Ok"};
      (void)host_.port().alert(a);
    }
    return false;
  }
  working_[field] = typed;
  if (f.bChange) f.bChange(typed, f);
  return true;
}

void CEDIT::GoToGet(size_t field) {
  if (field < aFields.size()) nIdx = field;
}

void CEDIT::Next(int step) {
  if (aFields.empty() || step == 0) return;
  const size_t n = aFields.size();
  size_t i = nIdx;
  for (size_t tried = 0; tried < n; ++tried) {
    // forwards from the last input to the first, backwards from the first to the last
    i = step > 0 ? (i + 1) % n : (i + n - 1) % n;
    if (Enter(i)) return;
  }
}

// ---- checks and writing ----

bool CEDIT::rightsAllowWrite() const { return !oView || (lAppend ? oView->canInsert : oView->canModify); }

bool CEDIT::CanWrite() {
  if (!lCanWrite) lCanWrite = rightsAllowWrite();
  return *lCanWrite;
}

bool CEDIT::mayWrite() const { return lCanWrite.value_or(rightsAllowWrite()); }

bool CEDIT::NoEmpty(bool check) {
  if (!check) return true;
  for (const NoEmptyRule& rule : aNoEmpty) {
    const size_t i = position(rule.field);
    if (i == std::string::npos) {
      say(host_, {"Campo " + rule.field + " non presente in edit."});
      host_.trace("Campo " + rule.field + " non presente in edit.");
      return false;
    }
    CEditFld& f = *aFields[i];
    if (rule.when && !rule.when(*this, f)) continue;
    if (!isEmptyValue(working_[i])) continue;
    bool warn = false;
    if (const bool* b = std::get_if<bool>(&rule.warn)) warn = *b;
    else if (const auto& ask = std::get<std::function<bool(CEDIT&, CEditFld&)>>(rule.warn)) warn = ask(*this, f);
    bool failed = true;
    if (!warn) {
      say(host_, {rule.text, " Inserimento campo obbligatorio. "});
    } else {
      ui::Alert a;
      a.text = "Attenzione, " + rule.text + " non inserito";
      a.buttons = {"Inserisci", "Ignora"};
      failed = host_.port().alert(a) != 2;
    }
    if (!failed) continue;
    int page = 0;
    if (const int* p = std::get_if<int>(&rule.page)) page = *p;
    else if (const auto& which = std::get<std::function<int(CEDIT&)>>(rule.page)) page = which(*this);
    if (page > 0) nPage = page;
    nIdx = i;
    return false;
  }
  return true;
}

bool CEDIT::Convalida() {
  const bool permission = CanWrite();
  const bool acceptable = (!bControl || bControl(*this, permission)) && NoEmpty(true);
  if (!permission) {
    Close();
    return true;
  }
  if (!acceptable || !Write()) return false;
  Close();
  return true;
}

bool CEDIT::codesFree() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  for (const auto& [name, order] : aUnique) {
    const size_t i = position(name);
    if (i == std::string::npos || !working_[i].isText() || order <= 0) continue;
    const CEditFld& f = *aFields[i];
    std::string code = working_[i].asText();
    if (f.fieldIndex() >= 0) code = padRight(code, t->field(static_cast<size_t>(f.fieldIndex())).width);
    // every record holding the code, those marked deleted too; the form's own record does not count
    const int before = t->order();
    const bool hidden = t->deletedHidden();
    t->setDeletedHidden(false);
    uint64_t holders = 0;
    if (t->setOrder(order)) {
      auto n = t->countKeys(code);
      holders = n ? *n : 1;  // when it cannot be told, the code is taken
    }
    t->setDeletedHidden(hidden);
    (void)t->setOrder(before);
    if (!lAppend) {
      (void)t->goTo(nRecord);
      Value own;
      std::string error;
      if (f.fieldIndex() >= 0 && xbase::readFieldValue(*t, static_cast<size_t>(f.fieldIndex()), own, error) &&
          own.isText() && trimRight(own.asText()) == trimRight(code) && holders > 0)
        --holders;
    }
    if (holders > 0) {
      say(host_, {"Codice [" + std::string(trimBlanks(code)) + "] gi\xE0 esistente."});
      nIdx = i;
      return false;
    }
  }
  return true;
}

bool CEDIT::Write() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  if (!t) return false;
  ws.select(nArea);
  // the codes that must stay unique are locked first, so that two workstations check and write one at a time
  std::vector<std::string> codeLocks;
  auto releaseCodes = [&] {
    for (const auto& c : codeLocks) (void)t->unlockKey(c);
    codeLocks.clear();
  };
  for (const auto& [name, order] : aUnique) {
    const size_t i = position(name);
    if (i == std::string::npos || !working_[i].isText()) continue;
    const std::string code(trimRight(working_[i].asText()));
    if (!t->lockKey(code)) {
      releaseCodes();
      say(host_, {"Codice [" + code + "] in scrittura da altro utente.", "Riprovare tra poco."});
      return false;
    }
    codeLocks.push_back(code);
  }
  if (!codesFree()) {
    releaseCodes();
    return false;
  }
  // 1: the record, locked
  const bool appending = lAppend;
  if (appending) {
    if (!ws.KV_LOCKAPPEND()) {
      releaseCodes();
      return false;
    }
    nRecord = t->recNo();
  } else {
    (void)t->goTo(nRecord);
    if (!locked_ && !ws.KV_BLOCCATO()) {
      releaseCodes();
      return false;
    }
  }
  locked_ = true;
  // 3: the fields
  for (size_t i = 0; i < aFields.size(); ++i) {
    CEditFld& f = *aFields[i];
    if (f.nType == kind::kGroup || f.unbound() || (f.fieldIndex() < 0 && !f.bData)) continue;
    if (!f.lEdit && !appending) continue;  // shown only: it stays as stored
    Value v = working_[i];
    if ((lEuro && f.lEuro) || (lIva && f.lIva)) {
      // an amount shown through a view: untouched, it stays exactly as stored
      bool comparable = true;
      if (!unequal(f, v, original_[i], comparable)) continue;
      v = unviewed(f, v);
    }
    if (f.nType == kind::kCheckBox) v = CEditFld::checkBoxValue(v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v));
    if (f.nArea > 0 && f.nArea != nArea) {
      // a field of another table: its current record (set by the relation), locked for the write
      xbase::Table* other = ws.table(f.nArea);
      if (!other || other->eof()) continue;
      ws.select(f.nArea);
      if (ws.KV_BLOCCATO()) {
        f.put(v);
        (void)other->unlockRecord(other->recNo());
      }
      ws.select(nArea);
      continue;
    }
    f.put(v);
    if (f.bAfter) f.bAfter(this, v, f);
  }
  // 5: stamped, the module told
  ws.select(nArea);
  ws.RECLOG(appending ? "I" : "M");
  if (appending && bOnApp) bOnApp(*this, oView);
  if (bOnWrite) bOnWrite(*this);
  ws.select(nArea);
  (void)t->goTo(nRecord);
  if (!t->flush()) {
    // the record could not be written: what was set is forgotten, what was typed stays in the form
    (void)t->discardChange();
    if (appending) (void)t->cancelAppend();
    releaseCodes();
    say(host_, {"Errore di scrittura del record.", "Le modifiche sono rimaste nella finestra."});
    if (appending) locked_ = false;
    return false;
  }
  releaseCodes();
  // 6: a changed key carried to the related tables, all of them or none
  if (!appending && lModify && RecChanged()) {
    data::Cascade cascade(host_.dictionary(), ws);
    if (!cascade.Modify(data::OldRecord{nArea, aOldRec, cOldKey})) {
      // the record goes back to what it was, and the form keeps what was typed
      ws.select(nArea);
      (void)t->goTo(nRecord);
      for (size_t i = 0; i < aOldRec.size() && i < t->fieldCount(); ++i)
        if (t->field(i).type != 'M') (void)xbase::writeFieldValue(*t, i, aOldRec[i]);
      (void)t->flush();  // the cascade has said why
      return false;
    }
    ws.select(nArea);
  }
  // 7-9: committed, the browse on the record, the form now modifying it
  if (lCommit) ws.KV_COMMIT();
  if (oBrow) {
    oBrow->ResetCache();
    if (appending) oBrow->GoToRecord(nRecord);
    if (oBrow->lTotali) oBrow->Totali();
    oBrow->Refresh();
  }
  ws.select(nArea);
  (void)t->goTo(nRecord);
  const data::OldRecord now = data::snapshot(ws, nArea);
  aOldRec = now.values;
  cOldKey = now.key;
  original_ = working_;
  lModificato = true;
  lAppend = false;
  return true;
}

Value CEDIT::viewed(const CEditFld& f, const Value& stored) const {
  if (!stored.isNumber()) return stored;
  double v = stored.asNumber();
  if (lEuro && f.lEuro && v != 0) v = dec::round(v / kLirePerEuro, f.nEuroDec);
  if (lIva && f.lIva && v != 0) v *= 1 + (f.vatRate ? f.vatRate() : 0) / 100;
  return Value::number(v, stored.width(), stored.decimals());
}

Value CEDIT::unviewed(const CEditFld& f, const Value& working) const {
  if (!working.isNumber()) return working;
  double v = working.asNumber();
  if (lIva && f.lIva && v != 0) v /= 1 + (f.vatRate ? f.vatRate() : 0) / 100;
  if (lEuro && f.lEuro && v != 0) v *= kLirePerEuro;
  return Value::number(v, working.width(), working.decimals());
}

void CEDIT::Euro() {
  lEuro = !lEuro;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lEuro || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lEuro ? dec::round(v / kLirePerEuro, f.nEuroDec) : v * kLirePerEuro,
                                working_[i].width(), lEuro ? f.nEuroDec : working_[i].decimals());
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  redisplay();
}

void CEDIT::Iva() {
  lIva = !lIva;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lIva || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    const double factor = 1 + (f.vatRate ? f.vatRate() : 0) / 100;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lIva ? v * factor : v / factor, working_[i].width(), working_[i].decimals());
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  redisplay();
}

void CEDIT::Esc() {
  xbase::Table* t = host_.workspace().table(nArea);
  if (!lAppend && t) {
    (void)t->goTo(nRecord);
    if (t->deleted()) {
      Close();
      return;
    }
  }
  if (BuffChanged()) {
    ui::Alert a;
    a.text = "Annulla le modifiche ?";
    a.title = "Abbandona";
    a.buttons = {"&Si", "&No"};
    a.preselected = 2;
    if (host_.port().alert(a) != 1) return;
  }
  Close();
}

void CEDIT::closing() {
  data::Workspace& ws = host_.workspace();
  if (xbase::Table* t = ws.table(nArea); t && locked_ && nRecord > 0) {
    if (t->eof() || t->recNo() != nRecord) (void)t->goTo(nRecord);
    if (!t->unlockRecord(nRecord)) host_.trace("Record " + std::to_string(nRecord) + " non scritto: " + t->path());
  }
  locked_ = false;
  lExecuting = false;
  if (bOnClose) bOnClose(*this);
}

void CEDIT::Copy() {
  FieldClipboard& c = fieldClipboard();
  c.window = nRecno;
  c.values.clear();
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    const std::string& n = f.fieldName().empty() ? f.cName : f.fieldName();
    if (!n.empty() && f.nType != kind::kGroup) c.values[cp::upper(trimBlanks(n))] = working_[i];
  }
}

void CEDIT::Paste() {
  const FieldClipboard& c = fieldClipboard();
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
    if (it != c.values.end()) working_[i] = it->second;
  }
  redisplay();
}

std::string CEDIT::description(int i) {
  auto it = descriptions_.find(static_cast<size_t>(i));
  return it == descriptions_.end() ? std::string() : it->second;
}

void CEDIT::Relate(std::string_view field, const std::string& text) {
  const size_t i = position(field);
  if (i == std::string::npos) return;
  descriptions_[i] = text;
  if (oWnd && lExecuting) oWnd->refreshForm();
}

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
  int decimals = 0;
  if (t && aFields[field]->fieldIndex() >= 0) decimals = t->field(static_cast<size_t>(aFields[field]->fieldIndex())).decimals;
  const bool ok = Leave(field, Value::number(dec::round(*result, decimals), shape.width, decimals));
  redisplay();
  return ok;
}

void CEDIT::receiveChoice(const Value& value) {
  if (nIdx < aFields.size()) (void)Leave(nIdx, value);
  redisplay();
}

bool CEDIT::setWorkingValue(std::string_view field, const Value& value) {
  const size_t i = position(field);
  if (i == std::string::npos || !aFields[i]->lEdit) return false;
  working_[i] = value;
  redisplay();
  return true;
}

void CEDIT::redisplay() {
  if (bOnDisp) bOnDisp(*this);
  if (oWnd && lExecuting) oWnd->refreshForm();
  if (oWnd) oWnd->setTitle(cTitle + (lAppend ? " [Inserimento]" : " [Modifica]"));
}

// ---- validators ----

namespace {

// Whether a record of the form's table holds the code in the order (deleted ones as asked).
bool codeHeld(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted) {
  data::Workspace& ws = form.host().workspace();
  xbase::Table* t = ws.table(form.nArea);
  if (!t || !value.isText()) return false;
  std::string code = value.asText();
  if (field.fieldIndex() >= 0) code = padRight(code, t->field(static_cast<size_t>(field.fieldIndex())).width);
  auto c = ws.newCursor(form.nArea);
  if (!c || !c->setOrder(order)) return false;
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(hideDeleted);
  auto found = c->seek(Value::text(code));
  bool held = found && *found;
  // the form's own record keeps its code
  while (held && !form.lAppend && c->recNo() == form.nRecord) {
    if (!c->skip(1) || c->eof()) {
      held = false;
      break;
    }
    Value next;
    std::string error;
    held = field.fieldIndex() >= 0 && xbase::readFieldValue(*c, static_cast<size_t>(field.fieldIndex()), next, error) &&
           next.isText() && trimRight(next.asText()) == trimRight(code);
  }
  t->setDeletedHidden(hidden);
  return held;
}

}  // namespace

namespace {

// A code the form may take: its own, or one no record holds; marks the field for the check under the lock.
bool codeFree(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted, bool message) {
  const std::string name = field.fieldName().empty() ? field.cName : field.fieldName();
  form.aUnique[name] = order;
  if (!form.lAppend && trimRight(value.asText()) == trimRight(form.GetBufOrg(name).asText())) return true;
  if (!codeHeld(form, field, value, order, hideDeleted)) return true;
  if (message) say(form.host(), {"Codice [" + std::string(trimBlanks(value.asText())) + "] gi\xE0 esistente."});
  return false;
}

}  // namespace

bool CTRLCOD(CEDIT& form, CEditFld& field, const Value& value, int order, bool hideDeleted) {
  return !isEmptyValue(value) && codeFree(form, field, value, order, hideDeleted, true);
}

bool CTRLINCODICE(CEDIT& form, CEditFld& field, const Value& value, int order, bool message) {
  return isEmptyValue(value) || codeFree(form, field, value, order, true, message);
}

bool CTRLFLAG(const Value& value) {
  if (!value.isText()) return false;
  const std::string_view v = trimBlanks(value.asText());
  return v == "-" || v == "=" || v == "+";
}

}  // namespace fondaco::archive
