// What the program is configured with: the entry point fills it in and hands it to the application object,
// which keeps it read-only from then on. (The settings file, setup.ini, is a separate store that the program
// also writes: fonts, the post-update request.)
#pragma once

#include <string>

namespace fondaco::shell {

struct AppSettings {
  bool lAutoAnno = false;   // select the default management at start
  bool lCheckDbf = true;    // check tables and tags at start and offer the maintenance commands
  bool lLogo = true;        // show the splash logo at start
  bool lAeval = false;
  bool lRicElenco = false;  // the free search offers its filtered list
  bool lModicol = true;     // users may change browse columns
  bool lConvEdit = false;
  bool lFreeEdit = false;   // the free edit command in browses
  bool lCopyRec = false;    // record copy and paste in browses
  bool lAbiEuro = false;    // the euro view may be switched
  bool lDataDict = false;   // the program's own dictionary (CDICT) instead of the bare one
  bool lLang = false;       // the program is translated (a language per user)
  int nMaxUtenti = 3;       // users that may work at once
  int nMaxFiles = 109;      // rows of the table catalogue
  int nTimerBrw = 30;       // seconds between browse refreshes (0: none); a user profile may change it
  int nTimerNet = 60;       // seconds between network checks (0: none)
  int nEuroDec = 2;         // decimals of euro amounts
  int nVersion = 0;
  int nLenUserId = 10;      // width of a user id
  int nLenUserPwd = 15;     // width of a password
  std::string cCliente = "Ditta di prova";  // the licensed company
};

}  // namespace fondaco::shell
