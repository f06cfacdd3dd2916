// A small CSV reader and writer for exports and imports.
#include "base/csv.h"

namespace fondaco::csv {

std::string quote(const std::string& f, char separator) {
  // The closing NUL ends the set, which find_first_of reads as a C string.
  const char special[] = {separator, '"', '\r', '\n', '\0'};
  if (f.find_first_of(special) == std::string::npos) return f;
  std::string r = "\"";
  for (char c : f) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::string row(const std::vector<std::string>& fields, char separator) {
  std::string r;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) r += separator;
    r += quote(fields[i], separator);
  }
  return r;
}

bool Reader::next(std::vector<std::string>* fields, std::string* error) {
  fields->clear();
  startLine_ = nextLine_;
  std::string cur;
  bool quoted = false, any = false, wasQuoted = false;
  int c;
  while ((c = in_.get()) != EOF) {
    any = true;
    if (quoted) {
      if (c == '"') {
        // Two quotes in a row stand for one; a single one closes the quoted part, and peek leaves
        // the next character unread.
        if (in_.peek() == '"') {
          in_.get();
          cur += '"';
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++nextLine_;
        cur += char(c);
      }
      continue;
    }
    // A quote opens a quoted part only at the start of a field; in ab"c it stays text.
    if (c == '"' && cur.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == separator_) {
      fields->push_back(std::move(cur));
      cur.clear();
      wasQuoted = false;
    } else if (c == '\r') {
      // The LF of a CR LF pair ends the record on the next pass, so the line counts once.
      if (in_.peek() == '\n') continue;
      ++nextLine_;
      fields->push_back(std::move(cur));
      return true;
    } else if (c == '\n') {
      ++nextLine_;
      fields->push_back(std::move(cur));
      return true;
    } else {
      cur += char(c);
    }
  }
  if (quoted) {
    *error = "virgolette non chiuse";
    return false;
  }
  // A last record without a line break has set any and is still returned.
  if (!any) return false;
  fields->push_back(std::move(cur));
  return true;
}

}  // namespace fondaco::csv
