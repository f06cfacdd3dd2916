// The data dictionary's catalogue, keys and tag names, and the catalogue table written from it.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

#include "base/codepage.h"
#include "data/catalogue.h"
#include "data/dictionary.h"
#include "expr/expr.h"
#include "xbase/table.h"
#include "support/test_support.h"

namespace fondaco::data {
namespace {

using test::TempDir;

// The eight texts fill PathTemplates by position, so their order must stay that of its members.
// Each caller gets its own copy, which lets a test change one template without touching the
// others.
PathTemplates templates() {
  return {"$xSYSTEM\\", "$xSYSTEM\\", "$cLocale\\", "$xDATI\\$xGEST\\", "$xSYSTEM\\",
          "$xDATI\\$xGEST\\", "$xDATI\\COMUNI\\", "$xDATI\\$xGESTNEW\\"};
}

TEST(Dictionary, AnswersForEveryNumberAsTheCatalogueDeclaresIt) {
  auto paths = templates();
  // The dictionary reads paths again at each answer instead of copying it: the change to PathDati
  // further down shows in d although d was built before it. So paths has to outlive d.
  CDICT d(paths);
  struct Case {
    int n;
    const char* name;
    const char* path;
    const char* path2;
    const char* desc;
  } cases[] = {
      {1, "Tabfiles.dbf", "", "", "Tabella dei files"},
      {3, "Rete.dbf", "$xSYSTEM\\", "", "Profili utente"},
      {5, "Windows.dbf", "$cLocale\\", "", "Tabella finestre"},
      {13, "Setup.dbf", "$xDATI\\$xGEST\\", "", "Tabella setup"},
      {11, "Scan.dbf", "$xDATI\\$xGEST\\", "$xDATI\\$xGESTNEW\\", "Tabella allegati"},
      {22, "movim.dbf", "$xDATI\\$xGEST\\", "$xDATI\\$xGESTNEW\\", "Archivio movimenti"},
      {39, "anagr.dbf", "$xDATI\\$xGEST\\", "", "tabella Vettori"},
      {87, "evasioni.dbf", "$xDATI\\$xGEST\\", "", "Dettaglio evasioni documenti"},
      {112, "Province.dbf", "$xDATI\\$xGEST\\", "$xDATI\\$xGESTNEW\\", "Tabella province italiane"},
      {40, "", "", "", ""},
      {151, "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // A case with an empty name stands for a number that names no table, such as 40 or 151, and
    // there isFile must be false and every text empty rather than an error.
    EXPECT_EQ(d.isFile(c.n), *c.name != 0);
    EXPECT_EQ(d.GetName(c.n), c.name);
    EXPECT_EQ(d.GetPath(c.n), c.path);
    EXPECT_EQ(d.GetPath2(c.n), c.path2);
    EXPECT_EQ(d.GetDesc(c.n), c.desc);
  }
  EXPECT_EQ(d.GetAfter(14), "AfterAnag(nOld,nNew,lFor)");
  EXPECT_EQ(d.GetRdd(17), "DBFCDX");
  EXPECT_EQ(d.GetArea("ANAGR.DBF"), 14);  // the first number naming the file, in any case
  EXPECT_EQ(d.GetArea("MOVIM.dbf"), 22);
  EXPECT_FALSE(d.GetArea("nessuno.dbf").has_value());
  // The templates follow the application's: a changed template is what the dictionary answers.
  paths.PathDati = "$xDATI\\ALTRO\\";
  EXPECT_EQ(d.GetPath(17), "$xDATI\\ALTRO\\");

  // The bare system dictionary knows only the system tables.
  CDATADICT base(paths);
  // Table 10 is one of the system tables, 17 belongs to the application. Asking the base
  // dictionary for the keys of a number it does not know gives an empty list.
  EXPECT_TRUE(base.isFile(10));
  EXPECT_FALSE(base.isFile(17));
  EXPECT_TRUE(base.GetKey(17).empty());
}

TEST(Dictionary, TagNamesFollowTheRuleUnlessTheKeyNamesItsTag) {
  auto paths = templates();
  CDICT d(paths);
  using V = std::vector<std::string>;
  // The rule takes up to six letters of the file name in lower case and adds the key's position in
  // two digits: evasioni.dbf, key 2, gives evasio02. By that rule the seventh tag here would be
  // artic07; its key names arti09 itself.
  EXPECT_EQ(d.GetIndex(17), (V{"artic01", "artic02", "artic03", "artic04", "artic05", "artic06", "arti09"}));
  EXPECT_EQ(d.GetIndex(22), (V{"movim01", "movim02", "movim03", "movim04", "movim05", "movim06", "movim07", "movim13"}));
  EXPECT_EQ(d.GetIndex(118),
            (V{"movord01", "movord02", "movord03", "movord04", "movord05", "movord06", "movord07", "movord13"}));
  EXPECT_EQ(d.GetIndex(14, 13), "anag13");
  EXPECT_EQ(d.GetIndex(50, 1), "destin01");
  EXPECT_EQ(d.GetIndex(87, 2), "evasio02");
  // Positions count from one, so with seven tags position 8 is the first past the end and answers
  // an empty text. A table without keys answers an empty list.
  EXPECT_EQ(d.GetIndex(17, 8), "");
  EXPECT_TRUE(d.GetIndex(1).empty());
  EXPECT_TRUE(d.GetIndex(13).empty());
  // a key by its position, and a field by the table's alias or file name
  EXPECT_EQ(d.GetKey(17, 1), d.GetKey(17)[0].expr);
  EXPECT_EQ(d.GetKey(17, 99), "");
  // The alias is the file's name without extension followed by the table number in three digits,
  // artic and 017. Field positions count from one, which leaves 0 free to mean that the table or
  // the field was not found.
  EXPECT_EQ(d.GetFldPos("artic017", "codfam"), d.GetFldPos(17, "CodFam"));
  EXPECT_EQ(d.GetFldPos("ARTIC.DBF", "CodFam"), d.GetFldPos(17, "CodFam"));
  EXPECT_GT(d.GetFldPos(17, "CodFam"), 0);
  EXPECT_EQ(d.GetFldPos("nessuna", "CodFam"), 0);
  // Table 118 has the keys of table 22.
  auto k22 = d.GetKey(22), k118 = d.GetKey(118);
  // The sizes must agree before the loop, because it walks k22 and uses the same index in k118.
  ASSERT_EQ(k22.size(), k118.size());
  for (size_t i = 0; i < k22.size(); ++i) {
    EXPECT_EQ(k22[i].expr, k118[i].expr);
  }
  // Second openings of a file declare as many keys as the table they share, all empty.
  for (auto [second, first] : {std::pair{39, 14}, {110, 21}, {31, 22}, {38, 22}}) {
    auto keys = d.GetKey(second);
    EXPECT_EQ(keys.size(), d.GetKey(first).size()) << second;
    for (const auto& k : keys) {
      EXPECT_TRUE(k.expr.empty()) << second;
    }
  }
}

TEST(Dictionary, EveryDeclaredKeyCompilesAndFitsABag) {
  auto paths = templates();
  CDICT d(paths);
  for (const auto& e : d.entries()) {
    auto keys = d.GetKey(e.number);
    auto tags = d.GetIndex(e.number);
    // The catalogue row has key fields up to fikey25, so a twenty-sixth key would have no place to
    // be written.
    EXPECT_LE(keys.size(), 25u) << e.number;
    std::set<std::string> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
      // Ten characters is the longest name a tag can have in a CDX bag. Names must also differ
      // within a table, since a tag is found in its bag by name.
      EXPECT_LE(tags[i].size(), 10u) << tags[i];
      EXPECT_TRUE(seen.insert(tags[i]).second) << tags[i];
      // Second openings declare empty keys, so there is nothing to compile. The skip comes after
      // the checks on the tag, which therefore hold for those numbers too.
      if (keys[i].expr.empty()) continue;
      EXPECT_LE(keys[i].expr.size(), 150u) << keys[i].expr;  // the catalogue's key field
      // The environment is given no table, and keys made of field names compile all the same.
      // Passing here shows that a key is well written, not that its fields exist; Verify, tested
      // at the end of the file, covers missing fields.
      expr::Environment env;
      expr::Error err;
      auto compiled = expr::Program::compile(keys[i].expr, &env, &err);
      EXPECT_TRUE(compiled != nullptr) << e.number << ": " << keys[i].expr << ": " << err.message;
    }
  }
}

// The expected layouts, read from the fixture: table number -> fields.
std::map<int, std::vector<xbase::FieldDef>> expectedLayouts() {
  std::map<int, std::vector<xbase::FieldDef>> out;
  std::ifstream in(test::fixture("layouts/tables.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    // Width and decimals are read as int and narrowed afterwards. Reading straight into the
    // uint8_t member would take a single character, so decimals of 2 would come out as 50, the
    // code of the digit.
    int n = 0, width = 0, dec = 0;
    xbase::FieldDef f;
    row >> n >> f.name >> f.type >> width >> dec;
    f.width = static_cast<uint16_t>(width);
    f.decimals = static_cast<uint8_t>(dec);
    out[n].push_back(f);
  }
  // Numbers that share a layout get it copied here, so the fixture need list it just once, under
  // 14, 21 or 22. This has to follow the reading loop, when those layouts are complete.
  for (auto [copy, of] : {std::pair{39, 14}, {110, 21}, {31, 22}, {38, 22}, {118, 22}}) out[copy] = out[of];
  return out;
}

TEST(Dictionary, EveryLayoutMatchesItsFieldsOneByOne) {
  auto paths = templates();
  CDICT d(paths);
  auto expected = expectedLayouts();
  // This also catches a fixture that cannot be read: the reading loop would then end at once and
  // the copying of shared layouts would leave eight empty entries, not 39.
  ASSERT_EQ(expected.size(), 39u);
  for (const auto& e : d.entries()) {
    auto it = expected.find(e.number);
    // A table with no expected layout fails the test but does not end it, so one run names every
    // such table.
    if (it == expected.end()) {
      ADD_FAILURE() << "no expected layout for table " << e.number;
      continue;
    }
    auto got = d.Struct(e.number);
    ASSERT_EQ(got.size(), it->second.size()) << "table " << e.number;
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& x = it->second[i];
      EXPECT_EQ(got[i].name, x.name) << "table " << e.number << " field " << i + 1;
      EXPECT_EQ(got[i].type, x.type) << "table " << e.number << " " << x.name;
      EXPECT_EQ(got[i].width, x.width) << "table " << e.number << " " << x.name;
      EXPECT_EQ(got[i].decimals, x.decimals) << "table " << e.number << " " << x.name;
    }
  }
}

TEST(Dictionary, UserIdAndPasswordWidthsFollowTheApplicationObject) {
  auto paths = templates();
  // The two numbers are the widths of the user id and of the password. RT_id and the user fields
  // of the other tables must follow the first, RT_passw the second, while FlagOra keeps its 8,
  // which neither number would give.
  CDICT d(paths, 12, 20);
  for (auto [n, field, width] : {std::tuple{3, "RT_id", 12}, {3, "RT_passw", 20}, {2, "User", 12}, {7, "USER_ID", 12},
                                 {8, "U_ID", 12}, {21, "Operatore", 12}, {17, "FlagUsr", 12}, {22, "FlagUsrI", 12},
                                 {3, "RT_nome", 20}, {17, "FlagOra", 8}}) {
    EXPECT_EQ(d.GetFldLen(n, field), width) << n << " " << field;
  }
}

TEST(Dictionary, EveryTableCreatedFromItsLayoutReadsBackTheSame) {
  TempDir dir;
  auto paths = templates();
  CDICT d(paths);
  std::set<std::string> done;
  for (const auto& e : d.entries()) {
    // Several numbers can open the same file, as 14 and 39 do with anagr.dbf. Only the first
    // number met creates it, since creating it again would run into the file already there.
    if (!done.insert(e.file).second) continue;
    const std::string path = dir.file(e.file);
    auto layout = d.Struct(e.number);
    ASSERT_TRUE(xbase::Table::create(path, layout)) << e.file;
    auto t = xbase::Table::open(path);
    ASSERT_TRUE(t) << e.file;
    ASSERT_EQ((*t)->fieldCount(), layout.size()) << e.file;
    bool memo = false;
    for (size_t i = 0; i < layout.size(); ++i) {
      const auto& f = (*t)->field(i);
      // Names are compared without regard to case because a table's header need not keep the
      // dictionary's mixed spelling, such as CodFam. Type, width and decimals must match exactly.
      EXPECT_TRUE(cp::equalNoCase(f.name, layout[i].name)) << e.file << ": " << f.name;
      EXPECT_EQ(f.type, layout[i].type) << e.file << ": " << f.name;
      EXPECT_EQ(f.width, layout[i].width) << e.file << ": " << f.name;
      EXPECT_EQ(f.decimals, layout[i].decimals) << e.file << ": " << f.name;
      memo = memo || f.type == 'M';
    }
    EXPECT_EQ((*t)->hasMemo(), memo) << e.file;
    // Dropping the last four characters removes the .dbf extension. The memo file must exist
    // exactly when some field has type M: a missing one and a needless one both fail.
    std::string fpt = path.substr(0, path.size() - 4) + ".fpt";
    EXPECT_EQ(std::ifstream(fpt).good(), memo) << e.file;
  }
  // the memo tables of the set
  EXPECT_TRUE(std::ifstream(dir.file("anagr.fpt")).good());
  EXPECT_TRUE(std::ifstream(dir.file("Help.fpt")).good());
}

TEST(Dictionary, LayoutsAnswerFieldWidthsAndPositionsInAnyCase) {
  auto paths = templates();
  CDICT d(paths);
  auto layout = d.Struct(1);
  // Positions count from one, so fifun2 at 57 is also the last field of the 57. An unknown field
  // has width 0, and an unknown table has an empty layout.
  ASSERT_EQ(layout.size(), 57u);
  EXPECT_EQ(d.GetFldPos(1, "FINOME"), 1);
  EXPECT_EQ(d.GetFldPos(1, "fikey01"), 29);
  EXPECT_EQ(d.GetFldLen(1, "fikey25"), 150);
  EXPECT_EQ(d.GetFldPos(1, "fifun2"), 57);
  EXPECT_EQ(d.GetFldLen(1, "nessuno"), 0);
  EXPECT_TRUE(d.Struct(151).empty());
  // Starting from an empty layout shows just what ADDFLAGS adds: seven fields, with the user field
  // fourth and as wide as the second argument, followed by a date.
  auto flags = ADDFLAGS({}, 12);
  ASSERT_EQ(flags.size(), 7u);
  EXPECT_EQ(flags[3].name, "FlagUsr");
  EXPECT_EQ(flags[3].width, 12);
  EXPECT_EQ(flags[4].type, 'D');
}

// Reads one field as text without the blanks that pad it to its width. It moves the table to the
// given row and leaves it there. The name must exist in the table, because the index found is cast
// to an unsigned type unchecked.
std::string field(xbase::Table& t, uint32_t row, const char* name) {
  EXPECT_TRUE(t.goTo(row));
  std::string v = t.text(static_cast<size_t>(t.fieldIndex(name)));
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

TEST(Catalogue, IsCreatedWithItsSystemRowsThenFilledWithTheApplicationTables) {
  TempDir dir;
  auto paths = templates();
  CDICT d(paths);
  const std::string path = dir.file("Tabfiles.dbf");
  bool created = false;
  CatalogueReport report;
  ASSERT_TRUE(ensureCatalogue(path, d, 150, &created, &report));
  EXPECT_TRUE(created);
  // Rows 1 to 13 are filled at creation; the other 137 of the 150 are added blank, so that a
  // table's number is also its record number.
  EXPECT_EQ(report.rowsWritten, 13);
  {
    auto t = test::openTable(path);
    EXPECT_EQ(t->recordCount(), 150u);
    EXPECT_EQ(field(*t, 1, "finome"), "Tabfiles.dbf");
    EXPECT_EQ(field(*t, 1, "fipath"), "");
    EXPECT_EQ(field(*t, 1, "descriz"), "Tabella dei files");
    EXPECT_EQ(field(*t, 3, "fipath"), "$xSYSTEM\\");
    EXPECT_EQ(field(*t, 3, "fintx02"), "rete02");
    EXPECT_EQ(field(*t, 3, "fikey02"), "Rt_messagg");
    EXPECT_EQ(field(*t, 3, "fifun"), "BaseCrea()");
    EXPECT_EQ(field(*t, 11, "fipath2"), "$xDATI\\$xGESTNEW\\");
    EXPECT_EQ(field(*t, 11, "fifun2"), "AfterScan(nOld,nNew,lFor)");
    EXPECT_EQ(field(*t, 17, "finome"), "");  // application rows come with the application dictionary's fill
  }
  // A second start finds the file and leaves it alone.
  ASSERT_TRUE(ensureCatalogue(path, d, 150, &created));
  EXPECT_FALSE(created);

  auto t = test::openTable(path);
  // A row of a number the dictionary does not know is the installation's own and stays.
  ASSERT_TRUE(t->goTo(40));
  ASSERT_TRUE(t->lockRecord(40));
  ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("finome")), "proprio.dbf"));
  ASSERT_TRUE(t->unlockRecord(40));
  report = {};
  ASSERT_TRUE(fillApplicationRows(*t, d, 150, &report));
  EXPECT_EQ(field(*t, 13, "fipath"), "$xDATI\\$xGEST\\");
  EXPECT_EQ(field(*t, 17, "finome"), "artic.dbf");
  // The slot follows the key's position and not the digits of its tag: arti09 is the seventh key
  // and goes to fintx07. The table has seven keys, so slot 8 stays blank.
  EXPECT_EQ(field(*t, 17, "fintx07"), "arti09");
  EXPECT_EQ(field(*t, 17, "fikey07"), "CodArtFor");
  EXPECT_EQ(field(*t, 17, "fintx08"), "");
  EXPECT_EQ(field(*t, 22, "fintx08"), "movim13");
  EXPECT_EQ(field(*t, 39, "finome"), "anagr.dbf");
  EXPECT_EQ(field(*t, 39, "fintx01"), "");  // a second opening declares no tags
  EXPECT_EQ(field(*t, 87, "fipath2"), "");
  EXPECT_EQ(field(*t, 22, "fipath2"), "$xDATI\\$xGESTNEW\\");
  EXPECT_EQ(field(*t, 40, "finome"), "proprio.dbf");
  // Every known number from 14 up: all but the twelve system tables and table 12, written with rows 2 to 13.
  EXPECT_EQ(report.rowsWritten, static_cast<int>(d.entries().size()) - 13);
  EXPECT_EQ(field(*t, 12, "finome"), "tabelle.dbf");
}

TEST(Catalogue, RowsPastTheLastNumberAreKeptButNeverWritten) {
  TempDir dir;
  auto paths = templates();
  CDICT d(paths);
  const std::string path = dir.file("Tabfiles.dbf");
  ASSERT_TRUE(xbase::Table::create(path, d.Struct(1)));
  auto t = test::openTable(path);
  for (int i = 1; i <= 160; ++i) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(0, "riga" + std::to_string(i)));
    ASSERT_TRUE(t->unlockRecord(t->recNo()));
  }
  // The table starts with 160 rows, so 40 blank ones are added. Row 112 is overwritten because the
  // dictionary has that number; 149 and 155 keep their text because it does not. The report may be
  // null.
  ASSERT_TRUE(fillApplicationRows(*t, d, 200, nullptr));
  EXPECT_EQ(t->recordCount(), 200u);  // topped up to the number asked for
  EXPECT_EQ(field(*t, 112, "finome"), "Province.dbf");
  EXPECT_EQ(field(*t, 149, "finome"), "riga149");
  EXPECT_EQ(field(*t, 155, "finome"), "riga155");
  EXPECT_EQ(field(*t, 170, "finome"), "");
}

TEST(Catalogue, ARowLockedByAnotherCopyIsSkippedAndReported) {
  TempDir dir;
  auto paths = templates();
  CDICT d(paths);
  const std::string path = dir.file("Tabfiles.dbf");
  bool created;
  ASSERT_TRUE(ensureCatalogue(path, d, 150, &created));
  auto other = test::openTable(path);  // another copy of the program, holding row 17
  ASSERT_TRUE(other->lockRecord(17));
  auto t = test::openTable(path);
  CatalogueReport report;
  // The callback decides how a row is locked; this one tries once and gives up. When it answers
  // false the row is counted as skipped and the fill goes on with the next.
  ASSERT_TRUE(fillApplicationRows(*t, d, 150, &report, [](xbase::Table& c, uint32_t r) {
    return static_cast<bool>(c.lockRecord(r));
  }));
  EXPECT_EQ(report.rowsSkipped, 1);
  EXPECT_EQ(field(*t, 17, "finome"), "");
  EXPECT_EQ(field(*t, 14, "finome"), "anagr.dbf");
}

// Every definition of the program's dictionaries is well formed; one that is not (a malformed layout item,
// a field of no type, a key naming a missing field) is named with its table.
class BrokenDict : public CDICT {
 public:
  explicit BrokenDict(const PathTemplates& p) : CDICT(p) {}
  // Verify reaches the faults added here and in GetKey because both methods are virtual. Each
  // override starts from the real definition, so the added item is the only thing wrong with its
  // table.
  std::vector<xbase::FieldDef> Struct(int n) const override {
    auto f = CDICT::Struct(n);
    if (n == 17) f.push_back({"CodVuoto", 'X', 3});
    if (n == 28) f.push_back({"Descr ?", '?', 0});
    return f;
  }
  std::vector<KeyDecl> GetKey(int n) const override {
    auto k = CDICT::GetKey(n);
    if (n == 33) k.push_back({"", "CodMagazzino+Nope"});
    return k;
  }
};

TEST(Dictionary, EveryDefinitionIsCheckedOnceAndAFaultyOneIsNamedWithItsTable) {
  PathTemplates paths;
  EXPECT_TRUE(CDICT(paths).Verify().empty());
  EXPECT_TRUE(CDATADICT(paths).Verify().empty());
  auto problems = BrokenDict(paths).Verify();
  // The order in which Verify reports is not relied on. Sorted as text, the messages fall in the
  // order 17, 28, 33, and only their beginnings are compared, so the explanation after them may be
  // reworded.
  std::sort(problems.begin(), problems.end());
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].rfind("tabella 17 (artic.dbf): campo CODVUOTO", 0), 0u) << problems[0];
  EXPECT_EQ(problems[1].rfind("tabella 28 (famig.dbf): campo Descr ?", 0), 0u) << problems[1];
  EXPECT_EQ(problems[2].rfind("tabella 33 (magaz.dbf), chiave \"CodMagazzino+Nope\"", 0), 0u) << problems[2];
}

}  // namespace
}  // namespace fondaco::data
