#include "service/loadfile.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "service/split_data.h"

void loadfile(std::vector<DATA>& scripts) {
  std::ifstream infile("scripts");
  std::string line;
  // 64 bits: a file longer than 2^31 - 1 lines must not overflow the count.
  std::int64_t linenum = 0;
  while (std::getline(infile, line)) {
    ++linenum;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    DATA data;
    splitData(line, data);
    if (data.loc.empty()) {
      std::cout << "WARNING: skipping line " << linenum << std::endl;
      continue;
    }
    scripts.push_back(std::move(data));
  }
}
