// The free search: operator inputs, the condition, the one-by-one scan and the search filter.
#include "archive/search_form.h"
#include "archive/labels.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "archive/browse.h"
#include "archive/keys.h"
#include "archive/prompt.h"
#include "archive/view.h"
#include "base/calendar.h"
#include "base/codepage.h"
#include "base/program_text.h"
#include "base/text.h"
#include "data/workspace_env.h"
#include "expr/format.h"
#include "xbase/cursor.h"
#include "xbase/table_env.h"

namespace fondaco::archive {

using expr::Value;

namespace {


// A text shorter than the prefix is refused before substr is taken. The scan, the layout and the
// clause builder all rely on this test to tell the inserted "cmb_" and "rng_" inputs from the
// inputs of table fields, so those two prefixes are part of how the form works.
bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && cp::equalNoCase(s.substr(0, prefix.size()), prefix);
}

// The type letter of a table field shown by a descriptor ('C' for anything else).
char typeOf(Host& host, const CEditFld& f) {
  // The numeric kinds F, I, B and Y become 'N' and T becomes 'D', so the operator list, the range
  // input and the clauses of Key() have fewer cases to tell apart. The index is tested for being
  // negative before it is cast to an unsigned position.
  xbase::Table* t = host.workspace().table(f.nArea);
  if (!t || f.fieldIndex() < 0) return 'C';
  const char type = t->field(static_cast<size_t>(f.fieldIndex())).type;
  return type == 'F' || type == 'I' || type == 'B' || type == 'Y' ? 'N' : type == 'T' ? 'D' : type;
}

// A number as the user would write it: no blanks, no trailing decimal zeros ("12", "12.5").
std::string shortNumber(const Value& v) {
  // A value that is not a number counts as 0, so a clause gets a numeral in either case.
  std::string n = expr::plainNumber(v.isNumber() ? v : Value::number(0));
  // Zeros are cut only behind a decimal point: "12.50" becomes "12.5", and "12.00" loses its zeros
  // and then the point. Without this test "100" would be searched for as "1".
  if (n.find('.') != std::string::npos) {
    while (!n.empty() && n.back() == '0') n.pop_back();
    if (!n.empty() && n.back() == '.') n.pop_back();
  }
  return n.empty() || n == "-" ? "0" : n;
}

std::string dateLiteral(cal::Day d) { return "SToD(\"" + cal::toDtos(d) + "\")"; }

// The words of a "contains" search: separated by blanks, commas and semicolons. Apostrophes, quotes and
// dots stay inside a word, so that "D'Amico" is sought as itself.
std::vector<std::string> wordsOf(std::string_view typed) {
  std::vector<std::string> out;
  std::string word;
  for (char c : typed) {
    if (c == ' ' || c == ',' || c == ';' || c == '\t') {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified content, so it is emptied before the next word
      // starts.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// The process id keeps two running programs apart and the counter keeps two filters of one program
// apart: process 812 makes tmpfil812_1.cdx, then tmpfil812_2.cdx. An empty folder means the
// current directory.
std::string temporaryBagPath(const std::string& folder) {
  static std::atomic<int> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "tmpfil%ld_%d.cdx", static_cast<long>(::getpid()), ++counter);
  return (folder.empty() ? std::string(".") : folder) + "/" + name;
}

}  // namespace

const std::vector<std::string>& searchOperators(bool withRange) {
  // Both lists are built on the first call and stay for the life of the program, so the returned
  // reference can be kept. The order and the first characters matter: Execute() picks "= Uguale"
  // and "$ Contiene" by their positions 1 and 3, and operatorChar() reads the first character as
  // the operator.
  static const std::vector<std::vector<std::string>> lists = [] {
    std::vector<std::string> items{"? No filtro", "= Uguale", "# Diverso", "$ Contiene", "> Maggiore",
                                   "< Minore",    "V Vuoto",  "! Non Vuoto", "@ Range"};
    size_t width = 0;
    for (const auto& i : items) width = std::max(width, i.size());
    for (auto& i : items) i = padRight(i, width);
    // The shorter list is the full one without its last item, so "@ Range" has to stay at the end.
    return std::vector<std::vector<std::string>>{{items.begin(), items.end() - 1}, items};
  }();
  return lists[withRange ? 1 : 0];
}

CRicLib::CRicLib(Host& host, int number, int rows, int cols, CBROWSE* browse, CVIEW* view)
    : CEDIT(host, Kind::kSearch, number, rows, cols, browse) {
  oBrow = browse;
  oView = view;
  if (browse) nArea = browse->nArea;
  lCanWrite = true;  // nothing is written: the search may always run
}

// Relies on the order Execute() lays down: operator, value, then the upper bound if there is one.
// With the operator at position 4, the value is at 5 and its bound at 6. Position 0 has nothing
// before it and is refused before the subtraction can wrap around.
size_t CRicLib::operatorOf(size_t field) const {
  if (field == 0 || field >= aFields.size()) return std::string::npos;
  return startsNoCase(aFields[field - 1]->cName, "cmb_") ? field - 1 : std::string::npos;
}

// The bound is the input right after the value. The test adds to `field` instead of subtracting
// from the size, so it also holds for an empty list.
size_t CRicLib::rangeOf(size_t field) const {
  if (field + 1 >= aFields.size()) return std::string::npos;
  return startsNoCase(aFields[field + 1]->cName, "rng_") ? field + 1 : std::string::npos;
}

// The combo's texts are padded, so blanks are trimmed before the first character is taken. A
// missing, blank or non-text value reads as '?', which Key() treats as no clause.
char CRicLib::operatorChar(size_t op) {
  if (op >= aFields.size()) return '?';
  const Value v = GetBuf(aFields[op]->cName);
  const std::string_view s = v.isText() ? trimBlanks(v.asText()) : std::string_view();
  return s.empty() ? '?' : s.front();
}

// Expands each plain input into operator and value, plus an upper bound for numbers and dates, and
// rebuilds the page lists because positions shift. A page {0, 1} holding a text and a number
// becomes {0, 1, 2, 3, 4}: operator, text, operator, number, bound.
bool CRicLib::Execute(bool append) {
  (void)append;
  // A running form leaves here, before its inputs could be expanded a second time.
  if (lExecuting) return false;
  // each field gets an operator before it and, for numbers and dates, an upper bound after it
  FieldList out;
  std::vector<std::vector<size_t>> pages;
  // A form without pages still gets one pass, over all its fields. The page built in that pass is
  // dropped at the end, and aPageFields stays empty.
  const int count = std::max<int>(1, static_cast<int>(aPageFields.size()));
  for (int p = 1; p <= count; ++p) {
    std::vector<size_t> list;
    if (aPageFields.empty()) {
      for (size_t i = 0; i < aFields.size(); ++i) list.push_back(i);
    } else {
      list = aPageFields[static_cast<size_t>(p - 1)];
    }
    std::vector<size_t> page;
    for (size_t k : list) {
      std::shared_ptr<CEditFld> f = aFields[k];
      if (f->nType == kind::kGroup) {
        f->nTotal *= 2;
        page.push_back(out.size());
        out.push_back(f);
        continue;
      }
      // Inputs that already carry one of the two prefixes keep their place and get no operator of
      // their own.
      if (startsNoCase(f->cName, "rng_") || startsNoCase(f->cName, "cmb_")) {
        page.push_back(out.size());
        out.push_back(f);
        continue;
      }
      const char type = typeOf(host_, *f);
      char number[8];
      // The number is the operator's place in the new list, counted from 1, which keeps the names
      // distinct. If the first field is a text its operator is cmb_001 and the next one is
      // cmb_003; after a number, which also brings a bound, the next is cmb_004.
      std::snprintf(number, sizeof number, "%03zu", out.size() + 1);
      auto op = std::make_shared<CEditFld>(std::string("cmb_") + number);
      op->cHead = f->cHead;
      op->nType = kind::kCombo;
      for (const auto& item : searchOperators(type == 'N' || type == 'D')) op->aValori.push_back(Value::text(item));
      // The first item is "? No filtro", so an input the user leaves alone adds nothing to the
      // condition.
      op->buffer = op->aValori.front();
      // The callback outlives this pass of the loop, so it keeps a copy of the operator's name and
      // looks the value up in the form each time it runs.
      const std::string opName = op->cName;
      // a value typed without an operator: "contains" for texts, "equal" for numbers; dates stay out
      f->bValid = [opName, type](const Value& v, CWin* w, CEditFld&) {
        auto* form = static_cast<CRicLib*>(w);
        const Value now = form->GetBuf(opName);
        // The operator is filled in only while none is chosen, so a choice the user has made is
        // not overwritten. The callback returns true in every case: it completes the input and
        // refuses nothing.
        const bool none = !now.isText() || trimBlanks(now.asText()).empty() || trimBlanks(now.asText())[0] == '?';
        if (!isBlank(v) && none && (type == 'C' || type == 'M' || type == 'N')) {
          const auto& items = searchOperators(type == 'N');
          form->SetBuf(opName, Value::text(items[type == 'N' ? 1 : 3]));
        }
        return true;
      };
      // a field the module fixed (its input closed, its value preset: the list a code table shows) is
      // searched for equal to that value, and neither it nor its operator can be changed
      if (f->bWhen) {
        op->buffer = op->aValori[1];  // "= Uguale"
        op->bWhen = [](const Value&, CWin*, CEditFld&) { return false; };
      }
      // The heading now belongs to the operator. It was copied there above, which has to happen
      // before this line replaces it.
      f->cHead = "- ";
      f->lSide = true;
      f->lEdit = true;
      page.push_back(out.size());
      out.push_back(op);
      page.push_back(out.size());
      out.push_back(f);
      if (type == 'N' || type == 'D') {
        auto range = std::make_shared<CEditFld>("rng_" + f->fieldName());
        range->cHead = "- ";
        range->cPicture = f->cPicture;
        // The bound has no table field of its own, so its type, picture and width are taken from
        // the lower input.
        range->cType = std::string(1, type);
        range->nType = f->nType;
        range->lSide = true;
        xbase::Table* t = host_.workspace().table(f->nArea);
        if (type == 'N' && t) {
          // Type 'N' is returned only for an input with a table field, so the index cannot be
          // negative here. The bound starts as a zero with the field's own width and decimals.
          const auto& d = t->field(static_cast<size_t>(f->fieldIndex()));
          range->buffer = Value::number(0, d.width, d.decimals);
        } else {
          range->buffer = type == 'N' ? Value::number(0) : Value::date(cal::kEmpty);
        }
        range->nWidth = f->nWidth;
        const std::string lower = f->fieldName();
        // the upper bound is not below the lower one
        range->bValid = [lower](const Value& v, CWin* w, CEditFld&) {
          // The lower value is read when the bound is checked, not when the form is built. Equal
          // bounds pass: from 10 to 10 is accepted, from 10 to 9 is refused. A blank bound passes
          // too.
          const Value from = static_cast<CRicLib*>(w)->GetBuf(lower);
          if (isBlank(v)) return true;
          if (v.isNumber() && from.isNumber()) return v.asNumber() >= from.asNumber();
          if (v.isDate() && from.isDate()) return v.asDate() >= from.asDate();
          return true;
        };
        range->cValidMsg = "Il limite superiore non può essere minore di quello inferiore."_cp;
        page.push_back(out.size());
        out.push_back(range);
      }
    }
    pages.push_back(std::move(page));
  }
  aFields = std::move(out);
  // The page lists are replaced only if the form had pages, since they must match the new
  // positions in aFields.
  if (!aPageFields.empty()) aPageFields = std::move(pages);
  // the form's buttons in place of the edit form's
  auto cmd = [](std::string caption, int key, ClsCmd::Action action, std::string tip, std::string image) {
    return ClsCmd(std::move(caption), key, std::move(action), std::move(tip), true, true, std::move(image));
  };
  aCmds.clear();
  AddCmd(cmd(" &Esci ", keys::kEsc, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CRicLib&>(w).Esc(); },
             "Chiudi la ricerca", "NO"));
  if (lNoFiltro)
    AddCmd(cmd(" E&segui ", 0,
               [](CWin& w, CVIEW*, CEditFld*) {
                 // What the user is still typing has to reach the input's buffer before the
                 // condition is built. If the input refuses it, the search does not start.
                 if (w.oWnd && !w.oWnd->commitInput()) return;
                 static_cast<CRicLib&>(w).Convalida(1);
               },
               "esegue la ricerca su tutto il database escludendo gli altri filtri (più lento)"_cp, "OK"));
  AddCmd(cmd(" Esegui c/&filtro (F5) ", keys::kF5,
             [](CWin& w, CVIEW*, CEditFld*) {
               if (w.oWnd && !w.oWnd->commitInput()) return;
               static_cast<CRicLib&>(w).Convalida(2);
             },
             "esegue la ricerca solo sui recods visibili in questa vista (più veloce)"_cp, "OK"));
  AddCmd(cmd("F2=Nuova ricerca ", keys::kF2, [](CWin& w, CVIEW*, CEditFld*) { static_cast<CRicLib&>(w).Clear(); },
             "Svuota la ricerca", "Clean"));
  bStatus = [](CEDIT& f, const std::string&) {
    return "Ricerca Libera - pag." + std::to_string(f.nPage) + "/" + std::to_string(std::max<size_t>(1, f.aPages.size()));
  };
  xbase::Table* t = host_.workspace().table(nArea);
  // The place to return to when nothing is found, taken before the form can move the table. Record
  // numbers start at 1, so 0 means there is none, as with an empty table.
  startRecord_ = t && !t->eof() ? t->recNo() : 0;
  lastFound_ = 0;
  return CEDIT::Execute(true);
}

// An input the base form hides stays hidden; only range inputs are tested further. Their operator
// sits two places earlier, with the value in between.
bool CRicLib::shown(int i) {
  if (!CEDIT::shown(i)) return false;
  const auto k = static_cast<size_t>(i);
  if (!startsNoCase(aFields[k]->cName, "rng_")) return true;
  // a range input shows with its "@" operator, or while it holds a value
  return (k >= 2 && operatorChar(k - 2) == '@') || !isBlank(GetBuf(aFields[k]->cName));
}

ui::FormField CRicLib::formField(int i) {
  ui::FormField out = CEDIT::formField(i);
  const auto k = static_cast<size_t>(i);
  if (k >= aFields.size()) return out;
  auto headingOf = [this](size_t op) {
    return plainLabel(aFields[op]->cHead);
  };
  // The value's own heading is now just "- ", which tells a listener nothing, so the name is taken
  // from the operator's heading.
  if (const size_t op = operatorOf(k); op != std::string::npos) out.accessible = headingOf(op) + " (valore)";
  else if (startsNoCase(aFields[k]->cName, "rng_") && k >= 2 && operatorOf(k - 1) != std::string::npos)
    out.accessible = headingOf(k - 2) + " (fino a)";
  return out;
}

void CRicLib::Clear() {
  for (const auto& f : aFields) {
    if (startsNoCase(f->cName, "cmb_")) {
      SetBuf(f->cName, f->aValori.empty() ? Value::text("?") : f->aValori.front());
    } else if (f->nType != kind::kGroup) {
      // Inputs with a table field are addressed by the field's name and the range inputs by cName.
      // The type of the present value decides what blank means, and a number keeps its width and
      // decimals so that it is still displayed alike.
      const Value now = GetBuf(f->fieldName().empty() ? f->cName : f->fieldName());
      SetBuf(f->fieldName().empty() ? f->cName : f->fieldName(),
             now.isNumber() ? Value::number(0, now.width(), now.decimals())
             : now.isDate() ? Value::date(cal::kEmpty)
             : now.isLogical() ? Value::logical(false)
                               : Value::text(""));
    }
  }
  nRecs = 0;
  redisplay();
}

// Walks the value inputs and looks back for each one's operator. With "@" and the bounds 10 and
// 20.50, a field IMP gives "(IMP >= 10 .and. IMP <= 20.5)"; with ">" and 12.50 it gives "IMP >
// 12.5". Nothing is stored here: Convalida() keeps the result in cKey.
std::string CRicLib::Key() {
  std::vector<std::string> clauses;
  for (size_t i = 0; i < aFields.size(); ++i) {
    const CEditFld& f = *aFields[i];
    if (f.fieldIndex() < 0 || f.nType == kind::kGroup) continue;
    const size_t op = operatorOf(i);
    // This also drops the range inputs, which have a value and not an operator before them. Their
    // content is read through rangeOf() while the lower input is handled.
    if (op == std::string::npos) continue;
    const char o = operatorChar(op);
    if (o == '?') continue;
    const std::string name = f.fieldName();
    const char type = typeOf(host_, f);
    const Value v = GetBuf(name);
    std::string clause;
    // For a check box the operator only switches the clause on; the tick decides what is searched
    // for. A logical field is used as it is or negated, another field is compared with "S" or "N".
    if (f.nType == kind::kCheckBox) {
      const bool ticked = v.isLogical() ? v.asLogical() : CEditFld::checkBoxTicked(v);
      clause = type == 'L' ? (ticked ? name : "!" + name) : name + (ticked ? " = \"S\"" : " = \"N\"");
    } else if (type == 'N') {
      const std::string n = shortNumber(v);
      switch (o) {
        // The digits are looked for inside the number's text, so 12 finds 112 as well as 12.
        case '$': clause = expr::quoteLiteral(n) + " $ Str(" + name + ")"; break;
        case '=': clause = name + " = " + n; break;
        case '#': clause = name + " != " + n; break;
        case '>': clause = name + " > " + n; break;
        case '<': clause = name + " < " + n; break;
        case 'V': clause = name + " = 0"; break;
        case '!': clause = name + " != 0"; break;
        case '@': {
          const size_t r = rangeOf(i);
          const Value to = r == std::string::npos ? Value::number(0) : GetBuf(aFields[r]->cName);
          clause = "(" + name + " >= " + n + " .and. " + name + " <= " +
                   shortNumber(to) + ")";
          break;
        }
        default: break;
      }
    } else if (type == 'D') {
      const std::string d = dateLiteral(v.isDate() ? v.asDate() : cal::kEmpty);
      switch (o) {
        // A date has no partial match, so "contains" means the same as "equal".
        case '$':
        case '=': clause = name + " = " + d; break;
        case '#': clause = name + " != " + d; break;
        case '>': clause = name + " > " + d; break;
        case '<': clause = name + " < " + d; break;
        case 'V': clause = "Empty(" + name + ")"; break;
        case '!': clause = "!Empty(" + name + ")"; break;
        case '@': {
          const size_t r = rangeOf(i);
          const Value to = r == std::string::npos ? Value() : GetBuf(aFields[r]->cName);
          clause = "(" + name + " >= " + d + " .and. " + name + " <= " + dateLiteral(to.isDate() ? to.asDate() : cal::kEmpty) + ")";
          break;
        }
        default: break;
      }
    } else if (type == 'L') {
      const bool on = v.isLogical() && v.asLogical();
      // "V" asks for false and "!" for true whatever the input holds, "#" asks for the opposite of
      // the input, and the remaining operators ask for the input's own value.
      clause = o == 'V' ? "!" + name : o == '!' ? name : o == '#' ? (on ? "!" + name : name) : (on ? name : "!" + name);
    } else {
      // texts (and memos): the typed text always as a literal, upper-cased as the field is
      const std::string typed = v.isText() ? std::string(trimRight(v.asText())) : expr::toText(v);
      // Trailing blanks are dropped from the typed text and leading ones are kept. Both sides of
      // the comparison are upper-cased, so the search ignores case.
      const std::string upper = expr::quoteLiteral(cp::upper(typed));
      switch (o) {
        case '$': {
          const std::vector<std::string> words = wordsOf(typed);
          // Only separators were typed. The clause becomes false, so nothing is found; leaving it
          // out would widen the search to everything the other clauses allow.
          if (words.empty()) {
            clause = ".F.";
            break;
          }
          for (const auto& w : words)
            clause += (clause.empty() ? "" : " .or. ") + expr::quoteLiteral(cp::upper(w)) + " $ Upper(" + name + ")";
          // One matching word is enough. The parentheses are needed because .and. binds tighter
          // than .or., and the clause is about to be joined to others with .and.
          clause = "(" + clause + ")";
          break;
        }
        case '=': clause = "Upper(" + name + ") == " + upper; break;
        case '#': clause = "!(Upper(" + name + ") == " + upper + ")"; break;
        case '>': clause = "Upper(" + name + ") > " + upper; break;
        case '<': clause = "Upper(" + name + ") < " + upper; break;
        case 'V': clause = "Empty(" + name + ")"; break;
        case '!': clause = "!Empty(" + name + ")"; break;
        default: break;
      }
    }
    // An operator that has no meaning for the type leaves the clause empty, and the input is then
    // ignored.
    if (!clause.empty()) clauses.push_back(clause);
  }
  std::string out;
  for (const auto& c : clauses) out += (out.empty() ? "" : " .and. ") + c;
  return out;
}

bool CRicLib::Convalida(int mode) {
  cKey = Key();
  if (cKey.empty()) return false;
  ui::UserPort& port = host_.port();
  if (cKey.size() > kMaxCondition) {
    port.message({"Attenzione", "troppi campi inseriti."}, "", true, 0);
    return false;
  }
  port.status("Ricerca in corso...ESC per interrompere.");
  bool filter = false;
  if (host_.searchFilterOffered()) {
    ui::Alert a;
    a.text = "Quale modalità ?"_cp;
    a.buttons = {"Imposta filtro", "Uno per volta"};
    // The buttons count from 1, so 1 is the filter and 2 the scan. 0 means the question was left
    // without an answer, and the form stays open with nothing done.
    const int answer = port.alert(a);
    if (answer == 0) {
      port.status("");
      return false;
    }
    filter = answer == 1;
  }
  if (filter) {
    // The browse and the condition are copied first because the form is closed before the filter
    // is built. Nothing of the form is used after Close().
    CBROWSE* browse = oBrow;
    const std::string condition = cKey;
    Close();
    if (browse) (void)Elenco(*browse, condition);
    return true;
  }
  oneByOne(mode, cKey);
  return true;
}

void CRicLib::oneByOne(int mode, const std::string& condition) {
  data::Workspace& ws = host_.workspace();
  ui::UserPort& port = host_.port();
  xbase::Table* t = ws.table(nArea);
  if (!t) return;
  // the condition's fields are those of the searched table, whichever table another window used last
  ws.select(nArea);
  expr::Error err;
  auto program = expr::Program::compile(condition, &ws.environment(), &err);
  if (!program) {
    host_.trace("Errore nel filtro, non impostato. " + condition);
    port.message({"Errore nel filtro, non impostato."}, "", true, 0);
    port.status("");
    return;
  }
  // the candidates: the browse's rows, or every record of the table in its order
  std::vector<uint32_t> candidates;
  if (mode == 2 && oBrow) {
    // The record numbers are collected before the scan, which moves the table and stops at each
    // match to ask the user. The list stays as it was whatever happens to the table in between.
    candidates = oBrow->rows();
  } else {
    // A cursor of its own walks the table's order without moving the table's current record. The
    // comma expression clears any scope before going to the top, so the walk covers the whole
    // order.
    xbase::Cursor c(*t);
    if (c.setOrder(t->order()) && (c.clearScope(), c.goTop())) {
      while (!c.eof()) {
        candidates.push_back(c.recNo());
        // A failed step ends the walk; otherwise the same record would be added again and again.
        if (!c.skip(1)) break;
      }
    }
  }
  nRecs = 0;
  lastFound_ = 0;
  port.progress("Ricerca in corso...", "", [&](ui::ProgressSink& sink) {
    sink.setTotal(static_cast<long>(candidates.size()));
    for (size_t k = 0; k < candidates.size(); ++k) {
      if (k % 16 == 0) sink.setValue(static_cast<long>(k));
      if (sink.cancelled()) return;
      if (!t->goTo(candidates[k]) || t->eof()) continue;
      Value v;
      // A condition that fails to evaluate, or gives something other than true or false, counts as
      // no match, and the scan goes on.
      if (!program->evaluate(v, &err) || !v.isLogical() || !v.asLogical()) continue;
      ++nRecs;
      // Remembered at once, so that the end of the scan and Esc() both know where to leave the
      // user.
      lastFound_ = candidates[k];
      // the record found, shown in the form
      for (const auto& f : aFields)
        if (f->fieldIndex() >= 0 && f->nArea == nArea) SetBuf(f->fieldName(), f->get());
      redisplay();
      ui::Alert more;
      more.text = "Altro record ?";
      more.buttons = {"&Si", "&No"};
      if (port.alert(more) != 1) return;
    }
  });
  if (nRecs == 0) port.message({"Non trovato."}, "", true, 0);
  else port.message({"Non ci sono altri records.", std::to_string(nRecs) + " trovati."}, "", true, 0);
  // The scan leaves the table on the last candidate it tried, which need not be a match. It goes
  // back to the last match, or else to the record that was current when the form opened.
  const uint32_t at = lastFound_ ? lastFound_ : startRecord_;
  if (at) (void)t->goTo(at);
  port.status("");
}

void CRicLib::Esc() {
  const uint32_t at = lastFound_ ? lastFound_ : startRecord_;
  if (oBrow && at) oBrow->GoToRecord(at);
  Close();
}

bool Elenco(CBROWSE& browse, const std::string& condition) {
  Host& host = browse.host();
  data::Workspace& ws = host.workspace();
  ui::UserPort& port = host.port();
  xbase::Table* t = ws.table(browse.nArea);
  if (!t) return false;
  // An earlier filter goes first, so that what is saved below is the browse's own state. Saved
  // over a filter, the state would point to a temporary order that is about to disappear.
  if (browse.searchFilter) RemoveSearchFilter(browse);
  ws.select(browse.nArea);  // the condition's fields are the browse's
  expr::Error err;
  auto program = expr::Program::compile(condition, &ws.environment(), &err);
  if (!program) {
    // reported, and the filter keeps every row the browse shows
    host.trace("Errore nel filtro, non impostato. " + condition);
    port.message({"Errore nel filtro, non impostato."}, "", true, 0);
  }
  // Taken before anything is changed. One entry is added for each column, sortable or not, so
  // entry i belongs to column i when the filter is removed.
  CBROWSE::SearchFilter saved;
  saved.oldFor = browse.bFor;
  saved.oldIndex = browse.nIndex;
  saved.oldFilter = browse.filter();
  std::vector<size_t> sortable;
  for (size_t i = 0; i < browse.aFields.size(); ++i) {
    saved.columns.emplace_back(browse.aFields[i]->nOrder, browse.aFields[i]->cSeek);
    if (browse.aFields[i]->nOrder > 0) sortable.push_back(i);
  }
  // the main order: one of the sortable columns
  size_t chosen = std::string::npos;
  int order = browse.nIndex;
  if (!sortable.empty()) {
    std::vector<std::string> items;
    for (size_t i : sortable) items.emplace_back(trimBlanks(browse.aFields[i]->cHead));
    const int k = Z_MENU(port, "Seleziona indice principale", items, true);
    // The menu counts from 1. An answer of 0 is raised to 1, so leaving the menu takes the first
    // sortable column instead of giving up the filter.
    chosen = sortable[static_cast<size_t>(std::clamp(k, 1, static_cast<int>(sortable.size())) - 1)];
    order = browse.aFields[chosen]->nOrder;
  }
  // Orders count from 1 and tagInfo from 0. Without a usable order the key is the record number,
  // so the filtered list follows the physical order of the table.
  const std::string key = order > 0 && static_cast<size_t>(order) <= t->tagCount()
                              ? t->tagInfo(static_cast<size_t>(order - 1)).keyExpr
                              : std::string("RecNo()");
  // the records of the browse's range meeting its row condition, and the search's condition
  std::vector<bool> inRange;
  if (!saved.oldFilter.empty()) {
    // A flag for each record, indexed by its number, which starts at 1. It is filled before the
    // build starts, because the build moves the table while it calls `accept`. With no filter
    // prefix it stays empty, and `accept` asks the old row condition instead.
    inRange.assign(t->recordCount() + 2, false);
    for (uint32_t r : browse.rows()) inRange[r] = true;
  }
  auto accept = [&]() {
    const uint32_t r = t->recNo();
    if (!inRange.empty() && (r >= inRange.size() || !inRange[r])) return false;
    if (inRange.empty() && saved.oldFor && !saved.oldFor()) return false;
    if (!program) return true;
    Value v;
    expr::Error e;
    return program->evaluate(v, &e) && v.isLogical() && v.asLogical();
  };
  const std::string previousStatus = port.status("Costruisco indice...");
  const std::string path = temporaryBagPath(host.localFolder());
  xbase::Status built;
  // Small tables are indexed without a progress window.
  if (t->recordCount() > 50) {
    const bool cancelled = port.progress("Costruisco indice...", "", [&](ui::ProgressSink& sink) {
      sink.setTotal(static_cast<long>(t->recordCount()));
      built = t->createTemporaryOrder(path, key, accept, [&](uint64_t done, uint64_t) {
        sink.setValue(static_cast<long>(done));
        return !sink.cancelled();
      });
    });
    // The user may cancel when the build has already finished. That counts as cancelled too, so
    // the index is dropped and the browse keeps its old order.
    if (cancelled && built) built = xbase::Status::cancelled("annullato");
  } else {
    built = t->createTemporaryOrder(path, key, accept);
  }
  port.status("");
  if (!built) {
    // A cancelled build is the user's own choice and gets no message. Either way the temporary
    // order is dropped and the earlier one put back.
    if (built.code() != xbase::Status::Code::kCancelled) {
      host.trace("Indice del filtro non costruito: " + built.toString());
      port.message({"Impossibile costruire l'indice del filtro.", built.toString()}, "", true, 0);
    }
    (void)t->dropTemporaryOrder();
    if (saved.oldIndex >= 0) (void)t->setOrder(saved.oldIndex);
    browse.Refresh();
    return false;
  }
  // the browse on the new order: the chosen column sorts by it, the others neither sort nor search
  const int temporary = t->temporaryOrder();
  for (size_t i = 0; i < browse.aFields.size(); ++i) {
    // If no column is sortable, `chosen` matches none of them and every column ends with order 0,
    // while the browse itself still uses the temporary index.
    browse.aFields[i]->nOrder = i == chosen ? temporary : 0;
    if (i != chosen) browse.aFields[i]->cSeek.clear();
  }
  browse.searchFilter = std::move(saved);
  // The index holds only records that passed the row condition, so testing it again for each row
  // is not needed.
  browse.bFor = nullptr;
  browse.nIndex = temporary;
  // The command is added only if the browse does not have it yet, so it appears once.
  if (!browse.command(keys::kCtrlF11))
    browse.AddCmd(ClsCmd("^F11 = Rimuovi filtro", keys::kCtrlF11,
                         [](CWin& w, CVIEW*, CEditFld*) { RemoveSearchFilter(static_cast<CBROWSE&>(w)); },
                         "Rimuovi il filtro impostato con la ricerca libera", true, true, "NO_FILTER"));
  browse.publishCommands();
  browse.SetFilter("");
  return true;
}

void RemoveSearchFilter(CBROWSE& browse) {
  if (!browse.searchFilter) return;
  // The state is moved out and cleared before anything is restored, so a further call made
  // meanwhile returns at the first line.
  CBROWSE::SearchFilter saved = std::move(*browse.searchFilter);
  browse.searchFilter.reset();
  std::erase_if(browse.aCmds, [](const ClsCmd& c) { return c.nHot == keys::kCtrlF11; });
  for (size_t i = 0; i < browse.aFields.size() && i < saved.columns.size(); ++i) {
    browse.aFields[i]->nOrder = saved.columns[i].first;
    browse.aFields[i]->cSeek = saved.columns[i].second;
  }
  xbase::Table* t = browse.host().workspace().table(browse.nArea);
  if (t) {
    if (xbase::Status s = t->dropTemporaryOrder(); !s) browse.host().trace("Filtro: " + s.toString());
  }
  browse.bFor = saved.oldFor;
  browse.nIndex = saved.oldIndex;
  // the table takes the order back now: whoever looks at it next (the browse's own guard) finds it there
  if (t) (void)t->setOrder(saved.oldIndex);
  // A browse that is closing, or has no window, has its orders restored but is not redrawn.
  if (browse.lClosed || !browse.oWnd) return;
  browse.publishCommands();
  browse.SetFilter(saved.oldFilter);
}

}  // namespace fondaco::archive
