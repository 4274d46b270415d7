// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The built program, run in a temporary directory: its standard output must
// hold the warnings and nothing else, and it must end with status 0 unless
// something failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// The whole standard output is the warnings, and a lookup runs in each
// entry's directory in the order of the lines; the cases of the list format
// are in loadfile_test.cpp.
TEST(Run, PrintsOnlyTheWarnings) {
  TempDir dir;
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo "${PWD##*/}" >> "$RAN")sh");
  for (const char* name : {"a", "b", "c", "d", "f"}) {
    std::filesystem::create_directory(dir / name);
  }
  writeFile(dir / "scripts", "a x\nb x\nc x\nd x\n    \nf x\n");
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "WARNING: skipping line 5\n");
  EXPECT_EQ(readFile(dir / "ran"), "a\nb\nc\nd\nf\n");
}

TEST(Run, NoListFileIsSilent) {
  TempDir dir;
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(Run, ListFileThatIsADirectoryIsSilent) {
  TempDir dir;
  std::filesystem::create_directory(dir / "scripts");
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST(Run, CommandThatCannotStartEndsTheRunWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors itself";
#endif
  TempDir dir;
  writeFile(dir / "scripts", "  \n/srv/a run\n");
  // Room for the list file, none for the pipe to the lookup.
  RunOptions options;
  options.maxOpenFiles = 4;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_EQ(run.err, "service-list: popen() failed!: Too many open files\n");
}

// Each warning is out before the next lookup starts: a stand-in npm copies
// what has reached the program's standard output so far.
TEST(Run, WarningIsWrittenBeforeTheNextLookup) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", " \napp run\n");
  std::string out = dir / "out";
  ScopedEnv outEnv("OUT", out);
  ScopedEnv seenEnv("SEEN", dir / "seen");
  FakeNpm npm(dir, R"sh(cat "$OUT" > "$SEEN")sh");
  RunOptions options;
  options.stdoutPath = out;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir / "seen"), "WARNING: skipping line 1\n");
}

class ListFileTest : public testing::TestWithParam<bool> {};

// A stand-in npm reports every descriptor it holds on the list file and reads
// it to its end, which would cut the program's own reading short.
TEST_P(ListFileTest, NoLookupChildHoldsIt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  std::string text = "app run\n";
  std::string warnings;
  for (int i = 1; i <= 3000; ++i) {
    text += " \n";
    warnings += "WARNING: skipping line " + std::to_string(i + 1) + "\n";
  }
  writeFile(dir / "scripts", text + "app run\n");
  ScopedEnv list("LIST", std::filesystem::canonical(dir / "scripts").string());
  ScopedEnv held("HELD", dir / "held");
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(for fd in /proc/$$/fd/*; do
  if [ "$(readlink "$fd")" = "$LIST" ]; then
    echo "${fd##*/}" >> "$HELD"
    cat <&"${fd##*/}" > /dev/null
  fi
done
echo ran >> "$RAN")sh");
  RunOptions options;
  options.closeStdin = GetParam();
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir / "held"), "");
  EXPECT_EQ(readFile(dir / "ran"), "ran\nran\n");
  EXPECT_EQ(run.out, warnings);
}

INSTANTIATE_TEST_SUITE_P(Stdin, ListFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "closed" : "open";
                         });

struct WriteErrorCase {
  const char* label;
  bool closeStdout;  // otherwise standard output is /dev/full
  const char* scripts;
  int status;
  std::string err;  // what standard error holds
};

class WriteErrorTest : public testing::TestWithParam<WriteErrorCase> {};

// A lost warning fails the run, but only once every line has been read: the
// lookup after the warning still runs.
TEST_P(WriteErrorTest, LostWarningFailsTheRunAtItsEnd) {
  const WriteErrorCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", c.scripts);
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo ran >> "$RAN")sh");
  RunOptions options;
  options.closeStdout = c.closeStdout;
  options.stdoutPath = c.closeStdout ? "" : "/dev/full";
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(readFile(dir / "ran"), "ran\n");
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, WriteErrorTest,
    testing::Values(
        WriteErrorCase{"full_with_warnings", false, " \n \napp run\n", 1,
                       "service-list: write error on standard output: No "
                       "space left on device\n"},
        WriteErrorCase{"closed_with_warning", true, " \napp run\n", 1,
                       "service-list: write error on standard output: Bad "
                       "file descriptor\n"},
        WriteErrorCase{"full_without_warnings", false, "# x\napp run\n", 0, ""},
        WriteErrorCase{"closed_without_warnings", true, "app run\n", 0, ""}),
    ByLabel());

// The list file: a 20 MiB run of "x" between two texts; or, with no texts, a
// link to /dev/zero.
struct MemoryCase {
  const char* label;
  const char* before;
  const char* after;
  long limitMiB;  // the program's address space
};

class MemoryTest : public testing::TestWithParam<MemoryCase> {};

// Whether a limit of bytes on a child's address space keeps it from mapping
// twice as much. Under an emulator such as qemu-user the limit is not set on
// the emulated program, which then maps all it asks for.
bool addressSpaceLimitBinds(long bytes) {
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

// A line or word too long to hold ends the run with a message; it must not
// pass for the end of the list or of the line.
TEST_P(MemoryTest, ExhaustionEndsTheRunWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime reserves address space of its own";
#endif
  const MemoryCase& c = GetParam();
  if (!addressSpaceLimitBinds(c.limitMiB << 20)) {
    GTEST_SKIP() << "a limit on the address space binds no program here, as"
                    " under an emulator such as qemu-user";
  }
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  if (c.before == nullptr) {
    std::filesystem::create_symlink("/dev/zero", dir / "scripts");
  } else {
    writeFile(dir / "scripts",
              c.before + std::string(std::size_t{20} << 20, 'x') + c.after);
  }
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo ran >> "$RAN")sh");
  RunOptions options;
  options.maxAddressSpace = c.limitMiB << 20;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "service-list: memory exhausted\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir / "ran"), "");
}

INSTANTIATE_TEST_SUITE_P(
    LongLines, MemoryTest,
    testing::Values(MemoryCase{"long_comment_line", "#", "\n \napp run\n", 32},
                    // Room for the line, none for its first word as well.
                    MemoryCase{"long_word", "", " x\n \napp run\n", 64},
                    MemoryCase{"endless_line", nullptr, nullptr, 32}),
    ByLabel());

struct ClosedStreamsCase {
  const char* label;
  bool closeStderr;  // standard input is closed in every case
};

class ClosedStreamsTest : public testing::TestWithParam<ClosedStreamsCase> {};

// A closed standard stream must not hand its number to a pipe: a lookup that
// reads its input would then wait for itself. The stand-in npm reports what
// its descriptors 0 and 2 are, and whether reading its input ended.
TEST_P(ClosedStreamsTest, LookupGetsNoPipeForThem) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", "app run\n");
  ScopedEnv report("REPORT", dir / "report");
  FakeNpm npm(dir, R"sh(for fd in 0 2; do
  case "$(readlink "/proc/$$/fd/$fd")" in
    pipe:*) echo "$fd pipe" >> "$REPORT" ;;
    *) echo "$fd other" >> "$REPORT" ;;
  esac
done
timeout 5 cat > /dev/null 2> /dev/null
[ $? -eq 124 ] && echo "input never ended" >> "$REPORT"
echo '"web"')sh");
  RunOptions options;
  options.closeStdin = true;
  options.closeStderr = GetParam().closeStderr;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir / "report"), "0 other\n2 other\n");
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreamsTest,
                         testing::Values(ClosedStreamsCase{"stdin", false},
                                         ClosedStreamsCase{"stdin_and_stderr",
                                                           true}),
                         ByLabel());

// With HOME set but empty, "~" leaves no directory: the line is skipped, and
// no lookup runs in the working directory, where cd '' would have left it.
TEST(Run, TildeWithEmptyHomeIsALineWithoutDirectory) {
  TempDir dir;
  writeFile(dir / "scripts", "~ start\n");
  ScopedEnv ran("RAN", dir / "ran");
  ScopedEnv home("HOME", std::string());
  FakeNpm npm(dir, R"sh(touch "$RAN")sh");
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// npm and yarn record the run that started the program: the fields of the
// package whose script it is, and (yarn 1, npm 6) that run's command line.
// npm would hand them on to every package it is asked about, so none reaches
// a lookup. Names that only look like theirs pass, and so do the user's npm
// settings.
TEST(Run, LookupGetsNoRecordOfTheOuterRun) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", "app run\n");
  ScopedEnv seen("SEEN", dir / "seen");
  std::vector<std::pair<const char*, const char*>> variables = {
      {"npm_package_name", "launcher"},
      {"npm_package_scripts_image", "docker build -t x/$npm_package_name ."},
      {"npm_package_config_port", "8080"},
      {"npm_config_argv",
       R"({"remain":[],"cooked":["run","list"],)"
       R"("original":["run","list","--tag=npm_package_name"]})"},
      {"npm_config_argvx", "1"},
      {"npm_config_loglevel", "warn"},
      {"npm_packages_dir", "/srv/packages"},
      {"npm_packagename", "x"},
      {"NPM_PACKAGE_NAME", "upper"},
  };
  std::list<ScopedEnv> set;
  for (const auto& [name, value] : variables) {
    set.emplace_back(name, std::string(value));
  }
  FakeNpm npm(dir, R"sh(env | grep -i -e ^npm_pack -e ^npm_config_argv \
  -e ^npm_config_loglevel= | LC_ALL=C sort > "$SEEN")sh");
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir / "seen"),
            "NPM_PACKAGE_NAME=upper\n"
            "npm_config_argvx=1\n"
            "npm_config_loglevel=warn\n"
            "npm_packagename=x\n"
            "npm_packages_dir=/srv/packages\n");
}

// An environment entry without "=" names no variable: the run goes on as
// ever, and no record of the outer run passes beside one.
TEST(Run, EnvironmentEntriesWithoutEqualsChangeNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", "app run\n \n");
  ScopedEnv seen("SEEN", dir / "seen");
  FakeNpm npm(dir, R"sh(env | grep -e ^npm_package_ -e ^npm_config_argv \
  > "$SEEN"; echo '"web"')sh");
  RunOptions options;
  options.environment = environmentWith(
      {"npm_package_", "npm_package_name", "npm_config_argv", "plain",
       "npm_package_name=launcher", "npm_config_argv={}", "="});
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "WARNING: skipping line 2\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "seen")) << "no lookup ran";
  EXPECT_EQ(readFile(dir / "seen"), "");
}

// A user id from the top of the range that no password database entry is
// likely to hold; 0 if every one tried has an entry.
uid_t uidWithoutEntry() {
  for (uid_t uid = 4000000000U; uid > 4000000000U - 100; --uid) {
    if (getpwuid(uid) == nullptr) {
      return uid;
    }
  }
  return 0;
}

// With HOME unset and no password database entry for the user, the "~"
// stays, and the lookup's cd names it. As root, the program runs as a user
// id without an entry.
TEST(Run, UnsetHomeAndNoEntryKeepTheTilde) {
  RunOptions options;
  if (getpwuid(getuid()) != nullptr) {
    options.uid = geteuid() == 0 ? uidWithoutEntry() : 0;
    if (options.uid == 0U) {
      GTEST_SKIP() << "needs a user id without a password database entry:"
                      " run the suite as one, or as root";
    }
  }
  TempDir dir;
  writeFile(dir / "scripts", "~/x run\n");
  // That user enters the directory (the runner's chdir), reads the list and
  // runs a copy of the program there: the build tree may be closed to it.
  namespace fs = std::filesystem;
  fs::copy_file(SERVICE_LIST_BINARY, dir / "service-list");
  fs::permissions(dir / "service-list", fs::perms::others_exec,
                  fs::perm_options::add);
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir / "scripts", fs::perms::others_read,
                  fs::perm_options::add);
  options.program = "./service-list";
  ScopedEnv home("HOME", std::nullopt);
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  // bash gives its reason for the path it built from PWD, which may lie
  // below a directory that this user cannot search.
  EXPECT_NE(run.err.find("cd: ./~/x: "), std::string::npos) << run.err;
}

struct FdsCase {
  const char* label;
  bool closeStdin;
  bool closeOutputs;  // standard output and standard error
  // Descriptors 0 to 2 of the lookup: "/dev/null", "pipe" or "file".
  std::string standard;
};

// The lines of a descriptor list for 0 to 2, in order, with each target told
// only as "/dev/null", "pipe" or "file".
std::string standardFds(const std::string& list) {
  std::map<int, std::string> kinds;
  std::istringstream lines(list);
  int fd = 0;
  std::string target;
  while (lines >> fd >> target) {
    if (fd <= 2) {
      kinds[fd] = target == "/dev/null"         ? target
                  : target.starts_with("pipe:") ? "pipe"
                                                : "file";
    }
  }
  std::string kept;
  for (const auto& [number, kind] : kinds) {
    kept += std::to_string(number) + " " + kind + "\n";
  }
  return kept;
}

class LookupFdsTest : public testing::TestWithParam<FdsCase> {};

// A closed standard stream is replaced by a /dev/null of its own and nothing
// more: the stand-in npm lists the descriptors that it holds. (The runner
// gives an open standard input /dev/null too.)
TEST_P(LookupFdsTest, ChildHoldsTheStandardStreamsAndNothingMore) {
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", "app run\n");
  ScopedEnv fds("FDS", dir / "fds");
  FakeNpm npm(dir, kListFds);
  RunOptions options;
  options.closeStdin = GetParam().closeStdin;
  options.closeStdout = GetParam().closeOutputs;
  options.closeStderr = GetParam().closeOutputs;
  RunResult run = runProgram(dir.path(), options);
  std::string list = readFile(dir / "fds");
  std::string script = std::filesystem::canonical(dir / "bin/npm").string();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(list, "") << "the lookup did not run";
  EXPECT_EQ(standardFds(list), GetParam().standard) << list;
  EXPECT_EQ(fdsAboveTwo(list, script), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, LookupFdsTest,
    testing::Values(
        FdsCase{"all_open", false, false, "0 /dev/null\n1 pipe\n2 file\n"},
        FdsCase{"stdin_closed", true, false, "0 /dev/null\n1 pipe\n2 file\n"},
        FdsCase{"all_closed", true, true,
                "0 /dev/null\n1 pipe\n2 /dev/null\n"}),
    ByLabel());

// The message must name what failed, and the run must end by exiting, not
// by an abort. With standard input and output closed and room for one
// descriptor, the loader and the first /dev/null each get descriptor 0 in
// turn, and the second /dev/null none.
TEST(Run, NullThatCannotBeOpenedEndsTheRunWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors itself";
#endif
  TempDir dir;
  writeFile(dir / "scripts", " \n");
  RunOptions options;
  options.closeStdin = true;
  options.closeStdout = true;
  options.maxOpenFiles = 1;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "service-list: cannot open /dev/null: Too many open files\n");
}

struct DeadPipeCase {
  const char* label;
  bool ignoreSigpipe;
  int signal;  // that ended the run, or 0
  int status;
  std::string err;
  std::string ran;  // a line for each lookup that ran
};

class DeadPipeTest : public testing::TestWithParam<DeadPipeCase> {};

// Standard output is a pipe whose reader has gone: the first warning ends
// the run as it would end any other program, before the next lookup.
TEST_P(DeadPipeTest, FirstWarningEndsTheRun) {
  const DeadPipeCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  writeFile(dir / "scripts", "app run\n \napp run\n");
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo ran >> "$RAN")sh");
  RunOptions options;
  options.stdoutReaderGone = true;
  options.ignoreSigpipe = c.ignoreSigpipe;
  RunResult run = runProgram(dir.path(), options);
  EXPECT_EQ(run.signal, c.signal);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(readFile(dir / "ran"), c.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Sigpipe, DeadPipeTest,
    testing::Values(DeadPipeCase{"default", false, SIGPIPE, -1, "", "ran\n"},
                    DeadPipeCase{"ignored", true, 0, 1,
                                 "service-list: write error on standard "
                                 "output: Broken pipe\n",
                                 "ran\nran\n"}),
    ByLabel());

// A terminal whose other side the test holds, in raw mode. A read that waits
// on it when that side closes fails with EIO, as a failing disk's would.
class Terminal {
 public:
  Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      return;
    }
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
      cfmakeraw(&raw);
      ready_ = tcsetattr(slave_, TCSANOW, &raw) == 0;
    }
  }
  ~Terminal() {
    closeMaster();
    if (slave_ >= 0) {
      close(slave_);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether the terminal could be made.
  bool ready() const { return ready_; }
  const std::string& path() const { return path_; }
  // Writes text and waits until the terminal holds it for its reader.
  bool write(const std::string& text) const {
    if (::write(master_, text.data(), text.size()) !=
        static_cast<ssize_t>(text.size())) {
      return false;
    }
    int held = 0;
    for (int i = 0; i < 2000 && held < static_cast<int>(text.size()); ++i) {
      if (ioctl(slave_, FIONREAD, &held) != 0) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return held == static_cast<int>(text.size());
  }
  void closeMaster() {
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

 private:
  int master_;
  int slave_ = -1;
  bool ready_ = false;
  std::string path_;
};

// What process pid's /proc/PID/syscall says, or "" if it cannot be read.
std::string syscallOf(pid_t pid) {
  return readFile("/proc/" + std::to_string(pid) + "/syscall");
}

// Whether process pid waits in a read(2) of a descriptor open on path.
bool waitsToRead(pid_t pid, const std::string& path) {
  std::istringstream call(syscallOf(pid));
  long number = -1;
  std::string fd;
  if (!(call >> number >> fd) || number != SYS_read) {
    return false;
  }
  std::error_code ignored;
  return std::filesystem::read_symlink(
             "/proc/" + std::to_string(pid) + "/fd/" +
                 std::to_string(std::stoi(fd, nullptr, 16)),
             ignored) == path;
}

// Whether /proc/PID/syscall shows a child of this process that waits in
// read(2). Under an emulator such as qemu-user it shows the emulator's own
// calls instead.
bool readWaitsShow() {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    char byte = 0;
    _exit(read(ends[0], &byte, 1) < 0 ? 1 : 0);
  }
  std::error_code ignored;
  std::string pipe = std::filesystem::read_symlink(
                         "/proc/self/fd/" + std::to_string(ends[0]), ignored)
                         .string();
  bool shown = false;
  for (int i = 0; pid > 0 && i < 2000 && !(shown = waitsToRead(pid, pipe));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(ends[1]);  // the child's read ends
  close(ends[0]);
  if (pid > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return shown;
}

// Whether process pid has ended (and waits to be reaped).
bool ended(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

struct ReadErrorCase {
  const char* label;
  const char* before;  // what the list holds before the error
  std::string out;
  std::string entered;  // a line for each lookup, naming its directory
};

class ReadErrorTest : public testing::TestWithParam<ReadErrorCase> {};

// The list is a terminal that fails once the program has read all it held,
// which may be nothing: the whole lines read are handled as usual, a line
// that the error cut short is not, and then the run fails.
TEST_P(ReadErrorTest, ListCutShortFailsTheRun) {
  const ReadErrorCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir / "app");
  std::filesystem::create_directory(dir / "partial");
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo "${PWD##*/}" >> "$RAN")sh");
  Terminal list;
  if (!list.ready()) {
    GTEST_SKIP() << "needs a pseudo-terminal";
  }
  if (!readWaitsShow()) {
    GTEST_SKIP() << "needs /proc/PID/syscall to show a child that waits in"
                    " read(2), to see when the program waits; an emulator"
                    " such as qemu-user shows its own calls there";
  }
  std::filesystem::create_symlink(list.path(), dir / "scripts");
  ASSERT_TRUE(list.write(c.before));
  RunningProgram program(dir.path(), {});
  bool waited = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(waited = waitsToRead(program.pid(), list.path())) &&
         !ended(program.pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  list.closeMaster();
  RunResult run = program.wait();
  ASSERT_TRUE(waited) << "the program never waited to read " << list.path()
                      << "; status " << run.status << ", " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "service-list: read error on scripts: Input/output error\n");
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(readFile(dir / "ran"), c.entered);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ReadErrorTest,
    testing::Values(ReadErrorCase{"first_read", "", "", ""},
                    ReadErrorCase{"whole_lines", "app run\n \n",
                                  "WARNING: skipping line 2\n", "app\n"},
                    // "partial" exists: the fragment must not be looked up.
                    ReadErrorCase{"cut_line", "app run\npartial", "", "app\n"},
                    // Nor warned about, though it names no directory.
                    ReadErrorCase{"cut_blank_line", "app run\n  ", "",
                                  "app\n"}),
    ByLabel());

struct InjectedReadErrorCase {
  const char* label;
  std::size_t after;  // bytes of the list read before the error
  int error;          // its errno
  std::string out;
  std::string err;
  std::string entered;  // a line for each lookup, naming its directory
};

class InjectedReadErrorTest
    : public testing::TestWithParam<InjectedReadErrorCase> {};

// A regular list whose read fails, through a library preloaded into the
// program, with a reason of the case's choosing: the run fails with that
// reason, EISDIR included, and a line that the error cut is not looked up.
TEST_P(InjectedReadErrorTest, FailsTheRunWithItsReason) {
  const InjectedReadErrorCase& c = GetParam();
  TempDir dir;
  for (const char* name : {"app", "par"}) {
    std::filesystem::create_directory(dir / name);
  }
  writeFile(dir / "scripts", "app run\n \npartial run\n");
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo "${PWD##*/}" >> "$RAN")sh");
  ScopedEnv preload("LD_PRELOAD", std::string(READ_ERROR_SHIM));
  // The sanitizer's runtime would refuse to come after the library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ScopedEnv order("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                      ":verify_asan_link_order=0");
  ScopedEnv file("READ_ERROR_FILE", dir / "scripts");
  ScopedEnv after("READ_ERROR_AFTER", std::to_string(c.after));
  ScopedEnv error("READ_ERROR_ERRNO", std::to_string(c.error));
  ScopedEnv injected("READ_ERROR_INJECTED", dir / "injected");
  RunResult run = runProgram(dir.path());
  if (!std::filesystem::exists(dir / "injected")) {
    GTEST_SKIP() << "the preloaded library saw no read(2) of the list (a"
                    " static program cannot preload one); status "
                 << run.status << ", " << run.err;
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(readFile(dir / "ran"), c.entered);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, InjectedReadErrorTest,
    testing::Values(
        InjectedReadErrorCase{
            "is_a_directory_at_first_read", 0, EISDIR, "",
            "service-list: read error on scripts: Is a directory\n", ""},
        // "app run\n \npar": "par" exists, and must not be looked up.
        InjectedReadErrorCase{
            "is_a_directory_inside_a_line", 13, EISDIR,
            "WARNING: skipping line 2\n",
            "service-list: read error on scripts: Is a directory\n", "app\n"},
        InjectedReadErrorCase{
            "bad_state_at_first_read", 0, EBADFD, "",
            "service-list: read error on scripts: File descriptor in bad "
            "state\n",
            ""},
        InjectedReadErrorCase{
            "bad_state_after_whole_lines", 10, EBADFD,
            "WARNING: skipping line 2\n",
            "service-list: read error on scripts: File descriptor in bad "
            "state\n",
            "app\n"}),
    ByLabel());

}  // namespace
