// The parties over real tables with headless windows: each role's list, a code and a VAT number of their own
// (records marked deleted included, and two workstations at once), the office address copied on insert, the
// required fields per role and the whole-record checks, the country, the tax numbers' Italian form, the map
// page's escaping and its file, the service menu behind the maintenance password, and the destinations.
#include "masterdata/parties.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "reporting/listing_report.h"
#include "archive_host.h"
#include "base/password_hash.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "masterdata/destinations.h"
#include "masterdata/parties_service.h"
#include "masterdata/party_codes.h"

namespace fondaco::masterdata {
namespace {

using archive::CEDIT;
using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;
namespace tables = data::tables;
namespace fs = std::filesystem;

// Real Italian VAT numbers (public companies) and fiscal codes of the usual examples.
constexpr const char* kVatA = "00159560366";
constexpr const char* kVatB = "00905811006";
constexpr const char* kVatC = "01114601006";
constexpr const char* kVatD = "00811720580";
// Held by D1, the record SetUp marks deleted. Its check digit is right, so when a form refuses
// this number the cause is the duplicate and not the number's form.
constexpr const char* kVatDeleted = "00743110157";

// Builds the fields of one party record. The roles string is read as a set of letters, each turned
// into a flag: "CF" gives FlagCli and FlagFor "S", FlagVet and FlagAge "N". The other values are
// the same for each party, and some tests count on them, such as "C.01" in Conto and "I" in
// IntraCom.
std::map<std::string, std::string> party(const char* code, const char* name, const char* roles, const char* vat) {
  const std::string r(roles);
  auto flag = [&r](char c) { return std::string(r.find(c) != std::string::npos ? "S" : "N"); };
  return {{"Codice", code}, {"RagSoc", name},      {"PartIva", vat},    {"FlagCli", flag('C')},
          {"FlagFor", flag('F')}, {"FlagVet", flag('V')}, {"FlagAge", flag('A')}, {"Pagamento", "1"},
          {"Categoria", "1"}, {"IntraCom", "I"}, {"Nazione", "ITA"}, {"Conto", "C.01"}};
}

// Each test gets its own host and tables. A test picks a role with open(), then drives the browse
// and its forms through the helpers. What was written is checked with stored(), which reads the
// file and not the form.
class PartiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    h.inst.create(tables::kSetup);
    for (int t : {tables::kDocuments, tables::kBanks, tables::kVatCodes, tables::kRows, tables::kCodeTables,
                  tables::kPartyArticles, tables::kSpecialFunctions, tables::kWarehouses, tables::kDestinations})
      h.inst.create(t);
    h.inst.create(tables::kPaymentTerms, true, {{{"cpCodice", "1"}, {"cpDescri", "Rimessa diretta"}},
                                                {{"cpCodice", "2"}, {"cpDescri", "Bonifico 30 gg"}}});
    // The order of these records matters, because tests address them by number: C1 is record 1, F1
    // is 2, and D1 is 6, the one marked deleted below.
    h.inst.create(tables::kParties, true,
                  {party("C1", "Rossi Mario", "C", kVatA), party("F1", "Forniture Srl", "F", kVatB),
                   party("B1", "Bianchi e figli", "CF", kVatC), party("V1", "Trasporti Veloci", "V", kVatD),
                   party("A1", "Agente Verdi", "A", ""), party("D1", "Cessata", "C", kVatDeleted)});
    // the last one marked deleted
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({tables::shared(tables::kParties)}));
    // A failed ASSERT in SetUp keeps the test's body from running, so no test starts with D1 still
    // live.
    ASSERT_TRUE(h.ws.table(tables::kParties)->goTo(6));
    ASSERT_TRUE(use.change(tables::kParties, [](xbase::Table& t) { return t.setDeleted(true).isOk(); }));
  }
  // Runs also when an ASSERT has ended the test early, so the module is closed while the host it
  // works on still exists.
  void TearDown() override {
    if (module) module->Close();
  }
  // Closes the module in use first, so a test can change role midway. An ASSERT that fails in here
  // leaves this helper only, and the calling test goes on.
  void open(PartyRole role) {
    if (module) module->Close();
    module = partiesModule(h, {}, role);
    module->Run();
    ASSERT_TRUE(module->running());
  }
  // The first column of the browse in the order shown. Comparing the whole vector checks both
  // which parties are listed and their order.
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const auto& row : module->oBrow->ToArray(true)) out.push_back(std::string(trimBlanks(expr::toText(row[0]))));
    return out;
  }
  // Moves the browse to the party with this code and needs a module already open. The search goes
  // through a separate opening of the file, so the browse keeps its place until the match is
  // found. Records marked deleted are not skipped.
  bool go(const std::string& code) {
    for (uint32_t r = 1; r <= h.ws.table(tables::kParties)->recordCount(); ++r) {
      auto t = fondaco::test::openTable(h.inst.dataFile("anagr.dbf"));
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText("Codice") != code) continue;
      module->oBrow->GoToRecord(r);
      return true;
    }
    return false;
  }
  CEDIT* insert() { return static_cast<CEDIT*>(module->Edit(true)); }
  // Gives null when the code is not in the file, which is why tests assert the form before using
  // it.
  CEDIT* modify(const std::string& code) { return go(code) ? static_cast<CEDIT*>(module->Edit(false)) : nullptr; }
  // Types a text into a field and leaves it, as a user would. False means the field refused the
  // value, which is how most refusals below are seen.
  bool type(CEDIT& f, const char* field, const std::string& text) { return f.leaveInput(static_cast<int>(at(f, field)), text); }
  // A new customer with everything a customer needs.
  void fillCustomer(CEDIT& f, const char* code, const char* vat) {
    // These ASSERTs end the helper and not the test, so the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(type(f, "Codice", code));
    ASSERT_TRUE(type(f, "RagSoc", std::string("Cliente ") + code));
    ASSERT_TRUE(type(f, "PartIva", vat));
    ASSERT_TRUE(type(f, "Pagamento", "1"));
  }
  std::string stored(const std::string& code, const char* field) {
    auto t = fondaco::test::openTable(h.inst.dataFile("anagr.dbf"));
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText("Codice") == code) return t->trimmedText(field);
    }
    return "<none>";
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::shared_ptr<archive::CVIEW> module;
};

TEST_F(PartiesTest, EachRoleListsThePartiesWithItsFlag) {
  // B1 has the roles "CF" and so appears under customers and suppliers alike; A1, an agent, shows
  // up just in the full list, and D1 in none. The order is by code: by name, F1 (Forniture) would
  // come before C1 (Rossi) in the full list.
  const struct {
    PartyRole role;
    std::vector<std::string> codes;
    const char* title;
  } cases[] = {{PartyRole::kCustomers, {"B1", "C1"}, "Tabella Clienti"},
               {PartyRole::kSuppliers, {"B1", "F1"}, "Tabella Fornitori"},
               {PartyRole::kCarriers, {"V1"}, "Tabella Vettori"},
               {PartyRole::kAll, {"A1", "B1", "C1", "F1", "V1"}, "Tabella anagrafica (Tutti)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    open(c.role);
    EXPECT_EQ(codes(), c.codes);
    EXPECT_EQ(module->cTesta, c.title);
  }
  // The role is recognised from the whole word and from a small initial alike; an empty text means
  // the full list.
  EXPECT_EQ(partyRole("Clienti"), PartyRole::kCustomers);
  EXPECT_EQ(partyRole("v"), PartyRole::kCarriers);
  EXPECT_EQ(partyRole(""), PartyRole::kAll);
  // a party no longer a customer leaves the customers' list once written
  open(PartyRole::kCustomers);
  CEDIT* f = modify("B1");
  ASSERT_TRUE(f);
  // An empty text clears the flag. B1 is still a supplier, so the form has a role left and can be
  // confirmed.
  ASSERT_TRUE(type(*f, "FlagCli", ""));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(codes(), std::vector<std::string>{"C1"});
  open(PartyRole::kSuppliers);
  EXPECT_EQ(codes(), (std::vector<std::string>{"B1", "F1"}));
}

TEST_F(PartiesTest, ACodeAndAVatNumberOfTheirOwn) {
  open(PartyRole::kCustomers);
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  EXPECT_FALSE(type(*f, "Codice", "C1"));
  EXPECT_TRUE(h.showed("Codice [C1] gi\xE0 esistente."));
  EXPECT_FALSE(type(*f, "Codice", "D1"));  // held by a record marked deleted
  EXPECT_FALSE(type(*f, "Codice", "A\"B"));
  EXPECT_TRUE(h.showed("Doppi apici non ammessi nel codice."));
  // A free code, so that the form goes on to the tax numbers. The refusals above left it open and
  // usable.
  ASSERT_TRUE(type(*f, "Codice", "N1"));
  EXPECT_FALSE(type(*f, "PartIva", kVatA));
  EXPECT_FALSE(type(*f, "PartIva", kVatDeleted));
  EXPECT_TRUE(h.showed(std::string("Codice [") + kVatDeleted + "] gi\xE0 esistente."));
  EXPECT_FALSE(type(*f, "PartIva", "00159560367"));  // a wrong check digit
  EXPECT_TRUE(h.showed("Partita IVA non valida"));
  // The number is well formed and no party holds it. Check digit of 0123456789: the digits in odd
  // places add up to 20, those in even places, doubled and less 9 when above 9, to 23; 43 needs 7
  // to reach the next ten.
  EXPECT_TRUE(type(*f, "PartIva", std::string("IT") + "01234567897"));  // the EU prefix of an Italian number
  EXPECT_FALSE(type(*f, "CodFisc", "RSSMRA80A01H501X"));
  EXPECT_TRUE(h.showed("Codice fiscale non valido"));
  // Same code as the one refused above but with the right check letter, U in place of X. Small
  // letters are accepted and turned into capitals in the form.
  EXPECT_TRUE(type(*f, "CodFisc", "rssmra80a01h501u"));
  EXPECT_EQ(trimBlanks(f->GetBuf("CodFisc").asText()), "RSSMRA80A01H501U");
  // a foreign party's numbers are its country's
  ASSERT_TRUE(type(*f, "Nazione", countryChoices()[11]));  // DEU - GERMANIA
  // The choice reads as code and name, but the form keeps the code alone.
  EXPECT_EQ(f->GetBuf("Nazione").asText(), "DEU");
  // The country has to be changed first: with Italy still chosen, these nine digits after "DE"
  // would fail the Italian check.
  EXPECT_TRUE(type(*f, "PartIva", "DE123456789"));
  EXPECT_FALSE(type(*f, "Nazione", countryChoices()[0]));  // "Seleziona"
  f->Esc();
}

TEST_F(PartiesTest, TheOfficeAddressIsCopiedOnInsertOnly) {
  open(PartyRole::kCustomers);
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  // a new party's defaults: its role, Italian, category 1, labels printed
  EXPECT_TRUE(f->GetBuf("FlagCli").asLogical());
  EXPECT_FALSE(f->GetBuf("FlagFor").asLogical());
  EXPECT_EQ(trimBlanks(f->GetBuf("Nazione").asText()), "ITA");
  EXPECT_DOUBLE_EQ(f->GetBuf("Categoria").asNumber(), 1);
  EXPECT_TRUE(f->GetBuf("Etichette").asLogical());
  ASSERT_NO_FATAL_FAILURE(fillCustomer(*f, "N1", "01234567897"));
  ASSERT_TRUE(type(*f, "Indirizzo1", "Via Roma 1"));
  ASSERT_TRUE(type(*f, "Luogo1", "Milano"));
  // Typed in small letters to show that the copy in Prov2 receives the capitals.
  ASSERT_TRUE(type(*f, "Prov1", "mi"));
  ASSERT_TRUE(type(*f, "Cap1", "20100"));
  // The copies are there before the form is confirmed, since each one is made as its office field
  // is left.
  EXPECT_EQ(trimBlanks(f->GetBuf("Indirizzo2").asText()), "Via Roma 1");
  EXPECT_EQ(trimBlanks(f->GetBuf("Luogo2").asText()), "Milano");
  EXPECT_EQ(trimBlanks(f->GetBuf("Prov2").asText()), "MI");
  EXPECT_EQ(trimBlanks(f->GetBuf("Cap2").asText()), "20100");
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "Pagamento"))), "Rimessa diretta");
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(stored("N1", "Luogo2"), "Milano");
  // changing an existing party leaves its delivery address
  f = modify("N1");
  ASSERT_TRUE(f);
  // Office and delivery postcodes were both 20100 after the insert; now the first becomes 20121
  // and the second must stay.
  ASSERT_TRUE(type(*f, "Cap1", "20121"));
  EXPECT_EQ(trimBlanks(f->GetBuf("Cap2").asText()), "20100");
  f->Esc();
}

TEST_F(PartiesTest, WhatEachRoleRequires) {
  open(PartyRole::kCustomers);
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  ASSERT_TRUE(type(*f, "Codice", "N1"));
  // The transcript is emptied before each attempt, so a message from an earlier one cannot satisfy
  // the check that follows.
  h.headless().clearTranscript();
  EXPECT_FALSE(f->Convalida());  // no name
  EXPECT_TRUE(h.showed("ragione sociale"));
  ASSERT_TRUE(type(*f, "RagSoc", "Nuovo cliente"));
  h.headless().clearTranscript();
  EXPECT_FALSE(f->Convalida());  // a customer needs its VAT number
  EXPECT_TRUE(h.showed("partita IVA"));
  ASSERT_TRUE(type(*f, "PartIva", "01234567897"));
  h.headless().clearTranscript();
  EXPECT_FALSE(f->Convalida());  // and its payment terms, on the second page
  EXPECT_TRUE(h.showed("condiz.pagamento"));
  // The form turns to the page of the field it complains about, so the user sees what is lacking.
  EXPECT_EQ(f->nPage, 2);
  EXPECT_FALSE(type(*f, "Pagamento", "9"));  // terms that do not exist (their list, offered, is left)
  ASSERT_TRUE(type(*f, "Pagamento", "2"));
  // no role at all is refused
  ASSERT_TRUE(type(*f, "FlagCli", ""));
  // Whether the field can be entered depends on the flag as it stands in the form, cleared just
  // above, and not on the list the form was opened from.
  EXPECT_FALSE(f->Enter(at(*f, "Iva")));  // the sales VAT code only for a customer
  EXPECT_TRUE(f->Enter(at(*f, "Codice")));
  h.headless().clearTranscript();
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed("Occorre attivare almeno una tabella."));
  // Any one role is enough. As a carrier the party is accepted, and the record goes to the file
  // with the customer flag off although it was begun from the customers' list.
  ASSERT_TRUE(type(*f, "FlagVet", "S"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(stored("N1", "FlagVet"), "S");
  EXPECT_EQ(stored("N1", "FlagCli"), "N");
  // an agent without a VAT number is only warned
  open(PartyRole::kAll);
  f = modify("A1");
  ASSERT_TRUE(f);
  ASSERT_TRUE(type(*f, "RagSoc", "Agente Verdi Luigi"));
  h.headless().clearTranscript();
  // The answer is queued before the call, because Convalida asks its question and takes the reply
  // before it returns.
  h.headless().answer(2);  // "Ignora"
  ASSERT_TRUE(f->Convalida()) << ::testing::PrintToString(h.shown());
  EXPECT_EQ(stored("A1", "RagSoc"), "Agente Verdi Luigi");
}

TEST_F(PartiesTest, TheSuppliersVatCodeOnlyForASupplier) {
  open(PartyRole::kSuppliers);
  CEDIT* f = insert();
  ASSERT_TRUE(f);
  // The opposite of the customers' form: here the new party starts as a supplier, so the sales
  // code is closed and the purchase one open.
  EXPECT_FALSE(f->Enter(at(*f, "Iva")));
  EXPECT_TRUE(f->Enter(at(*f, "IvaFor")));
  // a supplier's form has no customer's carrier or delivery terms
  EXPECT_EQ(f->fieldNamed("CodVett"), nullptr);
  // A null field means the form was built without it, which differs from a field that exists but
  // refuses entry. The role decides which fields are built.
  EXPECT_NE(f->fieldNamed("IntraCom"), nullptr);
  f->Esc();
  open(PartyRole::kCarriers);
  f = insert();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->fieldNamed("IntraCom"), nullptr);
  EXPECT_NE(f->fieldNamed("NoteCom1"), nullptr);
  f->Esc();
}

TEST(PartyCodes, TheItalianFormOfTaxNumbers) {
  // An eleven-digit VAT number also passes as a fiscal code, while the sixteen-character code is
  // no VAT number. For 00159560366 the odd places add up to 19 and the doubled even ones to 5; 24
  // needs 6, so the same number ending in 7 fails both checks.
  const struct {
    const char* text;
    bool vat, fiscal;
  } cases[] = {
      {"00159560366", true, true},   {"00905811006", true, true},  {"01114601006", true, true},
      {"00811720580", true, true},   {"00159560367", false, false}, {"0015956036", false, false},
      {"0015956036A", false, false}, {"RSSMRA80A01H501U", false, true}, {"RSSMRA85T10A562S", false, true},
      {"MRTMTT91D08F205J", false, true}, {"RSSMRA80A01H501X", false, false},  // wrong check letter
      {"RSSMRA8AA01H501U", false, false},                                      // a letter where a digit goes
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(italianVatNumber(c.text), c.vat) << c.text;
    EXPECT_EQ(italianFiscalCode(c.text), c.fiscal) << c.text;
  }
  // The result is the text of the problem, empty when there is none. An empty number is no problem
  // here, although italianVatNumber refuses it: whether a number is required depends on the role
  // and is checked when the form is confirmed.
  EXPECT_EQ(vatNumberProblem("", false), "");
  EXPECT_EQ(vatNumberProblem("IT00159560366", false), "");
  EXPECT_NE(vatNumberProblem("12345", false), "");
  EXPECT_EQ(vatNumberProblem("12345", true), "");  // a foreign party
  // Both values must agree: "I" with another country, or "ITA" with another nationality, makes the
  // party foreign. Blank ones count as Italian.
  EXPECT_TRUE(italianParty("I", "ITA"));
  EXPECT_TRUE(italianParty("", ""));
  EXPECT_FALSE(italianParty("C", "ITA"));
  EXPECT_FALSE(italianParty("I", "DEU"));
}

TEST_F(PartiesTest, TheMapPageHoldsTheAddressAsTextInAFileOfItsOwn) {
  // The city carries a placeholder of its own to show that inserted text is not searched again.
  // The street appears twice, escaped for HTML in the paragraph and encoded for a link in the
  // query.
  const std::string page = mapPage("<p><<STREET>>|<<CITY>>|<<COUNTRY>></p><a href=\"x?q=<<QUERY>>\">",
                                   "Via \"Roma\" <script>alert(1)</script>", "Citt\xE0 & <<STREET>>", "Italia");
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("Via &quot;Roma&quot; &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("Citt\xC3\xA0 &amp; &lt;&lt;STREET&gt;&gt;"), std::string::npos) << page;  // UTF-8, replaced once
  EXPECT_NE(page.find("q=Via+%22Roma%22+%3Cscript%3E"), std::string::npos) << page;
  EXPECT_EQ(mapFileName("C1"), "mappa_C1.html");
  // Each character that could lead to another folder becomes "_" and its hexadecimal code: "." is
  // 2E and "/" is 2F. "../a/" thus yields one plain file name with no separator left in it.
  EXPECT_EQ(mapFileName("../a/"), "mappa__2E_2E_2Fa_2F.html");
  // Ctrl+F8 on a party: the page in the user's local folder
  {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({tables::shared(tables::kParties)}));
    ASSERT_TRUE(h.ws.table(tables::kParties)->goTo(1));
    // Markup is put into C1's stored address before the module opens, so the page below is built
    // from the record and not from text passed in by the test.
    ASSERT_TRUE(use.change(tables::kParties, [](xbase::Table& t) {
      return t.setFromText(static_cast<size_t>(t.fieldIndex("Indirizzo1")), "Via <b>Dante</b> 7").isOk();
    }));
  }
  open(PartyRole::kCustomers);
  ASSERT_TRUE(go("C1"));
  showPartyMap(*module);
  const fs::path file = fs::path(h.localFolder()) / "mappa_C1.html";
  ASSERT_TRUE(fs::exists(file));
  const std::string written = fondaco::test::readFile(file.string());
  EXPECT_NE(written.find("Via &lt;b&gt;Dante&lt;/b&gt; 7"), std::string::npos) << written;
  // The record holds "ITA"; the page shows the country by name.
  EXPECT_NE(written.find("Italia"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::current_path() / "temp.html"));
}

TEST_F(PartiesTest, TheServiceMenuAsksTheMaintenancePasswordFirst) {
  h.password = pw::hashSecret("segreta");
  open(PartyRole::kCustomers);
  // not the maintenance user
  h.userId = "MARIO";
  partyServiceMenu(*module, true);
  EXPECT_TRUE(h.showed("Non abilitato!"));
  h.userId = "MAIN";
  // Prompt replies and menu answers are queued apart: the typed password here, the numbered
  // choices through answer().
  h.headless().answerPrompt({"sbagliata"});
  partyServiceMenu(*module, true);
  EXPECT_TRUE(h.showed("Password errata."));
  EXPECT_EQ(stored("C1", "Conto"), "C.01");
  // the right one, once per program run: the accounts cleared, but not that of a record another holds
  auto other = fondaco::test::openTable(h.inst.dataFile("anagr.dbf"));
  // A separate opening of the file has locks of its own, so this stands for another workstation
  // holding F1.
  ASSERT_TRUE(other->lockRecord(2));
  h.headless().answerPrompt({"segreta"});
  h.headless().answer(2);  // "Cancella codice conto su anagrafica"
  h.headless().answer(1);  // "Si"
  partyServiceMenu(*module, true);
  EXPECT_EQ(stored("C1", "Conto"), "");
  // F1 is a supplier, yet it is reported as in use from the customers' menu: the clearing goes
  // over the whole file and not just the parties listed. A held record is skipped and named, and
  // the others are still changed.
  EXPECT_EQ(stored("F1", "Conto"), "C.01");
  EXPECT_TRUE(h.showed("Anagrafiche in uso da altri utenti, non modificate:"));
  EXPECT_TRUE(h.showed("F1"));
  // Released here so that the next entry finds no record held.
  ASSERT_TRUE(other->unlockRecord(2));
  // the VAT number into an empty fiscal code; no password asked again
  h.headless().answer(3);
  h.headless().answer(1);
  partyServiceMenu(*module, true);
  EXPECT_EQ(stored("C1", "CodFisc"), kVatA);
  // the entries that write document rows come with the stock update
  h.headless().clearTranscript();
  h.headless().answer(5);
  partyServiceMenu(*module, true);
  EXPECT_TRUE(h.showed("Non ancora disponibile"));
  // suppliers have none of it
  partyServiceMenu(*module, false);
  EXPECT_TRUE(h.showed("Funzione attiva solo per tabella clienti."));
}

TEST_F(PartiesTest, TheNationalityFollowsTheCategory) {
  {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({tables::shared(tables::kParties)}));
    ASSERT_TRUE(h.ws.table(tables::kParties)->goTo(2));  // F1, category 3
    // Category and nationality are set directly in the records, giving the conversion one party to
    // change by category and one by its old letter.
    ASSERT_TRUE(use.change(tables::kParties, [](xbase::Table& t) {
      return t.setNumber(static_cast<size_t>(t.fieldIndex("Categoria")), 3).isOk();
    }));
    ASSERT_TRUE(h.ws.table(tables::kParties)->goTo(1));  // C1 held "S"
    ASSERT_TRUE(use.change(tables::kParties, [](xbase::Table& t) {
      return t.setFromText(static_cast<size_t>(t.fieldIndex("IntraCom")), "S").isOk();
    }));
  }
  // Called on the workspace itself, with no menu, password or module. F1's category 3 becomes
  // nationality "E" with category 1, C1's "S" becomes "C", and B1, already "I" in category 1,
  // stays as it was.
  const ServiceOutcome o = changePartyCategories(h.ws);
  EXPECT_TRUE(o.locked.empty());
  EXPECT_EQ(stored("F1", "IntraCom"), "E");
  EXPECT_EQ(stored("F1", "Categoria"), "1");
  EXPECT_EQ(stored("C1", "IntraCom"), "C");
  EXPECT_EQ(stored("B1", "IntraCom"), "I");
}

TEST_F(PartiesTest, AWorkstationsDestinationsOfAParty) {
  open(PartyRole::kCustomers);
  ASSERT_TRUE(go("C1"));
  // The party's code is passed padded with blanks to six characters, and the form holds it in that
  // same padded shape. It comes from the calling party, so the user cannot enter that field.
  auto destinations = archive::buildScreen(h, {false, std::string("C1    "), false}, destinationsScreen());
  destinations->Run();
  ASSERT_TRUE(destinations->running());
  ASSERT_FALSE(destinations->oBrow->aSopra.empty());
  CEDIT* f = static_cast<CEDIT*>(destinations->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetBuf("CodAnagr").asText(), "C1    ");
  EXPECT_FALSE(f->Enter(at(*f, "CodAnagr")));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Destinaz")), "mag2"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Descr")), "Magazzino di Lodi"));
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "Email")), "lodi.rossi.it"));
  EXPECT_TRUE(h.showed("Indirizzo non valido."));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Email")), "lodi@rossi.it"));
  ASSERT_TRUE(f->Convalida());
  auto t = fondaco::test::openTable(h.inst.dataFile("destinaz.dbf"));
  // SetUp created this table empty, so the one record is the one just confirmed.
  ASSERT_EQ(t->recordCount(), 1u);
  ASSERT_TRUE(t->goTo(1));
  EXPECT_EQ(t->trimmedText("CodAnagr"), "C1");
  EXPECT_EQ(t->trimmedText("Destinaz"), "MAG2");
  // the same code for another party is its own; for the same party it is taken
  f = static_cast<CEDIT*>(destinations->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "Destinaz")), "MAG2"));
  f->Esc();
  destinations->Close();
}

// Two workstations insert customers with the same VAT number at once: one is written, the other told.
TEST_F(PartiesTest, TwoWorkstationsCannotGiveTwoPartiesOneVatNumber) {
  // Each child reports through a file, because a failed expectation inside it would not reach the
  // parent's test result.
  const std::string outcome = h.inst.root() + "/esito-";
  // Two pipes make a starting gate: each child writes a byte to the first when its form is filled,
  // then waits on the second until the parent lets both go.
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> writers;
  for (const char* who : {"A", "B"}) {
    const pid_t pid = fork();
    if (pid == 0) {
      // a workstation of its own: its own opens of the files, hence its own locks
      for (int n = 1; n <= data::kSlots; ++n)
        if (h.ws.inUse(n)) (void)h.ws.closeSlot(n);
      h.headless().setPace(0, 100);
      // How often a child finds the file held by the other depends on timing, so the retry answer
      // is queued many times over.
      for (int i = 0; i < 40; ++i) h.headless().answer("Ritenta");
      module = partiesModule(h, {}, PartyRole::kCustomers);
      module->Run();
      CEDIT* f = insert();
      // The codes differ, so the VAT number is the one thing in conflict. Neither child has
      // written yet, so both pass the check made on leaving the field; the duplicate can be caught
      // just at confirmation.
      const bool typed = f && type(*f, "Codice", who[0] == 'A' ? "NA" : "NB") && type(*f, "RagSoc", "Nuovo") &&
                         type(*f, "PartIva", "01234567897") && type(*f, "Pagamento", "1");
      // both ready before either writes
      char c = 'r';
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
      const bool written = typed && f->Convalida();
      std::ofstream out(outcome + who);
      out << (written ? "scritto" : typed ? "rifiutato" : "non compilato") << "\n";
      for (const auto& l : h.shown()) out << l << "\n";
      // Closed by hand because _exit runs no destructors and the buffered text would be lost.
      out.close();
      // The child must end here: returning would make it carry on with the parent's test and its
      // TearDown.
      _exit(0);
    }
    writers.push_back(pid);
  }
  char c;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(read(ready[0], &c, 1), 1);
  // Two bytes, one for each child blocked on its read.
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  for (pid_t p : writers) waitpid(p, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  const std::string a = fondaco::test::readFile(outcome + "A"), b = fondaco::test::readFile(outcome + "B");
  // Two truth values compared as unequal: the check fails when both children wrote and also when
  // neither did. Seven is the length of "scritto".
  EXPECT_NE(a.substr(0, 7) == "scritto", b.substr(0, 7) == "scritto") << "exactly one writes it:\n" << a << "\n" << b;
  const std::string& refused = a.substr(0, 7) == "scritto" ? b : a;
  EXPECT_EQ(refused.substr(0, 9), "rifiutato") << refused;
  // Either refusal is right, depending on timing: the loser meets the other's write in progress,
  // or comes after it and finds the number taken.
  EXPECT_TRUE(refused.find("in scrittura da altro utente") != std::string::npos ||
              refused.find("Codice [01234567897] gi\xE0 esistente.") != std::string::npos) << refused;
  // The count is taken from the file, whatever the children reported. Records marked deleted would
  // count too.
  int holders = 0;
  auto t = fondaco::test::openTable(h.inst.dataFile("anagr.dbf"));
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    ASSERT_TRUE(t->goTo(r));
    if (t->trimmedText("PartIva") == "01234567897") ++holders;
  }
  EXPECT_EQ(holders, 1);
}

}  // namespace
}  // namespace fondaco::masterdata

namespace fondaco::masterdata {
namespace {

// The listing (F6): the parameters and the ranges asked, the role's parties in the order chosen within the
// ranges, addresses and telephones on their lines; with the turnover, only the parties that have one and its
// total; either prompt abandoned, nothing.
TEST_F(PartiesTest, TheListingAsksItsParametersAndRanges) {
  // C1 has two documents whose amounts are to be netted, and B1, customer and supplier at once,
  // has one that must not count towards customer turnover.
  h.inst.create(tables::kDocuments, true,
                {{{"TipoDoc", "04"}, {"NumOperaz", "1"}, {"CodAnagr", "C1"}, {"TotImponib", "100"}},
                 {{"TipoDoc", "03"}, {"NumOperaz", "2"}, {"CodAnagr", "C1"}, {"TotImponib", "30"}},
                 {{"TipoDoc", "07"}, {"NumOperaz", "3"}, {"CodAnagr", "B1"}, {"TotImponib", "500"}}});
  open(PartyRole::kCustomers);
  // The handler below holds these by reference, so changing them between calls to Report makes the
  // same handler play a different user.
  bool turnover = false, abandon = false;
  std::vector<std::string> titles;
  // Plays the user at each modal prompt: finds the prompt among the open windows, records its
  // title, then fills it in and confirms, or leaves with Esc. It must be set before Report, which
  // does not return until its prompts are answered.
  h.wm.modal = [&](ui::HeadlessWindow& w) {
    archive::CRead* d = nullptr;
    for (archive::CWin* win : h.windowList().aWindows())
      if (win->kind() == archive::CWin::Kind::kPrompt) d = static_cast<archive::CRead*>(win);
    ASSERT_TRUE(d);
    titles.push_back(std::string(trimBlanks(w.title())));
    if (abandon) {
      w.press(archive::keys::kEsc);
      return;
    }
    // The title tells which of the two prompts is open, as the same handler serves both.
    if (titles.back() == "[ Parametri di stampa ]") {
      d->SetBuf("ord", Value::number(2));  // "Codice"
      d->SetBuf("fat", Value::logical(turnover));
    } else {
      d->SetBuf("a", Value::text("C1    "));
    }
    w.press(archive::keys::kF5);
  };
  auto l = module->Report("D");
  ASSERT_TRUE(l);
  EXPECT_EQ(titles, (std::vector<std::string>{"[ Parametri di stampa ]", "[ Intervalli filtro ]"}));
  std::vector<std::string> headings;
  for (const auto& c : l->columns) headings.push_back(c.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"Codice", "Cat", "Ragione Sociale", "Indirizzo 1", "Indirizzo 2",
                                                "Telefono/Fax"}));
  auto print = [&](const archive::Listing& listing) {
    // Prints into text pages held in memory in place of a printer, so the finished listing can be
    // searched as one string.
    reporting::TextPages pages(200, 66);
    reporting::CLSSTAMP job(h.port(), {}, {}, reporting::CLSSTAMP::kPreview);
    job.oPrn = &pages;
    job.cTipo = 'D';
    (void)reporting::printListing(listing, job, h.ws);
    return pages.all();
  };
  const std::string all = print(*l);
  EXPECT_NE(all.find("B1"), std::string::npos) << all;
  EXPECT_NE(all.find("C1"), std::string::npos) << all;
  // The bar is the column's border, so the match is on a code at the start of its cell and not on
  // the same letters elsewhere.
  EXPECT_LT(all.find("|B1"), all.find("|C1")) << all;        // by code
  EXPECT_EQ(all.find("Forniture"), std::string::npos) << all;  // not a customer
  EXPECT_EQ(all.find("Cessata"), std::string::npos) << all;    // marked deleted

  turnover = true;
  titles.clear();
  auto t = module->Report("D");
  ASSERT_TRUE(t);
  // With turnover the listing takes another shape: five columns in place of six, the last one for
  // the amount.
  ASSERT_EQ(t->columns.size(), 5u);
  EXPECT_EQ(t->columns[4].heading, "Fatturato");
  const std::string sums = print(*t);
  EXPECT_NE(sums.find("Rossi Mario"), std::string::npos) << sums;
  EXPECT_EQ(sums.find("Bianchi"), std::string::npos) << sums;  // a supplier's document is no customer turnover
  EXPECT_NE(sums.find("70,00"), std::string::npos) << sums;    // 100 invoiced, 30 credited

  // Esc now answers the first prompt, and Report gives back no listing at all.
  abandon = true;
  EXPECT_FALSE(module->Report("D"));
}

}  // namespace
}  // namespace fondaco::masterdata
