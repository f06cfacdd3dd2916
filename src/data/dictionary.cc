// The data dictionary's catalogue and keys.
#include "data/dictionary.h"

#include "base/text.h"

#include <cstdio>
#include <cstdlib>

#include "base/codepage.h"
#include "expr/expr.h"
#include "xbase/dbf_header.h"

namespace fondaco::data {

namespace {

bool sameName(std::string_view a, std::string_view b) { return cp::equalNoCase(a, b); }

xbase::FieldDef fld(std::string name, char type, int width, int dec = 0) {
  xbase::FieldDef f;
  f.name = std::move(name);
  f.type = type;
  f.width = static_cast<uint16_t>(width);
  f.decimals = static_cast<uint8_t>(dec);
  return f;
}

std::vector<KeyDecl> keys(std::initializer_list<const char*> exprs) {
  std::vector<KeyDecl> out;
  for (const char* e : exprs) out.push_back({"", e});
  return out;
}

std::vector<KeyDecl> movimKeys(const char* lastTag) {
  auto k = keys({"TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+StrZero(NumRiga,4)", "TipoDoc+kv_d2s(DataMov)",
                 "CodArt+Serie+Colore+kv_d2s(DataMov)", "TipoAnagr+CodAnagr+kv_d2s(DataMov)",
                 "TipoDoc+TipoAnagr+CodAnagr+FlagEvaso+StrZero(NumOperaz,10)+StrZero(NumRiga,4)",
                 "CodAnagr+TipoDoc+LetOperaz+StrZero(NumOperaz,10)+StrZero(NumRiga,4)",
                 "CodAnagr+kv_d2s(DataMov)"});
  k.push_back({lastTag, "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+IdRiga"});
  return k;
}

// A layout written as "Name Type Width [Decimals]" items separated by commas; the width "U" is the user-id
// width and "P" the password width. A trailing "+" appends the audit fields.
std::vector<xbase::FieldDef> layout(std::string_view spec, int lenUserId, int lenUserPwd) {
  std::vector<xbase::FieldDef> out;
  bool flags = false;
  size_t at = 0;
  while (at < spec.size()) {
    size_t end = spec.find(',', at);
    if (end == std::string_view::npos) end = spec.size();
    std::string item(spec.substr(at, end - at));
    at = end + 1;
    char name[16] = {}, width[8] = {};
    char type = 'C';
    int dec = 0;
    if (item.find('+') != std::string::npos) {
      flags = true;
      continue;
    }
    if (std::sscanf(item.c_str(), " %15s %c %7s %d", name, &type, width, &dec) < 3) {
      // kept as a field no table can have, so that the dictionary's check names it
      std::string text(trimBlanks(item));
      if (!text.empty()) out.push_back(fld(text, '?', 0));
      continue;
    }
    int w = width[0] == 'U' ? lenUserId : width[0] == 'P' ? lenUserPwd : std::atoi(width);
    out.push_back(fld(name, type, w, dec));
  }
  return flags ? ADDFLAGS(std::move(out), lenUserId) : out;
}

// Numbered fields "<stem>01" to "<stem><count>" of one type, as a layout text.
std::string series(const char* stem, int count, const char* typeWidth) {
  std::string out;
  char item[48];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(item, sizeof item, "%s%02d %s,", stem, i, typeWidth);
    out += item;
  }
  return out;
}

// Tables opened under a second number declare as many keys as the table whose file they share, all empty.
std::vector<KeyDecl> emptyKeys(size_t n) { return std::vector<KeyDecl>(n); }

}  // namespace

CDATADICT::CDATADICT(const PathTemplates& paths, int lenUserId, int lenUserPwd)
    : paths_(paths), lenUserId_(lenUserId), lenUserPwd_(lenUserPwd) {
  using R = PathRole;
  addFile({1, "Tabfiles.dbf", R::Current, false, "", "Tabella dei files", ""});
  addFile({2, "AbiFunSp.dbf", R::Rete, false, "", "Abilitazioni funzioni speciali", ""});
  addFile({3, "Rete.dbf", R::Rete, false, "", "Profili utente", ""});
  addFile({7, "Usergrp.dbf", R::Rete, false, "", "Tabella permessi", ""});
  addFile({8, "Userabil.dbf", R::Rete, false, "", "Tabella accessi", ""});
  addFile({4, "Gest.dbf", R::Gest, false, "", "Tabella gestioni", ""});
  addFile({9, "Help.dbf", R::Help, false, "", "Tabella help", ""});
  addFile({5, "Windows.dbf", R::Loc, false, "", "Tabella finestre", ""});
  addFile({6, "Wincols.dbf", R::Loc, false, "", "Tabella colonne", ""});
  addFile({13, "Setup.dbf", R::Setup, false, "", "Tabella setup", ""});
  addFile({11, "Scan.dbf", R::Dati, true, "AfterScan(nOld,nNew,lFor)", "Tabella allegati", ""});
  addFile({10, "Language.dbf", R::Gest, false, "", "Tabella traduzioni", ""});
}

void CDATADICT::addFile(CatalogueEntry entry) {
  int n = entry.number;
  if (n <= 0) return;
  layouts_.erase(n);
  if (static_cast<size_t>(n) >= byNumber_.size()) byNumber_.resize(n + 1, 0);
  if (byNumber_[n] != 0) {
    entries_[byNumber_[n] - 1] = std::move(entry);
    return;
  }
  entries_.push_back(std::move(entry));
  byNumber_[n] = static_cast<int>(entries_.size());
}

const CatalogueEntry* CDATADICT::find(int n) const {
  if (n <= 0 || static_cast<size_t>(n) >= byNumber_.size() || byNumber_[n] == 0) return nullptr;
  return &entries_[byNumber_[n] - 1];
}

std::string CDATADICT::GetName(int n) const {
  auto* e = find(n);
  return e ? e->file : std::string();
}

std::string CDATADICT::GetPath(int n) const {
  auto* e = find(n);
  if (!e) return {};
  switch (e->role) {
    case PathRole::Current: return {};
    case PathRole::Rete: return paths_.PathRete;
    case PathRole::Gest: return paths_.PathGest;
    case PathRole::Loc: return paths_.PathLoc;
    case PathRole::Setup: return paths_.PathSetup;
    case PathRole::Help: return paths_.PathHelp;
    case PathRole::Dati: return paths_.PathDati;
    case PathRole::Comu: return paths_.PathComu;
  }
  return {};
}

std::string CDATADICT::GetPath2(int n) const {
  auto* e = find(n);
  return e && e->carried ? paths_.PathNew : std::string();
}

std::string CDATADICT::GetDesc(int n) const {
  auto* e = find(n);
  return e ? e->description : std::string();
}

std::string CDATADICT::GetAfter(int n) const {
  auto* e = find(n);
  return e ? e->after : std::string();
}

std::string CDATADICT::GetRdd(int n) const {
  auto* e = find(n);
  return e && !e->driver.empty() ? e->driver : std::string(kDefaultDriver);
}

std::optional<int> CDATADICT::GetArea(std::string_view file) const {
  for (const auto& e : entries_) {
    if (sameName(e.file, file)) return e.number;
  }
  return std::nullopt;
}

std::vector<xbase::FieldDef> CDATADICT::Struct(int n) const {
  const int u = lenUserId_, p = lenUserPwd_;
  switch (n) {
    case 1:
      return layout("finome C 12, fipath C 40, fifun C 12," + series("fintx", 25, "C 12") +
                        series("fikey", 25, "C 150") + "fipath2 C 40, descriz C 30, flag C 1, fifun2 C 30",
                    u, p);
    case 2: return layout("User C U, CodFun C 10, Abilitato C 1, Descriz C 50, +", u, p);
    case 3:
      return layout("RT_id C U, RT_passw C P, RT_accesso C 1, RT_level C 1, RT_conness N 5, RT_datain D 8,"
                    "RT_orain C 8, RT_oraout C 8, RT_gest C 4, RT_messagg C 50, RT_nome C 20, RT_cancel C 1,"
                    "RT_euro C 1, TimerBrw N 4, Email C 50, RT_Total N 6, +",
                    u, p);
    case 4: return layout("Gest C 4, Descr C 20, Anno N 4, User_grp C 1, +", u, p);
    case 5:
      return layout("Row N 2, Col N 2, Descri C 40, Color1 C 10, Color2 C 10, Color3 C 10, Color4 C 10,"
                    "Color5 C 20, Top N 4, Left N 4, Bottom N 4, Right N 4, Bar N 1, Folder N 2,"
                    "ColWin1f N 10, ColWin1b N 10, ColWin2f N 10, ColWin2b N 10, ColWin3f N 10, ColWin3b N 10,"
                    "ColWin4f N 10, ColWin4b N 10, ColWin5f N 10, ColWin5b N 10, Totali C 1, ClipWidth N 3",
                    u, p);
    case 6:
      return layout("Window N 4, Nome C 40, Descrizio C 40, PosCol N 3, Width N 4, ColWin1f N 10,"
                    "ColWin1b N 10, ColWin2f N 10, ColWin2b N 10",
                    u, p);
    case 7:
      return layout("USER_ID C U, USER_GRP C 1, USER_VIS C 1, USER_INS C 1, USER_MOD C 1, USER_DEL C 1,"
                    "USER_MAN C 1",
                    u, p);
    case 8:
      return layout("U_ID C U, U_AREA N 3, U_DESCRI C 30, U_VIS C 1, U_INS C 1, U_MOD C 1, U_DEL C 1,"
                    "LenFiltro N 2, U_Filters C 60, CntFiltro C 60",
                    u, p);
    case 9: return layout("HELPWIN N 3, HELPFLD C 10, HELPTEXT M 10", u, p);
    case 10: return layout("Lang C 2, WinNo N 4, Name C 50, Descr C 50, +", u, p);
    case 11:
      return layout("NomeDbf C 12, KeyVal C 100, NomeCampo C 10, Descriz C 60, NomeFile C 20, PathFile C 100,"
                    "FileType C 5, Tipo C 80, Riga N 6, +",
                    u, p);
    case 13:
      return layout("DGINTESTA C 33, DGDITTA C 90, DGFISIND C 90, DGFISCAP C 5, DGFISCIT C 30, DGFISPRO C 2,"
                    "DGFISCOD C 16, DGFISPIV C 11, DGTELEFO C 30, DGEmail C 50, MailPec C 50, CausProd1 C 4,"
                    "CausProd2 C 4, CausZero C 4, CausIniz C 4, CausOrdc C 4, CausOrdf C 4, PrnFax C 50,"
                    "ScortaMin C 1, AutoList C 1, WebMaster C 40, MailDirez C 40, MailMitte C 40,"
                    "SmtpServ C 30, SmtpUser C 30, SmtpPass C 30, SmtpPort C 30",
                    u, p);
    default: return {};
  }
}

std::vector<KeyDecl> CDATADICT::GetKey(int n) const {
  switch (n) {
    case 2: return keys({"User+upper(CodFun)"});
    case 3: return keys({"RT_id+RT_passw", "Rt_messagg"});
    case 4: return keys({"User_grp+Gest+str(Anno,4)", "Gest+str(Anno,4)+User_grp"});
    case 6: return keys({"strzero(Window,4)+Nome"});
    case 7: return keys({"USER_ID"});
    case 8: return keys({"U_id+str(U_area)"});
    case 9: return keys({"str(Helpwin,3)+HelpFld"});
    case 10: return keys({"Lang+strzero(WinNo,4)+Name"});
    case 11: return keys({"NomeDbf+Keyval+NomeCampo+str(Riga)", "left(NomeFile,8)"});
    default: return {};
  }
}

std::vector<std::string> CDATADICT::GetIndex(int n) const {
  std::vector<std::string> out;
  auto k = GetKey(n);
  if (k.empty()) return out;
  std::string stem;
  for (char c : GetName(n)) stem += static_cast<char>(cp::lower(static_cast<unsigned char>(c)));
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".dbf") == 0) stem.resize(stem.size() - 4);
  if (stem.size() > 6) stem.resize(6);
  char pos[24];
  for (size_t i = 0; i < k.size(); ++i) {
    if (!k[i].tag.empty()) {
      out.push_back(k[i].tag);
    } else {
      std::snprintf(pos, sizeof pos, "%02zu", i + 1);
      out.push_back(stem + pos);
    }
  }
  return out;
}

std::string CDATADICT::GetIndex(int n, int i) const {
  auto all = GetIndex(n);
  return i >= 1 && static_cast<size_t>(i) <= all.size() ? all[i - 1] : std::string();
}

const std::vector<xbase::FieldDef>& CDATADICT::layoutOf(int n) const {
  auto it = layouts_.find(n);
  if (it == layouts_.end()) it = layouts_.emplace(n, Struct(n)).first;
  return it->second;
}

int CDATADICT::GetFldLen(int n, std::string_view field) const {
  int pos = GetFldPos(n, field);
  return pos == 0 ? 0 : layoutOf(n)[static_cast<size_t>(pos) - 1].width;
}

int CDATADICT::GetFldPos(int n, std::string_view field) const {
  const auto& layout = layoutOf(n);
  for (size_t i = 0; i < layout.size(); ++i) {
    if (sameName(layout[i].name, field)) return static_cast<int>(i) + 1;
  }
  return 0;
}

namespace {
// A blank record of a layout, as key expressions see it when a table is checked.
class BlankRecord : public expr::Environment {
 public:
  explicit BlankRecord(const std::vector<xbase::FieldDef>& fields) : fields_(fields) {}
  int resolveField(const expr::AreaRef& area, std::string_view name) override {
    if (area.qualified()) return -1;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (sameName(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
  }
  bool readField(int handle, expr::Value& out, std::string& error) override {
    const auto& f = fields_[static_cast<size_t>(handle)];
    switch (f.type) {
      case 'N': out.setNumber(0, f.width, f.decimals); return true;
      case 'D': out.setDate(cal::kEmpty); return true;
      case 'L': out.setLogical(false); return true;
      case 'C': out.setText(std::string(f.width, ' ')); return true;
      default: error = "campo " + f.name + " non adatto a una chiave"; return false;
    }
  }

 private:
  const std::vector<xbase::FieldDef>& fields_;
};
}  // namespace

std::vector<std::string> CDATADICT::Verify() const {
  std::vector<std::string> problems;
  for (const CatalogueEntry& e : entries_) {
    const std::string table = "tabella " + std::to_string(e.number) + " (" + e.file + ")";
    auto fields = layoutOf(e.number);
    if (!fields.empty()) {
      if (Status s = xbase::detail::validateNewFields(fields); !s)
        problems.push_back(table + ": " + s.message());
    }
    const auto& layout = layoutOf(e.number);
    BlankRecord blank(layout);
    for (const KeyDecl& k : GetKey(e.number)) {
      if (k.expr.empty()) continue;
      expr::Error err;
      auto program = expr::Program::compile(k.expr, &blank, &err);
      expr::Value v;
      if (program) program->evaluate(v, &err);
      if (!err.ok()) problems.push_back(table + ", chiave \"" + k.expr + "\": " + err.describe());
    }
  }
  return problems;
}

int CDATADICT::GetFldPos(std::string_view alias, std::string_view field) const {
  alias = trimBlanks(alias);
  if (alias.size() > 3) {
    const std::string_view digits = alias.substr(alias.size() - 3);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return GetFldPos(std::stoi(std::string(digits)), field);
  }
  auto n = GetArea(alias);
  return n ? GetFldPos(*n, field) : 0;
}

std::string CDATADICT::GetKey(int n, int i) const {
  const auto keys = GetKey(n);
  return i >= 1 && static_cast<size_t>(i) <= keys.size() ? keys[static_cast<size_t>(i) - 1].expr : std::string();
}

CDICT::CDICT(const PathTemplates& paths, int lenUserId, int lenUserPwd) : CDATADICT(paths, lenUserId, lenUserPwd) {
  using R = PathRole;
  const struct {
    int n;
    const char* file;
    bool carried;
    const char* after;
    const char* descr;
  } app[] = {
      {12, "tabelle.dbf", true, "", "Tabelle generiche"},
      {14, "anagr.dbf", true, "AfterAnag(nOld,nNew,lFor)", "tabella Clienti/Fornitori/Agenti"},
      {39, "anagr.dbf", false, "", "tabella Vettori"},
      {17, "artic.dbf", true, "AfterArti(nOld,nNew,lFor)", "tabella articoli"},
      {21, "opera.dbf", true, "AfterDocum(nOld,nNew,lFor)", "Archivio documenti"},
      {110, "opera.dbf", false, "", "Tabella stampa documenti"},
      {22, "movim.dbf", true, "AfterMovim(nOld,nNew,lFor)", "Archivio movimenti"},
      {38, "movim.dbf", false, "", "Archivio movimenti 2"},
      {31, "movim.dbf", false, "", "Archivio movimenti 3"},
      {118, "movord.dbf", true, "AfterMovim(nOld,nNew,lFor)", "Archivio movimenti no contab."},
      {50, "destinaz.dbf", true, "AfterDest(nOld,nNew,lFor)", "Destinazioni diverse"},
      {19, "pagam.dbf", true, "", "tabella tipi di pagamento"},
      {20, "causa.dbf", true, "", "tabella causali di movimento"},
      {33, "magaz.dbf", true, "", "tabella magazzini"},
      {28, "famig.dbf", true, "", "tabella Famiglie"},
      {32, "sotto.dbf", true, "", "tabella Sottofamiglie"},
      {24, "ultnu.dbf", true, "", "tabella ultimi numeri di documento"},
      {16, "taiva.dbf", true, "", "tabella codici IVA"},
      {26, "stam1.dbf", true, "", "Setup stampa documenti"},
      {27, "stam2.dbf", true, "", "Setup stampa documenti (campi)"},
      {23, "situa.dbf", true, "AfterSitua(nOld,nNew,lFor)", "situazione di magazzino"},
      {25, "forsi.dbf", true, "", "Articoli per clienti/fornitori"},
      {18, "compo.dbf", true, "", "tabella componenti"},
      {15, "banch.dbf", true, "", "tabella Banche"},
      {87, "evasioni.dbf", false, "", "Dettaglio evasioni documenti"},
      {111, "Comuni.dbf", true, "", "Tabella dei Comuni Italiani"},
      {112, "Province.dbf", true, "", "Tabella province italiane"},
  };
  for (const auto& a : app) addFile({a.n, a.file, R::Dati, a.carried, a.after, a.descr, ""});
}

std::vector<xbase::FieldDef> CDICT::Struct(int n) const {
  if (auto base = CDATADICT::Struct(n); !base.empty()) return base;
  const int u = lenUserId(), p = lenUserPwd();
  switch (n) {
    case 12: return layout("Codtab C 2, Codice C 13, Descri C 60, +", u, p);
    case 14:
    case 39:
      return layout("Codice C 6, Categoria N 1, RagSoc C 50, Pdc C 50, PartIva C 18, CodFisc C 16,"
                    "Indirizzo1 C 40, Luogo1 C 40, Prov1 C 2, Cap1 C 7, Indirizzo2 C 40, Luogo2 C 40,"
                    "Prov2 C 2, Cap2 C 7, Telefono1 C 20, Telefono2 C 20, Fax C 20, Email C 50,"
                    "Pagamento N 3, Agente C 6, Banca N 3, Provvig N 5 2, RitAcc N 5 2, Conto C 9, Iva C 5,"
                    "Sconto N 5 2, Note M 10, FlagCli C 1, FlagFor C 1, FlagAge C 1, FlagVet C 1,"
                    "Etichette C 1, Listino C 6, NoteCom1 C 40, NoteCom2 C 40, RagSoc2 C 50, www C 40,"
                    "Porto C 4, CodVett C 6, Titolo C 10, Cellulare C 15, IntraCom C 1, IvaFor C 5,"
                    "Disattivo C 1, CodMag C 4, MailPec C 50, Nazione C 3, Nazione2 C 2, CodEori C 15,"
                    "CodLotte C 8, FlagPFis C 1, +",
                    u, p);
    case 15:
      return layout("baCodice N 3, baDescri C 30, bAgenzia C 30, baPiazza C 30, baCodSot C 20, baABI C 5,"
                    "baCAB C 5, baCIN C 2, baIBAN C 27, baContab C 9, baSwift C 15, CodPagam N 3, +",
                    u, p);
    case 16: return layout("ivCodice C 5, ivDescri C 30, ivaFlag N 1, ivAliquota N 5 2, Natura C 5, +", u, p);
    case 17:
      return layout("CodArt C 13, CodFam C 4, CodSotFam C 4, UM C 2, Descr C 50, Descr2 C 50, CodIva C 5,"
                    "PrezzoAcq N 13 3, Ricarico1 N 6 2, Ricarico2 N 6 2, Ricarico3 N 6 2, Prezzo1 N 13 3,"
                    "Prezzo2 N 13 3, Prezzo3 N 13 3, Sconto1 N 5 2, Sconto2 N 5 2, Sconto3 N 5 2,"
                    "CodConf C 13, QtaConf N 9 2, CodBar C 13, Esis N 11 2, Ordi N 11 2, Impe N 11 2,"
                    "Esis1 N 11 2, Ordi1 N 11 2, Impe1 N 11 2, Serie C 4, Colore C 4, TempiCons N 4,"
                    "Conto C 9, CosMedio N 13 3, Provvig N 5 2, Disattivo C 1, UltimoAcq D 8, Descr3 C 50,"
                    "Fornitore C 6, FlagVeloce C 1, FlagDes2 C 1, Marca C 10, Etichette C 1, CodArtFor C 13,"
                    "FlagColli C 1, PesoKg N 8 2, Tipo2 C 1, +",
                    u, p);
    case 18: return layout("CodBase C 13, Pos N 3, CodArt C 13, Qta N 11 4, QtaCollo N 11 4, +", u, p);
    case 19: {
      std::string fractions;
      char item[48];
      for (int i = 1; i <= 12; ++i) {
        std::snprintf(item, sizeof item, "cpFr%02d N 6 2, cpGg%02d N 3,", i, i);
        fractions += item;
      }
      return layout("cpCodice N 3, cpDescri C 30, cpTipo C 4, cpFrazio N 2," + fractions +
                        "cpStart C 2, PiuGiorni N 3, +",
                    u, p);
    }
    case 20:
      return layout("TipoDoc C 2, CodCaus C 4, Descr C 70, qInizEsis1 C 1, qInizOrdi1 C 1, qInizImpe1 C 1,"
                    "qOrdi C 1, qImpe C 1, qIn C 1, qOut C 1, vInizEsis1 C 1, vInizOrdi1 C 1, vInizImpe1 C 1,"
                    "vOrdi C 1, vImpe C 1, vIn C 1, vOut C 1, Mag1 C 4, Mag2 C 4, Flag2 C 1, TipoVal N 1,"
                    "FlagProd C 1, CauProd C 4, FlagVend C 1, FlagDflt C 1, TipoDocAde C 4, +",
                    u, p);
    case 21:
    case 110:
      return layout("NumOperaz N 10, LetOperaz C 2, TipoDoc C 2, CodCaus C 4, DataOperaz D 8, CodAnagr C 6,"
                    "Mag1 C 4, Mag2 C 4, TotMerce N 16 4, TotImponib N 16 4, TotIva N 16 4, TotFattura N 16 4,"
                    "SpeseIva N 16 4, CodSpeIva C 5, SpeseInc N 16 4, CodSpeInc C 5, NoIva N 16 3,"
                    "Impon1 N 16 4, Impon2 N 16 4, Impon3 N 16 4, Impon4 N 16 4, Impon5 N 16 4, Iva1 C 5,"
                    "Iva2 C 5, Iva3 C 5, Iva4 C 5, Iva5 C 5, Imposta1 N 16 4, Imposta2 N 16 4,"
                    "Imposta3 N 16 4, Imposta4 N 16 4, Imposta5 N 16 4, Acconto N 16 4, FlagChiuso C 1,"
                    "FlagStamp C 1, CodPagam N 3, CodBanca N 3, TraspCura N 1, DataPart D 8, Luogo C 40,"
                    "Indirizzo C 40, Cap C 7, NumColli N 6, Aspetto C 30, RitAcc N 7 3, ImpRitAcc N 16 4,"
                    "CodAgente C 6, Provvig N 5 2, Note1 C 70, Note2 C 70, ScontoP N 6 2, ScontoV N 16 4,"
                    "TipoAnagr C 1, CodVett C 6, TotProvv N 16 4, OraPart C 5, PesoKg N 10 2,"
                    "TotCosto N 16 4, Operatore C U, FlagContab C 1, Codiva C 5, CauTrasp C 30, Porto C 4,"
                    "DataReg D 8, DataCons D 8, OraCons C 5, LetteRif C 2, Riferim C 15, DataRif D 8,"
                    "RifOrdin C 15, RifFornit C 30, DataRicFt D 8, Commessa C 100, CIG C 15, CUP C 15,"
                    "RifXmlFile C 28, DataSald D 8, Destinaz C 6, CenCosto C 6, valSconto N 15 4,"
                    "Valuta C 4, Cambio N 10 4, Lingua C 2, PesoNetto N 11 2, CausaleRA C 2, FlagFE C 1, +",
                    u, p);
    case 22:
    case 31:
    case 38:
    case 118:
      return layout("DataMov D 8, CodCaus C 4, Mag1 C 4, Mag2 C 4, CodArt C 13, Descr C 50, UM C 2,"
                    "Prezzo N 16 4, Sconto N 6 2, Qta N 12 3, Importo N 16 4, Iva C 5, NumOperaz N 10,"
                    "LetOperaz C 2, TipoDoc C 2, CodAnagr C 6, TipoAnagr C 1, CodBar C 13, NumRiga N 4,"
                    "QtaEvasa N 11 3, FlagEvaso C 1, Costo N 16 4, Serie C 4, Colore C 4, CodAgente C 6,"
                    "Provvig N 5 2, Colli N 6, Sconto2 N 6 2, Sconto3 N 6 2, Destinaz C 6, DescrExt M 10,"
                    "PesoLordo N 12 3, valSconto N 16 3, QtaOmaggio N 12 3, AltriCosti N 16 3,"
                    "TipoDocOrg C 2, LetOperOrg C 2, NumOperOrg N 10, DatOperOrg D 8, IdRiga C 4, +",
                    u, p);
    case 23:
      return layout("CodArt C 13, CodMag C 4, QInizEsis N 13 3, QInizOrdi N 13 3, QInizImpe N 13 3,"
                    "QOrdi N 13 3, QImpe N 13 3, QIn N 13 3, QOut N 13 3, VInizEsis N 15 3, VInizOrdi N 15 3,"
                    "VInizImpe N 15 3, VOrdi N 15 3, VImpe N 15 3, VIn N 15 3, VOut N 15 3,"
                    "ScortaMin N 11 3, VPrMedio N 14 3, VPrUltim N 14 3, VPrFifo N 14 3, VPrLifo N 14 3,"
                    "CodBar C 13, Serie C 4, Colore C 4, UltData D 8, VPrPreced N 14 3, +",
                    u, p);
    case 24: return layout("TipoDoc C 2, UltLet C 2, UltNum N 10, +", u, p);
    case 25:
      return layout("CodArt C 13, CodAnagr C 6, qInizEsis N 12 3, qInizOrdi N 12 3, qInizImpe N 12 3,"
                    "qOrdi N 12 3, qImpe N 12 3, qIn N 12 3, qOut N 12 3, vInizEsis N 15 3, vInizOrdi N 15 3,"
                    "vInizImpe N 15 3, vOrdi N 15 3, vImpe N 15 3, vIn N 15 3, vOut N 15 3, TipoAnagr C 1,"
                    "CodBar C 13, Serie C 4, Colore C 4, vPrUltim N 14 3, vPrMedio N 14 3, UltData D 8,"
                    "vPrPreced N 14 3, +",
                    u, p);
    case 26:
      return layout("TipoDoc C 2, CodCaus C 4, Descriz C 40, LenTesta N 5 1, LenCorpo N 3, LenPiede N 3,"
                    "Fincatura C 40, Printer C 40, Copie N 2, Lingua C 3, DefModulo C 1, Testa2 C 1,"
                    "LenTesta2 N 3, LenCorpo2 N 3, Finca2 C 40, ChainTD C 2, ChainCC C 4, DisAttivo C 1, +",
                    u, p);
    case 27:
      return layout("TipoDoc C 2, CodCaus C 4, Pos N 1, Riga N 5 1, Colonna N 5 1, Area N 3, Campo N 3,"
                    "FldName C 15, FldPicture C 25, Formula C 99, Euro C 1, Font C 20, Height N 7 2,"
                    "Width N 7 2, Weight N 7 2, Bold C 1, Italic C 1, UnderLine C 1, StrikeOut C 1,"
                    "Color N 10, InpHeight N 8 2, InpWidth N 8 2, Escapement N 8 2, Orientatio N 8 2,"
                    "CharSet N 8 2, OutPrec N 8 2, ClipPrec N 8 2, Quality N 8 2, PitchFamil N 8 2,"
                    "Wrap C 1, Disattivo C 1, SezioneTD C 2, SezioneCC C 2, +",
                    u, p);
    case 28: return layout("CodFam C 4, Descr C 50, Tipo2 C 1, +", u, p);
    case 32: return layout("CodFam C 4, CodSotFam C 4, Descr C 50, Tipo2 C 1, +", u, p);
    case 33: return layout("CodMag C 4, Descr C 50, +", u, p);
    case 50:
      return layout("CodAnagr C 6, Destinaz C 6, Descr C 40, Indir C 50, Cap C 7, Citta C 30, Descr2 C 40,"
                    "Email C 50, Prov C 2, Zona C 4, Flag C 1, +",
                    u, p);
    case 87:
      return layout("KeyMov C 30, NumOperaz N 10, LetOperaz C 2, TipoDoc C 2, CodCaus C 4, DataMov D 8,"
                    "CodAnagr C 6, TipoAnagr C 1, NumRiga N 4, CodArt C 13, QtaEvasa N 9 2, IdRiga C 4,"
                    "CodArtOrg C 13, Formula N 11 4, Prezzo N 14 4, +",
                    u, p);
    case 111:
      return layout("CodRegio C 2, CodMetro C 3, CodProv C 3, ProgComu C 3, CodComu C 3, Nome C 40,"
                    "NomeTed C 40, CodRipGeo C 1, DesRipGeo C 10, Regione C 20, Metropoli C 20,"
                    "Provincia C 20, Capoluogo C 1, Sigla C 2, +",
                    u, p);
    case 112: return layout("CodRegio C 2, CodMetro C 3, CodProv C 3, Nome C 35, Sigla C 2, +", u, p);
    default: return {};
  }
}

std::vector<KeyDecl> CDICT::GetKey(int n) const {
  if (auto base = CDATADICT::GetKey(n); !base.empty()) return base;
  switch (n) {
    case 12: return keys({"CodTab+Codice", "CodTab+upper(Descri)"});
    case 14: {
      auto k = keys({"Codice", "Upper(RagSoc)+Codice", "FlagCli+Codice", "FlagFor+Codice", "FlagAge+Codice",
                     "FlagVet+Codice", "FlagCli+Upper(RagSoc)+Codice", "FlagFor+Upper(RagSoc)+Codice",
                     "FlagAge+Upper(RagSoc)+Codice", "FlagVet+Upper(RagSoc)+Codice", "Conto", "Partiva"});
      k.push_back({"anag13", "FlagCli+upper(Luogo1)"});
      return k;
    }
    case 39: return emptyKeys(GetKey(14).size());
    case 15: return keys({"BaCodice"});
    case 16: return keys({"IvCodice"});
    case 17: {
      auto k = keys({"CodArt", "Upper(Descr)+CodArt", "kv_d2s(UltimoAcq)", "CodFam+CodSotFam+CodArt", "CodBar",
                     "Fornitore+CodArt"});
      k.push_back({"arti09", "CodArtFor"});
      return k;
    }
    case 18: return keys({"CodBase+strzero(Pos,3)", "CodArt+CodBase", "CodBase+CodArt"});
    case 19: return keys({"cpCodice"});
    case 20: return keys({"CodCaus", "TipoDoc+CodCaus"});
    case 21:
      return keys({"TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr", "TipoDoc+kv_d2s(DataOperaz)",
                   "CodAnagr+TipoDoc+LetOperaz+StrZero(NumOperaz,10)", "Mag1",
                   "TipoDoc+CodAnagr+Destinaz+FlagChiuso+LetOperaz+StrZero(NumOperaz,10)",
                   "CodAgente+fDocC(TipoDoc)+kv_d2s(DataOperaz)+FlagChiuso", "kv_d2s(DataOperaz)",
                   "CodAnagr+kv_d2s(DataOperaz)+TipoDoc+LetOperaz+StrZero(NumOperaz,10)",
                   "CodVett+kv_d2s(DataOperaz)"});
    case 110: return emptyKeys(GetKey(21).size());
    case 22: return movimKeys("movim13");
    case 31:
    case 38: return emptyKeys(GetKey(22).size());
    case 118: return movimKeys("movord13");
    case 23:
      return keys({"CodArt+Serie+Colore+CodMag", "CodMag+CodArt+Serie+Colore", "CodBar",
                   "Scorta()+CodArt+Serie+Colore+CodMag"});
    case 24: return keys({"TipoDoc+UltLet"});
    case 25: return keys({"CodArt+Serie+Colore+CodAnagr", "CodAnagr+CodArt+Serie+Colore"});
    case 26: return keys({"TipoDoc+CodCaus"});
    case 27: return keys({"TipoDoc+CodCaus+Str(Pos,1)+StrZero(Riga,5,1)+StrZero(Colonna,5,1)"});
    case 28: return keys({"CodFam", "Descr"});
    case 32: return keys({"CodFam+CodSotFam"});
    case 33: return keys({"CodMag"});
    case 50: return keys({"CodAnagr+Destinaz"});
    case 87: return keys({"KeyMov+kv_d2s(DataMov)", "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+StrZero(NumRiga,4)"});
    case 111: return keys({"CodProv+CodComu", "CodProv+upper(Nome)", "upper(Nome)", "Sigla+CodComu"});
    case 112: return keys({"CodProv", "upper(Nome)", "Sigla"});
    default: return {};
  }
}

std::vector<xbase::FieldDef> ADDFLAGS(std::vector<xbase::FieldDef> fields, int lenUserId) {
  fields.push_back(fld("FlagMod", 'C', 1));
  fields.push_back(fld("FlagData", 'D', 8));
  fields.push_back(fld("FlagOra", 'C', 8));
  fields.push_back(fld("FlagUsr", 'C', lenUserId));
  fields.push_back(fld("FlagDataI", 'D', 8));
  fields.push_back(fld("FlagOraI", 'C', 8));
  fields.push_back(fld("FlagUsrI", 'C', lenUserId));
  return fields;
}

}  // namespace fondaco::data
