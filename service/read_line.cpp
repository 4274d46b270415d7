// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/read_line.h"

#include <new>

bool readLine(std::istream& in, std::string& line) {
  if (std::getline(in, line)) {
    return true;
  }
  // getline fails without reaching the end only where the line would not
  // fit: the rest of the list must not pass for its end.
  if (!in.eof()) {
    throw std::bad_alloc();
  }
  return false;
}
