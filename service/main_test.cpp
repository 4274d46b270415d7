// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The built program, run in a temporary directory, as a whole: its standard
// output must hold the warnings and nothing else, and it must end with status
// 0 unless something failed. What one unit does in a run is tested beside
// that unit.

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>

#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

class MainTest : public RunFixture {};

// The whole standard output is the warnings, and a lookup runs in each
// entry's directory in the order of the lines; the cases of the list format
// are in loadfile_test.cpp.
TEST_F(MainTest, PrintsOnlyTheWarnings) {
  for (const char* name : {"a", "b", "c", "d", "f"}) {
    std::filesystem::create_directory(dir_ / name);
  }
  writeFile(dir_ / "scripts", "a x\nb x\nc x\nd x\n    \nf x\n");
  RunResult run = runProgram(dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "WARNING: skipping line 5\n");
  EXPECT_EQ(ran(), "a\nb\nc\nd\nf\n");
}

TEST_F(MainTest, CommandThatCannotStartEndsTheRunWithStatusOne) {
  if (const char* why = whyNoDescriptorsToSpare()) {
    GTEST_SKIP() << why;
  }
  writeFile(dir_ / "scripts", "  \n/srv/a run\n");
  // Room for the list file, none for the pipe to the lookup.
  RunResult run =
      runProgram(dir_.path(), {.inChild = limitTo(RLIMIT_NOFILE, 4)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_EQ(run.err, "service-list: popen() failed!: Too many open files\n");
}

struct WriteErrorCase {
  const char* label;
  bool closeStdout;  // otherwise standard output is /dev/full
  const char* scripts;
  int status;
  std::string err;  // what standard error holds
};

class MainWriteErrorTest : public RunFixture,
                           public testing::WithParamInterface<WriteErrorCase> {
};

// A lost warning fails the run, but only once every line has been read: the
// lookup after the warning still runs.
TEST_P(MainWriteErrorTest, LostWarningFailsTheRunAtItsEnd) {
  const WriteErrorCase& c = GetParam();
  writeFile(dir_ / "scripts", c.scripts);
  RunResult run =
      runProgram(dir_.path(), {.closeStdout = c.closeStdout,
                               .stdoutPath = c.closeStdout ? "" : "/dev/full"});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(ran(), "app\n");
}

INSTANTIATE_TEST_SUITE_P(
    Stdout, MainWriteErrorTest,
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

// The list file: a 20 MiB run of "x" between two texts, or, with no texts, a
// link to /dev/zero. (A list beyond 4 GiB is input_file_test.cpp's.)
struct MemoryCase {
  const char* label;
  const char* before;
  const char* after;
  long limitMiB;  // the program's address space
};

class MainMemoryTest : public RunFixture,
                       public testing::WithParamInterface<MemoryCase> {};

// A line or word too long to hold ends the run with a message; it must not
// pass for the end of the list or of the line.
TEST_P(MainMemoryTest, ExhaustionEndsTheRunWithStatusOne) {
  const MemoryCase& c = GetParam();
  if (const char* why = whyNoAddressSpaceLimit(c.limitMiB << 20)) {
    GTEST_SKIP() << why;
  }
  if (c.before == nullptr) {
    std::filesystem::create_symlink("/dev/zero", dir_ / "scripts");
  } else {
    writeFile(dir_ / "scripts",
              c.before + std::string(std::size_t{20} << 20, 'x') + c.after);
  }
  RunResult run = runProgram(
      dir_.path(), {.inChild = limitTo(RLIMIT_AS, rlim_t(c.limitMiB) << 20)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "service-list: memory exhausted\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ran(), "");
}

INSTANTIATE_TEST_SUITE_P(
    LongLines, MainMemoryTest,
    testing::Values(MemoryCase{.label = "long_comment_line",
                               .before = "#",
                               .after = "\n \napp run\n",
                               .limitMiB = 32},
                    // Room for the line, none for its first word as well.
                    MemoryCase{.label = "long_word",
                               .before = "",
                               .after = " x\n \napp run\n",
                               .limitMiB = 64},
                    MemoryCase{.label = "endless_line",
                               .before = nullptr,
                               .after = nullptr,
                               .limitMiB = 32}),
    ByLabel());

struct DeadPipeCase {
  const char* label;
  bool ignoreSigpipe;
  int signal;  // that ended the run, or 0
  int status;
  std::string err;
  std::string ran;  // the directory of each lookup that ran
};

class MainDeadPipeTest : public RunFixture,
                         public testing::WithParamInterface<DeadPipeCase> {};

// Standard output is a pipe whose reader has gone: the first warning ends
// the run as it would end any other program, before the next lookup.
TEST_P(MainDeadPipeTest, FirstWarningEndsTheRun) {
  const DeadPipeCase& c = GetParam();
  writeFile(dir_ / "scripts", "app run\n \napp run\n");
  bool ignore = c.ignoreSigpipe;
  RunResult run = runProgram(dir_.path(), {.inChild = [ignore] {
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
  EXPECT_EQ(ran(), c.ran);
}

INSTANTIATE_TEST_SUITE_P(
    Sigpipe, MainDeadPipeTest,
    testing::Values(DeadPipeCase{.label = "default",
                                 .ignoreSigpipe = false,
                                 .signal = SIGPIPE,
                                 .status = -1,
                                 .err = "",
                                 .ran = "app\n"},
                    DeadPipeCase{.label = "ignored",
                                 .ignoreSigpipe = true,
                                 .signal = 0,
                                 .status = 1,
                                 .err = "service-list: write error on standard "
                                        "output: Broken pipe\n",
                                 .ran = "app\napp\n"}),
    ByLabel());

}  // namespace
