// The last numbers of the document types.
#include "documents/last_numbers.h"

#include "archive/browse.h"
#include "archive/keys.h"
#include "base/text.h"
#include "data/document_types.h"
#include "data/tables.h"

namespace fondaco::documents {

using expr::Value;
namespace keys = archive::keys;
namespace tables = data::tables;

// The screen is described once, in a static made at the first call, and the same object is
// returned from then on. So nothing in it may hold a particular host or table: its callbacks reach
// those through the view or browse they are handed.
const archive::Screen& lastNumbersScreen() {
  static const archive::Screen s{
      .name = "ultimi numeri",
      .title = "Numerazione documenti",
      .table = tables::kLastNumbers,
      .windows = archive::windows::kLastNumbers,
      .browseRows = 10,
      .browseCols = 50,
      .formCols = 50,
      .columns = {{"TipoDoc", "Tipo", "", 1},
                  {.field = "Descrizione", .heading = "Descrizione",
                   .value = [](archive::CVIEW& v) {
                     // The description is no field of the table: it is looked up from the type
                     // code of the row the table stands on. With no table, or past its end, the
                     // cell is blank.
                     xbase::Table* t = v.host().workspace().table(tables::kLastNumbers);
                     return Value::text(t && !t->eof() ? data::VEDITIPODOC(t->trimmedText("TipoDoc")) : std::string());
                   }},
                  {"UltLet", "Lettera"},
                  {"UltNum", "Numero"}},
      .form = {{"&Generale",
                {{.field = "TipoDoc", .label = "Tipo documento", .control = archive::Control::kDisplay},
                 {.field = "UltNum", .label = "Ultimo numero usato", .picture = "9999999999",
                  .valid = [](archive::CEDIT&, const Value& v) { return !v.isNumber() || v.asNumber() >= 0; },
                  .validMessage = "Il numero non pu\xF2 essere negativo."},
                 {.field = "UltLet", .label = "Lettera", .picture = "@!"}}}},
      .deletion = archive::Screen::Deletion::kNever,
      // a counter per type, made with the management: none is added here, nor sought
      .onBrowse =
          [](archive::CBROWSE& b, archive::CVIEW&) {
            // Commands are picked out by their hot key, whatever else they carry. Deletion is
            // barred separately, by `kNever` above.
            std::erase_if(b.aCmds, [](const archive::ClsCmd& c) {
              return c.nHot == keys::kF2 || c.nHot == keys::kF4 || c.nHot == keys::kF5;
            });
          }};
  return s;
}

std::shared_ptr<archive::CVIEW> M_ULTNU(archive::Host& host, bool run) {
  auto m = archive::buildScreen(host, {}, lastNumbersScreen());
  // With `run` false the caller gets the screen built but not yet run.
  if (run) m->Run(false);
  return m;
}

}  // namespace fondaco::documents
