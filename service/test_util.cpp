#include "service/test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

CapturedFd::CapturedFd(int fd) : fd_(fd), saved_(dup(fd)) {
  if (saved_ < 0) {
    fail("dup");
  }
  std::cout.flush();
  std::fflush(nullptr);
  int file =
      open((dir_ / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0) {
    fail("open capture file");
  }
  dup2(file, fd_);
  close(file);
}

CapturedFd::~CapturedFd() { end(); }

std::string CapturedFd::end() {
  if (saved_ >= 0) {
    std::cout.flush();
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }
  return readFile(dir_ / "captured");
}

ClosedFd::ClosedFd(int fd) : fd_(fd), saved_(fcntl(fd, F_DUPFD_CLOEXEC, 10)) {
  if (saved_ < 0) {
    fail("dup");
  }
  std::cout.flush();
  std::fflush(nullptr);
  close(fd_);
}

ClosedFd::~ClosedFd() {
  std::cout.flush();
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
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

StdinFrom::StdinFrom(const std::string& path) : saved_(dup(0)) {
  int file = open(path.c_str(), O_RDONLY);
  if (saved_ < 0 || file < 0) {
    fail("redirect standard input from " + path);
  }
  dup2(file, 0);
  close(file);
}

StdinFrom::~StdinFrom() {
  dup2(saved_, 0);
  close(saved_);
}

RunResult runProgram(const std::string& dir, const RunOptions& options) {
  TempDir logs;
  std::string out =
      options.stdoutPath.empty() ? logs / "out" : options.stdoutPath;
  std::string err = logs / "err";
  pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0 ||
        dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) {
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
    execl(SERVICE_LIST_BINARY, SERVICE_LIST_BINARY,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, fs::is_regular_file(out) ? readFile(out) : "", readFile(err)};
}
