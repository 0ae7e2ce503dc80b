#pragma once
// The real talvenor-server program in a temporary home folder, and clients that talk to it
// the way the desktop client does: one connection for ordinary calls, one for the poll.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "common/ini_file.h"
#include "common/push_command.h"
#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "platform/process.h"

namespace talvenor::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path ServerProgram() {
  return fs::path(TALVENOR_BINARY_DIR) / "server" / "host" / "talvenor-server";
}

inline constexpr const char* kAdminPassword = "Admin-Pass-1";

class TServerProcess {
 public:
  TServerProcess() {
    std::random_device rd;
    home_ = fs::temp_directory_path() / ("talvenor-e2e-" + std::to_string(rd()));
    fs::create_directories(home_);
    TIniFile ini(home_ / "ConfigServer.ini");
    ini.WriteString("Server", "Port", "0");
    ini.WriteString("DB", "FirstUserPassword", kAdminPassword);
    ini.UpdateFile();
  }
  ~TServerProcess() {
    Stop();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  const fs::path& Home() const { return home_; }
  uint16_t Port() const { return port_; }

  void SetSetting(const char* section, const char* key, const std::string& value) {
    TIniFile ini(home_ / "ConfigServer.ini");
    ini.WriteString(section, key, value);
    ini.UpdateFile();
  }

  // Runs the program with `args` to its end; returns its exit code and output.
  int RunToEnd(std::vector<std::string> args, std::string* output = nullptr) {
    const fs::path out = home_ / "run.out";
    const pid_t pid = Spawn(std::move(args), out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output) *output = Slurp(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void CreateStore() {
    std::string out;
    ASSERT_EQ(RunToEnd({"--create-db"}, &out), 0) << out;
  }

  // Starts the program with `args` in the background, with `env` entries ("NAME=VALUE")
  // added to its environment; its output goes to Output(), Stop() ends it.
  void Launch(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    const fs::path out = home_ / "server.out";
    fs::remove(out);
    pid_ = Spawn(std::move(args), out, env);
  }

  // Starts the server in the foreground and waits until it listens.
  void Start() { StartWith({"--headless"}); }

  // The same with other arguments and environment entries; the program must print that it
  // listens, as the foreground server does.
  void StartWith(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    const fs::path out = home_ / "server.out";
    Launch(std::move(args), env);
    const platform::TOutputWait w =
        platform::WaitForOutput(pid_, out, std::regex("listens on port ([0-9]+)"), 30s);
    if (w.State == platform::TOutputWait::Found) {
      port_ = static_cast<uint16_t>(std::stoi(w.Capture));
      return;
    }
    if (w.State == platform::TOutputWait::Ended) pid_ = -1;
    FAIL() << (w.State == platform::TOutputWait::Ended ? "the server ended: "
                                                       : "the server did not start: ")
           << w.Output;
  }

  // SIGTERM and wait; returns the exit code.
  int Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // SIGKILL: the server ends without a word to anybody, as on a crash or a power cut.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string Output() const { return Slurp(home_ / "server.out"); }

  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

 private:
  pid_t Spawn(std::vector<std::string> args, const fs::path& out,
              std::vector<std::string> env = {}) {
    args.insert(args.begin(), {ServerProgram().string(), "--home", home_.string()});
    // The sealing key lives in the test's home, not in the user's config folder.
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    return platform::StartProgram(args, out, env);
  }

  fs::path home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// A desktop client's two connections to "/$MSG".
class TTestClient {
 public:
  TTestClient(uint16_t port, std::shared_ptr<net::TPinStore> pins) : events_(1), io_(1) {
    net::TClientOptions o;
    o.Host = "127.0.0.1";
    o.Port = port;
    o.Pins = std::move(pins);
    o.ReconnectDelay = 50ms;
    o.ResponseTimeout = 30s;
    calls_conn_ = std::make_unique<net::THttpClient>(io_.Executor(),
                                                     net::StrandExecutor(events_.Executor()), o);
    poll_conn_ = std::make_unique<net::THttpClient>(io_.Executor(),
                                                    net::StrandExecutor(events_.Executor()), o);
    calls_ = std::make_unique<net::TClientModule>(*calls_conn_, "/$MSG");
    poll_ = std::make_unique<net::TClientModule>(*poll_conn_, "/$MSG");
  }
  ~TTestClient() {
    calls_.reset();
    poll_.reset();
    calls_conn_.reset();
    poll_conn_.reset();
    io_.Stop();
    events_.Stop();
  }

  static net::TCallResult CallOn(net::TClientModule& m, TFunction fn) {
    auto done = std::make_shared<std::promise<net::TCallResult>>();
    auto f = done->get_future();
    m.Call(std::move(fn), [done](const net::TCallResult& r) { done->set_value(r); });
    if (f.wait_for(40s) != std::future_status::ready) {
      net::TCallResult r;
      r.Kind = net::TCallResult::TKind::Aborted;
      r.Error = "test: no result in time";
      return r;
    }
    return f.get();
  }

  net::TCallResult Call(const std::string& name, TRecord fields = {}) {
    return CallOn(*calls_, TFunction(name, std::move(fields)));
  }
  // The same without waiting for the result.
  std::future<net::TCallResult> CallAsync(const std::string& name, TRecord fields = {}) {
    auto done = std::make_shared<std::promise<net::TCallResult>>();
    auto f = done->get_future();
    calls_->Call(TFunction(name, std::move(fields)),
                 [done](const net::TCallResult& r) { done->set_value(r); });
    return f;
  }
  net::TCallResult PollCall(const std::string& name, TRecord fields = {}) {
    return CallOn(*poll_, TFunction(name, std::move(fields)));
  }

  // Login on the first connection, Login2 on the second, as the client does.
  TRecord SignIn(const std::string& user, const std::string& pass) {
    const net::TCallResult r =
        Call("Login", {{"user", user}, {"pass", pass}, {"ver", TValue::String("1.0.0.1")}});
    EXPECT_TRUE(r.Ok()) << r.Error;
    if (!r.Ok()) return {};
    const net::TCallResult r2 = PollCall("Login2", {{"user", user}, {"pass", pass}});
    EXPECT_TRUE(r2.Ok()) << r2.Error;
    user_ = user;
    return r.Value.AsRecord();
  }

  // One GetData with the check echo; the push records it brought. Without `confirm` the
  // next poll sends the same check again, as if this answer had been lost.
  TArray Poll(bool confirm = true) {
    const net::TCallResult r = PollCall("GetData", {{"user", user_}, {"check", check_}});
    EXPECT_TRUE(r.Ok()) << r.Error;
    if (!r.Ok() || r.Value.IsNull()) return {};
    if (confirm) check_ = r.Value.AsRecord().Get("check").AsDateTime();
    return r.Value.AsRecord().Get("data").AsArray();
  }

  // Polls until a push with `cmd` arrives (or the time is up); returns it, or null.
  TValue WaitPush(TPushCommand cmd, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const TValue& p : Poll()) {
        seen_.push_back(p);
        if (p.AsRecord().Get(kPushCmd).AsInteger() == PushCode(cmd)) return p;
      }
    }
    return TValue();
  }
  TValue WaitPush(int cmd, std::chrono::seconds limit = 30s) {
    return WaitPush(static_cast<TPushCommand>(cmd), limit);
  }

  const std::string& User() const { return user_; }
  std::vector<TValue>& Seen() { return seen_; }

 private:
  net::TIoThreads events_;
  net::TIoThreads io_;
  std::unique_ptr<net::THttpClient> calls_conn_, poll_conn_;
  std::unique_ptr<net::TClientModule> calls_, poll_;
  std::string user_;
  TDateTime check_;
  std::vector<TValue> seen_;
};

}  // namespace talvenor::test
