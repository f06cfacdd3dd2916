// The application object `oApp` (class CAPP): the logged-in user, the current management, the path templates
// of every data folder, the settings file, the data dictionary, the fonts, the main frame and the per-table
// owner lists. It runs the program from start to exit: settings, dictionary, catalogue, frame, timers,
// post-update tasks and self-update. It knows the user interface only through the ui::Toolkit interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/presence.h"
#include "data/workspace.h"
#include "shell/app_settings.h"
#include "shell/main_menu.h"
#include "shell/ini_file.h"
#include "shell/messages.h"
#include "shell/self_update.h"
#include "shell/tracelog.h"
#include "ui/frame.h"

namespace fondaco::shell {

using expr::List;

// KV_CALLEDFROM: whether a function of that name (or, not exact, whose name contains the text, any case) is a
// caller in the current call stack, as the platform can name its functions.
bool KV_CALLEDFROM(std::string_view name, bool exact = true);

// An open framework window as the application object lists it.
struct AppWindow {
  int number = 0;             // framework window number
  std::string className;      // "CBROWSE2", "CEDIT", ...
  std::function<void()> redisplay;  // shows its amounts again (euro or VAT view changed)
  const void* window = nullptr;     // the framework window it stands for
};

class CAPP {
 public:
  // CAPP:New: the program's configuration (read-only from here on), then the settings file `iniFile` of the
  // current folder. A newer program in [Path] Exe starts the self-update at once (updating() then tells the
  // caller to end).
  CAPP(ui::Toolkit& toolkit, AppSettings settings = {}, std::string title = "Fondaco",
       std::string iniFile = "setup.ini", const std::string& commandLineUser = "");
  ~CAPP();
  CAPP(const CAPP&) = delete;
  CAPP& operator=(const CAPP&) = delete;

  // Runs the program until the main frame closes; returns the process's exit code.
  int Start(const std::string& cUser, const std::string& cPassword, const std::string& cWallpaper = "");
  void Init();
  void AfterShow();
  void BrowRefresh();
  void NetControl();
  // Self-update from the shared program folder; true when the update was started (the program must end).
  bool CtrlVersion(const std::string& cExeDir);
  // Post-update tasks, when forced or when [Settings] Aggiorna is "SI".
  void CtrlUpdate(bool lForce = false);
  void ImpostaFont();
  void Intesta(const std::string& text);
  void Intesta() { Intesta(cTesta); }
  bool Euro(std::optional<bool> on = std::nullopt);
  bool Iva(std::optional<bool> on = std::nullopt);
  AppWindow* GetWin(int number);
  bool IsWndOpen(int number) { return GetWin(number) != nullptr; }
  void Manutenz(bool lNoAsk = false);
  void Compatta(bool lNoAsk = false);
  // EXIT: the close callback, the logout, and the frame closed; returns true (the frame may close).
  bool EXIT();
  // The main menu's entries the application object runs itself, by label: the maintenance, the font, the
  // version box, the support page, the calculator and "Termina". The program adds its screens to them.
  MenuActions standardMenuActions();
  // AbilitaMenu: every entry that waited for a management is enabled (the first selection of one).
  void AbilitaMenu();
  // SeleGest: the management of that code and year becomes current: the paths switch to its folder, the
  // other windows close (`bCloseChildren`), tables of the previous management still open are closed and
  // logged to "fileOpen.log", the status line and the menu follow, its tables are verified and created
  // when `verify` (default records when `fill`), its setup table gives the caption, then `bInitGest`.
  bool SeleGest(const std::string& code, int year, bool verify, bool fill = true);
  std::function<void()> bCloseChildren;
  // The very first management was written: the ready-made base tables of "$xDATI\base\" are offered and,
  // when taken, copied into its folder and indexed. Returns how many files were copied.
  int FirstGest();
  // What a stopped program left half done in `folder` (the journal of an upgrade or a restore) is finished or
  // taken back, with `presence` held exclusively on `lockFolder` meanwhile, and the user told. False, with the
  // reason told, when something is pending there and others are inside: nobody may work there until it is done.
  bool recoverInterrupted(const std::string& folder, data::PresenceLock& presence, const std::string& lockFolder);
  // Every table this program holds closed (before a whole installation's files are replaced).
  void closeAllTables();
  // Marks a killed maintenance left on the profiles: cleared for every management nobody is inside.
  void clearStaleMarks();
  // The data folder of the management of that code (the current one's for an empty code).
  std::string dataFolderOf(const std::string& code) const;
  // The diagnostic of a management held by a maintenance: "A T T E N Z I O N E: " and what the user's own
  // profile is marked with.
  std::string heldDiagnostic();
  // AggSyst: the tables of the shared system folder (2 to 4, 7 to 10) and of the user's folder (5, 6) whose
  // layouts differ from the dictionary upgraded like a management's (data/upgrade.h). The shared ones only
  // while no other program runs on the installation. What failed, or kept its old copy, goes to `report`.
  bool AggSyst(std::vector<std::string>* report = nullptr);
  // SetDefault: the code becomes [Settings] DefGest for every user (asked first).
  void SetDefault(const std::string& code);
  // INFO: the version box, with the release made from the program file's date.
  void INFO();
  // "Calcolatrice": the desktop's calculator, or the program's own (plain arithmetic) when there is none.
  void Calcolatrice();

  // A path template expanded with the application's names and turned into a file system path.
  std::string fullPath(const std::string& templ) const;
  // The value of a name used in path templates: an application-wide variable, else a member.
  std::optional<std::string> nameValue(std::string_view name) const;
  void setPublic(const std::string& name, std::string value);

  // Writes a trace record (TRACELOG) in the log folder.
  void TRACELOG(const std::vector<expr::Value>& values, std::string_view file = "Trace.log",
                CallSite where = CallSite::current()) const;
  void traceText(const std::string& text, CallSite where = CallSite::current()) const;

  // TRACELOGNEW: a trace record of the list's elements.
  void TRACELOGNEW(const List& values, std::string_view file, CallSite where = CallSite::current()) const {
    TRACELOG(values, file, where);
  }
  // ED_LOG: opens a log of the log folder with the desktop's text editor, or says "Log non presente.".
  void ED_LOG(const std::string& file);
  // KV_STARTDOC: opens a file or folder with its associated program, or says "File non trovato: " and the name.
  bool KV_STARTDOC(const std::string& path);
  // KV_TONO: three tones, 300 Hz for 1 tick, 499 Hz for 5 ticks, 700 Hz for 5 ticks (a tick is 1/18.2 s).
  void KV_TONO();
  // GETLOCDIR: the full path of the user's local folder: [Path] Loc when set, else the current folder and the
  // expanded local-folder template.
  std::string GETLOCDIR() const;

  ui::Toolkit& toolkit() { return toolkit_; }
  // The dialogs of the program: the toolkit's, with every open table's position kept across each one (a
  // timer may move a table while a dialog waits).
  ui::UserPort& port();
  ui::Frame* frame() { return oWnd.get(); }
  bool updating() const { return updating_; }
  LogBook& log() { return log_; }
  // The fonts as the frame uses them.
  const ui::FontSpec& font() const { return oFont; }
  // The program's configuration, as the entry point gave it.
  const AppSettings& settings() const { return settings_; }

  // ---- members, with the names the whole program uses ----
  std::string User, Password, cLevel, cUsrGrp, cLocale, cIniFile, cTesta, cMainDir, cLang = "IT";
  std::string xDATI = "DATI", xSYSTEM = "GEST", xGEST = "    ", xANNO = "    ", xGESTNEW = "    ",
              xANNONEW = "    ";
  std::string PathRete = "$xSYSTEM\\", PathGest = "$xSYSTEM\\", PathHelp = "$xSYSTEM\\",
              PathSetup = "$xDATI\\$xGEST\\", PathDati = "$xDATI\\$xGEST\\", PathLoc = "$cLocale\\",
              PathComu = "$xDATI\\COMUNI\\", PathNew = "$xDATI\\$xGESTNEW\\", PathAllega = "$xDATI\\$xGEST\\DOCS\\",
              PathAllSito = "$xDATI\\$xGEST\\DOCS_SITO\\", PathLog;
  IniFile oIni;
  data::OpenList aOpen;  // the library tables the application holds open
  std::vector<AppWindow> aWindows, aChilds;
  // Callbacks of the program (set by the entry point).
  std::function<void(CAPP&, const std::string& user, const std::string& group)> bInit;
  std::function<void(CAPP&)> bInitGest;
  std::function<void()> bFirstGest;
  // KV_AUTOANNO: the management made current after the frame shows (when the program sets lAutoAnno).
  std::function<bool()> bAutoAnno;
  std::function<bool()> bBeforeUpd;
  std::function<void(const std::string& gest, const std::string& args)> bAfterUpd;
  // The post-update upgrade of the tables of every management whose file names match the pattern ("*": all),
  // to the dictionary's layouts (a table number and field names: only where those fields are missing); true
  // when every one was upgraded. None: the upgrade stays pending.
  std::function<bool(const std::string& pattern, int table, const std::vector<std::string>& fields)> bUpgrade;
  std::function<void()> bOnClose;
  // The users log in against their profiles (the program sets it; without it the start runs as the user
  // it was given, as the application object's own tests do). `cPasswordDigest` is what the password typed at
  // login is stored as: the program keeps no password as typed.
  bool lLogin = false;
  std::string cPasswordDigest;
  // The main menu's drop-down menus (built by the main menu; "Servizio" gets the maintenance entries).
  // The menu (MAINMENU, see main_menu.h), asked once after the login; none: the entries this object runs.
  std::function<std::vector<std::pair<std::string, std::vector<ui::MenuCommand>>>(CAPP&)> aMenu;
  // The focused browse's reload, provided by the archive framework.
  std::function<void()> bBrowRefresh;
  // Set while a listing runs: the periodic browse refresh waits (it would move the tables under the report).
  bool lRefreshPaused = false;
  bool lEuro = false, lIva = false;  // amounts shown in euro, VAT included (switched by the user)
  int nStep = 1;  // the progress granularity of index builds
  bool managementSelected = false;  // a management has been made current in this run
  // This program's presence in the current management (asked by backups, restores, deletions, upgrades).
  data::PresenceLock oPresence;
  // This program's presence on the installation (the shared system folder), asked by AggSyst.
  data::PresenceLock oSystemPresence;
  int nDecimals = 3;  // decimals shown by default
  ui::FontSpec oFont, oFont2{"Arial", 12}, oFont3{"Courier New", 10};
  std::string cWallpaper;  // the wallpaper in use, "" for none
  std::unique_ptr<data::CDATADICT> oData;
  // The table slots and their access operations; its owner lists are `oApp:aOpenDbf`. Made by Start, once
  // the catalogue is written.
  std::unique_ptr<data::Workspace> oDb;
  std::unique_ptr<ui::Frame> oWnd;
  // The program file (for the catalogue's age and the self-update); the running executable by default.
  std::string cProgramFile;
  // Builds the data dictionary instead of CDICT/CDATADICT (a customer's own dictionary; tests).
  std::function<std::unique_ptr<data::CDATADICT>(const data::PathTemplates&, int lenUserId, int lenUserPwd)>
      makeDictionary;
  // What is wrong with the program's screens against the dictionary (fields, window numbers, orders): checked
  // at start right after the tables' definitions; a fault stops the start naming the screen and the field.
  std::function<std::vector<std::string>(const data::CDATADICT&)> bVerifyScreens;
  // Starts the self-update script detached from this process; replaced by tests.
  std::function<bool(const std::string& scriptPath)> startScript;

 private:
  void refreshPathTemplates();
  void checkCatalogueAge();
  bool writeCatalogue();
  bool confirmSharedFolders();
  void createFonts(const std::string& user);
  void chooseWallpaper(const std::string& given);
  void buildFrame();
  void updateStatusItems();
  // Tells every open browse and edit form to show its amounts again (euro or VAT view changed).
  void redisplayAmounts();
  void openLibraryTables();
  bool maintenanceAllowed();
  void maintain(bool pack, bool lNoAsk);

  class AccessHost;
  data::Host& accessHost();
  class PositionKeepingPort;
  ui::Toolkit& toolkit_;
  std::unique_ptr<PositionKeepingPort> dialogs_;
  LogBook log_;
  std::unique_ptr<AccessHost> host_;
  data::PathTemplates templates_;
  std::map<std::string, std::string> publics_;  // application-wide variables, by upper-case name
  std::string commandLineUser_;
  bool updating_ = false;
  bool updateRan_ = false;
  bool loggedIn_ = false;  // the profile records this run's connection (the logout takes it back)
  std::string logProblem_;  // why the logs cannot be written where the settings say, told once at start
  const AppSettings settings_;
  int browseSeconds_;  // the configured refresh, or the user profile's
  int timerBrw_ = 0, timerNet_ = 0;
};

// The program's close callback: deletes the temporary files of the user's local folder ("*.pdf", "*.emf",
// "*.tmp", "*.msg", "*.xml", "tmp*.*", "temp*.*", any case). Returns how many were deleted.
int deleteTemporaryFiles(const std::string& folder);

}  // namespace fondaco::shell
