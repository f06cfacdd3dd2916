// Compiler: a hand-written lexer and recursive-descent parser that emit stack-machine code directly.
//
// Precedence, lowest first (as xBase compilers have it):
//   .OR.  <  .AND.  <  .NOT. / !  <  = == != <> #  <  < <= > >= $  <  + -  <  * / %  <  ** ^  <  unary + -
//   <  postfix (calls, list[index], obj:message, alias->name)
// so "!a = b" is !(a = b) and "-2^2" is 4. Names are resolved while parsing: callback parameters first
// (including those of enclosing callbacks, captured by value when the callback value is made), then fields,
// then variables; what is unknown now is compiled as a late lookup that fails at run time if still unknown.
// IIF and .AND./.OR. compile to jumps, so the branch not taken is never evaluated.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "expr/module.h"

namespace fondaco::expr {
namespace {

// Turns an expression text into a Module in one pass, with no syntax tree in between.
// compileModule hands the module's own copy of the text to a Compiler, which pulls one token at a
// time from the Lexer and appends instructions to the current chunk as grammar rules are
// recognised. Chunk 0 holds the main expression and callback bodies get chunks of their own. The
// parser tells the lexer before every read whether an operand may come next, since "[" depends on
// it. The first error is kept, ends the token stream and makes the whole compilation return null,
// so half-built code is never handed out.
enum class Tok {
  End, Number, String, Name, True, False, And, Or, Not,
  LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Pipe, Colon, Arrow,
  Plus, Minus, Star, Slash, Percent, Power,
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Dollar, Bang, Assign, Bad,
};

// One lexical unit. For Bad, text carries the error message instead of source text; number and
// decimals are set only for Number.
struct Token {
  Tok kind = Tok::End;
  int pos = 0;  // 1-based
  std::string text;
  double number = 0;
  int decimals = 0;
};

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string upperName(std::string_view s) { return cp::upper(s); }

// A table number written in the text; numbers no table can have become -1, which names no table.
int areaNumber(double n) { return n >= 1 && n <= 65535 && n == std::trunc(n) ? static_cast<int>(n) : -1; }

// Holds only a view and an index, so a copy is a cheap bookmark: primary() saves one and puts it
// back to reread tokens. The text viewed must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // `operand` tells whether an operand may start here: then "[" opens a text literal, else a subscript.
  Token next(bool operand) {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    Token t;
    t.pos = static_cast<int>(i_) + 1;
    // The end is not consumed, so further calls keep returning End.
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    auto one = [&](Tok k) { ++i_; t.kind = k; return t; };
    auto two = [&](Tok k) { i_ += 2; t.kind = k; return t; };
    char n1 = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    // Tested before the "." branch below, so ".5" is a number while ".T." goes on to the dotted
    // words.
    if (isDigit(c) || (c == '.' && isDigit(n1))) return number(t);
    if (isNameStart(c)) {
      size_t b = i_;
      while (i_ < s_.size() && isNameChar(s_[i_])) ++i_;
      t.kind = Tok::Name;
      t.text.assign(s_.substr(b, i_ - b));
      return t;
    }
    if (c == '"' || c == '\'' || (c == '[' && operand)) {
      char close = c == '[' ? ']' : c;
      // There are no escapes: the first matching close character ends the literal. Text holding
      // one kind of quote has to be written inside another kind, as in "l'anno".
      size_t end = s_.find(close, i_ + 1);
      if (end == std::string_view::npos) {
        t.kind = Tok::Bad;
        t.text = "testo senza chiusura";
        // Moves to the end of the text, as nothing after an unclosed literal can be split
        // reliably.
        i_ = s_.size();
        return t;
      }
      t.kind = Tok::String;
      t.text.assign(s_.substr(i_ + 1, end - i_ - 1));
      i_ = end + 1;
      return t;
    }
    // The word between the two dots must match exactly in any case, without inner spaces. If it is
    // none of the known words, only the first dot is consumed and reported.
    if (c == '.') {
      // .T. .F. .Y. .N. .AND. .OR. .NOT.
      size_t end = s_.find('.', i_ + 1);
      if (end != std::string_view::npos) {
        std::string w = upperName(s_.substr(i_ + 1, end - i_ - 1));
        Tok k = Tok::Bad;
        if (w == "T" || w == "Y") k = Tok::True;
        else if (w == "F" || w == "N") k = Tok::False;
        else if (w == "AND") k = Tok::And;
        else if (w == "OR") k = Tok::Or;
        else if (w == "NOT") k = Tok::Not;
        if (k != Tok::Bad) {
          i_ = end + 1;
          t.kind = k;
          return t;
        }
      }
      t.kind = Tok::Bad;
      t.text = "'.' inatteso";
      ++i_;
      return t;
    }
    switch (c) {
      case '(': return one(Tok::LParen);
      case ')': return one(Tok::RParen);
      case '{': return one(Tok::LBrace);
      case '}': return one(Tok::RBrace);
      case '[': return one(Tok::LBracket);
      case ']': return one(Tok::RBracket);
      case ',': return one(Tok::Comma);
      case '|': return one(Tok::Pipe);
      case '+': return one(Tok::Plus);
      case '%': return one(Tok::Percent);
      case '^': return one(Tok::Power);
      case '/': return one(Tok::Slash);
      case '$': return one(Tok::Dollar);
      case '#': return one(Tok::Ne);
      // Two-character operators are tried first, so "a->b" is always an alias reference; with a
      // space, "a - >b" gives Minus and then Gt.
      case '-': return n1 == '>' ? two(Tok::Arrow) : one(Tok::Minus);
      case '*': return n1 == '*' ? two(Tok::Power) : one(Tok::Star);
      case ':': return n1 == '=' ? two(Tok::Assign) : one(Tok::Colon);
      case '=': return n1 == '=' ? two(Tok::ExactEq) : one(Tok::Eq);
      case '!': return n1 == '=' ? two(Tok::Ne) : one(Tok::Bang);
      case '<':
        if (n1 == '=') return two(Tok::Le);
        if (n1 == '>') return two(Tok::Ne);
        return one(Tok::Lt);
      case '>': return n1 == '=' ? two(Tok::Ge) : one(Tok::Gt);
      default: break;
    }
    t.kind = Tok::Bad;
    t.text = std::string("carattere inatteso '") + c + "'";
    ++i_;
    return t;
  }

 private:
  // Takes the token by value because next() has already set its position. The digits after the
  // point are counted so that the constant remembers how it was written: "1.50" gives 1.5 with
  // decimals 2.
  Token number(Token t) {
    size_t b = i_;
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    int decimals = 0;
    // The point belongs to the number only when a digit follows. In "1.AND.x" the number ends at 1
    // and ".AND." is left for the next token.
    if (i_ < s_.size() && s_[i_] == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1])) {
      ++i_;
      while (i_ < s_.size() && isDigit(s_[i_])) {
        ++i_;
        ++decimals;
      }
    }
    t.kind = Tok::Number;
    t.text.assign(s_.substr(b, i_ - b));
    t.number = std::strtod(t.text.c_str(), nullptr);
    t.decimals = decimals;
    return t;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// The names visible in one chunk while it is being compiled. Slots number the parameters first and
// the captured names after them. The chunk is held by index because nested callbacks append
// further chunks meanwhile.
struct Scope {
  int chunk;
  std::vector<std::string> params;    // upper case
  std::vector<std::string> captured;  // names captured from enclosing scopes, in slot order
};

class Compiler {
 public:
  Compiler(std::string_view src, Environment* env, Module& m) : lex_(src), env_(env), m_(m) {}

  // Meant to run once per Compiler. Scope 0 has no parameters, so the search in localSlot ends
  // there. On success `error` is left untouched.
  bool compile(Error* error) {
    m_.chunks.emplace_back();
    scopes_.push_back(Scope{0, {}, {}});
    // Every rule expects its first token already in tok_, so one must be read before parsing
    // begins.
    advance(true);
    expression();
    // expression() stops at the first token it cannot use; without this check "a b" would compile
    // as just "a".
    if (ok_ && tok_.kind != Tok::End) fail(tok_.pos, "fine dell'espressione attesa");
    if (!ok_) {
      if (error) *error = err_;
      return false;
    }
    return true;
  }

 private:
  // --- tokens ---
  void advance(bool operand) {
    tok_ = lex_.next(operand);
    if (tok_.kind == Tok::Bad) fail(tok_.pos, tok_.text);
  }
  // The default for operandNext is true here and false in expect(), because this one mostly
  // consumes commas and that one closing brackets. Pass it explicitly for other tokens.
  bool accept(Tok k, bool operandNext = true) {
    if (tok_.kind != k) return false;
    advance(operandNext);
    return true;
  }
  void expect(Tok k, const char* what, bool operandNext = false) {
    if (tok_.kind != k) {
      fail(tok_.pos, std::string(what) + " atteso");
      return;
    }
    advance(operandNext);
  }
  // Only the first error is recorded; later ones are usually its consequences. Setting the token
  // to End makes the operator loops stop, but callers still return through their normal path, so
  // code that would loop or push a scope must check ok_.
  void fail(int pos, std::string msg) {
    if (!ok_) return;
    ok_ = false;
    err_.kind = Error::Kind::Syntax;
    err_.position = pos;
    err_.message = "Errore di sintassi: " + msg;
    tok_.kind = Tok::End;  // stop parsing
  }

  // --- code ---
  Chunk& chunk() { return m_.chunks[scopes_.back().chunk]; }
  int here() { return static_cast<int>(chunk().code.size()); }
  // Emits an instruction and records how it moves the stack.
  int emit(Op op, int a, int n, int pos, int stackEffect) {
    chunk().code.push_back(Instr{op, static_cast<uint16_t>(n), a, pos});
    depth_ += stackEffect;
    if (depth_ > chunk().maxStack) chunk().maxStack = depth_;
    return here() - 1;
  }
  // Points a forward jump at the next instruction to be emitted, so it must be called right after
  // the code to be skipped.
  void patch(int at) { chunk().code[at].a = here(); }
  int constant(Value v) {
    m_.constants.push_back(std::move(v));
    return static_cast<int>(m_.constants.size()) - 1;
  }
  int name(std::string_view s) {
    m_.names.emplace_back(s);
    return static_cast<int>(m_.names.size()) - 1;
  }

  // --- grammar ---
  // Nesting is bounded so that a hostile text cannot exhaust the stack of the recursive descent.
  static constexpr int kMaxNesting = 300;  // about 100 levels of parentheses
  // Counts recursion for as long as the object lives, and gives the level back on every return
  // path. A parenthesis costs three levels, one each in expression(), notExpr() and unary(); a
  // further "!" or sign costs one. Users must test ok_ after creating it, since the constructor
  // can only record the failure.
  struct Nest {
    Compiler& c;
    explicit Nest(Compiler& c) : c(c) {
      if (++c.nesting_ > kMaxNesting) c.fail(c.tok_.pos, "espressione troppo annidata");
    }
    ~Nest() { --c.nesting_; }
  };

  void expression() {
    Nest n(*this);
    if (ok_) orExpr();
  }

  void orExpr() {
    andExpr();
    while (ok_ && tok_.kind == Tok::Or) {
      int pos = tok_.pos;
      advance(true);
      // If the left side is true the jump keeps it as the result; otherwise it is dropped and the
      // right side takes its place, hence the -1. "a .OR. b" becomes: a, JumpIfTrueKeep to 4, b,
      // CheckLogical, and index 4 is whatever follows.
      int j = emit(Op::JumpIfTrueKeep, 0, 0, pos, -1);
      andExpr();
      emit(Op::CheckLogical, 0, 0, pos, 0);
      patch(j);
    }
  }

  void andExpr() {
    notExpr();
    while (ok_ && tok_.kind == Tok::And) {
      int pos = tok_.pos;
      advance(true);
      int j = emit(Op::JumpIfFalseKeep, 0, 0, pos, -1);
      notExpr();
      emit(Op::CheckLogical, 0, 0, pos, 0);
      patch(j);
    }
  }

  // Calls itself so that "!!a" works, and takes a whole comparison as its operand. As the lower
  // levels do not know NOT, "a = !b" is a syntax error and needs "a = (!b)".
  void notExpr() {
    Nest n(*this);
    if (!ok_) return;
    if (tok_.kind == Tok::Not || tok_.kind == Tok::Bang) {
      int pos = tok_.pos;
      advance(true);
      notExpr();
      emit(Op::Not, 0, 0, pos, 0);
      return;
    }
    equality();
  }

  // The loop makes comparisons group to the left: "a = b = c" compares the result of a = b with c.
  // The same holds for the other binary levels below.
  void equality() {
    relation();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Eq: op = Op::Eq; break;
        case Tok::ExactEq: op = Op::ExactEq; break;
        case Tok::Ne: op = Op::Ne; break;
        default: return;
      }
      int pos = tok_.pos;
      advance(true);
      relation();
      emit(op, 0, 0, pos, -1);
    }
  }

  void relation() {
    additive();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Lt: op = Op::Lt; break;
        case Tok::Le: op = Op::Le; break;
        case Tok::Gt: op = Op::Gt; break;
        case Tok::Ge: op = Op::Ge; break;
        case Tok::Dollar: op = Op::In; break;
        default: return;
      }
      int pos = tok_.pos;
      advance(true);
      additive();
      emit(op, 0, 0, pos, -1);
    }
  }

  void additive() {
    multiplicative();
    for (;;) {
      Op op;
      if (tok_.kind == Tok::Plus) op = Op::Add;
      else if (tok_.kind == Tok::Minus) op = Op::Sub;
      else return;
      int pos = tok_.pos;
      advance(true);
      // Remembers where the right operand's code starts, to see afterwards whether it was a single
      // instruction.
      int operand = here();
      multiplicative();
      // Applies only if the right operand is one Field instruction, so "a+F" qualifies and "a+F*2"
      // does not. The rewrite keeps the instruction's index, so jumps that end just before it, as
      // in "IIF(c,x,y)+F", still land correctly. The field no longer pushes a value of its own, so
      // depth_ drops by one.
      if (op == Op::Add && ok_ && here() == operand + 1 && chunk().code[operand].op == Op::Field) {
        // "... + Field": read and append in one step
        Instr& f = chunk().code[operand];
        f.op = Op::AddField;
        f.pos = pos;
        depth_ -= 1;
        continue;
      }
      emit(op, 0, 0, pos, -1);
    }
  }

  void multiplicative() {
    power();
    for (;;) {
      Op op;
      if (tok_.kind == Tok::Star) op = Op::Mul;
      else if (tok_.kind == Tok::Slash) op = Op::Div;
      else if (tok_.kind == Tok::Percent) op = Op::Mod;
      else return;
      int pos = tok_.pos;
      advance(true);
      power();
      emit(op, 0, 0, pos, -1);
    }
  }

  // Groups to the left as well: 2^3^2 is (2^3)^2 = 64, not 512. Both sides are unary(), so "2^-1"
  // needs no parentheses.
  void power() {
    unary();
    while (tok_.kind == Tok::Power) {
      int pos = tok_.pos;
      advance(true);
      unary();
      emit(Op::Pow, 0, 0, pos, -1);
    }
  }

  void unary() {
    Nest n(*this);
    if (!ok_) return;
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      bool neg = tok_.kind == Tok::Minus;
      int pos = tok_.pos;
      advance(true);
      // a negative number literal is a constant; unary minus binds tighter than ** anyway
      if (neg && tok_.kind == Tok::Number) {
        Token t = tok_;
        advance(false);
        // Folding the sign gives a single Const instruction, which inPlace() can recognise as a
        // width. postfixTail() must still run, since this path bypasses postfix().
        emit(Op::Const, constant(Value::number(-t.number, 0, t.decimals)), 0, t.pos, 1);
        postfixTail();
        return;
      }
      unary();
      emit(neg ? Op::Neg : Op::Plus, 0, 0, pos, 0);
      return;
    }
    postfix();
  }

  void postfix() {
    primary();
    postfixTail();
  }

  // Loops so that suffixes chain, as in a[1][2]:msg(x).
  void postfixTail() {
    while (ok_) {
      if (tok_.kind == Tok::LBracket) {
        int pos = tok_.pos;
        advance(true);
        expression();
        expect(Tok::RBracket, "']'");
        emit(Op::Index, 0, 0, pos, -1);
      } else if (tok_.kind == Tok::Colon) {
        advance(false);
        if (tok_.kind != Tok::Name) {
          fail(tok_.pos, "nome del messaggio atteso dopo ':'");
          return;
        }
        Token msg = tok_;
        advance(false);
        int argc = 0;
        if (tok_.kind == Tok::LParen) {
          advance(true);
          argc = arguments();
        }
        // The receiver lies under the arguments and the result replaces it, so only argc values
        // disappear. A message without parentheses is sent with no arguments.
        emit(Op::Send, name(msg.text), argc, msg.pos, -argc);
      } else {
        return;
      }
    }
  }

  // Parses arguments after "(" up to and including ")"; empty arguments are nil.
  int arguments(std::vector<int>* starts = nullptr) {
    int argc = 0;
    if (accept(Tok::RParen, false)) return 0;
    for (;;) {
      if (starts) starts->push_back(here());
      if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen) {
        emit(Op::Nil, 0, 0, tok_.pos, 1);
      } else {
        expression();
      }
      ++argc;
      if (accept(Tok::Comma)) continue;
      expect(Tok::RParen, "')' o ','");
      return argc;
    }
  }

  // Compiles one operand, without its suffixes, and leaves one value on the stack.
  void primary() {
    if (!ok_) return;
    Token t = tok_;
    switch (t.kind) {
      case Tok::Number:
        advance(false);
        if (tok_.kind == Tok::Arrow) {  // 21->Campo, as field descriptors write it, is (21)->Campo
          AreaRef area;
          area.number = areaNumber(t.number);
          qualified(area);
          return;
        }
        emit(Op::Const, constant(Value::number(t.number, 0, t.decimals)), 0, t.pos, 1);
        return;
      case Tok::String:
        advance(false);
        emit(Op::Const, constant(Value::text(t.text)), 0, t.pos, 1);
        return;
      case Tok::True:
      case Tok::False:
        advance(false);
        emit(Op::Const, constant(Value::logical(t.kind == Tok::True)), 0, t.pos, 1);
        return;
      case Tok::LParen: {
        advance(true);
        // (21)->Campo: a table by number
        if (tok_.kind == Tok::Number) {
          Token num = tok_;
          Lexer save = lex_;
          advance(false);
          if (tok_.kind == Tok::RParen) {
            advance(false);
            if (tok_.kind == Tok::Arrow) {
              AreaRef area;
              area.number = areaNumber(num.number);
              qualified(area);
              return;
            }
            // Not a table after all, but "(21)" has been read completely, so the constant is
            // emitted here and the token after ")" is already current.
            emit(Op::Const, constant(Value::number(num.number, 0, num.decimals)), 0, num.pos, 1);
            return;
          }
          // More follows inside the parentheses, as in "(2+3)": go back to the number and parse
          // the whole content normally.
          lex_ = save;
          tok_ = num;
        }
        expression();
        while (ok_ && tok_.kind == Tok::Comma) {  // (a, b, c) evaluates all and gives the last
          advance(true);
          // Drops the previous value before the next expression runs, so that exactly one value
          // remains.
          emit(Op::Pop, 0, 0, t.pos, -1);
          expression();
        }
        expect(Tok::RParen, "')'");
        return;
      }
      case Tok::LBrace:
        advance(true);
        if (tok_.kind == Tok::Pipe) {
          block(t.pos);
        } else {
          list(t.pos);
        }
        return;
      case Tok::Name:
        advance(false);
        nameExpr(t);
        return;
      case Tok::End:
        fail(t.pos, "espressione attesa alla fine del testo");
        return;
      default:
        fail(t.pos, "espressione attesa");
        return;
    }
  }

  void list(int pos) {
    int n = 0;
    if (!accept(Tok::RBrace, false)) {
      for (;;) {
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RBrace) emit(Op::Nil, 0, 0, tok_.pos, 1);
        else expression();
        ++n;
        if (accept(Tok::Comma)) continue;
        expect(Tok::RBrace, "'}' o ','");
        break;
      }
    }
    // n elements are replaced by one list: three elements change the depth by -2, and "{}" by +1.
    emit(Op::MakeList, 0, n, pos, 1 - n);
  }

  // Compiles "{|a,b| expr, ...}" into a chunk of its own, then emits in the enclosing chunk the
  // instruction that makes the callback value. With several expressions the last one is the
  // result.
  void block(int pos) {
    advance(false);  // past the first "|"
    Scope scope;
    scope.chunk = static_cast<int>(m_.chunks.size());
    m_.chunks.emplace_back();
    if (tok_.kind != Tok::Pipe) {
      for (;;) {
        if (tok_.kind != Tok::Name) {
          fail(tok_.pos, "nome di parametro atteso");
          return;
        }
        scope.params.push_back(upperName(tok_.text));
        advance(false);
        if (accept(Tok::Comma, false)) continue;
        break;
      }
    }
    expect(Tok::Pipe, "'|'", true);
    if (!ok_) return;
    m_.chunks[scope.chunk].params = static_cast<int>(scope.params.size());
    // Stack depth is counted per chunk, so the body starts from 0 and the enclosing count is put
    // back afterwards.
    int outerDepth = depth_;
    depth_ = 0;
    scopes_.push_back(std::move(scope));
    expression();
    while (ok_ && tok_.kind == Tok::Comma) {
      advance(true);
      emit(Op::Pop, 0, 0, pos, -1);
      expression();
    }
    expect(Tok::RBrace, "'}'");
    int blockChunk = scopes_.back().chunk;
    // The scope must be popped before MakeBlock is emitted, because chunk() follows the innermost
    // scope and the instruction belongs to the enclosing code.
    scopes_.pop_back();
    depth_ = outerDepth;
    emit(Op::MakeBlock, blockChunk, 0, pos, 1);
  }

  // Slot of a callback parameter visible from scope `level`, capturing it through enclosing callbacks.
  int localSlot(size_t level, const std::string& upper) {
    Scope& s = scopes_[level];
    for (size_t i = 0; i < s.params.size(); ++i) {
      if (s.params[i] == upper) return static_cast<int>(i);
    }
    for (size_t i = 0; i < s.captured.size(); ++i) {
      if (s.captured[i] == upper) return static_cast<int>(s.params.size() + i);
    }
    if (level == 0) return -1;
    int outer = localSlot(level - 1, upper);
    // No enclosing callback knows the name, so nothing has been captured at any level and the
    // caller goes on to fields and variables.
    if (outer < 0) return -1;
    s.captured.push_back(upper);
    m_.chunks[s.chunk].captureFrom.push_back(outer);
    return static_cast<int>(s.params.size() + s.captured.size() - 1);
  }

  // What follows the name decides first: with "(" it is a function and with "->" an alias, even if
  // a parameter has the same name. NIL is tested before parameters, so a parameter called nil
  // cannot be read.
  void nameExpr(const Token& t) {
    std::string upper = upperName(t.text);
    if (tok_.kind == Tok::LParen) {
      advance(true);
      call(t, upper);
      return;
    }
    if (tok_.kind == Tok::Arrow) {
      AreaRef area;
      area.alias = upper;
      qualified(area);
      return;
    }
    if (upper == "NIL") {
      emit(Op::Nil, 0, 0, t.pos, 1);
      return;
    }
    int slot = localSlot(scopes_.size() - 1, upper);
    if (slot >= 0) {
      emit(Op::Local, slot, 0, t.pos, 1);
      return;
    }
    variableOrField(t, AreaRef{}, true, true);
  }

  // After "alias->" or "(n)->": a field, or "(expression)" evaluated with that table current.
  void qualified(AreaRef area) {
    int pos = tok_.pos;
    advance(false);  // past "->"
    // FIELD and M are not table names but say where to look: FIELD-> skips the known variables and
    // M-> skips the fields.
    if (area.alias == "FIELD" || area.alias == "_FIELD") {
      if (tok_.kind != Tok::Name) return fail(tok_.pos, "nome di campo atteso dopo FIELD->");
      Token f = tok_;
      advance(false);
      return variableOrField(f, AreaRef{}, true, false);
    }
    if (area.alias == "M" || area.alias == "MEMVAR") {
      if (tok_.kind != Tok::Name) return fail(tok_.pos, "nome di variabile atteso dopo M->");
      Token f = tok_;
      advance(false);
      return variableOrField(f, AreaRef{}, false, true);
    }
    if (tok_.kind == Tok::LParen) {
      advance(true);
      m_.areas.push_back(area);
      // PushArea and PopArea must enclose the expression's code as a pair, and neither changes the
      // value stack. areaContext_ does the same job at compile time, so names resolve against the
      // table that will be current when they are read.
      emit(Op::PushArea, static_cast<int>(m_.areas.size()) - 1, 0, pos, 0);
      areaContext_.push_back(area);  // plain field names inside belong to that table
      expression();
      areaContext_.pop_back();
      expect(Tok::RParen, "')'");
      emit(Op::PopArea, 0, 0, pos, 0);
      return;
    }
    if (tok_.kind != Tok::Name) return fail(tok_.pos, "nome di campo atteso dopo '->'");
    Token f = tok_;
    advance(false);
    variableOrField(f, area, true, false);
  }

  void variableOrField(const Token& t, const AreaRef& given, bool field, bool variable) {
    // An explicit alias wins over the surrounding one: in A->(B->x+y), x is looked up in B and y
    // in A.
    const AreaRef& area = given.qualified() || areaContext_.empty() ? given : areaContext_.back();
    if (field && env_) {
      // A known field hides a variable of the same name. The handle goes into the instruction, so
      // no name search is needed when it runs.
      int h = env_->resolveField(area, t.text);
      if (h >= 0) {
        emit(Op::Field, h, 0, t.pos, 1);
        return;
      }
    }
    if (variable && env_) {
      if (Value* slot = env_->variable(t.text)) {
        // The slot's address is kept, not its value, so each evaluation sees what the variable
        // holds at that time.
        m_.vars.push_back(slot);
        emit(Op::Var, static_cast<int>(m_.vars.size()) - 1, 0, t.pos, 1);
        return;
      }
    }
    // unknown now: looked up again at run time (n: 0 unqualified, 1 + area index, or -1 variable only)
    int n = 0;
    if (area.qualified()) {
      m_.areas.push_back(area);
      n = static_cast<int>(m_.areas.size());
    } else if (!field) {
      n = 0xFFFF;
    }
    emit(Op::Late, name(t.text), n, t.pos, 1);
  }

  // The program's functions come first and can replace standard ones. IIF and IF cannot be
  // replaced, as call() handles them before searching.
  const Function* findFunction(const std::string& upper) {
    if (m_.programFunctions) {
      if (const Function* f = m_.programFunctions->find(upper)) return f;
    }
    return FunctionTable::standard().find(upper);
  }

  void call(const Token& t, const std::string& upper) {
    if (upper == "IIF" || upper == "IF") return conditional(t);
    // The arguments are compiled before the function is looked up, so an unknown name is no syntax
    // error: it becomes CallLate under its original spelling.
    std::vector<int> starts;
    int argc = arguments(&starts);
    if (!ok_) return;
    if (const Function* f = findFunction(upper)) {
      if (inPlace(f, upper, argc, starts, t.pos)) return;
      m_.functions.push_back(f);
      emit(Op::Call, static_cast<int>(m_.functions.size()) - 1, argc, t.pos, 1 - argc);
    } else {
      emit(Op::CallLate, name(t.text), argc, t.pos, 1 - argc);
    }
  }

  // The functions of key expressions with a constant width compile to one instruction that works on the
  // top of the stack in place: StrZero(x, 10), Str(x, 4), Left(x, 8), Upper(x), kv_d2s(x).
  bool inPlace(const Function* f, const std::string& upper, int argc, const std::vector<int>& starts, int pos) {
    if (f != FunctionTable::standard().find(upper)) return false;  // the program replaced it
    InPlace kind;
    if (upper == "UPPER" && argc == 1) {
      kind = InPlace::Upper;
    } else if (upper == "KV_D2S" && argc == 1) {
      kind = InPlace::KvD2s;
    } else if ((upper == "STRZERO" || upper == "STR" || upper == "LEFT") && argc == 2) {
      // the second argument must be a whole-number constant and nothing else
      if (here() != starts[1] + 1) return false;
      const Instr& c = chunk().code[starts[1]];
      if (c.op != Op::Const || !m_.constants[c.a].isNumber()) return false;
      double w = m_.constants[c.a].asNumber();
      // The width travels in the instruction and must be whole, from 1 (0 for LEFT) to 255.
      // StrZero(x,0), Str(x,300) and Left(x,2.5) stay ordinary calls. The negated form also turns
      // away a value that is not a number.
      if (!(w >= (upper == "LEFT" ? 0 : 1) && w <= 255) || w != std::trunc(w)) return false;
      // Takes back the width's Const, so the new instruction gets its index. Jumps that ended
      // there, as in Left(IIF(c,a,b),8), still arrive at the right place.
      chunk().code.pop_back();
      depth_ -= 1;
      kind = upper == "STRZERO" ? InPlace::StrZero : (upper == "STR" ? InPlace::Str : InPlace::Left);
      emit(Op::InPlace, static_cast<int>(w), static_cast<int>(kind), pos, 0);
      return true;
    } else {
      return false;
    }
    emit(Op::InPlace, 0, static_cast<int>(kind), pos, 0);
    return true;
  }

  // Emits: condition, JumpIfFalsePop to else, first branch, Jump to end, else branch. The else
  // part may be left out and then gives nil, but an empty branch, as in IIF(c,,b), is a syntax
  // error because arguments() is not used here.
  void conditional(const Token& t) {
    expression();
    expect(Tok::Comma, "',' dopo la condizione di IIF", true);
    int jElse = emit(Op::JumpIfFalsePop, 0, 0, t.pos, -1);
    expression();
    int jEnd = emit(Op::Jump, 0, 0, t.pos, -1);  // the other branch pushes its own value
    // Must come after the Jump has been emitted, so that a false condition lands on the first
    // instruction of the else branch and not on the Jump.
    patch(jElse);
    if (accept(Tok::Comma)) {
      expression();
    } else {
      emit(Op::Nil, 0, 0, t.pos, 1);
    }
    patch(jEnd);
    expect(Tok::RParen, "')' alla fine di IIF");
  }

  Lexer lex_;
  Environment* env_;
  Module& m_;
  // The one token of lookahead: already read, not yet consumed.
  Token tok_;
  std::vector<Scope> scopes_;
  // Tables of the alias->( ) expressions being parsed, innermost last. It stays in force inside
  // callbacks written there.
  std::vector<AreaRef> areaContext_;
  // Values on the stack at this point of the current chunk, as counted by emit().
  int depth_ = 0;
  int nesting_ = 0;
  // Once false it stays false, and compile() then reports err_.
  bool ok_ = true;
  Error err_;
};

}  // namespace

std::shared_ptr<Module> compileModule(std::string_view source, Environment* env, Error* error) {
  auto m = std::make_shared<Module>();
  m->source.assign(source);
  m->env = env;
  m->programFunctions = env ? env->functions() : nullptr;
  // Reads m->source rather than the caller's text, so the lexer's view points into memory the
  // module owns. The module keeps the env pointer and addresses obtained through it, so the
  // environment must outlive it.
  Compiler c(m->source, env, *m);
  if (!c.compile(error)) return nullptr;
  return m;
}

}  // namespace fondaco::expr
