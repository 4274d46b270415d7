// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_COMMAND_BASH_COMMAND_H_
#define SERVICE_COMMAND_BASH_COMMAND_H_

#include <string>

// The command line for the system shell that runs script in bash, with the
// program's environment and no startup file read.
std::string bashCommand(const std::string& script);

#endif  // SERVICE_COMMAND_BASH_COMMAND_H_
