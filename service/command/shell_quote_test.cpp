// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/shell_quote.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/command/exec.h"
#include "service/test_util.h"

namespace {

// The hostile directory names, and the empty text, which names none.
std::vector<HostileName> texts() {
  std::vector<HostileName> texts = {{.label = "empty", .name = ""}};
  texts.insert(texts.end(), hostileNames().begin(), hostileNames().end());
  return texts;
}

// The brackets keep leading and trailing whitespace from being trimmed.
std::string printCommand(const std::string& text) {
  // The text is an argument and not part of the format, so printf leaves its backslashes alone.
  // For it's the command is printf '[%s]' 'it'\''s'.
  return "printf '[%s]' " + shellQuote(text);
}

// Run in a directory of the test's own, where a text taken for a command
// would leave its file.
class ShellQuoteTest : public testing::TestWithParam<HostileName> {
 protected:
  TempDir dir_;
  ScopedCwd cwd_{dir_.path()};
};

TEST_P(ShellQuoteTest, SystemShellTakesItLiterally) {
  const std::string& text = GetParam().name;
  EXPECT_EQ(exec(printCommand(text).c_str()), "[" + text + "]");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST_P(ShellQuoteTest, SurvivesTwoLevelsThroughBash) {
  const std::string& text = GetParam().name;
  std::string cmd = "exec bash -c " + shellQuote(printCommand(text));
  EXPECT_EQ(exec(cmd.c_str()), "[" + text + "]");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

INSTANTIATE_TEST_SUITE_P(Texts, ShellQuoteTest, testing::ValuesIn(texts()),
                         ByLabel());

}  // namespace
