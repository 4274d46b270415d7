#include "service/command/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "service/command/exec.h"

namespace {

class ShellQuoteTest : public testing::TestWithParam<std::string> {};

// The brackets keep leading and trailing whitespace from being trimmed.
std::string printCommand(const std::string& text) {
  return "printf '[%s]' " + shellQuote(text);
}

TEST_P(ShellQuoteTest, SystemShellTakesItLiterally) {
  EXPECT_EQ(exec(printCommand(GetParam()).c_str()), "[" + GetParam() + "]");
}

TEST_P(ShellQuoteTest, SurvivesTwoLevelsThroughBash) {
  std::string cmd = "exec bash -c " + shellQuote(printCommand(GetParam()));
  EXPECT_EQ(exec(cmd.c_str()), "[" + GetParam() + "]");
}

INSTANTIATE_TEST_SUITE_P(Texts, ShellQuoteTest,
                         testing::Values("", "plain", " two  blanks ", "it's",
                                         "''", "\\'", "say \"hi\"", "$HOME",
                                         "${HOME}", "`id`", "$(id)",
                                         "back\\slash", "a;b|c&d>e<f", "*", "?",
                                         "~", "-n", "!x", "line\nbreak",
                                         "tab\there", "#hash"));

}  // namespace
