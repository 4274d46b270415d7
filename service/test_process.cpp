// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>

#include "service/test_util.h"

namespace fs = std::filesystem;

namespace {

RunResult resultOf(int raw, const std::string& out, const std::string& err) {
  return {.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          .signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0,
          .out = fs::is_regular_file(out) ? readFile(out) : "",
          .err = readFile(err)};
}

// Ends a child that could not set itself up, with what failed on its
// standard error (the run's error log, once that is open). Async-signal-safe.
[[noreturn]] void childFailed(const char* what) {
  constexpr std::string_view prefix = "test setup failed: ";
  if (write(STDERR_FILENO, prefix.data(), prefix.size()) >= 0 &&
      write(STDERR_FILENO, what, std::strlen(what)) >= 0) {
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, "\n", 1);
  }
  _exit(127);
}

int waitFor(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      throwErrno("waitpid");
    }
  }
  return raw;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& dir,
                               const RunOptions& options)
    : out_(options.stdoutPath.empty() ? logs_ / "out" : options.stdoutPath),
      err_(logs_ / "err") {
  // Made before the fork: the child may only make async-signal-safe calls.
  std::string program =
      options.program.empty() ? SERVICE_LIST_BINARY : options.program;
  std::array<char*, 2> argv{program.data(), nullptr};
  pid_ = fork();
  if (pid_ < 0) {
    throwErrno("fork");
  }
  if (pid_ != 0) {
    return;
  }
  // Only async-signal-safe calls from here to exec.
  int in = open("/dev/null", O_RDONLY);
  int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 ||
      dup2(e, 2) < 0) {
    childFailed("standard streams");
  }
  if (chdir(dir.c_str()) != 0) {
    childFailed("chdir");
  }
  // Already that user, it has nothing to give up; only root can become
  // another.
  if (options.uid && *options.uid != geteuid() &&
      (setgroups(0, nullptr) != 0 || setgid(*options.uid) != 0 ||
       setuid(*options.uid) != 0)) {
    childFailed("give up root");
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
  // Whatever this test run inherited, the program gets what a shell gives:
  // no signal blocked, SIGPIPE at its default.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (options.inChild) {
    options.inChild();
  }
  execve(program.c_str(), argv.data(), environ);
  childFailed("exec");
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
