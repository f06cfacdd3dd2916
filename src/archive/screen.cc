// The builder of declared screens, their registry and their check against the data dictionary.
#include "archive/screen.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "archive/labels.h"
#include "base/codepage.h"
#include "base/text.h"
#include "data/dictionary.h"
#include "data/tables.h"
#include "expr/format.h"

namespace fondaco::archive {

using expr::Value;

namespace {

// The system tables every module reads: the catalogue, the window table, the profiles, the setup record.
constexpr int kSystemTables[] = {data::tables::kCatalogue, data::tables::kWindows, data::tables::kProfiles,
                                 data::tables::kSetup};

// Gives the table number at least three digits, padded with zeros, then an "S": table 7 becomes
// "007S", table 120 "120S".
std::string openCode(int table) {
  char code[8];
  std::snprintf(code, sizeof code, "%03dS", table);
  return code;
}

// Builds the module's open list, each table named once: system tables first, then the declared
// ones, then the main one. The main table is skipped in both loops, so it can only come at the
// end. With main table 12 and declared tables {30, 12, 30}, the list closes with "030S", "012S".
std::vector<std::string> openCodes(const Screen& s) {
  std::vector<std::string> codes;
  auto add = [&codes](int table) {
    const std::string c = openCode(table);
    if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
  };
  // A screen that needs no management still gets the catalogue, but none of the other system
  // tables.
  for (int t : kSystemTables)
    if (t != s.table && (s.needsManagement || t == data::tables::kCatalogue)) add(t);
  for (int t : s.tables)
    if (t != s.table) add(t);
  codes.push_back(openCode(s.table));  // the main table last
  return codes;
}

// The switch has no default, so a compiler that checks enum switches can point out a control added
// without its case. The return after it covers a value outside the enum.
int kindOf(Control c) {
  switch (c) {
    case Control::kInput: return kind::kInput;
    case Control::kDisplay: return kind::kDisplay;
    case Control::kCheckBox: return kind::kCheckBox;
    case Control::kRadio: return kind::kRadio;
    case Control::kCombo: return kind::kCombo;
    case Control::kDate: return kind::kDate;
    case Control::kMemo: return kind::kMemo;
    case Control::kMemoButton: return kind::kMemoButton;
    case Control::kCalculator: return kind::kCalculator;
    case Control::kFileButton: return kind::kFileButton;
    case Control::kImage: return kind::kImage;
    case Control::kGroup: return kind::kGroup;
  }
  return kind::kInput;
}

// A refusal said as the form says its own ("Input non valido").
void refuse(CEDIT& form, const std::string& text) {
  ui::Alert a;
  a.text = text;
  a.title = "Input non valido";
  a.buttons = {"&Ok"};
  (void)form.host().port().alert(a);
}

void applyLabels(CWin& window, const std::vector<FormPage>& pages) {
  // a group frame is an input of its own, not a field of the table: made here for the labels to place it
  for (const FormPage& page : pages)
    for (const FormField& f : page.fields)
      if (f.control == Control::kGroup && !window.fieldNamed(f.field)) {
        // Made without a workspace and with table 0, as no table field stands behind a frame. The
        // test by name above keeps a second frame from being added when the window already has
        // that input.
        auto group = std::make_shared<CEditFld>(f.field, nullptr, 0);
        group->nType = kind::kGroup;
        group->nTotal = f.groupRows;
        group->lEdit = false;
        window.aFields.push_back(std::move(group));
      }
  LabelTable labels;
  for (const FormPage& page : pages) {
    // Each form page becomes one fold of the label table, with its fields in declared order.
    ClsFold fold{page.caption, {}, {}, 0};
    for (const FormField& f : page.fields) fold.aFields.push_back(Label{f.field, f.label, f.picture, f.width});
    labels.push_back(std::move(fold));
  }
  Z_SETLABL(window, labels);
}

// An amount's views: euro with the program's euro decimals, VAT included at the row's rate.
void money(CEditFld& f, bool euro, bool vat, const std::function<double(CVIEW&)>& rate, CVIEW& view) {
  // The euro decimals are read from the host when the input is set up, and are left alone for an
  // amount not shown in euro. The rate callback is copied but the view is held by reference, so
  // the view must outlive the input.
  f.lEuro = euro;
  f.lIva = vat;
  if (euro) {
    f.nEuroDec = view.host().euroDecimals();
    f.cEuroPic.clear();
  }
  if (vat && rate) f.vatRate = [rate, &view] { return rate(view); };
}

// What a declared field gives its input in either form: the control, its items, a fixed value.
void applyCommon(CEditFld& f, const FormField& d, CVIEW& view) {
  f.nType = kindOf(d.control);
  if (!d.choices.empty()) {
    // Declared choices replace the items the input already had; with none declared, those items
    // stay.
    f.aValori.clear();
    for (const auto& c : d.choices) f.aValori.push_back(Value::text(c));
  }
  if (!d.tip.empty()) f.cToolTip = d.tip;
  f.lSide = d.beside;
  f.lPwd = d.secret;
  money(f, d.euro, d.vat, d.vatRate, view);
  if (d.fixed) {
    auto fixed = d.fixed;
    // A fixed value never lets the input be entered; the default callback supplies the value,
    // worked out from the view each time it is asked for.
    f.bWhen = [](const Value&, CWin*, CEditFld&) { return false; };
    f.bDefault = [fixed, &view](CWin*) { return fixed(view); };
  }
}

// Adds the rules that only an editing form has: initial value, entry condition, uniqueness, checks
// and lookup. The common part must go first: a declared initial value replaces the default set
// there for a fixed value, and an entry condition replaces its refusal.
void applyToForm(CEDIT& form, CEditFld& f, const FormField& d, CVIEW& view) {
  applyCommon(f, d, view);
  if (d.initial) {
    auto initial = d.initial;
    f.bDefault = [initial](CWin* w) { return initial(*static_cast<CEDIT*>(w)); };
  }
  if (d.when || (d.unique && d.unique->insertOnly)) {
    auto when = d.when;
    const bool insertOnly = d.unique && d.unique->insertOnly;
    // Both conditions must hold. For an insert-only code on an existing record the answer is no
    // before the screen's own condition is even asked. The cast to CEDIT holds because this
    // callback is installed only on inputs of an editing form.
    f.bWhen = [when, insertOnly](const Value&, CWin* w, CEditFld&) {
      auto& owner = *static_cast<CEDIT*>(w);
      if (insertOnly && !owner.lAppend) return false;
      return !when || when(owner);
    };
  }
  if (d.unique) {
    // known before any input is left: the write checks it under the code's lock in any case
    const std::string name = f.fieldName().empty() ? f.cName : f.fieldName();
    // Filed under the table's field name, or under the input's own name when it has no field.
    form.aUnique[name] = {d.unique->order, d.unique->prefix, d.unique->emptyAllowed};
  }
  if (d.valid || d.unique || d.after) {
    auto valid = d.valid;
    auto after = d.after;
    const std::string message = d.validMessage;
    const std::optional<Unique> unique = d.unique;
    // The check below says its own refusals, so the input's general message is cleared to keep a
    // second one from following.
    f.cValidMsg.clear();
    // Runs in a fixed order: the screen's own check, then uniqueness, then the follow-up. The
    // first refusal ends it, so the later steps can count on a value the earlier ones accepted.
    // Everything it needs is captured by copy.
    f.bValid = [valid, after, message, unique](const Value& value, CWin* w, CEditFld& field) {
      auto& owner = *static_cast<CEDIT*>(w);
      if (valid && !valid(owner, value)) {
        if (!message.empty()) refuse(owner, message);
        return false;
      }
      if (unique) {
        // A blank value never reaches the search for duplicates: it is either refused here or,
        // when empty is allowed, goes straight on to the follow-up.
        if (isBlank(value) && !unique->emptyAllowed) {
          refuse(owner, "Inserire il codice.");
          return false;
        }
        if (!isBlank(value) && !CTRLINCODICE(owner, field, value, unique->order, !unique->quiet, unique->prefix, false))
          return false;
      }
      if (after) {
        // The follow-up may change other fields, so the form is shown again after it, not before.
        after(owner, value);
        owner.redisplay();
      }
      return true;
    };
  }
  // Attached last, once the input's own check is in place, because the lookup's check has to run
  // after it. Assigning bValid after this point could lose the lookup's check.
  if (d.lookup) CLookUp::attach(f, d.lookup(form.host()));
}

// Labels go first because that step also creates the group frames, which the loop then finds by
// name. `editing` may be true only for a CEDIT, since the cast is not checked. A search window
// gets the common part alone: no uniqueness, checks, initial values or lookups.
void setUpPages(CWin& window, const std::vector<FormPage>& pages, CVIEW& view, bool editing) {
  applyLabels(window, pages);
  for (const FormPage& page : pages)
    for (const FormField& d : page.fields) {
      CEditFld* f = window.fieldNamed(d.field);
      if (!f) continue;  // traced by the label table; the start-up check refuses it beforehand
      if (editing) applyToForm(static_cast<CEDIT&>(window), *f, d, view);
      else applyCommon(*f, d, view);
    }
}

// A column counts as computed with either an expression or a callback. Such columns get no label
// and are built by hand in setUpBrowse.
bool computed(const Column& c) { return !c.expression.empty() || static_cast<bool>(c.value); }

// Works in two passes: the table's own fields are labelled first, then the computed columns are
// merged in at their declared places. Commands, bar controls and the deletion rule follow.
void setUpBrowse(CBROWSE& b, CVIEW& view, const Screen& s) {
  LabelTable labels;
  for (const Column& c : s.columns)
    if (!computed(c)) labels.push_back(Label{c.field, c.heading, c.picture, c.width});
  Z_SETLABL(b, labels);
  // the computed columns take their places among the fields'
  if (std::any_of(s.columns.begin(), s.columns.end(), computed)) {
    // The merge takes the labelled fields one by one, so it relies on their being in the order of
    // the declared columns. With columns A, computed X, B and fields {A, B}, the result is A, X,
    // B. The list is then replaced, so a field beyond the declared columns drops out.
    FieldList ordered;
    size_t next = 0;
    for (const Column& c : s.columns) {
      if (!computed(c)) {
        if (next < b.aFields.size()) ordered.push_back(b.aFields[next++]);
        continue;
      }
      data::Workspace* ws = &view.host().workspace();
      // When a column has both a callback and an expression, the callback wins. It needs no
      // workspace, and the field name serves only to name it.
      auto f = c.value ? std::make_shared<CEditFld>(c.field, nullptr, 0) : std::make_shared<CEditFld>(c.expression, ws, s.table);
      if (c.value) {
        auto value = c.value;
        f->bData = [value, &view](const Value*) { return value(view); };
        f->bRow = c.fromRow;
      } else if (!f->problem().empty()) {
        // A faulty expression is traced, yet the column is still added, so the columns after it
        // keep their places.
        view.host().trace("colonna " + c.field + ": " + f->problem());
      }
      f->cHead = c.heading;
      f->cPicture = c.picture;
      f->nWidth = c.width;
      f->nType = kindOf(c.control);
      f->aTips = c.images;
      money(*f, c.euro, c.vat, c.vatRate, view);
      ordered.push_back(std::move(f));
    }
    b.aFields = std::move(ordered);
  }
  for (const Column& c : s.columns)
    if (CEditFld* f = computed(c) ? nullptr : b.fieldNamed(c.field)) {
      // Computed columns had these settings applied while they were built, so this loop passes
      // them over.
      money(*f, c.euro, c.vat, c.vatRate, view);
      f->nType = kindOf(c.control);
      for (const auto& item : c.choices) f->aValori.push_back(Value::text(item));
      if (c.order > 0) f->nOrder = c.order;
      if (!c.seek.empty()) f->cSeek = c.seek;
      if (c.total) f->lTotal = true;
      f->aTips = c.images;
      if (c.editable) {
        f->lCellEdit = true;
        auto valid = c.valid;
        // Here the message is left to the input, unlike in the form, because the check below only
        // answers yes or no.
        f->cValidMsg = c.validMessage;
        if (valid) f->bValid = [valid, &view](const Value& v, CWin*, CEditFld&) { return valid(view, v); };
      }
    }
  b.firstRowWhenPastTheEnd();
  for (const Command& c : s.commands) {
    // Asked once, while the list is being set up; a command not offered then is simply not added
    // to this list.
    if (c.offered && !c.offered(view.host())) continue;
    if (c.notYet) {
      b.AddCmd(notYet(c.caption, c.key, c.message, c.hotName));
      continue;
    }
    // A command that is not marked notYet must have its `run` set, as it is called without a test.
    auto run = c.run;
    b.AddCmd(ClsCmd(c.caption, c.key, [run, &view](CWin&, CVIEW*, CEditFld*) { run(view); }, c.message, c.whenEmpty,
                    true, c.hotName));
  }
  for (const BarSwitch& w : s.bar) {
    ui::BarControl c;
    c.caption = w.caption;
    c.checkBox = w.checkBox;
    c.above = w.above;
    c.tip = w.tip;
    // The state is read once, at set-up, and a switch without a `checked` callback starts off.
    c.checked = w.checked ? w.checked(view) : false;
    auto toggled = w.toggled;
    c.toggled = [toggled, &view](bool on) {
      if (toggled) toggled(view, on);
    };
    b.aBarControls.push_back(std::move(c));
  }
  // With kByRights lSiDel is left as it was; the other cases set it to a fixed answer or to a
  // question.
  switch (s.deletion) {
    case Screen::Deletion::kByRights: break;
    case Screen::Deletion::kAllowed: b.lSiDel = true; break;
    case Screen::Deletion::kNever: b.lSiDel = false; break;
    case Screen::Deletion::kAsk: {
      Host& host = view.host();
      const std::string question = s.deletionQuestion;
      // The question is put each time the callback is asked. Only the second button, "S\xEC",
      // gives 2; any other answer refuses the deletion.
      b.lSiDel = std::function<bool()>([&host, question] { return host.workspace().alert(question, {"No", "S\xEC"}, "") == 2; });
      break;
    }
  }
}

std::vector<const Screen*>& registry() {
  // Created at the first call, so a screen registered while other static objects are being built
  // already finds the list. It holds addresses, not copies: a registered screen must stay alive
  // until it is unregistered.
  static std::vector<const Screen*> screens;
  return screens;
}

}  // namespace

// Makes exactly one input for each panel line, in the same order, so a line's index is also its
// input's index. The page lists further down depend on that.
void setUpPanel(CClip& clip, CVIEW& view, const Screen& s) {
  data::Workspace* ws = &view.host().workspace();
  clip.aFields.clear();
  for (const PanelLine& line : s.panel) {
    auto f = std::make_shared<CEditFld>(line.field, ws, s.table);
    f->cHead = line.label;
    if (!line.picture.empty()) f->cPicture = line.picture;
    money(*f, line.euro, line.vat, line.vatRate, view);
    if (line.describe) {
      // A second input reads the stored code. The displayed input gets its own data callback, so
      // reading the code through it would call that callback again.
      auto raw = std::make_shared<CEditFld>(line.field, ws, s.table);
      auto describe = line.describe;
      f->bData = [raw, describe, &view](const Value*) {
        const Value v = raw->get();
        const std::string code(trimBlanks(v.isText() ? v.asText() : expr::toText(v)));
        const std::string d = describe(view, code);
        // Code "012" with description "Viti" shows as "012 - Viti"; without a description the code
        // stands alone, with no dash.
        return Value::text(d.empty() ? code : code + " - " + d);
      };
    }
    clip.aFields.push_back(std::move(f));
  }
  // folder pages, in the order their lines first name them; a line without a page is on the page of the
  // line before it (the first page for the first lines)
  clip.aPages.clear();
  clip.aPageFields.clear();
  auto firstNamed = std::find_if(s.panel.begin(), s.panel.end(), [](const PanelLine& l) { return !l.page.empty(); });
  // When no line names a page, the page lists stay empty.
  if (firstNamed == s.panel.end()) return;
  // The first named page is created before the loop, so that unnamed lines ahead of it already
  // have a page to go on. Lines with pages "", "A", "", "B", "A" give A the indices 0, 1, 2, 4 and
  // B the index 3.
  size_t current = 0;
  clip.aPages.push_back(firstNamed->page);
  clip.aPageFields.emplace_back();
  for (size_t i = 0; i < s.panel.size(); ++i) {
    if (const std::string& page = s.panel[i].page; !page.empty()) {
      auto at = std::find(clip.aPages.begin(), clip.aPages.end(), page);
      if (at == clip.aPages.end()) {
        clip.aPages.push_back(page);
        clip.aPageFields.emplace_back();
        // Adding to the vector may move its elements, so the iterator is taken afresh before the
        // position is worked out.
        at = clip.aPages.end() - 1;
      }
      current = static_cast<size_t>(at - clip.aPages.begin());
    }
    clip.aPageFields[current].push_back(i);
  }
}

std::shared_ptr<CVIEW> buildScreen(Host& host, ViewArgs args, const Screen& screen) {
  const Screen* s = &screen;
  // Shared by modules with and without a panel. It captures only the screen's address, and the
  // hooks it installs keep using that address after this function has returned.
  auto setUp = [s](CVIEW& v) {
    v.aOpen = openCodes(*s);
    v.WBrowse(s->windows.browse, s->browseRows, s->browseCols);
    v.WEdit(s->windows.edit, 0, s->formCols);
    if (s->windows.search) v.WRicl(s->windows.search, 0, s->formCols);
    v.bSetBrowse = [s](CBROWSE& b, CVIEW& view) {
      setUpBrowse(b, view, *s);
      // The screen's own hook runs after the declared set-up, so it can adjust columns and
      // commands already in place; the form's hook below does the same.
      if (s->onBrowse) s->onBrowse(b, view);
      return true;
    };
    if (!s->returns.empty()) v.bRet = returnField(s->returns, s->returnLength);
    if (!s->form.empty() || s->onForm)
      v.bSetEdit = [s](CWin& w, CVIEW& view) {
        auto& form = static_cast<CEDIT&>(w);
        setUpPages(form, s->form, view, true);
        if (s->onForm) s->onForm(form, view);
        return true;
      };
    // without pages of its own the search takes the form's inputs and labels; a value the screen fixes
    // (the family of a subfamilies' list) stays fixed there too
    bool fixes = false;
    // One fixed field on any form page is enough to install the search set-up, even when the
    // screen declares no search pages.
    for (const FormPage& p : s->form)
      for (const FormField& f : p.fields) fixes = fixes || static_cast<bool>(f.fixed);
    if (s->search || fixes)
      v.bSetRicl = [s](CWin& w, CVIEW& view) {
        setUpPages(w, s->search ? *s->search : s->form, view, false);
        return true;
      };
    v.nTipoRep = s->listingLayout;
    if (s->report) v.bSetReport = s->report;
    // Runs after the settings above and can override them. For a screen with a panel, though, the
    // panel's window and set-up are assigned only afterwards.
    if (s->onModule) s->onModule(v);
  };
  if (screen.panel.empty()) return CVIEW::make(host, std::move(args), screen.title, setUp);
  return CVIEW2::make(host, std::move(args), screen.title, [s, setUp](CVIEW2& v) {
    setUp(v);
    v.WClip(s->windows.panel, s->browseRows, s->panelCols);
    v.bSetClip = [s](CClip& clip, CVIEW& view) { setUpPanel(clip, view, *s); };
  });
}

expr::Value runScreen(Host& host, const Screen& screen, bool lRetSel, Filter xFiltro, bool lFromMenu) {
  // The temporary shared pointer lives to the end of the statement, which keeps the module alive
  // for the whole of Run.
  return buildScreen(host, {lRetSel, std::move(xFiltro), lFromMenu}, screen)->Run();
}

std::shared_ptr<CLookUp> screenLookup(Host& host, const Screen& screen, int description, bool okEmpty,
                                      std::function<std::string(CEDIT&)> prefix) {
  auto l = std::make_shared<CLookUp>();
  l->nArea = screen.table;
  l->nOrder = 1;
  l->nField = description;
  l->lOkEmpty = okEmpty;
  // The lookup keeps the screen's address and a reference to the host, so both must outlive it.
  const Screen* s = &screen;
  if (prefix) {
    l->cbSeek = prefix;
    // a code within another (a subfamily within its family): the input waits for the other
    l->bWhen = [prefix](CEDIT& form) { return !trimBlanks(prefix(form)).empty(); };
  }
  l->bLook = [&host, s, prefix](bool, CEDIT& form, CEditFld&) {
    // The prefix is worked out when the selection opens, so it follows what the form holds at that
    // moment. Without a prefix the filter is an empty string.
    runScreen(host, *s, true, prefix ? Filter(prefix(form)) : Filter(std::string()), false);
  };
  return l;
}

void registerScreen(const Screen& screen) {
  auto& r = registry();
  // Compared by address, not by name: two distinct screens with the same name are both kept.
  if (std::find(r.begin(), r.end(), &screen) == r.end()) r.push_back(&screen);
}

void unregisterScreen(const Screen& screen) { std::erase(registry(), &screen); }

// This is the live list, not a copy. Registering or unregistering a screen while looping over it
// would invalidate the loop's iterators.
const std::vector<const Screen*>& registeredScreens() { return registry(); }

// Collects every problem it meets instead of stopping at the first, so one run names them all,
// except for a screen whose main table is unknown.
std::vector<std::string> verifyScreens(const data::CDATADICT& dict, const std::vector<const Screen*>& screens) {
  std::vector<std::string> problems;
  std::map<int, std::string> numbers;
  // Window numbers are compared across all the screens and within each one. Zero means no such
  // window and may repeat. If two screens use 40, the later one is reported, with the name of the
  // first.
  auto number = [&](int n, const Screen& s) {
    if (n == 0) return;
    auto [it, fresh] = numbers.emplace(n, s.name);
    if (!fresh) problems.push_back(s.name + ": finestra " + std::to_string(n) + " gi\xE0 usata da " + it->second);
  };
  for (const Screen* sp : screens) {
    const Screen& s = *sp;
    if (!dict.isFile(s.table)) {
      problems.push_back(s.name + ": tabella " + std::to_string(s.table) + " non in catalogo");
      // The field and order checks below need the main table's entry, so this screen goes no
      // further and its window numbers are not recorded either.
      continue;
    }
    for (int t : s.tables)
      if (!dict.isFile(t)) problems.push_back(s.name + ": tabella " + std::to_string(t) + " non in catalogo");
    number(s.windows.browse, s);
    number(s.windows.edit, s);
    number(s.windows.search, s);
    number(s.windows.panel, s);
    if (!s.panel.empty() && s.windows.panel == 0) problems.push_back(s.name + ": pannello senza numero di finestra");
    const int tags = static_cast<int>(dict.GetIndex(s.table).size());
    auto field = [&](const std::string& name, const std::string& where) {
      if (dict.GetFldPos(s.table, name) == 0)
        problems.push_back(s.name + ": " + where + ": campo " + name + " non esiste in " + dict.GetName(s.table));
    };
    auto order = [&](int o, const std::string& where) {
      // Only orders above the number of tags are reported: with two tags, order 3 is a problem,
      // while 0, a column without an order, passes.
      if (o > tags) problems.push_back(s.name + ": " + where + ": ordinamento " + std::to_string(o) + " inesistente");
    };
    for (const Column& c : s.columns) {
      // The name of a computed column need not exist in the table, so it is not looked up.
      if (computed(c)) continue;
      field(c.field, "colonna");
      order(c.order, "colonna " + c.field);
    }
    for (const PanelLine& l : s.panel) field(l.field, "pannello");
    auto pages = [&](const std::vector<FormPage>& list, const std::string& where) {
      for (const FormPage& p : list)
        for (const FormField& f : p.fields) {
          if (f.control == Control::kGroup) continue;  // a frame, not a field
          field(f.field, where);
          if (f.unique) order(f.unique->order, where + " " + f.field);
        }
    };
    pages(s.form, "modulo");
    if (s.search) pages(*s.search, "ricerca");
    if (!s.returns.empty()) field(s.returns, "selezione");
  }
  return problems;
}

}  // namespace fondaco::archive
