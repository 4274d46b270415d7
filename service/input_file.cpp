#include "service/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

}  // namespace

InputFile::InputFile(const char* path)
    : fd_(open(path, O_RDONLY | O_CLOEXEC)), buffer_(kBufferSize) {}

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
  // A directory is a list that cannot be read, as a missing one is; any
  // other failure, even on the first read, may have cut the list short.
  if (got < 0 && errno != EISDIR) {
    error_ = errno;
  }
  if (got <= 0) {
    return traits_type::eof();
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}
