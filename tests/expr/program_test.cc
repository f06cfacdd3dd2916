// The compiled form: compile once and evaluate many times, callbacks from C++, objects, late names,
// re-entry, and no allocation per evaluation for the common key shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "expr/format.h"
#include "expr/test_env.h"

// Counts allocations made by this test program, to check the key shapes evaluate without any. (The replaced
// operators pair malloc with free on purpose; GCC at -Os takes free on what operator new returned for a
// mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static std::atomic<long> gAllocations{0};
void* operator new(std::size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace fondaco::expr::testing {
namespace {

TEST(Program, CompiledOnceSeesEachNewValue) {
  TestEnvironment env;
  Value& n = env.vars.set("nCount");
  Error err;
  auto p = Program::compile("StrZero(nCount, 4) + '|'", &env, &err);
  ASSERT_TRUE(p) << err.describe();
  for (int i = 0; i < 3; ++i) {
    n = Value::number(i * 7);
    const Value* v = p->evaluate(&err);
    ASSERT_TRUE(v) << err.describe();
    EXPECT_EQ(v->asText(), strZero(i * 7, 4, 0) + "|");
  }
  EXPECT_EQ(p->source(), "StrZero(nCount, 4) + '|'");
}

TEST(Program, TheBranchNotTakenIsNotEvaluated) {
  TestEnvironment env;
  Value v;
  Error err;
  ASSERT_TRUE(evaluate("IIF(.T., 1, CodArt) + IIF(.F., Prezzo, 2)", &env, v, &err)) << err.describe();
  EXPECT_EQ(v.asNumber(), 3);
  EXPECT_EQ(env.reads, 0);
  ASSERT_TRUE(evaluate(".F. .AND. Attivo", &env, v, &err));
  EXPECT_EQ(env.reads, 0);
  ASSERT_TRUE(evaluate(".T. .AND. Attivo", &env, v, &err));
  EXPECT_EQ(env.reads, 1);
}

TEST(Program, RunTimeErrorsCarryTheirPosition) {
  TestEnvironment env;
  Error err;
  auto p = Program::compile("CodArt + 1", &env, &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->evaluate(&err), nullptr);
  EXPECT_EQ(err.kind, Error::Kind::Runtime);
  EXPECT_EQ(err.position, 8);
  EXPECT_EQ(err.describe(), "Tipi non compatibili per l'operatore + (posizione 8)");
  // the program stays usable after an error
  env.vars.set("nX", Value::number(1));
  auto q = Program::compile("Eval({|x| x / 0}, 3)", &env, &err);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->evaluate(&err)->asNumber(), 0);
}

TEST(Program, EmptyTextDoesNotCompile) {
  Error err;
  EXPECT_EQ(Program::compile("", nullptr, &err), nullptr);
  EXPECT_EQ(err.kind, Error::Kind::Syntax);
  EXPECT_EQ(err.position, 1);
  EXPECT_EQ(Program::compile("   ", nullptr, &err), nullptr);
}

TEST(Program, NamesUnknownAtCompileTimeAreLookedUpWhenEvaluated) {
  TestEnvironment env;
  Error err;
  auto p = Program::compile("nLater * 2", &env, &err);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->evaluate(&err), nullptr);
  EXPECT_EQ(err.message, "Nome sconosciuto: nLater");
  env.vars.set("nLater", Value::number(21));
  const Value* v = p->evaluate(&err);
  ASSERT_TRUE(v) << err.describe();
  EXPECT_EQ(v->asNumber(), 42);
}

TEST(Callbacks, AreCalledFromCodeWithArgumentsAndOutliveTheirProgram) {
  TestEnvironment env;
  Value block;
  Error err;
  {
    // the transfer callbacks' shape: a text compiled into a callback, called with nOld, nNew, lFor
    auto p = Program::compile("{|nOld, nNew, lFor| IIF(lFor, nNew - nOld, CodArt)}", &env, &err);
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->evaluate(block, &err));
  }
  ASSERT_TRUE(block.isBlock());
  Value args[3] = {Value::number(3), Value::number(10), Value::logical(true)};
  Value out;
  ASSERT_TRUE(callBlock(block, args, out, &err)) << err.describe();
  EXPECT_EQ(out.asNumber(), 7);
  EXPECT_EQ(args[0].asNumber(), 3);  // the caller's arguments are left alone
  args[2] = Value::logical(false);
  ASSERT_TRUE(callBlock(block, args, out, &err));
  EXPECT_EQ(out.asText(), "ART001       ");
  EXPECT_FALSE(callBlock(Value::number(1), args, out, &err));
  // a callback that fails reports where
  Value bad;
  ASSERT_TRUE(evaluate("{|x| x + 'a'}", &env, bad, &err));
  EXPECT_FALSE(callBlock(bad, args, out, &err));
  EXPECT_EQ(err.position, 8);
}

// A stand-in for the print engine handed to layout formulas.
class Printer : public Object {
 public:
  std::string className() const override { return "CLSSTADOC"; }
  bool send(std::string_view message, std::span<Value> args, Value& result, std::string& error) override {
    if (message == "CharSay" || message == "charsay") {
      said += toText(args[2]) + "@" + toText(args[0]) + "," + toText(args[1]) + ";";
      result.setLogical(true);
      return true;
    }
    if (message == "nPage") {
      result.setNumber(3);
      return true;
    }
    error = "Messaggio sconosciuto: " + std::string(message);
    return false;
  }
  std::string said;
};

TEST(Objects, ReceiveMessagesWithArguments) {
  TestEnvironment env;
  auto printer = std::make_shared<Printer>();
  env.vars.set("oStaDoc", Value::object(printer));
  Error err;
  Value formula;
  ASSERT_TRUE(evaluate("{|oPrn,nOffRow,nOffCol,xCampo,oStaDoc| oStaDoc:CharSay(nOffRow + 1, nOffCol, Upper(xCampo))}",
                       &env, formula, &err))
      << err.describe();
  Value args[5] = {Value(), Value::number(10), Value::number(4), Value::text("rossi"), Value::object(printer)};
  Value out;
  ASSERT_TRUE(callBlock(formula, args, out, &err)) << err.describe();
  EXPECT_EQ(printer->said, "ROSSI@11,4;");
  Value v;
  ASSERT_TRUE(evaluate("oStaDoc:nPage * 2", &env, v, &err));
  EXPECT_EQ(v.asNumber(), 6);
  EXPECT_FALSE(evaluate("oStaDoc:Nothing()", &env, v, &err));
  EXPECT_EQ(err.message, "Messaggio sconosciuto: Nothing");
  ASSERT_TRUE(evaluate("ValType(oStaDoc) + VAR2CHAR(oStaDoc)", &env, v, &err));
  EXPECT_EQ(v.asText(), "OCLSSTADOC");
}

// A program function that evaluates the very program that called it.
Program* gSelf = nullptr;
bool fnAgain(CallContext& ctx, std::span<Value> a, Value& out) {
  if (a[0].asNumber() <= 0) {
    out.setNumber(0);
    return true;
  }
  ctx.env().variable("nDepth")->setNumber(a[0].asNumber() - 1);
  Error err;
  const Value* v = gSelf->evaluate(&err);
  if (!v) return ctx.fail(err.message);
  out.setNumber(v->asNumber() + 1);
  return true;
}

TEST(Program, CanBeEvaluatedAgainFromInsideItsOwnEvaluation) {
  TestEnvironment env;
  env.own.add("Again", fnAgain, 1, 1);
  env.vars.set("nDepth", Value::number(4));
  Error err;
  auto p = Program::compile("Again(nDepth) + 0", &env, &err);
  ASSERT_TRUE(p);
  gSelf = p.get();
  const Value* v = p->evaluate(&err);
  ASSERT_TRUE(v) << err.describe();
  EXPECT_EQ(v->asNumber(), 4);
}

TEST(Program, KeyShapesEvaluateWithoutAllocating) {
  TestEnvironment env;
  Error err;
  const char* keys[] = {
      "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr",
      "Upper(Descr)+CodArt",
      "kv_d2s(DataOperaz)+CodArt",
      "Left(CodArt,4)+Str(Prezzo,12)",
  };
  for (const char* key : keys) {
    auto p = Program::compile(key, &env, &err);
    ASSERT_TRUE(p) << key;
    // the first evaluations size the buffers, which pass from slot to slot until each is big enough
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(p->evaluate(&err)) << key;
    long before = gAllocations.load();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(p->evaluate(&err));
    EXPECT_EQ(gAllocations.load() - before, 0) << key;
  }
}

}  // namespace
}  // namespace fondaco::expr::testing
