// Values of the run-time expression language: text, number, date, logical, nil, list, callback and object.
//
// A Value is a small tagged struct rather than a variant so that a slot can be overwritten again and again
// without giving back its text buffer: the evaluator keeps its stack of Values between evaluations, and a key
// expression evaluated over a million records reuses the same few strings. Text is Windows-1252 bytes.
// Numbers carry the width and decimals xBase programs attach to them (a field's width, a literal's decimals),
// which Str() and Transform() use when no width is given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/calendar.h"

namespace fondaco::expr {

enum class Type : uint8_t { Nil, Text, Number, Date, Logical, List, Block, Object };

class Value;
using List = std::vector<Value>;
struct Closure;
class CallContext;

// Something a caller hands to expressions (a printer, a screen): messages sent with obj:name(args).
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string className() const = 0;
  // Handles obj:message(args); a message the object does not know returns false with `error` set.
  virtual bool send(std::string_view message, std::span<Value> args, Value& result, std::string& error) = 0;
  // Its members by name, for diagnostic dumps; none by default.
  virtual std::vector<std::pair<std::string, Value>> members() const;
};

class Value {
 public:
  Value() = default;

  static Value text(std::string_view s);
  static Value number(double n, int width = 0, int decimals = 0);
  static Value date(cal::Day d);
  static Value logical(bool b);
  static Value list(List items = {});
  static Value object(std::shared_ptr<Object> o);
  static Value block(std::shared_ptr<const Closure> c);

  Type type() const { return type_; }
  bool isNil() const { return type_ == Type::Nil; }
  bool isText() const { return type_ == Type::Text; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isDate() const { return type_ == Type::Date; }
  bool isLogical() const { return type_ == Type::Logical; }
  bool isList() const { return type_ == Type::List; }
  bool isBlock() const { return type_ == Type::Block; }
  bool isObject() const { return type_ == Type::Object; }

  const std::string& asText() const { return text_; }
  double asNumber() const { return num_; }
  // Width and decimals Str() uses without explicit ones; width 0 means "a computed number" (ten integer digits).
  int width() const { return width_; }
  int decimals() const { return dec_; }
  cal::Day asDate() const { return day_; }
  bool asLogical() const { return logical_; }
  List& asList() const { return *std::static_pointer_cast<List>(ref_); }
  const std::shared_ptr<const Closure> asBlock() const { return std::static_pointer_cast<const Closure>(ref_); }
  Object& asObject() const { return *std::static_pointer_cast<Object>(ref_); }
  const std::shared_ptr<void>& ref() const { return ref_; }

  // In-place setters: they keep the text buffer's capacity, which is what makes repeated evaluation cheap.
  void setNil() { type_ = Type::Nil; dropRef(); }
  void setText(std::string_view s) { type_ = Type::Text; text_.assign(s.data(), s.size()); dropRef(); }
  std::string& textBuffer() { type_ = Type::Text; dropRef(); return text_; }
  void setNumber(double n, int width = 0, int decimals = 0) {
    type_ = Type::Number; num_ = n; width_ = static_cast<int16_t>(width); dec_ = static_cast<int16_t>(decimals); dropRef();
  }
  void setDate(cal::Day d) { type_ = Type::Date; day_ = d; dropRef(); }
  void setLogical(bool b) { type_ = Type::Logical; logical_ = b; dropRef(); }
  void setList(std::shared_ptr<List> l) { type_ = Type::List; ref_ = std::move(l); }
  void setBlock(std::shared_ptr<const Closure> c) { type_ = Type::Block; ref_ = std::const_pointer_cast<Closure>(c); }
  void setObject(std::shared_ptr<Object> o) { type_ = Type::Object; ref_ = std::move(o); }

  // The xBase type letter: C N D L U A B O.
  char typeLetter() const;

  // Member-wise exchange: the evaluator passes results between stack slots this way, buffers and all.
  friend void swap(Value& a, Value& b) noexcept {
    std::swap(a.type_, b.type_);
    std::swap(a.logical_, b.logical_);
    std::swap(a.width_, b.width_);
    std::swap(a.dec_, b.dec_);
    std::swap(a.day_, b.day_);
    std::swap(a.num_, b.num_);
    a.text_.swap(b.text_);
    a.ref_.swap(b.ref_);
  }

  // Copies `v` into this value, reusing this value's text buffer.
  void assign(const Value& v) {
    switch (v.type_) {
      case Type::Text: setText(v.text_); break;
      case Type::Number: setNumber(v.num_, v.width_, v.dec_); break;
      case Type::Date: setDate(v.day_); break;
      case Type::Logical: setLogical(v.logical_); break;
      case Type::Nil: setNil(); break;
      default: *this = v; break;
    }
  }

 private:
  void dropRef() { if (ref_) ref_.reset(); }

  Type type_ = Type::Nil;
  bool logical_ = false;
  int16_t width_ = 0;
  int16_t dec_ = 0;
  cal::Day day_ = 0;
  double num_ = 0;
  std::string text_;
  std::shared_ptr<void> ref_;  // List, Closure or Object
};

// xBase equality and ordering of two values of the same type; texts follow the Italian collation.
// `exact` is the == operator: texts must match byte for byte. Without it a text equals another that it
// begins with, and anything equals the empty text on the right ("ABC" = "AB", "AB" = "").
// Returns <0, 0, >0; `comparable` is false when the types cannot be compared.
int compareValues(const Value& a, const Value& b, bool exact, bool* comparable);

// Whether the value is empty as Empty() says: blank text, zero, empty date, false, nil, empty list.
bool isEmpty(const Value& v);
// A text value without its surrounding blanks ("" for any other value); a number value (0 for any other).
std::string textOf(const Value& v);
double numberOf(const Value& v);

}  // namespace fondaco::expr
