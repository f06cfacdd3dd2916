// Every table of the program, declared once: its number, file, folder, whether the year rollover carries it
// and with which routine, its description, its field layout and its index keys in tag order. The dictionary
// answers from these (Struct, GetKey, GetIndex, GetFldPos, GetRelation, the catalogue rows); the relations an
// entry names are written in dictionary_relations.cc. A layout is a list of "Name Type Width [Decimals]" items: the width U is the
// user-id width and P the password width; a final "+" appends the audit fields (FlagMod ... FlagUsrI). A
// table opened under a second number names the table whose file it shares: it has that layout and those
// relations, and declares as many keys, all empty.
#include "data/dictionary.h"

namespace fondaco::data {

namespace {
using R = PathRole;

// One layout for the document rows (movim.dbf) and the rows kept out of the accounts (movord.dbf).
constexpr const char* kRowsLayout =
    "DataMov D 8, CodCaus C 4, Mag1 C 4, Mag2 C 4, CodArt C 13, Descr C 50, UM C 2, Prezzo N 16 4, "
    "Sconto N 6 2, Qta N 12 3, Importo N 16 4, Iva C 5, NumOperaz N 10, LetOperaz C 2, TipoDoc C 2, "
    "CodAnagr C 6, TipoAnagr C 1, CodBar C 13, NumRiga N 4, QtaEvasa N 11 3, FlagEvaso C 1, "
    "Costo N 16 4, Serie C 4, Colore C 4, CodAgente C 6, Provvig N 5 2, Colli N 6, Sconto2 N 6 2, "
    "Sconto3 N 6 2, Destinaz C 6, DescrExt M 10, PesoLordo N 12 3, valSconto N 16 3, "
    "QtaOmaggio N 12 3, AltriCosti N 16 3, TipoDocOrg C 2, LetOperOrg C 2, NumOperOrg N 10, "
    "DatOperOrg D 8, IdRiga C 4, +";

// Their keys, the last tag named after each file.
std::vector<KeyDecl> rowKeys(const char* lastTag) {
  // Gives the same eight keys to movim.dbf and movord.dbf, which share kRowsLayout, so a key added
  // here reaches both files. Only the last tag is named: "movim13" or "movord13", whose number is
  // not its position, which is eighth. Order 1 is 2+2+10+6+4 = 24 characters, and its first 20 are
  // the same expression as order 1 of opera.dbf, so a document's key is the prefix that finds its
  // rows. StrZero keeps numbers in numeric order as text: 9 becomes "0000000009" and sorts before
  // "0000000010". Order 8 has the same prefix but ends in IdRiga, not the row number.
  return {{"", "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+StrZero(NumRiga,4)"},
          {"", "TipoDoc+kv_d2s(DataMov)"},
          {"", "CodArt+Serie+Colore+kv_d2s(DataMov)"},
          {"", "TipoAnagr+CodAnagr+kv_d2s(DataMov)"},
          {"", "TipoDoc+TipoAnagr+CodAnagr+FlagEvaso+StrZero(NumOperaz,10)+StrZero(NumRiga,4)"},
          {"", "CodAnagr+TipoDoc+LetOperaz+StrZero(NumOperaz,10)+StrZero(NumRiga,4)"},
          {"", "CodAnagr+kv_d2s(DataMov)"},
          {lastTag, "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+IdRiga"}};
}
}  // namespace

// Returns the tables that serve the program itself, spread over the Current, Rete, Gest, Help,
// Loc, Setup and Dati folders. The entries do not run in numeric order (8 is followed by 4, then
// 9), so a table has to be found by its number field, not by its place in the vector. Number 12 is
// absent here because it belongs to applicationTables(), and the two lists share one numbering: a
// new table must take a number free in both. Numbers also have to agree with the constants in
// tables.h, which become open codes such as "011S".
const std::vector<TableDef>& systemTables() {
  // Each entry gives number, file, folder, rollover flag, rollover routine, description, layout
  // and keys; an entry with relations then needs a 0 before them, since that place holds the
  // number of a table whose file is shared. Scan.dbf is the only one here carried by the rollover,
  // with its AfterScan routine. Tabfiles, Windows and Setup have an empty key list, so no key can
  // find their records. Field names must fit the ten characters a DBF allows, as RT_messagg just
  // does. Key expressions may differ in case from the layout (Rt_messagg, U_id), because xBase
  // field names ignore case.
  static const std::vector<TableDef> tables = {
      {1, "Tabfiles.dbf", R::Current, false, "", "Tabella dei files",
       "finome C 12, fipath C 40, fifun C 12, fintx01 C 12, fintx02 C 12, fintx03 C 12, fintx04 C 12, "
       "fintx05 C 12, fintx06 C 12, fintx07 C 12, fintx08 C 12, fintx09 C 12, fintx10 C 12, "
       "fintx11 C 12, fintx12 C 12, fintx13 C 12, fintx14 C 12, fintx15 C 12, fintx16 C 12, "
       "fintx17 C 12, fintx18 C 12, fintx19 C 12, fintx20 C 12, fintx21 C 12, fintx22 C 12, "
       "fintx23 C 12, fintx24 C 12, fintx25 C 12, fikey01 C 150, fikey02 C 150, fikey03 C 150, "
       "fikey04 C 150, fikey05 C 150, fikey06 C 150, fikey07 C 150, fikey08 C 150, fikey09 C 150, "
       "fikey10 C 150, fikey11 C 150, fikey12 C 150, fikey13 C 150, fikey14 C 150, fikey15 C 150, "
       "fikey16 C 150, fikey17 C 150, fikey18 C 150, fikey19 C 150, fikey20 C 150, fikey21 C 150, "
       "fikey22 C 150, fikey23 C 150, fikey24 C 150, fikey25 C 150, fipath2 C 40, descriz C 30, "
       "flag C 1, fifun2 C 30",
       {}},
      {2, "AbiFunSp.dbf", R::Rete, false, "", "Abilitazioni funzioni speciali",
       "User C U, CodFun C 10, Abilitato C 1, Descriz C 50, +",
       {{"", "User+upper(CodFun)"}}},
      {3, "Rete.dbf", R::Rete, false, "", "Profili utente",
       "RT_id C U, RT_passw C P, RT_accesso C 1, RT_level C 1, RT_conness N 5, RT_datain D 8, "
       "RT_orain C 8, RT_oraout C 8, RT_gest C 4, RT_messagg C 50, RT_nome C 20, RT_cancel C 1, "
       "RT_euro C 1, TimerBrw N 4, Email C 50, RT_Total N 6, +",
       {{"", "RT_id+RT_passw"},
        {"", "Rt_messagg"}}, 0, relations::profiles},
      {7, "Usergrp.dbf", R::Rete, false, "", "Tabella permessi",
       "USER_ID C U, USER_GRP C 1, USER_VIS C 1, USER_INS C 1, USER_MOD C 1, USER_DEL C 1, USER_MAN C 1",
       {{"", "USER_ID"}}, 0, relations::rights},
      {8, "Userabil.dbf", R::Rete, false, "", "Tabella accessi",
       "U_ID C U, U_AREA N 3, U_DESCRI C 30, U_VIS C 1, U_INS C 1, U_MOD C 1, U_DEL C 1, "
       "LenFiltro N 2, U_Filters C 60, CntFiltro C 60",
       {{"", "U_id+str(U_area)"}}},
      {4, "Gest.dbf", R::Gest, false, "", "Tabella gestioni",
       "Gest C 4, Descr C 20, Anno N 4, User_grp C 1, +",
       {{"", "User_grp+Gest+str(Anno,4)"},
        {"", "Gest+str(Anno,4)+User_grp"}}},
      {9, "Help.dbf", R::Help, false, "", "Tabella help",
       "HELPWIN N 3, HELPFLD C 10, HELPTEXT M 10",
       {{"", "str(Helpwin,3)+HelpFld"}}},
      {5, "Windows.dbf", R::Loc, false, "", "Tabella finestre",
       "Row N 2, Col N 2, Descri C 40, Color1 C 10, Color2 C 10, Color3 C 10, Color4 C 10, "
       "Color5 C 20, Top N 4, Left N 4, Bottom N 4, Right N 4, Bar N 1, Folder N 2, ColWin1f N 10, "
       "ColWin1b N 10, ColWin2f N 10, ColWin2b N 10, ColWin3f N 10, ColWin3b N 10, ColWin4f N 10, "
       "ColWin4b N 10, ColWin5f N 10, ColWin5b N 10, Totali C 1, ClipWidth N 3",
       {}},
      {6, "Wincols.dbf", R::Loc, false, "", "Tabella colonne",
       "Window N 4, Nome C 40, Descrizio C 40, PosCol N 3, Width N 4, ColWin1f N 10, ColWin1b N 10, "
       "ColWin2f N 10, ColWin2b N 10",
       {{"", "strzero(Window,4)+Nome"}}},
      {13, "Setup.dbf", R::Setup, false, "", "Tabella setup",
       "DGINTESTA C 33, DGDITTA C 90, DGFISIND C 90, DGFISCAP C 5, DGFISCIT C 30, DGFISPRO C 2, "
       "DGFISCOD C 16, DGFISPIV C 11, DGTELEFO C 30, DGEmail C 50, MailPec C 50, CausProd1 C 4, "
       "CausProd2 C 4, CausZero C 4, CausIniz C 4, CausOrdc C 4, CausOrdf C 4, PrnFax C 50, "
       "ScortaMin C 1, AutoList C 1, WebMaster C 40, MailDirez C 40, MailMitte C 40, SmtpServ C 30, "
       "SmtpUser C 30, SmtpPass C 30, SmtpPort C 30",
       {}},
      {11, "Scan.dbf", R::Dati, true, "AfterScan(nOld,nNew,lFor)", "Tabella allegati",
       "NomeDbf C 12, KeyVal C 100, NomeCampo C 10, Descriz C 60, NomeFile C 20, PathFile C 100, "
       "FileType C 5, Tipo C 80, Riga N 6, +",
       {{"", "NomeDbf+Keyval+NomeCampo+str(Riga)"},
        {"", "left(NomeFile,8)"}}},
      {10, "Language.dbf", R::Gest, false, "", "Tabella traduzioni",
       "Lang C 2, WinNo N 4, Name C 50, Descr C 50, +",
       {{"", "Lang+strzero(WinNo,4)+Name"}}},
  };
  // The reference points to a function-local static, so it stays valid until the program ends, and
  // later calls return the same vector without building it again. The first call builds it, and
  // the language makes that happen once even when several threads arrive together. Because the
  // vector is const, callers can keep pointers to its entries: no insertion will ever move them.
  return tables;
}

// Returns the tables of a management, which are all in the Dati folder. Fields that link tables
// need equal widths, because keys are joined text and children are found by a prefix. CodArt is C
// 13 in artic, movim, situa, forsi and compo; widening it in artic alone would make a longer
// prefix that no longer lines up with "CodArt+Serie+Colore+..." in the others. The same holds for
// the six characters of Codice in anagr and CodAnagr elsewhere, and for the four of CodMag and
// Mag1. Change such a width in every layout that carries the code.
const std::vector<TableDef>& applicationTables() {
  // Numbers 39, 110, 38 and 31 open a file a second time: they pass a null layout and no keys, and
  // name the owner (14, 21, 22, 22) in the ninth item. Their rollover flag is false, so a shared
  // file is marked once, under its owner. Table 118 is different: movord.dbf is a file of its own
  // that merely reuses the row layout. Key position matters more than tag name, as relations pick
  // an order by number: "arti09" is the seventh key of artic, so inserting a key before it shifts
  // the orders that follow.
  static const std::vector<TableDef> tables = {
      {12, "tabelle.dbf", R::Dati, true, "", "Tabelle generiche",
       "Codtab C 2, Codice C 13, Descri C 60, +",
       {{"", "CodTab+Codice"},
        {"", "CodTab+upper(Descri)"}}},
      {14, "anagr.dbf", R::Dati, true, "AfterAnag(nOld,nNew,lFor)", "tabella Clienti/Fornitori/Agenti",
       "Codice C 6, Categoria N 1, RagSoc C 50, Pdc C 50, PartIva C 18, CodFisc C 16, Indirizzo1 C 40, "
       "Luogo1 C 40, Prov1 C 2, Cap1 C 7, Indirizzo2 C 40, Luogo2 C 40, Prov2 C 2, Cap2 C 7, "
       "Telefono1 C 20, Telefono2 C 20, Fax C 20, Email C 50, Pagamento N 3, Agente C 6, Banca N 3, "
       "Provvig N 5 2, RitAcc N 5 2, Conto C 9, Iva C 5, Sconto N 5 2, Note M 10, FlagCli C 1, "
       "FlagFor C 1, FlagAge C 1, FlagVet C 1, Etichette C 1, Listino C 6, NoteCom1 C 40, "
       "NoteCom2 C 40, RagSoc2 C 50, www C 40, Porto C 4, CodVett C 6, Titolo C 10, Cellulare C 15, "
       "IntraCom C 1, IvaFor C 5, Disattivo C 1, CodMag C 4, MailPec C 50, Nazione C 3, Nazione2 C 2, "
       "CodEori C 15, CodLotte C 8, FlagPFis C 1, +",
       {{"", "Codice"},
        {"", "Upper(RagSoc)+Codice"},
        {"", "FlagCli+Codice"},
        {"", "FlagFor+Codice"},
        {"", "FlagAge+Codice"},
        {"", "FlagVet+Codice"},
        {"", "FlagCli+Upper(RagSoc)+Codice"},
        {"", "FlagFor+Upper(RagSoc)+Codice"},
        {"", "FlagAge+Upper(RagSoc)+Codice"},
        {"", "FlagVet+Upper(RagSoc)+Codice"},
        {"", "Conto"},
        {"", "Partiva"},
        {"anag13", "FlagCli+upper(Luogo1)"}}, 0, relations::parties},
      {39, "anagr.dbf", R::Dati, false, "", "tabella Vettori",
       nullptr, {}, 14},
      {17, "artic.dbf", R::Dati, true, "AfterArti(nOld,nNew,lFor)", "tabella articoli",
       "CodArt C 13, CodFam C 4, CodSotFam C 4, UM C 2, Descr C 50, Descr2 C 50, CodIva C 5, "
       "PrezzoAcq N 13 3, Ricarico1 N 6 2, Ricarico2 N 6 2, Ricarico3 N 6 2, Prezzo1 N 13 3, "
       "Prezzo2 N 13 3, Prezzo3 N 13 3, Sconto1 N 5 2, Sconto2 N 5 2, Sconto3 N 5 2, CodConf C 13, "
       "QtaConf N 9 2, CodBar C 13, Esis N 11 2, Ordi N 11 2, Impe N 11 2, Esis1 N 11 2, Ordi1 N 11 2, "
       "Impe1 N 11 2, Serie C 4, Colore C 4, TempiCons N 4, Conto C 9, CosMedio N 13 3, Provvig N 5 2, "
       "Disattivo C 1, UltimoAcq D 8, Descr3 C 50, Fornitore C 6, FlagVeloce C 1, FlagDes2 C 1, "
       "Marca C 10, Etichette C 1, CodArtFor C 13, FlagColli C 1, PesoKg N 8 2, Tipo2 C 1, +",
       {{"", "CodArt"},
        {"", "Upper(Descr)+CodArt"},
        {"", "kv_d2s(UltimoAcq)"},
        {"", "CodFam+CodSotFam+CodArt"},
        {"", "CodBar"},
        {"", "Fornitore+CodArt"},
        {"arti09", "CodArtFor"}}, 0, relations::articles},
      {21, "opera.dbf", R::Dati, true, "AfterDocum(nOld,nNew,lFor)", "Archivio documenti",
       "NumOperaz N 10, LetOperaz C 2, TipoDoc C 2, CodCaus C 4, DataOperaz D 8, CodAnagr C 6, "
       "Mag1 C 4, Mag2 C 4, TotMerce N 16 4, TotImponib N 16 4, TotIva N 16 4, TotFattura N 16 4, "
       "SpeseIva N 16 4, CodSpeIva C 5, SpeseInc N 16 4, CodSpeInc C 5, NoIva N 16 3, Impon1 N 16 4, "
       "Impon2 N 16 4, Impon3 N 16 4, Impon4 N 16 4, Impon5 N 16 4, Iva1 C 5, Iva2 C 5, Iva3 C 5, "
       "Iva4 C 5, Iva5 C 5, Imposta1 N 16 4, Imposta2 N 16 4, Imposta3 N 16 4, Imposta4 N 16 4, "
       "Imposta5 N 16 4, Acconto N 16 4, FlagChiuso C 1, FlagStamp C 1, CodPagam N 3, CodBanca N 3, "
       "TraspCura N 1, DataPart D 8, Luogo C 40, Indirizzo C 40, Cap C 7, NumColli N 6, Aspetto C 30, "
       "RitAcc N 7 3, ImpRitAcc N 16 4, CodAgente C 6, Provvig N 5 2, Note1 C 70, Note2 C 70, "
       "ScontoP N 6 2, ScontoV N 16 4, TipoAnagr C 1, CodVett C 6, TotProvv N 16 4, OraPart C 5, "
       "PesoKg N 10 2, TotCosto N 16 4, Operatore C U, FlagContab C 1, Codiva C 5, CauTrasp C 30, "
       "Porto C 4, DataReg D 8, DataCons D 8, OraCons C 5, LetteRif C 2, Riferim C 15, DataRif D 8, "
       "RifOrdin C 15, RifFornit C 30, DataRicFt D 8, Commessa C 100, CIG C 15, CUP C 15, "
       "RifXmlFile C 28, DataSald D 8, Destinaz C 6, CenCosto C 6, valSconto N 15 4, Valuta C 4, "
       "Cambio N 10 4, Lingua C 2, PesoNetto N 11 2, CausaleRA C 2, FlagFE C 1, +",
       {{"", "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr"},
        {"", "TipoDoc+kv_d2s(DataOperaz)"},
        {"", "CodAnagr+TipoDoc+LetOperaz+StrZero(NumOperaz,10)"},
        {"", "Mag1"},
        {"", "TipoDoc+CodAnagr+Destinaz+FlagChiuso+LetOperaz+StrZero(NumOperaz,10)"},
        {"", "CodAgente+fDocC(TipoDoc)+kv_d2s(DataOperaz)+FlagChiuso"},
        {"", "kv_d2s(DataOperaz)"},
        {"", "CodAnagr+kv_d2s(DataOperaz)+TipoDoc+LetOperaz+StrZero(NumOperaz,10)"},
        {"", "CodVett+kv_d2s(DataOperaz)"}}, 0, relations::documents},
      {110, "opera.dbf", R::Dati, false, "", "Tabella stampa documenti",
       nullptr, {}, 21},
      {22, "movim.dbf", R::Dati, true, "AfterMovim(nOld,nNew,lFor)", "Archivio movimenti",
       kRowsLayout,
       rowKeys("movim13"), 0, relations::rows},
      {38, "movim.dbf", R::Dati, false, "", "Archivio movimenti 2",
       nullptr, {}, 22},
      {31, "movim.dbf", R::Dati, false, "", "Archivio movimenti 3",
       nullptr, {}, 22},
      {118, "movord.dbf", R::Dati, true, "AfterMovim(nOld,nNew,lFor)", "Archivio movimenti no contab.",
       kRowsLayout,
       rowKeys("movord13")},
      {50, "destinaz.dbf", R::Dati, true, "AfterDest(nOld,nNew,lFor)", "Destinazioni diverse",
       "CodAnagr C 6, Destinaz C 6, Descr C 40, Indir C 50, Cap C 7, Citta C 30, Descr2 C 40, "
       "Email C 50, Prov C 2, Zona C 4, Flag C 1, +",
       {{"", "CodAnagr+Destinaz"}}, 0, relations::destinations},
      {19, "pagam.dbf", R::Dati, true, "", "tabella tipi di pagamento",
       "cpCodice N 3, cpDescri C 30, cpTipo C 4, cpFrazio N 2, cpFr01 N 6 2, cpGg01 N 3, cpFr02 N 6 2, "
       "cpGg02 N 3, cpFr03 N 6 2, cpGg03 N 3, cpFr04 N 6 2, cpGg04 N 3, cpFr05 N 6 2, cpGg05 N 3, "
       "cpFr06 N 6 2, cpGg06 N 3, cpFr07 N 6 2, cpGg07 N 3, cpFr08 N 6 2, cpGg08 N 3, cpFr09 N 6 2, "
       "cpGg09 N 3, cpFr10 N 6 2, cpGg10 N 3, cpFr11 N 6 2, cpGg11 N 3, cpFr12 N 6 2, cpGg12 N 3, "
       "cpStart C 2, PiuGiorni N 3, +",
       {{"", "cpCodice"}}},
      {20, "causa.dbf", R::Dati, true, "", "tabella causali di movimento",
       "TipoDoc C 2, CodCaus C 4, Descr C 70, qInizEsis1 C 1, qInizOrdi1 C 1, qInizImpe1 C 1, "
       "qOrdi C 1, qImpe C 1, qIn C 1, qOut C 1, vInizEsis1 C 1, vInizOrdi1 C 1, vInizImpe1 C 1, "
       "vOrdi C 1, vImpe C 1, vIn C 1, vOut C 1, Mag1 C 4, Mag2 C 4, Flag2 C 1, TipoVal N 1, "
       "FlagProd C 1, CauProd C 4, FlagVend C 1, FlagDflt C 1, TipoDocAde C 4, +",
       {{"", "CodCaus"},
        {"", "TipoDoc+CodCaus"}}},
      {33, "magaz.dbf", R::Dati, true, "", "tabella magazzini",
       "CodMag C 4, Descr C 50, +",
       {{"", "CodMag"}}, 0, relations::warehouses},
      {28, "famig.dbf", R::Dati, true, "", "tabella Famiglie",
       "CodFam C 4, Descr C 50, Tipo2 C 1, +",
       {{"", "CodFam"},
        {"", "Descr"}}, 0, relations::families},
      {32, "sotto.dbf", R::Dati, true, "", "tabella Sottofamiglie",
       "CodFam C 4, CodSotFam C 4, Descr C 50, Tipo2 C 1, +",
       {{"", "CodFam+CodSotFam"}}},
      {24, "ultnu.dbf", R::Dati, true, "", "tabella ultimi numeri di documento",
       "TipoDoc C 2, UltLet C 2, UltNum N 10, +",
       {{"", "TipoDoc+UltLet"}}},
      {16, "taiva.dbf", R::Dati, true, "", "tabella codici IVA",
       "ivCodice C 5, ivDescri C 30, ivaFlag N 1, ivAliquota N 5 2, Natura C 5, +",
       {{"", "IvCodice"}}},
      {26, "stam1.dbf", R::Dati, true, "", "Setup stampa documenti",
       "TipoDoc C 2, CodCaus C 4, Descriz C 40, LenTesta N 5 1, LenCorpo N 3, LenPiede N 3, "
       "Fincatura C 40, Printer C 40, Copie N 2, Lingua C 3, DefModulo C 1, Testa2 C 1, LenTesta2 N 3, "
       "LenCorpo2 N 3, Finca2 C 40, ChainTD C 2, ChainCC C 4, DisAttivo C 1, +",
       {{"", "TipoDoc+CodCaus"}}, 0, relations::layouts},
      {27, "stam2.dbf", R::Dati, true, "", "Setup stampa documenti (campi)",
       "TipoDoc C 2, CodCaus C 4, Pos N 1, Riga N 5 1, Colonna N 5 1, Area N 3, Campo N 3, "
       "FldName C 15, FldPicture C 25, Formula C 99, Euro C 1, Font C 20, Height N 7 2, Width N 7 2, "
       "Weight N 7 2, Bold C 1, Italic C 1, UnderLine C 1, StrikeOut C 1, Color N 10, InpHeight N 8 2, "
       "InpWidth N 8 2, Escapement N 8 2, Orientatio N 8 2, CharSet N 8 2, OutPrec N 8 2, "
       "ClipPrec N 8 2, Quality N 8 2, PitchFamil N 8 2, Wrap C 1, Disattivo C 1, SezioneTD C 2, "
       "SezioneCC C 2, +",
       {{"", "TipoDoc+CodCaus+Str(Pos,1)+StrZero(Riga,5,1)+StrZero(Colonna,5,1)"}}},
      {23, "situa.dbf", R::Dati, true, "AfterSitua(nOld,nNew,lFor)", "situazione di magazzino",
       "CodArt C 13, CodMag C 4, QInizEsis N 13 3, QInizOrdi N 13 3, QInizImpe N 13 3, QOrdi N 13 3, "
       "QImpe N 13 3, QIn N 13 3, QOut N 13 3, VInizEsis N 15 3, VInizOrdi N 15 3, VInizImpe N 15 3, "
       "VOrdi N 15 3, VImpe N 15 3, VIn N 15 3, VOut N 15 3, ScortaMin N 11 3, VPrMedio N 14 3, "
       "VPrUltim N 14 3, VPrFifo N 14 3, VPrLifo N 14 3, CodBar C 13, Serie C 4, Colore C 4, "
       "UltData D 8, VPrPreced N 14 3, +",
       {{"", "CodArt+Serie+Colore+CodMag"},
        {"", "CodMag+CodArt+Serie+Colore"},
        {"", "CodBar"},
        {"", "Scorta()+CodArt+Serie+Colore+CodMag"}}},
      {25, "forsi.dbf", R::Dati, true, "", "Articoli per clienti/fornitori",
       "CodArt C 13, CodAnagr C 6, qInizEsis N 12 3, qInizOrdi N 12 3, qInizImpe N 12 3, qOrdi N 12 3, "
       "qImpe N 12 3, qIn N 12 3, qOut N 12 3, vInizEsis N 15 3, vInizOrdi N 15 3, vInizImpe N 15 3, "
       "vOrdi N 15 3, vImpe N 15 3, vIn N 15 3, vOut N 15 3, TipoAnagr C 1, CodBar C 13, Serie C 4, "
       "Colore C 4, vPrUltim N 14 3, vPrMedio N 14 3, UltData D 8, vPrPreced N 14 3, +",
       {{"", "CodArt+Serie+Colore+CodAnagr"},
        {"", "CodAnagr+CodArt+Serie+Colore"}}},
      {18, "compo.dbf", R::Dati, true, "", "tabella componenti",
       "CodBase C 13, Pos N 3, CodArt C 13, Qta N 11 4, QtaCollo N 11 4, +",
       {{"", "CodBase+strzero(Pos,3)"},
        {"", "CodArt+CodBase"},
        {"", "CodBase+CodArt"}}},
      {15, "banch.dbf", R::Dati, true, "", "tabella Banche",
       "baCodice N 3, baDescri C 30, bAgenzia C 30, baPiazza C 30, baCodSot C 20, baABI C 5, "
       "baCAB C 5, baCIN C 2, baIBAN C 27, baContab C 9, baSwift C 15, CodPagam N 3, +",
       {{"", "BaCodice"}}},
      {87, "evasioni.dbf", R::Dati, false, "", "Dettaglio evasioni documenti",
       "KeyMov C 30, NumOperaz N 10, LetOperaz C 2, TipoDoc C 2, CodCaus C 4, DataMov D 8, "
       "CodAnagr C 6, TipoAnagr C 1, NumRiga N 4, CodArt C 13, QtaEvasa N 9 2, IdRiga C 4, "
       "CodArtOrg C 13, Formula N 11 4, Prezzo N 14 4, +",
       {{"", "KeyMov+kv_d2s(DataMov)"},
        {"", "TipoDoc+LetOperaz+StrZero(NumOperaz,10)+CodAnagr+StrZero(NumRiga,4)"}}},
      {111, "Comuni.dbf", R::Dati, true, "", "Tabella dei Comuni Italiani",
       "CodRegio C 2, CodMetro C 3, CodProv C 3, ProgComu C 3, CodComu C 3, Nome C 40, NomeTed C 40, "
       "CodRipGeo C 1, DesRipGeo C 10, Regione C 20, Metropoli C 20, Provincia C 20, Capoluogo C 1, "
       "Sigla C 2, +",
       {{"", "CodProv+CodComu"},
        {"", "CodProv+upper(Nome)"},
        {"", "upper(Nome)"},
        {"", "Sigla+CodComu"}}},
      {112, "Province.dbf", R::Dati, true, "", "Tabella province italiane",
       "CodRegio C 2, CodMetro C 3, CodProv C 3, Nome C 35, Sigla C 2, +",
       {{"", "CodProv"},
        {"", "upper(Nome)"},
        {"", "Sigla"}}},
  };
  // As with the system tables, this is one constant vector that lives until the program ends. Two
  // keys above call functions instead of reading fields alone: fDocC(TipoDoc) in opera.dbf and
  // Scorta() in situa.dbf. Whatever builds or updates those indexes must be able to evaluate them,
  // and a change in what they return leaves existing index entries out of step until they are
  // rebuilt. In stam2.dbf, StrZero(Riga,5,1) turns 7.5 into "007.5", so fractional positions sort
  // correctly too.
  return tables;
}

}  // namespace fondaco::data
