// The desktop host's own rules, on a desktop in memory and a portal client that records:
// whom it admits and how, whose messages it carries out, what a leaving viewer leaves held,
// and when a settings change starts the capture over.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "client/remote/control/screen_playback.h"
#include "client/remote/desktop/clipboard_data.h"
#include "client/remote/desktop/vk_codes.h"
#include "client/remote/host/desktop_host.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

using test::TFakeDesktop;
using test::TRecordingPortal;

class DesktopHost : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_shared<TPDesktopHost>(
        [this](std::string&) {
          auto d = std::make_unique<TFakeDesktop>(64, 48);
          desk_ = d.get();
          return d;
        },
        io_.get_executor());
    TDesktopSettings s;
    s.GColorLimit = screen::rdColor21bit;
    host_->SetDefaults(s);
    host_->SetAccessControl(false);
    host_->SetClient(portal_);
    portal_->Start();
    ASSERT_NE(desk_, nullptr);
    portal_->Attest("admin", true);
    portal_->Attest("petrov", false);
  }
  void TearDown() override { host_->SetClient(nullptr); }

  // Runs the admission of `user` the way the gateway's notices bring it about.
  void Admit(const std::string& user) {
    portal_->Batch([&] { portal_->Data(user, TFunction("desk")); });
    portal_->Batch([&] { portal_->Joined("idesk", user); });
    portal_->Batch([&] {
      portal_->Joined("desk", user);
      portal_->Left("idesk", user);
    });
  }
  // One turn of the put channel once the frame's pace has passed; the frame sent to "desk",
  // if any.
  std::optional<TFunction> Turn() {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(FramePauseMs(host_->Settings().GFrameRate) + 1));
    const size_t before = portal_->Sent.size();
    host_->HandleCanSend();
    return FrameSince(before);
  }
  std::optional<TFunction> FrameSince(size_t before) {
    for (size_t i = before; i < portal_->Sent.size(); ++i)
      if (portal_->Sent[i].Line == "fn desk desk") return portal_->Sent[i].Message;
    return std::nullopt;
  }

  boost::asio::io_context io_;
  std::shared_ptr<TRecordingPortal> portal_ = std::make_shared<TRecordingPortal>();
  std::shared_ptr<TPDesktopHost> host_;
  TFakeDesktop* desk_ = nullptr;
};

TEST_F(DesktopHost, AnAttestedAdministratorIsAdmittedThroughIdeskWithTheWholeScreen) {
  portal_->Batch([&] { portal_->Data("admin", TFunction("desk")); });
  EXPECT_EQ(portal_->Lines(), std::vector<std::string>{"s idesk admin"});
  portal_->Clear();

  portal_->Batch([&] { portal_->Joined("idesk", "admin"); });
  ASSERT_EQ(portal_->Lines(),
            (std::vector<std::string>{"fn idesk desk", "s desk admin", "u idesk admin"}));
  const TFunction& init = portal_->Sent[0].Message;
  TScreenPlayback viewer;
  viewer.Apply(test::FieldText(init, "init"), test::FieldText(init, "cur"));
  EXPECT_TRUE(viewer.HaveScreen());
  EXPECT_EQ(viewer.Width(), 64);
  EXPECT_EQ(viewer.Height(), 48);

  portal_->Batch([&] { portal_->Joined("desk", "admin"); });
  EXPECT_EQ(host_->Viewers(), std::vector<std::string>{"admin"});

  // From now on changes reach the viewer.
  desk_->Fill(5, 5, 20, 10, 0xABCDEF);
  const auto frame = Turn();
  ASSERT_TRUE(frame);
  viewer.Apply(test::FieldText(*frame, "next"), test::FieldText(*frame, "cur"));
  const auto& px = viewer.Decoder().Pixels();
  const int64_t at = (47 - 7) * viewer.Decoder().RowBytes() + 10 * 4;
  EXPECT_EQ(px[at] | (px[at + 1] << 8) | (px[at + 2] << 16), 0xABCDEF & 0xFEFEFE);
}

// The desktop portal asks the user in its own dialog: the administrator hears so and waits
// in "idesk" (neither admitted with nothing to see nor dropped) until the user answers; a yes
// admits him, a no tells him so in the host's words.
TEST_F(DesktopHost, WhileTheDesktopAsksItsUserTheViewerWaitsForTheAnswer) {
  portal_->Attest("ivanov", true);
  desk_->UserConsent = TDeviceConsent::Asking;
  portal_->Batch([&] { portal_->Data("admin", TFunction("desk")); });
  portal_->Batch([&] { portal_->Joined("idesk", "admin"); });
  EXPECT_EQ(portal_->Lines(), (std::vector<std::string>{"s idesk admin", "to admin deskask"}));
  io_.run_for(std::chrono::milliseconds(600));
  EXPECT_EQ(portal_->Lines(), (std::vector<std::string>{"s idesk admin", "to admin deskask"}))
      << "not waiting";
  portal_->Clear();

  desk_->UserConsent = TDeviceConsent::Granted;
  io_.restart();
  io_.run_for(std::chrono::milliseconds(600));
  EXPECT_EQ(portal_->Lines(),
            (std::vector<std::string>{"fn idesk desk", "s desk admin", "u idesk admin"}));
  portal_->Clear();

  // The user stopped sharing: the next viewer is told, with the host's text.
  desk_->UserConsent = TDeviceConsent::Refused;
  portal_->Batch([&] { portal_->Data("ivanov", TFunction("desk")); });
  portal_->Batch([&] { portal_->Joined("idesk", "ivanov"); });
  EXPECT_EQ(portal_->Lines(),
            (std::vector<std::string>{"s idesk ivanov", "u idesk ivanov", "to ivanov deskno"}));
  const auto no = portal_->To("to ivanov");
  ASSERT_EQ(no.size(), 1u);
  EXPECT_EQ(test::FieldText(no[0], "s"), "Пользователь отклонил запрос на доступ к рабочему столу.");
}

TEST_F(DesktopHost, AnOrdinaryUserWatchesNothingAndDrivesNothing) {
  // Asked by an ordinary user: nothing happens at all.
  portal_->Batch([&] { portal_->Data("petrov", TFunction("desk")); });
  EXPECT_TRUE(portal_->Lines().empty());
  // Put into a group by other means, it is taken out again.
  portal_->Batch([&] { portal_->Joined("idesk", "petrov"); });
  portal_->Batch([&] { portal_->Joined("desk", "petrov"); });
  EXPECT_EQ(portal_->Lines(), (std::vector<std::string>{"u idesk petrov", "u desk petrov"}));
  EXPECT_TRUE(host_->Viewers().empty());

  // Nothing an unattested sender asks for is carried out, watching or not.
  Admit("admin");
  portal_->Attest("admin", false);  // the gateway's latest word counts
  const TFunction requests[] = {
      TFunction("mouse", {{"d", 1}, {"x", 3}, {"y", 4}}),
      TFunction("key", {{"d", int32_t{vk::kReturn}}}),
      TFunction("key", {{"s", "HDESK"}}),
      TFunction("key", {{"s", "CAD"}}),
      TFunction("chgdesk", {{"color", 1}}),
      TFunction("gcbrd"),
  };
  portal_->Clear();
  for (const TFunction& f : requests) {
    portal_->Data("admin", f);
    portal_->Data("petrov", f);
  }
  EXPECT_TRUE(desk_->Input.empty());
  EXPECT_TRUE(portal_->Lines().empty());
  EXPECT_EQ(host_->Settings().GColorLimit, screen::rdColor21bit);
}

TEST_F(DesktopHost, InputOfAWatchingAdministratorIsCarriedOut) {
  Admit("admin");
  desk_->Input.clear();
  portal_->Data("admin", TFunction("mouse", {{"x", 10}, {"y", 20}}));
  portal_->Data("admin", TFunction("mouse", {{"d", 2}, {"x", 11}, {"y", 21}}));
  portal_->Data("admin", TFunction("mouse", {{"u", 2}, {"x", 11}, {"y", 21}}));
  portal_->Data("admin", TFunction("mouse", {{"w", -240}}));
  portal_->Data("admin", TFunction("key", {{"p", "Hi"}, {"k", 72}}));
  portal_->Data("admin", TFunction("key", {{"lw", int32_t{'R'}}}));
  EXPECT_EQ(desk_->Input,
            (std::vector<std::string>{"move 10 20", "move 11 21", "button R 1", "move 11 21",
                                      "button R 0", "wheel -2", "type H", "type i", "key 0x5B 1",
                                      "key 0x52 1", "key 0x52 0", "key 0x5B 0"}));
  EXPECT_EQ(host_->LastMouseUser(), "admin");

  // Shift, Ctrl and Alt go out only when their state changes.
  desk_->Input.clear();
  portal_->Data("admin", TFunction("key", {{"d", int32_t{vk::kShift}}}));
  portal_->Data("admin", TFunction("key", {{"d", int32_t{vk::kShift}}}));
  portal_->Data("admin", TFunction("key", {{"u", int32_t{vk::kShift}}}));
  portal_->Data("admin", TFunction("key", {{"u", int32_t{vk::kShift}}}));
  EXPECT_EQ(desk_->Input, (std::vector<std::string>{"key 0x10 1", "key 0x10 0"}));
}

TEST_F(DesktopHost, AViewerThatGoesReleasesWhatItHeld) {
  std::vector<std::string> told;  // the watchers, as the tray would be told
  host_->SetOnViewersChanged([&](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    std::string line;
    for (const auto& u : v) line += u + ";";
    told.push_back(line);
  });
  Admit("admin");
  portal_->Attest("boss", true);
  Admit("boss");
  portal_->Data("admin", TFunction("key", {{"d", int32_t{vk::kControl}}}));
  portal_->Data("admin", TFunction("key", {{"d", int32_t{'A'}}}));
  portal_->Data("admin", TFunction("mouse", {{"d", 1}, {"x", 1}, {"y", 1}}));
  portal_->Data("boss", TFunction("key", {{"d", int32_t{'B'}}}));
  portal_->Data("admin", TFunction("key", {{"s", "HDESK"}}));
  desk_->Input.clear();

  // The admin's connection vanishes: the gateway says it left.
  portal_->Batch([&] { portal_->Left("desk", "admin"); });
  std::vector<std::string> released = desk_->Input;
  std::sort(released.begin(), released.end());
  EXPECT_EQ(released, (std::vector<std::string>{"button L 0", "key 0x11 0", "key 0x41 0"}));

  // The last one leaves: its key too, and the wallpaper comes back.
  desk_->Input.clear();
  portal_->Batch([&] { portal_->Left("desk", "boss"); });
  EXPECT_EQ(desk_->Input, (std::vector<std::string>{"key 0x42 0", "reset", "wallpaper 1"}));
  EXPECT_TRUE(host_->Viewers().empty());
  EXPECT_EQ(told, (std::vector<std::string>{"admin;", "admin;boss;", "boss;", ""}));
}

TEST_F(DesktopHost, WallpaperIsHiddenOnceAndShownOnlyWhenHidden) {
  Admit("admin");
  desk_->Input.clear();
  for (const char* s : {"SDESK", "HDESK", "HDESK", "SDESK", "SDESK"})
    portal_->Data("admin", TFunction("key", {{"s", s}}));
  EXPECT_EQ(desk_->Input, (std::vector<std::string>{"wallpaper 0", "wallpaper 1"}));
}

TEST_F(DesktopHost, AChgDeskWithTheCurrentValuesDoesNotStartTheCaptureOver) {
  host_->SetGwStoreParams(true);
  Admit("admin");
  while (Turn()) {
  }
  portal_->Clear();
  portal_->Data("admin", TFunction("chgdesk",
                                   {{"color", int32_t{screen::rdColor21bit}}, {"layered", false}}));
  EXPECT_TRUE(portal_->Lines().empty());  // nothing changed, nothing stored
  desk_->Fill(0, 0, 4, 4, 0xFFFFFF);
  auto frame = Turn();
  ASSERT_TRUE(frame);
  EXPECT_FALSE(test::DecodeRecord(test::FieldText(*frame, "next")).Has("res"));

  // A new colour limit starts over: "res" and the whole screen, and is stored.
  portal_->Clear();
  portal_->Data("admin", TFunction("chgdesk", {{"color", int32_t{screen::rdColor16bit}}}));
  EXPECT_EQ(portal_->Lines(), std::vector<std::string>{"param ColorLimit 1"});
  frame = Turn();
  ASSERT_TRUE(frame);
  const TRecord next = test::DecodeRecord(test::FieldText(*frame, "next"));
  ASSERT_TRUE(next.Has("res"));
  EXPECT_EQ(next.Get("res").AsRecord().Get("Bytes").AsInteger(), 2);
}

TEST_F(DesktopHost, StoredParametersReplaceTheDefaultsTheyHold) {
  host_->SetGwStoreParams(true);
  host_->HandleParams(
      TValue(TRecord{{"ColorLimit", int32_t{screen::rdColor12bit}}, {"NoViewDesktop", true}}));
  const TDesktopSettings s = host_->Settings();
  EXPECT_EQ(s.GColorLimit, screen::rdColor12bit);
  EXPECT_FALSE(s.GAllowView);
  EXPECT_TRUE(s.GAllowControl);
  // Loaded values are not sent back.
  EXPECT_TRUE(portal_->Lines().empty());
}

TEST_F(DesktopHost, AStillScreenSendsNothing) {
  Admit("admin");
  while (Turn()) {
  }
  const size_t sent = portal_->Sent.size();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Turn());
  EXPECT_EQ(portal_->Sent.size(), sent);  // not even a ping
}

// The host's clock: while the channel is idle its timer grabs and queues a frame; the turn
// that carries that frame grabs nothing more, and the turn after it brings the next change.
TEST_F(DesktopHost, AQueuedFrameIsGrabbedOnceAndTheNextTurnBringsTheNext) {
  Admit("admin");
  while (Turn()) {
  }
  size_t before = portal_->Sent.size();
  desk_->Fill(0, 0, 8, 8, 0x102030);
  io_.restart();
  io_.run_for(std::chrono::milliseconds(200));  // the last turn found nothing: the timer looks
  ASSERT_TRUE(FrameSince(before));

  desk_->Fill(10, 10, 18, 18, 0x405060);
  before = portal_->Sent.size();
  io_.restart();
  io_.run_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(FrameSince(before));  // a frame waits for its "Put": the timer holds back
  EXPECT_FALSE(Turn());              // the turn that carries it
  const auto next = Turn();          // the turn after it
  ASSERT_TRUE(next);
  EXPECT_FALSE(test::FieldText(*next, "next").empty());
}

// A module that follows the host and notes the files it is handed.
class TFilesProbe : public TPModule {
 public:
  void HandleSendFiles(const std::string& user, const std::vector<std::string>& paths) override {
    for (const auto& p : paths) Sent.push_back(user + " " + p);
  }
  std::vector<std::string> Sent;
};

class TListClipboard : public IClipboard {
 public:
  explicit TListClipboard(std::string data) : data_(std::move(data)) {}
  void Read(std::function<void(std::string)> done) override { done(data_); }
  void Write(std::string data) override { data_ = std::move(data); }

 private:
  std::string data_;
};

TEST_F(DesktopHost, CopyPressesCtrlCAndHandsTheCopiedLocalFilesToTheFollowingModules) {
  const std::string uris =
      "# a comment\r\nfile:///home/ivanov/%D0%BE%D1%82%D1%87%D1%91%D1%82%201.txt\r\n"
      "file://localhost/tmp/a\r\nfile://otherhost/etc/passwd\r\nhttp://example.org/x\r\n";
  host_->SetClipboard(std::make_shared<TListClipboard>(EncodeClipboard({{"text/uri-list", 0, uris}})));
  auto probe = std::make_shared<TFilesProbe>();
  host_->AddModule(probe);
  Admit("admin");
  desk_->Input.clear();
  portal_->Data("admin", TFunction("key", {{"s", "COPY"}}));
  EXPECT_EQ(desk_->Input, (std::vector<std::string>{"key 0x11 1", "key 0x43 1", "key 0x43 0", "key 0x11 0"}));
  io_.restart();
  io_.run_for(std::chrono::milliseconds(400));
  EXPECT_EQ(probe->Sent, (std::vector<std::string>{"admin /home/ivanov/отчёт 1.txt", "admin /tmp/a"}));

  // An ordinary user's "COPY" neither presses anything nor sends anything.
  probe->Sent.clear();
  desk_->Input.clear();
  portal_->Data("petrov", TFunction("key", {{"s", "COPY"}}));
  io_.restart();
  io_.run_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(desk_->Input.empty());
  EXPECT_TRUE(probe->Sent.empty());
}

}  // namespace
}  // namespace talvenor::remote
