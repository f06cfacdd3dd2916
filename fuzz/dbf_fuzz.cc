// Any bytes as a table file: opening, reading every field of every record and checking never crash.
#include <cstdint>
#include <string>

#include "xbase/check.h"
#include "xbase/table.h"

using namespace fondaco::xbase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemEnv env;
  env.put("t.dbf", std::string(reinterpret_cast<const char*>(data), size));
  // A small valid memo file, so memo pointers in the fuzzed records are followed.
  std::string fpt(512, '\0');
  fpt[3] = 10;
  fpt[7] = 64;
  fpt += std::string("\0\0\0\1\0\0\0\5hello", 13) + std::string(64 - 13, '\0');
  env.put("t.fpt", fpt);
  env.put("t.dbt", fpt);
  OpenOptions o;
  o.env = &env;
  o.readOnly = true;
  auto t = Table::open("t.dbf", o);
  if (t) {
    Table& tab = **t;
    int n = 0;
    for (tab.goTop(); !tab.eof() && n < 2000; tab.skip(), ++n)
      for (size_t i = 0; i < tab.fieldCount(); ++i) {
        (void)tab.display(i);
        (void)tab.number(i);
        (void)tab.date(i);
      }
    tab.goBottom();
    tab.skip(-3);
  }
  CheckReport report;
  (void)checkTable("t.dbf", &report, &env, 5);
  // The same bytes opened for writing: an append and a pack must fail cleanly or work.
  o.readOnly = false;
  o.exclusive = true;
  auto w = Table::open("t.dbf", o);
  if (w) {
    (void)(*w)->append();
    (void)(*w)->pack();
  }
  return 0;
}
