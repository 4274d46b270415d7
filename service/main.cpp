// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include <exception>
#include <iostream>
#include <new>
#include <vector>

#include "service/data.h"
#include "service/loadfile.h"
#include "service/outer_run_variables.h"
#include "service/search_path.h"
#include "service/standard_streams.h"

int main() {
  try {
    openStandardStreams();
    removeOuterRunVariables();
    anchorSearchPath();
    std::vector<DATA> scripts;
    loadfile(scripts);
  } catch (const std::bad_alloc&) {
    std::cerr << "service-list: memory exhausted\n";
    return 1;
  } catch (const std::exception& e) {
    // Report and fail rather than let the runtime abort with a core dump.
    std::cerr << "service-list: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
