// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_ENTERED_DIRECTORY_H_
#define SERVICE_ENTERED_DIRECTORY_H_

#include <optional>
#include <string>

// The physical path of the directory that bash's "cd -- dir" enters when
// started in this process's working directory and environment: bash takes a
// ".." by the text of the path, after a link too, before it asks the system,
// and falls back to dir as it stands. nullopt where no directory is entered.
std::optional<std::string> enteredDirectory(const std::string& dir);

#endif  // SERVICE_ENTERED_DIRECTORY_H_
