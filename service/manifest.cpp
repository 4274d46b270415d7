// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

bool isA(const std::string& path, mode_t type) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

 private:
  int fd_;
};

std::nullopt_t unreadable(const std::string& path, const char* why) {
  std::cerr << "service-list: cannot read the manifest " << path << ": " << why
            << '\n';
  return std::nullopt;
}

// At most kMaxManifestBytes of a regular file, or nullopt with the reason.
std::optional<std::string> readManifest(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once, and is then refused for its type.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  Fd file(fd);
  struct stat status = {};
  if (fd < 0 || fstat(fd, &status) != 0) {
    return unreadable(path, std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode)) {
    return unreadable(path, "not a regular file");
  }
  std::string text;
  std::size_t got = 0;
  // One byte over the limit tells a file that is too large; the size that
  // fstat gave may have changed since.
  text.resize(std::min<std::size_t>(
      kMaxManifestBytes + 1, static_cast<std::size_t>(status.st_size) + 1));
  while (true) {
    if (got == text.size()) {
      if (got > kMaxManifestBytes) {
        return unreadable(path, "larger than 16 MiB");
      }
      text.resize(std::min(kMaxManifestBytes + 1, got * 2));
    }
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return unreadable(path, std::strerror(errno));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::optional<std::string> manifestPath(const std::string& dir) {
  std::string at = dir;
  while (true) {
    std::string base = at == "/" ? "" : at;
    if (isA(base + "/package.json", S_IFREG)) {
      return base + "/package.json";
    }
    if (isA(base + "/node_modules", S_IFDIR) || at == "/" || at.empty()) {
      return std::nullopt;
    }
    std::size_t slash = at.rfind('/');
    at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
  }
}

std::optional<std::string> manifestName(const std::string& path) {
  std::optional<std::string> text = readManifest(path);
  if (!text) {
    return std::nullopt;
  }
  using nlohmann::json;
  // Only the top-level name is kept, so a large manifest takes no more
  // memory than its text.
  json::parser_callback_t onlyName = [](int depth, json::parse_event_t event,
                                        json& parsed) {
    return event != json::parse_event_t::key || depth != 1 || parsed == "name";
  };
  json manifest = json::parse(*text, onlyName, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) {
    return unreadable(path, "not JSON");
  }
  if (!manifest.is_object() || !manifest.contains("name") ||
      !manifest["name"].is_string()) {
    return std::nullopt;
  }
  return manifest["name"].get<std::string>();
}
