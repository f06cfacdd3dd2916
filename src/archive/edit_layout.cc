// The edit form's pages and screens: which inputs a page holds, the screens of a page that does not fit,
// moving among them, the title that says where the user is.
#include "archive/edit_form.h"

#include <algorithm>
#include <cmath>

#include "archive/browse.h"
#include "archive/edit_form_detail.h"
#include "archive/keys.h"
#include "archive/lookup.h"
#include "archive/view.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/decimal.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "expr/picture.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;
using namespace form_detail;

// ---- pages and screens ----

const std::vector<size_t>& CEDIT::pageFields(int page) const {
  static const std::vector<size_t> none;
  if (page < 1 || page > static_cast<int>(pages_.size())) return none;
  return pages_[static_cast<size_t>(page - 1)];
}

int CEDIT::rowsOf(const std::vector<size_t>& list, size_t k) const {
  const CEditFld& f = *aFields[list[k]];
  // a field beside the previous one shares its row; a combo box takes two unless the next field is beside it
  if (f.lSide && k > 0) return 0;
  if (f.nType == kind::kCombo && !(k + 1 < list.size() && aFields[list[k + 1]]->lSide)) return 2;
  return 1;
}

void CEDIT::layOut() {
  // the fields of each page, once: the form asks for them on every redisplay
  if (aPageFields.empty()) {
    pages_.assign(1, std::vector<size_t>(aFields.size()));
    for (size_t i = 0; i < aFields.size(); ++i) pages_[0][i] = i;
  } else {
    pages_ = aPageFields;
  }
  const bool folders = aPageFields.size() > 1;
  // the window's size: the fullest page (at most 20 rows) and 8 rows more (9 with folders); the widest line
  // (label, input, tooltip button; fields side by side summed) and 5 columns more, never narrower than asked
  int fullest = 0, widest = 0;
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    int rows = 0, line = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      const int r = rowsOf(list, k);
      rows += r;
      if (r > 0 || k == 0) line = 0;
      const ui::FormField shape = formField(static_cast<int>(list[k]));
      int input = shape.width;
      if (!shape.choices.empty()) {
        input = 0;
        for (const auto& c : shape.choices) input = std::max(input, static_cast<int>(c.size()) + 4);
      }
      line += static_cast<int>(trimBlanks(aFields[list[k]]->cHead).size()) + 1 + std::min(input, 78) +
              (aFields[list[k]]->cToolTip.empty() ? 0 : 3);
      widest = std::max(widest, line);
    }
    fullest = std::max(fullest, rows);
  }
  formRows_ = nHeight > 0 ? nHeight : std::min(fullest, 20) + (folders ? 9 : 8);
  formCols_ = std::max(widest + 5, nWidth);
  const int available = std::max(1, formRows_ - (folders ? 6 : 5));
  screens_.assign(static_cast<size_t>(pageCount()), {});
  for (int p = 1; p <= pageCount(); ++p) {
    const std::vector<size_t>& list = pageFields(p);
    auto& screens = screens_[static_cast<size_t>(p - 1)];
    size_t first = 0;
    int used = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      const int r = rowsOf(list, k);
      if (used + r > available && k > first) {
        screens.push_back({first, k - 1});
        first = k;
        used = 0;
      }
      used += r;
    }
    if (!list.empty()) screens.push_back({first, list.size() - 1});
  }
  pageScreen_.assign(static_cast<size_t>(pageCount()), 0);
  pageCurrent_.assign(static_cast<size_t>(pageCount()), std::string::npos);
}

int CEDIT::screenCount() const {
  const size_t p = static_cast<size_t>(nPage - 1);
  return p < screens_.size() ? std::max<int>(1, static_cast<int>(screens_[p].size())) : 1;
}

int CEDIT::screenShown() const {
  const size_t p = static_cast<size_t>(nPage - 1);
  return p < pageScreen_.size() ? pageScreen_[p] + 1 : 1;
}

bool CEDIT::onScreen(size_t field) const {
  const size_t p = static_cast<size_t>(nPage - 1);
  if (p >= screens_.size() || screens_[p].empty()) return false;
  const std::vector<size_t>& list = pageFields(nPage);
  const auto [first, last] = screens_[p][static_cast<size_t>(pageScreen_[p])];
  for (size_t k = first; k <= last && k < list.size(); ++k)
    if (list[k] == field) return true;
  return false;
}

size_t CEDIT::startInput(int page) {
  const std::vector<size_t>& list = pageFields(page);
  int start = 1;
  if (const int* n = std::get_if<int>(&nStartGet)) start = *n;
  else if (const auto* per = std::get_if<std::vector<int>>(&nStartGet)) {
    if (page >= 1 && static_cast<size_t>(page) <= per->size()) start = (*per)[static_cast<size_t>(page - 1)];
  } else if (const auto& ask = std::get<std::function<int(CEDIT&)>>(nStartGet)) {
    start = ask(*this);
  }
  // the start input, or the first one after it the user may enter
  const size_t from = static_cast<size_t>(std::clamp(start, 1, std::max<int>(1, static_cast<int>(list.size())))) - 1;
  for (size_t tried = 0; tried < list.size(); ++tried) {
    const size_t k = (from + tried) % list.size();
    const CEditFld& f = *aFields[list[k]];
    if (f.lEdit && f.nType != kind::kGroup && f.nType != kind::kDisplay) return list[k];
  }
  return list.empty() ? 0 : list[from];
}

void CEDIT::requestFocus(size_t field) {
  nIdx = field;
  ++focusSerial_;
}

void CEDIT::showScreen(int screen, bool focusFirst) {
  const size_t p = static_cast<size_t>(nPage - 1);
  if (p >= screens_.size() || screens_[p].empty()) return;
  const int count = static_cast<int>(screens_[p].size());
  pageScreen_[p] = ((screen % count) + count) % count;
  if (focusFirst) {
    const std::vector<size_t>& list = pageFields(nPage);
    const auto [first, last] = screens_[p][static_cast<size_t>(pageScreen_[p])];
    size_t to = list[first];
    for (size_t k = first; k <= last; ++k)
      if (Enter(list[k])) {
        to = list[k];
        break;
      }
    requestFocus(to);
  }
  redisplay();
}

void CEDIT::PageDown() { showScreen(screenShown(), true); }

void CEDIT::PageUp() { showScreen(screenShown() - 2, true); }

bool CEDIT::ChangePage(int page) {
  if (page < 1 || page > pageCount()) return false;
  if (page == nPage) return true;
  if (bChangeTab && !bChangeTab(*this, nPage, page)) {
    redisplay();  // the tab the user clicked goes back
    return false;
  }
  pageCurrent_[static_cast<size_t>(nPage - 1)] = nIdx;
  nPage = page;
  size_t to = pageCurrent_[static_cast<size_t>(page - 1)];
  if (to == std::string::npos) to = startInput(page);
  requestFocus(to);
  redisplay();
  return true;
}

void CEDIT::enterPressed(int i) {
  if (i < 0 || static_cast<size_t>(i) >= aFields.size()) return;
  // Enter on the last input of the screen shows the next screen; elsewhere it moves to the next input
  const size_t p = static_cast<size_t>(nPage - 1);
  bool last = true;
  if (p < screens_.size() && !screens_[p].empty()) {
    const std::vector<size_t>& list = pageFields(nPage);
    const auto [first, end] = screens_[p][static_cast<size_t>(pageScreen_[p])];
    bool after = false;
    for (size_t k = first; k <= end; ++k) {
      if (after) {
        const CEditFld& f = *aFields[list[k]];
        if (f.lEdit && f.nType != kind::kGroup && f.nType != kind::kDisplay) last = false;
      }
      if (list[k] == static_cast<size_t>(i)) after = true;
    }
  }
  nIdx = static_cast<size_t>(i);
  if (last) {
    PageDown();
    return;
  }
  Next(1);
  requestFocus(nIdx);
  if (oWnd) oWnd->refreshForm();
}

std::string CEDIT::Status() {
  if (kind() == Kind::kPrompt) return bStatus ? bStatus(*this, cTitle) : cTitle;
  xbase::Table* t = host_.workspace().table(nArea);
  std::string text = cTitle + " - ";
  if (lAppend) text += "Inserimento [ " + std::to_string(t ? t->recordCount() + 1 : nRecord) + " ]   pag.";
  else text += "Modifica record [ " + std::to_string(nRecord) + " ]   pag.";
  text += std::to_string(screenShown()) + "/" + std::to_string(screenCount());
  return bStatus ? bStatus(*this, text) : text;
}

}  // namespace fondaco::archive
