// The archive module (`CVIEW`): one object over one table that owns a browse, the edit form opened from it,
// a free-search form and a listing, configured by callbacks and never drawing anything itself.
//
// A concrete module sets itself up in its set-up callback, exactly as every module does:
//
//   expr::Value M_FAMIG(Host& host, bool lRetSel, Filter xFiltro, bool lFromMenu) {
//     auto v = CVIEW::make(host, {lRetSel, xFiltro, lFromMenu}, "Tabella famiglie", [](CVIEW& v) {
//       v.aOpen = {"001S", "005S", "003S", "013S", "032S", "028S"};   // the main table last
//       v.bSetBrowse = [](CBROWSE& b, CVIEW&) { ...columns, commands...; return true; };
//       v.WBrowse(64, 14, 60);
//       v.WEdit(65, 0, 70);
//       v.WRicl(66, 0, 70);
//       v.nTipoRep = 3;
//     });
//     return v->Run();
//   }
//
// `Run` builds the module (construction steps 1 to 13), shows its browse and, in selection mode, waits
// until the user picks a row (its value is returned) or leaves (nil).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/browse.h"
#include "archive/host.h"
#include "archive/listing.h"

namespace fondaco::archive {

using Filter = std::variant<std::string, std::function<std::string()>>;

// The three first arguments of every entry function.
struct ViewArgs {
  bool lRetSel = false;     // selection mode
  Filter xFiltro = std::string();  // filter prefix
  bool lFromMenu = true;    // started from the main menu (else from the current window, as its child)
  // What the caller hands to the screen's own rules (the managements screen: the application's hooks).
  std::any context;
};

class CVIEW;

// What a selection returns (bRet): the field of that name on the main table's current record, as stored
// (a text cut to `length` characters when given).
std::function<expr::Value(CVIEW&, CBROWSE&, CWin*)> returnField(std::string field, size_t length = 0);

class CVIEW : public std::enable_shared_from_this<CVIEW> {
 public:
  static std::shared_ptr<CVIEW> make(Host& host, ViewArgs args, std::string title,
                                     std::function<void(CVIEW&)> setView);
  virtual ~CVIEW();
  CVIEW(const CVIEW&) = delete;
  CVIEW& operator=(const CVIEW&) = delete;

  // Builds and runs the module; returns xRet (nil unless a row was picked in selection mode). In selection
  // mode it waits for the pick unless `wait` is false (the pick then acts through bRet alone).
  expr::Value Run(bool wait = true);
  // Whether the browse is open (false when the module showed nothing or was closed).
  bool running() const { return oBrow && !oBrow->lClosed && oBrow->oWnd; }

  // ---- members ----
  std::vector<std::string> aOpen;
  std::vector<data::SavedPosition> aAmb;
  std::vector<std::string> aSTesta;
  std::function<void(CVIEW&)> bSetView;
  std::function<bool(CBROWSE&, CVIEW&)> bSetBrowse;
  std::function<bool(CWin&, CVIEW&)> bSetEdit, bSetRicl;
  std::function<void(CWin&, CVIEW&)> bLabels;
  std::function<bool(Listing&, CVIEW&)> bSetReport;
  std::function<std::unique_ptr<CWin>(CVIEW&)> bEdit;
  std::function<void(CBROWSE&, CVIEW&)> bStampa;
  std::function<expr::Value(CVIEW&, CBROWSE&, CWin*)> bRet;
  std::function<std::string()> bFiltro;
  std::string cFiltro;
  std::string cTesta;
  std::vector<HeaderLine> cSTesta;
  bool lEditing = false, lFinding = false;
  bool lFromMenu = true, lUnico = true, lClose = true, lClip = false;
  bool lRetSel = false;
  std::unique_ptr<CBROWSE> oBrow;
  std::unique_ptr<CWin> oEdit, oRicl;
  std::optional<Listing> oReport;
  int nTipoRep = 1;
  expr::Value xRet, xCargo;
  std::any context;  // from the entry's ViewArgs
  int hWinBr = 0, hWinEd = 0, hWinRl = 0;
  int nHiWinBr = 0, nHiWinEd = 0, nHiWinRl = 0;
  int nLenWinBr = 70, nLenWinEd = 70, nLenWinRl = 70;
  CWin* oParent = nullptr;
  data::OpenList aOpened;  // the tables this module opened

  // ---- methods ----
  bool Open(const std::vector<std::string>& codes = {});
  void Close();
  // The edit form on the current record (or a new one); null when another form was brought to the front,
  // the record could not be locked, or the form refused to open.
  CWin* Edit(bool lAppend);
  // A module that is one record's form (the setup data): its tables opened, the record `recNo` locked and
  // its form shown alone, without a list; closing the form closes the module. Null when the tables, the
  // access check, the record or its lock refused (the user was told).
  // With `insert` the form makes a new record instead (a document's header from its rows' screen).
  CWin* EditAlone(uint32_t recNo, bool insert = false);
  // Whether the module shows something: its list, or the form it shows alone.
  bool showing() const { return running() || (formAlone_ && lEditing); }
  CWin* Ricl();
  // A module without a search form of its own searches with its edit form's inputs, labels and pages.
  void searchLikeTheForm(CWin& search);
  // One field descriptor per field of the main table, with the browse's picture and VAT setting for it.
  FieldList tableFields();
  // The listing definition for the output type; nullopt when bSetReport cancelled it.
  std::optional<Listing> Report(const std::string& cTipo, const std::string& cIni = "", const std::string& cSection = "");
  // The print command (F6): the listing through the print job, the destination asked. `Stampa(6, path, true)`
  // is "Esporta Pdf": the browse's columns to that PDF file.
  bool Stampa(int destination = 0, const std::string& file = "", bool grid = false);
  // A listing column's value for a field of the main table as the list shows it (in euro, with VAT, as the
  // user's views say, when the list has a column of that field; the stored value otherwise), and its picture.
  std::function<expr::Value()> shownValue(const std::string& field, std::string* picture = nullptr);
  // The same for a column of the list: its value through the user's views, and its picture for them.
  std::function<expr::Value()> viewedValue(std::shared_ptr<CEditFld> column, std::string* picture = nullptr);
  void Reset();
  void WBrowse(int number, int rows, int cols) { hWinBr = number, nHiWinBr = rows, nLenWinBr = cols; }
  void WEdit(int number, int rows, int cols) { hWinEd = number, nHiWinEd = rows, nLenWinEd = cols; }
  void WRicl(int number, int rows, int cols) { hWinRl = number, nHiWinRl = rows, nLenWinRl = cols; }
  // Picks the current row (Enter in selection mode): xRet, then the browse closes.
  void Select();
  // Record copy and paste (right-click menu, while the application offers record copying): the selected
  // rows (or the current one) to the shared clipboard, and each copied record inserted through the edit form.
  void Copy();
  void Paste();
  // The maintenance commands of the MAIN user.
  void FreeEdit();
  void SrchRepl();
  void Sum();

  // The main table: the number in the first three characters of the last aOpen entry.
  int mainTable() const;
  Host& host() { return host_; }
  // The rights the access check gave: insert, modify, delete.
  bool canInsert = true, canModify = true, canDelete = true;

 protected:
  CVIEW(Host& host, ViewArgs args, std::string title, std::function<void(CVIEW&)> setView);

 private:
  void addStandardCommands();
  void addClosingCommands();
  Host& host_;
  bool formAlone_ = false;
};

// The maintenance commands (the free edit, a table's repair utilities) are MAIN's, after the maintenance
// password, asked once per program run and checked against its salted digest; the user is told why not.
bool maintenanceAllowed(Host& host);

// The detail panel of a CVIEW2 (`CClip`): the current row's fields, read-only, beside the browse's grid.
class CClip : public CWin, public ui::PanelSource {
 public:
  CClip(Host& host, int number, int rows, int cols, CWin* parent) : CWin(host, Kind::kPanel, number, rows, cols, parent) {}
  // Reads the current record's values into the fields.
  void Reload();
  int lineCount() override { return static_cast<int>(aFields.size()); }
  std::string label(int line) override;
  std::string value(int line) override;
  std::vector<std::string> pages() override { return aPages; }
  int pageOf(int line) override;
  int currentPage() override { return nFolder; }
  void pageChosen(int page) override { nFolder = page; }
  bool wrapped(int line) override;
  int nFolder = 0;  // the page shown (from 0)
};

// A module with a detail panel beside its browse (`CVIEW2`): the panel is made when the browse starts and
// shows the current row again whenever the row changes.
class CVIEW2 : public CVIEW {
 public:
  static std::shared_ptr<CVIEW2> make(Host& host, ViewArgs args, std::string title,
                                      std::function<void(CVIEW2&)> setView);
  // Closes while the panel is still there to save its page and width.
  ~CVIEW2() override { Close(); }
  std::unique_ptr<CClip> oClip;
  std::function<void(CClip&, CVIEW&)> bSetClip;
  int hWinCl = 0, nHiWinCl = 0, nLenWinCl = 30;
  void WClip(int number, int rows, int cols) { hWinCl = number, nHiWinCl = rows, nLenWinCl = cols; }

 private:
  CVIEW2(Host& host, ViewArgs args, std::string title, std::function<void(CVIEW2&)> setView);
  void createPanel();
  void savePanel();
};

}  // namespace fondaco::archive
