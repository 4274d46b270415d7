// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_COMMAND_SHELL_QUOTE_H_
#define SERVICE_COMMAND_SHELL_QUOTE_H_

#include <string>

// Returns text as one shell word that every POSIX shell takes literally:
// enclosed in single quotes, each single quote inside written as '\''.
std::string shellQuote(const std::string& text);

#endif  // SERVICE_COMMAND_SHELL_QUOTE_H_
