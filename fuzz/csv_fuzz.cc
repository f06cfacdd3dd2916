// Any bytes as a CSV file for import: the reader ends on every input.
#include <cstdint>
#include <sstream>
#include <string>

#include "base/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  fondaco::csv::Reader reader(in);
  std::vector<std::string> row;
  std::string err;
  while (reader.next(&row, &err)) {
    std::string again = fondaco::csv::row(row);
    (void)again;
  }
  return 0;
}
