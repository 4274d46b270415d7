// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/split_data.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "service/name_lookup.h"

namespace {

// HOME when it is set, even to an empty text; otherwise the password
// database's entry for the user, as a shell does.
std::optional<std::string> homeDirectory() {
  if (const char* home = std::getenv("HOME")) {
    return std::string(home);
  }
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int err = 0;
  while ((err = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(),
                           &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// Only the tilde itself is replaced: "~alice" is not a user lookup.
void expandHome(std::string& loc) {
  if (loc.empty() || loc[0] != '~') {
    return;
  }
  if (std::optional<std::string> home = homeDirectory()) {
    loc.replace(0, 1, *home);
  }
}

}  // namespace

void splitData(std::string str, DATA& data) {
  // A line of whitespace has no words. Setting up a stream costs more than
  // all the rest of such a line's handling, and lists hold many of them.
  if (std::ranges::all_of(
          str, [](unsigned char c) { return std::isspace(c) != 0; })) {
    return;
  }
  std::istringstream ssin(std::move(str));
  // A word too long to hold must end the run, not pass for the line's end.
  ssin.exceptions(std::ios::badbit);
  std::string word;
  ssin >> data.loc;
  while (ssin >> word) {
    if (!data.script.empty()) {
      data.loc += ' ';
      data.loc += data.script;
    }
    data.script = std::move(word);
  }
  expandHome(data.loc);
  data.name = lookUpName(data.loc);
}
