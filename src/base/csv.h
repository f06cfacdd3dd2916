// CSV as spreadsheets write it (RFC 4180): comma-separated (or by another separator: Italian spreadsheets use
// ";"), fields with the separator, quotes or line breaks quoted.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace fondaco::csv {

// One field, quoted when it needs to be (it holds the separator, a quote or a line break); a record's fields.
std::string quote(const std::string& field, char separator = ',');
std::string row(const std::vector<std::string>& fields, char separator = ',');

class Reader {
 public:
  explicit Reader(std::istream& in, char separator = ',') : in_(in), separator_(separator) {}
  // Reads the next record; false at the end. `line` is the line the record starts on (1-based).
  // A quote left open at the end of the input is an error: `error` is set and false returned.
  bool next(std::vector<std::string>* fields, std::string* error);
  long line() const { return startLine_; }

 private:
  std::istream& in_;
  char separator_;
  long nextLine_ = 1;
  long startLine_ = 0;
};

}  // namespace fondaco::csv
