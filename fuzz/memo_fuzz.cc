// Any bytes as a memo file (FPT, dBase III or IV DBT) behind a table whose records point into it.
#include <cstdint>
#include <string>

#include "xbase/table.h"

using namespace fondaco::xbase;

namespace {

std::string buildTable(uint8_t version, const uint8_t* ptrs, size_t n) {
  std::string h(32 + 32 + 1, '\0');
  h[0] = char(version);
  h[4] = char(n);
  h[8] = char(h.size());
  h[10] = 11;
  h.replace(32, 4, "NOTE");
  h[32 + 11] = 'M';
  h[32 + 12] = 1;
  h[32 + 16] = 10;
  h[64] = 0x0D;
  for (size_t i = 0; i < n; ++i) {
    std::string num = std::to_string(ptrs[i] % 64);
    h += ' ' + std::string(10 - num.size(), ' ') + num;
  }
  return h + '\x1A';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  static const uint8_t kVersions[] = {0xF5, 0x83, 0x8B};
  const uint8_t version = kVersions[data[0] % 3];
  MemEnv env;
  env.put("t.dbf", buildTable(version, data + 1, 16));
  env.put(version == 0xF5 ? "t.fpt" : "t.dbt", std::string(reinterpret_cast<const char*>(data + 17), size - 17));
  OpenOptions o;
  o.env = &env;
  o.exclusive = true;
  auto t = Table::open("t.dbf", o);
  if (!t) return 0;
  Table& tab = **t;
  for (tab.goTop(); !tab.eof(); tab.skip()) {
    auto m = tab.memo(0);
    // Rewriting reuses or extends blocks; both must stay within what the file can take.
    if (m && m->size() < 4096) (void)tab.setMemo(0, *m + "x");
  }
  (void)tab.pack();
  return 0;
}
