// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// A library that the tests preload into the program (LD_PRELOAD) to make a
// read of a regular file fail as a failing disk or file system would. read(2)
// of the file that READ_ERROR_FILE names hands over its first
// READ_ERROR_AFTER bytes, then fails with errno READ_ERROR_ERRNO; the first
// failure creates the file READ_ERROR_INJECTED, so that a test can tell that
// the library took effect. Every other read passes through.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, std::size_t);

// Whether fd is open on the file that READ_ERROR_FILE names.
bool isTarget(int fd) {
  const char* path = std::getenv("READ_ERROR_FILE");
  struct stat target = {};
  struct stat file = {};
  return path != nullptr && stat(path, &target) == 0 && fstat(fd, &file) == 0 &&
         S_ISREG(file.st_mode) && file.st_dev == target.st_dev &&
         file.st_ino == target.st_ino;
}

std::size_t numberFrom(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

void markInjected() {
  if (const char* mark = std::getenv("READ_ERROR_INJECTED")) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    }
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, std::size_t nbytes) {
  static const auto real =
      reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  static std::size_t given = 0;
  if (!isTarget(fd)) {
    return real(fd, buf, nbytes);
  }
  std::size_t after = numberFrom("READ_ERROR_AFTER");
  if (given >= after) {
    markInjected();
    errno = static_cast<int>(numberFrom("READ_ERROR_ERRNO"));
    return -1;
  }
  ssize_t got = real(fd, buf, std::min(nbytes, after - given));
  if (got > 0) {
    given += static_cast<std::size_t>(got);
  }
  return got;
}

// A fortified build calls this in place of read where it knows the buffer's
// size.
extern "C" ssize_t __read_chk(  // NOLINT(bugprone-reserved-identifier)
    int fd, void* buf, std::size_t count, std::size_t /*size*/) {
  return read(fd, buf, count);
}
