// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/package_name.h"

#include <cctype>

namespace {

std::string_view trimmed(std::string_view s) {
  auto isSpace = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (!s.empty() && isSpace(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isSpace(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// A C0 control, DEL, or a C1 control as UTF-8 writes it (0xC2 0x80 to
// 0xC2 0x9F): npm before 11 prints them as they stand.
bool isControlAt(std::string_view text, std::size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) {
    return true;
  }
  if (c != 0xC2 || i + 1 == text.size()) {
    return false;
  }
  auto next = static_cast<unsigned char>(text[i + 1]);
  return next >= 0x80 && next <= 0x9F;
}

}  // namespace

std::string packageName(std::string_view output) {
  if (output.size() < 2 || output.front() != '"' || output.back() != '"') {
    return {};
  }
  std::string_view text = output.substr(1, output.size() - 2);
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // The other escapes stand for control characters, which no name
      // holds; a backslash at the end escapes the closing quote.
      ++i;
      if (i == text.size() ||
          (text[i] != '"' && text[i] != '\\' && text[i] != '/')) {
        return {};
      }
      c = text[i];
    } else if (c == '"' || isControlAt(text, i)) {
      return {};  // a second string, a second line, or a control
    }
    name += c;
  }
  return std::string(trimmed(name));
}

bool mayBeRewritten(std::string_view name) {
  return name.find("***") != std::string_view::npos ||
         name.find('^') != std::string_view::npos;
}

std::string rawPackageName(std::string_view output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (isControlAt(output, i)) {
      return {};
    }
  }
  return std::string(output);
}
