#include "xbase/flusher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace fondaco::xbase::flusher {
namespace {

// How long a round waits for more files after the first: a row of a document is saved in a fraction of a
// millisecond, so one round takes the files of many rows, and the disk is seldom still busy with a page the
// next save writes again (which would make that write wait).
constexpr std::chrono::milliseconds kGather{20};

struct State {
  std::mutex mu;
  std::condition_variable work, done;
  std::set<std::string> pending;
  std::vector<std::pair<int, std::string>> closing;  // open files handed over, synced and then closed
  bool busy = false;       // a round is syncing files taken out of `pending`
  bool stopping = false;   // the program is exiting: nothing more is taken
  int draining = 0;        // callers waiting for the pending files: no gathering
  bool started = false;    // the thread runs
  std::string failure;     // the first failure not yet taken (takeFailure)
};

// Never destroyed: the thread may still wait on it while the program's statics go. A child forked from a
// process with a flusher starts from a new one: the thread did not come along, and what it had pending is
// the parent's.
State* current = nullptr;

void beforeFork() { current->mu.lock(); }
void afterForkParent() { current->mu.unlock(); }
void afterForkChild() {
  // the parent's open files waiting for their sync are the parent's to sync: the child's copies go
  for (const auto& handed : current->closing) ::close(handed.first);
  current = new State;
}

State& state() {
  static const bool made = [] {
    current = new State;
    ::pthread_atfork(beforeFork, afterForkParent, afterForkChild);
    return true;
  }();
  (void)made;
  return *current;
}

void failed(State& s, const std::string& path, int err) {
  std::lock_guard<std::mutex> g(s.mu);
  if (s.failure.empty()) s.failure = "impossibile scrivere su disco " + path + ": " + std::strerror(err);
}

int syncDescriptor(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void syncOne(State& s, const std::string& path) {
  // opened for writing, as the table was: a network share's server flushes only a handle that may write
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int err = 0;
  if (fd < 0) {
    if (errno != ENOENT) err = errno;  // a file removed since has nothing left to keep
  } else {
    err = syncDescriptor(fd);
    ::close(fd);
  }
  if (err) failed(s, path, err);
}

void syncClosing(State& s, int fd, const std::string& path) {
  if (const int err = syncDescriptor(fd)) failed(s, path, err);
  ::close(fd);
}

void run(State& s) {
  std::unique_lock<std::mutex> g(s.mu);
  for (;;) {
    s.work.wait(g, [&] { return !s.pending.empty() || !s.closing.empty(); });
    if (!s.draining) s.work.wait_for(g, kGather, [&] { return s.draining > 0; });
    std::set<std::string> round;
    round.swap(s.pending);
    std::vector<std::pair<int, std::string>> closing;
    closing.swap(s.closing);
    s.busy = true;
    g.unlock();
    for (const std::string& path : round) syncOne(s, path);
    for (const auto& [fd, path] : closing) syncClosing(s, fd, path);
    g.lock();
    s.busy = false;
    s.done.notify_all();
  }
}

// The program's exit: what is pending goes to the disk; a file handed over after (by a static's destructor)
// is synced by its handle at once.
void drainAtExit() {
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.mu);
    s.stopping = true;
  }
  drain();
}

// The thread running, under the state's lock; false when it cannot run (the exit has begun, or no thread).
bool running(State& s) {
  if (s.stopping) return false;
  if (!s.started) {
    try {
      std::thread(run, std::ref(s)).detach();
    } catch (...) {
      return false;
    }
    s.started = true;
    static const bool atExit = std::atexit(drainAtExit) == 0;
    (void)atExit;
  }
  return true;
}

}  // namespace

bool hand(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  if (!running(s)) return false;
  // the thread waits for a first file, or gathers and takes what came meanwhile without being woken
  const bool first = s.pending.empty() && s.closing.empty();
  s.pending.insert(path);
  if (first) s.work.notify_one();
  return true;
}

bool handDescriptor(int fd, const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  if (!running(s)) return false;
  const bool first = s.pending.empty() && s.closing.empty();
  s.closing.emplace_back(fd, path);
  if (first) s.work.notify_one();
  return true;
}

void drain() {
  State& s = state();
  std::unique_lock<std::mutex> g(s.mu);
  if (!s.started) return;
  ++s.draining;
  s.work.notify_one();
  s.done.wait(g, [&] { return s.pending.empty() && s.closing.empty() && !s.busy; });
  --s.draining;
}

std::string takeFailure() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  std::string failure;
  failure.swap(s.failure);
  return failure;
}

}  // namespace fondaco::xbase::flusher
