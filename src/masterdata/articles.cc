// The articles screen: its declaration, the price derivation, the filter dialog and its row condition.
#include "masterdata/articles.h"

#include "masterdata/stock_links.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/tables.h"
#include "expr/picture.h"
#include "masterdata/families.h"
#include "masterdata/vat_codes.h"
#include "xbase/table.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CVIEW;
using archive::FormField;
using archive::Screen;
using expr::Value;
using expr::numberOf;
using expr::textOf;
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

// Display pictures shared by the form, the panel and the stock bar, so that a value looks the same
// in each.
constexpr const char* kAmount = "@E ###,###,###";
constexpr const char* kQuantity = "@E 999999.99";
constexpr const char* kPercent = "@E 999.99";
constexpr const char* kDiscount = "@E 99.99";

// What one opening of the module keeps: the code it was opened on, the last filter asked.
struct Context {
  std::string code;
  ArticleFilter filter;
};

// A module opened by another screen's lookup has no context of its own yet: it gets an empty one.
Context* contextOf(CVIEW& v) {
  if (!v.context.has_value()) v.context = Context{};
  // The pointer form of any_cast gives null when the context holds another type, so callers test
  // the result.
  return std::any_cast<Context>(&v.context);
}


// The fields of the filter's condition, found once: the condition then reads each record's bytes.
class Condition {
 public:
  // upperText_ is built from f_.text, not from the moved-from parameter; this works because f_ is
  // declared before upperText_. A field the table lacks gets a negative index.
  Condition(ArticleFilter filter, const xbase::Table& t) : f_(std::move(filter)), upperText_(cp::upper(f_.text)) {
    fam_ = t.fieldIndex("CodFam"), sub_ = t.fieldIndex("CodSotFam"), esis_ = t.fieldIndex("Esis");
    esis1_ = t.fieldIndex("Esis1"), last_ = t.fieldIndex("UltimoAcq"), vat_ = t.fieldIndex("CodIva");
    descr_ = t.fieldIndex("Descr");
  }
  // The fields the condition reads, in the order `holds` takes their bytes.
  std::vector<size_t> fields() const {
    // Positions are fixed for `holds`: 0 family, 1 subfamily, 2 and 3 the quantities on hand, 4
    // last purchase, 5 VAT code, 6 description. A missing field would shift those after it, so the
    // list fits `holds` only when complete() is true.
    std::vector<size_t> out;
    for (int f : {fam_, sub_, esis_, esis1_, last_, vat_, descr_})
      if (f >= 0) out.push_back(static_cast<size_t>(f));
    return out;
  }
  bool complete() const { return fam_ >= 0 && sub_ >= 0 && esis_ >= 0 && esis1_ >= 0 && last_ >= 0 && vat_ >= 0 && descr_ >= 0; }
  // The same condition on a record's bytes as stored (`fields()` order), read without the record.
  bool holds(const std::vector<std::string_view>& v) const {
    // An empty wanted code sets no limit. The stored bytes are trimmed but the wanted code is not,
    // so it must arrive without padding.
    auto same = [](std::string_view bytes, const std::string& wanted) { return wanted.empty() || trimBlanks(bytes) == wanted; };
    if (!same(v[0], f_.family) || !same(v[1], f_.subfamily) || !same(v[5], f_.vat)) return false;
    auto number = [](std::string_view bytes) {
      // strtod needs a terminated string, which a view into the record does not give. A blank
      // field counts as 0.
      const std::string text(trimBlanks(bytes));
      return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
    };
    // The sum decides, not either part: 5 and -5 make 0 and the article is left out.
    if (f_.onHand && !(number(v[2]) + number(v[3]) > 0)) return false;
    if (f_.from != cal::kEmpty || f_.to != cal::kEmpty) {
      // Both limits are inclusive. An article with no purchase date fails as soon as either limit
      // is set.
      const cal::Day d = trimBlanks(v[4]).empty() ? cal::kEmpty : cal::fromDtos(v[4]);
      if (f_.from != cal::kEmpty && (d == cal::kEmpty || d < f_.from)) return false;
      if (f_.to != cal::kEmpty && (d == cal::kEmpty || d > f_.to)) return false;
    }
    // Both sides are in upper case, and the text may stand anywhere in the description.
    if (!upperText_.empty() && cp::upper(v[6]).find(upperText_) == std::string::npos) return false;
    return true;
  }
  // The same tests on the record the table stands on. It has to agree with `holds`, or a list
  // narrowed by family would show other articles than one filtered row by row; change the two
  // together.
  bool operator()(const xbase::Table& t) const {
    auto same = [&t](int field, const std::string& wanted) {
      // A missing field passes while nothing is asked of it and fails once a code is wanted.
      return wanted.empty() || (field >= 0 && trimBlanks(t.raw(static_cast<size_t>(field))) == wanted);
    };
    if (!same(fam_, f_.family) || !same(sub_, f_.subfamily) || !same(vat_, f_.vat)) return false;
    // on hand is what the screen shows: both components
    if (f_.onHand && !(esis_ >= 0 && esis1_ >= 0 &&
                       t.number(static_cast<size_t>(esis_)) + t.number(static_cast<size_t>(esis1_)) > 0))
      return false;
    if (f_.from != cal::kEmpty || f_.to != cal::kEmpty) {
      // A table without the date field is treated as if the date were empty, so a set limit
      // excludes the article.
      const cal::Day d = last_ >= 0 ? t.date(static_cast<size_t>(last_)) : cal::kEmpty;
      if (f_.from != cal::kEmpty && (d == cal::kEmpty || d < f_.from)) return false;
      if (f_.to != cal::kEmpty && (d == cal::kEmpty || d > f_.to)) return false;
    }
    if (!upperText_.empty()) {
      if (descr_ < 0) return false;
      const std::string descr = cp::upper(t.raw(static_cast<size_t>(descr_)));
      if (descr.find(upperText_) == std::string::npos) return false;
    }
    return true;
  }

 private:
  ArticleFilter f_;
  std::string upperText_;
  int fam_, sub_, esis_, esis1_, last_, vat_, descr_;
};

// The rate of the VAT code on the article the table stands on (the list, the panel), or of the code typed in
// the module's open form.
double rowRate(CVIEW& v) {
  xbase::Table* t = v.host().workspace().table(tables::kArticles);
  if (!t || t->eof()) return 0;
  return vatRate(v.host().workspace(), t->trimmedText("CodIva"));
}
double formRate(CVIEW& v) {
  // Reads the form's buffer, so a VAT code just typed counts before the record is saved. With no
  // edit form open the cast gives null and the list's row decides.
  if (auto* form = dynamic_cast<CEDIT*>(v.oEdit.get())) return vatRate(v.host().workspace(), textOf(form->GetBuf("CodIva")));
  return rowRate(v);
}

// Zero passes, and so does a value that is not a number.
bool notNegative(CEDIT&, const Value& v) { return !v.isNumber() || v.asNumber() >= 0; }
constexpr const char* kNotNegative = "Il valore non pu\xF2 essere negativo.";

// A markup left with a value other than zero gives its list's price.
FormField markup(int n, std::string label) {
  // `n` is captured by value because the hook runs long after this function has returned.
  return {.field = "Ricarico" + std::to_string(n), .label = std::move(label), .picture = kPercent,
          .valid = notNegative, .validMessage = kNotNegative,
          .after = [n](CEDIT& f, const Value& typed) {
            // With a purchase price of 10 and a markup of 25, price `n` becomes 12.5. A markup of
            // 0 gives no price and leaves a typed one alone. The hook sits on the markup, so
            // changing the purchase price alone recalculates nothing.
            if (auto price = derivedPrice(numberOf(f.GetBuf("PrezzoAcq")), numberOf(typed)))
              f.SetBuf("Prezzo" + std::to_string(n), Value::number(*price, 13, 3));
          }};
}

// An amount follows the VAT view at the rate of the form's code. With `typed` false it becomes a
// display field and needs no check on its value.
FormField amount(std::string field, std::string label, bool typed = true) {
  FormField f{.field = std::move(field), .label = std::move(label), .picture = kAmount,
              .control = typed ? archive::Control::kInput : archive::Control::kDisplay, .euro = true, .vat = true,
              .vatRate = formRate};
  if (typed) {
    f.valid = notNegative;
    f.validMessage = kNotNegative;
  }
  return f;
}

FormField percent(std::string field, std::string label, const char* picture) {
  return {.field = std::move(field), .label = std::move(label), .picture = picture, .valid = notNegative,
          .validMessage = kNotNegative};
}

std::string describeFamily(CVIEW& v, const std::string& code) { return familyDescription(v.host().workspace(), code); }
std::string describeSubfamily(CVIEW& v, const std::string& family, const std::string& code) {
  if (code.empty()) return "";
  // A subfamily is identified together with its family, each part padded to four: family "A" and
  // code "B" give "A   B   ". Without the padding the second part would start in the wrong column.
  return data::describeCode(v.host().workspace(), tables::kSubfamilies, 1, padRight(family, 4) + padRight(code, 4), "Descr");
}
std::string describeVat(CVIEW& v, const std::string& code) {
  // No code means no description, without a lookup; otherwise the key is padded to five
  // characters.
  return code.empty() ? "" : data::describeCode(v.host().workspace(), tables::kVatCodes, 1, padRight(code, 5), "IvDescri");
}

// The bar below the list: on hand, ordered, available, committed, each of its two components together.
void stockBar(CBROWSE& b, bool create) {
  xbase::Table* t = b.host().workspace().table(tables::kArticles);
  // These zeros are what the bar shows when the table is missing or stands past its end.
  double esis = 0, ordi = 0, impe = 0;
  if (t && !t->eof()) {
    esis = t->number("Esis") + t->number("Esis1");
    ordi = t->number("Ordi") + t->number("Ordi1");
    impe = t->number("Impe") + t->number("Impe1");
  }
  auto shown = [](double v) { return expr::transform(Value::number(v), kQuantity); };
  // Available is on hand less committed, leaving out what is ordered: 12 on hand and 5 committed
  // show 7.
  b.DispSotto({{{"Esistenza...: ", shown(esis)}, {"   Ordinato..: ", shown(ordi)}},
               {{"Disponibile.: ", shown(esis - impe)}, {"   Impegnato.: ", shown(impe)}}},
              create);
}

// The articles of the filter's family (and subfamily) that meet it, from the order of family, subfamily and
// code and the bytes of the fields the condition reads: the list need not walk the whole table.
std::function<std::optional<std::vector<uint32_t>>(CBROWSE&)> familyArticles(std::shared_ptr<Condition> condition,
                                                                             const ArticleFilter& filter) {
  // Padding keeps family "AB" from also matching "ABC", since the prefix then holds the blanks
  // that follow the code.
  std::string prefix = padRight(filter.family, 4);
  if (!filter.subfamily.empty()) prefix += padRight(filter.subfamily, 4);
  // The function outlives this call, so it holds its own copy of the prefix and a share of the
  // condition.
  return [prefix, condition](CBROWSE& b) -> std::optional<std::vector<uint32_t>> {
    constexpr int kFamilyOrder = 4;
    xbase::Table* t = b.host().workspace().table(tables::kArticles);
    // No value means that this shortcut cannot be used, which differs from an empty list, meaning
    // that no article matches.
    if (!t || t->tagCount() < kFamilyOrder || !condition->complete()) return std::nullopt;
    // The scan uses the same table the list stands on, so its order and record are noted here and
    // put back at the end.
    const int order = t->order();
    const uint32_t record = t->eof() ? 0 : t->recNo();
    std::optional<std::vector<uint32_t>> out;
    if (t->setOrder(kFamilyOrder)) {
      std::vector<uint32_t> records;
      auto walked = t->scanKeys(prefix, condition->fields(), [&](uint32_t r, const std::vector<std::string_view>& v) {
        // The scan supplies values in fields() order, the order `holds` expects. Returning true
        // afterwards goes on to the next key.
        if (condition->holds(v)) records.push_back(r);
        return true;
      });
      // A scan that failed leaves `out` empty, so a partial set is not taken for the full answer.
      if (walked) out = std::move(records);
    }
    // the list's order (with its own range) and record as they were
    (void)t->setOrder(order);
    (void)t->goTo(record);
    return out;
  };
}

// The listing (F6): the order asked, then the articles chosen; code, family, description, VAT code and the three
// quantities for the printed outputs, every field but the series, the colour and the change stamp for the
// spreadsheet.
bool articlesListing(archive::Listing& l, CVIEW& v) {
  archive::Host& h = v.host();
  const int order = h.port().choose(
      "Ordinamento della stampa", {"1 - per codice articolo", "2 - per descrizione articolo", "3 - per famiglia/sottofamiglia"}, 1);
  if (order <= 0) return false;
  StockLinks::ArticleChoice chosen;
  // The selection is an optional link. An answer without a value abandons the listing, while an
  // empty condition inside it lets every undeleted article through.
  if (stockLinks().articleSelection) {
    auto c = stockLinks().articleSelection(h);
    if (!c) return false;
    chosen = *c;
  }
  xbase::Table* t = h.workspace().table(tables::kArticles);
  if (!t) return false;
  // The third choice maps to order 4, the family, subfamily and code order that familyArticles
  // walks too.
  l.order = order == 1 ? 1 : order == 2 ? 2 : 4;
  l.byKeys = false;
  l.firstRow = l.lastRow = 0;  // the whole table in that order
  if (l.header.size() > 1) l.header[1] = {{"Elenco articoli"}, false};
  l.gridLines = true;
  auto field = [&h](const std::string& name) { return archive::fieldValue(h.workspace(), tables::kArticles, name); };
  auto sum = [t](const char* a, const char* b) -> std::function<Value()> {
    // The indices are found once for the whole listing, and a missing field adds 0. The result
    // reads the table through a plain pointer, so the table must stay open while the listing runs.
    const int i = t->fieldIndex(a), k = t->fieldIndex(b);
    return [t, i, k]() -> Value {
      const double x = i < 0 ? 0 : t->number(static_cast<size_t>(i)), y = k < 0 ? 0 : t->number(static_cast<size_t>(k));
      return Value::number(dec::round(x + y, 2), 11, 2);
    };
  };
  // Called for the row the table stands on. Deleted records are dropped before the user's choice
  // is asked.
  l.rowCondition = [t, chosen] {
    if (t->deleted()) return false;
    if (!chosen) return true;
    auto txt = [t](const char* name) {
      const int i = t->fieldIndex(name);
      return i < 0 ? std::string() : std::string(trimBlanks(t->raw(static_cast<size_t>(i))));
    };
    return chosen(txt("CodArt"), txt("CodFam"), txt("CodSotFam"), txt("Disattivo"));
  };
  l.columns.clear();
  if (cp::upper(l.output) == "X") {
    // Names are compared in upper case, so the spelling in the table's structure does not matter.
    static const std::vector<std::string> kLeftOut = {"SERIE", "COLORE", "FLAGMOD", "FLAGDATA", "FLAGORA", "FLAGUSR",
                                                      "FLAGDATAI", "FLAGORAI", "FLAGUSRI"};
    // Columns follow the table's own structure, so a field added to the table appears in the
    // spreadsheet without a change here, unless it is named above.
    for (size_t i = 0; i < t->fieldCount(); ++i) {
      const std::string name = t->field(i).name;
      if (std::find(kLeftOut.begin(), kLeftOut.end(), cp::upper(name)) != kLeftOut.end()) continue;
      archive::ListingColumn c;
      c.field = c.heading = name;
      c.value = field(name);
      l.columns.push_back(std::move(c));
    }
    return true;
  }
  const char* quantity = "@E 9999999.99";
  l.columns = {{.heading = "Cod.Art.", .picture = "@!", .field = "CodArt", .value = field("CodArt"), .width = 13},
               {.heading = "fam.", .picture = "@!", .field = "CodFam", .value = field("CodFam"), .width = 4},
               {.heading = "sot.", .picture = "@!", .field = "CodSotFam", .value = field("CodSotFam"), .width = 4},
               {.heading = "Descrizione", .field = "Descr", .value = field("Descr"), .width = 50},
               {.heading = "Iva", .field = "CodIva", .value = field("CodIva"), .width = 5},
               {.heading = "Esistenza", .picture = quantity, .value = sum("Esis", "Esis1"), .width = 10},
               {.heading = "Ordinato", .picture = quantity, .value = sum("Ordi", "Ordi1"), .width = 10},
               {.heading = "Impegnato", .picture = quantity, .value = sum("Impe", "Impe1"), .width = 10}};
  return true;
}

}  // namespace

// Looks up the field indices at each call, which suits a single record. applyArticleFilter builds
// one condition and reuses it for all rows.
bool articleMeets(const ArticleFilter& filter, const xbase::Table& articles) { return Condition(filter, articles)(articles); }

std::optional<double> derivedPrice(double purchase, double markup) {
  // Without a markup there is nothing to derive, and no value tells the caller to keep the present
  // price; returning 0 would overwrite it.
  if (markup == 0) return std::nullopt;
  // A purchase price of 80 with a markup of 12.5 gives 80 * 1.125 = 90, rounded to three decimals
  // as the price fields are set.
  return dec::round(purchase * (1 + markup / 100), 3);
}

// Points into the view's own context, so it must not be kept beyond the view.
const ArticleFilter* articleFilterOf(CVIEW& view) {
  const Context* c = contextOf(view);
  return c ? &c->filter : nullptr;
}

void applyArticleFilter(CVIEW& view, const ArticleFilter& filter) {
  // Stored before the list is looked for, so the filter is remembered even when none is open yet.
  if (Context* c = contextOf(view)) c->filter = filter;
  if (!view.oBrow) return;
  CBROWSE& b = *view.oBrow;
  xbase::Table* t = view.host().workspace().table(tables::kArticles);
  // Cleared first, because candidates chosen for an earlier family would hide articles of the new
  // filter.
  b.bCandidates = nullptr;
  if (filter.any() && t) {
    // Shared by the row condition and the family scan, both of which live on in the list after
    // this function returns.
    auto condition = std::make_shared<Condition>(filter, *t);
    b.bFor = [condition, t] { return (*condition)(*t); };
    // Needs a family, since the order begins with it. Other filters go without candidates and rely
    // on the row condition.
    if (!filter.family.empty()) b.bCandidates = familyArticles(condition, filter);
  } else {
    b.bFor = nullptr;
  }
  // The cached rows belong to the previous filter, so they go before the list finds its top and
  // bottom again; totals and drawing come last, on the new set.
  b.ResetCache();
  b.GoTopBotSafe(true);
  if (b.lTotali) b.Totali();
  b.Refresh();
}

void articleFilterDialog(CVIEW& view) {
  Context* c = contextOf(view);
  if (!c) return;
  archive::Host& host = view.host();
  const ArticleFilter& last = c->filter;
  // The remembered values are proposed again, padded to their input widths.
  Value fam = Value::text(padRight(last.family, 4)), sub = Value::text(padRight(last.subfamily, 4));
  Value onHand = Value::logical(last.onHand), from = Value::date(last.from), to = Value::date(last.to);
  Value vat = Value::text(padRight(last.vat, 5)), descr = Value::text(padRight(last.text, 50));
  // The entries point at the local values above, which therefore must live until Run has returned
  // and the answers are read.
  std::vector<archive::ReadEntry> entries{
      {.label = "Famiglia .......: ", .variable = &fam, .picture = "@!", .name = "fam"},
      {.label = "Sottofamiglia ..: ", .variable = &sub, .picture = "@!", .name = "sot"},
      {.label = "Esistenti ......: ", .variable = &onHand, .name = "esi"},
      {.label = "Da data acquisto: ", .variable = &from, .name = "dal"},
      {.label = " a data acquisto: ", .variable = &to, .name = "al"},
      {.label = "Codice IVA .....: ", .variable = &vat, .picture = "@!", .name = "iva"},
      {.label = "Descrizione ....: ", .variable = &descr, .name = "des"}};
  archive::CRead dialog(host, std::move(entries), "[ Seleziona Articoli ]", true, archive::windows::kArticleFilter,
                        [&host](archive::CRead& d) {
                          // The lookups are attached from the dialog's callback, where its fields
                          // can be found by name. The subfamily's lookup is given "fam", the field
                          // that holds the family it depends on.
                          if (auto* f = d.fieldNamed("fam")) archive::CLookUp::attach(*f, familyLookup(host));
                          if (auto* f = d.fieldNamed("sot")) archive::CLookUp::attach(*f, subfamilyLookup(host, "fam"));
                          if (auto* f = d.fieldNamed("iva")) archive::CLookUp::attach(*f, vatCodeLookup(host, true));
                          return true;
                        });
  ArticleFilter chosen;
  if (dialog.Run()) {
    chosen.family = textOf(fam);
    // A subfamily means nothing without its family, so it is dropped when the family is empty.
    chosen.subfamily = chosen.family.empty() ? "" : textOf(sub);
    // The tick may come back as a logical or in the check box's own form, and both are accepted.
    chosen.onHand = onHand.isLogical() ? onHand.asLogical() : archive::CEditFld::checkBoxTicked(onHand);
    // Anything that is not a date counts as no limit.
    chosen.from = from.isDate() ? from.asDate() : cal::kEmpty;
    chosen.to = to.isDate() ? to.asDate() : cal::kEmpty;
    chosen.vat = textOf(vat);
    chosen.text = textOf(descr);
  } else {
    // abandoned: the condition goes, the values typed before stay proposed
    chosen = c->filter;
    applyArticleFilter(view, ArticleFilter{});
    c->filter = chosen;
    return;
  }
  applyArticleFilter(view, chosen);
}

// One of the stock screens of the article the list stands on.
void openArticleLink(CVIEW& view, const std::function<void(archive::Host&, const std::string&)>& link) {
  // An unset link tells the user that the screen is not available and ends there.
  if (!link) {
    view.host().port().message({"Non ancora disponibile"}, "", true, 0);
    return;
  }
  const std::string key = currentArticleKey(view);
  // Covers an empty table, where the key is empty, and a record whose code parts are all blank,
  // where it is 21 blanks.
  if (trimBlanks(key).empty()) return;
  link(view.host(), key);
}

// Built once, at the first call, and shared by every opening and lookup. Whatever belongs to a
// single opening must therefore stay in the view's Context; the callbacks get the view or form
// they work on as an argument.
const Screen& articlesScreen() {
  using archive::Column;
  using archive::Control;
  using archive::PanelLine;
  static const std::vector<archive::FormPage> form{
      {"Dati &Anagrafici",
       {{.field = "CodArt", .label = "Codice articolo", .picture = "@!",
         .unique = archive::Unique{.insertOnly = false},
         .initial = [](CEDIT& f) {
           // The code the module was opened with is proposed as the article's initial code. A form
           // without a view has no context, so it starts blank.
           const Context* c = f.oView ? contextOf(*f.oView) : nullptr;
           return Value::text(padRight(c ? c->code : std::string(), 13));
         }},
        {.field = "Disattivo", .label = "Disattivo", .picture = "@!", .control = Control::kCheckBox},
        {.field = "Descr", .label = "Descrizione"},
        {.field = "Descr2", .label = "Descrizione estesa"},
        {.field = "FlagDes2", .label = "Non stampa su docum.", .control = Control::kCheckBox,
         .tip = "Se spuntato non stampa la descrizione estesa sui documenti"},
        {.field = "UM", .label = "Unit\xE0 di misura", .picture = "@!"},
        {.field = "CodFam", .label = "Famiglia", .picture = "@!",
         .lookup = [](archive::Host& h) { return familyLookup(h); }},
        {.field = "CodSotFam", .label = "  Sottofamiglia", .picture = "@!",
         .lookup = [](archive::Host& h) { return subfamilyLookup(h, "CodFam"); }},
        {.field = "CodIva", .label = "Codice IVA", .picture = "@!",
         .lookup = [](archive::Host& h) { return vatCodeLookup(h, false); }}}},
      {"&Listino Standard",
       {amount("PrezzoAcq", "Prezzo acquisto"), markup(1, "Ricarico 1 (%)"), markup(2, "         2 (%)"),
        markup(3, "         3 (%)"), amount("Prezzo1", "Prezzo 1"), amount("Prezzo2", "       2"),
        amount("Prezzo3", "       3"), percent("Sconto1", "Sconto 1 (%)", kDiscount),
        percent("Sconto2", "       2 (%)", kDiscount), percent("Sconto3", "       3 (%)", kDiscount),
        // kept by the stock update: shown, never typed
        amount("CosMedio", "Costo medio", false)}},
      {"Altri &dati",
       {{.field = "Etichette", .label = "Stampa etichette", .control = Control::kCheckBox,
         .initial = [](CEDIT&) { return Value::text("S"); }},
        {.field = "TempiCons", .label = "Giorni approvvig."}}}};
  // Built by a function run on the spot, because the three markups, prices and discounts are added
  // in loops.
  static const std::vector<PanelLine> panel = [] {
    auto money = [](std::string field, std::string label) {
      // The panel shows the list's current record, hence rowRate, where the form's amounts use
      // formRate.
      return PanelLine{.field = std::move(field), .label = std::move(label), .picture = kAmount, .euro = true,
                       .vat = true, .vatRate = rowRate};
    };
    std::vector<PanelLine> lines{
        {.field = "Descr2", .label = "Descrizione estesa", .page = "Dati &Anagrafici"},
        {.field = "FlagDes2", .label = "Non stampa su docum."},
        {.field = "UM", .label = "Unit\xE0 di misura"},
        {.field = "CodFam", .label = "Famiglia", .describe = describeFamily},
        {.field = "CodSotFam", .label = "  Sottofamiglia",
         .describe = [](CVIEW& v, const std::string& code) {
           // The description needs the family as well as the code handed in, so the family is read
           // from the row the list stands on.
           xbase::Table* t = v.host().workspace().table(tables::kArticles);
           return describeSubfamily(v, t && !t->eof() ? t->trimmedText("CodFam") : std::string(), code);
         }},
        {.field = "CodIva", .label = "Codice IVA", .describe = describeVat},
        {.field = "TempiCons", .label = "Giorni approvvig."}};
    lines.push_back(money("PrezzoAcq", "Prezzo acquisto"));
    // Among the price lines just the first carries a page title, the same text as the form's
    // second page.
    lines.back().page = "&Listino Standard";
    for (int n = 1; n <= 3; ++n)
      lines.push_back({.field = "Ricarico" + std::to_string(n), .label = n == 1 ? "Ricarico 1 (%)" : "         " + std::to_string(n) + " (%)",
                       .picture = kPercent});
    for (int n = 1; n <= 3; ++n)
      lines.push_back(money("Prezzo" + std::to_string(n), n == 1 ? "Prezzo 1" : "       " + std::to_string(n)));
    for (int n = 1; n <= 3; ++n)
      lines.push_back({.field = "Sconto" + std::to_string(n), .label = n == 1 ? "Sconto 1 (%)" : "       " + std::to_string(n) + " (%)",
                       .picture = kDiscount});
    lines.push_back(money("CosMedio", "Costo medio"));
    // Shown in the panel and the list but absent from the form, so it cannot be typed there.
    lines.push_back({.field = "UltimoAcq", .label = "Ultimo acquisto"});
    return lines;
  }();
  static const Screen s{
      .name = "articoli",
      .title = "Tabella articoli",
      .table = tables::kArticles,
      .tables = {tables::kCodeTables, tables::kFamilies, tables::kSubfamilies, tables::kVatCodes, tables::kRows,
                 tables::kStock, tables::kPartyArticles},
      .windows = archive::windows::kArticles,
      .browseRows = 14,
      .browseCols = 70,
      .formCols = 90,
      .columns = {{"CodArt", "Codice", "@!", 1},
                  // the descriptions narrower than their fields and the long headings on two lines, so that
                  // the list shows every column beside its panel
                  {"Descr", "Descrizione", "", 2, "", false, 20},
                  {"Descr2", "Descr.;aggiuntiva", "", 0, "", false, 12},
                  {"CodFam", "Fam.", "@!", 4},
                  {"CodSotFam", "Sot.", "@!"},
                  {"UM", "UM", "@!"},
                  {"UltimoAcq", "Ultimo;acquisto", "", 3},
                  {"Disattivo", "Disattivo", "@!"}},
      .panel = panel,
      .panelCols = 40,
      .form = form,
      .returns = "CodArt",
      // the situations and movements of the article: the stock screens, given when the program starts
      .commands = {{.caption = "F7 = Clienti/Fornitori", .key = keys::kF7,
                    .run = [](CVIEW& v) { openArticleLink(v, stockLinks().articleParties); },
                    .message = "Clienti/Fornitori", .hotName = "F7"},
                   {.caption = "F8 = Situazione magazzino", .key = keys::kF8,
                    .run = [](CVIEW& v) { openArticleLink(v, stockLinks().situation); },
                    .message = "Situazione di magazzino", .hotName = "F8"},
                   {.caption = "F9 = Movimenti", .key = keys::kF9,
                    .run = [](CVIEW& v) { openArticleLink(v, stockLinks().articleMovements); },
                    .message = "Movimenti per articolo", .hotName = "F9"},
                   {.caption = "^F5= Filtro su articoli", .key = keys::kCtrlF5, .run = articleFilterDialog,
                    .message = "Filtro su articoli", .whenEmpty = true, .hotName = "Filter"}},
      .bar = {{.caption = " Iva inclusa ",
               .checked = [](CVIEW& v) { return v.host().vatView(); },
               .toggled = [](CVIEW& v, bool on) { v.host().setVatView(on); },
               .tip = "Prezzi e importi con l'IVA del codice dell'articolo"}},
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            // the list opens on the code it was given (the first row past the end), with the stock bar below
            auto init = b.bInit;
            // The handler already in place is copied and called first, so its work is kept. The
            // view is captured by reference and must outlive the list.
            b.bInit = [init, &view](CBROWSE& browse) {
              if (init) init(browse);
              const Context* c = contextOf(view);
              if (c && !trimBlanks(c->code).empty()) {
                // The search runs on a cursor of its own, so the list's table does not move unless
                // a record is found.
                auto cursor = view.host().workspace().newCursor(tables::kArticles);
                if (cursor && cursor->setOrder(1)) {
                  auto found = cursor->seek(Value::text(c->code), true);
                  // If the search ends past the last record, the list stays where it opened.
                  if (found && !cursor->eof()) browse.GoToRecord(cursor->recNo());
                }
              }
              stockBar(browse, true);
            };
            auto idle = b.bOnIdle;
            b.bOnIdle = [idle, &view](CBROWSE& browse) {
              if (idle) idle(browse);
              // Redrawn on idle so that the quantities follow the row the user has moved to.
              stockBar(browse, false);
              // The host owns the VAT view, so the check box is set from it again here in case it
              // was switched elsewhere.
              browse.SetBarControl(" Iva inclusa ", view.host().vatView());
            };
          },
      .onForm =
          [](CEDIT& form, CVIEW&) {
            // The VAT code is required on every save. An empty first price is just a warning, and
            // that only while a new article is being added.
            form.aNoEmpty = {{.field = "CodIva", .text = "aliquota IVA"},
                             {.field = "Prezzo1", .text = "prezzo", .when = [](CEDIT& f, archive::CEditFld&) { return f.lAppend; },
                              .warn = true, .page = 2}};
            // the descriptions of the codes beside their inputs
            form.bOnDisp = [](CEDIT& f) {
              // Descriptions are read through the view's workspace, so a form without a view shows
              // none.
              if (!f.oView) return;
              // Taken from the buffer, so the subfamily is described under the family now typed,
              // not the saved one.
              const std::string family = textOf(f.GetBuf("CodFam"));
              f.Relate("CodFam", describeFamily(*f.oView, family));
              f.Relate("CodSotFam", describeSubfamily(*f.oView, family, textOf(f.GetBuf("CodSotFam"))));
              f.Relate("CodIva", describeVat(*f.oView, textOf(f.GetBuf("CodIva"))));
            };
            // The command is added to this form alone, so the window handed back is a CEDIT and
            // the static_cast holds.
            form.AddCmd(archive::ClsCmd("F8 = Iva inclusa/esclusa", keys::kF8,
                                        [](archive::CWin& w, CVIEW*, archive::CEditFld*) { static_cast<CEDIT&>(w).Iva(); },
                                        "Prezzi con o senza IVA", true, true, "Iva"));
          },
      .report = articlesListing};
  return s;
}

std::shared_ptr<CVIEW> articlesModule(archive::Host& host, archive::ViewArgs args, std::string code) {
  // Sets the code to open on and an empty filter. It has to happen before `args` is moved into
  // buildScreen.
  args.context = Context{std::move(code), {}};
  return archive::buildScreen(host, std::move(args), articlesScreen());
}

expr::Value M_ARTIC(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu, std::string code) {
  // The temporary pointer keeps the module alive until Run returns, then the module is released.
  return articlesModule(host, {lRetSel, std::move(xFiltro), lFromMenu}, std::move(code))->Run();
}

std::shared_ptr<archive::CLookUp> articleLookup(archive::Host& host) {
  return archive::screenLookup(host, articlesScreen(), 5, false);
}

StockLinks& stockLinks() {
  // One shared set, created at first use and returned by reference. The screen's commands read it
  // when a key is pressed, so links assigned after the screen was built still work.
  static StockLinks links;
  return links;
}

std::string currentArticleKey(CVIEW& view) {
  xbase::Table* t = view.host().workspace().table(tables::kArticles);
  // No current article gives an empty key, which openArticleLink takes as nothing to open.
  if (!t || t->eof()) return {};
  // Fixed widths of 13, 4 and 4 make 21 characters: code "A1" without series or colour is "A1" and
  // 19 blanks. Each part is padded so that the next starts at its own column.
  return padRight(t->trimmedText("CodArt"), 13) + padRight(t->trimmedText("Serie"), 4) +
         padRight(t->trimmedText("Colore"), 4);
}

}  // namespace fondaco::masterdata
