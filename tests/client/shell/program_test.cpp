// The real talvenor-host program started twice, offscreen: a second start hands over to the
// first and ends; "-startwaiting" waits until the first has ended and then takes over.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "platform/process.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-host-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "config" / "TalvenorHost");
    fs::create_directories(root_ / "runtime");
    ::chmod((root_ / "runtime").c_str(), 0700);
    // A server that is not there: the sign-in window waits for the user.
    std::ofstream(root_ / "config" / "TalvenorHost" / "ConfigHost.ini")
        << "[Server]\nHost=127.0.0.1\nPort=1\n[Settings]\nStartWithWindows=0\n";
  }
  void TearDown() override {
    for (pid_t p : started_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  pid_t Start(const std::string& name, std::vector<std::string> args = {}) {
    args.insert(args.begin(),
                (fs::path(TALVENOR_BINARY_DIR) / "client" / "app" / "talvenor-host").string());
    const pid_t pid = platform::StartProgram(
        args, Output(name),
        {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
         "XDG_CONFIG_HOME=" + (root_ / "config").string(), "DISPLAY="});
    started_.push_back(pid);
    return pid;
  }
  fs::path Output(const std::string& name) const { return root_ / (name + ".out"); }

  // Whether an instance listens on the socket of the program file.
  bool Listening() const {
    const std::string path = (root_ / "runtime" / "talvenor-host.socket").string();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  static bool WaitFor(const std::function<bool()>& done) {
    // The limit only keeps a broken build from hanging; nothing is timed.
    for (auto end = std::chrono::steady_clock::now() + 40s; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The exit code once `pid` has ended, or -1.
  int WaitEnd(pid_t pid) {
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return -1;
    std::erase(started_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  std::vector<pid_t> started_;
};

TEST_F(ProgramTest, ASecondStartEndsAndLeavesTheFirst) {
  const pid_t first = Start("first");
  ASSERT_TRUE(WaitFor([&] { return Listening(); })) << Slurp(Output("first"));
  const pid_t second = Start("second");
  EXPECT_EQ(WaitEnd(second), 0) << Slurp(Output("second"));
  EXPECT_TRUE(Running(first));

  // SIGTERM ends the program as Exit does.
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitEnd(first), 0) << Slurp(Output("first"));
}

TEST_F(ProgramTest, StartWaitingWaitsForTheFirstToEnd) {
  const pid_t first = Start("first");
  ASSERT_TRUE(WaitFor([&] { return Listening(); })) << Slurp(Output("first"));

  const pid_t next = Start("next", {"-startwaiting"});
  const platform::TOutputWait w = platform::WaitForOutput(
      next, Output("next"), std::regex("waiting for the running Talvenor Host to end"), 40s);
  ASSERT_EQ(w.State, platform::TOutputWait::Found) << w.Output;
  EXPECT_TRUE(Running(next));

  ::kill(first, SIGKILL);  // however the first ends, the lock goes with it
  WaitEnd(first);
  ASSERT_TRUE(WaitFor([&] { return Listening(); })) << "the waiting start took over";
  EXPECT_TRUE(Running(next));
  const pid_t third = Start("third");
  EXPECT_EQ(WaitEnd(third), 0) << "and is the running instance now";
}

}  // namespace
}  // namespace talvenor::client
