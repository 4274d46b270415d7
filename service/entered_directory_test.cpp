// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/entered_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "service/command/exec.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;
namespace fs = std::filesystem;

struct CdCase {
  const char* label;
  std::string dir;  // as the lookup writes it; "ROOT" stands for the test's
  std::string cwd;  // the working directory, under the test's directory
  // PWD, under the test's directory; "-" for a PWD that is not this
  // directory, none for none.
  std::optional<std::string> pwd;
  std::optional<std::string> entered;  // under the test's directory
  // g++ 12 warns of a member that a designated initializer leaves out unless
  // it has an initializer of its own, which clang-tidy 19 calls redundant.
  // NOLINTNEXTLINE(readability-redundant-member-init)
  std::optional<std::string> shellopts = {};  // exported for bash
};

// The test's tree: app and other/app; jump, a link to other/deep; file, a
// file; alias, a link to the test's directory itself; and two names that
// exec's trim would change.
class EnteredDirectoryTest : public testing::TestWithParam<CdCase> {
 protected:
  EnteredDirectoryTest() {
    fs::create_directories(dir_ / "app");
    fs::create_directories(dir_ / "other/app");
    fs::create_directories(dir_ / "other/deep");
    fs::create_directory_symlink("other/deep", dir_ / "jump");
    fs::create_directory_symlink(".", dir_ / "alias");
    writeFile(dir_ / "file", "");
    fs::create_directories(dir_ / "blank at end ");
    fs::create_directories(dir_ / "new\nline");
  }

  // Where bash itself goes, asked in the same setting.
  static std::optional<std::string> whereBashGoes() {
    CapturedFd quiet(2);
    std::string entered = exec(
        "exec bash --norc -c 'cd \"$DIR\" && printf \"[%s]\" \"$(pwd -P)\"'");
    quiet.end();
    if (entered.size() < 2) {
      return std::nullopt;
    }
    return entered.substr(1, entered.size() - 2);
  }

  TempDir dir_;
  std::string root_ = fs::canonical(dir_.path()).string();
};

TEST_P(EnteredDirectoryTest, IsWhereBashGoes) {
  const CdCase& c = GetParam();
  std::string dir = c.dir;
  if (dir.starts_with("ROOT")) {
    dir.replace(0, 4, root_);
  }
  ScopedCwd cwd(dir_ / c.cwd);
  std::optional<std::string> pwd;
  if (c.pwd) {
    pwd = *c.pwd == "-"    ? root_ + "/other"
          : c.pwd->empty() ? root_
                           : root_ + "/" + *c.pwd;
  }
  ScopedEnv pwdVariable("PWD", pwd);
  ScopedEnv dirVariable("DIR", dir);
  ScopedEnv shellopts("SHELLOPTS", c.shellopts);
  std::optional<std::string> expected;
  if (c.entered) {
    expected = root_ + (c.entered->empty() ? "" : "/" + *c.entered);
  }
  EXPECT_EQ(enteredDirectory(dir), expected);
  EXPECT_EQ(whereBashGoes(), expected) << "this bash goes elsewhere";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EnteredDirectoryTest,
    testing::Values(CdCase{.label = "relative",
                           .dir = "./app",
                           .cwd = "",
                           .pwd = "",
                           .entered = "app"},
                    CdCase{.label = "absolute",
                           .dir = "ROOT/other/app",
                           .cwd = "app",
                           .pwd = "app",
                           .entered = "other/app"},
                    // ".." after a link is taken by the text: not other/app.
                    CdCase{.label = "dot_dot_after_link",
                           .dir = "./jump/../app",
                           .cwd = "",
                           .pwd = "",
                           .entered = "app"},
                    CdCase{.label = "absolute_dot_dot_after_link",
                           .dir = "ROOT/jump/../app",
                           .cwd = "other",
                           .pwd = "other",
                           .entered = "app"},
                    CdCase{.label = "dot_dot_from_logical_pwd",
                           .dir = "./../app",
                           .cwd = "jump",
                           .pwd = "jump",
                           .entered = "app"},
                    CdCase{.label = "dot_dot_from_physical_cwd",
                           .dir = "./../app",
                           .cwd = "jump",
                           .pwd = "-",
                           .entered = "other/app"},
                    CdCase{.label = "dot_dot_without_pwd",
                           .dir = "./../app",
                           .cwd = "jump",
                           .pwd = std::nullopt,
                           .entered = "other/app"},
                    CdCase{.label = "dots_and_slashes",
                           .dir = "./alias/./app//",
                           .cwd = "",
                           .pwd = "",
                           .entered = "app"},
                    // bash then asks the system for the path as it stands.
                    CdCase{.label = "dot_dot_after_a_file",
                           .dir = "./file/../app",
                           .cwd = "",
                           .pwd = "",
                           .entered = std::nullopt},
                    CdCase{.label = "missing",
                           .dir = "./absent",
                           .cwd = "",
                           .pwd = "",
                           .entered = std::nullopt},
                    CdCase{.label = "a_file",
                           .dir = "./file",
                           .cwd = "",
                           .pwd = "",
                           .entered = std::nullopt},
                    // bash takes ".." after a link physically then.
                    CdCase{.label = "dot_dot_after_link_physical",
                           .dir = "./jump/../app",
                           .cwd = "",
                           .pwd = "",
                           .entered = "other/app",
                           .shellopts = "braceexpand:hashall:"
                                        "interactive-comments:physical"},
                    CdCase{.label = "blank_at_end",
                           .dir = "./blank at end ",
                           .cwd = "",
                           .pwd = "",
                           .entered = "blank at end "},
                    CdCase{.label = "newline_inside",
                           .dir = "./new\nline",
                           .cwd = "",
                           .pwd = "",
                           .entered = "new\nline"},
                    CdCase{.label = "dot_dot_to_missing_logical",
                           .dir = "./jump/../../x/../other/app",
                           .cwd = "",
                           .pwd = "",
                           .entered = std::nullopt}),
    ByLabel());

}  // namespace
