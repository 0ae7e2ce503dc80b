#include "server/host/server_settings_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/secret.h"
#include "server/host/server_settings.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

class ServerSettingsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("talvenor-check-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& text) {
    const fs::path p = dir_ / "ConfigServer.ini";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }

  fs::path dir_;
};

TEST_F(ServerSettingsCheck, RefusedFilesNameTheirLineAndKey) {
  struct TCase {
    const char* name;
    std::string text;
    int line;
    std::string key;  // empty: the line holds no key
    std::string says;
  } cases[] = {
      {"a word alone", "[Server]\nPort=1\nhello world\n", 3, "", "not a section"},
      {"random bytes", std::string("\x9f\xfe\x01\x80zz=\xc3", 7), 1, "", "not UTF-8"},
      {"control character",
       "[DB]\nName=a\x01"
       "b\n",
       2, "", "control character"},
      {"unclosed section", "[Server\nPort=1\n", 1, "", "section header"},
      {"key before any section", "Port=1\n[Server]\n", 1, "Port", "before any [section]"},
      {"number with letters", "[Server]\r\nPort=40000abc\r\n", 2, "[Server] Port", "0 to 65535"},
      {"exponent", "[server]\nport=1e3\n", 2, "[server] port", "whole number"},
      {"above the range", "[Server]\nPort=70000\n", 2, "[Server] Port", "0 to 65535"},
      {"below the range", "[Server]\nPort=-1\n", 2, "[Server] Port", "0 to 65535"},
      {"empty number", "[Server]\nPort=\n", 2, "[Server] Port", "whole number"},
      {"plus sign", "[Server]\nThreads=+4\n", 2, "[Server] Threads", "whole number"},
      {"hexadecimal", "[Server]\nRunType=0x1\n", 2, "[Server] RunType", "0 to 1"},
      {"inline comment", "[Server]\nPort=11064 ; main\n", 2, "[Server] Port", "whole number"},
      {"Boolean as a guess", "[Server]\nTLS=maybe\n", 2, "[Server] TLS", "1, 0, true"},
      {"Boolean as a number", "; x\n[Settings]\nUseLog=2\n", 3, "[Settings] UseLog", "Boolean"},
      {"store kind", "[DB]\nType=3\n", 2, "[DB] Type", "0 to 2"},
      {"encryption as a guess", "[DB]\nSSLMode=on\n", 2, "[DB] SSLMode",
       "none of disable, allow, prefer, require, verify-ca, verify-full"},
      {"no pause between pings", "[Settings]\nPingInterval=0\n", 2, "[Settings] PingInterval",
       "1 to 86400"},
      {"body budget too small", "[Server]\nBodyBudgetMB=8\n", 2, "[Server] BodyBudgetMB",
       "16 to 1048576"},
      {"consent as a guess", "[Settings]\nRemoteSupportConsent=maybe\n", 2,
       "[Settings] RemoteSupportConsent", "none of notify, ask, silent"},
      {"consent empty", "[Settings]\nRemoteSupportConsent=\n", 2,
       "[Settings] RemoteSupportConsent", "none of notify, ask, silent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Write(c.text);
    try {
      OpenServerSettings(file);
      ADD_FAILURE() << "taken";
    } catch (const TIniError& e) {
      EXPECT_EQ(e.File(), file);
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Key(), c.key);
      const std::string what = e.what();
      EXPECT_NE(what.find(file.string() + ", line " + std::to_string(c.line)), std::string::npos)
          << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

TEST_F(ServerSettingsCheck, WhatTheServerWritesAndPeopleTypeIsTaken) {
  EXPECT_NO_THROW(OpenServerSettings(dir_ / "missing.ini"));

  // Everything the settings window writes, defaults and a sealed password included.
  const TSecretBox box(dir_ / "secret.key");
  {
    TIniFile ini(dir_ / "ConfigServer.ini");
    TServerSettings s;
    s.DBPassword = "secret";
    WriteSettings(ini, s, box);
  }
  EXPECT_NO_THROW(OpenServerSettings(dir_ / "ConfigServer.ini"));

  const fs::path typed = Write(
      "\xEF\xBB\xBF; written by hand\r\n"
      "\r\n"
      "[ Server ]\r\n"
      "  Port = 0\r\n"
      "TLS=Off\r\n"
      "# keys of other versions pass\r\n"
      "Extra=anything at all\r\n"
      "[Settings]\n"
      "UsePing=YES\n"
      "RemoteSupportConsent=Ask\n"
      "PingInterval=86400\n"
      "[DB]\n"
      "Name=/srv/talvenor/DB.sqlite\n"
      "Password=\n");
  const TIniFile ini = OpenServerSettings(typed);
  const TServerSettings s = ReadSettings(ini, box, dir_);
  EXPECT_EQ(s.Port, "0");
  EXPECT_FALSE(s.TLS);
  EXPECT_TRUE(s.UsePing);
  EXPECT_EQ(s.PingInterval, 86400);
  EXPECT_EQ(s.RemoteSupportConsent, TSupportConsent::Ask);
  // Without the key: a notice.
  EXPECT_EQ(TServerSettings{}.RemoteSupportConsent, TSupportConsent::Notify);
  EXPECT_EQ(s.DBName, "/srv/talvenor/DB.sqlite");
}

}  // namespace
}  // namespace talvenor
