// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_LOADFILE_H_
#define SERVICE_LOADFILE_H_

#include <vector>

#include "service/data.h"

// Reads the list file "scripts" in the working directory and appends one entry
// per line that is neither empty nor a comment (first byte "#"), in file
// order. A line without a directory is dropped and reported on standard
// output as "WARNING: skipping line N"; a list that is not there, not the
// user's to read, or a directory, adds nothing. Throws after the last whole
// line it could read if a read error cut the list short or a warning was
// lost; at once if the list cannot be opened for another reason, memory runs
// out, a line is too long to hold, or a lookup cannot start.
void loadfile(std::vector<DATA>& scripts);

#endif  // SERVICE_LOADFILE_H_
