// The DBF header and field descriptors: parsing with every bound checked, and writing for new tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/status.h"
#include "xbase/table.h"

namespace fondaco::xbase::detail {

constexpr size_t kHeaderPrefix = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kVfpBacklink = 263;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEofMarker = 0x1A;
constexpr uint8_t kCodePage1252 = 0x03;

enum class MemoKind { kNone, kFpt, kDbt3, kDbt4 };

struct Layout {
  uint8_t version = 0;
  uint8_t tableFlags = 0;
  uint8_t codePage = 0;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  bool visualFoxPro = false;
  MemoKind memo = MemoKind::kNone;
  std::vector<FieldDef> fields;
};

// Parses the first `bytes` of a table file (at least the whole header). Errors name `path`.
Result<Layout> parseHeader(std::string_view bytes, const std::string& path);

// How many bytes parseHeader needs, from the first 32 bytes; 0 when they are not a DBF header.
size_t headerLengthFromPrefix(std::string_view prefix32);

// Header bytes (terminator included) for a new FoxPro 2.x table with these fields, already validated.
std::string buildHeader(const std::vector<FieldDef>& fields, uint32_t recordCount);

// Checks a field list for a new table; fills widths and offsets of the fixed-width types.
Status validateNewFields(std::vector<FieldDef>& fields);

// Today's date as the header stores the last update: year - 1900, month, day.
void putUpdateDate(char* p);
void putLe16(char* p, uint16_t v);
void putLe32(char* p, uint32_t v);
uint16_t getLe16(const char* p);
uint32_t getLe32(const char* p);
uint32_t getBe32(const char* p);
void putBe32(char* p, uint32_t v);

}  // namespace fondaco::xbase::detail
