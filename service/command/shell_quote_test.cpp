// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "service/command/exec.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// The text is both the input to quote and, between brackets, the output expected back.
struct QuoteCase {
  const char* label;
  std::string text;
};

class ShellQuoteTest : public testing::TestWithParam<QuoteCase> {};

// The brackets keep leading and trailing whitespace from being trimmed.
std::string printCommand(const std::string& text) {
  // The text is an argument and not part of the format, so printf leaves its backslashes alone.
  // For it's the command is printf '[%s]' 'it'\''s'.
  return "printf '[%s]' " + shellQuote(text);
}

TEST_P(ShellQuoteTest, SystemShellTakesItLiterally) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(exec(printCommand(text).c_str()), "[" + text + "]");
}

// The command already holds quotes, and quoting it again must protect those too. The system shell
// removes the outer level and hands bash the inner command as one argument; bash then removes the
// second level.
TEST_P(ShellQuoteTest, SurvivesTwoLevelsThroughBash) {
  const std::string& text = GetParam().text;
  // This exec is the shell's own builtin, which replaces the system shell with bash; the C++
  // function is called on the next line.
  std::string cmd = "exec bash -c " + shellQuote(printCommand(text));
  EXPECT_EQ(exec(cmd.c_str()), "[" + text + "]");
}

// Most texts hold something a shell would act on if it stood unquoted, such as $HOME or *. The
// text \' shows that a backslash is plain inside single quotes: it becomes '\'\''', where the
// first backslash is data and the second escapes the quote.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShellQuoteTest,
    testing::Values(QuoteCase{.label = "empty", .text = ""},
                    QuoteCase{.label = "plain", .text = "plain"},
                    QuoteCase{.label = "blanks", .text = " two  blanks "},
                    QuoteCase{.label = "single_quote", .text = "it's"},
                    QuoteCase{.label = "two_single_quotes", .text = "''"},
                    QuoteCase{.label = "escaped_quote", .text = "\\'"},
                    QuoteCase{.label = "double_quotes", .text = "say \"hi\""},
                    QuoteCase{.label = "variable", .text = "$HOME"},
                    QuoteCase{.label = "braced_variable", .text = "${HOME}"},
                    QuoteCase{.label = "backquotes", .text = "`id`"},
                    QuoteCase{.label = "substitution", .text = "$(id)"},
                    QuoteCase{.label = "backslash", .text = "back\\slash"},
                    QuoteCase{.label = "operators", .text = "a;b|c&d>e<f"},
                    QuoteCase{.label = "star", .text = "*"},
                    QuoteCase{.label = "question_mark", .text = "?"},
                    QuoteCase{.label = "tilde", .text = "~"},
                    QuoteCase{.label = "dash_n", .text = "-n"},
                    QuoteCase{.label = "bang", .text = "!x"},
                    QuoteCase{.label = "newline", .text = "line\nbreak"},
                    QuoteCase{.label = "tab", .text = "tab\there"},
                    QuoteCase{.label = "hash", .text = "#hash"}),
    ByLabel());

}  // namespace
