#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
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

// A line printed late is found, with its group; a program that ends without it is reported as
// ended; one that goes on printing something else times out.
TEST(Process, WaitForOutputFindsEndsOrTimesOut) {
  const fs::path out =
      fs::temp_directory_path() / ("talvenor-wait-" + std::to_string(std::random_device{}()));
  const std::regex port("port ([0-9]+)");
  const struct {
    const char* Script;
    TOutputWait::TState State;
    const char* Capture;
  } cases[] = {
      {"echo starting; sleep 0.3; echo listens on port 4242; sleep 5", TOutputWait::Found, "4242"},
      {"echo cannot start; exit 2", TOutputWait::Ended, ""},
      {"echo starting; sleep 5", TOutputWait::TimedOut, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    const pid_t pid = StartProgram({"sh", "-c", c.Script}, out);
    const TOutputWait w = WaitForOutput(pid, out, port, std::chrono::milliseconds(1500));
    EXPECT_EQ(w.State, c.State);
    EXPECT_EQ(w.Capture, c.Capture);
    EXPECT_FALSE(w.Output.empty());
    if (w.State != TOutputWait::Ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  fs::remove(out);
}

TEST(Process, StartProgramThatCannotStartThrows) {
  EXPECT_THROW(StartProgram({"no-such-program-here"}, "/dev/null"), std::system_error);
  EXPECT_THROW(StartProgram({}, "/dev/null"), std::system_error);
}

}  // namespace
}  // namespace talvenor::platform
