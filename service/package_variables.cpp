#include "service/package_variables.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

void unsetInheritedPackageVariables() {
  constexpr std::string_view kPrefix = "npm_package_";
  std::vector<std::string> names;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with(kPrefix)) {
      names.emplace_back(text.substr(0, text.find('=')));
    }
  }
  // Gathered first: unsetenv moves the entries after the one it removes.
  for (const std::string& name : names) {
    unsetenv(name.c_str());
  }
}
