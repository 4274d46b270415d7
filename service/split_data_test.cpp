#include "service/split_data.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "service/test_util.h"

namespace {

struct SplitCase {
  const char* label;
  std::string line;
  std::string loc;
  std::string script;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SplitTest : public testing::TestWithParam<SplitCase> {
 protected:
  // The lookup that follows the split is kept quiet and local: npm is a
  // stand-in and the shell's "no such directory" goes to a capture.
  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
  CapturedFd stderr_{2};
  ScopedEnv home_{"HOME", std::string("/home/op")};
};

TEST_P(SplitTest, SplitsIntoDirectoryAndScript) {
  const SplitCase& c = GetParam();
  DATA data;
  splitData(c.line, data);
  EXPECT_EQ(data.loc, c.loc);
  EXPECT_EQ(data.script, c.script);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    testing::Values(
        SplitCase{"two_words", "/srv/app start", "/srv/app", "start"},
        SplitCase{"blanks_around", "   /srv/app start   ", "/srv/app", "start"},
        SplitCase{"runs_between", "/srv/app \t  start", "/srv/app", "start"},
        SplitCase{"inner_blank", "/srv/my app start", "/srv/my app", "start"},
        SplitCase{"inner_tab", "/srv/my\tapp start", "/srv/my app", "start"},
        SplitCase{"inner_run", "/srv/my   app start", "/srv/my app", "start"},
        SplitCase{"many_words", "a b  c\td e", "a b c d", "e"},
        SplitCase{"one_word", "/srv/app", "/srv/app", ""},
        SplitCase{"one_word_trailing", "/srv/app  \t ", "/srv/app", ""},
        SplitCase{"blanks_only", "  \t  ", "", ""},
        SplitCase{"lone_cr", "\r", "", ""},
        SplitCase{"crlf_end", "/srv/app start\r", "/srv/app", "start"},
        SplitCase{"vt_ff", "\v/srv/app\fstart\v", "/srv/app", "start"},
        SplitCase{"raw_bytes", "/srv/caf\xc3\xa9 st\xff", "/srv/caf\xc3\xa9",
                  "st\xff"},
        SplitCase{"tilde_path", "~/apps/web run", "/home/op/apps/web", "run"},
        SplitCase{"tilde_alone", "~ run", "/home/op", "run"},
        SplitCase{"tilde_user", "~alice/x run", "/home/opalice/x", "run"},
        SplitCase{"tilde_inside", "/srv/~x run", "/srv/~x", "run"},
        SplitCase{"tilde_script", "/srv/x ~", "/srv/x", "~"}),
    ByLabel());

class HomeTest : public SplitTest {};

TEST_F(HomeTest, EmptyHomeIsUsedAsItIs) {
  ScopedEnv home("HOME", std::string());
  DATA data;
  splitData("~/x run", data);
  EXPECT_EQ(data.loc, "/x");
}

TEST_F(HomeTest, UnsetHomeFallsBackToThePasswordDatabase) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  ScopedEnv home("HOME", std::nullopt);
  DATA data;
  splitData("~/x run", data);
  EXPECT_EQ(data.loc, std::string(user->pw_dir) + "/x");
}

}  // namespace

namespace {

std::string realPath(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// With the real npm: what a user's package directories give.
class LookupTest : public testing::Test {
 protected:
  LookupTest() {
    writeFile(dir_ / "web/package.json",
              R"({"name": "web", "version": "1.0.0"})");
  }

  std::string nameOf(const std::string& line) {
    DATA data;
    splitData(line, data);
    return data.name;
  }

  TempDir dir_;
};

TEST_F(LookupTest, PackageDirectoryGivesItsName) {
  EXPECT_EQ(nameOf(dir_ / "web" + " start"), "web");
}

TEST_F(LookupTest, RelativeDirectoryIsTakenFromTheWorkingDirectory) {
  ScopedCwd cwd(dir_.path());
  EXPECT_EQ(nameOf("web start"), "web");
}

TEST_F(LookupTest, TildeDirectoryIsLookedUpAtHome) {
  ScopedEnv home("HOME", dir_.path());
  EXPECT_EQ(nameOf("~/web start"), "web");
}

TEST_F(LookupTest, MissingDirectoryGivesEmptyNameAndAShellMessage) {
  CapturedFd err(2);
  EXPECT_EQ(nameOf(dir_ / "absent" + " start"), "");
  EXPECT_NE(err.text().find("absent"), std::string::npos);
}

TEST_F(LookupTest, DirectoryWithoutManifestGivesEmptyName) {
  std::filesystem::create_directory(dir_ / "plain");
  CapturedFd err(2);
  EXPECT_EQ(nameOf(dir_ / "plain" + " start"), "");
}

// With a stand-in npm that names the directory it was run in, so a test sees
// exactly which directory the lookup entered.
class EnteredDirectoryTest : public testing::TestWithParam<std::string> {
 protected:
  TempDir dir_;
  FakeNpm npm_{dir_,
               "[ \"$*\" = 'run env' ] || exit 1\n"
               "echo unrelated=1\n"
               "echo \"npm_package_name=$(pwd -P)\""};
  ScopedCwd cwd_{dir_.path()};
};

TEST_P(EnteredDirectoryTest, AbsoluteNameIsEnteredExactly) {
  std::string target = dir_ / GetParam();
  std::filesystem::create_directory(target);
  DATA data;
  splitData(target + " start", data);
  EXPECT_EQ(data.name, realPath(target));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_P(EnteredDirectoryTest, RelativeNameIsEnteredExactly) {
  std::filesystem::create_directory(dir_ / GetParam());
  DATA data;
  splitData(GetParam() + " start", data);
  EXPECT_EQ(data.name, realPath(dir_ / GetParam()));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(HostileNames, EnteredDirectoryTest,
                         testing::Values("my app", "say \"hi\"", "it's",
                                         "'; touch pwned; '", "$HOME",
                                         "${PWD}x", "`touch pwned`",
                                         "$(touch pwned)", "back\\slash",
                                         "x;touch pwned", "x|touch pwned",
                                         "x&touch pwned", "x>pwned", "*", "#x",
                                         "x~", "-", "-P", "-x", "--"));

TEST_F(EnteredDirectoryTest, NulByteInTheDirectoryRunsNothingOfIt) {
  using std::string_literals::operator""s;
  CapturedFd err(2);
  DATA data;
  splitData("x\0'; touch pwned; ' start"s, data);
  EXPECT_EQ(data.name, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(EnteredDirectoryTest, HomeIsQuotedWithTheDirectory) {
  std::string home = dir_ / "$(touch pwned) it's";
  std::filesystem::create_directories(home + "/app");
  ScopedEnv env("HOME", home);
  DATA data;
  splitData("~/app start", data);
  EXPECT_EQ(data.name, realPath(home + "/app"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(EnteredDirectoryTest, CdPathIsNotSearched) {
  std::filesystem::create_directories(dir_ / "elsewhere/app");
  std::filesystem::create_directories(dir_ / "here/app");
  ScopedEnv cdpath("CDPATH", dir_ / "elsewhere");
  ScopedCwd cwd(dir_ / "here");
  CapturedFd err(2);

  DATA present;
  splitData("app start", present);
  EXPECT_EQ(present.name, realPath(dir_ / "here/app"));

  std::filesystem::remove(dir_ / "here/app");
  DATA absent;
  splitData("app start", absent);
  EXPECT_EQ(absent.name, "");
}

struct NpmOutputCase {
  const char* label;
  const char* output;  // what the stand-in npm prints
  std::string name;
};

void PrintTo(const NpmOutputCase& c, std::ostream* os) { *os << c.label; }

class NpmOutputTest : public testing::TestWithParam<NpmOutputCase> {
 protected:
  TempDir dir_;
};

TEST_P(NpmOutputTest, NameIsWhatCutKeeps) {
  FakeNpm npm(dir_, std::string("printf '") + GetParam().output + "'");
  DATA data;
  splitData(dir_.path() + " start", data);
  EXPECT_EQ(data.name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NpmOutputTest,
    testing::Values(
        NpmOutputCase{"one_line", "a=1\\nnpm_package_name=web\\nb=2\\n", "web"},
        NpmOutputCase{"no_match", "a=1\\n", ""},
        NpmOutputCase{"nothing", "", ""},
        NpmOutputCase{"several_matches",
                      "npm_package_name=a\\nx=1\\nnpm_package_name_x=b\\n",
                      "a\nb"},
        NpmOutputCase{"match_without_equals", "npm_package_name\\n",
                      "npm_package_name"},
        NpmOutputCase{"value_with_equals", "npm_package_name=a=b\\n", "a"},
        NpmOutputCase{"blanks_around_value", "npm_package_name=  web \\n",
                      "web"}),
    ByLabel());

TEST(Lookup, LineWithoutDirectoryRunsNothing) {
  TempDir dir;
  FakeNpm npm(dir, "touch '" + (dir / "ran") + "'");
  ScopedCwd cwd(dir.path());
  DATA data;
  splitData(" \t\r", data);
  EXPECT_EQ(data.loc, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

}  // namespace
