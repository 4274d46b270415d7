// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

}  // namespace

InputFile::InputFile(const char* path)
    : fd_(open(path, O_RDONLY | O_CLOEXEC)), buffer_(kBufferSize) {
  // A directory is a list that cannot be read, as a missing one is. It is
  // told by its type: a file's read may fail with EISDIR too (a FUSE file
  // system or a driver can say so), and that must not pass for the end.
  struct stat status = {};
  if (fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd_);
    fd_ = -1;
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

InputFile::int_type InputFile::underflow() {
  if (fd_ < 0 || error_ != 0) {
    return traits_type::eof();
  }
  ssize_t got = 0;
  do {
    got = read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  // Any failure, even on the first read, may have cut the list short.
  if (got < 0) {
    error_ = errno;
  }
  if (got <= 0) {
    return traits_type::eof();
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}
