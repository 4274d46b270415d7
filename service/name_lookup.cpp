// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/name_lookup.h"

#include <optional>

#include "service/command/exec.h"
#include "service/command/shell_quote.h"
#include "service/entered_directory.h"
#include "service/manifest.h"
#include "service/package_name.h"

namespace {

// Each flag overrides the environment and the package's .npmrc:
// --json                    npm 12 prints the name bare otherwise;
// --workspaces=false        a workspace child would get an object;
// --global=false --location=project
//                           a global setting would ask of the global prefix;
// --update-notifier=false   npm would ask the registry that .npmrc names;
// --logs-max=0 --timing=false, --logs-dir=/dev/null
//                           no log is written there, and none of the user's
//                           deleted, as npm does with none to keep;
// --cache=/dev/null/cache   a name needs no cache; npm would make the one that
//                           .npmrc names and write in it.
constexpr const char* kQuestion =
    "npm pkg get name --json --workspaces=false --global=false"
    " --location=project --update-notifier=false --logs-max=0 --timing=false"
    " --logs-dir=/dev/null --cache=/dev/null/cache";

// Through bash, whose cd messages users know from every earlier release.
std::string lookupCommand(const std::string& dir) {
  std::string line = "cd " + shellQuote(dir) + " && " + kQuestion;
  // What a startup file prints would become part of the answer: BASH_ENV
  // names one, and --norc keeps out the bashrc that Debian's bash reads for
  // a remote command (SSH_CLIENT set, or standard input a socket).
  return "unset BASH_ENV; exec bash --norc -c " + shellQuote(line);
}

// The name that npm showed as shown, from the manifest that npm read.
std::string hiddenName(const std::string& dir, const std::string& shown) {
  std::optional<std::string> entered = enteredDirectory(dir);
  std::optional<std::string> manifest =
      entered ? manifestPath(*entered) : std::nullopt;
  std::optional<std::string> name =
      manifest ? manifestName(*manifest) : std::nullopt;
  return name && showsAs(shown, *name) ? *name : std::string();
}

}  // namespace

std::string lookUpName(const std::string& loc) {
  // cd '' would stay here and ask about this directory; no file name holds a
  // NUL byte, and the command line would end at it.
  if (loc.empty() || loc.find('\0') != std::string::npos) {
    return {};
  }
  // "./" keeps cd from searching CDPATH (and printing what it found into the
  // name) and from reading a leading "-" as an option.
  std::string dir = loc[0] == '/' ? loc : "./" + loc;
  std::optional<std::string> shown =
      shownName(exec(lookupCommand(dir).c_str()));
  if (!shown) {
    return {};
  }
  return entryName(mayBeHidden(*shown) ? hiddenName(dir, *shown) : *shown);
}
