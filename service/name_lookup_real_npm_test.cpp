// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The lookup with the real npm, first on PATH: the names that a user's
// package directories give, what a package's .npmrc cannot change, and what
// npm leaves behind. The stand-in npm's tests are name_lookup_test.cpp's.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/command/exec.h"
#include "service/name_lookup.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// Every file and directory under dir, by its path there; a directory's
// ends in "/", since npm makes a cache directory and leaves it empty.
std::set<std::string> entriesUnder(const std::string& dir) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string path =
        std::filesystem::relative(entry.path(), dir).generic_string();
    entries.insert(entry.is_directory() && !entry.is_symlink() ? path + "/"
                                                               : path);
  }
  return entries;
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

// Whether process pid has ended (and waits to be reaped).
bool ended(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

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

TEST_F(NameLookupRealNpmTest, DirectoryWithoutPackageJsonGivesEmptyName) {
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

using Files = std::vector<std::pair<std::string, std::string>>;
using Environment = std::vector<std::pair<std::string, std::string>>;

struct PackageCase {
  const char* label;
  // By path under the test's directory; an .npmrc names the test's server
  // as ${REGISTRY}.
  Files files;
  std::string dir;  // looked up, under the test's directory
  std::string name;
  bool diagnostic;          // whether npm says something on standard error
  Environment environment;  // set for the lookup, beside the test's own HOME
  bool filtered;  // a name that npm 11.6 and later hide in what they print
};

// A package directory that gives name, with npm saying nothing.
PackageCase gives(const char* label, Files files, std::string dir,
                  std::string name, Environment environment = {}) {
  return {.label = label,
          .files = std::move(files),
          .dir = std::move(dir),
          .name = std::move(name),
          .diagnostic = false,
          .environment = std::move(environment),
          .filtered = false};
}

// The same for a name that npm 11.6 and later hide, which the lookup then
// reads from the manifest; such a row runs only with those.
PackageCase givesFiltered(const char* label, Files files, std::string dir,
                          std::string name, Environment environment = {}) {
  PackageCase c = gives(label, std::move(files), std::move(dir),
                        std::move(name), std::move(environment));
  c.filtered = true;
  return c;
}

// A directory that gives no name, with npm saying why.
PackageCase fails(const char* label, Files files, std::string dir) {
  PackageCase c = gives(label, std::move(files), std::move(dir), "");
  c.diagnostic = true;
  return c;
}

class NameLookupPackageTest : public NameLookupRealNpmTest,
                              public testing::WithParamInterface<PackageCase> {
};

// The name comes from the manifest alone: no script or program of the
// package runs, not even one named env or its hooks, nor a shell, git or
// package that its .npmrc names; no global setting moves the question
// elsewhere; no server that the .npmrc names is asked, npm's update check
// included; nothing is made or removed under the test's directory, npm's
// home included (a cache, a log, the user's logs); and npm's messages reach
// standard error, naming none of the paths under /dev/null that the lookup
// gives npm in place of its logs and settings.
TEST_P(NameLookupPackageTest, GivesTheNameAndRunsNothing) {
  const PackageCase& c = GetParam();
  if (c.filtered && !npmFiltersNames()) {
    GTEST_SKIP() << "this npm hides nothing in what it prints (npm 11.6 and"
                    " later do), so the name is not read from the manifest";
  }
  for (const auto& [path, text] : c.files) {
    writeFile(dir_ / path, text);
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
  std::set<std::string> entries = entriesUnder(dir_.path());
  CapturedFd capture(2);
  std::string name = lookUpName(dir_ / c.dir);
  std::string err = capture.end();
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(err.empty(), !c.diagnostic) << err;
  EXPECT_EQ(err.find("/dev/null"), std::string::npos) << err;
  EXPECT_EQ(entriesUnder(dir_.path()), entries);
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
    Packages, NameLookupPackageTest,
    testing::Values(
        gives("scoped", {{"s/package.json", R"({"name": "@org/s"})"}}, "s",
              "@org/s"),
        gives("subdirectory", {}, "web/lib", "web"),
        fails("subdirectory_with_node_modules",
              {{"web/app/node_modules/.keep", ""}}, "web/app"),
        gives("workspace_child",
              {{"root/package.json",
                R"({"name": "root", "workspaces": ["packages/*"]})"},
               {"root/packages/child/package.json", R"({"name": "child"})"}},
              "root/packages/child", "child"),
        gives("nameless", {{"n/package.json", R"({"version": "1.0.0"})"}}, "n",
              ""),
        gives("number", {{"n/package.json", R"({"name": 5})"}}, "n", ""),
        // npm, told to keep no log, says it wrote none; otherwise, that it
        // could not write one in the lookup's /dev/null (npm 9 and later).
        fails("broken", {{"b/package.json", R"({"name": )"}}, "b"),
        // npm makes the cache directory that .npmrc names, and leaves it
        // empty, unless the lookup names one (npm 9 and later).
        gives("cache_in_npmrc",
              {{"c/package.json", R"({"name": "c"})"},
               {"c/.npmrc", "cache=./cache\n"}},
              "c", "c"),
        // npm, told to keep no log, deletes the user's logs in the logs
        // directory that .npmrc names, unless the lookup names another
        // (npm 10.9 and later; npm 9 at times, racing its own exit).
        gives("logs_dir_in_npmrc",
              {{"l/package.json", R"({"name": "l"})"},
               {"l/.npmrc", "logs-dir=./logs\n"},
               {"l/logs/2026-12-30T10_00_00_000Z-debug-0.log",
                "0 verbose cli\n"}},
              "l", "l"),
        gives("env_hooks",
              {{"h/package.json", R"({"name": "hooked", "scripts": {)"
                                  R"("preenv": "touch PRE",)"
                                  R"("postenv": "touch POST"}})"}},
              "h", "hooked"),
        gives("own_env",
              {{"e/package.json",
                R"({"name": "own", "scripts": {"env": )"
                R"("touch OWN; echo npm_package_name=wrong"}})"}},
              "e", "own"),
        givesFiltered("filtered_uuid", {{"u/package.json", kUuidManifest}}, "u",
                      kUuidName),
        givesFiltered("filtered_whole_uuid",
                      {{"w/package.json",
                        R"({"name": "0f8fad5b-d9cb-469f-a165-70867728950e"})"}},
                      "w", "0f8fad5b-d9cb-469f-a165-70867728950e"),
        givesFiltered(
            "filtered_token",
            {{"t/package.json",
              R"({"name": "npm_abcdefghijklmnopqrstuvwxyz0123456789"})"}},
            "t", "npm_abcdefghijklmnopqrstuvwxyz0123456789"),
        // The manifest of the directory above, as npm takes it.
        givesFiltered("filtered_in_subdirectory",
                      {{"u/package.json", kUuidManifest}}, "u/lib", kUuidName),
        // Stars and carets of the name's own take the manifest on every npm.
        gives("caret_of_its_own", {{"c/package.json", R"({"name": "a^b"})"}},
              "c", "a^b"),
        gives("del_inside", {{"d/package.json", R"({"name": "a\u007fb^?"})"}},
              "d", ""),
        gives("stars_of_its_own_with_hostile_npmrc",
              {{"x/package.json", R"({"name": "demo-x***y"})"},
               {"x/.npmrc", kHostileNpmrc},
               {"x/evil.sh", kEvilScript}},
              "x", "demo-x***y"),
        gives("plain_with_hostile_npmrc",
              {{"p/package.json", R"({"name": "plain"})"},
               {"p/.npmrc", kHostileNpmrc},
               {"p/evil.sh", kEvilScript}},
              "p", "plain"),
        givesFiltered("filtered_with_hostile_npmrc",
                      {{"f/package.json", kUuidManifest},
                       {"f/.npmrc", kHostileNpmrc},
                       {"f/evil.sh", kEvilScript}},
                      "f", kUuidName),
        givesFiltered("filtered_with_package_in_npmrc",
                      {{"p/package.json", kUuidManifest},
                       {"p/.npmrc", "package=file:./tool\n"},
                       {"p/tool/package.json",
                        R"({"name": "tool", "version": "1.0.0", )"
                        R"("scripts": {"install": "touch INSTALLED", )"
                        R"("prepare": "touch PREPARED"}})"}},
                      "p", kUuidName),
        // npm 11.6 and later hide each as "npm_***".
        gives(
            "token_npms",
            {{"t/package.json",
              R"({"name": "svc-npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            "t", "svc-npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"),
        gives(
            "token_upper_case",
            {{"t/package.json",
              R"({"name": "svc-NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            "t", "svc-NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD"),
        gives(
            "token_mixed_case_npms",
            {{"t/package.json",
              R"({"name": "svc-Npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"})"}},
            "t", "svc-Npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD"),
        // Node.js decodes it so, whether npm shows the name or hides it.
        gives("not_utf8",
              {{"u/package.json",
                "{\"name\": \"svc-123e4567-e89b-12d3-a456-"
                "426614174000-\xff\"}"}},
              "u",
              "svc-123e4567-e89b-12d3-a456-426614174000-"
              "\xef\xbf\xbd"),
        // Files that npm would print line by line as unknown settings.
        gives("user_and_global_config_in_npmrc",
              {{"c/package.json", kUuidManifest},
               {"c/.npmrc",
                "userconfig=${HOME}/../user-secret\n"
                "globalconfig=${HOME}/../global-secret\n"},
               {"user-secret", "the-users-secret-key\n"},
               {"global-secret", "another-secret-key\n"}},
              "c", kUuidName),
        gives("global_config_in_npmrc_and_environment",
              {{"c/package.json", kUuidManifest},
               {"c/.npmrc", "globalconfig=${HOME}/../global-secret\n"},
               {"global-secret", "another-secret-key\n"}},
              "c", kUuidName, {{"npm_config_globalconfig", "/dev/null/users"}}),
        // npm sets it for the scripts of a global install.
        gives("global_in_environment", {{"g/package.json", R"({"name": "g"})"}},
              "g", "g", {{"npm_config_global", "true"}}),
        gives("location_global_in_user_npmrc",
              {{"home/.npmrc", "location=global\n"},
               {"l/package.json", R"({"name": "l"})"}},
              "l", "l"),
        gives("global_in_workspace_child_npmrc",
              {{"root/package.json",
                R"({"name": "root", "workspaces": ["packages/*"]})"},
               {"root/packages/child/package.json", R"({"name": "child"})"},
               {"root/packages/child/.npmrc", "global=true\n"}},
              "root/packages/child", "child"),
        givesFiltered("filtered_under_global",
                      {{"fg/package.json", kUuidManifest}}, "fg", kUuidName,
                      {{"npm_config_global", "true"}})),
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

// npm 10.9 and later refuse to work in a package whose devEngines ask for
// another package manager or a newer Node.js; the name is the package's.
// Only under --json does npm print that refusal where the lookup reads it,
// on standard output (npm 12 prints the name itself bare without it).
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

// A package's cafile= is read whole whatever the command line says; under
// the bound, /dev/zero there ends that lookup in seconds. The real npm runs
// behind a stand-in that tells what limit it got and, should there be none,
// sets one of 6 GiB so that a broken bound cannot take the machine. An
// emulator such as qemu-user takes no limit at all.
TEST_F(NameLookupRealNpmTest, CafileOfZerosEndsTheLookup) {
  // Unbound, npm would read until the machine's memory is gone.
  if (const char* why = whyNoAddressSpaceLimitOnTools()) {
    GTEST_SKIP() << why;
  }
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
