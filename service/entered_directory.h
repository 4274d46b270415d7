// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_ENTERED_DIRECTORY_H_
#define SERVICE_ENTERED_DIRECTORY_H_

#include <optional>
#include <string>

// The physical path of the directory that bash's "cd dir" enters in this
// process's working directory and environment, as that bash reports it:
// whatever its settings, it is asked rather than foreseen. nullopt where it
// enters none.
std::optional<std::string> enteredDirectory(const std::string& dir);

#endif  // SERVICE_ENTERED_DIRECTORY_H_
