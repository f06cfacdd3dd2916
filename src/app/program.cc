// The program: settings, callbacks, the archive host and the menu.
#include "app/program.h"

#include <cstdlib>
#include <optional>

#include "archive/host.h"
#include "archive/access.h"
#include "archive/browse.h"
#include "archive/edit_form.h"
#include "archive/screen.h"
#include "archive/search_form.h"
#include "archive/view.h"
#include "archive/window.h"
#include "base/codepage.h"
#include "base/calendar.h"
#include "base/text.h"
#include "data/maintenance.h"
#include "data/presence.h"
#include "shell/capp.h"
#include "shell/main_menu.h"
#include "shell/messages.h"
#include "masterdata/articles.h"
#include "masterdata/code_tables.h"
#include "masterdata/families.h"
#include "masterdata/screens.h"
#include "masterdata/parties.h"
#include "masterdata/payment_terms.h"
#include "masterdata/reasons.h"
#include "masterdata/vat_codes.h"
#include "documents/last_numbers.h"
#include "documents/document_screen.h"
#include "documents/row_utilities.h"
#include "warehouse/recalculation.h"
#include "masterdata/stock_links.h"
#include "warehouse/stock_screens.h"
#include "system/managements.h"
#include "system/setup_data.h"
#include "system/users.h"
#include "system/window_table.h"
#include "documents/stock_reset.h"
#include "reporting/listing_report.h"
#include "reporting/print_job.h"
#include "xbase/cursor.h"

namespace fondaco::app {

namespace {

// What the documents work with: the management's year, the dictionary, and the installation's settings of the
// document service utilities ("[Settings] ControlloPrezziDal=yyyymmdd", "ControlloPrezziEscludi=code").
documents::DocumentSettings documentSettings(shell::CAPP& a, archive::Host& host) {
  documents::DocumentSettings settings;
  settings.managementYear = std::atoi(a.xANNO.c_str());
  settings.dict = &host.dictionary();
  const std::string from(trimBlanks(a.oIni.get("Settings", "ControlloPrezziDal", "")));
  if (const cal::Day d = cal::fromDtos(from); d != cal::kEmpty) settings.priceCheckFrom = d;
  settings.priceCheckExcluded =
      std::string(trimBlanks(a.oIni.get("Settings", "ControlloPrezziEscludi", settings.priceCheckExcluded)));
  return settings;
}

// What the archive framework asks of the application object.
class ProgramHost : public archive::Host {
 public:
  ProgramHost(shell::CAPP& app, ui::Toolkit& toolkit) : app_(app), toolkit_(toolkit) {}
  data::Workspace& workspace() override { return *app_.oDb; }
  const data::CDATADICT& dictionary() override { return *app_.oData; }
  ui::UserPort& port() override { return app_.port(); }
  ui::WindowManager& windows() override { return toolkit_.windows(); }
  archive::WindowList& windowList() override { return list_; }
  std::string user() const override { return std::string(trimBlanks(app_.User)); }
  bool euroView() const override { return app_.lEuro; }
  bool vatView() const override { return app_.lIva; }
  void setEuroView(bool on) override { app_.Euro(on); }
  bool searchFilterOffered() const override { return app_.settings().lRicElenco; }
  void setVatView(bool on) override { app_.Iva(on); }
  int euroDecimals() const override { return app_.settings().nEuroDec; }
  bool saveColumns() const override { return app_.settings().lModicol; }
  bool recordCopying() const override { return app_.settings().lCopyRec; }
  bool translating() const override { return app_.settings().lLang && !trimBlanks(app_.xGEST).empty(); }
  std::string maintenancePasswordHash() const override {
    return std::string(trimBlanks(app_.oIni.get("Settings", "PasswordManutenzione", "")));
  }
  bool& freeEditUnlocked() override { return unlocked_; }
  std::string companyName() const override { return app_.cTesta; }
  bool hideDeleted() override { return profileText("RT_cancel") == "S"; }
  int totalsLimit() override {
    const expr::Value v = profileValue("RT_Total");
    return v.isNumber() ? static_cast<int>(v.asNumber()) : 0;
  }
  std::string localFolder() const override { return app_.GETLOCDIR(); }
  bool openDocument(const std::string& path) override { return toolkit_.openDocument(path); }
  archive::AccessRights access(int table, const std::string&, int order, const std::string& filter) override {
    archive::AccessQuery q;
    q.user = std::string(trimBlanks(app_.User));
    q.table = table;
    q.catalogueSize = app_.settings().nMaxFiles;
    q.order = order;
    q.filter = filter;
    q.lenUserId = app_.settings().nLenUserId;
    return archive::checkAccess(*app_.oDb, q);
  }
  bool printListing(archive::CVIEW& view, int destination, const std::string& file, bool grid) override {
    reporting::PrintSettings settings = printSettings();
    // the periodic refresh would move the tables under the report
    const bool paused = app_.lRefreshPaused;
    app_.lRefreshPaused = true;
    reporting::CLSSTAMP job(
        port(), settings,
        [&](reporting::CLSSTAMP& j) {
          const int layout = view.nTipoRep;
          if (grid) view.nTipoRep = 3;
          const auto listing = view.Report(std::string(1, j.cTipo), "Printer.ini", "[" + j.cModel + "]");
          view.nTipoRep = layout;
          return listing && reporting::printListing(*listing, j, *app_.oDb);
        },
        destination, "", std::string(trimBlanks(view.cTesta)));
    job.cFile = file;
    const bool printed = job.Exec();
    app_.lRefreshPaused = paused;
    return printed;
  }
  void trace(const std::string& text) override { app_.traceText(text); }
  void log(const std::string& file, const std::string& text) override { app_.TRACELOG({expr::Value::text(text)}, file); }
  void windowOpened(archive::CWin& w) override {
    static const char* kClasses[] = {"CBROWSE2", "CEDIT", "CRICLIB2", "CCLIP", "CREAD"};
    app_.aWindows.push_back({w.nRecno, kClasses[static_cast<int>(w.kind())], [&w] { w.viewsChanged(); }, &w});
  }
  void windowClosed(archive::CWin& w) override {
    std::erase_if(app_.aWindows, [&w](const shell::AppWindow& a) { return a.window == &w; });
  }

 private:
  // The print job's settings: the local folder, the setup's fax printer, the tray question, the smallest font.
  reporting::PrintSettings printSettings() {
    reporting::PrintSettings s;
    s.localFolder = app_.GETLOCDIR();
    s.company = std::string(trimBlanks(app_.cTesta));
    const std::string tray = cp::upper(trimBlanks(app_.oIni.get("Settings", "PrinterTray", "")));
    s.trayQuestion = tray == "SI" || tray == "YES" || tray == "Y";
    const std::string user(trimBlanks(app_.User));
    s.minFontPoints = std::clamp(std::atoi(app_.oIni.get(user, "MinPrnFont", "7").c_str()), 4, 24);
    s.openDocument = [this](const std::string& path) { return toolkit_.openDocument(path); };
    s.trace = [this](const std::string& text) { app_.traceText(text); };
    data::Workspace& ws = *app_.oDb;
    data::TableUse use(ws);
    if (use.open({data::tables::shared(data::tables::kSetup)}))
      if (xbase::Table* t = ws.table(data::tables::kSetup); t && t->recordCount() > 0) {
        xbase::Cursor c(*t);
        if (c.goTo(1)) s.faxDriver = c.trimmedText("PrnFax");
      }
    return s;
  }
  // A field of the user's profile record (table 3, found by the user id), nil when there is none.
  expr::Value profileValue(const char* field) {
    data::Workspace& ws = *app_.oDb;
    if (!ws.inUse(3)) return {};
    const auto saved = ws.KV_TOTALAMB();
    const std::string id = padRight(std::string(trimBlanks(app_.User)), static_cast<size_t>(app_.settings().nLenUserId));
    expr::Value v = ws.KV_GETFLD(3, std::string(field), expr::Value::text(id), 1, false, false);
    ws.KV_RIPRIAMB(saved);
    return v;
  }
  std::string profileText(const char* field) {
    const expr::Value v = profileValue(field);
    return v.isText() ? cp::upper(trimBlanks(v.asText())) : std::string();
  }

  shell::CAPP& app_;
  ui::Toolkit& toolkit_;
  archive::WindowList list_;
  bool unlocked_ = false;
};

// What the setup data's form asks of the application object: the level, and the caption it sets.
system::SetupHooks setupHooks(shell::CAPP& a) {
  system::SetupHooks hooks;
  hooks.level = std::string(trimBlanks(a.cLevel));
  hooks.caption = [&a](const std::string& heading) {
    if (!heading.empty()) a.Intesta(heading);
  };
  return hooks;
}

// "Utilità > Ricalcolo di magazzino": the stock figures of the current management made again from its rows,
// with the management to this program alone (its other windows closed, nobody else inside).
void recalculateStock(shell::CAPP& a, ProgramHost& host);

// What the managements screen asks of the application object.
system::ManagementHooks managementHooks(shell::CAPP& a, ProgramHost& host) {
  system::ManagementHooks hooks;
  hooks.select = [&a](const std::string& code, int year, bool verify) { return a.SeleGest(code, year, verify); };
  hooks.setDefault = [&a](const std::string& code) { a.SetDefault(code); };
  hooks.level = std::string(trimBlanks(a.cLevel));
  hooks.userGroup = std::string(trimBlanks(a.cUsrGrp));
  hooks.checkDbf = a.settings().lCheckDbf;
  hooks.currentCode = std::string(trimBlanks(a.xGEST));
  hooks.currentYear = std::atoi(a.xANNO.c_str());
  hooks.firstWritten = [&a] {
    if (a.bFirstGest) a.bFirstGest();
  };
  // a maintenance: nobody else inside (the presence lock), and the profiles marked
  auto marks = std::make_shared<std::optional<data::ProfileMarks>>();
  hooks.beginMaintenance = [&a, marks](int kind, const std::string& code) {
    if (!a.oDb || !a.oPresence.beginMaintenance(a.dataFolderOf(code))) return false;
    marks->emplace(*a.oDb);
    // nobody else is inside nor maintaining it: marks with its code are what a killed maintenance left
    for (const auto& id : (*marks)->clearStale(code))
      a.traceText("Segno di manutenzione rimasto sul profilo " + id + " per la gestione " + code + ": tolto");
    if (!(*marks)->KV_VERIF(kind, code, a.User)) {
      marks->reset();
      a.oPresence.endMaintenance();
      return false;
    }
    return true;
  };
  hooks.endMaintenance = [&a, marks] {
    if (*marks) (*marks)->KV_SETNORMAL();
    marks->reset();
    a.oPresence.endMaintenance();
  };
  hooks.current = [&a] { return std::string(trimBlanks(a.xGEST)); };
  hooks.fullPath = [&a](const std::string& templ) { return a.fullPath(templ); };
  hooks.beginInstallationMaintenance = [&a] { return a.oSystemPresence.beginMaintenance(a.fullPath(a.PathGest)); };
  hooks.closeEverything = [&a, &host] {
    while (!host.windowList().aWindows().empty()) host.windowList().aWindows().back()->Close();
    a.closeAllTables();
  };
  hooks.endProgram = [&a] {
    if (a.EXIT() && a.frame()) a.frame()->closeNow();
  };
  hooks.tone = [&a] { a.KV_TONO(); };
  hooks.upgradeSystem = [&a](std::vector<std::string>* report) { return a.AggSyst(report); };
  hooks.createTables = [&a](const std::string& code, int year) { return a.SeleGest(code, year, true, false); };
  hooks.programFile = a.cProgramFile.empty() ? std::string("/proc/self/exe") : a.cProgramFile;
  return hooks;
}

void recalculateStock(shell::CAPP& a, ProgramHost& host) {
  ui::UserPort& port = host.port();
  ui::Alert sure;
  sure.text = "Accertarsi che nessun utente\nstia utilizzando il programma.";
  sure.buttons = {"Annulla", "Continua"};
  sure.title = "ATTENZIONE";
  sure.preselected = 2;
  sure.timeoutSeconds = 60;
  if (port.alert(sure) != 2) return;
  const std::string code(trimBlanks(a.xGEST));
  auto tell = [&port](const std::string& text, int seconds) {
    ui::Alert done;
    std::string t = text;
    for (char& c : t)
      if (c == ';') c = '\n';
    done.text = t;
    done.buttons = {"&OK"};
    done.title = "Ricalcolo di magazzino";
    done.timeoutSeconds = seconds;
    port.alert(done);
  };
  // the modules hold the tables it needs to itself: every window closes first
  host.windows().post([&a, &host, code, tell] {
    while (!host.windowList().aWindows().empty()) host.windowList().aWindows().back()->Close();
    system::ManagementHooks hooks = managementHooks(a, host);
    if (!hooks.beginMaintenance(3, code)) {
      tell("A T T E N Z I O N E;Ricalcolo magazzino non ammesso.;Altro utente presente in gestione: " + code, 20);
      return;
    }
    warehouse::RecalcOptions o;
    const int year = std::atoi(a.xANNO.c_str());
    if (year > 0) o.upTo = cal::fromYmd(year, 12, 31);  // the year's opening document and every row of the year
    o.managementFolder = a.dataFolderOf(code);
    warehouse::RecalcResult r;
    const std::string was = host.port().status("ATTENDERE: ricostruzione situazione di magazzino in corso...");
    host.port().progress("Ricalcolo di magazzino", "Fase 2 di 2...", [&](ui::ProgressSink& sink) {
      o.progress = [&sink](const std::string& phase, uint64_t done, uint64_t total) {
        sink.setText(phase);
        sink.setTotal(static_cast<long>(std::max<uint64_t>(1, total / 64)));
        sink.setValue(static_cast<long>(done / 64));
        return !sink.cancelled();
      };
      r = warehouse::RICALCOLO(*a.oDb, o);
    });
    host.port().status(was);
    hooks.endMaintenance();
    if (r.end != warehouse::RecalcEnd::kCompleted) a.traceText("Ricalcolo di magazzino: " + r.message);
    tell(r.message, r.end == warehouse::RecalcEnd::kCompleted ? 20 : 0);
  });
}

// What the users' screens ask of the application object.
system::UserHooks userHooks(shell::CAPP& a) {
  system::UserHooks hooks;
  hooks.user = std::string(trimBlanks(a.User));
  hooks.level = std::string(trimBlanks(a.cLevel));
  hooks.lenId = a.settings().nLenUserId;
  hooks.lenPassword = a.settings().nLenUserPwd;
  hooks.passwordDigest = [&a] { return a.cPasswordDigest; };
  hooks.setPasswordDigest = [&a](const std::string& digest) { a.cPasswordDigest = digest; };
  hooks.initialPassword = std::string(trimBlanks(a.oIni.get("Settings", "PasswordIniziale", "")));
  hooks.setDeletedHidden = [&a](bool hidden) {
    if (a.oDb) a.oDb->setDeletedHidden(hidden);
  };
  const char* named = std::getenv("LOG_FILE");
  hooks.errorLog = a.log().pathOf(named && *named ? named : "error.log");
  return hooks;
}

}  // namespace

int runProgram(ui::Toolkit& toolkit, const std::string& user, const std::string& password) {
  shell::AppSettings settings;
  settings.nVersion = 0;
  settings.nMaxFiles = 150;
  settings.lAutoAnno = true;
  settings.lConvEdit = false;
  settings.lDataDict = true;
  settings.lRicElenco = true;
  settings.nMaxUtenti = 3;
  if (std::getenv("FONDACO_NO_LOGO")) settings.lLogo = false;
  shell::CAPP app(toolkit, settings, "Fondaco - Magazzino e documenti", "setup.ini", user);
  ProgramHost host(app, toolkit);
  app.bBeforeUpd = [] { return true; };
  app.bAfterUpd = [&app](const std::string& gest, const std::string&) {
    if (gest.empty()) shell::KV_MSG(app.port(), {"Post-aggiornamento Completato"});
    shell::PIEDE(app.port(), "post-update completo");
  };
  app.bOnClose = [&app, &host] {
    // the framework's windows close first (their places are saved), then the temporary files go
    while (!host.windowList().aWindows().empty()) host.windowList().aWindows().back()->Close();
    shell::deleteTemporaryFiles(app.fullPath(app.PathLoc));
  };
  app.PathNew = "$xDATI\\$xGESTNEW\\";
  // a management made current closes the other windows: those of the managements screen stay (its form
  // may be the one that asked)
  app.bCloseChildren = [&host] {
    auto managing = [](archive::CWin* w) {
      for (; w; w = w->oParent)
        if (w->nRecno == 21) return true;
      return false;
    };
    // one at a time, the list asked again each time: closing a window closes its children (and its module)
    for (int guard = 0; guard < 1000; ++guard) {
      archive::CWin* last = nullptr;
      for (archive::CWin* w : host.windowList().aWindows())
        if (!managing(w)) last = w;
      if (!last) break;
      last->Close();
    }
  };
  // the management at start: the default one, the selection screen, or the very first one's form
  // the very first management: the base tables offered, then its setup data
  // a management whose stock recalculation was stopped while it wrote says so every time it is entered
  app.bInitGest = [](shell::CAPP& a) {
    const std::string code(trimBlanks(a.xGEST));
    if (!warehouse::recalculationPending(a.dataFolderOf(code))) return;
    a.traceText("Gestione " + code + ": ricalcolo di magazzino non completato");
    shell::KV_MSG(a.port(), {"A T T E N Z I O N E", "Il ricalcolo di magazzino della gestione " + code +
                             " non \xE8 stato completato:", "le situazioni di magazzino vanno ricalcolate",
                             "(Utilit\xE0 > Ricalcolo di magazzino)."});
  };
  app.bFirstGest = [&app, &host] {
    app.FirstGest();
    (void)system::M_SETUP(host, setupHooks(app));
  };
  app.bAutoAnno = [&app, &host] {
    return system::KV_AUTOANNO(host, managementHooks(app, host), std::string(trimBlanks(app.oIni.get("Settings", "DefGest", ""))));
  };
  // the post-update tasks upgrade the tables of every management
  app.bUpgrade = [&app, &host](const std::string& pattern, int table, const std::vector<std::string>& fields) {
    std::vector<std::string> report;
    bool ok = system::upgradeEveryManagement(host, managementHooks(app, host), pattern, table, fields, &report);
    if (pattern == "*" && table == 0) ok = app.AggSyst(&report) && ok;  // "ALL": the system tables too
    if (!ok) shell::KV_MSG(app.port(), system::upgradeMessage(false, report));
    return ok;
  };
  // F2 and F3 open the edit form
  host.forms().edit = [](archive::CVIEW& v, bool) -> std::unique_ptr<archive::CWin> {
    return std::make_unique<archive::CEDIT>(v.host(), v.hWinEd, v.nHiWinEd, v.nLenWinEd, v.oBrow.get(), &v);
  };
  // F5 opens the free search
  host.forms().search = [](archive::CVIEW& v) -> std::unique_ptr<archive::CWin> {
    return std::make_unique<archive::CRicLib>(v.host(), v.hWinRl, v.nHiWinRl, v.nLenWinRl, v.oBrow.get(), &v);
  };
  // the browse timer: the browse in front shows other users' changes, at the cost of a header read
  app.bBrowRefresh = [&host] {
    archive::CWin* w = host.windowList().current();
    if (w && w->kind() == archive::CWin::Kind::kBrowse) static_cast<archive::CBROWSE*>(w)->RefreshIfChanged();
  };
  // the main menu: the screens built so far; the others are shown, disabled, as not yet available
  auto menuActions = [&host](shell::CAPP& a) {
    using E = shell::MenuEntry;
    shell::MenuActions actions = a.standardMenuActions();
    actions[E::kGestioneFinestre] = [&host] { system::KV_COLOR(host); };
    actions[E::kIva] = [&host] { masterdata::M_TAIVA(host); };
    actions[E::kArticoli] = [&host] { masterdata::M_ARTIC(host); };
    actions[E::kFamiglie] = [&host] { masterdata::M_FAMIG(host); };
    actions[E::kClienti] = [&host] { masterdata::M_ANAGR(host, false, "C"); };
    actions[E::kFornitori] = [&host] { masterdata::M_ANAGR(host, false, "F"); };
    actions[E::kVettori] = [&host] { masterdata::M_ANAGR(host, false, "V"); };
    actions[E::kBanche] = [&host] { masterdata::M_BANCH(host); };
    for (const char* type : {"PO", "MP"}) {
      const E entry = std::string(type) == "PO" ? E::kTipiPorto : E::kMezziPagamento;
      actions[entry] = [&host, type] {
        masterdata::CodeTableArgs args;
        args.cTab = type;
        masterdata::M_TABEL(host, args);
      };
    }
    actions[E::kModalitaPagamento] = [&host] { masterdata::M_PAGAM(host); };
    actions[E::kSelezioneGestione] = [&host, &a] { system::KV_GEST(host, managementHooks(a, host)); };
    actions[E::kProfiliUtente] = [&host, &a] { system::KV_RETE(host, userHooks(a)); };
    actions[E::kDatiSetup] = [&host, &a] { (void)system::M_SETUP(host, setupHooks(a)); };
    actions[E::kCausali] = [&host] { masterdata::M_CAUSA(host); };
    actions[E::kUltimiNumeri] = [&host] { (void)documents::M_ULTNU(host); };
    actions[E::kRicalcoloMagazzino] = [&host, &a] { recalculateStock(a, host); };
    actions[E::kSituazioneMagazzino] = [&host] { warehouse::M_SITUA(host); };
    actions[E::kDocumenti] = [&host, &a] { documents::M_DOCUM(host, documentSettings(a, host)); };
    return actions;
  };
  app.aMenu = [menuActions](shell::CAPP& a) {
    return shell::MAINMENU(std::string(trimBlanks(a.cLevel)), a.settings().lCheckDbf, menuActions(a));
  };
  // the screens, checked against the dictionary at start, and the menu's actions against its entries
  masterdata::registerMasterDataScreens();
  archive::registerScreen(system::windowTableScreen());
  archive::registerScreen(system::managementsScreen());
  archive::registerScreen(system::setupScreen());
  archive::registerScreen(documents::lastNumbersScreen());
  // the parties' service utilities that delete document rows, with their stock
  documents::registerPartyServiceEntries();
  // the stock screens, and the articles' and parties' commands that open them
  warehouse::registerStockScreens();
  // the document screen: one of its nine row screens stands for them all in the start-up check
  archive::registerScreen(documents::documentRowsScreen("01"));
  // F9 of the movements list: the document of the row
  masterdata::stockLinks().document = [&app](archive::Host& h, const std::string& type, const std::string& key) {
    documents::documentScreen(h, documentSettings(app, h), type, key)->Run();
  };
  // the articles' listing asks the warehouse reports' article selection
  masterdata::stockLinks().articleSelection =
      [](archive::Host& h) -> std::optional<masterdata::StockLinks::ArticleChoice> {
    auto chosen = std::make_shared<documents::ArticleSelection>();
    if (!documents::SELARTIC(h, *chosen, false)) return std::nullopt;
    return [chosen](const std::string& code, const std::string& family, const std::string& subfamily,
                    const std::string& inactive) {
      return documents::articleSelected(*chosen, code, family, subfamily, inactive);
    };
  };
  archive::registerScreen(documents::documentHeaderScreen("01"));
  for (const archive::Screen* s : {&system::profilesScreen(), &system::rightsScreen(), &system::tableRightsScreen(),
                                   &system::specialFunctionsScreen()})
    archive::registerScreen(*s);
  app.bVerifyScreens = [&app, menuActions](const data::CDATADICT& dict) {
    std::vector<std::string> problems = archive::verifyScreens(dict, archive::registeredScreens());
    for (const std::string& label : shell::unknownMenuActions(menuActions(app)))
      problems.push_back("menu: nessuna voce \"" + label + "\"");
    return problems;
  };
  // the users log in against their profiles
  app.lLogin = true;
  return app.Start(user, password);
}

}  // namespace fondaco::app
