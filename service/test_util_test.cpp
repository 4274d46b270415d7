// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "service/command/exec.h"
#include "service/test_process.h"

namespace {

namespace fs = std::filesystem;

// This process's descriptors above 2 that a child would inherit (not
// close-on-exec), as "N TARGET" lines.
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

// Under the helpers that swap descriptors, a child holds only what this
// process would hand it anyway: none of the originals that they keep.
TEST(TestUtilRedirectedFd, ChildInheritsNoSavedDescriptor) {
  TempDir dir;
  writeFile(dir / "input", "");
  ScopedEnv fds("FDS", dir / "fds");
  std::string expected = inheritableFds();
  {
    RedirectedFd in(0, dir / "input", O_RDONLY);
    CapturedFd out(1);
    CapturedFd err(2);
    // The ":" keeps the shell from running find in its own place.
    exec((std::string(kListFds) + "; :").c_str());
  }
  EXPECT_EQ(fdsAboveTwo(readFile(dir / "fds")), expected);
}

// The probes that decide whether tests run must see what is known here.
TEST(TestUtilProbe, TheTestProgramIsDynamic) {
  EXPECT_FALSE(Preload::programIsStatic("/proc/self/exe"));
}

TEST(TestUtilProbe, RootFindsAUserIdWithoutEntry) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can run a program as another user id";
  }
  uid_t uid = uidWithoutEntry();
  EXPECT_NE(uid, 0U);
  EXPECT_EQ(getpwuid(uid), nullptr) << uid;
}

}  // namespace
