#include <exception>
#include <iostream>
#include <vector>

#include "service/data.h"
#include "service/loadfile.h"

int main() {
  try {
    std::vector<DATA> scripts;
    loadfile(scripts);
  } catch (const std::exception& e) {
    // Report and fail rather than let the runtime abort with a core dump.
    std::cerr << "service-list: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
