// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/read_line.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ReadLine, GivesEachLineThenTheEnd) {
  std::istringstream in("a\n\nb");
  std::vector<std::string> lines;
  std::string line;
  while (readLine(in, line)) {
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b"}));
}

// getline stops so at a string's max_size(), a gigabyte on 32-bit systems,
// with more of the list to come: that is no end of the list.
TEST(ReadLine, StreamThatFailsShortOfItsEndThrows) {
  std::istringstream in("a\nb\n");
  std::string line;
  ASSERT_TRUE(readLine(in, line));
  in.setstate(std::ios::failbit);
  EXPECT_THROW(readLine(in, line), std::bad_alloc);
}

}  // namespace
