// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_MANIFEST_H_
#define SERVICE_MANIFEST_H_

#include <cstddef>
#include <optional>
#include <string>

// The largest manifest that is read; a package.json is rarely over 100 KiB.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{16} << 20;

// The package.json that npm, started in the physical directory dir, takes as
// the package's: in the nearest directory from dir up that holds a
// package.json that is a regular file or a node_modules that is a directory,
// links followed. nullopt if that directory holds no such package.json, or
// there is none.
std::optional<std::string> manifestPath(const std::string& dir);

// The top-level "name" of the manifest at path, when it is a string (the
// last one, if given twice), with the text decoded as Node.js decodes it;
// the read takes memory of the order of the file's size, whatever its
// nesting. The file is the package's and may have been
// swapped: a FIFO does not block, and one that is not a regular file, is
// larger than kMaxManifestBytes, cannot be read or is not JSON gives nullopt
// with a message on standard error. A name that is not a string gives
// nullopt silently.
std::optional<std::string> manifestName(const std::string& path);

#endif  // SERVICE_MANIFEST_H_
