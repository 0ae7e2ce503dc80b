// The real server program and the files of its home: a settings file it cannot fully read
// stops it with the place of the fault, and what it creates is its user's alone whatever
// the umask.

#include <sys/stat.h>

#include <fstream>

#include "net/pin_store.h"
#include "net/tls.h"
#include "server/host/server_settings_check.h"
#include "server_process.h"

namespace talvenor::test {
namespace {

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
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

TEST(ServerFiles, PrivateWhateverTheUmask) {
  const mode_t old = umask(0);
  TServerProcess server;
  server.SetSetting("Settings", "UseLog", "1");
  server.CreateStore();
  server.Start();
  // A sign-in writes to the store, so its WAL files are there too.
  TTestClient(server.Port(), std::make_shared<net::TMemoryPinStore>())
      .SignIn("admin", kAdminPassword);
  umask(old);

  const fs::path& home = server.Home();
  for (const fs::path& file :
       {home / "DB.sqlite", home / "DB.sqlite-wal", home / "DB.sqlite-shm", home / "server.key",
        home / "config" / "talvenor" / "secret.key", home / "ConfigServer.ini"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Mode(file), 0600u);
  }
  for (const fs::path& folder : {home / "LOG", home / "config" / "talvenor"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(Mode(folder), 0700u);
  }
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Output().find("chmod"), std::string::npos) << server.Output();

  // A store that others may read is named at start, on the standard error and in the log.
  fs::permissions(home / "DB.sqlite", fs::perms::others_read | fs::perms::group_read,
                  fs::perm_options::add);
  server.Start();
  const std::string warning = "The store file " + (home / "DB.sqlite").string() + " (mode 0644)";
  EXPECT_NE(server.Output().find(warning), std::string::npos) << server.Output();
  EXPECT_NE(server.Output().find("chmod 600"), std::string::npos) << server.Output();
  EXPECT_EQ(server.Stop(), 0);
  std::string log;
  for (const auto& e : fs::directory_iterator(home / "LOG")) log += TServerProcess::Slurp(e.path());
  EXPECT_NE(log.find(warning), std::string::npos) << log;
}

TEST(ServerFiles, TextsSayWhatToDo) {
  TServerProcess server;
  const fs::path store = server.Home() / "DB.sqlite";
  std::string out;
  EXPECT_EQ(server.RunToEnd({"--home"}, &out), 2);
  EXPECT_NE(out.find("--home needs a value"), std::string::npos) << out;

  EXPECT_EQ(server.RunToEnd({"--headless"}, &out), 2);
  EXPECT_NE(out.find("The store " + store.string() + " does not exist"), std::string::npos) << out;
  EXPECT_NE(out.find("--create-db"), std::string::npos) << out;

  server.CreateStore();
  const auto before = fs::last_write_time(store);
  EXPECT_EQ(server.RunToEnd({"--create-db"}, &out), 1);
  EXPECT_NE(out.find("База данных уже существует: " + store.string()), std::string::npos) << out;
  EXPECT_EQ(fs::last_write_time(store), before);

  // The fingerprint a client shows at first contact is printed where the operator sees it.
  server.Start();
  EXPECT_NE(server.Output().find("Certificate fingerprint (SHA-256): " +
                                 net::CertificateFingerprint(server.Home() / net::kCertFileName)),
            std::string::npos)
      << server.Output();
}

}  // namespace
}  // namespace talvenor::test
