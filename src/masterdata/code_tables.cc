// The generic code tables.
#include "masterdata/code_tables.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "archive/screen.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/paths.h"
#include "data/upgrade.h"
#include "xbase/cursor.h"
#include "xbase/file.h"

namespace fondaco::masterdata {

using namespace archive;  // the framework this module is written in

namespace fs = std::filesystem;
using expr::Value;

// The registry that the rest of the module works from: the screen takes its picture and code width
// from it, and the import its length limit. In these entries the length equals the number of
// picture characters, as with 6 and "!!!!!!", and a new entry should keep the two in step.
const std::vector<CodeTableType>& codeTableTypes() {
  static const std::vector<CodeTableType> list{{"CO", "colori", 6, "!!!!!!"},
                                               {"SE", "taglie articoli", 6, "!!!!!!"},
                                               {"CC", "centri di costo", 6, "!!!!!!"},
                                               {"PO", "tipi di porto", 4, "!!!!"},
                                               {"MP", "mezzi di pagamento", 4, "!!!!"}};
  return list;
}

namespace {

// The comparison is exact, so "co" does not find "CO". The pointer returned points into the static
// list and stays valid for the life of the program; an unlisted type gives nullptr.
const CodeTableType* known(const std::string& type) {
  for (const auto& t : codeTableTypes())
    if (t.type == type) return &t;
  return nullptr;
}

// A name that came from data, as a file name of its own: its last part, never a path.
std::string baseName(const std::string& name) {
  std::string n(trimBlanks(name));
  // Backslashes become slashes first, because outside Windows fs::path does not split on them:
  // "C:\docs\a.pdf" must come out as "a.pdf". A name ending in a separator comes out empty, which
  // the callers take as no file.
  std::replace(n.begin(), n.end(), '\\', '/');
  n = fs::path(n).filename().string();
  // filename() hands back "." and ".." unchanged, and joined to a folder they would name a
  // directory, so they become empty too.
  return n == "." || n == ".." ? std::string() : n;
}

// The management's attachments folder.
fs::path attachmentsFolder(Host& host) {
  return data::toFileSystem(host.workspace().host().cpath("$xDATI\\$xGEST\\DOCS\\"));
}

// Buttons are numbered from 1, so just the first one counts as yes; any other answer, including 0,
// is a no.
bool ask(Host& host, const std::string& text, std::vector<std::string> buttons = {"&Si", "&No"}) {
  return host.workspace().alert(text, std::move(buttons), "") == 1;
}

}  // namespace

const Screen& codeTableScreen(const CodeTableArgs& args) {
  // one declaration per list (and tables), made once: the lists share their windows
  static std::map<std::tuple<std::string, int, int>, std::unique_ptr<Screen>> made;
  // The type is brought to exactly two characters, because it is compared with the text of Codtab
  // and forms the start of the record keys.
  const std::string type = padRight(args.cTab, 2).substr(0, 2);
  const int area = args.nArea, attachments = args.nAreaAlle;
  // The area numbers are part of the key because the command lambdas capture them: the same list
  // opened on other areas needs a declaration of its own. The map owns the screens through
  // unique_ptr and nothing here erases them, so the reference returned stays valid.
  auto& slot = made[{type, area, attachments}];
  if (slot) return *slot;
  // An unlisted type still gets a screen, with six-character codes and no description after
  // "Tabella".
  const CodeTableType* kind = known(args.cTab);
  const int codeLength = kind ? kind->codeLength : 6;
  const std::string picture = kind ? kind->picture : std::string("!!!!!!");
  // The type is captured by value, here and in the lambdas below, because the screen outlives this
  // call and its `args`.
  auto inList = [type](CEDIT&) { return type; };
  slot = std::make_unique<Screen>(Screen{
      .name = "tabelle " + type,
      .title = "Tabella " + (kind ? kind->description : std::string()),
      .table = area,
      .tables = {attachments},
      .windows = windows::kCodeTables,
      .browseRows = 15,
      .browseCols = 43,
      .formCols = 75,
      .columns = {{.field = "Codice", .heading = "Codice", .picture = picture, .order = 1, .width = codeLength},
                  {.field = "Descri", .heading = "Descrizione", .order = 2}},
      // a code free within this list (the record's own, unchanged, is its own): refused without a word at
      // the input, with its message when the record is written
      .form = {{"&Generale",
                {{.field = "Codice", .label = "Codice", .picture = picture,
                  .unique = Unique{1, inList, false, true, true}, .width = codeLength},
                 {.field = "Descri", .label = "Descrizione", .picture = "@"}}}},
      // the free search: the list's type shown and fixed, then code and description
      .search = std::vector<FormPage>{{"&Generale",
                                       {{.field = "Codtab", .label = "Codice tabella", .picture = "@!",
                                         .fixed = [type](CVIEW&) { return Value::text(type); }},
                                        {.field = "Codice", .label = "Codice", .picture = picture, .width = codeLength},
                                        {.field = "Descri", .label = "Descrizione"}}}},
      .returns = "Codice",
      .returnLength = static_cast<size_t>(codeLength),
      .commands = {{"F11 = Importa tabella", keys::kF11,
                    [type, area, attachments](CVIEW& module) { Importa(module, type, area, attachments); },
                    "Importa tabella...", true, "Import"},
                   {"F12 = Esporta tabella", keys::kF12,
                    [type, area, attachments](CVIEW& module) { Esporta(module, type, area, attachments); },
                    "Esporta tabella...", true, "Export"}},
      .deletion = Screen::Deletion::kAllowed,
      // a new record belongs to the list open
      .onForm = [type, area](CEDIT& form, CVIEW&) {
        // The input form has no Codtab field, so this hook is what puts a new record into the open
        // list. It writes to the table of the screen's area and does nothing if that table is not
        // open or has no such field.
        form.bOnApp = [type, area](CEDIT& f, CVIEW*) {
          if (xbase::Table* t = f.host().workspace().table(area)) {
            const int i = t->fieldIndex("Codtab");
            if (i >= 0) (void)t->setText(static_cast<size_t>(i), type);
          }
        };
      },
      .listingLayout = 3});
  return *slot;
}

std::shared_ptr<CVIEW> codeTableModule(Host& host, const CodeTableArgs& args) {
  // The message does not stop the opening: the screen is then built with the fallback values of
  // codeTableScreen.
  if (!known(args.cTab)) host.port().message({"Tabella " + args.cTab + " non definita!"}, "", true, 0);
  const std::string type = padRight(args.cTab, 2).substr(0, 2);
  return buildScreen(host, ViewArgs{args.lRetSel, type, args.lFromMenu}, codeTableScreen(args));
}

Value M_TABEL(Host& host, const CodeTableArgs& args) { return codeTableModule(host, args)->Run(); }

// Ties a form field to one list: `cbSeek` holds the padded type that goes with the code in the
// search, and `bLook` opens the same list in selection mode. An empty code is accepted. The lambda
// keeps a reference to `host`, which must therefore outlive the lookup, but its own copy of
// `type`.
std::shared_ptr<CLookUp> codeTableLookup(Host& host, const std::string& type) {
  auto l = std::make_shared<CLookUp>();
  l->nArea = 12;
  l->nOrder = 1;
  l->nField = 3;
  l->lOkEmpty = true;
  l->cbSeek = padRight(type, 2);
  l->bLook = [&host, type](bool, CEDIT&, CEditFld&) {
    CodeTableArgs a;
    a.lRetSel = true;
    a.cTab = type;
    a.lFromMenu = false;
    M_TABEL(host, a);
  };
  return l;
}

// ---------------------------------------------------------------------------------------------------------
// Export and import

void Esporta(CVIEW& view, const std::string& type, int nArea, int nAreaAlle) {
  // The work goes in steps: choose the target, collect the record numbers, copy those records,
  // then write the attachments' companion table and copy their files. The table of attachments is
  // touched only if the main file was written without failure.
  Host& host = view.host();
  ui::UserPort& port = host.port();
  data::Workspace& ws = host.workspace();
  xbase::Table* list = ws.table(nArea);
  if (!list) return;
  // The type is trimmed for the file name: list "CO" proposes "CO.dbf" in the local folder.
  const std::string proposed = (fs::path(host.localFolder()) / (std::string(trimBlanks(type)) + ".dbf")).string();
  const std::string chosen = port.fileDialog("Salva file con nome", proposed, {"dbf files (*.dbf)", "All files (*.*)"}, true);
  if (trimBlanks(chosen).empty()) return;
  const fs::path target(chosen);
  // A bare file name has an empty parent path, which is_directory would reject; "." makes it the
  // current folder, and the companion and the attached files go there as well.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (!ask(host, "La cartella " + folder.string() + " non esiste,; la si vuole creare ?", {"  Si  ", "  No  "})) {
      port.message({"Operazione annullata."}, "", true, 0);
      return;
    }
    // Creates missing parent folders too. The overload taking `ec` clears it on success, so what
    // is_directory left there does not count as a failure below.
    fs::create_directories(folder, ec);
    if (ec) {
      port.message({"Impossibile creare la cartella " + folder.string(), ec.message()}, "", true, 0);
      return;
    }
  }
  const bool withAttachments = ask(host, "Esporta anche allegati?");
  // The previous status text is kept so that it can be put back before the closing message,
  // whether the export succeeded or not.
  const std::string before = port.status("Estrazione in corso, attendere...");
  // An earlier file of that name goes before the rows are counted, so when the list has no rows no
  // file is left under the chosen name.
  fs::remove(target, ec);
  // the list's records, in the browse's order, those marked deleted left out
  std::vector<uint32_t> rows;
  {
    xbase::Cursor c(*list);
    (void)c.setOrder(list->order());
    // Codtab is read at its full width, so the type is padded before the comparison.
    const std::string t2 = padRight(type, 2);
    if (c.goTop())
      for (; !c.eof(); (void)c.skip(1))
        if (!c.deleted() && c.text(static_cast<size_t>(list->fieldIndex("Codtab"))) == t2) rows.push_back(c.recNo());
  }
  // Empty means that all is well so far. The later steps test it first, so the first error is the
  // one reported.
  std::string failure;
  if (!rows.empty()) {
    if (auto s = xbase::Table::create(target.string(), list->fields()); !s) failure = s.toString();
    auto out = xbase::Table::open(target.string(), xbase::OpenOptions{true});
    if (failure.empty() && out) {
      xbase::Cursor c(*list);
      for (uint32_t r : rows) {
        if (!c.goTo(r) || !(*out)->append()) {
          failure = "scrittura non riuscita";
          break;
        }
        // The output was created from the list's own field definitions, so index `i` means the
        // same field on both sides.
        for (size_t i = 0; i < list->fieldCount(); ++i) (void)(*out)->setText(i, c.text(i));
      }
      // A flush error is kept only if no row failed earlier, so that it does not hide the first
      // cause.
      if (auto s = (*out)->flush(); !s && failure.empty()) failure = s.toString();
    } else if (failure.empty()) {
      failure = out.status().toString();
    }
    // the attachments of the list's records, and their files, beside it
    if (failure.empty() && withAttachments)
      if (xbase::Table* alle = ws.table(nAreaAlle)) {
        const std::string owner = padRight(cp::upper(host.dictionary().GetName(nArea)), 12);
        // The companion takes the target's stem plus "s": "CO.dbf" goes with "COs.dbf". Importa
        // builds the name the same way, so the two must change together.
        const fs::path companion = folder / (target.stem().string() + "s" + target.extension().string());
        std::vector<uint32_t> attached;
        xbase::Cursor c(*alle);
        if (c.goTop())
          for (; !c.eof(); (void)c.skip(1)) {
            if (c.deleted()) continue;
            const std::string dbf = cp::upper(c.text(static_cast<size_t>(alle->fieldIndex("NomeDbf"))));
            const std::string key = c.text(static_cast<size_t>(alle->fieldIndex("KeyVal")));
            // An attachment belongs to this list when it names this table as its owner and its key
            // starts with the two-character type; the rest of the key is the code.
            if (dbf == owner && key.substr(0, 2) == padRight(type, 2)) attached.push_back(c.recNo());
          }
        if (!attached.empty() && xbase::Table::create(companion.string(), alle->fields()))
          if (auto out2 = xbase::Table::open(companion.string(), xbase::OpenOptions{true})) {
            const fs::path docs = attachmentsFolder(host);
            std::vector<std::string> skipped;
            for (uint32_t r : attached) {
              // The record is appended before its file is copied, so the companion may list a file
              // that could not be copied. Importa reports such a record and leaves it out.
              if (!c.goTo(r) || !(*out2)->append()) break;
              for (size_t i = 0; i < alle->fieldCount(); ++i) (void)(*out2)->setText(i, c.text(i));
              // the attached file: by its base name inside the attachments folder, never a path from the data
              std::string name = baseName(c.text(static_cast<size_t>(alle->fieldIndex("NomeFile"))));
              // When NomeFile holds "link", the name comes from PathFile instead, again reduced to
              // its last part.
              if (cp::equalNoCase(name, "link")) name = baseName(c.text(static_cast<size_t>(alle->fieldIndex("PathFile"))));
              if (name.empty()) continue;
              fs::copy_file(docs / name, folder / name, fs::copy_options::overwrite_existing, ec);
              // A file not copied does not fail the export: it is noted in the trace and the loop
              // goes on.
              if (ec) skipped.push_back(name);
            }
            (void)(*out2)->flush();
            for (const auto& s : skipped) host.trace("Esportazione: allegato non copiato " + s);
          }
      }
  }
  port.status(before);
  if (!failure.empty()) {
    host.trace("Esportazione non riuscita: " + failure);
    port.message({"Esportazione non riuscita.", failure}, "", true, 0);
    return;
  }
  port.message({"Completato."}, "", true, 0);
}

// Everything that can refuse the import comes before the first append: the file's structure, the
// lists to take, the values, then the codes under lock. Keep that order, since the undo further
// down is meant for write failures. Attachments come last, once the codes are in, and their
// failures do not undo the codes.
void Importa(CVIEW& view, const std::string& listType, int nArea, int nAreaAlle) {
  Host& host = view.host();
  ui::UserPort& port = host.port();
  data::Workspace& ws = host.workspace();
  xbase::Table* list = ws.table(nArea);
  if (!list) return;
  const std::string type = padRight(listType, 2).substr(0, 2);
  const std::string chosen = port.fileDialog("Importa file", "", {"dbf files (*.dbf)", "All files (*.*)"}, false);
  if (trimBlanks(chosen).empty()) {
    port.message({"Annullato."}, "", true, 0);
    return;
  }
  auto refuse = [&](std::vector<std::string> lines) {
    lines.insert(lines.begin(), "Importazione non eseguita:");
    // The limit counts the heading: 20 problems make 21 lines, of which 16 are shown (the heading
    // and 15 problems), followed by "... e altri 5".
    if (lines.size() > 16) {
      const size_t more = lines.size() - 16;
      lines.resize(16);
      lines.push_back("... e altri " + std::to_string(more));
    }
    port.message(lines, "", true, 0);
  };
  auto in = xbase::Table::open(chosen, xbase::OpenOptions{false, true});
  if (!in) {
    port.message({"File non leggibile: " + chosen, in.status().toString()}, "", true, 0);
    return;
  }
  xbase::Table& src = **in;
  const int typeIn = src.fieldIndex("Codtab"), codeIn = src.fieldIndex("Codice");
  // Codtab and Codice are the two fields the file must have; others are matched by name later and
  // may be missing.
  if (typeIn < 0 || codeIn < 0) {
    port.message({"Il file non \xE8 una tabella di codici (mancano Codtab e Codice): " + chosen}, "", true, 0);
    return;
  }
  const int typeOut = list->fieldIndex("Codtab"), codeOut = list->fieldIndex("Codice");

  // the rows by list: this one's, other known lists', lists this program does not know
  struct Row {
    uint32_t record;
    std::string type, code;  // the code as the form makes it: upper case
  };
  std::vector<Row> rows;
  std::map<std::string, int> others, unknown;
  for (uint32_t r = 1; r <= src.recordCount(); ++r) {
    if (!src.goTo(r) || src.deleted()) continue;
    // Trimmed and then padded, so that a type stored with stray blanks still equals the
    // two-character form. Its case is kept: "co" is counted among the unknown lists.
    const std::string t = padRight(std::string(trimBlanks(src.text(static_cast<size_t>(typeIn)))), 2).substr(0, 2);
    // The conditional picks which of the two maps counts the row; a type seen for the first time
    // starts from zero.
    if (t != type) (known(t) ? others : unknown)[t] += 1;
    rows.push_back({r, t, cp::upper(std::string(trimBlanks(src.text(static_cast<size_t>(codeIn)))))});
  }
  // The lists whose rows will come in. The one open is there from the start, the other known ones
  // join if the user agrees, and those counted as unknown have no way in.
  std::set<std::string> taken{type};
  if (!others.empty() || !unknown.empty()) {
    std::string text = "Il file contiene anche righe di altre tabelle:";
    for (const auto& [t, n] : others) text += ";" + t + " (" + known(t)->description + "): " + std::to_string(n);
    for (const auto& [t, n] : unknown) text += ";" + t + " (tabella non definita, esclusa): " + std::to_string(n);
    std::vector<std::string> buttons{"Solo tabella " + std::string(trimBlanks(type))};
    if (!others.empty()) buttons.push_back("Anche nelle loro tabelle");
    buttons.push_back("Annulla");
    const int answer = host.workspace().alert(text, buttons, "Importa tabella", 1);
    // "Annulla" is the last button, so its number is the size of the list: 3 when the other tables
    // are offered, 2 when they are not. Testing it first keeps a 2 that means cancel from being
    // read as "Anche nelle loro tabelle".
    if (answer == 0 || static_cast<size_t>(answer) == buttons.size()) {
      port.message({"Annullato."}, "", true, 0);
      return;
    }
    if (answer == 2 && !others.empty())
      for (const auto& [t, n] : others) taken.insert(t);
  }
  // Rows of lists not chosen go before the checks, so their faults cannot block the import.
  std::erase_if(rows, [&](const Row& row) { return !taken.count(row.type); });

  // every value checked before anything is written: a value that does not fit is refused, never cut
  std::vector<std::string> problems;
  std::vector<std::pair<size_t, size_t>> pairs;  // list field, file field
  for (size_t j = 0; j < list->fieldCount(); ++j) {
    // These two are written from the normalised row, not copied; pairing them would put the file's
    // raw text over the upper-case code.
    if (static_cast<int>(j) == typeOut || static_cast<int>(j) == codeOut) continue;
    const int i = src.fieldIndex(list->fields()[j].name);
    if (i >= 0) pairs.emplace_back(j, static_cast<size_t>(i));
  }
  for (const Row& row : rows) {
    const size_t length = static_cast<size_t>(known(row.type)->codeLength);
    const std::string where = "riga " + std::to_string(row.record) + " (" + row.type + " " + row.code + ")";
    // The checks do not stop at the first problem: a row can add one for its code and one for each
    // field that does not fit, so the user sees them together.
    if (row.code.empty()) problems.push_back(where + ": codice vuoto");
    else if (row.code.size() > length)
      problems.push_back(where + ": codice pi\xF9 lungo di " + std::to_string(length) + " caratteri");
    if (!src.goTo(row.record)) continue;
    // The final `true` makes this a trial of the copy; the write pass further down calls the same
    // function without it.
    for (const auto& [j, i] : pairs)
      if (Status s = data::copyFieldValue(src, i, *list, j, true); !s)
        problems.push_back(where + ", campo " + std::string(trimBlanks(list->fields()[j].name)) + ": " + s.message());
  }
  if (!problems.empty()) {
    refuse(problems);
    return;
  }

  // under the table's lock: every code new to its list (records marked deleted too: their code is
  // still theirs until the table is packed) and given once in the file; else nothing is imported
  if (auto s = list->lockFile(); !s) {
    port.message({"Tabella in uso da un altro utente: importazione non eseguita."}, "", true, 0);
    return;
  }
  std::set<std::string> present;
  {
    xbase::Cursor c(*list);
    // The table's setting is saved, switched off for the scan and put back, because the browse
    // shares this table.
    const bool hidden = list->deletedHidden();
    list->setDeletedHidden(false);
    if (c.goTop())
      for (; !c.eof(); (void)c.skip(1))
        present.insert(c.text(static_cast<size_t>(typeOut)) + padRight(std::string(trimRight(c.text(static_cast<size_t>(codeOut)))), 13));
    list->setDeletedHidden(hidden);
  }
  std::vector<std::string> duplicates;
  for (const Row& row : rows) {
    // The same shape as the keys gathered above: the type, then the code padded to 13, so "CO" and
    // "ROSSO" give "COROSSO" and eight blanks. If the two sides were padded differently, existing
    // codes would not be recognised.
    const std::string key = row.type + padRight(row.code, 13);
    if (present.count(key)) duplicates.push_back(row.type + " " + row.code);
    // Adding the key after the test is what catches repeats within the file: the second "ROSSO" of
    // the same list finds the first.
    present.insert(key);
  }
  if (!duplicates.empty()) {
    (void)list->unlockAll();
    duplicates.insert(duplicates.begin(), "codici gi\xE0 presenti nella tabella (o ripetuti nel file):");
    refuse(duplicates);
    return;
  }
  std::vector<uint32_t> added;
  bool ok = true;
  for (const Row& row : rows) {
    if (!src.goTo(row.record) || !list->append()) {
      ok = false;
      break;
    }
    // Noted before any field is written, so a record left half filled by a failure is also among
    // those taken back.
    added.push_back(list->recNo());
    ok = list->setText(static_cast<size_t>(typeOut), row.type).isOk() && list->setText(static_cast<size_t>(codeOut), row.code).isOk();
    // Once `ok` is false, the `&&` skips the remaining copies.
    for (const auto& [j, i] : pairs) ok = ok && data::copyFieldValue(src, i, *list, j).isOk();
    if (!ok || !list->unlockRecord(list->recNo())) {
      ok = false;
      break;
    }
  }
  if (!ok) {
    // nothing half imported: what went in comes out again
    for (uint32_t r : added)
      if (list->goTo(r) && list->lockRecord(r)) {
        (void)list->setDeleted(true);
        (void)list->unlockRecord(r);
      }
  }
  (void)list->flush();
  (void)list->unlockAll();
  if (!ok) {
    port.message({"Importazione non riuscita: nessun record importato."}, "", true, 0);
    return;
  }

  // the companion attachments file: records whose file is beside it come in, each file under a new name;
  // a file that is a link is never followed
  std::vector<std::string> skipped;
  const fs::path from(chosen);
  const fs::path companion = from.parent_path() / (from.stem().string() + "s" + from.extension().string());
  std::error_code ec;
  // Without a companion beside the chosen file, or with the attachments table not open, this part
  // is skipped and the import still counts as complete.
  if (xbase::Table* alle = ws.table(nAreaAlle); alle && fs::is_regular_file(companion, ec))
    if (auto atts = xbase::Table::open(companion.string(), xbase::OpenOptions{false, true})) {
      const fs::path docs = attachmentsFolder(host);
      fs::create_directories(docs, ec);
      const std::string owner = padRight(host.dictionary().GetName(nArea), 12);
      std::set<std::string> imported;
      // These keys are not padded, unlike those of the duplicate check, because they are compared
      // with the trimmed KeyVal: "CO" and "ROSSO" give "COROSSO".
      for (const Row& row : rows) imported.insert(row.type + row.code);
      const int keyIn = (*atts)->fieldIndex("KeyVal");
      for (uint32_t r = 1; r <= (*atts)->recordCount(); ++r) {
        if (!(*atts)->goTo(r) || (*atts)->deleted()) continue;
        const std::string name = baseName((*atts)->trimmedText("NomeFile"));
        if (name.empty()) continue;
        // the attachment of a row imported (its code as it was made: upper case)
        const std::string key = keyIn < 0 ? std::string() : cp::upper(std::string(trimBlanks((*atts)->text(static_cast<size_t>(keyIn)))));
        // Attachments of codes that were not imported, such as those of a list left out, are
        // passed over without a message.
        if (!imported.count(key)) continue;
        const fs::path file = from.parent_path() / name;
        // The link test is needed as well because is_regular_file follows links and would accept
        // one that points to a file.
        if (fs::is_symlink(file, ec) || !fs::is_regular_file(file, ec)) {
          skipped.push_back(name + (fs::is_symlink(file, ec) ? " (collegamento, non seguito)" : " (file non trovato)"));
          continue;
        }
        // a new name no other attachment uses
        std::string fresh;
        // Takes the first free number in the attachments folder and keeps the extension: with
        // A1.pdf and A2.pdf there, a new PDF becomes A3.pdf. If every number up to 99999 is in
        // use, `fresh` stays empty and the attachment is passed over.
        for (int k = 1; k < 100000 && fresh.empty(); ++k) {
          const std::string candidate = "A" + std::to_string(k) + fs::path(name).extension().string();
          if (!fs::exists(docs / candidate, ec)) fresh = candidate;
        }
        if (fresh.empty()) continue;
        fs::copy_file(file, docs / fresh, ec);
        // The file is copied before the record is appended, so a failed copy leaves no record
        // pointing to a missing file.
        if (ec || !alle->append()) {
          skipped.push_back(name + " (non copiato)");
          continue;
        }
        // Fields are matched by name, and the four written after the loop must stay after it: they
        // replace the key, owner, folder and file name brought in from the companion with those
        // valid here.
        for (size_t j = 0; j < alle->fieldCount(); ++j) {
          const int i = (*atts)->fieldIndex(alle->fields()[j].name);
          if (i >= 0) (void)data::copyFieldValue(**atts, static_cast<size_t>(i), *alle, j);
        }
        (void)alle->setText(static_cast<size_t>(alle->fieldIndex("KeyVal")), key, true);
        (void)alle->setText(static_cast<size_t>(alle->fieldIndex("NomeDbf")), owner, true);
        (void)alle->setText(static_cast<size_t>(alle->fieldIndex("PathFile")), "$xDATI\\$xGEST\\DOCS\\", true);
        (void)alle->setText(static_cast<size_t>(alle->fieldIndex("NomeFile")), fresh, true);
        (void)alle->unlockRecord(alle->recNo());
      }
      (void)alle->flush();
    }
  // The view may have no browse. When it has one, its cache is dropped before the redraw so that
  // the new rows are read.
  if (view.oBrow) {
    view.oBrow->ResetCache();
    view.oBrow->Refresh();
  }
  if (!skipped.empty()) {
    // The count is of codes; the names that follow are attachments that stayed out, which are also
    // written to the trace.
    std::vector<std::string> lines{"Completato: " + std::to_string(rows.size()) + " codici importati; allegati non importati:"};
    lines.insert(lines.end(), skipped.begin(), skipped.end());
    for (const auto& s : skipped) host.trace("Importazione: allegato non importato " + s);
    port.message(lines, "", true, 0);
    return;
  }
  port.message({"Completato."}, "", true, 0);
}

}  // namespace fondaco::masterdata
