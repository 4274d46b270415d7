// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The built program, run in a temporary directory: its standard output must
// hold the warnings and nothing else, and it must end with status 0 unless
// something failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/command/exec.h"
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

TEST(Run, CommandThatCannotStartEndsTheRunWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors itself";
#endif
  TempDir dir;
  writeFile(dir / "scripts", "  \n/srv/a run\n");
  // Room for the list file, none for the pipe to the lookup.
  RunResult run =
      runProgram(dir.path(), {.inChild = limitTo(RLIMIT_NOFILE, 4)});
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
  RunResult run =
      runProgram(dir.path(), {.closeStdout = c.closeStdout,
                              .stdoutPath = c.closeStdout ? "" : "/dev/full"});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(readFile(dir / "ran"), "ran\n");
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, WriteErrorTest,
    testing::Values(
        WriteErrorCase{.label = "full_with_warnings",
                       .closeStdout = false,
                       .scripts = " \n \napp run\n",
                       .status = 1,
                       .err = "service-list: write error on standard output: "
                              "No space left on device\n"},
        WriteErrorCase{.label = "closed_with_warning",
                       .closeStdout = true,
                       .scripts = " \napp run\n",
                       .status = 1,
                       .err = "service-list: write error on standard output: "
                              "Bad file descriptor\n"},
        WriteErrorCase{.label = "full_without_warnings",
                       .closeStdout = false,
                       .scripts = "# x\napp run\n",
                       .status = 0,
                       .err = ""},
        WriteErrorCase{.label = "closed_without_warnings",
                       .closeStdout = true,
                       .scripts = "app run\n",
                       .status = 0,
                       .err = ""}),
    ByLabel());

// The list file: a 20 MiB run of "x" between two texts; with a size, the
// first text and then a hole of NUL bytes up to that size; or, with no texts,
// a link to /dev/zero.
struct MemoryCase {
  const char* label;
  const char* before;
  const char* after;
  std::uintmax_t sparseSize;
  long limitMiB;  // the program's address space
  std::string out;
};

class MemoryTest : public testing::TestWithParam<MemoryCase> {};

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
  } else if (c.sparseSize != 0) {
    writeFile(dir / "scripts", c.before);
    std::filesystem::resize_file(dir / "scripts", c.sparseSize);
  } else {
    writeFile(dir / "scripts",
              c.before + std::string(std::size_t{20} << 20, 'x') + c.after);
  }
  ScopedEnv ran("RAN", dir / "ran");
  FakeNpm npm(dir, R"sh(echo ran >> "$RAN")sh");
  RunResult run = runProgram(
      dir.path(), {.inChild = limitTo(RLIMIT_AS, rlim_t(c.limitMiB) << 20)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "service-list: memory exhausted\n");
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(readFile(dir / "ran"), "");
}

INSTANTIATE_TEST_SUITE_P(
    LongLines, MemoryTest,
    testing::Values(MemoryCase{.label = "long_comment_line",
                               .before = "#",
                               .after = "\n \napp run\n",
                               .sparseSize = 0,
                               .limitMiB = 32,
                               .out = ""},
                    // Room for the line, none for its first word as well.
                    MemoryCase{.label = "long_word",
                               .before = "",
                               .after = " x\n \napp run\n",
                               .sparseSize = 0,
                               .limitMiB = 64,
                               .out = ""},
                    MemoryCase{.label = "endless_line",
                               .before = nullptr,
                               .after = nullptr,
                               .sparseSize = 0,
                               .limitMiB = 32,
                               .out = ""}),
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

// With HOME unset and no password database entry for the user, the "~"
// stays, and the lookup's cd names it. A user with an entry runs the program
// as one without, which only root can; any other runs it as itself.
TEST(Run, UnsetHomeAndNoEntryKeepTheTilde) {
  std::optional<uid_t> uid;
  if (getpwuid(getuid()) != nullptr) {
    uid = geteuid() == 0 ? uidWithoutEntry() : 0;
    if (*uid == 0U) {
      GTEST_SKIP() << "needs a user id without a password database entry:"
                      " run the suite as one, or as root";
    }
  }
  TempDir dir;
  writeFile(dir / "scripts", "~/x run\n");
  std::filesystem::permissions(dir / "scripts",
                               std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  ScopedEnv home("HOME", std::nullopt);
  RunResult run = uid ? runAs(*uid, dir) : runProgram(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  // bash gives its reason for the path it built from PWD, which may lie
  // below a directory that this user cannot search.
  EXPECT_NE(run.err.find("cd: ./~/x: "), std::string::npos) << run.err;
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
  bool ignore = c.ignoreSigpipe;
  RunResult run = runProgram(dir.path(), {.inChild = [ignore] {
                               std::array<int, 2> ends{};
                               if (pipe(ends.data()) == 0) {
                                 close(ends[0]);
                                 dup2(ends[1], STDOUT_FILENO);
                                 close(ends[1]);
                               }
                               if (ignore) {
                                 signal(SIGPIPE, SIG_IGN);
                               }
                             }});
  EXPECT_EQ(run.signal, c.signal);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(readFile(dir / "ran"), c.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Sigpipe, DeadPipeTest,
    testing::Values(DeadPipeCase{.label = "default",
                                 .ignoreSigpipe = false,
                                 .signal = SIGPIPE,
                                 .status = -1,
                                 .err = "",
                                 .ran = "ran\n"},
                    DeadPipeCase{.label = "ignored",
                                 .ignoreSigpipe = true,
                                 .signal = 0,
                                 .status = 1,
                                 .err = "service-list: write error on standard "
                                        "output: Broken pipe\n",
                                 .ran = "ran\nran\n"}),
    ByLabel());

// Whether process pid has ended (and waits to be reaped).
bool ended(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

// With the real npm: a package's own env script, here one that would hold
// the run for five minutes, never runs; the run ends once npm has read the
// manifest. The test waits 45 s at the most, room for a slow honest lookup
// (an emulated npm on a loaded machine takes 17 s), then ends the program
// and all it started.
TEST(Run, LookupRunsNoScriptOfThePackage) {
  TempDir dir;
  ScopedEnv home("HOME", dir / "home");
  HermeticNpmSettings settings;
  writeFile(dir / "app/package.json",
            R"({"name": "app", "scripts": {"env": "touch RAN; sleep 300"}})");
  writeFile(dir / "scripts", "app run\n");
  {
    ScopedCwd app(dir / "app");
    ASSERT_EQ(exec("npm pkg get scripts.env"), R"("touch RAN; sleep 300")")
        << "npm does not see the package's env script";
  }
  RunningProgram program(dir.path(), {.inChild = [] { setpgid(0, 0); }});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  bool done = false;
  while (!(done = ended(program.pid())) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // All that the program started goes with it. Its group's number cannot
  // pass to another until the program has been waited for.
  kill(-program.pid(), SIGKILL);
  RunResult run = program.wait();
  EXPECT_TRUE(done) << "the lookup held the run for 45 s";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "app/RAN"));
}

}  // namespace
