// The compiled form of an expression and the machine that runs it (private to src/expr).
//
// The compiler turns a text into a Module: a constant pool, the names and functions it resolved, and one
// chunk of stack-machine code for the expression plus one per callback literal. Each chunk knows how deep
// its stack gets, so a Vm sizes its stack once and never reallocates while a chunk runs; callbacks called
// from functions (EVAL) run on a child Vm. Stack slots keep their text buffers from one evaluation to the
// next, which is what keeps key evaluation free of allocations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expr/expr.h"

namespace fondaco::expr {

enum class Op : uint8_t {
  Const,     // push constants[a]
  Nil,       // push nil
  Field,     // push env field handle a
  Late,      // push the field or variable names[a] (areas[n-1] when n > 0), resolved now
  Var,       // push *vars[a]
  Local,     // push frame slot a
  Pop,       // drop the top
  Add, Sub, Mul, Div, Mod, Pow, Neg, Plus,
  AddField,  // top + field handle a (a field read and an Add in one step)
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, In,
  Not,
  JumpIfFalseKeep,  // .AND.: top must be logical; when false jump to a keeping it, else pop it
  JumpIfTrueKeep,   // .OR.
  CheckLogical,     // top must be logical
  JumpIfFalsePop,   // IIF: pop the condition (must be logical), jump to a when false
  Jump,
  Call,      // functions[a] with n arguments
  CallLate,  // the function names[a] with n arguments, resolved now
  MakeList,  // n items
  MakeBlock, // chunks[a], capturing its captures from this frame
  Index,     // list[index]
  Send,      // receiver:names[a](n arguments)
  InPlace,   // the standard function InPlace(n) on the top, with the constant width a
  PushArea,  // areas[a] becomes current
  PopArea,
};

enum class InPlace : uint16_t { StrZero, Str, Left, Upper, KvD2s };

struct Instr {
  Op op;
  uint16_t n = 0;
  int32_t a = 0;
  int32_t pos = 0;  // source position for run-time errors
};

struct Chunk {
  std::vector<Instr> code;
  int params = 0;
  std::vector<int> captureFrom;  // for each captured slot: its slot in the enclosing frame
  int maxStack = 0;              // deepest expression stack, locals excluded
  int locals() const { return params + static_cast<int>(captureFrom.size()); }
};

struct Module {
  std::string source;
  std::vector<Value> constants;
  std::vector<std::string> names;
  std::vector<const Function*> functions;
  std::vector<AreaRef> areas;
  std::vector<Value*> vars;
  std::vector<Chunk> chunks;  // 0 is the expression itself
  Environment* env = nullptr;
  const FunctionTable* programFunctions = nullptr;
};

struct Closure {
  std::shared_ptr<const Module> module;
  int chunk = 0;
  std::vector<Value> captured;
};

class Vm : public CallContext {
 public:
  explicit Vm(Environment* env) : env_(env) {}
  Environment& env() override { return *env_; }
  bool callBlock(const Value& block, std::span<Value> args, Value& out) override;
  bool spend(uint64_t units) override;

  // Runs a chunk with its locals already in place at stack_[0 .. locals); the result is stack_[locals].
  // On error: false, with error() and errorPos() set.
  bool run(const std::shared_ptr<const Module>& m, const Chunk& c, const std::vector<Value>* captured, std::span<Value> args);
  Value& result() { return stack_[resultSlot_]; }
  int errorPos() const { return errorPos_; }
  int depth = 0;  // nesting of callbacks, to stop runaway recursion
  // Steps one evaluation may take, callbacks included: an instruction each, and for a function call one
  // more for every 8 bytes of text and sixteen for every list element it takes or gives back, so that neither
  // a long run of instructions nor a few calls on huge texts or lists can hang the program.
  static constexpr long kStepBudget = 20'000'000;
  static constexpr unsigned kBytesPerStep = 8;
  static constexpr unsigned kStepsPerElement = 16;  // a list element is a value to copy, often with its text
  void resetBudget() { budget_ = kStepBudget; }

 private:
  Environment* env_;
  std::vector<Value> stack_;
  size_t resultSlot_ = 0;
  int errorPos_ = 0;
  std::unique_ptr<Vm> child_;  // runs callbacks called from functions
  long budget_ = kStepBudget;
  long* steps_ = &budget_;     // the budget of the outermost machine of this evaluation
};

}  // namespace fondaco::expr
