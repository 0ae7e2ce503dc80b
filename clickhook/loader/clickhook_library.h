#pragma once
// The client's hold on libclickhook.so: loads it from the running program's own folder and
// starts the middle-click hook; at the end stops the hook and unloads the library. The
// library is installed beside the program and loaded only from there: a file or folder that
// other users may write to is refused, so nobody but the installer decides what runs here.
// Any failure leaves the client without the middle-click menu and says why in one log line.
//
// Construct and destroy on one thread (the hub's); it lives as long as the hub.

#include <filesystem>
#include <functional>
#include <string_view>

#include "clickhook/clickhook_abi.h"

namespace talvenor::clickhook {

class TClickhookLibrary {
 public:
  using TLogLine = std::function<void(std::string_view)>;

  // Loads from the running program's folder.
  explicit TClickhookLibrary(const TLogLine& log);
  TClickhookLibrary(const TLogLine& log, const std::filesystem::path& folder);
  // UnHook, then unload.
  ~TClickhookLibrary();
  TClickhookLibrary(const TClickhookLibrary&) = delete;
  TClickhookLibrary& operator=(const TClickhookLibrary&) = delete;

  // True while the hook runs for this client.
  bool Hooked() const { return LibInstance != nullptr; }

 private:
  void* LibInstance = nullptr;  // loaded and hooked, or null
  TUnHookFunction UnHook = nullptr;
};

}  // namespace talvenor::clickhook
