#pragma once
// The place where the remote-support client (its own pair of connections to the gateway)
// plugs into the hub: started after each sign-in with the credentials that succeeded,
// stopped at every tear-down. UI thread.
//
// It lives here, below both, so that the hub can call it and the remote-support client can
// implement it without either depending on the other.

#include <cstdint>
#include <string>

namespace talvenor::client {

class IRemoteSupport {
 public:
  virtual ~IRemoteSupport() = default;
  virtual void Start(const std::string& login, const std::string& password, const std::string& host,
                     uint16_t port, int resends) = 0;
  virtual void Stop() = 0;
  // True once the gateway has no sign-in of this client any more (or never had one).
  virtual bool Stopped() const = 0;
};

}  // namespace talvenor::client
