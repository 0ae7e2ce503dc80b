#pragma once
// What the import reads from a signed-in directory: the domains of the forest, root first,
// and the objects one level below a container, page by page (RFC 2696) so that a server's
// limit per answer (1000 objects in AD) does not cut a large container short. One thread at
// a time, like the session it reads through.

#include <string>
#include <vector>

#include "client/admin/directory/directory_entry.h"

namespace talvenor::client::directory {

class TLdapSession;

struct TDirectoryListing {
  std::vector<TDirectoryEntry> Entries;
  // The server stopped before the end (its size limit): Entries holds what came before.
  bool Truncated = false;
};

class TDirectoryReader {
 public:
  // `page_size`: objects per answer.
  explicit TDirectoryReader(TLdapSession& session, int page_size = 500);

  // The forest's domains as distinguished names, the root first: from the server's root
  // entry (AD's rootDomainNamingContext and the domain partitions of its configuration, else
  // the naming contexts of any directory). `base`, when given, is the only domain: the part
  // of a large directory the administrator wants. Throws TDirectoryError.
  std::vector<std::string> Domains(const std::string& base = {});

  // The objects directly below `dn`: containers first, then the rest, each by caption.
  // Throws TDirectoryError (Unreadable for a container that is missing or may not be read).
  TDirectoryListing List(const std::string& dn);

 private:
  TLdapSession& session_;
  int page_size_;
};

}  // namespace talvenor::client::directory
