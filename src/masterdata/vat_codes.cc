// VAT codes.
#include "masterdata/vat_codes.h"

#include <cctype>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CEditFld;
using archive::ClsFold;
using archive::CVIEW;
using archive::CWin;
using archive::Label;
using expr::Value;

namespace {
constexpr int kVat = data::tables::kVatCodes;
// Shared by the list column, the form and the search, so that a rate looks the same in each.
constexpr const char* kRatePicture = "@ER   99.99 ";
}  // namespace

// Position carries the meaning: the form's initial value 1 and the form check's test for 1 both
// stand for the first entry, normal VAT, so reordering the list would change what stored numbers
// mean.
const std::vector<std::string>& vatTreatments() {
  static const std::vector<std::string> list{" iva normale   ", " non detraibile", " non imponibile", " esente        ",
                                             " escluso       ", " split payment ", " non soggetto  "};
  return list;
}

// Each entry opens with a code padded with blanks to five characters; a new record starts on five
// blanks, which is the first entry's code.
const std::vector<std::string>& vatNatures() {
  static const std::vector<std::string> list{
      "     - Iva Normale",
      "N1   - escluse ex art. 15",
      "N2.1 - non soggette ad IVA (artt. da 7 a 7-septies del DPR 633/72)",
      "N2.2 - non soggette - altri casi",
      "N3.1 - non imponibili - esportazioni",
      "N3.2 - non imponibili - cessioni intracomunitarie",
      "N3.3 - non imponibili - cessioni verso San Marino",
      "N3.4 - non imponibili - operaz. assimilate alle cessioni all'esport.",
      "N3.5 - non imponibili - a seguito di dichiarazioni d'intento",
      "N3.6 - non imponibili - altre operazioni (no plafond)",
      "N4   - esenti",
      "N5   - regime del margine / IVA non esposta in fattura",
      "N6.1 - inv. contabile - cessione di rottami e materiali di recupero",
      "N6.2 - inv. contabile - cessione di oro e argento puro",
      "N6.3 - inv. contabile - subappalto nel settore edile",
      "N6.4 - inv. contabile - cessione di fabbricati",
      "N6.5 - inv. contabile - cessione di telefoni cellulari",
      "N6.6 - inv. contabile - cessione di prodotti elettronici",
      "N6.7 - inv. contabile - prestazioni comparto edile e settori connessi",
      "N6.8 - inv. contabile - operazioni settore energetico",
      "N6.9 - inv. contabile - altri casi",
      "N7   - IVA assolta in altro stato UE"};
  return list;
}

double proposedRate(const std::string& code) {
  const std::string c(trimBlanks(code));
  // The scan takes the leading digits and at most one point, because `find` gives the position of
  // the first point only: "1.2.3" stops after "1.2", and "N4" stops at once with n = 0.
  size_t n = 0;
  while (n < c.size() && (std::isdigit(static_cast<unsigned char>(c[n])) || (c[n] == '.' && c.find('.') == n))) ++n;
  // The prefix is cut out before the conversion because atof would read on into an exponent:
  // "10E2" gives 10 here, not 1000.
  return n == 0 ? 0 : std::atof(c.substr(0, n).c_str());
}

double vatRate(data::Workspace& ws, const std::string& code) {
  if (trimBlanks(code).empty()) return 0;
  data::TableUse use(ws);
  // The table is opened only when the workspace does not already have it in use; a failed opening
  // gives 0, the same answer as an unknown code.
  if (!ws.inUse(kVat) && !use.open({data::tables::shared(kVat)})) return 0;
  // The lookup runs between KV_TOTALAMB and KV_RIPRIAMB, so a return added after this point must
  // hand `saved` back first.
  const auto saved = ws.KV_TOTALAMB();
  // The code is trimmed and then padded to five characters to make the search key: "22" becomes
  // "22" and three blanks.
  const Value v = ws.KV_GETFLD(kVat, std::string("ivAliquota"), Value::text(padRight(std::string(trimBlanks(code)), 5)), 1,
                               false, false);
  ws.KV_RIPRIAMB(saved);
  // A result that is not a number counts as 0, so a caller cannot tell a missing code from one
  // whose rate really is 0.
  return v.isNumber() ? v.asNumber() : 0;
}

// The declaration is built on the first call and the same object is returned from then on; its
// callbacks capture nothing and work only on the form they are passed.
const archive::Screen& vatCodesScreen() {
  using archive::Control;
  using archive::FormField;
  using archive::Unique;
  static const std::vector<std::string> treatments(vatTreatments().begin(), vatTreatments().end());
  static const std::vector<std::string> natures(vatNatures().begin(), vatNatures().end());
  static const archive::Screen s{
      .name = "iva",
      .title = "tabella IVA",
      .table = data::tables::kVatCodes,
      .windows = archive::windows::kVatCodes,
      .browseRows = 10,
      .browseCols = 43,
      .formCols = 100,
      .columns = {{"IvCodice", "Codice", "@!", 1}, {"IvDescri", "Descrizione"}, {"IvAliquota", "Aliquota", kRatePicture},
                  {"IvaFlag", "Flag"}, {"Natura", "Natura"}},
      .form = {{"&Generale",
                {// a new code: its own, and its rate proposed from it
                 {.field = "IvCodice", .label = "Codice IVA", .picture = "@!", .unique = Unique{},
                  .after = [](CEDIT& f, const Value& typed) {
                    // Typing "22" puts 22.00 into the rate and "N4" puts 0, replacing whatever the
                    // rate's buffer held.
                    f.SetBuf("IvAliquota", Value::number(proposedRate(typed.isText() ? typed.asText() : std::string()), 5, 2));
                  }},
                 {.field = "IvDescri", .label = "Descrizione"},
                 {.field = "IvAliquota", .label = "Aliquota (%)", .picture = kRatePicture,
                  .valid = [](CEDIT&, const Value& typed) { return !typed.isNumber() || typed.asNumber() >= 0; },
                  .validMessage = "L'aliquota non pu\xF2 essere negativa."},
                 {.field = "IvaFlag", .label = "Tipo IVA", .control = Control::kCombo, .choices = treatments,
                  .initial = [](CEDIT&) { return Value::number(1, 1, 0); }},
                 {.field = "Natura", .label = "Natura", .picture = "@!", .control = Control::kCombo, .choices = natures,
                  .initial = [](CEDIT&) { return Value::text("     "); }, .tip = "Vedi codici da tabella AdE"}}}},
      // the free search: code, description, rate and treatment
      .search = std::vector<archive::FormPage>{{"&Generale",
                                                {{.field = "IvCodice", .label = "Codice IVA", .picture = "@!"},
                                                 {.field = "IvDescri", .label = "Descrizione"},
                                                 {.field = "IvAliquota", .label = "Aliquota (%)", .picture = kRatePicture},
                                                 {.field = "IvaFlag", .label = "Tipo IVA"}}}},
      .returns = "ivCodice",
      // a rate of 0 needs its reason: a nature code, and a treatment other than normal VAT
      .onForm = [](CEDIT& form, CVIEW&) {
        // Example: a new code "N4" is proposed the rate 0 and starts with a blank nature and
        // treatment 1, so it is refused until both are changed, for instance to nature N4 and
        // treatment 4 (esente).
        form.bControl = [](CEDIT& f, bool canWrite) {
          if (!canWrite) return true;
          const Value rate = f.GetBuf("IvAliquota");
          // A rate other than 0 ends the check here; a rate that is not a number goes on to the
          // next tests as if it were 0.
          if (rate.isNumber() && rate.asNumber() != 0) return true;
          const Value nature = f.GetBuf("Natura");
          if (!nature.isText() || trimBlanks(nature.asText()).empty()) {
            f.host().port().message({"Natura IVA non definita."}, "", true, 0);
            return false;
          }
          const Value flag = f.GetBuf("IvaFlag");
          // A treatment that is not a number is refused like 1, since neither explains the missing
          // tax.
          if (!flag.isNumber() || flag.asNumber() == 1) {
            f.host().port().message({"Flag non valido."}, "", true, 0);
            return false;
          }
          return true;
        };
      },
      .listingLayout = 3};
  return s;
}

std::shared_ptr<CVIEW> vatCodesModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), vatCodesScreen());
}

std::shared_ptr<archive::CLookUp> vatCodeLookup(archive::Host& host, bool okEmpty) {
  return archive::screenLookup(host, vatCodesScreen(), 2, okEmpty);
}

// The filter is taken by value and moved into the arguments; the temporary pointer keeps the
// module alive until Run returns.
expr::Value M_TAIVA(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return vatCodesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

}  // namespace fondaco::masterdata
