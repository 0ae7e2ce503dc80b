#pragma once
// The portal client's enumerations, texts and events.

#include <functional>
#include <string>

#include "common/value.h"

namespace talvenor::remote {

// Compression of packed messages, as zlib levels.
enum class TPCompressLevel { ptCompNormal, ptCompMax, ptCompFast, ptCompOff };
int ZlibLevel(TPCompressLevel level);

enum class TPHttpConnStatus { hcClosed, hcOpen, hcSending, hcReceiving, hcError };

// Failures of a channel, as the client reports them.
inline constexpr const char* kErrUnableToConnect = "Unable to connect to the Gateway.";
inline constexpr const char* kErrNoEncryption = "Gateway does NOT support Encryption.";
inline constexpr const char* kErrNeedsEncryption = "Gateway requires Encryption.";
inline constexpr const char* kErrInvalidKey = "Invalid Encryption/Secure Key.";
inline constexpr const char* kErrRejected = "Response from the Gateway was rejected.";
// "%s" stands for the HTTP status code.
inline constexpr const char* kErrInvalidResponse = "Invalid response from the Gateway (code %s).";

// Tags of the client's log.
inline constexpr const char* kLogGet = "GET";
inline constexpr const char* kLogSendExecute = "SEND Execute";

// The portal client's events. With AutoSyncEvents they run on the executor the client was
// given (the UI thread); otherwise on the network thread that caused them. OnLog always runs
// on the network thread and must be thread-safe.
struct TPortalEvents {
  std::function<void()> OnLogIn;
  std::function<void()> OnLogOut;
  std::function<void(const TValue& data)> OnParams;
  std::function<void(const TValue& data)> OnStart;
  std::function<void(const std::string& msg)> OnError;
  std::function<void(const std::string& msg)> OnFatalError;
  std::function<void(const std::string& user)> OnUserLoggedIn;
  std::function<void(const std::string& user)> OnUserLoggedOut;
  std::function<void(const std::string& group, const std::string& user)> On_UserJoinedMyGroup;
  std::function<void(const std::string& group, const std::string& user)> On_UserLeftMyGroup;
  std::function<void(const std::string& group, const std::string& user)> On_JoinedUsersGroup;
  std::function<void(const std::string& group, const std::string& user)> On_LeftUsersGroup;
  std::function<void(const std::string& tag, const std::string& text)> OnLog;
  // The state of each connection (THttpPortalClient).
  std::function<void(TPHttpConnStatus)> OnStatusGet;
  std::function<void(TPHttpConnStatus)> OnStatusPut;
};

// Common ground of the portal's classes.
class TPortalComponent {
 public:
  virtual ~TPortalComponent() = default;
  static std::string Version_Portal() { return "v1.0"; }
};

}  // namespace talvenor::remote
