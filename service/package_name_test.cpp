// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/package_name.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "service/test_util.h"

namespace {

using ::PrintTo;

// How long a match may take: a linear one takes milliseconds on the longest
// texts here, a quadratic one minutes.
constexpr std::chrono::seconds kMatchDeadline{10};

// The length of the long pieces below: a search that compares a piece at
// each place in the name takes about kLong * kLong steps, a linear one a few
// times kLong.
constexpr std::size_t kLong = 2'000'000;

// text, times times over.
std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  all.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

// showsAs(shown, name) in a child process, killed once it has run for
// kMatchDeadline: nullopt then.
std::optional<bool> showsAsInTime(const std::string& shown,
                                  const std::string& name) {
  pid_t pid = fork();
  if (pid < 0) {
    throwErrno("fork");
  }
  if (pid == 0) {
    _exit(showsAs(shown, name) ? 1 : 0);
  }
  auto end = std::chrono::steady_clock::now() + kMatchDeadline;
  int raw = 0;
  while (true) {
    pid_t done = waitpid(pid, &raw, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      throwErrno("waitpid");
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFEXITED(raw)) << "the child's wait status " << raw;
  return WEXITSTATUS(raw) == 1;
}

struct ShownCase {
  const char* label;
  std::string output;  // what npm pkg get --json printed, as exec returns it
  std::optional<std::string> shown;
};

class PackageNameShownTest : public testing::TestWithParam<ShownCase> {};

// One JSON string, or an object of the name alone, is a name; nothing else
// npm may print is.
TEST_P(PackageNameShownTest, IsTheOneStringPrinted) {
  EXPECT_EQ(shownName(GetParam().output), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackageNameShownTest,
    testing::Values(
        ShownCase{.label = "string", .output = "\"web\"", .shown = "web"},
        ShownCase{.label = "object",
                  .output = "{\n  \"name\": \"@scope/web\"\n}",
                  .shown = "@scope/web"},
        ShownCase{.label = "object_on_one_line",
                  .output = "{\"name\":\"web\"}",
                  .shown = "web"},
        ShownCase{
            .label = "blanks_kept", .output = "\"  web \"", .shown = "  web "},
        ShownCase{.label = "escapes",
                  .output = R"("a\"b\\c\/d\u00e9\ud83d\ude00")",
                  .shown = "a\"b\\c/d\xc3\xa9\xf0\x9f\x98\x80"},
        ShownCase{.label = "control_escape_decoded",
                  .output = R"("a\nb")",
                  .shown = "a\nb"},
        ShownCase{
            .label = "hidden", .output = "\"svc-***\"", .shown = "svc-***"},
        ShownCase{
            .label = "empty_object", .output = "{}", .shown = std::nullopt},
        ShownCase{.label = "number", .output = "5", .shown = std::nullopt},
        ShownCase{.label = "name_a_number",
                  .output = "{\"name\": 5}",
                  .shown = std::nullopt},
        ShownCase{.label = "other_member",
                  .output = "{\"name\": \"web\", \"version\": \"1.0.0\"}",
                  .shown = std::nullopt},
        ShownCase{.label = "error_object",
                  .output = "{\"error\": {\"code\": \"ENOENT\"}}",
                  .shown = std::nullopt},
        ShownCase{.label = "bare_name", .output = "web", .shown = std::nullopt},
        ShownCase{.label = "two_strings",
                  .output = "\"a\"\n\"b\"",
                  .shown = std::nullopt},
        ShownCase{
            .label = "unterminated", .output = "\"web", .shown = std::nullopt},
        ShownCase{.label = "raw_tab_inside",
                  .output = "\"a\tb\"",
                  .shown = std::nullopt},
        ShownCase{.label = "lone_surrogate",
                  .output = R"("\ud83d")",
                  .shown = std::nullopt},
        ShownCase{.label = "not_utf8",
                  .output = "\"caf\xe9\"",
                  .shown = std::nullopt},
        ShownCase{.label = "usage_text",
                  .output = "Usage: npm <command>",
                  .shown = std::nullopt},
        ShownCase{.label = "empty", .output = "", .shown = std::nullopt}),
    ByLabel());

struct RefusalCase {
  const char* label;
  std::string output;
  bool refused;
};

class PackageNameRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Only npm's refusal for the package's devEngines is asked again.
TEST_P(PackageNameRefusalTest, IsTheErrorOfDevEnginesAlone) {
  EXPECT_EQ(refusedForDevEngines(GetParam().output), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackageNameRefusalTest,
    testing::Values(
        RefusalCase{.label = "dev_engines",
                    .output = "{\n  \"error\": {\n    \"code\": "
                              "\"EBADDEVENGINES\",\n    \"summary\": \"x\"\n"
                              "  }\n}",
                    .refused = true},
        RefusalCase{.label = "other_error",
                    .output = R"({"error": {"code": "ENOENT"}})",
                    .refused = false},
        RefusalCase{.label = "code_not_in_an_error",
                    .output = R"({"code": "EBADDEVENGINES"})",
                    .refused = false},
        RefusalCase{.label = "name_of_that_text",
                    .output = R"({"name": "EBADDEVENGINES"})",
                    .refused = false},
        RefusalCase{.label = "string", .output = "\"web\"", .refused = false},
        RefusalCase{
            .label = "not_json", .output = "EBADDEVENGINES", .refused = false}),
    ByLabel());

struct MatchCase {
  const char* label;
  std::string shown;
  std::string name;
  bool shows;
};

class PackageNameShowsAsTest : public testing::TestWithParam<MatchCase> {};

TEST_P(PackageNameShowsAsTest, HiddenRunsStandForOneOrMoreCharacters) {
  EXPECT_EQ(showsAs(GetParam().shown, GetParam().name), GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PackageNameShowsAsTest,
    testing::Values(
        MatchCase{
            .label = "same", .shown = "web", .name = "web", .shows = true},
        MatchCase{
            .label = "other", .shown = "web", .name = "wet", .shows = false},
        MatchCase{
            .label = "longer", .shown = "web", .name = "webs", .shows = false},
        MatchCase{.label = "hidden_end",
                  .shown = "svc-***",
                  .name = kUuidName,
                  .shows = true},
        MatchCase{.label = "hidden_whole",
                  .shown = "***",
                  .name = "0f8fad5b-d9cb-469f-a165-70867728950e",
                  .shows = true},
        MatchCase{.label = "hidden_middle",
                  .shown = "a-***-b",
                  .name = "a-x-b",
                  .shows = true},
        MatchCase{.label = "hidden_part_empty",
                  .shown = "svc-***",
                  .name = "svc-",
                  .shows = false},
        MatchCase{.label = "hidden_middle_empty",
                  .shown = "a***b",
                  .name = "ab",
                  .shows = false},
        MatchCase{.label = "more_before_the_first_piece",
                  .shown = "svc-***",
                  .name = "my-svc-1",
                  .shows = false},
        MatchCase{.label = "last_piece_not_at_the_end",
                  .shown = "a***b",
                  .name = "abbc",
                  .shows = false},
        MatchCase{.label = "four_stars_for_star_before",
                  .shown = "****",
                  .name = "*x",
                  .shows = true},
        MatchCase{.label = "four_stars_for_star_after",
                  .shown = "x****",
                  .name = "xy*",
                  .shows = true},
        MatchCase{.label = "two_stars_are_the_names",
                  .shown = "a**",
                  .name = "a**",
                  .shows = true},
        MatchCase{.label = "two_stars_hide_nothing",
                  .shown = "a**",
                  .name = "abc",
                  .shows = false},
        MatchCase{.label = "stars_of_its_own",
                  .shown = "demo-x***y",
                  .name = "demo-x***y",
                  .shows = true},
        MatchCase{.label = "several_runs",
                  .shown = "a***b***c",
                  .name = "a1b2b3c",
                  .shows = true},
        MatchCase{.label = "several_runs_overlap",
                  .shown = "ab***ba***ab",
                  .name = "abxbayab",
                  .shows = true},
        // Pieces that repeat themselves: each near match must fall back to
        // the shorter ones it holds, and to those alone.
        MatchCase{.label = "piece_after_a_near_match",
                  .shown = "x***aab***y",
                  .name = "x1aaab1y",
                  .shows = true},
        MatchCase{.label = "piece_only_nearly_there",
                  .shown = "x***aaabb***y",
                  .name = "x1aaabaabaabb1y",
                  .shows = false},
        MatchCase{.label = "piece_out_of_order",
                  .shown = "a***c***b",
                  .name = "a1b2c",
                  .shows = false},
        MatchCase{.label = "middle_piece_missing",
                  .shown = "a***x***c",
                  .name = "a1c",
                  .shows = false},
        MatchCase{.label = "middle_piece_without_a_hidden_character",
                  .shown = "a***b***c",
                  .name = "abxc",
                  .shows = false},
        MatchCase{.label = "last_piece_overlaps",
                  .shown = "ab***b",
                  .name = "abb",
                  .shows = false},
        MatchCase{.label = "caret_is_the_names",
                  .shown = "a^b",
                  .name = "a^b",
                  .shows = true},
        MatchCase{.label = "caret_notation_is_not_del",
                  .shown = "a^?b",
                  .name = "a\x7f"
                          "b",
                  .shows = false},
        // npm 11 writes U+0085 so.
        MatchCase{.label = "caret_notation_is_not_c1",
                  .shown = "a^Eb",
                  .name = "a\xc2\x85"
                          "b",
                  .shows = false},
        MatchCase{.label = "blanks_count",
                  .shown = " a***",
                  .name = "a1",
                  .shows = false},
        // npm writes the first part of each token it hides as "npm_".
        MatchCase{.label = "token",
                  .shown = "svc-npm_***",
                  .name = "svc-npm_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = true},
        MatchCase{.label = "token_npms",
                  .shown = "svc-npm_***",
                  .name = "svc-npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = true},
        MatchCase{.label = "token_upper_case",
                  .shown = "svc-npm_***",
                  .name = "svc-NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = true},
        MatchCase{.label = "token_mixed_case_npms",
                  .shown = "svc-npm_***",
                  .name = "svc-Npms_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = true},
        MatchCase{.label = "token_in_the_middle",
                  .shown = "a=npm_***-b",
                  .name = "a=NpmS_abcdefghijklmnopqrstuvwxyz0123456789ABCD-b",
                  .shows = true},
        MatchCase{.label = "token_36",
                  .shown = "npm_***",
                  .name = "NPM_abcdefghijklmnopqrstuvwxyz0123456789",
                  .shows = true},
        MatchCase{
            .label = "token_48",
            .shown = "npm_***",
            .name = "NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD01234567",
            .shows = true},
        // Not npm's token: the first part is the name's own.
        MatchCase{.label = "too_short_for_a_token",
                  .shown = "npm_***",
                  .name = "NPM_abcdefghijklmnopqrstuvwxyz012345678",
                  .shows = false},
        MatchCase{
            .label = "too_long_for_a_token",
            .shown = "npm_***",
            .name = "NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD012345678",
            .shows = false},
        MatchCase{.label = "token_inside_a_word",
                  .shown = "xnpm_***",
                  .name = "xNPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = false},
        MatchCase{.label = "token_followed_by_underscore",
                  .shown = "npm_***",
                  .name = "NPM_abcdefghijklmnopqrstuvwxyz0123456789ABCD_",
                  .shows = false},
        MatchCase{.label = "other_prefix",
                  .shown = "npm_***",
                  .name = "npx_abcdefghijklmnopqrstuvwxyz0123456789ABCD",
                  .shows = false},
        MatchCase{.label = "lower_case_npm_of_its_own",
                  .shown = "npm_***",
                  .name = "npm_x",
                  .shows = true},
        MatchCase{.label = "upper_case_npm_of_its_own",
                  .shown = "npm_***",
                  .name = "NPM_x",
                  .shows = false},
        // Backtracking over the runs would take on the order of 10^15 steps.
        MatchCase{.label = "crafted",
                  .shown =
                      [] {
                        std::string s;
                        for (int i = 0; i < 5000; ++i) {
                          s += "a***";
                        }
                        return s + "b";
                      }(),
                  .name = std::string(100000, 'a'),
                  .shows = false}),
    ByLabel());

struct TimeCase {
  const char* label;
  // Made in the test: GoogleTest builds every table in every test process.
  std::string (*shown)();
  std::string (*name)();
  bool shows;
};

class PackageNameShowsAsTimeTest : public testing::TestWithParam<TimeCase> {};

// Within kMatchDeadline, whatever the pieces: not quadratic in their length
// or their number.
TEST_P(PackageNameShowsAsTimeTest, IsLinear) {
  std::string shown = GetParam().shown();
  std::string name = GetParam().name();
  std::optional<bool> shows = showsAsInTime(shown, name);
  ASSERT_TRUE(shows.has_value())
      << "showsAs took over " << kMatchDeadline.count() << " s on a shown name"
      << " of " << shown.size() << " bytes and a name of " << name.size()
      << " bytes";
  EXPECT_EQ(shows, std::optional<bool>(GetParam().shows));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PackageNameShowsAsTimeTest,
    testing::Values(
        // Each place in the name's run of "a" starts kLong - 1 matching
        // characters.
        TimeCase{
            .label = "long_middle_piece",
            .shown =
                [] { return "x***" + std::string(kLong - 1, 'a') + "b***y"; },
            .name = [] { return "x" + std::string(2 * kLong, 'a') + "b1y"; },
            .shows = true},
        // "aab" repeated, then "aac": each place of the period in the name
        // starts a match that fails only at the "c", and the next overlaps it.
        TimeCase{
            .label = "self_repeating_piece",
            .shown =
                [] { return "x***" + repeated("aab", kLong / 3) + "aac***y"; },
            .name =
                [] { return "x1" + repeated("aab", 2 * kLong / 3) + "aac1y"; },
            .shows = true},
        // As many pieces as the name has characters to spare.
        TimeCase{
            .label = "many_pieces",
            .shown =
                [] { return "x" + repeated("***aab", kLong / 4) + "***y"; },
            .name = [] { return "x" + repeated("1aab", kLong / 4) + "1y"; },
            .shows = true}),
    ByLabel());

struct EntryCase {
  const char* label;
  std::string name;
  std::string entry;
};

class PackageNameEntryTest : public testing::TestWithParam<EntryCase> {};

TEST_P(PackageNameEntryTest, IsTrimmedAndHoldsNoControl) {
  EXPECT_EQ(entryName(GetParam().name), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PackageNameEntryTest,
    testing::Values(
        EntryCase{.label = "plain", .name = "web", .entry = "web"},
        EntryCase{.label = "blanks_around", .name = "  web ", .entry = "web"},
        EntryCase{.label = "blank_inside", .name = "a b", .entry = "a b"},
        EntryCase{.label = "equals_kept", .name = "a=b", .entry = "a=b"},
        EntryCase{.label = "utf8_kept",
                  .name = "caf\xc3\xa9\xc2\xa0x",
                  .entry = "caf\xc3\xa9\xc2\xa0x"},
        EntryCase{.label = "newline", .name = "a\nb", .entry = ""},
        EntryCase{.label = "tab_at_end", .name = "web\t", .entry = ""},
        EntryCase{.label = "escape", .name = "svc\x1b[1m", .entry = ""},
        EntryCase{.label = "del",
                  .name = "a\x7f"
                          "b",
                  .entry = ""},
        EntryCase{.label = "c1",
                  .name = "a\xc2\x85"
                          "b",
                  .entry = ""},
        EntryCase{.label = "c1_first",
                  .name = "a\xc2\x80"
                          "b",
                  .entry = ""},
        EntryCase{.label = "c1_last",
                  .name = "a\xc2\x9f"
                          "b",
                  .entry = ""},
        EntryCase{.label = "c2_at_end", .name = "a\xc2", .entry = "a\xc2"},
        EntryCase{.label = "empty", .name = "", .entry = ""}),
    ByLabel());

struct HiddenCase {
  const char* label;
  std::string shown;
  bool hidden;
};

class PackageNameMayBeHiddenTest : public testing::TestWithParam<HiddenCase> {};

TEST_P(PackageNameMayBeHiddenTest, OnlyStarsAndCaretsMayHide) {
  EXPECT_EQ(mayBeHidden(GetParam().shown), GetParam().hidden);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, PackageNameMayBeHiddenTest,
    testing::Values(
        HiddenCase{.label = "plain", .shown = "web", .hidden = false},
        HiddenCase{.label = "stars", .shown = "svc-***", .hidden = true},
        HiddenCase{.label = "two_stars", .shown = "a**b", .hidden = false},
        HiddenCase{.label = "caret", .shown = "a^?", .hidden = true},
        // npm 11 writes the C1 controls U+0080 to U+009F as ^@ to ^_.
        HiddenCase{
            .label = "caret_for_first_c1", .shown = "a^@b", .hidden = true},
        HiddenCase{.label = "caret_for_c1", .shown = "a^Eb", .hidden = true},
        HiddenCase{
            .label = "caret_for_last_c1", .shown = "a^_b", .hidden = true}),
    ByLabel());

}  // namespace
