#include "platform/x11/x11_idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace talvenor::platform {

namespace {

class TX11IdleTime : public IIdleTime {
 public:
  explicit TX11IdleTime(Display* d) : display_(d), info_(XScreenSaverAllocInfo()) {}
  ~TX11IdleTime() override {
    if (info_) XFree(info_);
    XCloseDisplay(display_);
  }
  std::optional<std::chrono::milliseconds> IdleTime() override {
    if (!info_ || !XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_))
      return std::nullopt;
    return std::chrono::milliseconds(info_->idle);
  }

 private:
  Display* display_;
  XScreenSaverInfo* info_;
};

}  // namespace

std::unique_ptr<IIdleTime> OpenX11IdleTime(const std::string& display) {
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return nullptr;
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(d, &event_base, &error_base)) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<TX11IdleTime>(d);
}

}  // namespace talvenor::platform
