// The free search (`CRicLib2`, base `CRicLib`): F5 of every module, a form over the module's table with an
// operator beside each field. It steps through the matching records one by one, or turns the browse into a
// list of them through a temporary index of their own (the search filter), removed with Ctrl+F11.
//
// Every value the user types reaches the condition as a literal (texts through expr::quoteLiteral, numbers
// and dates in their own forms), so no typed text can change what the condition means.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/edit_form.h"

namespace fondaco::archive {

class CBROWSE;
class CVIEW;

// The operators, in the order the combo box offers them ("@ Range" only for numbers and dates).
const std::vector<std::string>& searchOperators(bool withRange);

class CRicLib : public CEDIT {
 public:
  // The form over `browse`'s table, with the fields already in `aFields` (one per table field, or as the
  // module arranged them).
  CRicLib(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view);

  // Inserts the operator and range inputs, then opens the form (blank inputs, always appending).
  bool Execute(bool append) override;

  // The condition built from the inputs (the conjunction of one clause per input whose operator is not
  // "?"); "" when none was given.
  std::string Key();
  // 1: the whole table; 2: the rows of the browse. Nothing happens without a clause.
  bool Convalida(int mode);
  bool Convalida() override { return Convalida(2); }
  // Leaves the form, the browse on the last record found (or where it was when the form opened).
  void Esc() override;
  // "F2=Nuova ricerca ": every input blank, the count forgotten.
  void Clear();
  // Range inputs show only when their operator is "@" (or they hold a value).
  bool shown(int i) override;
  // A value input is named after its field for screen readers ("Descrizione (valore)", "... (fino a)").
  ui::FormField formField(int i) override;

  uint64_t nRecs = 0;
  std::string cKey;
  bool lNoFiltro = true;
  // The bound on the condition's length: it keeps a search's evaluation within reason.
  static constexpr size_t kMaxCondition = 16384;

 private:
  // The operator's input of the value input `field` (npos when none), and its operator character.
  size_t operatorOf(size_t field) const;
  char operatorChar(size_t op);
  size_t rangeOf(size_t field) const;
  // The one-by-one scan; the search filter.
  void oneByOne(int mode, const std::string& condition);
  uint32_t startRecord_ = 0, lastFound_ = 0;
};

// The search filter on a browse: a temporary index in the user's folder of the records of the browse's range
// that meet its row condition and `condition` (a condition that does not compile is reported and the index
// holds every row), the main order chosen among the sortable columns, the browse switched to it, the command
// "^F11 = Rimuovi filtro". False when nothing changed.
bool Elenco(CBROWSE& browse, const std::string& condition);
// Removes it: the orders, searches, range and row condition of the browse as they were, the index deleted.
void RemoveSearchFilter(CBROWSE& browse);

}  // namespace fondaco::archive
