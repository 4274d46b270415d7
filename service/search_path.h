// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_SEARCH_PATH_H_
#define SERVICE_SEARCH_PATH_H_

// Makes each relative or empty entry of PATH absolute against the working
// directory, so that the lookups, which run their commands after a cd into
// a package, find the npm and node that the user meant rather than a
// package's own. An entry that begins with "~" is left as it is, for bash to
// expand. An entry that cannot be made absolute (the working directory is
// unknown or holds a ":") is left out; where PATH is not set, or nothing is
// left, it becomes the system's default search path.
void anchorSearchPath();

#endif  // SERVICE_SEARCH_PATH_H_
