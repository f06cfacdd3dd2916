// The stock situation screens and the movements list.
#include "warehouse/stock_screens.h"

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/edit_form.h"
#include "archive/prompt.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "expr/picture.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/document_types.h"
#include "data/tables.h"
#include "masterdata/articles.h"
#include "masterdata/families.h"
#include "masterdata/reasons.h"
#include "masterdata/stock_links.h"
#include "xbase/cursor.h"

namespace fondaco::warehouse {

using archive::CBROWSE;
using archive::Column;
using archive::CVIEW;
using archive::Screen;
using expr::Value;
using expr::numberOf;
using expr::textOf;
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

constexpr archive::windows::Numbers kSituationWindows{91, 0, 0, 0};
constexpr archive::windows::Numbers kByArticleWindows{94, 0, 0, 0};
constexpr archive::windows::Numbers kByPartyWindows{97, 0, 0, 0};
constexpr archive::windows::Numbers kMovementsByArticle{112, 113, 114, 0};
constexpr archive::windows::Numbers kMovementsByCustomer{115, 116, 117, 0};
constexpr archive::windows::Numbers kMovementsBySupplier{118, 119, 120, 0};
// In these pictures `@E` writes numbers the European way, with the comma as decimal sign and the
// point between thousands.
constexpr const char* kQty = "@E ######.##";
constexpr const char* kValue = "@E #,###,###,###";
constexpr const char* kPanelNumber = "@E 9999999.99";

// Formats a number for the bars above and below a list. The picture pads its result to a fixed
// width, so the blanks are trimmed and the labels alone set the spacing: 1234.5 comes out as
// 1234,50.
std::string shown(double v, const char* picture = kPanelNumber) {
  return std::string(trimBlanks(expr::transform(Value::number(v), picture)));
}

// What one opening of a stock screen keeps: its filter.
struct Filters {
  // An empty string means no limit on that side. `warehouse` serves both dialogs, and in the
  // movements list it also decides the sign of transfers in the totals, through `signedMovement`.
  std::string famFrom, famTo, subFrom, subTo, warehouse;              // the situation's F7
  std::string party, article, type;                                   // the movements' F7
  // `cal::kEmpty` leaves that end of the period open.
  cal::Day from = cal::kEmpty, to = cal::kEmpty;
};
// Gives the filter kept in the view's context, creating an empty one when the opener supplied
// none, as `M_SITAN` does. The pointer refers into the view itself, so it must not be kept beyond
// it; code that runs later takes a copy of the filter or calls this again.
Filters* filtersOf(CVIEW& v) {
  if (!v.context.has_value()) v.context = Filters{};
  return std::any_cast<Filters>(&v.context);
}

// The article of a code, read through a cursor of its own (the list's table stays where it is).
struct ArticleFacts {
  bool found = false;
  std::string descr, um, fam, sub;
  double esis = 0, ordi = 0, impe = 0;
};
// Every failure (table not open, order not available, code not found) returns the same blank facts
// with zero figures, so the callers can show the result without testing it.
ArticleFacts articleFacts(data::Workspace& ws, std::string_view code) {
  ArticleFacts a;
  xbase::Table* t = ws.table(tables::kArticles);
  if (!t) return a;
  xbase::Cursor c(*t);
  if (!c.setOrder(1)) return a;
  // The code is padded to 13 characters, the width of an article code in these keys; callers may
  // therefore pass it trimmed.
  auto found = c.seek(Value::text(padRight(std::string(trimBlanks(code)), 13)));
  if (!found || !*found || c.eof()) return a;
  a.found = true;
  a.descr = c.trimmedText("Descr");
  a.um = c.trimmedText("UM");
  a.fam = c.trimmedText("CodFam");
  a.sub = c.trimmedText("CodSotFam");
  // Each total is held in two fields that have to be added: with `Esis` 30 and `Esis1` 12 the
  // stock is 42. Reading only the first would understate the figures.
  a.esis = c.number("Esis") + c.number("Esis1");
  a.ordi = c.number("Ordi") + c.number("Ordi1");
  a.impe = c.number("Impe") + c.number("Impe1");
  return a;
}

// Takes a trimmed or a padded party code and widens it to the 6 characters of the key before the
// lookup.
std::string partyName(data::Workspace& ws, const std::string& code) {
  return data::describeCode(ws, tables::kParties, 1, padRight(code, 6), "RagSoc");
}

// The bars of a list redrawn as the rows change: once made, each time with the new values.
void bars(CBROWSE& b, std::function<void(CBROWSE&, bool create)> draw) {
  // The handler already installed is kept and called first, so that `bars` adds to what the list
  // does at start instead of replacing it. Anything that must run after the first drawing has to
  // wrap `bInit` after calling `bars`, as the movements list does for its totals.
  auto init = b.bInit;
  b.bInit = [draw, init](CBROWSE& browse) {
    if (init) init(browse);
    draw(browse, true);
  };
  // The idle handler is chained in the same way but draws with `create` false, which updates the
  // bars made at start. That is how they follow the cursor from row to row.
  auto idle = b.bOnIdle;
  b.bOnIdle = [draw, idle](CBROWSE& browse) {
    if (idle) idle(browse);
    draw(browse, false);
  };
}

// ---------------------------------------------------------------------------------------------------------
// The situation per warehouse

void situationFilter(CVIEW& view) {
  // Asks for the ranges on copies of the saved filter, stores them only when the dialog is
  // confirmed, then turns them into the list's row test. The filter stays in the view's context,
  // so a second F7 starts from the last choice and `situationBars` can show it.
  Filters* f = filtersOf(view);
  archive::Host& host = view.host();
  Value famFrom = Value::text(padRight(f->famFrom, 4)), famTo = Value::text(padRight(f->famTo, 4));
  Value subFrom = Value::text(padRight(f->subFrom, 4)), subTo = Value::text(padRight(f->subTo, 4));
  Value mag = Value::text(padRight(f->warehouse, 4));
  // Subfamilies are looked up under a family, so they can be entered only when the range is one
  // single family: from A to A opens the two fields, from A to B keeps them shut. The lambda
  // refers to the dialog's own variables and so sees what has just been typed.
  auto sameFamily = [&famFrom, &famTo](const Value&) {
    return !textOf(famFrom).empty() && textOf(famFrom) == textOf(famTo);
  };
  // The entries hold pointers and references to the local values above, which must stay alive
  // until `Run` returns. Each upper limit may be blank, for an open range, but not lower than its
  // lower limit.
  std::vector<archive::ReadEntry> entries{
      {.label = "Famiglie:      da.....: ", .variable = &famFrom, .picture = "@!", .name = "famda"},
      {.label = "                a.....: ", .variable = &famTo, .picture = "@!",
       .valid = [&famFrom](const Value& v) { return textOf(v).empty() || textOf(v) >= textOf(famFrom); }, .name = "fama"},
      {.label = "Sottofamiglie: da.....: ", .variable = &subFrom, .picture = "@!", .when = sameFamily, .name = "subda"},
      {.label = "                a.....: ", .variable = &subTo, .picture = "@!", .when = sameFamily,
       .valid = [&subFrom](const Value& v) { return textOf(v).empty() || textOf(v) >= textOf(subFrom); }, .name = "suba"},
      {.label = "Magazzino ............: ", .variable = &mag, .picture = "@!", .name = "mag"}};
  archive::CRead dialog(host, std::move(entries), padRight("[ Intervalli filtro ]", 50), true, 0,
                        [&host](archive::CRead& d) {
                          for (const char* n : {"famda", "fama"})
                            if (auto* fld = d.fieldNamed(n)) archive::CLookUp::attach(*fld, masterdata::familyLookup(host));
                          // Both subfamily lookups take their family from `famda`; the upper
                          // family need not be consulted, because these fields open only when the
                          // two are equal.
                          if (auto* fld = d.fieldNamed("subda")) archive::CLookUp::attach(*fld, masterdata::subfamilyLookup(host, "famda"));
                          if (auto* fld = d.fieldNamed("suba")) archive::CLookUp::attach(*fld, masterdata::subfamilyLookup(host, "famda"));
                          if (auto* fld = d.fieldNamed("mag")) archive::CLookUp::attach(*fld, masterdata::warehouseLookup(host));
                          return true;
                        });
  // A cancelled dialog returns here, before anything is stored, so both the saved filter and the
  // rows on screen stay as they were.
  if (!dialog.Run()) return;
  f->famFrom = textOf(famFrom);
  f->famTo = textOf(famTo);
  // Subfamilies typed while the families were equal may still be in their variables after the
  // family range was widened. They are dropped here, otherwise they would go on excluding rows
  // through fields the user can no longer reach.
  const bool oneFamily = !f->famFrom.empty() && f->famFrom == f->famTo;
  f->subFrom = oneFamily ? textOf(subFrom) : "";
  f->subTo = oneFamily ? textOf(subTo) : "";
  f->warehouse = textOf(mag);
  if (!view.oBrow) return;
  CBROWSE& b = *view.oBrow;
  data::Workspace& ws = host.workspace();
  // The row test runs long after this function has returned, so it captures a copy of the filter
  // and not the pointer.
  const Filters chosen = *f;
  const bool any = !chosen.famFrom.empty() || !chosen.famTo.empty() || !chosen.subFrom.empty() ||
                   !chosen.subTo.empty() || !chosen.warehouse.empty();
  // Compares as text, limits included, an empty limit being open. From B to C accepts B2 but not
  // C1, since C1 sorts after C. An empty value, as for an article that is not found, fails any
  // lower limit but passes when only an upper one is set.
  auto within = [](const std::string& v, const std::string& from, const std::string& to) {
    if (from.empty() && to.empty()) return true;
    return (from.empty() || v >= from) && (to.empty() || v <= to);
  };
  if (any) {
    b.bFor = [&ws, chosen, within] {
      xbase::Table* t = ws.table(tables::kStock);
      if (!t || t->eof()) return false;
      // The warehouse is tested first because it is on the stock row itself; the families need a
      // search of the articles for each row, which is skipped when no family or subfamily limit is
      // set.
      if (!chosen.warehouse.empty() && t->trimmedText("CodMag") != chosen.warehouse) return false;
      if (chosen.famFrom.empty() && chosen.famTo.empty() && chosen.subFrom.empty() && chosen.subTo.empty()) return true;
      const ArticleFacts a = articleFacts(ws, t->trimmedText("CodArt"));
      return within(a.fam, chosen.famFrom, chosen.famTo) && within(a.sub, chosen.subFrom, chosen.subTo);
    };
  } else {
    // With every limit blank the test is removed altogether, so an earlier filter does not linger
    // and no row pays for a test.
    b.bFor = nullptr;
  }
  // The order counts: the cached rows were chosen by the old test and must go first, then the list
  // is placed on a row the new test accepts, and only then are the totals worked out again, if
  // they are being shown, and the list redrawn.
  b.ResetCache();
  b.GoTopBotSafe(true);
  if (b.lTotali) b.Totali();
  b.Refresh();
}

// Draws two kinds of figures side by side: the article's totals, from its own record, and those of
// the current row, which concern one warehouse. With no current row the texts are blank and the
// numbers zero, so the bars keep their layout on an empty list.
void situationBars(CBROWSE& browse, CVIEW& view, bool create) {
  data::Workspace& ws = view.host().workspace();
  xbase::Table* t = ws.table(tables::kStock);
  const bool on = t && !t->eof();
  // Reads a figure of the current row, or zero at the end of the table.
  auto n = [&](const char* f) { return on ? t->number(f) : 0.0; };
  if (view.lFromMenu) {
    const Filters* f = filtersOf(view);
    auto fam = [&ws](const std::string& c) {
      return c + " " + (c.empty() ? "" : data::describeCode(ws, tables::kFamilies, 1, padRight(c, 4), "Descr"));
    };
    // The subfamily key is the family followed by the subfamily, 4 characters each. `famFrom` is
    // enough for both limits because `situationFilter` keeps subfamilies only when the two
    // families are the same.
    auto sub = [&ws, f](const std::string& c) {
      return c + " " + (c.empty() ? "" : data::describeCode(ws, tables::kSubfamilies, 1,
                                                              padRight(f->famFrom, 4) + padRight(c, 4), "Descr"));
    };
    browse.DispSopra({{{"da famiglia : ", fam(f->famFrom)}, {" a famiglia : ", fam(f->famTo)}},
                      {{"da sottofam.: ", sub(f->subFrom)}, {" a sottofam.: ", sub(f->subTo)}},
                      {{"Magazzino ..: ", f->warehouse}}},
                     create);
  }
  const ArticleFacts a = on ? articleFacts(ws, t->trimmedText("CodArt")) : ArticleFacts{};
  // The same sum as the `Esist` column, for this row's warehouse: 20 at the start, 5 in and 8 out
  // give 17. The availability below is instead the whole article's, stock plus ordered less
  // committed: 10 + 5 - 3 gives 12.
  const double onHand = n("QInizEsis") + n("QIn") - n("QOut");
  browse.DispSotto({{{"Articolo.....: ", on ? t->trimmedText("CodArt") : ""}, {"    UM...: ", a.um},
                     {"      Disponibile..: ", shown(a.esis + a.ordi - a.impe)}},
                    {{"Descrizione..: ", a.descr}},
                    {{"Esist. totale:", shown(a.esis)}, {"   ordinato:", shown(a.ordi)}, {" impegnato:", shown(a.impe)}},
                    {{"Esist. iniz. :", shown(n("QInizEsis"))}, {"  Esistenza:", shown(onHand)},
                     {"   Entrato:", shown(n("QIn"))}},
                    {{"Ordin. iniz. :", shown(n("QInizOrdi"))}, {"   Ordinato:", shown(n("QOrdi"))},
                     {"   Uscito :", shown(n("QOut"))}},
                    {{"Impegn. iniz.:", shown(n("QInizImpe"))}, {"  Impegnato:", shown(n("QImpe"))}}},
                   create);
}

// The commands a read-only list does not offer.
void readOnly(CBROWSE& b) {
  for (int key : {keys::kF2, keys::kF3, keys::kF5}) b.Disabilita(key);
}

// ---------------------------------------------------------------------------------------------------------
// The movements list

int direction(int initial, int in, int out) {
  // Reduces a reason's factors to the way stock moves: 1 in, -1 out, 0 when none of the three
  // counters is touched. A negative factor on the issues counts as an entry, so `out` -1 gives 1
  // and `out` 1 gives -1. The entry test comes first and wins when a reason has factors pointing
  // both ways.
  if (initial > 0 || in > 0 || out < 0) return 1;
  if (initial < 0 || in < 0 || out > 0) return -1;
  return 0;
}

const Screen& movementsScreenFor(const std::string& mode);

// `mode` is "A" for the movements of an article; otherwise they are those of a party. The dialog
// asks for the opposite side, since the list's own key already fixes the first: a party for an
// article's movements, an article for a party's.
void movementsFilter(CVIEW& view, const std::string& mode) {
  Filters* f = filtersOf(view);
  archive::Host& host = view.host();
  const int year = cal::toYmd(cal::today()).year;
  Value party = Value::text(padRight(f->party, 6)), article = Value::text(padRight(f->article, 13));
  Value mag = Value::text(padRight(f->warehouse, 4)), type = Value::text(padRight(f->type, 2));
  // A date not yet chosen is proposed as the first or last day of the current year. Clearing it
  // leaves that end open for this choice, but the next F7 proposes the year again, because an
  // empty date and one never set are stored alike.
  Value from = Value::date(f->from == cal::kEmpty ? cal::fromYmd(year, 1, 1) : f->from);
  Value to = Value::date(f->to == cal::kEmpty ? cal::fromYmd(year, 12, 31) : f->to);
  std::vector<archive::ReadEntry> entries;
  if (mode == "A") entries.push_back({.label = "codice cli/for : ", .variable = &party, .picture = "@!", .name = "cli"});
  else entries.push_back({.label = "codice articolo: ", .variable = &article, .picture = "@!", .name = "art"});
  entries.push_back({.label = "cod. magazzino : ", .variable = &mag, .picture = "@!", .name = "mag"});
  entries.push_back({.label = "tipo documento : ", .variable = &type, .picture = "@!",
                     .valid = [](const Value& v) { return textOf(v).empty() || data::isDocumentType(textOf(v)); }, .name = "tipo"});
  entries.push_back({.label = "dal ...........: ", .variable = &from, .name = "dal"});
  entries.push_back({.label = " al ...........: ", .variable = &to, .name = "al"});
  archive::CRead dialog(host, std::move(entries), "[ Seleziona Movimenti ]", true, 0, [&host](archive::CRead& d) {
    // Only one of the fields `cli` and `art` exists in a given mode, so a field is tested before
    // its lookup is attached.
    if (auto* fld = d.fieldNamed("art")) archive::CLookUp::attach(*fld, masterdata::articleLookup(host));
    if (auto* fld = d.fieldNamed("mag")) archive::CLookUp::attach(*fld, masterdata::warehouseLookup(host));
    return true;
  });
  if (!dialog.Run()) return;
  f->party = textOf(party);
  f->article = textOf(article);
  f->warehouse = textOf(mag);
  f->type = textOf(type);
  f->from = from.isDate() ? from.asDate() : cal::kEmpty;
  f->to = to.isDate() ? to.asDate() : cal::kEmpty;
  if (!view.oBrow) return;
  CBROWSE& b = *view.oBrow;
  data::Workspace& ws = host.workspace();
  const Filters chosen = *f;
  // Replaces whatever row test the list had, including the one set when it was opened from the
  // party situation. That restriction survives because the opener also puts its party or article
  // in the context, from which this dialog is filled.
  b.bFor = [&ws, chosen, mode] {
    xbase::Table* t = ws.table(tables::kRows2);
    if (!t || t->eof()) return false;
    const int d = t->fieldIndex("DataMov");
    const cal::Day day = d >= 0 ? t->date(static_cast<size_t>(d)) : cal::kEmpty;
    if ((chosen.from != cal::kEmpty && day < chosen.from) || (chosen.to != cal::kEmpty && day > chosen.to)) return false;
    // A transfer names two warehouses and is listed for either of them. `signedMovement` relies on
    // this test: a transfer whose first warehouse is not the filtered one is taken as entering it.
    if (!chosen.warehouse.empty() && t->trimmedText("Mag1") != chosen.warehouse && t->trimmedText("Mag2") != chosen.warehouse)
      return false;
    if (!chosen.type.empty() && t->trimmedText("TipoDoc") != chosen.type) return false;
    if (mode == "A") return chosen.party.empty() || t->trimmedText("CodAnagr") == chosen.party;
    return chosen.article.empty() || t->trimmedText("CodArt") == chosen.article;
  };
  b.ResetCache();
  b.GoTopBotSafe(true);
  b.Totali();
  b.Refresh();
}

void movementsBars(CBROWSE& browse, CVIEW& view, const std::string& mode, bool create) {
  data::Workspace& ws = view.host().workspace();
  if (mode == "A") {
    // The list's key may be 21 characters long, the article's 13 followed by `Serie` and `Colore`
    // at 4 each, as the party situation builds it. Only the first 13 are the code to look up.
    const std::string code(trimBlanks(view.cFiltro.substr(0, std::min<size_t>(view.cFiltro.size(), 13))));
    const ArticleFacts a = articleFacts(ws, code);
    browse.DispSopra({{{"Articolo.....: ", code}, {"    UM...: ", a.um}}, {{"Descrizione..: ", a.descr}}}, create);
  } else {
    const std::string code(trimBlanks(view.cFiltro));
    browse.DispSopra({{{"Nominativo ..: ", code + " - " + partyName(ws, code)}}}, create);
  }
  xbase::Table* t = ws.table(tables::kRows2);
  const bool on = t && !t->eof();
  const std::string type = on ? t->trimmedText("TipoDoc") : "", reason = on ? t->trimmedText("CodCaus") : "";
  std::string reasonName;
  // The reason's description is cut to 30 characters to fit the bar; a blank or unknown reason
  // leaves the name empty.
  if (!reason.empty())
    if (auto e = masterdata::reasonEffect(ws, reason)) reasonName = e->description.substr(0, std::min<size_t>(e->description.size(), 30));
  browse.DispSotto({{{"Documento..........: ", type + "  " + std::string(trimBlanks(data::DESCRTIPODOC(type)))}},
                    {{"Causale movimento..: ", reason + "  " + reasonName}}},
                   create);
}

// Builds one of the three movement lists from a shared set of columns and commands. The mode picks
// the first column (party or article), the names, the window numbers and the order of the table;
// anything other than "A" or "C" is the supplier's list.
Screen movementsDeclared(const std::string& mode) {
  const bool byArticle = mode == "A";
  std::vector<Column> columns;
  if (byArticle) {
    columns.push_back({.field = "Nominativo", .heading = "Nominativo", .width = 30,
                       .value = [](CVIEW& v) {
                         xbase::Table* t = v.host().workspace().table(tables::kRows2);
                         const std::string code = t && !t->eof() ? t->trimmedText("CodAnagr") : "";
                         return Value::text(code + " " + partyName(v.host().workspace(), code));
                       }});
  } else {
    columns.push_back({"CodArt", "Articolo", "@!"});
  }
  columns.push_back({"DataMov", "Data", "@D"});
  columns.push_back({"NumOperaz", "Numero", ""});
  columns.push_back({"LetOperaz", "Let.", ""});
  columns.push_back({.field = "TipoDocDes", .heading = "Tipo Doc.", .width = 23, .value = [](CVIEW& v) {
                       xbase::Table* t = v.host().workspace().table(tables::kRows2);
                       return Value::text(data::DESCRTIPODOC(t && !t->eof() ? t->trimmedText("TipoDoc") : ""));
                     }});
  columns.push_back({"CodCaus", "Causale", "@!"});
  columns.push_back({"Mag1", "Mag1", "@!"});
  columns.push_back({"Mag2", "Mag2", "@!"});
  columns.push_back({.field = "Prezzo", .heading = "  Prezzo", .picture = "@E ###,###,###", .euro = true});
  columns.push_back({"Sconto", "Sconto", "@E 99.99"});
  columns.push_back({.field = "Netto", .heading = "Netto", .picture = "@E ###,###,###",
                     .value = [](CVIEW& v) {
                       xbase::Table* t = v.host().workspace().table(tables::kRows2);
                       if (!t || t->eof()) return Value::number(0);
                       // The unit price after discount, computed for display: a `Prezzo` of 200
                       // with a `Sconto` of 15 gives 200 * 0.85 = 170.
                       return Value::number(t->number("Prezzo") * (1 - t->number("Sconto") / 100));
                     },
                     .euro = true});
  // `\xE0` is a single byte for the accented letter. A hex escape takes in every hex digit that
  // follows it, so such a letter must be followed by the end of the string, a blank or another
  // character that is not a hex digit.
  columns.push_back({.field = "Qta", .heading = "Quantit\xE0", .picture = "@E ##,###,###.###", .total = true});
  columns.push_back({.field = "Importo", .heading = "  Importo", .picture = "@E #,###,###,###", .total = true, .euro = true});
  Screen s{.name = byArticle ? "movimenti per articolo" : mode == "C" ? "movimenti per cliente" : "movimenti per fornitore",
           .title = byArticle ? "Movimenti per articolo" : mode == "C" ? "Movimenti per cliente" : "Movimenti per fornitore",
           .table = tables::kRows2,
           .tables = {tables::kWarehouses, tables::kVatCodes, tables::kReasons, tables::kDocuments, tables::kParties,
                      tables::kStock, tables::kArticles, tables::kFamilies, tables::kSubfamilies},
           .windows = byArticle ? kMovementsByArticle : mode == "C" ? kMovementsByCustomer : kMovementsBySupplier,
           .browseRows = 14,
           .browseCols = 78,
           .columns = std::move(columns),
           .deletion = Screen::Deletion::kNever};
  s.commands = {{.caption = "F7 = Filtra movimenti", .key = keys::kF7,
                 .run = [mode](CVIEW& v) { movementsFilter(v, mode); }, .message = "Filtra movimenti", .hotName = "F7"},
                {.caption = "F9 = Visualizza fattura", .key = keys::kF9,
                 .run = [](CVIEW& v) {
                   xbase::Table* t = v.host().workspace().table(tables::kRows2);
                   if (!t || t->eof()) return;
                   // The document's screen is reached through a link that another module fills in.
                   // Until then it is empty, and calling it would throw, so the user gets a
                   // message instead.
                   const auto& open = masterdata::stockLinks().document;
                   if (!open) {
                     v.host().port().message({"Non ancora disponibile"}, "", true, 0);
                     return;
                   }
                   const std::string type = t->trimmedText("TipoDoc");
                   // The document's key needs its type, letter, number and party together. The
                   // letter is padded to 2 characters because it has a fixed width inside the key.
                   open(v.host(), type,
                        data::cKeyDoc(type, padRight(t->text(static_cast<size_t>(t->fieldIndex("LetOperaz"))), 2),
                                      static_cast<int64_t>(t->number("NumOperaz")), t->trimmedText("CodAnagr")));
                 },
                 .message = "Visualizza fattura", .hotName = "F9"}};
  s.onBrowse = [mode](CBROWSE& b, CVIEW& view) {
    readOnly(b);
    // the list's order: by article, or by party, each with its date (the list takes the table's order)
    data::Workspace& ws = view.host().workspace();
    if (xbase::Table* t = ws.table(tables::kRows2)) (void)t->setOrder(mode == "A" ? 3 : 7);
    // Quantity and amount cannot simply be added up, since the rows store them unsigned while
    // issues must count as negative. Both columns therefore get a running total of their own; the
    // others keep the usual behaviour.
    for (auto& f : b.aFields) {
      if (!cp::equalNoCase(f->cName, "Qta") && !cp::equalNoCase(f->cName, "Importo")) continue;
      const bool quantity = cp::equalNoCase(f->cName, "Qta");
      // the value as the cell shows it (in euro in the euro view), with the sign the row's reason gives it
      f->bTotal = [&ws, &view, quantity](double running, const Value& v) {
        xbase::Table* t = ws.table(tables::kRows2);
        if (!t || t->eof()) return running;
        StockRow unit = readStockRow(*t);
        // With quantity and amount set to 1, `signedMovement` returns just the sign, which is then
        // applied to the value of the cell. An issue of 4 on a running total of 10 gives 10 + (-1
        // * 4) = 6. Using the row's own amount here would ignore the conversion to euro made for
        // the cell.
        unit.qta = unit.importo = 1;
        // The filter is read from the view on each call, so after an F7 the transfers take the
        // sign of the newly chosen warehouse.
        const SignedRow sign = signedMovement(ws, unit, filtersOf(view)->warehouse);
        return running + (quantity ? sign.qty : sign.amount) * (v.isNumber() ? v.asNumber() : 0);
      };
    }
    bars(b, [mode, &view](CBROWSE& browse, bool create) { movementsBars(browse, view, mode, create); });
    // This has to follow `bars`: the handler saved here already includes the first drawing of the
    // bars, and the totals come after it.
    auto init = b.bInit;
    b.bInit = [init](CBROWSE& browse) {
      if (init) init(browse);
      // the signed totals at the foot, also when the window was last closed with them shown
      if (browse.lTotali) browse.Totali();
      else browse.SetTotal();
    };
  };
  return s;
}

const Screen& movementsScreenFor(const std::string& mode) {
  // The screens are built at the first call and last as long as the program, so the references
  // given to `registerScreen` and `buildScreen` stay valid.
  static const Screen byArticle = movementsDeclared("A"), byCustomer = movementsDeclared("C"),
                      bySupplier = movementsDeclared("F");
  return mode == "A" ? byArticle : mode == "C" ? byCustomer : bySupplier;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

const Screen& situationScreen() {
  static const Screen s{
      .name = "situazione di magazzino",
      .title = "Situazione di magazzino",
      .table = tables::kStock,
      .tables = {tables::kSubfamilies, tables::kFamilies, tables::kWarehouses, tables::kVatCodes, tables::kComponents,
                 tables::kArticles},
      .windows = kSituationWindows,
      .browseRows = 12,
      .browseCols = 78,
      .columns = {{"CodArt", "Codice", "@!", 1},
                  {"CodMag", "Mag.", "@!", 2},
                  {.field = "Esist", .heading = "Esistenza", .picture = kQty, .total = true,
                   .expression = "QInizEsis+QIn-QOut"},
                  {"QInizEsis", "qt\xE0 Esist.;Iniziale", kQty, 0, "", true},
                  {"QInizOrdi", "qt\xE0 Ordin.;Iniziale", kQty, 0, "", true},
                  {"QInizImpe", "qt\xE0 Impegn.;Iniziale", kQty, 0, "", true},
                  {"QOrdi", "qt\xE0 Ordin. ", kQty, 0, "", true},
                  {"QImpe", "qt\xE0 Impegn.", kQty, 0, "", true},
                  {"QIn", "qt\xE0 Entrata", kQty, 0, "", true},
                  {"QOut", "qt\xE0 Uscita ", kQty, 0, "", true},
                  {.field = "VInizEsis", .heading = "val Esist.;Iniziale", .picture = kValue, .total = true, .euro = true},
                  {.field = "VInizOrdi", .heading = "val Ordin.;Iniziale", .picture = kValue, .total = true, .euro = true},
                  {.field = "VInizImpe", .heading = "val Impegn.;Iniziale", .picture = kValue, .total = true, .euro = true},
                  {.field = "VOrdi", .heading = "val Ordin. ", .picture = kValue, .total = true, .euro = true},
                  {.field = "VImpe", .heading = "val Impegn.", .picture = kValue, .total = true, .euro = true},
                  {.field = "VIn", .heading = "val Entrata", .picture = kValue, .total = true, .euro = true},
                  {.field = "VOut", .heading = "val Uscita ", .picture = kValue, .total = true, .euro = true},
                  {.field = "ScortaMin", .heading = "scorta;minima", .picture = kQty, .editable = true,
                   .valid = [](CVIEW&, const Value& v) { return v.isNumber() && v.asNumber() >= 0; },
                   .validMessage = "La scorta minima non pu\xF2 essere negativa."},
                  {.field = "VPrMedio", .heading = "costo;medio", .picture = kValue, .euro = true},
                  {.field = "VPrUltim", .heading = "costo;ultimo", .picture = kValue, .euro = true},
                  {"UltData", "data costo;ultimo", ""}},
      .returns = "CodArt",
      .commands = {{.caption = "F7 = Filtra situazione", .key = keys::kF7, .run = situationFilter,
                    .message = "Filtra situazione di magazzino", .whenEmpty = true, .hotName = "F7"},
                   {.caption = "F8 = Scorta minima", .key = keys::kF8,
                    .run = [](CVIEW& v) {
                      // `SCORTAMIN` returns true only when a new value was written, so a cancelled
                      // or unchanged entry causes no redraw.
                      if (SCORTAMIN(v.host()) && v.oBrow) v.oBrow->Refresh();
                    },
                    .message = "Livello scorta minima", .hotName = "F8"}},
      .deletion = Screen::Deletion::kNever,
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            readOnly(b);
            // the filter of warehouses and families only for the whole situation
            if (!view.lFromMenu) b.Disabilita(keys::kF7);
            // The lambda keeps a reference to the view, which must therefore outlive the list's
            // handlers.
            bars(b, [&view](CBROWSE& browse, bool create) { situationBars(browse, view, create); });
          }};
  return s;
}

// Origin 1 opens the list on `articleKey`; with any other origin the key is ignored and the list
// opens without one. Origin 0 is the opening from the menu, the only one that offers the F7 filter
// and shows its limits above the list.
expr::Value M_SITUA(archive::Host& host, bool lRetSel, const std::string& articleKey, int origin) {
  archive::ViewArgs args{lRetSel, std::string(origin == 1 ? articleKey : std::string()), origin == 0};
  args.context = Filters{};
  return archive::buildScreen(host, std::move(args), situationScreen())->Run();
}

// Asks for a new minimum stock for the current row and writes it under a record lock. It returns
// false when there is no row, the entry is cancelled or unchanged, the lock is not obtained, or
// the value does not fit; true needs the final unlock to succeed as well.
bool SCORTAMIN(archive::Host& host) {
  data::Workspace& ws = host.workspace();
  xbase::Table* t = ws.table(tables::kStock);
  if (!t || t->eof()) return false;
  // The record number is taken before the dialog so that the table can be put back on the same row
  // before locking, whatever moved it in the meantime.
  const uint32_t r = t->recNo();
  Value v = Value::number(t->number("ScortaMin"));
  const double before = v.asNumber();
  if (!archive::MSGGET(host.port(), "[ Scorta minima ]", "Quantit\xE0 scorta minima : ", v, false, kPanelNumber))
    return false;
  // An unchanged value ends here, before any lock is taken or any change logged.
  if (!v.isNumber() || v.asNumber() == before) return false;
  // `KV_BLOCCATO` is given no table, so the stock table must be the selected one and already on
  // the right record when it is called.
  ws.select(tables::kStock);
  (void)t->goTo(r);
  if (!ws.KV_BLOCCATO()) return false;
  // When the field refuses the number, the pending change is discarded and the lock released
  // before the message appears, so that other users are not kept waiting while it is read.
  if (!t->setNumber(static_cast<size_t>(t->fieldIndex("ScortaMin")), v.asNumber())) {
    (void)t->discardChange();
    (void)t->unlockRecord(r);
    host.port().message({"Valore non ammesso per la scorta minima."}, "", true, 0);
    return false;
  }
  // The change is logged while the record is still locked and current; the lock is released last.
  ws.RECLOG("M");
  return t->unlockRecord(r).isOk();
}

// ---------------------------------------------------------------------------------------------------------
// The situation per party

namespace {

// The same table seen from its two sides: the parties of an article, or the articles of a party.
// Columns, windows, order, bars and the list opened by F7 all depend on `byArticle`.
Screen partyStockDeclared(bool byArticle) {
  std::vector<Column> columns;
  if (byArticle) {
    columns = {{"TipoAnagr", "C/F", "@R  ! "},
               {"CodAnagr", "Codice", "@!", 1},
               {.field = "RagSoc", .heading = "Ragione Sociale", .width = 30,
                .value = [](CVIEW& v) {
                  xbase::Table* t = v.host().workspace().table(tables::kPartyArticles);
                  return Value::text(partyName(v.host().workspace(), t && !t->eof() ? t->trimmedText("CodAnagr") : ""));
                }},
               {.field = "vPrUltim", .heading = "Prezzo ultimo", .picture = "@E ###,###,###", .euro = true},
               {"UltData", "Ultimo acquisto", ""}};
  } else {
    // Searches the article anew at each call, so description, stock and value cost one search each
    // for every row shown.
    auto article = [](CVIEW& v) {
      xbase::Table* t = v.host().workspace().table(tables::kPartyArticles);
      return articleFacts(v.host().workspace(), t && !t->eof() ? t->trimmedText("CodArt") : "");
    };
    columns = {{"CodArt", "Codice", "@!", 2},
               {.field = "Descr", .heading = "Descrizione", .width = 30,
                .value = [article](CVIEW& v) { return Value::text(article(v).descr); }},
               {.field = "Esistenza", .heading = "Esistenza", .picture = "@E 9,999,999.99",
                .value = [article](CVIEW& v) { return Value::number(article(v).esis); }},
               {.field = "vPrUltim", .heading = "Prezzo ultimo", .picture = "@E ###,###,###", .euro = true},
               {"qIn", "Qt\xE0 Entrata", "@E 999,999.99"},
               {"qOut", "Qt\xE0 Uscita", "@E 999,999.99"},
               {.field = "Ordinato", .heading = "Ordinato", .picture = "@E 999,999.99", .expression = "qOrdi+qInizOrdi"},
               {.field = "Impegnato", .heading = "Impegnato", .picture = "@E 999,999.99", .expression = "qImpe+qInizImpe"},
               {"UltData", "Ultimo acquisto", ""},
               {.field = "Valore", .heading = "Valore", .picture = kValue, .total = true,
                .value = [article](CVIEW& v) {
                  xbase::Table* t = v.host().workspace().table(tables::kPartyArticles);
                  // The value is the party's last price times the article's whole stock, not the
                  // quantity dealt with this party: a price of 2.5 with 40 in stock shows 100.
                  return Value::number(t && !t->eof() ? t->number("vPrUltim") * article(v).esis : 0);
                },
                .euro = true}};
  }
  Screen s{.name = byArticle ? "situazione cli/for per articolo" : "situazione articoli per nominativo",
           .title = "Situazione articoli per fornitore/cliente",
           .table = tables::kPartyArticles,
           .tables = {tables::kSubfamilies, tables::kFamilies, tables::kWarehouses, tables::kVatCodes,
                      tables::kParties, tables::kComponents, tables::kArticles},
           .windows = byArticle ? kByArticleWindows : kByPartyWindows,
           .browseRows = 12,
           .browseCols = 78,
           .columns = std::move(columns),
           .deletion = Screen::Deletion::kNever};
  s.commands = {{.caption = "F7 = Movimenti", .key = keys::kF7,
                 .run = [byArticle](CVIEW& v) {
                   xbase::Table* t = v.host().workspace().table(tables::kPartyArticles);
                   if (!t || t->eof()) return;
                   const std::string party = t->trimmedText("CodAnagr"), kind = t->trimmedText("TipoAnagr");
                   // The article's key is laid out at fixed widths, 13 + 4 + 4 characters; each
                   // part is padded so that a short code does not shift those after it.
                   const std::string article = padRight(t->trimmedText("CodArt"), 13) + padRight(t->trimmedText("Serie"), 4) +
                                               padRight(t->trimmedText("Colore"), 4);
                   // the movements of this party for this article
                   archive::ViewArgs args{false, byArticle ? article : padRight(party, 6), false};
                   Filters f;
                   // The opened list is already tied to one side by its key, so the filter holds
                   // just the other: the party when coming from an article, the article when
                   // coming from a party.
                   if (byArticle) f.party = party;
                   else f.article = std::string(trimBlanks(article.substr(0, 13)));
                   // Puts the restriction in the context too, so that F7 in the movements list
                   // starts from it instead of losing it.
                   args.context = f;
                   // From an article the movements are listed by article; from a party, the row's
                   // kind chooses the supplier's or the customer's list, "F" being the supplier
                   // and anything else the customer.
                   auto view = archive::buildScreen(v.host(), std::move(args),
                                                    movementsScreenFor(byArticle ? "A" : kind == "F" ? "F" : "C"));
                   const Filters chosen = f;
                   auto previous = view->bSetBrowse;
                   view->bSetBrowse = [previous, chosen](CBROWSE& b, CVIEW& mv) {
                     // The screen's own preparation runs first and its result is passed on, so the
                     // row test set below is the one that remains.
                     const bool ok = previous ? previous(b, mv) : true;
                     data::Workspace& ws = mv.host().workspace();
                     b.bFor = [&ws, chosen] {
                       xbase::Table* r = ws.table(tables::kRows2);
                       if (!r || r->eof()) return false;
                       // An empty party means the list was opened from a party and has to be
                       // narrowed to the article; otherwise it is narrowed to the party.
                       return chosen.party.empty() ? r->trimmedText("CodArt") == chosen.article
                                                   : r->trimmedText("CodAnagr") == chosen.party;
                     };
                     return ok;
                   };
                   view->Run();
                 },
                 .message = "Movimenti relativi", .hotName = "F7"}};
  s.onBrowse = [byArticle](CBROWSE& b, CVIEW& view) {
    readOnly(b);
    // an article's parties by the article, a party's articles by the party
    if (xbase::Table* t = view.host().workspace().table(tables::kPartyArticles)) (void)t->setOrder(byArticle ? 1 : 2);
    bars(b, [byArticle, &view](CBROWSE& browse, bool create) {
      data::Workspace& ws = view.host().workspace();
      if (byArticle) {
        const std::string key = view.cFiltro;
        browse.DispSopra({{{"Articolo..: ", std::string(trimBlanks(key)) + " - " + articleFacts(ws, key.substr(0, std::min<size_t>(key.size(), 13))).descr}}},
                         create);
      } else {
        const std::string code(trimBlanks(view.cFiltro));
        browse.DispSopra({{{"Nominativo.: ", code + " - " + partyName(ws, code)}}}, create);
      }
      xbase::Table* t = ws.table(tables::kPartyArticles);
      const bool on = t && !t->eof();
      auto n = [&](const char* f) { return on ? t->number(f) : 0.0; };
      browse.DispSotto({{{"Q.t\xE0 entrata..: ", shown(n("qIn"))},
                         {"          Q.t\xE0 ordinata...: ", shown(n("qOrdi") + n("qInizOrdi"))}},
                        {{"Q.t\xE0 uscita...: ", shown(n("qOut"))},
                         {"          Q.t\xE0 impegnata..: ", shown(n("qImpe") + n("qInizImpe"))}}},
                       create);
    });
  };
  return s;
}

// Both variants are built together at the first call and kept for the life of the program, since
// views and the register refer to them.
const Screen& partyStockScreenFor(bool byArticle) {
  static const Screen a = partyStockDeclared(true), f = partyStockDeclared(false);
  return byArticle ? a : f;
}

}  // namespace

const Screen& partyStockScreen() { return partyStockScreenFor(true); }
const Screen& movementsScreen() { return movementsScreenFor("A"); }

// Any mode but "F" lists the parties of an article, with the key passed as it is. "F" lists the
// articles of a party, customers included, with the code padded to the 6 characters of the key.
expr::Value M_SITAN(archive::Host& host, const std::string& filter, const std::string& mode) {
  const bool byArticle = mode != "F";
  archive::ViewArgs args{false, byArticle ? filter : padRight(filter, 6), false};
  return archive::buildScreen(host, std::move(args), partyStockScreenFor(byArticle))->Run();
}

// Opens with an empty filter, so all the movements of the article or party are listed until F7
// narrows them.
expr::Value M_MOVI2(archive::Host& host, const std::string& code, const std::string& mode) {
  archive::ViewArgs args{false, mode == "A" ? code : padRight(code, 6), false};
  args.context = Filters{};
  return archive::buildScreen(host, std::move(args), movementsScreenFor(mode))->Run();
}

// Works out how a document row changes the stock on hand, as seen from the filtered warehouse.
// Only the initial stock, entries and issues of the reason count; one that touches just orders or
// commitments gives zero. A reason that is not found leaves the result at its defaults.
SignedRow signedMovement(data::Workspace& ws, const StockRow& row, const std::string& warehouseFilter) {
  SignedRow s;
  auto effect = masterdata::reasonEffect(ws, row.codCaus);
  if (!effect) return s;
  using masterdata::Counter;
  auto at = [](const std::array<int, masterdata::kCounters>& f, Counter c) { return f[static_cast<size_t>(c)]; };
  int sign = 1;
  // A transfer is described from its first warehouse. With an issue of 5 from 01 to 02, the filter
  // 01 gives -1 * 5 = -5, while the filter 02 reverses the sign and gives 5.
  if (effect->twoWarehouses && std::string(trimBlanks(row.mag1)) != std::string(trimBlanks(warehouseFilter))) {
    if (trimBlanks(warehouseFilter).empty()) return s;  // a transfer moves no stock over every warehouse
    sign = -1;  // the row enters the filtered warehouse as its second one
  }
  // Quantity and value have separate factors, so a reason may move one without the other: with an
  // entry factor of 1 on quantity and 0 on value, a row of 3 pieces worth 90 gives 3 and 0.
  const int q = direction(at(effect->quantity, Counter::kInitialOnHand), at(effect->quantity, Counter::kIn),
                          at(effect->quantity, Counter::kOut));
  const int v = direction(at(effect->value, Counter::kInitialOnHand), at(effect->value, Counter::kIn),
                          at(effect->value, Counter::kOut));
  s.qty = sign * q * row.qta;
  s.amount = sign * v * row.importo;
  return s;
}

// Registers the six screens and fills the links through which the master data screens open them.
// It has to run before any of those links is used.
void registerStockScreens() {
  archive::registerScreen(situationScreen());
  archive::registerScreen(partyStockScreenFor(true));
  archive::registerScreen(partyStockScreenFor(false));
  for (const char* mode : {"A", "C", "F"}) archive::registerScreen(movementsScreenFor(mode));
  masterdata::StockLinks& links = masterdata::stockLinks();
  links.situation = [](archive::Host& host, const std::string& key) { M_SITUA(host, false, key, 1); };
  links.articleParties = [](archive::Host& host, const std::string& key) { M_SITAN(host, key, "A"); };
  links.articleMovements = [](archive::Host& host, const std::string& key) { M_MOVI2(host, key, "A"); };
  // The role is not needed here: the party situation lists a party's articles in the same way for
  // customers and suppliers.
  links.partyArticles = [](archive::Host& host, const std::string& party, const std::string&) {
    M_SITAN(host, party, "F");
  };
  links.partyMovements = [](archive::Host& host, const std::string& party, const std::string& role) {
    // Any role other than "F" opens the customer's list, so the mode passed on is one that
    // `movementsScreenFor` knows.
    M_MOVI2(host, party, role == "F" ? "F" : "C");
  };
}

}  // namespace fondaco::warehouse
