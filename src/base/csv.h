// CSV as spreadsheets write it (RFC 4180): comma-separated, fields with commas, quotes or line breaks quoted.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace fondaco::csv {

// One field, quoted when it needs to be.
std::string quote(const std::string& field);
std::string row(const std::vector<std::string>& fields);

class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}
  // Reads the next record; false at the end. `line` is the line the record starts on (1-based).
  // A quote left open at the end of the input is an error: `error` is set and false returned.
  bool next(std::vector<std::string>* fields, std::string* error);
  long line() const { return startLine_; }

 private:
  std::istream& in_;
  long nextLine_ = 1;
  long startLine_ = 0;
};

}  // namespace fondaco::csv
