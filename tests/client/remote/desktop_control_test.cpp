// The desktop control module's own rules, with a portal client that records: which hosts'
// frames reach a link, what opening and closing send, settings batches, the clipboard.

#include <gtest/gtest.h>

#include "client/remote/control/desktop_control.h"
#include "client/remote/desktop/clipboard_data.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

using test::TRecordingPortal;

class TNoticeLink : public TAbsPDesktopControlUI {
 public:
  std::vector<std::string> Notices;
  void Call_LogOut() override { Notices.push_back("logout"); }
  void Call_Error() override { Notices.push_back("error"); }
  void Call_Open() override { Notices.push_back("open"); }
  void Call_Close() override { Notices.push_back("close"); }
  void Call_Data(const std::string& screen, const std::string& cursor) override {
    Notices.push_back("data " + screen + "/" + cursor);
  }
  void Call_Message(int m) override { Notices.push_back("message " + std::to_string(m)); }
};

class TMemoryClipboard : public IClipboard {
 public:
  std::string Content;
  int Writes = 0;
  void Read(std::function<void(std::string)> done) override { done(Content); }
  void Write(std::string data) override {
    Content = std::move(data);
    ++Writes;
  }
};

class DesktopControl : public ::testing::Test {
 protected:
  void SetUp() override {
    control_->SetClient(portal_);
    control_->SetClipboard(clipboard_);
    portal_->Start();
  }
  void TearDown() override { control_->SetClient(nullptr); }

  std::shared_ptr<TRecordingPortal> portal_ = std::make_shared<TRecordingPortal>();
  std::shared_ptr<TPDesktopControl> control_ = std::make_shared<TPDesktopControl>();
  std::shared_ptr<TMemoryClipboard> clipboard_ = std::make_shared<TMemoryClipboard>();
};

TEST_F(DesktopControl, FramesReachTheLinkOnlyWhileTheHostHasAdmittedUs) {
  std::vector<std::string> new_ui;
  std::shared_ptr<TNoticeLink> link;
  control_->OnNewUI = [&](const std::string& user) {
    new_ui.push_back(user);
    link = std::make_shared<TNoticeLink>();
    link->SetUserName(user);
    link->SetModule(control_);
  };
  control_->Open("ivanov");
  EXPECT_EQ(portal_->Lines(), std::vector<std::string>{"to ivanov desk"});

  const TFunction frame("desk", {{"next", TValue::String("S")}, {"cur", TValue::String("C")}});
  portal_->Data("ivanov", frame);  // not admitted yet: dropped
  EXPECT_TRUE(new_ui.empty());

  portal_->JoinedTheirs("idesk", "ivanov");
  ASSERT_EQ(new_ui, std::vector<std::string>{"ivanov"});
  EXPECT_TRUE(control_->InControl("IVANOV"));
  portal_->JoinedTheirs("desk", "ivanov");
  portal_->LeftTheirs("idesk", "ivanov");  // moved on to "desk": still open
  portal_->Data("ivanov", TFunction("desk", {{"init", TValue::String("I")}}));
  portal_->Data("ivanov", frame);
  portal_->Data("ivanov", TFunction("desk"));  // a request, not a frame
  portal_->Data("petrov", frame);              // someone else: dropped
  EXPECT_EQ(link->Notices, (std::vector<std::string>{"open", "data I/", "data S/C"}));

  portal_->Clear();
  link->Close();
  EXPECT_EQ(portal_->Lines(), (std::vector<std::string>{"t desk ivanov", "t idesk ivanov"}));
  portal_->LeftTheirs("desk", "ivanov");
  EXPECT_FALSE(control_->InControl("ivanov"));
  portal_->Data("ivanov", frame);
  EXPECT_EQ(link->Notices.back(), "close");
}

// A join of "idesk" is an admission only as the answer to our own recent Open: anything else
// is a host pushing its screen at us, left at once and logged, and it opens no window.
TEST_F(DesktopControl, OnlyAHostAskedWithinThirtySecondsIsAdmitted) {
  auto now = TPDesktopControl::TClock::now();
  control_->SetClock([&] { return now; });
  std::vector<std::string> logged, new_ui;
  control_->SetLog([&](const std::string& line) { logged.push_back(line); });
  control_->OnNewUI = [&](const std::string& user) { new_ui.push_back(user); };

  struct TCase {
    const char* Name;
    bool Asked;
    std::chrono::seconds Wait;
    bool Admitted;
  };
  const TCase cases[] = {
      {"unasked", false, std::chrono::seconds(0), false},
      {"asked just now", true, std::chrono::seconds(0), true},
      {"asked 30 s ago", true, std::chrono::seconds(30), true},
      {"asked 31 s ago", true, std::chrono::seconds(31), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string host = std::string("host") + std::to_string(&c - cases);
    new_ui.clear();
    logged.clear();
    if (c.Asked) control_->Open(host);
    now += c.Wait;
    portal_->Clear();
    portal_->JoinedTheirs("idesk", host);
    EXPECT_EQ(control_->InControl(host), c.Admitted);
    EXPECT_EQ(new_ui.size(), c.Admitted ? 1u : 0u);
    if (!c.Admitted) {
      // Left at once: both of the host's groups, and a line in the log naming it.
      EXPECT_EQ(portal_->Lines().size(), 2u);
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find(host), std::string::npos);
    }
  }

  // A request is used up by its admission: the same host joining again later is unasked.
  portal_->LeftTheirs("idesk", "host1");
  portal_->JoinedTheirs("idesk", "host1");
  EXPECT_FALSE(control_->InControl("host1"));
}

// A user's refusal reaches the administrator only as the answer to his own request.
TEST_F(DesktopControl, ARefusalAnswersOnlyOurRequest) {
  std::vector<std::string> refused;
  control_->OnRefused = [&](const std::string& user, const std::string&) { refused.push_back(user); };
  portal_->Data("ivanov", TFunction("deskno"));  // never asked
  control_->Open("petrov");
  portal_->Data("petrov", TFunction("deskno"));
  portal_->Data("petrov", TFunction("deskno"));  // the request is answered already
  EXPECT_EQ(refused, std::vector<std::string>{"petrov"});
  // Refused, the request is gone: a join now is unasked.
  portal_->JoinedTheirs("idesk", "petrov");
  EXPECT_FALSE(control_->InControl("petrov"));
}

// While the host's desktop asks its user (the portal's dialog), each "asking" notice keeps
// our request valid, so that the admission after a slow yes is still ours; notices for a
// request we did not make, or one that ran out, are not passed on.
TEST_F(DesktopControl, AskingNoticesKeepOnlyOurRequestValid) {
  auto now = TPDesktopControl::TClock::now();
  control_->SetClock([&] { return now; });
  std::vector<std::string> asking;
  control_->OnAsking = [&](const std::string& user) { asking.push_back(user); };
  portal_->Data("ivanov", TFunction("deskask"));  // never asked
  control_->Open("petrov");
  for (int i = 0; i < 4; ++i) {  // a dialog open for two minutes, told every 25 s
    now += std::chrono::seconds(25);
    portal_->Data("petrov", TFunction("deskask"));
  }
  EXPECT_EQ(asking, std::vector<std::string>(4, "petrov"));
  now += std::chrono::seconds(25);
  portal_->JoinedTheirs("idesk", "petrov");
  EXPECT_TRUE(control_->InControl("petrov")) << "the request ran out while the user was asked";

  control_->Open("sidorov");
  now += std::chrono::seconds(31);
  portal_->Data("sidorov", TFunction("deskask"));
  EXPECT_EQ(asking.size(), 4u) << "a request that ran out was renewed";
}

TEST_F(DesktopControl, LinksAreOnePerUserAndNeedAName) {
  auto a = std::make_shared<TNoticeLink>();
  EXPECT_THROW(
      {
        try {
          a->SetModule(control_);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Set \"UserName\" before linking to PDesktopControl");
          throw;
        }
      },
      std::exception);
  a->SetUserName("ivanov");
  a->SetModule(control_);
  EXPECT_THROW(a->SetUserName(""), std::exception);
  auto b = std::make_shared<TNoticeLink>();
  b->SetUserName("IVANOV");
  b->SetModule(control_);
  EXPECT_EQ(control_->UI("ivanov"), b);
  EXPECT_EQ(a->Module(), nullptr);  // replaced and unlinked

  b->SetUserName("petrov");  // re-registered under the new name
  EXPECT_EQ(control_->UI("ivanov"), nullptr);
  EXPECT_EQ(control_->UI("petrov"), b);
  EXPECT_TRUE(b->CloseAndClear());
  EXPECT_EQ(control_->UI("petrov"), nullptr);
}

TEST_F(DesktopControl, SettingsTravelInOneChgdeskPerBatch) {
  control_->ChgDesktop_FrameRate("ivanov", rdFrames25);
  control_->ChgDesktop_Begin();
  control_->ChgDesktop_ColorLimit("ivanov", screen::rdColor18bit);
  control_->ChgDesktop_ColorLowLimit("ivanov", rd_ColorHigh);
  control_->ChgDesktop_CaptureLayeredWindows("ivanov", true);
  EXPECT_EQ(portal_->Sent.size(), 1u);
  control_->ChgDesktop_End("ivanov");
  ASSERT_EQ(portal_->Lines(), (std::vector<std::string>{"to ivanov chgdesk", "to ivanov chgdesk"}));
  EXPECT_EQ(portal_->Sent[0].Message, TFunction("chgdesk", {{"frame", 3}}));
  EXPECT_EQ(portal_->Sent[1].Message,
            TFunction("chgdesk", {{"color", 7}, {"colorlow", 0}, {"layered", true}}));
  EXPECT_THROW(control_->ChgDesktop_End(""), std::invalid_argument);
}

TEST_F(DesktopControl, ClipboardsGoBothWaysWithAdmittedHostsOnly) {
  // Opening empties the local clipboard, so nothing of before is pushed by mistake.
  clipboard_->Content = "old";
  control_->Open("ivanov");
  EXPECT_EQ(clipboard_->Content, "");

  const std::string data = EncodeClipboard({{"text/plain;charset=utf-8", 0, "привет"}});
  portal_->Data("ivanov", TFunction("cbrd", {{"s", TValue::String(data)}}));
  EXPECT_EQ(clipboard_->Content, "");  // not admitted
  portal_->JoinedTheirs("idesk", "ivanov");
  portal_->Data("ivanov", TFunction("cbrd", {{"s", TValue::String("garbage")}}));
  EXPECT_EQ(clipboard_->Content, "");  // not clipboard data
  portal_->Data("ivanov", TFunction("cbrd", {{"s", TValue::String(data)}}));
  EXPECT_EQ(clipboard_->Content, data);

  // Taking control pushes our clipboard only when it differs from what was exchanged.
  portal_->Clear();
  control_->ControlStart("ivanov");
  EXPECT_TRUE(portal_->Lines().empty());
  clipboard_->Content = EncodeClipboard({{"text/plain;charset=utf-8", 0, "new"}});
  control_->ControlStart("ivanov");
  control_->ControlStart("ivanov");
  control_->ControlStop("ivanov");
  EXPECT_EQ(portal_->Lines(), (std::vector<std::string>{"to ivanov cbrd", "to ivanov gcbrd"}));
  EXPECT_EQ(test::FieldText(portal_->Sent[0].Message, "s"), clipboard_->Content);
}

TEST(ClipboardData, RoundTripAndLimits) {
  const std::vector<TClipFormat> formats = {{"text/plain;charset=utf-8", 0, "abc"},
                                            {"", 13, std::string("a\0b", 3)}};
  bool ok = false;
  EXPECT_EQ(DecodeClipboard(EncodeClipboard(formats), ok), formats);
  EXPECT_TRUE(ok);
  DecodeClipboard("nonsense", ok);
  EXPECT_FALSE(ok);
  std::vector<TClipFormat> many(kMaxClipboardFormats + 1, {"text/x", 0, "1"});
  DecodeClipboard(EncodeClipboard(many), ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace talvenor::remote
