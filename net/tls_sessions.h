#pragma once
// The TLS sessions a client keeps, one per server, shared by its connections: the second
// connection and every reconnect resume the session (an abbreviated handshake) instead of
// a full one. Sessions come as TLS 1.3 tickets the server seals with keys it keeps across a
// restart (TServerTls::TicketKeys), so that clients coming back after a restart resume too.
// A session the server does not take costs nothing but the full handshake it would have had
// anyway. Thread-safe.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

typedef struct ssl_session_st SSL_SESSION;

namespace talvenor::net {

class TTlsSessions {
 public:
  TTlsSessions() = default;
  ~TTlsSessions();
  TTlsSessions(const TTlsSessions&) = delete;
  TTlsSessions& operator=(const TTlsSessions&) = delete;

  // Keeps `session` for `server` ("host:port"), replacing an older one; takes a reference
  // of its own.
  void Put(const std::string& server, SSL_SESSION* session);
  // A reference to the session of `server` for the caller to free; null when none is kept.
  SSL_SESSION* Get(const std::string& server) const;

  // Handshakes that resumed a kept session, and full ones, since the start.
  void CountHandshake(bool resumed);
  uint64_t Resumed() const { return resumed_.load(); }
  uint64_t Full() const { return full_.load(); }

 private:
  mutable std::mutex mu_;
  std::map<std::string, SSL_SESSION*> sessions_;
  std::atomic<uint64_t> resumed_{0}, full_{0};
};

}  // namespace talvenor::net
