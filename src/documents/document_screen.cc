// The document entry screen.
#include "documents/document_screen.h"

#include <array>
#include <map>
#include <optional>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/document_types.h"
#include "data/tables.h"
#include "documents/document_service.h"
#include "documents/numbering.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "masterdata/articles.h"
#include "masterdata/code_tables.h"
#include "masterdata/destinations.h"
#include "masterdata/families.h"
#include "masterdata/payment_terms.h"
#include "masterdata/parties.h"
#include "masterdata/reasons.h"
#include "masterdata/stock_links.h"
#include "masterdata/type_choice.h"
#include "masterdata/vat_codes.h"
#include "warehouse/stock_update.h"
#include "xbase/cursor.h"

namespace fondaco::documents {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CVIEW;
using archive::Screen;
using expr::Value;
using expr::numberOf;
using expr::textOf;
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

// Whole-lira picture, the default of the text overload of shown() and the one given to the lire
// amounts of the header form. The summary uses it only while the euro view is off; with that view
// on it takes a picture with two decimals.
constexpr const char* kAmount = "@E ###,###,###,###";

// What one opening of the screen keeps: its type and its document object.
struct Context {
  // A Context is made once per call of documentScreen and kept by shared pointer in the view's
  // context. openHeader hands the same pointer to the header's view, so the rows, the header form
  // and the summary share one document object, one set of settings and one current key. The type
  // is the two-digit text, "01" to "09", that the type tests below compare with.
  std::string type;
  std::shared_ptr<CLSDOCUM> doc;
  DocumentSettings settings;
  // Zero stands for no insertion pending. The Shift+F2 command sets it just before opening the
  // form, and the form's set-up takes it and puts it back to zero.
  int insertAt = 0;  // Shift+F2: the number the new row takes, the rows from it moved one down
  bool inserting = false;  // the row being typed goes before the current one
  // Empty means nothing was filled since the form was opened. For a row being changed, fillArticle
  // then compares with the article code the form first read.
  std::string lastFilled;  // the article last filled into the row form: confirmed again, it is not filled again
  bool printingDocument = false;  // F6: the rows listed as the document, not as the list
  // the document's last row as the row form's check found it, before its write appended the new record
  std::optional<CLSDOCUM::LastRow> lastRow;
  // what the summary and the totals were last made from, and for which list: the same again makes nothing
  std::string barsSeen;
  // Held as an identity and compared by address, not followed. A list made anew has another
  // address, so its bars are made even when the texts are the same as before.
  const CBROWSE* barsOf = nullptr;
  // the summary and the totals last shown, made again in place: their texts keep their room
  ui::InfoRows above, below;
};
// The pointer form of any_cast gives null when the view carries no context or one of another type,
// so a foreign view yields null and no exception. The Context stays owned by the view: the raw
// pointer must not be kept past it.
Context* contextOf(CVIEW& v) {
  auto* p = std::any_cast<std::shared_ptr<Context>>(&v.context);
  return p ? p->get() : nullptr;
}

// The picture pads a number to its full width; the blanks are trimmed because the text follows a
// label, or stands inside a sentence of the printed footer.
std::string shown(double v, const expr::Picture& picture) {
  return std::string(trimBlanks(expr::transform(Value::number(v), picture)));
}
// Reads the picture at each call, which suits the single use in the printed receipt. The summary
// goes through the overload above with pictures already read.
std::string shown(double v, const char* picture = kAmount) { return shown(v, expr::Picture::parse(picture)); }

// The summary's pictures, read once: the summary is made again after every row saved and every move.
struct SummaryPictures {
  // With @E the point separates the thousands and the comma the decimals, so 1234.5 in the euro
  // amount picture reads 1.234,50.
  expr::Picture amount = expr::Picture::parse(kAmount), amountEuro = expr::Picture::parse("@E ###,###,###,###.##"),
                markup = expr::Picture::parse("@e ####.##"), percent = expr::Picture::parse("@E 9999.99");
};
const SummaryPictures& summaryPictures() {
  // A local static: the pictures are parsed at the first call and then shared by the screens of
  // all types. They are constant, so no screen can alter what another one shows.
  static const SummaryPictures p;
  return p;
}

// The document shown first: the last of the type in number order (for purchases, the latest by date).
std::string lastDocument(data::Workspace& ws, const std::string& type) {
  // An empty result, here and below, is how documentScreen learns that the type has no document to
  // open on.
  xbase::Table* h = ws.table(tables::kDocuments);
  if (!h) return {};
  xbase::Cursor c(*h);
  // Types 07 and 08 carry the number typed from the supplier's document, so the highest number
  // says nothing about which came last; for them the second order is used.
  const bool byDate = type == "07" || type == "08";
  if (!c.setOrder(byDate ? 2 : 1)) return {};
  // The type padded to two characters is only the beginning of an index key, so the search is a
  // partial one. The type of the record reached is compared again, because such a search can stop
  // on a record of a neighbouring type when this one has none.
  auto found = c.seek(Value::text(padRight(type, 2)), true, true);
  if (!found || c.eof() || c.trimmedText("TipoDoc") != type) return {};
  // The letter is padded to two characters even when empty, so that the number and the party keep
  // their places in the key. The number and party come from the same record the cursor stands on.
  return data::cKeyDoc(type, padRight(c.text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                       static_cast<int64_t>(c.number("NumOperaz")), c.trimmedText("CodAnagr"));
}

// The header summary above the rows and the totals below, from the current document.
void bars(CBROWSE& b, CVIEW& view, bool create) {
  // Called when the list starts, at its idle moments and after changes to the document. It first
  // gathers what would be shown as one text, leaves when nothing differs from the last time, and
  // otherwise rewrites the lines kept in the Context.
  Context* c = contextOf(view);
  if (!c) return;
  CLSDOCUM& d = *c->doc;
  data::Workspace& ws = view.host().workspace();
  xbase::Table* h = ws.table(tables::kDocuments);
  // Seek puts the documents table on the current header, and the small readers below take their
  // fields from that position. When the document is not found they give empty text and zero, so an
  // empty screen still shows its labels.
  const bool on = d.Seek(d.cKeyDoc);
  auto tx = [&](const char* f) { return on ? h->trimmedText(f) : std::string(); };
  auto n = [&](const char* f) { return on ? h->number(f) : 0.0; };
  const bool euro = view.host().euroView();
  const SummaryPictures& pictures = summaryPictures();
  // Header amounts are stored in lire and divided only for display. At 1936.27 lire per euro, a
  // stored 193627 shows as 100,00 in the euro view and as 193.627 otherwise.
  auto money = [&](const char* f) { return shown(euro ? n(f) / kLirePerEuro : n(f), euro ? pictures.amountEuro : pictures.amount); };
  std::string number = on ? std::to_string(static_cast<long long>(n("NumOperaz"))) : "";
  // The letter follows the number when there is one: number 12 with letter A shows as "12 / A",
  // without a letter as "12".
  if (on && !tx("LetOperaz").empty()) number += " / " + tx("LetOperaz");
  const std::string party = tx("CodAnagr");
  // The party's code is widened to the six characters of its index key. An empty code is not
  // looked up at all, since blanks are not a party.
  const std::string name = party.empty() ? "" : data::describeCode(ws, tables::kParties, 1, padRight(party, 6), "RagSoc");
  {
    // the header's fields shown, as stored, with the counterparty's name and the view
    std::string seen{on ? '1' : '0', euro ? '1' : '0'};
    // The comparison text holds raw stored bytes, which costs less than formatting them. A field
    // added to the summary or to the mark-up must be added to this list too: otherwise a change in
    // that field alone would leave the old value on the screen.
    seen += name;
    if (on)
      for (const char* f : {"DataOperaz", "NumOperaz", "LetOperaz", "CodAnagr", "Mag1", "Mag2", "Destinaz", "Riferim",
                            "TotCosto", "TotImponib", "SpeseIva", "SpeseInc", "TotMerce", "ScontoP", "TotIva", "ScontoV",
                            "TotFattura"})
        if (const int i = h->fieldIndex(f); i >= 0) seen += h->raw(static_cast<size_t>(i));
    // The list asks for its bars at every idle moment, so this early return is what keeps that
    // cheap. With create true the bars are made whatever the texts say.
    if (!create && c->barsOf == &b && seen == c->barsSeen) return;
    // Remembered before the bars are drawn, so a further call for the same list and the same texts
    // finds nothing to do.
    c->barsSeen = std::move(seen);
    c->barsOf = &b;
  }
  // The table may be missing here, as the document is then not found either; a negative field
  // position leaves the date empty.
  const int dateField = h ? h->fieldIndex("DataOperaz") : -1;
  const std::string date = on && dateField >= 0 ? expr::toText(Value::date(h->date(static_cast<size_t>(dateField)))) : "";
  // a line of the summary: its labels set once, its values over the ones before
  using Line = std::initializer_list<std::pair<const char*, std::string>>;
  // Writes one line in place. The line is cut or widened to the number of items given, a label is
  // assigned only when it differs, and the value is assigned over the old string so its storage
  // can be used again.
  auto place = [](ui::InfoRows& rows, size_t at, Line items) {
    if (rows.size() <= at) rows.resize(at + 1);
    auto& line = rows[at];
    line.resize(items.size());
    size_t k = 0;
    for (const auto& [label, value] : items) {
      if (line[k].first != label) line[k].first = label;
      line[k].second = value;
      ++k;
    }
  };
  ui::InfoRows& above = c->above;
  ui::InfoRows& below = c->below;
  above.resize(5);
  below.resize(4);
  place(above, 0, {{"Data Documento..: ", date}, {"Numero.....: ", number}});
  const std::string type = c->type + " " + std::string(trimBlanks(data::DESCRTIPODOC(c->type)));
  // The mark-up appears for these four types alone. For the others the line has one item, and
  // place() sizes it accordingly.
  if (c->type == "01" || c->type == "04" || c->type == "05" || c->type == "06") {
    // the mark-up over the cost: 100 when there is no cost
    const double cost = n("TotCosto");
    // Both expense amounts are taken off the taxable total before it is compared with the cost.
    // With a taxable total of 1500, expenses of 50 and 50 and a cost of 1000, it is (1400 / 1000 -
    // 1) * 100 = 40. The test on zero cost avoids the division.
    const double markup = cost == 0 ? 100 : ((n("TotImponib") - n("SpeseIva") - n("SpeseInc")) / cost - 1) * 100;
    place(above, 1, {{"Tipo Documento..: ", type}, {"Ric.compl. :    ", shown(markup, pictures.markup)}});
  } else {
    place(above, 1, {{"Tipo Documento..: ", type}});
  }
  place(above, 2, {{"Nominativo......: ", party + "  " + name}});
  place(above, 3, {{"Magazzino 1.....: ", tx("Mag1")}, {"Magazzino 2.....: ", tx("Mag2")}, {"Destinazione..: ", tx("Destinaz")}});
  place(above, 4, {{"Riferimento ....: ", tx("Riferim")}});
  place(below, 0, {{"Tot Merce ....: ", money("TotMerce")}, {"Sconto (%)....: ", shown(n("ScontoP"), pictures.percent)}});
  place(below, 1, {{"Tot Imponibile: ", money("TotImponib")}, {"Spese incasso.:  ", money("SpeseInc")}});
  place(below, 2, {{"Totale IVA....: ", money("TotIva")}, {"Altre spese...:  ", money("SpeseIva")}});
  place(below, 3, {{"Sconto cassa..: ", money("ScontoV")}, {"TOT. DOCUMENTO:  ", money("TotFattura")}});
  b.DispBars(above, below, create);
}

// The rows follow the current document: its key is the list's filter.
void showDocument(CVIEW& view, const std::string& key) {
  Context* c = contextOf(view);
  if (!c) return;
  // The key goes into the document object before the list gets its filter. Setting the filter can
  // refresh a shown list, and that refresh calls bars(), which reads the header under this key;
  // the other way round it would show the document just left.
  c->doc->cKeyDoc = key;
  if (c->doc->Seek(key)) c->doc->Set(true);
  // Kept in the view as well as in the list, because the view may not have a list yet; the list is
  // given the same key just below when there is one.
  view.cFiltro = key;
  if (view.oBrow) {
    view.oBrow->SetFilter(key);
    // a shown list's refresh already put the summary and the totals in line
    if (!view.oBrow->oWnd) bars(*view.oBrow, view, false);
  }
}

// The amount of the row as the form holds it (the value just typed in `field`), by the document object's one
// rule; the write works it out again from the record.
void amountInForm(CEDIT& f, const char* field = "", const Value& typed = Value()) {
  // A form that is not attached to a view, or whose view has no document context, is left as it
  // is.
  Context* c = f.oView ? contextOf(*f.oView) : nullptr;
  if (!c) return;
  // While a field is being confirmed its new value arrives as the argument and the form's buffer
  // may still hold the old one. The named field is therefore read from the argument and the others
  // from the buffer; with the default empty name everything comes from the buffer.
  auto value = [&](const char* name) { return std::string(name) == field ? numberOf(typed) : numberOf(f.GetBuf(name)); };
  const double price = value("Prezzo");
  // This agrees with the form, where the amount can be typed when the price or the quantity is
  // zero. Working it out here would replace a typed amount with zero.
  if (price == 0) return;  // typed by hand
  // The three percentages are reduced to one, and the amount below applies that one percentage to
  // the price.
  const double d = warehouse::totalDiscount(value("Sconto"), value("Sconto2"), value("Sconto3"));
  // QtaOmaggio is taken off the quantity before pricing. With price 10, quantity 12, QtaOmaggio 2
  // and a total discount of 10, the amount is 10 * 0.9 * 10 = 90. It is rounded to two decimals in
  // the euro view and to four in lire.
  const double qty = value("Qta") - numberOf(f.GetBuf("QtaOmaggio"));
  // shown in the form's view (euro or lire); the write stores it by the object's rule
  f.SetBuf("Importo", Value::number(dec::round(price * (1 - d / 100) * qty, f.lEuro ? 2 : 4)));
}

// A row's article: its description, unit, VAT code and the price proposed for the document's party, its
// discount on top of the header's. An article confirmed again as it was is left as typed.
void fillArticle(CEDIT& f, const Value& v) {
  Context* c = f.oView ? contextOf(*f.oView) : nullptr;
  const std::string code = textOf(v);
  if (!c || code.empty()) return;
  // Decides what counts as the article already filled. On a changed row with nothing filled yet it
  // is the stored code, so passing over the field keeps a description or price edited earlier;
  // afterwards it is the code last filled. On a new row it starts empty, so the first code is
  // filled.
  const std::string last = c->lastFilled.empty() && !f.lAppend ? textOf(f.GetBufOrg("CodArt")) : c->lastFilled;
  if (code == last) return;
  c->lastFilled = code;
  data::Workspace& ws = f.host().workspace();
  xbase::Cursor art(*ws.table(tables::kArticles));
  if (!art.setOrder(1)) return;
  auto found = art.seek(Value::text(padRight(code, 13)));
  // The search result carries an error or a yes or no, and both are tested. A code that is not in
  // the articles leaves the description, price and VAT code of the form untouched.
  if (!found || !*found || art.eof()) return;
  f.SetBuf("Descr", Value::text(art.trimmedText("Descr")));
  f.SetBuf("UM", Value::text(art.trimmedText("UM")));
  xbase::Table* h = ws.table(tables::kDocuments);
  // The header is sought again because its VAT code and discount are read from the table's current
  // record, which other steps may have moved. Without a header the article's own VAT code is used
  // and the header discount counts as zero.
  const bool on = c->doc->Seek(c->doc->cKeyDoc);
  const std::string headerVat = on ? h->trimmedText("Codiva") : "";
  const double headerDiscount = on ? h->number("ScontoP") : 0;
  // A VAT code on the header comes before the article's, so an exemption given to the whole
  // document also reaches the rows typed later.
  const std::string vat = headerVat.empty() ? art.trimmedText("CodIva") : headerVat;
  f.SetBuf("Iva", Value::text(vat));
  // When no price is found, the price and the discount already in the form stay as they are; the
  // description, unit and VAT code have been set by then.
  const PriceProposal p = c->doc->PREZZI(code, true, 0);
  if (p.found) {
    // The proposal comes in lire. In the euro view it is divided and kept to three decimals: 1000
    // lire become 0.516. The conversion comes before the VAT is added, which is rounded for the
    // currency in view.
    double price = f.lEuro ? dec::round(p.price / kLirePerEuro, 3) : p.price;
    // in the VAT-included view the price proposed includes the row's VAT
    if (f.lIva) price = dec::round(price * (1 + c->doc->ALIQUOTA(vat) / 100), f.lEuro ? 3 : 0);
    f.SetBuf("Prezzo", Value::number(price));
    // The two discounts are applied one after the other, not added. A header discount of 10 and an
    // article discount of 5 leave 90 * 0.95 = 85.5, so 14.5 is written.
    f.SetBuf("Sconto", Value::number(dec::round(100 - (100 - headerDiscount) * (1 - p.discount / 100), 2)));
  }
  // Called last and without a field name: the price and the discount have just been put into the
  // buffer, and the amount is worked out from there.
  amountInForm(f);
}

// + and -: the next or previous document of the type, in number order.
void stepDocument(CVIEW& v, int direction) {
  Context* c = contextOf(v);
  if (!c) return;
  xbase::Table* h = v.host().workspace().table(tables::kDocuments);
  if (!h) return;
  xbase::Cursor cur(*h);
  // Both directions walk the number order, also for types 07 and 08, whose first document was
  // chosen by date.
  if (!cur.setOrder(1)) return;
  std::string next;
  // The search may stop at the next greater key when there is no exact one. Without a current
  // document the type alone is sought, which leads to the start of its documents.
  auto found = c->doc->cKeyDoc.empty() ? cur.seek(Value::text(padRight(c->type, 2)), true)
                                       : cur.seek(Value::text(c->doc->cKeyDoc), true);
  if (found) {
    // Tells apart standing on the current document from standing on the one after its place, which
    // happens when the document is no longer under its key.
    const bool exact = *found && !c->doc->cKeyDoc.empty();
    // With an exact hit one step is taken either way. Without one the cursor is already on the
    // next document, so only going back needs a step. If 5 and 8 exist and the current key is 6,
    // the search stops at 8: plus shows 8 and minus steps back to 5.
    if (exact || direction < 0) (void)cur.skip(direction);
    // The order runs through all types in one sequence, so a step from the first or last document
    // of a type can land in another type. The comparison turns that into the message that there
    // are no more.
    if (!cur.eof() && !cur.bof() && cur.trimmedText("TipoDoc") == c->type)
      next = data::cKeyDoc(c->type, padRight(cur.text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                           static_cast<int64_t>(cur.number("NumOperaz")), cur.trimmedText("CodAnagr"));
  }
  if (next.empty() || next == c->doc->cKeyDoc) {
    v.host().port().message({"Non ci sono altri documenti."}, "", true, 0);
    return;
  }
  // The filter, the document object and the summary change together through showDocument; setting
  // any one of them alone would leave rows and header out of step.
  showDocument(v, next);
  // the list took the document's rows as its filter and showed them; only a list that refused it is
  // counted and shown again here
  if (v.oBrow && v.oBrow->filter() != next) {
    v.oBrow->ResetCache();
    v.oBrow->GoTopBotSafe(true);
    v.oBrow->Refresh();
  }
}

// The header form: a new document, or the current one's header. Once written, the document is the screen's,
// its rows in line with it (a changed key has been carried to them by the write) and its totals made.
void openHeader(CVIEW& v, bool insert) {
  Context* c = contextOf(v);
  if (!c) return;
  uint32_t recNo = 0;
  if (!insert) {
    // Besides testing that the document exists, this puts the documents table on its header, and
    // the record number read below depends on it.
    if (!c->doc->Seek(c->doc->cKeyDoc)) {
      v.host().port().message({"Nessun documento."}, "", true, 0);
      return;
    }
    // DocAperto decides whether the document may still be changed. It is asked before the form is
    // built, so a closed document does not open for typing at all.
    if (!c->doc->DocAperto()) return;
    // Taken at once, while the table still stands on the sought header and before the header's
    // screen is built. For a new document the record number stays zero.
    recNo = v.host().workspace().table(tables::kDocuments)->recNo();
  }
  auto header = buildScreen(v.host(), {false, std::string(), false}, documentHeaderScreen(c->type));
  // The header's view shares the context of the rows' view. It must be set before the form opens,
  // since the checks made at the write look there for the type, the settings and the document
  // object.
  header->context = v.context;
  auto* form = static_cast<CEDIT*>(header->EditAlone(recNo, insert));
  if (!form) return;
  // A weak pointer, because the rows' screen may be gone by the time the header is closed. It does
  // not keep that screen alive, and the closing hook does nothing when the screen no longer
  // exists.
  std::weak_ptr<CVIEW> rows = v.weak_from_this();
  auto closed = form->bOnClose;
  // Wraps the closing hook the form already had and runs that one first. The hooks of the forms
  // and of the list are extended in this manner throughout: copy the old one, install a new one,
  // call the old one inside.
  form->bOnClose = [closed, rows](CEDIT& f) {
    if (closed) closed(f);
    auto r = rows.lock();
    Context* rc = r ? contextOf(*r) : nullptr;
    // A header left without saving keeps the document that was shown, with its filter and totals.
    if (!rc || !f.lModificato) return;
    xbase::Table* h = f.host().workspace().table(tables::kDocuments);
    if (!h || h->eof()) return;
    // The key is rebuilt from the record just written and not from the old one: a new document has
    // its own, and a changed number, letter or party gives another.
    const std::string key = data::cKeyDoc(h->trimmedText("TipoDoc"),
                                          padRight(h->text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                                          static_cast<int64_t>(h->number("NumOperaz")), h->trimmedText("CodAnagr"));
    // The document object must have the new key before Afteropera is called on it. The list and
    // the summary are renewed after that call, so that they show the totals it leaves.
    showDocument(*r, key);
    (void)rc->doc->Afteropera();
    if (r->oBrow) {
      r->oBrow->ResetCache();
      r->oBrow->Refresh();
      bars(*r->oBrow, *r, false);
    }
  };
}

// A row's article must exist: a code that does not is offered to the articles, in their form with that code
// (once it is written there the row takes it: Enter on the code again); declined, the list of the articles is
// offered to pick from.
bool articleKnownOrOffered(CEDIT& f, const Value& v) {
  const std::string code = textOf(v);
  if (code.empty()) return true;  // a descriptive row
  data::Workspace& ws = f.host().workspace();
  xbase::Cursor c(*ws.table(tables::kArticles));
  if (c.setOrder(1)) {
    auto found = c.seek(Value::text(padRight(code, 13)));
    if (found && *found && !c.eof()) {
      // A code marked "S" in Disattivo exists but is disabled, and is accepted only after a
      // question. The preselected answer is No, so Enter pressed out of habit does not let it
      // through.
      if (c.trimmedText("Disattivo") != "S") return true;
      ui::Alert a;
      a.text = "Attenzione! Articolo disattivato, confermi?";
      a.buttons = {"&Si", "&No"};
      a.preselected = 2;
      return f.host().port().alert(a) == 1;
    }
  }
  ui::Alert a;
  a.title = "Articolo";
  a.text = "Articolo " + code + " inesistente.\nVuoi inserirlo ?";
  a.buttons = {"&Si", "&No"};
  a.preselected = 1;
  if (f.host().port().alert(a) != 1) return true;  // the lookup says it is missing and opens the list
  // The articles open as a screen of their own on the padded code. Run comes first and a new
  // article's form is opened only if the screen really is running.
  auto articles = masterdata::articlesModule(f.host(), {false, std::string(), false}, padRight(code, 13));
  articles->Run();
  if (articles->running()) (void)articles->Edit(true);
  // The code is refused for now even when the new article was started: it may not be written yet.
  // Confirming the field again repeats the search and then finds it.
  return false;
}

// The VAT rate of a row: the form's code while a row is typed, the row's in the list.
double formRate(CVIEW& v) {
  // Used as the rate behind the price and amount inputs. The code comes from the form's buffer, so
  // a VAT code changed but not yet saved already counts. With no editing form open the rate is
  // zero.
  Context* c = contextOf(v);
  auto* form = dynamic_cast<CEDIT*>(v.oEdit.get());
  return c && form ? c->doc->ALIQUOTA(textOf(form->GetBuf("Iva"))) : 0;
}
double rowRate(CVIEW& v) {
  Context* c = contextOf(v);
  xbase::Table* t = v.host().workspace().table(tables::kRows);
  // Takes the code from the record the rows table stands on. At the end of the table there is no
  // row, and the zero rate leaves the figures without VAT.
  return c && t && !t->eof() ? c->doc->ALIQUOTA(t->trimmedText("Iva")) : 0;
}

// The rows of the document from number `at` on move one number down, the last first, each under its lock.
bool shiftRowsDown(CVIEW& v, int at) {
  Context* c = contextOf(v);
  xbase::Table* t = v.host().workspace().table(tables::kRows);
  if (!c || !t) return false;
  // Number and record are collected first and the rows changed afterwards. Renumbering during the
  // walk would alter the very field that decides which rows are visited.
  std::vector<std::pair<int, uint32_t>> later;
  c->doc->rsEval([&later, at](xbase::Table& r) {
    if (static_cast<int>(r.number("NumRiga")) >= at) later.push_back({static_cast<int>(r.number("NumRiga")), r.recNo()});
  }, true);
  // Pairs sort by number first, so the highest comes first. Moving rows 3, 4 and 5 then goes 5 to
  // 6, 4 to 5, 3 to 4, and no two rows share a number at any moment.
  std::sort(later.rbegin(), later.rend());
  data::Workspace& ws = v.host().workspace();
  // The hiding of deleted records is switched off while rows are reached by record number, and the
  // former setting is put back after the loop. A failure leaves the loop by break and not by
  // return so that this restoring still happens.
  const bool hidden = t->deletedHidden();
  t->setDeletedHidden(false);
  bool moved = true;
  for (const auto& [n, rec] : later) {
    // KV_BLOCCATO and RECLOG take no table, so the rows table has to be the selected one before
    // they are called; the selection is made again for each row.
    ws.select(tables::kRows);
    if (!t->goTo(rec) || !ws.KV_BLOCCATO()) {
      // A row that cannot be reached or locked stops the work, and the rows before it keep their
      // numbers. Those already moved stay moved, with numbers still distinct, and the caller
      // learns of it from the false result.
      moved = false;
      break;
    }
    (void)t->setNumber(static_cast<size_t>(t->fieldIndex("NumRiga")), n + 1);
    ws.RECLOG("M");
    if (!t->unlockRecord(rec)) moved = false;
  }
  t->setDeletedHidden(hidden);
  return moved;
}

// The article's second description, as a row of its own right after the row just written (unless the article
// says it is not to be carried).
bool secondDescriptionRow(CVIEW& v, const std::string& article, int afterRow, bool inserting) {
  Context* c = contextOf(v);
  // A row of text has no article, hence no second description. False means that no row was
  // attempted, so the caller need not count the list again.
  if (!c || article.empty()) return false;
  auto art = v.host().workspace().newCursor(tables::kArticles);
  if (!art || !art->setOrder(1)) return false;
  auto found = art->seek(Value::text(padRight(article, 13)));
  if (!found || !*found || art->eof()) return false;
  const std::string second = art->trimmedText("Descr2");
  // The article can hold its second description back with "S" in FlagDes2; an empty description
  // makes no row either.
  if (second.empty() || art->trimmedText("FlagDes2") == "S") return false;
  v.host().port().status("Genero descrizioni aggiuntive...");
  bool room = true;
  // Only an inserted row has others after it to be moved. If the article went in as row 3, the
  // rows from 4 on move down and the description takes 4; an appended row is last, so the next
  // number is free.
  if (inserting) room = shiftRowsDown(v, afterRow + 1);
  NewRow r;
  r.rowNumber = afterRow + 1;
  // Only the description is filled in here, with no article code. The text is captured by value,
  // so the function does not depend on the cursor it was read from.
  r.fill = [second](xbase::Table& t) { return t.setText(static_cast<size_t>(t.fieldIndex("Descr")), second, true).isOk(); };
  // If the rows could not be moved the new row is not tried, since its number would be taken.
  // After a failure the function still returns true: some rows may have moved, and the list has to
  // be read again.
  if (!room || !c->doc->CreaRiga(r)) v.host().port().message({"Descrizione aggiuntiva non inserita."}, "", true, 0);
  v.host().port().status("");
  return true;
}

// The document printed as a plain listing of its rows (what printing does while the type has no layout): the
// counterparty's name, address and telephones, the document's type, number and date, for delivery notes the
// carrier; the rows' code, description, unit, price, discount, quantity, amount and VAT with the amounts' total;
// a delivery note ends with its receipt.
bool documentListing(archive::Listing& l, CVIEW& v) {
  Context* c = contextOf(v);
  if (!c || !c->printingDocument) return true;  // F6 on the list: the list's own columns
  data::Workspace& ws = v.host().workspace();
  // Finds the header again and leaves the documents table on it; the readers below take the header
  // fields from that position. False refuses the print when the document is not there.
  if (!c->doc->Seek(c->doc->cKeyDoc)) return false;
  xbase::Table* h = ws.table(tables::kDocuments);
  xbase::Table* rows = ws.table(tables::kRows);
  if (!h || !rows) return false;
  // Reads a header field by name and gives empty text for a field the table does not have, so the
  // listing needs no test at each use.
  auto headerText = [h](const char* name) {
    const int i = h->fieldIndex(name);
    return i < 0 ? std::string() : std::string(trimBlanks(h->raw(static_cast<size_t>(i))));
  };
  // Looks up the counterparty and, for delivery notes, the carrier. The values are copied into a
  // map because the cursor ends with the call; an empty or unknown code gives no value, and its
  // lines are then left out or left blank.
  auto party = [&ws](const std::string& code) -> std::optional<std::map<std::string, std::string>> {
    xbase::Table* t = ws.table(tables::kParties);
    if (!t || code.empty()) return std::nullopt;
    xbase::Cursor p(*t);
    if (!p.setOrder(1)) return std::nullopt;
    auto found = p.seek(Value::text(padRight(code, 6)));
    if (!found || !*found || p.eof()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const char* f : {"RagSoc", "Indirizzo1", "Cap1", "Luogo1", "Telefono1", "Telefono2", "Fax"}) out[f] = p.trimmedText(f);
    return out;
  };
  // Keeps one heading line at most. The smaller of the two sizes is taken so that a listing
  // without headings is not widened with an empty line.
  l.header.resize(std::min<size_t>(l.header.size(), 1));  // the date, the company and the page stay
  if (auto p = party(headerText("CodAnagr"))) {
    auto& f = *p;
    for (const std::string& line : {"Spett.le " + f["RagSoc"], f["Indirizzo1"], f["Cap1"] + " - " + f["Luogo1"],
                                    std::string(), "Telefoni: " + f["Telefono1"] + " - " + f["Telefono2"] + "Fax: " + f["Fax"]})
      l.header.push_back({{line}, true});
  }
  const int dateField = h->fieldIndex("DataOperaz");
  const std::string date = dateField < 0 ? "" : expr::toText(Value::date(h->date(static_cast<size_t>(dateField))));
  l.header.push_back({{std::string(trimBlanks(data::VEDITIPODOC(c->type))) + " numero " + headerText("NumOperaz") +
                       "  del " + date},
                      true});
  const bool deliveryNote = c->type == "05";
  if (deliveryNote) {
    const auto carrier = party(headerText("CodVett"));
    l.header.push_back({{"Vettore .........: " + (carrier ? carrier->at("RagSoc") : std::string())}, true});
  }
  l.header.push_back({{""}, true});
  // the values as the rows show them (amounts in the user's euro and VAT views), with the rows' pictures
  auto column = [&v](const char* heading, const char* field, int width = 0, bool total = false) {
    // The value function and the picture both come from the view, so the paper shows the same
    // currency and VAT view as the screen. The view is held by reference, which holds because the
    // listing is printed while the view is open.
    archive::ListingColumn c{.heading = heading, .field = field, .total = total, .width = width};
    c.value = v.shownValue(field, &c.picture);
    return c;
  };
  // The amount is the only column added up on paper, whereas the list on the screen also totals
  // the quantity.
  l.columns = {column("Codice", "CodArt"),   column("Descrizione", "Descr", 40), column("U.m.", "UM"),
               column("Prezzo", "Prezzo"),   column("Sconto", "Sconto"),          column("Q.t\xE0", "Qta"),
               column("Importo", "Importo", 0, true), column("Iva", "Iva")};
  // Deleted rows are left out by a condition tested as the listing goes through the table.
  l.rowCondition = [rows] { return !rows->deleted(); };
  l.footer.clear();
  if (deliveryNote) {
    auto headerNumber = [h](const char* name) {
      const int i = h->fieldIndex(name);
      return i < 0 ? 0.0 : h->number(static_cast<size_t>(i));
    };
    // Sixteen characters hold any int printed with this format, sign and ending included, and
    // snprintf is given the size as its limit.
    char colli[16];
    std::snprintf(colli, sizeof colli, "%6d", static_cast<int>(headerNumber("NumColli")));
    // The receipt's lines are put together with the header's values. TotFattura is printed as
    // stored, in lire, as the words beside it say, whatever currency the screen shows.
    for (const std::string& line :
         {std::string(), " Numero colli:" + std::string(colli), std::string(),
          std::string("L'acquirente, con la sottoscrizione del presente dichiara di aver ricevuto"),
          std::string("la merce sopra descritta, di averla controllata e di averla trovata immune"),
          std::string("da vizi e difetti di ogni genere."), std::string(), std::string("BUONO DI CONSEGNA"),
          std::string("Data     /   /    Firma ____________________"), std::string(), headerText("Note1"),
          headerText("Note2"), std::string(),
          "Nostro avere Lit. " + shown(headerNumber("TotFattura")),
          std::string("Ricevo la somma di Lit. ____________________"),
          std::string("Firma ____________________")})
      l.footer.push_back({{line}, true});
  }
  return true;
}

// F6 and the "Stampa" button: the document through the print job.
void printDocument(CVIEW& v) {
  Context* c = contextOf(v);
  if (!c) return;
  // documentListing reads this flag while Stampa is at work and lays out the document instead of
  // the list. It is taken down right after, so that a later print of the list keeps the list's own
  // columns.
  c->printingDocument = true;
  (void)v.Stampa();
  c->printingDocument = false;
}

// "Ext" in the rows' column for a row with an extended description, blanks for one without.
Value extendedMark(const std::optional<Result<std::string>>& memo) {
  // An absent memo, one that could not be read and one holding only blanks look the same. The
  // three blanks are as wide as "Ext".
  return Value::text(memo && memo->isOk() && !trimBlanks(memo->value()).empty() ? "Ext" : "   ");
}

Screen rowsDeclared(const std::string& type) {
  using archive::FormField;
  // Gives a field of the current header with its own type: number, date or text. It seeks the
  // document at each call, because the documents table may have been moved since. An absent
  // document or field gives empty text.
  auto header = [](CVIEW& v, const char* field) -> Value {
    Context* c = contextOf(v);
    if (!c || !c->doc->Seek(c->doc->cKeyDoc)) return Value::text("");
    xbase::Table* h = v.host().workspace().table(tables::kDocuments);
    const int i = h->fieldIndex(field);
    if (i < 0) return Value::text("");
    const auto& fd = h->field(static_cast<size_t>(i));
    if (fd.type == 'N') return Value::number(h->number(static_cast<size_t>(i)));
    if (fd.type == 'D') return Value::date(h->date(static_cast<size_t>(i)));
    return Value::text(h->text(static_cast<size_t>(i)));
  };
  // Binds a field name to the reader above, in the one-argument shape that a field with a fixed
  // value asks for. The reader is captured by copy, as the screens outlive this function.
  auto fixed = [header](const char* field) {
    return [header, field](CVIEW& v) { return header(v, field); };
  };
  // The type as a number gives each type its own first window number: 508 for 01, 516 for 09.
  const int n = std::atoi(type.c_str());
  Screen s{.name = "documenti " + type,
           .title = std::string(trimBlanks(data::VEDITIPODOC(type))).empty() ? "Gestione documenti"
                                                                             : std::string(trimBlanks(data::VEDITIPODOC(type))),
           .table = tables::kRows,
           .tables = {tables::kSetup, tables::kWarehouses, tables::kVatCodes, tables::kReasons, tables::kDocuments,
                      tables::kFamilies, tables::kSubfamilies, tables::kCodeTables, tables::kArticles, tables::kBanks,
                      tables::kParties, tables::kPaymentTerms, tables::kLastNumbers, tables::kPartyArticles,
                      tables::kStock, tables::kDestinations, tables::kCarriers},
           .windows = {507 + n, 101, 0, 430},
           .browseRows = 12,
           .browseCols = 78,
           .formCols = 70};
  // the rows listed with the list's own columns, or as the document (F6)
  s.listingLayout = 3;
  s.report = documentListing;
  // beside the rows, the current row's extended description
  s.panel = {{.field = "DescrExt", .label = "Descrizione estesa", .page = "Descrizione"}};
  s.panelCols = 28;
  s.columns = {{"CodArt", "Codice", "@!"},
               {"Descr", "Descrizione", "", 0, "", false, 30},
               {.field = "Estesa", .heading = "Estesa", .width = 6,
                .value = [](CVIEW& v) {
                  // The mark is worked out in two ways that must agree: here from the rows table's
                  // current record, below from a cursor handed over by the list. Both pass their
                  // memo to extendedMark.
                  xbase::Table* t = v.host().workspace().table(tables::kRows);
                  const int i = t ? t->fieldIndex("DescrExt") : -1;
                  if (!t || t->eof() || i < 0) return extendedMark(std::nullopt);
                  return extendedMark(t->memo(static_cast<size_t>(i)));
                },
                .fromRow = [](xbase::Cursor& row) {
                  const int i = row.table().fieldIndex("DescrExt");
                  if (row.eof() || i < 0) return extendedMark(std::nullopt);
                  return extendedMark(row.memo(static_cast<size_t>(i)));
                }},
               {"UM", "UM", "@!"},
               {.field = "Prezzo", .heading = "   Prezzo", .picture = "@E ###,###,###", .euro = true, .vat = true,
                .vatRate = rowRate},
               {"Sconto", "Scon.", "@E 999.99"},
               {.field = "Qta", .heading = "Quantit\xE0", .picture = "@E ######.##", .total = true},
               {.field = "Importo", .heading = "  Importo", .picture = "@E #,###,###,###", .total = true, .euro = true,
                .vat = true, .vatRate = rowRate},
               {"Iva", " Iva", "@!"}};
  // Makes the hook for one field. It passes on the field's name with the value just confirmed,
  // which is how amountInForm knows not to use the older value in the buffer. An input that
  // affects the amount needs this hook.
  auto recompute = [](const char* field) {
    return [field](CEDIT& f, const Value& v) { amountInForm(f, field, v); };
  };
  // The row's date is fixed to the document's. The reason, warehouses, discount and VAT code start
  // from the header and can then be changed for the single row; the quantity starts at 1.
  s.form = {{"&Riga",
             {{.field = "DataMov", .label = "Data", .fixed = fixed("DataOperaz")},
              {.field = "CodCaus", .label = "Codice causale", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "CodCaus") : Value::text(""); },
               .after = [](CEDIT& f, const Value& v) {
                 // a changed reason brings its warehouses
                 auto r = masterdata::reasonEffect(f.host().workspace(), textOf(v));
                 // A reason equal to the one the form started with changes nothing, so warehouses
                 // altered by hand survive when the field is merely passed over.
                 if (!r || textOf(v) == textOf(f.GetBufOrg("CodCaus"))) return;
                 if (!r->warehouse1.empty()) f.SetBuf("Mag1", Value::text(r->warehouse1));
                 // The second warehouse is emptied when the reason uses only one. Its input is
                 // closed in that case, so an old code left there could not be removed by the
                 // user.
                 f.SetBuf("Mag2", Value::text(r->twoWarehouses ? r->warehouse2 : std::string()));
               },
               .lookup = [type](archive::Host& h) {
                 return masterdata::reasonLookup(h, [type](CEDIT&) { return type; }, false);
               }},
              {.field = "Mag1", .label = "Magazzino 1", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "Mag1") : Value::text(""); },
               .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h); }},
              {.field = "Mag2", .label = "Magazzino 2", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "Mag2") : Value::text(""); },
               .when = [](CEDIT& f) {
                 auto r = masterdata::reasonEffect(f.host().workspace(), textOf(f.GetBuf("CodCaus")));
                 return r && r->twoWarehouses;
               },
               .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h, true); }},
              {.field = "CodArt", .label = "Codice articolo", .picture = "@!", .valid = articleKnownOrOffered,
               .after = fillArticle,
               .lookup = [](archive::Host& h) {
                 auto l = masterdata::articleLookup(h);
                 l->lOkEmpty = true;  // a row of text alone
                 // beside the code, the description of the article's family (as the form shows it for a
                 // row it reads), not the article's own, which fills the row's description
                 l->nField = std::function<std::string(CEDIT&, int)>([](CEDIT& f, int area) -> std::string {
                   xbase::Table* art = f.host().workspace().table(area);
                   if (!art || art->eof()) return "";
                   return masterdata::familyDescription(f.host().workspace(), art->trimmedText("CodFam"));
                 });
                 return l;
               }},
              {.field = "Descr", .label = "Descrizione"},
              {.field = "DescrExt", .label = "Descrizione estesa", .control = archive::Control::kMemoButton},
              {.field = "UM", .label = "Unit\xE0 di misura", .picture = "@!"},
              {.field = "Qta", .label = "Quantit\xE0", .picture = "@E ######.##",
               .initial = [](CEDIT&) { return Value::number(1); }, .after = recompute("Qta")},
              {.field = "Prezzo", .label = "Prezzo", .after = recompute("Prezzo"), .euro = true, .vat = true,
               .vatRate = formRate},
              {.field = "Sconto", .label = "Sconto (%)", .picture = "@E 999.99",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "ScontoP") : Value::number(0); },
               .after = recompute("Sconto")},
              {.field = "Sconto2", .label = "Sconto 2 (%)", .picture = "@E 999.99", .after = recompute("Sconto2")},
              {.field = "Sconto3", .label = "Sconto 3 (%)", .picture = "@E 999.99", .after = recompute("Sconto3")},
              {.field = "Importo", .label = "Importo",
               .when = [](CEDIT& f) { return numberOf(f.GetBuf("Prezzo")) == 0 || numberOf(f.GetBuf("Qta")) == 0; },
               .euro = true, .vat = true, .vatRate = formRate},
              {.field = "Iva", .label = "Aliquota IVA", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "Codiva") : Value::text(""); },
               .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }}}}};
  // the customer's notes, read only
  s.bar = {{.caption = "Nuovo Docum.", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) { openHeader(v, true); }, .tip = "Nuovo documento (^F2)"},
           {.caption = "Modif. Docum.", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) { openHeader(v, false); }, .tip = "Testa del documento (^F3)"},
           {.caption = "Stampa", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) { printDocument(v); },
            .tip = "Stampa il documento (F6)"},
           {.caption = "Info cliente", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) {
              // Shows the notes of the current document's counterparty. Nothing happens without a
              // document or without a party on it.
              Context* c = contextOf(v);
              if (!c || c->doc->cAnagr.empty()) return;
              xbase::Table* p = v.host().workspace().table(tables::kParties);
              xbase::Cursor cur(*p);
              std::string notes;
              if (cur.setOrder(1)) {
                auto found = cur.seek(Value::text(padRight(c->doc->cAnagr, 6)));
                const int i = p->fieldIndex("Note");
                if (found && *found && !cur.eof() && i >= 0)
                  if (auto m = cur.memo(static_cast<size_t>(i))) notes = *m;
              }
              std::vector<std::string> lines;
              // Cuts the notes at line feeds and drops a carriage return before them, so "a\r\nb"
              // gives the lines "a" and "b". The comparison allows a start equal to the length,
              // which lets text ending in a line feed give a last empty line and then stop.
              size_t at = 0;
              while (at <= notes.size()) {
                const size_t end = notes.find('\n', at);
                std::string line = notes.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                if (end == std::string::npos) break;
                at = end + 1;
              }
              // Blank or unreadable notes have given at least one empty line by now; the whole
              // list is replaced by a sentence, so the window is not empty.
              if (trimBlanks(notes).empty()) lines = {"Nessuna nota per il cliente."};
              v.host().port().message(lines, "Info cliente", false, 0);
            },
            .tip = "Le note del cliente"},
           {.caption = " Iva inclusa ", .above = true,
            .checked = [](CVIEW& v) { return v.host().vatView(); },
            .toggled = [](CVIEW& v, bool on) { v.host().setVatView(on); },
            .tip = "Prezzi e importi con l'IVA del codice della riga"}};
  // The list's own deletion is turned off. A row is deleted through the Canc command below, which
  // goes through DeleteMov and so also takes back the row's effect on the stock.
  s.deletion = Screen::Deletion::kNever;
  // The commands that concern the document are marked as usable on an empty list, because a new
  // document has no rows yet. Those that act on the current row are not.
  s.commands = {
      {.caption = "^F2= Nuovo documento", .key = keys::kCtrlF2, .run = [](CVIEW& v) { openHeader(v, true); },
       .message = "Nuovo documento", .whenEmpty = true, .hotName = "F_CTRL_2"},
      {.caption = "^F3= Testa documento", .key = keys::kCtrlF3, .run = [](CVIEW& v) { openHeader(v, false); },
       .message = "Testa del documento", .whenEmpty = true, .hotName = "F_CTRL_3"},
      {.caption = " + = Doc. successivo", .key = keys::kPlus, .run = [](CVIEW& v) { stepDocument(v, +1); },
       .message = "Documento successivo", .whenEmpty = true, .hotName = "Next"},
      {.caption = " - = Doc. precedente", .key = keys::kMinus, .run = [](CVIEW& v) { stepDocument(v, -1); },
       .message = "Documento precedente", .whenEmpty = true, .hotName = "Prev"},
      {.caption = "ShF3= Cambio tipo documento", .key = keys::kShiftF3,
       .run = [](CVIEW& v) {
         Context* c = contextOf(v);
         if (!c) return;
         archive::Host& host = v.host();
         // The settings are copied before the screen is closed, since the Context belongs to the
         // view and may end with it. The captured host is the application's and not the view's.
         const DocumentSettings settings = c->settings;
         v.Close();
         // Posted and not called directly, so that choosing another type starts after this
         // screen's command has returned and its closing is over.
         host.windows().post([&host, settings] { M_DOCUM(host, settings); });
       },
       .message = "Cambio tipo documento", .whenEmpty = true, .hotName = "F_SHIFT_3"},
      {.caption = "ShF2 = Inserisci prima", .key = keys::kShiftF2,
       .run = [](CVIEW& v) {
         Context* c = contextOf(v);
         xbase::Table* t = v.host().workspace().table(tables::kRows);
         // The checks come before any row is moved: there must be a current row, and the document
         // must exist and still be open to changes.
         if (!c || !v.oBrow || !t || t->eof() || !c->doc->Seek(c->doc->cKeyDoc) || !c->doc->DocAperto()) return;
         // Read before the shift, which moves the table from row to row and gives this very row
         // the next number. If the current row is 3 it becomes 4, and the new row takes 3.
         const int at = static_cast<int>(t->number("NumRiga"));
         if (!shiftRowsDown(v, at)) {
           v.host().port().message({"Righe in uso da altri utenti: riga non inserita."}, "", true, 0);
           // Some rows may have been renumbered before the one in use was met, so the list is read
           // again even though no row is inserted.
           v.oBrow->ResetCache();
           v.oBrow->Refresh();
           return;
         }
         // Both values are set before the form is opened: the form's set-up reads them once and
         // clears them.
         c->insertAt = at;
         c->inserting = true;
         v.oBrow->ResetCache();
         v.oBrow->Refresh();
         (void)v.Edit(true);
       },
       .message = "Nuova riga prima della riga corrente", .hotName = "F_SHIFT_2"},
      {.caption = "Canc = Cancella riga", .key = keys::kDel,
       .run = [](CVIEW& v) {
         Context* c = contextOf(v);
         if (!c || !v.oBrow) return;
         ui::Alert a;
         a.text = "Confermi cancellazione?";
         a.buttons = {"&Si", "&No"};
         // Answer 2, No, is the preselected one; any answer other than the first leaves the row in
         // place.
         a.preselected = 2;
         if (v.host().port().alert(a) != 1) return;
         if (!c->doc->DeleteMov(true)) v.host().port().message({"Riga non cancellata."}, "", true, 0);
         // The rows and the summary are renewed whether or not the deletion succeeded, so that the
         // screen shows what the tables hold.
         v.oBrow->RowsChanged(true);
         bars(*v.oBrow, v, false);
       },
       .message = "Cancella la riga e il suo effetto sul magazzino", .hotName = "Del"},
      {.caption = "^F8= Menu articoli", .key = keys::kCtrlF8,
       .run = [](CVIEW& v) {
         xbase::Table* t = v.host().workspace().table(tables::kRows);
         if (!t || t->eof() || t->trimmedText("CodArt").empty()) return;
         // The key is made of fixed widths, 13 for the article and 4 each for Serie and Colore, 21
         // characters in all. Shorter values are padded so that each part starts at its place.
         const std::string key = padRight(t->trimmedText("CodArt"), 13) + padRight(t->trimmedText("Serie"), 4) +
                                 padRight(t->trimmedText("Colore"), 4);
         const int choice = v.host().port().choose("Menu articoli", {"1 - Dati magazzino ", "2 - Lista movimenti"}, 1);
         const auto& links = masterdata::stockLinks();
         const auto& link = choice == 1 ? links.situation : choice == 2 ? links.articleMovements : nullptr;
         // Zero means the menu was left without a choice. It is tested before the link, which is
         // also empty in that case and would bring up the message about a function not available.
         if (choice == 0) return;
         if (!link) {
           v.host().port().message({"Non ancora disponibile"}, "", true, 0);
           return;
         }
         link(v.host(), key);
       },
       .message = "Dati di magazzino e movimenti dell'articolo della riga", .hotName = "F_CTRL_8"},
      {.caption = "Stampa documento", .key = keys::kF6, .run = printDocument, .message = "Stampa documento", .hotName = "F6"},
      {.caption = "F7 = Lista Documenti", .key = keys::kF7, .message = "Lista documenti", .hotName = "F7", .notYet = true}};
  // The service menu is offered when the user's name, trimmed and in capitals, is MAIN. It gets
  // the settings of this screen's Context.
  s.commands.push_back({.caption = "ShF9 = Menu di servizio", .key = keys::kShiftF9,
                        .run = [](CVIEW& v) {
                          if (Context* c = contextOf(v)) documentServiceMenu(v.host(), c->settings);
                          if (v.oBrow) v.oBrow->RowsChanged();  // a service may have changed the rows
                        },
                        .message = "Menu di servizio", .whenEmpty = true, .hotName = "F_SHIFT_9",
                        .offered = [](archive::Host& h) { return cp::upper(std::string(trimBlanks(h.user()))) == "MAIN"; }});
  if (type == "06" || type == "07")
    s.commands.push_back({.caption = type == "06" ? "F8 = Recupero bolle" : "F8 = Recupero DDT acquisto", .key = keys::kF8,
                          .message = type == "06" ? "Recupero bolle" : "Recupero DDT acquisto", .hotName = "F8",
                          .notYet = true});
  s.onBrowse = [](CBROWSE& b, CVIEW& view) {
    // F6 prints the document, not the list of its rows
    std::erase_if(b.aCmds, [](const archive::ClsCmd& c) { return c.nHot == keys::kF6 && c.cDescr == "F6 = Stampa tabella"; });
    // the rows are not sought by a code here
    for (auto& cmd : b.aCmds)
      if (cmd.nHot == keys::kF4) cmd.blAbil = false;
    // The list's former starting hook is copied before the new one replaces it and runs first; the
    // bars are then made with create true, because a new list has none yet.
    auto init = b.bInit;
    b.bInit = [init, &view](CBROWSE& browse) {
      if (init) init(browse);
      bars(browse, view, true);
    };
    auto idle = b.bOnIdle;
    b.bOnIdle = [idle, &view](CBROWSE& browse) {
      if (idle) idle(browse);
      bars(browse, view, false);
      // The VAT view belongs to the host and can change elsewhere than through this check box, so
      // the box is brought in line with it at idle moments.
      browse.SetBarControl(" Iva inclusa ", view.host().vatView());
    };
  };
  // The inputs are counted from 1 and the vector from 0. The article's place is searched for, so
  // fields added before it do not upset the starting input; without such a field the form starts
  // at the first.
  int articleInput = 1;
  for (size_t i = 0; i < s.form[0].fields.size(); ++i)
    if (s.form[0].fields[i].field == "CodArt") articleInput = static_cast<int>(i) + 1;
  s.onForm = [type, articleInput](CEDIT& form, CVIEW& view) {
    Context* c = contextOf(view);
    if (!c) return;
    c->lastFilled.clear();  // a row changed starts from its own article
    // Typing starts at the article. The date, reason and warehouses before it are already proposed
    // from the header and are reached by going back.
    form.nStartGet = articleInput;
    // Done before the hooks below are wrapped. They call whatever hook they find in the form, so
    // anything set by this point stays in effect.
    rowWriteUnit(form, *c->doc);
    // a new row belongs to the screen's document: its key, its number (before the current row with Shift+F2)
    const int at = c->insertAt;
    // The number is kept in the local copy that the hook below captures. Clearing the shared one
    // makes the next form an ordinary new row at the end.
    c->insertAt = 0;
    auto appended = form.bOnApp;
    // Runs when the new record has been appended and the rows table stands on it. The document
    // object then gives it its key and number: the number set by Shift+F2, or with zero one that
    // follows from the document's rows.
    form.bOnApp = [appended, at, &view](CEDIT& f, CVIEW* v) {
      if (appended) appended(f, v);
      Context* cc = contextOf(view);
      xbase::Table* t = f.host().workspace().table(tables::kRows);
      if (cc && t && !t->eof()) {
        // Taken and cleared in one step, so a last row read for one write is not used for another.
        // When there is none a null pointer is passed.
        const std::optional<CLSDOCUM::LastRow> last = std::exchange(cc->lastRow, std::nullopt);
        (void)cc->doc->newRowDefaults(*t, at, last ? &*last : nullptr);
      }
    };
    // The VAT code is asked for only when the row has an article, since a row of text needs none;
    // even then it is a warning the user may pass over.
    form.aNoEmpty = {{.field = "Iva", .text = "Codice IVA",
                      .when = [](CEDIT& f, archive::CEditFld&) { return !textOf(f.GetBuf("CodArt")).empty(); },
                      .warn = true}};
    form.AddCmd(archive::ClsCmd("F8 = Iva inclusa/esclusa", keys::kF8,
                                [](archive::CWin& w, CVIEW*, archive::CEditFld*) { static_cast<CEDIT&>(w).Iva(); },
                                "Prezzi con o senza IVA", true, true, "Iva"));
    // the descriptions beside the codes, and the article's stock
    form.bOnDisp = [](CEDIT& f) {
      data::Workspace& ws = f.host().workspace();
      // Blank codes give an empty description without a search; the other keys arrive already
      // padded to the width of their index.
      auto describe = [&ws](int table, const std::string& key, const char* field, int order = 1) {
        return trimBlanks(key).empty() ? std::string() : data::describeCode(ws, table, order, key, field);
      };
      // The reason's key is the document type in two characters followed by the code in four, in
      // the second order of the reasons table.
      f.Relate("CodCaus", describe(tables::kReasons, padRight(textOf(f.GetBuf("TipoDoc")), 2) + padRight(textOf(f.GetBuf("CodCaus")), 4), "Descr", 2));
      f.Relate("Mag1", describe(tables::kWarehouses, padRight(textOf(f.GetBuf("Mag1")), 4), "Descr"));
      f.Relate("Mag2", describe(tables::kWarehouses, padRight(textOf(f.GetBuf("Mag2")), 4), "Descr"));
      f.Relate("Iva", describe(tables::kVatCodes, padRight(textOf(f.GetBuf("Iva")), 5), "IvDescri"));
      std::string family, second, onHandLine, availableLine;
      const std::string code = textOf(f.GetBuf("CodArt"));
      // A cursor made for this reading is used, and the four texts start empty. They are handed to
      // the form even when no article is found, which wipes what the previous article had left
      // there.
      if (auto art = ws.newCursor(tables::kArticles); art && !code.empty() && art->setOrder(1)) {
        auto found = art->seek(Value::text(padRight(code, 13)));
        if (found && *found && !art->eof()) {
          family = masterdata::familyDescription(ws, art->trimmedText("CodFam"));
          second = art->trimmedText("Descr2");
          // Each quantity is kept in two counters that are added here. With 10 on hand, 5 ordered
          // and 3 committed, the available quantity shown is 10 - 3 = 7; what is on order does not
          // count in it.
          const double onHand = art->number("Esis") + art->number("Esis1");
          const double ordered = art->number("Ordi") + art->number("Ordi1");
          const double committed = art->number("Impe") + art->number("Impe1");
          auto pic = [](double n) { return std::string(trimBlanks(expr::transform(Value::number(n), "@E 999999.99"))); };
          onHandLine = "Esist.: " + pic(onHand) + "  Ord.: " + pic(ordered);
          availableLine = "Disp. : " + pic(onHand - committed) + "  Imp.: " + pic(committed);
        }
      }
      f.Relate("CodArt", family);
      f.Relate("DescrExt", second);
      // the article's stock on two lines, beside the unit and the quantity
      f.Relate("UM", onHandLine);
      f.Relate("Qta", availableLine);
    };
    // a new row or a change only in a document that may still change; a sale below cost asked about
    auto control = form.bControl;
    // The new check goes before the form's own. It refuses at the first obstacle: no header, a
    // document that may not be changed, or a price below cost that the user wants to correct.
    form.bControl = [control, type, &view](CEDIT& f, bool canWrite) {
      Context* cc = contextOf(view);
      if (cc && !cc->doc->Seek(cc->doc->cKeyDoc)) {
        f.host().port().message({"Documento non inserito o bolla gi\xE0 fatturata"}, "", true, 0);
        return false;
      }
      if (cc && !cc->doc->DocAperto()) return false;
      // The price is compared with the cost for types 01 to 06 and only when the form is about to
      // write; for the others the check passes to the form's own.
      if (canWrite && cc && std::atoi(type.c_str()) >= 1 && std::atoi(type.c_str()) <= 6) {
        const std::string code = textOf(f.GetBuf("CodArt"));
        auto art = f.host().workspace().newCursor(tables::kArticles);
        if (!code.empty() && art && art->setOrder(1)) {
          f.host().port().status("Check prezzi...");
          auto found = art->seek(Value::text(padRight(code, 13)));
          double price = numberOf(f.GetBuf("Prezzo"));
          // The price is brought back to the terms of the stored cost: first the VAT is taken out,
          // then euro become lire. At 20 per cent VAT, 12 euro become 10 and then 19362.7 lire.
          // Comparing the figure as displayed would give wrong warnings.
          if (f.lIva) price /= 1 + cc->doc->ALIQUOTA(textOf(f.GetBuf("Iva"))) / 100;
          if (f.lEuro) price *= kLirePerEuro;
          // The small margin keeps an equal price from counting as lower because of the divisions
          // just made. A zero price is not asked about, since the amount is then typed by hand.
          const bool below = found && *found && !art->eof() && price != 0 && price < art->number("PrezzoAcq") - 0.0001;
          f.host().port().status("");
          if (below) {
            ui::Alert a;
            a.text = "Attenzione, Prezzo sottocosto";
            a.buttons = {"&Correggi", "&Ignora"};
            a.preselected = 1;
            // Only the second answer, Ignora, goes on to the other checks. Correggi, or leaving
            // the question, refuses the save.
            if (f.host().port().alert(a) != 2) return false;
          }
        }
      }
      return !control || control(f, canWrite);
    };
    // the last row is read while no record of the rows waits to be written: the new one then goes into the
    // indexes once, with its whole key
    auto checked = form.bControl;
    // Wraps the check installed just above, which is always present and so is called without a
    // test. The last row is read after the checks have passed, so a refused save leaves no value
    // behind.
    form.bControl = [checked, &view](CEDIT& f, bool canWrite) {
      if (!checked(f, canWrite)) return false;
      Context* cc = contextOf(view);
      // Read for new rows only. A changed row keeps its number, and clearing the value keeps an
      // earlier reading from reaching a later new row.
      if (cc) cc->lastRow = f.lAppend ? std::optional<CLSDOCUM::LastRow>(cc->doc->lastRow()) : std::nullopt;
      return true;
    };
    // rows are typed one after another: a new row written opens the next; Esc ends the loop
    struct Written {
      // What the closing hook must know about the row written: whether one was added, whether it
      // went before others, its article and its number. By the time it is used the form's own
      // values may be gone.
      bool fresh = false, inserting = false;
      std::string article;
      int row = 0;
    };
    // Shared by the writing hook, which fills it in, and the closing hook, which reads it; a plain
    // copy in each would keep them apart.
    auto wrote = std::make_shared<Written>();
    wrote->inserting = c->inserting;
    // Cleared as soon as it is taken, so the form that opens after this row appends at the end and
    // does not repeat the insertion.
    c->inserting = false;
    if (wrote->inserting) {
      auto status = form.bStatus;
      form.bStatus = [status](CEDIT& f, const std::string& t) {
        return (status ? status(f, t) : t) + "    ** Inserisci prima ** ";
      };
    }
    auto written = form.bOnWrite;
    form.bOnWrite = [written, wrote, &view](CEDIT& f) {
      if (written) written(f);
      // Changing an existing row leaves the fresh mark unset, so closing the form afterwards does
      // not open another empty row.
      if (f.lAppend) {
        wrote->fresh = true;
        wrote->article = textOf(f.GetBuf("CodArt"));
        xbase::Table* t = f.host().workspace().table(tables::kRows);
        // The number is read here, while the rows table still stands on the row just written. The
        // row of the second description goes right after it.
        wrote->row = t && !t->eof() ? static_cast<int>(t->number("NumRiga")) : 0;
      }
      // a shown list's refresh after the write puts the summary and the totals in line
      if (view.oBrow && !view.oBrow->oWnd) bars(*view.oBrow, view, false);
    };
    auto closed = form.bOnClose;
    form.bOnClose = [closed, wrote, &view](CEDIT& f) {
      if (closed) closed(f);
      // The loop of typing ends here when no new row was written, as when the form is left with
      // Esc.
      if (!wrote->fresh || !f.lModificato) return;
      std::weak_ptr<CVIEW> weak = view.weak_from_this();
      const Written w = *wrote;
      // The rest waits until the form has finished closing, since another form is about to be
      // opened on the same view. The function holds a copy of the row's facts and a weak pointer,
      // and does nothing if the screen was closed meanwhile.
      f.host().windows().post([weak, w] {
        auto v = weak.lock();
        if (!v || !v->running()) return;
        // a row of the second description (the rows after it moved down when it went before them): the list
        // counts and adds up its rows again; else what the save kept stands
        const bool added = secondDescriptionRow(*v, w.article, w.row, w.inserting);
        if (v->oBrow) {
          if (added) v->oBrow->RowsChanged();
          else v->oBrow->Refresh();
          // The summary is brought up to date after the possible extra row and before the next
          // empty form is opened.
          bars(*v->oBrow, *v, false);
        }
        (void)v->Edit(true);
      });
    };
  };
  return s;
}

}  // namespace

const Screen& documentRowsScreen(const std::string& type) {
  // The nine descriptions are built at the first call and kept for the life of the program, so the
  // reference returned stays valid. They are shared by all openings of a type; what belongs to one
  // opening must go into its Context.
  static const std::array<Screen, 9> screens = [] {
    std::array<Screen, 9> out;
    for (int i = 0; i < 9; ++i) out[static_cast<size_t>(i)] = rowsDeclared("0" + std::to_string(i + 1));
    return out;
  }();
  // The type's number is held between 1 and 9 before it is used as an index: "05" gives the fifth
  // element, and a text without a number, which reads as 0, gives the first.
  const int n = std::clamp(std::atoi(type.c_str()), 1, 9);
  return screens[static_cast<size_t>(n - 1)];
}

namespace {

// Whole strings are compared, so a type must be written with its leading zero: "7" is not among
// "07" and "08".
bool among(const std::string& type, std::initializer_list<const char*> types) {
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

// The record of a code in one of the tables beside the header, positioned; none when there is none.
std::unique_ptr<xbase::Cursor> found(data::Workspace& ws, int table, int order, const std::string& key) {
  // Null stands for a missing table, an order that cannot be set and a record that is not there,
  // so callers make one test. The key must arrive already padded to the width of the index. The
  // cursor returned belongs to the caller.
  auto c = ws.newCursor(table);
  if (!c || !c->setOrder(order)) return nullptr;
  auto hit = c->seek(Value::text(key));
  if (!hit || !*hit || c->eof()) return nullptr;
  return c;
}

std::unique_ptr<xbase::Cursor> partyRecord(data::Workspace& ws, const std::string& code) {
  // Answered without a search, so that blanks are never looked up as a code.
  if (code.empty()) return nullptr;
  return found(ws, tables::kParties, 1, padRight(code, 6));
}

// A counterparty confirmed in the header (new or changed): its terms, address and warehouse proposed.
void partyChosen(CEDIT& f, const Value& v) {
  const std::string code = textOf(v);
  // On a changed header the same party confirmed again proposes nothing, which keeps terms
  // adjusted by hand for this document. On a new header the proposal is made at each confirmation.
  if (code.empty() || (!f.lAppend && code == textOf(f.GetBufOrg("CodAnagr")))) return;
  auto c = partyRecord(f.host().workspace(), code);
  if (!c) return;
  const std::string type = textOf(f.GetBuf("TipoDoc"));
  // Anything but F counts as a customer, the empty value included. It decides below which of the
  // party's two VAT codes is proposed.
  const bool customer = textOf(f.GetBuf("TipoAnagr")) != "F";
  f.SetBuf("Luogo", Value::text(c->trimmedText("Luogo2")));
  f.SetBuf("Indirizzo", Value::text(c->trimmedText("Indirizzo2")));
  f.SetBuf("Cap", Value::text(c->trimmedText("Cap2")));
  f.SetBuf("CodPagam", Value::number(c->number("Pagamento")));
  f.SetBuf("CodBanca", Value::number(c->number("Banca")));
  // Type 06 keeps the discount already in the form, and the party's carriage terms go only to the
  // three types that have a transport page.
  if (type != "06") f.SetBuf("ScontoP", Value::number(c->number("Sconto")));
  if (among(type, {"01", "05", "08"})) f.SetBuf("Porto", Value::text(c->trimmedText("Porto")));
  // The party's own warehouse replaces the one in the form only when it has one, so the reason's
  // warehouse otherwise remains.
  if (!c->trimmedText("CodMag").empty()) f.SetBuf("Mag1", Value::text(c->trimmedText("CodMag")));
  f.SetBuf("Codiva", Value::text(c->trimmedText(customer ? "Iva" : "IvaFor")));
}

// The counterparty: an existing, active one; for a supplier's document, a number of that supplier's not yet
// entered.
bool partyValid(CEDIT& f, const Value& v) {
  const std::string code = textOf(v);
  const std::string type = textOf(f.GetBuf("TipoDoc"));
  if (code.empty()) return true;  // the lookup decides whether it may stay empty
  auto c = partyRecord(f.host().workspace(), code);
  if (c && c->trimmedText("Disattivo") == "S") {
    f.host().port().message({"Nominativo disattivato."}, "", true, 0);
    return false;
  }
  // A supplier's number is unique only together with its supplier, so it can be checked once both
  // are known. A zero number has not been typed yet and is left to the checks made at the save.
  if (among(type, {"07", "08"}) && numberOf(f.GetBuf("NumOperaz")) != 0) {
    DocumentNumber d;
    d.type = type;
    d.letter = padRight(textOf(f.GetBuf("LetOperaz")), 2);
    d.number = static_cast<int64_t>(numberOf(f.GetBuf("NumOperaz")));
    d.party = code;
    d.partyKind = "F";
    // The header's own record is named so that a document being changed is not found to clash with
    // itself.
    if (!f.lAppend) d.record = f.nRecord;
    if (numberTaken(f.host().workspace(), d)) {
      f.host().port().message({"Doc. fornitore gi\xE0 inserito"}, "", true, 0);
      return false;
    }
  }
  return true;
}

std::string reasonOf(CEDIT& f) { return textOf(f.GetBuf("CodCaus")); }
bool twoWarehouses(CEDIT& f) {
  // Used both to open the second warehouse's input and to make that field mandatory, so the two
  // conditions cannot drift apart.
  auto r = masterdata::reasonEffect(f.host().workspace(), reasonOf(f));
  return r && r->twoWarehouses;
}

// "Correggi" sends back to the first page and the save is refused; "Ignora" goes on.
bool ignored(CEDIT& f, const std::string& text) {
  ui::Alert a;
  a.text = text;
  a.buttons = {"&Correggi", "&Ignora"};
  a.preselected = 1;
  // Going on takes the second button exactly. Any other answer turns the form to its first page,
  // where the date is, and the caller refuses the save.
  if (f.host().port().alert(a) == 2) return true;
  (void)f.ChangePage(1);
  return false;
}

std::string describe(CEDIT& f, int table, int order, const std::string& key, const char* field) {
  if (trimBlanks(key).empty()) return "";
  return data::describeCode(f.host().workspace(), table, order, key, field);
}

// The form's values may be shorter than the index keys, so they are padded before being joined;
// otherwise the second part of a two-part key would start too early.
std::string codeText(CEDIT& f, const char* field, size_t width) { return padRight(textOf(f.GetBuf(field)), width); }

Screen headerDeclared(const std::string& type) {
  using archive::FormField;
  // These two types take the number printed on the supplier's document, so below neither a number
  // nor a letter is proposed and the clash is tested with the supplier.
  const bool supplierNumber = among(type, {"07", "08"});
  // The first page is built by adding fields in the order they are typed, and some are added for
  // certain types only. The order matters: the party's check reads the number, and the party's
  // proposals come after the reason's and replace them.
  std::vector<FormField> first{
      {.field = "DataOperaz", .label = "Data documento", .initial = [](CEDIT&) { return Value::date(cal::today()); },
       .after = [](CEDIT& f, const Value& v) {
         // the transport starts the day of the document unless told otherwise
         const Value part = f.GetBuf("DataPart");
         // An empty date counts as not set, whether it is no date at all or the empty day. A
         // departure date already chosen is not overwritten.
         if (v.isDate() && (!part.isDate() || part.asDate() == cal::kEmpty)) f.SetBuf("DataPart", v);
       }}};
  if (among(type, {"03", "07"}))
    first.push_back({.field = "DataReg", .label = "Data registrazione",
                     .initial = [](CEDIT&) { return Value::date(cal::today()); },
                     .valid = [](CEDIT& f, const Value& v) {
                       const Value doc = f.GetBuf("DataOperaz");
                       // Passes when either date is missing and otherwise asks for a registration
                       // no earlier than the document: for a document of the 10th, the 9th is
                       // refused and the 10th accepted.
                       return !v.isDate() || v.asDate() == cal::kEmpty || !doc.isDate() || v.asDate() >= doc.asDate();
                     },
                     .validMessage = "La data di registrazione non pu\xF2 essere anteriore a quella di emissione."});
  first.push_back({.field = "TipoDoc", .label = "Tipo documento", .fixed = [type](CVIEW&) { return Value::text(type); }});
  first.push_back(
      {.field = "CodCaus", .label = "Causale", .picture = "@!",
       .initial = [type](CEDIT& f) { return Value::text(masterdata::GETCAUSA(f.host().workspace(), type)); },
       .after = [](CEDIT& f, const Value& v) {
         // a changed reason brings its warehouses and its description as the transport's reason
         auto r = masterdata::reasonEffect(f.host().workspace(), textOf(v));
         // An unchanged reason leaves the warehouses and the transport's description as they stand
         // in the form.
         if (!r || textOf(v) == textOf(f.GetBufOrg("CodCaus"))) return;
         f.SetBuf("Mag1", Value::text(r->warehouse1));
         f.SetBuf("Mag2", Value::text(r->warehouse2));
         // The party's own warehouse, where it has one, wins over the reason's here as in
         // partyChosen, so the outcome does not depend on which of the two was confirmed last.
         if (auto p = partyRecord(f.host().workspace(), textOf(f.GetBuf("CodAnagr"))); p && !p->trimmedText("CodMag").empty())
           f.SetBuf("Mag1", Value::text(p->trimmedText("CodMag")));
         f.SetBuf("CauTrasp", Value::text(r->description));
       },
       .lookup = [type](archive::Host& h) { return masterdata::reasonLookup(h, [type](CEDIT&) { return type; }, false); }});
  first.push_back({.field = "Mag1", .label = "Magazzino 1", .picture = "@!",
                   .initial = [type](CEDIT& f) {
                     // The proposal starts from the default reason of the type, the same one
                     // proposed in the reason's own field, so the two agree on a new header.
                     auto r = masterdata::reasonEffect(f.host().workspace(), masterdata::GETCAUSA(f.host().workspace(), type));
                     return Value::text(r ? r->warehouse1 : std::string());
                   },
                   .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h); }});
  first.push_back({.field = "Mag2", .label = "Magazzino 2", .picture = "@!",
                   .initial = [type](CEDIT& f) {
                     auto r = masterdata::reasonEffect(f.host().workspace(), masterdata::GETCAUSA(f.host().workspace(), type));
                     return Value::text(r && r->twoWarehouses ? r->warehouse2 : std::string());
                   },
                   .when = twoWarehouses,
                   .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h, true); },
                   .beside = true});
  // The number proposed is not yet reserved. Another user may take it while the form is open,
  // which is why it is tested again under the numbering lock just before the write.
  first.push_back({.field = "NumOperaz", .label = "Numero documento", .picture = "@ 9999999999",
                   .initial = [type, supplierNumber](CEDIT& f) {
                     // a supplier's document carries the supplier's number, typed
                     return Value::number(supplierNumber ? 0.0 : static_cast<double>(CREANUMDOC(f.host().workspace(), type)));
                   }});
  first.push_back({.field = "LetOperaz", .label = "/ Lettera", .picture = "@!",
                   .initial = [type, supplierNumber](CEDIT& f) {
                     return Value::text(supplierNumber ? "  " : CREALETDOC(f.host().workspace(), type));
                   },
                   .valid = [supplierNumber](CEDIT& f, const Value& v) {
                     // No search is made for suppliers' documents, checked with their party, for
                     // an empty letter, or for a letter left as it was. The number comes before
                     // the letter in the form, so it is known by now.
                     if (supplierNumber || textOf(v).empty() || (!f.lAppend && textOf(v) == textOf(f.GetBufOrg("LetOperaz"))))
                       return true;
                     DocumentNumber d;
                     d.type = textOf(f.GetBuf("TipoDoc"));
                     d.letter = padRight(textOf(v), 2);
                     d.number = static_cast<int64_t>(numberOf(f.GetBuf("NumOperaz")));
                     d.party = textOf(f.GetBuf("CodAnagr"));
                     d.partyKind = textOf(f.GetBuf("TipoAnagr"));
                     if (!f.lAppend) d.record = f.nRecord;
                     return !numberTaken(f.host().workspace(), d);
                   },
                   .validMessage = "Numero di documento gi\xE0 esistente",
                   .beside = true});
  if (type == "07") first.push_back({.field = "RifFornit", .label = "Num.rif. fornitore"});
  first.push_back({.field = "TipoAnagr", .label = "Tipo anagrafica", .picture = "@!",
                   .initial = [type](CEDIT&) { return Value::text(data::DEFTIPOANAG(type)); },
                   .when = [type](CEDIT& f) { return type == "03" || textOf(f.GetBuf("CodAnagr")).empty(); },
                   .valid = [type](CEDIT& f, const Value& v) {
                     const std::string k = textOf(v);
                     // Empty is let through here besides C and F.
                     if (!k.empty() && k != "C" && k != "F") return false;
                     // a supplier's credit note carries the supplier's number, typed
                     if (type == "03" && f.lAppend && k == "F" && textOf(f.GetBufOrg("TipoAnagr")) != "F")
                       f.SetBuf("NumOperaz", Value::number(0));
                     return true;
                   },
                   .validMessage = "Codici ammessi:;C = Cliente;F = Fornitore"});
  // The kind of party usual for the type narrows the list to suppliers or customers; a type with
  // neither default gets everyone.
  const masterdata::PartyRole role = data::DEFTIPOANAG(type) == "F"   ? masterdata::PartyRole::kSuppliers
                                     : data::DEFTIPOANAG(type) == "C" ? masterdata::PartyRole::kCustomers
                                                                       : masterdata::PartyRole::kAll;
  first.push_back({.field = "CodAnagr", .label = "Codice", .picture = "@!", .valid = partyValid, .after = partyChosen,
                   .lookup = [role, type](archive::Host& h) { return masterdata::partyLookup(h, role, type == "09", true); }});
  if (among(type, {"01", "04", "05", "06"}))
    first.push_back({.field = "Destinaz", .label = "Destinazione", .picture = "@!",
                     .when = [](CEDIT& f) { return !textOf(f.GetBuf("CodAnagr")).empty(); },
                     .after = [](CEDIT& f, const Value& v) {
                       // the destination's address is where the goods go
                       if (textOf(v).empty()) return;
                       // A destination belongs to a party, so its key is the party's code and the
                       // destination's, six characters each. The same destination code under
                       // another party is another address.
                       auto d = found(f.host().workspace(), tables::kDestinations, 1,
                                      codeText(f, "CodAnagr", 6) + padRight(textOf(v), 6));
                       if (!d) return;
                       f.SetBuf("Indirizzo", Value::text(d->trimmedText("Indir")));
                       f.SetBuf("Cap", Value::text(d->trimmedText("Cap")));
                       f.SetBuf("Luogo", Value::text(d->trimmedText("Citta")));
                     },
                     .lookup = [](archive::Host& h) {
                       return masterdata::destinationLookup(h, [](CEDIT& f) { return textOf(f.GetBuf("CodAnagr")); });
                     }});
  first.push_back({.field = "Indirizzo", .label = "Indirizzo spediz."});
  first.push_back({.field = "Cap", .label = "CAP", .picture = "@!"});
  first.push_back({.field = "Luogo", .label = "Citt\xE0", .beside = true});
  if (among(type, {"01", "02", "03", "04", "05", "06"})) {
    const std::string word = among(type, {"02", "03"}) ? "docum." : "ordine";
    first.push_back({.field = "Riferim", .label = "Rif. n. " + word});
    first.push_back({.field = "DataRif", .label = "Rif. data " + word, .beside = true});
  }
  first.push_back({.field = "Note1", .label = "Note"});
  first.push_back({.field = "Note2", .label = "Note"});

  // The second page holds payment, expenses and discounts. The amounts marked for euro follow the
  // currency in view; the percentages and codes do not.
  std::vector<FormField> second{
      {.field = "Acconto", .label = "Acconto", .picture = "@E #,###,###,###", .euro = true},
      {.field = "CodPagam", .label = "Codice Pagamento",
       .lookup = [](archive::Host& h) { return archive::screenLookup(h, masterdata::paymentTermsScreen(), 2, true); }},
      {.field = "CodBanca", .label = "Codice Banca", .lookup = [](archive::Host& h) { return masterdata::bankLookup(h); }},
      {.field = "SpeseInc", .label = "Spese di incasso", .picture = kAmount, .euro = true},
      {.field = "CodSpeInc", .label = "codice IVA", .picture = "@!",
       .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }, .beside = true},
      {.field = "SpeseIva", .label = "Altre spese", .picture = kAmount, .euro = true},
      {.field = "CodSpeIva", .label = "codice IVA", .picture = "@!",
       .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }, .beside = true},
      {.field = "ScontoP", .label = "Sconto (%)", .picture = "@E 999.99"},
      {.field = "ScontoV", .label = "Sconto (importo)", .picture = kAmount, .euro = true},
      {.field = "Codiva", .label = "Cod.esenzione IVA", .picture = "@!",
       .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }}};
  if (among(type, {"01", "03", "04", "06", "07"})) {
    // the withholding: the percentage gives the amount over the taxable total, the amount the percentage
    second.push_back({.field = "RitAcc", .label = "Ritenuta acconto %", .picture = "@e 99.999",
                      .after = [](CEDIT& f, const Value& v) {
                        Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                        if (!c || !c->doc->Seek(c->doc->cKeyDoc)) return;
                        double taxable = f.host().workspace().table(tables::kDocuments)->number("TotImponib");
                        if (f.lEuro) taxable /= kLirePerEuro;
                        // The taxable total comes from the stored header and is turned into euro
                        // first when that view is on. With 1000000 lire and 20 per cent, 200000 is
                        // written; euro results keep two decimals, lire none.
                        f.SetBuf("ImpRitAcc", Value::number(dec::round(taxable * numberOf(v) / 100, f.lEuro ? 2 : 0)));
                      }});
    second.push_back({.field = "ImpRitAcc", .label = "Importo ritenuta", .picture = kAmount,
                      .after = [](CEDIT& f, const Value& v) {
                        Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                        if (!c || !c->doc->Seek(c->doc->cKeyDoc)) return;
                        double taxable = f.host().workspace().table(tables::kDocuments)->number("TotImponib");
                        if (f.lEuro) taxable /= kLirePerEuro;
                        // The reverse of the field above: 150000 over a taxable total of 1000000
                        // gives 15 per cent, kept to three decimals. A zero total is skipped, as
                        // it cannot be divided by.
                        if (taxable != 0) f.SetBuf("RitAcc", Value::number(dec::round(numberOf(v) / taxable * 100, 3)));
                      },
                      .euro = true});
  }
  if (among(type, {"05", "08"}))
    second.push_back({.field = "FlagChiuso", .label = "Documento chiuso", .control = archive::Control::kCheckBox});
  second.push_back({.field = "Operatore", .label = "Operatore", .picture = "@!",
                    .initial = [](CEDIT& f) { return Value::text(f.host().user()); }});

  Screen s{.name = "testata documento " + type,
           .title = "Testata documento",
           .table = tables::kDocuments,
           .tables = {tables::kSetup, tables::kWarehouses, tables::kVatCodes, tables::kReasons, tables::kParties,
                      tables::kPaymentTerms, tables::kBanks, tables::kLastNumbers, tables::kDestinations,
                      tables::kCarriers, tables::kCodeTables},
           .windows = {44, 45, 0, 0},
           .formCols = 80,
           .columns = {{"TipoDoc", "Tipo", "@!", 1}, {"NumOperaz", "Numero", ""}},
           .form = {{"&Anagrafici", first}, {"&Contabili", second}}};
  // The transport page is the third one where it exists. The mandatory fields below refer to pages
  // by number, so its place after the other two must be kept.
  if (among(type, {"01", "05", "08"}))
    s.form.push_back(
        {"&Trasporto",
         {{.field = "DataPart", .label = "Data partenza", .initial = [](CEDIT&) { return Value::date(cal::today()); },
           .valid = [](CEDIT& f, const Value& v) {
             // The same rule as for the registration date: with both dates present, the goods may
             // leave on the day of the document or later, not before.
             const Value doc = f.GetBuf("DataOperaz");
             return !v.isDate() || v.asDate() == cal::kEmpty || !doc.isDate() || v.asDate() >= doc.asDate();
           },
           .validMessage = "La data di partenza non pu\xF2 essere anteriore a quella di emissione."},
          {.field = "OraPart", .label = "ora", .picture = "99:99",
           .initial = [](CEDIT&) { return Value::text(cal::timeNow().substr(0, 5)); },
           .valid = [](CEDIT&, const Value& v) {
             const std::string t = textOf(v);
             // An input left blank still carries the colon of its picture, so a colon alone counts
             // as empty.
             if (t.empty() || t == ":") return true;
             if (t.size() != 5 || t[2] != ':') return false;
             for (size_t i : {0u, 1u, 3u, 4u})
               if (t[i] < '0' || t[i] > '9') return false;
             // The length, the colon and the four digits have been tested by now, so the two
             // halves are plain numbers. "09:30" passes, while "9:30" is refused for its length
             // and "24:00" for its hour.
             return std::atoi(t.substr(0, 2).c_str()) < 24 && std::atoi(t.substr(3, 2).c_str()) < 60;
           },
           .validMessage = "Ora non valida (hh:mm).",
           .beside = true},
          {.field = "NumColli", .label = "Numero colli",
           .valid = [](CEDIT&, const Value& v) { return numberOf(v) >= 0; }, .validMessage = "Valore non ammesso."},
          {.field = "PesoKg", .label = "Peso (kg)", .picture = "@E 99999.99",
           .valid = [](CEDIT&, const Value& v) { return numberOf(v) >= 0; }, .validMessage = "Valore non ammesso."},
          {.field = "Aspetto", .label = "Aspetto dei beni", .picture = "@!",
           .initial = [](CEDIT&) { return Value::text("Visibile"); }},
          {.field = "CauTrasp", .label = "Causale trasporto",
           .initial = [type](CEDIT& f) {
             auto r = masterdata::reasonEffect(f.host().workspace(), masterdata::GETCAUSA(f.host().workspace(), type));
             return Value::text(r ? r->description : std::string());
           }},
          {.field = "TraspCura", .label = "Trasporto a cura", .control = archive::Control::kCombo,
           .choices = {"Mittente", "Destinatario", "Vettore"}, .initial = [](CEDIT&) { return Value::number(1, 1, 0); },
           .after = [](CEDIT& f, const Value& v) {
             // by carrier: the counterparty's own carrier proposed; otherwise no carrier
             if (numberOf(v) != 3) {
               // The choices count from 1 and the carrier is the third. With another choice the
               // carrier's input is closed, so a code left in it is removed here.
               f.SetBuf("CodVett", Value::text(""));
               return;
             }
             // A carrier already in the form is kept; the counterparty's own is proposed only into
             // an empty field.
             if (!textOf(f.GetBuf("CodVett")).empty()) return;
             if (auto p = partyRecord(f.host().workspace(), textOf(f.GetBuf("CodAnagr"))))
               f.SetBuf("CodVett", Value::text(p->trimmedText("CodVett")));
           }},
          {.field = "Porto", .label = "Porto", .picture = "@!",
           .lookup = [](archive::Host& h) { return masterdata::codeTableLookup(h, "PO"); }},
          {.field = "CodVett", .label = "Codice vettore", .picture = "@!",
           .when = [](CEDIT& f) { return numberOf(f.GetBuf("TraspCura")) == 3; },
           .lookup = [](archive::Host& h) { return masterdata::partyLookup(h, masterdata::PartyRole::kCarriers, true); }}}});
  s.onForm = [type](CEDIT& form, CVIEW& view) {
    using archive::CEditFld;
    // the mandatory fields: a hard refusal, or a warning the user may ignore
    const bool transport = among(type, {"01", "05"});
    // Fields without a warning mark block the save when empty. The page tells where the input is,
    // and the conditions lift the demand: no second warehouse for a reason that uses one, no party
    // for type 09, no payment terms without a party.
    form.aNoEmpty = {
        {.field = "NumOperaz", .text = "numero documento", .warn = true, .page = 1},
        {.field = "Mag1", .text = "codice magazzino", .page = 1},
        {.field = "Mag2", .text = "magazzino destinazione", .when = [](CEDIT& f, CEditFld&) { return twoWarehouses(f); }, .page = 1},
        {.field = "CodAnagr", .text = "codice cliente/fornitore", .when = [type](CEDIT&, CEditFld&) { return type != "09"; }, .page = 1},
        {.field = "CodPagam", .text = "codice pagamento",
         .when = [](CEDIT& f, CEditFld&) { return !textOf(f.GetBuf("CodAnagr")).empty(); }, .warn = true, .page = 2}};
    // These two are on the transport page and are asked of types 01 and 05. Type 08 has the page
    // too but is not asked for them.
    if (transport) {
      form.aNoEmpty.push_back({.field = "NumColli", .text = "numero colli", .warn = true, .page = 3});
      form.aNoEmpty.push_back({.field = "CodVett", .text = "codice vettore",
                               .when = [](CEDIT& f, CEditFld&) { return numberOf(f.GetBuf("TraspCura")) == 3; },
                               .warn = true, .page = 3});
    }
    // the descriptions of the codes beside their inputs
    form.bOnDisp = [](CEDIT& f) {
      f.Relate("CodCaus", describe(f, tables::kReasons, 2, codeText(f, "TipoDoc", 2) + codeText(f, "CodCaus", 4), "Descr"));
      f.Relate("Mag1", describe(f, tables::kWarehouses, 1, codeText(f, "Mag1", 4), "Descr"));
      f.Relate("Mag2", describe(f, tables::kWarehouses, 1, codeText(f, "Mag2", 4), "Descr"));
      std::string name;
      // The party's name can be split over two fields; both are joined with a blank, and the
      // trimming removes it when the second is empty.
      if (auto p = partyRecord(f.host().workspace(), textOf(f.GetBuf("CodAnagr"))))
        name = std::string(trimBlanks(p->trimmedText("RagSoc") + " " + p->trimmedText("RagSoc2")));
      f.Relate("CodAnagr", name);
      f.Relate("Destinaz", textOf(f.GetBuf("Destinaz")).empty() ? ""
                               : describe(f, tables::kDestinations, 1, codeText(f, "CodAnagr", 6) + codeText(f, "Destinaz", 6), "Descr"));
      // Payment terms and banks have numeric codes, so the value itself is passed as the key and
      // zero means no code, where the text codes use padded text and blanks.
      const Value pay = f.GetBuf("CodPagam");
      f.Relate("CodPagam", numberOf(pay) == 0 ? "" : data::describeCode(f.host().workspace(), tables::kPaymentTerms, 1, pay, "CpDescri"));
      const Value bank = f.GetBuf("CodBanca");
      f.Relate("CodBanca", numberOf(bank) == 0 ? "" : data::describeCode(f.host().workspace(), tables::kBanks, 1, bank, "BaDescri"));
      f.Relate("Codiva", describe(f, tables::kVatCodes, 1, codeText(f, "Codiva", 5), "IvDescri"));
      f.Relate("Porto", describe(f, tables::kCodeTables, 1, "PO" + codeText(f, "Porto", 13), "Descri"));
      f.Relate("CodVett", describe(f, tables::kParties, 1, codeText(f, "CodVett", 6), "RagSoc"));
    };
    // the number checked and recorded under the numbering lock, together with the header's write; a changed
    // warehouse or reason carried to the rows that had the old one, their stock with them
    auto lock = std::make_shared<std::unique_ptr<NumberingLock>>();
    // The write hooks hold the header's view weakly and look up its Context when they run, so they
    // do not keep alive the view that owns the form.
    std::weak_ptr<CVIEW> weak = view.weak_from_this();
    // The first of three steps that share one lock: it is taken here, stays held while the header
    // is written, and is let go by the step after the write or by undo. Any refusal once it is
    // asked for releases it at once, so others are not kept from numbering.
    form.writeUnit.before = [lock, weak](CEDIT& f, bool appending) {
      auto v = weak.lock();
      Context* c = v ? contextOf(*v) : nullptr;
      if (!c) return false;
      // a header changed keeps its number unless its number, letter or party changed
      if (!appending && textOf(f.GetBuf("NumOperaz")) == textOf(f.GetBufOrg("NumOperaz")) &&
          textOf(f.GetBuf("LetOperaz")) == textOf(f.GetBufOrg("LetOperaz")) &&
          textOf(f.GetBuf("CodAnagr")) == textOf(f.GetBufOrg("CodAnagr")))
        return true;
      *lock = std::make_unique<NumberingLock>(f.host().workspace(), f.host().port());
      // Without the lock the check below would prove nothing, as another user could take the same
      // number between the check and the write.
      if (!(*lock)->held()) {
        lock->reset();
        return false;
      }
      // The number is described afresh from the buffer and not taken from earlier checks in the
      // form, whose answers may have gone out of date while the user was typing.
      DocumentNumber d;
      d.type = c->type;
      d.letter = padRight(textOf(f.GetBuf("LetOperaz")), 2);
      d.number = static_cast<int64_t>(numberOf(f.GetBuf("NumOperaz")));
      d.party = textOf(f.GetBuf("CodAnagr"));
      d.partyKind = textOf(f.GetBuf("TipoAnagr"));
      // When a header is changed its own record is excluded from the search; a new one has no
      // record yet.
      if (!appending) d.record = f.host().workspace().table(tables::kDocuments)->recNo();
      if (numberTaken(f.host().workspace(), d)) {
        f.host().port().message({"Attenzione. Documento gi\xE0 esistente."}, "", true, 0);
        lock->reset();
        return false;
      }
      return true;
    };
    form.writeUnit.after = [lock, weak](CEDIT& f, bool appending) {
      auto v = weak.lock();
      Context* c = v ? contextOf(*v) : nullptr;
      if (!appending && c) {
        // Gathers only the fields that really changed, each with its old and new code. A row given
        // another warehouse by hand does not hold the old code, so it is not affected.
        std::vector<CLSDOCUM::FieldMove> moves;
        for (const char* field : {"Mag1", "Mag2", "CodCaus"})
          if (textOf(f.GetBuf(field)) != textOf(f.GetBufOrg(field)))
            moves.push_back({field, textOf(f.GetBufOrg(field)), textOf(f.GetBuf(field))});
        if (!moves.empty()) {
          f.host().port().status("Aggiornamento codice magazzino...");
          // Built from the values the form first read, because the buffer already holds the new
          // ones. If number, letter or party changed too, the new values would give another key.
          const std::string oldKey =
              data::cKeyDoc(c->type, padRight(textOf(f.GetBufOrg("LetOperaz")), 2),
                            static_cast<int64_t>(numberOf(f.GetBufOrg("NumOperaz"))), textOf(f.GetBufOrg("CodAnagr")));
          // The rows and their stock follow the header within the same write. A refusal here makes
          // the step return false after releasing the lock.
          const bool moved = c->doc->moveRows(oldKey, moves);
          f.host().port().status("");
          if (!moved) {
            f.host().port().message({"Righe in uso da altri utenti o magazzino non aggiornabile:",
                                     "testata non modificata."}, "", true, 0);
            lock->reset();
            return false;
          }
        }
      }
      // The lock is held only if the number had to be checked, that is for a new header or a
      // changed number, letter or party. In the other cases there is no number to record.
      if (*lock) {
        // The number is recorded before the lock is released. If the lock went first, another user
        // could be offered the same number in between.
        const Value date = f.GetBuf("DataOperaz");
        (void)AGGULTNUM(f.host().workspace(), c ? c->type : textOf(f.GetBuf("TipoDoc")),
                        static_cast<int64_t>(numberOf(f.GetBuf("NumOperaz"))), false, textOf(f.GetBuf("TipoAnagr")),
                        date.isDate() ? date.asDate() : cal::kEmpty, c ? c->settings.managementYear : 0);
      }
      lock->reset();
      return true;
    };
    // Called when the write is given up, and lets the lock go. Resetting an empty lock has no
    // effect, so it also suits a write that never took one.
    form.writeUnit.undo = [lock](CEDIT&, bool) { lock->reset(); };
    // the header's last checks: the year, the date, the counterparty, the warehouses
    auto control = form.bControl;
    form.bControl = [control, weak, type](CEDIT& f, bool canWrite) {
      // The questions below concern a save; when the form is not about to write, just the check it
      // already had is run.
      if (!canWrite) return !control || control(f, canWrite);
      auto v = weak.lock();
      Context* c = v ? contextOf(*v) : nullptr;
      const Value date = f.GetBuf("DataOperaz");
      const cal::Day day = date.isDate() ? date.asDate() : cal::kEmpty;
      // An empty date skips the three questions. Each question can be ignored by the user, and one
      // answered with Correggi stops the save before the next is asked.
      if (day != cal::kEmpty) {
        const int year = cal::toYmd(day).year;
        if (year != cal::toYmd(cal::today()).year && !ignored(f, "Attenzione, l'anno del documento non \xE8 quello corrente"))
          return false;
        // The management year counts only when it is set. A document may thus be questioned twice:
        // once against today's year and once against the year in the settings.
        if (c && c->settings.managementYear > 0 && year != c->settings.managementYear &&
            !ignored(f, "Attenzione, l'anno del documento non corrisponde\ncon la gestione corrente."))
          return false;
        // Asked only when the date was changed in this form, so that correcting an old header does
        // not bring up the question at each save. Type 07 is exempt.
        if (type != "07" && day < cal::today() && f.FldChanged("DataOperaz") &&
            !ignored(f, "Attenzione, la data del documento \xE8 anteriore ad oggi"))
          return false;
      }
      // Tested again at the save, though the party's own field tests it too: the party of an old
      // document may have been disabled since, without its field being touched.
      if (auto p = partyRecord(f.host().workspace(), textOf(f.GetBuf("CodAnagr"))); p && p->trimmedText("Disattivo") == "S") {
        f.host().port().message({"Nominativo disattivato."}, "", true, 0);
        return false;
      }
      const std::string m1 = textOf(f.GetBuf("Mag1")), m2 = textOf(f.GetBuf("Mag2"));
      // Two empty warehouses are not equal in this sense; the mandatory fields deal with missing
      // ones.
      if (!m1.empty() && m1 == m2) {
        f.host().port().message({"I due magazzini non possono essere uguali."}, "", true, 0);
        return false;
      }
      return !control || control(f, canWrite);
    };
  };
  return s;
}

}  // namespace

const Screen& documentHeaderScreen(const std::string& type) {
  // Built once and shared like the rows' screens. The hooks capture the type by value, because
  // they go on working long after the function that declared them has returned.
  static const std::array<Screen, 9> screens = [] {
    std::array<Screen, 9> out;
    for (int i = 0; i < 9; ++i) out[static_cast<size_t>(i)] = headerDeclared("0" + std::to_string(i + 1));
    return out;
  }();
  // The same limits as for the rows, so a type always gets its rows and its header from the same
  // place in the two arrays.
  const int n = std::clamp(std::atoi(type.c_str()), 1, 9);
  return screens[static_cast<size_t>(n - 1)];
}

CLSDOCUM* documentOf(CVIEW& view) {
  // Lets other code reach the document object behind a view. The result is null for a view without
  // a document context, and otherwise stays owned by that context.
  Context* c = contextOf(view);
  return c ? c->doc.get() : nullptr;
}

std::shared_ptr<CVIEW> documentScreen(archive::Host& host, const DocumentSettings& settings, const std::string& type,
                                      const std::string& key) {
  // The Context has to be complete, with type, settings and document object, before the screen is
  // built, since the view's hooks look there for them.
  auto c = std::make_shared<Context>();
  c->type = type;
  c->settings = settings;
  c->doc = std::make_shared<CLSDOCUM>(host.workspace(), settings);
  // A key given by the caller chooses the document; without one the screen starts from the last of
  // its type.
  const std::string first = key.empty() ? lastDocument(host.workspace(), type) : key;
  // a type without documents opens empty, on a key no row has
  const std::string filter = first.empty() ? padRight(type, 2) + std::string(18, '\x01') : first;
  // The document object gets the real key, which stays empty for a type without documents. The
  // plus and minus commands rely on that to search by type alone.
  c->doc->cKeyDoc = first;
  if (!first.empty() && c->doc->Seek(first)) c->doc->Set(true);
  archive::ViewArgs args{false, filter, true};
  args.context = c;
  host.setVatView(false);  // prices typed without VAT until the user says otherwise
  // The screen is built and returned without being run; the caller starts it.
  return archive::buildScreen(host, std::move(args), documentRowsScreen(type));
}

void M_DOCUM(archive::Host& host, const DocumentSettings& settings) {
  const std::string type = masterdata::SCELTATIPODOC(host.port());
  // Empty when the menu was left without a choice; no screen is opened then.
  if (type.empty()) return;
  // opened once the type's menu has given the keyboard back, so that the screen keeps it
  host.windows().post([&host, settings, type] { documentScreen(host, settings, type)->Run(); });
}

}  // namespace fondaco::documents
