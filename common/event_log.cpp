#include "common/event_log.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>

#include "common/private_folder.h"

namespace talvenor {

namespace fs = std::filesystem;

namespace {

std::string DayStamp(const std::tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d_%02d_%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

// "<folder>/<program>" becomes "<folder>/<program>.yyyy_mm_dd.log".
struct DayFileName {
  static spdlog::filename_t calc_filename(const spdlog::filename_t& base, const std::tm& now) {
    return base + "." + DayStamp(now) + ".log";
  }
};

using DaySink = spdlog::sinks::daily_file_sink<std::mutex, DayFileName>;

bool Usable(const fs::path& dir) {
  std::error_code ec;
  // The log names users and what they did: a folder made here is its owner's alone.
  MakePrivateFolder(dir, ec);
  if (!fs::is_directory(dir, ec)) return false;
  // A folder we cannot write to is as good as none.
  const fs::path probe = dir / ".write-test";
  std::FILE* f = std::fopen(probe.string().c_str(), "ab");
  if (!f) return false;
  std::fclose(f);
  fs::remove(probe, ec);
  return true;
}

}  // namespace

TEventLog::TEventLog(fs::path base_folder, std::string program)
    : base_(std::move(base_folder)), program_(std::move(program)) {}

TEventLog::~TEventLog() {
  Stop();
}

void TEventLog::Start() {
  std::lock_guard lock(mu_);
  if (logger_) return;
  fs::path dir = base_ / "LOG";
  if (!Usable(dir)) {
    // Not "LOG" in the shared temporary folder, where another user could make it first.
    std::error_code ec;
    const fs::path mine = PrivateTempFolder(ec);
    if (mine.empty()) return;
    dir = mine / "LOG";
    if (!Usable(dir)) return;
  }
  try {
    auto sink = std::make_shared<DaySink>((dir / program_).string(), 0, 0);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S.%e; %v", spdlog::pattern_time_type::local, "\r\n"));
    auto logger = std::make_shared<spdlog::logger>("event-log", std::move(sink));
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);  // a crash must not take the last lines along
    logger_ = std::move(logger);
    folder_ = dir;
  } catch (const spdlog::spdlog_ex&) {
    logger_.reset();
  }
}

void TEventLog::Stop() {
  std::lock_guard lock(mu_);
  if (logger_) logger_->flush();
  logger_.reset();
  folder_.clear();
}

bool TEventLog::Started() const {
  std::lock_guard lock(mu_);
  return logger_ != nullptr;
}

void TEventLog::Log(std::string_view text) {
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(mu_);
    logger = logger_;
  }
  if (logger)
    logger->log(spdlog::source_loc{}, spdlog::level::info,
                spdlog::string_view_t(text.data(), text.size()));
}

fs::path TEventLog::Folder() const {
  std::lock_guard lock(mu_);
  return folder_;
}

fs::path TEventLog::TodayFile() const {
  std::lock_guard lock(mu_);
  if (folder_.empty()) return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return folder_ / (program_ + "." + DayStamp(local) + ".log");
}

}  // namespace talvenor
