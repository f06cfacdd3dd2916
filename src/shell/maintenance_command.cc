// The "Servizio" menu's maintenance commands ("Manutenzione indici", "Compattamento archivi"): who may run
// them, the confirmation, the choice between the whole management and one file, and the run with progress.
#include <algorithm>

#include "base/text.h"
#include "data/maintenance.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "shell/capp.h"

namespace fondaco::shell {

namespace tables = data::tables;

// The answer comes from the USER_MAN field of the rights table, looked up with the user id padded
// to nLenUserId. Only a text that trims to "S" lets the user through; a table that cannot be
// opened therefore ends in the refusal message.
bool CAPP::maintenanceAllowed() {
  const expr::Value id = expr::Value::text(padRight(std::string(trimBlanks(User)), static_cast<size_t>(settings_.nLenUserId)));
  expr::Value right;
  {
    // The inner block ends the life of `use` before the alert waits for the user.
    data::TableUse use(*oDb);
    if (use.open({tables::shared(tables::kRights)}))
      right = oDb->KV_GETFLD(tables::kRights, std::string("USER_MAN"), id);
  }
  if (right.isText() && trimBlanks(right.asText()) == "S") return true;
  KV_ALERT(port(), "Utente non abilitato a questa operazione.");
  return false;
}

// Manutenz and Compatta: the same steps, rebuilding ("M") or rebuilding and packing ("A").
void CAPP::maintain(bool pack, bool lNoAsk) {
  // The order matters: maintenanceAllowed dereferences oDb, so the null test comes first.
  if (!oDb || !maintenanceAllowed()) return;
  Intesta(pack ? "Compattamento archivi" : "Riallineamento indici");
  if (!lNoAsk && !KV_YESNO(port(), pack ? "Confermi Compattamento ?" : "Confermi Manutenzione ?")) {
    Intesta();
    return;
  }
  data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
  const char mode = pack ? 'A' : 'M';
  // With no management selected only two system tables are treated; the profiles take 'A' even
  // when the indexes alone are rebuilt.
  if (std::string(trimBlanks(xGEST)).empty()) {
    maintenance.Indicizza({tables::maintenance(tables::kManagements, pack ? 'A' : 'M'),
                           tables::maintenance(tables::kProfiles, 'A')});
  } else {
    // Stays 1, the whole management, when nothing is to be asked. A closed dialog gives 0, which
    // matches neither branch below, so nothing runs.
    int choice = 1;
    if (!lNoAsk) {
      AlertOptions o;
      o.buttons = {pack ? "Completo" : "Completa", "File"};
      o.title = "Seleziona";
      choice = KV_ALERT(port(), "Seleziona", o).value_or(0);
    }
    if (choice == 1) {
      maintenance.KV_MANUT(nStep, mode);
    } else if (choice == 2) {
      // the per-file choice: one catalogue table by its file name
      ui::Prompt p;
      p.title = "Gestione Files";
      ui::PromptField f;
      f.label = "Nome ....: ";
      f.width = 12;
      std::vector<int> rows;
      if (oDb->ensureCatalogue()) {
        // Row 1 is left out because table 1 is the catalogue itself, open here and being read.
        for (uint32_t r = 2; r <= oDb->table(1)->recordCount(); ++r) {
          if (!oDb->catalogueRow(static_cast<int>(r))) continue;
          std::string name = oDb->KV_GETDBF(static_cast<int>(r), true);
          if (name.empty()) continue;
          // The row number keeps two rows with the same file name apart, and `rows` grows in step
          // with the choices.
          f.choices.push_back(name + " (" + std::to_string(r) + ")");
          rows.push_back(static_cast<int>(r));
        }
      }
      if (!f.choices.empty()) {
        f.value = f.choices.front();
        p.fields.push_back(f);
        if (port().prompt(p)) {
          // The prompt returns the chosen text, so its position leads back to the row: with rows
          // 2, 3 and 5 listed, the third choice has index 2 and gives row 5. A text that is not in
          // the list runs nothing.
          auto it = std::find(p.fields[0].choices.begin(), p.fields[0].choices.end(), p.fields[0].value);
          if (it != p.fields[0].choices.end()) {
            const int row = rows[static_cast<size_t>(it - p.fields[0].choices.begin())];
            maintenance.Indicizza({data::tableNumber(row) + mode});
          }
        }
      }
    }
  }
  Intesta();
}

void CAPP::Manutenz(bool lNoAsk) { maintain(false, lNoAsk); }

void CAPP::Compatta(bool lNoAsk) { maintain(true, lNoAsk); }

}  // namespace fondaco::shell
