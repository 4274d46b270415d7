// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "service/data.h"
#include "service/split_data.h"
#include "service/test_util.h"

namespace {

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
  FakeNpm npm(dir, "echo 'npm WARN config' >&2\necho '\"web\"'");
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
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors itself";
#endif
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

}  // namespace
