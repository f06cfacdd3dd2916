// The numbering of documents: the number and letter proposed from table 24 (`CREANUMDOC`, `CREALETDOC`), the
// number checked across the invoice family and recorded when a header is saved (`RECONTRNUM`, `AGGULTNUM`),
// all under the numbering lock, and given back when the last document of a type is deleted.
//
// The numbering lock is a lock of its own (docs/formats/numbering.md): a code lock on table 24, taken only
// while a number is checked and recorded and the saved header brought up to date, never while a form waits
// for a person, so that it meets nobody who merely has the setup data open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "data/workspace.h"
#include "ui/port.h"

namespace fondaco::documents {

// The number proposed for a new document of the type: its counter plus one (1 when the type has no record);
// and the letter proposed, the counter's letter (two blanks when none). No lock: two users opening new
// documents at once see the same proposal, and the second to save is told the number is taken.
int64_t CREANUMDOC(data::Workspace& ws, std::string_view type);
std::string CREALETDOC(data::Workspace& ws, std::string_view type);

// The numbering lock, held for the object's life (table 24 open meanwhile). A lock another workstation
// holds is tried again, then the user is asked "Riprova"/"Annulla"; `held()` is false when they gave up.
class NumberingLock {
 public:
  NumberingLock(data::Workspace& ws, ui::UserPort& port);
  ~NumberingLock();
  NumberingLock(const NumberingLock&) = delete;
  NumberingLock& operator=(const NumberingLock&) = delete;
  bool held() const { return held_; }
  // The lock's key on table 24 (what docs/formats/numbering.md names).
  static constexpr std::string_view kKey = "NUMERAZIONE DOCUMENTI";

 private:
  data::Workspace& ws_;
  data::OpenList opened_;
  bool held_ = false;
};

// A header's number as a save sees it.
struct DocumentNumber {
  std::string type, letter;
  int64_t number = 0;
  std::string party;      // the counterparty's code
  std::string partyKind;  // "C", "F" or blank
  cal::Day date = cal::kEmpty;
  uint32_t record = 0;    // the header being changed (0: a new document)
};

// Whether another header holds the number: in the invoice family (a customer's document of "01", "02", "04",
// "06", "03") any member of the family with the same letter and number to a customer; otherwise the same
// type, letter and number, with the same supplier for "07", "08" and a supplier's "03".
bool numberTaken(data::Workspace& ws, const DocumentNumber& d);

// AGGULTNUM: the counter of the type moves to `number` when it is above it and the document is of the
// management's year, or when forced; propagated to the invoice family; "07" and a supplier's "03" never
// recorded. False when a counter's lock was refused (the document is saved all the same).
bool AGGULTNUM(data::Workspace& ws, std::string_view type, int64_t number, bool force, std::string_view partyKind,
               cal::Day date, int managementYear, bool propagate = true, bool commit = true);

// RECONTRNUM, with the numbering lock held by the caller: the number refused when taken ("Attenzione.
// Documento già esistente."), else recorded; true when it may be used.
bool RECONTRNUM(data::Workspace& ws, ui::UserPort& port, const DocumentNumber& d, int managementYear);

// A header saved with its number, the whole under the numbering lock: the number checked again (another
// workstation may have saved one since it was proposed), then `write` saves the header with d's number and the
// counter is recorded. A proposed number found taken moves on to the next free one and the user is told which;
// a number typed by hand that is taken is refused. False when the lock was not had, the number was refused or
// `write` failed: then nothing is recorded.
bool saveNumbered(data::Workspace& ws, ui::UserPort& port, DocumentNumber& d, bool proposed, int managementYear,
                  const std::function<bool(const DocumentNumber&)>& write);

// A deleted document that held its type's counter gives its number back, under the numbering lock: the
// counter of the type (and of its family) set to the number less one. Any other deletion leaves a gap. False
// when the lock was not had (the number stays used).
bool giveBackNumber(data::Workspace& ws, ui::UserPort& port, std::string_view type, int64_t number,
                    std::string_view partyKind, cal::Day date, int managementYear);

}  // namespace fondaco::documents
