#ifndef SERVICE_LOADFILE_H_
#define SERVICE_LOADFILE_H_

#include <vector>

#include "service/data.h"

// Reads the list file "scripts" in the working directory and appends one entry
// per line that is neither empty nor a comment (first byte "#"), in file
// order. A line without a directory is dropped and reported on standard
// output as "WARNING: skipping line N". Throws, once the rest of the list has
// been read, if a warning was lost or a read error cut the list short; and at
// once if memory runs out or a lookup cannot start.
void loadfile(std::vector<DATA>& scripts);

#endif  // SERVICE_LOADFILE_H_
