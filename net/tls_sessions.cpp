#include "net/tls_sessions.h"

#include <openssl/ssl.h>

namespace talvenor::net {

TTlsSessions::~TTlsSessions() {
  for (auto& [server, session] : sessions_) SSL_SESSION_free(session);
}

void TTlsSessions::Put(const std::string& server, SSL_SESSION* session) {
  if (!session) return;
  SSL_SESSION_up_ref(session);
  std::lock_guard lock(mu_);
  SSL_SESSION*& slot = sessions_[server];
  if (slot) SSL_SESSION_free(slot);
  slot = session;
}

SSL_SESSION* TTlsSessions::Get(const std::string& server) const {
  std::lock_guard lock(mu_);
  const auto it = sessions_.find(server);
  if (it == sessions_.end()) return nullptr;
  SSL_SESSION_up_ref(it->second);
  return it->second;
}

void TTlsSessions::CountHandshake(bool resumed) {
  (resumed ? resumed_ : full_).fetch_add(1);
}

}  // namespace talvenor::net
