// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/loadfile.h"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <istream>
#include <string>
#include <system_error>
#include <utility>

#include "service/input_file.h"
#include "service/read_line.h"
#include "service/split_data.h"

void loadfile(std::vector<DATA>& scripts) {
  // Close-on-exec, so no lookup can read the list or move its offset.
  InputFile file("scripts");
  std::istream infile(&file);
  // A line too long to hold must end the run, not pass for the end of the
  // list: getline would swallow the bad_alloc and set badbit. A read error
  // ends the reading like the end of the list, and is reported below.
  infile.exceptions(std::ios::badbit);
  std::string line;
  // 64 bits: a file longer than 2^31 - 1 lines must not overflow the count.
  std::int64_t linenum = 0;
  int writeError = 0;
  while (readLine(infile, line)) {
    // A line that a read error cut off before its newline is not a line of
    // the list: its fragment could name a directory the list never names.
    if (infile.eof() && file.error() != 0) {
      break;
    }
    ++linenum;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    DATA data;
    splitData(line, data);
    if (data.loc.empty()) {
      errno = 0;
      // Flushed at once, so that each warning is out before the next lookup
      // starts (and a lost one is seen here).
      std::cout << "WARNING: skipping line " << linenum
                << std::endl;  // NOLINT(performance-avoid-endl)
      if (!std::cout && writeError == 0) {
        writeError = errno != 0 ? errno : EIO;
      }
      continue;
    }
    scripts.push_back(std::move(data));
  }
  // A list cut short by a read error must not pass for a whole one. The
  // lines before the error have been handled like any others.
  if (file.error() != 0) {
    throw std::system_error(file.error(), std::generic_category(),
                            "read error on scripts");
  }
  // The warnings are the run's only output: losing one is a failure, but
  // only once the whole list has been read.
  if (writeError != 0) {
    throw std::system_error(writeError, std::generic_category(),
                            "write error on standard output");
  }
}
