// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/utf8.h"

#include <cstddef>
#include <string_view>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How many bytes of a well-formed sequence start at i, or 0 if none does.
// Also sets ill to the bytes that form its ill-formed start otherwise (at
// least one).
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t& ill) {
  auto lead = static_cast<unsigned char>(text[i]);
  std::size_t more = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    low = lead == 0xE0 ? 0xA0 : low;    // no overlong form
    high = lead == 0xED ? 0x9F : high;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    low = lead == 0xF0 ? 0x90 : low;    // no overlong form
    high = lead == 0xF4 ? 0x8F : high;  // nothing past U+10FFFF
  } else {
    ill = 1;
    return 0;
  }
  std::size_t end = i + 1;
  for (; end < text.size() && end - i <= more; ++end) {
    auto next = static_cast<unsigned char>(text[end]);
    if (next < low || next > high) {
      break;
    }
    low = 0x80;
    high = 0xBF;
  }
  if (end - i == more + 1) {
    return more + 1;
  }
  ill = end - i;
  return 0;
}

}  // namespace

std::string decodedAsNode(std::string text) {
  std::size_t i = 0;
  std::size_t ill = 0;
  while (i < text.size()) {
    std::size_t length = sequenceAt(text, i, ill);
    if (length == 0) {
      break;
    }
    i += length;
  }
  if (i == text.size()) {
    return text;
  }
  std::string decoded(text, 0, i);
  while (i < text.size()) {
    if (std::size_t length = sequenceAt(text, i, ill)) {
      decoded.append(text, i, length);
      i += length;
    } else {
      decoded += kReplacement;
      i += ill;
    }
  }
  return decoded;
}
