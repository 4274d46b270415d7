// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// A library that the tests preload into the program (LD_PRELOAD) to make it
// meet what a failing disk, a starved system or an odd parent would give it.
// When loaded it creates the file PRELOAD_LOADED, so that a test can tell a
// library that was never loaded from one that saw nothing to do. Then:
// - PRELOAD_CLEAR_ENVIRONMENT set: it clears the environment (environ null).
// - PRELOAD_FILE names a file: open(2) of it fails with errno
//   PRELOAD_OPEN_ERRNO (EINTR only once, as a signal would); fstat(2) of it
//   fails with errno PRELOAD_FSTAT_ERRNO; read(2) of it hands over its first
//   PRELOAD_READ_AFTER bytes, then fails with errno PRELOAD_READ_ERRNO. Each
//   failure creates the file PRELOAD_INJECTED.
// Everything else passes through.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using ReadFunction = ssize_t (*)(int, void*, std::size_t);
using FstatFunction = int (*)(int, struct stat*);
using Fstat64Function = int (*)(int, struct stat64*);

// The library's own calls go to the real functions: its wrappers would
// inject their failures there too.
int realFstat64(int fd, struct stat64* status) {
  static const auto real =
      reinterpret_cast<Fstat64Function>(dlsym(RTLD_NEXT, "fstat64"));
  return real(fd, status);
}

// Creates the file that variable names, if it names one.
void touch(const char* variable) {
  if (const char* path = std::getenv(variable)) {
    auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
    int fd = real(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
    }
  }
}

std::size_t numberFrom(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

// The errno that variable asks for, if status is that of the file that
// PRELOAD_FILE names; otherwise 0.
int errorFor(const char* variable, const struct stat64& status) {
  auto error = static_cast<int>(numberFrom(variable));
  const char* path = std::getenv("PRELOAD_FILE");
  struct stat64 target = {};
  if (error == 0 || path == nullptr || stat64(path, &target) != 0 ||
      !S_ISREG(status.st_mode) || status.st_dev != target.st_dev ||
      status.st_ino != target.st_ino) {
    return 0;
  }
  return error;
}

// Sets errno to error and marks that a failure was injected.
int fail(int error) {
  touch("PRELOAD_INJECTED");
  errno = error;
  return -1;
}

int openWith(OpenFunction real, const char* path, int flags, mode_t mode) {
  static bool interrupted = false;
  struct stat64 status = {};
  int error =
      stat64(path, &status) == 0 ? errorFor("PRELOAD_OPEN_ERRNO", status) : 0;
  if (error != 0 && (error != EINTR || !interrupted)) {
    interrupted = true;
    return fail(error);
  }
  return real(path, flags, mode);
}

// The errno that variable asks for, if fd is open on the file that
// PRELOAD_FILE names; otherwise 0.
int errorForFd(const char* variable, int fd) {
  struct stat64 status = {};
  return realFstat64(fd, &status) == 0 ? errorFor(variable, status) : 0;
}

__attribute__((constructor)) void loaded() {
  touch("PRELOAD_LOADED");
  if (std::getenv("PRELOAD_CLEAR_ENVIRONMENT") != nullptr) {
    clearenv();
  }
}

}  // namespace

// Both names, in one body: a 32-bit program built with 64-bit file offsets
// calls open64. The mode is there only for the flags that create a file.
#define PRELOAD_OPEN(name)                                               \
  extern "C" int name(const char* path, int flags, ...) {                \
    static const auto real =                                             \
        reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, #name));         \
    va_list args;                                                        \
    va_start(args, flags);                                               \
    mode_t mode =                                                        \
        (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0; \
    va_end(args);                                                        \
    return openWith(real, path, flags, mode);                            \
  }
// glibc names the parameters __file and __oflag.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
PRELOAD_OPEN(open)
PRELOAD_OPEN(open64)
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

// Both names: glibc 2.33 and later export each, and which one a program calls
// depends on its architecture and file offset size.
extern "C" int fstat(int fd, struct stat* buf) noexcept {
  static const auto real =
      reinterpret_cast<FstatFunction>(dlsym(RTLD_NEXT, "fstat"));
  int error = errorForFd("PRELOAD_FSTAT_ERRNO", fd);
  return error != 0 ? fail(error) : real(fd, buf);
}

extern "C" int fstat64(int fd, struct stat64* buf) noexcept {
  int error = errorForFd("PRELOAD_FSTAT_ERRNO", fd);
  return error != 0 ? fail(error) : realFstat64(fd, buf);
}

extern "C" ssize_t read(int fd, void* buf, std::size_t nbytes) {
  static const auto real =
      reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  static std::size_t given = 0;
  int error = errorForFd("PRELOAD_READ_ERRNO", fd);
  if (error == 0) {
    return real(fd, buf, nbytes);
  }
  std::size_t after = numberFrom("PRELOAD_READ_AFTER");
  if (given >= after) {
    return fail(error);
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
