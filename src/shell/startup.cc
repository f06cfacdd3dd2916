// The start of the program: the user id checked, the dictionary verified, the catalogue written, the
// library tables opened, the frame built, and the post-update tasks run.
#include <sys/stat.h>

#include <filesystem>

#include "base/codepage.h"
#include "base/system_error.h"
#include "base/text.h"
#include "data/catalogue.h"
#include "data/maintenance.h"
#include "data/paths.h"
#include "data/table_use.h"
#include "data/tables.h"
#include "expr/helpers.h"
#include "shell/capp.h"
#include "shell/login.h"
#include "shell/main_menu.h"
#include "shell/messages.h"
#include "xbase/table.h"

namespace fondaco::shell {

namespace tables = data::tables;
namespace fs = std::filesystem;
using data::toFileSystem;

int CAPP::Start(const std::string& cUser, const std::string& cPassword, const std::string& cWallpaperArg) {
  if (updating_) return 0;
  if (!logProblem_.empty()) KV_ALERT(port(), logProblem_);
  // The user id names the user's local folder: only a plain name may.
  const std::string given(trimBlanks(cUser));
  if (!given.empty() && (!data::isPlainName(given) || given.size() > static_cast<size_t>(settings_.nLenUserId))) {
    traceText("Identificativo utente non valido: " + given);
    KV_ALERT(port(), "Identificativo utente non valido: \"" + given + "\".;Un identificativo ha al massimo " +
                         std::to_string(settings_.nLenUserId) + " caratteri, senza / \\ : e non e' \".\" ne' \"..\".");
    return 1;
  }
  if (!confirmSharedFolders()) return 1;
  nDecimals = std::max(3, settings_.nEuroDec);
  refreshPathTemplates();
  if (makeDictionary) oData = makeDictionary(templates_, settings_.nLenUserId, settings_.nLenUserPwd);
  else if (settings_.lDataDict) oData = std::make_unique<data::CDICT>(templates_, settings_.nLenUserId, settings_.nLenUserPwd);
  else oData = std::make_unique<data::CDATADICT>(templates_, settings_.nLenUserId, settings_.nLenUserPwd);
  // Every table's definition is checked once: a malformed one would make wrong tables or fail later, on
  // somebody's data.
  // ... and every screen against them: a misspelled field would otherwise skip its checks without a word.
  // Either fault is named, traced, and ends the start.
  auto refused = [this](const std::vector<std::string>& problems, const std::string& what, const std::string& trace) {
    if (problems.empty()) return false;
    std::string text = "Definizione " + what + " non valida:";
    for (const auto& p : problems) {
      traceText(trace + p);
      text += ";" + p;
    }
    KV_ALERT(port(), text + ";;Il programma termina.");
    return true;
  };
  if (refused(oData->Verify(), "delle tabelle", "Definizione non valida: ")) return 1;
  if (bVerifyScreens && refused(bVerifyScreens(*oData), "delle schermate", "Schermata non valida: ")) return 1;

  // the user given on the command line (or "MAIN"), until the login says who it is
  User = padRight(std::string(trimBlanks(cUser)).empty() ? std::string("MAIN") : std::string(trimBlanks(cUser)),
                  static_cast<size_t>(settings_.nLenUserId));
  Password = cPassword;
  log_.addSecret(cPassword);
  log_.setUser(std::string(trimBlanks(User)));
  createFonts(std::string(trimBlanks(User)));
  if (settings_.lLogo) toolkit_.splash("LOGO", 2000);
  // a whole installation's restore, or an upgrade of the system tables, that a stopped program left half done
  // is finished or taken back before any table is opened; it needs the installation to itself
  for (const std::string& folder : {std::string("."), fullPath(PathGest)})
    if (!recoverInterrupted(folder, oSystemPresence, fullPath(PathGest))) return 1;
  if (settings_.lCheckDbf) checkCatalogueAge();
  if (!settings_.lLang && cLang.empty()) cLang = "IT";

  oDb = std::make_unique<data::Workspace>(accessHost(), oData->GetName(1));
  // the progress granularity of every index build of the run, from the currently selected table's size
  if (xbase::Table* current = oDb->table(oDb->current())) nStep = data::progressStep(current->recordCount());
  if (!writeCatalogue()) return 1;
  data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
  maintenance.maxUsers = settings_.nMaxUtenti;
  // the installation's initial password for new profiles: a setting, never in the program, never in a log
  maintenance.initialPassword = std::string(trimBlanks(oIni.get("Settings", "PasswordIniziale", "")));
  log_.addSecret(maintenance.initialPassword);
  maintenance.VerMain(nStep);
  if (auto s = oSystemPresence.enter(fullPath(PathGest)); !s) traceText("Presenza non registrata: " + s.toString());

  // a maintenance a stopped program left marked on the profiles is no reason to refuse anybody
  clearStaleMarks();
  if (lLogin) {
    // the user logs in against the profiles; the password typed goes no further than its digest
    Login::Settings ls;
    ls.lenId = settings_.nLenUserId;
    ls.lenPassword = settings_.nLenUserPwd;
    ls.initialPassword = maintenance.initialPassword;
    Login login(*oDb, port(), ls, [this](const std::string& t) { traceText(t); });
    const std::string before(trimBlanks(User));
    const bool in = login.KV_ID_PASS(User, cPassword, &cPasswordDigest);
    Password.clear();
    if (!in) return 1;
    loggedIn_ = true;
    if (std::string(trimBlanks(User)) != before) {
      log_.setUser(std::string(trimBlanks(User)));
      createFonts(std::string(trimBlanks(User)));
    }
  } else {
    traceText("Accesso senza richiesta delle credenziali: utente " + std::string(trimBlanks(User)));
  }
  cLocale = "LOC_" + std::string(trimBlanks(User));
  std::error_code ec;
  fs::create_directories(fullPath(PathLoc), ec);
  {
    data::PresenceLock own;  // the user's own folder: nobody else works in it
    if (!recoverInterrupted(fullPath(PathLoc), own, fullPath(PathLoc))) return 1;
  }
  maintenance.VerWind(nStep);
  openLibraryTables();
  if (settings_.lDataDict) {
    data::Maintenance::MailDefaults mail;
    mail.sender = std::string(trimBlanks(oIni.get("Posta", "Assistenza", "")));
    mail.webmaster = std::string(trimBlanks(oIni.get("Posta", "WebMaster", mail.sender)));
    mail.server = std::string(trimBlanks(oIni.get("Posta", "Server", "")));
    mail.user = std::string(trimBlanks(oIni.get("Posta", "Utente", "")));
    maintenance.FileRiempi(!trimBlanks(xGEST).empty(), true, cTesta, settings_.cCliente, mail);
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
  if (auto s = data::ensureCatalogue(path, *oData, settings_.nMaxFiles, &created, &report); !s) return refuse(s);
  auto opened = xbase::Table::open(path);
  if (!opened) return refuse(opened.status());
  auto& t = **opened;
  if (!settings_.lDataDict) return true;
  // each row under the lock every table write takes, with its question when another user holds the row
  const data::RowLock lock = [this](xbase::Table& cat, uint32_t r) { return oDb->lockAsking(cat, r, "Tabfile001"); };
  auto s = data::fillApplicationRows(t, *oData, settings_.nMaxFiles, &report, lock);
  if (s) s = data::topUpCatalogue(t, *oData, settings_.nMaxFiles, lock);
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
  // ConvMenu: the program's menu (or the entries the application object runs itself), the window menu just
  // before the last one ("&?")
  const MenuDefinition menus = aMenu ? aMenu(*this) : MAINMENU(cLevel, settings_.lCheckDbf, standardMenuActions());
  for (size_t i = 0; i < menus.size(); ++i) {
    if (i + 1 == menus.size()) oWnd->addWindowMenu("&Finestre");
    oWnd->addMenu(menus[i].first, menus[i].second);
  }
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
  if (settings_.lAutoAnno && bAutoAnno) bAutoAnno();
  CtrlUpdate();
  if (bInit) bInit(*this, User, cUsrGrp);
  if (browseSeconds_ > 0) timerBrw_ = oWnd->startTimer(browseSeconds_, [this] { BrowRefresh(); });
  if (settings_.nTimerNet > 0) timerNet_ = oWnd->startTimer(settings_.nTimerNet, [this] { NetControl(); });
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
  // the tables of every management upgraded to the new layouts: all of them, the listed ones ("17|Marca+Modello":
  // table 17, unless it has those fields already), and those whose layout differs from the dictionary
  auto upgradeEntry = [&](const std::string& task, const std::string& entry) {
    auto parts = expr::helpers::split(entry, "|");
    const int n = parts.empty() ? 0 : std::atoi(std::string(trimBlanks(parts[0])).c_str());
    std::vector<std::string> fields;
    if (parts.size() > 1)
      for (const auto& f : expr::helpers::split(parts[1], "+"))
        if (!trimBlanks(f).empty()) fields.emplace_back(trimBlanks(f));
    const std::string file = n > 1 && oDb ? oDb->KV_GETDBF(n, true) : std::string();
    if (file.empty()) return;  // no file for that number: nothing to upgrade
    if (cp::upper(oDb->catalogueField("fipath")).find("$XGEST") == std::string::npos) {
      // a table of the shared system folder or of the user's own folder, not of a management
      if (!AggSyst()) postpone(task + entry, "tabelle di sistema non aggiornate (vedi Trace.log)");
      return;
    }
    const std::string stem = file.substr(0, file.rfind('.'));
    if (!bUpgrade(stem, n, fields)) postpone(task + entry, "aggiornamento non completato (vedi Trace.log)");
  };
  // `task` names the request in the trace ("UpdFiles=", "tabelle da aggiornare ")
  auto upgradeList = [&](const std::string& task, const std::string& list) {
    if (list.empty() || cp::upper(list) == "NONE") return;
    if (!bUpgrade) {
      postpone(task + list, "l'aggiornamento delle tabelle per gestione non e' disponibile");
      return;
    }
    if (cp::upper(list) == "ALL") {
      if (!bUpgrade("*", 0, {})) postpone(task + "ALL", "aggiornamento non completato (vedi Trace.log)");
      return;
    }
    for (const auto& entry : expr::helpers::split(list, ",")) upgradeEntry(task, std::string(trimBlanks(entry)));
  };
  upgradeList("UpdFiles=", std::string(trimBlanks(update.get("Settings", "UpdFiles", ""))));
  upgradeList("SelUpd=", std::string(trimBlanks(update.get("Settings", "SelUpd", ""))));
  if (oDb && oData) {
    data::Maintenance maintenance(*oData, *oDb, settings_.lCheckDbf);
    const std::string differing = maintenance.VerifyStructs();
    if (!differing.empty()) upgradeList("tabelle da aggiornare ", differing);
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

void CAPP::openLibraryTables() {
  using namespace data::tables;
  if (!oDb->KV_OPEN(aOpen, {shared(kCatalogue), shared(kProfiles), shared(kRights), shared(kTableRights),
                            shared(kWindows), shared(kWindowColumns), shared(kTranslations),
                            shared(kSpecialFunctions)})) {
    traceText("Files di libreria non aperti");
    return;
  }
  const expr::Value id = expr::Value::text(padRight(std::string(trimBlanks(User)), static_cast<size_t>(settings_.nLenUserId)));
  expr::Value group = oDb->KV_GETFLD(7, std::string("USER_GRP"), id);
  cUsrGrp = group.isText() ? std::string(trimBlanks(group.asText())) : std::string();
  // the profile of the user logged in gives the level, the euro view and the browse timer
  if (oDb->KV_EXIST(3, id, {}, true)) {
    xbase::Table* t = oDb->table(3);
    cLevel = t->trimmedText("RT_level");
    if (t->fieldIndex("RT_euro") >= 0) lEuro = cp::upper(t->trimmedText("RT_euro")) == "E";
    if (t->fieldIndex("TimerBrw") >= 0) {
      expr::Value timer = oDb->KV_GETFLD(3, std::string("TimerBrw"));
      if (timer.isNumber()) browseSeconds_ = static_cast<int>(timer.asNumber());
    }
  }
}

}  // namespace fondaco::shell
