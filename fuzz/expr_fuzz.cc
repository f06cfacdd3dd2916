// Any bytes as an expression (and a picture): compiling and evaluating end on every input, with a value
// or an error, within bounded time and memory; a number shown from its stored digits shows as its double.
#include <cstdint>
#include <string>

#include "base/decimal.h"
#include "expr/expr.h"
#include "expr/picture.h"

namespace {

// A few names of each kind, so that inputs reach fields, variables and areas.
class FuzzEnvironment : public fondaco::expr::Environment {
 public:
  FuzzEnvironment() {
    vars_.set("nOld", fondaco::expr::Value::number(5));
    vars_.set("xGet", fondaco::expr::Value::text("abc"));
    vars_.set("lFor", fondaco::expr::Value::logical(true));
  }
  int resolveField(const fondaco::expr::AreaRef& area, std::string_view name) override {
    if (area.number > 1 || (!area.alias.empty() && area.alias != "ARTIC")) return -1;
    if (name == "CodArt" || name == "CODART") return 0;
    if (name == "Qta" || name == "QTA") return 1;
    return -1;
  }
  bool readField(int h, fondaco::expr::Value& out, std::string&) override {
    if (h == 0) out.setText("ART001    ");
    else out.setNumber(3.5, 10, 2);
    return true;
  }
  fondaco::expr::Value* variable(std::string_view name) override { return vars_.find(name); }

 private:
  fondaco::expr::Variables vars_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzEnvironment env;
  std::string text(reinterpret_cast<const char*>(data), size);
  // after a NUL comes a picture applied to the result
  std::string picture;
  if (size_t nul = text.find('\0'); nul != std::string::npos) {
    picture = text.substr(nul + 1);
    text.resize(nul);
  }
  fondaco::expr::Error err;
  auto program = fondaco::expr::Program::compile(text, &env, &err);
  if (!program) return 0;
  fondaco::expr::Value v;
  if (program->evaluate(v, &err)) {
    std::string shown = fondaco::expr::transform(v, picture);
    fondaco::expr::InputMask mask(fondaco::expr::Picture::parse(picture), v.typeLetter(), 10);
    auto back = mask.read(shown);
    (void)back;
    if (v.isNumber()) {
      // the number's stored digits through the picture show as its double does
      const fondaco::expr::Picture p = fondaco::expr::Picture::parse(picture);
      for (int d = 0; d <= 4; ++d) {
        const auto stored = fondaco::dec::formatFixed(v.asNumber(), d);
        int64_t scaled = 0;
        if (!stored || !fondaco::dec::scaled(*stored, d, &scaled)) continue;
        const auto fast = fondaco::expr::transformScaled(scaled, d, p);
        if (fast && *fast != fondaco::expr::transform(fondaco::expr::Value::number(*fondaco::dec::parse(*stored)), p))
          __builtin_trap();
      }
    }
    if (v.isBlock()) {
      fondaco::expr::Value args[2] = {fondaco::expr::Value::number(1), v};
      fondaco::expr::callBlock(v, args, v, &err);
    }
  }
  return 0;
}
