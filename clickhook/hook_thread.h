#pragma once
// The hook's thread: watches raw button presses of every pointer on the root window and
// hands each middle-button press to NotifyMainWindow. Raw events are copies made for
// watchers; the press itself still goes wherever it was going, grabs included.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "clickhook/x_session.h"

namespace talvenor::clickhook {

class THookThread {
 public:
  // Connects to the process's DISPLAY and starts the thread. Null when there is no display,
  // the server lacks XInput 2, or the thread cannot be started.
  static std::unique_ptr<THookThread> Start();
  // Wakes the thread, waits for it (it finishes at most the press it is handling) and closes
  // the connection.
  ~THookThread();
  THookThread(const THookThread&) = delete;
  THookThread& operator=(const THookThread&) = delete;

 private:
  THookThread(std::unique_ptr<TXSession> x, uint8_t xi_opcode, int wake_fd);
  void Run();
  void Handle(const xcb_generic_event_t* event);
  void ReadButtonMap();
  bool IsMiddle(uint32_t raw_button) const;

  std::unique_ptr<TXSession> x_;
  const uint8_t xi_opcode_;
  const int wake_fd_;                // an eventfd; readable once the thread is to end
  std::vector<uint8_t> button_map_;  // device button - 1 -> logical button; only Run uses it
  std::thread thread_;
};

}  // namespace talvenor::clickhook
