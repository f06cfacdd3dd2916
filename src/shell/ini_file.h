// The settings file (setup.ini, update.ini): sections of keys with string values, read and written without
// losing comments, blank lines, the order of lines, or sections and keys the program does not know.
//
// Section and key names match in any case; values are the bytes after "=", trimmed. Text stays as the file
// holds it (Windows-1252). A line that is neither a section, a key, a comment nor blank is kept as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/file.h"
#include "xbase/status.h"

namespace fondaco::shell {

class IniFile {
 public:
  // Reads the file; a missing file gives an empty settings file that save() creates.
  static xbase::Result<IniFile> load(const std::string& path, xbase::Env* env = nullptr);
  // Parses text (for tests and for files read by other means).
  static IniFile parse(std::string_view text);

  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string get(std::string_view section, std::string_view key, std::string_view fallback) const;
  // Sets a key, in place when it exists, else at the end of its section (created at the end of the file).
  void set(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key; false when there was none.
  bool remove(std::string_view section, std::string_view key);
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  // The file's text as it will be written (CR LF line ends, as the files other programs write).
  std::string text() const;
  // Writes the file: to a temporary file beside it, then renamed over it, so a crash never leaves half a file.
  xbase::Status save() const;
  const std::string& path() const { return path_; }

 private:
  struct Line {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string raw;      // the line as read (without its line end)
    std::string section;  // Section: its name; Key: the section it is in
    std::string key, value;
  };
  // Index of the key's line, or -1.
  int find(std::string_view section, std::string_view key) const;

  std::string path_;
  xbase::Env* env_ = nullptr;
  std::vector<Line> lines_;
  bool bom_ = false;
};

}  // namespace fondaco::shell
