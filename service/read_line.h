// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_READ_LINE_H_
#define SERVICE_READ_LINE_H_

#include <istream>
#include <string>

// Reads the next line of in into line, without its newline. Returns false at
// the end of the input. Throws std::bad_alloc for a line too long to hold:
// where memory runs out, or where getline stops short of the end at a
// string's max_size(), a gigabyte on 32-bit systems.
bool readLine(std::istream& in, std::string& line);

#endif  // SERVICE_READ_LINE_H_
