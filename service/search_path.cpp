// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/search_path.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

std::optional<std::string> workingDirectory() {
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error || cwd.find(':') != std::string::npos) {
    return std::nullopt;
  }
  return cwd;
}

// A relative entry, or an empty one, which names the working directory. bash
// expands a leading "~" from HOME, which the lookup's cd leaves as it is.
bool isRelative(std::string_view entry) {
  return !entry.starts_with('/') && !entry.starts_with('~');
}

// The system's own search path, which names no working directory.
std::string systemSearchPath() {
  std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) {
    return "/bin:/usr/bin";
  }
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

std::vector<std::string_view> entriesOf(std::string_view path) {
  std::vector<std::string_view> entries;
  for (std::size_t colon; (colon = path.find(':')) != std::string_view::npos;
       path.remove_prefix(colon + 1)) {
    entries.push_back(path.substr(0, colon));
  }
  entries.push_back(path);
  return entries;
}

}  // namespace

void anchorSearchPath() {
  // Unset, bash would search its own list, which ends in ".".
  const char* value = std::getenv("PATH");
  if (value == nullptr) {
    setenv("PATH", systemSearchPath().c_str(), 1);
    return;
  }
  std::vector<std::string_view> entries = entriesOf(value);
  if (std::ranges::none_of(entries, isRelative)) {
    return;
  }
  std::optional<std::string> cwd = workingDirectory();
  std::string anchored;
  for (std::string_view entry : entries) {
    std::string full;
    if (!isRelative(entry)) {
      full = entry;
    } else if (cwd) {
      full = entry.empty() ? *cwd : *cwd + "/" + std::string(entry);
    } else {
      continue;
    }
    anchored += anchored.empty() ? "" : ":";
    anchored += full;
  }
  // An empty PATH would search the working directory.
  setenv("PATH",
         anchored.empty() ? systemSearchPath().c_str() : anchored.c_str(), 1);
}
