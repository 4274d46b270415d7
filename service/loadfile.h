#ifndef SERVICE_LOADFILE_H_
#define SERVICE_LOADFILE_H_

#include <vector>

#include "service/data.h"

// Reads the list file "scripts" in the working directory and appends one entry
// per line that is neither empty nor a comment (first byte "#"), in file order.
// A line that yields no directory is dropped and reported on standard output
// as "WARNING: skipping line N", flushed at once. A missing or unreadable file
// adds nothing, and a read error ends the list like its end; the file is
// never open in a child process. Throws std::bad_alloc for a line too long to
// hold, and whatever splitData throws. If a warning could not be written,
// reads on to the end and then throws std::system_error with its reason.
void loadfile(std::vector<DATA>& scripts);

#endif  // SERVICE_LOADFILE_H_
