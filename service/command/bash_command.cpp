// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/bash_command.h"

#include "service/command/shell_quote.h"

std::string bashCommand(const std::string& script) {
  // What a startup file prints would become part of the answer: BASH_ENV
  // names one, and --norc keeps out the bashrc that Debian's bash reads for
  // a remote command (SSH_CLIENT set, or standard input a socket).
  return "unset BASH_ENV; exec bash --norc -c " + shellQuote(script);
}
