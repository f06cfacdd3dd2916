// What the archive framework needs of the application around it: the tables, the dictionary, the user's
// dialogs, the frame's windows, who the user is and the application-wide views. The application object
// provides it in the program; tests provide a small one over a test installation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "data/dictionary.h"
#include "data/workspace.h"
#include "expr/value.h"
#include "ui/port.h"
#include "ui/windows.h"

namespace fondaco::archive {

class WindowList;
class CWin;

// What the user may do in a module: the access check of the user profiles answers it.
struct AccessRights {
  bool allowed = true, insert = true, modify = true, remove = true;
  bool profile = true;  // the user has a profile of rights (table 7)
};

class CVIEW;
class CWin;

// The edit form and the search form are built by their own parts of the framework; a module asks them
// through these factories (null until they are there).
struct FormFactories {
  std::function<std::unique_ptr<CWin>(CVIEW&, bool append)> edit;
  std::function<std::unique_ptr<CWin>(CVIEW&)> search;
};

// What F11 remembers for F12: the window number and every field's working value (one store for all forms).
struct FieldClipboard {
  int window = 0;
  std::map<std::string, expr::Value> values;  // by upper-case field name
};

class Host {
 public:
  virtual ~Host() = default;
  // The forms every module opens, and the fields F11 copied: the application's, not globals.
  FormFactories& forms() { return forms_; }
  FieldClipboard& fieldClipboard() { return clipboard_; }
  virtual data::Workspace& workspace() = 0;
  virtual const data::CDATADICT& dictionary() = 0;
  virtual ui::UserPort& port() = 0;
  virtual ui::WindowManager& windows() = 0;
  // The open framework windows and the current one (`oApp:aWindows`, `nCurrWin`).
  virtual WindowList& windowList() = 0;
  // The logged-in user id, trimmed, and the user's access level ("MAIN" is the administrator).
  virtual std::string user() const = 0;
  // Amounts shown in euro, and VAT included (application-wide views).
  virtual bool euroView() const { return false; }
  virtual bool vatView() const { return false; }
  virtual int euroDecimals() const { return 2; }
  // Switch the application-wide views: every open window takes the new view.
  virtual void setEuroView(bool on) { (void)on; }
  virtual void setVatView(bool on) { (void)on; }
  // Raised while a view switch is being handed to the open windows, so that it does not come back.
  bool viewGuard = false;
  // The free search asks whether to build a filter or step through the records (`lRicElenco`); without,
  // it steps through them.
  virtual bool searchFilterOffered() const { return true; }
  // The program runs in English (the form's buttons take their English captions).
  virtual bool english() const { return false; }
  // Browse column widths, headings and positions are saved per window (`lModicol`).
  virtual bool saveColumns() const { return true; }
  // Record copy and paste is offered in browses (`lCopyRec`).
  virtual bool recordCopying() const { return false; }
  // Headings are translated (`lLang`) and a management is open: the module opens the translations table.
  virtual bool translating() const { return false; }
  // The maintenance password's salted hash (a setting), checked by the free edit; "" when none is set.
  virtual std::string maintenancePasswordHash() const { return ""; }
  // Free editing unlocked since the program started.
  virtual bool& freeEditUnlocked() = 0;
  // The access check of a module over table `table` for the current user, with the module's active order
  // and filter prefix (a key restriction may allow only some prefixes).
  virtual AccessRights access(int table, const std::string& title, int order, const std::string& filter) {
    (void)table, (void)title, (void)order, (void)filter;
    return {};
  }
  // The company name of the setup data, for listings' headers.
  virtual std::string companyName() const { return ""; }
  // A framework window opened or closed: the application lists it (its window menu, the euro and VAT views
  // shown again in every open window).
  virtual void windowOpened(CWin& w) { (void)w; }
  virtual void windowClosed(CWin& w) { (void)w; }
  // The user's profile: records marked deleted hidden in every browse (`Rt_cancel` "S"), and the row count
  // from which the footer of totals is no longer computed by itself (`Rt_Total`, 0: always).
  virtual bool hideDeleted() { return true; }
  virtual int totalsLimit() { return 0; }
  // The user's local folder (exports are written there), and opening a file with the desktop's program.
  virtual std::string localFolder() const { return "."; }
  virtual bool openDocument(const std::string& path) {
    (void)path;
    return false;
  }
  // The module's listing through the print job: on `destination` (0: the user chooses), into `file` when given
  // (a PDF file), with the browse's own columns when `grid`. False when nothing was printed or the job is not
  // available (the user was told).
  virtual bool printListing(CVIEW& view, int destination, const std::string& file, bool grid);
  // The trace log, and another log of the log folder by name.
  virtual void trace(const std::string& text) = 0;
  virtual void log(const std::string& file, const std::string& text) {
    (void)file;
    trace(text);
  }

 private:
  FormFactories forms_;
  FieldClipboard clipboard_;
};

}  // namespace fondaco::archive
