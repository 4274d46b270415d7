// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The floors that bench/run measures the program against, built by it:
//   floor warn F    reads F line by line with std::getline and writes, with
//                   one write(2) each, a warning for each line of whitespace
//                   only (not empty, no leading "#"), numbered by line;
//   floor read F    reads F line by line with std::getline and drops it.
// Both do the least that the program must do for figures a and b.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  bool warn = argc == 3 && std::strcmp(argv[1], "warn") == 0;
  if (argc != 3 || (!warn && std::strcmp(argv[1], "read") != 0)) {
    std::fprintf(stderr, "usage: floor warn FILE | floor read FILE\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::perror(argv[2]);
    return 1;
  }
  std::string line;
  long count = 0;
  char text[64];
  while (std::getline(in, line)) {
    ++count;
    if (!warn || line.empty() || line[0] == '#' ||
        !std::all_of(line.begin(), line.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; })) {
      continue;
    }
    int n =
        std::snprintf(text, sizeof text, "WARNING: skipping line %ld\n", count);
    if (write(STDOUT_FILENO, text, static_cast<size_t>(n)) != n) {
      return 1;
    }
  }
  return in.bad() ? 1 : 0;
}
