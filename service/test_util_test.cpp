// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "service/command/exec.h"
#include "service/command/shell_quote.h"
#include "service/test_process.h"

namespace {

using ::PrintTo;
using Form = StandInNpm::Form;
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

// What npm, the first on PATH, did when run with args as words: its exit
// status, and all it wrote to standard output and to standard error.
struct NpmRun {
  int status;
  std::string out;
  std::string err;
};

NpmRun runNpm(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "npm";
  for (const std::string& arg : args) {
    command += " " + shellQuote(arg);
  }
  ScopedEnv out("OUT", dir / "out");
  ScopedEnv err("ERR", dir / "err");
  std::string status =
      exec((command + R"( > "$OUT" 2> "$ERR"; echo $?)").c_str());
  return {.status = std::stoi(status),
          .out = readFile(dir / "out"),
          .err = readFile(dir / "err")};
}

// The lookup's command line, word by word.
std::vector<std::string> lookupWords() {
  std::vector<std::string> words;
  std::string line = kLookupArguments;
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t blank = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

// The line with more words after it.
std::vector<std::string> lookupWordsAnd(const std::vector<std::string>& more) {
  std::vector<std::string> words = lookupWords();
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The line with two of its flags swapped.
std::vector<std::string> lookupWordsSwapped() {
  std::vector<std::string> words = lookupWords();
  std::swap(words[3], words[4]);
  return words;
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

// A stand-in npm that says whether it was asked with --force, and leaves
// dir/did if it ran the test's shell text at all.
class TestUtilStandInNpmTest : public testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv did_{"DID", dir_ / "did"};
  StandInNpm npm_{dir_,
                  R"sh(touch "$DID"; printf 'forced=%s' "$NPM_FORCED")sh"};

  // Checks that the stand-in refused args, as it says it does.
  void expectRefused(const std::vector<std::string>& args) {
    NpmRun run = runNpm(dir_, args);
    std::string joined;  // as "$*" joins them
    for (std::size_t i = 0; i < args.size(); ++i) {
      joined += (i == 0 ? "" : " ") + args[i];
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "stand-in npm: asked " + joined + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "did"));
  }
};

TEST_F(TestUtilStandInNpmTest, TakesTheLookupsLineAndThatLineWithForce) {
  NpmRun asked = runNpm(dir_, lookupWords());
  NpmRun forced = runNpm(dir_, lookupWordsAnd({"--force"}));
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.out, "forced=");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "forced=yes");
}

TEST_F(TestUtilStandInNpmTest, RefusesTheLookupsLineWithAWordLeftOut) {
  std::vector<std::string> words = lookupWords();
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE("without " + words[i]);
    std::vector<std::string> fewer = words;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    expectRefused(fewer);
  }
}

struct LineCase {
  const char* label;
  std::vector<std::string> args;
};

class TestUtilStandInNpmLineTest
    : public TestUtilStandInNpmTest,
      public testing::WithParamInterface<LineCase> {};

TEST_P(TestUtilStandInNpmLineTest, IsRefused) {
  expectRefused(GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    OtherLines, TestUtilStandInNpmLineTest,
    testing::Values(
        LineCase{.label = "none", .args = {}},
        LineCase{.label = "npms_plain_question",
                 .args = {"pkg", "get", "name"}},
        LineCase{.label = "one_word", .args = {kLookupArguments}},
        LineCase{.label = "word_added", .args = lookupWordsAnd({"--yes"})},
        LineCase{.label = "empty_word_added", .args = lookupWordsAnd({""})},
        LineCase{.label = "force_twice",
                 .args = lookupWordsAnd({"--force", "--force"})},
        LineCase{.label = "force_with_a_word_added",
                 .args = lookupWordsAnd({"--force", "--yes"})},
        LineCase{.label = "flags_swapped", .args = lookupWordsSwapped()}),
    ByLabel());

struct FormCase {
  const char* label;
  std::string name;
  Form form;
  std::string printed;  // as npm of that form prints it
};

class TestUtilStandInNpmFormTest : public testing::TestWithParam<FormCase> {
 protected:
  TempDir dir_;
};

// Each form byte for byte, as the lookup reads it from npm.
TEST_P(TestUtilStandInNpmFormTest, PrintsTheNameAsAsked) {
  const FormCase& c = GetParam();
  StandInNpm npm(dir_, c.name, c.form);
  NpmRun run = runNpm(dir_, lookupWords());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.printed);
  EXPECT_EQ(StandInNpm::printed(c.name, c.form), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TestUtilStandInNpmFormTest,
    testing::Values(
        FormCase{.label = "string",
                 .name = "@scope/web",
                 .form = Form::kString,
                 .printed = "\"@scope/web\"\n"},
        FormCase{.label = "object",
                 .name = "@scope/web",
                 .form = Form::kObject,
                 .printed = "{\n  \"name\": \"@scope/web\"\n}\n"},
        // JSON's escapes, and UTF-8 as it stands, as JSON.stringify writes.
        FormCase{.label = "string_escaped",
                 .name = "a\"b\\c\x01"
                         "d\xc3\xa9",
                 .form = Form::kString,
                 .printed = "\"a\\\"b\\\\c\\u0001d\xc3\xa9\"\n"},
        FormCase{
            .label = "object_escaped",
            .name = "a\"b\\c\x01"
                    "d\xc3\xa9",
            .form = Form::kObject,
            .printed = "{\n  \"name\": \"a\\\"b\\\\c\\u0001d\xc3\xa9\"\n}\n"}),
    ByLabel());

TEST(TestUtilStandInNpm, PrintsAnAnswerAsItStands) {
  TempDir dir;
  const std::string answer = " \"web\"\n\n\tno newline at its end";
  StandInNpm npm = StandInNpm::printing(dir, answer);
  NpmRun run = runNpm(dir, lookupWords());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, answer);
}

// The form that the stand-in gives an npm release is the one that the real
// npm first on PATH prints for the lookup's command line.
TEST(TestUtilStandInNpm, FormIsTheRealNpmsOfItsRelease) {
  TempDir dir;
  HermeticNpmSettings settings(dir);
  Form form = npmVersion() >= 1200 ? Form::kObject : Form::kString;
  const std::string name = "@scope/caf\xc3\xa9";
  writeFile(dir / "web/package.json", R"({"name": "@scope/caf\u00e9"})");
  ScopedEnv globalconfig("npm_config_globalconfig", "/dev/null/globalconfig");
  ScopedCwd cwd(dir / "web");
  NpmRun run = runNpm(dir, lookupWords());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, StandInNpm::printed(name, form))
      << "npm " << npmVersion() / 100 << "." << npmVersion() % 100;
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
