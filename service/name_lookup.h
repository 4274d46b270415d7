// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_NAME_LOOKUP_H_
#define SERVICE_NAME_LOOKUP_H_

#include <string>

// The name of the package in directory loc (relative to the working
// directory, or absolute), asked of npm through the shell: cd into loc, then
// "npm pkg get name", which reads the package.json and runs nothing of the
// package. Where npm's display may have hidden part of the name, the name
// comes from the package.json that npm read, and only if npm showed it so.
// Empty when nothing gives a name; an empty loc, or one that holds a NUL
// byte, asks nothing. The shell's and npm's messages go to standard error.
// Throws std::system_error if the command cannot start.
std::string lookUpName(const std::string& loc);

#endif  // SERVICE_NAME_LOOKUP_H_
