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
    } else if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
      return {};  // a second string, or a second line
    }
    name += c;
  }
  return std::string(trimmed(name));
}
