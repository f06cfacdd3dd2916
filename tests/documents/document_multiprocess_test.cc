// Workstations entering rows of their own documents on the same article at the same time, as separate
// processes on one installation: rows added, changed and deleted through the document object. The stock
// figures end equal to a replay of every row, and no situation record is made twice.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/document.h"
#include "documents/trade_fixture.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;

template <typename F>
pid_t child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

bool setField(xbase::Table& t, const char* name, const std::string& text) {
  return t.setFromText(static_cast<size_t>(t.fieldIndex(name)), text).isOk();
}

TEST(DocumentProcesses, RowsOfDifferentDocumentsOnOneArticleKeepStockEqualToTheRows) {
  Installation inst;
  test::createTradeTables(inst);
  constexpr int kStations = 3, kRows = 25;
  std::vector<pid_t> stations;
  for (int s = 0; s < kStations; ++s) {
    stations.push_back(child([&, s] {
      TestHost host(inst.root());
      host.user = "POS" + std::to_string(s);
      data::Workspace ws(host, inst.catalogue());
      DocumentSettings settings;
      settings.managementYear = test::kTradeYear;
      CLSDOCUM d(ws, settings);
      NewHeader h;
      h.type = s == 2 ? "07" : "01";
      h.party = s == 2 ? "F00001" : "C00001";
      h.reason = s == 2 ? "ACQ" : "VEN";
      h.number = 100 + s;
      h.warehouse = "01";
      if (!d.CreaTesta(h)) return 1;
      for (int i = 1; i <= kRows; ++i) {
        const bool ok = d.saveRow(0, [&](xbase::Table& t) {
          return setField(t, "TipoDoc", h.type) && setField(t, "NumOperaz", std::to_string(100 + s)) &&
                 setField(t, "CodAnagr", h.party) && setField(t, "TipoAnagr", s == 2 ? "F" : "C") &&
                 setField(t, "CodCaus", h.reason) && setField(t, "Mag1", i % 3 ? "01" : "02") &&
                 setField(t, "CodArt", i % 4 ? "ART1" : "ART2") && setField(t, "NumRiga", std::to_string(i)) &&
                 setField(t, "Qta", std::to_string(i)) && setField(t, "Prezzo", "1000") && setField(t, "Iva", "22");
        });
        if (!ok) return 2;
        xbase::Table* rows = ws.table(data::tables::kRows);
        const uint32_t last = rows->recNo();
        if (i % 5 == 0 && !d.saveRow(last, [](xbase::Table& t) { return setField(t, "Qta", "2.5"); })) return 3;
        if (i % 7 == 0) {
          if (!rows->goTo(last) || !d.DeleteMov(true)) return 4;
        }
      }
      return 0;
    }));
  }
  for (pid_t p : stations) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station exit " << WEXITSTATUS(status);
  }
  test::expectStockMatchesRows(inst);
}

}  // namespace
}  // namespace fondaco::documents
