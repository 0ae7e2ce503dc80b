#pragma once
// Follows each item a file connection moves, from its start notice to its end, and tells
// the audit sink the finished or cancelled ones: direction, item, bytes and how long it
// took. Thread-safe: the send pass and the receive strand both call it.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "common/audit_report.h"

namespace talvenor::remote {

class TTransferAudit {
 public:
  enum class TWay { Sent, Received };

  void SetSink(TAuditSink sink);
  // Any other note (a command run on this side's files), to the same sink.
  void Note(const TAuditNote& note);

  void Started(const std::string& user, TWay way, const std::string& item,
               const std::string& folder, int64_t size);
  void Moved(const std::string& user, TWay way, const std::string& item, const std::string& folder,
             int64_t bytes);
  // Tells the sink; an item never started counts from now.
  void Ended(const std::string& user, TWay way, const std::string& item, const std::string& folder,
             bool cancelled);

 private:
  struct TRun {
    std::chrono::steady_clock::time_point Since;
    int64_t Size = 0, Bytes = 0;
  };
  using TKey = std::tuple<std::string, TWay, std::string, std::string>;
  std::mutex mu_;
  TAuditSink sink_;
  std::map<TKey, TRun> runs_;
};

}  // namespace talvenor::remote
