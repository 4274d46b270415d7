// The built program, run in a temporary directory: its standard output must
// hold the warnings and nothing else, and it must end with status 0.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "service/test_util.h"

namespace {

struct RunCase {
  const char* label;
  std::optional<std::string> scripts;  // nullopt: no list file at all
  std::string out;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class RunTest : public testing::TestWithParam<RunCase> {
 protected:
  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
};

TEST_P(RunTest, PrintsOnlyTheWarnings) {
  const RunCase& c = GetParam();
  if (c.scripts) {
    writeFile(dir_ / "scripts", *c.scripts);
  }
  RunResult run = runProgram(dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunTest,
    testing::Values(
        RunCase{"no_file", std::nullopt, ""}, RunCase{"empty_file", "", ""},
        RunCase{"comments_and_empty_lines", "# one\n\n#two\n\n", ""},
        RunCase{"counts_comment_and_empty_lines",
                "# one\n\n/srv/a run\n   \n/srv/b run\n",
                "WARNING: skipping line 4\n"},
        RunCase{"fifth_line_blanks", "a x\nb x\nc x\nd x\n    \nf x\n",
                "WARNING: skipping line 5\n"},
        RunCase{"crlf_file", "/srv/a run\r\n\r\n/srv/b run\r\n\t\r\n",
                "WARNING: skipping line 2\nWARNING: skipping line 4\n"},
        RunCase{"indented_hash_is_an_entry", "  # note\n", ""},
        RunCase{"last_line_blanks_no_newline", "/srv/a run\n \t",
                "WARNING: skipping line 2\n"}),
    ByLabel());

TEST(Run, ListFileThatIsADirectoryIsSilent) {
  TempDir dir;
  std::filesystem::create_directory(dir / "scripts");
  RunResult run = runProgram(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST(Run, CommandThatCannotStartEndsTheRunWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs spare file descriptors itself";
#endif
  TempDir dir;
  writeFile(dir / "scripts", "  \n/srv/a run\n");
  // Room for the list file, none for the pipe to the lookup.
  RunResult run = runProgram(dir.path(), 4);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_NE(run.err.find("popen() failed!"), std::string::npos) << run.err;
}

}  // namespace
