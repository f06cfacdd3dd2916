// Payment terms.
#include "masterdata/payment_terms.h"

#include <cmath>
#include <cstdio>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "data/tables.h"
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

// Two digits with a leading zero, as the instalment fields are named: "CpFr" and 3 give "CpFr03".
// With an empty prefix it gives the bare "03" used in the labels.
std::string numbered(const char* prefix, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%02d", prefix, n);
  return b;
}

// The month may run past 12 and is carried into the years: 2024 and 14 become February 2025, whose
// last day is the one before 1 March, the 28th. Taking the day before the next month's first
// leaves leap years to the calendar. A month below 1 is not adjusted.
cal::Day endOfMonth(int year, int month) {
  while (month > 12) month -= 12, ++year;
  // December goes to 1 January of the next year, since month + 1 would be 13.
  return month == 12 ? cal::fromYmd(year + 1, 1, 1) - 1 : cal::fromYmd(year, month + 1, 1) - 1;
}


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
  // Padding to four puts the two-letter codes in line with the "MP" ones and matches the form's
  // initial value, "RD  ".
  return padRight(method.first, 4) + " - " + method.second + " ";
}

std::string paymentMethodDescription(const std::string& code) {
  // Stored codes may carry trailing blanks, so "RD  " must be trimmed to match "RD". The
  // comparison is otherwise exact, upper and lower case included.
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
  // Multiplying by 10000 and dividing by 100 rounds the percentage to two decimals: 3 instalments
  // give 33.33 each. They add up to 99.99, and the remainder is not put on any of them. A count of
  // 0 is kept away from the division.
  const double share = count > 0 ? std::round(10000.0 / count) / 100.0 : 0;
  for (int n = 1; n <= kMaxInstalments; ++n) {
    double& s = in.shares[static_cast<size_t>(n - 1)];
    int& d = in.days[static_cast<size_t>(n - 1)];
    // Clearing what lies beyond the count means that lowering it and raising it again brings back
    // the default shares, not the ones typed before.
    if (n > count) {
      s = 0;
      d = 0;
    } else if (s == 0) {
      // A zero share marks an instalment as still to be filled, and its days are then replaced
      // too. Shares already present are not rebalanced: with 50 and 50, raising the count from 2
      // to 3 gives 50, 50 and 33.33, the third at 90 days.
      s = share;
      d = 30 * n;
    }
  }
}

cal::Day DATASCAD(const std::string& start, int plusDays, cal::Day documentDate, int days, cal::Day reference) {
  // Without a document date there is no due date, even when a reference date is given.
  if (documentDate == cal::kEmpty) return cal::kEmpty;
  const std::string mode(trimBlanks(start));
  cal::Day due;
  if (mode == "FM") {
    // Multiples of 30 are counted as months, not days. An invoice of 31 January at 30 days falls
    // due at the end of February; adding 30 real days would land in March and give the end of that
    // month. Zero days give the end of the document's own month.
    if (days % 30 == 0) {
      const cal::Ymd d = cal::toYmd(documentDate);
      due = endOfMonth(d.year, d.month + days / 30);
    } else {
      // Other terms add the real days first: 10 January plus 45 is 24 February, so the due date is
      // the end of February.
      const cal::Ymd d = cal::toYmd(documentDate + days);
      due = endOfMonth(d.year, d.month);
    }
  } else if (mode == "DL") {
    const cal::Ymd r = cal::toYmd(reference == cal::kEmpty ? documentDate : reference);
    // Here the days start from the end of the month instead of being rounded up to one: a
    // reference date of 10 March at 30 days gives 31 March plus 30, which is 30 April.
    due = endOfMonth(r.year, r.month) + days;
  } else {
    // "DF" has no test of its own, so a blank or unknown mode is also worked out from the document
    // date.
    due = documentDate + days;
  }
  // The extra days come after the rounding to the month's end and are not rounded again: a due
  // date of 31 March with 10 more days becomes 10 April.
  return due + plusDays;
}

namespace {

// The instalment rule on the form's values, for `count` instalments; false (with the message) when the
// count is out of range.
bool applyRule(CEDIT& f, double count) {
  // The comparison with floor refuses a count such as 2.5, and the whole check comes before the
  // cast to int below. Zero is accepted and clears every instalment.
  if (count < 0 || count > kMaxInstalments || count != std::floor(count)) {
    f.host().port().message({"Il numero di rate deve essere", "compreso tra 0 e " + std::to_string(kMaxInstalments) + "."},
                            "", true, 0);
    return false;
  }
  // The values come from the form's buffers, not from the record, so shares typed but not yet
  // saved are kept by the rule.
  Instalments in;
  for (int n = 1; n <= kMaxInstalments; ++n) {
    in.shares[static_cast<size_t>(n - 1)] = numberOf(f.GetBuf(numbered("CpFr", n)));
    in.days[static_cast<size_t>(n - 1)] = static_cast<int>(numberOf(f.GetBuf(numbered("CpGg", n))));
  }
  spreadInstalments(static_cast<int>(count), in);
  // All twelve are written back, also those beyond the count, so that their zeros replace old
  // values. Three digits are enough for the default days, which reach 30 × 12 = 360.
  for (int n = 1; n <= kMaxInstalments; ++n) {
    f.SetBuf(numbered("CpFr", n), Value::number(in.shares[static_cast<size_t>(n - 1)], 6, 2));
    f.SetBuf(numbered("CpGg", n), Value::number(in.days[static_cast<size_t>(n - 1)], 3, 0));
  }
  f.redisplay();
  return true;
}

}  // namespace

// The screen is described once, in statics built at the first call; the lists it takes its
// contents from must be declared before it. The instalment rule acts at three points: when the
// count is validated, when the form is checked, and in the condition that opens the instalment
// fields.
const archive::Screen& paymentTermsScreen() {
  using archive::Control;
  using archive::FormField;
  using archive::PanelLine;
  // beside the list: the method and start mode with their descriptions, the instalments
  static const std::vector<PanelLine> panel = [] {
    std::vector<PanelLine> lines{
        {"CpTipo", "Modal. pagam.:", "", [](CVIEW&, const std::string& c) { return paymentMethodDescription(c); }},
        {"CpStart", "Inizio pagam.:", "", [](CVIEW&, const std::string& c) { return startModeDescription(c); }},
                                 {"CpFrazio", "Numero rate .:", "99"}};
    for (int n = 1; n <= kMaxInstalments; ++n) {
      lines.push_back({numbered("CpFr", n), "frazione rata " + numbered("", n) + " (%):", "@e 999.99"});
      lines.push_back({numbered("CpGg", n), "  giorni .........:", "999"});
    }
    return lines;
  }();
  static const std::vector<std::string> methods = [] {
    std::vector<std::string> items;
    for (const auto& m : paymentMethods()) items.push_back(paymentMethodChoice(m));
    return items;
  }();
  static const std::vector<std::string> starts = [] {
    std::vector<std::string> items;
    // The radio buttons carry the code alone; its description is shown beside the field by
    // `describe` below.
    for (const auto& [code, descr] : startModes()) items.push_back(code + " ");
    return items;
  }();
  // an instalment's share and days are entered only within the number of instalments
  static const std::vector<FormField> dues = [] {
    std::vector<FormField> fields;
    for (int n = 1; n <= kMaxInstalments; ++n) {
      // `n` is captured by value because the condition runs long after the loop has ended. The
      // count is read from the form each time, so with 3 typed the fields of instalments 4 to 12
      // are passed over at once.
      auto within = [n](CEDIT& f) { return n <= numberOf(f.GetBuf("cpFrazio")); };
      fields.push_back({.field = numbered("CpFr", n), .label = "frazione rata " + numbered("", n) + " (%)",
                        .picture = "@e 999.99", .when = within});
      fields.push_back({.field = numbered("CpGg", n), .label = "  giorni", .picture = "999", .when = within});
    }
    return fields;
  }();
  static const archive::Screen s{
      .name = "pagamenti",
      .title = "tabella tipi di pagamento",
      .table = data::tables::kPaymentTerms,
      .windows = archive::windows::kPaymentTerms,
      .browseRows = 11,
      .browseCols = 30,
      .formCols = 65,
      .columns = {{"CpCodice", "Codice", "999", 1}, {"CpDescri", "Descrizione"}, {"CpFrazio", "Rate", "@R  99 "}},
      .panel = panel,
      .panelCols = 49,
      .form = {{"&Generale",
                {{.field = "cpCodice", .label = "Codice", .picture = "999", .unique = archive::Unique{}},
                 {.field = "cpDescri", .label = "Descrizione"},
                 {.field = "cpTipo", .label = "Modal. pagamento", .control = Control::kCombo, .choices = methods,
                  .initial = [](CEDIT&) { return Value::text("RD  "); }},
                 {.field = "cpStart", .label = "Inizio pagamento", .control = Control::kRadio, .choices = starts,
                  .initial = [](CEDIT&) { return Value::text("DF"); },
                  .tip = "DF = Data fattura, FM = Fine Mese, DL = FM+gg (D.L. n.1/2012)"},
                 {.field = "cpFrazio", .label = "Numero rate", .picture = "99",
                  .initial = [](CEDIT&) { return Value::number(kMaxInstalments, 2, 0); },
                  .valid = [](CEDIT& f, const Value& typed) { return applyRule(f, numberOf(typed)); }},
                 {.field = "PiuGiorni", .label = "Aggiungi gg.", .picture = "999"}}},
               {"&Scadenze", dues}},
      .returns = "cpCodice",
      .onForm = [](CEDIT& form, CVIEW&) {
        // The rule runs again when the form is checked, which fills any share set back to zero
        // since the count was typed. When nothing can be written it is skipped, so that merely
        // looking at a record does not alter the form.
        form.bControl = [](CEDIT& f, bool canWrite) { return !canWrite || applyRule(f, numberOf(f.GetBuf("cpFrazio"))); };
        // beside the method and the start mode, their descriptions, following either
        auto describe = [](CEDIT& f) {
          auto code = [&f](const char* name) {
            const Value v = f.GetBuf(name);
            // A buffer that is not text yields an empty code, for which both description functions
            // return "".
            return v.isText() ? v.asText() : std::string();
          };
          f.Relate("cpTipo", paymentMethodDescription(code("cpTipo")));
          f.Relate("cpStart", startModeDescription(code("cpStart")));
        };
        form.bOnDisp = describe;
        // Showing the descriptions on display alone would leave the old text after a new choice,
        // so both fields also call `describe` on change. The form is captured by reference by a
        // callback held in one of its own fields.
        for (const char* name : {"cpTipo", "cpStart"})
          if (CEditFld* f = form.fieldNamed(name)) f->bChange = [&form, describe](const Value&, CEditFld&) { describe(form); };
      },
      .listingLayout = 3};
  return s;
}

std::shared_ptr<archive::CVIEW2> paymentTermsModule(archive::Host& host, archive::ViewArgs args) {
  // The cast is not checked at run time: it relies on buildScreen making a CVIEW2 for this screen.
  return std::static_pointer_cast<archive::CVIEW2>(archive::buildScreen(host, std::move(args), paymentTermsScreen()));
}

expr::Value M_PAGAM(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  // The temporary shared pointer lives to the end of the full expression, so the module exists for
  // the whole of Run().
  return paymentTermsModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

}  // namespace fondaco::masterdata
