// Client behaviour across server restarts and certificate changes, and the server's own
// certificate files.

#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "net/tls.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

std::shared_ptr<TServerModule> EchoModule() {
  auto m = std::make_shared<TServerModule>("/$MSG");
  m->Register("Echo", [](TCallContext& c) { return TValue(TRecord(c.Call())); });
  return m;
}

TEST_F(TNetFixture, ClientRecoversAfterServerRestart) {
  StartServer(ServerOptions(), EchoModule());
  std::atomic<int> lost{0};
  auto& client = NewClient();
  client.Events().OnConnectLost = [&] { ++lost; };
  TClientModule msg(client, "/$MSG");
  msg.SetResendCount(2);
  ASSERT_TRUE(CallSync(msg, TFunction("Echo")).Ok());
  const std::string first = msg.SessionId();

  const auto port = server_->Port();
  server_->Stop();
  EXPECT_TRUE(WaitFor([&] { return lost.load() == 1; }));
  server_->Options().Port = port;
  ASSERT_TRUE(server_->Start());

  auto r = CallSync(msg, TFunction("Echo", TRecord{{"again", true}}));
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_TRUE(r.Value.AsRecord().Get("again").AsBoolean());
  EXPECT_NE(msg.SessionId(), first);  // the old session died with the old run
}

TEST_F(TNetFixture, ConnectionsResumeTheirTlsSessionAlsoAfterARestartWithTheSameTicketKeys) {
  TServerOptions so = ServerOptions();
  so.Tls.TicketKeys = std::string(kTicketKeysSize, 'k');
  StartServer(so, EchoModule());
  auto sessions = std::make_shared<TTlsSessions>();
  TClientOptions o = ClientOptions();
  o.Sessions = sessions;
  auto& first = NewClient(o);
  auto& second = NewClient(o);
  TClientModule m1(first, "/$MSG"), m2(second, "/$MSG");
  m1.SetResendCount(2);
  m2.SetResendCount(2);
  ASSERT_TRUE(CallSync(m1, TFunction("Echo")).Ok());
  ASSERT_TRUE(CallSync(m2, TFunction("Echo")).Ok());  // the client's second connection
  EXPECT_EQ(sessions->Full(), 1u);
  EXPECT_EQ(sessions->Resumed(), 1u);

  const auto port = server_->Port();
  const auto restart = [&](char keys) {
    server_->Stop();
    server_->Options().Port = port;
    server_->Options().Tls.TicketKeys = std::string(kTicketKeysSize, keys);
    ASSERT_TRUE(server_->Start());
  };
  restart('k');  // the same keys: the reconnect resumes
  ASSERT_TRUE(CallSync(m1, TFunction("Echo")).Ok());
  EXPECT_EQ(sessions->Full(), 1u);
  EXPECT_EQ(sessions->Resumed(), 2u);
  restart('n');  // new keys: a full handshake, and the call goes through all the same
  auto r = CallSync(m2, TFunction("Echo"));
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(sessions->Full(), 2u);
}

TEST_F(TNetFixture, UnreachableServerAbortsAfterItsResends) {
  StartServer(ServerOptions(), EchoModule());
  auto o = ClientOptions();
  server_->Stop();
  std::atomic<int> fails{0};
  auto& client = NewClient(o);
  client.Events().OnConnectFail = [&](const std::string&) { ++fails; };
  TClientModule msg(client, "/$MSG");
  msg.SetResendCount(2);
  auto r = CallSync(msg, TFunction("Echo"));
  EXPECT_EQ(r.Kind, TCallResult::TKind::Aborted);
  EXPECT_TRUE(WaitFor([&] { return fails.load() == 3; }));
}

TEST_F(TNetFixture, ChangedOrUnknownCertificateIsRefused) {
  StartServer(ServerOptions(), EchoModule());
  const auto port = server_->Port();
  {
    auto& client = NewClient();
    TClientModule msg(client, "/$MSG");
    ASSERT_TRUE(CallSync(msg, TFunction("Echo")).Ok());  // pins the first certificate
  }
  // The same address now shows another certificate.
  server_->Stop();
  server_->Options().Port = port;
  server_->Options().Tls.Folder = dir_ / "other-cert";
  ASSERT_TRUE(server_->Start());

  const std::string name = "127.0.0.1:" + std::to_string(port);
  struct TCase {
    std::shared_ptr<TPinStore> pins;
    TFirstContact first;
    std::string word;
  } cases[] = {
      {pins_, TFirstContact::Trust, "изменился"},
      {std::make_shared<TMemoryPinStore>(), TFirstContact::Refuse, "не известен"},
  };
  for (auto& c : cases) {
    auto o = ClientOptions();
    o.Pins = c.pins;
    o.FirstContact = c.first;
    std::promise<std::string> fail;
    auto& client = NewClient(o);
    client.Events().OnConnectFail = [&](const std::string& text) { fail.set_value(text); };
    TClientModule msg(client, "/$MSG");
    msg.SetResendCount(5);  // a refused certificate is final all the same
    auto r = CallSync(msg, TFunction("Echo"));
    EXPECT_EQ(r.Kind, TCallResult::TKind::Aborted);
    EXPECT_NE(r.Error.find(name), std::string::npos) << r.Error;
    EXPECT_NE(r.Error.find(c.word), std::string::npos) << r.Error;
    auto f = fail.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(f.get(), r.Error);
  }
}

TEST(ServerCertificate, MadeOnceWithAPrivateKey) {
  auto dir = MakeTempDir();
  auto pair = EnsureSelfSignedCertificate(dir / "home");
  EXPECT_EQ(std::filesystem::status(pair.Key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto fp = CertificateFingerprint(pair.Cert);
  EXPECT_EQ(fp.size(), 64u);
  EXPECT_EQ(CertificateFingerprint(EnsureSelfSignedCertificate(dir / "home").Cert), fp);
  // A certificate without its key is not silently replaced.
  std::filesystem::remove(pair.Key);
  EXPECT_THROW(EnsureSelfSignedCertificate(dir / "home"), TTlsError);

  // Under umask 000 the key is still its owner's alone, and a link planted where the key is
  // written first does not carry it elsewhere.
  const auto other = dir / "other";
  std::filesystem::create_directories(other);
  std::ofstream(dir / "elsewhere").flush();
  std::filesystem::create_symlink(dir / "elsewhere",
                                  other / (pair.Key.filename().string() + ".tmp"));
  const mode_t old_umask = ::umask(0);
  const auto made = EnsureSelfSignedCertificate(other);
  ::umask(old_umask);
  EXPECT_EQ(std::filesystem::status(made.Key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::file_size(dir / "elsewhere"), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvenor::net::test
