// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_process.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

// Up to size bytes of path from offset at: fewer where the file ends.
std::string readPart(const std::string& path, std::uint64_t at,
                     std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string part(size, '\0');
  in.seekg(static_cast<std::streamoff>(at));
  in.read(part.data(), static_cast<std::streamsize>(size));
  part.resize(static_cast<std::size_t>(in.gcount()));
  return part;
}

// Whether the program at path has no dynamic loader (PT_INTERP); one that
// cannot be read as such has one. Only its headers are read.
template <typename Header, typename ProgramHeader>
bool withoutInterpreter(const std::string& path) {
  Header header{};
  std::string start = readPart(path, 0, sizeof(header));
  if (start.size() < sizeof(header)) {
    return false;
  }
  std::memcpy(&header, start.data(), sizeof(header));
  std::size_t size = std::size_t{header.e_phnum} * header.e_phentsize;
  std::string table = readPart(path, header.e_phoff, size);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ProgramHeader entry{};
    std::size_t at = i * header.e_phentsize;
    if (at + sizeof(entry) > table.size()) {
      return false;
    }
    std::memcpy(&entry, table.data() + at, sizeof(entry));
    if (entry.p_type == PT_INTERP) {
      return false;
    }
  }
  return true;
}

// Whether a limit of bytes on a child's address space keeps it from mapping
// twice as much. Under an emulator such as qemu-user the limit is not set on
// the emulated program, which then maps all it asks for. Not asked in the
// sanitize build.
[[maybe_unused]] bool addressSpaceLimitBinds(long bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    auto limit = static_cast<rlim_t>(bytes);
    rlimit both{.rlim_cur = limit, .rlim_max = limit};
    if (setrlimit(RLIMIT_AS, &both) != 0) {
      _exit(2);
    }
    void* mapped =
        mmap(nullptr, 2 * static_cast<std::size_t>(bytes),
             PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    _exit(mapped == MAP_FAILED ? 0 : 1);
  }
  int raw = 0;
  return pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) &&
         WEXITSTATUS(raw) == 0;
}

// Why a test of a limit shows nothing in this build or on this machine
// (each build names only some of them).
[[maybe_unused]] constexpr const char* kSanitizerTakesAddressSpace =
    "the sanitizer runtime reserves address space of its own";
constexpr const char* kAddressSpaceUnlimited =
    "a limit on the address space binds no program here, as under an"
    " emulator such as qemu-user";
[[maybe_unused]] constexpr const char* kSanitizerTakesDescriptors =
    "the sanitizer runtime needs spare file descriptors itself";

std::string asanOptions() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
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

std::function<void()> limitTo(int resource, rlim_t value) {
  return [resource, value] {
    rlimit limit{.rlim_cur = value, .rlim_max = value};
    setrlimit(resource, &limit);
  };
}

const char* whyNoAddressSpaceLimit(long bytes) {
#ifdef __SANITIZE_ADDRESS__
  (void)bytes;
  return kSanitizerTakesAddressSpace;
#else
  return addressSpaceLimitBinds(bytes) ? nullptr : kAddressSpaceUnlimited;
#endif
}

const char* whyNoAddressSpaceLimitOnTools() {
  return addressSpaceLimitBinds(long{1} << 30) ? nullptr
                                               : kAddressSpaceUnlimited;
}

const char* whyNoDescriptorsToSpare() {
#ifdef __SANITIZE_ADDRESS__
  return kSanitizerTakesDescriptors;
#else
  return nullptr;
#endif
}

std::string inChildProcess(const std::function<std::string()>& work) {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    throwErrno("pipe2");
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(ends[0]);
    close(ends[1]);
    errno = err;
    throwErrno("fork");
  }
  if (pid == 0) {
    close(ends[0]);
    std::string reply = work();
    for (std::size_t at = 0; at < reply.size();) {
      ssize_t n = write(ends[1], reply.data() + at, reply.size() - at);
      if (n < 0 && errno != EINTR) {
        _exit(1);
      }
      at += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    _exit(0);
  }
  close(ends[1]);
  std::string reply;
  std::array<char, 4096> buffer{};
  for (ssize_t n; (n = read(ends[0], buffer.data(), buffer.size())) != 0;) {
    if (n < 0 && errno != EINTR) {
      break;
    }
    reply.append(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  close(ends[0]);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    throw std::runtime_error("the child process failed, wait status " +
                             std::to_string(raw));
  }
  return reply;
}

uid_t uidWithoutEntry() {
  for (uid_t uid = 4000000000U; uid > 4000000000U - 100; --uid) {
    if (getpwuid(uid) == nullptr) {
      return uid;
    }
  }
  return 0;
}

RunResult runAs(uid_t uid, const TempDir& dir) {
  fs::copy_file(SERVICE_LIST_BINARY, dir / "service-list");
  fs::permissions(dir / "service-list", fs::perms::others_exec,
                  fs::perm_options::add);
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  return runProgram(dir.path(), {.uid = uid, .program = "./service-list"});
}

RunFixture::RunFixture()
    : ranFile_("RAN", dir_ / "ran"),
      npm_(dir_, R"sh(echo "${PWD##*/}" >> "$RAN")sh") {
  fs::create_directory(dir_ / "app");
}

bool Preload::programIsStatic(const std::string& path) {
  std::string ident = readPart(path, 0, EI_NIDENT);
  if (ident.size() <= EI_CLASS || !ident.starts_with(ELFMAG)) {
    return false;
  }
  return ident[EI_CLASS] == ELFCLASS64
             ? withoutInterpreter<Elf64_Ehdr, Elf64_Phdr>(path)
             : withoutInterpreter<Elf32_Ehdr, Elf32_Phdr>(path);
}

Preload::Preload(const TempDir& dir)
    : preload_("LD_PRELOAD", std::string(TEST_PRELOAD)),
      order_("ASAN_OPTIONS", asanOptions()),
      loaded_("PRELOAD_LOADED", dir / "loaded"),
      injected_("PRELOAD_INJECTED", dir / "injected"),
      dir_(dir) {}

bool Preload::loaded() const { return fs::exists(dir_ / "loaded"); }

bool Preload::injected() const { return fs::exists(dir_ / "injected"); }

// find runs as a child of the shell and writes the file itself, so the list
// is the shell's, without what a listing, a pipe or a redirection of the
// shell's own would add.
const char* const kListFds =
    R"sh(find /proc/$$/fd -mindepth 1 -maxdepth 1 -fprintf "$FDS" '%f %l\n')sh";

std::map<int, std::string> fdTargets(const std::string& list) {
  std::map<int, std::string> targets;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t blank = line.find(' ');
    targets[std::stoi(line.substr(0, blank))] =
        blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return targets;
}

std::string fdsAboveTwo(const std::string& list, const std::string& except) {
  std::string kept;
  for (const auto& [fd, target] : fdTargets(list)) {
    if (fd > 2 && target != except) {
      kept += std::to_string(fd) + " " + target + "\n";
    }
  }
  return kept;
}
