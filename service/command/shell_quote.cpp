// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/command/shell_quote.h"

std::string shellQuote(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  for (char c : text) {
    if (c == '\'') {
      // No escape works inside single quotes, so close them, add \' and reopen: it's becomes
      // 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}
