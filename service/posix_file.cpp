// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

FileDescriptor openRetrying(const char* path, int flags) {
  int fd = -1;
  // The mode, which no flag here uses, keeps a fortified open calling
  // open(2) itself, as it does for flags it knows at compile time.
  do {
    fd = open(path, flags, 0);
  } while (fd < 0 && errno == EINTR);
  return FileDescriptor(fd);
}

ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
  ssize_t got = 0;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool isFileOfType(const std::string& path, mode_t type) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}
