#pragma once
// The host's view of the mouse cursor, and the "cur" records that tell viewers about it:
// a delta record carries only what changed since the previous one, the full record
// everything (for a newly admitted viewer).
//
// "cur" fields: "V" visible, "X"/"Y" position in the captured area, "U" the viewer whose
// input last put the pointer exactly there (empty when someone else moved it), and the
// shape: "C" (a standard shape's number) or "HX"/"HY" with the bitmap files "I" and "M".
//
// Not thread-safe; the host calls it under its module lock.

#include <cstdint>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote {

class TCursorTracker {
 public:
  // Who moved the pointer last through remote input, and where to (virtual desktop).
  void NoteRemoteMove(const std::string& user, int x, int y);
  const std::string& LastMouseUser() const { return last_user_; }
  void ForgetRemoteMoves();

  // Reads the pointer and, when its shape changed, the shape. `bytes_per_pixel` is the
  // transmitted image's (the cursor's colours are reduced alike). True when anything a
  // viewer sees changed since the last delta.
  bool Grab(IDesktopDevice& device, const TScreenRect& area, int bytes_per_pixel);

  // The "cur" text of what changed since the previous delta (empty when nothing did).
  std::string Delta();
  // The whole cursor state; what the current viewers know stays as it was.
  std::string Full() const;

 private:
  struct TState {
    bool Visible = true;
    int X = 0, Y = 0;
    std::string User;
    uint64_t Serial = 0;
    bool Known = false;
  };
  void AddShape(TRecord& rec) const;

  TState now_;
  TState sent_;
  bool sent_any_ = false;
  uint64_t shape_version_ = 0, sent_shape_version_ = 0;
  std::string last_user_;
  int last_x_ = 0, last_y_ = 0;
  bool have_last_ = false;

  // The current shape, encoded once per change.
  int standard_ = -1;
  int image_bits_ = 0;
  int hot_x_ = 0, hot_y_ = 0;
  std::string image_, mask_;
};

}  // namespace talvenor::remote
