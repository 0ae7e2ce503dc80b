// The real server program and the files of its home: a settings file it cannot fully read
// stops it with the place of the fault.

#include <fstream>

#include "server/host/server_settings_check.h"
#include "server_process.h"

namespace talvenor::test {
namespace {

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

TEST(ServerFiles, SettingsThatDoNotParseStopTheServer) {
  TServerProcess server;
  server.CreateStore();
  const fs::path ini = server.Home() / "ConfigServer.ini";
  struct TCase {
    const char* name;
    std::string text;
    std::string place;  // what the message must name after the file
  } cases[] = {
      {"port with letters", "[Server]\nPort=40000abc\n", ", line 2, key [Server] Port: "},
      {"port as exponent", "; mine\n[Server]\nPort=1e3\n", ", line 3, key [Server] Port: "},
      {"Boolean guessed", "[Server]\nPort=0\nTLS=maybe\n", ", line 3, key [Server] TLS: "},
      {"random bytes", std::string("\x9f\x01\xfe\xff\x80 junk\n", 9), ", line 1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(ini, c.text);
    for (const char* mode : {"--headless", "--create-db"}) {
      std::string out;
      EXPECT_EQ(server.RunToEnd({mode}, &out), kExitBadSettings) << mode << ": " << out;
      EXPECT_NE(out.find("Settings file " + ini.string() + c.place), std::string::npos)
          << mode << ": " << out;
      EXPECT_EQ(out.find("listens on port"), std::string::npos) << out;
    }
  }

  // What a person types by hand, with a mark, comments and CR LF, starts it.
  WriteFile(ini,
            "\xEF\xBB\xBF; the test server\r\n"
            "[Server]\r\n"
            "Port = 0\r\n"
            "TLS=yes\r\n"
            "\r\n"
            "# no pings here\r\n"
            "[Settings]\r\n"
            "UsePing=off\r\n");
  server.Start();
  EXPECT_NE(server.Output().find("(TLS)"), std::string::npos) << server.Output();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace talvenor::test
