// The built program carries the protections that its build asked for, as
// readelf shows them in its headers. A protection that the build did not ask
// for (a packager turned it off) is not checked.

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "service/command/exec.h"
#include "service/command/shell_quote.h"
#include "service/test_util.h"

namespace {

struct HardeningCase {
  const char* label;
  bool asked;
  const char* options;  // readelf's
  const char* shows;    // what in readelf's output shows the protection
};

void PrintTo(const HardeningCase& c, std::ostream* os) { *os << c.label; }

class HardeningTest : public testing::TestWithParam<HardeningCase> {};

TEST_P(HardeningTest, BuiltProgramHasIt) {
  const HardeningCase& c = GetParam();
  if (!c.asked) {
    GTEST_SKIP() << "the build's flags do not ask for it";
  }
  if (std::string(SERVICE_LIST_READELF).empty()) {
    GTEST_SKIP() << "CMake found no readelf";
  }
  std::string cmd = "LC_ALL=C " + shellQuote(SERVICE_LIST_READELF) + " -W " +
                    c.options + " " + shellQuote(SERVICE_LIST_BINARY);
  std::string out = exec(cmd.c_str());
  EXPECT_TRUE(std::regex_search(out, std::regex(c.shows)))
      << cmd << " shows no " << c.shows << ":\n"
      << out;
}

INSTANTIATE_TEST_SUITE_P(
    Protections, HardeningTest,
    testing::Values(
        HardeningCase{"pie", SERVICE_LIST_ASKS_PIE != 0, "-d",
                      R"(\(FLAGS_1\).*\bPIE\b)"},
        HardeningCase{"relro", SERVICE_LIST_ASKS_RELRO != 0, "-l",
                      R"(\bGNU_RELRO\b)"},
        HardeningCase{"bind_now", SERVICE_LIST_ASKS_BIND_NOW != 0, "-d",
                      R"(\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b)"},
        HardeningCase{"stack_protector", SERVICE_LIST_ASKS_STACK_PROTECTOR != 0,
                      "--dyn-syms", R"(\b__stack_chk_fail\b)"}),
    ByLabel());

}  // namespace
