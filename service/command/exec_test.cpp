// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/exec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "service/test_util.h"

namespace {

using ::PrintTo;

// Runs real shell commands through exec and compares what comes back: a table of cases covers
// trimming and reassembly of output, and two single tests cover standard error and the wait for
// the child's end.
struct ExecCase {
  const char* label;
  const char* cmd;
  std::string result;
};

class ExecOutputTest : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecOutputTest, ReturnsTrimmedStandardOutput) {
  EXPECT_EQ(exec(GetParam().cmd), GetParam().result);
}

// The long case takes several fgets calls: its first line is 301 bytes with the newline, read as
// 127, 127 and 47, and must come back joined with nothing lost.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExecOutputTest,
    testing::Values(
        ExecCase{.label = "prints_nothing", .cmd = "true", .result = ""},
        ExecCase{.label = "whitespace_only",
                 .cmd = "printf '  \\n\\n \\t\\r\\v\\f\\n'",
                 .result = ""},
        ExecCase{.label = "word_in_whitespace",
                 .cmd = "printf ' \\n\\t word \\n\\n'",
                 .result = "word"},
        ExecCase{.label = "inner_whitespace_kept",
                 .cmd = "printf '  a  \\t b \\n'",
                 .result = "a  \t b"},
        ExecCase{.label = "two_lines",
                 .cmd = "printf 'one\\ntwo\\n'",
                 .result = "one\ntwo"},
        ExecCase{.label = "lines_longer_than_buffer",
                 .cmd = "printf '%0300d\\n%0200d\\n' 7 8",
                 .result = std::string(299, '0') + "7\n" +
                           std::string(199, '0') + "8"},
        ExecCase{.label = "failing_status",
                 .cmd = "echo word; exit 3",
                 .result = "word"},
        ExecCase{.label = "high_bytes_are_not_whitespace",
                 .cmd = "printf '\\240x\\205'",
                 .result = "\xa0x\x85"}),
    ByLabel());

TEST(Exec, LeavesStandardErrorToTheChild) {
  // Descriptor 2 must be captured before exec, since the child inherits it as it stands when popen
  // starts the shell.
  CapturedFd capture(2);
  std::string out = exec("echo out; echo problem >&2");
  std::string err = capture.end();
  EXPECT_EQ(out, "out");
  EXPECT_EQ(err, "problem\n");
}

TEST(Exec, WaitsForTheCommandToEnd) {
  TempDir dir;
  std::string mark = dir / "done";
  ScopedEnv env("MARK", mark);
  // The command closes its output first, then writes the mark.
  exec(R"sh(exec >&-; sleep 0.2; touch "$MARK")sh");
  // End of output reaches exec about 0.2 seconds before the mark exists, so only the wait in
  // pclose, run as the pipe's owner is destroyed, makes this hold.
  EXPECT_TRUE(std::ifstream(mark).good());
}

}  // namespace
