#include "service/test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A close-on-exec copy of fd, above the standard descriptors, taken once
// what is buffered for it has been written.
int saveCloseOnExec(int fd) {
  std::cout.flush();
  std::fflush(nullptr);
  int saved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (saved < 0) {
    fail("save descriptor " + std::to_string(fd));
  }
  return saved;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "service-list-test.XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    fail("mkdtemp");
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

void writeFile(const std::string& path, const std::string& text) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent);
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    fail("write " + path);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FakeNpm::FakeNpm(const TempDir& dir, const std::string& body)
    : oldPath_(getEnv("PATH")) {
  std::string bin = dir / "bin";
  writeFile(bin + "/npm", "#!/bin/sh\n" + body + "\n");
  fs::permissions(bin + "/npm", fs::perms::owner_all);
  setEnv("PATH", bin + (oldPath_ ? ":" + *oldPath_ : ""));
}

FakeNpm::~FakeNpm() { setEnv("PATH", oldPath_); }

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(getEnv(name_)) {
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

ScopedCwd::ScopedCwd(const std::string& dir) : old_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

RedirectedFd::RedirectedFd(int fd) : fd_(fd), saved_(saveCloseOnExec(fd)) {
  close(fd_);
}

RedirectedFd::RedirectedFd(int fd, const std::string& path, int flags)
    : fd_(fd), saved_(-1) {
  // Opened before fd is given up, so that it cannot take fd's number.
  int file = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (file < 0) {
    fail("open " + path);
  }
  saved_ = saveCloseOnExec(fd);
  dup2(file, fd_);  // the copy is not close-on-exec
  close(file);
}

RedirectedFd::RedirectedFd(int fd, int other)
    : fd_(fd), saved_(saveCloseOnExec(fd)) {
  dup2(other, fd_);
}

RedirectedFd::~RedirectedFd() {
  std::cout.flush();
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
}

CapturedFd::CapturedFd(int fd) {
  redirect_.emplace(fd, dir_ / "captured", O_WRONLY | O_CREAT | O_TRUNC);
}

std::string CapturedFd::end() {
  redirect_.reset();
  return readFile(dir_ / "captured");
}

HermeticNpmSettings::HermeticNpmSettings() {
  const std::string prefix = "npm_config_";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    if (name.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), name.begin(),
                    [](char a, char b) {
                      return a == std::tolower(static_cast<unsigned char>(b));
                    })) {
      continue;
    }
    saved_.emplace_back(name,
                        eq == std::string::npos ? "" : text.substr(eq + 1));
  }
  for (const auto& [name, value] : saved_) {
    unsetenv(name.c_str());
  }
  setenv("npm_config_update_notifier", "false", 1);
}

HermeticNpmSettings::~HermeticNpmSettings() {
  unsetenv("npm_config_update_notifier");
  for (const auto& [name, value] : saved_) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

namespace {

// Unshares the mount namespace (in a user namespace of its own where that
// takes root) and makes every mount in it private: 0, or 1 if no namespace
// could be made, 2 if / could not be made private. Async-signal-safe.
int unshareMounts() {
  if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return 1;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0
                                                                         : 2;
}

RunResult resultOf(int raw, const std::string& out, const std::string& err) {
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          WIFSIGNALED(raw) ? WTERMSIG(raw) : 0,
          fs::is_regular_file(out) ? readFile(out) : "", readFile(err)};
}

int waitFor(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  return raw;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& dir,
                               const RunOptions& options)
    : out_(options.stdoutPath.empty() ? logs_ / "out" : options.stdoutPath),
      err_(logs_ / "err"),
      pid_(fork()) {
  if (pid_ < 0) {
    fail("fork");
  }
  if (pid_ != 0) {
    return;
  }
  // Only async-signal-safe calls from here to exec.
  int in = open("/dev/null", O_RDONLY);
  int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::array<int, 2> dead{};
  if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 ||
      dup2(o, 1) < 0 || dup2(e, 2) < 0) {
    _exit(127);
  }
  if (options.stdoutReaderGone) {
    if (pipe(dead.data()) != 0 || close(dead[0]) != 0 || dup2(dead[1], 1) < 0) {
      _exit(127);
    }
  }
  // An empty /dev of its own: /dev/null is missing.
  if (options.noDevNull &&
      (unshareMounts() != 0 ||
       mount("none", "/dev", "tmpfs", 0, "size=16k") != 0)) {
    _exit(127);
  }
  // The program starts with only the standard streams open.
  close_range(3, ~0U, 0);
  if (options.closeStdin) {
    close(0);
  }
  if (options.closeStdout) {
    close(1);
  }
  if (options.closeStderr) {
    close(2);
  }
  if (options.maxOpenFiles) {
    rlimit limit{static_cast<rlim_t>(*options.maxOpenFiles),
                 static_cast<rlim_t>(*options.maxOpenFiles)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.maxAddressSpace) {
    rlimit limit{static_cast<rlim_t>(*options.maxAddressSpace),
                 static_cast<rlim_t>(*options.maxAddressSpace)};
    setrlimit(RLIMIT_AS, &limit);
  }
  // Whatever this test run inherited, the program gets what a shell gives.
  signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
  execl(SERVICE_LIST_BINARY, SERVICE_LIST_BINARY, static_cast<char*>(nullptr));
  _exit(127);
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

RunResult RunningProgram::wait() {
  int raw = waitFor(pid_);
  pid_ = -1;
  return resultOf(raw, out_, err_);
}

RunResult runProgram(const std::string& dir, const RunOptions& options) {
  return RunningProgram(dir, options).wait();
}

std::optional<std::string> privateMountsUnavailable() {
  pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    _exit(unshareMounts());
  }
  int raw = waitFor(pid);
  int failed = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
  if (failed == 0) {
    return std::nullopt;
  }
  return failed == 2
             ? "needs a mount namespace whose mounts it can make private: / is"
               " no mount point here (in a chroot, say)"
             : "needs a mount namespace of its own, which this user cannot"
               " make here (unshare(CLONE_NEWNS), also in a user namespace)";
}

std::optional<std::string> runAsUser(uid_t uid,
                                     const std::function<std::string()>& fn) {
  std::array<int, 2> report{};
  if (pipe2(report.data(), O_CLOEXEC) != 0) {
    fail("pipe");
  }
  pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    close(report[0]);
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 2) < 0 || chdir("/") != 0 ||
        setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
      _exit(2);
    }
    try {
      std::string text = fn();
      if (write(report[1], text.data(), text.size()) !=
          static_cast<ssize_t>(text.size())) {
        _exit(3);
      }
    } catch (...) {
      _exit(4);
    }
    _exit(0);
  }
  close(report[1]);
  std::string text;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  while ((got = read(report[0], buffer.data(), buffer.size())) > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(report[0]);
  int raw = waitFor(pid);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    return std::nullopt;
  }
  return text;
}

std::string inheritableFds() {
  std::string list;
  for (const fs::directory_entry& entry :
       fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    int flags = fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      std::error_code ignored;
      list += std::to_string(fd) + " " +
              fs::read_symlink(entry.path(), ignored).string() + "\n";
    }
  }
  return list;
}

// find runs as a child of the shell and writes the file itself, so the list
// is the shell's, without what a listing, a pipe or a redirection of the
// shell's own would add.
const char* const kListFds =
    R"sh(find /proc/$$/fd -mindepth 1 -maxdepth 1 -fprintf "$FDS" '%f %l\n')sh";

std::string fdsAboveTwo(const std::string& list, const std::string& except) {
  std::istringstream lines(list);
  std::string kept;
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t blank = line.find(' ');
    std::string target =
        blank == std::string::npos ? "" : line.substr(blank + 1);
    if (std::stoi(line.substr(0, blank)) > 2 && target != except) {
      kept += line + "\n";
    }
  }
  return kept;
}
