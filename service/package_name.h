// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_PACKAGE_NAME_H_
#define SERVICE_PACKAGE_NAME_H_

#include <optional>
#include <string>
#include <string_view>

// The name as npm showed it, from what "npm pkg get name --json" printed
// (as exec returns it): one JSON string (npm 7.24 to 11), or an object whose
// only member is "name" with a string value (npm 12). Anything else (an
// error object, another value, several values, usage text) gives nullopt.
std::optional<std::string> shownName(std::string_view output);

// Whether what npm printed is its refusal to work in a package whose
// devEngines this npm or Node.js does not satisfy (npm 10.9 and later).
bool refusedForDevEngines(std::string_view output);

// Whether npm may have hidden part of a name in showing it: npm 11.6 and
// later write "***" for whatever looks like a secret, and npm 11 writes DEL
// and the C1 controls in caret notation (DEL as "^?", U+0080 to U+009F as
// "^@" to "^_").
bool mayBeHidden(std::string_view shown);

// Whether name could be what npm showed as shown: each run of three or more
// "*" in shown stands for one or more characters of name, and every other
// character for itself; where npm hid a token of name ("npms_" or "npm_" in
// any letter case, then 36 to 48 letters and digits), it wrote its first
// part as "npm_". Takes time linear in the two lengths.
bool showsAs(std::string_view shown, std::string_view name);

// The entry's name for a name as npm or the manifest holds it: empty if it
// holds a control character, which no name does; otherwise trimmed of
// whitespace.
std::string entryName(std::string_view name);

#endif  // SERVICE_PACKAGE_NAME_H_
