// Diagnostic logs.
#include "base/program_text.h"
#include "shell/tracelog.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#if FONDACO_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "base/codepage.h"
#include "base/system_error.h"
#include "expr/format.h"
#include "data/paths.h"
#include "base/text.h"

namespace fondaco::shell {

using data::toFileSystem;

namespace {

constexpr const char* kMasked = "********";

std::string baseOf(const char* file) {
  std::string_view f(file);
  size_t slash = f.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? f : f.substr(slash + 1));
}

// "ns::Class::method(args) const" -> "Class::method": the name a reader of the log looks for.
std::string shortFunction(std::string_view f) {
  size_t paren = f.find('(');
  if (paren != std::string_view::npos) f = f.substr(0, paren);
  size_t space = f.rfind(' ');
  if (space != std::string_view::npos) f = f.substr(space + 1);
  // keep the last two parts of a qualified name
  size_t last = f.rfind("::");
  if (last != std::string_view::npos && last > 0) {
    size_t before = f.rfind("::", last - 1);
    if (before != std::string_view::npos) f = f.substr(before + 2);
  }
  return std::string(f);
}

struct Frame {
  std::string module, function;
  int line = 0;
};

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && d ? shortFunction(d.get()) : std::string(name);
}

std::string moduleOf(uintptr_t pc) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname) return baseOf(info.dli_fname);
  return "?";
}

#if FONDACO_HAVE_LIBBACKTRACE
// The stack with the debugging information the program carries: every frame, inlined ones too, with its
// function and line.
std::vector<Frame> stackFrames() {
  static backtrace_state* state = backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  std::vector<Frame> frames;
  if (!state) return frames;
  backtrace_full(
      state, 1,
      [](void* data, uintptr_t pc, const char*, int line, const char* function) {
        auto* out = static_cast<std::vector<Frame>*>(data);
        out->push_back({moduleOf(pc), function ? demangled(function) : std::string("?"), function ? line : 0});
        return out->size() >= 64 ? 1 : 0;
      },
      [](void*, const char*, int) {}, &frames);
  return frames;
}
#else
// Without the debugging information: the exported names the platform gives, lines unknown (0).
std::vector<Frame> stackFrames() {
  std::vector<Frame> frames;
  void* pcs[64];
  int n = backtrace(pcs, 64);
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(pcs, n), &std::free);
  if (!symbols) return frames;
  for (int i = 1; i < n; ++i) {
    std::string_view s(symbols.get()[i]);  // "module(mangled+0x12) [0x...]"
    size_t open = s.find('('), plus = s.find('+', open == std::string_view::npos ? 0 : open);
    Frame f{baseOf(std::string(s.substr(0, open)).c_str()), "?", 0};
    if (open != std::string_view::npos && plus != std::string_view::npos && plus > open + 1)
      f.function = demangled(std::string(s.substr(open + 1, plus - open - 1)).c_str());
    frames.push_back(std::move(f));
  }
  return frames;
}
#endif

// The callers above the logging call: module, function and line (0 where it is not known). The list starts
// after the frame of `from`, the function that asked for the record; when that frame cannot be found
// (inlined), after the first `ownFrames` frames above this function (the log's own).
std::vector<std::string> callers(const std::string& from, int depth, size_t ownFrames = 2) {
  std::vector<std::string> out;
  if (depth <= 0) return out;
  const std::vector<Frame> named = stackFrames();
  size_t start = std::min(ownFrames, named.size());
  // The caller's name may come without its class ("Start" for "CAPP::Start").
  const std::string qualifiedTail = "::" + from;
  for (size_t i = 0; !from.empty() && i < named.size(); ++i) {
    const std::string& f = named[i].function;
    if (f == from || (f.size() > qualifiedTail.size() &&
                      f.compare(f.size() - qualifiedTail.size(), qualifiedTail.size(), qualifiedTail) == 0)) {
      start = i + 1;
      break;
    }
  }
  for (size_t i = start; i < named.size() && static_cast<int>(out.size()) < depth; ++i) {
    if (named[i].function == "?") continue;  // a library without names: nothing to tell the reader
    out.push_back(std::string(20, ' ') + named[i].module + " -> " + named[i].function + "(" +
                  std::to_string(named[i].line) + ")");
    if (named[i].function == "main") break;
  }
  return out;
}

std::string now(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

bool KV_CALLEDFROM(std::string_view name, bool exact) {
  const std::string wanted = cp::upper(name);
  for (const auto& line : callers("", 64, /*ownFrames=*/1)) {
    // "    module -> function(0)": compare the function's last name part
    size_t arrow = line.find(" -> ");
    std::string function = line.substr(arrow + 4, line.rfind('(') - arrow - 4);
    size_t colons = function.rfind("::");
    std::string last = cp::upper(colons == std::string::npos ? function : function.substr(colons + 2));
    if (exact ? last == wanted : cp::upper(function).find(wanted) != std::string::npos) return true;
  }
  return false;
}

bool isSecretName(std::string_view name) {
  std::string n = cp::lower(name);
  for (const char* s : {"pass", "pwd", "secret", "token", "chiave"}) {
    if (n.find(s) != std::string::npos) return true;
  }
  return false;
}

void LogBook::addSecret(std::string_view secret) {
  std::string s(trimBlanks(secret));
  if (s.empty()) return;
  for (const auto& known : secrets_) {
    if (known == s) return;
  }
  secrets_.push_back(std::move(s));
}

std::string LogBook::mask(std::string_view text) const {
  std::string out(text);
  for (const auto& s : secrets_) {
    for (size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 8)) out.replace(at, s.size(), kMasked);
  }
  return out;
}

std::string LogBook::pathOf(std::string_view file) const {
  std::string dir = toFileSystem(folder_);
  if (dir.empty()) return std::string(file);
  if (dir.back() != '/') dir += '/';
  return dir + std::string(file);
}

void LogBook::dump(const expr::Value& v, std::string& out, int level) const {
  if (level > 8) {
    out += "...";
    return;
  }
  switch (v.type()) {
    case expr::Type::Nil: out += "NIL"; break;
    case expr::Type::Block: out += "block"; break;
    case expr::Type::List: {
      const auto& items = v.asList();
      char head[32];
      std::snprintf(head, sizeof head, "Array(%04zu)", items.size());
      out += head;
      for (size_t i = 0; i < items.size(); ++i) {
        out += "\n" + std::string(3 * (level + 1), ' ') + "[" + std::to_string(i + 1) + "] " + items[i].typeLetter() +
               " ";
        dump(items[i], out, level + 1);
      }
      break;
    }
    case expr::Type::Object: {
      const auto& o = v.asObject();
      out += o.className();
      for (const auto& [name, value] : o.members()) {
        out += "\n" + std::string(3 * (level + 1), ' ') + name + " " + value.typeLetter() + " ";
        if (isSecretName(name)) out += kMasked;
        else if (value.isObject()) out += value.asObject().className();
        else dump(value, out, level + 1);
      }
      break;
    }
    default: out += expr::toText(v); break;
  }
}

std::string LogBook::describe(const expr::Value& v) const {
  std::string body;
  dump(v, body, 0);
  std::string out = "Tipo var: ";
  out += v.typeLetter();
  out += ">>>";
  if (v.isList() || v.isObject()) out += "\n";
  out += body;
  out += "<<<";
  return mask(out);
}

std::string LogBook::header(const CallSite& where, int depth) const {
  std::string out = "[" + baseOf(where.file) + "->" + shortFunction(where.function) + "] (" +
                    std::to_string(where.line) + ") Called From:\n";
  for (const auto& line : callers(shortFunction(where.function), depth)) out += line + "\n";
  out += "Data: " + now("%d-%m-%Y") + "\n";
  out += "Ora: " + now("%H:%M:%S") + "\n";
  out += "Utente: " + std::string(trimBlanks(user_)) + "\n";
  // several copies of the program may write the same log: each record says which one
  out += "Processo: " + std::to_string(::getpid()) + "\n";
  return out;
}

bool LogBook::trace(const std::vector<expr::Value>& values, std::string_view file, int depth,
                    CallSite where) const {
  std::string record = header(where, depth);
  for (const auto& v : values) record += describe(v) + "\n";
  return write(file, record + "\n");
}

bool LogBook::append(std::string_view file, const std::vector<std::string>& lines, CallSite where) const {
  std::string record = header(where, 0);
  for (const auto& l : lines) record += mask(l) + "\n";
  return write(file, record + "\n");
}

bool LogBook::write(std::string_view file, const std::string& record) const {
  std::string path = pathOf(file);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  // Records are Windows-1252 like every text of the program, with CR LF line ends as other tools expect.
  std::string text;
  text.reserve(record.size() + record.size() / 32);
  for (char c : mask(record)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string LogBook::startRun(std::string_view file) {
  const std::string path = pathOf(file);
  const std::string where = folder_.empty() ? std::string("cartella del programma") : folder_;
  struct stat st{};
  if (!folder_.empty()) {
    if (::stat(toFileSystem(folder_).c_str(), &st) != 0) return "la cartella " + where + " non esiste";
    if (!S_ISDIR(st.st_mode)) return where + " non è una cartella"_cp;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return "impossibile scrivere " + path + ": " + sys::errorText(errno);
  held_ = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  // Every running copy holds a shared lock on the log; one that finds nobody else's empties it first.
  struct flock fl{};
  fl.l_whence = SEEK_SET;
  fl.l_start = 0x7FFFFFFF;
  fl.l_len = 1;
  fl.l_type = F_WRLCK;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0 && ::ftruncate(fd, 0) != 0)
    return "impossibile svuotare " + path + ": " + sys::errorText(errno);
  fl.l_type = F_RDLCK;
  ::fcntl(fd, F_OFD_SETLKW, &fl);  // downgrades our own, or waits the moment another copy empties it
  return "";
}

bool LogBook::clear(std::string_view file) const {
  std::error_code ec;
  std::filesystem::remove(pathOf(file), ec);
  return !ec;
}

}  // namespace fondaco::shell
