// Any bytes as an index bag: opening it, walking every tag both ways, seeking, counting, checking, and changing it
// end with a result or an error, never a crash or an endless walk.
#include <cstdint>
#include <string>

#include "xbase/cdx.h"

using namespace fondaco::xbase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemEnv env;
  env.put("t.cdx", std::string(reinterpret_cast<const char*>(data), size));
  auto bag = IndexBag::open(&env, "t.cdx", false, true);
  if (!bag) return 0;
  IndexBag& b = **bag;
  for (size_t i = 0; i < b.tagCount(); ++i) {
    if (i % 2) b.setKind(i, KeyKind::kBinary);
    IndexPosition p;
    int n = 0;
    for (Status s = b.first(i, &p); s && p.valid() && n < 5000; s = b.next(i, &p)) ++n;
    n = 0;
    for (Status s = b.last(i, &p); s && p.valid() && n < 5000; s = b.prev(i, &p)) ++n;
    (void)b.seek(i, "M", 0, &p);
    // counted: along a stretch of keys (here ending at "M", found by halves in its last leaf), from the record
    // numbers alone, through the directory of the leaves
    (void)b.recordsFrom(
        i, "", [](std::string_view key) { return key < std::string_view("M"); },
        [](const uint32_t*, size_t) { return true; });
    (void)b.recordsOf(i, [](const uint32_t*, size_t) { return true; });
    IndexPosition first;
    if (b.first(i, &first) && first.valid()) {
      (void)b.countBetween(i, first, IndexPosition{});
      (void)b.seekNth(i, "", 100, &p);
    }
    (void)b.check(i, nullptr);
    if (b.tag(i).keyLength > 0 && b.beginUpdate()) {
      std::string key(b.tag(i).keyLength, 'Q');
      (void)b.insert(i, key, 7);
      (void)b.remove(i, key, 7);
      (void)b.endUpdate();
    }
  }
  return 0;
}
