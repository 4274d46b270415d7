// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The lookup with the stand-in npm: the directory that its command line
// enters, hostile names among them, what bash may read or be given on the
// way, and what of npm's answer becomes the name. The real npm's tests are
// name_lookup_real_npm_test.cpp's.

#include "service/name_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "service/command/exec.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;
using Form = StandInNpm::Form;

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

// With the stand-in npm, which writes the directory it was run in to
// $ENTERED and gives the name "web", so a test sees exactly which directory
// the lookup entered, whatever the marks in its name or in the path of the
// system's temporary directory.
class NameLookupDirectoryTest : public testing::Test {
 protected:
  // That directory below the test's, as "/NAME"; what npm wrote, if it
  // names another; empty if npm did not run.
  std::string entered() const {
    std::string entered = readFile(dir_ / "entered");
    if (entered.starts_with(root_ + "/") && entered.ends_with("\n")) {
      return entered.substr(root_.size(), entered.size() - root_.size() - 1);
    }
    return entered;
  }

  TempDir dir_;
  std::string root_ = std::filesystem::canonical(dir_.path()).string();
  ScopedEnv enteredFile_{"ENTERED", dir_ / "entered"};
  StandInNpm npm_{dir_, R"sh(pwd -P > "$ENTERED"; printf '"web"\n')sh"};
  ScopedCwd cwd_{dir_.path()};
};

TEST_F(NameLookupDirectoryTest, CdPathIsNotSearched) {
  std::filesystem::create_directories(dir_ / "elsewhere/app");
  std::filesystem::create_directories(dir_ / "here/app");
  ScopedEnv cdpath("CDPATH", dir_ / "elsewhere");
  ScopedCwd cwd(dir_ / "here");
  EXPECT_EQ(lookUpName("app"), "web");
  EXPECT_EQ(entered(), "/here/app");

  std::filesystem::remove(dir_ / "here/app");
  std::filesystem::remove(dir_ / "entered");
  CapturedFd quiet(2);
  std::string absent = lookUpName("app");
  quiet.end();
  EXPECT_EQ(absent, "");
  EXPECT_EQ(entered(), "");
}

class NameLookupHostileNameTest
    : public NameLookupDirectoryTest,
      public testing::WithParamInterface<HostileName> {};

TEST_P(NameLookupHostileNameTest, AbsoluteNameIsEnteredExactly) {
  std::string target = dir_ / GetParam().name;
  std::filesystem::create_directory(target);
  EXPECT_EQ(lookUpName(target), "web");
  EXPECT_EQ(entered(), "/" + GetParam().name);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_P(NameLookupHostileNameTest, RelativeNameIsEnteredExactly) {
  const std::string& name = GetParam().name;
  std::filesystem::create_directory(dir_ / name);
  EXPECT_EQ(lookUpName(name), "web");
  EXPECT_EQ(entered(), "/" + name);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(HostileNames, NameLookupHostileNameTest,
                         testing::ValuesIn(hostileNames()), ByLabel());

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
  if (const char* why = c.limit ? whyNoAddressSpaceLimit(long{1} << 30)
                                : whyNoAddressSpaceLimitOnTools()) {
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

// npm shows the manifest's name as shown; the lookup gives name.
HiddenCase shows(const char* label, std::string shown, std::string manifest,
                 std::string name) {
  return {.label = label,
          .shown = std::move(shown),
          .manifest = std::move(manifest),
          .swap = "",
          .name = std::move(name),
          .message = false};
}

// svc-1's manifest, which npm shows as "svc-***", changed by the shell text
// swap once npm has read it: no name, and a message where message says.
HiddenCase swapped(const char* label, std::string swap, bool message) {
  return {.label = label,
          .shown = "svc-***",
          .manifest = R"({"name": "svc-1"})",
          .swap = std::move(swap),
          .name = "",
          .message = message};
}

class NameLookupHiddenTest : public testing::TestWithParam<HiddenCase> {
 protected:
  NameLookupHiddenTest() {
    std::filesystem::create_directories(dir_ / "node_modules");
  }

  TempDir dir_;
};

// A name that npm shows with parts hidden comes from the manifest that npm
// read, in either form, and only where npm's answer shows it.
TEST_P(NameLookupHiddenTest, ComesFromWhatNpmReadWhereTheAnswerShowsIt) {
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
    HiddenNames, NameLookupHiddenTest,
    testing::Values(
        shows("uuid", "svc-***", kUuidManifest, kUuidName),
        shows("star_before_uuid", "****",
              R"({"name": "*0f8fad5b-d9cb-469f-a165-70867728950e"})",
              "*0f8fad5b-d9cb-469f-a165-70867728950e"),
        shows("not_shown_so", "svc-***", R"({"name": "web-1"})", ""),
        shows("hidden_part_empty", "svc-***", R"({"name": "svc-"})", ""),
        shows("caret_of_its_own", "a^b", R"({"name": "a^b"})", "a^b"),
        shows("caret_for_del", "a^?b", R"({"name": "a\u007fb"})", ""),
        shows("control_hidden", "a***", R"({"name": "a\u001b[1m"})", ""),
        // Compared as they stand, then trimmed.
        shows("blanks_around", " svc-*** ", R"({"name": " svc-1 "})", "svc-1"),
        shows("bom_twice_and_escapes", "svc-***",
              "\xef\xbb\xbf"
              R"({"name": "web", "x": [{"name": 1}], )"
              R"("name": "svc-\u0031\ud83d\ude00"})",
              "svc-1\xf0\x9f\x98\x80"),
        shows("not_a_string", "svc-***", R"({"name": ["svc-1"]})", ""),
        swapped("swapped_for_not_json", "echo '{' > package.json", true),
        // The walk passes over what is not a regular file, up to the
        // node_modules at the test's root.
        swapped("swapped_for_fifo", "rm package.json && mkfifo package.json",
                false),
        swapped("swapped_for_large_file", "truncate -s 17M package.json",
                true)),
    ByLabel());

}  // namespace
