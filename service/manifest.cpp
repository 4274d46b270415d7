// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "service/posix_file.h"
#include "service/utf8.h"

namespace {

std::nullopt_t unreadable(const std::string& path, const char* why) {
  std::cerr << "service-list: cannot read the manifest " << path << ": " << why
            << '\n';
  return std::nullopt;
}

// At most kMaxManifestBytes of a regular file, or nullopt with the reason.
std::optional<std::string> readManifest(const std::string& path) {
  // O_NONBLOCK: a FIFO opens at once, and is then refused for its type.
  FileDescriptor file =
      openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status = {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0) {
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
    ssize_t n = readRetrying(file.get(), text.data() + got, text.size() - got);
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

// Keeps nothing of the manifest but the top-level name, whatever its size
// and nesting: a string of the last "name" of the top-level object, nullopt
// if that is not a string or there is none.
class TopLevelName {
 public:
  using json = nlohmann::json;

  std::optional<std::string> name;

  bool null() { return other(); }
  bool boolean(bool /*unused*/) { return other(); }
  bool number_integer(json::number_integer_t /*unused*/) { return other(); }
  bool number_unsigned(json::number_unsigned_t /*unused*/) { return other(); }
  bool number_float(json::number_float_t /*unused*/,
                    const json::string_t& /*unused*/) {
    return other();
  }
  bool string(json::string_t& text) {
    if (isName_) {
      name = std::move(text);
      isName_ = false;
    }
    return true;
  }
  // Not a JSON value; later versions of the library ask for it.
  template <typename Binary>
  bool binary(Binary& /*unused*/) {
    return other();
  }
  bool start_object(std::size_t /*unused*/) { return open(); }
  bool start_array(std::size_t /*unused*/) { return open(); }
  // Only an object's members have keys: at depth 1, the top-level object's.
  bool key(json::string_t& text) {
    isName_ = depth_ == 1 && text == "name";
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  template <typename Exception>
  bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                   const Exception& /*unused*/) {
    return false;
  }

 private:
  // A value that is not a string: a name no longer.
  bool other() {
    if (isName_) {
      name.reset();
      isName_ = false;
    }
    return true;
  }
  bool open() {
    ++depth_;
    return other();
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool isName_ = false;
};

}  // namespace

std::optional<std::string> manifestPath(const std::string& dir) {
  std::string at = dir;
  while (true) {
    std::string base = at == "/" ? "" : at;
    if (isFileOfType(base + "/package.json", S_IFREG)) {
      return base + "/package.json";
    }
    if (isFileOfType(base + "/node_modules", S_IFDIR) || at == "/" ||
        at.empty()) {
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
  TopLevelName found;
  if (!nlohmann::json::sax_parse(decodedAsNode(std::move(*text)), &found)) {
    return unreadable(path, "not JSON");
  }
  return found.name;
}
