#include "client/remote/files/transfer_audit.h"

#include "common/text.h"

namespace talvenor::remote {

void TTransferAudit::SetSink(TAuditSink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void TTransferAudit::Note(const TAuditNote& note) {
  TAuditSink sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
  }
  if (sink) sink(note);
}

void TTransferAudit::Started(const std::string& user, TWay way, const std::string& item,
                             const std::string& folder, int64_t size) {
  std::lock_guard lock(mu_);
  TRun& r = runs_[{UpperCase(user), way, item, folder}];
  // Several items of one name may be under way; the first start times them all.
  if (r.Since == std::chrono::steady_clock::time_point{}) r.Since = std::chrono::steady_clock::now();
  r.Size += size;
}

void TTransferAudit::Moved(const std::string& user, TWay way, const std::string& item,
                           const std::string& folder, int64_t bytes) {
  std::lock_guard lock(mu_);
  const auto it = runs_.find({UpperCase(user), way, item, folder});
  if (it != runs_.end()) it->second.Bytes += bytes;
}

void TTransferAudit::Ended(const std::string& user, TWay way, const std::string& item,
                           const std::string& folder, bool cancelled) {
  TAuditSink sink;
  TRun run;
  {
    std::lock_guard lock(mu_);
    const auto it = runs_.find({UpperCase(user), way, item, folder});
    if (it != runs_.end()) {
      run = it->second;
      runs_.erase(it);
    } else {
      run.Since = std::chrono::steady_clock::now();
    }
    sink = sink_;
  }
  if (!sink) return;
  const auto lasted = std::chrono::steady_clock::now() - run.Since;
  TAuditNote note;
  note.Peer = user;
  note.Kind = cancelled ? report::kFileCancel : report::kFileTransfer;
  const bool sent = way == TWay::Sent;
  note.Details = std::string(sent ? "отправлено " : "получено ") + "\"" + item + "\"" +
                 (folder.empty() ? "" : std::string(sent ? " из " : " в ") + folder) + ": " +
                 std::to_string(run.Bytes) + " байт" +
                 (cancelled ? " из " + std::to_string(run.Size) + ", отменено" : "");
  note.Seconds = static_cast<int32_t>(std::chrono::round<std::chrono::seconds>(lasted).count());
  sink(note);
}

}  // namespace talvenor::remote
