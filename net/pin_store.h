#pragma once
// Where a client keeps the certificate fingerprint of every server it has talked to.
// Stores are called from network threads and must be thread-safe.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace talvenor::net {

class TPinStore {
 public:
  virtual ~TPinStore() = default;
  // The pinned fingerprint of `server` ("host:port", host in lower case); empty if none.
  virtual std::string Find(const std::string& server) = 0;
  virtual void Save(const std::string& server, const std::string& fingerprint) = 0;
};

// What a client does with a server whose certificate it has never seen.
enum class TFirstContact {
  Trust,   // pin the certificate it sees now
  Refuse,  // refuse the server until its fingerprint is pinned by other means
};

class TMemoryPinStore : public TPinStore {
 public:
  std::string Find(const std::string& server) override;
  void Save(const std::string& server, const std::string& fingerprint) override;

 private:
  std::mutex mu_;
  std::map<std::string, std::string> pins_;
};

// One "server fingerprint" line per server in a text file, rewritten whole on each change.
class TFilePinStore : public TPinStore {
 public:
  explicit TFilePinStore(std::filesystem::path file);
  std::string Find(const std::string& server) override;
  void Save(const std::string& server, const std::string& fingerprint) override;

 private:
  void Load();
  std::filesystem::path file_;
  std::mutex mu_;
  bool loaded_ = false;
  std::map<std::string, std::string> pins_;
};

}  // namespace talvenor::net
