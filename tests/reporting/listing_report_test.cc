// A record set's listing over real tables: only the set's records (its prefix, no deleted row), every field a
// column, through the print job to a CSV file read back; the table's position given back.
#include "reporting/listing_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/csv.h"
#include "data/installation.h"
#include "data/recordset.h"
#include "data/tables.h"
#include "ui/headless.h"
#include "xbase/table.h"

namespace fondaco::reporting {
namespace {

using data::tables::kRows;

TEST(RecordSetReport, TheSetsRecordsEveryFieldToACsvFile) {
  data::test::Installation inst;
  data::test::TestHost host(inst.root());
  data::Workspace ws(host, inst.catalogue());
  auto row = [](const char* num, const char* riga, const char* art, const char* qta) {
    return std::map<std::string, std::string>{{"TipoDoc", "05"}, {"LetOperaz", "A"}, {"NumOperaz", num},
                                              {"CodAnagr", "C00001"}, {"NumRiga", riga}, {"CodArt", art},
                                              {"Qta", qta}};
  };
  inst.create(kRows, true, {row("1", "1", "ART1", "2"), row("1", "2", "ART2", "3"), row("2", "1", "ART3", "4")});
  data::CRECORDSET rs(ws, kRows, "05A " + std::string(9, '0') + "1");
  ASSERT_TRUE(rs.lOk);
  ui::HeadlessPort port;
  const std::string path = inst.root() + "/righe.csv";
  port.answerPrompt({path});
  PrintSettings settings;
  settings.localFolder = inst.root();
  // a range the order had (a list's filter) is there again after the listing
  xbase::Table* rows = ws.table(kRows);
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->setOrder(1));
  ASSERT_TRUE(rows->setScope(expr::Value::text("05A"), expr::Value::text("05A")));
  CLSSTAMP job = report(rs, port, settings, CLSSTAMP::kCsv, false, "Righe del documento");
  EXPECT_TRUE(job.lStampato);
  expr::Value top, bottom;
  ASSERT_TRUE(rows->setOrder(1));
  rows->scope(&top, &bottom);
  EXPECT_EQ(top.isText() ? top.asText() : "", "05A");
  std::string text = fondaco::test::readFile(path);
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
  text = text.substr(3);
  std::vector<std::vector<std::string>> lines;
  std::istringstream ls(text);
  csv::Reader reader(ls, ';');
  std::vector<std::string> fields;
  std::string error;
  while (reader.next(&fields, &error)) lines.push_back(fields);
  EXPECT_EQ(error, "");
  // three header lines of empty fields, the field names, the two rows of document 1
  ASSERT_GE(lines.size(), 6u) << text;
  EXPECT_EQ(lines[3][0], "DATAMOV") << text;  // the first field of the rows table
  int art1 = 0, art3 = 0;
  for (const auto& l : lines)
    for (const auto& f : l) art1 += f == "ART1", art3 += f == "ART3";
  EXPECT_EQ(art1, 1) << text;
  EXPECT_EQ(art3, 0) << text;  // another document's row
  EXPECT_NE(text.find("ART2"), std::string::npos) << text;
}

}  // namespace
}  // namespace fondaco::reporting
