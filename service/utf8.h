// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_UTF8_H_
#define SERVICE_UTF8_H_

#include <string>

// text as Node.js decodes a file as UTF-8 (the WHATWG decoder): each
// ill-formed sequence, the longest start of a sequence that could still be
// completed or else one byte, becomes U+FFFD. Well-formed text is returned
// as it is.
std::string decodedAsNode(std::string text);

#endif  // SERVICE_UTF8_H_
