// The stack machine that runs compiled expressions, and the operators' xBase semantics.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/codepage.h"
#include "expr/format.h"
#include "expr/helpers.h"
#include "expr/module.h"

namespace fondaco::expr {

std::shared_ptr<Module> compileModule(std::string_view source, Environment* env, Error* error);

namespace {

constexpr int kMaxDepth = 200;             // nested callback calls before we call it runaway recursion
constexpr size_t kMaxText = kMaxTextBytes;  // longest text a concatenation may build

// Wording of an operator for error messages. Subtraction and negation share "-", and an op that is
// no operator here gives "?".
const char* opText(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::Mod: return "%";
    case Op::Pow: return "**";
    case Op::Neg: return "-";
    case Op::Plus: return "+";
    case Op::Eq: return "=";
    case Op::ExactEq: return "==";
    case Op::Ne: return "!=";
    case Op::Lt: return "<";
    case Op::Le: return "<=";
    case Op::Gt: return ">";
    case Op::Ge: return ">=";
    case Op::In: return "$";
    case Op::Not: return ".NOT.";
    default: return "?";
  }
}

// What a value costs a call that takes or gives it: its text's bytes, its list's elements.
uint64_t weight(const Value& v) {
  // Integer division, so a text shorter than kBytesPerStep costs nothing. Values other than texts
  // and lists weigh 0 as well.
  if (v.isText()) return v.asText().size() / Vm::kBytesPerStep;
  if (v.isList()) return v.asList().size() * Vm::kStepsPerElement;
  return 0;
}

std::string mismatch(Op op) { return std::string("Tipi non compatibili per l'operatore ") + opText(op); }

int maxDec(const Value& a, const Value& b) { return std::max(a.decimals(), b.decimals()); }

// a OP b into a; false with `error` on a type mismatch.
bool arithmetic(Op op, Value& a, const Value& b, std::string& error) {
  // `a` is both the left operand and the result, so its number is copied out before setNumber
  // overwrites it.
  if (a.isNumber() && b.isNumber()) {
    double x = a.asNumber(), y = b.asNumber();
    switch (op) {
      case Op::Add: a.setNumber(x + y, 0, maxDec(a, b)); return true;
      case Op::Sub: a.setNumber(x - y, 0, maxDec(a, b)); return true;
      // The decimals of the factors add up, capped at 9: 2 and 3 decimals give 5, 6 and 6 give 9.
      // A quotient instead shows at least 2.
      case Op::Mul: a.setNumber(x * y, 0, std::min(a.decimals() + b.decimals(), 9)); return true;
      // a zero divisor gives 0, as the program's error handler answers for it
      case Op::Div: a.setNumber(y == 0 ? 0 : x / y, 0, y == 0 ? 0 : std::max(2, maxDec(a, b))); return true;
      // std::fmod keeps the sign of the dividend: -7 % 3 gives -1.
      case Op::Mod: a.setNumber(y == 0 ? 0 : std::fmod(x, y), 0, maxDec(a, b)); return true;
      // The exponent's decimals play no part, just the base's, with 2 as the minimum.
      case Op::Pow: a.setNumber(std::pow(x, y), 0, std::max(2, a.decimals())); return true;
      default: break;
    }
  } else if (a.isText() && b.isText()) {
    // Checked before anything is appended, so an oversized text is not built first. The sum also
    // holds for subtraction, which moves blanks but drops none.
    if ((op == Op::Add || op == Op::Sub) && a.asText().size() + b.asText().size() > kMaxText) {
      error = "testo risultante troppo lungo";
      return false;
    }
    if (op == Op::Add) {
      a.textBuffer().append(b.asText());
      return true;
    }
    if (op == Op::Sub) {
      // the left side's trailing blanks move to the end
      std::string& s = a.textBuffer();
      // "AB  " - "CD": keep is 1, blanks is 4 - 1 - 1 = 2, the text is cut to "AB", then grows to
      // "ABCD" and gets its two blanks back: "ABCD  ". A left side of blanks alone finds no `keep`
      // and counts them all.
      size_t keep = s.find_last_not_of(' ');
      size_t blanks = keep == std::string::npos ? s.size() : s.size() - keep - 1;
      s.resize(s.size() - blanks);
      s.append(b.asText());
      s.append(blanks, ' ');
      return true;
    }
  } else if (a.isDate() && b.isNumber() && (op == Op::Add || op == Op::Sub)) {
    // An empty date stays empty whatever is added to it, and this is no error.
    if (a.asDate() != cal::kEmpty) {
      // The number is cut toward zero, so 1.9 adds one day. The sum stays a double until its range
      // is checked, because casting an out-of-range double to an integer is undefined; a sum
      // outside the range becomes the empty date.
      double d = a.asDate() + (op == Op::Add ? 1 : -1) * std::trunc(b.asNumber());
      a.setDate(d >= 1 && d <= 5373484 ? static_cast<cal::Day>(d) : cal::kEmpty);
    }
    return true;
  } else if (a.isNumber() && b.isDate() && op == Op::Add) {
    // A number may stand on the left of a date for addition alone; number minus date ends in the
    // mismatch below.
    double d = b.asDate() + std::trunc(a.asNumber());
    a.setDate(b.asDate() != cal::kEmpty && d >= 1 && d <= 5373484 ? static_cast<cal::Day>(d) : cal::kEmpty);
    return true;
  } else if (a.isDate() && b.isDate() && op == Op::Sub) {
    a.setNumber(static_cast<double>(a.asDate()) - b.asDate());
    return true;
  }
  // Reached by type pairs without a rule and by operators that a pair does not support, such as
  // text * text, whose branch falls out without returning.
  error = mismatch(op);
  return false;
}

bool comparison(Op op, Value& a, const Value& b, std::string& error) {
  if (op == Op::In) {
    if (!a.isText() || !b.isText()) {
      error = mismatch(op);
      return false;
    }
    // The left text is sought inside the right one. An empty left text is found nowhere, so "" $
    // "ABC" is false.
    bool in = !a.asText().empty() && helpers::findText(b.asText(), a.asText()) != std::string::npos;
    a.setLogical(in);
    return true;
  }
  bool eqOp = op == Op::Eq || op == Op::ExactEq || op == Op::Ne;
  // Nil equals Nil and nothing else, and testing it against another type is no error. With < or >
  // it goes on to compareValues like other values.
  if ((a.isNil() || b.isNil()) && eqOp) {
    bool same = a.isNil() && b.isNil();
    a.setLogical(op == Op::Ne ? !same : same);
    return true;
  }
  bool comparable = false;
  // The exact flag is set for == alone; =, != and the ordering operators share the non-exact
  // comparison.
  int c = compareValues(a, b, op == Op::ExactEq, &comparable);
  // Lists, blocks and objects can be tested for equality but have no order, so < and its kin are
  // refused even when compareValues could compare them.
  if (!comparable || ((a.isList() || a.isBlock() || a.isObject()) && !eqOp)) {
    error = mismatch(op);
    return false;
  }
  bool r = false;
  switch (op) {
    case Op::Eq:
    case Op::ExactEq: r = c == 0; break;
    case Op::Ne: r = c != 0; break;
    case Op::Lt: r = c < 0; break;
    case Op::Le: r = c <= 0; break;
    case Op::Gt: r = c > 0; break;
    case Op::Ge: r = c >= 0; break;
    default: break;
  }
  a.setLogical(r);
  return true;
}

// yyyymmdd, or eight blanks for the empty date, without a temporary string.
void dtosInto(cal::Day d, std::string& out) {
  out.resize(8);
  if (d == cal::kEmpty) {
    std::memset(out.data(), ' ', 8);
    return;
  }
  cal::Ymd y = cal::toYmd(d);
  // Such a year does not fit the four digits written below, so the general conversion takes over.
  if (y.year < 1 || y.year > 9999) {
    out = cal::toDtos(d);
    return;
  }
  int parts[3] = {y.year, y.month, y.day};
  int widths[3] = {4, 2, 2};
  // Digits are written from the end backwards: day, month, year. For 5 March 2024 the day gives
  // '5' then '0', and the text fills up to "20240305".
  char* p = out.data() + 8;
  for (int k = 2; k >= 0; --k) {
    int v = parts[k];
    for (int i = 0; i < widths[k]; ++i) {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
}

Environment& nullEnvironment() {
  static Environment env;  // answers "unknown" to everything; has no state
  return env;
}

}  // namespace

// Runs one chunk on this machine's stack. Parameters come first, then captured values, and the
// operands start at `locals`. On success the value lies in resultSlot_; on failure error() and
// errorPos() tell why and where. The stack is reused by the next run, so a result must be taken
// before then.
bool Vm::run(const std::shared_ptr<const Module>& owner, const Chunk& c, const std::vector<Value>* captured, std::span<Value> args) {
  const Module& m = *owner;
  const size_t locals = static_cast<size_t>(c.locals());
  // The extra slots leave room above the deepest operand: AddField, Call and Send write into
  // st[sp], one past the top, without raising sp first.
  const size_t need = locals + static_cast<size_t>(c.maxStack) + 2;
  if (stack_.size() < need) stack_.resize(need);
  // This pointer holds only while stack_ is not resized. Callbacks run on child_, which has its
  // own stack, so they cannot move this one.
  Value* st = stack_.data();
  // Missing arguments become Nil, surplus ones are ignored. A slot may still hold a value from an
  // earlier run, so it has to be reset.
  for (int i = 0; i < c.params; ++i) {
    if (static_cast<size_t>(i) < args.size()) st[i] = args[i];
    else st[i].setNil();
  }
  if (captured) {
    for (size_t i = 0; i < captured->size(); ++i) st[c.params + i] = (*captured)[i];
  }
  size_t sp = locals;
  resultSlot_ = locals;
  int areasPushed = 0;
  std::string& err = error();
  err.clear();
  const Instr* code = c.code.data();
  const size_t n = c.code.size();

  // Leaves a failed run as it found the environment: areas this run pushed and had not yet popped
  // are popped here. Error exits after the first PushArea have to go through it.
  auto failAt = [&](const Instr& in) {
    errorPos_ = in.pos;
    while (areasPushed-- > 0) env_->popArea();
    return false;
  };

  // The whole chunk is paid for before its first instruction. A callback pays again at each call,
  // and since steps_ is shared with the child machines, nested work drains the same budget.
  if ((*steps_ -= static_cast<long>(n)) < 0) {
    err = "calcolo troppo lungo: interrotto";
    errorPos_ = n ? code[0].pos : 0;
    return false;
  }
  for (size_t pc = 0; pc < n; ++pc) {
    const Instr& in = code[pc];
    switch (in.op) {
      case Op::Const:
        st[sp++].assign(m.constants[in.a]);
        break;
      case Op::Nil:
        st[sp++].setNil();
        break;
      case Op::Field:
        // The field is read straight into the free slot; sp moves up only after the read
        // succeeded.
        if (!env_->readField(in.a, st[sp], err)) return failAt(in);
        ++sp;
        break;
      case Op::Late: {
        const std::string& nm = m.names[in.a];
        // `n` says where to look: 0 is an unqualified name, 0xFFFF a variable alone, any other
        // value an area index plus one, so 3 means areas[2].
        bool varOnly = in.n == 0xFFFF;
        AreaRef none;
        const AreaRef& area = (in.n > 0 && !varOnly) ? m.areas[in.n - 1] : none;
        // A field wins over a variable of the same name. A name qualified by an area does not fall
        // back to variables.
        int h = varOnly ? -1 : env_->resolveField(area, nm);
        if (h >= 0) {
          if (!env_->readField(h, st[sp], err)) return failAt(in);
        } else if (Value* v = area.qualified() ? nullptr : env_->variable(nm)) {
          st[sp] = *v;
        } else {
          err = (area.qualified() ? "Campo sconosciuto: " : "Nome sconosciuto: ") + nm;
          return failAt(in);
        }
        ++sp;
        break;
      }
      case Op::Var:
        // Read through a pointer at run time, so the value is the one the variable has now, not
        // the one it had at compile time.
        st[sp++].assign(*m.vars[in.a]);
        break;
      case Op::Local:
        st[sp++].assign(st[in.a]);
        break;
      case Op::Pop:
        // The value stays in its slot until something overwrites it; JumpIfFalsePop relies on this
        // too.
        --sp;
        break;
      case Op::Add:
      case Op::Sub:
        // the common key shape, text + text, without a call
        if (in.op == Op::Add && st[sp - 2].isText() && st[sp - 1].isText() &&
            st[sp - 2].asText().size() + st[sp - 1].asText().size() <= kMaxText) {
          st[sp - 2].textBuffer().append(st[sp - 1].asText());
          // long texts cost their bytes (checked at the next call or chunk; a chunk is finite)
          *steps_ -= static_cast<long>(st[sp - 1].asText().size() / kBytesPerStep);
          --sp;
          break;
        }
        // Other types and texts that would grow too long land here, so that arithmetic() applies
        // the rules and words the error.
        [[fallthrough]];
      case Op::Mul:
      case Op::Div:
      case Op::Mod:
      case Op::Pow:
        if (!arithmetic(in.op, st[sp - 2], st[sp - 1], err)) return failAt(in);
        --sp;
        break;
      case Op::AddField: {
        Value& a = st[sp - 1];
        // Appends the field's bytes to the text without a temporary value. On false the whole
        // field is read and added the general way, so appendTextField must leave the text
        // untouched when it refuses.
        if (a.isText() && a.asText().size() < kMaxText && env_->appendTextField(in.a, a.textBuffer())) break;
        if (!env_->readField(in.a, st[sp], err)) return failAt(in);
        if (!arithmetic(Op::Add, a, st[sp], err)) return failAt(in);
        break;
      }
      case Op::Neg:
      case Op::Plus: {
        Value& v = st[sp - 1];
        if (!v.isNumber()) {
          err = mismatch(in.op);
          return failAt(in);
        }
        // Negation keeps the number's width and decimals. Unary plus changes nothing and merely
        // insists on a number.
        if (in.op == Op::Neg) v.setNumber(-v.asNumber(), v.width(), v.decimals());
        break;
      }
      case Op::Eq:
      case Op::ExactEq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
      case Op::In:
        // The search reads both texts, so their weight is paid before it starts; the other
        // comparisons are not charged for length.
        if (in.op == Op::In && !spend(weight(st[sp - 2]) + weight(st[sp - 1]))) return failAt(in);
        if (!comparison(in.op, st[sp - 2], st[sp - 1], err)) return failAt(in);
        --sp;
        break;
      case Op::Not:
        if (!st[sp - 1].isLogical()) {
          err = mismatch(in.op);
          return failAt(in);
        }
        st[sp - 1].setLogical(!st[sp - 1].asLogical());
        break;
      case Op::JumpIfFalseKeep:
      case Op::JumpIfTrueKeep:
        if (!st[sp - 1].isLogical()) {
          err = in.op == Op::JumpIfFalseKeep ? "Valore logico atteso per .AND." : "Valore logico atteso per .OR.";
          return failAt(in);
        }
        // The deciding value stays as the result: for .F. .AND. x the top is false, matches
        // JumpIfFalseKeep and jumps past x. Otherwise it is dropped and the right side supplies
        // the result.
        if (st[sp - 1].asLogical() == (in.op == Op::JumpIfTrueKeep)) {
          // One less than the target, because the loop adds one. A target of 0 wraps around and
          // comes back to 0.
          pc = static_cast<size_t>(in.a) - 1;
        } else {
          --sp;
        }
        break;
      case Op::CheckLogical:
        if (!st[sp - 1].isLogical()) {
          err = "Valore logico atteso per .AND./.OR.";
          return failAt(in);
        }
        break;
      case Op::JumpIfFalsePop:
        if (!st[sp - 1].isLogical()) {
          err = "Valore logico atteso come condizione di IIF";
          return failAt(in);
        }
        --sp;
        if (!st[sp].asLogical()) pc = static_cast<size_t>(in.a) - 1;
        break;
      case Op::Jump:
        pc = static_cast<size_t>(in.a) - 1;
        break;
      case Op::Call:
      case Op::CallLate: {
        const Function* f = nullptr;
        if (in.op == Op::Call) {
          f = m.functions[in.a];
        } else {
          const std::string& nm = m.names[in.a];
          // The environment's functions are tried before the standard ones, so a program can
          // replace a standard function by name.
          if (const FunctionTable* t = env_->functions()) f = t->find(nm);
          if (!f) f = FunctionTable::standard().find(nm);
          if (!f) {
            err = "Funzione sconosciuta: " + nm + "()";
            return failAt(in);
          }
        }
        int argc = in.n;
        // A negative maxArgs means there is no upper limit.
        if (argc < f->minArgs || (f->maxArgs >= 0 && argc > f->maxArgs)) {
          err = "Numero di argomenti errato per " + f->name + "()";
          return failAt(in);
        }
        // Arguments occupy st[first] up to st[sp - 1] and the result goes to st[sp], so the
        // function can write its result while still reading them.
        size_t first = sp - static_cast<size_t>(argc);
        uint64_t work = 0;
        for (size_t k = first; k < sp; ++k) work += weight(st[k]);
        // Arguments are paid for before the call and the result after it. Both failures, like the
        // function's own, leave their text in `err`, which then gets the function's name in front.
        if (!spend(work) || !f->fn(*this, std::span<Value>(st + first, static_cast<size_t>(argc)), st[sp]) ||
            !spend(weight(st[sp]))) {
          err = f->name + "(): " + err;
          return failAt(in);
        }
        if ((st[sp].isText() && st[sp].asText().size() > kMaxText) ||
            (st[sp].isList() && st[sp].asList().size() > kMaxListItems)) {
          err = f->name + "(): " + (st[sp].isText() ? "testo risultante troppo lungo" : "lista risultante troppo lunga");
          return failAt(in);
        }
        // Puts the result where the first argument was. Without arguments `first` equals sp and
        // the result is already in place.
        if (argc > 0) swap(st[first], st[sp]);
        sp = first + 1;
        break;
      }
      case Op::MakeList: {
        auto items = std::make_shared<List>();
        size_t first = sp - in.n;
        items->reserve(in.n);
        // The elements are moved out of their slots in source order; the list then takes the place
        // of the first, and an `n` of 0 gives an empty list.
        for (size_t i = first; i < sp; ++i) items->push_back(std::move(st[i]));
        sp = first;
        st[sp++].setList(std::move(items));
        break;
      }
      case Op::MakeBlock: {
        auto cl = std::make_shared<Closure>();
        cl->module = owner;  // a callback value keeps its code alive after the program is gone
        cl->chunk = in.a;
        // Captured slots are copied when the block is made; run() lays them right after the
        // parameters when it is called.
        for (int from : m.chunks[in.a].captureFrom) cl->captured.push_back(st[from]);
        st[sp++].setBlock(std::move(cl));
        break;
      }
      case Op::Index: {
        Value& l = st[sp - 2];
        const Value& i = st[sp - 1];
        if (!l.isList() || !i.isNumber()) {
          err = "Indice applicato a un valore che non \xE8 una lista";
          return failAt(in);
        }
        List& items = l.asList();
        double k = std::trunc(i.asNumber());
        // Indices count from 1 and lose their fraction: 1.9 picks the first element, 0.5 becomes 0
        // and fails. Written as a negation so that NaN fails too.
        if (!(k >= 1 && k <= static_cast<double>(items.size()))) {
          err = "Indice fuori dai limiti: " + toText(i);
          return failAt(in);
        }
        // Copied out before `l` is overwritten, because assigning to `l` may release the very list
        // that holds the element.
        Value picked = items[static_cast<size_t>(k) - 1];
        l = std::move(picked);
        --sp;
        break;
      }
      case Op::Send: {
        // The receiver lies just below its arguments, and the result later takes its slot.
        size_t first = sp - in.n;
        Value& recv = st[first - 1];
        if (!recv.isObject()) {
          err = "Messaggio " + m.names[in.a] + " inviato a un valore che non \xE8 un oggetto";
          return failAt(in);
        }
        // Holds the object alive until the message has been answered, whatever happens to the
        // receiver's slot meanwhile.
        std::shared_ptr<void> keep = recv.ref();
        if (!recv.asObject().send(m.names[in.a], std::span<Value>(st + first, in.n), st[sp], err)) return failAt(in);
        swap(st[first - 1], st[sp]);
        sp = first;
        break;
      }
      case Op::InPlace: {
        // Calls reduced to one instruction: `n` picks the function and `a` carries its constant
        // argument. The top of the stack is rewritten in its own buffer, so no argument slots or
        // result slot are needed.
        Value& v = st[sp - 1];
        switch (static_cast<InPlace>(in.n)) {
          case InPlace::StrZero:
          case InPlace::Str:
            if (!v.isNumber()) {
              err = std::string(static_cast<InPlace>(in.n) == InPlace::Str ? "Str" : "StrZero") +
                    "(): l'argomento 1 deve essere un numero";
              return failAt(in);
            }
            strInto(v.textBuffer(), v.asNumber(), in.a, 0, static_cast<InPlace>(in.n) == InPlace::StrZero);
            break;
          case InPlace::Left:
            if (!v.isText()) {
              err = "Left(): l'argomento 1 deve essere un testo";
              return failAt(in);
            }
            // Cuts but does not pad: Left 4 of "AB" stays "AB".
            if (v.asText().size() > static_cast<size_t>(in.a)) v.textBuffer().resize(static_cast<size_t>(in.a));
            break;
          case InPlace::Upper:
            if (!v.isText()) {
              err = "Upper(): l'argomento 1 deve essere un testo";
              return failAt(in);
            }
            {
              std::string& s = v.textBuffer();
              cp::upperInto(s, s.data());
            }
            break;
          case InPlace::KvD2s:
            if (!v.isDate()) {
              err = "kv_d2s(): l'argomento 1 deve essere una data";
              return failAt(in);
            }
            dtosInto(v.asDate(), v.textBuffer());
            break;
        }
        break;
      }
      case Op::PushArea:
        if (!env_->pushArea(m.areas[in.a], err)) return failAt(in);
        // Counted after the push succeeded, so failAt pops exactly what is open.
        ++areasPushed;
        break;
      case Op::PopArea:
        env_->popArea();
        --areasPushed;
        break;
    }
  }
  return true;
}

bool Vm::spend(uint64_t units) {
  // Capped at one above the whole budget, so that a huge weight fits a long and cannot wrap to a
  // small or negative charge.
  const long n = units > uint64_t(kStepBudget) ? kStepBudget + 1 : static_cast<long>(units);
  if ((*steps_ -= n) < 0) return fail("calcolo troppo lungo: interrotto");
  return true;
}

// Runs a block on a child machine, created at the first call and kept for later ones. Each nesting
// level has its own stack but draws on the same step counter.
bool Vm::callBlock(const Value& block, std::span<Value> args, Value& out) {
  if (!block.isBlock()) return fail("valore che non \xE8 un blocco di codice");
  // Program::evaluate starts at depth 1 and each level adds one, so the machine at depth 200
  // refuses to go deeper.
  if (depth >= kMaxDepth) return fail("troppi richiami annidati di blocchi di codice");
  if (!child_) child_ = std::make_unique<Vm>(env_);
  child_->depth = depth + 1;
  child_->steps_ = steps_;
  auto cl = block.asBlock();
  if (!child_->run(cl->module, cl->module->chunks[cl->chunk], &cl->captured, args)) {
    // The position counts within the block's own run; the outer run then records its own errorPos
    // for the instruction that called.
    return fail(child_->error() + " (nel blocco, posizione " + std::to_string(child_->errorPos()) + ")");
  }
  swap(out, child_->result());
  return true;
}

// --- Program ---

Program::~Program() = default;

// Returns null on failure, with the reason in `error` if one was given. The environment is kept as
// a plain pointer, so it must outlive the program.
std::unique_ptr<Program> Program::compile(std::string_view source, Environment* env, Error* error) {
  Error local;
  // compileModule gets a place for its error even when the caller wants none.
  auto m = compileModule(source, env, error ? error : &local);
  if (!m) return nullptr;
  std::unique_ptr<Program> p(new Program());
  p->module_ = std::move(m);
  p->env_ = env;
  p->vm_ = std::make_unique<Vm>(env ? env : &nullEnvironment());
  if (error) *error = Error{};
  return p;
}

const std::string& Program::source() const { return module_->source; }

// Recognises an expression that does nothing but join fields, perhaps in upper case, and returns
// them in order. Field A, AddField B, InPlace Upper, AddField C gives A and B with `upper` set and
// C without. An empty result means the expression is of another kind.
std::vector<Program::FieldPiece> Program::fieldPieces() const {
  // the instructions run on a stack of joined fields; anything else ends the attempt
  std::vector<std::vector<FieldPiece>> stack;
  for (const Instr& in : module_->chunks[0].code) {
    switch (in.op) {
      case Op::Field:
        stack.push_back({FieldPiece{in.a, false}});
        break;
      case Op::AddField:
        if (stack.empty()) return {};
        stack.back().push_back(FieldPiece{in.a, false});
        break;
      case Op::Add: {
        if (stack.size() < 2) return {};
        std::vector<FieldPiece> right = std::move(stack.back());
        stack.pop_back();
        stack.back().insert(stack.back().end(), right.begin(), right.end());
        break;
      }
      case Op::InPlace:
        if (stack.empty() || static_cast<InPlace>(in.n) != InPlace::Upper) return {};
        for (FieldPiece& p : stack.back()) p.upper = true;
        break;
      default:
        return {};
    }
  }
  // One joined group must remain, since that group is the value of the expression.
  if (stack.size() != 1) return {};
  return stack.front();
}

// Tells whether the result depends on nothing but fields, constants and functions that `pure`
// accepts, and collects the field handles. A field read twice appears twice, and after false the
// list may be partly filled.
bool Program::fieldsReadAlone(const std::function<bool(std::string_view)>& pure, std::vector<int>* handles) const {
  handles->clear();
  // Chunk 0 is the expression itself; further chunks are code blocks, which are not examined here.
  if (module_->chunks.size() != 1) return false;
  for (const Instr& in : module_->chunks[0].code) {
    switch (in.op) {
      case Op::Field:
      case Op::AddField:
        handles->push_back(in.a);
        break;
      case Op::Call: {
        // a standard function, not one a program put in its place under the same name
        const Function* f = module_->functions[static_cast<size_t>(in.a)];
        if (!f || FunctionTable::standard().find(f->name) != f || !pure(f->name)) return false;
        break;
      }
      case Op::Const: case Op::Nil: case Op::Pop:
      case Op::Add: case Op::Sub: case Op::Mul: case Op::Div: case Op::Mod: case Op::Pow: case Op::Neg: case Op::Plus:
      case Op::Eq: case Op::ExactEq: case Op::Ne: case Op::Lt: case Op::Le: case Op::Gt: case Op::Ge: case Op::In:
      case Op::Not: case Op::JumpIfFalseKeep: case Op::JumpIfTrueKeep: case Op::CheckLogical: case Op::JumpIfFalsePop:
      case Op::Jump: case Op::InPlace:
        break;
      default:
        return false;  // variables, other areas, late names, blocks, messages
    }
  }
  return true;
}

// The returned pointer leads into storage that the next evaluation reuses, so the caller has to
// read or copy the value before then. Null means failure.
const Value* Program::evaluate(Error* error) {
  if (vm_->depth > 0) {
    // evaluated again from inside its own evaluation (through the environment): use a fresh machine
    Vm vm(env_ ? env_ : &nullEnvironment());
    // Outlives the local machine, so its address can be returned. The next nested evaluation on
    // the same thread overwrites it.
    static thread_local Value spare;
    if (!vm.run(module_, module_->chunks[0], nullptr, {})) {
      if (error) *error = Error{Error::Kind::Runtime, vm.error(), vm.errorPos()};
      return nullptr;
    }
    swap(spare, vm.result());
    return &spare;
  }
  // Marks the machine as busy, which the test above relies on, and is cleared after the run
  // whether it succeeded or not. Without that reset later evaluations would take the nested path.
  vm_->depth = 1;
  vm_->resetBudget();
  bool ok = vm_->run(module_, module_->chunks[0], nullptr, {});
  vm_->depth = 0;
  if (!ok) {
    if (error) *error = Error{Error::Kind::Runtime, vm_->error(), vm_->errorPos()};
    return nullptr;
  }
  return &vm_->result();
}

bool Program::evaluate(Value& out, Error* error) {
  const Value* v = evaluate(error);
  if (!v) return false;
  // Takes the value out of its slot instead of copying it. The const_cast is legal because both
  // possible sources, the machine's slot and `spare`, are non-const objects.
  swap(out, const_cast<Value&>(*v));
  return true;
}

bool callBlock(const Value& block, std::span<Value> args, Value& out, Error* error, Environment* env) {
  if (!block.isBlock()) {
    if (error) *error = Error{Error::Kind::Runtime, "Il valore non \xE8 un blocco di codice", 0};
    return false;
  }
  auto cl = block.asBlock();
  // The caller's environment comes first, then the one the block was compiled with, then the empty
  // one.
  Environment* e = env ? env : cl->module->env;
  Vm vm(e ? e : &nullEnvironment());
  vm.depth = 1;
  if (!vm.run(cl->module, cl->module->chunks[cl->chunk], &cl->captured, args)) {
    if (error) *error = Error{Error::Kind::Runtime, vm.error(), vm.errorPos()};
    return false;
  }
  swap(out, vm.result());
  return true;
}

// Compiles for a single use. A block returned in `out` stays callable after the program is gone,
// because its closure owns the module.
bool evaluate(std::string_view source, Environment* env, Value& out, Error* error) {
  auto p = Program::compile(source, env, error);
  if (!p) return false;
  return p->evaluate(out, error);
}

}  // namespace fondaco::expr
