// The application object: start, frame, timers, post-update tasks, self-update and exit.
#include "shell/capp.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/codepage.h"
#include "base/system_error.h"
#include "data/catalogue.h"
#include "data/maintenance.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "expr/helpers.h"
#include "shell/messages.h"
#include "data/paths.h"
#include "base/text.h"
#include "xbase/table.h"

namespace fondaco::shell {

namespace tables = data::tables;

using data::kvCpath;
using data::toFileSystem;

namespace fs = std::filesystem;

namespace {

std::string upperName(std::string_view s) { return cp::upper(s); }


}  // namespace

int deleteTemporaryFiles(const std::string& folder) {
  std::error_code ec;
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    bool match = false;
    for (const char* p : {"*.pdf", "*.emf", "*.tmp", "*.msg", "*.xml"}) {
      if (fnmatch(p, name.c_str(), FNM_CASEFOLD) == 0) match = true;
    }
    // "tmp*.*" and "temp*.*" match any name beginning so, with or without an extension, as on the platform
    // these patterns come from.
    for (const char* p : {"tmp*", "temp*"}) {
      if (fnmatch(p, name.c_str(), FNM_CASEFOLD) == 0) match = true;
    }
    if (match && fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

// The toolkit's dialogs, with the tables' positions saved before each dialog and put back after it, where
// they moved: the program's dialogs run their own event loop, in which timers and other windows may move
// the tables of the routine that asked.
class CAPP::PositionKeepingPort : public ui::UserPort {
 public:
  explicit PositionKeepingPort(CAPP& app) : app_(app) {}
  int alert(const ui::Alert& a) override {
    auto kept = keep();
    int r = inner().alert(a);
    putBack(kept);
    return r;
  }
  void message(const std::vector<std::string>& lines, const std::string& title, bool centred, int seconds) override {
    auto kept = keep();
    inner().message(lines, title, centred, seconds);
    putBack(kept);
  }
  bool prompt(ui::Prompt& p) override {
    auto kept = keep();
    bool r = inner().prompt(p);
    putBack(kept);
    return r;
  }
  std::string status(const std::string& text) override { return inner().status(text); }
  bool progress(const std::string& title, const std::string& text,
                const std::function<void(ui::ProgressSink&)>& action) override {
    return inner().progress(title, text, action);
  }
  void busy(bool on) override { inner().busy(on); }

 private:
  ui::UserPort& inner() { return app_.toolkit_.port(); }
  std::vector<data::SavedPosition> keep() {
    return app_.oDb ? app_.oDb->KV_TOTALAMB() : std::vector<data::SavedPosition>{};
  }
  void putBack(const std::vector<data::SavedPosition>& kept) {
    if (!app_.oDb || kept.empty()) return;
    // only what moved: a table on its record is not read again (nor its pending change written early)
    for (size_t i = 1; i < kept.size(); ++i) {
      xbase::Table* t = app_.oDb->table(kept[i].slot);
      if (!t || (t->order() == kept[i].order && t->recNo() == kept[i].recNo)) continue;
      app_.oDb->KV_RIPRIAMB(kept, static_cast<int>(i) + 1);
    }
    app_.oDb->select(kept.front().slot);
  }
  CAPP& app_;
};

ui::UserPort& CAPP::port() {
  if (!dialogs_) dialogs_ = std::make_unique<PositionKeepingPort>(*this);
  return *dialogs_;
}

// What table access asks of the application: the port, the user, path templates and the log book.
class CAPP::AccessHost : public data::Host {
 public:
  explicit AccessHost(CAPP& app) : app_(app) {}
  ui::UserPort& port() override { return app_.port(); }
  std::string userId() const override { return std::string(trimBlanks(app_.User)); }
  std::string cpath(std::string_view templ) const override {
    return kvCpath(templ, [this](std::string_view n) { return app_.nameValue(n); });
  }
  void log(std::string_view file, const std::vector<expr::Value>& values, int depth, CallSite where) override {
    app_.log_.trace(values, file, depth, where);
  }
  bool hasMainWindow() const override { return app_.oWnd != nullptr; }

 private:
  CAPP& app_;
};

CAPP::CAPP(ui::Toolkit& toolkit, std::string title, std::string iniFile, const std::string& commandLineUser)
    : cIniFile(std::move(iniFile)),
      cTesta(std::move(title)),
      toolkit_(toolkit),
      host_(std::make_unique<AccessHost>(*this)),
      commandLineUser_(commandLineUser) {
  cCliente = "Ditta di prova";
  cProgramFile = runningProgramFile();
  startScript = startDetachedScript;
  Settings();
  // Settings file: a file that cannot be read leaves the defaults, and says so in the trace.
  auto loaded = IniFile::load(cIniFile);
  if (loaded) oIni = std::move(*loaded);
  else oIni = IniFile::parse("");
  const std::string userSection(trimBlanks(commandLineUser_));
  cLang = oIni.get(userSection, "Language", "IT");
  if (auto v = oIni.get("Path", "Dati"); v && !trimBlanks(*v).empty()) xDATI = std::string(trimBlanks(*v));
  if (auto v = oIni.get("Path", "Gest"); v && !trimBlanks(*v).empty()) xSYSTEM = std::string(trimBlanks(*v));
  const std::string exe(trimBlanks(oIni.get("Path", "Exe", "")));
  PathLog = exe;
  if (auto v = oIni.get("Path", "Log"); v && !trimBlanks(*v).empty()) PathLog = std::string(trimBlanks(*v));
  if (auto v = oIni.get("Path", "Loc"); v && !trimBlanks(*v).empty()) PathLoc = std::string(trimBlanks(*v));
  log_.setFolder(PathLog);
  log_.setUser(userSection);
  cMainDir = cProgramFile.empty() ? std::string(".") : fs::path(cProgramFile).parent_path().string();
  if (std::string why = log_.startRun("Trace.log"); !why.empty()) {
    // the logs go to the installation folder instead, and the user hears of it once the program starts
    logProblem_ = "I log non possono essere scritti" + (PathLog.empty() ? std::string() : " in " + PathLog) + ":;" + why;
    if (!PathLog.empty()) {
      log_.setFolder("");
      std::string again = log_.startRun("Trace.log");
      logProblem_ += again.empty() ? ".;Vengono scritti nella cartella del programma." : ".;" + again + ".";
    } else {
      logProblem_ += ".";
    }
  }
  if (!loaded) traceText("File di impostazioni non letto: " + loaded.status().toString());
  refreshPathTemplates();
  if (!exe.empty()) CtrlVersion(exe);
}

CAPP::~CAPP() = default;

void CAPP::Settings() {
  // Four-digit years, the 1950 century window, "dd-mm-yyyy", shared opens, deleted records hidden and soft
  // seeks are the fixed behaviour of the expression library and the table layer; the colour schemes and the
  // resource library belong to the user interface, which has its own.
  lModicol = true;
  lConvEdit = false;
  nTimerBrw = 30;
  nTimerNet = 60;
}

void CAPP::setPublic(const std::string& name, std::string value) { publics_[upperName(name)] = std::move(value); }

std::optional<std::string> CAPP::nameValue(std::string_view name) const {
  const std::string n = upperName(name);
  if (auto it = publics_.find(n); it != publics_.end()) return it->second;
  const std::pair<const char*, const std::string*> members[] = {
      {"XDATI", &xDATI},       {"XSYSTEM", &xSYSTEM},   {"XGEST", &xGEST},         {"XANNO", &xANNO},
      {"XGESTNEW", &xGESTNEW}, {"XANNONEW", &xANNONEW}, {"CLOCALE", &cLocale},     {"USER", &User},
      {"CMAINDIR", &cMainDir}, {"CLANG", &cLang},       {"PATHDATI", &PathDati},   {"PATHRETE", &PathRete},
      {"PATHGEST", &PathGest}, {"PATHLOC", &PathLoc},   {"PATHSETUP", &PathSetup}, {"PATHCOMU", &PathComu},
      {"PATHNEW", &PathNew},   {"PATHHELP", &PathHelp}, {"PATHLOG", &PathLog},     {"PATHALLEGA", &PathAllega},
  };
  for (const auto& [key, value] : members) {
    if (n == key) return *value;
  }
  return std::nullopt;
}

std::string CAPP::fullPath(const std::string& templ) const {
  return toFileSystem(kvCpath(templ, [this](std::string_view n) { return nameValue(n); }));
}

void CAPP::refreshPathTemplates() {
  templates_ = {PathRete, PathGest, PathLoc, PathSetup, PathHelp, PathDati, PathComu, PathNew};
}

void CAPP::TRACELOG(const std::vector<expr::Value>& values, std::string_view file, CallSite where) const {
  log_.trace(values, file, 20, where);
}

void CAPP::traceText(const std::string& text, CallSite where) const {
  log_.trace({expr::Value::text(text)}, "Trace.log", 20, where);
}

int CAPP::Start(const std::string& cUser, const std::string& cPassword, const std::string& cWallpaperArg) {
  if (updating_) return 0;
  if (!logProblem_.empty()) KV_ALERT(port(), logProblem_);
  // The user id names the user's local folder: only a plain name may.
  const std::string given(trimBlanks(cUser));
  if (!given.empty() && (!data::isPlainName(given) || given.size() > static_cast<size_t>(nLenUserId))) {
    traceText("Identificativo utente non valido: " + given);
    KV_ALERT(port(), "Identificativo utente non valido: \"" + given + "\".;Un identificativo ha al massimo " +
                         std::to_string(nLenUserId) + " caratteri, senza / \\ : e non e' \".\" ne' \"..\".");
    return 1;
  }
  if (!confirmSharedFolders()) return 1;
  nDecimals = std::max(3, nEuroDec);
  refreshPathTemplates();
  if (makeDictionary) oData = makeDictionary(templates_, nLenUserId, nLenUserPwd);
  else if (lDataDict) oData = std::make_unique<data::CDICT>(templates_, nLenUserId, nLenUserPwd);
  else oData = std::make_unique<data::CDATADICT>(templates_, nLenUserId, nLenUserPwd);
  // Every table's definition is checked once: a malformed one would make wrong tables or fail later, on
  // somebody's data.
  if (auto problems = oData->Verify(); !problems.empty()) {
    std::string text = "Definizione delle tabelle non valida:";
    for (const auto& p : problems) {
      traceText("Definizione non valida: " + p);
      text += ";" + p;
    }
    KV_ALERT(port(), text + ";;Il programma termina.");
    return 1;
  }

  // The login dialog and the user profiles come with the users' tables; until then the program runs with the
  // user given on the command line, or the first profile, "MAIN".
  User = padRight(std::string(trimBlanks(cUser)).empty() ? std::string("MAIN") : std::string(trimBlanks(cUser)),
                  static_cast<size_t>(nLenUserId));
  Password = cPassword;
  log_.addSecret(cPassword);
  log_.setUser(std::string(trimBlanks(User)));
  createFonts(std::string(trimBlanks(User)));
  if (lLogo) toolkit_.splash("LOGO", 2000);
  if (lCheckDbf) checkCatalogueAge();
  if (!lLang && cLang.empty()) cLang = "IT";

  oDb = std::make_unique<data::Workspace>(*host_, oData->GetName(1));
  // the progress granularity of every index build of the run, from the currently selected table's size
  if (xbase::Table* current = oDb->table(oDb->current())) nStep = data::progressStep(current->recordCount());
  if (!writeCatalogue()) return 1;
  data::Maintenance maintenance(*oData, *oDb, lCheckDbf);
  maintenance.maxUsers = nMaxUtenti;
  // the installation's initial password for new profiles: a setting, never in the program, never in a log
  maintenance.initialPassword = std::string(trimBlanks(oIni.get("Settings", "PasswordIniziale", "")));
  log_.addSecret(maintenance.initialPassword);
  maintenance.VerMain(nStep);

  cLocale = "LOC_" + std::string(trimBlanks(User));
  traceText("Accesso senza richiesta delle credenziali: utente " + std::string(trimBlanks(User)) +
            " (profili utente non ancora gestiti)");
  std::error_code ec;
  fs::create_directories(fullPath(PathLoc), ec);
  maintenance.VerWind(nStep);
  openLibraryTables();
  if (lDataDict) {
    data::Maintenance::MailDefaults mail;
    mail.sender = std::string(trimBlanks(oIni.get("Posta", "Assistenza", "")));
    mail.webmaster = std::string(trimBlanks(oIni.get("Posta", "WebMaster", mail.sender)));
    mail.server = std::string(trimBlanks(oIni.get("Posta", "Server", "")));
    mail.user = std::string(trimBlanks(oIni.get("Posta", "Utente", "")));
    maintenance.FileRiempi(!trimBlanks(xGEST).empty(), true, cTesta, cCliente, mail);
  }
  chooseWallpaper(cWallpaperArg);

  buildFrame();
  toolkit_.run(*oWnd, [this] { AfterShow(); });
  if (timerBrw_) oWnd->stopTimer(timerBrw_);
  if (timerNet_) oWnd->stopTimer(timerNet_);
  oWnd.reset();
  // the library tables go with the frame, so that nothing of this run keeps a file open
  oDb->KV_CLOSE(aOpen);
  aOpen.clear();
  return 0;
}

void CAPP::checkCatalogueAge() {
  auto catalogue = xbase::Env::posix()->resolve(oData->GetName(1));
  if (!catalogue || cProgramFile.empty()) return;
  struct stat cat{}, prog{};
  if (stat(catalogue->c_str(), &cat) != 0 || stat(cProgramFile.c_str(), &prog) != 0) return;
  if (cat.st_mtime < prog.st_mtime) {
    std::error_code ec;
    fs::remove(*catalogue, ec);
    traceText("Catalogo delle tabelle piu' vecchio del programma: ricreato");
  }
}

bool CAPP::writeCatalogue() {
  const std::string path = oData->GetName(1);
  bool created = false;
  data::CatalogueReport report;
  // Without its catalogue the program can open no table: say so once, with the reason, and stop.
  auto refuse = [&](const xbase::Status& s) {
    std::error_code ec;
    const std::string where = fs::absolute(toFileSystem(path), ec).string();
    traceText("Catalogo delle tabelle non disponibile: " + s.toString());
    KV_ALERT(port(), "Impossibile preparare il catalogo delle tabelle " + where + ":;" + s.message() +
                         ";;Controllare che la cartella del programma esista e sia scrivibile. Il programma termina.");
    return false;
  };
  if (auto s = data::ensureCatalogue(path, *oData, nMaxFiles, &created, &report); !s) return refuse(s);
  auto opened = xbase::Table::open(path);
  if (!opened) return refuse(opened.status());
  auto& t = **opened;
  if (!lDataDict) return true;
  // each row under the lock every table write takes, with its question when another user holds the row
  const data::RowLock lock = [this](xbase::Table& cat, uint32_t r) { return oDb->lockAsking(cat, r, "Tabfile001"); };
  auto s = data::fillApplicationRows(t, *oData, nMaxFiles, &report, lock);
  if (s) s = data::topUpCatalogue(t, *oData, nMaxFiles, lock);
  if (auto c = t.close(); s) s = c;
  if (!s) {
    if (s.code() != xbase::Status::Code::kLockConflict) return refuse(s);
    traceText("Catalogo delle tabelle non aggiornato: " + s.toString());
  }
  if (report.rowsSkipped > 0) {
    const std::string text = "Righe del catalogo non aggiornate perche' bloccate da un altro utente: " +
                             std::to_string(report.rowsSkipped);
    traceText(text);
    KV_ALERT(port(), text + ".;Le tabelle di quelle righe si aprono come le descriveva il catalogo finora; "
                            "il prossimo avvio le aggiornera'.");
  }
  return true;
}

// A data or system folder named in setup.ini that is not there may be a network share that is not mounted:
// made silently, it would split the installation's data in two. The user decides; the default folders of a
// new installation are made as needed without asking.
bool CAPP::confirmSharedFolders() {
  for (const char* key : {"Gest", "Dati"}) {
    auto value = oIni.get("Path", key);
    if (!value || trimBlanks(*value).empty()) continue;
    const std::string dir = toFileSystem(std::string(trimBlanks(*value)));
    std::error_code ec;
    const std::string shown = fs::absolute(dir, ec).string();
    auto found = xbase::Env::posix()->resolve(dir);
    if (found && fs::is_directory(*found, ec)) continue;
    if (found) {
      KV_ALERT(port(), "La cartella " + shown + " indicata in setup.ini ([Path] " + key +
                           ") non e' una cartella.;Il programma termina.");
      return false;
    }
    AlertOptions o;
    o.buttons = {"&Crea la cartella", "&Esci"};
    o.preselected = 2;
    const int answer = KV_ALERT(port(),
                                "La cartella " + shown + " indicata in setup.ini ([Path] " + key +
                                    ") non esiste.;Se e' una cartella di rete forse non e' collegata: in tal caso "
                                    "uscire, collegarla e riavviare il programma.",
                                o)
                           .value_or(0);
    if (answer != 1) {
      traceText(std::string("Cartella [Path] ") + key + " inesistente, non creata: " + shown);
      return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      KV_ALERT(port(), "Impossibile creare la cartella " + shown + ": " + sys::errorText(ec.value()) +
                           ".;Il programma termina.");
      return false;
    }
  }
  return true;
}

void CAPP::createFonts(const std::string& user) {
  int size = std::atoi(oIni.get(user, "Font", "12").c_str());
  if (size < 6 || size > 72) size = 12;
  const std::string face = oIni.get(user, "FontName", "Courier New");
  oFont = {face, size};
  oFont2 = {"Arial", size};
  oFont3 = {face, 10};
}

void CAPP::chooseWallpaper(const std::string& given) {
  const std::string user(trimBlanks(User));
  const std::string name = given.empty() ? oIni.get(user, "wallpaper", "brush.bmp") : given;
  cWallpaper.clear();
  std::string local = fullPath(PathLoc);
  if (!local.empty() && local.back() != '/') local += '/';
  if (auto p = xbase::Env::posix()->resolve(local + name)) cWallpaper = *p;
  else if (auto q = xbase::Env::posix()->resolve(name)) cWallpaper = *q;
}

void CAPP::buildFrame() {
  oWnd = toolkit_.createFrame();
  Intesta();
  oWnd->setFont(oFont);
  oWnd->setWallpaper(cWallpaper);
  auto menus = aMenu ? aMenu(*this) : std::vector<std::pair<std::string, std::vector<ui::MenuCommand>>>{};
  std::vector<ui::MenuCommand> service;
  if (lCheckDbf) {
    service.push_back({"Manutenzione indici", [this] { Manutenz(); }});
    service.push_back({"Compattamento archivi", [this] { Compatta(); }});
  }
  service.push_back({"Imposta Font", [this] { ImpostaFont(); }});
  service.push_back({"Termina", [this] {
                       if (EXIT()) oWnd->closeNow();
                     }});
  bool merged = false;
  for (auto& [caption, commands] : menus) {
    if (caption == "Servizio") {
      commands.insert(commands.end(), service.begin(), service.end());
      merged = true;
    }
  }
  if (!merged) menus.emplace_back("Servizio", service);
  for (const auto& [caption, commands] : menus) oWnd->addMenu(caption, commands);
  updateStatusItems();
  Init();
}

void CAPP::updateStatusItems() {
  if (oWnd) oWnd->setStatusItems({std::string(trimBlanks(xANNO)), std::string(trimBlanks(xGEST)),
                                  std::string(trimBlanks(User))});
}

void CAPP::Init() {
  oWnd->setFilesDropped([this](const std::vector<std::string>& files) {
    for (const auto& f : files) {
      if (fs::path(f).extension().string().size() == 4 && cp::lower(fs::path(f).extension().string()) == ".bmp") {
        std::string target = fullPath(PathLoc);
        if (!target.empty() && target.back() != '/') target += '/';
        target += "brush.bmp";
        std::error_code ec;
        fs::copy_file(f, target, fs::copy_options::overwrite_existing, ec);
        if (!ec) {
          cWallpaper = target;
          oWnd->setWallpaper(target);
        }
        break;
      }
    }
  });
  oWnd->setCloseCheck([this] { return EXIT(); });
}

void CAPP::AfterShow() {
  if (lAutoAnno) traceText("Selezione automatica della gestione non ancora disponibile: nessuna gestione scelta");
  CtrlUpdate();
  if (bInit) bInit(*this, User, cUsrGrp);
  if (nTimerBrw > 0) timerBrw_ = oWnd->startTimer(nTimerBrw, [this] { BrowRefresh(); });
  if (nTimerNet > 0) timerNet_ = oWnd->startTimer(nTimerNet, [this] { NetControl(); });
}

void CAPP::BrowRefresh() {
  if (bBrowRefresh) bBrowRefresh();
}

void CAPP::NetControl() {
  // an installation without user profiles has nobody to withdraw access from: no message every minute
  if (!oDb || !xbase::Env::posix()->resolve(toFileSystem(oDb->FULLPATH(3)))) return;
  bool withdrawn = false;
  {
    data::TableUse use(*oDb);
    if (!use.open({tables::shared(tables::kProfiles)})) return;
    const std::string id = padRight(std::string(trimBlanks(User)), static_cast<size_t>(nLenUserId));
    expr::Value access = oDb->KV_GETFLD(3, std::string("RT_accesso"), expr::Value::text(id));
    withdrawn = access.isText() && trimBlanks(access.asText()) == "N";
  }
  if (!withdrawn) return;
  oWnd->startTimer(30, [this] {
    if (EXIT()) oWnd->closeNow();
  }, /*singleShot=*/true);
  KV_MSG(port(), {"Chiudere la procedura entro 30 secondi."}, true, "Messaggio dall'amministratore del sistema", 30);
}

bool CAPP::CtrlVersion(const std::string& cExeDir) {
  std::string dir(trimBlanks(cExeDir));
  if (dir.empty() || cProgramFile.empty()) return false;
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  const std::string programName = fs::path(cProgramFile).filename().string();
  const std::string sharedDir = fullPath(dir);
  auto shared = xbase::Env::posix()->resolve(sharedDir + programName);
  if (!shared) return false;
  auto mine = fileStamp(cProgramFile), theirs = fileStamp(*shared);
  if (!mine || !theirs || !isUpdateDue(*mine, *theirs)) return false;
  KV_ALERT(port(), "E' presente un aggiornamento di versione\r\nPremere 'ok' per eseguire e attendere il riavvio "
                   "del programma.");
  if (trimBlanks(oIni.get("Path", "Dati", "")).empty()) {
    oIni.set("Settings", "Aggiorna", "SI");
    if (auto s = oIni.save(); !s) traceText("Impostazioni non salvate: " + s.toString());
  }
  const std::string script = "aggiorna.sh";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << selfUpdateScript(sharedDir, programName, commandLineUser_.empty() ? User : commandLineUser_);
    if (!out) {
      traceText("Script di aggiornamento non scritto");
      return false;
    }
  }
  ::chmod(script.c_str(), 0755);
  bOnClose = [] {};
  if (!startScript || !startScript(script)) {
    traceText("Script di aggiornamento non avviato");
    return false;
  }
  updating_ = true;
  return true;
}

void CAPP::CtrlUpdate(bool lForce) {
  if (updateRan_) return;
  if (!xbase::Env::posix()->resolve(cIniFile)) return;
  if (!lForce && cp::upper(std::string(trimBlanks(oIni.get("Settings", "Aggiorna", "NO")))) != "SI") return;
  updateRan_ = true;
  if (bBeforeUpd && !bBeforeUpd()) return;
  auto updatePath = xbase::Env::posix()->resolve("update.ini");
  IniFile update = IniFile::parse("");
  if (updatePath) {
    if (auto loaded = IniFile::load(*updatePath)) update = std::move(*loaded);
  }
  // A task runs, or stays pending (in update.ini, with the request in setup.ini) until the program can do it:
  // an upgrade delivered to an installation is never dropped unseen.
  std::vector<std::string> pending;
  bool updateChanged = false;
  auto postpone = [&](const std::string& task, const std::string& why) {
    pending.push_back(task);
    traceText("Post-aggiornamento: " + task + " rinviato, " + why);
  };
  const std::string updFiles(trimBlanks(update.get("Settings", "UpdFiles", "")));
  if (!updFiles.empty() && cp::upper(updFiles) != "NONE")
    postpone("UpdFiles=" + updFiles, "l'aggiornamento delle tabelle per gestione non e' ancora disponibile");
  const std::string selUpd(trimBlanks(update.get("Settings", "SelUpd", "")));
  if (!selUpd.empty()) postpone("SelUpd=" + selUpd, "l'aggiornamento delle tabelle per gestione non e' ancora disponibile");
  if (oDb && oData) {
    data::Maintenance maintenance(*oData, *oDb, lCheckDbf);
    const std::string differing = maintenance.VerifyStructs();
    if (!differing.empty())
      postpone("tabelle da aggiornare " + differing, "l'aggiornamento delle tabelle per gestione non e' ancora disponibile");
  }
  const std::string defStampa(trimBlanks(update.get("Settings", "defStampa", "")));
  if (!defStampa.empty()) postpone("defStampa=" + defStampa, "i layout di stampa non sono ancora gestiti");
  const std::string defIni(trimBlanks(update.get("Settings", "defIni", "")));
  if (!defIni.empty()) {
    for (const auto& triple : expr::helpers::split(defIni, ",")) {
      auto parts = expr::helpers::split(triple, "|");
      if (parts.size() < 3) continue;
      std::string section(trimBlanks(parts[0]));
      if (section.empty()) continue;
      oIni.set(section, trimBlanks(parts[1]), trimBlanks(parts[2]));
    }
    updateChanged = update.remove("Settings", "defIni");  // done: not again at the next start
  }
  if (pending.empty()) {
    if (bAfterUpd) bAfterUpd("", "");
    oIni.set("Settings", "Aggiorna", "NO");
  } else {
    oIni.set("Settings", "Aggiorna", "SI");
    std::string list;
    for (const auto& t : pending) list += (list.empty() ? "" : "; ") + t;
    traceText("Post-aggiornamento incompleto, richiesta mantenuta per il prossimo avvio: " + list);
  }
  if (auto s = oIni.save(); !s) traceText("Impostazioni non salvate: " + s.toString());
  if (updateChanged && updatePath) {
    if (auto s = update.save(); !s) traceText("update.ini non aggiornato: " + s.toString());
  }
}

void CAPP::ImpostaFont() {
  const std::string user(trimBlanks(User));
  ui::Prompt p;
  p.title = "[ Selezione Font ]";
  ui::PromptField face{"Tipo Font ......: ", oIni.get(user, "FontName", "Courier New"),
                       {"Courier New", "Consolas", "Lucida Console", "Cascadia Mono", "Monofonto"}, 20};
  ui::PromptField minPrint{"Min. Font stampa: ", "", {}, 2};
  for (int i = 7; i <= 16; ++i) minPrint.choices.push_back((i < 10 ? "0" : "") + std::to_string(i));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", std::atoi(oIni.get(user, "MinPrnFont", "7").c_str()));
  minPrint.value = buf;
  ui::PromptField screen{"Corpo Font video: ", "", {}, 2};
  for (int i = 10; i <= 16; ++i) screen.choices.push_back(std::to_string(i));
  screen.value = std::to_string(std::atoi(oIni.get(user, "Font", "12").c_str()));
  p.fields = {face, minPrint, screen};
  const auto before = p.fields;
  if (!port().prompt(p)) return;
  bool changed = false;
  for (size_t i = 0; i < before.size(); ++i) changed = changed || before[i].value != p.fields[i].value;
  if (!changed) return;
  const std::string newFace(trimBlanks(p.fields[0].value));
  const int size = std::atoi(p.fields[2].value.c_str());
  oFont = {newFace, size};
  oFont2 = {"Arial", size};
  oFont3 = {newFace, 10};
  if (oWnd) oWnd->setFont(oFont);
  oIni.set(user, "FontName", newFace);
  oIni.set(user, "MinPrnFont", trimBlanks(p.fields[1].value));
  oIni.set(user, "Font", std::to_string(size));
  if (auto s = oIni.save(); !s) traceText("Impostazioni non salvate: " + s.toString());
}

void CAPP::Intesta(const std::string& text) {
  if (oWnd) oWnd->setCaption(text + (lEuro ? " - (Euro)" : " - (Lire)"));
}

bool CAPP::Euro(std::optional<bool> on) {
  if (on && *on != lEuro) {
    lEuro = *on;
    Intesta();
    redisplayAmounts();
  }
  return lEuro;
}

bool CAPP::Iva(std::optional<bool> on) {
  if (on && *on != lIva) {
    lIva = *on;
    redisplayAmounts();
  }
  return lIva;
}

void CAPP::redisplayAmounts() {
  for (auto& w : aWindows) {
    const bool showsAmounts =
        w.className.find("BROW") != std::string::npos || w.className.find("EDIT") != std::string::npos;
    if (showsAmounts && w.redisplay) w.redisplay();
  }
}

AppWindow* CAPP::GetWin(int number) {
  for (auto& w : aWindows) {
    if (w.number == number) return &w;
  }
  return nullptr;
}

void CAPP::ED_LOG(const std::string& file) {
  auto path = xbase::Env::posix()->resolve(log_.pathOf(file));
  if (!path) {
    KV_ALERT(port(), "Log non presente.");
    return;
  }
  toolkit_.openDocument(fs::absolute(*path).string());
}

bool CAPP::KV_STARTDOC(const std::string& path) {
  auto found = xbase::Env::posix()->resolve(toFileSystem(path));
  if (!found || !toolkit_.openDocument(fs::absolute(*found).string())) {
    KV_ALERT(port(), "File non trovato: " + path);
    return false;
  }
  return true;
}

void CAPP::KV_TONO() {
  constexpr double kTickMs = 1000.0 / 18.2;
  toolkit_.tone(300, static_cast<int>(kTickMs));
  toolkit_.tone(499, static_cast<int>(5 * kTickMs));
  toolkit_.tone(700, static_cast<int>(5 * kTickMs));
}

std::string CAPP::GETLOCDIR() const {
  const std::string loc(trimBlanks(oIni.get("Path", "Loc", "")));
  std::string dir = loc.empty() ? (fs::current_path() / fullPath(PathLoc)).string() : toFileSystem(fullPath(loc));
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void CAPP::openLibraryTables() {
  using namespace data::tables;
  if (!oDb->KV_OPEN(aOpen, {shared(kCatalogue), shared(kProfiles), shared(kRights), shared(kTableRights),
                            shared(kWindows), shared(kWindowColumns), shared(kTranslations),
                            shared(kSpecialFunctions)})) {
    traceText("Files di libreria non aperti");
    return;
  }
  const expr::Value id = expr::Value::text(padRight(std::string(trimBlanks(User)), static_cast<size_t>(nLenUserId)));
  expr::Value group = oDb->KV_GETFLD(7, std::string("USER_GRP"), id);
  cUsrGrp = group.isText() ? std::string(trimBlanks(group.asText())) : std::string();
  if (oDb->KV_EXIST(3, id, {}, true) && oDb->table(3)->fieldIndex("TimerBrw") >= 0) {
    expr::Value timer = oDb->KV_GETFLD(3, std::string("TimerBrw"));
    if (timer.isNumber()) nTimerBrw = static_cast<int>(timer.asNumber());
  }
}

bool CAPP::EXIT() {
  if (!oWnd) return true;
  if (bOnClose) bOnClose();
  oWnd->restore();
  return true;
}

}  // namespace fondaco::shell
