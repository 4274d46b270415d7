// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_POSIX_FILE_H_
#define SERVICE_POSIX_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

// A file descriptor's one owner, which closes it at scope end; -1 owns none.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// open(2) of an existing path with flags, tried again while a signal
// interrupts it: the descriptor, or none with errno set.
FileDescriptor openRetrying(const char* path, int flags);

// read(2), tried again while a signal interrupts it.
ssize_t readRetrying(int fd, char* buffer, std::size_t size);

// Whether path, links followed, is a file of type (S_IFREG, S_IFDIR).
bool isFileOfType(const std::string& path, mode_t type);

#endif  // SERVICE_POSIX_FILE_H_
