// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "service/command/exec.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

struct QuoteCase {
  const char* label;
  std::string text;
};

class ShellQuoteTest : public testing::TestWithParam<QuoteCase> {};

// The brackets keep leading and trailing whitespace from being trimmed.
std::string printCommand(const std::string& text) {
  return "printf '[%s]' " + shellQuote(text);
}

TEST_P(ShellQuoteTest, SystemShellTakesItLiterally) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(exec(printCommand(text).c_str()), "[" + text + "]");
}

TEST_P(ShellQuoteTest, SurvivesTwoLevelsThroughBash) {
  const std::string& text = GetParam().text;
  std::string cmd = "exec bash -c " + shellQuote(printCommand(text));
  EXPECT_EQ(exec(cmd.c_str()), "[" + text + "]");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ShellQuoteTest,
    testing::Values(
        QuoteCase{"empty", ""}, QuoteCase{"plain", "plain"},
        QuoteCase{"blanks", " two  blanks "}, QuoteCase{"single_quote", "it's"},
        QuoteCase{"two_single_quotes", "''"}, QuoteCase{"escaped_quote", "\\'"},
        QuoteCase{"double_quotes", "say \"hi\""},
        QuoteCase{"variable", "$HOME"}, QuoteCase{"braced_variable", "${HOME}"},
        QuoteCase{"backquotes", "`id`"}, QuoteCase{"substitution", "$(id)"},
        QuoteCase{"backslash", "back\\slash"},
        QuoteCase{"operators", "a;b|c&d>e<f"}, QuoteCase{"star", "*"},
        QuoteCase{"question_mark", "?"}, QuoteCase{"tilde", "~"},
        QuoteCase{"dash_n", "-n"}, QuoteCase{"bang", "!x"},
        QuoteCase{"newline", "line\nbreak"}, QuoteCase{"tab", "tab\there"},
        QuoteCase{"hash", "#hash"}),
    ByLabel());

}  // namespace
