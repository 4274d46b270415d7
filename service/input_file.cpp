// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

#include "service/posix_file.h"

// A list may be larger than 2 GiB, or lie on a file system with 64-bit
// inode numbers, also on 32-bit systems.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

// A file that is not there, or not the user's to read, is a list left out.
// Any other failure, a device's or a want of resources, must not pass for
// an empty list.
bool isAbsent(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENXIO:  // a socket
      return true;
    default:
      return false;
  }
}

[[noreturn]] void throwCannotOpen(int err, const char* path) {
  throw std::system_error(err, std::generic_category(),
                          std::string("cannot open ") + path);
}

FileDescriptor openList(const char* path) {
  FileDescriptor file = openRetrying(path, O_RDONLY | O_CLOEXEC);
  if (file.get() < 0) {
    if (isAbsent(errno)) {
      return file;
    }
    throwCannotOpen(errno, path);
  }
  // A directory is a list that cannot be read, as a missing one is. It is
  // told by its type: a file's read may fail with EISDIR too (a FUSE file
  // system or a driver can say so), and that must not pass for the end.
  struct stat status = {};
  if (fstat(file.get(), &status) != 0) {
    throwCannotOpen(errno, path);
  }
  if (S_ISDIR(status.st_mode)) {
    return FileDescriptor();
  }
  return file;
}

}  // namespace

InputFile::InputFile(const char* path)
    : buffer_(kBufferSize), fd_(openList(path)) {}

InputFile::int_type InputFile::underflow() {
  if (fd_.get() < 0 || error_ != 0) {
    return traits_type::eof();
  }
  ssize_t got = readRetrying(fd_.get(), buffer_.data(), buffer_.size());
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
