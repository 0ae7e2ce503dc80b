#pragma once
// A screen-cast video stream taken from PipeWire: frames arrive on PipeWire's own thread and
// the newest one is kept, in shared memory buffers (MemFd, MemPtr) or in DMA-BUFs read
// through the CPU, with the rectangles the compositor says changed when it says so, and the
// cursor from the stream's metadata. The desktop takes the newest frame when the host grabs.
//
// Threads: the callbacks run on the stream's thread; the public operations may be called
// from any one other thread and take the frame lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/remote/desktop/desktop_settings.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;

namespace talvenor::remote::wayland {

// The cursor as the stream's metadata last told it.
struct TStreamCursor {
  bool Known = false;    // the compositor sends cursor metadata
  bool Visible = false;  // over the captured monitor
  int X = 0, Y = 0;      // in the stream's pixels
  int HotX = 0, HotY = 0;
  int Width = 0, Height = 0;
  std::vector<uint32_t> Argb;  // premultiplied 0xAARRGGBB, top row first
  uint64_t Serial = 0;         // changes with the image
};

class TPipeWireStream {
 public:
  // Connects through `fd` (a connection the portal opened; taken over) or, with fd < 0, to
  // the session's PipeWire at `socket` (empty: the default), and asks for node `node`.
  // Null with `why` set when PipeWire refuses.
  static std::unique_ptr<TPipeWireStream> Open(int fd, const std::string& socket, uint32_t node,
                                               std::string& why);
  ~TPipeWireStream();
  TPipeWireStream(const TPipeWireStream&) = delete;
  TPipeWireStream& operator=(const TPipeWireStream&) = delete;

  // Copies the newest frame into `image` (0x??RRGGBB words, rows top first, width × 4 bytes
  // apart) when one came since the last call. `damage`: what the compositor said changed,
  // or the whole frame when it said nothing (damage_known false). False when none came.
  bool Take(std::vector<uint8_t>& image, int& width, int& height, TScreenRect& damage,
            bool& damage_known);
  // Waits up to `ms` for a first frame.
  bool WaitFirst(int ms);
  TStreamCursor Cursor();
  // The stream ended or failed: the compositor stopped casting.
  bool Ended();
  std::string Error();

 private:
  struct TImpl;
  explicit TPipeWireStream(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

}  // namespace talvenor::remote::wayland
