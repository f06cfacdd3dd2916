// The data dictionary's catalogue and keys.
#include "data/dictionary.h"

#include "base/text.h"

#include <cstdio>
#include <cstdlib>

#include "base/codepage.h"
#include "expr/expr.h"
#include "xbase/dbf_header.h"

namespace fondaco::data {

namespace {

bool sameName(std::string_view a, std::string_view b) { return cp::equalNoCase(a, b); }

xbase::FieldDef fld(std::string name, char type, int width, int dec = 0) {
  xbase::FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.width = static_cast<uint16_t>(width);
  f.decimals = static_cast<uint8_t>(dec);
  return f;
}

// A layout written as "Name Type Width [Decimals]" items separated by commas; the width "U" is the user-id
// width and "P" the password width. A trailing "+" appends the audit fields.
std::vector<xbase::FieldDef> layout(std::string_view spec, int lenUserId, int lenUserPwd) {
  std::vector<xbase::FieldDef> out;
  bool flags = false;
  size_t at = 0;
  while (at < spec.size()) {
    size_t end = spec.find(',', at);
    if (end == std::string_view::npos) end = spec.size();
    std::string item(spec.substr(at, end - at));
    at = end + 1;
    char name[16] = {}, width[8] = {};
    char type = 'C';
    int dec = 0;
    // The plus only sets a flag here, and ADDFLAGS runs after the loop, so the audit fields end up
    // last wherever the plus stands in the text.
    if (item.find('+') != std::string::npos) {
      flags = true;
      continue;
    }
    // Three conversions are the minimum: "Prezzo N 12 2" gives four, while "Codice C 10" gives
    // three and leaves dec at 0. The limits 15 and 7 leave room for the terminating null in
    // name[16] and width[8].
    if (std::sscanf(item.c_str(), " %15s %c %7s %d", name, &type, width, &dec) < 3) {
      // kept as a field no table can have, so that the dictionary's check names it
      std::string text(trimBlanks(item));
      if (!text.empty()) out.push_back(fld(text, '?', 0));
      continue;
    }
    // Only the first character of the width is tested: with lenUserId 10, "U" becomes 10, while
    // "25" goes through atoi.
    int w = width[0] == 'U' ? lenUserId : width[0] == 'P' ? lenUserPwd : std::atoi(width);
    out.push_back(fld(name, type, w, dec));
  }
  return flags ? ADDFLAGS(std::move(out), lenUserId) : out;
}

}  // namespace

CDATADICT::CDATADICT(const PathTemplates& paths, int lenUserId, int lenUserPwd)
    : paths_(paths), lenUserId_(lenUserId), lenUserPwd_(lenUserPwd) {
  declare(systemTables());
}

// Only the address of each TableDef goes into defs_, so the vector passed in must outlive the
// dictionary and must not be reallocated. The driver is left empty, which makes GetRdd answer with
// the default for these tables.
void CDATADICT::declare(const std::vector<TableDef>& tables) {
  for (const TableDef& t : tables) {
    addFile({t.number, t.file, t.role, t.carried, t.after, t.description, ""});
    defs_[t.number] = &t;
  }
}

// Follows sameFileAs until it reaches a table with 0 there: if 5 names 3 and 3 names none,
// definition(5) is that of 3. A chain must therefore end, and a number it names that was never
// declared gives nullptr.
const TableDef* CDATADICT::definition(int n) const {
  auto it = defs_.find(n);
  if (it == defs_.end()) return nullptr;
  // a table opened under a second number is the first table's definition
  if (it->second->sameFileAs != 0) return definition(it->second->sameFileAs);
  return it->second;
}

// Numbers of zero or less are ignored. If the first entry added has number 5, byNumber_ grows to
// six slots and slot 5 holds 1, meaning entries_[0]; the offset by one leaves 0 free to mean
// "absent". Only the catalogue changes here, not defs_, so an entry added without declare has no
// layout and no keys.
void CDATADICT::addFile(CatalogueEntry entry) {
  int n = entry.number;
  if (n <= 0) return;
  // Drops the cached layout, so a reference obtained earlier from layoutOf for this number is no
  // longer valid.
  layouts_.erase(n);
  if (static_cast<size_t>(n) >= byNumber_.size()) byNumber_.resize(n + 1, 0);
  if (byNumber_[n] != 0) {
    // Replacing in place keeps the catalogue order and leaves the positions stored for the other
    // numbers correct.
    entries_[byNumber_[n] - 1] = std::move(entry);
    return;
  }
  entries_.push_back(std::move(entry));
  byNumber_[n] = static_cast<int>(entries_.size());
}

// The pointer leads into entries_, so it must not be kept across an addFile, which can move the
// vector's elements.
const CatalogueEntry* CDATADICT::find(int n) const {
  if (n <= 0 || static_cast<size_t>(n) >= byNumber_.size() || byNumber_[n] == 0) return nullptr;
  return &entries_[byNumber_[n] - 1];
}

std::string CDATADICT::GetName(int n) const {
  auto* e = find(n);
  return e ? e->file : std::string();
}

std::string CDATADICT::GetPath(int n) const {
  auto* e = find(n);
  if (!e) return {};
  switch (e->role) {
    case PathRole::Current: return {};
    case PathRole::Rete: return paths_.PathRete;
    case PathRole::Gest: return paths_.PathGest;
    case PathRole::Loc: return paths_.PathLoc;
    case PathRole::Setup: return paths_.PathSetup;
    case PathRole::Help: return paths_.PathHelp;
    case PathRole::Dati: return paths_.PathDati;
    case PathRole::Comu: return paths_.PathComu;
  }
  return {};
}

std::string CDATADICT::GetPath2(int n) const {
  auto* e = find(n);
  return e && e->carried ? paths_.PathNew : std::string();
}

std::string CDATADICT::GetDesc(int n) const {
  auto* e = find(n);
  return e ? e->description : std::string();
}

std::string CDATADICT::GetAfter(int n) const {
  auto* e = find(n);
  return e ? e->after : std::string();
}

std::string CDATADICT::GetRdd(int n) const {
  auto* e = find(n);
  return e && !e->driver.empty() ? e->driver : std::string(kDefaultDriver);
}

// The whole stored name is compared, so an extension that is part of it has to be given too.
std::optional<int> CDATADICT::GetArea(std::string_view file) const {
  for (const auto& e : entries_) {
    if (sameName(e.file, file)) return e.number;
  }
  return std::nullopt;
}

std::vector<xbase::FieldDef> CDATADICT::Struct(int n) const {
  const TableDef* t = definition(n);
  return t && t->layout ? layout(t->layout, lenUserId_, lenUserPwd_) : std::vector<xbase::FieldDef>{};
}

std::vector<KeyDecl> CDATADICT::GetKey(int n) const {
  auto it = defs_.find(n);
  if (it == defs_.end()) return {};
  // The placeholders have an empty tag and an empty expression: GetIndex still produces one
  // positional tag for each, and Verify passes over them.
  if (it->second->sameFileAs != 0) {
    // as many keys as the table whose file it shares, none of its own
    const TableDef* first = definition(n);
    return std::vector<KeyDecl>(first ? first->keys.size() : 0);
  }
  return it->second->keys;
}

// For a file "Articoli.dbf" with two untagged keys the stem goes from "articoli.dbf" to "articoli"
// to "artico", and the tags are "artico01" and "artico02". The number is the key's position among
// all keys, so a declared tag in first place still leaves the second key with "02".
std::vector<std::string> CDATADICT::GetIndex(int n) const {
  std::vector<std::string> out;
  auto k = GetKey(n);
  if (k.empty()) return out;
  std::string stem;
  for (char c : GetName(n)) stem += static_cast<char>(cp::lower(static_cast<unsigned char>(c)));
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".dbf") == 0) stem.resize(stem.size() - 4);
  if (stem.size() > 6) stem.resize(6);
  char pos[24];
  for (size_t i = 0; i < k.size(); ++i) {
    if (!k[i].tag.empty()) {
      out.push_back(k[i].tag);
    } else {
      std::snprintf(pos, sizeof pos, "%02zu", i + 1);
      out.push_back(stem + pos);
    }
  }
  return out;
}

std::string CDATADICT::GetIndex(int n, int i) const {
  auto all = GetIndex(n);
  return i >= 1 && static_cast<size_t>(i) <= all.size() ? all[i - 1] : std::string();
}

// Fills the cache on first use, through the virtual Struct, so an override is honoured. Adding
// other numbers to the map later doesn't move a layout already returned, because std::map keeps
// its elements in place.
const std::vector<xbase::FieldDef>& CDATADICT::layoutOf(int n) const {
  auto it = layouts_.find(n);
  if (it == layouts_.end()) it = layouts_.emplace(n, Struct(n)).first;
  return it->second;
}

int CDATADICT::GetFldLen(int n, std::string_view field) const {
  int pos = GetFldPos(n, field);
  return pos == 0 ? 0 : layoutOf(n)[static_cast<size_t>(pos) - 1].width;
}

int CDATADICT::GetFldPos(int n, std::string_view field) const {
  const auto& layout = layoutOf(n);
  for (size_t i = 0; i < layout.size(); ++i) {
    if (sameName(layout[i].name, field)) return static_cast<int>(i) + 1;
  }
  return 0;
}

namespace {
// A blank record of a layout, as key expressions see it when a table is checked.
class BlankRecord : public expr::Environment {
 public:
  explicit BlankRecord(const std::vector<xbase::FieldDef>& fields) : fields_(fields) {}
  // The index returned here is the handle that readField receives. A field qualified with an area
  // is refused with -1, since a key is checked against the fields of its own table alone.
  int resolveField(const expr::AreaRef& area, std::string_view name) override {
    if (area.qualified()) return -1;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (sameName(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  // Values carry the declared width, so a text field of width 10 reads as ten spaces. Types
  // outside N, D, L and C are an error, which also catches the '?' that layout gives to a
  // malformed item.
  bool readField(int handle, expr::Value& out, std::string& error) override {
    const auto& f = fields_[static_cast<size_t>(handle)];
    switch (f.type) {
      case 'N': out.setNumber(0, f.width, f.decimals); return true;
      case 'D': out.setDate(cal::kEmpty); return true;
      case 'L': out.setLogical(false); return true;
      case 'C': out.setText(std::string(f.width, ' ')); return true;
      default: error = "campo " + f.name + " non adatto a una chiave"; return false;
    }
  }

 private:
  const std::vector<xbase::FieldDef>& fields_;
};
}  // namespace

std::vector<std::string> CDATADICT::Verify() const {
  std::vector<std::string> problems;
  for (const CatalogueEntry& e : entries_) {
    const std::string table = "tabella " + std::to_string(e.number) + " (" + e.file + ")";
    auto fields = layoutOf(e.number);
    if (!fields.empty()) {
      if (Status s = xbase::detail::validateNewFields(fields); !s)
        problems.push_back(table + ": " + s.message());
    }
    const auto& layout = layoutOf(e.number);
    BlankRecord blank(layout);
    for (const KeyDecl& k : GetKey(e.number)) {
      if (k.expr.empty()) continue;
      expr::Error err;
      auto program = expr::Program::compile(k.expr, &blank, &err);
      expr::Value v;
      if (program) program->evaluate(v, &err);
      // Compilation and evaluation report into the same err, so this one test covers both.
      if (!err.ok()) problems.push_back(table + ", chiave \"" + k.expr + "\": " + err.describe());
    }
  }
  return problems;
}

int CDATADICT::GetFldPos(std::string_view alias, std::string_view field) const {
  alias = trimBlanks(alias);
  // For "artic017" the digits "017" give table 17. An alias of three characters or fewer, even
  // "017", is looked up as a file name instead.
  if (alias.size() > 3) {
    const std::string_view digits = alias.substr(alias.size() - 3);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return GetFldPos(std::stoi(std::string(digits)), field);
  }
  auto n = GetArea(alias);
  return n ? GetFldPos(*n, field) : 0;
}

std::string CDATADICT::GetKey(int n, int i) const {
  const auto keys = GetKey(n);
  return i >= 1 && static_cast<size_t>(i) <= keys.size() ? keys[static_cast<size_t>(i) - 1].expr : std::string();
}

// The base constructor has already declared the system tables, so they come first in the
// catalogue. An application table with the same number would take over that entry in its place.
CDICT::CDICT(const PathTemplates& paths, int lenUserId, int lenUserPwd) : CDATADICT(paths, lenUserId, lenUserPwd) {
  declare(applicationTables());
}

// The fields go after the existing ones, so positions already in use don't shift. With a user-id
// width of 10 they add 1+8+8+10+8+8+10 = 53 to the record.
std::vector<xbase::FieldDef> ADDFLAGS(std::vector<xbase::FieldDef> fields, int lenUserId) {
  fields.push_back(fld("FlagMod", 'C', 1));
  fields.push_back(fld("FlagData", 'D', 8));
  fields.push_back(fld("FlagOra", 'C', 8));
  fields.push_back(fld("FlagUsr", 'C', lenUserId));
  fields.push_back(fld("FlagDataI", 'D', 8));
  fields.push_back(fld("FlagOraI", 'C', 8));
  fields.push_back(fld("FlagUsrI", 'C', lenUserId));
  return fields;
}

}  // namespace fondaco::data
