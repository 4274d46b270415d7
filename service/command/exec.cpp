// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/exec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace {

struct PipeCloser {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

void trim(std::string& s) {
  auto notSpace = [](unsigned char c) { return std::isspace(c) == 0; };
  s.erase(s.begin(), std::ranges::find_if(s, notSpace));
  s.erase(std::ranges::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
}

}  // namespace

std::string exec(const char* cmd) {
  std::array<char, 128> buffer{};
  std::string result;
  std::unique_ptr<FILE, PipeCloser> pipe(popen(cmd, "r"));
  if (!pipe) {
    int err = errno;  // before the throw allocates
    throw std::system_error(err, std::generic_category(), "popen() failed!");
  }
  // Each piece that fgets reads (up to a newline, 127 bytes at most) is
  // appended as a C string, so output after a NUL byte is lost to the end of
  // its piece. What the lookups print holds none: npm's JSON string would
  // escape it, and an environment value ends before it.
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()),
                    pipe.get()) != nullptr) {
    result += buffer.data();
  }
  trim(result);
  return result;
}
