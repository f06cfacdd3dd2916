// Families, subfamilies, warehouses and banks.
#include "masterdata/families.h"

#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/keys.h"
#include "archive/labels.h"
#include "base/codepage.h"
#include "base/text.h"
#include "xbase/cursor.h"

namespace fondaco::masterdata {

using archive::CBROWSE;
using archive::CEDIT;
using archive::CEditFld;
using archive::ClsCmd;
using archive::ClsFold;
using archive::CVIEW;
using archive::CWin;
using archive::Label;
using expr::Value;
namespace keys = archive::keys;

namespace {

constexpr int kFamilies = 28, kSubfamilies = 32, kWarehouses = 33, kBanks = 15;
constexpr const char* kIbanPicture = "XX99X9999999999XXXXXXXXXXXX";

// The forms' labels, shared by the edit form and the free search.
const archive::LabelTable kFamilyForm{
    ClsFold{"&Generale", {{"CodFam", "Codice ..........: ", "@!"}, {"Descr", "Descrizione .....: ", "@!"}}, {}, 0}};
const archive::LabelTable kSubfamilyForm{ClsFold{"&Generale",
                                                 {{"CodFam", "Codice famiglia ......: ", "@!"},
                                                  {"CodSotFam", "Codice sottofamiglia .: ", "@!"},
                                                  {"Descr", "Descrizione ..........: ", "@!"}},
                                                 {},
                                                 0}};
const archive::LabelTable kBankForm{
    Label{"baCodice", "Codice banca....: ", "999"}, Label{"baDescri", "  Banca.........: "},
                                Label{"bAgenzia", "  Agenzia.......: "}, Label{"baPiazza", "  Piazza........: "},
                                Label{"baCodSot", "Conto corrente .: "}, Label{"baABI", "ABI ............: "},
                                Label{"baCAB", "CAB ............: "}, Label{"baCIN", "CIN ............: "},
                                Label{"baIBAN", "IBAN ...........: ", kIbanPicture}, Label{"baSwift", "BIC/Swift ......: "}};

// A deletion that takes dependent records with it is asked about first ("No" preselected).
std::function<bool()> askFirst(archive::Host& host, std::string text) {
  return [&host, text] { return host.workspace().alert(text, {"No", "S\xEC"}, "") == 2; };
}


}  // namespace

// ---- families ----

std::shared_ptr<CVIEW> familiesModule(archive::Host& host, archive::ViewArgs args) {
  return CVIEW::make(host, std::move(args), "Tabella famiglie", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "003S", "013S", "032S", "028S"};
    v.WBrowse(64, 14, 60);
    v.WEdit(65, 0, 70);
    v.WRicl(66, 0, 70);
    v.bSetBrowse = [](CBROWSE& b, CVIEW& view) {
      archive::Z_SETLABL(b, {Label{"CodFam", "Codice", "@!"}, Label{"Descr", "Descrizione"}});
      if (CEditFld* f = b.fieldNamed("CodFam")) f->nOrder = 1;
      if (CEditFld* f = b.fieldNamed("Descr")) f->nOrder = 2;
      b.firstRowWhenPastTheEnd();
      // the subfamilies of the family on the current row, following it row by row
      b.AddCmd(ClsCmd("F7 = Sottofamiglie", keys::kF7,
                      [&view](CWin&, CVIEW*, CEditFld*) {
                        archive::Host& h = view.host();
                        M_SOTTO(h, false, std::function<std::string()>([&h] {
                                  xbase::Table* t = h.workspace().table(kFamilies);
                                  return t && !t->eof() ? padRight(t->trimmedText("CodFam"), 4) : std::string("    ");
                                }),
                                false);
                      },
                      "Sottofamiglie", false, true, "F7"));
      b.lSiDel = askFirst(view.host(), "La cancellazione della famiglia;comporta quella delle sottofamiglie collegate.;Continuare?");
      return true;
    };
    v.bRet = archive::returnField("CodFam");
    v.bSetRicl = [](CWin& form, CVIEW&) {
      archive::Z_SETLABL(form, kFamilyForm);
      return true;
    };
    v.bSetEdit = [](CWin& w, CVIEW&) {
      auto& form = static_cast<CEDIT&>(w);
      archive::Z_SETLABL(form, kFamilyForm);
      if (CEditFld* code = form.fieldNamed("CodFam")) archive::newCodeOnly(*code);
      return true;
    };
  });
}

expr::Value M_FAMIG(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return familiesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- subfamilies ----

std::shared_ptr<CVIEW> subfamiliesModule(archive::Host& host, archive::ViewArgs args) {
  return CVIEW::make(host, std::move(args), "Tabella sottofamiglie", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "003S", "013S", "028S", "032S"};
    v.WBrowse(67, 13, 60);
    v.WEdit(68, 0, 54);
    v.WRicl(69, 0, 54);
    v.bSetBrowse = [](CBROWSE& b, CVIEW& view) {
      archive::Z_SETLABL(b, {Label{"CodSotFam", "Codice", "@!"}, Label{"Descr", "Descrizione"}});
      if (CEditFld* f = b.fieldNamed("CodSotFam")) f->nOrder = 1;
      b.firstRowWhenPastTheEnd();
      // which family: the bar above the grid, on every row change
      auto bar = [&view](CBROWSE& browse, bool create) {
        const std::string code = padRight(view.cFiltro, 4);
        std::string shown = code;
        if (xbase::Table* t = view.host().workspace().table(kFamilies)) {
          xbase::Cursor c(*t);
          if (c.setOrder(1))
            if (auto found = c.seek(Value::text(code)); found && *found) {
              const int i = t->fieldIndex("Descr");
              if (i >= 0) shown = code + " " + c.text(static_cast<size_t>(i)).substr(0, 40);
            }
        }
        browse.DispSopra({{{"Famiglia..: ", shown}}}, create);
      };
      auto init = b.bInit;
      b.bInit = [bar, init](CBROWSE& browse) {
        if (init) init(browse);
        bar(browse, true);
      };
      auto idle = b.bOnIdle;
      b.bOnIdle = [bar, idle](CBROWSE& browse) {
        if (idle) idle(browse);
        bar(browse, false);
      };
      b.lSiDel = askFirst(view.host(), "La cancellazione della sottofamiglia;comporta quella delle categorie collegate.;Continuare?");
      return true;
    };
    v.bRet = archive::returnField("CodSotFam");
    // the free search: the form's fields, the family fixed to the one shown
    v.bSetRicl = [](CWin& form, CVIEW& view) {
      archive::Z_SETLABL(form, kSubfamilyForm);
      if (CEditFld* family = form.fieldNamed("CodFam")) {
        family->bWhen = [](const Value&, CWin*, CEditFld&) { return false; };
        family->bDefault = [&view](CWin*) { return Value::text(padRight(view.cFiltro, 4)); };
      }
      return true;
    };
    v.bSetEdit = [](CWin& w, CVIEW& view) {
      auto& form = static_cast<CEDIT&>(w);
      archive::Z_SETLABL(form, kSubfamilyForm);
      if (CEditFld* family = form.fieldNamed("CodFam")) {
        family->bWhen = [](const Value&, CWin*, CEditFld&) { return false; };
        family->bDefault = [&view](CWin*) { return Value::text(padRight(view.cFiltro, 4)); };
      }
      // the family's description beside its code
      form.bOnDisp = [](CEDIT& f) {
        const Value code = f.GetBuf("CodFam");
        const auto saved = f.host().workspace().KV_TOTALAMB();
        const Value descr = f.host().workspace().KV_GETFLD(kFamilies, std::string("Descr"),
                                                           Value::text(padRight(code.isText() ? code.asText() : std::string(), 4)));
        f.host().workspace().KV_RIPRIAMB(saved);
        f.Relate("CodFam", descr.isText() ? std::string(trimBlanks(descr.asText())) : std::string());
      };
      if (CEditFld* code = form.fieldNamed("CodSotFam")) {
        // unique within its family; the record's own code, unchanged, stays valid
        code->bValid = [](const Value& value, CWin* win, CEditFld& field) {
          auto& f = *static_cast<CEDIT*>(win);
          const std::string c = value.isText() ? value.asText() : std::string();
          if (trimBlanks(c).empty()) {
            f.host().port().message({"Inserire il codice."}, "", true, 0);
            return false;
          }
          // checked again under the code's lock when the record is written
          return archive::CTRLCOD(f, field, value, 1, true, [](CEDIT& form) {
            const Value family = form.GetBuf("CodFam");
            return padRight(family.isText() ? family.asText() : std::string(), 4);
          });
        };
      }
      return true;
    };
  });
}

expr::Value M_SOTTO(archive::Host& host, bool lRetSel, archive::Filter family, bool lFromMenu) {
  return subfamiliesModule(host, {lRetSel, std::move(family), lFromMenu})->Run();
}

// ---- warehouses ----

std::shared_ptr<CVIEW> warehousesModule(archive::Host& host, archive::ViewArgs args) {
  return CVIEW::make(host, std::move(args), "Tabella magazzini", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "003S", "013S", "023S", "014S", "050S", "033S"};
    v.WBrowse(61, 10, 58);
    v.WEdit(62, 0, 54);
    v.WRicl(63, 0, 54);
    v.bSetBrowse = [](CBROWSE& b, CVIEW& view) {
      archive::Z_SETLABL(b, {Label{"CodMag", "Codice", "@!"}, Label{"Descr", "Descrizione"}});
      if (CEditFld* f = b.fieldNamed("CodMag")) f->nOrder = 1;
      b.firstRowWhenPastTheEnd();
      // the table holds one warehouse: F2 only while it has no record at all (deleted ones count)
      for (ClsCmd& c : b.aCmds)
        if (c.nHot == keys::kF2) {
          auto insert = c.bBlock;
          c.bBlock = [&view, insert](CWin& w, CVIEW* m, CEditFld* f) {
            xbase::Table* t = view.host().workspace().table(kWarehouses);
            if (t && t->recordCount() > 0) return;
            if (insert) insert(w, m, f);
          };
        }
      b.lSiDel = true;
      return true;
    };
    v.bRet = archive::returnField("CodMag");
    v.bSetEdit = [](CWin& w, CVIEW&) {
      auto& form = static_cast<CEDIT&>(w);
      archive::Z_SETLABL(form, {ClsFold{"&Generale", {{"CodMag", "Codice ......:", "@!"}, {"Descr", "Descrizione .:"}}, {}, 0}});
      if (CEditFld* code = form.fieldNamed("CodMag")) archive::newCodeOnly(*code);
      return true;
    };
  });
}

expr::Value M_MAGAZ(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return warehousesModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- banks ----

int nextBankNumber(data::Workspace& ws) {
  xbase::Table* t = ws.table(kBanks);
  if (!t) return 1;
  xbase::Cursor c(*t);
  if (!c.setOrder(1) || !c.goBottom()) return 1;
  // the last in number order that is not marked deleted
  while (!c.eof() && !c.bof() && c.deleted())
    if (!c.skip(-1)) break;
  if (c.eof() || c.bof() || c.deleted()) return 1;
  const int i = t->fieldIndex("baCodice");
  return i < 0 ? 1 : static_cast<int>(c.number(static_cast<size_t>(i))) + 1;
}


std::shared_ptr<CVIEW> banksModule(archive::Host& host, archive::ViewArgs args) {
  return CVIEW::make(host, std::move(args), "Tabella banche", [](CVIEW& v) {
    v.aOpen = {"001S", "005S", "003S", "019S", "013S", "015S"};
    v.WBrowse(73, 12, 78);
    v.WEdit(74, 0, 54);
    v.WRicl(75, 0, 54);
    v.bSetBrowse = [](CBROWSE& b, CVIEW&) {
      archive::Z_SETLABL(b, {Label{"baCodice", "Cod.", "999"}, Label{"baDescri", "Banca"}, Label{"bAgenzia", "Agenzia"},
                             Label{"baPiazza", "Piazza"}, Label{"baCodSot", "numero C/C"}, Label{"baABI", "ABI"},
                             Label{"baCAB", "CAB"}, Label{"baCIN", "CIN"}, Label{"baIBAN", "IBAN", kIbanPicture},
                             Label{"baSwift", "BIC/Swift"}});
      if (CEditFld* f = b.fieldNamed("baCodice")) f->nOrder = 1;
      b.firstRowWhenPastTheEnd();
      b.lSiDel = true;
      return true;
    };
    v.bRet = archive::returnField("baCodice");
    v.bSetRicl = [](CWin& form, CVIEW&) {
      archive::Z_SETLABL(form, kBankForm);
      return true;
    };
    v.bSetEdit = [](CWin& w, CVIEW&) {
      auto& form = static_cast<CEDIT&>(w);
      archive::Z_SETLABL(form, kBankForm);
      if (CEditFld* code = form.fieldNamed("baCodice")) {
        archive::insertOnly(*code);
        code->bDefault = [](CWin* win) { return Value::number(nextBankNumber(win->host().workspace()), 3, 0); };
        code->bValid = [](const Value& value, CWin* win, CEditFld& f) {
          if (!value.isNumber() || value.asNumber() == 0) {
            win->host().port().message({"Il codice banca non pu\xF2 essere zero."}, "", true, 0);
            return false;
          }
          return archive::CTRLCOD(*static_cast<CEDIT*>(win), f, value, 1);
        };
      }
      return true;
    };
  });
}

expr::Value M_BANCH(archive::Host& host, bool lRetSel, archive::Filter xFiltro, bool lFromMenu) {
  return banksModule(host, {lRetSel, std::move(xFiltro), lFromMenu})->Run();
}

// ---- lookups ----

std::shared_ptr<archive::CLookUp> familyLookup(archive::Host& host) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = kFamilies;
  l->nOrder = 1;
  l->nField = 2;
  l->lOkEmpty = true;
  l->bLook = [&host](bool, CEDIT&, CEditFld&) { M_FAMIG(host, true, std::string(), false); };
  return l;
}

std::shared_ptr<archive::CLookUp> subfamilyLookup(archive::Host& host, std::string familyField) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = kSubfamilies;
  l->nOrder = 1;
  l->nField = 3;
  l->lOkEmpty = true;
  auto family = [familyField](CEDIT& form) {
    const Value v = form.GetBuf(familyField);
    return padRight(v.isText() ? v.asText() : std::string(), 4);
  };
  l->cbSeek = std::function<std::string(CEDIT&)>(family);
  // a subfamily belongs to a family: its input waits for the family
  l->bWhen = [family](CEDIT& form) { return !trimBlanks(family(form)).empty(); };
  l->bLook = [&host, family](bool, CEDIT& form, CEditFld&) { M_SOTTO(host, true, family(form), false); };
  return l;
}

std::shared_ptr<archive::CLookUp> warehouseLookup(archive::Host& host) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = kWarehouses;
  l->nOrder = 1;
  l->nField = 2;
  l->bLook = [&host](bool, CEDIT&, CEditFld&) { M_MAGAZ(host, true, std::string(), false); };
  return l;
}

std::shared_ptr<archive::CLookUp> bankLookup(archive::Host& host) {
  auto l = std::make_shared<archive::CLookUp>();
  l->nArea = kBanks;
  l->nOrder = 1;
  l->nField = 2;
  l->lOkEmpty = true;
  l->bLook = [&host](bool, CEDIT&, CEditFld&) { M_BANCH(host, true, std::string(), false); };
  return l;
}

}  // namespace fondaco::masterdata
