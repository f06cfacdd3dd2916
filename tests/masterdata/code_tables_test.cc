// The generic code tables over a real table 12 with headless windows: codes unique per list only, the code
// length of a list, an unknown type; export of a list (and of an empty one) and import back into its own list,
// refused whole when a code is already there (even on a record marked deleted); attachments travel by their
// base names only.
#include "masterdata/code_tables.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/search_form.h"
#include "archive_host.h"
#include "base/text.h"
#include "data/tables.h"
#include "support/test_support.h"

namespace fondaco::masterdata {
namespace {

using namespace archive;

namespace fs = std::filesystem;
using expr::Value;
using archive::test::ArchiveHost;
using archive::test::at;

class CodeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.inst.create(data::tables::kWindows, false);
    h.inst.create(data::tables::kWindowColumns);
    h.inst.create(data::tables::kProfiles);  // every module reads the profiles
    h.inst.create(13);
    h.inst.create(11);
    h.inst.create(12, true,
                  {{{"Codtab", "PO"}, {"Codice", "FR"}, {"Descri", "Franco destino"}},
                   {{"Codtab", "PO"}, {"Codice", "AS"}, {"Descri", "Assegnato"}},
                   {{"Codtab", "MP"}, {"Codice", "FR"}, {"Descri", "Fresco"}}});
  }
  std::shared_ptr<CVIEW> open(const char* type) {
    CodeTableArgs a;
    a.cTab = type;
    auto m = codeTableModule(h, a);
    m->Run();
    EXPECT_TRUE(m->running());
    return m;
  }
  std::vector<std::string> codes(const std::string& path, const char* type = nullptr) {
    auto t = fondaco::test::openTable(path);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      EXPECT_TRUE(t->goTo(r));
      if (t->deleted()) continue;
      const std::string tab = t->text(static_cast<size_t>(t->fieldIndex("Codtab")));
      if (type && tab != type) continue;
      out.push_back(tab + ":" + std::string(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("Codice"))))));
    }
    return out;
  }
  // Records of table 12 changed under their locks, as another workstation would.
  void change(std::vector<uint32_t> records, const std::function<bool(xbase::Table&)>& edit) {
    data::TableUse use(h.ws);
    ASSERT_TRUE(use.open({"012S"}));
    for (uint32_t r : records) {
      ASSERT_TRUE(h.ws.table(12)->goTo(r));
      ASSERT_TRUE(use.change(12, edit));
    }
  }
  ArchiveHost h;
  archive::test::FrameworkForms forms{h, true};
};

// Two workstations insert one code while a third holds the table's append lock: each retries after "Record
// bloccato", and the code is checked again under its lock at every attempt; it ends up written once, and the
// other workstation is told why.
TEST_F(CodeTablesTest, TwoWorkstationsInsertingOneCodeWriteItOnce) {
  const std::string table = h.inst.dataFile("tabelle.dbf");
  const std::string outcome = h.inst.root() + "/esito-";
  // the third: the append lock held for a second and a half
  const pid_t holder = fork();
  if (holder == 0) {
    auto f = xbase::Env::posix()->open(table, xbase::OpenMode::kReadWrite);
    if (!f || !(*f)->lock(xbase::Table::kLockBase, 1, xbase::LockKind::kExclusive)) _exit(1);
    usleep(1500000);
    _exit(0);
  }
  usleep(200000);
  std::vector<pid_t> writers;
  for (const char* who : {"A", "B"}) {
    const pid_t pid = fork();
    if (pid == 0) {
      // a workstation of its own: its own opens of the files, hence its own locks
      for (int n = 1; n <= data::kSlots; ++n)
        if (h.ws.inUse(n)) (void)h.ws.closeSlot(n);
      h.headless().setPace(0, 150);
      for (int i = 0; i < 40; ++i) h.headless().answer("Ritenta");
      auto ports = open("PO");
      auto* f = static_cast<CEDIT*>(ports->Edit(true));
      const bool typed = f && f->leaveInput(static_cast<int>(at(*f, "Codice")), "X1");
      if (f) f->SetBuf("Descri", Value::text(std::string("Porto ") + who));
      const bool written = typed && f->Convalida();
      std::ofstream out(outcome + who);
      out << (written ? "scritto" : "rifiutato") << "\n";
      for (const auto& l : h.shown()) out << l << "\n";
      out.close();
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t p : writers) waitpid(p, nullptr, 0);
  waitpid(holder, nullptr, 0);
  const std::string a = fondaco::test::readFile(outcome + "A"), b = fondaco::test::readFile(outcome + "B");
  EXPECT_EQ(codes(table, "PO"), (std::vector<std::string>{"PO:FR", "PO:AS", "PO:X1"})) << a << "\n" << b;
  EXPECT_NE(a.substr(0, 7) == "scritto", b.substr(0, 7) == "scritto") << "exactly one writes it:\n" << a << "\n" << b;
  const std::string& refused = a.substr(0, 7) == "scritto" ? b : a;
  EXPECT_TRUE(refused.find("in scrittura da altro utente") != std::string::npos ||
              refused.find("Codice [X1] gi\xE0 esistente.") != std::string::npos) << refused;
}

TEST_F(CodeTablesTest, CodesAreUniquePerListAndKeepTheListsLength) {
  auto ports = open("PO");
  EXPECT_EQ(ports->oBrow->rowCount(), 2);
  auto* f = static_cast<CEDIT*>(ports->Edit(true));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->leaveInput(static_cast<int>(at(*f, "Codice")), "AS"));  // silently
  EXPECT_FALSE(h.showed("gi\xE0 esistente"));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Codice")), "CF"));
  f->SetBuf("Descri", Value::text("Franco fabbrica"));
  ASSERT_TRUE(f->Convalida());
  EXPECT_EQ(codes(h.inst.dataFile("tabelle.dbf"), "PO"), (std::vector<std::string>{"PO:FR", "PO:AS", "PO:CF"}));
  // the same code in another list is its own (one list open at a time: the module has one window)
  ports->Close();
  auto means = open("MP");
  f = static_cast<CEDIT*>(means->Edit(true));
  ASSERT_TRUE(f->leaveInput(static_cast<int>(at(*f, "Codice")), "AS"));
  f->SetBuf("Descri", Value::text("Assegno"));
  ASSERT_TRUE(f->Convalida());
  means->Close();
  // the free search shows the list's type, fixed
  ports = open("PO");
  auto* search = dynamic_cast<CRicLib*>(ports->Ricl());
  ASSERT_TRUE(search);
  const size_t list = at(*search, "Codtab");
  EXPECT_EQ(search->GetBuf(search->aFields[list]->cName).asText().substr(0, 2), "PO");
  EXPECT_FALSE(search->Enter(list));
  EXPECT_EQ(search->GetBuf(search->aFields[list - 1]->cName).asText()[0], '=');  // searched for, as it is
  EXPECT_FALSE(search->Enter(list - 1));
  search->Esc();
  ports->Close();
  // selection returns the list's code length
  h.wm.modal = [](ui::HeadlessWindow& w) { w.press(keys::kEnter); };
  CodeTableArgs a;
  a.lRetSel = true;
  a.cTab = "PO";
  const Value chosen = M_TABEL(h, a);
  ASSERT_TRUE(chosen.isText());
  EXPECT_EQ(chosen.asText().size(), 4u);
  h.wm.modal = nullptr;
  a.lRetSel = false;
  a.cTab = "ZZ";
  auto unknown = codeTableModule(h, a);
  EXPECT_TRUE(h.showed("Tabella ZZ non definita!"));
}

TEST_F(CodeTablesTest, ExportThenImportIntoItsOwnListAndNothingHalfImported) {
  const std::string out = h.inst.root() + "/export/po.dbf";
  auto ports = open("PO");
  // a folder that does not exist: refused, nothing written
  h.headless().answerPrompt({out});
  h.headless().answer(2);  // "la si vuole creare ?" No
  ASSERT_TRUE(h.wm.find("Tabella tipi di porto")->press(keys::kF12));
  EXPECT_TRUE(h.showed("Operazione annullata."));
  EXPECT_FALSE(fs::exists(h.inst.root() + "/export"));
  h.headless().answerPrompt({out});
  h.headless().answer(1);  // create it
  h.headless().answer(2);  // "Esporta anche allegati?" no
  ASSERT_TRUE(h.wm.find("Tabella tipi di porto")->press(keys::kF12));
  EXPECT_EQ(codes(out), (std::vector<std::string>{"PO:AS", "PO:FR"}));  // in the browse's order
  ports->Close();

  // the exported list deleted, then imported while the other list is open: back into its own list
  change({1, 2}, [](xbase::Table& t) { return t.setDeleted(true).isOk(); });
  auto means = open("MP");
  // the rows are of another list: asked, and taken into their own list; refused whole, as both codes are
  // still held by records marked deleted
  h.headless().answerPrompt({out});
  h.headless().answer("Anche nelle loro tabelle");
  ASSERT_TRUE(h.wm.find("Tabella mezzi di pagamento")->press(keys::kF11));
  EXPECT_TRUE(h.showed("Il file contiene anche righe di altre tabelle:"));
  EXPECT_TRUE(h.showed("Importazione non eseguita"));
  EXPECT_EQ(codes(h.inst.dataFile("tabelle.dbf"), "PO"), std::vector<std::string>{});
  // the table packed of them: the import goes in, to "PO", and the open "MP" list shows none of it
  change({1, 2}, [](xbase::Table& t) { return t.setText(static_cast<size_t>(t.fieldIndex("Codtab")), "XX").isOk(); });
  h.headless().answerPrompt({out});
  h.headless().answer("Anche nelle loro tabelle");
  ASSERT_TRUE(h.wm.find("Tabella mezzi di pagamento")->press(keys::kF11));
  EXPECT_TRUE(h.showed("Completato."));
  EXPECT_EQ(codes(h.inst.dataFile("tabelle.dbf"), "PO"), (std::vector<std::string>{"PO:AS", "PO:FR"}));
  EXPECT_EQ(means->oBrow->rowCount(), 1);
  // no file chosen
  h.headless().answerPrompt({""});
  ASSERT_TRUE(h.wm.find("Tabella mezzi di pagamento")->press(keys::kF11));
  EXPECT_TRUE(h.showed("Annullato."));
  means->Close();
}

TEST_F(CodeTablesTest, AnEmptyListExportsNoFileAndAttachmentsTravelByBaseName) {
  auto colours = open("CO");
  const std::string out = h.inst.root() + "/co.dbf";
  h.headless().answerPrompt({out});
  h.headless().answer(1);  // attachments: yes
  ASSERT_TRUE(h.wm.find("Tabella colori")->press(keys::kF12));
  EXPECT_TRUE(h.showed("Completato."));
  EXPECT_FALSE(fs::exists(out));
  colours->Close();

  // an import whose attachments name a file beside it, a missing one, and one that climbs out
  const std::string dir = h.inst.root() + "/imp";
  fs::create_directories(dir);
  fondaco::test::writeFile(dir + "/nota.txt", "allegato");
  fondaco::test::writeFile(h.inst.root() + "/segreto.txt", "non deve entrare");
  {
    ASSERT_TRUE(xbase::Table::create(dir + "/se.dbf", h.inst.dict().Struct(12)));
    auto t = fondaco::test::openTable(dir + "/se.dbf", true);
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "SE"));
    ASSERT_TRUE(t->setText(1, "XL"));
    ASSERT_TRUE(t->flush());
    ASSERT_TRUE(xbase::Table::create(dir + "/ses.dbf", h.inst.dict().Struct(11)));
    auto a = fondaco::test::openTable(dir + "/ses.dbf", true);
    for (const char* name : {"nota.txt", "manca.txt", "../segreto.txt"}) {
      ASSERT_TRUE(a->append());
      ASSERT_TRUE(a->setText(static_cast<size_t>(a->fieldIndex("KeyVal")), "SEXL"));
      ASSERT_TRUE(a->setText(static_cast<size_t>(a->fieldIndex("NomeFile")), name));
    }
    ASSERT_TRUE(a->flush());
  }
  auto sizes = open("SE");
  h.headless().answerPrompt({dir + "/se.dbf"});
  ASSERT_TRUE(h.wm.find("Tabella taglie articoli")->press(keys::kF11));
  EXPECT_EQ(sizes->oBrow->rowCount(), 1);
  auto alle = fondaco::test::openTable(h.inst.dataFile("Scan.dbf"));
  ASSERT_EQ(alle->recordCount(), 1u) << "only the attachment whose file is beside the import";
  ASSERT_TRUE(alle->goTo(1));
  const std::string stored(trimBlanks(alle->text(static_cast<size_t>(alle->fieldIndex("NomeFile")))));
  EXPECT_NE(stored, "nota.txt");  // a new name
  EXPECT_EQ(fondaco::test::readFile(h.inst.root() + "/DATI/0001/DOCS/" + stored), "allegato");
  sizes->Close();
}

// What an import must refuse or keep: a code too long for its list or a description too long for the table
// refuse the whole file (nothing cut); rows of other lists come only when the user says so, and never those of
// a list the program does not know; codes are made upper case as the form does, then checked; an attachment
// that is a link is not followed; every other field of an attachment keeps its value.
TEST_F(CodeTablesTest, AnImportTakesEveryValueAsItIsOrNothing) {
  const std::string dir = h.inst.root() + "/imp";
  fs::create_directories(dir);
  const std::vector<xbase::FieldDef> wide{{"CODTAB", 'C', 2}, {"CODICE", 'C', 15}, {"DESCRI", 'C', 100}};
  auto file = [&](const std::string& name, const std::vector<std::vector<std::string>>& rows) {
    xbase::CreateOptions replace;
    replace.replace = true;
    EXPECT_TRUE(xbase::Table::create(dir + "/" + name, wide, replace));
    auto t = fondaco::test::openTable(dir + "/" + name, true);
    for (const auto& r : rows) {
      EXPECT_TRUE(t->append());
      for (size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(t->setText(i, r[i]));
    }
    EXPECT_TRUE(t->close());
    return dir + "/" + name;
  };
  auto ports = open("PO");
  auto import = [&](const std::string& path, const char* answer = nullptr) {
    h.headless().answerPrompt({path});
    if (answer) h.headless().answer(answer);
    ASSERT_TRUE(h.wm.find("Tabella tipi di porto")->press(keys::kF11));
  };
  const std::string table = h.inst.dataFile("tabelle.dbf");
  const auto before = codes(table);

  // too long for the list's codes, or for the table's descriptions: nothing goes in, and the rows are named
  import(file("lunghi.dbf", {{"PO", "ABCDEFGHIJKLMNO", "quindici caratteri"}, {"PO", "OK", std::string(100, 'd')}}));
  EXPECT_TRUE(h.showed("Importazione non eseguita:"));
  EXPECT_TRUE(h.showed("riga 1 (PO ABCDEFGHIJKLMNO): codice pi\xF9 lungo di 4 caratteri"));
  EXPECT_TRUE(h.showed("riga 2 (PO OK), campo DESCRI"));
  EXPECT_EQ(codes(table), before);

  // rows of three lists, a code in lower case, attachments: one a link to a file outside, one with its line
  const std::string mixed = file("misto.dbf", {{"PO", "cf", "Franco fabbrica"}, {"MP", "bo", "Bonifico"}, {"XX", "zz", "?"}});
  fondaco::test::writeFile(h.inst.root() + "/segreto.txt", "non deve entrare");
  fs::create_symlink(h.inst.root() + "/segreto.txt", dir + "/link.txt");
  fondaco::test::writeFile(dir + "/nota.txt", "allegato");
  {
    ASSERT_TRUE(xbase::Table::create(dir + "/mistos.dbf", h.inst.dict().Struct(11)));
    auto a = fondaco::test::openTable(dir + "/mistos.dbf", true);
    for (const char* name : {"link.txt", "nota.txt"}) {
      ASSERT_TRUE(a->append());
      ASSERT_TRUE(a->setText(static_cast<size_t>(a->fieldIndex("KeyVal")), "POcf"));
      ASSERT_TRUE(a->setText(static_cast<size_t>(a->fieldIndex("NomeFile")), name));
      ASSERT_TRUE(a->setNumber(static_cast<size_t>(a->fieldIndex("Riga")), 7));
    }
    ASSERT_TRUE(a->close());
  }
  import(mixed, "Solo tabella PO");
  EXPECT_TRUE(h.showed("XX (tabella non definita, esclusa): 1"));
  EXPECT_TRUE(h.showed("MP (mezzi di pagamento): 1"));
  EXPECT_EQ(codes(table, "PO"), (std::vector<std::string>{"PO:FR", "PO:AS", "PO:CF"}));
  EXPECT_EQ(codes(table, "MP"), (std::vector<std::string>{"MP:FR"}));
  EXPECT_EQ(codes(table, "XX"), std::vector<std::string>{});
  EXPECT_TRUE(h.showed("link.txt (collegamento, non seguito)"));
  {
    auto alle = fondaco::test::openTable(h.inst.dataFile("Scan.dbf"));
    ASSERT_EQ(alle->recordCount(), 1u);
    ASSERT_TRUE(alle->goTo(1));
    EXPECT_DOUBLE_EQ(alle->number("Riga"), 7) << "the attachment's line kept";
    EXPECT_EQ(alle->trimmedText("KeyVal"), "POCF") << "the attachment follows its code";
    EXPECT_EQ(fondaco::test::readFile(h.inst.root() + "/DATI/0001/DOCS/" + alle->trimmedText("NomeFile")), "allegato");
  }
  // again, with the other lists: "cf" is now "CF", held already, so nothing goes in
  import(mixed, "Anche nelle loro tabelle");
  EXPECT_TRUE(h.showed("PO CF"));
  EXPECT_EQ(codes(table, "MP"), (std::vector<std::string>{"MP:FR"}));
  // only another list's row, taken into its own list when asked
  import(file("mezzi.dbf", {{"MP", "bo", "Bonifico"}}), "Anche nelle loro tabelle");
  EXPECT_EQ(codes(table, "MP"), (std::vector<std::string>{"MP:FR", "MP:BO"}));
  ports->Close();
}

}  // namespace
}  // namespace fondaco::masterdata
