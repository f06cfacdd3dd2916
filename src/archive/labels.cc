// Label tables: the listed fields, their headings, pictures, widths and pages.
#include "archive/labels.h"

#include <algorithm>

#include "base/codepage.h"
#include "base/text.h"

namespace fondaco::archive {

namespace {

// Fits a window's fields to a label table, cuts them into pages and turns padded labels back into
// plain text. Fields are found by name among those the window already has, and are shared, so a
// new heading or width changes the field itself. Pages hold positions in aFields, not fields:
// whatever reorders that list must rebuild them. Cutting by counts works on the list as it stands,
// so it belongs after the label table.
std::shared_ptr<CEditFld> take(CWin& target, const FieldList& from, std::string_view name) {
  for (const auto& f : from) {
    const std::string& n = f->fieldName().empty() ? f->cName : f->fieldName();
    if (cp::equalNoCase(trimBlanks(n), trimBlanks(name))) return f;
  }
  target.host().trace("campo non trovato: " + std::string(trimBlanks(name)));
  return nullptr;
}

}  // namespace

void Z_SETLABL(CWin& target, const LabelTable& labels) {
  const FieldList all = target.aFields;
  FieldList listed;
  std::vector<std::string> pages;
  std::vector<std::vector<size_t>> pageFields;
  auto add = [&](const Label& l, std::vector<size_t>* page) {
    auto f = take(target, all, l.name);
    if (!f) return;
    // Empty texts and a zero width keep the field's own settings. A repeated name still applies
    // its settings, but the field stays at its first place and page.
    if (!l.heading.empty()) f->cHead = l.heading;
    if (!l.picture.empty()) f->cPicture = l.picture;
    if (l.width > 0) f->nWidth = l.width;
    if (std::find(listed.begin(), listed.end(), f) != listed.end()) return;  // listed twice: once
    // The size before the push is the position the field is about to take.
    if (page) page->push_back(listed.size());
    listed.push_back(std::move(f));
  };
  for (const auto& entry : labels) {
    if (const Label* l = std::get_if<Label>(&entry)) {
      // A loose entry joins the latest folder's page; before the first folder it is listed but on
      // no page. The pointer is taken afresh each time, as adding a page may move the others.
      add(*l, pageFields.empty() ? nullptr : &pageFields.back());
    } else if (const std::string* name = std::get_if<std::string>(&entry)) {
      add(Label{*name, "", "", 0}, pageFields.empty() ? nullptr : &pageFields.back());
    } else {
      const ClsFold& fold = std::get<ClsFold>(entry);
      pages.push_back(fold.cCaption);
      pageFields.emplace_back();
      for (const auto& l : fold.aFields) add(l, &pageFields.back());
    }
  }
  target.aFields = std::move(listed);
  if (!pages.empty()) {
    target.aPages = std::move(pages);
    target.aPageFields = std::move(pageFields);
  } else {
    // Old pages hold positions in the replaced list, so they can't stay.
    target.aPages.clear();
    target.aPageFields.clear();
  }
  // an edit form's labels without their own ":" are aligned with dots, page by page
  if (target.kind() != CWin::Kind::kEdit || target.aFields.empty()) return;
  const std::string& first = target.aFields.front()->cHead;
  if (!first.empty() && first.back() == ':') return;
  // A copy, so that a form without pages can be aligned as one group while its aPageFields stays
  // empty.
  std::vector<std::vector<size_t>> groups = target.aPageFields;
  if (groups.empty()) {
    groups.emplace_back();
    for (size_t i = 0; i < target.aFields.size(); ++i) groups.back().push_back(i);
  }
  for (const auto& page : groups) {
    size_t longest = 0;
    for (size_t i : page) longest = std::max(longest, std::string(trimRight(target.aFields[i]->cHead)).size());
    for (size_t i : page) {
      // a blank, then dots: the padding stays apart from an abbreviation's own dot
      std::string h(trimRight(target.aFields[i]->cHead));
      const size_t width = h.size();
      h += ' ';
      // With "Importo" (7) the longest, "Codice" (6) gets 7 + 1 - 6 = 2 dots: "Codice ..: " lines
      // up with "Importo .: ".
      h.append(longest + 1 - width, '.');
      target.aFields[i]->cHead = h + ": ";
    }
  }
}

std::string plainLabel(std::string_view label) {
  std::string h(trimBlanks(label));
  while (!h.empty() && (h.back() == ':' || h.back() == ' ')) h.pop_back();
  size_t dots = 0;
  while (dots < h.size() && h[h.size() - 1 - dots] == '.') ++dots;
  // For "Importo .:" one dot follows a blank, so it goes; in "docum. ..:" the blank stops the
  // count at two, and the word's own dot stays.
  const size_t before = h.size() - dots;
  // padding: two dots or more, or dots after a blank; a single dot after a letter is the word's own
  if (dots >= 2 || (dots == 1 && before > 0 && h[before - 1] == ' ')) h.resize(before);
  return std::string(trimRight(h));
}

void Z_SETFOLDS(CWin& target, const std::vector<int>& counts) {
  target.aPageFields.clear();
  size_t next = 0;
  for (size_t p = 0; p < counts.size() && next < target.aFields.size(); ++p) {
    std::vector<size_t> page;
    const bool last = p + 1 == counts.size();
    // The last page ignores its count and takes what is left: ten fields cut by 4, 3, 2 give pages
    // of 4, 3 and 3. With five fields the third page isn't made.
    for (int i = 0; (last || i < counts[p]) && next < target.aFields.size(); ++i) page.push_back(next++);
    target.aPageFields.push_back(std::move(page));
  }
  // Titles already set are kept; only pages without one are numbered.
  while (target.aPages.size() < target.aPageFields.size())
    target.aPages.push_back("Pagina " + std::to_string(target.aPages.size() + 1));
}

}  // namespace fondaco::archive
