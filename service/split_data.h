// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_SPLIT_DATA_H_
#define SERVICE_SPLIT_DATA_H_

#include <string>

#include "service/data.h"

// Fills a new, empty entry from one list line: the last word is the script,
// the words before it, joined by single spaces, the directory, whose leading
// "~" becomes the home directory; then the name is looked up (lookUpName).
// Throws what the lookup throws, and std::bad_alloc for a word too long to
// hold.
void splitData(std::string str, DATA& data);

#endif  // SERVICE_SPLIT_DATA_H_
