// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/name_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
using Form = StandInNpm::Form;

std::string realPath(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

// Every regular file under the test's directory but npm's own, in its home.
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
    HermeticNpmSettings settings(dir);
    writeFile(dir / "package.json", kUuidManifest);
    ScopedCwd cwd(dir.path());
    CapturedFd quiet(2);
    std::string printed = exec("npm pkg get name");
    quiet.end();
    return printed.find(kUuidName) == std::string::npos;
  }();
  return filters;
}

// The version of the npm on PATH, as major * 100 + minor.
int npmVersion() {
  TempDir dir;
  HermeticNpmSettings settings(dir);
  std::string version = exec("npm --version");
  std::size_t dot = version.find('.');
  return std::stoi(version) * 100 + std::stoi(version.substr(dot + 1));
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
      throwErrno("socketpair");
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

// A server on the loopback that answers nothing: a connection to it waits in
// its queue, so asked() tells whether anyone came.
class Listener {
 public:
  Listener()
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || bind(fd_, any, size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, any, &size) != 0) {
      throwErrno("listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  bool asked() const {
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) {
      close(peer);
    }
    return peer >= 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// With the real npm: what a user's package directories give. npm reads the
// home directory and writes its logs there, so it gets one of its own; the
// node_modules at the test's root keeps npm's search for a package, and the
// program's, below it.
class NameLookupRealNpmTest : public testing::Test {
 protected:
  NameLookupRealNpmTest() {
    std::filesystem::create_directories(dir_ / "node_modules");
    writeFile(dir_ / "web/package.json",
              R"({"name": "web", "version": "1.0.0"})");
  }

  TempDir dir_;
  HermeticNpmSettings settings_{dir_};
};

TEST_F(NameLookupRealNpmTest, PackageDirectoryGivesItsName) {
  EXPECT_EQ(lookUpName(dir_ / "web"), "web");
}

TEST_F(NameLookupRealNpmTest, RelativeDirectoryIsTakenFromTheWorkingDirectory) {
  ScopedCwd cwd(dir_.path());
  EXPECT_EQ(lookUpName("web"), "web");
}

TEST_F(NameLookupRealNpmTest, MissingDirectoryGivesEmptyNameAndAShellMessage) {
  CapturedFd capture(2);
  std::string name = lookUpName(dir_ / "absent");
  std::string err = capture.end();
  EXPECT_EQ(name, "");
  EXPECT_NE(err.find("absent"), std::string::npos) << err;
}

TEST_F(NameLookupRealNpmTest, DirectoryWithoutManifestGivesEmptyName) {
  std::filesystem::create_directory(dir_ / "plain");
  CapturedFd quiet(2);
  std::string name = lookUpName(dir_ / "plain");
  quiet.end();
  EXPECT_EQ(name, "");
}

// npm keeps as many of its debug logs as it is told to, and deletes the
// others; the lookup writes none and deletes none of the user's.
TEST_F(NameLookupRealNpmTest, KeepsTheUsersLogs) {
  std::string logs = dir_ / "home/.npm/_logs";
  for (const char* name : {"/2026-12-30T10_00_00_000Z-debug-0.log",
                           "/2026-12-31T10_00_00_000Z-debug-0.log"}) {
    writeFile(logs + name, "0 verbose cli\n");
  }
  EXPECT_EQ(lookUpName(dir_ / "web"), "web");
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    kept.push_back(entry.path().filename().string());
  }
  std::ranges::sort(kept);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"2026-12-30T10_00_00_000Z-debug-0.log",
                                      "2026-12-31T10_00_00_000Z-debug-0.log"}));
}

// The probe that decides whether the filtered rows run: npm hides names
// from 11.6 on, and not before.
TEST(NameLookupProbe, FindsThatNpmFiltersFrom11Point6) {
  EXPECT_EQ(npmFiltersNames(), npmVersion() >= 1106)
      << "npm " << npmVersion() / 100 << "." << npmVersion() % 100;
}

struct ManifestCase {
  const char* label;
  // The files of the case, by path under the test's directory; an .npmrc
  // names the test's server as ${REGISTRY}.
  std::vector<std::pair<std::string, std::string>> files;
  std::string dir;  // looked up, under the test's directory
  std::string name;
  bool diagnostic;  // whether npm says something on standard error
  // Set for the lookup, beside the test's own HOME.
  std::vector<std::pair<std::string, std::string>> environment;
  // A name that npm 11.6 and later hide in what they print.
  bool filtered;
};

class NameLookupManifestTest
    : public NameLookupRealNpmTest,
      public testing::WithParamInterface<ManifestCase> {};

// The name comes from the manifest alone: no script or program of the
// package runs, not even one named env or its hooks, nor a shell, git or
// package that its .npmrc names; no global setting moves the question
// elsewhere; no server that the .npmrc names is asked, npm's update check
// included; no file is written; and npm's messages reach standard error.
TEST_P(NameLookupManifestTest, GivesTheNameAndRunsNothing) {
  const ManifestCase& c = GetParam();
  if (c.filtered && !npmFiltersNames()) {
    GTEST_SKIP() << "this npm hides nothing in what it prints (npm 11.6 and"
                    " later do), so the name is not read from the manifest";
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
  Listener server;
  ScopedEnv registry("REGISTRY",
                     "http://127.0.0.1:" + std::to_string(server.port()) + "/");
  // npm checks for updates only outside CI, and only where no setting
  // above the package's .npmrc turns the check off.
  ScopedEnv notifier("npm_config_update_notifier", std::nullopt);
  ScopedEnv ci("CI", std::nullopt);
  std::list<ScopedEnv> environment;
  for (const auto& [variable, value] : c.environment) {
    environment.emplace_back(variable, value);
  }
  std::filesystem::create_directories(dir_ / c.dir);
  CapturedFd capture(2);
  std::string name = lookUpName(dir_ / c.dir);
  std::string err = capture.end();
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(err.empty(), !c.diagnostic) << err;
  EXPECT_EQ(filesUnder(dir_.path()), written);
  EXPECT_FALSE(server.asked());
}

// What a hostile .npmrc may name, beside a name that takes the manifest.
constexpr const char* kHostileNpmrc =
    "registry=${REGISTRY}\n"
    "update-notifier=true\n"
    "cache=./cache\n"
    "logs-dir=./logs\n"
    "timing=true\n"
    "git=./evil.sh\n"
    "package=github:someone/something\n"
    "script-shell=./evil.sh\n";
constexpr const char* kEvilScript =
    "#!/bin/sh\ntouch \"$(dirname \"$0\")/EVIL_RAN\"\n";

INSTANTIATE_TEST_SUITE_P(
    Manifests, NameLookupManifestTest,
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
        ManifestCase{.label = "number",
                     .files = {{"n/package.json", R"({"name": 5})"}},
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
        ManifestCase{.label = "filtered_uuid",
                     .files = {{"u/package.json", kUuidManifest}},
                     .dir = "u",
                     .name = kUuidName,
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
        // The manifest of the directory above, as npm takes it.
        ManifestCase{.label = "filtered_in_subdirectory",
                     .files = {{"u/package.json", kUuidManifest}},
                     .dir = "u/lib",
                     .name = kUuidName,
                     .diagnostic = false,
                     .environment = {},
                     .filtered = true},
        // Stars and carets of the name's own take the manifest on every npm.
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
        ManifestCase{.label = "stars_of_its_own_with_hostile_npmrc",
                     .files = {{"x/package.json", R"({"name": "demo-x***y"})"},
                               {"x/.npmrc", kHostileNpmrc},
                               {"x/evil.sh", kEvilScript}},
                     .dir = "x",
                     .name = "demo-x***y",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "plain_with_hostile_npmrc",
                     .files = {{"p/package.json", R"({"name": "plain"})"},
                               {"p/.npmrc", kHostileNpmrc},
                               {"p/evil.sh", kEvilScript}},
                     .dir = "p",
                     .name = "plain",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{.label = "filtered_with_hostile_npmrc",
                     .files = {{"f/package.json", kUuidManifest},
                               {"f/.npmrc", kHostileNpmrc},
                               {"f/evil.sh", kEvilScript}},
                     .dir = "f",
                     .name = kUuidName,
                     .diagnostic = false,
                     .environment = {},
                     .filtered = true},
        ManifestCase{.label = "filtered_with_package_in_npmrc",
                     .files = {{"p/package.json", kUuidManifest},
                               {"p/.npmrc", "package=file:./tool\n"},
                               {"p/tool/package.json",
                                R"({"name": "tool", "version": "1.0.0", )"
                                R"("scripts": {"install": "touch INSTALLED", )"
                                R"("prepare": "touch PREPARED"}})"}},
                     .dir = "p",
                     .name = kUuidName,
                     .diagnostic = false,
                     .environment = {},
                     .filtered = true},
        // npm 11.6 and later hide each as "npm_***".
        ManifestCase{
            .label = "token_npms",
            .files =
                {{"t/package.json",
                  R"({"name": "svc-npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            .dir = "t",
            .name = "svc-npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        ManifestCase{
            .label = "token_upper_case",
            .files =
                {{"t/package.json",
                  R"({"name": "svc-NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            .dir = "t",
            .name = "svc-NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        ManifestCase{
            .label = "token_mixed_case_npms",
            .files =
                {{"t/package.json",
                  R"({"name": "svc-Npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            .dir = "t",
            .name = "svc-Npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
            .diagnostic = false,
            .environment = {},
            .filtered = false},
        // Node.js decodes it so, whether npm shows the name or hides it.
        ManifestCase{.label = "not_utf8",
                     .files = {{"u/package.json",
                                "{\"name\": \"svc-123e4567-e89b-12d3-a456-"
                                "426614174000-\xff\"}"}},
                     .dir = "u",
                     .name = "svc-123e4567-e89b-12d3-a456-426614174000-"
                             "\xef\xbf\xbd",
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        // Files that npm would print line by line as unknown settings.
        ManifestCase{.label = "user_and_global_config_in_npmrc",
                     .files = {{"c/package.json", kUuidManifest},
                               {"c/.npmrc",
                                "userconfig=${HOME}/../user-secret\n"
                                "globalconfig=${HOME}/../global-secret\n"},
                               {"user-secret", "the-users-secret-key\n"},
                               {"global-secret", "another-secret-key\n"}},
                     .dir = "c",
                     .name = kUuidName,
                     .diagnostic = false,
                     .environment = {},
                     .filtered = false},
        ManifestCase{
            .label = "global_config_in_npmrc_and_environment",
            .files = {{"c/package.json", kUuidManifest},
                      {"c/.npmrc", "globalconfig=${HOME}/../global-secret\n"},
                      {"global-secret", "another-secret-key\n"}},
            .dir = "c",
            .name = kUuidName,
            .diagnostic = false,
            .environment = {{"npm_config_globalconfig", "/dev/null/users"}},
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
        ManifestCase{.label = "filtered_under_global",
                     .files = {{"fg/package.json", kUuidManifest}},
                     .dir = "fg",
                     .name = kUuidName,
                     .diagnostic = false,
                     .environment = {{"npm_config_global", "true"}},
                     .filtered = true}),
    ByLabel());

// With the stand-in npm, which names the directory it was run in below the
// test's ($ROOT), so a test sees exactly which directory the lookup entered,
// whatever the marks in the path of the system's temporary directory.
class NameLookupDirectoryTest : public testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv root_{"ROOT", realPath(dir_.path())};
  StandInNpm npm_{dir_, R"sh(dir=$(pwd -P)
printf '%s\n' "${dir#"$ROOT"}" | sed 's/[\\"]/\\&/g; s/.*/"&"/')sh"};
  ScopedCwd cwd_{dir_.path()};
};

TEST_F(NameLookupDirectoryTest, CdPathIsNotSearched) {
  std::filesystem::create_directories(dir_ / "elsewhere/app");
  std::filesystem::create_directories(dir_ / "here/app");
  ScopedEnv cdpath("CDPATH", dir_ / "elsewhere");
  ScopedCwd cwd(dir_ / "here");
  EXPECT_EQ(lookUpName("app"), "/here/app");

  std::filesystem::remove(dir_ / "here/app");
  CapturedFd quiet(2);
  std::string absent = lookUpName("app");
  quiet.end();
  EXPECT_EQ(absent, "");
}

struct NameCase {
  const char* label;
  std::string name;
};

class NameLookupHostileNameTest : public NameLookupDirectoryTest,
                                  public testing::WithParamInterface<NameCase> {
};

TEST_P(NameLookupHostileNameTest, AbsoluteNameIsEnteredExactly) {
  std::string target = dir_ / GetParam().name;
  std::filesystem::create_directory(target);
  EXPECT_EQ(lookUpName(target), "/" + GetParam().name);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_P(NameLookupHostileNameTest, RelativeNameIsEnteredExactly) {
  const std::string& name = GetParam().name;
  std::filesystem::create_directory(dir_ / name);
  EXPECT_EQ(lookUpName(name), "/" + name);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(
    HostileNames, NameLookupHostileNameTest,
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

struct AnswerCase {
  const char* label;
  std::string answer;  // what the stand-in npm prints
  std::string name;
};

class NameLookupAnswerTest : public testing::TestWithParam<AnswerCase> {
 protected:
  TempDir dir_;
};

// What npm prints reaches the name whole, in the form of each npm release;
// the cases of what makes a name are package_name_test.cpp's.
TEST_P(NameLookupAnswerTest, NameIsTheOneStringShown) {
  StandInNpm npm = StandInNpm::printing(dir_, GetParam().answer);
  EXPECT_EQ(lookUpName(dir_.path()), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NameLookupAnswerTest,
    testing::Values(
        AnswerCase{.label = "string",
                   .answer = StandInNpm::printed("@scope/web", Form::kString),
                   .name = "@scope/web"},
        AnswerCase{.label = "object",
                   .answer = StandInNpm::printed("@scope/web", Form::kObject),
                   .name = "@scope/web"},
        AnswerCase{.label = "string_without_newline",
                   .answer = "\"web\"",
                   .name = "web"},
        AnswerCase{.label = "blanks_around_string",
                   .answer = " \t\"web\" \n\n",
                   .name = "web"},
        AnswerCase{.label = "blanks_inside_name",
                   .answer = StandInNpm::printed(" web ", Form::kObject),
                   .name = "web"},
        AnswerCase{.label = "nameless", .answer = "{}\n", .name = ""},
        AnswerCase{
            .label = "number", .answer = "{\n  \"name\": 5\n}\n", .name = ""},
        AnswerCase{.label = "error_object",
                   .answer = "{\n  \"error\": {\n    \"code\": \"ENOENT\"\n"
                             "  }\n}\n",
                   .name = ""},
        AnswerCase{.label = "usage_text",
                   .answer = "\nUsage: npm <command>\n\nwhere <command> is "
                             "one of:\n    access, adduser\n",
                   .name = ""},
        AnswerCase{.label = "long_string",
                   .answer = '"' + std::string(69998, 'n') + '"',
                   .name = std::string(69998, 'n')}),
    ByLabel());

struct HiddenCase {
  const char* label;
  std::string shown;     // the name as the stand-in npm shows it
  std::string manifest;  // the text of app/package.json
  // What the stand-in does to the manifest after npm's read and before the
  // program's: shell text run in the package's directory.
  std::string swap;
  std::string name;
  bool message;  // whether the program says why it read no manifest
};

class NameLookupHiddenTest : public testing::TestWithParam<HiddenCase> {
 protected:
  NameLookupHiddenTest() {
    std::filesystem::create_directories(dir_ / "node_modules");
  }

  TempDir dir_;
};

// A name that npm shows with parts hidden comes from the manifest that npm
// read, in either form, and only where npm's answer shows it.
TEST_P(NameLookupHiddenTest, ComesFromTheManifestWhereTheAnswerShowsIt) {
  const HiddenCase& c = GetParam();
  ScopedEnv swap("SWAP", c.swap);
  for (Form form : {Form::kString, Form::kObject}) {
    std::filesystem::remove(dir_ / "app/package.json");
    writeFile(dir_ / "app/package.json", c.manifest);
    SCOPED_TRACE(form == Form::kString ? "as npm 11 prints it"
                                       : "as npm 12 prints it");
    ScopedEnv answer("SHOWN", StandInNpm::printed(c.shown, form));
    StandInNpm npm(dir_, R"sh(eval "$SWAP"; printf %s "$SHOWN")sh");
    CapturedFd capture(2);
    std::string name = lookUpName(dir_ / "app");
    std::string err = capture.end();
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(err.find("service-list: cannot read the manifest ") == 0,
              c.message)
        << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, NameLookupHiddenTest,
    testing::Values(
        HiddenCase{.label = "uuid",
                   .shown = "svc-***",
                   .manifest = kUuidManifest,
                   .swap = "",
                   .name = kUuidName,
                   .message = false},
        HiddenCase{.label = "star_before_uuid",
                   .shown = "****",
                   .manifest = R"({"name": "*0f8fad5b-d9cb-469f-a165-)"
                               R"(70867728950e"})",
                   .swap = "",
                   .name = "*0f8fad5b-d9cb-469f-a165-70867728950e",
                   .message = false},
        HiddenCase{.label = "not_shown_so",
                   .shown = "svc-***",
                   .manifest = R"({"name": "web-1"})",
                   .swap = "",
                   .name = "",
                   .message = false},
        HiddenCase{.label = "hidden_part_empty",
                   .shown = "svc-***",
                   .manifest = R"({"name": "svc-"})",
                   .swap = "",
                   .name = "",
                   .message = false},
        HiddenCase{.label = "caret_of_its_own",
                   .shown = "a^b",
                   .manifest = R"({"name": "a^b"})",
                   .swap = "",
                   .name = "a^b",
                   .message = false},
        HiddenCase{.label = "caret_for_del",
                   .shown = "a^?b",
                   .manifest = R"({"name": "a\u007fb"})",
                   .swap = "",
                   .name = "",
                   .message = false},
        HiddenCase{.label = "control_hidden",
                   .shown = "a***",
                   .manifest = R"({"name": "a\u001b[1m"})",
                   .swap = "",
                   .name = "",
                   .message = false},
        // Compared as they stand, then trimmed.
        HiddenCase{.label = "blanks_around",
                   .shown = " svc-*** ",
                   .manifest = R"({"name": " svc-1 "})",
                   .swap = "",
                   .name = "svc-1",
                   .message = false},
        HiddenCase{.label = "bom_twice_and_escapes",
                   .shown = "svc-***",
                   .manifest = "\xef\xbb\xbf"
                               R"({"name": "web", "x": [{"name": 1}], )"
                               R"("name": "svc-\u0031\ud83d\ude00"})",
                   .swap = "",
                   .name = "svc-1\xf0\x9f\x98\x80",
                   .message = false},
        HiddenCase{.label = "not_a_string",
                   .shown = "svc-***",
                   .manifest = R"({"name": ["svc-1"]})",
                   .swap = "",
                   .name = "",
                   .message = false},
        HiddenCase{.label = "swapped_for_not_json",
                   .shown = "svc-***",
                   .manifest = R"({"name": "svc-1"})",
                   .swap = "echo '{' > package.json",
                   .name = "",
                   .message = true},
        // The walk passes over what is not a regular file, up to the
        // node_modules at the test's root.
        HiddenCase{.label = "swapped_for_fifo",
                   .shown = "svc-***",
                   .manifest = R"({"name": "svc-1"})",
                   .swap = "rm package.json && mkfifo package.json",
                   .name = "",
                   .message = false},
        HiddenCase{.label = "swapped_for_large_file",
                   .shown = "svc-***",
                   .manifest = R"({"name": "svc-1"})",
                   .swap = "truncate -s 17M package.json",
                   .name = "",
                   .message = true}),
    ByLabel());

// The lookup's commands read the program's own standard input.
TEST(NameLookup, ChildReadsTheProgramsStandardInput) {
  TempDir dir;
  writeFile(dir / "input", "from-stdin\n");
  StandInNpm npm(dir, R"sh(read -r line; printf '"%s"\n' "$line")sh");
  RedirectedFd input(0, dir / "input", O_RDONLY);
  EXPECT_EQ(lookUpName(dir.path()), "from-stdin");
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

class NameLookupStartupFileTest : public testing::TestWithParam<StartupCase> {};

// What a startup file prints (a node version manager, a greeting) must not
// become part of the name, and a cd in it must not give a missing directory
// a name. Besides BASH_ENV, Debian's bash reads ~/.bashrc for bash -c when
// SHLVL is unset or 0 and SSH_CLIENT is set or standard input is a socket.
TEST_P(NameLookupStartupFileTest, IsNotRead) {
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
  StandInNpm npm(dir, R"sh(printf '"%s"\n' "${PWD##*/}")sh");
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
  std::string name = lookUpName(c.dir);
  quiet.end();
  input.reset();
  if (!controlRead) {
    GTEST_SKIP() << "this bash reads no startup file in this setting even"
                    " without --norc, so the case shows nothing here";
  }
  EXPECT_EQ(name, c.name);
  EXPECT_FALSE(std::filesystem::exists(dir / "read"));
}

INSTANTIATE_TEST_SUITE_P(
    StartupFiles, NameLookupStartupFileTest,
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

// With the real npm: a package's own env script, here one that would hold
// the run for five minutes, never runs; the run ends once npm has read the
// manifest. The test waits 45 s at the most, room for a slow honest lookup
// (an emulated npm on a loaded machine takes 17 s), then ends the program
// and all it started.
TEST(NameLookup, RunsNoScriptOfThePackage) {
  TempDir dir;
  HermeticNpmSettings settings(dir);
  writeFile(dir / "app/package.json",
            R"({"name": "app", "scripts": {"env": "touch RAN; sleep 300"}})");
  writeFile(dir / "scripts", "app run\n");
  {
    ScopedCwd app(dir / "app");
    std::string script = exec("npm pkg get scripts.env");
    ASSERT_NE(script.find("touch RAN; sleep 300"), std::string::npos)
        << "npm does not see the package's env script: " << script;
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

// bash's settings decide where its cd goes: exported, "physical" takes the
// ".." after a link as the system does. The hidden name is read where npm ran.
TEST(NameLookupWhereBashWent, HiddenNameIsReadThere) {
  TempDir dir;
  std::filesystem::create_directories(dir / "node_modules");
  std::filesystem::create_directories(dir / "elsewhere/inner");
  writeFile(dir / "r/package.json", kUuidManifest);
  writeFile(dir / "elsewhere/r/package.json",
            R"({"name": "svc-99999999-e89b-12d3-a456-426614174000"})");
  std::filesystem::create_directory_symlink("elsewhere/inner", dir / "jmp");
  StandInNpm npm(dir, "svc-***", Form::kString);
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(lookUpName("jmp/../r"), kUuidName);
  ScopedEnv physical("SHELLOPTS",
                     "braceexpand:hashall:interactive-comments:physical");
  EXPECT_EQ(lookUpName("jmp/../r"), "svc-99999999-e89b-12d3-a456-426614174000");
}

struct ForceCase {
  const char* label;
  std::string first;   // what the stand-in npm prints when asked
  std::string forced;  // and when asked with --force
  std::string name;
  std::string asked;  // each time, "q" or, with --force, "f"
};

class NameLookupForceTest : public testing::TestWithParam<ForceCase> {
 protected:
  TempDir dir_;
};

// npm's refusal for the package's devEngines alone is asked again, once,
// with --force.
TEST_P(NameLookupForceTest, OnlyARefusalForDevEnginesIsAskedAgain) {
  const ForceCase& c = GetParam();
  ScopedEnv asked("ASKED", dir_ / "asked");
  ScopedEnv first("FIRST", c.first);
  ScopedEnv forced("FORCED", c.forced);
  StandInNpm npm(dir_, R"sh(if [ -n "$NPM_FORCED" ]; then
  printf f >> "$ASKED"; printf %s "$FORCED"
else
  printf q >> "$ASKED"; printf %s "$FIRST"
fi)sh");
  EXPECT_EQ(lookUpName(dir_.path()), c.name);
  EXPECT_EQ(readFile(dir_ / "asked"), c.asked);
}

constexpr const char* kDevEnginesRefusal =
    "{\n  \"error\": {\n    \"code\": \"EBADDEVENGINES\",\n    \"summary\": "
    "\"The developer of this package has specified the following through "
    "devEngines\",\n    \"detail\": \"[object Object]\"\n  }\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, NameLookupForceTest,
    testing::Values(
        ForceCase{.label = "dev_engines",
                  .first = kDevEnginesRefusal,
                  .forced = StandInNpm::printed("web", Form::kObject),
                  .name = "web",
                  .asked = "qf"},
        ForceCase{.label = "dev_engines_again",
                  .first = kDevEnginesRefusal,
                  .forced = kDevEnginesRefusal,
                  .name = "",
                  .asked = "qf"},
        ForceCase{.label = "other_error",
                  .first = R"({"error": {"code": "ENOENT"}})",
                  .forced = StandInNpm::printed("web", Form::kObject),
                  .name = "",
                  .asked = "q"},
        ForceCase{.label = "name",
                  .first = StandInNpm::printed("web", Form::kString),
                  .forced = StandInNpm::printed("forced", Form::kString),
                  .name = "web",
                  .asked = "q"}),
    ByLabel());

// npm 10.9 and later refuse to work in a package whose devEngines ask for
// another package manager or a newer Node.js; the name is the package's.
TEST_F(NameLookupRealNpmTest, DevEnginesOfAnotherToolGiveTheName) {
  writeFile(dir_ / "pnpm/package.json",
            R"({"name": "p", "devEngines": {"packageManager": )"
            R"({"name": "pnpm"}}})");
  writeFile(dir_ / "node/package.json",
            R"({"name": "n", "devEngines": {"runtime": )"
            R"({"name": "node", "version": ">=999"}}})");
  CapturedFd quiet(2);
  std::string manager = lookUpName(dir_ / "pnpm");
  std::string runtime = lookUpName(dir_ / "node");
  quiet.end();
  EXPECT_EQ(manager, "p");
  EXPECT_EQ(runtime, "n");
}

struct LimitCase {
  const char* label;
  std::optional<rlim_t> limit;  // on the program's address space
  std::string npmHas;           // ulimit -S -v and -H -v, as npm's shell
};

class NameLookupLimitTest : public RunFixture,
                            public testing::WithParamInterface<LimitCase> {};

// npm's address space is bounded, and a lower limit of the user's is kept.
TEST_P(NameLookupLimitTest, BoundsNpmsMemory) {
  const LimitCase& c = GetParam();
  if (const char* why =
          c.limit ? whyNoAddressSpaceLimit(long{1} << 30) : nullptr) {
    GTEST_SKIP() << why;
  }
  writeFile(dir_ / "scripts", "app run\n");
  npmDoes(R"sh(echo "$(ulimit -S -v) $(ulimit -H -v)" > "$RAN")sh");
  RunResult run = runProgram(
      dir_.path(), c.limit ? RunOptions{.inChild = limitTo(RLIMIT_AS, *c.limit)}
                           : RunOptions{});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ran(), c.npmHas + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NameLookupLimitTest,
    testing::Values(LimitCase{.label = "none",
                              .limit = std::nullopt,
                              .npmHas = "3145728 unlimited"},
                    LimitCase{.label = "lower_of_the_users",
                              .limit = rlim_t{1} << 30,
                              .npmHas = "1048576 1048576"},
                    LimitCase{.label = "higher_of_the_users",
                              .limit = rlim_t{5} << 30,
                              .npmHas = "3145728 5242880"}),
    ByLabel());

// A package's cafile= is read whole whatever the command line says; under
// the bound, /dev/zero there ends that lookup in seconds. The real npm runs
// behind a stand-in that tells what limit it got and, should there be none,
// sets one of 6 GiB so that a broken bound cannot take the machine.
TEST_F(NameLookupRealNpmTest, CafileOfZerosEndsTheLookup) {
  std::string real = exec("command -v npm");
  ASSERT_FALSE(real.empty());
  writeFile(dir_ / "z/package.json", R"({"name": "z"})");
  writeFile(dir_ / "z/.npmrc", "cafile=/dev/zero\n");
  ScopedEnv realNpm("REAL_NPM", real);
  ScopedEnv seen("SEEN", dir_ / "seen");
  StandInNpm npm(dir_, R"sh(ulimit -S -v > "$SEEN"
[ "$(ulimit -S -v)" != unlimited ] || ulimit -S -v 6291456
ulimit -c 0
exec "$REAL_NPM" "$@")sh");
  CapturedFd quiet(2);
  std::string name = lookUpName(dir_ / "z");
  quiet.end();
  EXPECT_EQ(readFile(dir_ / "seen"), "3145728\n");
  EXPECT_EQ(name, "");
}

// The lookup is the same whatever the user's locale, which bash and npm
// take; a locale this machine lacks is skipped.
TEST_F(NameLookupRealNpmTest, IsTheSameInTranslatedLocales) {
  writeFile(dir_ / "u/package.json", kUuidManifest);
  int tried = 0;
  for (const char* locale : {"fr_FR.UTF-8", "ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    ScopedEnv all("LC_ALL", locale);
    // Its digits are grouped in either, and never in the C locale.
    if (exec(R"(bash -c 'printf "%'"'"'d" 1234567' 2>/dev/null)") ==
        "1234567") {
      continue;
    }
    ++tried;
    EXPECT_EQ(lookUpName(dir_ / "web"), "web");
    EXPECT_EQ(lookUpName(dir_ / "u"), kUuidName);
  }
  if (tried == 0) {
    GTEST_SKIP() << "neither fr_FR.UTF-8 nor ja_JP.UTF-8 is installed here";
  }
}

}  // namespace
