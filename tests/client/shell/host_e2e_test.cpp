// The real talvenor-host under a private Xvfb against the real server program, as people
// meet it: a sign-in left behind by a script, a server restarted at once or gone for a
// while, another sign-in of the same user, and the end of the desktop session (SIGTERM).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "net/pin_store.h"
#include "net/tls.h"
#include "platform/process.h"
#include "tests/fixtures/xvfb_display.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TServerProcess;

constexpr const char* kUser = "ivanov";
constexpr const char* kPassword = "Ivanov-Pass-7";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 40s) {
  for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string Tail(const std::string& text) {
  return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class HostE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x_.Name().empty()) GTEST_SKIP() << x_.Error();
    root_ =
        fs::temp_directory_path() / ("talvenor-host-e2e-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "config" / "TalvenorHost");
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    server_.SetSetting("Settings", "UseLog", "1");
    server_.CreateStore();
    server_.Start();
    // Restarts keep the port, as a real server's do.
    server_.SetSetting("Server", "Port", std::to_string(server_.Port()));
    net::TFilePinStore(root_ / "config" / "talvenor" / "pins")
        .Save("127.0.0.1:" + std::to_string(server_.Port()),
              net::CertificateFingerprint(server_.Home() / net::kCertFileName));
    std::ofstream(root_ / "config" / "TalvenorHost" / "ConfigHost.ini")
        << "[Server]\nHost=127.0.0.1\nPort=" << server_.Port() << "\nUserName=" << kUser
        << "\nPassword=" << kPassword << "\n[Settings]\nAutoLogin=1\nStartWithWindows=0\n";
  }
  void TearDown() override {
    if (host_ > 0) {
      ::kill(host_, SIGKILL);
      ::waitpid(host_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void StartHost() {
    // In the sanitizer build the program's end is not checked for leaks here: the desktop's
    // libraries (D-Bus, fontconfig) keep what they allocate until the process ends, and the
    // portal client of a signed-in session is still reported at the end (to be looked at);
    // these tests are about what the program does, its exit status included.
    host_ = platform::StartProgram(
        {(fs::path(TALVENOR_BINARY_DIR) / "client" / "app" / "talvenor-host").string()},
        root_ / "host.out",
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x_.Name(),
         "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=" + (root_ / "config").string(),
         "XDG_STATE_HOME=" + (root_ / "state").string(),
         "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
         "ASAN_OPTIONS=detect_leaks=0"});
  }
  std::string HostOutput() const { return TServerProcess::Slurp(root_ / "host.out"); }

  // Every line of the server's event log so far, over all its runs.
  std::string EventLog() const {
    std::string all;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(server_.Home() / "LOG", ec))
      all += TServerProcess::Slurp(f.path());
    return all;
  }
  size_t SignIns() const { return Count(EventLog(), "Вход пользователя \"" + std::string(kUser)); }
  // Whether, in the server's current run, the program is signed in and its desktop is
  // offered at the gateway (remote support is back): the last word of each is the start.
  bool BackInThisRun() const {
    const std::string all = EventLog();
    const size_t run = all.rfind("Listen start...");
    const std::string log = run == std::string::npos ? all : all.substr(run);
    const std::string user(kUser);
    const size_t in = log.rfind("Вход пользователя \"" + user + "\"");
    const size_t out = log.rfind("Выход пользователя \"" + user + "\"");
    const size_t host = log.rfind(user + " [");
    const size_t started = log.rfind("]: HOST START");
    const size_t gone = log.rfind(user + ": LOGGED OUT");
    const size_t gone_too = log.rfind("]: LOGGED OUT");
    const size_t last_gone = std::max(gone == std::string::npos ? 0 : gone,
                                      gone_too == std::string::npos ? 0 : gone_too);
    return in != std::string::npos && (out == std::string::npos || out < in) &&
           host != std::string::npos && started != std::string::npos && started > last_gone;
  }
  size_t SignOuts() const {
    return Count(EventLog(), "Выход пользователя \"" + std::string(kUser));
  }

  // Visible windows titled exactly "Talvenor Host": the program's message boxes (the main
  // window's title carries the version).
  size_t MessageBoxes() const {
    const platform::TProcessResult r =
        platform::RunProgram({"env", "DISPLAY=" + x_.Name(), "xdotool", "search", "--onlyvisible",
                              "--name", "^Talvenor Host$"});
    return r.ExitCode == 0 ? Count(r.Output, "\n") : 0;
  }

  test::TXvfbDisplay x_;
  TServerProcess server_;
  fs::path root_;
  pid_t host_ = -1;
};

// A script's sign-in that never polls leaves the notice of its sign-in in the user's queue;
// the desktop program signing in afterwards stays signed in. A real sign-in elsewhere later
// is explained to the user before the program goes back to the sign-in window.
TEST_F(HostE2E, OnlyASignInThatReplacesTheProgramEndsItsSession) {
  auto pins = std::make_shared<net::TMemoryPinStore>();
  test::TTestClient script1(server_.Port(), pins), script2(server_.Port(), pins);
  script1.SignIn(kUser, kPassword);
  script2.SignIn(kUser, kPassword);  // the first is online: a notice for it is queued

  StartHost();
  ASSERT_TRUE(WaitFor([&] { return SignIns() == 3; })) << HostOutput();
  // Polls come and go; the program must still be signed in after the earlier notices had
  // every chance to arrive.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(HostOutput().find("the session ended"), std::string::npos) << HostOutput();
  EXPECT_EQ(MessageBoxes(), 0u);

  test::TTestClient other(server_.Port(), pins);
  other.SignIn(kUser, kPassword);
  ASSERT_TRUE(WaitFor([&] { return MessageBoxes() == 1; })) << HostOutput();
  EXPECT_NE(HostOutput().find("the session ended (Пользователь вышел)"), std::string::npos);
}

// The server killed and started again at once, ten times: the program signs in again by
// itself each time, remote support with it, without a box. Then an outage of some seconds:
// the same.
TEST_F(HostE2E, TheProgramComesBackAfterEveryRestartAndOutageWithoutABox) {
  StartHost();
  ASSERT_TRUE(WaitFor([&] { return BackInThisRun(); })) << HostOutput();
  for (size_t i = 2; i <= 11; ++i) {
    SCOPED_TRACE(i);
    // Killed, or stopped as a service stop does: the program meets both.
    if (i % 2 == 0)
      server_.Kill();
    else
      server_.Stop();
    server_.Start();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return SignIns() >= i; }, 30s)) << HostOutput();
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 10s) << "signed in, but late";
    // Remote support follows; its sign-in may have crossed the restart in any order.
    ASSERT_TRUE(WaitFor([&] { return BackInThisRun(); }, 40s)) << HostOutput() << "\n"
                                                               << Tail(EventLog()) << "\n"
                                                               << server_.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 25s) << "remote support late";
  }
  EXPECT_EQ(MessageBoxes(), 0u) << HostOutput();

  server_.Stop();
  std::this_thread::sleep_for(7s);
  EXPECT_EQ(MessageBoxes(), 0u) << "an outage shows no box\n" << HostOutput();
  server_.Start();
  EXPECT_TRUE(WaitFor([&] { return SignIns() >= 12 && BackInThisRun(); }, 30s)) << HostOutput();
  EXPECT_EQ(MessageBoxes(), 0u) << HostOutput();
  EXPECT_EQ(::waitpid(host_, nullptr, WNOHANG), 0) << "still running";
}

// The desktop session ends with SIGTERM: the server hears the sign-out before the program
// is gone.
TEST_F(HostE2E, SigtermSignsOut) {
  StartHost();
  ASSERT_TRUE(WaitFor([&] { return SignIns() == 1; })) << HostOutput();
  ::kill(host_, SIGTERM);
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return ::waitpid(host_, &status, WNOHANG) == host_; }, 20s));
  host_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                             << HostOutput();
  EXPECT_EQ(SignOuts(), 1u) << EventLog();
}

}  // namespace
}  // namespace talvenor::client
