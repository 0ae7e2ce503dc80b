#pragma once
// Stand-ins for the two things a desktop module talks to, for tests of the modules' own
// rules: a portal client that records what it is asked to send, and a desktop in memory that
// records the input it is given.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/remote/host/desktop_device.h"
#include "client/remote/portal/abs_portal_client.h"
#include "client/remote/portal/packed_message.h"
#include "common/codec.h"

namespace talvenor::test {

// Records every call as a line: "to USER FN", "fn GROUP FN", "s GROUP USER", "u GROUP USER",
// "uf GROUP", "t GROUP OWNER", "param NAME VALUE", "ping"; keeps the messages too.
class TRecordingPortal : public remote::TAbsPortalClient {
 public:
  TRecordingPortal() : TAbsPortalClient(net::InlineExecutor()) {}

  struct TSent {
    std::string Line;
    TFunction Message;
  };
  std::vector<TSent> Sent;

  // The gateway's word on a user.
  void Attest(const std::string& user, bool admin) { Attestations().Set(user, admin); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& s : Sent) out.push_back(s.Line);
    return out;
  }
  // The messages sent to a target ("fn desk", "to admin"), in order.
  std::vector<TFunction> To(const std::string& target) const {
    std::vector<TFunction> out;
    for (const auto& s : Sent)
      if (s.Line.rfind(target + " ", 0) == 0) out.push_back(s.Message);
    return out;
  }
  void Clear() { Sent.clear(); }

  bool Active() const override { return true; }
  void SetActive(bool) override {}
  void SendToUser(const std::string& user, TFunction rec) override {
    Sent.push_back({"to " + user + " " + rec.Name, std::move(rec)});
  }
  void SendToMyGroup(const std::string& group, TFunction rec) override {
    Sent.push_back({"fn " + group + " " + rec.Name, std::move(rec)});
  }
  void AddUserToMyGroup(const std::string& user, const std::string& group) override {
    Sent.push_back({"s " + group + " " + user, {}});
  }
  void RemoveUserFromMyGroup(const std::string& user, const std::string& group) override {
    Sent.push_back({"u " + group + " " + user, {}});
  }
  void DisbandMyGroup(const std::string& group) override { Sent.push_back({"uf " + group, {}}); }
  void LeaveUserGroup(const std::string& user, const std::string& group) override {
    Sent.push_back({"t " + group + " " + user, {}});
  }
  void SendPing() override { Sent.push_back({"ping", {}}); }
  void LockSender() override {}
  void UnLockSender() override {}
  void ParamSet(const std::string& name, TValue value) override {
    Sent.push_back({"param " + name + " " + Text(value), {}});
  }
  void ParamAdd(const std::string&, TValue) override {}
  void ParamDel(const std::string&, TValue) override {}
  void Disconnect() override {}
  void Stop() override {}

  // Raises the module handlers as a received batch would.
  void Batch(const std::function<void()>& items) {
    ForModules("test", [](remote::TPModule& m) { m.BeginIncoming(); });
    items();
    ForModules("test", [](remote::TPModule& m) { m.EndIncoming(); });
  }
  void Data(const std::string& from, const TFunction& f) { DoUserData(from, f); }
  void Joined(const std::string& group, const std::string& user) {
    DoUserJoinedMyGroup(group, TValue(), user);
  }
  void Left(const std::string& group, const std::string& user) { DoUserLeftMyGroup(group, user); }
  void JoinedTheirs(const std::string& group, const std::string& owner) {
    DoJoinedUsersGroup(group, TValue(), owner);
  }
  void LeftTheirs(const std::string& group, const std::string& owner) {
    DoLeftUsersGroup(group, owner);
  }
  void Start() {
    ForModules("test", [](remote::TPModule& m) { m.HandleModuleReset(); });
    DoStart(TValue());
  }

 private:
  static std::string Text(const TValue& v) {
    switch (v.Kind()) {
      case TValueKind::Boolean: return v.AsBoolean() ? "true" : "false";
      case TValueKind::Integer:
      case TValueKind::LargeInt: return std::to_string(v.AsLargeInt());
      default: return "?";
    }
  }
};

// A desktop in memory: 32-bit pixels (0x00RRGGBB), damage as one bounding box, a pointer,
// a cursor shape and a log of the input it was given ("move X Y", "button L 1", "key 0x41 1",
// "type a", "wheel N", "reset", "wallpaper 0/1").
class TFakeDesktop : public remote::IDesktopDevice {
 public:
  TFakeDesktop(int w, int h, int bits = 32) { Resize(w, h, bits); }

  void Resize(int w, int h, int bits = 32) {
    width_ = w;
    height_ = h;
    bits_ = bits;
    pixels_.assign(size_t(w) * size_t(h), 0);
    Damage(0, 0, w, h);
  }
  void Fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) pixels_[size_t(y) * size_t(width_) + size_t(x)] = rgb;
    Damage(x0, y0, x1, y1);
  }
  uint32_t Pixel(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  remote::TPointerState PointerState;
  remote::TCursorImage CursorShape;
  // Where the user's answer stands, for a desktop that asks him itself.
  remote::TDeviceConsent UserConsent = remote::TDeviceConsent::Granted;
  remote::TDeviceConsent Consent() override { return UserConsent; }
  std::vector<std::string> Input;
  int Grabs = 0, FullGrabs = 0;
  bool CanTypeAll = true;
  bool CanHideWallpaper = true;

  remote::TDeviceGeometry Geometry(const remote::TCaptureArea& area) override {
    remote::TDeviceGeometry g;
    g.Bits = bits_;
    g.Area = area.FullScreen ? remote::TScreenRect{0, 0, width_, height_} : area.Rect;
    return g;
  }
  remote::TGrabResult Grab(const remote::TDeviceGeometry& g, bool full,
                           remote::TPixelView& view) override {
    ++Grabs;
    if (!full && dirty_x1_ <= dirty_x0_) return remote::TGrabResult::Unchanged;
    if (full) {
      ++FullGrabs;
      dirty_x0_ = g.Area.X;
      dirty_y0_ = g.Area.Y;
      dirty_x1_ = g.Area.X + g.Area.Width;
      dirty_y1_ = g.Area.Y + g.Area.Height;
    }
    const int x0 = std::max(dirty_x0_, g.Area.X), y0 = std::max(dirty_y0_, g.Area.Y);
    const int x1 = std::min(dirty_x1_, g.Area.X + g.Area.Width);
    const int y1 = std::min(dirty_y1_, g.Area.Y + g.Area.Height);
    dirty_x0_ = dirty_y0_ = dirty_x1_ = dirty_y1_ = 0;
    if (x1 <= x0 || y1 <= y0) return remote::TGrabResult::Unchanged;
    view.Data =
        reinterpret_cast<const uint8_t*>(pixels_.data() + size_t(y0) * size_t(width_) + size_t(x0));
    view.Stride = int64_t{width_} * 4;
    view.BytesPerPixel = 4;
    view.Rect = {x0 - g.Area.X, y0 - g.Area.Y, x1 - x0, y1 - y0};
    return remote::TGrabResult::Grabbed;
  }
  remote::TPointerState Pointer() override { return PointerState; }
  remote::TCursorImage Cursor() override { return CursorShape; }

  void MovePointer(int x, int y) override {
    PointerState.X = x;
    PointerState.Y = y;
    Input.push_back("move " + std::to_string(x) + " " + std::to_string(y));
  }
  void Button(remote::TMouseButton b, bool down) override {
    const char* name = b == remote::TMouseButton::Left    ? "L"
                       : b == remote::TMouseButton::Right ? "R"
                                                          : "M";
    Input.push_back(std::string("button ") + name + (down ? " 1" : " 0"));
  }
  void Wheel(int notches) override { Input.push_back("wheel " + std::to_string(notches)); }
  bool Key(uint16_t vk, bool down) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "key 0x%02X %d", vk, down ? 1 : 0);
    Input.push_back(buf);
    return true;
  }
  bool TypeChar(char32_t ch) override {
    if (!CanTypeAll) return false;
    std::string s = "type ";
    if (ch < 0x80) {
      s += static_cast<char>(ch);
    } else {
      s += "U+" + std::to_string(uint32_t(ch));
    }
    Input.push_back(s);
    return true;
  }
  void ResetKeyboard() override { Input.push_back("reset"); }
  bool HideWallpaper() override {
    if (!CanHideWallpaper) return false;
    Input.push_back("wallpaper 0");
    return true;
  }
  bool ShowWallpaper() override {
    Input.push_back("wallpaper 1");
    return true;
  }
  std::string UserName() const override { return "tester"; }

 private:
  void Damage(int x0, int y0, int x1, int y1) {
    if (dirty_x1_ <= dirty_x0_) {
      dirty_x0_ = x0;
      dirty_y0_ = y0;
      dirty_x1_ = x1;
      dirty_y1_ = y1;
      return;
    }
    dirty_x0_ = std::min(dirty_x0_, x0);
    dirty_y0_ = std::min(dirty_y0_, y0);
    dirty_x1_ = std::max(dirty_x1_, x1);
    dirty_y1_ = std::max(dirty_y1_, y1);
  }

  int width_ = 0, height_ = 0, bits_ = 32;
  std::vector<uint32_t> pixels_;
  int dirty_x0_ = 0, dirty_y0_ = 0, dirty_x1_ = 0, dirty_y1_ = 0;
};

// The screen data and cursor texts of a frame message.
inline std::string FieldText(const TFunction& f, const char* name) {
  const TValue* v = f.Find(name);
  return v ? v->TextRef() : std::string();
}

inline TRecord DecodeRecord(const std::string& text) {
  return Decode(text).AsRecord();
}

}  // namespace talvenor::test
