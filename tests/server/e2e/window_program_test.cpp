// talvenor-server started without --headless: the settings window when there is a display,
// the foreground server when there is none.

#include <chrono>
#include <thread>

#include "server_process.h"

namespace talvenor::test {
namespace {

// Every event-log file of the server's home, joined.
std::string EventLog(const TServerProcess& server) {
  std::string log;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(server.Home() / "LOG", ec))
    log += TServerProcess::Slurp(e.path());
  return log;
}

// Waits for `text` in the event log. The limit only keeps a broken build from hanging.
bool WaitForLog(const TServerProcess& server, const std::string& text) {
  for (int i = 0; i < 600; ++i) {
    if (EventLog(server).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

constexpr const char* kNoDisplay =
    "No display: running without the settings window, as with --headless";

TEST(ServerProgram, WithoutADisplayItRunsAsHeadlessAndSaysSo) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "UseLog", "1");
  server.StartWith({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Output().find(kNoDisplay), std::string::npos) << server.Output();
  EXPECT_NE(EventLog(server).find(std::string("; ") + kNoDisplay + "\r\n"), std::string::npos)
      << EventLog(server);
}

TEST(ServerProgram, WithADisplayTheWindowStartsTheServerAndATermSignalEndsIt) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "UseLog", "1");
  server.Launch({}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WaitForLog(server, "; Listen start...\r\n")) << server.Output();
  // Opening the window pressed "Старт", which writes every setting first.
  EXPECT_TRUE(TIniFile(server.Home() / "ConfigServer.ini").ValueExists("Server", "RunType"));
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(EventLog(server).find("; Listen stop... Total data IN: "), std::string::npos)
      << EventLog(server);
  EXPECT_EQ(server.Output().find(kNoDisplay), std::string::npos);
}

}  // namespace
}  // namespace talvenor::test
