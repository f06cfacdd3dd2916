// A maintenance stopped by kill -9 at a chosen moment: the work runs in a child process that kills itself at
// its k-th step (each move of a file swap, each file a restore extracts, each table an upgrade converts), as
// a power cut or a killed program would stop it, with nothing flushed or closed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/file_swap.h"

namespace fondaco::test {

struct KilledRun {
  bool killed = false;     // the child died at step k
  int exitCode = -1;       // when it ran to its end: the work's own exit code
};

// Runs `work` in a child process that is killed at its k-th step (from 1); the child's exit code is what
// `work` returns. The names of the steps the child went through are written to `trace` (a file), a line each.
inline KilledRun runKilledAtStep(int k, const std::function<int()>& work, const std::string& trace = "") {
  KilledRun out;
  const pid_t pid = fork();
  if (pid == 0) {
    int seen = 0;
    data::setSwapStepHook([k, &seen, trace](std::string_view step) {
      if (!trace.empty())
        if (FILE* f = std::fopen(trace.c_str(), "a")) {
          std::fprintf(f, "%.*s\n", static_cast<int>(step.size()), step.data());
          std::fclose(f);
        }
      if (++seen == k) raise(SIGKILL);
    });
    _exit(work());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
  return out;
}

}  // namespace fondaco::test
