// Outcome of an operation that can fail (the table driver, the data layer, the shell): failures are returned,
// never thrown, across every library boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fondaco {

class Status {
 public:
  enum class Code {
    kOk = 0,
    kNotFound,         // a file, field or record that does not exist
    kCorruption,       // a file whose content breaks its format
    kIoError,          // the operating system refused a read or write
    kInvalidArgument,  // a value or request the table cannot take (too wide, wrong type, ...)
    kLockConflict,     // another copy holds the file, record or header
    kNotSupported,     // a file variant or operation this driver does not handle
    kReadOnly,         // a write on a table opened read-only
    kBroken,           // an earlier write failed halfway; the handle must be reopened
    kCancelled,        // the caller's progress callback asked to stop
  };

  Status() = default;
  static Status ok() { return {}; }
  static Status notFound(std::string m) { return {Code::kNotFound, std::move(m)}; }
  static Status corruption(std::string m) { return {Code::kCorruption, std::move(m)}; }
  static Status ioError(std::string m) { return {Code::kIoError, std::move(m)}; }
  static Status invalidArgument(std::string m) { return {Code::kInvalidArgument, std::move(m)}; }
  static Status lockConflict(std::string m) { return {Code::kLockConflict, std::move(m)}; }
  static Status notSupported(std::string m) { return {Code::kNotSupported, std::move(m)}; }
  static Status readOnly(std::string m) { return {Code::kReadOnly, std::move(m)}; }
  static Status broken(std::string m) { return {Code::kBroken, std::move(m)}; }
  static Status cancelled(std::string m) { return {Code::kCancelled, std::move(m)}; }

  bool isOk() const { return code_ == Code::kOk; }
  explicit operator bool() const { return isOk(); }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  // "kind: message", for logs and command-line tools.
  std::string toString() const;
  // The operating system's error number behind it (errno), 0 when there is none.
  int systemError() const { return systemError_; }
  Status withSystemError(int errnum) const {
    Status s = *this;
    s.systemError_ = errnum;
    return s;
  }

 private:
  Status(Code c, std::string m) : code_(c), message_(std::move(m)) {}
  Code code_ = Code::kOk;
  std::string message_;
  int systemError_ = 0;
};

// A value or the Status that explains its absence.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status s) : v_(std::move(s)) {}     // NOLINT
  bool isOk() const { return v_.index() == 0; }
  explicit operator bool() const { return isOk(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  T& operator*() { return std::get<0>(v_); }
  Status status() const { return isOk() ? Status::ok() : std::get<1>(v_); }

 private:
  std::variant<T, Status> v_;
};

#define XB_RETURN_IF_ERROR(expr)        \
  do {                                  \
    ::fondaco::Status _s = (expr); \
    if (!_s.isOk()) return _s;          \
  } while (0)

}  // namespace fondaco
