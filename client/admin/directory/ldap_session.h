#pragma once
// One signed-in connection to a directory server. A name and password go only over TLS
// (ldaps:// or StartTLS), in the clear only to this computer itself; without a name the
// session signs in with the user's Kerberos ticket (SASL GSSAPI), which then signs and seals
// the connection itself. The server's certificate is checked against the system's store. One
// thread at a time.

#include <chrono>
#include <string>

typedef struct ldap LDAP;

namespace talvenor::client::directory {

struct TBindSettings {
  std::string Uri;  // ldap://host[:port] or ldaps://host[:port]
  // Empty: the Kerberos ticket. Otherwise a distinguished name, or a name the server maps
  // (AD takes "user@domain" and "DOMAIN\user").
  std::string BindName;
  std::string Password;
  // How long one answer may take before the server counts as unreachable.
  std::chrono::milliseconds Timeout = std::chrono::seconds(15);
};

class TLdapSession {
 public:
  // Connects and signs in; throws TDirectoryError.
  explicit TLdapSession(const TBindSettings& settings);
  ~TLdapSession();
  TLdapSession(const TLdapSession&) = delete;
  TLdapSession& operator=(const TLdapSession&) = delete;

  LDAP* Handle() const { return ld_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  bool Encrypted() const { return encrypted_; }

 private:
  void Open(const std::string& uri);
  void Close();

  LDAP* ld_ = nullptr;
  std::chrono::milliseconds timeout_;
  bool encrypted_ = false;
};

// True for "localhost" and the loopback addresses, where a password never leaves the machine.
bool IsLoopbackHost(const std::string& host);

// The text of a libldap result code, with the server's own words when it gave any.
std::string LdapErrorText(int code, LDAP* ld = nullptr);

}  // namespace talvenor::client::directory
