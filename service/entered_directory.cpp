// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/entered_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool isDirectory(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool sameFile(const char* a, const char* b) {
  struct stat first = {};
  struct stat second = {};
  return stat(a, &first) == 0 && stat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// bash's canonical form of an absolute path: "." and empty names dropped,
// each ".." taking the name before it away, where the path so far must be a
// directory; the result must be one too. A leading "//" stays.
std::optional<std::string> canonical(const std::string& path) {
  bool doubleSlash =
      path.starts_with("//") && (path.size() == 2 || path[2] != '/');
  std::string result = doubleSlash ? "//" : "/";
  const std::size_t root = result.size();
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) {
      end = path.size();
    }
    std::string_view name(path.data() + at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") {
      continue;
    }
    if (name == "..") {
      if (result.size() > root) {
        if (!isDirectory(result)) {
          return std::nullopt;
        }
        result.resize(std::max(result.rfind('/'), root));
      }
      continue;
    }
    if (result.size() > root) {
      result += '/';
    }
    result += name;
  }
  if (!isDirectory(result)) {
    return std::nullopt;
  }
  return result;
}

// bash's logical working directory: PWD when it names this directory,
// otherwise the physical one.
std::optional<std::string> logicalCwd() {
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/' && sameFile(pwd, ".")) {
    if (std::optional<std::string> clean = canonical(pwd)) {
      return clean;
    }
  }
  std::error_code error;
  std::string cwd = std::filesystem::current_path(error).string();
  if (error) {
    return std::nullopt;
  }
  return cwd;
}

std::optional<std::string> physical(const std::string& path) {
  std::error_code error;
  std::string real = std::filesystem::canonical(path, error).string();
  if (error || !isDirectory(real) || access(real.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return real;
}

}  // namespace

std::optional<std::string> enteredDirectory(const std::string& dir) {
  std::string absolute = dir;
  if (!dir.starts_with('/')) {
    std::optional<std::string> cwd = logicalCwd();
    if (!cwd) {
      return physical(dir);
    }
    absolute = *cwd + (cwd->ends_with('/') ? "" : "/") + dir;
  }
  std::optional<std::string> clean = canonical(absolute);
  if (std::optional<std::string> entered =
          physical(clean ? *clean : absolute)) {
    return entered;
  }
  return physical(dir);
}
