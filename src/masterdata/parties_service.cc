// The parties' map and service menu.
#include "masterdata/parties_service.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "base/codepage.h"
#include "base/text.h"
#include "data/table_use.h"
#include "data/tables.h"

namespace fondaco::masterdata {

namespace fs = std::filesystem;
namespace tables = data::tables;

namespace {

// Turns a Windows-1252 value into UTF-8 first and escapes it afterwards, byte by byte. That order
// works because every byte of a multi-byte UTF-8 character is 0x80 or above, so none can be
// mistaken for one of the five characters. "Rossi & C" gives "Rossi &amp;amp; C". Both kinds of
// quote are escaped, so the result also fits inside an attribute.
std::string htmlText(std::string_view cp1252) {
  std::string out;
  for (char c : cp::toUtf8(cp1252)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Encodes the UTF-8 bytes, not the Windows-1252 ones: an "à" is one byte in the record but becomes
// "%C3%A0" here. "Via Roma, 1" gives "Via+Roma%2C+1". The output holds nothing but letters, digits
// and "-._+%", so mapPage can put it in the link without escaping it as HTML.
std::string queryText(std::string_view cp1252) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: with a signed char a byte from 0x80 up would be negative, and `c
  // >> 4` would index before the start of kHex.
  for (unsigned char c : cp::toUtf8(cp1252)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The page the program ships when the installation has no template of its own.
constexpr std::string_view kDefaultTemplate =
    "<!DOCTYPE html>\n<html lang=\"it\">\n<head><meta charset=\"utf-8\"><title>Mappa</title></head>\n<body>\n"
    "<p><<STREET>><br><<CITY>><br><<COUNTRY>></p>\n"
    "<p><a href=\"https://www.openstreetmap.org/search?query=<<QUERY>>\">Mostra sulla mappa</a></p>\n"
    "</body>\n</html>\n";

// "gmap.html" beside the program, else the page above.
std::string mapTemplate() {
  std::error_code ec;
  // The link names the running executable, so the template is looked for in the program's folder
  // whatever the working directory is. With the error code passed in, a link that cannot be read
  // does not throw and the built-in page is used.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::ifstream in(exe.parent_path() / "gmap.html", std::ios::binary);
    // A gmap.html that opens is taken whole and as it stands, even when it is empty; the built-in
    // page serves only when the file cannot be opened.
    if (in) return std::string(std::istreambuf_iterator<char>(in), {});
  }
  return std::string(kDefaultTemplate);
}

// A null table or one at the end of file gives an empty text, so callers need no test of their own
// before reading a field.
std::string text(xbase::Table* t, const char* field) { return t && !t->eof() ? t->trimmedText(field) : std::string(); }

// Every record of the parties not marked deleted, changed by `edit` (false: nothing to change) under its own
// lock; a record another workstation holds is left and named.
ServiceOutcome everyParty(data::Workspace& ws, const std::function<bool(xbase::Table&)>& edit) {
  ServiceOutcome out;
  data::TableUse use(ws);
  if (!use.open({tables::shared(tables::kParties)})) {
    // A table that cannot be opened is told through the same list as the locked records, so
    // report() shows it without a separate error path.
    out.locked.push_back("(tabella non aperta)");
    return out;
  }
  xbase::Table* t = ws.table(tables::kParties);
  ws.select(tables::kParties);
  // The walk goes by record number with the count taken once. Changing a field that belongs to an
  // index therefore cannot make it skip or repeat a record, and records appended meanwhile are not
  // visited.
  const uint32_t count = t->recordCount();
  for (uint32_t r = 1; r <= count; ++r) {
    if (!t->goTo(r) || t->deleted()) continue;
    if (!t->lockRecord(r)) {
      out.locked.push_back(t->trimmedText("Codice"));
      continue;
    }
    (void)t->goTo(r);  // read again under the lock
    // The result of `edit` decides the record's fate: true logs and counts it while the lock is
    // still held, false drops whatever was set. An edit that sets one field and fails on the next
    // can so return false and leave nothing half done.
    if (edit(*t)) {
      ws.RECLOG("M");
      ++out.changed;
    } else {
      (void)t->discardChange();
    }
    if (!t->unlockRecord(r)) out.locked.push_back(t->trimmedText("Codice"));
  }
  return out;
}

bool set(xbase::Table& t, const char* field, const std::string& value) {
  const int i = t.fieldIndex(field);
  // An unknown field gives a negative index; the test comes first so that it is never cast to a
  // huge size_t, and the caller sees false, as for a value that was refused.
  return i >= 0 && t.setFromText(static_cast<size_t>(i), value).isOk();
}

void report(archive::Host& host, const ServiceOutcome& o, const char* done) {
  std::vector<std::string> lines{o.changed > 0 ? done : "Nessuna modifica effettuata."};
  if (!o.locked.empty()) {
    lines.push_back("Anagrafiche in uso da altri utenti, non modificate:");
    std::string codes;
    // The separator goes before each code except the first: "A12" and "B07" become "A12, B07".
    for (const auto& c : o.locked) codes += (codes.empty() ? "" : ", ") + c;
    lines.push_back(codes);
    host.trace("Menu servizio anagrafiche: record non bloccati " + codes);
  }
  host.port().message(lines, "", true, 0);
}

std::map<int, ServiceEntry>& serviceEntries() {
  // A static inside the function is built at the first call, so entries can be registered while
  // the program starts without depending on the order in which source files are initialized.
  static std::map<int, ServiceEntry> entries;
  return entries;
}

bool confirm(archive::Host& host, const std::string& question) {
  ui::Alert a;
  a.text = question;
  a.buttons = {"&Si", "&No"};
  // The second button, No, is preselected, and any answer other than 1 counts as a refusal, so the
  // utility runs on an explicit Yes alone.
  a.preselected = 2;
  return host.port().alert(a) == 1;
}

}  // namespace

std::string mapPage(std::string_view templ, std::string_view street, std::string_view city, std::string_view country) {
  std::string page(templ);
  // The query is built from the plain values, not from their HTML form, or an "&" would reach the
  // map search as "&amp;amp;". "Via Roma 1", "Torino" and "Italia" give
  // "Via+Roma+1%2C+Torino%2C+Italia".
  const std::string query = queryText(std::string(trimBlanks(street)) + ", " + std::string(trimBlanks(city)) + ", " +
                                      std::string(trimBlanks(country)));
  // each placeholder replaced once over the template, never inside a value put in before
  std::string out;
  for (size_t i = 0; i < page.size();) {
    auto at = [&](std::string_view p) { return page.compare(i, p.size(), p) == 0; };
    // The step added to `i` is the length of the placeholder, 10 for "<<STREET>>", and must change
    // with its name. A text that matches none of the four is copied one character at a time, so an
    // unknown placeholder stays in the page as written.
    if (at("<<STREET>>")) out += htmlText(trimBlanks(street)), i += 10;
    else if (at("<<CITY>>")) out += htmlText(trimBlanks(city)), i += 8;
    else if (at("<<COUNTRY>>")) out += htmlText(trimBlanks(country)), i += 11;
    else if (at("<<QUERY>>")) out += query, i += 9;
    else out += page[i++];
  }
  return out;
}

// The underscore is itself written as "_5F", so two different trimmed codes never share a file:
// "A/1" gives "mappa_A_2F1.html", while "A_2F1" gives "mappa_A_5F2F1.html". Upper and lower case
// are kept, and an empty code gives "mappa_.html".
std::string mapFileName(std::string_view code) {
  static const char* kHex = "0123456789ABCDEF";
  std::string name = "mappa_";
  for (unsigned char c : trimBlanks(code)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name + ".html";
}

void showPartyMap(archive::CVIEW& view) {
  archive::Host& host = view.host();
  xbase::Table* t = host.workspace().table(tables::kParties);
  if (!t || t->eof()) {
    host.port().message({"Nessuna anagrafica selezionata."}, "", true, 0);
    return;
  }
  const std::string nationality = text(t, "IntraCom");
  // A blank nationality counts as Italian, and for an Italian party the record's own "Nazione" is
  // not looked at.
  const std::string country = nationality == "I" || nationality.empty() ? "Italia" : text(t, "Nazione");
  const std::string page = mapPage(mapTemplate(), text(t, "Indirizzo1"), text(t, "Luogo1"), country);
  const fs::path folder = host.localFolder();
  const fs::path file = folder / mapFileName(text(t, "Codice"));
  // written beside and renamed when whole: a full disk leaves the last page, never half of one
  const fs::path part = folder / (file.filename().string() + ".part");
  std::error_code ec;
  // The error is not tested here: if the folder could not be made, the stream below fails to open
  // and the check on `out` reports it.
  fs::create_directories(folder, ec);
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << page;
    // Without the flush, a write error could come up only when the destructor empties the buffer,
    // after the check. The inner block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      fs::remove(part, ec);
      host.port().message({"Mappa non scritta in " + folder.string() + "."}, "", true, 0);
      return;
    }
  }
  fs::rename(part, file, ec);
  if (ec) {
    fs::remove(part, ec);
    host.port().message({"Mappa non scritta in " + folder.string() + "."}, "", true, 0);
    return;
  }
  // When the document cannot be opened the page stays on disk, and the message tells the user
  // where to find it.
  if (!host.openDocument(file.string())) host.port().message({"Mappa scritta in " + file.string() + "."}, "", true, 0);
}

// The rule reads the fields it writes, so it is not repeatable: a supplier of category 3 becomes
// "E" with category 1, and a second run would read that 1 and write "I".
ServiceOutcome changePartyCategories(data::Workspace& ws) {
  return everyParty(ws, [](xbase::Table& t) {
    bool changed = false;
    if (t.trimmedText("FlagFor") == "S") {
      const int category = static_cast<int>(t.number("Categoria"));
      // Any category other than 2 and 3, not just 0 and 1, falls to "I".
      const char* nationality = category == 2 ? "C" : category == 3 ? "E" : "I";
      changed = set(t, "IntraCom", nationality) && t.setNumber(static_cast<size_t>(t.fieldIndex("Categoria")), 1).isOk();
    }
    // The set call stands to the left of `|| changed` so that it runs even when the supplier step
    // has already changed the record; the other way round it would be skipped.
    if (t.trimmedText("FlagCli") == "S") changed = set(t, "IntraCom", t.trimmedText("IntraCom") == "S" ? "C" : "I") || changed;
    return changed;
  });
}

ServiceOutcome clearPartyAccounts(data::Workspace& ws) {
  // An account already blank returns false, so the record is neither logged nor counted and a
  // second run changes nothing.
  return everyParty(ws, [](xbase::Table& t) { return !t.trimmedText("Conto").empty() && set(t, "Conto", ""); });
}

ServiceOutcome copyVatToFiscalCode(data::Workspace& ws) {
  return everyParty(ws, [](xbase::Table& t) {
    const std::string vat = t.trimmedText("PartIva");
    // A fiscal code already present is never overwritten, and a VAT number longer than 16
    // characters, the length of a person's fiscal code, is left out rather than cut.
    return t.trimmedText("CodFisc").empty() && !vat.empty() && vat.size() <= 16 && set(t, "CodFisc", vat);
  });
}

// Registering a number again replaces the earlier function. Only 4 to 7 are ever looked up by the
// menu, and an empty function counts there as not given.
void setServiceEntry(int entry, ServiceEntry run) { serviceEntries()[entry] = std::move(run); }

// The position in this list, from 1, is the number partyServiceMenu switches on and
// setServiceEntry registers under. An entry put in the middle shifts all those after it, so the
// cases and the registered numbers must move with it.
const std::vector<std::string>& serviceMenuEntries() {
  static const std::vector<std::string> entries{"Modifica categoria cli/for",
                                                "Cancella codice conto su anagrafica",
                                                "P.IVA => Cod.Fiscale",
                                                "Azzera esistenze alla data",
                                                "Cancella codici doppi    ",
                                                "Cancella righe movimento 'Zombie'",
                                                "Cancella righe movimento 'Zombie' da MovOrdini"};
  return entries;
}

void partyServiceMenu(archive::CVIEW& view, bool customers) {
  archive::Host& host = view.host();
  // The permission is asked before the customers test, so from another list too a refusal ends
  // here without the message below.
  if (!archive::maintenanceAllowed(host)) return;
  if (!customers) {
    host.port().message({"Funzione attiva solo per tabella clienti."}, "", true, 0);
    return;
  }
  data::Workspace& ws = host.workspace();
  const int choice = host.port().choose("Menu servizio", serviceMenuEntries(), 1);
  switch (choice) {
    case 1:
      if (confirm(host, "Confermi?")) report(host, changePartyCategories(ws), "Modifica completata.");
      break;
    case 2:
      if (confirm(host, "Confermi azzeramento codici conto ?")) report(host, clearPartyAccounts(ws), "Modifica completata.");
      break;
    case 3:
      if (confirm(host, "Confermi passaggio codici ?")) report(host, copyVatToFiscalCode(ws), "Modifica completata.");
      break;
    case 4: case 5: case 6: case 7:
      // they delete or write document rows, which move stock: the documents give them
      if (auto it = serviceEntries().find(choice); it != serviceEntries().end() && it->second) it->second(view);
      else host.port().message({"Non ancora disponibile"}, "Menu servizio", true, 0);
      break;
    // Any other value, such as a menu left without a choice, changes nothing; the list is still
    // refreshed below.
    default: break;
  }
  // the list shows what changed
  if (view.oBrow) view.oBrow->Refresh();
}

}  // namespace fondaco::masterdata
