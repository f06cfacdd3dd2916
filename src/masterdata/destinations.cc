// The destinations screen.
#include "masterdata/destinations.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "base/text.h"
#include "data/codes.h"
#include "data/tables.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CVIEW;
using expr::Value;
namespace tables = data::tables;

namespace {

// The view's filter is the party's code. Padded to six characters it forms the first part of the
// destination key, so "AB1" is sought as "AB1" plus three blanks and does not also match a party
// "AB12".
std::string partyOf(CVIEW& view) { return padRight(view.cFiltro, 6); }
// Reads the same six-character code from the form's input instead of the filter; a value that is
// not text counts as blank. As the prefix of the uniqueness check it lets two parties each have a
// destination "01".
std::string partyTyped(CEDIT& form) {
  const Value v = form.GetBuf("CodAnagr");
  return padRight(v.isText() ? v.asText() : std::string(), 6);
}
std::string partyName(data::Workspace& ws, const std::string& code) {
  return data::describeCode(ws, tables::kParties, 1, code, "RagSoc");
}

}  // namespace

// The screen is built on the first call and shared by later ones, so its callbacks must work from
// the view or form handed to them and keep nothing of the first caller.
const archive::Screen& destinationsScreen() {
  static const archive::Screen s{
      .name = "destinazioni",
      .title = "Tabella destinazioni",
      .table = tables::kDestinations,
      .tables = {tables::kWarehouses, tables::kCodeTables, tables::kCarriers, tables::kPaymentTerms, tables::kParties},
      .windows = archive::windows::kDestinations,
      .browseRows = 14,
      .browseCols = 60,
      .formCols = 75,
      .columns = {{"Destinaz", "Codice", "@!", 1},
                  {"Descr", "Destinazione", "", 0, "", false, 25},
                  {"Descr2", "Destinazione 2", "", 0, "", false, 20},
                  {"Indir", "Indirizzo", "", 0, "", false, 25},
                  {"Cap", "Cap", "@!"},
                  {"Citta", "Citt\xE0"},
                  {"Prov", "Prov.", "@!"},
                  {"Email", "Email", "", 0, "", false, 25}},
      .form = {{"&Anagrafici",
                {{.field = "CodAnagr", .label = "Cliente", .picture = "@!",
                  .fixed = [](CVIEW& view) { return Value::text(partyOf(view)); }},
                 // unique within its party
                 {.field = "Destinaz", .label = "Codice", .picture = "@!", .unique = archive::Unique{1, partyTyped}},
                 {.field = "Descr", .label = "Destinazione"},
                 {.field = "Descr2", .label = "Destinazione 2"},
                 {.field = "Indir", .label = "Indirizzo"},
                 {.field = "Cap", .label = "Cap", .picture = "@!"},
                 {.field = "Citta", .label = "Citt\xE0"},
                 {.field = "Prov", .label = "Provincia", .picture = "@!"},
                 {.field = "Email", .label = "Email",
                  .valid = [](CEDIT&, const Value& v) {
                    // Only an "@" is asked for: "a@b" passes, "ab" is refused, and a blank address
                    // is accepted because the field is optional.
                    const std::string e(trimBlanks(v.isText() ? v.asText() : std::string()));
                    return e.empty() || e.find('@') != std::string::npos;
                  },
                  .validMessage = "Indirizzo non valido."}}}},
      .returns = "Destinaz",
      // whose destinations: the bar above the grid, on every row change (the party follows its list)
      .onBrowse =
          [](CBROWSE& b, CVIEW& view) {
            // The filter is read again at each call, through a reference to the view, so the view
            // has to outlive these callbacks.
            b.bXSeekPrefix = [&view](CBROWSE&) { return partyOf(view); };
            auto bar = [&view](CBROWSE& browse, bool create) {
              const std::string code = partyOf(view);
              browse.DispSopra({{{"Nominativo: ", std::string(trimRight(code)) + " " +
                                                      partyName(view.host().workspace(), code)}}},
                               create);
            };
            // Any start-up step already set is kept and run first; assigning `bInit` without this
            // copy would lose it. This is the one call that asks for the bar to be created.
            auto init = b.bInit;
            b.bInit = [bar, init](CBROWSE& browse) {
              if (init) init(browse);
              bar(browse, true);
            };
            // Chained in the same way; the bar is refilled here without being created again.
            auto idle = b.bOnIdle;
            b.bOnIdle = [bar, idle](CBROWSE& browse) {
              if (idle) idle(browse);
              bar(browse, false);
            };
          },
      .onForm =
          [](CEDIT& form, CVIEW&) {
            form.bOnDisp = [](CEDIT& f) { f.Relate("CodAnagr", partyName(f.host().workspace(), partyTyped(f))); };
          }};
  return s;
}

expr::Value M_DESTI(archive::Host& host, bool lRetSel, archive::Filter party, bool lFromMenu) {
  return archive::buildScreen(host, {lRetSel, std::move(party), lFromMenu}, destinationsScreen())->Run();
}

// The party is handed on as a callback, not a value, so it can be read from the form as it stands
// when the lookup needs it. Without a callback the prefix is six blanks.
std::shared_ptr<archive::CLookUp> destinationLookup(archive::Host& host, std::function<std::string(CEDIT&)> party) {
  return archive::screenLookup(host, destinationsScreen(), 3, true, [party](CEDIT& f) {
    return padRight(party ? party(f) : std::string(), 6);
  });
}

}  // namespace fondaco::masterdata
