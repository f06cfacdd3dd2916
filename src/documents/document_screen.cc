// The document entry screen.
#include "documents/document_screen.h"

#include <array>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/document_types.h"
#include "data/tables.h"
#include "documents/numbering.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "masterdata/articles.h"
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
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

constexpr const char* kAmount = "@E ###,###,###,###";

// What one opening of the screen keeps: its type and its document object.
struct Context {
  std::string type;
  std::shared_ptr<CLSDOCUM> doc;
  DocumentSettings settings;
  int insertAt = 0;  // Shift+F2: the number the new row takes, the rows from it moved one down
};
Context* contextOf(CVIEW& v) {
  auto* p = std::any_cast<std::shared_ptr<Context>>(&v.context);
  return p ? p->get() : nullptr;
}

std::string text(const Value& v) { return v.isText() ? std::string(trimBlanks(v.asText())) : std::string(); }
double number(const Value& v) { return v.isNumber() ? v.asNumber() : 0; }
std::string shown(double v, const char* picture = kAmount) {
  return std::string(trimBlanks(expr::transform(Value::number(v), picture)));
}

// The document shown first: the last of the type in number order (for purchases, the latest by date).
std::string lastDocument(data::Workspace& ws, const std::string& type) {
  xbase::Table* h = ws.table(tables::kDocuments);
  if (!h) return {};
  xbase::Cursor c(*h);
  const bool byDate = type == "07" || type == "08";
  if (!c.setOrder(byDate ? 2 : 1)) return {};
  auto found = c.seek(Value::text(padRight(type, 2)), true, true);
  if (!found || c.eof() || c.trimmedText("TipoDoc") != type) return {};
  return data::cKeyDoc(type, padRight(c.text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                       static_cast<int64_t>(c.number("NumOperaz")), c.trimmedText("CodAnagr"));
}

// The header summary above the rows and the totals below, from the current document.
void bars(CBROWSE& b, CVIEW& view, bool create) {
  Context* c = contextOf(view);
  if (!c) return;
  CLSDOCUM& d = *c->doc;
  data::Workspace& ws = view.host().workspace();
  xbase::Table* h = ws.table(tables::kDocuments);
  const bool on = d.Seek(d.cKeyDoc);
  auto tx = [&](const char* f) { return on ? h->trimmedText(f) : std::string(); };
  auto n = [&](const char* f) { return on ? h->number(f) : 0.0; };
  const bool euro = view.host().euroView();
  auto money = [&](const char* f) { return shown(euro ? n(f) / kLirePerEuro : n(f), euro ? "@E ###,###,###,###.##" : kAmount); };
  std::string number = on ? std::to_string(static_cast<long long>(n("NumOperaz"))) : "";
  if (on && !tx("LetOperaz").empty()) number += " / " + tx("LetOperaz");
  const std::string party = tx("CodAnagr");
  const std::string name = party.empty() ? "" : data::describeCode(ws, tables::kParties, 1, padRight(party, 6), "RagSoc");
  const int dateField = h ? h->fieldIndex("DataOperaz") : -1;
  const std::string date = on && dateField >= 0 ? expr::toText(Value::date(h->date(static_cast<size_t>(dateField)))) : "";
  std::vector<std::pair<std::string, std::string>> typeLine{
      {"Tipo Documento..: ", c->type + " " + std::string(trimBlanks(data::DESCRTIPODOC(c->type)))}};
  if (c->type == "01" || c->type == "04" || c->type == "05" || c->type == "06") {
    // the mark-up over the cost: 100 when there is no cost
    const double cost = n("TotCosto");
    const double markup = cost == 0 ? 100 : ((n("TotImponib") - n("SpeseIva") - n("SpeseInc")) / cost - 1) * 100;
    typeLine.push_back({"Ric.compl. :    ", shown(markup, "@e ####.##")});
  }
  b.DispSopra({{{"Data Documento..: ", date}, {"Numero.....: ", number}},
               typeLine,
               {{"Nominativo......: ", party + "  " + name}},
               {{"Magazzino 1.....: ", tx("Mag1")}, {"Magazzino 2.....: ", tx("Mag2")}, {"Destinazione..: ", tx("Destinaz")}},
               {{"Riferimento ....: ", tx("Riferim")}}},
              create);
  b.DispSotto({{{"Tot Merce ....: ", money("TotMerce")}, {"Sconto (%)....: ", shown(n("ScontoP"), "@E 9999.99")}},
               {{"Tot Imponibile: ", money("TotImponib")}, {"Spese incasso.:  ", money("SpeseInc")}},
               {{"Totale IVA....: ", money("TotIva")}, {"Altre spese...:  ", money("SpeseIva")}},
               {{"Sconto cassa..: ", money("ScontoV")}, {"TOT. DOCUMENTO:  ", money("TotFattura")}}},
              create);
}

// The rows follow the current document: its key is the list's filter.
void showDocument(CVIEW& view, const std::string& key) {
  Context* c = contextOf(view);
  if (!c) return;
  c->doc->cKeyDoc = key;
  if (c->doc->Seek(key)) c->doc->Set(true);
  view.cFiltro = key;
  if (view.oBrow) {
    view.oBrow->SetFilter(key);
    bars(*view.oBrow, view, false);
  }
}

// The amount of the row as the form holds it (the value just typed in `field`), by the document object's one
// rule; the write works it out again from the record.
void amountInForm(CEDIT& f, const char* field = "", const Value& typed = Value()) {
  Context* c = f.oView ? contextOf(*f.oView) : nullptr;
  if (!c) return;
  auto value = [&](const char* name) { return std::string(name) == field ? number(typed) : number(f.GetBuf(name)); };
  const double price = value("Prezzo");
  if (price == 0) return;  // typed by hand
  const double d = warehouse::totalDiscount(value("Sconto"), value("Sconto2"), value("Sconto3"));
  const double qty = value("Qta") - number(f.GetBuf("QtaOmaggio"));
  // shown in the form's view (euro or lire); the write stores it by the object's rule
  f.SetBuf("Importo", Value::number(dec::round(price * (1 - d / 100) * qty, f.lEuro ? 2 : 4)));
}

// A row's article: its description, unit, VAT code and the price proposed for the document's party.
void fillArticle(CEDIT& f, const Value& v) {
  Context* c = f.oView ? contextOf(*f.oView) : nullptr;
  const std::string code = text(v);
  if (!c || code.empty()) return;
  data::Workspace& ws = f.host().workspace();
  xbase::Cursor art(*ws.table(tables::kArticles));
  if (!art.setOrder(1)) return;
  auto found = art.seek(Value::text(padRight(code, 13)));
  if (!found || !*found || art.eof()) return;
  f.SetBuf("Descr", Value::text(art.trimmedText("Descr")));
  f.SetBuf("UM", Value::text(art.trimmedText("UM")));
  xbase::Table* h = ws.table(tables::kDocuments);
  const std::string headerVat = c->doc->Seek(c->doc->cKeyDoc) ? h->trimmedText("Codiva") : "";
  f.SetBuf("Iva", Value::text(headerVat.empty() ? art.trimmedText("CodIva") : headerVat));
  const PriceProposal p = c->doc->PREZZI(code, true, 0);
  if (p.found) {
    f.SetBuf("Prezzo", Value::number(f.lEuro ? dec::round(p.price / kLirePerEuro, 3) : p.price));
    f.SetBuf("Sconto", Value::number(p.discount));
  }
  amountInForm(f);
}

// + and -: the next or previous document of the type, in number order.
void stepDocument(CVIEW& v, int direction) {
  Context* c = contextOf(v);
  if (!c) return;
  xbase::Table* h = v.host().workspace().table(tables::kDocuments);
  if (!h) return;
  xbase::Cursor cur(*h);
  if (!cur.setOrder(1)) return;
  std::string next;
  auto found = c->doc->cKeyDoc.empty() ? cur.seek(Value::text(padRight(c->type, 2)), true)
                                       : cur.seek(Value::text(c->doc->cKeyDoc), true);
  if (found) {
    const bool exact = *found && !c->doc->cKeyDoc.empty();
    if (exact || direction < 0) (void)cur.skip(direction);
    if (!cur.eof() && !cur.bof() && cur.trimmedText("TipoDoc") == c->type)
      next = data::cKeyDoc(c->type, padRight(cur.text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                           static_cast<int64_t>(cur.number("NumOperaz")), cur.trimmedText("CodAnagr"));
  }
  if (next.empty() || next == c->doc->cKeyDoc) {
    v.host().port().message({"Non ci sono altri documenti."}, "", true, 0);
    return;
  }
  showDocument(v, next);
  if (v.oBrow) {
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
    if (!c->doc->Seek(c->doc->cKeyDoc)) {
      v.host().port().message({"Nessun documento."}, "", true, 0);
      return;
    }
    if (!c->doc->DocAperto()) return;
    recNo = v.host().workspace().table(tables::kDocuments)->recNo();
  }
  auto header = buildScreen(v.host(), {false, std::string(), false}, documentHeaderScreen());
  header->context = v.context;
  auto* form = static_cast<CEDIT*>(header->EditAlone(recNo, insert));
  if (!form) return;
  std::weak_ptr<CVIEW> rows = v.weak_from_this();
  auto closed = form->bOnClose;
  form->bOnClose = [closed, rows](CEDIT& f) {
    if (closed) closed(f);
    auto r = rows.lock();
    Context* rc = r ? contextOf(*r) : nullptr;
    if (!rc || !f.lModificato) return;
    xbase::Table* h = f.host().workspace().table(tables::kDocuments);
    if (!h || h->eof()) return;
    const std::string key = data::cKeyDoc(h->trimmedText("TipoDoc"),
                                          padRight(h->text(static_cast<size_t>(h->fieldIndex("LetOperaz"))), 2),
                                          static_cast<int64_t>(h->number("NumOperaz")), h->trimmedText("CodAnagr"));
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
  const std::string code = text(v);
  if (code.empty()) return true;  // a descriptive row
  data::Workspace& ws = f.host().workspace();
  xbase::Cursor c(*ws.table(tables::kArticles));
  if (c.setOrder(1)) {
    auto found = c.seek(Value::text(padRight(code, 13)));
    if (found && *found && !c.eof()) return true;
  }
  ui::Alert a;
  a.title = "Articolo";
  a.text = "Articolo " + code + " inesistente.\nVuoi inserirlo ?";
  a.buttons = {"&Si", "&No"};
  a.preselected = 1;
  if (f.host().port().alert(a) != 1) return true;  // the lookup says it is missing and opens the list
  auto articles = masterdata::articlesModule(f.host(), {false, std::string(), false}, padRight(code, 13));
  articles->Run();
  if (articles->running()) (void)articles->Edit(true);
  return false;
}

Screen rowsDeclared(const std::string& type) {
  using archive::FormField;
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
  auto fixed = [header](const char* field) {
    return [header, field](CVIEW& v) { return header(v, field); };
  };
  const int n = std::atoi(type.c_str());
  Screen s{.name = "documenti " + type,
           .title = std::string(trimBlanks(data::VEDITIPODOC(type))).empty() ? "Gestione documenti"
                                                                             : std::string(trimBlanks(data::VEDITIPODOC(type))),
           .table = tables::kRows,
           .tables = {tables::kSetup, tables::kWarehouses, tables::kVatCodes, tables::kReasons, tables::kDocuments,
                      tables::kFamilies, tables::kSubfamilies, tables::kCodeTables, tables::kArticles, tables::kBanks,
                      tables::kParties, tables::kPaymentTerms, tables::kLastNumbers, tables::kPartyArticles,
                      tables::kStock, tables::kDestinations, tables::kCarriers},
           .windows = {507 + n, 101, 0, 0},
           .browseRows = 12,
           .browseCols = 78,
           .formCols = 70};
  s.columns = {{"CodArt", "Codice", "@!"},
               {"Descr", "Descrizione", "", 0, "", false, 30},
               {.field = "Estesa", .heading = "Estesa", .width = 6,
                .value = [](CVIEW& v) {
                  xbase::Table* t = v.host().workspace().table(tables::kRows);
                  const int i = t ? t->fieldIndex("DescrExt") : -1;
                  if (!t || t->eof() || i < 0) return Value::text("   ");
                  auto memo = t->memo(static_cast<size_t>(i));
                  return Value::text(memo && !trimBlanks(*memo).empty() ? "Ext" : "   ");
                }},
               {"UM", "UM", "@!"},
               {.field = "Prezzo", .heading = "   Prezzo", .picture = "@E ###,###,###", .euro = true},
               {"Sconto", "Scon.", "@E 999.99"},
               {.field = "Qta", .heading = "Quantit\xE0", .picture = "@E ######.##", .total = true},
               {.field = "Importo", .heading = "  Importo", .picture = "@E #,###,###,###", .total = true, .euro = true},
               {"Iva", " Iva", "@!"}};
  auto recompute = [](const char* field) {
    return [field](CEDIT& f, const Value& v) { amountInForm(f, field, v); };
  };
  s.form = {{"&Riga",
             {{.field = "TipoDoc", .label = "Tipo documento", .fixed = fixed("TipoDoc")},
              {.field = "LetOperaz", .label = "Lettera", .fixed = fixed("LetOperaz")},
              {.field = "NumOperaz", .label = "Numero", .fixed = fixed("NumOperaz")},
              {.field = "CodAnagr", .label = "Nominativo", .fixed = fixed("CodAnagr")},
              {.field = "TipoAnagr", .label = "Tipo nominativo", .fixed = fixed("TipoAnagr")},
              {.field = "DataMov", .label = "Data", .fixed = fixed("DataOperaz")},
              {.field = "NumRiga", .label = "Riga",
               .initial = [](CEDIT& f) {
                 Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                 if (c && c->insertAt > 0) {
                   const int at = c->insertAt;
                   c->insertAt = 0;
                   return Value::number(at);
                 }
                 int last = 0;
                 if (c) c->doc->rsEval([&last](xbase::Table& t) { last = std::max(last, static_cast<int>(t.number("NumRiga"))); }, true);
                 return Value::number(last + 1);
               }},
              {.field = "CodCaus", .label = "Causale", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "CodCaus") : Value::text(""); },
               .lookup = [type](archive::Host& h) {
                 return masterdata::reasonLookup(h, [type](CEDIT&) { return type; }, false);
               }},
              {.field = "Mag1", .label = "Magazzino", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "Mag1") : Value::text(""); },
               .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h); }},
              {.field = "Mag2", .label = "Magazzino 2", .picture = "@!",
               .initial = [header](CEDIT& f) { return f.oView ? header(*f.oView, "Mag2") : Value::text(""); }},
              {.field = "CodArt", .label = "Articolo", .picture = "@!", .valid = articleKnownOrOffered,
               .after = fillArticle,
               .lookup = [](archive::Host& h) {
                 auto l = masterdata::articleLookup(h);
                 l->lOkEmpty = true;  // a row of text alone
                 return l;
               }},
              {.field = "Descr", .label = "Descrizione"},
              {.field = "UM", .label = "Unit\xE0 di misura", .picture = "@!"},
              {.field = "Qta", .label = "Quantit\xE0", .after = recompute("Qta")},
              {.field = "Prezzo", .label = "Prezzo", .after = recompute("Prezzo"), .euro = true},
              {.field = "Sconto", .label = "Sconto %", .after = recompute("Sconto")},
              {.field = "Sconto2", .label = "Sconto 2 %", .after = recompute("Sconto2")},
              {.field = "Sconto3", .label = "Sconto 3 %", .after = recompute("Sconto3")},
              {.field = "Importo", .label = "Importo",
               .when = [](CEDIT& f) { return number(f.GetBuf("Prezzo")) == 0 || number(f.GetBuf("Qta")) == 0; },
               .euro = true},
              {.field = "Iva", .label = "Codice IVA", .picture = "@!",
               .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }}}}};
  s.form[0].fields.push_back({.field = "DescrExt", .label = "Descrizione estesa", .control = archive::Control::kMemoButton});
  // the customer's notes, read only
  s.bar = {{.caption = "Nuovo Docum.", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) { openHeader(v, true); }, .tip = "Nuovo documento (^F2)"},
           {.caption = "Modif. Docum.", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) { openHeader(v, false); }, .tip = "Testa del documento (^F3)"},
           {.caption = "Info cliente", .checkBox = false, .above = true,
            .toggled = [](CVIEW& v, bool) {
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
              size_t at = 0;
              while (at <= notes.size()) {
                const size_t end = notes.find('\n', at);
                std::string line = notes.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(line);
                if (end == std::string::npos) break;
                at = end + 1;
              }
              if (trimBlanks(notes).empty()) lines = {"Nessuna nota per il cliente."};
              v.host().port().message(lines, "Info cliente", false, 0);
            },
            .tip = "Le note del cliente"}};
  s.deletion = Screen::Deletion::kNever;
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
         const DocumentSettings settings = c->settings;
         v.Close();
         host.windows().post([&host, settings] { M_DOCUM(host, settings); });
       },
       .message = "Cambio tipo documento", .whenEmpty = true, .hotName = "F_SHIFT_3"},
      {.caption = "ShF2 = Inserisci prima", .key = keys::kShiftF2,
       .run = [](CVIEW& v) {
         Context* c = contextOf(v);
         xbase::Table* t = v.host().workspace().table(tables::kRows);
         if (!c || !v.oBrow || !t || t->eof() || !c->doc->Seek(c->doc->cKeyDoc) || !c->doc->DocAperto()) return;
         const int at = static_cast<int>(t->number("NumRiga"));
         // the rows from the current one move one down, the last first, each under its lock
         std::vector<std::pair<int, uint32_t>> later;
         c->doc->rsEval([&later, at](xbase::Table& r) {
           if (static_cast<int>(r.number("NumRiga")) >= at) later.push_back({static_cast<int>(r.number("NumRiga")), r.recNo()});
         }, true);
         std::sort(later.rbegin(), later.rend());
         data::Workspace& ws = v.host().workspace();
         const bool hidden = t->deletedHidden();
         t->setDeletedHidden(false);
         bool moved = true;
         for (const auto& [n, rec] : later) {
           ws.select(tables::kRows);
           if (!t->goTo(rec) || !ws.KV_BLOCCATO()) {
             moved = false;
             break;
           }
           (void)t->setNumber(static_cast<size_t>(t->fieldIndex("NumRiga")), n + 1);
           ws.RECLOG("M");
           if (!t->unlockRecord(rec)) moved = false;
         }
         t->setDeletedHidden(hidden);
         if (!moved) {
           v.host().port().message({"Righe in uso da altri utenti: riga non inserita."}, "", true, 0);
           v.oBrow->ResetCache();
           v.oBrow->Refresh();
           return;
         }
         c->insertAt = at;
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
         a.text = "Cancello la riga ?";
         a.buttons = {"&Si", "&No"};
         a.preselected = 2;
         if (v.host().port().alert(a) != 1) return;
         if (!c->doc->DeleteMov(true)) v.host().port().message({"Riga non cancellata."}, "", true, 0);
         v.oBrow->ResetCache();
         v.oBrow->GoTopBotSafe(true);
         v.oBrow->Refresh();
         bars(*v.oBrow, v, false);
       },
       .message = "Cancella la riga e il suo effetto sul magazzino", .hotName = "Del"},
      {.caption = "^F8= Menu articoli", .key = keys::kCtrlF8,
       .run = [](CVIEW& v) {
         xbase::Table* t = v.host().workspace().table(tables::kRows);
         if (!t || t->eof() || t->trimmedText("CodArt").empty()) return;
         const std::string key = padRight(t->trimmedText("CodArt"), 13) + padRight(t->trimmedText("Serie"), 4) +
                                 padRight(t->trimmedText("Colore"), 4);
         const int choice = v.host().port().choose("Menu articoli", {"1 - Dati magazzino ", "2 - Lista movimenti"}, 1);
         const auto& links = masterdata::stockLinks();
         const auto& link = choice == 1 ? links.situation : choice == 2 ? links.articleMovements : nullptr;
         if (choice == 0) return;
         if (!link) {
           v.host().port().message({"Non ancora disponibile"}, "", true, 0);
           return;
         }
         link(v.host(), key);
       },
       .message = "Dati di magazzino e movimenti dell'articolo della riga", .hotName = "F_CTRL_8"},
      {.caption = "F7 = Lista Documenti", .key = keys::kF7, .message = "Lista documenti", .hotName = "F7", .notYet = true}};
  s.onBrowse = [](CBROWSE& b, CVIEW& view) {
    auto init = b.bInit;
    b.bInit = [init, &view](CBROWSE& browse) {
      if (init) init(browse);
      bars(browse, view, true);
    };
    auto idle = b.bOnIdle;
    b.bOnIdle = [idle, &view](CBROWSE& browse) {
      if (idle) idle(browse);
      bars(browse, view, false);
    };
  };
  s.onForm = [](CEDIT& form, CVIEW& view) {
    Context* c = contextOf(view);
    if (!c) return;
    rowWriteUnit(form, *c->doc);
    // a new row or a change only in a document that may still change
    auto control = form.bControl;
    form.bControl = [control, &view](CEDIT& f, bool canWrite) {
      Context* cc = contextOf(view);
      if (cc && !cc->doc->Seek(cc->doc->cKeyDoc)) {
        f.host().port().message({"Documento non inserito o bolla gi\xE0 fatturata"}, "", true, 0);
        return false;
      }
      if (cc && !cc->doc->DocAperto()) return false;
      return !control || control(f, canWrite);
    };
    // rows are typed one after another: a new row written opens the next; Esc ends the loop
    auto wroteNew = std::make_shared<bool>(false);
    auto written = form.bOnWrite;
    form.bOnWrite = [written, wroteNew, &view](CEDIT& f) {
      if (written) written(f);
      if (f.lAppend) *wroteNew = true;
      if (view.oBrow) bars(*view.oBrow, view, false);
    };
    auto closed = form.bOnClose;
    form.bOnClose = [closed, wroteNew, &view](CEDIT& f) {
      if (closed) closed(f);
      if (!*wroteNew || !f.lModificato) return;
      std::weak_ptr<CVIEW> weak = view.weak_from_this();
      f.host().windows().post([weak] {
        if (auto v = weak.lock(); v && v->running()) (void)v->Edit(true);
      });
    };
  };
  return s;
}

}  // namespace

const Screen& documentRowsScreen(const std::string& type) {
  static const std::array<Screen, 9> screens = [] {
    std::array<Screen, 9> out;
    for (int i = 0; i < 9; ++i) out[static_cast<size_t>(i)] = rowsDeclared("0" + std::to_string(i + 1));
    return out;
  }();
  const int n = std::clamp(std::atoi(type.c_str()), 1, 9);
  return screens[static_cast<size_t>(n - 1)];
}

// A new document's counterparty proposes its terms: payment, bank, discount, VAT code, delivery address.
void partyChosen(CEDIT& f, const Value& v) {
  if (!f.lAppend) return;
  const std::string code = text(v);
  if (code.empty()) return;
  data::Workspace& ws = f.host().workspace();
  xbase::Cursor c(*ws.table(tables::kParties));
  if (!c.setOrder(1)) return;
  auto found = c.seek(Value::text(padRight(code, 6)));
  if (!found || !*found || c.eof()) return;
  const bool customer = text(f.GetBuf("TipoAnagr")) != "F";
  f.SetBuf("CodPagam", Value::number(c.number("Pagamento")));
  f.SetBuf("CodBanca", Value::number(c.number("Banca")));
  f.SetBuf("ScontoP", Value::number(c.number("Sconto")));
  f.SetBuf("Codiva", Value::text(c.trimmedText(customer ? "Iva" : "IvaFor")));
  f.SetBuf("CodVett", Value::text(c.trimmedText("CodVett")));
  f.SetBuf("Luogo", Value::text(c.trimmedText("Luogo2")));
  f.SetBuf("Indirizzo", Value::text(c.trimmedText("Indirizzo2")));
  f.SetBuf("Cap", Value::text(c.trimmedText("Cap2")));
}

const Screen& documentHeaderScreen() {
  auto type = [](CVIEW& v) {
    Context* c = contextOf(v);
    return Value::text(c ? c->type : std::string());
  };
  static const Screen s{
      .name = "testata documento",
      .title = "Testata documento",
      .table = tables::kDocuments,
      .tables = {tables::kSetup, tables::kWarehouses, tables::kVatCodes, tables::kReasons, tables::kParties,
                 tables::kPaymentTerms, tables::kBanks, tables::kLastNumbers, tables::kDestinations, tables::kCarriers},
      .windows = {44, 45, 0, 0},
      .formCols = 80,
      .columns = {{"TipoDoc", "Tipo", "@!", 1}, {"NumOperaz", "Numero", ""}},
      .form = {{"&Testata",
                {{.field = "TipoDoc", .label = "Tipo documento", .fixed = type},
                 {.field = "DataOperaz", .label = "Data documento",
                  .initial = [](CEDIT&) { return Value::date(cal::today()); },
                  .after = [](CEDIT& f, const Value& v) {
                    // the transport starts the day of the document unless told otherwise
                    const Value part = f.GetBuf("DataPart");
                    if (v.isDate() && (!part.isDate() || part.asDate() == cal::kEmpty)) f.SetBuf("DataPart", v);
                  }},
                 {.field = "DataReg", .label = "Data registrazione",
                  .initial = [](CEDIT&) { return Value::date(cal::today()); },
                  .when = [](CEDIT& f) {
                    const std::string t = text(f.GetBuf("TipoDoc"));
                    return t == "03" || t == "07";
                  },
                  .valid = [](CEDIT& f, const Value& v) {
                    const Value doc = f.GetBuf("DataOperaz");
                    return !v.isDate() || v.asDate() == cal::kEmpty || !doc.isDate() || v.asDate() >= doc.asDate();
                  },
                  .validMessage = "La data di registrazione non pu\xF2 essere anteriore a quella di emissione."},
                 {.field = "NumOperaz", .label = "Numero",
                  .initial = [](CEDIT& f) {
                    Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                    return Value::number(static_cast<double>(c ? CREANUMDOC(f.host().workspace(), c->type) : 1));
                  }},
                 {.field = "LetOperaz", .label = "Lettera", .picture = "@!",
                  .initial = [](CEDIT& f) {
                    Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                    return Value::text(c ? CREALETDOC(f.host().workspace(), c->type) : "  ");
                  }},
                 {.field = "TipoAnagr", .label = "Tipo nominativo",
                  .fixed = [](CVIEW& v) {
                    Context* c = contextOf(v);
                    return Value::text(data::DEFTIPOANAG(c ? c->type : ""));
                  }},
                 {.field = "CodAnagr", .label = "Nominativo", .picture = "@!", .after = partyChosen,
                  .lookup = [](archive::Host& h) { return masterdata::partyLookup(h, masterdata::PartyRole::kAll, false); }},
                 {.field = "CodCaus", .label = "Causale", .picture = "@!",
                  .initial = [](CEDIT& f) {
                    Context* c = f.oView ? contextOf(*f.oView) : nullptr;
                    return Value::text(c ? masterdata::GETCAUSA(f.host().workspace(), c->type) : "");
                  }},
                 {.field = "Mag1", .label = "Magazzino 1", .picture = "@!",
                  .lookup = [](archive::Host& h) { return masterdata::warehouseLookup(h); }},
                 {.field = "Mag2", .label = "Magazzino 2", .picture = "@!"},
                 {.field = "Destinaz", .label = "Destinazione", .picture = "@!",
                  .lookup = [](archive::Host& h) {
                    return masterdata::destinationLookup(h, [](CEDIT& f) { return text(f.GetBuf("CodAnagr")); });
                  }},
                 {.field = "Riferim", .label = "Riferimento"},
                 {.field = "ScontoP", .label = "Sconto %"},
                 {.field = "Note1", .label = "Note"}}},
               {"&Altri dati",
                {{.field = "CodPagam", .label = "Pagamento",
                  .lookup = [](archive::Host& h) { return archive::screenLookup(h, masterdata::paymentTermsScreen(), 2, true); }},
                 {.field = "CodBanca", .label = "Banca", .lookup = [](archive::Host& h) { return masterdata::bankLookup(h); }},
                 {.field = "CodVett", .label = "Vettore", .picture = "@!",
                  .lookup = [](archive::Host& h) { return masterdata::partyLookup(h, masterdata::PartyRole::kCarriers, true); }},
                 {.field = "Codiva", .label = "Codice IVA", .picture = "@!",
                  .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }},
                 {.field = "SpeseInc", .label = "Spese incasso", .euro = true},
                 {.field = "CodSpeInc", .label = "IVA spese incasso", .picture = "@!",
                  .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }},
                 {.field = "SpeseIva", .label = "Altre spese", .euro = true},
                 {.field = "CodSpeIva", .label = "IVA altre spese", .picture = "@!",
                  .lookup = [](archive::Host& h) { return masterdata::vatCodeLookup(h, true); }},
                 {.field = "ScontoV", .label = "Sconto cassa", .euro = true},
                 {.field = "Acconto", .label = "Acconto", .euro = true},
                 {.field = "Note2", .label = "Note 2"}}}},
      .onForm =
          [](CEDIT& form, CVIEW& view) {
            // the number checked and recorded under the numbering lock, together with the header's write
            auto lock = std::make_shared<std::unique_ptr<NumberingLock>>();
            std::weak_ptr<CVIEW> weak = view.weak_from_this();
            form.writeUnit.before = [lock, weak](CEDIT& f, bool appending) {
              auto v = weak.lock();
              Context* c = v ? contextOf(*v) : nullptr;
              if (!c) return false;
              // a header changed keeps its number unless its number, letter or party changed
              if (!appending && text(f.GetBuf("NumOperaz")) == text(f.GetBufOrg("NumOperaz")) &&
                  text(f.GetBuf("LetOperaz")) == text(f.GetBufOrg("LetOperaz")) &&
                  text(f.GetBuf("CodAnagr")) == text(f.GetBufOrg("CodAnagr")))
                return true;
              *lock = std::make_unique<NumberingLock>(f.host().workspace(), f.host().port());
              if (!(*lock)->held()) {
                lock->reset();
                return false;
              }
              DocumentNumber d;
              d.type = c->type;
              d.letter = padRight(text(f.GetBuf("LetOperaz")), 2);
              d.number = static_cast<int64_t>(number(f.GetBuf("NumOperaz")));
              d.party = text(f.GetBuf("CodAnagr"));
              d.partyKind = data::DEFTIPOANAG(c->type);
              if (!appending) d.record = f.host().workspace().table(tables::kDocuments)->recNo();
              if (numberTaken(f.host().workspace(), d)) {
                f.host().port().message({"Attenzione. Documento gi\xE0 esistente."}, "", true, 0);
                lock->reset();
                return false;
              }
              return true;
            };
            form.writeUnit.after = [lock, weak](CEDIT& f, bool) {
              if (*lock) {
                auto v = weak.lock();
                Context* c = v ? contextOf(*v) : nullptr;
                const Value date = f.GetBuf("DataOperaz");
                (void)AGGULTNUM(f.host().workspace(), c ? c->type : text(f.GetBuf("TipoDoc")),
                                static_cast<int64_t>(number(f.GetBuf("NumOperaz"))), false,
                                data::DEFTIPOANAG(c ? c->type : ""),
                                date.isDate() ? date.asDate() : cal::kEmpty, c ? c->settings.managementYear : 0);
              }
              lock->reset();
              return true;
            };
            form.writeUnit.undo = [lock](CEDIT&, bool) { lock->reset(); };
            // a counterparty the type asks for
            auto control = form.bControl;
            form.bControl = [control](CEDIT& f, bool canWrite) {
              const std::string type = text(f.GetBuf("TipoDoc"));
              if (type != "09" && text(f.GetBuf("CodAnagr")).empty()) {
                f.host().port().message({" Inserimento campo obbligatorio. ", "Nominativo"}, "", true, 0);
                return false;
              }
              return !control || control(f, canWrite);
            };
          }};
  return s;
}

CLSDOCUM* documentOf(CVIEW& view) {
  Context* c = contextOf(view);
  return c ? c->doc.get() : nullptr;
}

std::shared_ptr<CVIEW> documentScreen(archive::Host& host, const DocumentSettings& settings, const std::string& type,
                                      const std::string& key) {
  auto c = std::make_shared<Context>();
  c->type = type;
  c->settings = settings;
  c->doc = std::make_shared<CLSDOCUM>(host.workspace(), settings);
  const std::string first = key.empty() ? lastDocument(host.workspace(), type) : key;
  // a type without documents opens empty, on a key no row has
  const std::string filter = first.empty() ? padRight(type, 2) + std::string(18, '\x01') : first;
  c->doc->cKeyDoc = first;
  if (!first.empty() && c->doc->Seek(first)) c->doc->Set(true);
  archive::ViewArgs args{false, filter, true};
  args.context = c;
  return archive::buildScreen(host, std::move(args), documentRowsScreen(type));
}

void M_DOCUM(archive::Host& host, const DocumentSettings& settings) {
  const std::string type = masterdata::SCELTATIPODOC(host.port());
  if (type.empty()) return;
  // opened once the type's menu has given the keyboard back, so that the screen keeps it
  host.windows().post([&host, settings, type] { documentScreen(host, settings, type)->Run(); });
}

}  // namespace fondaco::documents
