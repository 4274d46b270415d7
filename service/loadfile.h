#ifndef SERVICE_LOADFILE_H_
#define SERVICE_LOADFILE_H_

#include <vector>

#include "service/data.h"

// Reads the list file "scripts" in the working directory and appends one entry
// per line that is neither empty nor a comment (first byte "#"), in file order.
// A line that yields no directory is dropped and reported on standard output
// as "WARNING: skipping line N". A missing or unreadable file adds nothing.
// Throws whatever splitData throws.
void loadfile(std::vector<DATA>& scripts);

#endif  // SERVICE_LOADFILE_H_
