// VAT codes.
#include "masterdata/vat_codes.h"

#include <cctype>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/labels.h"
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
constexpr int kVat = 16;
constexpr const char* kRatePicture = "@ER   99.99 ";
}  // namespace

const std::vector<std::string>& vatTreatments() {
  static const std::vector<std::string> list{" iva normale   ", " non detraibile", " non imponibile", " esente        ",
                                             " escluso       ", " split payment ", " non soggetto  "};
  return list;
}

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
  size_t n = 0;
  while (n < c.size() && (std::isdigit(static_cast<unsigned char>(c[n])) || (c[n] == '.' && c.find('.') == n))) ++n;
  return n == 0 ? 0 : std::atof(c.substr(0, n).c_str());
}

double vatRate(data::Workspace& ws, const std::string& code) {
  if (trimBlanks(code).empty()) return 0;
  data::TableUse use(ws);
  if (!ws.inUse(kVat) && !use.open({data::tables::shared(kVat)})) return 0;
  const auto saved = ws.KV_TOTALAMB();
  const Value v = ws.KV_GETFLD(kVat, std::string("ivAliquota"), Value::text(padRight(std::string(trimBlanks(code)), 5)), 1,
                               false, false);
  ws.KV_RIPRIAMB(saved);
  return v.isNumber() ? v.asNumber() : 0;
}

std::shared_ptr<CVIEW> vatCodesModule(archive::Host& host, archive::ViewArgs args) {
  return CVIEW::make(host, std::move(args), "tabella IVA", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "003S", "013S", "016S"};
    v.WBrowse(76, 10, 43);
    v.WEdit(77, 0, 100);
    v.WRicl(78, 0, 100);
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      archive::Z_SETLABL(b, {Label{"IvCodice", "Codice", "@!"}, Label{"IvDescri", "Descrizione"},
                             Label{"IvAliquota", "Aliquota", kRatePicture}, Label{"IvaFlag", "Flag"},
                             Label{"Natura", "Natura"}});
      if (CEditFld* code = b.fieldNamed("IvCodice")) code->nOrder = 1;
      b.firstRowWhenPastTheEnd();
      return true;
    };
    // the free search: code, description, rate and treatment
    v.bSetRicl = [](CWin& form, CVIEW&) {
      archive::Z_SETLABL(form, {ClsFold{"&Generale",
                                        {{"IvCodice", "Codice IVA ....: ", "@!"},
                                         {"IvDescri", "Descrizione ...: "},
                                         {"IvAliquota", "Aliquota (%) ..: ", kRatePicture},
                                         {"IvaFlag", "Tipo IVA ......: "}},
                                        {},
                                        0}});
      return true;
    };
    v.bRet = archive::returnField("ivCodice");
    v.bSetEdit = [](CWin& w, CVIEW&) {
      auto& form = static_cast<CEDIT&>(w);
      archive::Z_SETLABL(form, {ClsFold{"&Generale",
                                        {{"IvCodice", "Codice IVA ....: ", "@!"},
                                         {"IvDescri", "Descrizione ...: "},
                                         {"IvAliquota", "Aliquota (%) ..: ", kRatePicture},
                                         {"IvaFlag", "Tipo IVA ......: "},
                                         {"Natura", "Natura ........: ", "@!"}},
                                        {},
                                        0}});
      if (CEditFld* code = form.fieldNamed("IvCodice")) {
        archive::insertOnly(*code);
        // a new code: its own, and its rate proposed from it
        code->bValid = [](const Value& typed, CWin* win, CEditFld& field) {
          auto& f = *static_cast<CEDIT*>(win);
          if (!f.lAppend) return true;
          const std::string c(trimBlanks(typed.isText() ? typed.asText() : std::string()));
          if (c.empty()) return false;
          // checked again under the code's lock when the record is written
          if (!archive::CTRLCOD(f, field, typed, 1)) return false;
          f.SetBuf("IvAliquota", Value::number(proposedRate(c), 5, 2));
          f.redisplay();
          return true;
        };
      }
      if (CEditFld* rate = form.fieldNamed("IvAliquota")) {
        rate->bValid = [](const Value& typed, CWin*, CEditFld&) { return !typed.isNumber() || typed.asNumber() >= 0; };
        rate->cValidMsg = "L'aliquota non pu\xF2 essere negativa.";
      }
      if (CEditFld* flag = form.fieldNamed("IvaFlag")) {
        flag->nType = archive::kind::kCombo;
        for (const auto& t : vatTreatments()) flag->aValori.push_back(Value::text(t));
        flag->bDefault = [](CWin*) { return Value::number(1, 1, 0); };
      }
      if (CEditFld* nature = form.fieldNamed("Natura")) {
        nature->nType = archive::kind::kCombo;
        for (const auto& n : vatNatures()) nature->aValori.push_back(Value::text(n));
        nature->cToolTip = "Vedi codici da tabella AdE";
        nature->bDefault = [](CWin*) { return Value::text("     "); };
      }
      // a rate of 0 needs its reason: a nature code, and a treatment other than normal VAT
      form.bControl = [](CEDIT& f, bool canWrite) {
        if (!canWrite) return true;
        const Value rate = f.GetBuf("IvAliquota");
        if (rate.isNumber() && rate.asNumber() != 0) return true;
        const Value nature = f.GetBuf("Natura");
        if (!nature.isText() || trimBlanks(nature.asText()).empty()) {
          f.host().port().message({"Natura IVA non definita."}, "", true, 0);
          return false;
        }
        const Value flag = f.GetBuf("IvaFlag");
        if (!flag.isNumber() || flag.asNumber() == 1) {
          f.host().port().message({"Flag non valido."}, "", true, 0);
          return false;
        }
        return true;
      };
      return true;
    };
  });
}

expr::Value M_TAIVA(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return vatCodesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

}  // namespace fondaco::masterdata
