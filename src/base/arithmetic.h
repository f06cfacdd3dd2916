// The form's calculator: arithmetic only. Numbers (a dot or a comma as the decimal mark), + - * / and the
// signs × ÷ (code page), parentheses and a leading minus; nothing else, so a formula typed into an input can
// compute an amount but never reach a field, a function or a macro. Bounded in length and nesting.
#pragma once

#include <optional>
#include <string_view>

namespace fondaco {

// The value of the formula, or nullopt when it is not plain arithmetic (or divides by zero, or is too long
// or too deeply nested).
std::optional<double> evaluateArithmetic(std::string_view formula);

}  // namespace fondaco
