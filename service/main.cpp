#include <vector>

#include "service/data.h"
#include "service/loadfile.h"

int main() {
  std::vector<DATA> scripts;
  loadfile(scripts);
  return 0;
}
