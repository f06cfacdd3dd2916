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
#include "shell/login.h"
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

// Constructing the application reads the settings file, settles the data and log folders, starts
// the trace and may then launch the self-update. From there on dialogs and table access reach it
// through two nested adapters that hold a reference to it: one puts table positions back after a
// dialog, the other supplies the user, the paths and the log. Paths are expanded at each call from
// the current names, so they follow a change of management. Closing goes through EXIT, which runs
// the close callback before the logout.
std::string upperName(std::string_view s) { return cp::upper(s); }


}  // namespace

// An empty name means the current folder. A folder that cannot be opened yields no entries, so the
// result is 0.
int deleteTemporaryFiles(const std::string& folder) {
  std::error_code ec;
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
    // Subfolders are left alone, even when their name matches, and their contents are not
    // searched.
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
    // Only files really removed are counted; one that cannot be deleted is passed over.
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
  // No positions are kept here: the action may work on the tables itself, and they stay where it
  // leaves them.
  bool progress(const std::string& title, const std::string& text,
                const std::function<void(ui::ProgressSink&)>& action) override {
    return inner().progress(title, text, action);
  }
  void busy(bool on) override { inner().busy(on); }
  int choose(const std::string& title, const std::vector<std::string>& items, int initial) override {
    auto kept = keep();
    int r = inner().choose(title, items, initial);
    putBack(kept);
    return r;
  }
  bool chooseColours(const std::string& title, std::vector<ColourEntry>& entries) override {
    auto kept = keep();
    bool r = inner().chooseColours(title, entries);
    putBack(kept);
    return r;
  }
  std::string fileDialog(const std::string& title, const std::string& proposed, const std::vector<std::string>& filters,
                         bool save) override {
    auto kept = keep();
    std::string r = inner().fileDialog(title, proposed, filters, save);
    putBack(kept);
    return r;
  }
  std::vector<std::string> printers() override { return inner().printers(); }
  std::string defaultPrinter() override { return inner().defaultPrinter(); }
  bool printerSetup(std::string& printer) override {
    auto kept = keep();
    bool r = inner().printerSetup(printer);
    putBack(kept);
    return r;
  }
  bool print(const std::string& printer, const std::string& job, const ui::PrintPages& pages, bool preview, int tray,
             std::string* problem) override {
    auto kept = keep();
    bool r = inner().print(printer, job, pages, preview, tray, problem);
    putBack(kept);
    return r;
  }

 private:
  ui::UserPort& inner() { return app_.toolkit_.port(); }
  std::vector<data::SavedPosition> keep() {
    // Before the workspace exists there is nothing to keep, and the empty list makes putBack
    // return at once.
    return app_.oDb ? app_.oDb->KV_TOTALAMB() : std::vector<data::SavedPosition>{};
  }
  void putBack(const std::vector<data::SavedPosition>& kept) {
    if (!app_.oDb || kept.empty()) return;
    // only what moved: a table on its record is not read again (nor its pending change written early)
    for (size_t i = 1; i < kept.size(); ++i) {
      xbase::Table* t = app_.oDb->table(kept[i].slot);
      // A table closed while the dialog was open is skipped, not reopened.
      if (!t || (t->order() == kept[i].order && t->recNo() == kept[i].recNo)) continue;
      app_.oDb->KV_RIPRIAMB(kept, static_cast<int>(i) + 1);
    }
    // Done last and even when no table moved, because the dialog's event loop may have selected
    // another slot.
    app_.oDb->select(kept.front().slot);
  }
  CAPP& app_;
};

ui::UserPort& CAPP::port() {
  // Made at the first request and then kept, so the reference handed out stays valid as long as
  // the application object.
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
    // The names are looked up when the path is asked for, not when the host is made.
    return kvCpath(templ, [this](std::string_view n) { return app_.nameValue(n); });
  }
  void log(std::string_view file, const std::vector<expr::Value>& values, int depth, CallSite where) override {
    app_.log_.trace(values, file, depth, where);
  }
  bool hasMainWindow() const override { return app_.oWnd != nullptr; }

 private:
  CAPP& app_;
};

data::Host& CAPP::accessHost() { return *host_; }

// The host receives this object while it is still being built, so it may only store the reference.
// browseSeconds_ reads settings_, which works because the class declares settings_ before it.
CAPP::CAPP(ui::Toolkit& toolkit, AppSettings settings, std::string title, std::string iniFile,
           const std::string& commandLineUser)
    : cIniFile(std::move(iniFile)),
      cTesta(std::move(title)),
      toolkit_(toolkit),
      host_(std::make_unique<AccessHost>(*this)),
      commandLineUser_(commandLineUser),
      settings_(std::move(settings)),
      browseSeconds_(settings_.nTimerBrw) {
  cProgramFile = runningProgramFile();
  startScript = startDetachedScript;
  // Settings file: a file that cannot be read leaves the defaults, and says so in the trace.
  auto loaded = IniFile::load(cIniFile);
  // With an empty settings object the reads below give their defaults, and no caller has to test
  // for a missing file.
  if (loaded) oIni = std::move(*loaded);
  else oIni = IniFile::parse("");
  const std::string userSection(trimBlanks(commandLineUser_));
  cLang = oIni.get(userSection, "Language", "IT");
  if (auto v = oIni.get("Path", "Dati"); v && !trimBlanks(*v).empty()) xDATI = std::string(trimBlanks(*v));
  if (auto v = oIni.get("Path", "Gest"); v && !trimBlanks(*v).empty()) xSYSTEM = std::string(trimBlanks(*v));
  const std::string exe(trimBlanks(oIni.get("Path", "Exe", "")));
  // The logs go to the program folder of the settings unless [Path] Log names another.
  PathLog = exe;
  if (auto v = oIni.get("Path", "Log"); v && !trimBlanks(*v).empty()) PathLog = std::string(trimBlanks(*v));
  if (auto v = oIni.get("Path", "Loc"); v && !trimBlanks(*v).empty()) PathLoc = std::string(trimBlanks(*v));
  log_.setFolder(PathLog);
  log_.setUser(userSection);
  cMainDir = cProgramFile.empty() ? std::string(".") : fs::path(cProgramFile).parent_path().string();
  // startRun returns the reason of a failure, and an empty string when the log could be started.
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
  // Told only now because the trace had no folder until the lines above.
  if (!loaded) traceText("File di impostazioni non letto: " + loaded.status().toString());
  refreshPathTemplates();
  // Comes last because it uses the program file, the settings, the log and startScript. Its result
  // is also kept in updating_, so it is not needed here.
  if (!exe.empty()) CtrlVersion(exe);
}

// Defined here because the adapters held by unique_ptr are only declared in the header, and
// deleting them needs their full types.
CAPP::~CAPP() = default;

// Stored in upper case because nameValue looks names up that way, so any spelling of the name
// finds it.
void CAPP::setPublic(const std::string& name, std::string value) { publics_[upperName(name)] = std::move(value); }

std::optional<std::string> CAPP::nameValue(std::string_view name) const {
  const std::string n = upperName(name);
  // An application-wide variable hides a member of the same name.
  if (auto it = publics_.find(n); it != publics_.end()) return it->second;
  // Pointers, so the table reads the members as they are now and copies only the string that
  // matches.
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
  // The templates are given by position, so this order is tied to data::PathTemplates.
  templates_ = {PathRete, PathGest, PathLoc, PathSetup, PathHelp, PathDati, PathComu, PathNew};
}

void CAPP::TRACELOG(const std::vector<expr::Value>& values, std::string_view file, CallSite where) const {
  log_.trace(values, file, 20, where);
}

void CAPP::traceText(const std::string& text, CallSite where) const {
  log_.trace({expr::Value::text(text)}, "Trace.log", 20, where);
}

void CAPP::BrowRefresh() {
  if (lRefreshPaused) return;
  if (bBrowRefresh) bBrowRefresh();
}

void CAPP::NetControl() {
  // an installation without user profiles has nobody to withdraw access from: no message every minute
  if (!oDb || !xbase::Env::posix()->resolve(toFileSystem(oDb->FULLPATH(3)))) return;
  bool withdrawn = false;
  {
    // The block ends the use of the profile table before the timer and the message, which may wait
    // for 30 seconds.
    data::TableUse use(*oDb);
    if (!use.open({tables::shared(tables::kProfiles)})) return;
    // The key is padded to the full width of a user id: with a width of 10, "ADMIN" is searched
    // with five blanks after it.
    const std::string id = padRight(std::string(trimBlanks(User)), static_cast<size_t>(settings_.nLenUserId));
    expr::Value access = oDb->KV_GETFLD(3, std::string("RT_accesso"), expr::Value::text(id));
    // Only the text "N" withdraws access; any other value or type lets the user go on.
    withdrawn = access.isText() && trimBlanks(access.asText()) == "N";
  }
  if (!withdrawn) return;
  // Started before the message, which waits for the user: the dialog's own event loop lets the
  // timer fire while it is still open. EXIT comes before closeNow so that the logout is recorded.
  oWnd->startTimer(30, [this] {
    if (EXIT()) oWnd->closeNow();
  }, /*singleShot=*/true);
  KV_MSG(port(), {"Chiudere la procedura entro 30 secondi."}, true, "Messaggio dall'amministratore del sistema", 30);
}

// Returns true only once the script has been started; each earlier return leaves updating_ unset
// and the program goes on.
bool CAPP::CtrlVersion(const std::string& cExeDir) {
  std::string dir(trimBlanks(cExeDir));
  if (dir.empty() || cProgramFile.empty()) return false;
  // The program's name is appended to this folder below, so it has to end with a separator.
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  const std::string programName = fs::path(cProgramFile).filename().string();
  const std::string sharedDir = fullPath(dir);
  auto shared = xbase::Env::posix()->resolve(sharedDir + programName);
  if (!shared) return false;
  auto mine = fileStamp(cProgramFile), theirs = fileStamp(*shared);
  if (!mine || !theirs || !isUpdateDue(*mine, *theirs)) return false;
  KV_ALERT(port(), "E' presente un aggiornamento di versione\r\nPremere 'ok' per eseguire e attendere il riavvio "
                   "del programma.");
  // Saved before the restart, so that the post-update tasks of the next run find the request.
  if (trimBlanks(oIni.get("Path", "Dati", "")).empty()) {
    oIni.set("Settings", "Aggiorna", "SI");
    if (auto s = oIni.save(); !s) traceText("Impostazioni non salvate: " + s.toString());
  }
  const std::string script = "aggiorna.sh";
  {
    // The inner block closes the stream, so the script is written out before it is made executable
    // and started.
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << selfUpdateScript(sharedDir, programName, commandLineUser_.empty() ? User : commandLineUser_);
    if (!out) {
      traceText("Script di aggiornamento non scritto");
      return false;
    }
  }
  ::chmod(script.c_str(), 0755);
  // EXIT calls this callback, so from here on closing runs none of the program's own clean-up.
  bOnClose = [] {};
  if (!startScript || !startScript(script)) {
    traceText("Script di aggiornamento non avviato");
    return false;
  }
  updating_ = true;
  return true;
}

void CAPP::ImpostaFont() {
  const std::string user(trimBlanks(User));
  ui::Prompt p;
  p.title = "[ Selezione Font ]";
  ui::PromptField face{"Tipo Font ......: ", oIni.get(user, "FontName", "Courier New"),
                       {"Courier New", "Consolas", "Lucida Console", "Cascadia Mono", "Monofonto"}, 20};
  ui::PromptField minPrint{"Min. Font stampa: ", "", {}, 2};
  // Sizes below 10 get a leading zero, giving "07" to "16", and the current value is formatted
  // alike: a stored "7" becomes "07" and matches its choice.
  for (int i = 7; i <= 16; ++i) minPrint.choices.push_back((i < 10 ? "0" : "") + std::to_string(i));
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", std::atoi(oIni.get(user, "MinPrnFont", "7").c_str()));
  minPrint.value = buf;
  ui::PromptField screen{"Corpo Font video: ", "", {}, 2};
  for (int i = 10; i <= 16; ++i) screen.choices.push_back(std::to_string(i));
  screen.value = std::to_string(std::atoi(oIni.get(user, "Font", "12").c_str()));
  p.fields = {face, minPrint, screen};
  // Copied after the current values are filled in, so that only what the user changes counts as a
  // change. A cancelled or unchanged dialog touches neither the fonts nor the settings.
  const auto before = p.fields;
  if (!port().prompt(p)) return;
  bool changed = false;
  for (size_t i = 0; i < before.size(); ++i) changed = changed || before[i].value != p.fields[i].value;
  if (!changed) return;
  const std::string newFace(trimBlanks(p.fields[0].value));
  const int size = std::atoi(p.fields[2].value.c_str());
  oFont = {newFace, size};
  oFont2 = {"Arial", size};
  // The third font follows the chosen face but keeps its size of 10.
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
  // Without an argument this is only a query; setting the value it already has redraws nothing.
  if (on && *on != lEuro) {
    lEuro = *on;
    Intesta();
    redisplayAmounts();
  }
  return lEuro;
}

bool CAPP::Iva(std::optional<bool> on) {
  // Unlike the euro switch it leaves the caption alone, which shows the currency but not the VAT
  // view.
  if (on && *on != lIva) {
    lIva = *on;
    redisplayAmounts();
  }
  return lIva;
}

void CAPP::redisplayAmounts() {
  for (auto& w : aWindows) {
    // Parts of the name are enough: "CBROWSE2" and "CEDIT" both match.
    const bool showsAmounts =
        w.className.find("BROW") != std::string::npos || w.className.find("EDIT") != std::string::npos;
    if (showsAmounts && w.redisplay) w.redisplay();
  }
}

// The pointer leads into aWindows and is no longer valid once a window is added or removed; null
// when the number is not listed.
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
  // Made absolute so that the desktop's program finds it whatever its own current folder is.
  toolkit_.openDocument(fs::absolute(*path).string());
}

bool CAPP::KV_STARTDOC(const std::string& path) {
  auto found = xbase::Env::posix()->resolve(toFileSystem(path));
  // A file that is missing and one that cannot be opened give the same message.
  if (!found || !toolkit_.openDocument(fs::absolute(*found).string())) {
    KV_ALERT(port(), "File non trovato: " + path);
    return false;
  }
  return true;
}

void CAPP::KV_TONO() {
  // A tick is about 54.9 ms; the casts cut the fraction, so the tones last 54, 274 and 274 ms.
  constexpr double kTickMs = 1000.0 / 18.2;
  toolkit_.tone(300, static_cast<int>(kTickMs));
  toolkit_.tone(499, static_cast<int>(5 * kTickMs));
  toolkit_.tone(700, static_cast<int>(5 * kTickMs));
}

std::string CAPP::GETLOCDIR() const {
  const std::string loc(trimBlanks(oIni.get("Path", "Loc", "")));
  // A folder from the settings is not joined to the current one. In the other case an absolute
  // expanded template replaces the current folder, as path joining does.
  std::string dir = loc.empty() ? (fs::current_path() / fullPath(PathLoc)).string() : toFileSystem(fullPath(loc));
  // Ends with a slash so that a file name can be appended directly.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool CAPP::EXIT() {
  // Without a frame neither the close callback nor the logout runs.
  if (!oWnd) return true;
  if (bOnClose) bOnClose();
  // the logout, once: one connection fewer on the profile
  if (loggedIn_ && oDb) {
    // Cleared before the call because EXIT can run twice, from the timer of NetControl and from
    // the user's own closing; the second must not take another connection off the profile.
    loggedIn_ = false;
    if (!KV_ID_CLOSE(*oDb, User, settings_.nLenUserId)) traceText("Uscita non registrata nel profilo " + std::string(trimBlanks(User)));
  }
  oWnd->restore();
  return true;
}

}  // namespace fondaco::shell
