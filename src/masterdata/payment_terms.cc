// Payment terms.
#include "masterdata/payment_terms.h"

#include <cmath>
#include <cstdio>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/labels.h"
#include "base/text.h"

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

constexpr int kTerms = 19;

std::string numbered(const char* prefix, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%02d", prefix, n);
  return b;
}

cal::Day endOfMonth(int year, int month) {
  while (month > 12) month -= 12, ++year;
  return month == 12 ? cal::fromYmd(year + 1, 1, 1) - 1 : cal::fromYmd(year, month + 1, 1) - 1;
}

double numberOf(const Value& v) { return v.isNumber() ? v.asNumber() : 0; }

}  // namespace

const std::vector<std::pair<std::string, std::string>>& paymentMethods() {
  static const std::vector<std::pair<std::string, std::string>> list{
      {"MP01", "Contanti"},          {"MP02", "Assegno"},
      {"MP03", "Assegno circolare"}, {"MP04", "Contanti Tesoreria"},
      {"MP05", "Bonifico"},          {"MP06", "Vaglia cambiario"},
      {"MP07", "Bollettino bancario"}, {"MP08", "Carta di pagamento"},
      {"MP09", "RID"},               {"MP10", "RID utenze"},
      {"MP11", "RID veloce"},        {"MP12", "RIBA"},
      {"MP13", "MAV"},               {"MP14", "Quietanza erario"},
      {"MP15", "Giroconto speciale"}, {"MP16", "Domiciliaz. bancaria"},
      {"MP17", "Domiciliaz. postale"}, {"MP18", "Bollettino di c/c postale"},
      {"MP19", "SEPA Direct Debit"}, {"MP20", "SEPA Direct Debit CORE"},
      {"MP21", "SEPA Direct Debit B2B"}, {"MP22", "Trattenuta su riscosse"},
      {"MP23", "PagoPA"},            {"RD", "Rimessa diretta"},
      {"RB", "Ricevuta bancaria"},   {"BO", "Bonifico bancario"},
      {"TR", "Tratta"},              {"RI", "RID Addebito"},
      {"AB", "Assegno bancario"},    {"AC", "Assegno circolare"},
      {"CC", "Carte credito"},       {"CO", "Contrassegno"}};
  return list;
}

std::string paymentMethodChoice(const std::pair<std::string, std::string>& method) {
  return padRight(method.first, 4) + " - " + method.second + " ";
}

std::string paymentMethodDescription(const std::string& code) {
  const std::string c(trimBlanks(code));
  for (const auto& [k, d] : paymentMethods())
    if (k == c) return d;
  return "";
}

const std::vector<std::pair<std::string, std::string>>& startModes() {
  static const std::vector<std::pair<std::string, std::string>> list{
      {"DF", "Data fattura"}, {"FM", "Fine Mese"}, {"DL", "FM+gg (D.L. n.1/2012)"}};
  return list;
}

std::string startModeDescription(const std::string& code) {
  const std::string c(trimBlanks(code));
  for (const auto& [k, d] : startModes())
    if (k == c) return d;
  return "";
}

void spreadInstalments(int count, Instalments& in) {
  count = std::clamp(count, 0, kMaxInstalments);
  const double share = count > 0 ? std::round(10000.0 / count) / 100.0 : 0;
  for (int n = 1; n <= kMaxInstalments; ++n) {
    double& s = in.shares[static_cast<size_t>(n - 1)];
    int& d = in.days[static_cast<size_t>(n - 1)];
    if (n > count) {
      s = 0;
      d = 0;
    } else if (s == 0) {
      s = share;
      d = 30 * n;
    }
  }
}

cal::Day DATASCAD(const std::string& start, int plusDays, cal::Day documentDate, int days, cal::Day reference) {
  if (documentDate == cal::kEmpty) return cal::kEmpty;
  const std::string mode(trimBlanks(start));
  cal::Day due;
  if (mode == "FM") {
    if (days % 30 == 0) {
      const cal::Ymd d = cal::toYmd(documentDate);
      due = endOfMonth(d.year, d.month + days / 30);
    } else {
      const cal::Ymd d = cal::toYmd(documentDate + days);
      due = endOfMonth(d.year, d.month);
    }
  } else if (mode == "DL") {
    const cal::Ymd r = cal::toYmd(reference == cal::kEmpty ? documentDate : reference);
    due = endOfMonth(r.year, r.month) + days;
  } else {
    due = documentDate + days;
  }
  return due + plusDays;
}

namespace {

// The instalment rule on the form's values, for `count` instalments; false (with the message) when the
// count is out of range.
bool applyRule(CEDIT& f, double count) {
  if (count < 0 || count > kMaxInstalments || count != std::floor(count)) {
    f.host().port().message({"Il numero di rate deve essere", "compreso tra 0 e " + std::to_string(kMaxInstalments) + "."},
                            "", true, 0);
    return false;
  }
  Instalments in;
  for (int n = 1; n <= kMaxInstalments; ++n) {
    in.shares[static_cast<size_t>(n - 1)] = numberOf(f.GetBuf(numbered("CpFr", n)));
    in.days[static_cast<size_t>(n - 1)] = static_cast<int>(numberOf(f.GetBuf(numbered("CpGg", n))));
  }
  spreadInstalments(static_cast<int>(count), in);
  for (int n = 1; n <= kMaxInstalments; ++n) {
    f.SetBuf(numbered("CpFr", n), Value::number(in.shares[static_cast<size_t>(n - 1)], 6, 2));
    f.SetBuf(numbered("CpGg", n), Value::number(in.days[static_cast<size_t>(n - 1)], 3, 0));
  }
  f.redisplay();
  return true;
}

}  // namespace

std::shared_ptr<archive::CVIEW2> paymentTermsModule(archive::Host& host, archive::ViewArgs args) {
  return archive::CVIEW2::make(host, std::move(args), "tabella tipi di pagamento", [](archive::CVIEW2& v) {
    v.aOpen = {"001S", "005S", "003S", "013S", "019S"};
    v.WBrowse(83, 11, 30);
    v.WClip(86, 11, 49);
    v.WEdit(84, 0, 65);
    v.WRicl(85, 0, 65);
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      archive::Z_SETLABL(b, {Label{"CpCodice", "Codice", "999"}, Label{"CpDescri", "Descrizione"},
                             Label{"CpFrazio", "Rate", "@R  99 "}});
      if (CEditFld* code = b.fieldNamed("CpCodice")) code->nOrder = 1;
      return true;
    };
    // beside the browse: the method and start mode with their descriptions, the instalments
    v.bSetClip = [](archive::CClip& clip, CVIEW& view) {
      data::Workspace* ws = &view.host().workspace();
      auto field = [&](const std::string& name) { return std::make_shared<CEditFld>(name, ws, kTerms); };
      auto described = [&](const char* name, const char* head, std::string (*describe)(const std::string&)) {
        auto f = field(name);
        f->cHead = head;
        auto raw = std::make_shared<CEditFld>(name, ws, kTerms);
        f->bData = [raw, describe](const Value*) {
          const Value v = raw->get();
          const std::string code(trimBlanks(v.isText() ? v.asText() : std::string()));
          const std::string d = describe(code);
          return Value::text(d.empty() ? code : code + " - " + d);
        };
        return f;
      };
      clip.aFields.clear();
      clip.aFields.push_back(described("CpTipo", "Modal. pagam.:", &paymentMethodDescription));
      clip.aFields.push_back(described("CpStart", "Inizio pagam.:", &startModeDescription));
      auto count = field("CpFrazio");
      count->cHead = "Numero rate .:";
      count->cPicture = "99";
      clip.aFields.push_back(count);
      for (int n = 1; n <= kMaxInstalments; ++n) {
        auto share = field(numbered("CpFr", n));
        share->cHead = "frazione rata " + numbered("", n) + " (%):";
        share->cPicture = "@e 999.99";
        clip.aFields.push_back(share);
        auto days = field(numbered("CpGg", n));
        days->cHead = "  giorni .........:";
        days->cPicture = "999";
        clip.aFields.push_back(days);
      }
    };
    v.bRet = archive::returnField("cpCodice");
    v.bSetEdit = [](CWin& w, CVIEW&) {
      auto& form = static_cast<CEDIT&>(w);
      std::vector<Label> general{{"cpCodice", "Codice ..........: ", "999"},
                                 {"cpDescri", "Descrizione .....: "},
                                 {"cpTipo", "Modal. pagamento : "},
                                 {"cpStart", "Inizio pagamento : "},
                                 {"cpFrazio", "Numero rate .....: ", "99"},
                                 {"PiuGiorni", "Aggiungi gg. ....: ", "999"}};
      std::vector<Label> dues;
      for (int n = 1; n <= kMaxInstalments; ++n) {
        dues.push_back({numbered("CpFr", n), "frazione rata " + numbered("", n) + " (%) : ", "@e 999.99"});
        dues.push_back({numbered("CpGg", n), "  giorni ............: ", "999"});
      }
      archive::Z_SETLABL(form, {ClsFold{"&Generale", general, {}, 0}, ClsFold{"&Scadenze", dues, {}, 0}});
      if (CEditFld* code = form.fieldNamed("cpCodice")) {
        archive::insertOnly(*code);
        code->bValid = [](const Value& typed, CWin* win, CEditFld&) {
          auto& f = *static_cast<CEDIT*>(win);
          if (!f.lAppend) return true;
          return !f.host().workspace().KV_EXIST(kTerms, Value::number(numberOf(typed), 3, 0), std::string("lFound"),
                                                false, std::vector<int>{1}, false);
        };
      }
      if (CEditFld* method = form.fieldNamed("cpTipo")) {
        method->nType = archive::kind::kCombo;
        for (const auto& m : paymentMethods()) method->aValori.push_back(Value::text(paymentMethodChoice(m)));
        method->bDefault = [](CWin*) { return Value::text("RD  "); };
      }
      if (CEditFld* start = form.fieldNamed("cpStart")) {
        start->nType = archive::kind::kRadio;
        for (const auto& [code, descr] : startModes()) start->aValori.push_back(Value::text(code + " "));
        start->cToolTip = "DF = Data fattura, FM = Fine Mese, DL = FM+gg (D.L. n.1/2012)";
        start->bDefault = [](CWin*) { return Value::text("DF"); };
      }
      if (CEditFld* count = form.fieldNamed("cpFrazio")) {
        count->bDefault = [](CWin*) { return Value::number(kMaxInstalments, 2, 0); };
        count->bValid = [](const Value& typed, CWin* win, CEditFld&) {
          return applyRule(*static_cast<CEDIT*>(win), numberOf(typed));
        };
      }
      // an instalment's share and days are entered only within the number of instalments
      for (int n = 1; n <= kMaxInstalments; ++n)
        for (const char* prefix : {"CpFr", "CpGg"})
          if (CEditFld* f = form.fieldNamed(numbered(prefix, n)))
            f->bWhen = [n](const Value&, CWin* win, CEditFld&) {
              return n <= numberOf(static_cast<CEDIT*>(win)->GetBuf("cpFrazio"));
            };
      form.bControl = [](CEDIT& f, bool canWrite) {
        return !canWrite || applyRule(f, numberOf(f.GetBuf("cpFrazio")));
      };
      // beside the method and the start mode, their descriptions, following either
      auto describe = [](CEDIT& f) {
        auto code = [&f](const char* name) {
          const Value v = f.GetBuf(name);
          return v.isText() ? v.asText() : std::string();
        };
        f.Relate("cpTipo", paymentMethodDescription(code("cpTipo")));
        f.Relate("cpStart", startModeDescription(code("cpStart")));
      };
      form.bOnDisp = describe;
      for (const char* name : {"cpTipo", "cpStart"})
        if (CEditFld* f = form.fieldNamed(name)) f->bChange = [&form, describe](const Value&, CEditFld&) { describe(form); };
      return true;
    };
  });
}

expr::Value M_PAGAM(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return paymentTermsModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

}  // namespace fondaco::masterdata
