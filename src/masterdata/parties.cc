// The parties screen: one declaration per role, the form's checks, the information bar and the commands.
#include "masterdata/parties.h"

#include "masterdata/stock_links.h"

#include <array>
#include <map>
#include <memory>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/tables.h"
#include "masterdata/code_tables.h"
#include "masterdata/destinations.h"
#include "masterdata/families.h"
#include "masterdata/parties_service.h"
#include "masterdata/party_codes.h"
#include "masterdata/payment_terms.h"
#include "masterdata/vat_codes.h"
#include "xbase/cursor.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::Column;
using archive::Control;
using archive::CVIEW;
using archive::FormField;
using archive::Screen;
using expr::Value;
using expr::numberOf;
using expr::textOf;
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

// A check box's value may come as a logical or as the stored letter; in the second case only a
// capital "S" counts as ticked, so "N" and blank are both off.
bool ticked(const Value& v) { return v.isLogical() ? v.asLogical() : textOf(v) == "S"; }

// What differs between the roles: flag, orders, title, windows.
struct RoleInfo {
  // Repeated here for reading the role back from its row; `info` finds the row by position and
  // does not search this member.
  PartyRole role;
  // The name of the table field that marks the role, also used to tick the matching box on a new
  // party.
  const char* flag;   // "" for all
  // Order numbers of the parties table. Those of a real role have keys beginning with the flag's
  // "S", which is why seeks in them need that prefix; the orders 1 and 2 of the full list do not.
  int codeOrder, nameOrder;
  const char* title;
  const char* name;   // the registry's
  archive::windows::Numbers windows;
};

// The rows live for the whole program, so the screens' callbacks may keep references to them.
const RoleInfo& info(PartyRole role) {
  static const std::array<RoleInfo, 4> kRoles{{
      {PartyRole::kAll, "", 1, 2, "Tabella anagrafica (Tutti)", "anagrafica", archive::windows::kCarriers},
      {PartyRole::kCustomers, "FlagCli", 3, 7, "Tabella Clienti", "clienti", archive::windows::kCustomers},
      {PartyRole::kSuppliers, "FlagFor", 4, 8, "Tabella Fornitori", "fornitori", archive::windows::kSuppliers},
      {PartyRole::kCarriers, "FlagVet", 6, 10, "Tabella Vettori", "vettori", archive::windows::kCarriers},
  }};
  // The role's value is used directly as an index, so the rows above must stay in the order of the
  // `PartyRole` values, and a new role needs its row here and its screen in `partiesScreen`.
  return kRoles[static_cast<size_t>(role)];
}

// Works on the values now in the form, so changing nationality or country changes how the tax
// numbers are checked next time.
bool foreignParty(CEDIT& f) { return !italianParty(textOf(f.GetBuf("IntraCom")), textOf(f.GetBuf("Nazione"))); }

// A tax number in the Italian form unless the party is foreign; the message says what is wrong.
bool taxNumber(CEDIT& f, const Value& v, bool vat) {
  // An empty problem text means the number is acceptable. The message depends on what was found,
  // so it is shown from here instead of through a fixed `validMessage`.
  const std::string problem = vat ? vatNumberProblem(textOf(v), foreignParty(f)) : fiscalCodeProblem(textOf(v), foreignParty(f));
  if (problem.empty()) return true;
  ui::Alert a;
  a.title = "Input non valido";
  a.text = problem;
  a.buttons = {"&Ok"};
  (void)f.host().port().alert(a);
  // The user has already been told why, so the refusal itself carries no further text.
  return false;
}

// Describes a code through order 1 of its table. A zero number or an empty text means nothing was
// chosen and gives an empty description without a search. Text keys must already have the width of
// the table's key; see `padded`.
std::string describe(CEDIT& f, int table, const Value& key, const char* field) {
  if (key.isNumber() ? key.asNumber() == 0 : textOf(key).empty()) return "";
  return data::describeCode(f.host().workspace(), table, 1, key, field);
}
// Brings a typed code to the width of its key field: 5 for VAT codes, 4 for warehouses, 6 for
// parties. An IVA code "22" becomes "22" and three blanks.
Value padded(const Value& v, size_t width) { return Value::text(padRight(textOf(v), width)); }

// The bar above the list: the current party's name, address, telephones and VAT number.
void partyBar(CBROWSE& b, bool create) {
  // Read at each call, so the bar shows whatever record the list stands on; with no table or no
  // current record the labels stay and the values are empty.
  xbase::Table* t = b.host().workspace().table(tables::kParties);
  auto field = [t](const char* name) { return t && !t->eof() ? t->trimmedText(name) : std::string(); };
  b.DispSopra({{{"Denominazione.: ", field("RagSoc2")}},
               {{"Indirizzo.....: ", field("Indirizzo1")}},
               {{"Citt\xE0.........: ", field("Luogo1")}, {"     CAP.......: ", field("Cap1")},
                {"     Prov......: ", field("Prov1")}},
               {{"Telefoni......: ", field("Telefono1") + " " + field("Telefono2")}, {"    Fax.......: ", field("Fax")}},
               {{"Partita IVA...: ", field("PartIva")}}},
              create);
}

// The grid depends on the role in its orders and in a few columns. Customers alone can be put in
// order of town, through order 13 with a search of its own.
std::vector<Column> columns(const RoleInfo& r) {
  const bool roled = r.role != PartyRole::kAll;
  std::vector<Column> c{{"Codice", "Codice", "@!", r.codeOrder},
                        {"RagSoc", "Ragione sociale", "", r.nameOrder, "Upper(xGet)", false, 30},
                        {"RagSoc2", "Ragione sociale 2", "", 0, "", false, 20},
                        {"Indirizzo1", "Indirizzo", "", 0, "", false, 25},
                        {.field = "Luogo1", .heading = "Citt\xE0", .order = r.role == PartyRole::kCustomers ? 13 : 0,
                         .seek = r.role == PartyRole::kCustomers ? "Upper(AllTrim(xGet))" : "", .width = 20},
                        {"Prov1", "Pr.", "@!"},
                        {"Cap1", "Cap", "@!"}};
  // Carriers show their register entry, kept in `NoteCom1`, where the other roles show the general
  // notes.
  if (r.role == PartyRole::kCarriers) c.push_back({"NoteCom1", "Iscr. albo"});
  else c.push_back({"Note", "Note"});
  c.push_back({"Email", "Email", "", 0, "", false, 25});
  c.push_back({"MailPec", "Email PEC", "", 0, "", false, 25});
  // Order 12 is offered only in the list of all parties. The role lists put "S" before what is
  // typed, while this order is sought by the bare number, as the form's uniqueness check does.
  c.push_back({"PartIva", "Partita IVA", "@!", roled ? 0 : 12});
  c.push_back({"CodFisc", "Codice fiscale", "@!"});
  c.push_back({"Sconto", "Sconto"});
  c.push_back({"Iva", "Iva", "@!"});
  return c;
}

// Builds the three pages for one role. Their order is relied on elsewhere: `setUpForm` sends the
// user to pages 1, 2 and 3 by number, so moving a field to another page means changing the number
// there too.
std::vector<archive::FormPage> form(const RoleInfo& r) {
  const bool customers = r.role == PartyRole::kCustomers;
  const bool carriers = r.role == PartyRole::kCarriers;
  static const std::vector<std::string> nationalities{"Italiano", "Comunitario", "Extracomunitario"};
  // The code may not hold a double quote. The category starts at 1 on a new party, and its third
  // choice reads "eShop" for customers and "3" for the other roles.
  std::vector<FormField> first{
      {.field = "Codice", .label = "Codice", .picture = "@!", .unique = archive::Unique{},
       .valid = [](CEDIT&, const Value& v) { return textOf(v).find('"') == std::string::npos; },
       .validMessage = "Doppi apici non ammessi nel codice."},
      {.field = "RagSoc", .label = "Ragione sociale"},
      {.field = "RagSoc2", .label = "Ragione sociale 2"},
      {.field = "Disattivo", .label = "Disattivo", .control = Control::kCheckBox},
      {.field = "Categoria", .label = "Categoria", .control = Control::kRadio,
       .choices = customers ? std::vector<std::string>{"1", "2", "eShop"} : std::vector<std::string>{"1", "2", "3"},
       .initial = [](CEDIT&) { return Value::number(1, 1, 0); }}};
  // The nationality starts as "I", the letter `italianParty` takes for Italian. Carriers have no
  // such input.
  if (!carriers)
    first.push_back({.field = "IntraCom", .label = "Comunitario", .control = Control::kRadio, .choices = nationalities,
                     .initial = [](CEDIT&) { return Value::text("I"); }});
  // The choices are whole lines such as "ITA - ITALIA", but the value kept is the three-letter
  // code at their start.
  first.push_back({.field = "Nazione", .label = "Stato/Nazione", .control = Control::kCombo, .choices = countryChoices(),
                   .initial = [](CEDIT&) { return Value::text("ITA"); },
                   .valid = [](CEDIT&, const Value& v) {
                     const std::string code = textOf(v);
                     // Starts at 1 because entry 0 is the prompt "Seleziona", which must not pass
                     // as a country. "ITA" matches the first three characters of "ITA - ITALIA";
                     // an empty or shorter code matches nothing and is refused.
                     for (size_t i = 1; i < countryChoices().size(); ++i)
                       if (countryChoices()[i].compare(0, 3, code) == 0 && code.size() == 3) return true;
                     return false;
                   },
                   .validMessage = "Scegliere lo stato dall'elenco."});
  // The number must be unique over all roles, on changes as well as on new parties, but any number
  // of parties may have none. Its form is checked by `taxNumber`, which is looser for foreign
  // parties.
  first.push_back({.field = "PartIva", .label = "Partita IVA", .picture = "@!",
                   .unique = archive::Unique{.order = 12, .insertOnly = false, .emptyAllowed = true},
                   .valid = [](CEDIT& f, const Value& v) { return taxNumber(f, v, true); }});
  // Checked for its form only; unlike the VAT number it may occur on more than one party.
  first.push_back({.field = "CodFisc", .label = "Codice fiscale", .picture = "@!",
                   .valid = [](CEDIT& f, const Value& v) { return taxNumber(f, v, false); }});
  first.push_back({.field = "Indirizzo1", .label = "Sede: indirizzo"});
  first.push_back({.field = "Luogo1", .label = "      luogo/citt\xE0"});
  first.push_back({.field = "Prov1", .label = "      provincia", .picture = "@!"});
  first.push_back({.field = "Cap1", .label = "      CAP", .picture = "@!",
                   // a new party's delivery address starts as its office's
                   .after = [](CEDIT& f, const Value& cap) {
                     // On a stored party the delivery address is left alone, so correcting the
                     // office's postcode does not overwrite it.
                     if (!f.lAppend) return;
                     // Hung on the postcode because it is the last of the office's four inputs: by
                     // then street, town and province have normally been typed and can be copied
                     // together.
                     for (const auto& [from, to] : {std::pair{"Indirizzo1", "Indirizzo2"}, std::pair{"Luogo1", "Luogo2"},
                                                    std::pair{"Prov1", "Prov2"}})
                       f.SetBuf(to, f.GetBuf(from));
                     // Taken from the argument, the postcode just entered, where the other three
                     // are read back from the form.
                     f.SetBuf("Cap2", cap);
                   }});
  first.push_back({.field = "Indirizzo2", .label = "Dest. indirizzo"});
  first.push_back({.field = "Luogo2", .label = "      luogo/citt\xE0"});
  first.push_back({.field = "Prov2", .label = "      provincia", .picture = "@!"});
  first.push_back({.field = "Cap2", .label = "      CAP", .picture = "@!"});
  // These inputs need no picture, check or lookup, so one loop adds them; the order of the pairs
  // is their order on the page.
  for (const auto& [field, label] : {std::pair{"Telefono1", "Telefono 1"}, std::pair{"Telefono2", "Telefono 2"},
                                     std::pair{"Cellulare", "Tel. cellulare"}, std::pair{"Fax", "Fax"},
                                     std::pair{"Email", "E-mail"}, std::pair{"MailPec", "E-mail PEC"},
                                     std::pair{"www", "Sito Web"}, std::pair{"Pdc", "Contatto"}})
    first.push_back({.field = field, .label = label});

  // The lookups are given as callbacks because they need a host, which does not exist for a screen
  // declared once and shared. The two IVA inputs follow the role boxes of the third page as they
  // stand in the form, saved or not. A discount of 0 passes, a negative one is refused.
  std::vector<FormField> accounts{
      {.field = "Pagamento", .label = "Pagamento",
       .lookup = [](archive::Host& h) { return archive::screenLookup(h, paymentTermsScreen(), 2, true); }},
      {.field = "Banca", .label = "Banca", .lookup = [](archive::Host& h) { return bankLookup(h); }},
      {.field = "Iva", .label = "Iva cliente", .picture = "@!", .when = [](CEDIT& f) { return ticked(f.GetBuf("FlagCli")); },
       .lookup = [](archive::Host& h) { return vatCodeLookup(h, true); }},
      {.field = "IvaFor", .label = "Iva fornitore", .picture = "@!",
       .when = [](CEDIT& f) { return ticked(f.GetBuf("FlagFor")); },
       .lookup = [](archive::Host& h) { return vatCodeLookup(h, true); }},
      {.field = "Sconto", .label = "Sconto %", .picture = "@E 99.99",
       .valid = [](CEDIT&, const Value& v) { return !v.isNumber() || v.asNumber() >= 0; },
       .validMessage = "Lo sconto non pu\xF2 essere negativo."}};

  // Only the flag of the list's own role starts ticked: a party added from the suppliers has
  // `FlagFor` "S" and the others "N". In the list of all parties the role's flag is empty and
  // matches none, so the user must tick one before saving. `own` is copied into the callback,
  // which outlives this function.
  auto roleFlagField = [&r](const char* field, const char* label) {
    const bool own = std::string(r.flag) == field;
    return FormField{.field = field, .label = label, .control = Control::kCheckBox,
                     .initial = [own](CEDIT&) { return Value::text(own ? "S" : "N"); }};
  };
  // The group takes three rows, one for each of the role boxes after it; a fourth box would need
  // `groupRows` raised with it.
  std::vector<FormField> other{
      {.field = "grpTipo", .label = "Tipo Anagrafica", .control = Control::kGroup, .groupRows = 3},
      roleFlagField("FlagCli", " Cliente"),
      roleFlagField("FlagFor", " Fornitore"),
      roleFlagField("FlagVet", " Vettore"),
      {.field = "Etichette", .label = "Etichette/circol.", .control = Control::kCheckBox,
       .initial = [](CEDIT&) { return Value::text("S"); }},
      {.field = "Note", .label = "Note commerciali", .control = Control::kMemo},
      {.field = "CodMag", .label = "Magaz. di riferim.", .picture = "@!",
       .lookup = [](archive::Host& h) { return warehouseLookup(h, true); }}};
  if (customers) {
    // The usual carrier is itself a party, so its lookup opens this same module limited to
    // carriers.
    other.push_back({.field = "CodVett", .label = "Vettore abituale", .picture = "@!",
                     .lookup = [](archive::Host& h) { return partyLookup(h, PartyRole::kCarriers, true); }});
    // Ports are kept among the generic code tables under the type "PO"; `setUpForm` builds the
    // same key by hand to show the description.
    other.push_back({.field = "Porto", .label = "Porto", .picture = "@!",
                     .lookup = [](archive::Host& h) { return codeTableLookup(h, "PO"); }});
    other.push_back({.field = "NoteCom1", .label = "Note commissione"});
    other.push_back({.field = "NoteCom2", .label = " "});
  } else if (carriers) {
    // The same field holds a customer's commission note and a carrier's register entry, so a party
    // with both roles shows one value under two labels.
    other.push_back({.field = "NoteCom1", .label = "Iscrizione albo"});
  }
  return {{"Dati &Anagrafici", first}, {"&Contabili", accounts}, {"Altri &dati", other}};
}

// Adds to a form what the declaration cannot express: the required fields, the checks across
// fields at saving, and the descriptions beside the codes. The VAT number's `warn` callback looks
// at the boxes as ticked now, so the same empty number may be refused or only warned of.
void setUpForm(CEDIT& form, const RoleInfo& r) {
  const bool customers = r.role == PartyRole::kCustomers;
  // the VAT number is required of customers, suppliers and carriers; of anyone else it is only a warning
  form.aNoEmpty = {{.field = "RagSoc", .text = "ragione sociale", .page = 1},
                   {.field = "Codice", .text = "codice", .page = 1},
                   {.field = "PartIva", .text = "partita IVA",
                    .warn = std::function<bool(CEDIT&, archive::CEditFld&)>([](CEDIT& f, archive::CEditFld&) {
                      return !ticked(f.GetBuf("FlagCli")) && !ticked(f.GetBuf("FlagFor")) && !ticked(f.GetBuf("FlagVet"));
                    }),
                    .page = 1},
                   {.field = "Pagamento", .text = "condiz.pagamento", .page = 2}};
  // Returning false keeps the form from being confirmed; each refusal also moves to the page where
  // the missing value is entered. When nothing can be written there is nothing to check.
  form.bControl = [](CEDIT& f, bool canWrite) {
    if (!canWrite) return true;
    // the agent's flag is not on the form: the record's own counts
    bool agent = false;
    // The stored record is read by its number through a separate cursor, which leaves the list's
    // own position alone. A new party has no record yet, and if the record cannot be reached the
    // flag counts as off.
    if (!f.lAppend)
      if (auto c = f.host().workspace().newCursor(tables::kParties); c && c->goTo(f.nRecord)) agent = c->trimmedText("FlagAge") == "S";
    // A party without any role would appear in none of the role lists, so at least one is
    // required; a stored agent passes with all three boxes empty.
    if (!ticked(f.GetBuf("FlagCli")) && !ticked(f.GetBuf("FlagFor")) && !ticked(f.GetBuf("FlagVet")) && !agent) {
      f.host().port().message({"Occorre attivare almeno una tabella.", "(Cli/For/Age/Vet)"}, "", true, 0);
      f.ChangePage(3);
      return false;
    }
    // Zero counts as no category, as does a value that is not a number.
    const Value category = f.GetBuf("Categoria");
    if (!category.isNumber() || category.asNumber() == 0) {
      f.host().port().message({"Codice categoria obbligatorio."}, "", true, 0);
      f.ChangePage(1);
      return false;
    }
    return true;
  };
  // Looks up again the description of each code on the form, so that the texts stay in step with
  // what is typed. Text codes are padded to their key's width first, while payment terms and banks
  // are passed as they are.
  form.bOnDisp = [customers](CEDIT& f) {
    f.Relate("Pagamento", describe(f, tables::kPaymentTerms, f.GetBuf("Pagamento"), "CpDescri"));
    f.Relate("Banca", describe(f, tables::kBanks, f.GetBuf("Banca"), "BaDescri"));
    f.Relate("Iva", describe(f, tables::kVatCodes, padded(f.GetBuf("Iva"), 5), "IvDescri"));
    f.Relate("IvaFor", describe(f, tables::kVatCodes, padded(f.GetBuf("IvaFor"), 5), "IvDescri"));
    f.Relate("CodMag", describe(f, tables::kWarehouses, padded(f.GetBuf("CodMag"), 4), "Descr"));
    // The port and usual carrier inputs exist only on the customers' form, so there is nothing to
    // describe on the others.
    if (!customers) return;
    // The key is the type and then the code padded to 13 characters: "PO" and "FCA" give 15
    // characters, ten of them blanks at the end. Without the type the search could land in another
    // list.
    const std::string port = textOf(f.GetBuf("Porto"));
    f.Relate("Porto", port.empty() ? "" : data::describeCode(f.host().workspace(), tables::kCodeTables, 1,
                                                            "PO" + padRight(port, 13), "Descri"));
    f.Relate("CodVett", describe(f, tables::kParties, padded(f.GetBuf("CodVett"), 6), "RagSoc"));
  };
}

// Customers and suppliers get the full set of commands; carriers and the list of all parties get
// only the map.
std::vector<archive::Command> commands(const RoleInfo& r) {
  std::vector<archive::Command> c;
  if (r.role == PartyRole::kCustomers || r.role == PartyRole::kSuppliers) {
    // the party's articles and movements: the stock screens, given when the program starts
    const std::string roleCode = r.role == PartyRole::kCustomers ? "C" : "F";
    // Shared by F7 and F9. A link that has not been set gives a message, and a list with no
    // current party does nothing; otherwise the stock screen receives the code padded to six
    // characters and "C" or "F" for the role.
    auto open = [roleCode](CVIEW& view, const std::function<void(archive::Host&, const std::string&, const std::string&)>& link) {
      if (!link) {
        view.host().port().message({"Non ancora disponibile"}, "", true, 0);
        return;
      }
      xbase::Table* t = view.host().workspace().table(tables::kParties);
      if (!t || t->eof()) return;
      link(view.host(), padRight(t->trimmedText("Codice"), 6), roleCode);
    };
    // `stockLinks()` is read when the key is pressed, not when the screen is declared, so links
    // set after that are still found.
    c.push_back({.caption = "F7 = Articoli ", .key = keys::kF7,
                 .run = [open](CVIEW& v) { open(v, stockLinks().partyArticles); }, .message = "Articoli",
                 .hotName = "F7"});
    c.push_back({.caption = "F9 = Movimenti", .key = keys::kF9,
                 .run = [open](CVIEW& v) { open(v, stockLinks().partyMovements); }, .message = "Movimenti relativi",
                 .hotName = "F9"});
    c.push_back({.caption = "F12= Destinazioni", .key = keys::kF12,
                 .run = [](CVIEW& view) {
                   // The host is taken from the view because the callback below needs it for as
                   // long as the child list asks for its party.
                   archive::Host& h = view.host();
                   // a child of the list, following its current party
                   M_DESTI(h, false, std::function<std::string()>([&h] {
                             // Read again at each call; without a current party the code is six
                             // blanks, so the destinations' key prefix keeps its width.
                             xbase::Table* t = h.workspace().table(tables::kParties);
                             return padRight(t && !t->eof() ? t->trimmedText("Codice") : std::string(), 6);
                           }),
                           false);
                 },
                 .message = "Destinazioni", .hotName = "F12"});
    // Declared without a `run`, only to hold its place and key in the command list.
    c.push_back({.caption = "^F2= Documenti", .key = keys::kCtrlF2, .message = "Visualizza documenti",
                 .hotName = "F_CTRL_2", .notYet = true});
    const PartyRole role = r.role;
    // Also offered when the list is empty, since the menu is not limited to the current record; it
    // is told whether it was opened from the customers.
    c.push_back({.caption = "^F6= Menu Servizio", .key = keys::kCtrlF6,
                 .run = [role](CVIEW& view) { partyServiceMenu(view, role == PartyRole::kCustomers); },
                 .message = "Utilit\xE0 su anagrafica", .whenEmpty = true, .hotName = "F_CTRL_6"});
  }
  c.push_back({.caption = "^F8 = Visualizza Mappa", .key = keys::kCtrlF8, .run = showPartyMap,
               .message = "Visualizza Mappa", .whenEmpty = true, .hotName = "Maps"});
  return c;
}

// The listing (F6): the print parameters and the ranges asked, the parties of the role in its name or code
// order; the turnover columns, every field for the spreadsheet, or the addresses and telephones.
bool partiesListing(archive::Listing& l, CVIEW& v, const RoleInfo& r) {
  // Works in two steps: two dialogs gather the choices, then the listing is filled with an order,
  // a row condition and one of three column sets. Returning false at any point gives up the
  // listing.
  archive::Host& h = v.host();
  // The dialog writes into these variables through their addresses. The first choice, 1, is the
  // order by name and 2 the order by code.
  Value order = Value::number(1), labels = Value::logical(false), turnover = Value::logical(false);
  {
    // Each dialog has a block of its own, so it is destroyed before the next one is made, while
    // the variables it filled remain.
    archive::CRead params(h,
                          {{.label = "Ordinamento stampa: ", .variable = &order, .name = "ord"},
                           {.label = "Applica filtro etichette: ", .variable = &labels, .name = "eti"},
                           {.label = "Sintetica con fatturato:  ", .variable = &turnover, .name = "fat"}},
                          "[ Parametri di stampa ]", true, 0, [](archive::CRead& d) {
                            // The kinds of input are set once the fields exist: a radio button
                            // whose two texts stand for 1 and 2, and check boxes for the two
                            // logical values.
                            if (auto* f = d.fieldNamed("ord")) {
                              f->nType = archive::kind::kRadio;
                              f->aValori = {Value::text("Ragione sociale"), Value::text("Codice")};
                            }
                            for (const char* n : {"eti", "fat"})
                              if (auto* f = d.fieldNamed(n)) f->nType = archive::kind::kCheckBox;
                            return true;
                          });
    if (!params.Run()) return false;
  }
  const char* roleName = r.role == PartyRole::kCustomers ? "Cliente" : r.role == PartyRole::kSuppliers ? "Fornitore"
                         : r.role == PartyRole::kCarriers                                       ? "Vettore"
                                                                                                : "Nominativo";
  // Blank codes mean no limit. The categories start as 1 to 3, the whole range the form offers.
  Value from = Value::text(std::string(6, ' ')), to = Value::text(std::string(6, ' '));
  Value catFrom = Value::text("1"), catTo = Value::text("3");
  // Accepts one digit from 1 to 3 or nothing at all; blank again means no limit on that side.
  auto digit = [](const Value& x) {
    const std::string t = x.isText() ? std::string(trimBlanks(x.asText())) : std::string();
    return t.empty() || (t.size() == 1 && t[0] >= '1' && t[0] <= '3');
  };
  const PartyRole role = r.role;
  {
    // Padded to 17 characters, the same width as the blanks of the second row, so that "da" and
    // "a" line up.
    const std::string label = padRight(roleName, 17);
    archive::CRead ranges(h,
                          {{.label = label + "da : ", .variable = &from, .picture = "@!", .name = "da"},
                           {.label = std::string(17, ' ') + "a : ", .variable = &to, .picture = "@!", .name = "a"},
                           {.label = "Categoria:       da : ", .variable = &catFrom, .picture = "9", .valid = digit, .name = "cda"},
                           {.label = "                 a : ", .variable = &catTo, .picture = "9", .valid = digit, .name = "ca"}},
                          "[ Intervalli filtro ]", true, 59, [&h, role](archive::CRead& d) {
                            // Both ends of the range can be picked from the list of the same role,
                            // and both may be left empty.
                            for (const char* n : {"da", "a"})
                              if (auto* f = d.fieldNamed(n)) archive::CLookUp::attach(*f, partyLookup(h, role, true));
                            return true;
                          });
    if (!ranges.Run()) return false;
  }
  data::Workspace& ws = h.workspace();
  xbase::Table* t = ws.table(tables::kParties);
  if (!t) return false;
  // Reads a field of the table's current record, trimmed; a field the table does not have gives an
  // empty text. The callbacks below depend on it, so the listing must move this same table from
  // row to row.
  auto txt = [t](const char* name) {
    const int i = t->fieldIndex(name);
    return i < 0 ? std::string() : std::string(trimBlanks(t->raw(static_cast<size_t>(i))));
  };
  // Anything but 2 is taken as the order by name.
  const bool byName = !order.isNumber() || order.asNumber() != 2;
  const bool withTurnover = turnover.isLogical() && turnover.asLogical();
  l.order = byName ? r.nameOrder : r.codeOrder;
  // The lower and upper key are both "S", which limits the run to keys beginning with it; the list
  // of all parties goes through the whole table instead.
  l.byKeys = r.role != PartyRole::kAll;  // the role's records: those whose key begins with its flag
  l.lowKey = l.highKey = Value::text("S");
  l.firstRow = l.lastRow = 0;
  l.gridLines = true;
  // the turnover of every party: its documents' taxable totals, signed by their type
  auto sums = std::make_shared<std::map<std::string, double>>();
  // Added up in one pass before printing, so that each row needs only a search in the map. The map
  // is shared by pointer because the row condition and the turnover column use it after this
  // function has returned.
  if (withTurnover)
    if (xbase::Table* docs = ws.table(tables::kDocuments)) {
      xbase::Cursor c(*docs);
      const bool supplier = r.role == PartyRole::kSuppliers;
      // A failed move ends the pass just as the end of the table does.
      for (bool ok = static_cast<bool>(c.goTop()); ok && !c.eof(); ok = static_cast<bool>(c.skip(1))) {
        const std::string type = c.trimmedText("TipoDoc");
        // Type "03" is subtracted for every role. Suppliers add "07" and "21"; the other roles add
        // "01", "02", "04" and "06". Other types give 0 and are skipped. A customer with an "01"
        // of 1000 and an "03" of 200 comes to 800.
        const int sign = type == "03"                                                      ? -1
                         : supplier && (type == "07" || type == "21")                      ? 1
                         : !supplier && (type == "01" || type == "02" || type == "04" || type == "06") ? 1
                                                                                           : 0;
        // A party's first document creates its entry at zero. The key is the trimmed code, the
        // same form in which the row condition looks it up.
        if (sign) (*sums)[c.trimmedText("CodAnagr")] += sign * c.number("TotImponib");
      }
    }
  const bool onlyLabels = labels.isLogical() && labels.asLogical();
  const std::string lo = textOf(from), hi = textOf(to), cLo = textOf(catFrom), cHi = textOf(catTo);
  // Tested for the record the table stands on; the limits are copied in because the test runs
  // after this function has returned. The cheap checks come first and the map is searched last.
  l.rowCondition = [t, txt, onlyLabels, lo, hi, cLo, cHi, withTurnover, sums] {
    if (t->deleted()) return false;
    if (onlyLabels && txt("Etichette") != "S") return false;
    const std::string code = txt("Codice");
    // The limits are included and compared as text, not as numbers: from "A" to "C", the code "C"
    // is listed but "C01" is not, since it sorts after "C". An empty limit leaves its side open.
    if ((!lo.empty() && code < lo) || (!hi.empty() && code > hi)) return false;
    const std::string cat = txt("Categoria");
    if ((!cLo.empty() && cat < cLo) || (!cHi.empty() && cat > cHi)) return false;
    if (withTurnover) {
      // Leaves out both the parties without a counted document and those whose documents cancel
      // out to exactly zero.
      const auto it = sums->find(code);
      if (it == sums->end() || it->second == 0) return false;
    }
    return true;
  };
  // Makes a column's callback, which reads the field when its row is printed. Only the pointer to
  // the name is kept, so the name must be a literal.
  auto field = [txt](const char* name) { return [txt, name] { return Value::text(txt(name)); }; };
  auto joined = [txt](std::initializer_list<const char*> names, const char* between) {
    // Copied into a vector because the array behind an initializer list is gone by the time the
    // callback runs.
    std::vector<const char*> list(names);
    return [txt, list, between] {
      std::string out;
      for (const char* n : list) {
        const std::string part = txt(n);
        // Empty parts are skipped together with their separator, so a party without `RagSoc2` gets
        // no trailing blank.
        if (part.empty()) continue;
        if (!out.empty()) out += between;
        out += part;
      }
      return Value::text(out);
    };
  };
  l.columns.clear();
  // The summary with turnover takes precedence over the spreadsheet's columns: when both are asked
  // for, these five are used.
  if (withTurnover) {
    l.columns = {{.heading = "Codice", .picture = "@!", .field = "Codice", .value = field("Codice"), .width = 6},
                 {.heading = "Ragione Sociale", .value = joined({"RagSoc", "RagSoc2"}, " "), .width = 50},
                 {.heading = "Partita IVA", .field = "PartIva", .value = field("PartIva"), .width = 13},
                 {.heading = "Codice fiscale", .field = "CodFisc", .value = field("CodFisc"), .width = 16},
                 {.heading = "Fatturato", .picture = "@E #,###,###,###.##",
                  .value = [txt, sums, euro = h.euroView()] {
                    // stored in lire, shown as the user sees amounts
                    const auto it = sums->find(txt("Codice"));
                    // The sum is converted and rounded once, after all documents are added, so the
                    // roundings of single documents do not pile up. Whether the user sees euros
                    // was fixed when the listing was prepared.
                    const double lire = it == sums->end() ? 0 : it->second;
                    return Value::number(dec::round(euro ? lire / archive::kLirePerEuro : lire, 2), 16, 2);
                  },
                  .total = true, .width = 16}};
    return true;
  }
  if (cp::upper(l.output) == "X") {
    // Written in capitals because the comparison below is made on the name in capitals, whatever
    // the case used in the table. A name added here must be in capitals too.
    static const std::vector<std::string> kLeftOut = {"NOTE", "NOTECOM1", "NOTECOM2", "FLAGCLI", "FLAGFOR", "FLAGAGE",
                                                      "FLAGVET", "ETICHETTE", "RITACC", "CONTO", "TITOLO", "WWW",
                                                      "CODLOTTE", "CODEORI", "FLAGMOD", "FLAGDATA", "FLAGORA",
                                                      "FLAGUSR", "FLAGDATAI", "FLAGORAI", "FLAGUSRI"};
    static const std::map<std::string, std::string> kTitles = {
        {"CATEGORIA", "Categoria"}, {"PARTIVA", "P.IVA"}, {"CODFISC", "Cod. Fiscale"}, {"INDIRIZZO2", "Indirizzo 2"},
        {"LUOGO2", "Citt\xE0 2"}, {"PROV2", "Prov. 2"}, {"CAP2", "CAP 2"}, {"TELEFONO1", "Telefono 1"},
        {"TELEFONO2", "Telefono 2"}, {"FAX", "Fax"}, {"LISTINO", "Listino"}, {"CODVETT", "Vettore"},
        {"INTRACOM", "Nazionalit\xE0"}, {"PDC", "Contatto"}, {"PAGAMENTO", "Cod.pagamento"}, {"BANCA", "Banca"},
        {"PROVVIG", "Provv.%"}, {"CELLULARE", "Cellulare"}};
    for (size_t i = 0; i < t->fieldCount(); ++i) {
      const std::string name = t->field(i).name, upper = cp::upper(name);
      // Memo fields are left out by their type, so they need no entry in the list above.
      if (std::find(kLeftOut.begin(), kLeftOut.end(), upper) != kLeftOut.end() || t->field(i).type == 'M') continue;
      archive::ListingColumn c;
      c.field = name;
      const auto title = kTitles.find(upper);
      // A field without a title of its own goes out under its table name, so fields added to the
      // table later appear without a change here.
      c.heading = title != kTitles.end() ? title->second : name;
      c.value = archive::fieldValue(ws, tables::kParties, name);
      l.columns.push_back(std::move(c));
    }
    return true;
  }
  // Gives the street, "~~", and then town, province and postcode with single blanks between those
  // present. The "~~" is there even when one side is empty.
  auto address = [txt](const char* street, const char* town, const char* prov, const char* cap) {
    return [txt, street, town, prov, cap] {
      std::string place;
      for (const char* n : {town, prov, cap}) {
        const std::string part = txt(n);
        if (part.empty()) continue;
        if (!place.empty()) place += ' ';
        place += part;
      }
      return Value::text(txt(street) + "~~" + place);
    };
  };
  // Both telephones keep their places even when empty; the fax is added, with its label, only when
  // there is one.
  auto phones = [txt] {
    std::string out = txt("Telefono1") + "~~" + txt("Telefono2");
    if (!txt("Fax").empty()) out += "~~fax:" + txt("Fax");
    return Value::text(out);
  };
  l.columns = {{.heading = "Codice", .picture = "@!", .field = "Codice", .value = field("Codice"), .width = 6},
               {.heading = "Cat", .field = "Categoria", .value = field("Categoria"), .width = 3},
               {.heading = "Ragione Sociale", .field = "RagSoc", .value = field("RagSoc"), .width = 50},
               {.heading = "Indirizzo 1", .value = address("Indirizzo1", "Luogo1", "Prov1", "Cap1"), .width = 40},
               {.heading = "Indirizzo 2", .value = address("Indirizzo2", "Luogo2", "Prov2", "Cap2"), .width = 40},
               {.heading = "Telefono/Fax", .value = phones, .width = 24}};
  return true;
}

// The callbacks keep a reference to the role's row, so `r` must be one of the rows returned by
// `info` and not a temporary.
Screen makeScreen(const RoleInfo& r) {
  const bool roled = r.role != PartyRole::kAll;
  return Screen{
      .name = r.name,
      .title = r.title,
      .table = tables::kParties,
      .tables = {tables::kDocuments, tables::kBanks, tables::kPaymentTerms, tables::kVatCodes, tables::kRows,
                 tables::kCodeTables, tables::kPartyArticles, tables::kSpecialFunctions, tables::kWarehouses,
                 tables::kDestinations},
      .windows = r.windows,
      .browseRows = 22,
      .browseCols = 78,
      .formCols = 72,
      .columns = columns(r),
      .form = form(r),
      .returns = "Codice",
      .commands = commands(r),
      .onBrowse =
          [roled](CBROWSE& b, CVIEW&) {
            // a role's list: its flag before what is typed
            if (roled) b.bXSeekPrefix = [](CBROWSE&) { return std::string("S"); };
            // The start-up step already set is kept and runs before the bar is created.
            auto init = b.bInit;
            b.bInit = [init](CBROWSE& browse) {
              if (init) init(browse);
              partyBar(browse, true);
            };
            // Chained likewise, so moving through the list refills the existing bar.
            auto idle = b.bOnIdle;
            b.bOnIdle = [idle](CBROWSE& browse) {
              if (idle) idle(browse);
              partyBar(browse, false);
            };
          },
      .onForm = [&r](CEDIT& form, CVIEW&) { setUpForm(form, r); },
      .report = [&r](archive::Listing& l, CVIEW& v) { return partiesListing(l, v, r); }};
}

}  // namespace

// Only the first character that is not blank decides, in either case: "C", "c" and "Clienti" all
// give customers. An empty or unknown type gives the list of all parties, not an error.
PartyRole partyRole(std::string_view type) {
  const std::string_view t = trimBlanks(type);
  if (t.empty()) return PartyRole::kAll;
  switch (t.front()) {
    case 'C': case 'c': return PartyRole::kCustomers;
    case 'F': case 'f': return PartyRole::kSuppliers;
    case 'V': case 'v': return PartyRole::kCarriers;
    default: return PartyRole::kAll;
  }
}

// Empty for the list of all parties, so callers must not use the result as a field name without
// checking it.
std::string roleFlag(PartyRole role) { return info(role).flag; }

const std::vector<std::string>& countryChoices() {
  static const std::vector<std::string> countries = [] {
    // Each line must begin with its three-letter code, which the form's check compares, and the
    // prompt must stay first, since that check skips entry 0.
    const char* names[] = {"Seleziona", "ITA - ITALIA", "AUT - AUSTRIA", "BEL - BELGIO", "BGR - BULGARIA",
                           "CYP - CIPRO", "HRV - CROAZIA", "DNK - DANIMARCA", "EST - ESTONIA", "FIN - FINLANDIA",
                           "FRA - FRANCIA", "DEU - GERMANIA", "GRC - GRECIA", "ISL - ISLANDA", "LVA - LETTONIA",
                           "LIE - LIECHTENSTEIN", "LTU - LITUANIA", "LUX - LUSSEMBURGO", "MLT - MALTA",
                           "NOR - NORVEGIA", "NLD - OLANDA", "POL - POLONIA", "PRT - PORTOGALLO",
                           "GBR - REGNO UNITO", "CZE - REPUBBLICA CECA", "RUS - RUSSIA", "ROU - ROMANIA",
                           "SMR - SAN MARINO", "SVK - SLOVACCHIA", "SVN - SLOVENIA", "ESP - SPAGNA", "SWE - SVEZIA",
                           "CHE - SVIZZERA", "TUR - TURCHIA", "HUN - UNGHERIA", "AUS - AUSTRALIA", "CHN - CINA",
                           "KOR - COREA DEL SUD", "JPN - GIAPPONE", "USA - STATI UNITI", "ALT - Altri"};
    std::vector<std::string> out;
    // 21 is the length of the longest line, "CZE - REPUBBLICA CECA", so all the choices come out
    // equally wide.
    for (const char* n : names) out.push_back(padRight(n, 21));
    return out;
  }();
  return countries;
}

// Both values must agree, and an empty one counts as Italian: "I" with "ITA" or with nothing is
// Italian, "I" with "DEU" is not. Records without either value are thus held to the Italian
// checks.
bool italianParty(std::string_view intraCom, std::string_view country) {
  const std::string_view n = trimBlanks(intraCom), c = trimBlanks(country);
  return (n.empty() || n == "I") && (c.empty() || c == "ITA");
}

const Screen& partiesScreen(PartyRole role) {
  // All four are built at the first call, in the order of the role values that index them below.
  // They stay in place afterwards, so references to them remain valid.
  static const std::array<Screen, 4> screens{makeScreen(info(PartyRole::kAll)), makeScreen(info(PartyRole::kCustomers)),
                                            makeScreen(info(PartyRole::kSuppliers)),
                                            makeScreen(info(PartyRole::kCarriers))};
  return screens[static_cast<size_t>(role)];
}

std::shared_ptr<CVIEW> partiesModule(archive::Host& host, archive::ViewArgs args, PartyRole role) {
  // a role's list: the records whose flag is set
  if (role != PartyRole::kAll) args.xFiltro = std::string("S");
  return archive::buildScreen(host, std::move(args), partiesScreen(role));
}

// No filter is set here: the type's first letter picks the role, and `partiesModule` sets the
// filter that goes with it.
expr::Value M_ANAGR(archive::Host& host, bool lRetSel, const std::string& type, bool lFromMenu) {
  archive::ViewArgs args;
  args.lRetSel = lRetSel;
  args.lFromMenu = lFromMenu;
  return partiesModule(host, std::move(args), partyRole(type))->Run();
}

// Typed codes are checked through the role's code order with "S" before them, so a party without
// that role is not found even if its code exists. `byName` affects only the list that opens, not
// this search.
std::shared_ptr<archive::CLookUp> partyLookup(archive::Host& host, PartyRole role, bool okEmpty, bool byName) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = tables::kParties;
  l->lOkEmpty = okEmpty;
  l->nField = 3;  // RagSoc
  l->nOrder = info(role).codeOrder;
  if (role != PartyRole::kAll) l->cbSeek = std::string("S");
  // The list is built anew each time it is opened, in selection mode. The host is held by
  // reference and must outlive the lookup.
  l->bLook = [&host, role, byName](bool, CEDIT&, archive::CEditFld&) {
    archive::ViewArgs args;
    args.lRetSel = true;
    args.lFromMenu = false;
    auto module = partiesModule(host, std::move(args), role);
    if (byName) {
      // the list in the order of the business names, once it stands
      auto setView = module->bSetView;
      // The browse does not exist yet, so the change is passed on in steps: the view's set-up
      // hooks the browse's set-up, which hooks its start. Each step first runs what was there
      // before.
      module->bSetView = [setView, role](archive::CVIEW& view) {
        if (setView) setView(view);
        auto own = view.bSetBrowse;
        view.bSetBrowse = [own, role](archive::CBROWSE& b, archive::CVIEW& v) {
          // The earlier set-up's answer is handed back unchanged; having none counts as success.
          const bool ok = !own || own(b, v);
          auto init = b.bInit;
          b.bInit = [init, role](archive::CBROWSE& browse) {
            if (init) init(browse);
            // Looks for the column tied to the role's name order, 7 for customers for example,
            // since `SetOrder` takes the column's position and not the order's number. The list is
            // repositioned afterwards because its order has changed; if no column matches, it
            // stays as it was.
            for (size_t c = 0; c < browse.aFields.size(); ++c)
              if (browse.aFields[c]->nOrder == info(role).nameOrder) {
                browse.SetOrder(c);
                browse.GoTopBotSafe(true);
                break;
              }
          };
          return ok;
        };
      };
    }
    // Must come after the hooks are in place, as they act while the module starts.
    module->Run();
  };
  return l;
}

}  // namespace fondaco::masterdata
