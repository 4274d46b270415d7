// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/split_data.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;
using std::string_literals::operator""s;

// One line and the two fields the split must give. The expected loc is the final value, after
// tilde expansion, so it depends on the HOME that SplitFixture sets.
struct SplitCase {
  const char* label;
  std::string line;
  std::string loc;
  std::string script;
};

class SplitFixture : public testing::Test {
 protected:
  // The lookup that follows the split is kept quiet and local: npm is a
  // stand-in and the shell's "no such directory" goes to a capture.
  static DATA split(const std::string& line) {
    // The directories in the cases need not exist, so bash's cd may fail. That does not disturb
    // the result: splitData has filled loc and script before it starts the lookup.
    CapturedFd quiet(2);
    DATA data;
    splitData(line, data);
    return data;
  }

  TempDir dir_;
  StandInNpm npm_{dir_, "exit 0"};
  // A fixed home makes the tilde cases independent of who runs the tests: "~/apps/web" must become
  // "/home/op/apps/web".
  ScopedEnv home_{"HOME", std::string("/home/op")};
};

class SplitDataLineTest : public SplitFixture,
                          public testing::WithParamInterface<SplitCase> {};

TEST_P(SplitDataLineTest, SplitsIntoDirectoryAndScript) {
  const SplitCase& c = GetParam();
  DATA data = split(c.line);
  EXPECT_EQ(data.loc, c.loc);
  EXPECT_EQ(data.script, c.script);
}

INSTANTIATE_TEST_SUITE_P(
    SplitLines, SplitDataLineTest,
    testing::Values(
        SplitCase{.label = "two_words",
                  .line = "/srv/app start",
                  .loc = "/srv/app",
                  .script = "start"},
        SplitCase{.label = "blanks_around",
                  .line = "   /srv/app start   ",
                  .loc = "/srv/app",
                  .script = "start"},
        SplitCase{.label = "runs_between",
                  .line = "/srv/app \t  start",
                  .loc = "/srv/app",
                  .script = "start"},
        SplitCase{.label = "inner_blank",
                  .line = "/srv/my app start",
                  .loc = "/srv/my app",
                  .script = "start"},
        SplitCase{.label = "inner_tab",
                  .line = "/srv/my\tapp start",
                  .loc = "/srv/my app",
                  .script = "start"},
        SplitCase{.label = "inner_run",
                  .line = "/srv/my   app start",
                  .loc = "/srv/my app",
                  .script = "start"},
        SplitCase{.label = "many_words",
                  .line = "a b  c\td e",
                  .loc = "a b c d",
                  .script = "e"},
        SplitCase{.label = "one_word",
                  .line = "/srv/app",
                  .loc = "/srv/app",
                  .script = ""},
        SplitCase{.label = "one_word_trailing",
                  .line = "/srv/app  \t ",
                  .loc = "/srv/app",
                  .script = ""},
        SplitCase{
            .label = "blanks_only", .line = "  \t  ", .loc = "", .script = ""},
        SplitCase{.label = "lone_cr", .line = "\r", .loc = "", .script = ""},
        SplitCase{.label = "crlf_end",
                  .line = "/srv/app start\r",
                  .loc = "/srv/app",
                  .script = "start"},
        SplitCase{.label = "vt_ff",
                  .line = "\v/srv/app\fstart\v",
                  .loc = "/srv/app",
                  .script = "start"},
        SplitCase{.label = "raw_bytes",
                  .line = "/srv/caf\xc3\xa9 st\xff",
                  .loc = "/srv/caf\xc3\xa9",
                  .script = "st\xff"},
        SplitCase{.label = "tilde_path",
                  .line = "~/apps/web run",
                  .loc = "/home/op/apps/web",
                  .script = "run"},
        SplitCase{.label = "tilde_alone",
                  .line = "~ run",
                  .loc = "/home/op",
                  .script = "run"},
        SplitCase{.label = "tilde_user",
                  .line = "~alice/x run",
                  .loc = "/home/opalice/x",
                  .script = "run"},
        SplitCase{.label = "tilde_inside",
                  .line = "/srv/~x run",
                  .loc = "/srv/~x",
                  .script = "run"},
        SplitCase{.label = "tilde_script",
                  .line = "/srv/x ~",
                  .loc = "/srv/x",
                  .script = "~"}),
    ByLabel());

class SplitDataHomeTest : public SplitFixture {};

// The lookup enters the expanded directory, quoted as a whole. A HOME that a
// shell read as a command would make its file in the shell's working
// directory, which is the test's.
TEST_F(SplitDataHomeTest, IsQuotedWithTheDirectory) {
  std::string home = dir_ / "$(touch pwned) it's";
  std::filesystem::create_directories(home + "/app");
  ScopedEnv env("HOME", home);
  ScopedEnv root("HOME_DIR", std::filesystem::canonical(home).string());
  StandInNpm npm(dir_,
                 R"sh([ "$(pwd -P)" = "$HOME_DIR/app" ] && echo '"home"')sh");
  ScopedCwd cwd(dir_.path());
  EXPECT_EQ(split("~/app start").name, "home");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(SplitDataHomeTest, EmptyHomeIsUsedAsItIs) {
  ScopedEnv home("HOME", std::string());
  EXPECT_EQ(split("~/x run").loc, "/x");
}

TEST_F(SplitDataHomeTest, UnsetHomeFallsBackToThePasswordDatabase) {
  const passwd* user = getpwuid(getuid());
  if (user == nullptr) {
    GTEST_SKIP() << "user id " << getuid()
                 << " has no entry in the password database";
  }
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(split("~/x run").loc, std::string(user->pw_dir) + "/x");
}

// A line that must not start a lookup, and the loc that the split still has to leave in the entry.
struct NoLookupCase {
  const char* label;
  std::string line;
  std::string loc;
};

class SplitDataNoLookupTest : public testing::TestWithParam<NoLookupCase> {};

// The directory "x" exists: a lookup that ran anything, in it or here, would
// leave the mark. HOME is set but empty.
TEST_P(SplitDataNoLookupTest, RunsNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "x");
  ScopedEnv ran("RAN", dir / "ran");
  ScopedEnv home("HOME", std::string());
  StandInNpm npm(dir, R"sh(touch "$RAN")sh");
  ScopedCwd cwd(dir.path());
  CapturedFd capture(2);
  DATA data;
  splitData(GetParam().line, data);
  std::string err = capture.end();
  EXPECT_EQ(data.loc, GetParam().loc);
  EXPECT_EQ(data.name, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    LinesWithoutLookup, SplitDataNoLookupTest,
    testing::Values(
        NoLookupCase{.label = "whitespace_only", .line = " \t\r", .loc = ""},
        // cd '' would stay here and run npm in the working directory.
        NoLookupCase{
            .label = "tilde_with_empty_home", .line = "~ start", .loc = ""},
        // No file name holds a NUL byte; what follows it must not run either.
        NoLookupCase{.label = "nul_byte",
                     .line = "x\0'; touch pwned; ' start"s,
                     .loc = "x\0'; touch pwned; '"s},
        NoLookupCase{
            .label = "nul_byte_at_end", .line = "x\0 start"s, .loc = "x\0"s}),
    ByLabel());

// The built program.

class SplitDataRunTest : public RunFixture {};

// With HOME set but empty, "~" leaves no directory: the line is skipped, and
// no lookup runs in the working directory, where cd '' would have left it.
TEST_F(SplitDataRunTest, TildeWithEmptyHomeIsALineWithoutDirectory) {
  writeFile(dir_ / "scripts", "~ start\n");
  ScopedEnv home("HOME", std::string());
  RunResult run = runProgram(dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_EQ(ran(), "");
}

// With HOME unset and no password database entry for the user, the "~"
// stays, and the lookup's cd names it. A user with an entry runs the program
// as one without, which only root can; any other runs it as itself.
TEST(SplitData, UnsetHomeAndNoEntryKeepTheTilde) {
  std::optional<uid_t> uid;
  if (getpwuid(getuid()) != nullptr) {
    uid = geteuid() == 0 ? uidWithoutEntry() : 0;
    if (*uid == 0U) {
      GTEST_SKIP() << kNoUidWithoutEntry;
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

}  // namespace
