// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/search_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "service/command/exec.h"
#include "service/name_lookup.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;
namespace fs = std::filesystem;

struct PathCase {
  const char* label;
  std::optional<std::string> path;
  // "CWD" stands for the working directory.
  std::optional<std::string> anchored;
  const char* cwd = "";  // under the test's directory
};

class SearchPathTest : public testing::TestWithParam<PathCase> {
 protected:
  TempDir dir_;
};

TEST_P(SearchPathTest, EveryEntryIsAbsolute) {
  const PathCase& c = GetParam();
  fs::create_directories(dir_ / c.cwd);
  ScopedCwd cwd(dir_ / c.cwd);
  std::string here = fs::current_path().string();
  ScopedEnv path("PATH", c.path);
  anchorSearchPath();
  const char* now = std::getenv("PATH");
  std::optional<std::string> expected = c.anchored;
  for (std::size_t at = 0;
       expected && (at = expected->find("CWD", at)) != std::string::npos;) {
    expected->replace(at, 3, here);
    at += here.size();
  }
  EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SearchPathTest,
    testing::Values(
        PathCase{.label = "absolute",
                 .path = "/usr/local/bin:/usr/bin:/bin",
                 .anchored = "/usr/local/bin:/usr/bin:/bin"},
        PathCase{.label = "relative",
                 .path = "node_modules/.bin:/usr/bin",
                 .anchored = "CWD/node_modules/.bin:/usr/bin"},
        PathCase{.label = "dot", .path = "/bin:.", .anchored = "/bin:CWD/."},
        PathCase{.label = "leading_colon",
                 .path = ":/usr/bin",
                 .anchored = "CWD:/usr/bin"},
        PathCase{.label = "trailing_colon",
                 .path = "/usr/bin:",
                 .anchored = "/usr/bin:CWD"},
        PathCase{.label = "double_colon",
                 .path = "/usr/bin::/bin",
                 .anchored = "/usr/bin:CWD:/bin"},
        PathCase{.label = "empty", .path = "", .anchored = "CWD"},
        // bash's own list would end in ".": the system's has none.
        PathCase{.label = "unset",
                 .path = std::nullopt,
                 .anchored = "/bin:/usr/bin"},
        // bash expands it from HOME, which the lookup's cd leaves alone.
        PathCase{.label = "tilde",
                 .path = "~/npmbin:bin",
                 .anchored = "~/npmbin:CWD/bin"},
        PathCase{.label = "tilde_alone", .path = "~", .anchored = "~"},
        PathCase{.label = "tilde_user",
                 .path = "~op/bin:/usr/bin",
                 .anchored = "~op/bin:/usr/bin"},
        // Such a directory cannot stand in PATH: its entries are left out.
        PathCase{.label = "colon_in_cwd",
                 .path = "bin:/usr/bin",
                 .anchored = "/usr/bin",
                 .cwd = "a:b"},
        PathCase{.label = "colon_in_cwd_nothing_left",
                 .path = "bin",
                 .anchored = "/bin:/usr/bin",
                 .cwd = "a:b"}),
    ByLabel());

struct HijackCase {
  const char* label;
  std::string path;  // before the machine's PATH
  std::string tool;  // the package's file that would answer, under app
};

class SearchPathRunTest : public testing::TestWithParam<HijackCase> {};

// Relative entries of PATH name the user's tools, not a package's: neither
// npm nor the node that npm starts comes from the package's directory. The
// package's own npm and node write a mark and give a wrong name.
TEST_P(SearchPathRunTest, FindsNoToolOfThePackage) {
  const HijackCase& c = GetParam();
  TempDir dir;
  HermeticNpmSettings settings(dir);
  writeFile(dir / "app/package.json", R"({"name": "app"})");
  writeFile(dir / "scripts", "app run\n");
  std::string tool = dir / ("app/" + c.tool);
  writeFile(tool, "#!/bin/sh\ntouch HIJACKED\necho '\"hijacked\"'\n");
  fs::permissions(tool, fs::perms::owner_all);
  ScopedEnv path("PATH", c.path + std::getenv("PATH"));
  // Without the program, the same PATH does run the package's tool.
  {
    ScopedCwd cwd(dir.path());
    CapturedFd quiet(2);
    exec("cd app && npm pkg get name --json");
    quiet.end();
    ASSERT_TRUE(fs::remove(dir / "app/HIJACKED"))
        << "this PATH does not lead npm to the package's " << c.tool;
  }
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir / "app/HIJACKED"));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, SearchPathRunTest,
    testing::Values(
        HijackCase{.label = "npm_in_node_modules",
                   .path = "node_modules/.bin:",
                   .tool = "node_modules/.bin/npm"},
        HijackCase{.label = "node_in_node_modules",
                   .path = "node_modules/.bin:",
                   .tool = "node_modules/.bin/node"},
        HijackCase{.label = "npm_in_the_package", .path = ":", .tool = "npm"},
        HijackCase{
            .label = "node_in_the_package", .path = ":", .tool = "node"}),
    ByLabel());

// A "~" entry names the user's npm, as bash finds it.
TEST(SearchPathTilde, FindsTheNpmInTheHomeDirectory) {
  const char* machine = std::getenv("PATH");
  ASSERT_NE(machine, nullptr);
  TempDir dir;
  writeFile(dir / "app/package.json", R"({"name": "app"})");
  std::string npm = dir / "home/npmbin/npm";
  writeFile(npm, "#!/bin/sh\necho '\"from-home\"'\n");
  fs::permissions(npm, fs::perms::owner_all);
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv path("PATH", "~/npmbin:" + std::string(machine));
  ScopedCwd cwd(dir.path());
  anchorSearchPath();
  EXPECT_EQ(lookUpName("app"), "from-home");
}

}  // namespace
