// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_PACKAGE_NAME_H_
#define SERVICE_PACKAGE_NAME_H_

#include <string>
#include <string_view>

// The package name in what "npm pkg get name" printed, as exec returns it
// (trimmed): that must be one JSON string, whose only escapes are \", \\ and
// \/, and the name is its value with leading and trailing whitespace removed.
// Anything else (an object, an error, usage text, several lines, a control
// character) gives an empty name.
std::string packageName(std::string_view output);

#endif  // SERVICE_PACKAGE_NAME_H_
