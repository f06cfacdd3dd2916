// The users' screens: profiles, global rights, rights per table, special functions.
#include "system/users.h"

#include <algorithm>
#include <set>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "shell/login.h"
#include "shell/messages.h"
#include "xbase/cursor.h"

namespace fondaco::system {

using archive::CBROWSE;
using archive::CEDIT;
using archive::ClsCmd;
using archive::CVIEW;
using archive::CWin;
using archive::FormField;
using archive::Screen;
using expr::Value;
namespace keys = archive::keys;
namespace tables = data::tables;

namespace {

constexpr const char* kAttention = "A T T E N Z I O N E;";

// One opening of a users' screen: the program's hooks, and the profile a rights screen is about.
struct Context {
  UserHooks hooks;
  // The trimmed id of the profile a rights screen works on, empty on the profile list itself. It
  // is padded again with `padId` wherever it meets a stored id.
  std::string about;
};

// The pointer form of `any_cast` gives null when the view holds no `Context`, so the shared empty
// one is returned instead. Its level is empty and its function hooks are unset, which is why
// callers test each function hook before calling it. The result is a reference, so what is read
// through it is the view's own state.
Context& contextOf(CVIEW& v) {
  if (auto* c = std::any_cast<Context>(&v.context)) return *c;
  static Context none;  // a screen opened without hooks (a check of every screen) may do nothing
  return none;
}

// The level is compared as text with exactly "0", so the empty level of a screen opened without
// hooks does not count as administrator.
bool administrator(CVIEW& v) { return contextOf(v).hooks.level == "0"; }

void say(CVIEW& v, const std::string& text) { (void)shell::KV_ALERT(v.host().port(), text); }

// Null both when the table is not open and when it stands past its last row, so a non-null result
// has a current record to read.
xbase::Table* table(CVIEW& v, int n) {
  xbase::Table* t = v.host().workspace().table(n);
  return t && !t->eof() ? t : nullptr;
}

// Empty when the profile list has no current row; the id comes without its padding.
std::string rowId(CVIEW& v) {
  xbase::Table* t = table(v, tables::kProfiles);
  return t ? t->trimmedText("RT_id") : std::string();
}

// The current profile's record changed under its lock, stamped and written.
bool changeProfile(CVIEW& v, const std::function<bool(xbase::Table&)>& edit) {
  data::TableUse use(v.host().workspace(), nullptr, false);
  // The commit and the refresh below run whether or not the change succeeded. Only the result
  // tells the caller, which must look at it before changing the running program's state to match.
  const bool ok = use.change(tables::kProfiles, edit);
  v.host().workspace().KV_COMMIT(true);
  if (v.oBrow) v.oBrow->Refresh();
  return ok;
}

// Builds an edit to hand to `change`. The field name is kept as a bare pointer, so it must be a
// literal or something else that outlives the edit, while the value is copied. A table without
// that field makes the edit return false.
auto setText(const char* field, const std::string& value) {
  return [field, value](xbase::Table& t) {
    const int i = t.fieldIndex(field);
    return i >= 0 && t.setText(static_cast<size_t>(i), value, true).isOk();
  };
}

// F4 and F5 act on the user's own profile, and only while its password is still the one typed at login.
bool ownAndUnchanged(CVIEW& v, const std::string& others) {
  const Context& c = contextOf(v);
  xbase::Table* t = table(v, tables::kProfiles);
  if (!t) return false;
  // The row under the cursor need not be the user's own, so its id is compared with the running
  // program's user, ignoring case. The message ends with that user's id, which completes the
  // sentence the caller passes in.
  if (!cp::equalNoCase(t->trimmedText("RT_id"), c.hooks.user)) {
    say(v, std::string(kAttention) + others + c.hooks.user);
    return false;
  }
  const std::string typed = c.hooks.passwordDigest ? c.hooks.passwordDigest() : std::string();
  // The digest kept since login is compared with what the record holds now, so a password changed
  // elsewhere in the meantime refuses the command. Both sides are trimmed because the field's text
  // carries its padding.
  if (std::string(trimBlanks(t->text(static_cast<size_t>(t->fieldIndex("RT_passw"))))) != std::string(trimBlanks(typed))) {
    say(v, std::string(kAttention) + "Password ERRATA");
    return false;
  }
  return true;
}

// The steps run from check to question to write, and any of them can end the command with nothing
// changed. The trace is written only once the new password is in the table.
void changePassword(CVIEW& v) {
  if (!ownAndUnchanged(v, "Non \xE8 possibile modificare la password di;altri utenti. L'identificativo attuale \xE8 "))
    return;
  Context& c = contextOf(v);
  const std::string chosen = shell::askNewPassword(v.host().port());
  // An empty answer ends the command before the confirmation is asked.
  if (chosen.empty() || !shell::KV_YESNO(v.host().port(), "Confermi ?")) return;
  const std::string stored = shell::storedFor(c.hooks.user, chosen, c.hooks.lenPassword);
  if (!changeProfile(v, setText("RT_passw", stored))) return;
  // The program's digest follows the record only after the write succeeded. Left at the old value,
  // it would make the next F4 or F5 fail in `ownAndUnchanged` with "Password ERRATA".
  if (c.hooks.setPasswordDigest) c.hooks.setPasswordDigest(stored);
  v.host().trace("Password cambiata dall'utente " + c.hooks.user);
}

void toggleHidden(CVIEW& v) {
  if (!ownAndUnchanged(v, "Non \xE8 possibile modificare i dati di;altri utenti. L'identificativo attuale \xE8 ")) return;
  // Not tested for null, because `ownAndUnchanged` has just returned true and it does so only with
  // a current row.
  xbase::Table* t = table(v, tables::kProfiles);
  // Anything but "S" counts as not hidden: a blank field becomes "S" at the first press, then "N",
  // then "S" again.
  const bool hide = t->trimmedText("RT_cancel") != "S";
  if (!changeProfile(v, setText("RT_cancel", hide ? "S" : "N"))) return;
  // The profile is saved first and the running program switched after it, so a failed write leaves
  // both as they were.
  if (contextOf(v).hooks.setDeletedHidden) contextOf(v).hooks.setDeletedHidden(hide);
  // `changeProfile` already refreshed the list, but before the visibility changed. This second
  // refresh draws the rows under the new setting.
  if (v.oBrow) v.oBrow->Refresh();
}

void clearPassword(CVIEW& v) {
  xbase::Table* t = table(v, tables::kProfiles);
  if (!t) return;
  const std::string id = t->trimmedText("RT_id");
  const bool main = id == "MAIN";
  // A profile with a connection count other than zero is refused. MAIN is exempt, so its password
  // can be put back even while it is in use.
  if (!main && t->number("RT_conness") != 0) {
    say(v, std::string(kAttention) + "Utente connesso, impossibile cancellare!");
    return;
  }
  Context& c = contextOf(v);
  // MAIN never goes without a password: it gets the installation's initial one back
  if (main && trimBlanks(c.hooks.initialPassword).empty()) {
    say(v, std::string(kAttention) + "Password iniziale non impostata in setup.ini:;la password di MAIN non pu\xF2 restare vuota.");
    return;
  }
  if (!shell::KV_YESNO(v.host().port(), "Confermi cancellazione password ?")) return;
  // MAIN gets the stored form of the initial password, built with its own id. Any other profile
  // gets an empty text, which blanks the field.
  const std::string stored = main ? shell::storedFor(id, c.hooks.initialPassword, c.hooks.lenPassword) : std::string();
  if (!changeProfile(v, setText("RT_passw", stored))) return;
  // When the profile is the one now working, the digest in memory has to change with the record,
  // or F4 and F5 would refuse their own user.
  if (cp::equalNoCase(id, c.hooks.user) && c.hooks.setPasswordDigest) c.hooks.setPasswordDigest(stored);
  v.host().trace("Password del profilo " + id + (main ? " riportata a quella iniziale" : " cancellata") + " da " + c.hooks.user);
}

// Turns "S" into "N" and anything else, a blank included, into "S". The new value is worked out
// from the current row before the change begins.
void toggleAccess(CVIEW& v) {
  xbase::Table* t = table(v, tables::kProfiles);
  if (!t) return;
  // a running program of that user is asked to close by its own check of the profile
  (void)changeProfile(v, setText("RT_accesso", t->trimmedText("RT_accesso") == "S" ? "N" : "S"));
}

void resetProfile(CVIEW& v) {
  (void)changeProfile(v, [](xbase::Table& t) {
    // Each step runs only while the earlier ones succeeded, so the first failure stops the rest
    // and the edit returns false. The text fields are required: a missing one makes `setText`
    // fail.
    bool ok = setText("RT_accesso", "S")(t);
    for (const char* f : {"RT_orain", "RT_oraout", "RT_gest", "RT_messagg"}) ok = ok && setText(f, "")(t);
    const int n = t.fieldIndex("RT_conness"), day = t.fieldIndex("RT_datain");
    // The connection count and the session date are optional here. A negative index means the
    // table has no such field, and that counts as success.
    return ok && (n < 0 || t.setNumber(static_cast<size_t>(n), 0).isOk()) &&
           (day < 0 || t.setDate(static_cast<size_t>(day), cal::kEmpty).isOk());
  });
}

void showErrorLog(CVIEW& v) {
  const std::string& path = contextOf(v).hooks.errorLog;
  // No configured path and a path that does not resolve give the same message. The resolved path,
  // not the configured one, is what gets opened below.
  if (path.empty() || !xbase::Env::posix()->resolve(path)) {
    say(v, "Log non presente.");
    return;
  }
  if (!v.host().openDocument(*xbase::Env::posix()->resolve(path))) say(v, "Impossibile aprire il log: " + path);
}

// Every profile not withdrawn: access allowed, no management's mark left.
void resetYear(CVIEW& v) {
  data::Workspace& ws = v.host().workspace();
  xbase::Table* t = ws.table(tables::kProfiles);
  if (!t) return;
  data::TableUse use(ws, nullptr, false);
  // The record numbers are gathered in a first pass and the records changed in a second, so
  // nothing is written while the cursor is still walking the table.
  std::vector<uint32_t> rows;
  xbase::Cursor c(*t);
  for (bool ok = c.goTop().isOk(); ok && !c.eof(); ok = c.skip(1).isOk())
    if (c.trimmedText("RT_accesso") != "N") rows.push_back(c.recNo());
  // The list's position is remembered because the loop moves the table itself; 0 stands for having
  // no current record.
  const uint32_t keep = t->eof() ? 0 : t->recNo();
  for (uint32_t r : rows) {
    // A record that cannot be reached is passed over, and the result of each change is ignored, so
    // one profile that fails does not stop the others.
    if (!t->goTo(r)) continue;
    (void)use.change(tables::kProfiles, [](xbase::Table& p) { return setText("RT_accesso", "S")(p) && setText("RT_gest", "")(p); });
  }
  (void)t->goTo(keep);
  ws.KV_COMMIT(true);
  if (v.oBrow) v.oBrow->Refresh();
}

// Fits a function that takes only the view to the block signature of a command. The view is
// captured by reference, so it must outlive the command; the function is copied.
ClsCmd command(const char* caption, int key, std::function<void(CVIEW&)> run, const char* message, CVIEW& v) {
  return ClsCmd(caption, key, [run, &v](CWin&, CVIEW*, archive::CEditFld*) { run(v); }, message, false, true);
}

// A right is "S" or "N": anything else asks which it is meant to be.
FormField right(const char* field, const char* label) {
  // One field of a rights form, with its check after typing. The field's name is copied into a
  // string because the check runs long after this call has returned.
  return {.field = field, .label = label, .picture = "@!",
          .after = [name = std::string(field)](CEDIT& f, const Value& typed) {
            // A value that is not text is treated as empty, and so leads to the question as well.
            const std::string v(trimBlanks(typed.isText() ? typed.asText() : std::string()));
            if (v == "S" || v == "N") return;
            // Anything but a yes stores "N", so an unclear entry never ends up granting the right
            // by itself.
            const bool yes = shell::KV_YESNO(f.host().port(), "Valori Ammessi;S = consentito, N = non consentito", "S", "N");
            f.SetBuf(name, Value::text(yes ? "S" : "N"));
          }};
}

// Brings an id to the width at which it is stored: with a width of 10, "ANNA" becomes "ANNA" and
// six blanks. Trimming first keeps an id that is already padded from growing.
std::string padId(CVIEW& v, const std::string& id) {
  return padRight(std::string(trimBlanks(id)), static_cast<size_t>(contextOf(v).hooks.lenId));
}

// The rights screens show deleted records, program-wide, as the administrator needs them.
void showDeleted(CVIEW& v) {
  if (contextOf(v).hooks.setDeletedHidden) contextOf(v).hooks.setDeletedHidden(false);
}

}  // namespace

// Works in two passes: it collects the table numbers the user already holds, then appends the ones
// lacking. Returns 0 when the table cannot be opened as well as when nothing was lacking.
int completeTableRights(data::Workspace& ws, const data::CDATADICT& dict, const std::string& user, int count, int lenId) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kTableRights)})) return 0;
  xbase::Table* t = ws.table(tables::kTableRights);
  // The padding matters for the comparison below. Unpadded, "AN" would also match the rows of
  // "ANNA"; at full width the blanks after "AN" tell the two apart.
  const std::string id = padRight(std::string(trimBlanks(user)), static_cast<size_t>(lenId));
  std::set<int> held;
  {
    xbase::Cursor c(*t);
    // The walk starts at the user's first row in order 1 and stops at the first row with another
    // id, so it relies on that order keeping one user's rows together.
    if (c.setOrder(1) && c.seek(Value::text(id), true))
      for (; !c.eof() && c.text(static_cast<size_t>(t->fieldIndex("U_ID"))).substr(0, id.size()) == id; (void)c.skip(1))
        held.insert(static_cast<int>(c.number("U_AREA")));
  }
  int added = 0;
  for (int n = 1; n <= count; ++n) {
    // With a count of 5 and rows held for 1, 2 and 4, only 3 and 5 are appended and the result is
    // 2.
    if (held.count(n)) continue;
    const std::string descr = dict.GetDesc(n);
    const bool ok = use.append(tables::kTableRights, [&](xbase::Table& r) {
      // The description is cut to 30 characters; `rebuild` uses the same length when it writes it
      // again.
      bool good = setText("U_ID", id)(r) && setText("U_DESCRI", descr.substr(0, 30))(r) &&
                  r.setNumber(static_cast<size_t>(r.fieldIndex("U_AREA")), n).isOk();
      // New rows grant nothing: the four rights start at "N" until somebody turns them on.
      for (const char* f : {"U_VIS", "U_INS", "U_MOD", "U_DEL"}) good = good && setText(f, "N")(r);
      return good;
    });
    // The first append that fails ends the loop. The rows added before it are still committed and
    // counted, and a later call finds the remaining numbers lacking and goes on from there.
    if (!ok) break;
    ++added;
  }
  ws.KV_COMMIT(true);
  return added;
}

// ---- the profiles ----

const Screen& profilesScreen() {
  // Built at the first call and shared by every opening, so its functions hold no state of their
  // own. What differs between openings reaches them through the view or form they are given, by
  // way of its `Context`.
  static const Screen s{
      .name = "profili",
      .title = "Profili utente",
      .table = tables::kProfiles,
      .tables = {tables::kRights, tables::kTableRights},
      .needsManagement = false,
      .windows = archive::windows::kProfiles,
      .browseRows = 14,
      .browseCols = 100,
      .formCols = 70,
      .columns = {{"RT_id", "User", "@!", 1},
                  {"RT_accesso", "Accesso"},
                  {"RT_level", "Livello"},
                  {"RT_conness", "N.conness.", "@E 99,999"},
                  {"RT_datain", "Giorno"},
                  {"RT_orain", "Ora Inizio"},
                  {"RT_oraout", " Ora Fine "},
                  {"RT_gest", "Gest."},
                  {"RT_messagg", "Note", "", 0, "", false, 20},
                  {"RT_nome", "Nome"},
                  {"Email", "Email"},
                  {"RT_cancel", "Nascondi canc."},
                  {"RT_Total", "Lim. x totali", "999999"},
                  {"RT_euro", "Euro/Lire"},
                  {"TimerBrw", "Refresh (sec.)"}},
      .form = {{"&Generale",
                {// a profile's id: typed when inserting or by the administrator, never on MAIN's own profile
                 {.field = "RT_id", .label = "User ID", .picture = "@!",
                  .unique = archive::Unique{.insertOnly = false},
                  .when = [](CEDIT& f) {
                    // A new record has no earlier id to protect, so the field is open to whoever
                    // can insert.
                    if (f.lAppend) return true;
                    // The test reads the id as it was when the form opened, not what is being
                    // typed, so typing over the field cannot change the outcome. A form without a
                    // view keeps the field closed.
                    return f.oView && administrator(*f.oView) && trimBlanks(f.GetBufOrg("RT_id").asText()) != "MAIN";
                  }},
                 {.field = "RT_accesso", .label = "Accesso", .picture = "@!",
                  .initial = [](CEDIT&) { return Value::text("S"); }},
                 {.field = "RT_level", .label = "Livello", .picture = "9",
                  .initial = [](CEDIT&) { return Value::text("9"); }},
                 {.field = "RT_conness", .label = "N\xB0 connessioni", .control = archive::Control::kDisplay},
                 {.field = "RT_datain", .label = "Data ultima sessione", .control = archive::Control::kDisplay},
                 {.field = "RT_orain", .label = "Ora inizio", .control = archive::Control::kDisplay},
                 {.field = "RT_oraout", .label = "Ora Fine", .control = archive::Control::kDisplay},
                 {.field = "RT_gest", .label = "Gestione", .control = archive::Control::kDisplay},
                 {.field = "RT_messagg", .label = "Note", .picture = "@!"},
                 {.field = "RT_nome", .label = "Nome", .picture = "@!"},
                 {.field = "Email", .label = "Email"},
                 {.field = "RT_cancel", .label = "Nascondi cancellati", .control = archive::Control::kCheckBox,
                  .initial = [](CEDIT&) { return Value::text("S"); }},
                 {.field = "RT_euro", .label = "Valuta", .picture = "@!", .control = archive::Control::kCombo,
                  .choices = {"E - Euro", "L - Lire"}, .initial = [](CEDIT&) { return Value::text("E"); }},
                 {.field = "RT_Total", .label = "N.records x tot. autom.", .picture = "999999",
                  .initial = [](CEDIT&) { return Value::number(1000, 6, 0); }},
                 {.field = "TimerBrw", .label = "Tempo di refresh (sec.)", .picture = "9999",
                  .initial = [](CEDIT&) { return Value::number(30, 4, 0); }}}}},
      .returns = "RT_id",
      .onBrowse =
          [](CBROWSE& b, CVIEW& v) {
            // Settled once, when the list is built: the commands on offer do not change while it
            // stays open.
            const bool admin = administrator(v);
            // insert and modify for the administrator; F4 and F5 are the user's own commands
            std::erase_if(b.aCmds, [admin](const ClsCmd& c) {
              // The standard commands on F4, F5 and F6 go before the profile commands are added on
              // the same keys, so that no key has two. Anyone but the administrator also loses F2
              // and F3, and with them insert and modify.
              return c.nHot == keys::kF4 || c.nHot == keys::kF5 || c.nHot == keys::kF6 ||
                     (!admin && (c.nHot == keys::kF2 || c.nHot == keys::kF3));
            });
            if (!admin) b.lSiDel = false;
            else
              // MAIN's profile stays: without it nobody could run the installation
              b.lSiDel = std::function<bool()>([&v] {
                // Asked when a deletion is attempted, so it judges the row that is current then
                // and not the one current when the list was built.
                if (rowId(v) != "MAIN") return true;
                say(v, "Il profilo MAIN non si pu\xF2 cancellare.");
                return false;
              });
            b.AddCmd(command("F4 = Modifica Passw.", keys::kF4, changePassword, "Modifica della password", v));
            b.AddCmd(command("F5 = Nascondi canc. ", keys::kF5, toggleHidden, "Nascondi records cancellati", v));
            // The special function ACCLOCKED gives its holder F12 without the administrator's
            // level; the other administrator commands stay out of reach.
            const bool locked = shell::KV_ABIFUNSPE(v.host().workspace(), "ACCLOCKED", contextOf(v).hooks.user,
                                                    contextOf(v).hooks.lenId);
            if (admin) {
              b.AddCmd(command("F6 = Canc. Password", keys::kF6, clearPassword, "Cancella Password", v));
              b.AddCmd(command("F7 = Accesso (S/N)", keys::kF7, toggleAccess, "Consente l'accesso alla procedura", v));
              b.AddCmd(command("F8 = Ripristina", keys::kF8, resetProfile, "Ripristina tutti i campi", v));
              b.AddCmd(command("F9 = Errorlog  ", keys::kF9, showErrorLog, "Visualizza Log degli errori", v));
              // The rights screen gets a copy of the hooks and the id of the row current when the
              // key is pressed.
              b.AddCmd(command("F11= Livelli accesso", keys::kF11,
                               [](CVIEW& view) { KV_LEVEL(view.host(), contextOf(view).hooks, rowId(view)); },
                               "Modifica i livelli di accesso", v));
            }
            if (admin || locked)
              b.AddCmd(command("F12= ripristina anno", keys::kF12, resetYear, "Ripristina anno su tutti gli utenti", v));
            if (admin)
              b.AddCmd(command("^F2= Funzioni speciali", keys::kCtrlF2,
                               [](CVIEW& view) { KV_FUNSPE(view.host(), contextOf(view).hooks, rowId(view)); },
                               "Abilita funzioni speciali per questo utente", v));
          },
      .onForm =
          [](CEDIT& form, CVIEW&) {
            // a level and the access are one character each, from their own lists
            form.bControl = [](CEDIT& f, bool canWrite) {
              // A form that cannot write has nothing to check and passes at once.
              if (!canWrite) return true;
              const std::string level(trimBlanks(f.GetBuf("RT_level").asText()));
              // Exactly one digit is accepted: "0" and "7" pass, while an empty level, "10" and
              // "A" are refused and the form stays open to be corrected.
              if (level.size() != 1 || level[0] < '0' || level[0] > '9') {
                f.host().port().message({"Livello non valido: da 0 (amministratore) a 9."}, "", true, 0);
                return false;
              }
              return true;
            };
          }};
  return s;
}

// With `run` false the screen is built and returned without being started, for a caller that wants
// to handle it itself. The context names no profile, since this list covers all of them.
std::shared_ptr<CVIEW> KV_RETE(archive::Host& host, UserHooks hooks, bool run) {
  archive::ViewArgs args;
  args.context = Context{std::move(hooks), ""};
  auto m = archive::buildScreen(host, std::move(args), profilesScreen());
  if (run) m->Run(false);
  return m;
}

// ---- the global rights ----

const Screen& rightsScreen() {
  static const Screen s{
      .name = "abilitazioni",
      .title = "Abilitazioni utenti",
      .table = tables::kRights,
      .needsManagement = false,
      .windows = archive::windows::kRights,
      .browseRows = 8,
      .browseCols = 70,
      .formCols = 50,
      .columns = {{"USER_ID", "User ID", "@!", 1}, {"USER_GRP", "Gruppo"}, {"USER_VIS", "Visualizza"},
                  {"USER_INS", "Inserisce"}, {"USER_MOD", "Modifica"}, {"USER_DEL", "Cancella"}, {"USER_MAN", "Manutenz."}},
      .form = {{"&Generale",
                {{.field = "USER_ID", .label = "User ID",
                  .fixed = [](CVIEW& v) { return Value::text(padId(v, contextOf(v).about)); }},
                 {.field = "USER_GRP", .label = "Gruppo", .picture = "@!"},
                 right("USER_VIS", "Visualizza"), right("USER_INS", "Inserisce"), right("USER_MOD", "Modifica"),
                 right("USER_DEL", "Cancella"), right("USER_MAN", "Manutenzione")}}},
      .deletion = Screen::Deletion::kNever,
      .onModule = [](CVIEW& v) { showDeleted(v); },
      .onBrowse =
          [](CBROWSE& b, CVIEW& v) {
            // F4, F5 and F6 have no use on this screen; F2 stays but is wrapped below.
            std::erase_if(b.aCmds, [](const ClsCmd& c) { return c.nHot == keys::kF4 || c.nHot == keys::kF5 || c.nHot == keys::kF6; });
            // one record per user: F2 only while the user has none, and by itself when the list is empty
            for (ClsCmd& c : b.aCmds)
              if (c.nHot == keys::kF2) {
                // The standard block is copied before it is replaced, so the wrapper can still
                // call it once the row count allows an insert.
                auto insert = c.bBlock;
                c.bBlock = [&v, insert](CWin& w, CVIEW* m, archive::CEditFld* f) {
                  if (v.oBrow && v.oBrow->RowCount() > 0) {
                    say(v, "record gi\xE0 presente");
                    return;
                  }
                  if (insert) insert(w, m, f);
                };
              }
            // Passes on the profile this screen is about. The current row belongs to the rights
            // table, so `rowId` would be the wrong source here.
            b.AddCmd(command("F7 = Contr. accessi ", keys::kF7,
                             [](CVIEW& view) { KV_ACCES(view.host(), contextOf(view).hooks, contextOf(view).about); },
                             "Controllo degli accessi per utente", v));
            // An initialisation already set on the list is kept and run first, then this one adds
            // its own step.
            auto init = b.bInit;
            b.bInit = [init, &v](CBROWSE& browse) {
              if (init) init(browse);
              // The insert form is posted to run later, not opened in the middle of the list's
              // initialisation. The view may have closed by then, hence the test of `running`
              // before the edit.
              if (browse.RowCount() == 0) v.host().windows().post([&v] {
                if (v.running()) v.Edit(true);
              });
            };
          }};
  return s;
}

std::shared_ptr<CVIEW> KV_LEVEL(archive::Host& host, UserHooks hooks, const std::string& user) {
  archive::ViewArgs args;
  args.lFromMenu = false;
  // The filter is the id at full stored width, so that the rows of "AN" do not bring in those of
  // "ANNA".
  args.xFiltro = padRight(std::string(trimBlanks(user)), static_cast<size_t>(hooks.lenId));
  // The context keeps the trimmed id, unlike the filter; the form pads it again when it fills in
  // the fixed user field.
  args.context = Context{std::move(hooks), std::string(trimBlanks(user))};
  auto m = archive::buildScreen(host, std::move(args), rightsScreen());
  m->Run(false);
  return m;
}

// ---- the rights per table ----

namespace {

// The rows the list shows, each changed under its lock.
void eachRow(CVIEW& v, const std::function<bool(xbase::Table&)>& edit) {
  // Without a list there are no rows to go through, and nothing is changed.
  if (!v.oBrow) return;
  data::TableUse use(v.host().workspace(), nullptr, false);
  // The list moves from row to row and each change applies to the record it stands on. Results are
  // ignored, so a row that cannot be changed is passed over, and one commit after the walk covers
  // them all.
  v.oBrow->BrEval([&] { (void)use.change(tables::kTableRights, edit); }, {}, {}, true);
  v.host().workspace().KV_COMMIT(true);
  v.oBrow->Refresh();
}

// The two steps differ in reach: descriptions are rewritten only on the rows this list shows,
// while repeated rows are looked for across both tables, whoever the user is.
void rebuild(CVIEW& v) {
  data::Workspace& ws = v.host().workspace();
  const data::CDATADICT& dict = v.host().dictionary();
  // every row's description from the catalogue again
  eachRow(v, [&dict](xbase::Table& t) {
    return setText("U_DESCRI", dict.GetDesc(static_cast<int>(t.number("U_AREA"))).substr(0, 30))(t);
  });
  // and rows twice over gone: of the rights by user, of the rights per table by user and table
  data::TableUse use(ws, nullptr, false);
  // If the tables cannot be opened the command ends here without its closing message, but the
  // descriptions are already rewritten and committed.
  if (!use.open({tables::shared(tables::kRights), tables::shared(tables::kTableRights)})) return;
  int removed = 0;
  for (int n : {tables::kRights, tables::kTableRights}) {
    xbase::Table* t = ws.table(n);
    // Without order 1 equal keys would not be neighbours, so such a table is left alone.
    if (!t || !t->setOrder(1)) continue;
    std::vector<uint32_t> twice;
    std::string last;
    // Tells the first row from the later ones. Without it, a first row with an empty key would
    // equal the initial empty `last` and be taken for a repeat.
    bool any = false;
    xbase::Cursor c(*t);
    const bool perTable = n == tables::kTableRights;
    const int id = t->fieldIndex(perTable ? "U_ID" : "USER_ID");
    for (bool ok = c.setOrder(1).isOk() && c.goTop().isOk(); ok && !c.eof(); ok = c.skip(1).isOk()) {
      std::string k = c.text(static_cast<size_t>(id));
      if (perTable) k += "|" + std::to_string(static_cast<int>(c.number("U_AREA")));
      // Each key is compared only with the one before it, and the first of a group is kept. For
      // the keys "ANNA|3", "ANNA|3", "ANNA|4" only the second record is noted.
      if (any && k == last) twice.push_back(c.recNo());
      last = k;
      any = true;
    }
    for (uint32_t r : twice) {
      if (!t->goTo(r)) continue;
      // The row is marked deleted, not physically removed, and this happens only after the walk is
      // over. Only changes that succeed enter the count shown at the end, which adds up both
      // tables.
      if (use.change(n, [](xbase::Table& row) { return row.setDeleted(true).isOk(); }, "D")) ++removed;
    }
  }
  ws.KV_COMMIT(true);
  if (v.oBrow) v.oBrow->Refresh();
  v.host().port().message({"Struttura ricostruita: " + std::to_string(removed) + " righe doppie tolte."}, "", true, 3);
}

void activateFlags(CVIEW& v) {
  Value column = Value::text("Visualizza"), on = Value::text("Si");
  ui::Prompt p;
  p.title = "[ Scegli la colonna da attivare.]";
  p.fields = {{"Colonna:", "Visualizza", {"Visualizza", "Inserisce", "Modifica", "Cancella"}, 12},
              {"Attiva.:", "Si", {"Si", "No"}, 4}};
  // Leaving the prompt changes nothing.
  if (!v.host().port().prompt(p)) return;
  // These labels must match the prompt's choices letter for letter, since the chosen text is
  // looked up here. A choice without its pair leaves `field` null and the command ends without
  // writing.
  static const std::pair<const char*, const char*> kColumns[] = {
      {"Visualizza", "U_VIS"}, {"Inserisce", "U_INS"}, {"Modifica", "U_MOD"}, {"Cancella", "U_DEL"}};
  const char* field = nullptr;
  for (const auto& [label, name] : kColumns)
    if (p.fields[0].value == label) field = name;
  if (!field) return;
  // Choosing "Modifica" and "No" writes "N" to `U_MOD` on every row shown; "Si" writes "S".
  const std::string flag = p.fields[1].value == "Si" ? "S" : "N";
  eachRow(v, setText(field, flag));
}

void copyRights(CVIEW& v) {
  ui::Prompt p;
  p.title = "[ Copia da utente ]";
  p.fields = {{"Utente:", "", {}, contextOf(v).hooks.lenId, false, true}};
  if (!v.host().port().prompt(p)) return;
  data::Workspace& ws = v.host().workspace();
  const std::string from = padId(v, p.fields[0].value);
  // The id is looked up among the profiles at its full padded width, and a blank entry is refused
  // with the same message as an unknown user.
  if (!ws.KV_EXIST(tables::kProfiles, Value::text(from), {}, false, std::vector<int>{1}, true) ||
      trimBlanks(from).empty()) {
    say(v, "Utente " + std::string(trimBlanks(from)) + " inesistente.");
    return;
  }
  xbase::Table* t = ws.table(tables::kTableRights);
  if (!t) return;
  // the other user's row of each table number, every field but the id
  std::map<int, std::vector<std::string>> theirs;
  {
    xbase::Cursor c(*t);
    if (c.setOrder(1) && c.seek(Value::text(from), true))
      for (; !c.eof() && c.text(static_cast<size_t>(t->fieldIndex("U_ID"))).substr(0, from.size()) == from; (void)c.skip(1)) {
        std::vector<std::string> values;
        // Values are stored by field position and copied, since the cursor moves on to the next
        // row. All of them are read before any row is written.
        for (size_t i = 0; i < t->fieldCount(); ++i) values.push_back(std::string(c.raw(i)));
        // Keyed by table number, which is what pairs the two users' rows; if a number occurs
        // twice, the later row wins.
        theirs[static_cast<int>(c.number("U_AREA"))] = std::move(values);
      }
  }
  const int id = t->fieldIndex("U_ID");
  eachRow(v, [&theirs, id](xbase::Table& row) {
    auto it = theirs.find(static_cast<int>(row.number("U_AREA")));
    // A table the other user has no row for keeps its present rights. If the other user has rows
    // for 1 and 3 and this one for 1, 2 and 3, row 2 stays as it is.
    if (it == theirs.end()) return true;
    // The id is left out so that the row still belongs to its own user. Memo fields are left out
    // because their raw content in the record is a reference into the memo file, not the text.
    for (size_t i = 0; i < row.fieldCount(); ++i)
      if (static_cast<int>(i) != id && row.field(i).type != 'M' && !row.setFromText(i, it->second[i]).isOk()) return false;
    return true;
  });
}

}  // namespace

const Screen& tableRightsScreen() {
  static const Screen s{
      .name = "accessi",
      .title = "Gestione accessi di Rete",
      .table = tables::kTableRights,
      .tables = {tables::kRights},
      .needsManagement = false,
      .windows = archive::windows::kTableRights,
      .browseRows = 14,
      .browseCols = 90,
      .formCols = 80,
      .columns = {{"U_AREA", "N.Area", "999", 1},
                  {"U_DESCRI", "Descrizione"},
                  {"U_VIS", "Visualizza"},
                  {"U_INS", "Inserisce"},
                  {"U_MOD", "Modifica"},
                  {"U_DEL", "Cancella"},
                  {"U_Filters", "Filtri ord."},
                  {"CntFiltro", "Contenuto"}},
      .form = {{"&Generale",
                {{.field = "U_DESCRI", .label = "Descrizione"},
                 right("U_VIS", "Visualizza"), right("U_INS", "Inserisce"), right("U_MOD", "Modifica"),
                 right("U_DEL", "Cancella"),
                 {.field = "U_Filters", .label = "Filtri su ordini",
                  .tip = "index,nStart,nChar|[...] -> nStart e nChar come per substr()"},
                 {.field = "CntFiltro", .label = "Contenuto", .tip = "Vis|Ins|Mod|Del['*'=ok, '~'=come Vis]"}}}},
      .deletion = Screen::Deletion::kNever,
      .onModule =
          [](CVIEW& v) {
            showDeleted(v);
            // every table of the catalogue has its row for the user
            const Context& c = contextOf(v);
            // Without a profile the step is skipped; otherwise rows would be appended under a
            // blank id.
            if (!c.about.empty()) {
              xbase::Table* cat = v.host().workspace().table(tables::kCatalogue);
              // The catalogue's record count is the highest table number to complete, with 150
              // used when the catalogue is not open.
              const int count = cat ? static_cast<int>(cat->recordCount()) : 150;
              (void)completeTableRights(v.host().workspace(), v.host().dictionary(), c.about, count, c.hooks.lenId);
            }
          },
      .onBrowse =
          [](CBROWSE& b, CVIEW& v) {
            // F2 goes because the rows come from the completion done when the module opens, not
            // from typing. F5 is left as it was.
            std::erase_if(b.aCmds, [](const ClsCmd& c) {
              return c.nHot == keys::kF2 || c.nHot == keys::kF4 || c.nHot == keys::kF6;
            });
            // F7 and F8 both work through `eachRow`, as does F9, so a change to that function
            // affects all three commands.
            b.AddCmd(command("F7 = Rebuild DBase  ", keys::kF7, rebuild, "Ricostruisce la struttura del DataBase", v));
            b.AddCmd(command("F8 = Attiva i flag...", keys::kF8, activateFlags, "seleziona i flag da attivare", v));
            b.AddCmd(command("F9 = Copia permessi...", keys::kF9, copyRights, "copia i permessi da altro utente", v));
          }};
  return s;
}

std::shared_ptr<CVIEW> KV_ACCES(archive::Host& host, UserHooks hooks, const std::string& user) {
  archive::ViewArgs args;
  args.lFromMenu = false;
  // Padded for the same reason as in `KV_LEVEL`: the filter must select one user and not those
  // whose ids merely begin alike.
  args.xFiltro = padRight(std::string(trimBlanks(user)), static_cast<size_t>(hooks.lenId));
  args.context = Context{std::move(hooks), std::string(trimBlanks(user))};
  auto m = archive::buildScreen(host, std::move(args), tableRightsScreen());
  m->Run(false);
  return m;
}

// ---- the special functions ----

const Screen& specialFunctionsScreen() {
  static const Screen s{
      .name = "funzioni speciali",
      .title = "Abilitazioni funzioni speciali",
      .table = tables::kSpecialFunctions,
      .tables = {tables::kRights},
      .needsManagement = false,
      .windows = archive::windows::kSpecialFunctions,
      .browseRows = 8,
      .browseCols = 80,
      .formCols = 70,
      .columns = {{"User", "Utente"}, {"CodFun", "Cod.Funzione", "@!", 1}, {"Abilitato", "Attivo"}, {"Descriz", "Descrizione"}},
      .form = {{"&Generale",
                {{.field = "User", .label = "Utente",
                  .fixed = [](CVIEW& v) { return Value::text(padId(v, contextOf(v).about)); }},
                 {.field = "CodFun", .label = "Cod.Funzione", .picture = "@!",
                  .unique = archive::Unique{.order = 1,
                                            .prefix = [](CEDIT& f) {
                                              // The user's id goes before the code in the key that
                                              // is checked, so a code must be unique within one
                                              // user only: two users can both hold ACCLOCKED. The
                                              // check also applies when an existing row is
                                              // modified.
                                              const Value u = f.GetBuf("User");
                                              return u.isText() ? u.asText() : std::string();
                                            },
                                            .insertOnly = false}},
                 {.field = "Descriz", .label = "Descrizione"},
                 {.field = "Abilitato", .label = "Attivo", .control = archive::Control::kCheckBox}}}},
      .onModule = [](CVIEW& v) { showDeleted(v); },
      .onBrowse =
          [](CBROWSE& b, CVIEW&) {
            // F2 stays without a wrapper here, unlike on the global rights, because a user may
            // hold several special functions.
            std::erase_if(b.aCmds, [](const ClsCmd& c) { return c.nHot == keys::kF4 || c.nHot == keys::kF5 || c.nHot == keys::kF6; });
          }};
  return s;
}

std::shared_ptr<CVIEW> KV_FUNSPE(archive::Host& host, UserHooks hooks, const std::string& user) {
  archive::ViewArgs args;
  args.lFromMenu = false;
  // The full-width id limits the list to one user's functions, and the same id, from the context,
  // fills the fixed user field of each new row.
  args.xFiltro = padRight(std::string(trimBlanks(user)), static_cast<size_t>(hooks.lenId));
  args.context = Context{std::move(hooks), std::string(trimBlanks(user))};
  auto m = archive::buildScreen(host, std::move(args), specialFunctionsScreen());
  m->Run(false);
  return m;
}

}  // namespace fondaco::system
