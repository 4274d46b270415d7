// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/split_data.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "service/command/exec.h"
#include "service/command/shell_quote.h"
#include "service/package_name.h"

namespace {

// HOME when it is set, even to an empty text; otherwise the password
// database's entry for the user, as a shell does.
std::optional<std::string> homeDirectory() {
  if (const char* home = std::getenv("HOME")) {
    return std::string(home);
  }
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int err = 0;
  while ((err = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(),
                           &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// Only the tilde itself is replaced: "~alice" is not a user lookup.
void expandHome(std::string& loc) {
  if (loc.empty() || loc[0] != '~') {
    return;
  }
  if (std::optional<std::string> home = homeDirectory()) {
    loc.replace(0, 1, *home);
  }
}

// Both questions carry these: without --workspaces=false, a workspace child
// inside its root gets an object; a global setting (global=true or
// location=global, in the environment, an .npmrc, or what npm sets for the
// scripts of a global install) would ask about the global prefix instead.
constexpr const char* kProjectOptions =
    " --workspaces=false --global=false --location=project";

// The npm command run in loc's directory, through bash, whose cd messages
// users know from every earlier release.
std::string inDirectory(const std::string& loc, const std::string& npm) {
  // "./" keeps cd from searching CDPATH (and printing what it found into the
  // name) and from reading a leading "-" as an option.
  std::string dir = loc[0] == '/' ? loc : "./" + loc;
  std::string line = "cd " + shellQuote(dir) + " && " + npm;
  // What a startup file prints would become part of the answer: BASH_ENV
  // names one, and --norc keeps out the bashrc that Debian's bash reads for
  // a remote command (SSH_CLIENT set, or standard input a socket).
  return "unset BASH_ENV; exec bash --norc -c " + shellQuote(line);
}

// The name from the manifest: "npm run env" would run the package's own env
// script and its pre and post hooks.
std::string lookupCommand(const std::string& loc) {
  return inDirectory(loc, std::string("npm pkg get name") + kProjectOptions);
}

// The name as npm hands it to a command, which no filter of npm's output
// touches. The shell is ours, not one that the package's .npmrc names, and
// printf is one of its built-ins, so nothing of the package's runs;
// --yes=false, since that .npmrc may name packages (package=) that npm
// would otherwise download and install for the command.
std::string rawLookupCommand(const std::string& loc) {
  return inDirectory(loc, std::string("npm exec") + kProjectOptions +
                              " --yes=false --script-shell=/bin/sh"
                              " -c 'printf %s \"$npm_package_name\"'");
}

std::string lookUpName(const std::string& loc) {
  std::string name = packageName(exec(lookupCommand(loc).c_str()));
  // Only such names pay for the second question.
  if (mayBeRewritten(name)) {
    name = rawPackageName(exec(rawLookupCommand(loc).c_str()));
  }
  return name;
}

}  // namespace

void splitData(std::string str, DATA& data) {
  // A line of whitespace has no words. Setting up a stream costs more than
  // all the rest of such a line's handling, and lists hold many of them.
  if (std::ranges::all_of(
          str, [](unsigned char c) { return std::isspace(c) != 0; })) {
    return;
  }
  std::istringstream ssin(std::move(str));
  // A word too long to hold must end the run, not pass for the line's end.
  ssin.exceptions(std::ios::badbit);
  std::string word;
  ssin >> data.loc;
  while (ssin >> word) {
    if (!data.script.empty()) {
      data.loc += ' ';
      data.loc += data.script;
    }
    data.script = std::move(word);
  }
  expandHome(data.loc);
  // No directory, no lookup: cd '' would succeed and run npm right here. No
  // file name holds a NUL byte, and the command line would end at it.
  if (!data.loc.empty() && data.loc.find('\0') == std::string::npos) {
    data.name = lookUpName(data.loc);
  }
}
