// The edit form's checks and its write cycle: the write permission, the mandatory rules, the codes
// checked again under their locks, the record written, stamped and committed, and the euro and
// VAT-included views its working values go through.
#include "archive/edit_form.h"

#include <algorithm>
#include <cmath>

#include "archive/browse.h"
#include "archive/edit_form_detail.h"
#include "archive/keys.h"
#include "archive/lookup.h"
#include "archive/view.h"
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
    if (!isBlank(working_[i])) continue;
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
    if (page > 0) (void)ChangePage(page);
    // the field's input takes the focus when it is on the page shown
    const std::vector<size_t>& list = pageFields(nPage);
    if (std::find(list.begin(), list.end(), i) != list.end()) GoToGet(i);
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
  closingAfterWrite_ = true;  // the record as written is not kept for a form that stays open
  const bool written = acceptable && Write();
  closingAfterWrite_ = false;
  if (!written) return false;
  // the module's list, looked at again only while the module stands
  const std::weak_ptr<CVIEW> module = oView ? oView->weak_from_this() : std::weak_ptr<CVIEW>();
  CBROWSE* list = oBrow;
  Close();
  if (auto v = module.lock(); v && v->oBrow.get() == list && list && list->refreshOwed()) list->Refresh();
  return true;
}


bool CEDIT::codesFree() {
  data::Workspace& ws = host_.workspace();
  xbase::Table* t = ws.table(nArea);
  for (const auto& [name, rule] : aUnique) {
    const int order = rule.order;
    const size_t i = position(name);
    if (i == std::string::npos || order <= 0) continue;
    CEditFld& f = *aFields[i];
    // a number (a bank's) is sought by its value, deleted records included, the form's own left out
    if (working_[i].isNumber()) {
      if (codeHeld(*this, f, working_[i], order, false, rule.prefix)) {
        say(host_, {"Codice [" + expr::toText(working_[i]) + "] gi\xE0 esistente."});
        nIdx = i;
        return false;
      }
      continue;
    }
    if (!working_[i].isText()) continue;
    if (rule.emptyAllowed && trimBlanks(working_[i].asText()).empty()) continue;
    std::string code = working_[i].asText();
    if (f.fieldIndex() >= 0) code = padRight(code, t->field(static_cast<size_t>(f.fieldIndex())).width);
    const std::string prefix = rule.prefix ? rule.prefix(*this) : std::string();
    // every record holding the code, those marked deleted too; the form's own record does not count
    const int before = t->order();
    const bool hidden = t->deletedHidden();
    t->setDeletedHidden(false);
    uint64_t holders = 0;
    if (t->setOrder(order)) {
      auto n = t->countKeys(prefix + code);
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
  for (const auto& [name, rule] : aUnique) {
    const size_t i = position(name);
    if (i == std::string::npos || !(working_[i].isText() || working_[i].isNumber())) continue;
    const std::string shown(working_[i].isText() ? std::string(trimRight(working_[i].asText()))
                                                 : std::string(trimBlanks(expr::toText(working_[i]))));
    if (rule.emptyAllowed && trimBlanks(shown).empty()) continue;
    const std::string code = (rule.prefix ? rule.prefix(*this) : std::string()) + shown;
    if (!t->lockKey(code)) {
      releaseCodes();
      say(host_, {"Codice [" + shown + "] in scrittura da altro utente.", "Riprovare tra poco."});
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
  // what the record adds to the list's footer as stored (a new one, nothing): the footer follows the change
  // without summing the list again
  const std::optional<CBROWSE::Contribution> counted =
      oBrow && oBrow->lTotali ? oBrow->contribution(appending ? 0 : nRecord) : std::nullopt;
  ws.select(nArea);
  // 2: the work that goes with the write, the record as stored
  if (writeUnit.before && !writeUnit.before(*this, appending)) {
    ws.select(nArea);
    if (appending) {
      // the record appended for the write is taken back; when the work before the write already moved the
      // table (and so wrote it blank), it stays marked deleted
      if (!t->cancelAppend() && t->goTo(nRecord) && !t->eof()) {
        (void)t->setDeleted(true);
        (void)t->flush();
        (void)t->unlockRecord(nRecord);
      }
      locked_ = false;
    } else {
      (void)t->goTo(nRecord);
    }
    releaseCodes();
    return false;
  }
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
  // what was set is forgotten, what was typed stays in the form
  auto forget = [&] {
    (void)t->discardChange();
    if (appending) (void)t->cancelAppend();
    releaseCodes();
    if (writeUnit.undo) writeUnit.undo(*this, appending);
    if (appending) locked_ = false;
  };
  if (writeUnit.complete && !writeUnit.complete(*this, appending)) {
    ws.select(nArea);
    forget();  // the work has said why
    return false;
  }
  ws.select(nArea);
  (void)t->goTo(nRecord);
  if (!(lFlushSoon ? t->flushSoon() : t->flush())) {
    // the record could not be written
    forget();
    say(host_, {"Errore di scrittura del record.", "Le modifiche sono rimaste nella finestra."});
    return false;
  }
  releaseCodes();
  // the work after the write: refused, the record goes back to what it was
  if (writeUnit.after && !writeUnit.after(*this, appending)) {
    ws.select(nArea);
    (void)t->goTo(nRecord);
    if (appending) {
      (void)t->setDeleted(true);
      locked_ = false;
    } else {
      for (size_t i = 0; i < aOldRec.size() && i < t->fieldCount(); ++i)
        if (t->field(i).type != 'M') (void)xbase::writeFieldValue(*t, i, aOldRec[i]);
    }
    (void)t->flush();
    if (writeUnit.undo) writeUnit.undo(*this, appending);
    return false;
  }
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
  if (lCommit) ws.KV_COMMIT(false, lFlushSoon);
  if (oBrow) {
    if (appending) oBrow->GoToRecord(nRecord);
    oBrow->rowWritten(nRecord, appending);
    oBrow->totalsChanged(counted, nRecord);
    // a module's list is shown once the form has closed
    if (closingAfterWrite_ && oView && oView->oBrow.get() == oBrow && !oView->weak_from_this().expired()) oBrow->owe();
    else oBrow->Refresh();
  }
  ws.select(nArea);
  (void)t->goTo(nRecord);
  if (!closingAfterWrite_) {
    const data::OldRecord now = data::snapshot(ws, nArea);
    aOldRec = now.values;
    cOldKey = now.key;
  }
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

void CEDIT::Euro() { toggleEuro(true); }

void CEDIT::Iva() { toggleIva(true); }

void CEDIT::viewsChanged() {
  if (lEuro != host_.euroView()) toggleEuro(false);
  if (lIva != host_.vatView()) toggleIva(false);
  redisplay();
}

void CEDIT::toggleEuro(bool propagate) {
  lEuro = !lEuro;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lEuro || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lEuro ? dec::round(v / kLirePerEuro, f.nEuroDec) : v * kLirePerEuro,
                                working_[i].width(), lEuro ? f.nEuroDec : working_[i].decimals());
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  propagateView(host_, propagate, [this](Host& h) { h.setEuroView(lEuro); });
  redisplay();
}

void CEDIT::toggleIva(bool propagate) {
  lIva = !lIva;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (!f.lIva || !working_[i].isNumber() || working_[i].asNumber() == 0) continue;
    const double factor = 1 + (f.vatRate ? f.vatRate() : 0) / 100;
    const double v = working_[i].asNumber();
    working_[i] = Value::number(lIva ? v * factor : v / factor, working_[i].width(), working_[i].decimals());
    original_[i] = viewed(f, lAppend ? Value::number(0) : stored(f));
  }
  propagateView(host_, propagate, [this](Host& h) { h.setVatView(lIva); });
  redisplay();
}

}  // namespace fondaco::archive
