// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/outer_run_variables.h"

#include <unistd.h>

#include <string_view>

namespace {

// An entry without "=" is all name.
bool isOuterRunRecord(std::string_view entry) {
  std::string_view name = entry.substr(0, entry.find('='));
  return name.starts_with("npm_package_") || name == "npm_config_argv";
}

}  // namespace

void removeOuterRunVariables() {
  // A library loaded before main may have cleared the environment.
  if (environ == nullptr) {
    return;
  }
  // Each kept entry moves down over those removed, in place: unsetenv for
  // each name would scan and shift the whole environment every time.
  char** kept = environ;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!isOuterRunRecord(*entry)) {
      *kept++ = *entry;
    }
  }
  *kept = nullptr;
}
