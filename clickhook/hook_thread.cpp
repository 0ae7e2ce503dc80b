#include "clickhook/hook_thread.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>

#include "clickhook/main_window_notice.h"

namespace talvenor::clickhook {

namespace {

struct TFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

constexpr uint32_t kMiddleButton = 2;

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

std::unique_ptr<THookThread> THookThread::Start() {
  std::unique_ptr<TXSession> x = TXSession::Open();
  if (!x) return nullptr;
  xcb_connection_t* c = x->Connection();
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
  if (!xi || !xi->present) return nullptr;
  // 2.1 or later delivers raw events during grabs too (a menu open elsewhere); 2.0 still
  // gives them at other times, which is better than no hook.
  TReply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!version || version->major_version < 2) return nullptr;

  // Master devices only: each press then arrives once, whichever mouse made it.
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  TReply<xcb_generic_error_t> refused(
      xcb_request_check(c, xcb_input_xi_select_events_checked(c, x->Root(), 1, &mask.head)));
  if (refused) return nullptr;

  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return nullptr;
  std::unique_ptr<THookThread> hook(new THookThread(std::move(x), xi->major_opcode, wake));
  hook->ReadButtonMap();
  // The thread takes no signals: they are the loading program's, for its own threads.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    hook->thread_ = std::thread(&THookThread::Run, hook.get());
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_setname_np(hook->thread_.native_handle(), "clickhook");
  return hook;
}

THookThread::THookThread(std::unique_ptr<TXSession> x, uint8_t xi_opcode, int wake_fd)
    : x_(std::move(x)), xi_opcode_(xi_opcode), wake_fd_(wake_fd) {}

THookThread::~THookThread() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // An eventfd write of 8 bytes only fails when the counter would overflow: then it is
    // readable already.
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  ::close(wake_fd_);
}

void THookThread::Run() {
  xcb_connection_t* c = x_->Connection();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    // Replies read while handling a press may have queued more events: take them all before
    // waiting on the socket again.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      Handle(event);
      std::free(event);
      if (Readable(wake_fd_)) return;
    }
    if (x_->Broken()) return;  // the server went away: nothing more to watch
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

void THookThread::Handle(const xcb_generic_event_t* event) {
  const uint8_t type = event->response_type & 0x7f;
  if (type == XCB_GE_GENERIC) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (ge->extension != xi_opcode_ || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return;
    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    if (IsMiddle(press->detail)) NotifyMainWindow(*x_, press->time);
  } else if (type == XCB_MAPPING_NOTIFY) {
    const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
    if (mapping->request == XCB_MAPPING_POINTER) ReadButtonMap();
  }
  // Errors (type 0) come from windows that went away between two requests: nothing to do.
}

void THookThread::ReadButtonMap() {
  xcb_connection_t* c = x_->Connection();
  TReply<xcb_get_pointer_mapping_reply_t> r(
      xcb_get_pointer_mapping_reply(c, xcb_get_pointer_mapping(c), nullptr));
  if (!r) return;
  const uint8_t* map = xcb_get_pointer_mapping_map(r.get());
  button_map_.assign(map, map + xcb_get_pointer_mapping_map_length(r.get()));
}

// Raw events carry the device's own button number; the user's button mapping (a swapped
// mouse, say) decides which of them is the middle one.
bool THookThread::IsMiddle(uint32_t raw_button) const {
  if (raw_button >= 1 && raw_button <= button_map_.size()) {
    return button_map_[raw_button - 1] == kMiddleButton;
  }
  return raw_button == kMiddleButton;
}

}  // namespace talvenor::clickhook
