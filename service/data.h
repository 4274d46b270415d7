// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_DATA_H_
#define SERVICE_DATA_H_

#include <string>

// One service entry: a package directory, the script named for it, and the
// package name npm reported for that directory. A new entry is all empty.
struct DATA {
  std::string loc;
  std::string script;
  std::string name;
};

#endif  // SERVICE_DATA_H_
