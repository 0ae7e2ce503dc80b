#pragma once
// Grabbing the shared screen and its cursor into screen data and cursor records. It keeps
// the transmitted image of the captured area and the encoder that knows what the viewers
// hold; only what the device reports as changed is read again, so a still screen costs a
// question to the device per frame and nothing more.
//
// Not thread-safe; the host calls it under its module lock.

#include <cstdint>
#include <string>
#include <vector>

#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/host/cursor_tracker.h"
#include "client/remote/host/desktop_device.h"
#include "common/screen_encoder.h"

namespace talvenor::remote {

struct TCaptureSetup {
  TCaptureArea Area;
  TrdColorLimit ColorLimit = screen::rdColor8bit;
  int Blocks = 1;
  int64_t ByteLimit = 0;
  static TCaptureSetup From(const TDesktopSettings& s);
  friend bool operator==(const TCaptureSetup&, const TCaptureSetup&) = default;
};

class TScreenCapture {
 public:
  TScreenCapture(IDesktopDevice& device, TCaptureSetup setup);

  const TCaptureSetup& Setup() const { return setup_; }
  // The captured area and depth of the last grab (empty before the first).
  const TDeviceGeometry& Geometry() const { return geometry_; }
  int BytesPerPixel() const { return encoder_.Res().Bytes; }

  // Grabs what changed and encodes it for the current viewers: screen data text, empty
  // when nothing changed or the screen could not be read. A change of the geometry or depth
  // starts the encoder over ("res" and every block again).
  std::string Capture();
  // Like Capture, but every changed block goes at once, whatever the block and byte
  // limits: afterwards the viewers hold exactly the current image.
  std::string CaptureAll();
  // The whole current image for a newly admitted viewer (after a Capture or CaptureAll);
  // empty when there is none.
  std::string InitialScreen() const;

  // The cursor's changes since the last CaptureCursor ("cur" text, empty when none), and
  // the whole cursor state.
  std::string CaptureCursor();
  std::string FullCursor();
  TCursorTracker& Cursor() { return cursor_; }

  // Forgets what the viewers hold: the next frame starts over.
  void Clear();

 private:
  // Reads the device into the image; false when nothing could be read.
  bool Refresh(bool& changed);
  void Reset(const TDeviceGeometry& g);

  IDesktopDevice& device_;
  TCaptureSetup setup_;
  TDeviceGeometry geometry_;
  bool set_up_ = false;
  bool need_full_ = true;
  // Blocks may still differ from what the viewers hold (a limit cut the last frame short).
  bool pending_ = false;
  screen::TScreenEncoder encoder_;
  std::vector<uint8_t> image_;
  TCursorTracker cursor_;
};

}  // namespace talvenor::remote
