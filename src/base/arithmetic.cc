// A recursive-descent reader of plain arithmetic.
#include "base/arithmetic.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace fondaco {

namespace {

// Evaluates a typed formula in one left-to-right pass without building a tree. Reader's sum,
// product, unary and primary call each other in order of precedence, primary returning to sum
// inside parentheses, and they all advance the shared pos_. A nullopt at one level is passed up at
// once and ends the evaluation. The length limit also bounds the recursion over repeated signs,
// which depth_ does not count.
constexpr size_t kMaxLength = 1000;
constexpr int kMaxDepth = 64;

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  std::optional<double> all() {
    auto v = sum();
    skipBlanks();
    // Text left over refuses the whole formula: in "2 3" sum stops after the 2 and pos_ stays on
    // the 3.
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool take(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<double> sum() {
    auto v = product();
    while (v) {
      if (take('+')) {
        auto r = product();
        if (!r) return std::nullopt;
        *v += *r;
      } else if (take('-')) {
        auto r = product();
        if (!r) return std::nullopt;
        *v -= *r;
      } else {
        break;
      }
    }
    return v;
  }
  std::optional<double> product() {
    auto v = unary();
    while (v) {
      if (take('*') || take('\xD7')) {
        auto r = unary();
        if (!r) return std::nullopt;
        *v *= *r;
      } else if (take('/') || take('\xF7')) {
        auto r = unary();
        if (!r || *r == 0) return std::nullopt;
        *v /= *r;
      } else {
        break;
      }
    }
    return v;
  }
  std::optional<double> unary() {
    if (take('-')) {
      auto v = unary();
      return v ? std::optional<double>(-*v) : std::nullopt;
    }
    if (take('+')) return unary();
    return primary();
  }
  std::optional<double> primary() {
    if (take('(')) {
      if (++depth_ > kMaxDepth) return std::nullopt;
      auto v = sum();
      --depth_;
      if (!v || !take(')')) return std::nullopt;
      return v;
    }
    skipBlanks();
    std::string digits;
    bool point = false;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c >= '0' && c <= '9') {
        digits += c;
      } else if ((c == '.' || c == ',') && !point) {
        // Both marks become a dot, and a second mark ends the number, so "1.234,5" leaves ",5"
        // unread and is refused.
        digits += '.';
        point = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (digits.empty() || digits == ".") return std::nullopt;
    return std::strtod(digits.c_str(), nullptr);
  }
  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<double> evaluateArithmetic(std::string_view formula) {
  if (formula.size() > kMaxLength) return std::nullopt;
  auto v = Reader(formula).all();
  // A long run of digits or a large product can overflow to infinity, which is refused like a
  // syntax error.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace fondaco
