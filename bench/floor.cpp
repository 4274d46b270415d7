// The floors that bench/run measures the program against, built by it:
//   floor write N   writes, with one write(2) each, the warnings that a list
//                   of N lines by thirds (comment, empty, blank) gives;
//   floor read F    reads F line by line with std::getline and drops it.
// Both do the least that the program must do for figures a and b.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor write N | floor read FILE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "write") == 0) {
    long lines = std::strtol(argv[2], nullptr, 10);
    char text[64];
    for (long i = 2; i < lines; i += 3) {
      int n = std::snprintf(text, sizeof text, "WARNING: skipping line %ld\n",
                            i + 1);
      if (write(STDOUT_FILENO, text, static_cast<size_t>(n)) != n) {
        return 1;
      }
    }
    return 0;
  }
  std::ifstream in(argv[2]);
  std::string line;
  long count = 0;
  while (std::getline(in, line)) {
    ++count;
  }
  return count >= 0 ? 0 : 1;
}
