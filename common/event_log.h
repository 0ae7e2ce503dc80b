#pragma once
// The server's event log: one line "yyyy-mm-dd hh:nn:ss.zzz; <text>" (CR LF) per event, in a
// file per day "<program>.<yyyy_mm_dd>.log" in the folder "LOG". When that folder cannot be
// made, "LOG" in this user's private folder of the temporary folder is used instead (never
// one all users share). A folder made here is 0700. A stopped log writes nothing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace talvenor {

class TEventLog {
 public:
  // `base_folder` holds "LOG" (the program's folder); `program` names the files.
  TEventLog(std::filesystem::path base_folder, std::string program);
  ~TEventLog();

  void Start();
  void Stop();
  bool Started() const;
  void Log(std::string_view text);

  // The folder the files go to; empty while stopped.
  std::filesystem::path Folder() const;
  // The file today's lines go to.
  std::filesystem::path TodayFile() const;

 private:
  std::filesystem::path base_;
  std::string program_;
  mutable std::mutex mu_;
  std::filesystem::path folder_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace talvenor
