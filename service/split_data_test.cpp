// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/split_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "service/command/exec.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

std::string realPath(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// npm takes the nearest directory above that holds a package.json or a
// node_modules as the package.
bool npmProjectAbove(const std::filesystem::path& dir) {
  for (std::filesystem::path p = dir.parent_path(); !p.empty();
       p = p.parent_path()) {
    if (std::filesystem::exists(p / "package.json") ||
        std::filesystem::exists(p / "node_modules")) {
      return true;
    }
    if (p == p.root_path()) {
      break;
    }
  }
  return false;
}

// Every file under the test's directory but npm's own, in its home.
std::set<std::string> filesUnder(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path =
        std::filesystem::relative(entry.path(), dir).generic_string();
    if (entry.is_regular_file() && !path.starts_with("home/")) {
      files.insert(path);
    }
  }
  return files;
}

// Whether this npm hides a name in what it prints, asked of it.
bool npmFiltersNames() {
  static const bool filters = [] {
    TempDir dir;
    ScopedEnv home("HOME", dir / "home");
    HermeticNpmSettings settings;
    std::string name = "svc-123e4567-e89b-12d3-a456-426614174000";
    writeFile(dir / "package.json", R"({"name": ")" + name + R"("})");
    ScopedCwd cwd(dir.path());
    CapturedFd quiet(2);
    std::string printed = exec("npm pkg get name");
    quiet.end();
    return printed.find(name) == std::string::npos;
  }();
  return filters;
}

// Whether process pid has ended (and waits to be reaped).
bool ended(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

// A connected pair of Unix sockets, closed at scope end.
class SocketPair {
 public:
  SocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_.data()) != 0) {
      throw std::system_error(errno, std::generic_category(), "socketpair");
    }
  }
  ~SocketPair() {
    close(fds_[0]);
    close(fds_[1]);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  int first() const { return fds_[0]; }

 private:
  std::array<int, 2> fds_{};
};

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
    CapturedFd quiet(2);
    DATA data;
    splitData(line, data);
    return data;
  }

  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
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

// With the real npm: what a user's package directories give. npm reads the
// home directory and writes its logs there, so it gets one of its own.
class SplitDataLookupTest : public testing::Test {
 protected:
  SplitDataLookupTest() {
    writeFile(dir_ / "web/package.json",
              R"({"name": "web", "version": "1.0.0"})");
  }

  std::string nameOf(const std::string& line) {
    DATA data;
    splitData(line, data);
    return data.name;
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", dir_ / "home"};
  HermeticNpmSettings settings_;
};

TEST_F(SplitDataLookupTest, PackageDirectoryGivesItsName) {
  EXPECT_EQ(nameOf(dir_ / "web" + " start"), "web");
}

TEST_F(SplitDataLookupTest, RelativeDirectoryIsTakenFromTheWorkingDirectory) {
  ScopedCwd cwd(dir_.path());
  EXPECT_EQ(nameOf("web start"), "web");
}

TEST_F(SplitDataLookupTest, TildeDirectoryIsLookedUpAtHome) {
  ScopedEnv home("HOME", dir_.path());
  EXPECT_EQ(nameOf("~/web start"), "web");
}

TEST_F(SplitDataLookupTest, MissingDirectoryGivesEmptyNameAndAShellMessage) {
  CapturedFd capture(2);
  std::string name = nameOf(dir_ / "absent" + " start");
  std::string err = capture.end();
  EXPECT_EQ(name, "");
  EXPECT_NE(err.find("absent"), std::string::npos) << err;
}

TEST_F(SplitDataLookupTest, DirectoryWithoutManifestGivesEmptyName) {
  if (npmProjectAbove(dir_.path())) {
    GTEST_SKIP() << "a directory above " << dir_.path()
                 << " holds a package.json or node_modules, which npm would"
                    " take as this directory's package";
  }
  std::filesystem::create_directory(dir_ / "plain");
  CapturedFd quiet(2);
  std::string name = nameOf(dir_ / "plain" + " start");
  quiet.end();
  EXPECT_EQ(name, "");
}

struct ManifestCase {
  const char* label;
  // The files of the case, by path under the test's directory.
  std::vector<std::pair<std::string, std::string>> files;
  std::string dir;  // looked up, under the test's directory
  std::string name;
  bool diagnostic;  // whether npm says something on standard error
  // Set for the lookup, beside the test's own HOME.
  std::vector<std::pair<std::string, std::string>> environment;
  // A name that npm 11.6 and later hide in what they print.
  bool filtered;
};

class SplitDataManifestTest : public SplitDataLookupTest,
                              public testing::WithParamInterface<ManifestCase> {
};

// The name comes from the manifest alone: no script of the package runs, not
// even one named env or its hooks, nor a shell that its .npmrc names; no
// global setting moves the question elsewhere, and npm's messages reach
// standard error.
TEST_P(SplitDataManifestTest, GivesTheNameAndRunsNothing) {
  const ManifestCase& c = GetParam();
  if (c.filtered && !npmFiltersNames()) {
    GTEST_SKIP() << "this npm hides nothing in what it prints (npm 11.6 and"
                    " later do), so the name takes no second question here";
  }
  std::set<std::string> written = filesUnder(dir_.path());
  for (const auto& [path, text] : c.files) {
    writeFile(dir_ / path, text);
    if (!path.starts_with("home/")) {
      written.insert(path);
    }
    if (path.ends_with(".sh")) {
      std::filesystem::permissions(dir_ / path,
                                   std::filesystem::perms::owner_exec,
                                   std::filesystem::perm_options::add);
    }
  }
  std::list<ScopedEnv> environment;
  for (const auto& [variable, value] : c.environment) {
    environment.emplace_back(variable, value);
  }
  std::filesystem::create_directories(dir_ / c.dir);
  CapturedFd capture(2);
  std::string name = nameOf(dir_ / c.dir + " start");
  std::string err = capture.end();
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(err.empty(), !c.diagnostic) << err;
  EXPECT_EQ(filesUnder(dir_.path()), written);
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, SplitDataManifestTest,
    testing::Values(
        ManifestCase{.label = "scoped",
                     .files = {{"s/package.json", R"({"name": "@org/s"})"}},
                     .dir = "s",
                     .name = "@org/s",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "subdirectory",
                     .files = {},
                     .dir = "web/lib",
                     .name = "web",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "subdirectory_with_node_modules",
                     .files = {{"web/app/node_modules/.keep", ""}},
                     .dir = "web/app",
                     .name = "",
                     .diagnostic = true,
                     .environment = {},
                     .filtered = false},
        ManifestCase{
            .label = "workspace_child",
            .files = {{"root/package.json",
                       R"({"name": "root", "workspaces": ["packages/*"]})"},
                      {"root/packages/child/package.json",
                       R"({"name": "child"})"}},
            .dir = "root/packages/child",
            .name = "child",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        ManifestCase{.label = "nameless",
                     .files = {{"n/package.json", R"({"version": "1.0.0"})"}},
                     .dir = "n",
                     .name = "",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "broken",
                     .files = {{"b/package.json", R"({"name": )"}},
                     .dir = "b",
                     .name = "",
                     .diagnostic = true,
                     .environment = {},
                     .filtered = false},
        ManifestCase{
            .label = "env_hooks",
            .files = {{"h/package.json", R"({"name": "hooked", "scripts": {)"
                                         R"("preenv": "touch PRE",)"
                                         R"("postenv": "touch POST"}})"}},
            .dir = "h",
            .name = "hooked",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        ManifestCase{
            .label = "own_env",
            .files = {{"e/package.json",
                       R"({"name": "own", "scripts": {"env": )"
                       R"("touch OWN; echo npm_package_name=wrong"}})"}},
            .dir = "e",
            .name = "own",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        ManifestCase{
            .label = "filtered_uuid",
            .files =
                {{"u/package.json",
                  R"({"name": "svc-123e4567-e89b-12d3-a456-426614174000"})"}},
            .dir = "u",
            .name = "svc-123e4567-e89b-12d3-a456-426614174000",
            .diagnostic = false,
            .environment = {},
            .filtered = true},
        ManifestCase{
            .label = "filtered_whole_uuid",
            .files = {{"w/package.json",
                       R"({"name": "0f8fad5b-d9cb-469f-a165-70867728950e"})"}},
            .dir = "w",
            .name = "0f8fad5b-d9cb-469f-a165-70867728950e",
            .diagnostic = false,
            .environment = {},
            .filtered = true},
        ManifestCase{
            .label = "filtered_token",
            .files =
                {{"t/package.json",
                  R"({"name": "npm_abcdefghijklmnopqrstuvwxyz0123456789"})"}},
            .dir = "t",
            .name = "npm_abcdefghijklmnopqrstuvwxyz0123456789",
            .diagnostic = false,
            .environment = {},
            .filtered = true},
        // A "^" asks the second question of every npm.
        ManifestCase{.label = "caret_of_its_own",
                     .files = {{"c/package.json", R"({"name": "a^b"})"}},
                     .dir = "c",
                     .name = "a^b",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "del_inside",
                     .files = {{"d/package.json", R"({"name": "a\u007fb^?"})"}},
                     .dir = "d",
                     .name = "",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        // npm sets it for the scripts of a global install.
        ManifestCase{.label = "global_in_environment",
                     .files = {{"g/package.json", R"({"name": "g"})"}},
                     .dir = "g",
                     .name = "g",
                     .diagnostic = false,
                     .environment = {{"npm_config_global", "true"}},
                     .filtered = false},
        ManifestCase{.label = "location_global_in_user_npmrc",
                     .files = {{"home/.npmrc", "location=global\n"},
                               {"l/package.json", R"({"name": "l"})"}},
                     .dir = "l",
                     .name = "l",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{
            .label = "global_in_workspace_child_npmrc",
            .files = {{"root/package.json",
                       R"({"name": "root", "workspaces": ["packages/*"]})"},
                      {"root/packages/child/package.json",
                       R"({"name": "child"})"},
                      {"root/packages/child/.npmrc", "global=true\n"}},
            .dir = "root/packages/child",
            .name = "child",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        // The second question runs a command through npm's script shell.
        ManifestCase{
            .label = "filtered_with_script_shell_in_npmrc",
            .files =
                {{"s/package.json",
                  R"({"name": "svc-123e4567-e89b-12d3-a456-426614174000"})"},
                 {"s/.npmrc", "script-shell=./shell.sh\n"},
                 {"s/shell.sh",
                  "#!/bin/sh\ntouch SHELL_RAN\nexec /bin/sh \"$@\"\n"}},
            .dir = "s",
            .name = "svc-123e4567-e89b-12d3-a456-426614174000",
            .diagnostic = false,
            .environment = {},
            .filtered = true},
        // npm exec would install the packages that an .npmrc names, and
        // run their install scripts: such a name stays empty.
        ManifestCase{
            .label = "filtered_with_package_in_npmrc",
            .files =
                {{"p/package.json",
                  R"({"name": "svc-123e4567-e89b-12d3-a456-426614174000"})"},
                 {"p/.npmrc", "package=file:./tool\n"},
                 {"p/tool/package.json",
                  R"({"name": "tool", "version": "1.0.0", "scripts": {)"
                  R"("install": "touch \"$INIT_CWD/INSTALLED\"",)"
                  R"("prepare": "touch \"$INIT_CWD/PREPARED\""}})"}},
            .dir = "p",
            .name = "",
            .diagnostic = true,
            .environment = {},
            .filtered = true},
        ManifestCase{
            .label = "filtered_under_global",
            .files =
                {{"fg/package.json",
                  R"({"name": "svc-123e4567-e89b-12d3-a456-426614174000"})"}},
            .dir = "fg",
            .name = "svc-123e4567-e89b-12d3-a456-426614174000",
            .diagnostic = false,
            .environment = {{"npm_config_global", "true"}},
            .filtered = true}),
    ByLabel());

struct NameCase {
  const char* label;
  std::string name;
};

// With a stand-in npm that names the directory it was run in, so a test sees
// exactly which directory the lookup entered.
class SplitDataEnteredDirectoryTest : public testing::TestWithParam<NameCase> {
 protected:
  TempDir dir_;
  FakeNpm npm_{dir_,
               "[ \"$*\" = 'pkg get name --workspaces=false --global=false"
               " --location=project' ] || exit 1\n"
               "pwd -P | sed 's/[\\\\\"]/\\\\&/g; s/.*/\"&\"/'"};
  ScopedCwd cwd_{dir_.path()};
};

TEST_P(SplitDataEnteredDirectoryTest, AbsoluteNameIsEnteredExactly) {
  std::string target = dir_ / GetParam().name;
  std::filesystem::create_directory(target);
  DATA data;
  splitData(target + " start", data);
  EXPECT_EQ(data.name, realPath(target));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_P(SplitDataEnteredDirectoryTest, RelativeNameIsEnteredExactly) {
  const std::string& name = GetParam().name;
  std::filesystem::create_directory(dir_ / name);
  DATA data;
  splitData(name + " start", data);
  EXPECT_EQ(data.name, realPath(dir_ / name));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    HostileNames, SplitDataEnteredDirectoryTest,
    testing::Values(NameCase{.label = "blank", .name = "my app"},
                    NameCase{.label = "double_quotes", .name = "say \"hi\""},
                    NameCase{.label = "single_quote", .name = "it's"},
                    NameCase{.label = "quoted_command",
                             .name = "'; touch pwned; '"},
                    NameCase{.label = "variable", .name = "$HOME"},
                    NameCase{.label = "braced_variable", .name = "${PWD}x"},
                    NameCase{.label = "backquotes", .name = "`touch pwned`"},
                    NameCase{.label = "substitution", .name = "$(touch pwned)"},
                    NameCase{.label = "backslash", .name = "back\\slash"},
                    NameCase{.label = "semicolon", .name = "x;touch pwned"},
                    NameCase{.label = "pipe", .name = "x|touch pwned"},
                    NameCase{.label = "ampersand", .name = "x&touch pwned"},
                    NameCase{.label = "redirection", .name = "x>pwned"},
                    NameCase{.label = "glob", .name = "*"},
                    NameCase{.label = "hash", .name = "#x"},
                    NameCase{.label = "tilde_at_end", .name = "x~"},
                    NameCase{.label = "dash", .name = "-"},
                    NameCase{.label = "dash_p", .name = "-P"},
                    NameCase{.label = "dash_x", .name = "-x"},
                    NameCase{.label = "double_dash", .name = "--"}),
    ByLabel());

TEST_F(SplitDataEnteredDirectoryTest, HomeIsQuotedWithTheDirectory) {
  std::string home = dir_ / "$(touch pwned) it's";
  std::filesystem::create_directories(home + "/app");
  ScopedEnv env("HOME", home);
  DATA data;
  splitData("~/app start", data);
  EXPECT_EQ(data.name, realPath(home + "/app"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_F(SplitDataEnteredDirectoryTest, CdPathIsNotSearched) {
  std::filesystem::create_directories(dir_ / "elsewhere/app");
  std::filesystem::create_directories(dir_ / "here/app");
  ScopedEnv cdpath("CDPATH", dir_ / "elsewhere");
  ScopedCwd cwd(dir_ / "here");

  DATA present;
  splitData("app start", present);
  EXPECT_EQ(present.name, realPath(dir_ / "here/app"));

  std::filesystem::remove(dir_ / "here/app");
  CapturedFd quiet(2);
  DATA absent;
  splitData("app start", absent);
  quiet.end();
  EXPECT_EQ(absent.name, "");
}

struct NpmOutputCase {
  const char* label;
  std::string output;  // what the stand-in npm prints
  std::string name;
};

class SplitDataNpmOutputTest : public testing::TestWithParam<NpmOutputCase> {
 protected:
  TempDir dir_;
};

// What npm prints reaches the name whole and trimmed; the cases of what
// makes a name are package_name_test.cpp's.
TEST_P(SplitDataNpmOutputTest, NameIsTheOneStringPrinted) {
  ScopedEnv output("OUTPUT", GetParam().output);
  FakeNpm npm(
      dir_,
      R"sh([ "$*" = 'pkg get name --workspaces=false --global=false --location=project' ] &&
printf '%s' "$OUTPUT")sh");
  DATA data;
  splitData(dir_.path() + " start", data);
  EXPECT_EQ(data.name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SplitDataNpmOutputTest,
    testing::Values(
        NpmOutputCase{.label = "string", .output = "\"web\"\n", .name = "web"},
        NpmOutputCase{.label = "string_without_newline",
                      .output = "\"web\"",
                      .name = "web"},
        NpmOutputCase{.label = "blanks_around_string",
                      .output = " \t\"web\" \n\n",
                      .name = "web"},
        NpmOutputCase{.label = "usage_text",
                      .output = "\nUsage: npm <command>\n\nwhere <command> is "
                                "one of:\n    access, adduser\n",
                      .name = ""},
        NpmOutputCase{.label = "long_string",
                      .output = '"' + std::string(69998, 'n') + '"',
                      .name = std::string(69998, 'n')}),
    ByLabel());

struct RawNameCase {
  const char* label;
  std::string printed;  // what npm pkg get prints
  // The name that npm hands a command; none: npm exec fails, printing
  // nothing.
  std::optional<std::string> raw;
  bool asked;  // whether the second question is asked
  std::string name;
};

class SplitDataRawNameTest : public testing::TestWithParam<RawNameCase> {
 protected:
  TempDir dir_;
};

// A name that npm may have rewritten in what it printed is asked again, of
// what npm hands a command: the stand-in npm runs the command as npm exec
// does, through the script shell named on its command line.
TEST_P(SplitDataRawNameTest, RewrittenNameIsAskedAgain) {
  const RawNameCase& c = GetParam();
  ScopedEnv printed("PRINTED", c.printed);
  ScopedEnv raw("RAW", c.raw);
  ScopedEnv asked("ASKED", dir_ / "asked");
  FakeNpm npm(
      dir_, R"sh(options='--workspaces=false --global=false --location=project'
if [ "$*" = "pkg get name $options" ]; then
  printf '%s' "$PRINTED"
  exit
fi
[ "$#" -eq 8 ] &&
  [ "$1 $2 $3 $4 $5 $6 $7" = "exec $options --yes=false --script-shell=/bin/sh -c" ] ||
  exit 2
touch "$ASKED"
[ "${RAW+set}" ] || exit 1
shell=${6#--script-shell=}
npm_package_name=$RAW exec "$shell" -c "$8")sh");
  DATA data;
  splitData(dir_.path() + " start", data);
  EXPECT_EQ(data.name, c.name);
  EXPECT_EQ(std::filesystem::exists(dir_ / "asked"), c.asked);
}

constexpr const char* kUuidName = "svc-123e4567-e89b-12d3-a456-426614174000";

INSTANTIATE_TEST_SUITE_P(
    Answers, SplitDataRawNameTest,
    testing::Values(
        RawNameCase{.label = "not_rewritten",
                    .printed = "\"web\"\n",
                    .raw = "other",
                    .asked = false,
                    .name = "web"},
        RawNameCase{.label = "filtered",
                    .printed = "\"svc-***\"\n",
                    .raw = kUuidName,
                    .asked = true,
                    .name = kUuidName},
        RawNameCase{.label = "stars_of_its_own",
                    .printed = "\"a***b\"\n",
                    .raw = "a***b",
                    .asked = true,
                    .name = "a***b"},
        RawNameCase{.label = "blanks_around_raw",
                    .printed = "\"svc-***\"\n",
                    .raw = " \tsvc-1 \n",
                    .asked = true,
                    .name = "svc-1"},
        RawNameCase{.label = "raw_empty",
                    .printed = "\"***\"\n",
                    .raw = "",
                    .asked = true,
                    .name = ""},
        RawNameCase{.label = "raw_fails",
                    .printed = "\"***\"\n",
                    .raw = std::nullopt,
                    .asked = true,
                    .name = ""},
        RawNameCase{.label = "raw_two_lines",
                    .printed = "\"svc-***\"\n",
                    .raw = "svc-1\nsvc-2",
                    .asked = true,
                    .name = ""},
        RawNameCase{.label = "raw_control",
                    .printed = "\"svc-***\"\n",
                    .raw = "svc\x1b[1m",
                    .asked = true,
                    .name = ""},
        RawNameCase{.label = "caret_of_its_own",
                    .printed = "\"a^b\"\n",
                    .raw = "a^b",
                    .asked = true,
                    .name = "a^b"},
        RawNameCase{.label = "caret_for_del",
                    .printed = "\"a^?b\"\n",
                    .raw = "a\x7f"
                           "b",
                    .asked = true,
                    .name = ""},
        RawNameCase{.label = "caret_for_c1",
                    .printed = "\"a^Eb\"\n",
                    .raw = "a\xc2\x85"
                           "b",
                    .asked = true,
                    .name = ""},
        // Only a name is asked again, not whatever else holds the mark.
        RawNameCase{.label = "marked_object",
                    .printed = "{\"error\": \"***\"}\n",
                    .raw = "web",
                    .asked = false,
                    .name = ""}),
    ByLabel());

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
  FakeNpm npm(dir, R"sh(touch "$RAN")sh");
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

using std::string_literals::operator""s;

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

// The lookup's commands read the program's own standard input.
TEST(SplitData, LookupChildReadsTheProgramsStandardInput) {
  TempDir dir;
  writeFile(dir / "input", "from-stdin\n");
  FakeNpm npm(dir, R"sh(read -r line; printf '"%s"\n' "$line")sh");
  RedirectedFd input(0, dir / "input", O_RDONLY);
  DATA data;
  splitData(dir.path() + " start", data);
  EXPECT_EQ(data.name, "from-stdin");
}

// How bash would come to read a startup file.
enum class Startup : std::uint8_t {
  kBashEnv,      // BASH_ENV names it
  kSshCommand,   // a command run over ssh: SSH_CLIENT set
  kSocketInput,  // standard input a socket, as Node's spawnSync gives it
};

struct StartupCase {
  const char* label;
  Startup startup;
  const char* dir;  // relative, entered from the test's directory
  std::string name;
};

class SplitDataStartupFileTest : public testing::TestWithParam<StartupCase> {};

// What a startup file prints (a node version manager, a greeting) must not
// become part of the name, and a cd in it must not give a missing directory
// a name. Besides BASH_ENV, Debian's bash reads ~/.bashrc for bash -c when
// SHLVL is unset or 0 and SSH_CLIENT is set or standard input is a socket.
TEST_P(SplitDataStartupFileTest, IsNotRead) {
  const StartupCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir / "web");
  std::filesystem::create_directories(dir / "elsewhere/absent");
  std::string startup =
      "echo 'Now using node v18.20.0'\ntouch \"$READ\"\ncd \"$ELSEWHERE\"\n";
  writeFile(dir / "home/.bashrc", startup);
  writeFile(dir / "bash_env", startup);
  ScopedEnv read("READ", dir / "read");
  ScopedEnv elsewhere("ELSEWHERE", dir / "elsewhere");
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv level("SHLVL", std::nullopt);
  FakeNpm npm(dir, R"sh(printf '"%s"\n' "${PWD##*/}")sh");
  std::optional<ScopedEnv> setting;
  SocketPair sockets;
  std::optional<RedirectedFd> input;
  switch (c.startup) {
    case Startup::kBashEnv:
      setting.emplace("BASH_ENV", dir / "bash_env");
      break;
    case Startup::kSshCommand:
      setting.emplace("SSH_CLIENT", "192.0.2.1 50000 22");
      break;
    case Startup::kSocketInput:
      input.emplace(0, sockets.first());
      break;
  }
  ScopedCwd cwd(dir.path());
  CapturedFd quiet(2);
  // A bash started without --norc, and with BASH_ENV left set, must read the
  // startup file in this setting, or the case proves nothing on this bash.
  exec("bash -c :");
  bool controlRead = std::filesystem::remove(dir / "read");
  DATA data;
  splitData(c.dir + std::string(" start"), data);
  quiet.end();
  input.reset();
  if (!controlRead) {
    GTEST_SKIP() << "this bash reads no startup file in this setting even"
                    " without --norc, so the case shows nothing here";
  }
  EXPECT_EQ(data.name, c.name);
  EXPECT_FALSE(std::filesystem::exists(dir / "read"));
}

INSTANTIATE_TEST_SUITE_P(
    StartupFiles, SplitDataStartupFileTest,
    testing::Values(StartupCase{.label = "bash_env",
                                .startup = Startup::kBashEnv,
                                .dir = "web",
                                .name = "web"},
                    StartupCase{.label = "bash_env_missing_dir",
                                .startup = Startup::kBashEnv,
                                .dir = "absent",
                                .name = ""},
                    StartupCase{.label = "bashrc_over_ssh",
                                .startup = Startup::kSshCommand,
                                .dir = "web",
                                .name = "web"},
                    StartupCase{.label = "bashrc_over_ssh_missing_dir",
                                .startup = Startup::kSshCommand,
                                .dir = "absent",
                                .name = ""},
                    StartupCase{.label = "bashrc_with_socket_input",
                                .startup = Startup::kSocketInput,
                                .dir = "web",
                                .name = "web"}),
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

// With the real npm: a package's own env script, here one that would hold
// the run for five minutes, never runs; the run ends once npm has read the
// manifest. The test waits 45 s at the most, room for a slow honest lookup
// (an emulated npm on a loaded machine takes 17 s), then ends the program
// and all it started.
TEST(SplitData, LookupRunsNoScriptOfThePackage) {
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
