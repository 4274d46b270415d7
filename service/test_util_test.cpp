// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "service/command/exec.h"
#include "service/test_process.h"

namespace {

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

}  // namespace
