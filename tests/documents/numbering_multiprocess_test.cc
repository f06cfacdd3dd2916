// Workstations saving documents of the invoice family at the same time, as separate processes on one
// installation: each proposes its number without a lock, as a new document does, and saves it under the
// numbering lock. Every document gets its own number, without gaps, and the counter ends on the last.
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "documents/numbering.h"
#include "installation.h"
#include "support/test_support.h"

namespace fondaco::documents {
namespace {

using data::test::Installation;
using data::test::TestHost;
namespace tables = data::tables;

// Runs the body in a forked process and returns its result as the exit code. _exit skips the exit
// handlers and the output buffers copied from the parent, which would otherwise run or print
// twice.
template <typename F>
pid_t child(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

TEST(NumberingProcesses, SimultaneousSavesGetDistinctNumbersWithoutGaps) {
  Installation inst;
  std::vector<std::map<std::string, std::string>> counters;
  for (const char* t : {"01", "02", "03", "04", "06"}) counters.push_back({{"TipoDoc", t}, {"UltNum", "0"}});
  inst.create(tables::kLastNumbers, true, counters);
  inst.create(tables::kDocuments);
  constexpr int kStations = 4, kEach = 12;
  std::vector<pid_t> stations;
  for (int s = 0; s < kStations; ++s) {
    // Host and workspace are built after the fork, so each station opens its own files and takes
    // its own locks, as a separate workstation would.
    stations.push_back(child([&, s] {
      TestHost host(inst.root());
      host.user = "POS" + std::to_string(s);
      data::Workspace ws(host, inst.catalogue());
      data::TableUse use(ws);
      // Exit code 1 means the table did not open and 2 that a save failed, so the parent's check
      // tells the two apart.
      if (!use.open({tables::shared(tables::kDocuments)})) return 1;
      for (int i = 0; i < kEach; ++i) {
        DocumentNumber d;
        d.type = (s + i) % 2 ? "01" : "04";  // invoices and receipts share one numbering
        // Read without a lock, so two stations can get the same proposal. The true passed to
        // saveNumbered marks it as a proposal, which may move on to the next free number instead
        // of being refused.
        d.number = CREANUMDOC(ws, d.type);
        d.party = "C0000" + std::to_string(s);
        d.partyKind = "C";
        d.date = cal::fromYmd(2027, 1, 10);
        // The record is written from n, the number settled under the lock, and not from the
        // proposal.
        const bool saved = saveNumbered(ws, host.port(), d, true, 2027, [&](const DocumentNumber& n) {
          return use.append(tables::kDocuments, [&](xbase::Table& t) {
            return t.setFromText(static_cast<size_t>(t.fieldIndex("TipoDoc")), n.type).isOk() &&
                   t.setNumber(static_cast<size_t>(t.fieldIndex("NumOperaz")), static_cast<double>(n.number)).isOk() &&
                   t.setFromText(static_cast<size_t>(t.fieldIndex("CodAnagr")), n.party).isOk() &&
                   t.setFromText(static_cast<size_t>(t.fieldIndex("TipoAnagr")), n.partyKind).isOk();
          });
        });
        if (!saved) return 2;
      }
      return 0;
    }));
  }
  for (pid_t pid : stations) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto t = fondaco::test::openTable(inst.dataFile("opera.dbf"));
  ASSERT_EQ(t->recordCount(), uint32_t(kStations * kEach));
  std::set<int> numbers;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    ASSERT_TRUE(t->goTo(r));
    numbers.insert(static_cast<int>(t->number("NumOperaz")));
  }
  // 48 different numbers with 1 as the lowest and 48 as the highest leave no room for a gap.
  ASSERT_EQ(numbers.size(), size_t(kStations * kEach)) << "two documents share a number";
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kStations * kEach);
  auto u = fondaco::test::openTable(inst.dataFile("ultnu.dbf"));
  for (uint32_t r = 1; r <= u->recordCount(); ++r) {
    ASSERT_TRUE(u->goTo(r));
    // All five counters must end on 48, also for the types that no station saved, because the
    // family moves together.
    EXPECT_EQ(static_cast<int>(u->number("UltNum")), kStations * kEach) << u->text(0);
  }
}

}  // namespace
}  // namespace fondaco::documents
