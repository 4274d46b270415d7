// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/search_path.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

std::optional<std::string> workingDirectory() {
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error || cwd.find(':') != std::string::npos) {
    return std::nullopt;
  }
  return cwd;
}

}  // namespace

void anchorSearchPath() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) {
    return;
  }
  std::string_view path(value);
  std::optional<std::string> cwd;
  bool cwdKnown = false;
  std::string anchored;
  bool changed = false;
  bool first = true;
  while (true) {
    std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    if (entry.starts_with('/')) {
      anchored += first ? "" : ":";
      anchored += entry;
      first = false;
    } else {
      changed = true;
      if (!cwdKnown) {
        cwd = workingDirectory();
        cwdKnown = true;
      }
      if (cwd) {
        anchored += first ? "" : ":";
        // An empty entry is the working directory itself.
        anchored += entry.empty() ? *cwd : *cwd + "/" + std::string(entry);
        first = false;
      }
    }
    if (colon == std::string_view::npos) {
      break;
    }
    path.remove_prefix(colon + 1);
  }
  if (!changed) {
    return;
  }
  // An empty PATH would search the working directory: with nothing left,
  // the shell's own default list is the user's meaning.
  if (first) {
    unsetenv("PATH");
  } else {
    setenv("PATH", anchored.c_str(), 1);
  }
}
