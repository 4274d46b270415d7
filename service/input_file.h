// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_INPUT_FILE_H_
#define SERVICE_INPUT_FILE_H_

#include <streambuf>
#include <vector>

#include "service/posix_file.h"

// A read-only stream buffer over a file that is opened close-on-exec, so that
// no child process inherits the descriptor or shares its offset. A file that
// is not there or not the user's to read (ENOENT, ENOTDIR, EACCES, EPERM,
// ELOOP, ENXIO), or that is a directory, reads as empty; any other failure to
// open it throws std::system_error ("cannot open PATH"). A read error ends
// the input like its end, and error() then holds its errno.
class InputFile : public std::streambuf {
 public:
  explicit InputFile(const char* path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  std::vector<char> buffer_;  // before fd_: its allocation may throw
  FileDescriptor fd_;
  int error_ = 0;
};

#endif  // SERVICE_INPUT_FILE_H_
