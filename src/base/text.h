// Small text helpers shared by the layers.
#pragma once

#include <string_view>

namespace fondaco {

// The text without leading and trailing blanks and tabs.
inline std::string_view trimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace fondaco
