// Temporary folders, fixture paths and child processes for the tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace fondaco::test {

// mkdtemp replaces the X's in place with a unique name and creates the folder, so it needs a
// writable buffer; the string then holds the real path.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fondaco-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which would end the program
  // from inside a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string fixture(const std::string& relative) { return std::string(FONDACO_FIXTURES_DIR) + "/" + relative; }

std::string copyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // The copy takes over the source's permissions, so a read-only fixture would give a copy the
  // test could not write.
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return to;
}

// Bytes come back untranslated, line ends included. A file that cannot be opened reads as an empty
// string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The child's three standard streams are pipes. Input is written and both outputs are drained at
// the same time, because a full pipe blocks its writer: handled one after the other, parent and
// child could wait on each other forever.
RunResult run(const std::vector<std::string>& argv, const std::string& input, uint64_t fileSizeLimit) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep the write end of its own input, or it would never see the end of it.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (fileSizeLimit > 0) {
      // Set after the fork, so the limit binds the child and not the test process.
      struct rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execvp wants a null-terminated array; the pointers borrow the strings of `argv`, which must
    // have at least the program's name.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the program could not be started; 127 is the shell's code for that. _exit
    // skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  // While the parent held the write ends of the outputs, its reads would never reach the end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  std::thread writer([&] {
    size_t done = 0;
    while (done < input.size()) {
      // A pipe may take only part of the data, so the loop goes on from what was accepted.
      const ssize_t n = write(inPipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Closing tells the child its input is over, also when `input` is empty.
    close(inPipe[1]);
  });
  RunResult r;
  std::thread errReader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(errPipe[0], buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
  });
  char buf[4096];
  ssize_t n;
  while ((n = read(outPipe[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  // Both threads must be done before their descriptors are closed and `r` is returned.
  errReader.join();
  writer.join();
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string dbfTool() { return FONDACO_DBF_TOOL; }
std::string peerScript(const std::string& name) { return std::string(FONDACO_PEER_DIR) + "/" + name; }

std::unique_ptr<xbase::Table> openTable(const std::string& path, bool exclusive, bool readOnly) {
  xbase::OpenOptions o;
  o.exclusive = exclusive;
  o.readOnly = readOnly;
  auto t = xbase::Table::open(path, o);
  // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller gets null
  // after the failure is recorded.
  EXPECT_TRUE(t.isOk()) << t.status().toString();
  if (!t) return nullptr;
  return std::move(t.value());
}

void makeCodeTable(const std::string& path, uint32_t n, uint32_t deleteEvery) {
  ASSERT_TRUE(xbase::Table::create(path, {{"CODE", 'C', 10}}));
  auto t = openTable(path, true);
  ASSERT_TRUE(t);
  for (uint32_t i = 1; i <= n; ++i) {
    ASSERT_TRUE(t->append());
    // Record 1 gets A7919 and record 13 gets A2944 (102947 - 100003). The modulus is prime, so
    // codes do not repeat up to 100003 records.
    ASSERT_TRUE(t->setText(0, "A" + std::to_string((i * 7919u) % 100003u)));
    // With 3, records 3, 6, 9 are marked; testing for 0 first avoids a division by zero.
    if (deleteEvery && i % deleteEvery == 0) {
      ASSERT_TRUE(t->setDeleted(true));
    }
  }
  ASSERT_TRUE(t->createTag("code", "Code"));
  ASSERT_TRUE(t->close());
}

// A line "tag code: 3 1 2" becomes CODE -> {3, 1, 2}; lines without the "tag " prefix are skipped.
std::map<std::string, std::vector<uint32_t>> peerTagOrders() {
  std::ifstream in(fixture("xbase-itwin/peer.expect"));
  std::map<std::string, std::vector<uint32_t>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tag ", 0) != 0) continue;
    size_t colon = line.find(':');
    std::string name = line.substr(4, colon - 4);
    // toupper is undefined for negative values, hence the cast through unsigned char.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::istringstream nums(line.substr(colon + 1));
    for (uint32_t r; nums >> r;) out[name].push_back(r);
  }
  return out;
}

namespace {
// Passes each call to the real file except write, which goes to the hook together with that file.
class HookedFile : public xbase::File {
 public:
  // The base class is built first, so the path is read before `f` is moved away.
  HookedFile(std::unique_ptr<xbase::File> f, const WriteHookEnv::Write* write)
      : File(f->path()), f_(std::move(f)), write_(write) {}
  xbase::Status read(uint64_t o, void* b, size_t n, size_t* g) override { return f_->read(o, b, n, g); }
  xbase::Status write(uint64_t o, const void* b, size_t n) override { return (*write_)(*f_, o, b, n); }
  xbase::Result<uint64_t> size() override { return f_->size(); }
  xbase::Status truncate(uint64_t s) override { return f_->truncate(s); }
  xbase::Status sync() override { return f_->sync(); }
  xbase::Status lock(uint64_t o, uint64_t l, xbase::LockKind k) override { return f_->lock(o, l, k); }
  xbase::Status unlock(uint64_t o, uint64_t l) override { return f_->unlock(o, l); }

 private:
  std::unique_ptr<xbase::File> f_;
  // Points at the hook inside the WriteHookEnv, which must therefore outlive the files it opened.
  const WriteHookEnv::Write* write_;
};
}  // namespace

xbase::Result<std::unique_ptr<xbase::File>> WriteHookEnv::open(const std::string& path, xbase::OpenMode mode) {
  auto f = base_->open(path, mode);
  // A failed open is handed back as it is; only real files are wrapped.
  if (!f) return f;
  return std::unique_ptr<xbase::File>(new HookedFile(std::move(f.value()), &write_));
}

}  // namespace fondaco::test
