// The run-time expression language: compile a text once, evaluate it many times.
//
//   Error err;
//   auto prog = Program::compile("TipoDoc+StrZero(NumOperaz,10)", &env, &err);
//   if (!prog) ... err.message, err.position ...
//   const Value* v = prog->evaluate(&err);   // nullptr on a run-time error
//
// Names are resolved through an Environment (fields of the open tables, variables supplied by the caller,
// the program's own functions) once at compile time where they can be; names unknown then are looked up
// again at run time, and fail there. Nothing in the language reaches files, the network or a shell.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/value.h"

namespace fondaco::expr {

struct Error {
  enum class Kind { None, Syntax, Runtime };
  Kind kind = Kind::None;
  std::string message;  // Italian, for the user, in Windows-1252 like all the program's text
  int position = 0;     // 1-based character position in the source, 0 when unknown
  bool ok() const { return kind == Kind::None; }
  // "message (posizione N)", or the message alone.
  std::string describe() const;
};

// Which table facts the standard functions ask the environment for.
enum class TableFact { RecNo, Deleted, Eof, Bof, Found, RecCount };

// A reference to a table written in an expression: alias->name, (21)->name or FIELD->name.
struct AreaRef {
  std::string alias;  // empty with a number or for the current table
  int number = 0;     // (21)->: 21; 0 otherwise
  bool qualified() const { return !alias.empty() || number != 0; }
};

class FunctionTable;

// What expressions see of the program. The default answers know nothing, so a pure expression compiles
// and runs against a plain Environment.
class Environment {
 public:
  virtual ~Environment() = default;

  // A field name: a handle >= 0 for readField, or -1 when there is no such field (now).
  virtual int resolveField(const AreaRef& area, std::string_view name);
  // Reads the field into `out`; false with `error` set when it cannot be read.
  virtual bool readField(int handle, Value& out, std::string& error);

  // Appends a text field's bytes to `out` and returns true; false (appending nothing) for other fields.
  // Optional: it saves a copy per field when keys concatenate fields.
  virtual bool appendTextField(int handle, std::string& out);

  // A variable supplied by the caller: a slot that stays valid as long as the environment, or nullptr.
  virtual Value* variable(std::string_view name);

  // Functions the program adds; the standard library is searched after them.
  virtual const FunctionTable* functions() const { return nullptr; }

  // Facts of the current table, or of the table the area names; false with `error` when unknown.
  virtual bool tableFact(TableFact fact, const AreaRef& area, Value& out, std::string& error);

  // alias->(expression): makes the area current for the expression; popArea puts the previous one back.
  virtual bool pushArea(const AreaRef& area, std::string& error);
  virtual void popArea();
};

// Variables by name (case-insensitive), for environments that hand memory variables to expressions.
class Variables {
 public:
  // The variable's slot, created nil when missing. Slots stay where they are while the object lives.
  Value& set(std::string_view name);
  void set(std::string_view name, Value v) { set(name) = std::move(v); }
  Value* find(std::string_view name);

 private:
  std::map<std::string, std::unique_ptr<Value>, std::less<>> vars_;
};

// What a function gets besides its arguments: the environment, a way to call callbacks, and the
// place for its error message.
class CallContext {
 public:
  virtual ~CallContext() = default;
  virtual Environment& env() = 0;
  // Calls a callback value with arguments; false with error() set when the callback fails.
  virtual bool callBlock(const Value& block, std::span<Value> args, Value& out) = 0;
  std::string& error() { return error_; }
  // Sets the error and returns false, so that functions can `return ctx.fail("...")`.
  bool fail(std::string message) { error_ = std::move(message); return false; }
  // Charges the evaluation for work a function does besides its instructions (the machine already charges
  // a call for the text and list elements it takes and gives back); false, with the error set, once the
  // evaluation has used all it may.
  virtual bool spend(uint64_t units) {
    (void)units;
    return true;
  }

 private:
  std::string error_;
};

// A function callable from expressions. It writes its result into `out` (which may hold an old value to
// reuse) and returns false with ctx.fail(...) on error. Arguments may be modified: they are temporaries.
using NativeFn = bool (*)(CallContext& ctx, std::span<Value> args, Value& out);

// The longest text an expression may build, with "+" or any function, and the most elements of a list:
// beyond them an evaluation stops with "testo risultante troppo lungo" or "lista risultante troppo lunga",
// and the functions that could build more check before they take the memory.
constexpr size_t kMaxTextBytes = size_t(16) << 20;
constexpr size_t kMaxListItems = size_t(1) << 20;

struct Function {
  std::string name;  // as registered; looked up in any case
  NativeFn fn = nullptr;
  int minArgs = 0;
  int maxArgs = 0;  // -1: any number
};

// Functions by name, case-insensitive. A table may chain to a parent searched after it.
class FunctionTable {
 public:
  explicit FunctionTable(const FunctionTable* parent = nullptr) : parent_(parent) {}
  void add(std::string_view name, NativeFn fn, int minArgs, int maxArgs);
  const Function* find(std::string_view name) const;

  // The language's own library: text, number, date and value functions and the program's pure helpers.
  static const FunctionTable& standard();

 private:
  const FunctionTable* parent_;
  std::map<std::string, Function, std::less<>> byName_;  // key: upper-case name
};

struct Module;
class Vm;

class Program {
 public:
  // Compiles `source`. `env` may be null (then only literals, variables given later are unknown, and the
  // standard functions are used); it must outlive the program. Returns nullptr with `error` set.
  static std::unique_ptr<Program> compile(std::string_view source, Environment* env, Error* error);
  ~Program();

  // Evaluates; the result lives in the program until the next evaluation. nullptr on a run-time error.
  const Value* evaluate(Error* error = nullptr);
  // Evaluates into `out` (the value is moved out, so `out`'s buffers are reused on the next call).
  bool evaluate(Value& out, Error* error = nullptr);

  const std::string& source() const;

  // An expression that only joins fields, some of them upper-cased (`Code`, `Upper(Descr)+Code`): its fields'
  // handles in order, so that a caller that knows them to be text can build the result from their bytes.
  // Empty for any other expression.
  struct FieldPiece {
    int handle;
    bool upper;
  };
  std::vector<FieldPiece> fieldPieces() const;
  // The field handles the expression reads, when its value depends on them alone: nothing but fields,
  // constants, operators and the functions `pure` accepts by name (no variable, other area, code block or
  // function whose answer may change between two calls). False for any other expression.
  bool fieldsReadAlone(const std::function<bool(std::string_view name)>& pure, std::vector<int>* handles) const;

 private:
  Program() = default;
  std::shared_ptr<const Module> module_;
  std::unique_ptr<Vm> vm_;
  Environment* env_ = nullptr;
};

// Calls a callback value from C++ (report columns, transfer callbacks). `env` is used for names the
// callback's body could not resolve when compiled; null uses the environment it was compiled with.
bool callBlock(const Value& block, std::span<Value> args, Value& out, Error* error, Environment* env = nullptr);

// Compiles and evaluates in one step, for texts used once.
bool evaluate(std::string_view source, Environment* env, Value& out, Error* error);

}  // namespace fondaco::expr
