#ifndef SERVICE_SPLIT_DATA_H_
#define SERVICE_SPLIT_DATA_H_

#include <string>

#include "service/data.h"

// Fills a new, empty entry from one list line: the last word is the script,
// the words before it, joined by single spaces, the directory; a leading "~"
// of the directory becomes the home directory. Then asks npm, inside that
// directory, for the package name. A line without words leaves the entry
// empty and runs nothing; so does a directory that holds a NUL byte, which
// keeps its name empty. Throws std::bad_alloc for a word too long to hold,
// and std::runtime_error if the lookup cannot be started; npm's and the
// shell's messages go to standard error.
void splitData(std::string str, DATA& data);

#endif  // SERVICE_SPLIT_DATA_H_
