// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "service/test_util.h"

namespace {

using ::PrintTo;

// U+FFFD as UTF-8.
#define FFFD "\xef\xbf\xbd"

// One row of the decoding table: the bytes handed to decodedAsNode and the exact bytes it must
// return. The label meets Labelled, so a failure prints it, and ByLabel makes it the end of the
// test's name; GoogleTest therefore needs it unique in the table and made of letters, digits and
// underscores.
struct DecodeCase {
  const char* label;
  // Built from a C string literal, so a NUL byte in a row would cut the input short there.
  std::string bytes;
  std::string decoded;
};

class Utf8Test : public testing::TestWithParam<DecodeCase> {};

// As Node.js reads a file: each ill-formed sequence, as long as it could
// still have been completed, or else one byte, is one U+FFFD.
TEST_P(Utf8Test, IllFormedSequencesBecomeOneReplacementEach) {
  // Compares length and bytes, so a replacement too many or too few fails as surely as a wrong
  // byte.
  EXPECT_EQ(decodedAsNode(GetParam().bytes), GetParam().decoded);
}

// A literal is split where a hex digit follows an escape, since "\xffb" would read as one escape.
// In "surrogate", ED allows only 80 to 9F next, so A0 ends the sequence after one byte; A0 and 80
// cannot lead either, which gives three replacements. In "cut_three_bytes", E2 82 is a valid
// start, so both bytes give one replacement and "a" is decoded afresh.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Test,
    testing::Values(
        DecodeCase{.label = "ascii", .bytes = "web", .decoded = "web"},
        DecodeCase{
            .label = "well_formed",
            .bytes = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
            .decoded = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        DecodeCase{.label = "bom_kept",
                   .bytes = "\xef\xbb\xbf{}",
                   .decoded = "\xef\xbb\xbf{}"},
        DecodeCase{.label = "ff",
                   .bytes = "a\xff"
                            "b",
                   .decoded = "a" FFFD "b"},
        DecodeCase{.label = "lone_continuation",
                   .bytes = "a\x80\xbf",
                   .decoded = "a" FFFD FFFD},
        DecodeCase{.label = "overlong_two_bytes",
                   .bytes = "\xc0\xaf",
                   .decoded = FFFD FFFD},
        DecodeCase{.label = "overlong_three_bytes",
                   .bytes = "\xe0\x80\xaf",
                   .decoded = FFFD FFFD FFFD},
        DecodeCase{.label = "surrogate",
                   .bytes = "\xed\xa0\x80",
                   .decoded = FFFD FFFD FFFD},
        DecodeCase{.label = "past_the_last_code_point",
                   .bytes = "\xf4\x90\x80\x80",
                   .decoded = FFFD FFFD FFFD FFFD},
        DecodeCase{.label = "f5", .bytes = "\xf5\x80", .decoded = FFFD FFFD},
        // The start of a sequence that could have been completed is one.
        DecodeCase{.label = "cut_three_bytes",
                   .bytes = "\xe2\x82"
                            "a",
                   .decoded = FFFD "a"},
        DecodeCase{.label = "cut_four_bytes",
                   .bytes = "\xf0\x9f\x98"
                            "a",
                   .decoded = FFFD "a"},
        DecodeCase{.label = "cut_at_the_end",
                   .bytes = "a\xf0\x9f\x98",
                   .decoded = "a" FFFD},
        DecodeCase{.label = "lead_after_lead",
                   .bytes = "\xe2\xc3\xa9",
                   .decoded = FFFD "\xc3\xa9"},
        DecodeCase{.label = "quote_after_a_cut",
                   .bytes = "\"\xc3\"",
                   .decoded = "\"" FFFD "\""}),
    ByLabel());

#undef FFFD

}  // namespace
