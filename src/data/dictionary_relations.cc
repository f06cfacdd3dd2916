// The relations between the tables of the dictionary.
#include <string>

#include "data/dictionary.h"
#include "expr/format.h"

namespace fondaco::data {

namespace {

// The document key of a header or row: type, letter, number in ten digits, counterparty.
constexpr const char* kDocKey = "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr";

std::string oldDocKey(const Workspace& ws, const OldRecord& old) {
  const expr::Value n = old.value(ws, "NumOperaz");
  return old.text(ws, "TipoDoc") + old.text(ws, "LetOperaz") +
         expr::strZero(n.isNumber() ? n.asNumber() : 0, 10, 0) + old.text(ws, "CodAnagr");
}

DeleteRelation del(int child, int order, const char* key, bool cascade) { return {child, order, key, cascade}; }

// A child whose field takes the new value of a parent field, found in `order` by the parent's old key.
KeyRelation copyField(int child, int order, const char* parentField, const char* childField) {
  KeyRelation r;
  r.child = child;
  r.order = order;
  r.parentField = parentField;
  r.childField = childField;
  return r;
}

}  // namespace

namespace relations {

// A profile's deletion takes its rights and special functions; a changed user id is carried into them.
TableRelations profiles(int lenUserId) {
  TableRelations out;
  auto byUser = [lenUserId](int child, const char* field) {
    KeyRelation r = copyField(child, 1, "RT_id", field);
    r.oldKey = [lenUserId](const Workspace&, const OldRecord& old) {
      return old.key.substr(0, static_cast<size_t>(lenUserId));
    };
    return r;
  };
  out.deletes = {del(7, 1, "RT_id", true), del(2, 1, "RT_id", true)};
  out.keys = {byUser(7, "USER_ID"), byUser(8, "U_ID"), byUser(2, "User")};
  return out;
}

TableRelations rights(int) {
  TableRelations out;
  out.deletes = {del(8, 1, "USER_ID", true)};
  return out;
}

const std::vector<std::string> kDocFields{"TipoDoc", "LetOperaz", "NumOperaz", "CodAnagr"};

TableRelations parties(int) {
  TableRelations out;
  out.deletes = {del(21, 3, "Codice", false), del(22, 6, "Codice", false), del(25, 2, "Codice", false),
                 del(50, 1, "Codice", false)};
  out.keys = {copyField(50, 1, "Codice", "CodAnagr"), copyField(25, 2, "Codice", "CodAnagr"),
              copyField(21, 3, "Codice", "CodAnagr"), copyField(21, 6, "Codice", "CodAgente"),
              copyField(21, 0, "Codice", "CodVett"), copyField(22, 6, "Codice", "CodAnagr")};
  return out;
}

TableRelations articles(int) {
  TableRelations out;
  out.deletes = {del(22, 3, "CodArt+Serie+Colore", false), del(23, 1, "CodArt+Serie+Colore", true),
                 del(25, 1, "CodArt+Serie+Colore", true)};
  out.keys = {copyField(22, 3, "CodArt", "CodArt"), copyField(23, 1, "CodArt", "CodArt"),
              copyField(25, 1, "CodArt", "CodArt")};
  return out;
}

TableRelations families(int) {
  TableRelations out;
  out.deletes = {del(32, 1, "CodFam", true)};
  return out;
}

TableRelations documents(int) {
  TableRelations out;
  out.deletes = {del(22, 1, kDocKey, true)};
  // the rows' fields 13 to 16 take the header's number, letter, type and counterparty
  KeyRelation rows;
  rows.child = 22;
  rows.order = 1;
  rows.parentValues = "{NumOperaz, LetOperaz, TipoDoc, CodAnagr}";
  rows.positionMap = std::vector<int>(12, 0);
  rows.positionMap.insert(rows.positionMap.end(), {1, 2, 3, 4});
  rows.changed = kDocFields;
  out.keys = {rows};
  return out;
}

TableRelations rows(int) {
  TableRelations out;
  // Fulfilment details: by the source row's key (document key and row identifier) in order 1, and by the
  // later document's key and row number in order 2, which is how order 2 is built.
  const std::string byId = std::string(kDocKey) + "+IdRiga";
  const std::string byRow = std::string(kDocKey) + "+StrZero(NumRiga,4)";
  out.deletes = {DeleteRelation{87, 1, byId, true}, DeleteRelation{87, 2, byRow, true}};
  KeyRelation source;
  source.child = 87;
  source.order = 1;
  source.parentValues = byId;
  source.childField = "KeyMov";
  source.oldKey = [](const Workspace& ws, const OldRecord& old) { return oldDocKey(ws, old) + old.text(ws, "IdRiga"); };
  source.changed = kDocFields;
  KeyRelation later;
  later.child = 87;
  later.order = 2;
  later.parentValues = "{NumOperaz, LetOperaz, TipoDoc, CodAnagr}";
  later.positionMap = {0, 1, 2, 3, 0, 0, 4};
  later.oldKey = [](const Workspace& ws, const OldRecord& old) {
    const expr::Value r = old.value(ws, "NumRiga");
    return oldDocKey(ws, old) + expr::strZero(r.isNumber() ? r.asNumber() : 0, 4, 0);
  };
  later.changed = kDocFields;
  out.keys = {source, later};
  return out;
}

TableRelations destinations(int) {
  TableRelations out;
  // documents and rows of the same counterparty that named the old destination
  auto sameCounterparty = [](const Workspace& ws, int parent, int child) {
    xbase::Table* p = ws.table(parent);
    xbase::Table* c = ws.table(child);
    const int pi = p->fieldIndex("CodAnagr"), ci = c->fieldIndex("CodAnagr");
    return pi >= 0 && ci >= 0 && p->text(static_cast<size_t>(pi)) == c->text(static_cast<size_t>(ci));
  };
  KeyRelation docs = copyField(21, 0, "Destinaz", "Destinaz");
  docs.condition = sameCounterparty;
  KeyRelation rowsOf = copyField(22, 0, "Destinaz", "Destinaz");
  rowsOf.condition = sameCounterparty;
  out.keys = {docs, rowsOf};
  return out;
}

TableRelations warehouses(int) {
  TableRelations out;
  out.deletes = {del(23, 2, "CodMag", false)};
  return out;
}

TableRelations layouts(int) {
  TableRelations out;
  out.deletes = {del(27, 1, "TipoDoc+CodCaus", true)};
  KeyRelation fields;
  fields.child = 27;
  fields.order = 1;
  fields.parentValues = "{TipoDoc, CodCaus}";
  fields.positionMap = {1, 2};
  fields.changed = {"TipoDoc", "CodCaus"};
  out.keys = {fields};
  return out;
}

}  // namespace relations

TableRelations CDATADICT::GetRelation(int n) const {
  auto it = defs_.find(n);
  if (it == defs_.end()) return {};
  const TableDef* t = it->second->sameFileAs != 0 ? definition(n) : it->second;
  return t && t->relations ? t->relations(lenUserId()) : TableRelations{};
}

}  // namespace fondaco::data
