#include "service/loadfile.h"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <istream>
#include <string>
#include <system_error>
#include <utility>

#include "service/input_file.h"
#include "service/split_data.h"

void loadfile(std::vector<DATA>& scripts) {
  InputFile file("scripts");
  std::istream infile(&file);
  // A line too long to hold must end the run, not pass for the end of the
  // list: getline would swallow the bad_alloc and set badbit. A read error
  // still ends the list like its end.
  infile.exceptions(std::ios::badbit);
  std::string line;
  // 64 bits: a file longer than 2^31 - 1 lines must not overflow the count.
  std::int64_t linenum = 0;
  int writeError = 0;
  while (std::getline(infile, line)) {
    ++linenum;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    DATA data;
    splitData(line, data);
    if (data.loc.empty()) {
      errno = 0;
      std::cout << "WARNING: skipping line " << linenum << std::endl;
      if (!std::cout && writeError == 0) {
        writeError = errno != 0 ? errno : EIO;
      }
      continue;
    }
    scripts.push_back(std::move(data));
  }
  // The warnings are the run's only output: losing one is a failure, but
  // only once the whole list has been read.
  if (writeError != 0) {
    throw std::system_error(writeError, std::generic_category(),
                            "write error on standard output");
  }
}
