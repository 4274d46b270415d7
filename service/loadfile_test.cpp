// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/loadfile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/test_util.h"

namespace {

using ::PrintTo;

std::vector<std::string> locsAndScripts(const std::vector<DATA>& scripts) {
  std::vector<std::string> out;
  out.reserve(scripts.size());
  for (const DATA& d : scripts) {
    out.push_back(d.loc + "|" + d.script);
  }
  return out;
}

class LoadfileTest : public testing::Test {
 protected:
  // Runs loadfile with the lookups' messages kept quiet; returns what it wrote
  // to standard output.
  static std::string load(std::vector<DATA>& scripts) {
    CapturedFd quiet(2);
    CapturedFd out(1);
    loadfile(scripts);
    return out.end();
  }

  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
  ScopedCwd cwd_{dir_.path()};
};

struct FormatCase {
  const char* label;
  std::optional<std::string> scripts;  // nullopt: no list file at all
  std::string out;                     // the warnings
  std::vector<std::string> entries;    // "loc|script", in order
};

class ListFormatTest : public LoadfileTest,
                       public testing::WithParamInterface<FormatCase> {};

TEST_P(ListFormatTest, GivesTheEntriesAndWarnings) {
  const FormatCase& c = GetParam();
  if (c.scripts) {
    writeFile("scripts", *c.scripts);
  }
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(locsAndScripts(scripts), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    ListFiles, ListFormatTest,
    testing::Values(
        FormatCase{"no_file", std::nullopt, "", {}},
        FormatCase{"empty_file", "", "", {}},
        FormatCase{"comments_and_empty_lines", "# one\n\n#two\n\n", "", {}},
        FormatCase{"counts_comment_and_empty_lines",
                   "# one\n\na run\n   \nb run\n",
                   "WARNING: skipping line 4\n",
                   {"a|run", "b|run"}},
        FormatCase{"fifth_line_blanks",
                   "a x\nb x\nc x\nd x\n    \nf x\n",
                   "WARNING: skipping line 5\n",
                   {"a|x", "b|x", "c|x", "d|x", "f|x"}},
        FormatCase{"lines_without_directory",
                   "   \n/srv/a run\n\r\n",
                   "WARNING: skipping line 1\nWARNING: skipping line 3\n",
                   {"/srv/a|run"}},
        FormatCase{"crlf_file",
                   "a run\r\n\r\nb run\r\n\t\r\n",
                   "WARNING: skipping line 2\nWARNING: skipping line 4\n",
                   {"a|run", "b|run"}},
        FormatCase{"indented_hash_is_an_entry", "  # note\n", "", {"#|note"}},
        // The mark is part of the first line, so the "#" after it is not
        // its first byte.
        FormatCase{"byte_order_mark_before_hash",
                   "\xEF\xBB\xBF# note\n \n",
                   "WARNING: skipping line 2\n",
                   {"\xEF\xBB\xBF#|note"}},
        FormatCase{"one_word_is_a_directory", "a\n", "", {"a|"}},
        FormatCase{"same_line_twice", "a run\na run\n", "", {"a|run", "a|run"}},
        FormatCase{"mixed_lines_in_file_order",
                   "/srv/b start\n  # note\n# a comment\n/srv/a\n\n"
                   "/srv/b start\n/srv/c run",
                   "",
                   {"/srv/b|start", "#|note", "/srv/a|", "/srv/b|start",
                    "/srv/c|run"}},
        FormatCase{"last_line_without_newline",
                   "a run\nb run",
                   "",
                   {"a|run", "b|run"}},
        FormatCase{"last_line_blanks_no_newline",
                   "a run\n \t",
                   "WARNING: skipping line 2\n",
                   {"a|run"}}),
    ByLabel());

TEST_F(LoadfileTest, AppendsWithoutClearing) {
  writeFile("scripts", "/srv/a run\n");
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

}  // namespace
