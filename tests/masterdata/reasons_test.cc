// The movement reasons over real tables with headless windows: every flag through the form and back, the
// refusals of the form, the load/unload class, the default reason of a type, the list of one type's reasons
// with a new one taking the type, and a reason of a type outside the catalogue kept as it is.
#include "reporting/listing_report.h"
#include "masterdata/reasons.h"
#include "masterdata/type_choice.h"

#include <gtest/gtest.h>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive_host.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/tables.h"

namespace fondaco::masterdata {
namespace {

using archive::CEDIT;
using archive::test::ArchiveHost;
using archive::test::at;
using expr::Value;
namespace tables = data::tables;

std::map<std::string, std::string> reason(const char* type, const char* code, std::map<std::string, std::string> flags = {}) {
  std::map<std::string, std::string> r{{"TipoDoc", type}, {"CodCaus", code}, {"Descr", std::string("Causale ") + code},
                                       {"TipoDocAde", "TD01"}, {"TipoVal", "1"}};
  for (size_t i = 0; i < kCounters; ++i) {
    r[quantityFlags()[i]] = "=";
    r[valueFlags()[i]] = "=";
  }
  for (auto& [k, v] : flags) r[k] = v;
  return r;
}

class ReasonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(tables::kWindows, false);
    h.inst.create(tables::kWindowColumns);
    h.inst.create(tables::kProfiles);
    h.inst.create(tables::kSetup);
    h.inst.create(tables::kWarehouses, true, {{{"CodMag", "SEDE"}, {"Descr", "Magazzino sede"}}, {{"CodMag", "FIL1"}, {"Descr", "Filiale"}}});
    h.inst.create(tables::kReasons, true,
                  {reason("01", "VEN", {{"qOut", "+"}, {"vOut", "+"}}),
                   reason("07", "ACQ", {{"qIn", "+"}, {"vIn", "+"}}),
                   reason("07", "RESF", {{"qIn", "-"}}),
                   reason("09", "CARI", {{"qInizEsis1", "+"}, {"vInizEsis1", "+"}}),
                   reason("09", "RETT", {{"qOut", "-"}}),
                   reason("09", "TRAS", {{"qOut", "+"}, {"Flag2", "S"}, {"Mag1", "SEDE"}, {"Mag2", "FIL1"}}),
                   reason("09", "NULL"),
                   reason("12", "ANTI", {{"Descr", "Di un tipo che non esiste piu"}})});
  }
  void TearDown() override {
    if (module) module->Close();
  }
  void open(const std::string& type = "") {
    archive::ViewArgs args;
    if (!type.empty()) args.xFiltro = type;
    module = reasonsModule(h, std::move(args));
    module->Run();
    ASSERT_TRUE(module->running());
  }
  std::vector<std::string> codes() {
    std::vector<std::string> out;
    for (const auto& row : module->oBrow->ToArray(true)) out.push_back(std::string(trimBlanks(expr::toText(row[0]))));
    return out;
  }
  // The browse put on a reason's record.
  bool go(const std::string& code) {
    auto t = fondaco::test::openTable(h.ws.table(tables::kReasons)->path());
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText("CodCaus") != code) continue;
      module->oBrow->GoToRecord(r);
      return h.ws.table(tables::kReasons)->recNo() == r;
    }
    return false;
  }
  bool type(CEDIT& f, const char* field, const std::string& text) { return f.leaveInput(static_cast<int>(at(f, field)), text); }
  // The record of a reason, read from the file.
  std::map<std::string, std::string> stored(const std::string& code) {
    auto t = fondaco::test::openTable(h.ws.table(tables::kReasons)->path());
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->trimmedText("CodCaus") != code) continue;
      std::map<std::string, std::string> out;
      for (size_t i = 0; i < t->fieldCount(); ++i) out[cp::upper(t->field(i).name)] = std::string(trimBlanks(t->text(i)));
      return out;
    }
    return {};
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h};
  std::shared_ptr<archive::CVIEW> module;
};

TEST_F(ReasonsTest, EveryFlagGoesThroughTheFormAndBack) {
  open();
  CEDIT* f = static_cast<CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f);
  // a new reason: every flag "=", one warehouse, the sale price, no agency type yet
  for (size_t i = 0; i < kCounters; ++i) {
    EXPECT_EQ(trimBlanks(f->GetBuf(quantityFlags()[i]).asText()), "=");
    EXPECT_EQ(trimBlanks(f->GetBuf(valueFlags()[i]).asText()), "=");
  }
  EXPECT_EQ(trimBlanks(f->GetBuf("TipoDoc").asText()), "");
  EXPECT_DOUBLE_EQ(f->GetBuf("TipoVal").asNumber(), 1);
  EXPECT_FALSE(f->Enter(at(*f, "Mag2")));
  ASSERT_TRUE(type(*f, "TipoDoc", "08"));
  ASSERT_TRUE(type(*f, "CodCaus", "mix"));
  ASSERT_TRUE(type(*f, "Descr", "Tutti i flag"));
  // each counter a different sign, quantity and value not alike
  const char* signs = "+-=";
  for (size_t i = 0; i < kCounters; ++i) {
    ASSERT_TRUE(type(*f, quantityFlags()[i], std::string(1, signs[i % 3]))) << quantityFlags()[i];
    ASSERT_TRUE(type(*f, valueFlags()[i], std::string(1, signs[(i + 1) % 3]))) << valueFlags()[i];
  }
  EXPECT_FALSE(type(*f, "qIn", "x"));  // only + - =
  EXPECT_FALSE(type(*f, "vOut", "*"));
  EXPECT_FALSE(type(*f, "Mag1", "NONE"));  // a warehouse that does not exist
  ASSERT_TRUE(type(*f, "Mag1", "SEDE"));
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "Mag1"))), "Magazzino sede");
  // the agency's type is required
  EXPECT_FALSE(f->Convalida());
  EXPECT_TRUE(h.showed(" Inserimento campo obbligatorio. "));
  ASSERT_TRUE(type(*f, "TipoDocAde", adeDocumentTypes()[4]));
  ASSERT_TRUE(f->Convalida());

  const auto row = stored("MIX");
  ASSERT_FALSE(row.empty()) << "the code is stored in upper case";
  EXPECT_EQ(row.at("TIPODOC"), "08");
  EXPECT_EQ(row.at("TIPODOCADE"), "TD04");
  EXPECT_EQ(row.at("MAG1"), "SEDE");
  EXPECT_EQ(row.at("FLAG2"), "N");
  const auto e = reasonEffect(h.ws, "MIX");
  ASSERT_TRUE(e);
  for (size_t i = 0; i < kCounters; ++i) {
    EXPECT_EQ(row.at(cp::upper(quantityFlags()[i])), std::string(1, signs[i % 3]));
    EXPECT_EQ(row.at(cp::upper(valueFlags()[i])), std::string(1, signs[(i + 1) % 3]));
    EXPECT_EQ(e->quantity[i], flagSign(std::string(1, signs[i % 3])));
    EXPECT_EQ(e->value[i], flagSign(std::string(1, signs[(i + 1) % 3])));
  }
  // opened again, the form shows what was written; one flag changed is all that changes
  ASSERT_TRUE(go("MIX"));
  f = static_cast<CEDIT*>(module->Edit(false));
  ASSERT_TRUE(f);
  for (size_t i = 0; i < kCounters; ++i) EXPECT_EQ(trimBlanks(f->GetBuf(quantityFlags()[i]).asText()), std::string(1, signs[i % 3]));
  EXPECT_FALSE(f->Enter(at(*f, "CodCaus")));
  ASSERT_TRUE(type(*f, "vInizImpe1", "-"));
  ASSERT_TRUE(f->Convalida());
  auto after = stored("MIX");
  EXPECT_EQ(after.at("VINIZIMPE1"), "-");
  after.erase("VINIZIMPE1");
  auto before = row;
  before.erase("VINIZIMPE1");
  for (const char* stamp : {"FLAGMOD", "FLAGDATA", "FLAGORA", "FLAGUSR", "FLAGDATAI", "FLAGORAI", "FLAGUSRI"}) {
    before.erase(stamp);
    after.erase(stamp);
  }
  EXPECT_EQ(after, before);
}

TEST_F(ReasonsTest, ADuplicateCodeAndAnUnknownTypeAreRefused) {
  open();
  CEDIT* f = static_cast<CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_FALSE(type(*f, "CodCaus", "VEN"));
  EXPECT_TRUE(h.showed("Codice [VEN] gi\xE0 esistente."));
  // a type that is not in the catalogue offers the types: the one chosen goes into the field
  h.headless().answer(5);
  EXPECT_TRUE(type(*f, "TipoDoc", "77"));
  EXPECT_EQ(f->GetBuf("TipoDoc").asText(), "05");
}

TEST_F(ReasonsTest, ATransfersSecondWarehouseIsEditableOnlyWithItsFlagAndKeptWithout) {
  open();
  ASSERT_TRUE(go("TRAS"));
  CEDIT* f = static_cast<CEDIT*>(module->Edit(false));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->Enter(at(*f, "Mag2")));
  EXPECT_EQ(f->description(static_cast<int>(at(*f, "Mag2"))), "Filiale");
  ASSERT_TRUE(type(*f, "Flag2", "N"));
  EXPECT_FALSE(f->Enter(at(*f, "Mag2")));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(stored("TRAS").at("MAG2"), "FIL1");
  EXPECT_EQ(stored("TRAS").at("FLAG2"), "N");
}

TEST_F(ReasonsTest, LoadUnloadClassAndTheSecondWarehousesEffect) {
  const struct {
    const char* code;
    bool transfers;
    int cls;
  } cases[] = {{"ACQ", true, 1},  {"VEN", true, 2},  {"RESF", true, 2}, {"RETT", true, 1}, {"CARI", true, 1},
               {"NULL", true, 0}, {"TRAS", true, 2}, {"TRAS", false, 0}, {"NONE", true, 0}, {"", true, 0}};
  for (const auto& c : cases) EXPECT_EQ(CTRLFLAGSCAUSA(h.ws, c.code, c.transfers), c.cls) << c.code << " " << c.transfers;
  const auto tras = reasonEffect(h.ws, "TRAS");
  ASSERT_TRUE(tras);
  EXPECT_TRUE(tras->twoWarehouses);
  EXPECT_EQ(tras->warehouse2, "FIL1");
  const auto second = tras->secondWarehouse();
  EXPECT_EQ(second.quantity[static_cast<size_t>(Counter::kIn)], 1);   // what leaves the first enters the second
  EXPECT_EQ(second.quantity[static_cast<size_t>(Counter::kOut)], 0);
  EXPECT_FALSE(reasonEffect(h.ws, "NONE"));
}

TEST_F(ReasonsTest, TheDefaultReasonOfAType) {
  EXPECT_EQ(GETCAUSA(h.ws, "09"), "CARI");  // none marked: the first in type and code order
  EXPECT_EQ(GETCAUSA(h.ws, "05"), "");      // no reason of the type
  // two marked: the first of them in order
  for (const char* code : {"RETT", "TRAS"}) {
    data::OpenList own;
    ASSERT_TRUE(h.ws.KV_OPEN(own, {tables::shared(tables::kReasons)}, &h));
    xbase::Table* t = h.ws.table(tables::kReasons);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      ASSERT_TRUE(t->goTo(r));
      if (t->trimmedText("CodCaus") != code) continue;
      ASSERT_TRUE(t->lockRecord(r));
      ASSERT_TRUE(t->setFromText(static_cast<size_t>(t->fieldIndex("FlagDflt")), "S"));
      ASSERT_TRUE(t->unlockRecord(r));
    }
    h.ws.KV_CLOSE(own, &h);
  }
  EXPECT_EQ(GETCAUSA(h.ws, "09"), "RETT");
}

TEST_F(ReasonsTest, OneTypesReasonsAndANewOneOfThatType) {
  open("07");
  EXPECT_EQ(codes(), (std::vector<std::string>{"ACQ", "RESF"}));
  EXPECT_EQ(module->oBrow->fieldNamed("TipoDoc"), nullptr);  // the type is the list's
  CEDIT* f = static_cast<CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetBuf("TipoDoc").asText(), "07");
  ASSERT_TRUE(type(*f, "CodCaus", "RESA"));
  ASSERT_TRUE(type(*f, "TipoDocAde", adeDocumentTypes()[4]));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(codes(), (std::vector<std::string>{"ACQ", "RESA", "RESF"}));
  EXPECT_EQ(stored("RESA").at("TIPODOC"), "07");
}

TEST_F(ReasonsTest, AReasonOfATypeOutsideTheCatalogueIsShownAndKept) {
  open();
  const auto all = codes();
  EXPECT_NE(std::find(all.begin(), all.end(), "ANTI"), all.end());
  ASSERT_TRUE(go("ANTI"));
  CEDIT* f = static_cast<CEDIT*>(module->Edit(false));
  ASSERT_TRUE(f);
  EXPECT_TRUE(type(*f, "TipoDoc", "12"));  // its own type stands; no menu
  ASSERT_TRUE(type(*f, "Descr", "Descrizione cambiata"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(stored("ANTI").at("TIPODOC"), "12");
  EXPECT_EQ(stored("ANTI").at("DESCR"), "Descrizione cambiata");
  // ... but a new reason may not take it
  f = static_cast<CEDIT*>(module->Edit(true));
  ASSERT_TRUE(f);
  h.headless().answer(0);  // the types' menu closed
  EXPECT_FALSE(type(*f, "TipoDoc", "12"));
}

TEST(TypeChoice, TheMenuOfTypesKeyedByTheirNumber) {
  const auto items = typeMenuItems(data::ATIPIDOC());
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0], "1 - " + data::ATIPIDOC()[0].description);
  EXPECT_EQ(items[8], "9 - " + data::ATIPIDOC()[8].description);
  EXPECT_EQ(items[9], "T - Termina");
  ui::HeadlessPort port;
  port.answer(7);
  EXPECT_EQ(SCELTATIPODOC(port), "07");
  port.answer(10);  // "T - Termina"
  EXPECT_EQ(SCELTATIPODOC(port), "");
  port.answer(0);  // closed
  EXPECT_EQ(SCELTATIPODOC(port), "");
}

}  // namespace
}  // namespace fondaco::masterdata

namespace fondaco::masterdata {
namespace {

// The listing (F6): in the order asked, every reason with its flags on two lines (quantities over values), the
// second warehouse only where the reason asks it, the document type's description.
TEST_F(ReasonsTest, TheListingWithTheFlagsOnTwoLines) {
  open();
  h.headless().answer(2);  // "2 - per tipo di documento"
  auto l = module->Report("D");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->order, 2);
  std::vector<std::string> headings;
  for (const auto& c : l->columns) headings.push_back(c.heading);
  EXPECT_EQ(headings, (std::vector<std::string>{"Flag", "Codice", "Descrizione", "Mag1", "Mag2", "Valorizzazione",
                                                "Tipo Doc", "documento", "Statistiche"}));
  reporting::TextPages pages(200, 66);
  // through the engine on text pages, as the printer gets them
  reporting::CLSSTAMP job(h.port(), {}, {}, reporting::CLSSTAMP::kPreview);
  job.oPrn = &pages;
  job.cTipo = 'D';
  ASSERT_TRUE(reporting::printListing(*l, job, h.ws));
  const std::string all = pages.all();
  // TRAS: its unloading flag; its second warehouse shown
  const size_t tras = all.find("TRAS");
  ASSERT_NE(tras, std::string::npos) << all;
  const size_t lineStart = all.rfind('\n', tras) + 1;
  const std::string line = all.substr(lineStart, all.find('\n', tras) - lineStart);
  EXPECT_NE(line.find("|=+=====| TRAS"), std::string::npos) << line;  // the unloading quantity
  EXPECT_NE(line.find("FIL1"), std::string::npos) << line;
  const size_t ven = all.find("VEN ");
  ASSERT_NE(ven, std::string::npos) << all;
  const size_t venEnd = all.find('\n', ven);
  const std::string below = all.substr(venEnd + 1, all.find('\n', venEnd + 1) - venEnd - 1);
  EXPECT_NE(below.find("|=+=====|      |"), std::string::npos) << below;  // its value flag on the second line
  EXPECT_NE(all.find("|Prezzo di vendita|"), std::string::npos) << all;
  EXPECT_LT(all.find("VEN "), all.find("CARI")) << all;     // type 01 before type 09
}

}  // namespace
}  // namespace fondaco::masterdata
