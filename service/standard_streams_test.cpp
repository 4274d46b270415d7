// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "service/data.h"
#include "service/split_data.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// Texts here are appended, never a literal and a temporary concatenated:
// g++ 12 on 32-bit systems takes the latter, inlined, for an overlapping
// copy (-Wrestrict).
std::string target(int fd) {
  std::error_code ignored;
  std::string link = "/proc/self/fd/";
  link.append(std::to_string(fd));
  return std::filesystem::read_symlink(link, ignored).string();
}

// What a descriptor is open on, and for what: "r", "w" or "rw".
std::string describe(int fd) {
  int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
  std::string text = target(fd);
  text.append(mode == O_RDONLY ? " r" : mode == O_WRONLY ? " w" : " rw");
  return text;
}

// The lines of a descriptor list for 0 to 2, in order, with each target told
// only as "/dev/null", "pipe" or "file".
std::string standardFds(const std::string& list) {
  std::string kept;
  for (const auto& [fd, target] : fdTargets(list)) {
    if (fd <= 2) {
      kept += std::to_string(fd) + " " +
              (target == "/dev/null"         ? target
               : target.starts_with("pipe:") ? "pipe"
                                             : "file") +
              "\n";
    }
  }
  return kept;
}

TEST(StandardStreams, ClosedOnesBecomeNullThatFailsWhenUsed) {
  std::vector<std::string> seen;
  {
    RedirectedFd in(0);
    RedirectedFd out(1);
    RedirectedFd err(2);
    openStandardStreams();
    for (int fd = 0; fd < 3; ++fd) {
      seen.push_back(describe(fd));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/dev/null w", "/dev/null r",
                                            "/dev/null r"}));
}

TEST(StandardStreams, OpenOnesAreLeftAlone) {
  CapturedFd out(1);
  std::string before = describe(1);
  openStandardStreams();
  std::string after = describe(1);
  out.end();
  EXPECT_EQ(after, before);
}

// With standard input and standard error closed, the pipes of the lookup's
// shell would take their numbers, and what npm writes to its standard error
// would become part of the name.
TEST(StandardStreams, LookupNameHoldsNothingFromStandardError) {
  TempDir dir;
  StandInNpm npm(dir, "echo 'npm WARN config' >&2\necho '\"web\"'");
  DATA data;
  {
    RedirectedFd in(0);
    RedirectedFd err(2);
    openStandardStreams();
    splitData(dir.path() + " start", data);
  }
  EXPECT_EQ(data.name, "web");
}

TEST(StandardStreams, NullThatCannotBeOpenedThrows) {
  if (const char* why = whyNoDescriptorsToSpare()) {
    GTEST_SKIP() << why;
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::exception_ptr error;
  {
    RedirectedFd in(0);
    rlimit none{.rlim_cur = 0, .rlim_max = saved.rlim_max};
    setrlimit(RLIMIT_NOFILE, &none);
    try {
      openStandardStreams();
    } catch (...) {
      error = std::current_exception();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
  }
  ASSERT_TRUE(error);
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    EXPECT_STREQ(e.what(), "cannot open /dev/null: Too many open files");
  }
}

// The built program, run with its standard streams closed.

struct ClosedStreamsCase {
  const char* label;
  bool closeStderr;  // standard input is closed in every case
};

class StandardStreamsClosedTest
    : public RunFixture,
      public testing::WithParamInterface<ClosedStreamsCase> {};

// A closed standard stream must not hand its number to a pipe: a lookup that
// reads its input would then wait for itself. The stand-in npm reports what
// its descriptors 0 and 2 are, and whether reading its input ended.
TEST_P(StandardStreamsClosedTest, LookupGetsNoPipeForThem) {
  writeFile(dir_ / "scripts", "app run\n");
  ScopedEnv report("REPORT", dir_ / "report");
  npmDoes(R"sh(for fd in 0 2; do
  case "$(readlink "/proc/$$/fd/$fd")" in
    pipe:*) echo "$fd pipe" >> "$REPORT" ;;
    *) echo "$fd other" >> "$REPORT" ;;
  esac
done
timeout 5 cat > /dev/null 2> /dev/null
[ $? -eq 124 ] && echo "input never ended" >> "$REPORT"
echo '"web"')sh");
  RunResult run = runProgram(
      dir_.path(), {.closeStdin = true, .closeStderr = GetParam().closeStderr});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir_ / "report"), "0 other\n2 other\n");
}

INSTANTIATE_TEST_SUITE_P(
    Closed, StandardStreamsClosedTest,
    testing::Values(ClosedStreamsCase{.label = "stdin", .closeStderr = false},
                    ClosedStreamsCase{.label = "stdin_and_stderr",
                                      .closeStderr = true}),
    ByLabel());

struct FdsCase {
  const char* label;
  bool closeStdin;
  bool closeOutputs;  // standard output and standard error
  // Descriptors 0 to 2 of the lookup: "/dev/null", "pipe" or "file".
  std::string standard;
};

class StandardStreamsLookupFdsTest
    : public RunFixture,
      public testing::WithParamInterface<FdsCase> {};

// A closed standard stream is replaced by a /dev/null of its own and nothing
// more: the stand-in npm lists the descriptors that it holds. (The runner
// gives an open standard input /dev/null too.)
TEST_P(StandardStreamsLookupFdsTest,
       ChildHoldsTheStandardStreamsAndNothingMore) {
  writeFile(dir_ / "scripts", "app run\n");
  ScopedEnv fds("FDS", dir_ / "fds");
  npmDoes(kListFds);
  RunResult run =
      runProgram(dir_.path(), {.closeStdin = GetParam().closeStdin,
                               .closeStdout = GetParam().closeOutputs,
                               .closeStderr = GetParam().closeOutputs});
  std::string list = readFile(dir_ / "fds");
  std::string script = std::filesystem::canonical(dir_ / "bin/npm").string();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(list, "") << "the lookup did not run";
  EXPECT_EQ(standardFds(list), GetParam().standard) << list;
  EXPECT_EQ(fdsAboveTwo(list, script), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardStreamsLookupFdsTest,
    testing::Values(FdsCase{.label = "all_open",
                            .closeStdin = false,
                            .closeOutputs = false,
                            .standard = "0 /dev/null\n1 pipe\n2 file\n"},
                    FdsCase{.label = "stdin_closed",
                            .closeStdin = true,
                            .closeOutputs = false,
                            .standard = "0 /dev/null\n1 pipe\n2 file\n"},
                    FdsCase{.label = "all_closed",
                            .closeStdin = true,
                            .closeOutputs = true,
                            .standard = "0 /dev/null\n1 pipe\n2 /dev/null\n"}),
    ByLabel());

// The message must name what failed, and the run must end by exiting, not
// by an abort. With standard input and output closed and room for one
// descriptor, the loader and the first /dev/null each get descriptor 0 in
// turn, and the second /dev/null none.
TEST(StandardStreams, NullThatCannotBeOpenedEndsTheRunWithStatusOne) {
  if (const char* why = whyNoDescriptorsToSpare()) {
    GTEST_SKIP() << why;
  }
  TempDir dir;
  writeFile(dir / "scripts", " \n");
  RunResult run =
      runProgram(dir.path(), {.closeStdin = true,
                              .closeStdout = true,
                              .inChild = limitTo(RLIMIT_NOFILE, 1)});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "service-list: cannot open /dev/null: Too many open files\n");
}

}  // namespace
