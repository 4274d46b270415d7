// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/package_name.h"

#include <cctype>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A C0 control, DEL, or a C1 control as UTF-8 writes it (0xC2 0x80 to
// 0xC2 0x9F).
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

// The first place at or after from where needle stands in text, or npos.
// Knuth-Morris-Pratt, so that crafted texts cannot make it quadratic.
std::size_t findFrom(std::string_view text, std::string_view needle,
                     std::size_t from) {
  std::vector<std::size_t> border(needle.size() + 1, 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) {
      k = border[k];
    }
    if (needle[i] == needle[k]) {
      ++k;
    }
    border[i + 1] = k;
  }
  for (std::size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != needle[k]) {
      k = border[k];
    }
    if (text[i] == needle[k]) {
      ++k;
    }
    if (k == needle.size()) {
      return i + 1 - k;
    }
  }
  return std::string_view::npos;
}

constexpr std::string_view kHidden = "***";

// By the byte, as npm's patterns take them: no locale's letters.
bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

bool isWordChar(char c) { return isAsciiAlnum(c) || c == '_'; }

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the first part of a token of npm's that begins at i in
// text: "npm_" or "npms_" in any letter case, at the start of a word, then
// 36 to 48 letters and digits that end it. 0 if none begins there.
std::size_t tokenPrefixAt(std::string_view text, std::size_t i) {
  auto at = [text](std::size_t k) {
    return k < text.size() ? asciiLower(text[k]) : '\0';
  };
  if ((i > 0 && isWordChar(text[i - 1])) || at(i) != 'n' || at(i + 1) != 'p' ||
      at(i + 2) != 'm') {
    return 0;
  }
  std::size_t prefix = at(i + 3) == 's' ? 5 : 4;
  if (at(i + prefix - 1) != '_') {
    return 0;
  }
  std::size_t end = i + prefix;
  while (end < text.size() && end - i - prefix <= 48 &&
         isAsciiAlnum(text[end])) {
    ++end;
  }
  std::size_t run = end - i - prefix;
  if (run < 36 || run > 48 || (end < text.size() && isWordChar(text[end]))) {
    return 0;
  }
  return prefix;
}

// name as npm writes it before it hides its tokens: the first part of each
// as "npm_".
std::string withTokensMarked(std::string_view name) {
  std::string marked;
  marked.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    if (std::size_t prefix = tokenPrefixAt(name, i)) {
      marked += "npm_";
      i += prefix;
    } else {
      marked += name[i++];
    }
  }
  return marked;
}

// showsAs on the name as npm marked it.
bool matchesShown(std::string_view shown, std::string_view name) {
  // The literal pieces between the runs of stars: the first must begin the
  // name and the last end it; each run takes at least one character, and the
  // pieces between are found leftmost, which is never worse.
  std::size_t at = 0;  // in name, where the next piece may begin
  bool afterRun = false;
  while (true) {
    std::size_t run = shown.find(kHidden);
    std::string_view piece = shown.substr(0, run);
    if (run == std::string_view::npos) {
      if (!afterRun) {
        return name.substr(at) == piece;
      }
      return name.size() >= at + 1 + piece.size() && name.ends_with(piece);
    }
    if (!afterRun) {
      if (!name.substr(at).starts_with(piece)) {
        return false;
      }
      at += piece.size();
    } else {
      std::size_t found = findFrom(name, piece, at + 1);
      if (found == std::string_view::npos) {
        return false;
      }
      at = found + piece.size();
    }
    shown.remove_prefix(run);
    while (!shown.empty() && shown.front() == '*') {
      shown.remove_prefix(1);
    }
    afterRun = true;
  }
}

}  // namespace

std::optional<std::string> shownName(std::string_view output) {
  nlohmann::json answer =
      nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (answer.is_object() && answer.size() == 1 && answer.contains("name")) {
    answer = answer["name"];
  }
  if (!answer.is_string()) {
    return std::nullopt;
  }
  return answer.get<std::string>();
}

bool refusedForDevEngines(std::string_view output) {
  nlohmann::json answer =
      nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
  return answer.is_object() && answer.contains("error") &&
         answer["error"].is_object() && answer["error"].contains("code") &&
         answer["error"]["code"] == "EBADDEVENGINES";
}

bool mayBeHidden(std::string_view shown) {
  return shown.find(kHidden) != std::string_view::npos ||
         shown.find('^') != std::string_view::npos;
}

bool showsAs(std::string_view shown, std::string_view name) {
  return matchesShown(shown, withTokensMarked(name));
}

std::string entryName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (isControlAt(name, i)) {
      return {};
    }
  }
  while (!name.empty() && isSpace(name.front())) {
    name.remove_prefix(1);
  }
  while (!name.empty() && isSpace(name.back())) {
    name.remove_suffix(1);
  }
  return std::string(name);
}
