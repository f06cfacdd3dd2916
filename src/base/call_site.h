// Where a log call was made: the caller's file, function and line, filled in by default arguments (what
// std::source_location gives, in a form every compiler we build with supports). Passed down through every
// layer that logs for its caller, so that a record names the function that asked for it.
#pragma once

namespace fondaco {

struct CallSite {
  const char* file;
  const char* function;
  int line;
  static CallSite current(const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
                          int line = __builtin_LINE()) {
    return {file, function, line};
  }
};

}  // namespace fondaco
