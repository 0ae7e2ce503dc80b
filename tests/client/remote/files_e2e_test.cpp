// File transfer end to end: the remote support of an administrator and of a user, each
// with an inbox of its own, through the gateway of the real server program. What arrives
// equals what was sent (content, dates, empty folders and files, names), a receiver that
// stopped part way gets only the rest after its restart, and a user who is no
// administrator reaches nothing on the administrator's side.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <list>

#include "client/remote/files/file_digest.h"
#include "client/remote/remote_support_client.h"
#include "tests/client/remote/file_fixture.h"
#include "tests/server/e2e/audit_reader.h"
#include "tests/server/e2e/portal_fixture.h"

namespace talvenor::test {
namespace {

using remote::TRemoteSupportClient;
using remote::TRemoteSupportOptions;

// A link whose notices can be waited for, from any thread.
class TWaitLink : public remote::TPFileTransferUI {
 public:
  TWaitLink() {
    auto note = [this](std::string what) {
      return [this, what](remote::TPFileTransferUI& l) {
        std::string line = what;
        if (what == "recv stop") line += " " + l.RecvFigures().FileName;
        if (what == "fail") line += " " + l.FailureOp() + " " + l.FailureFile() + ": " + l.FailureText();
        Add(line);
      };
    };
    OnOpen = note("open");
    OnClose = note("close");
    OnRecvStop = note("recv stop");
    OnSendStop = note("send stop");
    OnFileList = note("list");
    OnFailure = note("fail");
  }
  void Call_Send(const std::string& item, const std::string& folder, int64_t bytes) override {
    sent_ += bytes;
    TPFileTransferUI::Call_Send(item, folder, bytes);
  }
  void Call_Recv(const std::string& item, const std::string& folder, int64_t bytes) override {
    received_ += bytes;
    TPFileTransferUI::Call_Recv(item, folder, bytes);
  }
  int64_t SentBytes() const { return sent_.load(); }
  int64_t ReceivedBytes() const { return received_.load(); }

  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  // Waits for a line that starts with `prefix`.
  bool Wait(const std::string& prefix, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return Seen(prefix); });
  }
  bool Has(const std::string& prefix) const {
    std::lock_guard lock(mu_);
    return Seen(prefix);
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  bool Seen(const std::string& prefix) const {
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::atomic<int64_t> sent_{0}, received_{0};
};

std::string SumOf(const fs::path& p) {
  return remote::Sha256Hex(ReadFile(p));
}

class FilesE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->CreateStore();
    server_->Start();
    pins_ = std::make_shared<net::TMemoryPinStore>();
    AddStoreUsers(server_->Port(), pins_,
                  {{"boss", "pw-boss", true}, {"ivanov", "pw-ivanov", false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override {
    clients_.clear();
    DrainNetwork(io_);
  }

  TRemoteSupportClient& Client(const std::string& user, const fs::path& inbox,
                               TAuditSink audit = nullptr) {
    TRemoteSupportOptions o;
    o.Audit = std::move(audit);
    o.Io = io_.Executor();
    o.Events = net::StrandExecutor(events_.Executor());
    o.Pins = pins_;
    o.FirstContact = net::TFirstContact::Trust;
    o.RestartPause = 200ms;
    o.FileInbox = inbox;
    auto& c = *clients_.emplace_back(std::make_unique<TRemoteSupportClient>(std::move(o)));
    c.Start(user, "pw-" + user, "127.0.0.1", server_->Port(), 10);
    return c;
  }
  static std::shared_ptr<TWaitLink> Link(TRemoteSupportClient& c, const std::string& peer) {
    auto link = std::make_shared<TWaitLink>();
    link->SetUserName(peer);
    link->SetModule(c.Files());
    return link;
  }
  // The administrator opens a file connection; repeated, since the user's side may not
  // have signed in yet when the first request goes.
  static bool Connect(TRemoteSupportClient& boss, TWaitLink& boss_link, TWaitLink& user_link) {
    for (int i = 0; i < 60; ++i) {
      boss.Files()->Open("ivanov");
      if (boss_link.Wait("open", 1s) && user_link.Wait("open", 5s)) return true;
    }
    return false;
  }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
  TFileTemp temp_;
  net::TIoThreads events_{1}, io_{1};
  std::list<std::unique_ptr<TRemoteSupportClient>> clients_;
};

TServerProcess* FilesE2E::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> FilesE2E::pins_;

TEST_F(FilesE2E, ATreeAndALargeFileArriveWholeBothWays) {
  const fs::path src = temp_ / "src" / "Папка с отчётами";
  fs::create_directories(src / "пустая");
  WriteFile(src / "пустые файлы/один", "");
  WriteFile(src / "пустые файлы/два", "");
  WriteFile(src / "нулевой", "");
  WriteFile(src / "Отчёт за май.txt", "отчёт");
  WriteFile(src / "large/50MB.bin", Pattern(50'000'000));
  const timespec old[2] = {{0, UTIME_OMIT}, {1'500'000'000, 0}};
  ::utimensat(AT_FDCWD, (src / "Отчёт за май.txt").c_str(), old, 0);

  auto& boss = Client("boss", temp_ / "boss-inbox");
  auto& user = Client("ivanov", temp_ / "user-inbox");
  auto boss_link = Link(boss, "ivanov");
  auto user_link = Link(user, "boss");
  ASSERT_TRUE(Connect(boss, *boss_link, *user_link));

  boss.Files()->Send("ivanov", src.string(), "");
  ASSERT_TRUE(user_link->Wait("recv stop Папка с отчётами", 120s)) << user_link->All();
  const fs::path got = temp_ / "user-inbox" / "Папка с отчётами";
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const fs::path rel = e.path().lexically_relative(src);
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(fs::exists(got / rel));
    EXPECT_EQ(fs::is_directory(got / rel), e.is_directory());
    if (e.is_regular_file()) {
      EXPECT_EQ(SumOf(got / rel), SumOf(e.path()));
      // Dates travel to the millisecond.
      EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(fs::last_write_time(got / rel)),
                std::chrono::floor<std::chrono::milliseconds>(fs::last_write_time(e.path())));
    }
  }
  EXPECT_TRUE(fs::is_empty(got / "пустая"));

  // The user sends back into the administrator's inbox over the administrator's connection.
  WriteFile(temp_ / "user-files/журнал.log", "строки журнала");
  user.Files()->Send("boss", (temp_ / "user-files/журнал.log").string(), "");
  ASSERT_TRUE(boss_link->Wait("recv stop журнал.log")) << boss_link->All();
  EXPECT_EQ(ReadFile(temp_ / "boss-inbox/журнал.log"), "строки журнала");
}

TEST_F(FilesE2E, AReceiverRestartedPartWayGetsOnlyTheRest) {
  const std::string content = Pattern(30'000'000, 5);
  WriteFile(temp_ / "src/big.bin", content);
  auto& boss = Client("boss", temp_ / "boss-inbox");
  auto* user = &Client("ivanov", temp_ / "user-inbox");
  auto boss_link = Link(boss, "ivanov");
  auto user_link = Link(*user, "boss");
  ASSERT_TRUE(Connect(boss, *boss_link, *user_link));

  boss.Files()->Send("ivanov", (temp_ / "src/big.bin").string(), "");
  const fs::path part = temp_ / "user-inbox/.big.bin.tvpart";
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (user_link->ReceivedBytes() < int64_t(content.size() / 3) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  // The receiving program ends a third of the way (signing out as it goes).
  user->Stop();
  ASSERT_TRUE(boss_link->Wait("close", 60s)) << boss_link->All();
  clients_.remove_if([&](const auto& c) { return c.get() == user; });
  const auto held = fs::file_size(part);
  ASSERT_GT(held, 0u);
  ASSERT_LT(held, content.size());

  user = &Client("ivanov", temp_ / "user-inbox");
  user_link = Link(*user, "boss");
  boss_link->Clear();
  const int64_t sent_before = boss_link->SentBytes();
  ASSERT_TRUE(Connect(boss, *boss_link, *user_link));
  boss.Files()->Send("ivanov", (temp_ / "src/big.bin").string(), "");
  ASSERT_TRUE(user_link->Wait("recv stop big.bin", 120s)) << user_link->All();
  EXPECT_EQ(boss_link->SentBytes() - sent_before, int64_t(content.size() - held));
  EXPECT_EQ(SumOf(temp_ / "user-inbox/big.bin"), remote::Sha256Hex(content));
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(FilesE2E, AUserWhoIsNoAdministratorReachesNothing) {
  WriteFile(temp_ / "boss-files/secret.txt", "secret");
  auto& boss = Client("boss", temp_ / "boss-inbox");
  auto& user = Client("ivanov", temp_ / "user-inbox");
  auto boss_link = Link(boss, "ivanov");
  auto user_link = Link(user, "boss");
  // Asked for a connection by the user: refused, with an answer.
  for (int i = 0; i < 60 && !user_link->Has("fail"); ++i) {
    user.Files()->Open("boss");
    user.Portal()->SendToUser("boss", TFunction("files"));
    user_link->Wait("fail", 1s);
  }
  EXPECT_TRUE(user_link->Has("fail")) << user_link->All();
  EXPECT_FALSE(boss.Files()->Connected("ivanov"));
  // Over the administrator's connection the user still cannot list or fetch.
  ASSERT_TRUE(Connect(boss, *boss_link, *user_link));
  user_link->Clear();
  user.Files()->GetFileList("boss", (temp_ / "boss-files").string(), "");
  user.Files()->Fetch("boss", (temp_ / "boss-files/secret.txt").string(), "");
  ASSERT_TRUE(user_link->Wait("fail getfile")) << user_link->All();
  ASSERT_TRUE(user_link->Wait("fail list")) << user_link->All();
  EXPECT_FALSE(user_link->Has("list"));
  EXPECT_TRUE(fs::is_empty(temp_ / "user-inbox"));
}

// The file session from the gateway's groups; what moved and what the administrator did on
// the user's files, as the user's side reports it.
TEST_F(FilesE2E, TheSessionItsTransfersAndCommandsAreInTheAuditTrail) {
  WriteFile(temp_ / "boss-files/приказ.txt", "приказ");
  TTestClient reporter(server_->Port(), pins_), reader(server_->Port(), pins_);
  reporter.SignIn("ivanov", "pw-ivanov");
  reader.SignIn("admin", kAdminPassword);
  const size_t ended_before = AuditRows(reader, "file.end").size();
  auto& boss = Client("boss", temp_ / "boss-inbox");
  auto& user = Client("ivanov", temp_ / "user-inbox", ReportThrough(reporter));
  auto boss_link = Link(boss, "ivanov");
  auto user_link = Link(user, "boss");
  ASSERT_TRUE(Connect(boss, *boss_link, *user_link));
  const std::vector<TAuditRow> started = WaitAuditRows(reader, "file.start", 1);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started[0].Actor, "boss");
  EXPECT_EQ(started[0].Target, "ivanov");

  boss.Files()->Send("ivanov", (temp_ / "boss-files/приказ.txt").string(), "");
  ASSERT_TRUE(user_link->Wait("recv stop приказ.txt")) << user_link->All();
  const fs::path folder = temp_ / "user-inbox" / "новая";
  boss.Files()->Cmd_NewFolder("ivanov", folder.string());
  const std::vector<TAuditRow> moved = WaitAuditRows(reader, "file.transfer", 1);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].Actor, "boss");
  EXPECT_EQ(moved[0].Target, "ivanov");
  EXPECT_NE(moved[0].Details.find("получено \"приказ.txt\""), std::string::npos) << moved[0].Details;
  EXPECT_NE(moved[0].Details.find(": 12 байт"), std::string::npos) << moved[0].Details;
  EXPECT_EQ(moved[0].Seconds.Kind(), TValueKind::Integer);
  const std::vector<TAuditRow> made = WaitAuditRows(reader, "file.md", 1);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].Details, folder.string());
  EXPECT_TRUE(fs::is_directory(folder));

  boss.Files()->Close("ivanov");
  const std::vector<TAuditRow> ended = WaitAuditRows(reader, "file.end", ended_before + 1);
  ASSERT_EQ(ended.size(), ended_before + 1);
  EXPECT_EQ(ended[0].Actor, "boss");
  EXPECT_EQ(ended[0].Seconds.Kind(), TValueKind::Integer);
  // Over: a report about this peer is now refused.
  const net::TCallResult late = reporter.Call(
      "AuditReport", {{"user", "ivanov"}, {"peer", "boss"}, {"kind", "file.del"}, {"details", "x"}});
  EXPECT_FALSE(late.Ok());
}

}  // namespace
}  // namespace talvenor::test
