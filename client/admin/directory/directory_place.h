#pragma once
// Where the directory is when nobody typed it: the URI and BASE of ldap.conf (and of the
// user's .ldaprc or LDAPURI, as every OpenLDAP tool reads them), else the LDAP servers that
// DNS names for this computer's domain (_ldap._tcp.<domain>), which is how a machine joined
// to an AD domain finds its domain controllers.

#include <string>

namespace talvenor::client::directory {

struct TDirectoryPlace {
  std::string Uri;   // one or more ldap:// URIs separated by spaces; empty: none found
  std::string Base;  // the search base; empty: the server's own naming contexts
};

TDirectoryPlace FindDirectory();

// This computer's DNS domain: the part after the first dot of its full name, else the
// "domain" or first "search" entry of resolv.conf; empty when neither has one.
std::string MachineDomain();

}  // namespace talvenor::client::directory
