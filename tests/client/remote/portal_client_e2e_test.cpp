// Portal clients against the gateway of the real server program, over loopback TLS: the
// start sequence, relaying through groups, the modules' admission rule, the error paths and
// the stored access lists.

#include <algorithm>
#include <condition_variable>
#include <list>

#include "client/remote/portal/http_portal_client.h"
#include "tests/server/e2e/portal_fixture.h"

namespace talvenor::test {
namespace {

using remote::THttpPortalClient;

std::string Pass(const std::string& user) {
  return user == "admin" ? kAdminPassword : "pw-" + user;
}

// Lines noted by modules and events, in order, with a wait for one to appear.
class TNotes {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  bool Wait(const std::string& line, std::chrono::seconds limit = 30s) {
    return WaitCount(line, 1, limit);
  }
  // Waits until the line has been noted `n` times.
  bool WaitCount(const std::string& line, size_t n, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), line)) >= n;
    });
  }
  // Position of the first such line, -1 if none.
  int Find(const std::string& line) const {
    std::lock_guard lock(mu_);
    return Index(line);
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  int Index(const std::string& line) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == line) return static_cast<int>(i);
    return -1;
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// What a desktop host and a viewer do with the portal, without the desktop: the host admits
// a viewer that asks for "desk" by the one admission rule and sends its group a frame.
class TProbeModule : public remote::TPModule {
 public:
  TProbeModule(bool host, TNotes& notes) : host_(host), notes_(notes) {}

  void HandleUserData(const std::string& user, const TFunction& data) override {
    notes_.Add("data " + data.Name + " from " + user);
    if (!host_ || data.Name != "desk") return;
    if (AdmitPeer(user)) {
      notes_.Add("admit " + user);
      Client()->AddUserToMyGroup(user, "desk");
    } else {
      notes_.Add("refuse " + user);
    }
  }
  void HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                               const std::string& user) override {
    TPModule::HandleUserJoinedMyGroup(group, info, user);
    notes_.Add("joined " + group + " " + user);
    if (host_) Client()->SendToMyGroup(group, TFunction("frame", {{"n", 1}}));
  }
  void HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                              const std::string& user) override {
    TPModule::HandleJoinedUsersGroup(group, info, user);
    notes_.Add("in " + group + " of " + user);
  }
  void HandleUserLoggedIn(const std::string& user, const TValue& info) override {
    TPModule::HandleUserLoggedIn(user, info);
    notes_.Add("online " + user);
    if (!host_) Client()->SendToUser(user, TFunction("desk"));
  }
  void HandleParams(const TValue&) override { notes_.Add("params"); }
  void HandleStart(const TValue&) override { notes_.Add("start"); }

 private:
  const bool host_;
  TNotes& notes_;
};

class PortalClientE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->CreateStore();
    server_->Start();
    pins_ = std::make_shared<net::TMemoryPinStore>();
    AddStoreUsers(server_->Port(), pins_,
                  {{"boss", Pass("boss"), true},
                   {"ivanov", Pass("ivanov"), false},
                   {"petrov", Pass("petrov"), false},
                   {"sidorov", Pass("sidorov"), false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A closed portal client is let go once its last network task has run: nothing it owns
  // holds it. The wait also keeps the network threads from stopping under those tasks.
  void TearDown() override {
    std::vector<std::weak_ptr<THttpPortalClient>> weak;
    for (auto& p : portals_) {
      p->Close();
      weak.push_back(p);
    }
    portals_.clear();
    for (int i = 0; i < 100; ++i) {
      bool all = true;
      for (auto& w : weak) all = all && w.expired();
      if (all) break;
      std::this_thread::sleep_for(50ms);
    }
    for (auto& w : weak) EXPECT_TRUE(w.expired()) << "a portal client was not released";
    DrainNetwork(io_);
  }

  // A portal client as the desktop client configures it, with its events noted.
  std::shared_ptr<THttpPortalClient> Portal(const std::string& user, const std::string& pwd,
                                            TNotes& notes) {
    auto p = THttpPortalClient::Create(io_.Executor(), net::StrandExecutor(events_.Executor()));
    p->SetGateAddr("127.0.0.1");
    p->SetGatePort(server_->Port());
    p->SetPins(pins_);
    p->SetGate_Timeout(300);
    p->SetRetryOtherCalls(10);
    p->SetLoginUserName(user);
    p->SetLoginPassword(pwd);
    remote::TPortalEvents& e = p->Events();
    e.OnLogIn = [&notes] { notes.Add("OnLogIn"); };
    e.OnLogOut = [&notes] { notes.Add("OnLogOut"); };
    e.OnParams = [&notes](const TValue&) { notes.Add("OnParams"); };
    e.OnStart = [&notes](const TValue&) { notes.Add("OnStart"); };
    e.OnError = [&notes](const std::string& m) { notes.Add("OnError " + m); };
    e.OnFatalError = [&notes](const std::string& m) { notes.Add("OnFatalError " + m); };
    portals_.push_back(p);
    return p;
  }

  // Kept by the fixture: events and modules may still note something while the portals
  // close after the test's body.
  TNotes& Notes() { return notes_.emplace_back(); }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
  std::list<TNotes> notes_;
  // The network threads go first: what they drop may still hold the events executor.
  net::TIoThreads events_{1}, io_{1};
  std::vector<std::shared_ptr<THttpPortalClient>> portals_;
};

TServerProcess* PortalClientE2E::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> PortalClientE2E::pins_;

TEST_F(PortalClientE2E, AViewerAdmittedByTheHostGetsItsGroupsFrames) {
  TNotes& h = Notes();
  TNotes& c = Notes();
  auto host = Portal("ivanov", Pass("ivanov"), h);
  host->SetUserVisible(true);
  host->SetGwStoreParams(true);
  host->SetLoginUserInfo(TRecord{{"pc", "IVANOV-PC"}});
  auto host_module = std::make_shared<TProbeModule>(true, h);
  host_module->SetClient(host);
  host->SetActive(true);
  ASSERT_TRUE(h.Wait("OnStart")) << h.All();
  // With stored parameters the start asks for them before it announces the host.
  EXPECT_LT(h.Find("OnParams"), h.Find("OnStart"));
  EXPECT_LT(h.Find("params"), h.Find("start"));
  EXPECT_TRUE(host->Active());
  EXPECT_TRUE(host->GParamsLoaded());

  auto control = Portal("admin", kAdminPassword, c);
  control->SetUserNotify(true);
  auto control_module = std::make_shared<TProbeModule>(false, c);
  control_module->SetClient(control);
  control->SetActive(true);

  EXPECT_TRUE(c.Wait("online ivanov")) << c.All();
  EXPECT_TRUE(h.Wait("admit admin")) << h.All();
  EXPECT_TRUE(h.Wait("joined desk admin")) << h.All();
  EXPECT_TRUE(c.Wait("in desk of ivanov")) << c.All();
  EXPECT_TRUE(c.Wait("data frame from ivanov")) << c.All();
  EXPECT_EQ(control->RemoteUserInfo("ivanov"), (TRecord{{"pc", "IVANOV-PC"}}));
  EXPECT_TRUE(host->SenderIsAdmin("admin"));
  EXPECT_FALSE(control->SenderIsAdmin("ivanov"));
  EXPECT_EQ(host_module->RemoteUserCount("admin"), 1);

  // One frame at a time, each answered before the next: the ticks of both channels wrap
  // past 99 and no frame is lost or taken for a repeat.
  for (size_t i = 2; i <= 120; ++i) {
    host->SendToMyGroup("desk", TFunction("frame", {{"n", static_cast<int32_t>(i)}}));
    ASSERT_TRUE(c.WaitCount("data frame from ivanov", i)) << "frame " << i;
  }

  host->SetActive(false);
  EXPECT_TRUE(h.Wait("OnLogOut")) << h.All();
  EXPECT_FALSE(host->Active());
}

TEST_F(PortalClientE2E, AHostAdmitsNoViewerWithoutTheGatewaysWord) {
  TNotes& h = Notes();
  TNotes& v = Notes();
  auto host = Portal("boss", Pass("boss"), h);
  host->SetUserVisible(true);
  std::make_shared<TProbeModule>(true, h)->SetClient(host);
  host->SetActive(true);
  ASSERT_TRUE(h.Wait("OnStart")) << h.All();

  // An ordinary user asks an administrator's desktop, claiming the right in its info.
  auto viewer = Portal("petrov", Pass("petrov"), v);
  viewer->SetUserNotify(true);
  viewer->SetLoginUserInfo(TRecord{{":admin", true}, {":admins", TRecord{{"petrov", true}}}});
  std::make_shared<TProbeModule>(false, v)->SetClient(viewer);
  viewer->SetActive(true);
  EXPECT_TRUE(h.Wait("refuse petrov")) << h.All();
  EXPECT_EQ(h.Find("admit petrov"), -1);
  EXPECT_FALSE(host->SenderIsAdmin("petrov"));
}

TEST_F(PortalClientE2E, RefusedAndReplacedLoginsTakeTheirPaths) {
  TNotes& w = Notes();
  auto wrong = Portal("sidorov", "not-the-password", w);
  wrong->SetActive(true);
  EXPECT_TRUE(w.Wait("OnFatalError Wrong password. Access Denied.")) << w.All();
  EXPECT_FALSE(wrong->Active());

  // A second start of the same user elsewhere drops the first login: its poll hears
  // "Logged out", which is an error (start again), not a fatal one.
  TNotes& a = Notes();
  TNotes& b = Notes();
  auto first = Portal("sidorov", Pass("sidorov"), a);
  first->SetActive(true);
  ASSERT_TRUE(a.Wait("OnLogIn")) << a.All();
  auto second = Portal("sidorov", Pass("sidorov"), b);
  second->SetActive(true);
  ASSERT_TRUE(b.Wait("OnLogIn")) << b.All();
  EXPECT_TRUE(a.Wait("OnError Logged out")) << a.All();
  EXPECT_FALSE(first->Active());
  EXPECT_NE(first->LoginID(), second->LoginID());
}

TEST_F(PortalClientE2E, AccessListsAreKeptAtTheGateway) {
  TNotes& n = Notes();
  auto p = Portal("petrov", Pass("petrov"), n);
  p->SetGwStoreParams(true);
  p->SetActive(true);
  ASSERT_TRUE(n.Wait("OnParams")) << n.All();
  EXPECT_FALSE(p->GRestrictAccess());
  EXPECT_TRUE(p->inUserList("anyone"));

  p->SetGRestrictAccess(true);
  p->SetGUsers({"admin", " boss ", "", "ADMIN"});
  p->SetGSuperUsers({"admin"});
  EXPECT_EQ(p->GUsers(), (std::vector<std::string>{"admin", "boss"}));
  p->SetGUsers({"boss"});  // takes "admin" out again

  // A new start loads what the gateway kept.
  p->SetActive(false);
  ASSERT_TRUE(n.Wait("OnLogOut")) << n.All();
  TNotes& m = Notes();
  auto again = Portal("petrov", Pass("petrov"), m);
  again->SetGwStoreParams(true);
  again->SetActive(true);
  ASSERT_TRUE(m.Wait("OnParams")) << m.All();
  EXPECT_TRUE(again->GRestrictAccess());
  EXPECT_EQ(again->GUsers(), std::vector<std::string>{"boss"});
  EXPECT_EQ(again->GSuperUsers(), std::vector<std::string>{"admin"});
  EXPECT_TRUE(again->inUserList("BOSS"));
  EXPECT_FALSE(again->inUserList("admin"));
  EXPECT_TRUE(again->isSuperUser("Admin"));
}

}  // namespace
}  // namespace talvenor::test
