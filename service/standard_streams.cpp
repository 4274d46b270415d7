// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

void openStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
      continue;
    }
    // The lower descriptors are open, so this one is the lowest free. Not
    // close-on-exec: the lookups inherit it in place of the closed stream.
    if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) < 0) {
      int err = errno;  // before the throw allocates
      throw std::system_error(err, std::generic_category(),
                              "cannot open /dev/null");
    }
  }
}
