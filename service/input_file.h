// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_INPUT_FILE_H_
#define SERVICE_INPUT_FILE_H_

#include <streambuf>
#include <vector>

// A read-only stream buffer over a file that is opened close-on-exec, so that
// no child process inherits the descriptor or shares its offset. A file that
// cannot be opened, or that is a directory, reads as empty. A read error ends
// the input like its end, and error() then holds its errno.
class InputFile : public std::streambuf {
 public:
  explicit InputFile(const char* path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

#endif  // SERVICE_INPUT_FILE_H_
