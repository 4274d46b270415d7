#ifndef SERVICE_COMMAND_EXEC_H_
#define SERVICE_COMMAND_EXEC_H_

#include <string>

// Runs cmd through the system shell (/bin/sh) and returns what it wrote to
// standard output, with leading and trailing whitespace removed. Output after
// a NUL byte is lost up to the end of its line; the lookup's cannot hold one.
// Standard input and standard error are this program's. Waits for the command
// to end; its exit status is ignored. Throws std::system_error (a
// runtime_error) with the message "popen() failed!" and errno's reason if it
// cannot be started.
std::string exec(const char* cmd);

#endif  // SERVICE_COMMAND_EXEC_H_
