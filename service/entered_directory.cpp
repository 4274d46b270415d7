// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/entered_directory.h"

#include <string_view>

#include "service/command/bash_command.h"
#include "service/command/exec.h"
#include "service/command/shell_quote.h"

namespace {

// After the path, which may end in blanks or newlines, a line of its own:
// exec trims only what follows it.
constexpr std::string_view kEnd = "\n.";

}  // namespace

std::optional<std::string> enteredDirectory(const std::string& dir) {
  std::string reply = exec(
      bashCommand("cd " + shellQuote(dir) + " && pwd -P && echo .").c_str());
  if (!reply.starts_with('/') || !reply.ends_with(kEnd)) {
    return std::nullopt;
  }
  reply.resize(reply.size() - kEnd.size());
  return reply;
}
