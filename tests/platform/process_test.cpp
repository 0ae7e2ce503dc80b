#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace talvenor::platform {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Process, RunProgramCollectsOutputAndExitCode) {
  const auto r = RunProgram({"sh", "-c", "printf 'a b'; exit 3"});
  EXPECT_EQ(r.Output, "a b");
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_EQ(RunProgram({"no-such-program-here"}).ExitCode, -1);
}

// The started program sees the replaced variable once, keeps the others, reads an empty
// standard input, and writes both of its outputs into the file.
TEST(Process, StartProgramReplacesVariablesAndRedirectsOutput) {
  const fs::path out =
      fs::temp_directory_path() / ("talvenor-start-" + std::to_string(std::random_device{}()));
  setenv("TALVENOR_T1", "old", 1);
  setenv("TALVENOR_T2", "kept", 1);
  const pid_t pid =
      StartProgram({"sh", "-c",
                    "env | grep -c '^TALVENOR_T1='; echo $TALVENOR_T1 $TALVENOR_T2 $TALVENOR_T3; "
                    "cat; echo err >&2"},
                   out, {"TALVENOR_T1=new", "TALVENOR_T3=added"});
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Slurp(out), "1\nnew kept added\nerr\n");
  fs::remove(out);
  unsetenv("TALVENOR_T1");
  unsetenv("TALVENOR_T2");
}

TEST(Process, StartProgramThatCannotStartThrows) {
  EXPECT_THROW(StartProgram({"no-such-program-here"}, "/dev/null"), std::system_error);
  EXPECT_THROW(StartProgram({}, "/dev/null"), std::system_error);
}

}  // namespace
}  // namespace talvenor::platform
