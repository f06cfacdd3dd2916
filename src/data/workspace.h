// Table access for the whole program: 255 table slots keyed by table number, and the operations that carry
// the multi-user policy (shared opens with retries and the user's dialogs, record locks with retries and a
// timeout, per-owner reference counts, audit stamps, flushes, range-free seeks, key lookups, saved
// positions). Every routine reaches its tables through a Workspace; `TableUse` (table_use.h) is the calling
// convention written once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/call_site.h"
#include "expr/expr.h"
#include "ui/port.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

namespace fondaco::data {

class WorkspaceEnvironment;

// On whose behalf a table is open: the application (nullptr) or an archive module, by address.
using Owner = const void*;

// A routine's own open list (`aOpen`): the table numbers it opened, each once.
using OpenList = std::vector<int>;

inline constexpr int kSlots = 255;
// The slot the year rollover opens its second copy of a table in, under the alias "APPOGGIO".
inline constexpr int kRolloverSlot = 250;

// What table access needs from the program around it.
class Host {
 public:
  virtual ~Host() = default;
  virtual ui::UserPort& port() = 0;
  // The logged-in user's id (`oApp:User`).
  virtual std::string userId() const = 0;
  // KV_CPATH: a path template expanded with the program's names (still with "\").
  virtual std::string cpath(std::string_view templ) const = 0;
  // A trace record (TRACELOG) with the caller's stack up to `depth` levels, in a log of the log folder.
  virtual void log(std::string_view file, const std::vector<expr::Value>& values, int depth = 20,
                   CallSite where = CallSite::current()) = 0;
  // Whether the main window is up (the status line is shown only then).
  virtual bool hasMainWindow() const { return false; }
};

// A saved position: slot, order, record (`KV_SALVAAMB`).
struct SavedPosition {
  int slot = 0;
  int order = 0;
  uint32_t recNo = 0;
};

// A relation set on a table: the child slot follows the parent's record by this key expression.
struct Relation {
  int child = 0;
  std::string key;
};

// KV_EXIST's message condition: a callback given the found flag, or an expression text in which `lFound` is
// the found flag ("lFound", "!lFound").
using MessageCondition = std::variant<std::monostate, std::string, std::function<bool(bool found)>>;
// KV_EXIST's orders: none (the current one), one or more numbers, or a callback giving them.
using Orders = std::variant<std::monostate, std::vector<int>, std::function<std::vector<int>()>>;
// KV_GETFLD's field: a position (1-based), a field name or an expression, or a callback.
using FieldRef = std::variant<int, std::string, std::function<expr::Value()>>;

// A table number in three digits, as open codes, aliases and messages write it ("017").
std::string tableNumber(int n);

// KV_NETDBF's results.
inline constexpr int kOpened = -1, kDialogClosed = 0, kAbandoned = 2, kSkipped = 3;

class Workspace {
 public:
  // `catalogue` is the catalogue table's file (table 1), opened in slot 1 when first needed.
  Workspace(Host& host, std::string catalogue = "Tabfiles.dbf");
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // ---- application-wide settings ----
  // Deleted records are invisible in every slot (on by default).
  void setDeletedHidden(bool hidden);
  bool deletedHidden() const { return deletedHidden_; }
  // A seek that fails leaves the pointer on the next higher key unless asked for an exact one (on by default).
  bool softSeek = true;
  // Writes a record of every flush to "commit.log".
  bool lTraceCommit = false;
  // Set by the managements' system update, whose routines may try to lock at end of file: no message then.
  bool quietEndOfFile = false;
  // The test suite's file system, or the POSIX one when null.
  xbase::Env* env = nullptr;

  // ---- slots ----
  // The owner lists (`oApp:aOpenDbf`), indexed by table number (index 0 unused).
  std::vector<std::vector<Owner>> aOpenDbf = std::vector<std::vector<Owner>>(kSlots + 1);

  int current() const { return current_; }
  // Makes the slot current (0 picks the first free slot); false for a number out of range.
  bool select(int n);
  bool inUse(int n) const;
  // The table open in the slot, or nullptr.
  xbase::Table* table(int n) const;
  xbase::Table* table() const { return table(current_); }
  std::string alias(int n) const;
  // The slot open under this alias (any case), or 0.
  int slotOf(std::string_view alias) const;
  // The alias rule: the first seven characters of the file name without extension, then the number in
  // three digits ("artic017").
  static std::string aliasFor(std::string_view file, int n);
  // Opens a file in a slot under the given alias (the rollover's "APPOGGIO", for one) with its index bag.
  // The slot must be free. Busy files are not retried: the caller decides.
  xbase::Status openFile(int n, const std::string& path, const std::string& alias, bool exclusive);
  // Closes the slot (relations cleared), whatever its owners; pending changes are written.
  xbase::Status closeSlot(int n);
  // The table of slot n opened again from its file, in the same mode, order and record: after a failed
  // write the driver refuses every further write on the handle (what reached the disk is unknown to it), and
  // a caller that must put records back opens it afresh. Relations are kept; its locks are gone.
  xbase::Status reopen(int n);
  // The expression environment over the open slots (fields, aliases, (n)->field, table facts).
  WorkspaceEnvironment& environment();

  // ---- opening and closing ----
  bool KV_OPEN(OpenList& aOpen, const std::vector<std::string>& codes, Owner owner = nullptr);
  void KV_CLOSE(const OpenList& list, Owner owner = nullptr);
  void KV_CLOSE(const std::vector<std::string>& codes, Owner owner = nullptr);
  bool KV_NETOPEN(int n, bool exclusive);
  int KV_NETDBF(int n, bool exclusive, bool ask = true, bool offerSkip = false);
  // Attaches the current slot's index bag; `files` are the catalogue's tag names (the bag holds them all).
  bool KV_NETNTX(const std::vector<std::string>& files);
  // Writes the current table's (or every open table's) changes through and syncs them; `soon` leaves the
  // sync to the flusher (Table::flushSoon).
  void KV_COMMIT(bool all = false, bool soon = false);

  // ---- locks and stamps, on the current slot ----
  bool KV_BLOCCATO(bool keep = true);
  // KV_BLOCCATO's lock of record r of a table this workspace may not hold in a slot (the catalogue while it
  // is rewritten at start): six attempts, then the "Record bloccato" question, `name` naming the file.
  bool lockAsking(xbase::Table& t, uint32_t r, const std::string& name, bool keep = true);
  // The same, the name worked out only when a lock is refused.
  bool lockAsking(xbase::Table& t, uint32_t r, const std::function<std::string()>& nameOf, bool keep = true);
  bool KV_LOCKAPPEND();
  void RECLOG(std::string_view mode = "I", bool withUser = true);
  // How many lock attempts KV_BLOCCATO made in all (the dialogs come after every sixth failed one).
  uint64_t lockAttempts() const { return lockAttempts_; }

  // ---- ranges and lookups ----
  // The order's range (order 0 or none: the current order); nil ends when it has none.
  std::pair<expr::Value, expr::Value> GETSCOPE(std::optional<int> order = std::nullopt);
  void SETSCOPE(const std::pair<expr::Value, expr::Value>& range, std::optional<int> order = std::nullopt);
  void DELSCOPE(std::optional<int> order = std::nullopt);
  bool SCOPESEEK(const expr::Value& key, std::optional<bool> soft = std::nullopt, bool keepRange = false);
  // `table` 0 is the current one.
  bool KV_EXIST(int table, const expr::Value& key, const MessageCondition& message = {}, bool stay = false,
                const Orders& orders = {}, bool soft = true);
  expr::Value KV_GETFLD(int table = 0, const FieldRef& field = 1, const expr::Value& key = {}, int order = 1,
                        bool stay = false, bool soft = false);
  SavedPosition KV_SALVAAMB() const;
  // Restores from the last to the first (or only the n-th, 1-based); the first element's slot ends current.
  void KV_RIPRIAMB(const std::vector<SavedPosition>& saved, int only = 0);
  std::vector<SavedPosition> KV_TOTALAMB() const;
  // The relations set on the current table, and setting them again: each child then follows the current
  // table's record (its key expression seeks the child in the child's order) whenever it moves.
  std::vector<Relation> KV_SAVERELATIONS() const;
  void KV_RESETRELATIONS(const std::vector<Relation>& relations);
  // A read cursor of its own over the table open in slot n (nullptr when none): a browse's grid, a record set
  // or a lookup moves it, never the slot's record. It must not outlive the slot's opening.
  std::unique_ptr<xbase::Cursor> newCursor(int n);
  // SET RELATION TO key INTO child (ADDITIVE) on the current table, and SET RELATION TO.
  void setRelation(int child, const std::string& key);
  void clearRelations();

  // ---- the catalogue ----
  // The file of table n: for table 1 the catalogue's own file, else the catalogue row's expanded folder and
  // file name ("\" kept, as templates are). "" when the row is missing.
  std::string FULLPATH(int n);
  std::string KV_GETDBF(int n, bool trimmed = false);
  // Creates the missing folders of every catalogue row (no argument), of row n, or of an expanded template.
  bool KV_VERPATH();
  bool KV_VERPATH(int n);
  bool KV_VERPATH(const std::string& templ);
  // Opens the catalogue in slot 1 when it is not open (the current slot stays); false when it cannot be.
  bool ensureCatalogue();
  // A table as people know it: its catalogue description and alias ("tabella codici IVA (taiva016)").
  std::string describe(int n);
  // Moves the catalogue to row n; false when it has no such row.
  bool catalogueRow(int n);
  // A field of the catalogue's current row, trimmed ("" when the catalogue is not open).
  std::string catalogueField(const char* name);

  Host& host() { return host_; }
  // A dialog through the host's port; ";" in the text is a line break. The chosen button, 0 when closed.
  int alert(const std::string& text, std::vector<std::string> buttons = {"&OK"},
            const std::string& title = "Attenzione", int preselected = 1, int timeoutSeconds = 0);

 private:
  struct Slot;
  Slot* slot(int n) const;
  void setRelations(int n, const std::vector<Relation>& relations);
  void followRelations(int n);
  // Puts an opened table in slot n under the alias, with the application's settings, and makes it current.
  void install(int n, std::unique_ptr<xbase::Table> t, const std::string& alias);
  void trace(const std::string& text, CallSite where = CallSite::current());
  bool makeFolders(const std::string& dir);
  void releaseAfterFailure(OpenList& aOpen, Owner owner);
  bool seekIn(xbase::Table& t, const expr::Value& key, std::optional<bool> soft);

  Host& host_;
  std::string catalogue_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int current_ = 1;
  bool deletedHidden_ = true;
  // While a table is being opened, the catalogue row it reads stays read for the rest of that open (its
  // path, alias and indexes come from one reading of it).
  struct CatalogueHold;
  int catalogueHolds_ = 0, catalogueRead_ = 0;
  uint64_t lockAttempts_ = 0;
  std::unique_ptr<WorkspaceEnvironment> env_;
};

// The DOS-style code of a failed open (2, 3, 4, 5 or 32), for the open dialog and "openerr.log".
int dosErrorCode(const xbase::Status& st, const std::string& fsPath);

}  // namespace fondaco::data
