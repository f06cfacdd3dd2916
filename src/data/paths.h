// Path templates ("$xDATI\$xGEST\") and their expansion, and the step from the program's "\" paths to the
// file system's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fondaco::data {

// Gives the value of a name used in a template (an application-wide variable, else an application member,
// any case), or nullopt when there is none.
using NameLookup = std::function<std::optional<std::string>(std::string_view name)>;

// KV_CPATH: the template trimmed; each "$" followed by a name (up to the next "$", "\" or the end) becomes the
// trimmed value of that name, or "%" when the name is unknown; then doubled backslashes after the first
// character become one (a leading "\\" of a network path stays). A value may itself hold names; expansion
// stops after 100 replacements, so a name whose value names itself cannot hang the program.
std::string kvCpath(std::string_view templ, const NameLookup& lookup);

// The path as the file system spells it: "\" becomes "/". File names are matched without regard to case
// when files are opened, so the case the template uses does not matter.
std::string toFileSystem(std::string_view path);

// Whether a name that becomes one part of a path (a user id, a management code, a file name read from a
// table) is a plain name: not empty, not "." or "..", without "/", "\\", ":" or control characters. Anything
// else could lead a path out of its folder, and is refused.
bool isPlainName(std::string_view name);

}  // namespace fondaco::data
