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

// Whether npm may have rewritten a name in what it printed: npm 11.6 and
// later write "***" for whatever looks like a secret, and npm 11 writes DEL
// and the C1 controls in caret notation ("^?"). The manifest's own "***" or
// "^" looks the same.
bool mayBeRewritten(std::string_view name);

// The package name in what a command printed of the name that npm handed it
// in its environment, as exec returns it (trimmed): the text as it stands,
// unless it holds a control character (several lines among them), which no
// name holds: then the empty name.
std::string rawPackageName(std::string_view output);

#endif  // SERVICE_PACKAGE_NAME_H_
