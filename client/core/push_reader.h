#pragma once
// Reading the push records of one poll answer and handing each to its handler, in the order
// the server queued them. Elements that are not records, codes that are not known, tables
// that are not known and records whose fields have the wrong kinds are skipped; the rest of
// the batch still applies.

#include <string>

#include "client/core/client_tables.h"
#include "common/datetime.h"
#include "common/value.h"

namespace talvenor::client {

class IPushTarget {
 public:
  virtual ~IPushTarget() = default;
  virtual void OnOnline(const std::string& login) = 0;
  virtual void OnOffline(const std::string& login) = 0;
  virtual void OnChat(const std::string& from, const std::string& text, TDateTime sent) = 0;
  virtual void OnStatus(const std::string& login, int32_t status) = 0;
  virtual void OnRelogin(const std::string& sid) = 0;
  virtual void OnTable(TTableId table, TDataSet data) = 0;
  virtual void OnClearCache() = 0;
  virtual void OnHistory(const std::string& login1, const std::string& login2, TDataSet data) = 0;
};

// Takes the batch by value so that data sets move into the tables without a copy.
void ReadPushes(TArray batch, IPushTarget& target);

}  // namespace talvenor::client
