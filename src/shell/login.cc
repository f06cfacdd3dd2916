// The login, the logout and the special functions over the user tables.
#include "shell/login.h"

#include "base/calendar.h"
#include "base/codepage.h"
#include "base/password_hash.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "shell/messages.h"

namespace fondaco::shell {

using expr::Value;
namespace tables = data::tables;

namespace {

// KV_ALERT turns ";" into a line break, so the one closing this constant puts whatever is appended
// on a line of its own.
constexpr const char* kWarning = "A T T E N Z I O N E   P R E G O;";

// Table 3 in order 1 standing on the profile of `id` (any password); false when there is none.
bool onProfile(data::Workspace& ws, const std::string& paddedId) {
  xbase::Table* t = ws.table(tables::kProfiles);
  if (!t || !t->setOrder(1)) return false;
  // On success the table stays positioned on the row found, and the callers read or change that
  // current row without seeking again.
  auto found = t->seek(Value::text(paddedId));
  // A hit is confirmed against the row itself. The blanks of the padded id take part in the
  // comparison: with ten characters, "ANNA" plus six blanks does not match a row holding
  // "ANNABELLA".
  return found && *found && !t->eof() && t->text(static_cast<size_t>(t->fieldIndex("RT_id"))).substr(0, paddedId.size()) == paddedId;
}

std::string now() { return cal::timeNow(); }

}  // namespace

// Writing a password and checking one both go through here, so the two sides trim alike; a change
// on one side alone would make stored digests unmatchable. The password loses its trailing blanks
// but keeps leading ones.
std::string storedFor(const std::string& id, const std::string& password, int lenPassword) {
  return pw::storedPassword(std::string(trimBlanks(id)), std::string(trimRight(password)), static_cast<size_t>(lenPassword));
}

// The result fills the id part of the index key exactly: a longer id is cut to `lenId`, a shorter
// one filled with blanks.
std::string Login::padId(const std::string& id) const {
  return padRight(std::string(trimBlanks(id)).substr(0, static_cast<size_t>(s_.lenId)), static_cast<size_t>(s_.lenId));
}

void Login::say(const std::string& text) { (void)KV_ALERT(port_, text); }

// Only a miss counts in `ids_`, so looking up a known id again costs nothing. In the dialog the
// first and second misses give kRetry and the third kEnd; with `final` a single miss is already
// kEnd.
Login::Found Login::lookUp(const std::string& id, bool final) {
  const std::string padded = padId(id);
  const std::string shown(trimBlanks(id));
  if (onProfile(ws_, padded)) {
    // MAIN never goes without a password: a blank one becomes the installation's initial password
    xbase::Table* t = ws_.table(tables::kProfiles);
    // The result is ignored: a failed write leaves the field blank and the id still counts as
    // found. KV_ID_PASS asks MAIN for a new password after a blank one as well.
    if (shown == "MAIN" && t->trimmedText("RT_passw").empty() && !trimBlanks(s_.initialPassword).empty())
      (void)setProfilePassword(ws_, "MAIN", s_.initialPassword, s_.lenId, s_.lenPassword);
    return Found::kYes;
  }
  ++ids_;
  trace_("Accesso rifiutato: utente " + shown + " inesistente (tentativo " + std::to_string(ids_) + ") alle " + now());
  if (ids_ >= 3 || final) {
    say(std::string(kWarning) + "ID " + shown + " non presente;Impossibile continuare !");
    return Found::kEnd;
  }
  say(std::string(kWarning) + "ID " + shown + " non presente;Tentativo n. " + std::to_string(ids_ % 10));
  return Found::kRetry;
}

bool Login::checkPassword(const std::string& id, const std::string& password) {
  const std::string padded = padId(id);
  const std::string stored = storedFor(id, password, s_.lenPassword);
  xbase::Table* t = ws_.table(tables::kProfiles);
  // only the profile of exactly this id, with exactly this password
  bool found = false;
  if (t && t->setOrder(1)) {
    // Order 1 is searched by id and stored password together, each at full width: with the default
    // lengths, 10 + 15 = 25 characters. Without the padding of the id the digest would start at
    // the wrong position in the key.
    auto f = t->seek(Value::text(padded + padRight(stored, static_cast<size_t>(s_.lenPassword))));
    found = f && *f && !t->eof();
  }
  if (!found) {
    ++passwords_;
    trace_("Accesso rifiutato: password errata per l'utente " + std::string(trimBlanks(id)) + " alle " + now());
    // a wrong password at login ends the program at once
    say(std::string(kWarning) + "Password errata;Impossibile continuare !");
    return false;
  }
  // The seek above left the table on this user's row, so the access flag read here is theirs. Any
  // value but "S" goes to forceOrEnd.
  if (t->trimmedText("RT_accesso") == "S") return true;
  return forceOrEnd(id);
}

bool Login::forceOrEnd(const std::string& id) {
  const std::string shown(trimBlanks(id));
  if (shown == "MAIN" || KV_ABIFUNSPE(ws_, "ACCLOCKED", shown, s_.lenId)) {
    AlertOptions o;
    o.buttons = {"Forza", "Annulla"};
    o.preselected = 2;
    // Button 1 is "Forza". Closing the dialog gives 0 and no answer becomes 0 through value_or, so
    // access is forced by an explicit choice alone; "Annulla" is the preselected button.
    if (KV_ALERT(port_, std::string(kWarning) + "Accesso bloccato;", o).value_or(0) == 1) {
      trace_("Accesso bloccato forzato dall'utente " + shown + " alle " + now());
      return true;
    }
    return false;
  }
  trace_("Accesso negato all'utente " + shown + " alle " + now());
  say(std::string(kWarning) + "Accesso negato;");
  return false;
}

bool Login::recordConnection(const std::string& id) {
  data::TableUse use(ws_, nullptr, false);
  // The row is sought again by id instead of relying on the position checkPassword left.
  if (!onProfile(ws_, padId(id))) return false;
  ws_.select(tables::kProfiles);
  return use.change(tables::kProfiles, [](xbase::Table& t) {
    auto text = [&t](const char* f, const std::string& v) {
      const int i = t.fieldIndex(f);
      // A field the table lacks counts as written, so a profile layout without it does not block
      // the login; a failed write does.
      return i < 0 || t.setText(static_cast<size_t>(i), v, true).isOk();
    };
    const int n = t.fieldIndex("RT_conness");
    const int day = t.fieldIndex("RT_datain");
    // The chain stops at the first failed write. The logout time is blanked here and filled again
    // by KV_ID_CLOSE, which also takes back the connection added.
    return (n < 0 || t.setNumber(static_cast<size_t>(n), t.number(static_cast<size_t>(n)) + 1).isOk()) &&
           (day < 0 || t.setDate(static_cast<size_t>(day), cal::today()).isOk()) && text("RT_orain", now()) &&
           text("RT_oraout", "") && text("RT_messagg", "");
  });
}

bool Login::KV_ID_PASS(std::string& id, const std::string& password, std::string* digest) {
  // Table 3 is opened here for the whole login: lookUp, checkPassword and recordConnection use it
  // without opening it themselves.
  data::TableUse use(ws_);
  if (!use.open({tables::shared(tables::kProfiles)})) return false;
  // ids are codes, kept in capitals
  std::string typedId(trimBlanks(cp::upper(id))), typedPassword(trimRight(password));
  // A blank password leads to the dialog even when an id was given; the id then just prefills its
  // field.
  if (typedPassword.empty()) {
    // an id given is looked up first, as a last attempt; then the dialog, until an id is known
    if (!typedId.empty() && lookUp(typedId, true) == Found::kEnd) return false;
    for (;;) {
      ui::Prompt p;
      p.title = "[ Id e Password ]";
      // After a miss the dialog comes back with the id last typed and an empty password.
      p.fields = {{"Utente  :", typedId, {}, s_.lenId, false, true},
                  {"Password:", "", {}, s_.lenPassword, true, false}};
      if (!port_.prompt(p)) {
        trace_("Accesso abbandonato alle " + now());
        return false;
      }
      typedId = std::string(trimBlanks(cp::upper(p.fields[0].value)));
      typedPassword = std::string(trimRight(p.fields[1].value));
      const Found f = lookUp(typedId, false);
      if (f == Found::kEnd) return false;
      if (f == Found::kYes) break;
    }
  }
  // With a password given up front this is the first lookup, and an unknown id ends the login at
  // once. After the dialog it merely confirms the id already found.
  if (lookUp(typedId, true) != Found::kYes || !checkPassword(typedId, typedPassword)) return false;
  // MAIN still holding the installation's initial password (or none at all) chooses its own now
  if (typedId == "MAIN" && (typedPassword.empty() || typedPassword == std::string(trimRight(s_.initialPassword)))) {
    KV_MSG(port_, {"La password di MAIN \xE8 ancora quella iniziale dell'installazione:",
                   "sceglierne una nuova prima di continuare."});
    // The password just used is passed as the refused one, so MAIN cannot keep it. Abandoning the
    // prompt returns an empty text, which ends the login.
    const std::string chosen = askNewPassword(port_, typedPassword);
    if (chosen.empty() || !setProfilePassword(ws_, "MAIN", chosen, s_.lenId, s_.lenPassword)) {
      say(std::string(kWarning) + "Password non cambiata;Impossibile continuare !");
      return false;
    }
    // The digest handed out below must be that of the password now in the profile, not of the one
    // typed at first.
    typedPassword = chosen;
  }
  if (!recordConnection(typedId)) return false;
  // The caller's `id` and `digest` are written after every step that can fail, so a refused login
  // leaves both as they were.
  id = padId(typedId);
  if (digest) *digest = storedFor(typedId, typedPassword, s_.lenPassword);
  trace_("Accesso dell'utente " + typedId + " alle " + now());
  return true;
}

bool KV_ID_CLOSE(data::Workspace& ws, const std::string& id, int lenId) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kProfiles)})) return false;
  if (!onProfile(ws, padRight(std::string(trimBlanks(id)), static_cast<size_t>(lenId)))) return false;
  ws.select(tables::kProfiles);
  return use.change(tables::kProfiles, [](xbase::Table& t) {
    const int n = t.fieldIndex("RT_conness");
    const double open = n < 0 ? 0 : t.number(static_cast<size_t>(n));
    auto text = [&t](const char* f, const std::string& v) {
      const int i = t.fieldIndex(f);
      return i < 0 || t.setText(static_cast<size_t>(i), v, true).isOk();
    };
    // The count stops at zero: 2 becomes 1, and 0 stays 0 when a logout has no recorded login to
    // match.
    return (n < 0 || t.setNumber(static_cast<size_t>(n), open > 0 ? open - 1 : 0).isOk()) &&
           text("RT_oraout", cal::timeNow()) && text("RT_messagg", "");
  });
}

bool KV_ABIFUNSPE(data::Workspace& ws, const std::string& code, const std::string& user, int lenId) {
  const std::string who(trimBlanks(user));
  if (who.empty()) return false;
  data::TableUse use(ws);
  // A table that cannot be opened gives the same answer as a missing right: not enabled.
  if (!use.open({tables::shared(tables::kSpecialFunctions)})) return false;
  xbase::Table* t = ws.table(tables::kSpecialFunctions);
  const int f = t ? t->fieldIndex("CodFun") : -1;
  if (f < 0 || !t->setOrder(1)) return false;
  // The key is the user padded to `lenId`, then the code in capitals padded to the width the table
  // itself gives CodFun. "ACCLOCKED" for "ANNA" with ten characters thus starts at the eleventh.
  const std::string key = padRight(who, static_cast<size_t>(lenId)) +
                          padRight(cp::upper(trimBlanks(code)), t->field(static_cast<size_t>(f)).width);
  auto found = t->seek(Value::text(key));
  return found && *found && !t->eof() && t->trimmedText("Abilitato") == "S";
}

std::string askNewPassword(ui::UserPort& port, const std::string& refused) {
  for (;;) {
    ui::Prompt p;
    p.title = "[ Nuova Password ]";
    p.fields = {{"Password:", "", {}, 15, true, false, "Inserire la password."},
                {"Ripetere:", "", {}, 15, true, false, "Inserire la password."}};
    const std::string before = port.status("Inserire la password.");
    const bool confirmed = port.prompt(p);
    // The earlier status text is restored before the answer is examined, so confirming and
    // abandoning both leave the line as it was.
    port.status(before);
    if (!confirmed) return "";
    // Trailing blanks are dropped as storedFor does, so the checks below judge the text that will
    // be digested. Each refusal starts over with both fields empty.
    const std::string first(trimRight(p.fields[0].value)), second(trimRight(p.fields[1].value));
    if (first != second) {
      (void)KV_ALERT(port, "Le password non coincidono.");
      continue;
    }
    if (first.empty()) {
      (void)KV_ALERT(port, "La password non pu\xF2 essere vuota.");
      continue;
    }
    if (!refused.empty() && first == std::string(trimRight(refused))) {
      (void)KV_ALERT(port, "Scegliere una password diversa da quella attuale.");
      continue;
    }
    if (first.size() > 15) {
      (void)KV_ALERT(port, "La password \xE8 lunga al massimo 15 caratteri.");
      continue;
    }
    return first;
  }
}

bool setProfilePassword(data::Workspace& ws, const std::string& id, const std::string& password, int lenId,
                        int lenPassword) {
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kProfiles)})) return false;
  if (!onProfile(ws, padRight(std::string(trimBlanks(id)), static_cast<size_t>(lenId)))) return false;
  ws.select(tables::kProfiles);
  const std::string stored = storedFor(id, password, lenPassword);
  return use.change(tables::kProfiles, [&stored](xbase::Table& t) {
    const int i = t.fieldIndex("RT_passw");
    // Unlike the connection fields, a missing RT_passw is a failure: the caller must not believe a
    // password was set.
    return i >= 0 && t.setText(static_cast<size_t>(i), stored, true).isOk();
  });
}

}  // namespace fondaco::shell
