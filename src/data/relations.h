// Parent/child relations between tables and the two mechanisms they serve: the deletion check with its
// cascade delete (`Integrity`, `DelTree`), run before a record is deleted, and the key-change cascade
// (`Modify`), run after a record whose key fields changed was saved, which rewrites the codes in the tables
// that carry them.
//
// A key change is carried everywhere or nowhere: `Modify` first finds and locks every record it will
// rewrite, at every level; when a lock is refused it rewrites nothing, lets go what it locked, says so and
// returns false, and the caller puts the parent's old key back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "data/table_use.h"
#include "data/workspace.h"
#include "expr/value.h"

namespace fondaco::data {

class CDATADICT;

// A parent record as it was before an edit: its values by field position and its order-1 key.
struct OldRecord {
  int table = 0;
  std::vector<expr::Value> values;
  std::string key;
  // The old value of a field of the parent (nil when the table has no such field).
  expr::Value value(const Workspace& ws, std::string_view field) const;
  std::string text(const Workspace& ws, std::string_view field) const;
};

// The current record of table n as an OldRecord, with the key of the table's first tag.
OldRecord snapshot(Workspace& ws, int n);

// Deletion check (kind 1): the children are the records of `child` whose key in `order` begins with `key`
// evaluated on the parent. Cascade: deleted with the parent; otherwise their existence forbids the deletion.
struct DeleteRelation {
  int child = 0;
  int order = 1;
  std::string key;  // expression on the parent's current record
  bool cascade = false;
};

// Key-change cascade (kind 2).
struct KeyRelation {
  int child = 0;
  int order = 1;            // 0: every record of the child, in natural order
  std::string parentField;  // the parent field whose new value is written to the children, or:
  std::string parentValues; // an expression on the parent giving the new value, or a list of new values
  std::string childField;   // the child field rewritten (default: parentField)
  // With a list of values: child field i+1 takes value positionMap[i] (1-based; 0 leaves the field alone).
  std::vector<int> positionMap;
  // The key the children are found by, from the parent's old record (default: its old order-1 key).
  std::function<std::string(const Workspace&, const OldRecord&)> oldKey;
  // For whole-table relations: what else must hold for a child (current in its slot) to be rewritten.
  std::function<bool(const Workspace&, int parentSlot, int childSlot)> condition;
  // Parent fields whose change makes the relation apply (default: the parent field, or the mapped values).
  std::vector<std::string> changed;
};

struct TableRelations {
  std::vector<DeleteRelation> deletes;
  std::vector<KeyRelation> keys;
};

class Cascade {
 public:
  Cascade(const CDATADICT& dict, Workspace& ws) : dict_(dict), ws_(ws) {}

  // Deletion check of the current record of table n, deleting its cascade children when allowed. Every
  // child of a cascade relation is checked, not only the first.
  bool Integrity(int n);
  // Deletes the children of the current record of table n, and theirs; false when a lock was refused.
  bool DelTree(int n, const std::vector<DeleteRelation>& relations);
  // The key-change cascade of a saved parent (the table's relations, or those given). `window` is the
  // caller's progress window; without one the cascade opens its own.
  bool Modify(const OldRecord& old);
  bool Modify(const OldRecord& old, const std::vector<KeyRelation>& relations, ui::ProgressSink* window = nullptr);

 private:
  struct Lock {
    int slot;
    uint32_t recNo;
  };
  // The children of one relation, found by the old key (or by scanning), as record numbers in order.
  std::vector<uint32_t> children(const KeyRelation& r, int parent, const OldRecord& old);
  bool applies(const KeyRelation& r, int parent, const OldRecord& old) const;
  // Finds and locks every record the cascade will rewrite, at every level, opening the tables into `use`;
  // false when one was refused.
  bool lockAll(TableUse& use, const OldRecord& old, const std::vector<KeyRelation>& relations,
               std::vector<Lock>& locks, int depth);
  bool Ribalta(const OldRecord& old, const std::vector<KeyRelation>& relations, ui::ProgressSink* window, int depth);
  bool Codifigli(const KeyRelation& r, int parent, const OldRecord& old, int depth);
  bool Codifigli2(const KeyRelation& r, int parent, const OldRecord& old, int depth);
  bool Codifigli3(const KeyRelation& r, int parent, const OldRecord& old, int depth);
  // Rewrites one child record (stamped "U") and carries the change on to its own children.
  bool rewrite(int child, uint32_t rec, const std::function<bool(xbase::Table&)>& change, int depth);
  bool setChildText(int child, uint32_t rec, const std::string& field, const expr::Value& v, int depth);
  bool copyToChildren(const KeyRelation& r, int parent, const OldRecord& old, int depth, const char* refused);
  bool integrity(int n, std::vector<int>& visiting);
  bool openAll(TableUse& use, const std::vector<int>& tables);
  expr::Value evalOn(int slot, const std::string& expression);
  std::string keyText(const expr::Value& v) const;

  const CDATADICT& dict_;
  Workspace& ws_;
};

}  // namespace fondaco::data
