#include <cstdio>
#include <cstring>

#include "common/program_version.h"
#include "platform/allocator.h"

int main(int argc, char** argv) {
  talvenor::platform::TuneAllocator();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("talvenor-cli %s\n", talvenor::ProductVersion());
      return 0;
    }
  }
  std::fprintf(stderr, "talvenor-cli %s: nothing to run yet; try --version\n",
               talvenor::ProductVersion());
  return 1;
}
