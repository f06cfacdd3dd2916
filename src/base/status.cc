// Names of the status kinds for messages.
#include "base/status.h"

namespace fondaco {

// Puts a status into one line: notFound("x") reads "inesistente: x", while a success is just "ok"
// and drops any message. The system error number is not included, so a caller who wants it must
// add it.
std::string Status::toString() const {
  const char* kind = "ok";
  switch (code_) {
    case Code::kOk: return "ok";
    case Code::kNotFound: kind = "inesistente"; break;
    case Code::kCorruption: kind = "file danneggiato"; break;
    case Code::kIoError: kind = "errore di I/O"; break;
    case Code::kInvalidArgument: kind = "rifiutato"; break;
    case Code::kLockConflict: kind = "bloccato"; break;
    case Code::kNotSupported: kind = "non gestito"; break;
    case Code::kReadOnly: kind = "sola lettura"; break;
    case Code::kBroken: kind = "inutilizzabile"; break;
    case Code::kCancelled: kind = "annullato"; break;
  }
  return std::string(kind) + ": " + message_;
}

}  // namespace fondaco
