// What the browse's files share inside the framework: a table's place (order, range, record) and the
// holder that lends the shared table to one browse for one operation. Not for other layers.
#pragma once

#include "archive/browse.h"
#include "archive/window.h"
#include "data/workspace.h"

namespace fondaco::archive {

namespace browse_detail {

inline bool sameBound(const expr::Value& a, const expr::Value& b) {
  if (a.type() != b.type()) return false;
  if (a.isText()) return a.asText() == b.asText();
  if (a.isNumber()) return a.asNumber() == b.asNumber();
  if (a.isDate()) return a.asDate() == b.asDate();
  return a.isNil();
}

// A table's order, range of that order and record, kept to be put back.
struct TablePlace {
  int order = 0;
  expr::Value top, bottom;
  uint32_t record = 0;  // 0: end of file

  static TablePlace of(xbase::Table& t) {
    TablePlace p;
    p.order = t.order();
    t.scope(&p.top, &p.bottom);
    p.record = t.eof() ? 0 : t.recNo();
    return p;
  }
  void restore(xbase::Table& t) const {
    expr::Value top, bottom;
    t.scope(&top, &bottom);
    if (t.order() != order) (void)t.setOrder(order);
    if (order > 0 && (!sameBound(top, this->top) || !sameBound(bottom, this->bottom) || t.order() != order)) {
      if (this->top.isNil() && this->bottom.isNil()) t.clearScope();
      else (void)t.setScope(this->top, this->bottom);
    }
    if (record == 0) {
      if (!t.eof()) (void)t.goTo(0);
    } else if (t.eof() || t.recNo() != record) {
      (void)t.goTo(record);
    }
  }
};

}  // namespace browse_detail

using browse_detail::TablePlace;
using browse_detail::sameBound;

class CBROWSE::Own {
 public:
  explicit Own(CBROWSE& b)
      : b_(b), ws_(b.host_.workspace()), list_(b.host_.windowList()), area_(ws_.current()), t_(ws_.table(b.nArea)) {
    if (!t_) return;
    ws_.select(b_.nArea);
    CWin* owner = list_.tableOwner(b_.nArea);
    if (owner == &b_) return;  // the table is where the browse left it, or where work on its behalf took it
    if (!b_.placed_) {
      // the browse's first operation: it starts where the table stands
      b_.capture();
      if (!owner) {
        list_.setTableOwner(b_.nArea, &b_);
        return;
      }
    }
    before_ = TablePlace::of(*t_);
    tookOver_ = true;
    list_.setTableOwner(b_.nArea, &b_);
    b_.place();
  }
  ~Own() {
    if (t_ && list_.tableOwner(b_.nArea) == &b_) {
      b_.capture();
      if (tookOver_) {
        // given back as it was; its owner sets its own place again at its next operation
        before_.restore(*t_);
        list_.setTableOwner(b_.nArea, nullptr);
      }
    }
    ws_.select(area_);
  }
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;

 private:
  CBROWSE& b_;
  data::Workspace& ws_;
  WindowList& list_;
  int area_;
  xbase::Table* t_;
  TablePlace before_;
  bool tookOver_ = false;
};

}  // namespace fondaco::archive
