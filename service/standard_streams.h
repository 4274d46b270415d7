// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_STANDARD_STREAMS_H_
#define SERVICE_STANDARD_STREAMS_H_

// Opens /dev/null in place of each of descriptors 0, 1 and 2 that is closed,
// so that no file or pipe opened later takes a standard stream's number.
// Standard input is opened write-only and the outputs read-only: using one
// still fails as a closed one would. Call it before anything else opens a
// descriptor. Throws std::system_error if /dev/null cannot be opened.
void openStandardStreams();

#endif  // SERVICE_STANDARD_STREAMS_H_
