// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_COMMAND_EXEC_H_
#define SERVICE_COMMAND_EXEC_H_

#include <string>

// Runs cmd through the system shell and, once it has ended, returns what it
// wrote to standard output with leading and trailing whitespace removed; its
// exit status is ignored. The command gets this program's standard input and
// standard error. Throws std::system_error ("popen() failed!") if it cannot
// be started.
std::string exec(const char* cmd);

#endif  // SERVICE_COMMAND_EXEC_H_
