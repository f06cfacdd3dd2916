// The real program without a display: run in a child process inside an installation folder, where the test's
// session acts once the frame shows, through the menus and the windows as a user would; the child can be
// killed at the k-th step of a maintenance (see support/kill_at_step.h), as a power cut would stop it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "data/dictionary.h"
#include "data/file_swap.h"
#include "support/profiles.h"
#include "support/test_support.h"
#include "ui/headless.h"

namespace fondaco::test {

// The managements table of an installation folder with these codes (year 2026), before the program starts.
inline void makeManagements(const std::string& root, const std::vector<const char*>& codes) {
  std::filesystem::create_directories(root + "/GEST");
  data::PathTemplates paths;
  data::CDATADICT dict(paths);
  ASSERT_TRUE(xbase::Table::create(root + "/GEST/Gest.dbf", dict.Struct(4)));
  auto t = openTable(root + "/GEST/Gest.dbf", true);
  for (const char* code : codes) {
    ASSERT_TRUE(t->append());
    ASSERT_TRUE(t->setText(static_cast<size_t>(t->fieldIndex("Gest")), code));
    ASSERT_TRUE(t->setNumber(static_cast<size_t>(t->fieldIndex("Anno")), 2026));
  }
  ASSERT_TRUE(t->flush());
}

struct HeadlessRun {
  bool killed = false;
  int exitCode = -1;
  std::vector<std::string> shown;  // what the user was shown (the headless transcript)
  std::vector<std::string> steps;  // the maintenance steps it went through (the last one killed it)
  bool said(const std::string& text) const {
    for (const auto& l : shown)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto& l : shown) s += l + "\n";
    return s;
  }
};

// Runs the program in `root`, logged in as `user` (MAIN by default); `session` acts once the frame shows (the
// frame is closed after it). With `killAt` > 0 the child dies at that step of a maintenance.
inline HeadlessRun runHeadless(const std::string& root, const std::function<void(ui::HeadlessToolkit&, ui::HeadlessFrame&)>& session,
                               int killAt = 0, const std::string& user = "MAIN",
                               const std::string& password = kMainPassword) {
  const std::string transcript = root + "/../transcript-" + std::to_string(::getpid());
  std::filesystem::remove(transcript);
  ensureProfiles(root);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root.c_str()) != 0) _exit(100);
    ui::HeadlessToolkit kit;
    std::vector<std::string> steps;
    auto save = [&] {
      std::ofstream out(transcript, std::ios::trunc);
      for (const auto& l : kit.headlessPort().transcript()) out << l << "\n";
      for (const auto& l : steps) out << "\x01" << l << "\n";
    };
    data::setSwapStepHook([&](std::string_view step) {
      steps.emplace_back(step);
      if (static_cast<int>(steps.size()) == killAt) {
        save();
        raise(SIGKILL);
      }
    });
    kit.setSession([&](ui::HeadlessFrame& f) {
      session(kit, f);
      kit.headlessWindows().runPosted();
      f.userClose();
    });
    const int code = app::runProgram(kit, user, password);
    save();
    _exit(code);
  }
  HeadlessRun r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '\x01') r.steps.push_back(line.substr(1));
    else r.shown.push_back(line);
  }
  std::filesystem::remove(transcript);
  return r;
}

// The managements screen, opened from the menu as a user does.
inline ui::HeadlessWindow* managementsScreen(ui::HeadlessToolkit& kit, ui::HeadlessFrame& f) {
  if (!f.runCommand("Servizio", "Selezione gestione")) return nullptr;
  return kit.headlessWindows().find("Gestioni");
}

}  // namespace fondaco::test
