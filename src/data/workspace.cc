// Table slots and the access operations with their multi-user policy.
//
// Nothing here waits between attempts: a busy file, bag, record or append is tried again at once, a few
// times, and then the user is asked. A record-lock question that nobody answers retries by itself after its
// timeout, so a lock is taken soon after the other workstation lets the record go; an open question that
// nobody answers gives up. Every abandonment reaches the caller as false (or a code), never as an exception.
#include "base/program_text.h"
#include "data/workspace.h"

#include <sys/time.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <filesystem>

#include "base/codepage.h"
#include "base/system_error.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "xbase/table_env.h"

namespace fondaco::data {

namespace fs = std::filesystem;
using expr::Value;
using xbase::Status;
using xbase::Table;

// One work area: an open table with its alias and the relations that start from it. Members are
// destroyed from last to first, so the compiled keys go before the environment they were compiled
// with, and that goes before the table it reads. Keep `table` first.
struct Workspace::Slot {
  std::unique_ptr<Table> table;
  std::string alias;
  std::vector<Relation> relations;
  // the relations' key expressions, compiled over this table's fields
  std::unique_ptr<xbase::TableEnvironment> keyEnv;
  // `keys[i]` is the compiled form of `relations[i]`: setRelations fills both together and
  // followRelations reads both with one index.
  std::vector<std::unique_ptr<expr::Program>> keys;
  bool following = false;  // its children are being moved: a relation back to it does not loop
};

namespace {

constexpr const char* kPlease = "A T T E N Z I O N E   P R E G O";
// The code a busy file has always been reported with: the sharing violation.
constexpr int kImmediateAttempts = 6;

// The open code's table number (its first three characters) and whether it asks for exclusive use.
bool parseCode(std::string_view code, int* n, bool* exclusive) {
  // "012E" gives table 12 with exclusive use and "012" the same table shared; "12" is too short,
  // "0A2" is not a number and "000" is below the first slot.
  if (code.size() < 3) return false;
  int v = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (code[i] < '0' || code[i] > '9') return false;
    // Builds the number digit by digit: for "047" v goes 0, 4, 47.
    v = v * 10 + (code[i] - '0');
  }
  *n = v;
  *exclusive = code.size() >= 4 && (code[3] == 'E' || code[3] == 'e');
  // Both outputs are already written when the range check fails, so a caller must look at the
  // result before using them.
  return v >= 1 && v <= kSlots;
}

// Seconds since midnight with hundredths, as the commit log writes them.
std::string secondsText() {
  // Local wall-clock time: 01:02:03.5 gives 3600 + 120 + 3.5, written "3723.50". The count starts
  // again at midnight, so a commit that crosses it is logged with an end smaller than its start.
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  std::time_t t = tv.tv_sec;
  localtime_r(&t, &tm);
  double s = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + tv.tv_usec / 1e6;
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

std::string currentDirectory() {
  // The error_code form does not throw when the folder cannot be read; the text is then empty,
  // which suits its use in messages and logs.
  std::error_code ec;
  return fs::current_path(ec).string();
}

std::string keyText(const Value& key) {
  return std::string(trimBlanks(expr::toText(key)));
}

}  // namespace

// Three digits with leading zeros, 7 as "007": the form that open codes begin with and that
// aliases from aliasFor end with.
std::string tableNumber(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

Workspace::Workspace(Host& host, std::string catalogue) : host_(host), catalogue_(std::move(catalogue)) {
  // One element more than there are slots, so that a slot's number is its index; element 0 stays
  // empty.
  slots_.resize(kSlots + 1);
}

Workspace::~Workspace() {
  // Closing goes through closeSlot, which logs a failure through the host, so the host must
  // outlive the workspace.
  for (int n = 1; n <= kSlots; ++n) closeSlot(n);
}

WorkspaceEnvironment& Workspace::environment() {
  // Made on first use and kept, so variables set in it by one call are still there for the next
  // expression.
  if (!env_) env_ = std::make_unique<WorkspaceEnvironment>(*this);
  return *env_;
}

// ---------------------------------------------------------------------------------------------------------
// Slots

Workspace::Slot* Workspace::slot(int n) const {
  // An out-of-range number and an empty slot both give null, so callers need a single test.
  if (n < 1 || n > kSlots) return nullptr;
  return slots_[static_cast<size_t>(n)].get();
}

bool Workspace::inUse(int n) const {
  Slot* s = slot(n);
  return s && s->table;
}

Table* Workspace::table(int n) const {
  Slot* s = slot(n);
  return s ? s->table.get() : nullptr;
}

std::string Workspace::alias(int n) const {
  Slot* s = slot(n);
  return s && s->table ? s->alias : std::string();
}

// The lowest slot with that alias, in any case, or 0 when there is none. Free slots are passed
// over.
int Workspace::slotOf(std::string_view a) const {
  for (int n = 1; n <= kSlots; ++n) {
    if (inUse(n) && cp::equalNoCase(slots_[static_cast<size_t>(n)]->alias, a)) return n;
  }
  return 0;
}

// For "dati/fornitori.dbf" in slot 3 the folder and extension go, the stem is cut to seven
// characters and the number added: "fornito003". The number keeps apart two files whose names
// start alike.
std::string Workspace::aliasFor(std::string_view file, int n) {
  size_t slash = file.find_last_of("\\/");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::string stem(trimBlanks(file));
  size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.resize(dot);
  if (stem.size() > 7) stem.resize(7);
  return stem + tableNumber(n);
}

bool Workspace::select(int n) {
  // Zero asks for the lowest free slot. When all are taken the result is false and the current
  // slot does not change. Selecting never opens anything, so the current slot may well be empty.
  if (n == 0) {
    for (int i = 1; i <= kSlots; ++i) {
      if (!inUse(i)) {
        current_ = i;
        return true;
      }
    }
    return false;
  }
  if (n < 1 || n > kSlots) return false;
  current_ = n;
  return true;
}

void Workspace::setDeletedHidden(bool hidden) {
  // Remembered as well as applied, because install gives the same setting to tables opened later.
  deletedHidden_ = hidden;
  for (int n = 1; n <= kSlots; ++n) {
    if (Table* t = table(n)) t->setDeletedHidden(hidden);
  }
}

Status Workspace::openFile(int n, const std::string& path, const std::string& a, bool exclusive) {
  if (n < 1 || n > kSlots) return Status::invalidArgument("area " + std::to_string(n) + " inesistente");
  // Unlike KV_NETDBF, which closes what the slot holds, this refuses an occupied slot.
  if (inUse(n)) return Status::invalidArgument("area " + std::to_string(n) + " già in uso"_cp);
  xbase::OpenOptions o;
  o.exclusive = exclusive;
  o.env = env;
  auto t = Table::open(path, o);
  if (!t) return t.status();
  // The table enters its slot only after its index is open and its first order set. An error
  // before that returns with the slot still empty and the current slot unchanged.
  XB_RETURN_IF_ERROR((*t)->openIndex());
  if ((*t)->tagCount() > 0) XB_RETURN_IF_ERROR((*t)->setOrder(1));
  install(n, std::move(t.value()), a);
  return Status::ok();
}

// Takes ownership of the table and makes its slot the current one. Callers that must keep their
// own selection have to put `current_` back, as ensureCatalogue does.
void Workspace::install(int n, std::unique_ptr<Table> t, const std::string& a) {
  t->setDeletedHidden(deletedHidden_);
  auto s = std::make_unique<Slot>();
  s->table = std::move(t);
  s->alias = a;
  slots_[static_cast<size_t>(n)] = std::move(s);
  current_ = n;
}

Status Workspace::reopen(int n) {
  Slot* s = slot(n);
  if (!s || !s->table) return Status::ok();
  const std::string path = s->table->path();
  const bool exclusive = s->table->exclusive();
  const int order = s->table->order();
  const uint32_t recNo = s->table->recNo();
  const std::vector<Relation> relations = s->relations;
  (void)s->table->close();  // a broken handle may not close cleanly: what it held is dropped with it
  xbase::OpenOptions o;
  o.exclusive = exclusive;
  o.env = env;
  auto t = Table::open(path, o);
  if (!t) {
    trace("riapertura non riuscita " + s->alias + ": " + t.status().message());
    return t.status();
  }
  XB_RETURN_IF_ERROR((*t)->openIndex());
  if (order > 0 && (*t)->tagCount() > 0) (void)(*t)->setOrder(order);
  (*t)->setDeletedHidden(deletedHidden_);
  if (recNo > 0) (void)(*t)->goTo(recNo);
  s->keys.clear();
  s->keyEnv.reset();
  s->table = std::move(t.value());
  setRelations(n, relations);
  return Status::ok();
}

// Closing an empty or out-of-range slot succeeds. A failed close is logged and returned, but the
// slot is emptied all the same, so it can be used again.
Status Workspace::closeSlot(int n) {
  Slot* s = slot(n);
  if (!s || !s->table) return Status::ok();
  Status st = s->table->close();
  if (!st) trace("errore chiusura " + s->alias + ": " + st.message());
  // `s` dangles from here on, which is why the alias was used for the log before this line.
  slots_[static_cast<size_t>(n)].reset();
  // relations of other slots that pointed here go with it
  for (int i = 1; i <= kSlots; ++i) {
    Slot* o = slot(i);
    if (o && std::any_of(o->relations.begin(), o->relations.end(), [n](const Relation& r) { return r.child == n; })) {
      // Works on a copy: setRelations clears the slot's own list before it reads its argument, so
      // handing it that same list would lose every relation.
      auto kept = o->relations;
      std::erase_if(kept, [n](const Relation& r) { return r.child == n; });
      setRelations(i, kept);
    }
  }
  return st;
}

// ---------------------------------------------------------------------------------------------------------
// Messages and logs

void Workspace::trace(const std::string& text, CallSite where) {
  host_.log("Trace.log", {Value::text(text)}, 20, where);
}

int Workspace::alert(const std::string& text, std::vector<std::string> buttons, const std::string& title,
                     int preselected, int timeoutSeconds) {
  ui::Alert a;
  a.text = text;
  // Each semicolon becomes a line break, so "a;b" is shown on two lines; callers may write either
  // form.
  for (char& c : a.text) {
    if (c == ';') c = '\n';
  }
  a.buttons = std::move(buttons);
  a.title = title;
  a.preselected = preselected;
  a.timeoutSeconds = timeoutSeconds;
  return host_.port().alert(a);
}

// ---------------------------------------------------------------------------------------------------------
// The catalogue

bool Workspace::ensureCatalogue() {
  if (inUse(1)) return true;
  // Opening makes slot 1 current, so the caller's selection is put back whether or not the open
  // succeeds. KV_NETDBF takes the path of table 1 from `catalogue_` and not from a row, so this
  // does not call itself again.
  const int previous = current_;
  bool ok = KV_NETDBF(1, false) == kOpened;
  current_ = previous;
  return ok;
}

struct Workspace::CatalogueHold {
  explicit CatalogueHold(Workspace& w) : w(w) {
    if (w.catalogueHolds_++ == 0) w.catalogueRead_ = 0;
  }
  ~CatalogueHold() {
    if (--w.catalogueHolds_ == 0) w.catalogueRead_ = 0;
  }
  Workspace& w;
};

bool Workspace::catalogueRow(int n) {
  if (!ensureCatalogue()) return false;
  Table* t = table(1);
  if (catalogueHolds_ > 0 && catalogueRead_ == n && t->recNo() == static_cast<uint32_t>(n) && !t->eof()) return true;
  if (n < 1 || static_cast<uint32_t>(n) > t->recordCount()) return false;
  if (!t->goTo(static_cast<uint32_t>(n)) || t->eof()) return false;
  catalogueRead_ = n;
  return true;
}

std::string Workspace::catalogueField(const char* name) {
  Table* t = table(1);
  // A missing field, a blank one and a catalogue that is not open all give an empty text.
  int i = t ? t->fieldIndex(name) : -1;
  return i < 0 ? std::string() : std::string(trimBlanks(t->text(static_cast<size_t>(i))));
}

// An empty result means there is no usable path: no such row, no file name, or a name that is not
// a plain one. Table 1 answers without the catalogue, since its path is needed to open the
// catalogue itself.
std::string Workspace::FULLPATH(int n) {
  if (n == 1) return catalogue_;
  if (!catalogueRow(n)) return {};
  std::string file = catalogueField("finome");
  if (file.empty()) return {};
  // a file name read from the catalogue is a name in its folder, never a way out of it
  const std::string name = host_.cpath(file);
  if (!isPlainName(name)) {
    trace("nome di file non valido nel catalogo, riga " + std::to_string(n) + ": " + name);
    return {};
  }
  return host_.cpath(catalogueField("fipath")) + name;
}

std::string Workspace::KV_GETDBF(int n, bool trimmed) {
  if (!catalogueRow(n)) return {};
  Table* t = table(1);
  int i = t->fieldIndex("finome");
  if (i < 0) return {};
  std::string name = cp::upper(t->text(static_cast<size_t>(i)));
  // Untrimmed, the name keeps the blanks that pad the field to its width.
  return trimmed ? std::string(trimBlanks(name)) : name;
}

bool Workspace::makeFolders(const std::string& dir) {
  // each ancestor in turn: an existing folder is found in any case, a missing one is made
  std::string sofar;
  std::string path = toFileSystem(dir);
  bool ok = true;
  size_t at = 0;
  if (!path.empty() && path[0] == '/') {
    // An absolute path starts from the root and is walked from its second character; a relative
    // one starts with `sofar` empty, that is, from the current directory.
    sofar = "/";
    at = 1;
  }
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    // The last part has no slash after it and runs to the end of the text; `at` then becomes size
    // + 1, which ends the loop.
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    at = slash + 1;
    // Doubled or trailing slashes give empty parts, which add nothing to the path.
    if (part.empty() || part == ".") continue;
    std::string next = sofar.empty() ? part : (sofar.back() == '/' ? sofar + part : sofar + "/" + part);
    if (auto existing = xbase::Env::posix()->resolve(next)) {
      // The spelling found on disk is carried on, so a missing subfolder is made inside the
      // existing folder and not in a second one that differs only in case.
      next = *existing;
    } else {
      std::error_code ec;
      // create_directory also returns false, without an error, when the folder already exists, for
      // example because another program has just made it. Only a real error stops the walk.
      if (!fs::create_directory(next, ec) && ec) {
        trace("impossibile creare la cartella " + next + ": " + sys::errorText(ec.value()));
        ok = false;
        break;
      }
    }
    sofar = next;
  }
  return ok;
}

// Walks the whole catalogue and leaves it on the last row read. Rows without a file name are
// skipped, and a folder shared by several tables is handled once.
bool Workspace::KV_VERPATH() {
  if (!ensureCatalogue()) return false;
  Table* t = table(1);
  std::vector<std::string> seen;
  bool ok = true;
  const uint32_t rows = t->recordCount();
  for (uint32_t r = 1; r <= rows; ++r) {
    if (!t->goTo(r)) break;
    if (catalogueField("finome").empty()) continue;
    std::string dir = host_.cpath(catalogueField("fipath"));
    if (dir.empty() || std::find(seen.begin(), seen.end(), dir) != seen.end()) continue;
    seen.push_back(dir);
    // makeFolders stands first so that it still runs after an earlier failure: one folder that
    // cannot be made does not keep the others from being made.
    ok = makeFolders(dir) && ok;
  }
  return ok;
}

bool Workspace::KV_VERPATH(int n) {
  if (!catalogueRow(n)) return false;
  std::string dir = host_.cpath(catalogueField("fipath"));
  // No folder in the row means there is nothing to make, which counts as success.
  return dir.empty() || makeFolders(dir);
}

bool Workspace::KV_VERPATH(const std::string& templ) {
  std::string dir = host_.cpath(templ);
  return dir.empty() || makeFolders(dir);
}

// ---------------------------------------------------------------------------------------------------------
// Opening and closing

bool Workspace::KV_OPEN(OpenList& aOpen, const std::vector<std::string>& codes, Owner owner) {
  // All or nothing: if one code fails, every table in `aOpen` is released, including those the
  // list held before the call. On success the table of the last code is the current one.
  ui::UserPort& port = host_.port();
  port.busy(true);
  for (const std::string& code : codes) {
    int n = 0;
    bool exclusive = false;
    if (!parseCode(code, &n, &exclusive)) {
      trace("codice di apertura non valido: " + code);
      releaseAfterFailure(aOpen, owner);
      port.busy(false);
      return false;
    }
    select(n);
    if (!inUse(n)) {
      // Table 1 is left out because reading its name from the catalogue would itself open the
      // catalogue, shared, ahead of the open asked for here.
      if (n != 1 && host_.hasMainWindow()) {
        std::string name = KV_GETDBF(n, true);
        port.status("opening: " + name);
      }
      const bool ok = KV_NETOPEN(n, exclusive);
      // Set again whatever the open did to the selection, so table n is the current one after a
      // failure too.
      current_ = n;
      if (!ok) {
        releaseAfterFailure(aOpen, owner);
        if (host_.hasMainWindow()) port.status("");
        port.busy(false);
        return false;
      }
    }
    // A number enters the list once, and the owner is recorded once with it. KV_CLOSE takes one
    // reference away for each number in the list, so the two must stay in step even when a code is
    // repeated.
    if (std::find(aOpen.begin(), aOpen.end(), n) == aOpen.end()) {
      aOpen.push_back(n);
      aOpenDbf[static_cast<size_t>(n)].push_back(owner);
    }
  }
  if (host_.hasMainWindow()) port.status("");
  port.busy(false);
  return true;
}

void Workspace::releaseAfterFailure(OpenList& aOpen, Owner owner) {
  KV_CLOSE(aOpen, owner);
  // The list is emptied too: a caller that gives up and still closes its list must not take a second
  // reference away from a table another window of the same owner holds.
  aOpen.clear();
}

// Takes away one of the owner's references per number and closes the table when none is left. With
// owners A, A and B, a close by A leaves A and B and the table stays open. Numbers the owner holds
// no reference to are passed over, so tables opened without an owner, as by openFile, are not
// closed by it.
void Workspace::KV_CLOSE(const OpenList& list, Owner owner) {
  for (int n : list) {
    if (n < 1 || n > kSlots) continue;
    auto& owners = aOpenDbf[static_cast<size_t>(n)];
    auto it = std::find(owners.begin(), owners.end(), owner);
    if (it == owners.end()) continue;
    owners.erase(it);
    if (owners.empty()) closeSlot(n);
  }
}

void Workspace::KV_CLOSE(const std::vector<std::string>& codes, Owner owner) {
  OpenList list;
  for (const auto& c : codes) {
    int n = 0;
    bool exclusive = false;
    // Codes that do not parse are ignored, and the exclusive letter makes no difference to
    // closing.
    if (parseCode(c, &n, &exclusive)) list.push_back(n);
  }
  KV_CLOSE(list, owner);
}

bool Workspace::KV_NETOPEN(int n, bool exclusive) {
  if (n == 1) return KV_NETDBF(1, exclusive) == kOpened;
  CatalogueHold hold(*this);
  std::vector<std::string> files;
  if (catalogueRow(n)) {
    const std::string dir = host_.cpath(catalogueField("fipath"));
    // the names made once: each then stands at its own address, as the table's cache of names asked keys them
    static const std::array<std::string, 25> kIndexFields = [] {
      std::array<std::string, 25> names;
      for (int i = 0; i < 25; ++i) names[size_t(i)] = (i < 9 ? "fintx0" : "fintx") + std::to_string(i + 1);
      return names;
    }();
    files.reserve(kIndexFields.size());
    for (const std::string& name : kIndexFields) {
      std::string tag = catalogueField(name.c_str());
      files.push_back(tag.empty() ? std::string() : dir + tag);
    }
  }
  if (KV_NETDBF(n, exclusive) != kOpened) return false;
  current_ = n;
  if (!KV_NETNTX(files)) {
    host_.log("Trace.log", {Value::text("errore apertura indici:"), Value::number(n)});
    // a table whose indexes could not be attached must not be written without them
    closeSlot(n);
    return false;
  }
  return true;
}

// The error code the open dialog and "openerr.log" give, as the platform the program comes from numbers them:
// 2 file not found, 3 folder not found, 4 too many open files, 32 in use by another user, 5 anything else
// that refuses the file (permission, a folder in its place, a damaged header, an I/O error).
int dosErrorCode(const Status& st, const std::string& fsPath) {
  if (st.code() == Status::Code::kLockConflict) return 32;
  if (st.code() == Status::Code::kNotFound) {
    const size_t slash = fsPath.find_last_of('/');
    // For "/x.dbf" the slash is at position 0; the minimum length of 1 keeps "/" as the folder
    // instead of an empty text.
    const std::string folder = slash == std::string::npos ? "." : fsPath.substr(0, std::max<size_t>(slash, 1));
    // The file was not found, so the folder decides: if it is there the file is what is missing
    // (2), otherwise the folder is (3).
    return xbase::Env::posix()->resolve(folder) ? 2 : 3;
  }
  // EMFILE is the limit of this process and ENFILE that of the whole system; both mean too many
  // open files.
  if (st.systemError() == EMFILE || st.systemError() == ENFILE) return 4;
  return 5;
}

int Workspace::KV_NETDBF(int n, bool exclusive, bool ask, bool offerSkip) {
  if (n < 1 || n > kSlots) return kAbandoned;
  CatalogueHold hold(*this);
  const std::string path = FULLPATH(n);
  const std::string fsPath = toFileSystem(path);
  xbase::Env* e = env ? env : xbase::Env::posix();
  // a missing table is told as such, never tried again; the area's table stays open. A free area learns it
  // from the open itself, which looks for the file anyway.
  auto missing = [&] { return n != 1 && (path.empty() || !e->resolve(fsPath)); };
  auto refuseMissing = [&] {
    std::string text = "Il file non esiste: " + path + "\r\n" + "area: " + std::to_string(n) + "\r\n" +
                       " Current directory: " + currentDirectory();
    trace(text);
    std::string shown = text;
    std::erase(shown, '\r');
    alert(shown);
    return kAbandoned;
  };
  if ((inUse(n) || path.empty()) && missing()) return refuseMissing();
  std::string a = aliasFor(n == 1 ? catalogue_ : (catalogueRow(n) ? catalogueField("finome") : path), n);
  int failures = 0;
  for (;;) {
    xbase::OpenOptions o;
    o.exclusive = exclusive;
    o.env = env;
    if (inUse(n)) closeSlot(n);
    auto t = Table::open(fsPath, o);
    if (t) {
      install(n, std::move(t.value()), a);
      return kOpened;
    }
    const Status st = t.status();
    if (failures == 0 && st.code() == Status::Code::kNotFound && missing()) return refuseMissing();
    // Every failure is counted, logged and tried again, busy or not (a permission set right, a share
    // connected, lets the next attempt through); the code is the one the program has always shown for it.
    const int code = dosErrorCode(st, fsPath);
    ++failures;
    trace("errore apertura file: " + path + " area: " + std::to_string(n) + " " + st.message());
    host_.log("openerr.log", {Value::text("errore apertura file: " + path + " area: " + std::to_string(n)),
                              Value::text(" Errore DOS: " + std::to_string(code) + " (" + st.message() + ")"),
                              Value::text(std::string(" Exclusive: ") + (exclusive ? ".T." : ".F.")),
                              Value::text(" Current directory: " + currentDirectory())});
    if (failures < 3) continue;
    if (!ask) return kAbandoned;
    const std::string text = std::string(kPlease) + "\nImpossibile aprire il file:\n" + path;
    if (offerSkip) {
      int answer = alert(text, {"Riprova", "Annulla", "Salta"}, "Attenzione", 1, 0);
      if (answer == 1) {
        failures = 0;
        continue;
      }
      return answer == 2 ? kAbandoned : answer == 3 ? kSkipped : kDialogClosed;
    }
    // the code, and the reason in words that the code alone does not give on this platform
    int answer = alert(text + "\nErrore DOS: " + std::to_string(code) + " (" + st.message() + ")",
                       {"Riprova", "Annulla"}, "Attenzione", 2, 60);
    if (answer == 1) {
      failures = 0;
      continue;
    }
    return answer == 2 ? kAbandoned : kDialogClosed;
  }
}

bool Workspace::KV_NETNTX(const std::vector<std::string>& files) {
  Table* t = table(current_);
  if (!t) return false;
  // With the index already attached only the first order is set, and the tag check below is not
  // repeated. A table without tags has no order to set and counts as success.
  if (t->hasIndex()) return t->tagCount() == 0 || t->setOrder(1).isOk();
  int failures = 0;
  for (;;) {
    Status s = t->openIndex();
    if (s) break;
    // Only a lock conflict is worth another attempt. Any other error is shown once and the caller
    // gets false, on which KV_NETOPEN closes the table.
    if (s.code() != Status::Code::kLockConflict) {
      trace("errore apertura indici di " + t->path() + ": " + s.message());
      alert("Impossibile aprire gli indici del file:\n" + t->path() + "\n" + s.message(), {"&OK"}, "Attenzione",
            1, 0);
      return false;
    }
    if (++failures < 3) continue;
    std::string bag = t->path();
    // Swaps the last four characters for the bag's extension, "dati/clienti.dbf" becoming
    // "DATI/CLIENTI.CDX". The name is only shown in the question; nothing is opened by it.
    bag = cp::upper(bag.substr(0, bag.size() >= 4 ? bag.size() - 4 : bag.size()) + ".cdx");
    int answer = alert(std::string(kPlease) + ";Impossibile aprire gli indici del file:;" + t->path() + ";" + bag,
                       {"Riprova", "Annulla"}, "Attenzione", 1, 0);
    if (answer != 1) return false;
    failures = 0;
  }
  // A problem noted by an index that did open is only traced; the table stays usable.
  if (!t->indexProblem().empty()) trace(t->indexProblem());
  // The compound bag holds every tag the catalogue lists; one it lacks is said in the trace, since the
  // orders after it are not the ones the program counts on until a verification adds it.
  for (const std::string& f : files) {
    const size_t cut = f.find_last_of("\\/");
    // KV_NETOPEN puts the folder before each tag, so only what follows the last slash is compared.
    const std::string tag = cut == std::string::npos ? f : f.substr(cut + 1);
    if (!tag.empty() && t->hasIndex() && !t->hasTag(tag)) {
      trace("indice mancante in " + t->path() + ": " + tag);
    }
  }
  return t->tagCount() == 0 || t->setOrder(1).isOk();
}

void Workspace::KV_COMMIT(bool all, bool soon) {
  auto flushOne = [&](int n) {
    Table* t = table(n);
    if (!t) return;
    const std::string start = lTraceCommit ? secondsText() : std::string();
    Status s = soon ? t->flushSoon() : t->flush();
    if (!s) trace("errore scrittura " + alias(n) + ": " + s.message());
    if (lTraceCommit) {
      host_.log("commit.log",
                {Value::text(host_.userId()), Value::text(alias(n)), Value::text("Start: " + start),
                 Value::text("End: " + secondsText()), Value::logical(all)},
                10);
    }
  };
  if (!all) {
    flushOne(current_);
    return;
  }
  for (int n = 1; n <= kSlots; ++n) flushOne(n);
}

// ---------------------------------------------------------------------------------------------------------
// Locks and stamps

bool Workspace::KV_BLOCCATO(bool keep) {
  Table* t = table(current_);
  if (!t) return false;
  if (t->eof()) {
    if (!quietEndOfFile) {
      std::string text = "Tentativo di lock su End-of-File; File: " + alias(current_) + " " +
                         std::to_string(current_) + " indice: " + std::to_string(t->order()) +
                         " lastrec()=" + std::to_string(t->recordCount());
      alert(text);
      trace(text);
    }
    return false;
  }
  // the table's name is worked out only when there is someone to tell
  return lockAsking(*t, t->recNo(), [this] { return describe(current_); }, keep);
}

std::string Workspace::describe(int n) {
  // the catalogue's description names a table for people ("tabella codici IVA"), its alias for the logs
  std::string text;
  // Uses the catalogue only if it is already open; otherwise the alias alone names the table.
  if (Table* cat = table(1)) {
    const uint32_t at = cat->recNo();
    if (catalogueRow(n)) text = catalogueField("descriz");
    (void)cat->goTo(at);
  }
  return text.empty() ? alias(n) : text + " (" + alias(n) + ")";
}

bool Workspace::lockAsking(Table& t, uint32_t r, const std::string& name, bool keep) {
  return lockAsking(t, r, [&name] { return name; }, keep);
}

bool Workspace::lockAsking(Table& t, uint32_t r, const std::function<std::string()>& nameOf, bool keep) {
  int failures = 0;
  std::string name;
  for (;;) {
    ++lockAttempts_;
    Status s = t.lockRecord(r, keep);
    if (s) return true;
    if (name.empty()) name = nameOf();
    if (s.code() != Status::Code::kLockConflict) {
      trace("errore blocco record " + name + " rec." + std::to_string(r) + ": " + s.message());
      return false;
    }
    if (++failures < kImmediateAttempts) continue;
    int answer = alert("Record del file " + name + " bloccato da altro utente",
                       {"Ritenta", "Abbandona (alcune informazioni non saranno aggiornate)"}, "Record bloccato", 1,
                       15);
    if (answer == 1) {
      host_.log("NoLock.log", {Value::text("Record non bloccato! " + name + " rec." + std::to_string(r) +
                                           " user: " + host_.userId())});
      failures = 0;
      continue;
    }
    t.unlockAll();
    return false;
  }
}

bool Workspace::KV_LOCKAPPEND() {
  Table* t = table(current_);
  if (!t) return false;
  int failures = 0;
  for (;;) {
    Status s = t->append();
    if (s) break;
    if (s.code() != Status::Code::kLockConflict) {
      trace("errore aggiunta record " + alias(current_) + ": " + s.message());
      alert("Impossibile aggiungere un record al file " + alias(current_) + ":\n" + s.message(), {"&OK"},
            "Attenzione", 1, 0);
      return false;
    }
    // Five conflicts are tried again and the sixth asks, the same number of attempts as for a
    // record lock.
    if (++failures <= 5) continue;
    int answer = alert("Record bloccato da altro utente", {"Ritenta", "Abbandona"}, "Attenzione", 1, 0);
    if (answer == 1) {
      failures = 0;
      continue;
    }
    t->unlockAll();
    return false;
  }
  // The appended record is the current one, so the insertion stamp falls on it.
  RECLOG("I");
  return true;
}

void Workspace::RECLOG(std::string_view mode, bool withUser) {
  Table* t = table(current_);
  if (!t || t->eof()) return;
  const int flagMod = t->fieldIndex("FlagMod");
  // A table without FlagMod is not stamped at all. In one that has it, each other stamp field is
  // filled only if it exists.
  if (flagMod < 0) return;
  // Date, time and user are read once, so the change stamp and the insertion stamp of a new record
  // agree.
  const cal::Day today = cal::today();
  const std::string time = cal::timeNow();
  const std::string user = host_.userId();
  auto setText = [&](const char* name, std::string_view v) {
    int i = t->fieldIndex(name);
    if (i >= 0) t->setText(static_cast<size_t>(i), v, true);
  };
  auto setDate = [&](const char* name) {
    int i = t->fieldIndex(name);
    if (i >= 0) t->setDate(static_cast<size_t>(i), today);
  };
  setText("FlagMod", mode);
  setDate("FlagData");
  setText("FlagOra", time);
  if (withUser) setText("FlagUsr", user);
  // Mode "I" also fills the insertion fields, including the user, whatever `withUser` says. Other
  // modes leave them alone, so they go on telling who created the record.
  if (mode.size() == 1 && (mode[0] == 'I' || mode[0] == 'i')) {
    setDate("FlagDataI");
    setText("FlagOraI", time);
    setText("FlagUsrI", user);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Ranges and lookups

std::pair<Value, Value> Workspace::GETSCOPE(std::optional<int> order) {
  std::pair<Value, Value> out;
  // Without a table both limits come back nil, the same pair that DELSCOPE uses to mean no range.
  if (Table* t = table(current_)) t->scope(&out.first, &out.second, order && *order > 0 ? *order : -1);
  return out;
}

void Workspace::SETSCOPE(const std::pair<Value, Value>& range, std::optional<int> order) {
  Table* t = table(current_);
  if (!t) return;
  const int previous = t->order();
  const int o = order && *order > 0 ? *order : previous;
  // setScope acts on the controlling order, so another order is made controlling for the moment
  // and the previous one set back at the end. If the order cannot be set, nothing is changed.
  if (o != previous && !t->setOrder(o)) return;
  Status s = t->setScope(range.first, range.second);
  if (!s) trace("limite non valido su " + alias(current_) + ": " + s.message());
  if (o != previous) t->setOrder(previous);
}

// Two nil limits take the range off.
void Workspace::DELSCOPE(std::optional<int> order) { SETSCOPE({Value(), Value()}, order); }

bool Workspace::seekIn(Table& t, const Value& key, std::optional<bool> soft) {
  // Without an explicit choice the workspace's `softSeek` setting decides. A search that fails
  // with an error is traced and then looks to the caller like a key not found.
  auto r = t.seek(key, soft.value_or(softSeek));
  if (!r) {
    trace("ricerca non valida su " + t.path() + ": " + r.status().message());
    return false;
  }
  return *r;
}

bool Workspace::SCOPESEEK(const Value& key, std::optional<bool> soft, bool keepRange) {
  Table* t = table(current_);
  if (!t || t->order() == 0) return false;
  Value top, bottom;
  t->scope(&top, &bottom);
  // With `keepRange`, or with no lower limit set, the search runs under the table's range as it
  // is.
  if (keepRange || top.isNil()) return seekIn(*t, key, soft);
  // The range is lifted for the search, so a key outside it can be found too.
  t->clearScope();
  bool found = seekIn(*t, key, soft);
  // the range comes back; the record found stays current even when it lies outside it
  const uint32_t at = t->recNo();
  t->setScope(top, bottom);
  if (t->recNo() != at) t->goTo(at);
  return found;
}

bool Workspace::KV_EXIST(int tableNo, const Value& key, const MessageCondition& message, bool stay,
                         const Orders& orders, bool soft) {
  // Tries the key in each order in turn and stops at the first that finds it. The slot selected
  // before the call is always selected again at the end, even with `stay`.
  const int previous = current_;
  if (tableNo != 0) select(tableNo);
  Table* t = table(current_);
  if (!t) {
    current_ = previous;
    return false;
  }
  std::vector<int> list;
  // The orders come as a list or from a function, which runs with the table already selected. An
  // empty list means the controlling order alone.
  if (auto* v = std::get_if<std::vector<int>>(&orders)) list = *v;
  else if (auto* f = std::get_if<std::function<std::vector<int>()>>(&orders); f && *f) list = (*f)();
  if (list.empty()) list.push_back(t->order());

  const uint32_t rec = t->recNo();
  const int order = t->order();
  bool found = false;
  for (int o : list) {
    // An order the table does not have is skipped, and the others are still tried.
    if (!t->setOrder(o)) continue;
    if (o == 0) {
      // In order 0 the key is a record number: 12 looks for record 12, while a text or a number
      // below 1 finds nothing.
      const double k = key.isNumber() ? key.asNumber() : 0;
      found = k >= 1 && t->goTo(static_cast<uint32_t>(k)) && !t->eof();
    } else {
      found = SCOPESEEK(key, soft);
    }
    if (found) break;
  }

  bool show = false;
  // The message is decided by a function given the result, or by an expression that can read it as
  // lFound. Both run before the position is restored, so they see the record the search reached.
  if (auto* f = std::get_if<std::function<bool(bool)>>(&message); f && *f) {
    show = (*f)(found);
  } else if (auto* text = std::get_if<std::string>(&message); text && !trimBlanks(*text).empty()) {
    WorkspaceEnvironment& env = environment();
    env.variables().set("lFound", Value::logical(found));
    expr::Error err;
    auto program = expr::Program::compile(*text, &env, &err);
    Value v;
    if (program && program->evaluate(v, &err) && v.isLogical()) show = v.asLogical();
    else trace("condizione del messaggio non valida: " + *text + " " + err.message);
  }
  if (show) {
    alert("Codice [" + keyText(key) + "] " + (found ? "già"_cp : "non") + " esistente.", {"&OK"}, "Attenzione", 1,
          0);
  }
  // Without `stay` the old record comes back. The order is restored in either case, and the goTo
  // after setOrder keeps the record: a key found as record 57 in order 2 leaves the table on 57 in
  // its former order.
  if (!stay) t->goTo(rec);
  if (t->order() != order) {
    const uint32_t at = t->recNo();
    t->setOrder(order);
    t->goTo(at);
  }
  current_ = previous;
  return found;
}

Value Workspace::KV_GETFLD(int tableNo, const FieldRef& field, const Value& key, int order, bool stay, bool soft) {
  const int previous = current_;
  if (tableNo != 0) select(tableNo);
  Table* t = table(current_);
  if (!t) {
    current_ = previous;
    return Value();
  }
  // Must come after the select, because it saves the position of the current slot.
  const SavedPosition saved = KV_SALVAAMB();
  // A nil key means no search: the field is read from the record the table already stands on.
  if (!key.isNil()) {
    if (!t->setOrder(order)) {
      // One past the last record: a failed lookup must not return the value of the record the
      // table happened to stand on.
      t->goTo(t->recordCount() + 1);  // no such order: nothing can be found by it
    } else if (order == 0) {
      const double k = key.isNumber() ? key.asNumber() : 0;
      if (k < 1 || !t->goTo(static_cast<uint32_t>(k))) t->goTo(t->recordCount() + 1);
    } else {
      SCOPESEEK(key, soft);
    }
  }
  Value out;
  std::string error;
  if (auto* pos = std::get_if<int>(&field)) {
    // Field positions count from 1 here and from 0 in the table.
    if (*pos >= 1 && static_cast<size_t>(*pos) <= t->fieldCount()) {
      xbase::readFieldValue(*t, static_cast<size_t>(*pos) - 1, out, error);
    }
  } else if (auto* name = std::get_if<std::string>(&field)) {
    // A name is looked up among the fields first. Only when none matches is the text compiled as
    // an expression, so a field wins over an expression spelled the same.
    int i = t->fieldIndex(trimBlanks(*name));
    if (i >= 0) {
      xbase::readFieldValue(*t, static_cast<size_t>(i), out, error);
    } else {
      expr::Error err;
      auto program = expr::Program::compile(*name, &environment(), &err);
      if (!program || !program->evaluate(out, &err)) {
        trace("espressione non valida: " + *name + " " + err.message);
        out.setNil();
      }
    }
  } else if (auto* fn = std::get_if<std::function<Value()>>(&field); fn && *fn) {
    out = (*fn)();
  }
  if (!error.empty()) trace(error);
  // With `stay` the table remains selected, in the order and on the record used for the lookup.
  // KV_EXIST differs: its `stay` keeps only the record.
  if (!stay) {
    KV_RIPRIAMB({saved});
    current_ = previous;
  }
  return out;
}

// For an empty slot only its number is saved, with order and record left at their defaults.
SavedPosition Workspace::KV_SALVAAMB() const {
  SavedPosition p;
  p.slot = current_;
  if (Table* t = table(current_)) {
    p.order = t->order();
    p.recNo = t->recNo();
  }
  return p;
}

void Workspace::KV_RIPRIAMB(const std::vector<SavedPosition>& saved, int only) {
  auto restore = [&](const SavedPosition& p) {
    select(p.slot);
    Table* t = table(p.slot);
    if (!t) return;
    const bool reordered = t->order() != p.order;
    if (reordered) t->setOrder(p.order);
    // a table still on its record, with nothing pending and no related table to bring along, stays as it is:
    // its record is not read again
    const Slot* s = slot(p.slot);
    const bool inPlace = !reordered && !t->eof() && t->recNo() == p.recNo && !t->changePending() &&
                         (!s || s->relations.empty());
    if (p.recNo >= 1 && !inPlace) t->goTo(p.recNo);
  };
  if (only >= 1) {
    if (static_cast<size_t>(only) <= saved.size()) restore(saved[static_cast<size_t>(only) - 1]);
    return;
  }
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) restore(*it);
}

std::vector<SavedPosition> Workspace::KV_TOTALAMB() const {
  // The current slot is listed here and, if it holds a table, once more in its turn below;
  // restoring it twice does no harm.
  std::vector<SavedPosition> out{KV_SALVAAMB()};
  for (int n = 1; n <= kSlots; ++n) {
    if (Table* t = table(n)) out.push_back({n, t->order(), t->recNo()});
  }
  return out;
}

std::vector<Relation> Workspace::KV_SAVERELATIONS() const {
  Slot* s = slot(current_);
  return s ? s->relations : std::vector<Relation>{};
}

// Replaces the whole set, so a list from KV_SAVERELATIONS can be put back as it was.
void Workspace::KV_RESETRELATIONS(const std::vector<Relation>& relations) { setRelations(current_, relations); }

std::unique_ptr<xbase::Cursor> Workspace::newCursor(int n) {
  Table* t = table(n);
  return t ? std::make_unique<xbase::Cursor>(*t) : nullptr;
}

void Workspace::setRelation(int child, const std::string& key) {
  Slot* s = slot(current_);
  if (!s) return;
  // Appends to a copy, since setRelations empties the slot's list before reading the one it is
  // given.
  auto relations = s->relations;
  relations.push_back({child, key});
  setRelations(current_, relations);
}

void Workspace::clearRelations() { setRelations(current_, {}); }

// The relations of slot n: their keys compiled over its fields, and its table told to move its children
// whenever it moves; at once, so the children stand on the parent's current record.
void Workspace::setRelations(int n, const std::vector<Relation>& relations) {
  Slot* s = slot(n);
  if (!s || !s->table) return;
  // From here the slot's old list is gone: `relations` must not be a reference to it.
  s->relations.clear();
  s->keys.clear();
  if (!s->keyEnv) s->keyEnv = std::make_unique<xbase::TableEnvironment>(*s->table, s->alias, n);
  for (const Relation& r : relations) {
    expr::Error err;
    auto key = expr::Program::compile(r.key, s->keyEnv.get(), &err);
    // A relation whose key does not compile or whose child is out of range is traced and dropped,
    // and the others still take effect. The child's slot may be empty for now; followRelations
    // passes over it until a table is there.
    if (!key || r.child < 1 || r.child > kSlots) {
      trace("relazione non valida da " + s->alias + " all'area " + std::to_string(r.child) + ": " + r.key + " " +
            err.describe());
      continue;
    }
    s->relations.push_back(r);
    s->keys.push_back(std::move(key));
  }
  if (s->relations.empty()) {
    // With no relations left the table stops reporting its moves.
    s->table->setMoveListener(nullptr);
    return;
  }
  // The listener holds the slot's number and looks the slot up at each move, so it does not depend
  // on a pointer to it.
  s->table->setMoveListener([this, n] { followRelations(n); });
  followRelations(n);
}

// Each child of slot n goes to the record whose key is the relation's expression on n's record (in the
// child's controlling order; a record number when it has none), or to its end of file when there is none.
void Workspace::followRelations(int n) {
  Slot* s = slot(n);
  // With relations from A to B and from B back to A, moving A moves B, whose listener moves A
  // again; the flag makes that inner call return at once.
  if (!s || s->following) return;
  s->following = true;
  Table& parent = *s->table;
  for (size_t i = 0; i < s->relations.size(); ++i) {
    Table* child = table(s->relations[i].child);
    if (!child) continue;
    expr::Error err;
    // A parent at end of file has no key to give, and its children are sent to end of file as when
    // the key cannot be evaluated.
    const expr::Value* key = parent.eof() ? nullptr : s->keys[i]->evaluate(&err);
    Status st;
    if (!key) {
      st = child->goTo(0);
    } else if (child->order() == 0) {
      // The key is a record number in this case: 12.0 goes to record 12, while -3 or a text goes
      // to 0, the same as no record.
      st = child->goTo(key->isNumber() ? static_cast<uint32_t>(std::max(0.0, key->asNumber())) : 0);
    } else {
      // An exact search. A key that is not found is no error and is not traced; only a search that
      // fails is.
      auto found = child->seek(*key, false);
      st = found.status();
    }
    if (!st) trace("relazione da " + s->alias + ": " + st.message());
  }
  s->following = false;
}

}  // namespace fondaco::data
