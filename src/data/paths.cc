// Path templates.
#include "data/paths.h"

#include "base/text.h"

namespace fondaco::data {

// Expands path templates, respells paths for the file system and tests single names, with no
// shared state. kvCpath searches again from the left after each replacement, so names inside a
// value are expanded too. With xDATI "C:\D" and xGEST "01", "$xDATI\$xGEST\" becomes "C:\D\01\".
std::string kvCpath(std::string_view templ, const NameLookup& lookup) {
  std::string s(trimBlanks(templ));
  for (int replacements = 0; replacements < 100; ++replacements) {
    size_t dollar = s.find('$');
    if (dollar == std::string::npos) break;
    size_t end = s.find_first_of("$\\", dollar + 1);
    // The ending character stays out of the replaced stretch: in "$xDATI$xGEST" the second name
    // keeps its own "$" for the next round.
    if (end == std::string::npos) end = s.size();
    std::string name = s.substr(dollar + 1, end - dollar - 1);
    auto value = lookup ? lookup(name) : std::nullopt;
    if (value) s.replace(dollar, end - dollar, trimBlanks(*value));
    else s[dollar] = '%';
  }
  for (char& c : s) {
    if (c == '$') c = '%';  // names left after the limit: unknown, as far as the path is concerned
  }
  // doubled backslashes after the first character become one
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i >= 2 && out.back() == '\\') continue;
    out += s[i];
  }
  return out;
}

std::string toFileSystem(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool isPlainName(std::string_view name) {
  name = trimBlanks(name);
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
  }
  return true;
}

}  // namespace fondaco::data
