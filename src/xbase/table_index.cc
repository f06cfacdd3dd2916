// The table's side of its index bag: key expressions, keys kept right on every write, ordered movement,
// seeks, scopes, counts, and building tags.
//
// A record's keys are evaluated from its bytes: the old keys from the image taken before its first pending
// change (orig_), the new ones from the record as it will be written. commitCurrent() updates every tag
// whose key (or FOR condition) changed, under the bag's lock, before the record itself is written. An
// appended record has no keys until it is first written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/program_text.h"
#include "base/codepage.h"
#include "expr/expr.h"
#include "expr/helpers.h"
#include "xbase/key_sorter.h"
#include "xbase/table_core.h"
#include "xbase/cdx.h"
#include "xbase/table_env.h"

namespace fondaco::xbase {

namespace {

// The bytes of a key value for a tag of `length` bytes; false when the value's type cannot be a key.
bool encodeKeyValue(const expr::Value& v, uint16_t length, std::string* out) {
  switch (v.type()) {
    case expr::Type::Text:
      out->assign(v.asText(), 0, std::min<size_t>(v.asText().size(), length));
      out->resize(length, ' ');
      return true;
    case expr::Type::Number:
      if (length == 4) {
        // Visual FoxPro's integer keys: the whole number with its sign bit turned, big-endian
        const double r = std::nearbyint(v.asNumber());
        if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(r)) ^ 0x80000000u;
        out->assign({static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                     static_cast<char>(u)});
        return true;
      }
      if (length != 8) return false;
      *out = encodeNumberKey(v.asNumber());
      return true;
    case expr::Type::Date:
      if (length != 8) return false;
      *out = encodeNumberKey(v.asDate());
      return true;
    case expr::Type::Logical:
      out->assign(1, v.asLogical() ? 'T' : 'F');
      out->resize(length, ' ');
      return true;
    default:
      return false;
  }
}

KeyKind kindOf(const expr::Value& v) {
  return v.isNumber() || v.isDate() ? KeyKind::kBinary : KeyKind::kText;
}

}  // namespace

size_t TableCore::tagCount() const { return bag_ ? bag_->tagCount() : 0; }

const TagInfo& TableCore::tagInfo(size_t i) const { return bag_->tag(i); }

Status TableCore::openIndex() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (bag_) return Status::ok();
  // the bag by its exact name first; only when there is none, another case of it (a folder copied from a
  // system that ignores case)
  const std::string exact = replaceExtension(path_, ".cdx");
  auto bag = IndexBag::open(env_, exact, readOnly_, exclusive_);
  if (!bag && bag.status().code() == Status::Code::kNotFound) {
    auto found = env_->resolve(exact);
    if (!found) return Status::ok();
    bag = IndexBag::open(env_, *found, readOnly_, exclusive_);
  }
  if (!bag) return bag.status();
  attachBag(std::move(bag.value()));
  return prepareTags();
}

void TableCore::attachBag(std::unique_ptr<IndexBag> bag) {
  bag_ = std::move(bag);
  // exclusive: records and count reach the file before any page of the bag that could point at them
  if (bag_) bag_->setBeforeInPlaceWrites([this] { return writeTablePending(); });
}

// The standard functions whose answer depends on their arguments alone (no date, record, table or setting).
static bool keyFunctionIsPure(std::string_view name) {
  static const std::unordered_set<std::string> kPure = {
      "UPPER", "LOWER", "LEFT", "RIGHT", "SUBSTR", "ALLTRIM", "TRIM", "RTRIM", "LTRIM", "PADL", "PADR", "PADC",
      "PAD", "SPACE", "REPLICATE", "LEN", "STR", "STRZERO", "VAL", "ROUND", "INT", "ABS", "MAX", "MIN", "DTOS",
      "STOD", "YEAR", "MONTH", "DAY", "CHR", "ASC", "EMPTY", "KV_D2S", "KV_STOD"};
  std::string upper(name);
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return kPure.count(upper) > 0;
}

// Compiles every tag's key and FOR expressions and learns how its keys compare.
Status TableCore::prepareTags() {
  if (!keyEnv_) keyEnv_ = std::make_unique<TableEnvironment>(*owner_, expr::helpers::baseName(expr::helpers::path2File(path_)));
  tagKeys_.clear();
  indexProblem_.clear();
  for (size_t i = 0; i < bag_->tagCount(); ++i) {
    const TagInfo& t = bag_->tag(i);
    auto keys = std::make_unique<TagKeys>();
    expr::Error err;
    keys->key = expr::Program::compile(t.keyExpr, keyEnv_.get(), &err);
    if (keys->key && !t.forExpr.empty()) keys->cond = expr::Program::compile(t.forExpr, keyEnv_.get(), &err);
    expr::Value sample;
    // the expression's type on a blank record tells how the tag's keys compare
    std::string saved = rec_;
    rec_ = blank_;
    bool ok = keys->key && (t.forExpr.empty() || keys->cond) && keys->key->evaluate(sample, &err);
    if (ok && keys->cond) {
      expr::Value included;
      ok = keys->cond->evaluate(included, &err);
      if (ok && !included.isLogical()) {
        ok = false;
        err.message = "la condizione FOR non dà un valore logico"_cp;
      }
    }
    rec_ = saved;
    std::string bytes;
    if (ok && !encodeKeyValue(sample, t.keyLength, &bytes)) {
      ok = false;
      err.message = "tipo di chiave non adatto alla lunghezza del tag";
    }
    if (!ok) {
      if (indexProblem_.empty()) {
        indexProblem_ = bag_->path() + ", tag " + t.name + ": espressione \"" + t.keyExpr +
                        "\" non valutabile (" + err.message + "); tabella in sola lettura";
      }
      tagKeys_.push_back(nullptr);
      continue;
    }
    bag_->setKind(i, kindOf(sample));
    {
      std::vector<int> handles, more;
      keys->fromFieldsAlone = keys->key->fieldsReadAlone(keyFunctionIsPure, &handles) &&
                              (!keys->cond || keys->cond->fieldsReadAlone(keyFunctionIsPure, &more));
      handles.insert(handles.end(), more.begin(), more.end());
      for (int h : handles) {
        if (h < 0 || static_cast<size_t>(h) >= fields_.size()) {
          keys->fromFieldsAlone = false;
          break;
        }
        const FieldDef& f = fields_[static_cast<size_t>(h)];
        // a memo's text is not in the record: its block may be written again in place
        if (std::string_view("CNFDLIYT").find(f.type) == std::string_view::npos && !(f.type == 'B' && visualFoxPro_)) {
          keys->fromFieldsAlone = false;
          break;
        }
        keys->reads.push_back(TagKeys::Slice{f.offset, f.width, false});
      }
      if (!keys->fromFieldsAlone) keys->reads.clear();
    }
    for (const auto& piece : keys->key->fieldPieces()) {
      if (piece.handle < 0 || static_cast<size_t>(piece.handle) >= fields_.size() ||
          fields_[static_cast<size_t>(piece.handle)].type != 'C') {
        keys->slices.clear();
        break;
      }
      const FieldDef& f = fields_[static_cast<size_t>(piece.handle)];
      keys->slices.push_back(TagKeys::Slice{f.offset, f.width, piece.upper});
    }
    tagKeys_.push_back(std::move(keys));
  }
  return Status::ok();
}

// The key of the current record (rec_) in a tag, and whether the record belongs to it (FOR condition).
Status TableCore::keyOf(size_t tag, bool* included, std::string* key) {
  TagKeys* k = tag < tagKeys_.size() ? tagKeys_[tag].get() : extraKeys_.get();
  const TagInfo& t = bagFor(tag)->tag(inBag(tag));
  if (!k) return Status::readOnly(indexProblem_);
  expr::Error err;
  *included = true;
  if (k->cond) {
    const expr::Value* c = k->cond->evaluate(&err);
    if (!c) return Status::invalidArgument(path_ + ", tag " + t.name + ": " + err.describe());
    *included = c->isLogical() && c->asLogical();
  }
  if (!k->slices.empty()) {
    // the record's bytes, as the expression would join them
    key->resize(t.keyLength);
    char* out = key->data();
    size_t at = 0;
    for (const auto& s : k->slices) {
      const size_t w = std::min<size_t>(s.width, t.keyLength - at);
      if (s.upper)
        cp::upperInto(std::string_view(rec_.data() + s.offset, w), out + at);
      else
        std::memcpy(out + at, rec_.data() + s.offset, w);
      at += w;
    }
    std::memset(out + at, ' ', t.keyLength - at);
    return Status::ok();
  }
  const expr::Value* v = k->key->evaluate(&err);
  if (!v) return Status::invalidArgument(path_ + ", tag " + t.name + ": " + err.describe());
  if (!encodeKeyValue(*v, t.keyLength, key)) {
    return Status::invalidArgument(path_ + ", tag " + t.name + ": la chiave non è del tipo del tag"_cp);
  }
  return Status::ok();
}

// Writes the current record and moves its keys. The order keeps one promise whenever a copy is killed or a
// write refused part way: no key on the file ever leads to a record that does not hold it. The old keys go
// out first (on the file: shared, as a part of the update; exclusive, with everything pending), then the
// record is written, then its new keys go in. A copy stopped in between leaves a record missing some keys,
// which a check reports and a rebuild mends. When the new keys cannot go in, the record is written back as
// it was, with its old keys, so the files are left as they were before the change.
Status TableCore::writeWithKeys() {
  if (!indexProblem_.empty()) return Status::readOnly(indexProblem_);
  struct Change {
    size_t tag;
    bool hadKey, hasKey;
    std::string oldKey, newKey;
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < bag_->tagCount(); ++i) {
    if (!newRecord_ && i < tagKeys_.size() && tagKeys_[i] && tagKeys_[i]->fromFieldsAlone) {
      const auto& reads = tagKeys_[i]->reads;
      if (std::all_of(reads.begin(), reads.end(), [this](const TagKeys::Slice& r) {
            return std::memcmp(rec_.data() + r.offset, orig_.data() + r.offset, r.width) == 0;
          }))
        continue;  // nothing the key reads changed
    }
    Change c{i, false, false, {}, {}};
    XB_RETURN_IF_ERROR(keyOf(i, &c.hasKey, &c.newKey));
    if (!newRecord_) {
      std::swap(rec_, orig_);
      Status s = keyOf(i, &c.hadKey, &c.oldKey);
      std::swap(rec_, orig_);
      XB_RETURN_IF_ERROR(s);
    }
    if (c.hadKey != c.hasKey || c.oldKey != c.newKey) changes.push_back(std::move(c));
  }
  if (changes.empty()) return writeRecord(recNo_, rec_.data());

  XB_RETURN_IF_ERROR(bag_->beginUpdate());
  pos_ = IndexPosition{};  // the tree moves under the cursor; it finds its place again
  Status s;
  bool removed = false;
  for (const Change& c : changes) {
    if (!c.hadKey) continue;
    s = bag_->remove(c.tag, c.oldKey, recNo_);
    // a unique tag may hold the key for another record, and a bag another program left behind may lack it
    if (!s && s.code() == Status::Code::kNotFound) s = Status::ok();
    if (!s) break;
    removed = true;
  }
  if (s && removed) s = exclusive_ ? bag_->flush() : bag_->commitPart();
  if (!s) {
    bag_->cancelUpdate();
    return s;
  }
  s = writeRecord(recNo_, rec_.data());
  const bool recordWritten = bool(s);
  for (const Change& c : changes) {
    if (!s) break;
    if (c.hasKey) s = bag_->insert(c.tag, c.newKey, recNo_);
  }
  Status e = s ? bag_->endUpdate() : bag_->cancelUpdate();
  if (s && e) return Status::ok();
  const Status failed = s ? e : s;
  // put back what was there; the record stays pending, so the change can be tried again
  if (recordWritten) writeRecord(recNo_, newRecord_ ? blank_.data() : orig_.data());
  if (removed && bag_->beginUpdate()) {
    Status back;
    for (const Change& c : changes) {
      if (back && c.hadKey) back = bag_->insert(c.tag, c.oldKey, recNo_);
    }
    if (back) bag_->endUpdate();
    else bag_->cancelUpdate();
  }
  return failed;
}

// ---- orders and movement ----

Status TableCore::setOrder(int order) {
  if (order < 0 || (static_cast<size_t>(order) > tagCount() && order != temporaryOrder())) {
    return Status::invalidArgument(path_ + ": ordine " + std::to_string(order) + " inesistente");
  }
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order > 0 && order != temporaryOrder() && !tagKeys_[static_cast<size_t>(order) - 1])
    return Status::readOnly(indexProblem_);
  order_ = order;
  pos_ = IndexPosition{};
  return applyScope();
}

Status TableCore::setOrder(std::string_view name) {
  if (!bag_) return Status::notFound(path_ + ": nessun indice");
  int i = bag_->findTag(name);
  if (i < 0) return Status::notFound(path_ + ": tag " + std::string(name) + " inesistente");
  return setOrder(i + 1);
}

void TableCore::clearScope() {
  hasTop_ = hasBottom_ = false;
  scopeTop_.clear();
  scopeBottom_.clear();
  if (static_cast<size_t>(order_) < scopes_.size()) scopes_[static_cast<size_t>(order_)] = OrderScope{};
}

void TableCore::scope(expr::Value* top, expr::Value* bottom, int order) const {
  if (order < 0) order = order_;
  const bool set = order > 0 && static_cast<size_t>(order) < scopes_.size();
  if (top) *top = set ? scopes_[static_cast<size_t>(order)].top : expr::Value();
  if (bottom) *bottom = set ? scopes_[static_cast<size_t>(order)].bottom : expr::Value();
}

Status TableCore::applyScope() {
  hasTop_ = hasBottom_ = false;
  scopeTop_.clear();
  scopeBottom_.clear();
  if (order_ == 0 || static_cast<size_t>(order_) >= scopes_.size()) return Status::ok();
  const OrderScope& s = scopes_[static_cast<size_t>(order_)];
  if (!s.top.isNil()) {
    auto k = encodeSeekKey(s.top);
    if (!k) return k.status();
    scopeTop_ = *k;
    hasTop_ = true;
  }
  if (!s.bottom.isNil()) {
    auto k = encodeSeekKey(s.bottom);
    if (!k) return k.status();
    scopeBottom_ = *k;
    hasBottom_ = true;
  }
  return Status::ok();
}

Result<std::string> TableCore::encodeSeekKey(const expr::Value& key) const {
  const TagInfo& t = bagFor(static_cast<size_t>(order_) - 1)->tag(inBag(static_cast<size_t>(order_) - 1));
  if (key.isText()) return key.asText().substr(0, t.keyLength);  // a prefix
  std::string out;
  if (!encodeKeyValue(key, t.keyLength, &out) || (key.isLogical() && t.kind == KeyKind::kBinary)) {
    return Status::invalidArgument(path_ + ", tag " + t.name + ": chiave di ricerca del tipo sbagliato");
  }
  if (key.isLogical()) out.resize(1);
  return out;
}

Status TableCore::setScope(const expr::Value& top, const expr::Value& bottom) {
  if (order_ == 0) return Status::invalidArgument(path_ + ": nessun ordine attivo per il limite");
  const size_t o = static_cast<size_t>(order_);
  if (scopes_.size() <= o) scopes_.resize(o + 1);
  OrderScope previous = scopes_[o];
  scopes_[o] = OrderScope{top, bottom};
  pos_ = IndexPosition{};
  Status s = applyScope();
  if (!s) {  // a key of the wrong type leaves the range as it was
    scopes_[o] = std::move(previous);
    applyScope();
  }
  return s;
}

// A key holding the bound's very bytes compares equal to it whatever the collation: no table lookups for the
// keys of a prefix range, which all do.
bool TableCore::beyondBottom(std::string_view key) const {
  if (!hasBottom_) return false;
  if (key.size() >= scopeBottom_.size() && std::memcmp(key.data(), scopeBottom_.data(), scopeBottom_.size()) == 0)
    return false;
  return hasBottom_ && bagFor(static_cast<size_t>(order_) - 1)->compare(inBag(static_cast<size_t>(order_) - 1), key.substr(0, scopeBottom_.size()),
                                     scopeBottom_) > 0;
}

bool TableCore::withinPrefix(size_t tag, std::string_view key, std::string_view prefix) const {
  // the same bytes are the same key; other bytes may still compare equal in the tag's collation
  if (key.size() < prefix.size()) return false;
  if (std::memcmp(key.data(), prefix.data(), prefix.size()) != 0 &&
      bagFor(tag)->compare(inBag(tag), key.substr(0, prefix.size()), prefix) != 0)
    return false;
  return !beyondBottom(key);
}

bool TableCore::beforeTop(std::string_view key) const {
  if (!hasTop_) return false;
  if (key.size() >= scopeTop_.size() && std::memcmp(key.data(), scopeTop_.data(), scopeTop_.size()) == 0) return false;
  return hasTop_ && bagFor(static_cast<size_t>(order_) - 1)->compare(inBag(static_cast<size_t>(order_) - 1), key.substr(0, scopeTop_.size()), scopeTop_) < 0;
}

// Shows the record at pos_, moving on in `direction` past records hidden as deleted; end of file when
// pos_ is invalid or outside the scope.
Status TableCore::showPosition(int direction) {
  const size_t tag = static_cast<size_t>(order_) - 1;
  while (true) {
    if (!pos_.valid() || beyondBottom(pos_.key) || beforeTop(pos_.key)) {
      XB_RETURN_IF_ERROR(refreshCount());
      setBlank();
      recNo_ = count_ + 1;
      eof_ = true;
      pos_ = IndexPosition{};
      return Status::ok();
    }
    if (pos_.recNo > count_) XB_RETURN_IF_ERROR(refreshCount());
    if (pos_.recNo == 0 || pos_.recNo > count_) {
      return Status::corruption(bagFor(tag)->path() + ", tag " + bagFor(tag)->tag(inBag(tag)).name + ": record " +
                                std::to_string(pos_.recNo) + " inesistente nella tabella");
    }
    rec_.resize(recordLength_);
    XB_RETURN_IF_ERROR(readRecord(pos_.recNo, rec_.data(), false, 0));
    recNo_ = pos_.recNo;
    eof_ = bof_ = false;
    if (visible()) return Status::ok();
    XB_RETURN_IF_ERROR(direction >= 0 ? bagFor(tag)->next(inBag(tag), &pos_) : bagFor(tag)->prev(inBag(tag), &pos_));
  }
}

Status TableCore::orderedTop() {
  const size_t tag = static_cast<size_t>(order_) - 1;
  if (hasTop_) XB_RETURN_IF_ERROR(bagFor(tag)->seek(inBag(tag), scopeTop_, 0, &pos_));
  else XB_RETURN_IF_ERROR(bagFor(tag)->first(inBag(tag), &pos_));
  XB_RETURN_IF_ERROR(showPosition(1));
  bof_ = eof_;
  return Status::ok();
}

// pos_ on the last key that begins with `prefix` or comes before it: the entry before the first one past it.
Status TableCore::lastBeginning(size_t tag, std::string_view prefix) {
  IndexPosition past;
  XB_RETURN_IF_ERROR(bagFor(tag)->seekPast(inBag(tag), prefix, &past));
  if (!past.valid()) return bagFor(tag)->last(inBag(tag), &pos_);
  pos_ = past;
  return bagFor(tag)->prev(inBag(tag), &pos_);
}

Status TableCore::orderedBottom() {
  const size_t tag = static_cast<size_t>(order_) - 1;
  if (hasBottom_) {
    // the last key within the bottom limit
    XB_RETURN_IF_ERROR(lastBeginning(tag, scopeBottom_));
  } else {
    XB_RETURN_IF_ERROR(bagFor(tag)->last(inBag(tag), &pos_));
  }
  XB_RETURN_IF_ERROR(showPosition(-1));
  bof_ = eof_;
  return Status::ok();
}

// Finds pos_ for the current record from its key.
Status TableCore::locateCurrent() {
  const size_t tag = static_cast<size_t>(order_) - 1;
  if (pos_.valid() && pos_.recNo == recNo_) return Status::ok();
  bool included = false;
  std::string key;
  XB_RETURN_IF_ERROR(keyOf(tag, &included, &key));
  // a record outside the order (FOR condition) carries on from where its key would be
  (void)included;
  return bagFor(tag)->seek(inBag(tag), key, recNo_, &pos_);
}

Status TableCore::orderedSkip(int64_t n) {
  const size_t tag = static_cast<size_t>(order_) - 1;
  if (eof_) {
    if (n > 0) return Status::ok();
    XB_RETURN_IF_ERROR(orderedBottom());
    ++n;
    if (eof_ || n == 0) return Status::ok();
  } else {
    XB_RETURN_IF_ERROR(locateCurrent());
  }
  bof_ = false;
  if (n > 0) {
    for (int64_t k = 0; k < n; ++k) {
      if (pos_.valid() && pos_.recNo == recNo_) XB_RETURN_IF_ERROR(bagFor(tag)->next(inBag(tag), &pos_));
      XB_RETURN_IF_ERROR(showPosition(1));
      if (eof_) break;
    }
    return Status::ok();
  }
  for (int64_t k = 0; k < -n; ++k) {
    IndexPosition before = pos_;
    uint32_t wasRec = recNo_;
    XB_RETURN_IF_ERROR(bagFor(tag)->prev(inBag(tag), &pos_));
    while (pos_.valid() && !beforeTop(pos_.key)) {
      // read the record to see whether it is hidden as deleted
      rec_.resize(recordLength_);
      XB_RETURN_IF_ERROR(readRecord(pos_.recNo, rec_.data(), false, 0));
      if (visible()) break;
      XB_RETURN_IF_ERROR(bagFor(tag)->prev(inBag(tag), &pos_));
    }
    if (!pos_.valid() || beforeTop(pos_.key)) {
      // past the top: stay on the first record, with bof set
      pos_ = before;
      rec_.resize(recordLength_);
      XB_RETURN_IF_ERROR(readRecord(wasRec, rec_.data(), false, 0));
      recNo_ = wasRec;
      bof_ = true;
      return Status::ok();
    }
    recNo_ = pos_.recNo;
    eof_ = false;
  }
  return Status::ok();
}

Result<bool> TableCore::seek(const expr::Value& key, bool soft, bool last) {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (order_ == 0) return Status::invalidArgument(path_ + ": ricerca senza un ordine attivo");
  XB_RETURN_IF_ERROR(commitCurrent());
  const size_t tag = static_cast<size_t>(order_) - 1;
  auto k = encodeSeekKey(key);
  if (!k) return k.status();
  const std::string& want = *k;
  XB_RETURN_IF_ERROR(bagFor(tag)->seek(inBag(tag), want, 0, &pos_));
  // skip hidden records with the same key
  auto matches = [&](const IndexPosition& p) {
    return p.valid() && bagFor(tag)->compare(inBag(tag), p.key.substr(0, want.size()), want) == 0;
  };
  if (last && matches(pos_)) {
    XB_RETURN_IF_ERROR(lastBeginning(tag, want));
    XB_RETURN_IF_ERROR(showPosition(-1));
  } else {
    XB_RETURN_IF_ERROR(showPosition(1));
  }
  found_ = !eof_ && pos_.valid() && matches(pos_);
  if (!found_ && !soft && !eof_) {
    XB_RETURN_IF_ERROR(refreshCount());
    setBlank();
    recNo_ = count_ + 1;
    eof_ = true;
    pos_ = IndexPosition{};
  }
  return found_;
}

Result<uint64_t> TableCore::keyCount() {
  // the current record's pending change may add or move its key: the bag must hold it first
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ == 0) return uint64_t(recordCount());
  const size_t tag = static_cast<size_t>(order_) - 1;
  IndexPosition from, to;
  if (hasTop_) XB_RETURN_IF_ERROR(bagFor(tag)->seek(inBag(tag), scopeTop_, 0, &from));
  else XB_RETURN_IF_ERROR(bagFor(tag)->first(inBag(tag), &from));
  if (hasBottom_) XB_RETURN_IF_ERROR(bagFor(tag)->seekPast(inBag(tag), scopeBottom_, &to));
  if (from.valid() && (beyondBottom(from.key) || beforeTop(from.key))) return uint64_t(0);
  return bagFor(tag)->countBetween(inBag(tag), from, to);
}

Result<uint64_t> TableCore::keyNo() {
  if (eof_) return uint64_t(0);
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ == 0) return uint64_t(recNo_);
  const size_t tag = static_cast<size_t>(order_) - 1;
  XB_RETURN_IF_ERROR(locateCurrent());
  if (!pos_.valid() || pos_.recNo != recNo_) return uint64_t(0);
  IndexPosition from;
  if (hasTop_) XB_RETURN_IF_ERROR(bagFor(tag)->seek(inBag(tag), scopeTop_, 0, &from));
  else XB_RETURN_IF_ERROR(bagFor(tag)->first(inBag(tag), &from));
  auto n = bagFor(tag)->countBetween(inBag(tag), from, pos_);
  if (!n) return n.status();
  return *n + 1;
}

Status TableCore::inKeyOrder(std::vector<uint32_t>* recNos) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ == 0 || !bagFor(static_cast<size_t>(order_) - 1)) {
    std::sort(recNos->begin(), recNos->end());
    return Status::ok();
  }
  const size_t tag = static_cast<size_t>(order_) - 1;
  std::vector<std::pair<std::string, uint32_t>> entries;
  entries.reserve(recNos->size());
  for (uint32_t r : *recNos) {
    XB_RETURN_IF_ERROR(goTo(r));
    if (eof_) continue;
    std::string key;
    bool included = false;
    XB_RETURN_IF_ERROR(keyOf(tag, &included, &key));
    if (included) entries.emplace_back(std::move(key), r);
  }
  bagFor(tag)->sortEntries(inBag(tag), &entries);
  recNos->clear();
  for (const auto& e : entries) recNos->push_back(e.second);
  return Status::ok();
}

Status TableCore::deletionBits(std::vector<uint64_t>* bits) {
  // the records [pa, pb) are in the write-behind buffer, read from there, never from the file
  const uint32_t pa = pendingCount_ ? pendingFirst_ - 1 : count_, pb = pendingCount_ ? pa + pendingCount_ : count_;
  // a count the file cannot hold (a damaged header) is refused before room is made for its flags
  auto size = file_->size();
  if (!size) return size.status();
  if (*size < headerLength_ + uint64_t(pa) * recordLength_)
    return Status::corruption(path_ + ": il file non contiene i " + std::to_string(count_) + " record dichiarati");
  bits->assign((size_t(count_) + 63) / 64, 0);
  // every flag on the file in one read, which may gather in parts side by side
  std::vector<char> flags(count_);
  auto fromFile = [&](uint32_t x, uint32_t y) -> Status {
    if (x >= y) return Status::ok();
    return file_->readStrided(headerLength_ + uint64_t(x) * recordLength_, recordLength_, y - x, flags.data() + x);
  };
  XB_RETURN_IF_ERROR(fromFile(0, pa));
  XB_RETURN_IF_ERROR(fromFile(std::min(count_, pb), count_));
  for (uint32_t r = pa; r < std::min(count_, pb); ++r) flags[r] = pending_[size_t(r - pa) * recordLength_];
  for (uint32_t r = 0; r < count_; r += 64) {
    const char* f = flags.data() + r;
    const uint32_t n = std::min<uint32_t>(64, count_ - r);
    uint64_t word = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i star = _mm_set1_epi8('*');
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k));
      word |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, star)))) << k;
    }
#endif
    for (; k < n; ++k) word |= uint64_t(f[k] == '*') << k;
    (*bits)[r >> 6] = word;
  }
  return Status::ok();
}

Result<uint64_t> TableCore::countKeys(std::string_view prefix, std::vector<uint64_t>* marks, uint64_t stride) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (order_ == 0 || !bagFor(static_cast<size_t>(order_) - 1)) return Status::invalidArgument(path_ + ": nessun ordinamento attivo");
  // the current record's pending change may move its key: the bag must hold it first
  XB_RETURN_IF_ERROR(commitCurrent());
  const size_t tag = static_cast<size_t>(order_) - 1;
  if (marks) {
    marks->clear();
    if (stride == 0) stride = 1;
  }
  Status failed;
  // hidden deleted records are told by their flag alone, read for a batch of records at a time; a batch's keys
  // follow each other, so that its first key's number tells every other's and the marks follow the keys
  std::vector<uint64_t> offsets;
  std::vector<char> flags;
  uint64_t shown = 0, number = 0, batchFirst = 0;
  auto show = [&](uint64_t keyNumber) {
    if (marks && shown % stride == 0) marks->push_back(keyNumber);
    ++shown;
  };
  auto settle = [&]() -> bool {
    if (offsets.empty()) return true;
    flags.resize(offsets.size());
    if (!(failed = file_->readSlices(offsets.data(), offsets.size(), 1, flags.data()))) return false;
    for (size_t i = 0; i < flags.size(); ++i)
      if (flags[i] != '*') show(batchFirst + i);
    offsets.clear();
    return true;
  };
  // one key of the range: 1 to count it, 0 to leave it to the flags, -1 to stop
  auto take = [&](uint32_t recNo) -> int {
    ++number;
    if (!deletedHidden_) {
      if (!marks) return 1;
      show(number);
      return 0;
    }
    if (recNo > count_ && !(failed = refreshCount())) return -1;
    if (recNo == 0 || recNo > count_) {
      failed = Status::corruption(path_ + ": record " + std::to_string(recNo) + " inesistente nella tabella");
      return -1;
    }
    if (pendingCount_ && recNo >= pendingFirst_ && recNo < pendingFirst_ + pendingCount_) {
      // the write-behind buffer holds it; the batch before it is told first, to keep the order
      if (!settle()) return -1;
      if (pending_[size_t(recNo - pendingFirst_) * recordLength_] != '*') show(number);
      return 0;
    }
    if (offsets.empty()) batchFirst = number;
    offsets.push_back(headerLength_ + uint64_t(recNo - 1) * recordLength_);
    if (offsets.size() >= 4096 && !settle()) return -1;
    return 0;
  };
  auto restart = [&] {
    // a walk started again (another copy changed the bag): only the last one counts
    offsets.clear();
    shown = number = 0;
    if (marks) marks->clear();
  };
  Result<uint64_t> n = uint64_t(0);
  const TagInfo& info = bagFor(tag)->tag(inBag(tag));
  if (prefix.empty() && !hasTop_ && !hasBottom_ && deletedHidden_ && info.forExpr.empty() && !info.unique) {
    // The whole of a tag that holds every record, deleted records hidden: every record's flag is read first,
    // in the file's order (a steady stride the memory streams, where the keys' order jumps across the whole
    // file), and kept as bits, few enough to stay in the nearest cache while the leaves' record numbers look
    // them up in the keys' order.
    std::vector<uint64_t> bits;
    XB_RETURN_IF_ERROR(deletionBits(&bits));
    const uint64_t* bit = bits.data();
    const uint32_t flagged = count_;
    std::vector<uint64_t> found;
    uint64_t next = 0;
    uint32_t outside = 0;
    bool stray = false;
    auto walked = bagFor(tag)->recordsOf(
        inBag(tag),
        [&](const uint32_t* recs, size_t count) {
          // the counters in locals for the loop (the closure's are reached through memory)
          uint64_t keyNo = number, visible = shown, mark = next;
          const bool marking = marks != nullptr;
          bool within = true;
          for (size_t i = 0; i < count; ++i) {
            const uint32_t r = recs[i] - 1;
            if (r >= flagged) {
              stray = true;
              outside = recs[i];
              within = false;
              break;
            }
            ++keyNo;
            if (bit[r >> 6] >> (r & 63) & 1) continue;
            if (marking && visible == mark) {
              found.push_back(keyNo);
              mark += stride;
            }
            ++visible;
          }
          number = keyNo;
          shown = visible;
          next = mark;
          return within;
        },
        [&] {
          found.clear();
          shown = number = next = 0;
        });
    if (!walked) return walked.status();
    if (!stray) {
      if (marks) *marks = std::move(found);
      return shown;
    }
    // a key of a record past those flagged: a table grown meanwhile is counted again record by record
    XB_RETURN_IF_ERROR(refreshCount());
    if (outside == 0 || outside > count_)
      return Status::corruption(path_ + ": record " + std::to_string(outside) + " inesistente nella tabella");
    restart();
  }
  {
    // the record numbers from the leaves, no key made: of the whole tag, or of the keys of the prefix
    uint64_t counted = 0;
    auto visit = [&](const uint32_t* recs, size_t count) {
      for (size_t i = 0; i < count; ++i) {
        const int v = take(recs[i]);
        if (v < 0) return false;
        counted += static_cast<uint64_t>(v);
      }
      return true;
    };
    auto again = [&] {
      restart();
      counted = 0;
    };
    auto walked = prefix.empty() && !hasTop_ && !hasBottom_
                      ? bagFor(tag)->recordsOf(inBag(tag), visit, again)
                      : bagFor(tag)->recordsFrom(
                            inBag(tag), prefix, [&](std::string_view key) { return withinPrefix(tag, key, prefix); },
                            visit, again);
    if (!walked) n = walked.status();
    else n = counted;
  }
  XB_RETURN_IF_ERROR(failed);
  if (!n) return n.status();
  if (!deletedHidden_ && !marks) return n;
  if (!settle()) return failed;
  return shown;
}

Result<uint64_t> TableCore::scanKeys(std::string_view prefix, const std::vector<size_t>& fields,
                                     const std::function<bool(uint32_t, const std::vector<std::string_view>&)>& visit,
                                     std::vector<uint64_t>* marks, uint64_t stride) {
  if (marks) {
    marks->clear();
    if (stride == 0) stride = 1;
  }
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (order_ == 0 || !bagFor(static_cast<size_t>(order_) - 1)) return Status::invalidArgument(path_ + ": nessun ordinamento attivo");
  for (size_t f : fields)
    if (f >= fields_.size()) return Status::invalidArgument(path_ + ": campo inesistente");
  // the current record's pending change may move its key: the bag must hold it first
  XB_RETURN_IF_ERROR(commitCurrent());
  const size_t tag = static_cast<size_t>(order_) - 1;
  Status failed;
  // The records of the prefix, from the index alone; a walk the bag starts again (another copy changed it)
  // forgets what the earlier one gathered, so each record is visited once.
  std::vector<uint32_t> recs;
  auto walked = bagFor(tag)->recordsFrom(
      inBag(tag), prefix, [&](std::string_view key) { return withinPrefix(tag, key, prefix); },
      [&](const uint32_t* got, size_t count) {
        for (size_t i = 0; i < count; ++i) {
          const uint32_t recNo = got[i];
          if (recNo > count_ && !(failed = refreshCount())) return false;
          if (recNo == 0 || recNo > count_) {
            failed = Status::corruption(path_ + ": record " + std::to_string(recNo) + " inesistente nella tabella");
            return false;
          }
        }
        recs.insert(recs.end(), got, got + count);
        return true;
      },
      [&] { recs.clear(); });
  XB_RETURN_IF_ERROR(failed);
  if (!walked) return walked.status();

  // Only the bytes asked for are read from each record, a batch at a time: its deletion flag when deleted
  // records are hidden, and the listed fields, those near each other read as one stretch of the record. A
  // record the write-behind buffer holds is read from there.
  struct Stretch {
    size_t from, to;
    std::string bytes;
  };
  std::vector<std::pair<size_t, size_t>> wanted;
  if (deletedHidden_) wanted.emplace_back(0, 1);
  for (size_t f : fields) wanted.emplace_back(fields_[f].offset, size_t(fields_[f].offset) + fields_[f].width);
  std::sort(wanted.begin(), wanted.end());
  constexpr size_t kNear = 64;  // a gap this small is read rather than skipped
  std::vector<Stretch> stretches;
  for (const auto& [a, b] : wanted) {
    if (!stretches.empty() && a <= stretches.back().to + kNear) stretches.back().to = std::max(stretches.back().to, b);
    else stretches.push_back({a, b, {}});
  }
  // each field's stretch and where it begins in it
  std::vector<std::pair<size_t, size_t>> at(fields.size());
  for (size_t c = 0; c < fields.size(); ++c)
    for (size_t k = 0; k < stretches.size(); ++k)
      if (fields_[fields[c]].offset >= stretches[k].from && fields_[fields[c]].offset < stretches[k].to)
        at[c] = {k, fields_[fields[c]].offset - stretches[k].from};
  std::vector<uint64_t> offsets;
  std::vector<size_t> fromFile;
  std::string spill;
  std::vector<std::string_view> values(fields.size());
  uint64_t visited = 0;
  for (size_t first = 0; first < recs.size(); first += 4096) {
    const size_t n = std::min<size_t>(4096, recs.size() - first);
    for (Stretch& st : stretches) {
      const size_t width = st.to - st.from;
      st.bytes.resize(n * width);
      offsets.clear();
      fromFile.clear();
      for (size_t i = 0; i < n; ++i) {
        const uint32_t r = recs[first + i];
        if (pendingCount_ && r >= pendingFirst_ && r < pendingFirst_ + pendingCount_) {
          std::memcpy(st.bytes.data() + i * width, pending_.data() + size_t(r - pendingFirst_) * recordLength_ + st.from,
                      width);
        } else {
          offsets.push_back(headerLength_ + uint64_t(r - 1) * recordLength_ + st.from);
          fromFile.push_back(i);
        }
      }
      if (fromFile.size() == n) {
        XB_RETURN_IF_ERROR(file_->readSlices(offsets.data(), n, width, st.bytes.data()));
      } else if (!offsets.empty()) {
        spill.resize(fromFile.size() * width);
        XB_RETURN_IF_ERROR(file_->readSlices(offsets.data(), offsets.size(), width, spill.data()));
        for (size_t k = 0; k < fromFile.size(); ++k)
          std::memcpy(st.bytes.data() + fromFile[k] * width, spill.data() + k * width, width);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // the flag is the first byte of the first stretch
      if (deletedHidden_ && stretches[0].bytes[i * (stretches[0].to - stretches[0].from)] == '*') continue;
      for (size_t c = 0; c < fields.size(); ++c) {
        const Stretch& st = stretches[at[c].first];
        values[c] = std::string_view(st.bytes.data() + i * (st.to - st.from) + at[c].second, fields_[fields[c]].width);
      }
      if (marks && visited % stride == 0) marks->push_back(first + i + 1);
      ++visited;
      if (!visit(recs[first + i], values)) return visited;
    }
  }
  return visited;
}

Status TableCore::goToKeyNo(uint64_t n) {
  MoveNotice notice(*this);
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (order_ == 0) return goTo(n > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(n));
  if (n == 0) return goTo(0);
  const size_t tag = static_cast<size_t>(order_) - 1;
  XB_RETURN_IF_ERROR(bagFor(tag)->seekNth(inBag(tag), hasTop_ ? std::string_view(scopeTop_) : std::string_view(), n - 1, &pos_));
  XB_RETURN_IF_ERROR(showPosition(1));
  bof_ = false;
  return Status::ok();
}

bool TableCore::keyBegins(std::string_view prefix) {
  if (eof_ || order_ == 0 || !bagFor(static_cast<size_t>(order_) - 1)) return false;
  const size_t tag = static_cast<size_t>(order_) - 1;
  auto k = currentKey(tag);
  if (!k || k->size() < prefix.size()) return false;
  return bagFor(tag)->compare(inBag(tag), std::string_view(*k).substr(0, prefix.size()), prefix) == 0;
}

bool TableCore::hasTag(std::string_view name) const { return bag_ && bag_->findTag(name) >= 0; }

const std::string& TableCore::indexPath() const {
  static const std::string none;
  return bag_ ? bag_->path() : none;
}

Result<std::string> TableCore::changeStamp() {
  // what any copy's append moves (the count) and any change of a key moves (the bag's counter)
  XB_RETURN_IF_ERROR(refreshCount());
  std::string stamp = std::to_string(count_);
  if (bag_) {
    // asked now, not from the pages trusted for a moment after the last read: the caller wants to know
    bag_->distrust();
    auto changed = bag_->refresh();
    if (!changed) return changed.status();
    stamp += ":" + std::to_string(bag_->changeCounter());
  }
  return stamp;
}

Result<std::string> TableCore::currentKey(size_t tag) {
  if (!bagFor(tag) || (tag >= tagCount() && static_cast<int>(tag) + 1 != temporaryOrder()))
    return Status::invalidArgument(path_ + ": tag inesistente");
  // Walking the controlling order, the entry the position stands on already holds the record's key: no
  // need to evaluate the key expression again (unless the record has a change of its own not yet written).
  if (!eof_ && !dirty_ && !unwritten_ && static_cast<int>(tag) == order_ - 1 && pos_.valid() && pos_.recNo == recNo_)
    return pos_.key;
  bool included = false;
  std::string key;
  XB_RETURN_IF_ERROR(keyOf(tag, &included, &key));
  return key;
}

// ---- building ----

// Evaluates a tag's key over every record and gives the included keys to the sorter.
Status TableCore::buildTag(TagInfo info, const Progress& progress, KeySorter* sorter) {
  const uint32_t total = recordCount();
  size_t tagIndex = static_cast<size_t>(bag_->findTag(info.name));
  rec_.resize(recordLength_);
  std::string key;
  for (uint32_t r = 1; r <= total; ++r) {
    XB_RETURN_IF_ERROR(readRecord(r, rec_.data(), true, 1));
    recNo_ = r;
    eof_ = bof_ = false;
    bool included = false;
    if (Status s = keyOf(tagIndex, &included, &key); !s) {
      return s.code() == Status::Code::kInvalidArgument ? Status::invalidArgument(s.message() + " (record " + std::to_string(r) + ")") : s;
    }
    if (included) XB_RETURN_IF_ERROR(sorter->add(key, r));
    if (progress && (r % 4096 == 0 || r == total) && !progress(r, total)) {
      return Status::cancelled(path_ + ": creazione del tag " + info.name + " annullata");
    }
  }
  return sorter->finish();
}

// Builds one tag from the table's records and writes it, inside an update of the bag. An empty tag of that
// name is listed first: it gives the keys their place, kind and order while they are gathered.
Status TableCore::writeTag(const TagInfo& info, const Progress& progress) {
  XB_RETURN_IF_ERROR(bag_->addTag(info, {}));
  XB_RETURN_IF_ERROR(prepareTags());
  KeySorter sorter(env_, path_ + ".srt", info.keyLength, info.kind == KeyKind::kText, info.descending, info.unique,
                   sortBudget_);
  sorter.expect(recordCount());
  XB_RETURN_IF_ERROR(buildTag(info, progress, &sorter));
  return bag_->addTag(info, std::max<uint32_t>(recordCount(), 1),
                      [&](char* k, uint32_t* r, size_t room) { return sorter.next(k, r, room); });
}

Status TableCore::createTag(const std::string& name, const std::string& keyExpr, const std::string& forExpr, bool unique,
                        bool descending, const Progress& progress) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (!exclusive_ && !fileLocked_) {
    return Status::invalidArgument(path_ + ": la creazione di un tag richiede l'uso esclusivo o il blocco del file");
  }
  XB_RETURN_IF_ERROR(commitCurrent());
  std::string tagName = cp::upper(name);
  if (tagName.empty() || tagName.size() > 10 || tagName.find_first_of(" \t") != std::string::npos) {
    return Status::invalidArgument("nome di tag non valido: " + name);
  }
  // the key's type and length, from a blank record
  if (!keyEnv_) keyEnv_ = std::make_unique<TableEnvironment>(*owner_, expr::helpers::baseName(expr::helpers::path2File(path_)));
  expr::Error err;
  auto key = expr::Program::compile(keyExpr, keyEnv_.get(), &err);
  if (!key) return Status::invalidArgument("espressione della chiave: " + err.describe());
  std::unique_ptr<expr::Program> cond;
  if (!forExpr.empty() && !(cond = expr::Program::compile(forExpr, keyEnv_.get(), &err))) {
    return Status::invalidArgument("condizione FOR: " + err.describe());
  }
  // both are tried on a blank record before anything is written
  std::string saved = rec_;
  rec_ = blank_;
  expr::Value sample, included;
  bool ok = key->evaluate(sample, &err);
  const bool condOk = ok && (!cond || cond->evaluate(included, &err));
  rec_ = saved;
  if (!ok) return Status::invalidArgument("espressione della chiave: " + err.describe());
  if (!condOk) return Status::invalidArgument("condizione FOR: " + err.describe());
  if (cond && !included.isLogical()) return Status::invalidArgument("condizione FOR: il risultato deve essere logico");
  TagInfo info;
  info.name = tagName;
  info.keyExpr = keyExpr;
  info.forExpr = forExpr;
  info.unique = unique;
  info.descending = descending;
  info.kind = kindOf(sample);
  if (sample.isText()) info.keyLength = static_cast<uint16_t>(std::min<size_t>(sample.asText().size(), 241));
  else if (sample.isNumber() || sample.isDate()) info.keyLength = 8;
  else if (sample.isLogical()) info.keyLength = 1;
  else return Status::invalidArgument("espressione della chiave: il risultato deve essere testo, numero, data o logico");
  // a tag on an integer field takes integer keys, as Visual FoxPro builds and reads them
  if (const int f = fieldIndex(keyExpr); f >= 0 && fields_[size_t(f)].type == 'I' && fields_[size_t(f)].width == 4)
    info.keyLength = 4;
  if (info.keyLength == 0 || info.keyLength > 240) {
    return Status::invalidArgument("chiave lunga " + std::to_string(info.keyLength) + " byte (da 1 a 240)");
  }

  bool created = false;
  if (!bag_) {
    auto bag = IndexBag::create(env_, replaceExtension(path_, ".cdx"), exclusive_);
    if (!bag) return bag.status();
    attachBag(std::move(bag.value()));
    created = true;
  }
  // build with a provisional tag entry so that keys compare as the tag will
  const int savedOrder = order_;
  order_ = 0;
  XB_RETURN_IF_ERROR(bag_->beginUpdate());
  const int replaced = bag_->findTag(tagName);
  const TagInfo previous = replaced >= 0 ? bag_->tag(static_cast<size_t>(replaced)) : TagInfo{};
  Status s = writeTag(info, progress);
  Status e = bag_->endUpdate();
  if (s) s = e;
  if (!s) {
    // A tag that could not be built (cancelled, a record whose key or condition cannot be evaluated or
    // changes type, a full disk) leaves no trace: the empty tag goes again, or the tag it was replacing
    // comes back.
    if (bag_->beginUpdate()) {
      if (replaced >= 0) bag_->relistTag(previous);
      else bag_->removeTag(tagName);
      bag_->endUpdate();
    }
    if (created) {
      std::string p = bag_->path();
      bag_.reset();
      env_->remove(p);
    }
  }
  if (bag_) {
    Status p = prepareTags();
    if (s) s = p;
  }
  order_ = savedOrder <= static_cast<int>(tagCount()) ? savedOrder : 0;
  pos_ = IndexPosition{};
  XB_RETURN_IF_ERROR(s);
  return goTop();
}

Status TableCore::dropTag(const std::string& name) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (readOnly_) return Status::readOnly(path_ + ": aperta in sola lettura");
  if (!exclusive_ && !fileLocked_) {
    return Status::invalidArgument(path_ + ": la cancellazione di un tag richiede l'uso esclusivo o il blocco del file");
  }
  if (!bag_ || bag_->findTag(name) < 0) return Status::notFound(path_ + ": tag " + name + " inesistente");
  XB_RETURN_IF_ERROR(commitCurrent());
  XB_RETURN_IF_ERROR(bag_->beginUpdate());
  Status s = bag_->removeTag(name);
  Status e = s ? bag_->endUpdate() : bag_->cancelUpdate();
  // orders are numbered by the tags that are left
  order_ = 0;
  pos_ = IndexPosition{};
  scopes_.clear();
  clearScope();
  Status p = prepareTags();
  XB_RETURN_IF_ERROR(s);
  XB_RETURN_IF_ERROR(e);
  return p;
}

Status TableCore::createTemporaryOrder(const std::string& path, const std::string& keyExpr,
                                       const std::function<bool()>& accept, const Progress& progress) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  XB_RETURN_IF_ERROR(commitCurrent());
  XB_RETURN_IF_ERROR(dropTemporaryOrder());
  if (!keyEnv_) keyEnv_ = std::make_unique<TableEnvironment>(*owner_, expr::helpers::baseName(expr::helpers::path2File(path_)));
  auto keys = std::make_unique<TagKeys>();
  expr::Error err;
  keys->key = expr::Program::compile(keyExpr, keyEnv_.get(), &err);
  if (!keys->key) return Status::invalidArgument("espressione della chiave: " + err.describe());
  const std::string saved = rec_;
  rec_ = blank_;
  expr::Value sample;
  const bool ok = keys->key->evaluate(sample, &err);
  rec_ = saved;
  if (!ok) return Status::invalidArgument("espressione della chiave: " + err.describe());
  TagInfo info;
  info.name = "FILTRO";
  info.keyExpr = keyExpr;
  info.kind = kindOf(sample);
  if (sample.isText()) info.keyLength = static_cast<uint16_t>(std::min<size_t>(sample.asText().size(), 240));
  else if (sample.isNumber() || sample.isDate()) info.keyLength = 8;
  else if (sample.isLogical()) info.keyLength = 1;
  if (info.keyLength == 0) return Status::invalidArgument("espressione della chiave: tipo non adatto a un indice");

  auto made = IndexBag::create(env_, path, true);
  if (!made) {
    (void)env_->remove(path);  // a bag begun and refused (a full disk) leaves nothing behind
    return made.status();
  }
  std::unique_ptr<IndexBag> bag = std::move(made.value());
  const uint32_t savedRec = recNo_;
  const bool savedEof = eof_;
  const int savedOrder = order_;
  order_ = 0;
  auto fail = [&](Status st) {
    bag.reset();
    env_->remove(path);
    order_ = savedOrder;
    pos_ = IndexPosition{};
    if (savedEof || savedRec == 0) (void)goTop();
    else (void)goTo(savedRec);
    return st;
  };
  Status s = bag->beginUpdate();
  if (s) s = bag->addTag(info, {});
  if (!s) return fail(s);
  bag->setKind(0, info.kind);
  KeySorter sorter(env_, path + ".srt", info.keyLength, info.kind == KeyKind::kText, false, false, sortBudget_);
  const uint32_t total = recordCount();
  sorter.expect(total / 16 + 1);
  std::string key;
  rec_.resize(recordLength_);
  for (uint32_t r = 1; r <= total; ++r) {
    if (!(s = readRecord(r, rec_.data(), true, 1))) return fail(s);
    recNo_ = r;
    eof_ = bof_ = false;
    if (accept()) {
      const expr::Value* v = keys->key->evaluate(&err);
      if (!v) return fail(Status::invalidArgument("espressione della chiave: " + err.describe()));
      if (!encodeKeyValue(*v, info.keyLength, &key))
        return fail(Status::invalidArgument("espressione della chiave: tipo cambiato al record " + std::to_string(r)));
      if (!(s = sorter.add(key, r))) return fail(s);
    }
    if (progress && (r % 10 == 0 || r == total) && !progress(r, total))
      return fail(Status::cancelled(path_ + ": indice temporaneo annullato"));
  }
  if (!(s = sorter.finish())) return fail(s);
  s = bag->addTag(info, std::max<uint32_t>(total, 1), [&](char* k, uint32_t* rn, size_t room) { return sorter.next(k, rn, room); });
  Status e = bag->endUpdate();
  if (s) s = e;
  if (!s) return fail(s);
  bag->setKind(0, info.kind);
  extra_ = std::move(bag);
  extraKeys_ = std::move(keys);
  extraPath_ = path;
  if (scopes_.size() <= tagCount() + 1) scopes_.resize(tagCount() + 2);
  scopes_[tagCount() + 1] = OrderScope{};
  order_ = temporaryOrder();
  pos_ = IndexPosition{};
  XB_RETURN_IF_ERROR(applyScope());
  return goTop();
}

Status TableCore::dropTemporaryOrder() {
  if (!extra_) return Status::ok();
  if (order_ == temporaryOrder()) {
    const uint32_t at = eof_ ? 0 : recNo_;
    order_ = 0;
    pos_ = IndexPosition{};
    (void)applyScope();
    if (at) (void)goTo(at);
  }
  if (scopes_.size() > tagCount() + 1) scopes_.resize(tagCount() + 1);
  extra_.reset();
  extraKeys_.reset();
  const std::string path = std::exchange(extraPath_, std::string());
  if (!env_->remove(path)) return Status::ioError(path + ": indice temporaneo non cancellato");
  return Status::ok();
}

Status TableCore::reindex(const Progress& progress) {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!exclusive_ || readOnly_) return Status::invalidArgument(path_ + ": la ricostruzione degli indici richiede l'uso esclusivo");
  if (!bag_) return Status::ok();
  XB_RETURN_IF_ERROR(commitCurrent());
  XB_RETURN_IF_ERROR(bag_->flush());
  XB_RETURN_IF_ERROR(writeTablePending());
  std::vector<TagInfo> defs;
  for (size_t i = 0; i < bag_->tagCount(); ++i) defs.push_back(bag_->tag(i));
  // A fresh bag (so that pages freed by earlier changes are gone too) is built beside the old one and takes
  // its place only when every tag is in: a tag that cannot be built leaves the old bag as it was.
  const std::string bagPath = bag_->path();
  const std::string building = bagPath + ".new";
  std::unique_ptr<IndexBag> old = std::move(bag_);
  tagKeys_.clear();
  const int savedOrder = order_;
  order_ = 0;
  pos_ = IndexPosition{};
  auto giveUp = [&](Status s) {
    bag_.reset();
    env_->remove(building);
    attachBag(std::move(old));
    prepareTags();
    order_ = savedOrder;
    return s;
  };
  auto bag = IndexBag::create(env_, building, true);
  if (!bag) return giveUp(bag.status());
  attachBag(std::move(bag.value()));
  uint64_t done = 0;
  const uint64_t all = uint64_t(recordCount()) * std::max<size_t>(defs.size(), 1);
  for (const TagInfo& d : defs) {
    TagInfo info = d;
    Progress step;
    if (progress) step = [&](uint64_t n, uint64_t) { return progress(done + n, all); };
    Status s = bag_->beginUpdate();
    if (s) s = writeTag(info, step);
    Status e = bag_->endUpdate();
    if (!s || !e) return giveUp(!s ? s : e);
    done += recordCount();
  }
  // on the disk before it takes the old one's place: a power cut after the rename finds it whole
  if (Status s = bag_->sync(); !s) return giveUp(s);
  bag_.reset();
  old.reset();
  if (Status s = env_->rename(building, bagPath); !s) {
    env_->remove(building);
    auto back = IndexBag::open(env_, bagPath, false, true);
    if (back) attachBag(std::move(back.value()));
    if (bag_) prepareTags();
    return s;
  }
  auto fresh = IndexBag::open(env_, bagPath, false, true);
  if (!fresh) return fresh.status();
  attachBag(std::move(fresh.value()));
  XB_RETURN_IF_ERROR(prepareTags());
  order_ = savedOrder <= static_cast<int>(tagCount()) ? savedOrder : 0;
  return Status::ok();
}

Status TableCore::deleteIndex() {
  if (closed_) return Status::invalidArgument(path_ + ": tabella chiusa");
  if (!exclusive_ || readOnly_) return Status::invalidArgument(path_ + ": la cancellazione dell'indice richiede l'uso esclusivo");
  XB_RETURN_IF_ERROR(commitCurrent());
  if (!bag_) {
    auto found = env_->resolve(replaceExtension(path_, ".cdx"));
    return found ? env_->remove(*found) : Status::ok();
  }
  std::string bagPath = bag_->path();
  tagKeys_.clear();
  bag_.reset();
  order_ = 0;
  pos_ = IndexPosition{};
  clearScope();
  scopes_.clear();
  indexProblem_.clear();
  return env_->remove(bagPath);
}

Status TableCore::rebuildAfterPack() {
  if (!bag_) return Status::ok();
  return reindex();
}

Status TableCore::checkIndex(std::vector<std::string>* problems, std::vector<uint32_t>* blankAppends) {
  if (!bag_) return Status::ok();
  XB_RETURN_IF_ERROR(commitCurrent());
  if (!indexProblem_.empty()) {
    problems->push_back(indexProblem_);
    return Status::ok();
  }
  const uint32_t total = recordCount();
  // per record: the tags (not unique) that should hold its key, and those that do not
  std::vector<uint8_t> expected(size_t(total) + 1, 0), absent(size_t(total) + 1, 0);
  struct TagFaults {
    size_t missing = 0, twice = 0, wrong = 0, strays = 0;
    std::string firstWrong;
    std::vector<uint32_t> missingRecs;
  };
  std::vector<TagFaults> faults(bag_->tagCount());
  for (size_t i = 0; i < bag_->tagCount(); ++i) {
    const TagInfo& t = bag_->tag(i);
    TagFaults& f = faults[i];
    std::vector<std::pair<std::string, uint32_t>> seen;
    Status s = bag_->check(i, [&](std::string_view k, uint32_t r) { seen.emplace_back(std::string(k), r); });
    if (!s) {
      problems->push_back(s.message());
      continue;
    }
    // every record's key present exactly once, and nothing else
    std::vector<int> hits(size_t(total) + 1, 0);
    for (auto& [k, r] : seen) {
      if (r == 0 || r > total) ++f.strays;
      else ++hits[r];
    }
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (uint32_t r = 1; r <= total; ++r) {
      XB_RETURN_IF_ERROR(goTo(r));
      bool included = false;
      std::string key;
      XB_RETURN_IF_ERROR(keyOf(i, &included, &key));
      if (!included) {
        if (hits[r]) ++f.wrong;
        continue;
      }
      if (!t.unique) ++expected[r];
      if (hits[r] == 0) {
        if (!t.unique) {
          ++absent[r];
          f.missingRecs.push_back(r);
        }
        continue;
      }
      if (hits[r] > 1) ++f.twice;
      auto it = std::lower_bound(seen.begin(), seen.end(), r, [](const auto& e, uint32_t v) { return e.second < v; });
      if (it != seen.end() && it->first != key) {
        ++f.wrong;
        if (f.firstWrong.empty()) f.firstWrong = std::to_string(r);
      }
    }
  }
  // A record none of the tags has a key for was stopped between its bytes and its keys: blank, by an append
  // killed (or refused) before its values were written; otherwise by a write killed before its keys went in.
  std::vector<bool> interrupted(size_t(total) + 1, false);
  for (uint32_t r = 1; r <= total; ++r) {
    if (expected[r] == 0 || absent[r] != expected[r]) continue;
    interrupted[r] = true;
    XB_RETURN_IF_ERROR(goTo(r));
    if (std::memcmp(rec_.data() + 1, blank_.data() + 1, recordLength_ - 1) == 0) {
      problems->push_back("record " + std::to_string(r) + " lasciato vuoto da un'aggiunta interrotta");
      if (blankAppends) blankAppends->push_back(r);
    } else {
      problems->push_back("record " + std::to_string(r) +
                          " senza chiavi: la scrittura si è interrotta prima dell'indice"_cp);
    }
  }
  for (size_t i = 0; i < bag_->tagCount(); ++i) {
    const std::string& name = bag_->tag(i).name;
    TagFaults& f = faults[i];
    for (uint32_t r : f.missingRecs) f.missing += interrupted[r] ? 0 : 1;
    if (f.strays) problems->push_back(name + ": " + std::to_string(f.strays) + " chiavi di record inesistenti");
    if (f.missing) problems->push_back(name + ": " + std::to_string(f.missing) + " record senza chiave");
    if (f.twice) problems->push_back(name + ": " + std::to_string(f.twice) + " record con la chiave ripetuta");
    if (f.wrong) {
      problems->push_back(name + ": " + std::to_string(f.wrong) + " chiavi diverse dal record (la prima al record " +
                          f.firstWrong + ")");
    }
  }
  return goTop();
}

}  // namespace fondaco::xbase
