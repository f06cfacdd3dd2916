// What a table tells of its index bag's tags, without the bag itself (src/xbase/cdx.h stays the driver's own).
#pragma once

#include <cstdint>
#include <string>

namespace fondaco::xbase {

// How a tag's keys compare: text in the Italian collation (pad: blanks), or bytes (numbers and dates as
// turned doubles; pad: zero bytes).
enum class KeyKind : uint8_t { kText, kBinary };

struct TagInfo {
  std::string name;  // upper case, at most 10 characters
  std::string keyExpr, forExpr;
  uint16_t keyLength = 0;
  bool unique = false, descending = false;
  KeyKind kind = KeyKind::kText;
  uint32_t header = 0;  // offset of the tag's header in the bag
  uint32_t root = 0;
};

// A place in a tag: the entry `slot` of the leaf at `page`, with its key and record number.
struct IndexPosition {
  uint32_t page = 0;
  int slot = -1;
  std::string key;
  uint32_t recNo = 0;
  bool valid() const { return slot >= 0; }
};

}  // namespace fondaco::xbase
