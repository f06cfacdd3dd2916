// The data dictionary: for every table number, its file, folder role, year-rollover transfer, description,
// driver, field layout and index keys. `CDATADICT` knows the system tables; `CDICT` adds the application's.
// Nothing reads a layout or a key from disk: the catalogue table is written from here (catalogue.h).
#pragma once

#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/relations.h"
#include "xbase/table.h"

namespace fondaco::data {

// Folder roles of the catalogue: which path template of the application object holds a table.
enum class PathRole { Current = 0, Rete = 1, Gest = 2, Loc = 3, Setup = 4, Help = 5, Dati = 6, Comu = 7 };

// The application's path templates as the dictionary needs them (the application object owns them and
// keeps this up to date; the templates keep their "\").
struct PathTemplates {
  std::string PathRete, PathGest, PathLoc, PathSetup, PathHelp, PathDati, PathComu, PathNew;
};

struct CatalogueEntry {
  int number = 0;
  std::string file;          // with ".dbf"; several numbers may share a file
  PathRole role = PathRole::Current;
  bool carried = false;      // copied into a new management by the year rollover
  std::string after;         // transfer callback run by the rollover, "" when none
  std::string description;
  std::string driver;        // "" = the default
};

// One index key: a tag name declared with it ("" = the tag-name rule) and its expression ("" for tables that
// share another's file and declare no keys of their own).
struct KeyDecl {
  std::string tag;
  std::string expr;
};

inline constexpr const char* kDefaultDriver = "DBFCDX";

// A table as the program declares it (table_defs.cc): everything the dictionary and the catalogue say of it.
struct TableDef {
  int number = 0;
  const char* file = "";
  PathRole role = PathRole::Current;
  bool carried = false;         // copied into a new management by the year rollover
  const char* after = "";       // the rollover's transfer routine
  const char* description = "";
  // "Name Type Width [Decimals]" items separated by commas; width U is the user-id width, P the password
  // width; a final "+" appends the audit fields. nullptr for a table opened under a second number.
  const char* layout = nullptr;
  std::vector<KeyDecl> keys;    // in tag order
  int sameFileAs = 0;           // the table whose file (layout, keys, relations) this second number shares
  // Its children: those that forbid or follow its deletion, and the fields a change of its key rewrites
  // (dictionary_relations.cc); nullptr for none.
  TableRelations (*relations)(int lenUserId) = nullptr;
};

// The relations of the tables that have children (dictionary_relations.cc).
namespace relations {
TableRelations profiles(int lenUserId);
TableRelations rights(int lenUserId);
TableRelations parties(int lenUserId);
TableRelations articles(int lenUserId);
TableRelations families(int lenUserId);
TableRelations documents(int lenUserId);
TableRelations rows(int lenUserId);
TableRelations destinations(int lenUserId);
TableRelations warehouses(int lenUserId);
TableRelations layouts(int lenUserId);
}  // namespace relations

// The program's tables: the system tables (users, rights, managements, windows, setup ...) and those of
// every management.
const std::vector<TableDef>& systemTables();
const std::vector<TableDef>& applicationTables();

class CDATADICT {
 public:
  // The system tables 1 to 13, then tables 11 and 10, in the catalogue's order. `paths` must outlive the
  // dictionary; user-id and password widths size the fields that hold them.
  explicit CDATADICT(const PathTemplates& paths, int lenUserId = 10, int lenUserPwd = 15);
  virtual ~CDATADICT() = default;
  CDATADICT(const CDATADICT&) = delete;
  CDATADICT& operator=(const CDATADICT&) = delete;

  // Appends one entry; a number already present is replaced, so a number is never listed twice.
  void addFile(CatalogueEntry entry);

  bool isFile(int n) const { return find(n) != nullptr; }
  std::string GetName(int n) const;   // "" when not in the catalogue
  std::string GetPath(int n) const;   // the role's template; "" for the current folder or an unknown number
  std::string GetPath2(int n) const;  // PathNew when carried, else ""
  std::string GetDesc(int n) const;
  std::string GetAfter(int n) const;
  std::string GetRdd(int n) const;    // the declared driver, else the default
  // The first number whose file has this name, in any case.
  std::optional<int> GetArea(std::string_view file) const;

  // Field layout; empty for a number the dictionary has no layout for.
  virtual std::vector<xbase::FieldDef> Struct(int n) const;
  // Index keys in order; empty when the table has none.
  virtual std::vector<KeyDecl> GetKey(int n) const;
  // The table's relations to its children: the deletion check's (kind 1) and the key change's (kind 2).
  virtual TableRelations GetRelation(int n) const;
  // Tag names, one per key: the declared name, else the first six characters of the lower-case file name
  // without ".dbf" and the two-digit position of the key.
  std::vector<std::string> GetIndex(int n) const;
  std::string GetIndex(int n, int i) const;  // 1-based; "" when out of range
  int GetFldLen(int n, std::string_view field) const;  // 0 when absent
  int GetFldPos(int n, std::string_view field) const;  // 1-based, any case; 0 when absent
  // The same for a table named by its slot alias ("artic017": the number its last three digits give) or by
  // its file name.
  int GetFldPos(std::string_view alias, std::string_view field) const;
  // The i-th key expression (1-based); "" when out of range.
  std::string GetKey(int n, int i) const;

  // Every table's definition checked once, as the program starts: its layout (names, types, widths, a
  // malformed item) and its keys (each evaluated on a blank record). One line per fault, naming the table.
  std::vector<std::string> Verify() const;

  const std::vector<CatalogueEntry>& entries() const { return entries_; }
  const PathTemplates& paths() const { return paths_; }
  int lenUserId() const { return lenUserId_; }
  int lenUserPwd() const { return lenUserPwd_; }

 protected:
  const CatalogueEntry* find(int n) const;
  // Lists the tables in the catalogue and keeps their definitions.
  void declare(const std::vector<TableDef>& tables);
  // The definition that holds table n's layout and keys (the first table's for a second number).
  const TableDef* definition(int n) const;
  // Struct(n), made once and kept: the layouts never change in a run.
  const std::vector<xbase::FieldDef>& layoutOf(int n) const;

 private:
  const PathTemplates& paths_;
  int lenUserId_, lenUserPwd_;
  std::vector<CatalogueEntry> entries_;
  std::vector<int> byNumber_;  // index into entries_ + 1 per table number, 0 when free
  mutable std::map<int, std::vector<xbase::FieldDef>> layouts_;
  std::map<int, const TableDef*> defs_;
};

// The application's dictionary: the system tables and every application table.
class CDICT : public CDATADICT {
 public:
  explicit CDICT(const PathTemplates& paths, int lenUserId = 10, int lenUserPwd = 15);
  using CDATADICT::GetKey;
};

// ADDFLAGS: appends the seven audit fields to a layout.
std::vector<xbase::FieldDef> ADDFLAGS(std::vector<xbase::FieldDef> fields, int lenUserId = 10);

}  // namespace fondaco::data
