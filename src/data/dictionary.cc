// The data dictionary's catalogue and keys.
#include "data/dictionary.h"

#include <cstdio>

#include "base/codepage.h"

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
  if (n == 1) {
    std::vector<xbase::FieldDef> f{fld("finome", 'C', 12), fld("fipath", 'C', 40), fld("fifun", 'C', 12)};
    char name[32];
    for (int i = 1; i <= 25; ++i) {
      std::snprintf(name, sizeof name, "fintx%02d", i);
      f.push_back(fld(name, 'C', 12));
    }
    for (int i = 1; i <= 25; ++i) {
      std::snprintf(name, sizeof name, "fikey%02d", i);
      f.push_back(fld(name, 'C', 150));
    }
    f.push_back(fld("fipath2", 'C', 40));
    f.push_back(fld("descriz", 'C', 30));
    f.push_back(fld("flag", 'C', 1));
    f.push_back(fld("fifun2", 'C', 30));
    return f;
  }
  return {};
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

int CDATADICT::GetFldLen(int n, std::string_view field) const {
  int pos = GetFldPos(n, field);
  return pos == 0 ? 0 : Struct(n)[pos - 1].width;
}

int CDATADICT::GetFldPos(int n, std::string_view field) const {
  auto layout = Struct(n);
  for (size_t i = 0; i < layout.size(); ++i) {
    if (sameName(layout[i].name, field)) return static_cast<int>(i) + 1;
  }
  return 0;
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
  return CDATADICT::Struct(n);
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
