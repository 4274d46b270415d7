// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/name_lookup.h"

#include <sys/resource.h>

#include <optional>

#include "service/command/bash_command.h"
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
//                           .npmrc names and write in it;
// --userconfig, --globalconfig
//                           npm reads the files that .npmrc names there, and
//                           prints their lines as unknown settings; no user
//                           or global setting changes the answer. npm takes
//                           the command line's globalconfig as a default that
//                           .npmrc overrides, unless the environment sets it
//                           too. Paths that cannot exist, and differ, or npm
//                           refuses to load one file twice.
constexpr const char* kQuestion =
    "npm_config_globalconfig=/dev/null/globalconfig"
    " npm pkg get name --json --workspaces=false --global=false"
    " --location=project --update-notifier=false --logs-max=0 --timing=false"
    " --logs-dir=/dev/null --cache=/dev/null/cache"
    " --userconfig=/dev/null/userconfig --globalconfig=/dev/null/globalconfig";

// npm reads whole, whatever the command line says, a file that .npmrc names
// as cafile=: /dev/zero would take the machine's memory. npm starts in about
// half of this.
constexpr rlim_t kNpmAddressSpace = rlim_t{3} << 30;

// Lowers the address space of what follows, unless the user's own limit is
// lower already.
std::string memoryLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur <= kNpmAddressSpace) {
    return {};
  }
  return "ulimit -S -v " + std::to_string(kNpmAddressSpace >> 10) + " && ";
}

// Through bash, whose cd messages users know from every earlier release.
std::string lookupCommand(const std::string& dir, const char* more) {
  return bashCommand("cd " + shellQuote(dir) + " && " + memoryLimit() +
                     kQuestion + more);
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
  std::string answer = exec(lookupCommand(dir, "").c_str());
  // npm 10.9 and later refuse to work in a package that asks for another
  // package manager or Node.js; a name installs and runs nothing, and
  // --force, which npm warns of, turns that refusal into a warning.
  if (refusedForDevEngines(answer)) {
    answer = exec(lookupCommand(dir, " --force").c_str());
  }
  std::optional<std::string> shown = shownName(answer);
  if (!shown) {
    return {};
  }
  return entryName(mayBeHidden(*shown) ? hiddenName(dir, *shown) : *shown);
}
