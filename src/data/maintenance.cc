// Creating, verifying, rebuilding and packing tables from the dictionary.
#include "data/maintenance.h"

#include "base/password_hash.h"

#include <algorithm>
#include <cstdio>

#include "base/codepage.h"
#include "base/text.h"
#include "data/catalogue.h"
#include "data/paths.h"
#include "data/tables.h"
#include "data/table_use.h"

namespace fondaco::data {

using expr::Value;
using xbase::Status;
using xbase::Table;

namespace {

// The last 40 characters of a text, as the progress window's lines show them.
std::string tail40(const std::string& s) { return s.size() > 40 ? s.substr(s.size() - 40) : s; }

// The descriptions of the window rows, by record number.
constexpr const char* kWindows[] = {
    "Main window", "Main Window 2", "Top bar menu", "Box menu", "Calendario", "Finestra campi memo",
    "Manutenzione/Cancellazione", "", "", "Selezione stampante", "Tavolozza Colori", "Clip scanner",
    "Browse scanner", "Edit scanner", "Ricerca libera scanner", "Browse colori", "Edit colori",
    "Ricerca libera colori", "Gestione dei files", "Inserimento password", "Browse Gestione", "Edit Gestione",
    "Browse Rete", "Edit Rete", "Edit Setup", "Browse printers", "Edit printers", "Ricerca libera printers",
    "Browse livelli di accesso", "Edit livelli di accesso", "Browse accessi", "Edit accessi",
    "Ricerca libera accessi", "Help"};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// The progress window

std::string CIDXMETER::caption(char mode) {
  // Indicizza passes 'A' while it rebuilds the tags of an 'A' run and 'X' while it packs, and both
  // reach the default caption, so the title stays the same through the two stages.
  switch (mode) {
    case 'C': return " Creazione dell'indice ";
    case 'M': return " Manutenzione dell'indice ";
    case 'P': return " Cancellazione dei records ";
    default: return " Manutenzione + Cancellazione ";
  }
}

void CIDXMETER::show(char mode, const std::string& file, const std::string& tag, const std::string& key,
                     long total) {
  sink_.setTitle(caption(mode));
  sink_.setCancelText(" Annulla ");
  sink_.setText("File:   " + tail40(file) + "\nIndice: " + tail40(tag) + "\nChiave: " + tail40(key));
  sink_.setTotal(total);
  sink_.setValue(0);
}

// Used as the progress callback of createTag and pack: returning false asks them to stop. Once a
// cancel has been seen aborted_ stays set, so later calls return false too. With a step of 100,
// 250 records done leaves the bar alone and 300 moves it; the final count is shown even when it is
// no multiple of the step. Testing step <= 1 first also keeps a step of 0 out of the modulo.
bool CIDXMETER::advance(uint64_t done, uint64_t total, int step) {
  if (step <= 1 || done % static_cast<uint64_t>(step) == 0 || done == total) sink_.setValue(static_cast<long>(done));
  if (!aborted_ && sink_.cancelled()) aborted_ = true;
  return !aborted_;
}

// The limits are exclusive: 20 records give a step of 1, 21 give 10, 5000 still 10, and 5001 give
// 100.
int progressStep(uint64_t records) { return records > 5000 ? 100 : records > 20 ? 10 : 1; }

// ---------------------------------------------------------------------------------------------------------
// Verification

std::vector<std::pair<std::string, std::string>> Maintenance::rowTags() {
  // Reads the row the catalogue stands on, so callers must position it with catalogueRow first.
  // Tag and key come in pairs, fintx01 with fikey01 up to 25. A pair with either half empty is
  // passed over without ending the scan, so gaps between the pairs do no harm.
  std::vector<std::pair<std::string, std::string>> tags;
  char name[16];
  for (int i = 1; i <= 25; ++i) {
    std::snprintf(name, sizeof name, "fintx%02d", i);
    std::string tag = ws_.catalogueField(name);
    std::snprintf(name, sizeof name, "fikey%02d", i);
    std::string key = ws_.catalogueField(name);
    if (!tag.empty() && !key.empty()) tags.emplace_back(tag, key);
  }
  return tags;
}

std::vector<std::pair<std::string, std::string>> Maintenance::tagsOf(int n) {
  // Leaves the catalogue on row n; an empty list means either that the row could not be reached or
  // that it names no tags.
  if (!ws_.ensureCatalogue() || !ws_.catalogueRow(n)) return {};
  return rowTags();
}

bool Maintenance::Create(int step) {
  // Works on the catalogue's current row, which the caller has set. True means nothing went wrong,
  // not that a file was made: past the end, on row 1 (the catalogue itself) or on a row without a
  // file name there is nothing to do.
  Table* cat = ws_.table(1);
  if (!cat || cat->eof()) return true;
  const int n = static_cast<int>(cat->recNo());
  const std::string file = ws_.catalogueField("finome");
  if (file.empty() || n == 1) return true;
  Host& host = ws_.host();
  const std::string path = host.cpath(ws_.catalogueField("fipath")) + host.cpath(file);
  host.port().status("Verifica " + path);
  xbase::Env* env = ws_.env ? ws_.env : xbase::Env::posix();
  const std::string fsPath = toFileSystem(path);
  // An existing table is left as it is and goes straight on to createTags, so Create also serves
  // to add missing tags to a table already there.
  if (!env->resolve(fsPath)) {
    auto layout = dict_.Struct(n);
    if (ws_.catalogueField("fifun").empty() || layout.empty()) return true;  // nothing to make it from
    xbase::CreateOptions o;
    o.env = ws_.env;
    if (Status s = Table::create(fsPath, layout, o); !s) {
      host.log("Trace.log", {Value::text("creazione non riuscita: " + path + " " + s.message())});
      return false;
    }
  }
  return createTags(n, file, step);
}

bool Maintenance::allTagsPresent(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tags) {
  xbase::OpenOptions o;
  o.readOnly = true;
  o.env = ws_.env;
  auto t = Table::open(path, o);
  // Any failure to open the table or its index counts as "not all present", which only sends
  // createTags on to its full opening, where errors are logged.
  if (!t || !(*t)->openIndex()) return false;
  if (!(*t)->hasIndex()) return false;
  for (const auto& tg : tags) {
    if (!(*t)->hasTag(tg.first)) return false;
  }
  return true;
}

bool Maintenance::createTags(int n, const std::string& file, int step) {
  // rowTags reads the current row, so the catalogue must be on row n before it is called.
  ws_.catalogueRow(n);
  const auto tags = rowTags();
  const int previous = ws_.current();
  // Decides who cleans up: a slot opened here is closed again at the end, while one that was
  // already open stays open, though its record pointer is moved to the top.
  const bool openedHere = !ws_.inUse(n);
  // A look first, shared: a table whose bag has every tag is not taken for exclusive use at every start,
  // which would refuse it for a moment to another workstation opening it.
  if (openedHere && !tags.empty() && allTagsPresent(toFileSystem(ws_.FULLPATH(n)), tags)) {
    ws_.select(previous);
    return true;
  }
  if (openedHere && ws_.KV_NETDBF(n, true, false) != kOpened) {
    ws_.select(previous);
    return false;
  }
  Table& t = *ws_.table(n);
  // From here ok follows only the opening of the index; a tag that cannot be made is logged and
  // shown to the user instead.
  bool ok = true;
  if (!openedHere) t.goTop();
  if (Status s = t.openIndex(); !s) {
    ws_.host().log("Trace.log", {Value::text("errore apertura indici: " + t.path() + " " + s.message())});
    ok = false;
  }
  std::vector<std::pair<std::string, std::string>> missing;
  if (ok) {
    for (const auto& tg : tags) {
      if (!t.hasTag(tg.first)) missing.push_back(tg);
    }
  }
  // a table opened shared by this program needs the file lock to get a tag
  const bool locked = !missing.empty() && !t.exclusive() && t.lockFile().isOk();
  if (!missing.empty() && (t.exclusive() || locked)) {
    ui::UserPort& port = ws_.host().port();
    port.progress(CIDXMETER::caption('C'), "", [&](ui::ProgressSink& sink) {
      CIDXMETER meter(sink);
      for (const auto& [tag, key] : missing) {
        meter.show('C', file, tag, key, static_cast<long>(t.recordCount()));
        Status s = t.createTag(tag, key, "", false, false,
                               [&](uint64_t done, uint64_t total) { return meter.advance(done, total, step); });
        // One tag's failure does not hold up the others, since the loop goes on to the next after
        // the alert. A cancel ends the loop, and the tags left out are found missing again at the
        // next verification.
        if (s) continue;
        if (s.code() == Status::Code::kCancelled) break;
        ws_.host().log("errindex.log", {Value::number(n), Value::text(tag), Value::text(key)});
        ws_.alert("Attenzione! Errore in creazione indice. Area:" + std::to_string(n) + " indice:" + tag, {"&OK"},
                  "Attenzione", 1, 30);
      }
      sink.setText(kVerificationDone);  // the window's closing text
    });
  }
  // Releases the locks only when this call took the file lock; a table held exclusively needed
  // none.
  if (locked) t.unlockAll();
  if (openedHere) ws_.closeSlot(n);
  ws_.select(previous);
  return ok;
}

bool Maintenance::VerMain(int step, bool fill) {
  bool created = false;
  // The catalogue comes first because the names, paths and tags of the other tables are read from
  // its rows.
  if (Status s = ensureCatalogue(toFileSystem(ws_.FULLPATH(1)), dict_, kCatalogueRowsWritten, &created, nullptr);
      !s) {
    ws_.host().log("Trace.log", {Value::text("catalogo non creato: " + s.message())});
    return false;
  }
  if (!ws_.ensureCatalogue()) return false;
  bool ok = true;
  if (checkDbf_) {
    for (int n : {3, 7, 2, 8}) {
      ws_.KV_VERPATH(n);
      if (!ws_.catalogueRow(n)) continue;
      // Create stands on the left of && so that it runs for each table even after an earlier one
      // failed; the other way round, one failure would skip the rest.
      ok = Create(step) && ok;
      // Riempie returns at once for 2 and 8, so of these four tables only 3 and 7 receive default
      // records.
      if (fill) Riempie(n);
    }
    for (int n : {9, 4, 10}) {
      ws_.KV_VERPATH(n);
      if (ws_.catalogueRow(n)) ok = Create(step) && ok;
    }
  }
  ws_.host().port().status("");
  return ok;
}

bool Maintenance::VerWind(int step, bool fill) {
  if (!ws_.ensureCatalogue()) return false;
  xbase::Env* env = ws_.env ? ws_.env : xbase::Env::posix();
  auto exists = [&](const std::string& path) { return env->resolve(toFileSystem(path)).has_value(); };
  bool ok = true;
  ws_.KV_VERPATH(5);
  if (ws_.catalogueRow(5) && !exists(ws_.FULLPATH(5))) {
    // Create acts on the current row, so the row is set again after the path lookups.
    ws_.catalogueRow(5);
    ok = Create(step);
    if (ok && fill) Riempie(5);
  }
  ws_.KV_VERPATH(6);
  const std::string wincols = ws_.FULLPATH(6);
  // The bag's name is the table's with its last four characters replaced, so "wincols.dbf" gives
  // "wincols.cdx". When only the bag is missing, Create keeps the table and just makes its tags.
  if (!wincols.empty() && (!exists(wincols) || !exists(wincols.substr(0, wincols.size() - 4) + ".cdx"))) {
    ws_.catalogueRow(6);
    ok = Create(step) && ok;
  }
  ws_.host().port().status("");
  return ok;
}

bool Maintenance::VerDB(int step, int row) {
  if (!checkDbf_ || !ws_.ensureCatalogue()) return true;
  bool ok = true;
  // Row 0 stands for the whole catalogue. Row 1 is visited as well, but Create returns at once for
  // it.
  if (row == 0) {
    ws_.KV_VERPATH();
    const uint32_t rows = ws_.table(1)->recordCount();
    for (uint32_t r = 1; r <= rows; ++r) {
      if (ws_.catalogueRow(static_cast<int>(r))) ok = Create(step) && ok;
    }
  } else if (ws_.catalogueRow(row)) {
    ws_.KV_VERPATH(row);
    // Positions the catalogue again after KV_VERPATH, because Create takes its table from the
    // current row.
    ws_.catalogueRow(row);
    ok = Create(step);
  }
  ws_.host().port().status("");
  return ok;
}

// Returns the row numbers of the tables whose fields differ from the dictionary, joined by commas,
// such as "12,15"; empty when none differ or the catalogue cannot be opened.
std::string Maintenance::VerifyStructs() {
  std::string list;
  std::vector<std::string> seen, names;
  if (!ws_.ensureCatalogue()) return list;
  Host& host = ws_.host();
  xbase::Env* env = ws_.env ? ws_.env : xbase::Env::posix();
  const uint32_t rows = ws_.table(1)->recordCount();
  for (uint32_t r = 2; r <= rows; ++r) {
    const int n = static_cast<int>(r);
    if (!ws_.catalogueRow(n)) continue;
    const std::string file = ws_.catalogueField("finome");
    if (file.empty()) continue;
    const std::string path = ws_.FULLPATH(n);
    const std::string key = cp::upper(path);
    // Rows may share one file. Only the first is compared and can be listed, and the upper-case
    // key makes paths that differ only in case count as the same.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    const auto layout = dict_.Struct(n);
    if (layout.empty()) continue;
    host.port().status("Verifica file: " + file);
    // a table not made yet has no layout to differ: it is created from the dictionary's when needed
    auto found = env->resolve(toFileSystem(path));
    if (!found) continue;
    // Starts true so that a table that exists but cannot be opened is listed too.
    bool differs = true;
    {
      xbase::OpenOptions o;
      o.readOnly = true;
      o.env = ws_.env;
      if (auto t = Table::open(*found, o)) {
        const auto& fields = (*t)->fields();
        // The count is compared first, so the loop may index layout with the same i. Fields are
        // matched by position: the same fields in another order count as a difference.
        differs = fields.size() != layout.size();
        for (size_t i = 0; !differs && i < fields.size(); ++i) {
          differs = !cp::equalNoCase(trimBlanks(fields[i].name), trimBlanks(layout[i].name)) ||
                    cp::upper(std::string(1, fields[i].type)) != cp::upper(std::string(1, layout[i].type)) ||
                    fields[i].width != layout[i].width || fields[i].decimals != layout[i].decimals;
        }
      }
    }
    if (!differs) continue;
    if (!list.empty()) list += ",";
    list += std::to_string(n);
    names.push_back(path);
  }
  host.port().status("");
  std::vector<Value> record{Value::text("Files da aggiornare: " + list)};
  for (const auto& nm : names) record.push_back(Value::text(nm));
  host.log("updFiles.log", record);
  return list;
}

// ---------------------------------------------------------------------------------------------------------
// Rebuild and pack

bool Maintenance::Indicizza(const std::vector<std::string>& codes) {
  Host& host = ws_.host();
  ui::UserPort& port = host.port();
  bool result = true;
  port.progress(CIDXMETER::caption('M'), "", [&](ui::ProgressSink& sink) {
    CIDXMETER meter(sink);
    for (const std::string& code : codes) {
      if (code.size() < 4) continue;
      // A code is three digits and a mode letter: "012A" is table 12, rebuilt and then packed. 'P'
      // only packs, and other letters such as 'M' only rebuild. Text that is not a number gives 0
      // and is skipped below.
      const int n = std::atoi(code.substr(0, 3).c_str());
      const char mode = static_cast<char>(cp::upper(static_cast<unsigned char>(code[3])));
      // The catalogue, numbers beyond the slots and tables this program already has open are
      // passed over without changing the result.
      if (n <= 1 || n > kSlots || ws_.inUse(n) || !ws_.catalogueRow(n)) continue;
      const std::string file = ws_.catalogueField("finome");
      if (file.empty()) continue;
      const auto tags = rowTags();
      xbase::Env* env = ws_.env ? ws_.env : xbase::Env::posix();
      if (!env->resolve(toFileSystem(ws_.FULLPATH(n)))) continue;  // nothing to rebuild
      const int previous = ws_.current();
      const int opened = ws_.KV_NETDBF(n, true, true, true);
      if (opened == kSkipped) continue;
      // A table that cannot be opened ends the whole run, unlike one reported as skipped, which
      // just gives way to the next code.
      if (opened != kOpened) {
        result = false;
        break;
      }
      Table& t = *ws_.table(n);
      const int step = progressStep(t.recordCount());
      auto progress = [&](uint64_t done, uint64_t total) { return meter.advance(done, total, step); };
      bool stop = false;
      // The bag goes only now that nobody else can be using it.
      if (!tags.empty() && mode != 'P') {
        // Once the bag is gone, a cancel or an error leaves the table without its remaining tags;
        // createTags makes the missing ones when the table is next verified.
        if (Status s = t.deleteIndex(); !s) {
          host.log("Trace.log", {Value::text("indice non cancellato: " + t.path() + " " + s.message())});
          stop = true;
        }
        for (const auto& [tag, key] : tags) {
          if (stop) break;
          meter.show(mode, file, tag, key, static_cast<long>(t.recordCount()));
          // " Annulla " is heard between tags too, not only while a large table is read
          Status s = progress(0, 0) ? t.createTag(tag, key, "", false, false, progress)
                                    : Status::cancelled("annullato");
          if (s) continue;
          if (s.code() != Status::Code::kCancelled) {
            host.log("errindex.log", {Value::number(n), Value::text(tag), Value::text(key)});
          }
          stop = true;
        }
      } else if (Status s = t.openIndex(); !s) {
        host.log("Trace.log", {Value::text("errore apertura indici: " + t.path() + " " + s.message())});
        stop = true;
      }
      // Packing comes after the rebuild and is skipped if that stopped, so an 'A' run does not
      // remove records from a table whose index could not be rebuilt.
      if (!stop && (mode == 'P' || mode == 'A')) {
        meter.show(mode == 'A' ? 'X' : 'P', file, "", "", static_cast<long>(t.recordCount()));
        Status s = progress(0, 0) ? t.pack(progress) : Status::cancelled("annullato");
        if (!s) {
          if (s.code() != Status::Code::kCancelled) {
            host.log("Trace.log", {Value::text("compattazione non riuscita: " + t.path() + " " + s.message())});
          }
          stop = true;
        }
      }
      // Runs after a stop as well, so the slot is freed and the earlier selection restored before
      // the loop is left.
      ws_.closeSlot(n);
      ws_.select(previous);
      if (stop) {
        result = false;
        break;
      }
    }
  });
  if (result) port.message({"Indicizzazione completata."}, "Info", true, 5);
  return result;
}

bool Maintenance::KV_MANUT(int step, char mode) {
  (void)step;  // each table's progress step follows its own size
  if (!ws_.ensureCatalogue()) return false;
  std::vector<std::string> codes;
  const uint32_t rows = ws_.table(1)->recordCount();
  // The codes are gathered before any work starts, because Indicizza moves the catalogue to other
  // rows itself.
  for (uint32_t r = 2; r <= rows; ++r) {
    if (ws_.catalogueRow(static_cast<int>(r)) && !ws_.catalogueField("finome").empty()) {
      codes.push_back(tableNumber(static_cast<int>(r)) + mode);
    }
  }
  return Indicizza(codes);
}

// ---------------------------------------------------------------------------------------------------------
// Default records

void Maintenance::Riempie(int n) {
  if (n != 3 && n != 5 && n != 7) return;
  TableUse use(ws_);
  if (!use.open({tableNumber(n) + "S"})) return;
  Table& t = *ws_.table(n);
  if (n == 5) {
    // Starts after the records already there, so a second call adds nothing. The array holds 34
    // descriptions, record 34 being "Help"; record 35 gets an empty one.
    for (uint32_t r = t.recordCount() + 1; r <= 35; ++r) {
      const std::string descr = r <= 34 ? kWindows[r - 1] : "";
      use.append(5, [&](Table& w) { return w.setText(static_cast<size_t>(w.fieldIndex("Descri")), descr).isOk(); });
    }
    return;
  }
  // the profiles (3) and their rights (7): MAIN the administrator, UT02, UT03 ... ordinary users
  const int digits = std::max(2, static_cast<int>(std::to_string(maxUsers).size()));
  // The id depends only on the record's position, so tables 3 and 7, filled from empty in separate
  // calls, give record k the same id and each profile matches its rights.
  for (int k = static_cast<int>(t.recordCount()) + 1; k <= maxUsers; ++k) {
    std::string id = "MAIN";
    if (k > 1) {
      id = std::to_string(k);
      // Pads to the width of maxUsers, with at least two digits: with 20 users the second is UT02,
      // with 150 it is UT002. The max with 0 keeps a negative difference from becoming a huge
      // length in the cast.
      id = "UT" + std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(id.size()))), '0') + id;
    }
    if (n == 3) {
      use.append(3, [&](Table& u) {
        auto set = [&](const char* field, const std::string& v) {
          int i = u.fieldIndex(field);
          // A field the table does not have counts as set, so an older or shorter layout does not
          // make the whole record fail.
          return i < 0 || u.setText(static_cast<size_t>(i), v, true).isOk();
        };
        auto number = [&](const char* field, double v) {
          int i = u.fieldIndex(field);
          return i < 0 || u.setNumber(static_cast<size_t>(i), v).isOk();
        };
        const int pwd = u.fieldIndex("RT_passw");
        const size_t width = pwd < 0 ? 0 : u.field(static_cast<size_t>(pwd)).width;
        // The password is prepared from the user's id as well as the initial password, so the same
        // initial password is passed with a different id for each user, and the field's width goes
        // with it.
        return set("RT_id", id) && set("RT_passw", pw::storedPassword(id, initialPassword, width)) &&
               set("RT_level", k == 1 ? "0" : "9") && set("RT_accesso", "S") && set("RT_cancel", "S") &&
               set("RT_euro", "E") && number("TimerBrw", 30) && number("RT_Total", 1000);
      });
      continue;
    }
    use.append(7, [&](Table& u) {
      auto set = [&](const char* field, const std::string& v) {
        int i = u.fieldIndex(field);
        return i < 0 || u.setText(static_cast<size_t>(i), v, true).isOk();
      };
      return set("USER_ID", id) && set("USER_MAN", k == 1 ? "S" : "N") && set("USER_VIS", "S") &&
             set("USER_INS", "S") && set("USER_MOD", "S") && set("USER_DEL", "S");
    });
  }
}

void Maintenance::FileRiempi(bool management, bool fill, const std::string& title, const std::string& company,
                             const MailDefaults& mail) {
  TableUse use(ws_);
  std::vector<std::string> codes{tables::shared(tables::kWindows)};
  if (management) codes.insert(codes.end(), {tables::shared(tables::kLastNumbers), tables::shared(tables::kSetup)});
  if (!use.open(codes)) return;
  // Tops the table up with blank records to 600: after the 35 written by Riempie, 565 are added.
  // This happens whatever fill says, and stops at the first append that fails.
  for (uint32_t r = ws_.table(5)->recordCount(); r < 600; ++r) {
    if (!use.append(5, [](Table&) { return true; })) break;
  }
  if (!fill || !management) return;
  // Written only into an empty table, so settings already entered are not replaced.
  if (ws_.table(13)->recordCount() == 0) {
    use.append(13, [&](Table& t) {
      auto set = [&](const char* field, const std::string& v) {
        int i = t.fieldIndex(field);
        return i < 0 || t.setText(static_cast<size_t>(i), v, true).isOk();
      };
      // the installation's support mailbox and mail server; the password stays empty
      return set("DGINTESTA", title) && set("DGDITTA", company) && set("ScortaMin", "S") && set("AutoList", "S") &&
             set("MailMitte", mail.sender) && set("WebMaster", mail.webmaster) && set("SmtpServ", mail.server) &&
             set("SmtpUser", mail.user) && set("SmtpPass", "");
    });
  }
  if (ws_.table(24)->recordCount() < 9) {
    for (const char* type : {"01", "02", "03", "04", "05", "06", "07", "08", "09"}) {
      ws_.select(24);
      ws_.table(24)->setOrder(1);
      // Each type is looked up before it is added, so a table holding 01 to 04 receives only 05 to
      // 09. The area and its order are set again on each pass because the search depends on them.
      if (ws_.SCOPESEEK(Value::text(type), false)) continue;
      use.append(24, [&](Table& t) { return t.setText(static_cast<size_t>(t.fieldIndex("TipoDoc")), type).isOk(); });
    }
  }
}

}  // namespace fondaco::data
