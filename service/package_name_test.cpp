// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/package_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "service/test_util.h"

namespace {

using ::PrintTo;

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
        MatchCase{.label = "piece_out_of_order",
                  .shown = "a***c***b",
                  .name = "a1b2c",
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
        HiddenCase{.label = "caret", .shown = "a^?", .hidden = true}),
    ByLabel());

}  // namespace
