// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/package_name.h"

#include <gtest/gtest.h>

#include <string>

#include "service/test_util.h"

namespace {

using ::PrintTo;

struct JsonCase {
  const char* label;
  std::string output;  // what npm pkg get printed, as exec returns it
  std::string name;
};

class PackageNameJsonTest : public testing::TestWithParam<JsonCase> {};

// Only one JSON string is a name; anything else npm may print is not.
TEST_P(PackageNameJsonTest, NameIsTheOneStringPrinted) {
  EXPECT_EQ(packageName(GetParam().output), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackageNameJsonTest,
    testing::Values(
        JsonCase{.label = "string", .output = "\"web\"", .name = "web"},
        JsonCase{.label = "blanks_around_name",
                 .output = "\"  web \"",
                 .name = "web"},
        JsonCase{.label = "escapes",
                 .output = R"("a\"b\\c\/d")",
                 .name = R"(a"b\c/d)"},
        JsonCase{.label = "equals_kept", .output = "\"a=b\"", .name = "a=b"},
        JsonCase{.label = "utf8_kept",
                 .output = "\"caf\xc3\xa9\xc2\xa0x\"",
                 .name = "caf\xc3\xa9\xc2\xa0x"},
        JsonCase{.label = "control_escape", .output = R"("a\nb")", .name = ""},
        JsonCase{
            .label = "unicode_escape", .output = R"("\u0041")", .name = ""},
        JsonCase{.label = "escaped_closing_quote",
                 .output = R"("web\")",
                 .name = ""},
        JsonCase{.label = "unterminated", .output = "\"web", .name = ""},
        JsonCase{.label = "two_strings", .output = "\"a\" \"b\"", .name = ""},
        JsonCase{.label = "two_lines", .output = "\"a\"\n\"b\"", .name = ""},
        JsonCase{.label = "raw_tab_inside", .output = "\"a\tb\"", .name = ""},
        // npm before 11 prints DEL and the C1 controls as they stand.
        JsonCase{.label = "raw_del_inside",
                 .output = "\"a\x7f"
                           "b\"",
                 .name = ""},
        JsonCase{.label = "raw_c1_inside",
                 .output = "\"a\xc2\x85"
                           "b\"",
                 .name = ""},
        JsonCase{.label = "lone_quote", .output = "\"", .name = ""},
        JsonCase{.label = "empty_string", .output = "\"\"", .name = ""},
        JsonCase{.label = "empty_object", .output = "{}", .name = ""},
        JsonCase{.label = "workspace_object",
                 .output = "{\n  \"child\": \"child\"\n}",
                 .name = ""},
        JsonCase{.label = "error_object",
                 .output = "{\n  \"error\": {\n    \"code\": \"ENOENT\"\n"
                           "  }\n}",
                 .name = ""},
        JsonCase{.label = "usage_text",
                 .output = "Usage: npm <command>\n\nwhere <command> is "
                           "one of:\n    access, adduser",
                 .name = ""},
        JsonCase{.label = "bare_word", .output = "web", .name = ""},
        JsonCase{.label = "nothing", .output = "", .name = ""}),
    ByLabel());

struct RewrittenCase {
  const char* label;
  std::string name;
  bool rewritten;
};

class PackageNameRewrittenTest : public testing::TestWithParam<RewrittenCase> {
};

// npm's filter writes "***"; its caret notation starts with "^". A lone "*"
// or "**" is no mark of either.
TEST_P(PackageNameRewrittenTest, TellsTheMarksOfNpmsRewriting) {
  EXPECT_EQ(mayBeRewritten(GetParam().name), GetParam().rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PackageNameRewrittenTest,
    testing::Values(
        RewrittenCase{.label = "plain", .name = "web", .rewritten = false},
        RewrittenCase{.label = "stars", .name = "a**b*", .rewritten = false},
        RewrittenCase{
            .label = "filtered", .name = "svc-***", .rewritten = true},
        RewrittenCase{
            .label = "filtered_whole", .name = "***", .rewritten = true},
        RewrittenCase{
            .label = "caret_notation", .name = "a^?b", .rewritten = true},
        RewrittenCase{.label = "caret", .name = "a^b", .rewritten = true}),
    ByLabel());

struct RawCase {
  const char* label;
  std::string output;  // what the command printed, as exec returns it
  std::string name;
};

class PackageNameRawTest : public testing::TestWithParam<RawCase> {};

// The name as it stands, but none with a control character.
TEST_P(PackageNameRawTest, NameIsTheLineAsItStands) {
  EXPECT_EQ(rawPackageName(GetParam().output), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PackageNameRawTest,
    testing::Values(
        RawCase{.label = "plain",
                .output = "svc-123e4567-e89b-12d3-a456-426614174000",
                .name = "svc-123e4567-e89b-12d3-a456-426614174000"},
        RawCase{.label = "stars_kept", .output = "a***b", .name = "a***b"},
        RawCase{.label = "caret_kept", .output = "a^?b", .name = "a^?b"},
        RawCase{.label = "quotes_kept", .output = "\"a\"", .name = "\"a\""},
        RawCase{.label = "utf8_kept",
                .output = "caf\xc3\xa9\xc2\xa0x",
                .name = "caf\xc3\xa9\xc2\xa0x"},
        RawCase{.label = "two_lines", .output = "a\nb", .name = ""},
        RawCase{.label = "tab_inside", .output = "a\tb", .name = ""},
        RawCase{.label = "del_inside",
                .output = "a\x7f"
                          "b",
                .name = ""},
        RawCase{.label = "c1_first",
                .output = "\xc2\x80"
                          "b",
                .name = ""},
        RawCase{.label = "c1_last", .output = "a\xc2\x9f", .name = ""},
        RawCase{.label = "nothing", .output = "", .name = ""}),
    ByLabel());

}  // namespace
