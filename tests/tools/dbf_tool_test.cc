// fondaco-dbf as scripts use it: exit codes, CSV in and out, refusals with line numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"
#include "xbase/table.h"

namespace fondaco {
namespace {

using test::run;

class DbfToolTest : public ::testing::Test {
 protected:
  test::RunResult tool(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), test::dbfTool());
    return run(args, input);
  }
  test::TempDir dir_;
};

TEST_F(DbfToolTest, CreateImportDumpRoundTrip) {
  const std::string t = dir_.file("artic.dbf");
  auto r = tool({"create", t, "CodArt:C:10", "Descr:C:30", "Prezzo:N:10:2", "Data:D", "Attivo:L", "Note:M"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::string csvIn =
      "codart,DESCR,prezzo,data,attivo,note\r\n"
      "A1,\"Caffè, perché\",12.5,2024-02-29,T,\"due\r\nrighe\"\r\n"
      "A2,Città,-3,,F,\r\n"
      "A3,Nuovo,0,,,\r\n";
  test::writeFile(dir_.file("in.csv"), "\xEF\xBB\xBF" + csvIn);
  r = tool({"import", t, dir_.file("in.csv")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("importati 3 record"), std::string::npos) << r.out;

  r = tool({"dump", t, "--csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "_recno,_deleted,CODART,DESCR,PREZZO,DATA,ATTIVO,NOTE\r\n"
            "1,,A1,\"Caffè, perché\",12.50,2024-02-29,T,\"due\r\nrighe\"\r\n"
            "2,,A2,Città,-3.00,,F,\r\n"
            "3,,A3,Nuovo,0.00,,,\r\n");  // a blank logical stays blank, neither T nor F

  // The dump imports back as it was, deletion marks included.
  {
    auto tab = test::openTable(t);
    ASSERT_TRUE(tab->goTo(2));
    ASSERT_TRUE(tab->lockRecord(2));
    ASSERT_TRUE(tab->setDeleted(true));
  }
  r = tool({"dump", t, "--csv"});
  test::writeFile(dir_.file("dump.csv"), r.out);
  ASSERT_EQ(tool({"create", dir_.file("copy.dbf"), "CodArt:C:10", "Descr:C:30", "Prezzo:N:10:2", "Data:D",
                  "Attivo:L", "Note:M"}).exitCode, 0);
  ASSERT_EQ(tool({"import", dir_.file("copy.dbf"), dir_.file("dump.csv")}).exitCode, 0);
  EXPECT_EQ(tool({"dump", dir_.file("copy.dbf"), "--csv"}).out, r.out);

  r = tool({"dump", t, "--from", "2", "--count", "1"});
  EXPECT_EQ(r.out, "2* A2 | Città | -3.00 |  | F | \n");
}

TEST_F(DbfToolTest, ImportRefusesRowsThatDoNotFitWithTheirLineAndWritesNothingOfThem) {
  const std::string t = dir_.file("t.dbf");
  ASSERT_EQ(tool({"create", t, "Cod:C:3", "Qta:N:4", "Data:D"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"),
                  "cod,qta,data\n"
                  "A,1,2024-01-01\n"
                  "TOOLONG,2,2024-01-01\n"   // line 3: text too long
                  "B,12345,2024-01-01\n"     // line 4: number too wide
                  "C,3,2023-02-30\n"         // line 5: no such date
                  "D,4\n"                    // line 6: a column short
                  "\"E\nF\",5,\n"            // lines 7-8: a field with a line break, still too long
                  "Ж,6,\n"                   // line 9: not in Windows-1252
                  "G,7,\n");
  auto r = tool({"import", t, dir_.file("in.csv")});
  EXPECT_EQ(r.exitCode, 1);
  for (const char* line : {"riga 3 ", "riga 5 ", "riga 6 ", "riga 9 "}) EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  EXPECT_NE(r.err.find("riga 4 rifiutata: il numero 12345 non entra nel campo QTA (N 4.0)"), std::string::npos) << r.err;
  auto tab = test::openTable(t, false, true);
  ASSERT_EQ(tab->recordCount(), 3u);  // A, "E\nF" fits C3 exactly, G
  ASSERT_TRUE(tab->goTo(3));
  EXPECT_EQ(tab->text(0), "G  ");
}

TEST_F(DbfToolTest, ExitCodesAndMessagesFitScripts) {
  EXPECT_EQ(tool({}).exitCode, 2);
  EXPECT_EQ(tool({"frobnicate", "x"}).exitCode, 2);
  EXPECT_EQ(tool({"dump", "x", "--count", "many"}).exitCode, 2);
  EXPECT_EQ(tool({"create", dir_.file("t.dbf"), "Bad"}).exitCode, 2);

  auto r = tool({"info", dir_.file("missing.dbf")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.dbf"), std::string::npos);
  r = tool({"create", dir_.file("t.dbf"), "A:C:300"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("1 a 254"), std::string::npos) << r.err;

  test::writeFile(dir_.file("junk.dbf"), std::string(600, 'x'));
  r = tool({"check", dir_.file("junk.dbf")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("junk.dbf"), std::string::npos);
}

TEST_F(DbfToolTest, CheckFindsDamagedValuesAndPackRemovesDeletedRecords) {
  const std::string t = dir_.file("t.dbf");
  ASSERT_EQ(tool({"create", t, "Cod:C:3", "Qta:N:4", "Data:D"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"), "cod,qta,data,_deleted\nA,1,,\nB,2,,*\nC,3,,\n");
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  EXPECT_EQ(tool({"check", t}).exitCode, 0);

  auto r = tool({"pack", t});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("1 record eliminati, 2 rimasti"), std::string::npos) << r.out;

  std::string bytes = test::readFile(t);
  const size_t rec2 = bytes.size() - 1 - 16;  // second record: flag, 3 + 4 + 8 bytes
  bytes.replace(rec2 + 4, 4, "12x4");
  bytes.replace(rec2 + 8, 8, "20231345");
  test::writeFile(t, bytes);
  r = tool({"check", t});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("record 2: QTA contiene \"12x4\", non un numero"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 2: DATA contiene \"20231345\", non una data"), std::string::npos) << r.out;
}

TEST_F(DbfToolTest, DumpFiltersAndComputesColumnsWithExpressions) {
  const std::string t = dir_.file("movim.dbf");
  ASSERT_EQ(tool({"create", t, "TipoDoc:C:2", "NumOperaz:N:10", "Descr:C:20", "Qta:N:10:2", "Data:D", "Note:M"})
                .exitCode, 0);
  test::writeFile(dir_.file("in.csv"),
                  "TipoDoc,NumOperaz,Descr,Qta,Data,Note\r\n"
                  "01,7,perché sì,3.5,2021-01-01,prima\r\n"
                  "05,12,\"virgola, dentro\",10,,\r\n"
                  "01,42,Città,0,2021-03-05,terza nota\r\n");
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);

  // keys built as the index keys are, over the records that match, in UTF-8 on the way out
  auto r = tool({"dump", t, "--csv", "--where", "TipoDoc = \"01\" .and. Qta >= 0",
                 "--show", "TipoDoc+StrZero(NumOperaz,10),Upper(Descr),Str(Qta),kv_d2s(Data),Len(Note)"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "_recno,_deleted,\"TipoDoc+StrZero(NumOperaz,10)\",Upper(Descr),Str(Qta),kv_d2s(Data),Len(Note)\r\n"
            "1,,010000000007,PERCHÉ SÌ           ,      3.50,20210101,5\r\n"
            "3,,010000000042,CITTÀ               ,      0.00,20210305,10\r\n");

  // non-ASCII text typed in the shell, dates, and --count counting the records shown
  r = tool({"dump", t, "--where", "\"Ù\" $ Upper(Descr) .or. Empty(Data)", "--show", "NumOperaz", "--count", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2  12\n");
  r = tool({"dump", t, "--where", "Data > CToD(\"01-02-2021\")", "--show", "DToC(Data),Transform(Qta,\"@E 999.99\")"});
  EXPECT_EQ(r.out, "3  05-03-2021 |   0,00\n");

  // a text that does not compile is a usage error naming the position; a run-time error names the record
  r = tool({"dump", t, "--where", "Qta >"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("posizione 6"), std::string::npos) << r.err;
  r = tool({"dump", t, "--where", "Qta"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("record 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("valore logico"), std::string::npos) << r.err;
  r = tool({"dump", t, "--show", "Descr + Qta"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Tipi non compatibili per l'operatore +"), std::string::npos) << r.err;
  r = tool({"dump", t, "--show", "Manca"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Nome sconosciuto: Manca"), std::string::npos) << r.err;
}

TEST_F(DbfToolTest, TagsIndexSeekReindexAndAnIndexCheckThatFindsStaleKeys) {
  const std::string t = dir_.file("artic.dbf");
  ASSERT_EQ(tool({"create", t, "CodArt:C:8", "Descr:C:20", "Prezzo:N:9:2", "Data:D"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"),
                  "CodArt,Descr,Prezzo,Data\r\n"
                  "B2,vite,1.5,2024-03-01\r\n"
                  "A9,èlica,-2,2024-01-15\r\n"
                  "C1,Zucchero,10,\r\n");
  // the bag first, so that the import puts every row's keys in
  ASSERT_EQ(tool({"index", t, "codart", "CodArt"}).exitCode, 0);
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  auto r = tool({"index", t, "descr", "Upper(Descr)"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(tool({"index", t, "prezzo", "Prezzo", "--descending"}).exitCode, 0);
  ASSERT_EQ(tool({"index", t, "data", "Data", "--for", "!Empty(Data)"}).exitCode, 0);

  r = tool({"tags", t});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("4  DATA          8  numero/data  Data  FOR !Empty(Data)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3  PREZZO        8  numero/data  Prezzo  DESCENDING"), std::string::npos) << r.out;

  EXPECT_EQ(tool({"dump", t, "--order", "codart", "--show", "CodArt"}).out, "2  A9      \n1  B2      \n3  C1      \n");
  EXPECT_EQ(tool({"dump", t, "--order", "DESCR", "--show", "CodArt"}).out, "2  A9      \n1  B2      \n3  C1      \n");
  EXPECT_EQ(tool({"dump", t, "--order", "prezzo", "--show", "Prezzo", "--count", "2"}).out, "3  10.00\n1  1.50\n");
  EXPECT_EQ(tool({"dump", t, "--order", "data", "--show", "CodArt"}).out, "2  A9      \n1  B2      \n");

  r = tool({"seek", t, "descr", "ÈL"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("trovato: record 2"), std::string::npos) << r.out;
  r = tool({"seek", t, "prezzo", "1.5"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("record 1"), std::string::npos) << r.out;
  r = tool({"seek", t, "data", "01-03-2024"});
  EXPECT_NE(r.out.find("trovato: record 1"), std::string::npos) << r.out;
  r = tool({"seek", t, "codart", "B3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "non trovato\n");
  r = tool({"seek", t, "codart", "B3", "--soft"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("il successivo: record 3"), std::string::npos) << r.out;
  EXPECT_EQ(tool({"seek", t, "nessuno", "x"}).exitCode, 1);
  EXPECT_EQ(tool({"index", t, "bad", "CodArt +"}).exitCode, 1);

  r = tool({"check", t});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("4 tag"), std::string::npos) << r.out;
  // a change made without the bag leaves a stale key, which the check finds
  {
    auto tab = test::openTable(t);
    ASSERT_TRUE(tab->goTo(1));
    ASSERT_TRUE(tab->lockRecord(1));
    ASSERT_TRUE(tab->setText(0, "Z0"));
    ASSERT_TRUE(tab->unlockAll());
  }
  r = tool({"check", t});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("CODART: 1 chiavi diverse dal record (la prima al record 1)"), std::string::npos) << r.out;
  r = tool({"reindex", t});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tool({"check", t}).exitCode, 0);
  EXPECT_EQ(tool({"dump", t, "--order", "codart", "--show", "CodArt"}).out, "2  A9      \n3  C1      \n1  Z0      \n");
}

// A table is created only where there is none; --replace replaces it with its memo and bag. Types of a
// fixed width refuse one given.
TEST_F(DbfToolTest, CreateRefusesAnExistingTableUnlessAskedToReplaceIt) {
  const std::string t = dir_.file("e.dbf");
  ASSERT_EQ(tool({"create", t, "CodArt:C:10", "Note:M"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"), "codart,note\nA,testo\n");
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  ASSERT_EQ(tool({"index", t, "CODART", "CodArt"}).exitCode, 0);
  auto r = tool({"create", t, "X:C:5"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("esiste già"), std::string::npos) << r.err;
  EXPECT_NE(tool({"dump", t}).out.find("testo"), std::string::npos);  // records and memos untouched
  EXPECT_EQ(tool({"check", t}).exitCode, 0);
  r = tool({"create", t, "X:C:5", "--replace"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("e.cdx")));  // the old bag went with it
  EXPECT_FALSE(std::filesystem::exists(dir_.file("e.fpt")));
  EXPECT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 1);  // a table of the new layout
  for (const char* spec : {"A:D:20", "A:L:2", "A:M:4", "A:C:5:2"}) {
    r = tool({"create", dir_.file("n.dbf"), spec});
    EXPECT_EQ(r.exitCode, 2) << spec;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("n.dbf"))) << spec;
  }
}

// Values an import cannot store exactly are refused with their line, and so are files that are not CSV.
TEST_F(DbfToolTest, ImportRefusesWhatItCannotStoreExactly) {
  const std::string t = dir_.file("t.dbf");
  ASSERT_EQ(tool({"create", t, "Cod:C:5", "Qta:N:8:2", "Note:M"}).exitCode, 0);
  struct Case {
    const char* what;
    std::string csv, message;
  };
  const Case cases[] = {
      {"a field named twice", "cod,qta,COD\nA,1,B\n", "sono lo stesso campo COD"},
      {"more decimals than the field", "cod,qta\nA,1.234\n", "ha più decimali di quanti ne tenga il campo QTA"},
      {"a NUL byte", std::string("cod,qta\nA\0B,1\n", 15), "carattere NUL"},
      {"bytes that are not UTF-8", "cod,qta\nA\xff,1\n", "non è testo UTF-8 valido"},
      {"a character Windows-1252 lacks", "cod,qta\n\xd0\x96,1\n", "che la code page Windows-1252 non ha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::writeFile(dir_.file("in.csv"), c.csv);
    auto r = tool({"import", t, dir_.file("in.csv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(test::openTable(t, false, true)->recordCount(), 0u);
  test::writeFile(dir_.file("in.csv"), "cod,qta\nA,1.230\n");  // trailing zeros say nothing more
  EXPECT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  auto r = tool({"import", t, dir_.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("è una cartella, non un file CSV"), std::string::npos) << r.err;
  // the memo file is looked for before the first row is written
  std::filesystem::remove(dir_.file("t.fpt"));
  test::writeFile(dir_.file("in.csv"), "cod,note\nB,testo\n");
  r = tool({"import", t, dir_.file("in.csv")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("manca il file memo"), std::string::npos) << r.err;
  EXPECT_EQ(test::openTable(t, false, true)->recordCount(), 1u);
}

// An index bag that cannot be read is told by check and info, with the reason; an expression error in
// --show is told once, and a long expression is quoted around the place of the error.
TEST_F(DbfToolTest, ErrorsAreToldOnceWithTheirCause) {
  const std::string t = dir_.file("t.dbf");
  ASSERT_EQ(tool({"create", t, "Cod:C:5"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"), "cod\nA\nB\nC\n");
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  test::writeFile(dir_.file("t.cdx"), "");
  auto r = tool({"check", t});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("errore: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("troppo corto"), std::string::npos) << r.out;
  r = tool({"info", t});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Indice:"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("troppo corto"), std::string::npos) << r.err;
  std::filesystem::remove(dir_.file("t.cdx"));
  r = tool({"info", t});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Indice:     nessuno"), std::string::npos) << r.out;

  r = tool({"dump", t, "--show", "Cod,Nope(Cod)"});
  EXPECT_EQ(r.exitCode, 1);
  size_t told = 0;
  for (size_t at = r.err.find("Nope"); at != std::string::npos; at = r.err.find("Nope", at + 1)) ++told;
  EXPECT_EQ(told, 3u) << r.err;  // the expression and the unknown function once, and the count of the others
  EXPECT_NE(r.err.find("errore anche in altri 2 record"), std::string::npos) << r.err;
  const std::string longOne = "Cod + \"" + std::string(200, 'x') + "\" + Nope(1)";
  r = tool({"dump", t, "--count", "1", "--show", longOne});
  EXPECT_NE(r.err.find(", ...xxx"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("xxx\" + Nope(1): "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(std::string(200, 'x')), std::string::npos) << r.err;
}

// A tag that cannot be built is not written, so that imports and rebuilds go on; a tag can be dropped; a
// blank record left by an interrupted append is named as such and a repair clears it.
TEST_F(DbfToolTest, FailedTagsDroppedTagsAndARepair) {
  const std::string t = dir_.file("j.dbf");
  ASSERT_EQ(tool({"create", t, "CodArt:C:10"}).exitCode, 0);
  test::writeFile(dir_.file("in.csv"), "codart\nA\nB\n");
  ASSERT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  ASSERT_EQ(tool({"index", t, "CODART", "CodArt"}).exitCode, 0);
  EXPECT_EQ(tool({"index", t, "BAD", "CODART", "--for", "NOPE > 1"}).exitCode, 1);
  EXPECT_EQ(tool({"index", t, "BAD2", "IIF(RecNo()>1,1,\"x\")"}).exitCode, 1);
  EXPECT_EQ(tool({"import", t, dir_.file("in.csv")}).exitCode, 0);
  EXPECT_EQ(tool({"reindex", t}).exitCode, 0);
  EXPECT_EQ(tool({"check", t}).exitCode, 0);
  ASSERT_EQ(tool({"index", t, "DESC", "CodArt", "--descending"}).exitCode, 0);
  auto r = tool({"index", t, "CODART", "--drop"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tool({"tags", t}).out.find("CODART "), std::string::npos);
  EXPECT_EQ(tool({"index", t, "CODART", "--drop"}).exitCode, 1);

  // an append stopped after its blank record was counted: the blank record is named, and repaired away
  {
    auto tab = test::openTable(t);
    ASSERT_TRUE(tab->append());
    // the process "dies" here: the record stays blank, with no keys
  }
  r = tool({"check", t});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("record 5 lasciato vuoto da un'aggiunta interrotta"), std::string::npos) << r.out;
  r = tool({"check", t, "--repair"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tolti 1 record vuoti"), std::string::npos) << r.out;
  EXPECT_EQ(test::openTable(t, false, true)->recordCount(), 4u);
}

// An import that meets a file-size limit (the kernel's, as a full disk would): the rows before went in with
// their keys and memos, the one it was writing is taken back, and the tool says how many went in.
TEST_F(DbfToolTest, AnImportStoppedByAFullDiskLeavesEveryFileSound) {
  std::string csv = "codart,descr,note\n";
  for (int i = 0; i < 3000; ++i)
    csv += "C" + std::to_string(i * 7919 % 100003) + ",articolo " + std::to_string(i) + "," +
           std::string(size_t(i % 9) * 40, 'n') + "\n";
  test::writeFile(dir_.file("in.csv"), csv);
  for (const uint64_t limit : {30000u, 64000u, 90000u, 150000u, 210000u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const std::string t = dir_.file("t" + std::to_string(limit) + ".dbf");
    ASSERT_EQ(tool({"create", t, "CodArt:C:10", "Descr:C:30", "Note:M"}).exitCode, 0);
    ASSERT_EQ(tool({"index", t, "CODART", "CodArt"}).exitCode, 0);
    ASSERT_EQ(tool({"index", t, "DESCR", "Upper(Descr)+CodArt"}).exitCode, 0);
    auto r = test::run({test::dbfTool(), "import", t, dir_.file("in.csv")}, "", limit);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const size_t at = r.err.find("importati ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const long imported = std::atol(r.err.c_str() + at + 10);
    EXPECT_NE(r.err.find("prima dell'errore"), std::string::npos) << r.err;
    r = tool({"check", t});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(long(test::openTable(t, false, true)->recordCount()), imported);
    r = tool({"seek", t, "CODART", "C" + std::to_string((imported - 1) * 7919 % 100003)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
}

}  // namespace
}  // namespace fondaco
