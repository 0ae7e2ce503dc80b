#pragma once
// The local clipboard as the remote-support modules use it. Clipboards belong to the
// desktop's UI thread, so both operations may finish later; they may be called from any
// thread and never wait.

#include <functional>
#include <string>

namespace talvenor::remote {

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // Reads the clipboard; `done` receives its clipboard data text (clipboard_data.h), empty
  // for an empty clipboard, on any thread.
  virtual void Read(std::function<void(std::string data)> done) = 0;
  // Replaces the clipboard's content with the formats of a clipboard data text; an empty
  // text empties it.
  virtual void Write(std::string data) = 0;
};

}  // namespace talvenor::remote
