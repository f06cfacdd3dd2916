// The movement reasons: the screen, the effect of a reason, the default reason of a document type.
#include "masterdata/reasons.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/document_types.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "masterdata/families.h"
#include "masterdata/type_choice.h"
#include "xbase/cursor.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CVIEW;
using archive::FormField;
using archive::Screen;
using expr::Value;
namespace tables = data::tables;

// The order is the contract: index i must mean the same counter here, in valueFlags, in the
// Counter values used as indexes, and in the labels of flagsPage and flagsPanel. Moving one name
// alone would show or apply a flag under another counter.
const std::array<const char*, kCounters>& quantityFlags() {
  static const std::array<const char*, kCounters> f{"qIn", "qOut", "qOrdi", "qImpe", "qInizEsis1", "qInizOrdi1", "qInizImpe1"};
  return f;
}
// Parallel to quantityFlags: the same position holds the value side of the same counter, so one
// loop index reads both.
const std::array<const char*, kCounters>& valueFlags() {
  static const std::array<const char*, kCounters> f{"vIn", "vOut", "vOrdi", "vImpe", "vInizEsis1", "vInizOrdi1", "vInizImpe1"};
  return f;
}

// Gives the factor for a counter: "+" is 1, "-" is -1, and everything else, "=" and a blank
// included, is 0.
int flagSign(std::string_view flag) {
  const std::string_view f = trimBlanks(flag);
  return f == "+" ? 1 : f == "-" ? -1 : 0;
}

// For the receiving side of a transfer, incoming and outgoing change places: quantities of in 0
// and out 1 become in 1 and out 0. The values are swapped likewise, while the ordered, committed
// and initial counters and both warehouse codes stay as they are. It works on a copy, so the
// caller keeps the first warehouse's effect.
ReasonEffect ReasonEffect::secondWarehouse() const {
  ReasonEffect e = *this;
  std::swap(e.quantity[static_cast<size_t>(Counter::kIn)], e.quantity[static_cast<size_t>(Counter::kOut)]);
  std::swap(e.value[static_cast<size_t>(Counter::kIn)], e.value[static_cast<size_t>(Counter::kOut)]);
  return e;
}

// An empty result covers a blank code, a table that cannot be opened, an index that cannot be set
// and a code not found; the caller cannot tell them apart.
std::optional<ReasonEffect> reasonEffect(data::Workspace& ws, const std::string& code) {
  if (trimBlanks(code).empty()) return std::nullopt;
  data::TableUse use(ws);
  // The table must be opened before the cursor below is made, because the pointer is dereferenced
  // there without a test.
  if (!use.open({tables::shared(tables::kReasons)})) return std::nullopt;
  xbase::Cursor c(*ws.table(tables::kReasons));
  if (!c.setOrder(1)) return std::nullopt;
  // The code is padded to the four characters of the key, so "A1" is sought as "A1  ". The result
  // is tested twice: first that the search itself worked, then that it found a record.
  auto found = c.seek(Value::text(padRight(std::string(trimBlanks(code)), 4)));
  if (!found || !*found || c.eof()) return std::nullopt;
  ReasonEffect e;
  e.code = c.trimmedText("CodCaus");
  e.type = c.trimmedText("TipoDoc");
  e.description = c.trimmedText("Descr");
  for (size_t i = 0; i < kCounters; ++i) {
    // Signs are stored instead of the flag characters, so that callers can compare them with zero
    // as CTRLFLAGSCAUSA does.
    e.quantity[i] = flagSign(c.trimmedText(quantityFlags()[i]));
    e.value[i] = flagSign(c.trimmedText(valueFlags()[i]));
  }
  e.twoWarehouses = c.trimmedText("Flag2") == "S";
  e.warehouse1 = c.trimmedText("Mag1");
  e.warehouse2 = c.trimmedText("Mag2");
  e.valuation = static_cast<int>(c.number("TipoVal"));
  return e;
}

// Sums a reason up as 1 when it raises the stock on hand, 2 when it lowers it, and 0 when it does
// neither or cannot be read. Only the quantity flags count: a reason that moves values alone gives
// 0.
int CTRLFLAGSCAUSA(data::Workspace& ws, const std::string& code, bool transfers) {
  const auto e = reasonEffect(ws, code);
  // A reason that moves goods between two warehouses gives 0 unless the caller asks for transfers.
  // The test for a missing reason comes first because the second one reads through it.
  if (!e || (!transfers && e->twoWarehouses)) return 0;
  const int in = e->quantity[static_cast<size_t>(Counter::kIn)];
  const int out = e->quantity[static_cast<size_t>(Counter::kOut)];
  const int initial = e->quantity[static_cast<size_t>(Counter::kInitialOnHand)];
  // An outgoing flag of "-" takes back an outgoing movement and so counts as an increase, while
  // "+" there gives 2. The increases are tested first, so a reason with both incoming and outgoing
  // at "+" gives 1.
  if (initial > 0 || in > 0 || out < 0) return 1;
  if (initial < 0 || in < 0 || out > 0) return 2;
  return 0;
}

// Walks the reasons of one document type in code order and returns the first one marked as
// default, or failing that the first of the type. It returns "" when the type has none or the
// table cannot be used. With A1, B2 and C3, where only B2 is marked, the answer is B2; with none
// marked it is A1.
std::string GETCAUSA(data::Workspace& ws, const std::string& type) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kReasons)})) return "";
  xbase::Cursor c(*ws.table(tables::kReasons));
  // Two characters is the width of the type at the start of the key in order 2, so a one-letter
  // type needs its blank or it would also match longer types beginning with that letter.
  const std::string prefix = padRight(std::string(trimBlanks(type)), 2);
  if (!c.setOrder(2) || !c.seek(Value::text(prefix), true)) return "";
  std::string first;
  // The prefix is tested before the first record is read too, so a search that stops on another
  // type's reason returns nothing from it.
  for (; !c.eof() && c.keyBegins(prefix); (void)c.skip(1)) {
    if (first.empty()) first = c.trimmedText("CodCaus");
    if (c.trimmedText("FlagDflt") == "S") return c.trimmedText("CodCaus");
  }
  return first;
}

// Each entry begins with the four characters of the code, then " - " and the description. The
// first begins with four blanks, the same as the initial value of "TipoDocAde" on the form. A new
// entry must keep this layout.
const std::vector<std::string>& adeDocumentTypes() {
  static const std::vector<std::string> types{
      "     - Seleziona",
      "TD01 - fattura",
      "TD02 - acconto/anticipo su fattura",
      "TD03 - acconto/anticipo su parcella",
      "TD04 - nota di credito",
      "TD05 - nota di debito",
      "TD06 - parcella",
      "TD16 - integraz. fattura reverse charge interno",
      "TD17 - integraz./autofattura acquisto servizi estero",
      "TD18 - integraz. per acquisto di beni intracom.",
      "TD19 - integraz./autofatt. ex art.17 c.2 DPR 633/72",
      "TD20 - autofattura per integrazione",
      "TD21 - autofattura per splafonamento",
      "TD22 - estrazione beni da Deposito IVA",
      "TD23 - estrazione beni da Deposito IVA con vers. IVA",
      "TD24 - fattura differita beni e servizi",
      "TD25 - fattura differita per triangolazioni",
      "TD26 - cessione beni ammortizz. (ex art.36 DPR 633/72)",
      "TD27 - fattura per autoconsumo o cessioni gratuite"};
  return types;
}

namespace {

constexpr const char* kFlagMessage = "Valori ammessi: + (aumenta), - (diminuisce), = (nessun effetto).";

// The document type the list is about: its filter.
std::string listType(CVIEW& v) { return std::string(trimBlanks(v.cFiltro)).substr(0, 2); }

std::string describeWarehouse(CEDIT& f, const char* field) {
  const Value v = f.GetBuf(field);
  // A buffer that is not text counts as no warehouse, and a blank code returns "" without a
  // lookup.
  const std::string code(trimBlanks(v.isText() ? v.asText() : std::string()));
  return code.empty() ? "" : data::describeCode(f.host().workspace(), tables::kWarehouses, 1, padRight(code, 4), "Descr");
}

// One flag field of the form. It starts at "=", which flagSign reads as 0, so a new reason moves
// no counter until the user sets one.
FormField flag(const char* field, const char* label) {
  return {.field = field, .label = label, .picture = "!",
          .initial = [](CEDIT&) { return Value::text("="); },
          .valid = [](CEDIT&, const Value& v) { return archive::CTRLFLAG(v); }, .validMessage = kFlagMessage};
}

// Builds the page from the flag names, all quantities first and then all values. The labels are
// matched by position alone, so each array needs kCounters entries in the order of quantityFlags
// and valueFlags.
std::vector<FormField> flagsPage() {
  static const char* kQuantities[] = {"quant. entrata", "quant. uscita", "quant. ordinata", "quant. impegnata",
                                      "quant. esist. iniz.", "quant. ordin. iniz.", "quant. impeg. iniz."};
  static const char* kValues[] = {"valore entrato", "valore uscito", "valore ordinato", "valore impegnato",
                                  "valore esist. iniz.", "valore ordin. iniz.", "valore impeg. iniz."};
  std::vector<FormField> out;
  for (size_t i = 0; i < kCounters; ++i) out.push_back(flag(quantityFlags()[i], kQuantities[i]));
  for (size_t i = 0; i < kCounters; ++i) out.push_back(flag(valueFlags()[i], kValues[i]));
  return out;
}

// The same pairing by position as flagsPage, for the panel beside the list; a counter added there
// needs its label here too.
std::vector<archive::PanelLine> flagsPanel() {
  static const char* kQuantities[] = {"q. entrata.....:", "q. uscita......:", "q. ordinata....:", "q. impegnata...:",
                                      "q. esist. iniz.:", "q. ordin. iniz.:", "q. impeg. iniz.:"};
  static const char* kValues[] = {"v. entrato.....:", "v. uscito......:", "v. ordinato....:", "v. impegnato...:",
                                  "v. esist. iniz.:", "v. ordin. iniz.:", "v. impeg. iniz.:"};
  std::vector<archive::PanelLine> out;
  for (size_t i = 0; i < kCounters; ++i) out.push_back({quantityFlags()[i], kQuantities[i]});
  for (size_t i = 0; i < kCounters; ++i) out.push_back({valueFlags()[i], kValues[i]});
  return out;
}

// The listing (F6): the order asked, every reason not marked deleted, its flags on two lines (quantities, then
// values), its warehouses, valuation, document type and whether it counts for the statistics.
bool reasonsListing(archive::Listing& l, CVIEW& v) {
  archive::Host& h = v.host();
  // The number chosen is used directly as the table's order, 1 by code and 2 by type, so the
  // choices must stay in the order of the indexes. Zero or less means no choice was made, and
  // there is no listing.
  const int order = h.port().choose("Ordinamento della stampa", {"1 - per causale", "2 - per tipo di documento"}, 1);
  if (order <= 0) return false;
  data::Workspace& ws = h.workspace();
  xbase::Table* t = ws.table(tables::kReasons);
  if (!t) return false;
  l.order = order;
  l.byKeys = false;
  l.firstRow = l.lastRow = 0;
  l.gridLines = true;
  // This and the functions below hold the table's bare pointer, so the table must stay open until
  // the listing has run.
  l.rowCondition = [t] { return !t->deleted(); };
  // Returns the field's text untrimmed. A field missing from the table gives an empty text, so the
  // negative index is never cast.
  auto txt = [t](const char* name) {
    const int i = t->fieldIndex(name);
    return i < 0 ? std::string() : std::string(t->raw(static_cast<size_t>(i)));
  };
  // Makes a column's function from a field name. The inner function outlives this call, so it
  // takes `txt` and the name by copy; the name is a bare pointer and must be a literal or
  // something as lasting.
  auto field = [txt](const char* name) { return [txt, name] { return Value::text(txt(name)); }; };
  auto flags = [txt] {
    std::string q, val;
    for (size_t i = 0; i < kCounters; ++i) {
      // Each flag takes exactly one character, a blank when it is not set, otherwise those after
      // it would move left under the wrong counter. Seven quantities, "~~" and seven values make a
      // text such as "+======~~+======", which fits the column's width of 7 on two lines.
      q += padRight(std::string(trimBlanks(txt(quantityFlags()[i]))), 1).substr(0, 1);
      val += padRight(std::string(trimBlanks(txt(valueFlags()[i]))), 1).substr(0, 1);
    }
    return Value::text(q + "~~" + val);
  };
  // The second warehouse is printed only when the reason uses two, so a code left in the record
  // after the box was cleared does not appear.
  auto second = [txt] { return Value::text(trimBlanks(txt("Flag2")) == "S" ? txt("Mag2") : std::string()); };
  auto valuation = [t] {
    const int i = t->fieldIndex("TipoVal");
    const int k = i < 0 ? 0 : static_cast<int>(t->number(static_cast<size_t>(i)));
    // A valuation other than 1 and 2 prints as blank.
    return Value::text(k == 1 ? "Prezzo di vendita" : k == 2 ? "Costo di acquisto" : "");
  };
  auto document = [txt] { return Value::text(std::string(trimBlanks(data::VEDITIPODOC(std::string(trimBlanks(txt("TipoDoc"))))))); };
  l.columns = {{.heading = "Flag", .value = flags, .width = 7},
               {.heading = "Codice", .picture = "@R  !!!!", .field = "CodCaus", .value = field("CodCaus"), .width = 6},
               {.heading = "Descrizione", .field = "Descr", .value = field("Descr"), .width = 70},
               {.heading = "Mag1", .picture = "@!", .field = "Mag1", .value = field("Mag1"), .width = 4},
               {.heading = "Mag2", .picture = "@!", .field = "Mag2", .value = second, .width = 4},
               {.heading = "Valorizzazione", .value = valuation, .width = 17},
               {.heading = "Tipo Doc", .picture = "@R    XX", .field = "TipoDoc", .value = field("TipoDoc"), .width = 8},
               {.heading = "documento", .value = document, .width = 35},
               {.heading = "Statistiche", .field = "FlagVend", .value = field("FlagVend"), .width = 11}};
  return true;
}

}  // namespace

// The screen serves both the full list and the list of one document type. The filter makes the
// difference: `onBrowse` adapts the columns and the search to it, and the form takes its initial
// type from it.
const Screen& reasonsScreen() {
  using archive::Column;
  using archive::Control;
  // The positions match the numbers in "TipoVal", 1 for the sale price and 2 for the purchase
  // cost, as the listing also reads them. Changing the order would change the meaning of stored
  // reasons.
  static const std::vector<std::string> valuations{"Prezzo di vendita", "Costo di acquisto"};
  static const std::vector<std::string> ade(adeDocumentTypes().begin(), adeDocumentTypes().end());
  static const Screen s{
      .name = "causali",
      .title = "Tabella causali di movimento",
      .table = tables::kReasons,
      .tables = {tables::kWarehouses},
      .windows = archive::windows::kReasons,
      .browseRows = 12,
      .browseCols = 53,
      .formCols = 71,
      .columns = {{"CodCaus", "Cod.", "@!", 1},
                  {"TipoDoc", "Tipo;documento", "@!", 2},
                  {"Descr", "Descrizione", "", 0, "", false, 35},
                  {"Mag1", "Mag1"},
                  {"Mag2", "Mag2"},
                  {.field = "TipoVal", .heading = "Valorizzazione", .control = Control::kCombo, .choices = valuations},
                  {"FlagVend", "Doc. di;vendita"},
                  {"FlagDflt", "Causale;predef."},
                  {"TipoDocAde", "Tipo Doc.;Ag. Entrate"}},
      .panel = flagsPanel(),
      .panelCols = 25,
      .form = {{"&Generale",
                {{.field = "TipoDoc", .label = "Tipo documento", .picture = "@!",
                  .initial = [](CEDIT& f) { return Value::text(f.oView ? padRight(listType(*f.oView), 2) : std::string("  ")); },
                  .valid = [](CEDIT& f, const Value& v) {
                    // a reason of a type outside the catalogue, found in older data, keeps its type
                    if (!f.lAppend && v.isText() && f.GetBufOrg("TipoDoc").isText() &&
                        trimBlanks(v.asText()) == trimBlanks(f.GetBufOrg("TipoDoc").asText()))
                      return true;
                    // A new reason, or one whose type has been changed, must pass the catalogue's
                    // check.
                    return CTRLTIPODOC(v, f, "TipoDoc");
                  }},
                 {.field = "CodCaus", .label = "Codice causale", .picture = "@!", .unique = archive::Unique{}},
                 {.field = "Descr", .label = "Descrizione", .picture = "@S50"},
                 {.field = "Mag1", .label = " Magazzino 1", .picture = "@!",
                  .lookup = [](archive::Host& h) { return warehouseLookup(h, true); }},
                 {.field = "Mag2", .label = " Magazzino 2", .picture = "@!",
                  .when = [](CEDIT& f) { return f.GetBuf("Flag2").isLogical() ? f.GetBuf("Flag2").asLogical()
                                                                                : trimBlanks(f.GetBuf("Flag2").asText()) == "S"; },
                  .lookup = [](archive::Host& h) { return warehouseLookup(h, true); }},
                 {.field = "Flag2", .label = "  rich. 2\xB0 mag.", .control = Control::kCheckBox,
                  .initial = [](CEDIT&) { return Value::text("N"); }},
                 {.field = "TipoDocAde", .label = "Tipo Doc. AdE", .control = Control::kCombo, .choices = ade,
                  .initial = [](CEDIT&) { return Value::text("    "); },
                  .tip = "Tipo doc. da tabella agenzia delle entrate"},
                 {.field = "TipoVal", .label = "Tipo valorizz.", .control = Control::kCombo, .choices = valuations,
                  .initial = [](CEDIT&) { return Value::number(1, 1, 0); }},
                 {.field = "FlagVend", .label = "Doc. Statistiche", .control = Control::kCheckBox},
                 {.field = "FlagDflt", .label = "Causale predef.", .control = Control::kCheckBox}}},
               {"&Flags", flagsPage()}},
      .returns = "CodCaus",
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            const std::string type = listType(view);
            // Without a type the list keeps its type column and its usual orders.
            if (type.empty()) return;
            // one type's reasons: sorted by the order of the type, the code typed after it
            (void)b.DelFld("TipoDoc");
            if (archive::CEditFld* code = b.fieldNamed("CodCaus")) {
              // Order 2 has the type before the code, so a search by code alone would not match
              // it. The prefix below supplies the type: with "DT" in the filter, typing "A1" looks
              // for "DTA1".
              code->nOrder = 2;
              code->cSeek = "xGet";
            }
            // The type is padded to the two characters it takes in the key. It is read from the
            // view at each search, whereas the heading below keeps the type found when the browse
            // was set up.
            b.bXSeekPrefix = [&view](CBROWSE&) { return padRight(listType(view), 2); };
            // A handler already set is kept and called first; assigning over it would lose its
            // work.
            auto init = b.bInit;
            b.bInit = [init, type](CBROWSE& browse) {
              if (init) init(browse);
              browse.DispSopra({{{"Tipo documento..: ", type + " " + std::string(trimRight(data::DESCRTIPODOC(type)))}}}, true);
            };
          },
      .onForm =
          [](CEDIT& form, CVIEW&) {
            // A new reason starts with four blanks in this field, so the user has to pick an entry
            // before the form is accepted.
            form.aNoEmpty = {{.field = "TipoDocAde", .text = "Tipo doc. AdE", .page = 1}};
            // Shows the description beside each warehouse code whenever the form is displayed; a
            // blank code clears it.
            form.bOnDisp = [](CEDIT& f) {
              f.Relate("Mag1", describeWarehouse(f, "Mag1"));
              f.Relate("Mag2", describeWarehouse(f, "Mag2"));
            };
          },
      .report = reasonsListing};
  return s;
}

std::shared_ptr<CVIEW> reasonsModule(archive::Host& host, archive::ViewArgs args) {
  return archive::buildScreen(host, std::move(args), reasonsScreen());
}

// Opens the list for all types or for one. The type travels only as the filter, from which
// listType takes it back in the browse and the form, so the filter must begin with the
// two-character type.
expr::Value M_CAUSA(archive::Host& host, bool lRetSel, const std::string& type, bool lFromMenu) {
  archive::ViewArgs args;
  args.lRetSel = lRetSel;
  args.lFromMenu = lFromMenu;
  // one type's reasons are shown in the order of the type
  if (!trimBlanks(type).empty()) args.xFiltro = padRight(std::string(trimBlanks(type)), 2);
  return reasonsModule(host, std::move(args))->Run();
}

// Builds the lookup by which other forms pick a reason. With a `type` function both the search and
// the list that opens are limited to that document type; with an empty one every reason is
// offered.
std::shared_ptr<archive::CLookUp> reasonLookup(archive::Host& host, std::function<std::string(CEDIT&)> type,
                                               bool okEmpty) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = tables::kReasons;
  l->lOkEmpty = okEmpty;
  // The field is given by its position in the table, so a change in the table's structure before
  // "Descr" would show another field here.
  l->nField = 3;  // Descr
  if (type) {
    l->nOrder = 2;  // TipoDoc + CodCaus
    // The function is called at each search, not once now, so the lookup follows the type the form
    // holds at that moment. Two characters fill the type's part of the key, and the code comes
    // after it.
    l->cbSeek = [type](CEDIT& f) { return padRight(std::string(trimBlanks(type(f))), 2); };
  }
  // The host is held by reference and must outlive the lookup, while the type function is copied.
  // An empty std::function would throw if called, hence the test before its use. The list opens in
  // selection mode and not as if from the menu.
  l->bLook = [&host, type](bool, CEDIT& form, archive::CEditFld&) {
    M_CAUSA(host, true, type ? type(form) : std::string(), false);
  };
  return l;
}

}  // namespace fondaco::masterdata
