// What the application object runs from the main menu itself: the maintenance commands, the font, the
// version box, the support page, the calculator, "Termina"; and the menu enabled by the first management.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "base/arithmetic.h"
#include "base/calendar.h"
#include "base/decimal.h"
#include "base/text.h"
#include "shell/capp.h"
#include "shell/main_menu.h"
#include "shell/messages.h"

namespace fondaco::shell {

namespace fs = std::filesystem;

namespace {

// The day a file was last written, in local time (the empty date when it cannot be read).
cal::Day fileDay(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return cal::kEmpty;
  std::tm local{};
  const std::time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return cal::kEmpty;
  return cal::fromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// A calculator program of the desktop on the PATH, "" when there is none.
std::string desktopCalculator() {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  for (const char* name : {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"}) {
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
      const size_t end = dirs.find(':', start);
      const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty()) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "";
}

}  // namespace

MenuActions CAPP::standardMenuActions() {
  MenuActions out;
  using E = MenuEntry;
  if (settings_.lCheckDbf) {
    out[E::kManutenzioneIndici] = [this] { Manutenz(); };
    out[E::kCompattamento] = [this] { Compatta(); };
  }
  out[E::kImpostaFont] = [this] { ImpostaFont(); };
  out[E::kTermina] = [this] {
    if (EXIT() && oWnd) oWnd->closeNow();
  };
  out[E::kInformazioni] = [this] { INFO(); };
  out[E::kAssistenza] = [this] {
    const std::string url(trimBlanks(oIni.get("Settings", "SitoAssistenza", "https://fondaco.example/assistenza")));
    if (!toolkit_.openUrl(url)) KV_MSG(port(), {"Impossibile aprire la pagina di assistenza:", url});
  };
  out[E::kCalcolatrice] = [this] { Calcolatrice(); };
  return out;
}

void CAPP::AbilitaMenu() {
  if (oWnd) oWnd->enableMenus();
}

void CAPP::INFO() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  const cal::Day day = fileDay(program);
  const cal::Ymd ymd = cal::toYmd(day);
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", ymd.day % 100, ymd.month % 100, ymd.year % 10000);
  std::vector<std::string> lines{" Procedura di gestione aziendale (64 bits)", "Versione " FONDACO_VERSION, ""};
  if (day != cal::kEmpty) lines.push_back("Release " + releaseOf(day) + " del " + date + ". ");
  lines.push_back("");
  lines.push_back("Fondaco - gestione di magazzino e documenti");
  lines.push_back("Assistenza: " + std::string(trimBlanks(oIni.get("Settings", "SitoAssistenza", "https://fondaco.example/assistenza"))));
  KV_MSG(port(), lines);
}

void CAPP::Calcolatrice() {
  const std::string calculator = desktopCalculator();
  if (!calculator.empty() && toolkit_.startProgram(calculator)) return;
  // the program's own: a formula of numbers, + - * / and parentheses, its result shown
  ui::Prompt p;
  p.title = "Calcolatrice";
  p.fields.push_back({"Inserisci formula = ", "", {}, 50});
  while (port().prompt(p)) {
    const std::string formula = p.fields[0].value;
    const auto result = evaluateArithmetic(formula);
    if (!result) {
      KV_MSG(port(), {"Formula non valida:", formula});
      continue;
    }
    std::string shown = std::to_string(dec::round(*result, 6));
    if (shown.find('.') != std::string::npos) {
      while (shown.back() == '0') shown.pop_back();
      if (shown.back() == '.') shown.pop_back();
    }
    p.fields[0].value = shown;  // the result stays in the input for the next formula
    KV_MSG(port(), {formula + " = " + shown});
  }
}

}  // namespace fondaco::shell
