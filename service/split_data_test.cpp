#include "service/split_data.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>

#include "service/test_util.h"

namespace {

struct SplitCase {
  const char* label;
  std::string line;
  std::string loc;
  std::string script;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SplitTest : public testing::TestWithParam<SplitCase> {
 protected:
  // The lookup that follows the split is kept quiet and local: npm is a
  // stand-in and the shell's "no such directory" goes to a capture.
  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
  CapturedFd stderr_{2};
  ScopedEnv home_{"HOME", std::string("/home/op")};
};

TEST_P(SplitTest, SplitsIntoDirectoryAndScript) {
  const SplitCase& c = GetParam();
  DATA data;
  splitData(c.line, data);
  EXPECT_EQ(data.loc, c.loc);
  EXPECT_EQ(data.script, c.script);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    testing::Values(
        SplitCase{"two_words", "/srv/app start", "/srv/app", "start"},
        SplitCase{"blanks_around", "   /srv/app start   ", "/srv/app", "start"},
        SplitCase{"runs_between", "/srv/app \t  start", "/srv/app", "start"},
        SplitCase{"inner_blank", "/srv/my app start", "/srv/my app", "start"},
        SplitCase{"inner_tab", "/srv/my\tapp start", "/srv/my app", "start"},
        SplitCase{"inner_run", "/srv/my   app start", "/srv/my app", "start"},
        SplitCase{"many_words", "a b  c\td e", "a b c d", "e"},
        SplitCase{"one_word", "/srv/app", "/srv/app", ""},
        SplitCase{"one_word_trailing", "/srv/app  \t ", "/srv/app", ""},
        SplitCase{"blanks_only", "  \t  ", "", ""},
        SplitCase{"lone_cr", "\r", "", ""},
        SplitCase{"crlf_end", "/srv/app start\r", "/srv/app", "start"},
        SplitCase{"vt_ff", "\v/srv/app\fstart\v", "/srv/app", "start"},
        SplitCase{"raw_bytes", "/srv/caf\xc3\xa9 st\xff", "/srv/caf\xc3\xa9",
                  "st\xff"},
        SplitCase{"tilde_path", "~/apps/web run", "/home/op/apps/web", "run"},
        SplitCase{"tilde_alone", "~ run", "/home/op", "run"},
        SplitCase{"tilde_user", "~alice/x run", "/home/opalice/x", "run"},
        SplitCase{"tilde_inside", "/srv/~x run", "/srv/~x", "run"},
        SplitCase{"tilde_script", "/srv/x ~", "/srv/x", "~"}),
    [](const testing::TestParamInfo<SplitCase>& info) {
      return std::string(info.param.label);
    });

class HomeTest : public SplitTest {};

TEST_F(HomeTest, EmptyHomeIsUsedAsItIs) {
  ScopedEnv home("HOME", std::string());
  DATA data;
  splitData("~/x run", data);
  EXPECT_EQ(data.loc, "/x");
}

TEST_F(HomeTest, UnsetHomeFallsBackToThePasswordDatabase) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  ScopedEnv home("HOME", std::nullopt);
  DATA data;
  splitData("~/x run", data);
  EXPECT_EQ(data.loc, std::string(user->pw_dir) + "/x");
}

}  // namespace
