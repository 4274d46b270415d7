// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/loadfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// Flattens each entry to "loc|script" so that one vector comparison checks content, order and
// count together. The entry {.loc = "/old", .script = "keep", .name = "old"} gives "/old|keep":
// the name member is left out, so a wrong name does not fail these comparisons.
std::vector<std::string> locsAndScripts(const std::vector<DATA>& scripts) {
  std::vector<std::string> out;
  out.reserve(scripts.size());
  for (const DATA& d : scripts) {
    out.push_back(d.loc + "|" + d.script);
  }
  return out;
}

// loadfile opens "scripts" by a relative name, so each test has to run inside its own directory.
// The order of the members matters: npm_ and cwd_ are initialized from dir_, so dir_ must be
// declared first, and it is then also destroyed last.
class LoadfileTest : public testing::Test {
 protected:
  // Runs loadfile with the lookups' messages kept quiet; returns what it wrote
  // to standard output.
  static std::string load(std::vector<DATA>& scripts) {
    CapturedFd quiet(2);
    CapturedFd out(1);
    loadfile(scripts);
    // loadfile ends each warning with std::endl, so the text has already reached descriptor 1 when
    // it is collected here.
    return out.end();
  }

  TempDir dir_;
  StandInNpm npm_{dir_, "exit 0"};
  ScopedCwd cwd_{dir_.path()};
};

struct FormatCase {
  const char* label;
  // Kept apart from an empty string, which creates a list file of zero bytes.
  std::optional<std::string> scripts;  // nullopt: no list file at all
  std::string out;                     // the warnings
  std::vector<std::string> entries;    // "loc|script", in order
};

// WithParamInterface rather than TestWithParam, because LoadfileTest already derives from
// testing::Test and a second such base would be ambiguous.
class LoadfileFormatTest : public LoadfileTest,
                           public testing::WithParamInterface<FormatCase> {};

TEST_P(LoadfileFormatTest, GivesTheEntriesAndWarnings) {
  const FormatCase& c = GetParam();
  // Each case gets a new fixture and so a new directory; without this write there is no list for
  // loadfile to open.
  if (c.scripts) {
    writeFile("scripts", *c.scripts);
  }
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(locsAndScripts(scripts), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    ListFiles, LoadfileFormatTest,
    testing::Values(
        FormatCase{.label = "no_file",
                   .scripts = std::nullopt,
                   .out = "",
                   .entries = {}},
        FormatCase{
            .label = "empty_file", .scripts = "", .out = "", .entries = {}},
        FormatCase{.label = "comments_and_empty_lines",
                   .scripts = "# one\n\n#two\n\n",
                   .out = "",
                   .entries = {}},
        FormatCase{.label = "counts_comment_and_empty_lines",
                   .scripts = "# one\n\na run\n   \nb run\n",
                   .out = "WARNING: skipping line 4\n",
                   .entries = {"a|run", "b|run"}},
        FormatCase{.label = "fifth_line_blanks",
                   .scripts = "a x\nb x\nc x\nd x\n    \nf x\n",
                   .out = "WARNING: skipping line 5\n",
                   .entries = {"a|x", "b|x", "c|x", "d|x", "f|x"}},
        FormatCase{
            .label = "lines_without_directory",
            .scripts = "   \n/srv/a run\n\r\n",
            .out = "WARNING: skipping line 1\nWARNING: skipping line 3\n",
            .entries = {"/srv/a|run"}},
        FormatCase{
            .label = "crlf_file",
            .scripts = "a run\r\n\r\nb run\r\n\t\r\n",
            .out = "WARNING: skipping line 2\nWARNING: skipping line 4\n",
            .entries = {"a|run", "b|run"}},
        FormatCase{.label = "indented_hash_is_an_entry",
                   .scripts = "  # note\n",
                   .out = "",
                   .entries = {"#|note"}},
        // The mark is part of the first line, so the "#" after it is not
        // its first byte.
        FormatCase{.label = "byte_order_mark_before_hash",
                   .scripts = "\xEF\xBB\xBF# note\n \n",
                   .out = "WARNING: skipping line 2\n",
                   .entries = {"\xEF\xBB\xBF#|note"}},
        FormatCase{.label = "one_word_is_a_directory",
                   .scripts = "a\n",
                   .out = "",
                   .entries = {"a|"}},
        FormatCase{.label = "same_line_twice",
                   .scripts = "a run\na run\n",
                   .out = "",
                   .entries = {"a|run", "a|run"}},
        FormatCase{.label = "mixed_lines_in_file_order",
                   .scripts = "/srv/b start\n  # note\n# a comment\n/srv/a\n\n"
                              "/srv/b start\n/srv/c run",
                   .out = "",
                   .entries = {"/srv/b|start", "#|note", "/srv/a|",
                               "/srv/b|start", "/srv/c|run"}},
        FormatCase{.label = "last_line_without_newline",
                   .scripts = "a run\nb run",
                   .out = "",
                   .entries = {"a|run", "b|run"}},
        FormatCase{.label = "last_line_blanks_no_newline",
                   .scripts = "a run\n \t",
                   .out = "WARNING: skipping line 2\n",
                   .entries = {"a|run"}}),
    ByLabel());

TEST_F(LoadfileTest, AppendsWithoutClearing) {
  writeFile("scripts", "/srv/a run\n");
  // An entry from before the call must stay, and stay first, since loadfile only pushes to the
  // back.
  std::vector<DATA> scripts{{.loc = "/old", .script = "keep", .name = "old"}};
  load(scripts);
  EXPECT_EQ(locsAndScripts(scripts),
            (std::vector<std::string>{"/old|keep", "/srv/a|run"}));
}

// Lines cross the reader's buffer refills, and one is longer than its buffer.
TEST_F(LoadfileTest, ReadsAFileLargerThanItsBuffer) {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += "# comment " + std::to_string(i) + "\n";
  }
  std::string longLoc = "/" + std::string(100000, 'x');
  text += longLoc + " run\n \n/srv/last run\n";
  writeFile("scripts", text);
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(locsAndScripts(scripts),
            (std::vector<std::string>{longLoc + "|run", "/srv/last|run"}));
  EXPECT_EQ(out, "WARNING: skipping line 4002\n");
}

// Runs the built program, since the order of output and lookups has to be seen from a separate
// process while the run goes on.
class LoadfileRunTest : public RunFixture {};

// Each warning is out before the next lookup starts: a stand-in npm copies
// what has reached the program's standard output so far.
TEST_F(LoadfileRunTest, WarningIsWrittenBeforeTheNextLookup) {
  writeFile(dir_ / "scripts", " \napp run\n");
  std::string out = dir_ / "out";
  ScopedEnv outEnv("OUT", out);
  ScopedEnv seenEnv("SEEN", dir_ / "seen");
  npmDoes(R"sh(cat "$OUT" > "$SEEN")sh");
  RunOptions options;
  options.stdoutPath = out;
  RunResult run = runProgram(dir_.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  // A warning still held in the program's buffer when npm ran would leave this copy empty, even
  // though the final output would look right.
  EXPECT_EQ(readFile(dir_ / "seen"), "WARNING: skipping line 1\n");
}

}  // namespace
