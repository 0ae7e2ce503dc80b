// Stands in for a client program in the update tests: says that it ran, and with what, in
// "probe.ran" beside itself.

#include <filesystem>
#include <fstream>

#include "platform/program_path.h"

int main(int argc, char** argv) {
  std::ofstream out(talvenor::platform::ProgramFolder() / "probe.ran", std::ios::app);
  out << "ran";
  for (int i = 1; i < argc; ++i) out << ' ' << argv[i];
  out << '\n';
  return 0;
}
